// The atomic write with the W functions: whatever the system refuses, the
// old file stays byte for byte and no new file is left beside it; what
// succeeds keeps the old file's attributes, also past the path limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <system_error>

#include "platform/errors.h"
#include "platform/replacing_file.h"
#include "platform/wide_windows.h"
#include "windows_support.h"

namespace treeclip::platform {
namespace {

using testing::readWhole;

// Returns void because a fatal assertion needs that; it leaves only this helper, so the calling
// test goes on after a failed open. The handle shares nothing, so it has to be closed before the
// file is replaced or read.
void writeFile(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << nativeFromWide(path) << ": " << ::GetLastError();
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// A folder that can't be searched gives an empty set, just as an empty folder does. The set is
// complete and the search handle closed before a caller sees it, so a caller may delete what it
// names.
std::set<std::wstring> namesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// The error number a replacement ends in (0: none), at whichever step.
DWORD replace(const std::wstring& target, const std::string& bytes) {
  // The constructor, write and commit all stand in the try, since each may be the step that is
  // refused. The file object is destroyed before either return, so callers see the folder after
  // its cleanup.
  try {
    ReplacingFile file(nativeFromWide(target));
    file.write(bytes);
    file.commit();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.what(), errorText(error.code().value()));
    return static_cast<DWORD>(error.code().value());
  }
  return 0;
}

// A folder of the test's own below the system's temporary folder, removed
// with what is in it (one level of sub-folders) afterwards.
class Scratch {
 public:
  Scratch() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its answer with a backslash, so the name can follow directly. The process
    // id keeps test processes that run at the same time apart.
    root_ = std::wstring(temp) + L"treeclip-replace-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(::GetTickCount64());
    ::CreateDirectoryW(root_.c_str(), nullptr);
  }
  // The prefix lifts the MAX_PATH limit, without which the deep folders of the long path test
  // could not be removed.
  ~Scratch() { remove(L"\\\\?\\" + root_); }
  const std::wstring& root() const { return root_; }

 private:
  static void remove(const std::wstring& folder) {
    for (const std::wstring& name : namesIn(folder)) {
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // DeleteFileW refuses a read-only file, hence the attribute reset before it, and it also
      // fails on a folder. A failed delete is therefore taken to mean a folder, which is emptied
      // and removed by the recursive call.
      if (!::DeleteFileW(path.c_str())) remove(path);
    }
    ::RemoveDirectoryW(folder.c_str());
  }
  std::wstring root_;
};

const std::string kOld = "old\r\ncontent\r\n";
// 100,000 bytes against the 14 of kOld, so a file left half old and half new can't pass for
// either.
const std::string kNew(100000, 'n');

TEST(ReplacingFileOnWindows, ReplacesWholeAndKeepsTheAttributes) {
  Scratch scratch;
  const std::wstring target = scratch.root() + L"\\list.txt";
  writeFile(target, kOld);
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(replace(target, kNew), 0u);
  EXPECT_EQ(readWhole(target), kNew);
  EXPECT_TRUE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(namesIn(scratch.root()), (std::set<std::wstring>{L"list.txt"}));

  // This target does not exist yet, and its name holds a character outside ASCII that has to
  // survive the trip through nativeFromWide.
  const std::wstring fresh = scratch.root() + L"\\\u8868 new.txt";
  ASSERT_EQ(replace(fresh, kOld), 0u);
  EXPECT_EQ(readWhole(fresh), kOld);
  EXPECT_EQ(namesIn(scratch.root()), (std::set<std::wstring>{L"list.txt", L"\u8868 new.txt"}));

  {
    // Leaves its scope without a commit, so the destructor must drop the new bytes and leave just
    // the two files from above.
    ReplacingFile abandoned(nativeFromWide(target));
    abandoned.write(kOld);
  }
  EXPECT_EQ(readWhole(target), kNew);
  EXPECT_EQ(namesIn(scratch.root()).size(), 2u);
}

TEST(ReplacingFileOnWindows, RefusalsLeaveTheOldFileAndNoNewOne) {
  Scratch scratch;
  const std::wstring& root = scratch.root();
  const std::wstring readOnly = root + L"\\read-only.txt";
  writeFile(readOnly, kOld);
  ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::CreateDirectoryW((root + L"\\folder").c_str(), nullptr));
  struct Case {
    const char* what;
    std::wstring target;
    DWORD error;
  };
  const Case cases[] = {
      {"the read-only attribute", readOnly, ERROR_ACCESS_DENIED},
      {"a missing folder", root + L"\\missing\\list.txt", ERROR_PATH_NOT_FOUND},
      {"a folder", root + L"\\folder", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(replace(c.target, kNew), c.error);
    EXPECT_EQ(readWhole(readOnly), kOld);
    EXPECT_EQ(namesIn(root), (std::set<std::wstring>{L"read-only.txt", L"folder"}));
    // A missing folder would look empty too; the check before this one has shown that it still
    // stands.
    EXPECT_TRUE(namesIn(root + L"\\folder").empty());
  }
}

TEST(ReplacingFileOnWindows, APathPastTheLimitIsReplacedToo) {
  Scratch scratch;
  std::wstring folder = scratch.root();
  // Each turn adds 61 characters, so the path ends between 400 and 460, well past the 260 of
  // MAX_PATH. The test's own calls carry the prefix, but replace gets the path without it:
  // ReplacingFile has to cope with the length itself.
  while (folder.size() < 400) {
    folder += L"\\" + std::wstring(60, L'd');
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << ::GetLastError();
  }
  const std::wstring target = folder + L"\\list.txt";
  writeFile(L"\\\\?\\" + target, kOld);
  ASSERT_EQ(replace(target, kNew), 0u);
  EXPECT_EQ(readWhole(L"\\\\?\\" + target), kNew);
  EXPECT_EQ(namesIn(L"\\\\?\\" + folder), (std::set<std::wstring>{L"list.txt"}));
}

}  // namespace
}  // namespace treeclip::platform
