// treeclip-cli.exe end to end on Windows: a small tree made with the W
// functions, the binary started with CreateProcessW and its output taken
// from a file, a closed pipe or a full device. The expected texts are
// written out by hand, in the forms the description gives.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wide_windows.h"
#include "windows_support.h"

namespace treeclip {
namespace {

using platform::nativeFromWide;
using platform::wideFromNative;
using testing::readWhole;
using testing::startProcess;

// Where the child's standard output goes in a run. Standard error goes to a file in all three
// cases, so a failed write to standard output can still be read about there.
enum class Output { Captured, ClosedPipe, FullDevice };

// The status starts at a value no test expects, so a run that could not be set up or started fails
// the caller's check on 0, 1 or 2 too.
struct Outcome {
  DWORD status = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

// Wraps one argument in quotes so that the child parses it back unchanged, spaces included.
// Backslashes are counted, not copied, until the next character shows whether they have to be
// doubled.
std::wstring quoted(const std::wstring& arg) {
  // CommandLineToArgvW's rules: backslashes double only before a quote.
  std::wstring result = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // In front of a quote, n backslashes become 2n + 1, the last one escaping the quote: one
    // backslash and a quote give three backslashes and a quote. In front of another character the
    // n are written as they are.
    result.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    result.push_back(c);
  }
  result.append(slashes * 2, L'\\');
  result.push_back(L'"');
  return result;
}

// Makes a file of one byte, replacing one of that name. A failed ASSERT leaves only this helper;
// the calling test goes on with the failure recorded.
void writeFile(const std::wstring& path) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << nativeFromWide(path);
  DWORD written = 0;
  ::WriteFile(file, "x", 1, &written, nullptr);
  ::CloseHandle(file);
}

HANDLE inheritable(HANDLE handle) {
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

// Each test gets a fresh base_ with the small tree inside. The captured output files lie in base_
// beside tree_, not in it, so a listing of tree_ never contains them. A test that makes names
// other than those TearDown deletes has to remove them itself.
class CliOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW's result ends in a backslash, so the name is joined on directly. Process id and
    // tick count keep parallel and successive runs apart; should a name still exist,
    // CreateDirectoryW fails and so does the set-up.
    base_ = std::wstring(temp) + L"treeclip-cli-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(::GetTickCount64());
    tree_ = base_ + L"\\tree";
    // Parents come first, since CreateDirectoryW makes only the last part of a path.
    for (const std::wstring& folder : {base_, tree_, tree_ + L"\\sub"}) {
      ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
    }
    // The names mix cases, a subfolder and a letter beyond ASCII, so one listing shows the sort
    // order and the encoding together.
    for (const wchar_t* name : {L"\\a.txt", L"\\B.txt", L"\\sub\\c.txt", L"\\\u00FC.txt"}) {
      writeFile(tree_ + name);
    }
  }

  void TearDown() override {
    // Only what this fixture made: the tree's own names, then the folders.
    for (const wchar_t* name : {L"\\tree\\a.txt", L"\\tree\\B.txt", L"\\tree\\sub\\c.txt",
                                L"\\tree\\\u00FC.txt", L"\\file.txt", L"\\stdout", L"\\stderr"}) {
      ::DeleteFileW((base_ + name).c_str());
    }
    // Deepest first, as RemoveDirectoryW takes only empty folders; the empty string at the end is
    // base_ itself.
    for (const wchar_t* folder : {L"\\tree\\sub", L"\\tree", L""}) {
      ::RemoveDirectoryW((base_ + folder).c_str());
    }
  }

  // Starts the tool with the arguments, waits for it to end and collects its status and texts. A
  // failure to set up or start is recorded without stopping the test, and the default Outcome
  // comes back. An empty cwd is passed on as null, so that no folder is set for the child.
  Outcome run(const std::vector<std::wstring>& args, Output output = Output::Captured,
              const std::wstring& cwd = {}) {
    std::wstring commandLine = quoted(wideFromNative(TREECLIP_CLI_PATH));
    for (const std::wstring& arg : args) commandLine += L" " + quoted(arg);
    const std::wstring outPath = base_ + L"\\stdout";
    const std::wstring errPath = base_ + L"\\stderr";
    // TRUE makes the handles created with this inheritable, which the child needs in order to use
    // them as its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE err = ::CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                     CREATE_ALWAYS, 0, nullptr);
    HANDLE out = INVALID_HANDLE_VALUE;
    switch (output) {
      case Output::Captured:
        out = ::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, 0, nullptr);
        break;
      case Output::ClosedPipe: {
        HANDLE read = nullptr;
        // The read end has to be closed before the child starts. It is inheritable too, so the
        // child would otherwise hold a reader of its own pipe and its writes could succeed.
        if (::CreatePipe(&read, &out, &inherit, 0)) ::CloseHandle(read);
        break;
      }
      case Output::FullDevice:
        out = ::CreateFileW(fullDevice().c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0,
                            nullptr);
        break;
    }
    Outcome outcome;
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot set up the output: " << ::GetLastError();
      return outcome;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles set below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = inheritable(out);
    startup.hStdError = inheritable(err);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant one. Once the child is running it has its own copies of the output handles, and the
    // ones here can be closed.
    const bool started = startProcess(nullptr, commandLine.data(), true,
                                      cwd.empty() ? nullptr : cwd.c_str(), startup, process);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) {
      ADD_FAILURE() << "cannot start " << TREECLIP_CLI_PATH << ": " << ::GetLastError();
      return outcome;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &outcome.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Read only after the child has ended, when the file is complete. In the other two cases out
    // stays empty, whatever the tool tried to write.
    if (output == Output::Captured) outcome.out = readWhole(outPath);
    outcome.err = readWhole(errPath);
    return outcome;
  }

  // Wine shows the host's own full device on its Z: drive.
  static std::wstring fullDevice() { return L"Z:\\dev\\full"; }

  std::string base() const { return nativeFromWide(base_); }

  std::wstring base_;  // the chosen folder's parent
  std::wstring tree_;  // base_\tree, the chosen folder
};

TEST_F(CliOnWindows, DefaultFormIsTwoColumnsWithCrLf) {
  const Outcome r = run({tree_});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  // A file directly in the chosen folder has "/" as its folder column. Files and folders sort
  // together without regard to case: a, B, sub/c, then the u with diaeresis, which is C3 BC in
  // UTF-8.
  EXPECT_EQ(r.out, "/\ta.txt\r\n/\tB.txt\r\n/sub/\tc.txt\r\n/\t\xC3\xBC.txt\r\n");
}

TEST_F(CliOnWindows, OptionsSelectTheForm) {
  struct Case {
    std::vector<std::wstring> args;
    std::string expected;
  };
  const std::string b = base();
  std::string bs = b;  // base with slashes
  std::replace(bs.begin(), bs.end(), '\\', '/');
  // Options are given both as --name=value and as two arguments. The second case names no
  // separator and no columns, so it also pins the defaults, slash and two columns, which is why it
  // needs bs.
  const Case cases[] = {
      {{L"--location=full", L"--columns=1", L"--separator=backslash"},
       std::string(b)
           .append("\\tree\\a.txt\r\n")
           .append(b)
           .append("\\tree\\B.txt\r\n")
           .append(b)
           .append("\\tree\\sub\\c.txt\r\n")
           .append(b)
           .append("\\tree\\\xC3\xBC.txt\r\n")},
      {{L"--location", L"full", L"--eol", L"lf"},
       std::string(bs)
           .append("/tree/\ta.txt\n")
           .append(bs)
           .append("/tree/\tB.txt\n")
           .append(bs)
           .append("/tree/sub/\tc.txt\n")
           .append(bs)
           .append("/tree/\t\xC3\xBC.txt\n")},
      {{L"--location=with-folder", L"--columns=1", L"--separator=backslash"},
       "\\tree\\a.txt\r\n\\tree\\B.txt\r\n\\tree\\sub\\c.txt\r\n\\tree\\\xC3\xBC.txt\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> args = c.args;
    args.push_back(tree_);
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}

// Every relative form the system knows, made absolute as text: the folder
// shown is the one named, dots removed.
TEST_F(CliOnWindows, RelativeFoldersAreMadeAbsoluteAsText) {
  // Splitting after two characters relies on the temporary folder being on a drive letter, not on
  // a network share.
  const std::wstring drive = base_.substr(0, 2);  // "C:"
  const std::wstring rooted = base_.substr(2);    // "\users\...\treeclip-cli-..."
  const std::string first = std::string(base()).append("\\tree\\a.txt\r\n");
  const std::wstring cases[] = {
      L"tree",         L".\\tree\\sub\\..\\",         L"tree/sub/..",     rooted + L"\\tree",
      drive + L"tree", drive + rooted + L"\\tree\\.", L"\\\\?\\" + tree_,
  };
  for (const std::wstring& folder : cases) {
    SCOPED_TRACE(nativeFromWide(folder));
    const Outcome r = run({L"--location=full", L"--columns=1", L"--separator=backslash", folder},
                          Output::Captured, base_);
    EXPECT_EQ(r.status, 0u) << r.err;
    // Only the first line is compared. With no line end in the output, npos + 1 wraps to 0 and the
    // empty text fails against first.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), first);
  }
}

// A drive that is a tree of its own, as scripts/test makes one: the twelve
// forms on a drive root.
TEST_F(CliOnWindows, DriveRootInTheTwelveForms) {
  const char* drive = std::getenv("TREECLIP_TEST_DRIVE");  // "T:", holding a.txt and sub\b.txt
  if (drive == nullptr) GTEST_SKIP() << "no test drive (TREECLIP_TEST_DRIVE)";
  const std::wstring root = wideFromNative(drive) + L"\\";
  const std::string letter = std::string(drive);
  struct Location {
    const wchar_t* option;
    std::string prefix;  // in front of both files' folder parts, backslash form
  };
  // A drive root has no parent to cut off, so with-folder shows the drive just as full does. Three
  // locations, two separators and two column counts make the twelve.
  const Location locations[] = {
      {L"full", letter}, {L"with-folder", letter}, {L"without-folder", ""}};
  for (const Location& location : locations) {
    for (const bool slash : {false, true}) {
      for (const bool twoColumns : {false, true}) {
        std::string expected;
        for (const auto& [folder, name] :
             {std::pair<std::string, std::string>{"\\", "a.txt"}, {"\\sub\\", "b.txt"}}) {
          std::string line = location.prefix + folder;
          if (slash) std::replace(line.begin(), line.end(), '\\', '/');
          if (twoColumns) line += '\t';
          expected.append(line).append(name).append("\r\n");
        }
        const Outcome r = run({std::wstring(L"--location=") + location.option,
                               slash ? L"--separator=slash" : L"--separator=backslash",
                               twoColumns ? L"--columns=2" : L"--columns=1", root});
        EXPECT_EQ(r.status, 0u) << r.err;
        EXPECT_EQ(r.out, expected) << nativeFromWide(location.option) << slash << twoColumns;
      }
    }
  }
}

TEST_F(CliOnWindows, UnusableFolderOrUsageIsStatusTwoWithOneLine) {
  writeFile(base_ + L"\\file.txt");
  // A folder that does not exist, a file in place of a folder, a column count that is not
  // accepted, and two folders where one is expected.
  const std::vector<std::wstring> cases[] = {
      {base_ + L"\\missing"}, {base_ + L"\\file.txt"}, {L"--columns=3", tree_}, {tree_, tree_}};
  for (const std::vector<std::wstring>& args : cases) {
    SCOPED_TRACE(nativeFromWide(args.front()));
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2u);
    EXPECT_EQ(r.out, "");
    // Exactly one line end: the message stands alone, with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind from position 0 can match only at the start, so this tests the prefix without
    // searching the rest.
    EXPECT_EQ(r.err.rfind("treeclip-cli: ", 0), 0u) << r.err;
  }
  EXPECT_NE(run({base_ + L"\\file.txt"}).err.find("not a folder"), std::string::npos);
  // The folder is quoted in UTF-8, as given.
  const Outcome unicode = run({base_ + L"\\\u65E5\u672C"});
  EXPECT_NE(unicode.err.find("\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos) << unicode.err;
}

TEST_F(CliOnWindows, FailedWritesAreStatusOneNeverSilentSuccess) {
  for (const Output output : {Output::ClosedPipe, Output::FullDevice}) {
    if (output == Output::FullDevice &&
        ::GetFileAttributesW(fullDevice().c_str()) == INVALID_FILE_ATTRIBUTES) {
      continue;  // on Windows itself there is no full device to write to
    }
    const Outcome r = run({tree_}, output);
    // Status 1 is for output that failed, apart from the 2 for a bad folder or usage.
    EXPECT_EQ(r.status, 1u) << static_cast<int>(output);
    // Only the fixed start is checked, as the reason after it depends on the system.
    EXPECT_EQ(r.err.rfind("treeclip-cli: cannot write the output: ", 0), 0u) << r.err;
  }
}

TEST_F(CliOnWindows, OutputIsSavedWholeOrNotAtAll) {
  // TearDown does not know this name, so the test deletes it, after clearing the read-only
  // attribute that would make DeleteFileW fail.
  const std::wstring file = base_ + L"\\list.txt";
  const Outcome shown = run({tree_});
  ASSERT_EQ(shown.status, 0u) << shown.err;
  // The second round saves over the file of the first, so replacing an existing file is covered as
  // well.
  for (const wchar_t* encoding : {L"utf-8", L"utf-8-bom"}) {
    const Outcome saved = run({L"--encoding", encoding, L"--output", file, tree_});
    EXPECT_EQ(saved.status, 0u) << saved.err;
    EXPECT_EQ(saved.out, "");
    // Index 5 is the terminator of "utf-8" but the second hyphen of "utf-8-bom", so only the
    // latter expects the three BOM bytes in front.
    EXPECT_EQ(readWhole(file), (encoding[5] == L'-' ? "\xEF\xBB\xBF" : "") + shown.out);
  }
  // The read-only attribute is kept to, and a missing folder said.
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string before = readWhole(file);
  // LF line ends make this text differ from the saved one, so a write that got through would show
  // in the comparison with before.
  const Outcome refused = run({L"--output", file, L"--eol=lf", tree_});
  EXPECT_EQ(refused.status, 1u);
  EXPECT_EQ(refused.err.rfind("treeclip-cli: cannot save " + nativeFromWide(file) + ": ", 0), 0u)
      << refused.err;
  EXPECT_EQ(readWhole(file), before);
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(file.c_str());
  const Outcome missing = run({L"--output", base_ + L"\\missing\\list.txt", tree_});
  EXPECT_EQ(missing.status, 1u);
  EXPECT_NE(missing.err.find("cannot save "), std::string::npos) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

// The whole sort through the tool, folders and names, in the order of
// CompareStringEx with and without SORT_DIGITSASNUMBERS (texts it finds
// equal by their code units).
TEST_F(CliOnWindows, NumericSortsTheTreeAsTheSystemComparesNumbers) {
  const std::wstring folder = base_ + L"\\num";
  // The two entries with a backslash need their folders made before the files are written.
  const std::vector<std::wstring> files = {L"file10.txt", L"file2.txt", L"file1.txt", L"v1.10\\a",
                                           L"v1.9\\a",    L"x-2.txt",   L"x10.txt",   L"x1-2.txt",
                                           L"a01",        L"a1"};
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  for (const wchar_t* sub : {L"\\v1.10", L"\\v1.9"}) {
    ASSERT_TRUE(::CreateDirectoryW((folder + sub).c_str(), nullptr));
  }
  for (const std::wstring& file : files) writeFile(folder + L"\\" + file);
  // Builds the expected listing from the relative paths, sorted with the given CompareStringEx
  // flags.
  const auto expected = [&](DWORD flags) {
    std::vector<std::wstring> sorted = files;
    std::sort(sorted.begin(), sorted.end(), [&](const std::wstring& a, const std::wstring& b) {
      const int order =
          ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, flags, a.c_str(), static_cast<int>(a.size()),
                            b.c_str(), static_cast<int>(b.size()), nullptr, nullptr, 0);
      // The fallback to code units gives texts that compare equal one fixed order; between a01 and
      // a1 it would put a01 first, as 0 is below 1.
      return order != CSTR_EQUAL ? order == CSTR_LESS_THAN : a < b;
    });
    std::string text;
    for (std::wstring file : sorted) {
      std::replace(file.begin(), file.end(), L'\\', L'/');
      text += "/" + nativeFromWide(file) + "\r\n";
    }
    return text;
  };
  const Outcome numeric = run({L"--numeric", L"--columns=1", folder});
  const Outcome digits = run({L"--columns=1", folder});
  // Removed before the checks, since TearDown does not know this folder and would leave base_
  // behind.
  for (const std::wstring& file : files) ::DeleteFileW((folder + L"\\" + file).c_str());
  for (const wchar_t* sub : {L"\\v1.10", L"\\v1.9", L""}) {
    ::RemoveDirectoryW((folder + sub).c_str());
  }
  EXPECT_EQ(numeric.status, 0u) << numeric.err;
  EXPECT_EQ(numeric.out, expected(NORM_IGNORECASE | 0x00000008 /* SORT_DIGITSASNUMBERS */));
  // Checked apart from expected(), so that 2 before 10 is required whatever the comparison
  // function returned.
  EXPECT_LT(numeric.out.find("/file2.txt"), numeric.out.find("/file10.txt"));
  EXPECT_EQ(digits.status, 0u) << digits.err;
  EXPECT_EQ(digits.out, expected(NORM_IGNORECASE));
}

TEST_F(CliOnWindows, NamesBeyondAsciiReachTheWalkExactly) {
  // The space tests the quoting of the argument. The last character is a surrogate pair in UTF-16
  // and must come out as one four-byte UTF-8 sequence, F0 9F 98 80, not as two halves.
  const std::wstring folder = base_ + L"\\\u65E5\u672C \U0001F600";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  writeFile(folder + L"\\\u00E9t\u00E9.txt");
  // with-folder puts the chosen folder's own name in the line, so one comparison covers both the
  // argument and the name found by the walk.
  const Outcome r = run({L"--location=with-folder", L"--columns=1", folder});
  ::DeleteFileW((folder + L"\\\u00E9t\u00E9.txt").c_str());
  ::RemoveDirectoryW(folder.c_str());
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(r.out, "/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80/\xC3\xA9t\xC3\xA9.txt\r\n");
}

}  // namespace
}  // namespace treeclip
