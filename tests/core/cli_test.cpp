// treeclip-cli: option parsing and path making as tables, then the built
// binary end to end on a tiny tree, with its standard output a file,
// /dev/full or a pipe nobody reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "temp_tree.h"

namespace treeclip::cli {
namespace {

using exporter::Columns;
using exporter::Location;
using exporter::Separator;

// Copies the braced words into a vector so that a test can write a command line inline. The
// characters belong to string literals in the callers, which outlive both the vector and the
// result.
ParseResult parse(std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> list(args);
  return parseCliArgs(list);
}

TEST(CliOptions, DefaultsAreTheWindowsInitialSelections) {
  const ParseResult r = parse({"dir"});
  // A failed parse ends the test here, since the options of a refused command line have nothing to
  // be compared with.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.action, Action::Run);
  EXPECT_EQ(r.options.location, Location::WithoutFolder);
  EXPECT_EQ(r.options.separator, Separator::Slash);
  EXPECT_EQ(r.options.columns, Columns::Two);
  EXPECT_EQ(r.options.lineEnd, LineEnd::Lf);  // a POSIX build
  EXPECT_EQ(r.options.folder, "dir");
  EXPECT_FALSE(r.options.numeric);
}

// A row sets one option, or repeats one, and expects the defaults in the other fields, so it also
// proves that the option disturbs nothing else. Values come as the next word or after "=", before
// or after the folder.
TEST(CliOptions, AcceptsEveryValueInBothSpellings) {
  struct Case {
    std::vector<std::string_view> args;
    Location location;
    Separator separator;
    Columns columns;
    LineEnd lineEnd;
    std::string folder;
  };
  // The one-letter constants are the defaults, so that a value spelled out in a row is the one
  // under test.
  const auto L = Location::WithoutFolder;
  const auto S = Separator::Slash;
  const auto C = Columns::Two;
  const auto E = LineEnd::Lf;
  // After "--" a word that looks like an option is the folder, hence "--eol" in that row. A lone
  // "-" and "a=b" do not start with two dashes, so they are folders as well and the "=" splits
  // nothing.
  const Case cases[] = {
      {{"--location", "full", "d"}, Location::Full, S, C, E, "d"},
      {{"--location=with-folder", "d"}, Location::WithFolder, S, C, E, "d"},
      {{"d", "--location", "without-folder"}, Location::WithoutFolder, S, C, E, "d"},
      {{"--separator", "backslash", "d"}, L, Separator::Backslash, C, E, "d"},
      {{"--separator=slash", "d"}, L, Separator::Slash, C, E, "d"},
      {{"--columns", "1", "d"}, L, S, Columns::One, E, "d"},
      {{"--columns=2", "d"}, L, S, Columns::Two, E, "d"},
      {{"--eol", "crlf", "d"}, L, S, C, LineEnd::CrLf, "d"},
      {{"--eol=lf", "d"}, L, S, C, LineEnd::Lf, "d"},
      {{"--columns=1", "--columns", "2", "d"}, L, S, Columns::Two, E, "d"},  // last one wins
      {{"--location=full", "--", "--eol"}, Location::Full, S, C, E, "--eol"},
      {{"--", "-"}, L, S, C, E, "-"},
      {{"-"}, L, S, C, E, "-"},
      {{"a=b"}, L, S, C, E, "a=b"},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseCliArgs(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.action, Action::Run);
    EXPECT_EQ(r.options.location, c.location);
    EXPECT_EQ(r.options.separator, c.separator);
    EXPECT_EQ(r.options.columns, c.columns);
    EXPECT_EQ(r.options.lineEnd, c.lineEnd);
    EXPECT_EQ(r.options.folder, c.folder);
  }
}

TEST(CliOptions, TakesTheEncodingAndTheOutputFile) {
  struct Case {
    std::vector<std::string_view> args;
    exporter::TextEncoding encoding;
    std::string output;
  };
  using exporter::TextEncoding;
  // An option value is cut at the first "=" alone: "--output=a=b.txt" names the file "a=b.txt". In
  // the two-word form the next word is taken as it stands, so "--output --eol d" saves to a file
  // called "--eol". An empty output means that no file was asked for.
  const Case cases[] = {
      {{"d"}, TextEncoding::Utf8, ""},
      {{"--encoding", "utf-8", "d"}, TextEncoding::Utf8, ""},
      {{"--encoding=utf-8-bom", "d"}, TextEncoding::Utf8Bom, ""},
      {{"d", "--encoding", "utf-16le"}, TextEncoding::Utf16Le, ""},
      {{"--encoding=cp932", "--output", "out.txt", "d"}, TextEncoding::Cp932, "out.txt"},
      {{"--output=a=b.txt", "d"}, TextEncoding::Utf8, "a=b.txt"},
      {{"--output", "-", "d"}, TextEncoding::Utf8, "-"},  // a file called "-"
      {{"--output", "--eol", "d"}, TextEncoding::Utf8, "--eol"},
      {{"--output=x", "--output=y", "d"}, TextEncoding::Utf8, "y"},  // last one wins
  };
  for (const Case& c : cases) {
    const ParseResult r = parseCliArgs(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.encoding, c.encoding);
    EXPECT_EQ(r.options.output, c.output);
    EXPECT_EQ(r.options.folder, "d");
  }
}

TEST(CliOptions, PatternsAreRepeatableAndKeptInTheirOrderAsText) {
  // The two options are mixed on purpose: the lists are filled separately, and within a list the
  // order is that of the command line. The last pattern is UTF-8, C3 84 for the letter Ä, and must
  // arrive as one UTF-16 unit.
  const ParseResult r = parseCliArgs(std::vector<std::string_view>{
      "--exclude", "*.o", "--include=*.c", "d", "--exclude=.git", "--include", "\xC3\x84*"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.exclude, (std::vector<std::u16string>{u"*.o", u".git"}));
  EXPECT_EQ(r.options.include, (std::vector<std::u16string>{u"*.c", u"Ä*"}));
  // A fresh parse starts with empty lists, so nothing carries over from the one above.
  EXPECT_TRUE(parse({"d"}).options.exclude.empty());
  EXPECT_TRUE(parse({"d"}).options.include.empty());
}

// Giving the flag twice is the same as giving it once; it does not toggle and is no error.
TEST(CliOptions, NumericIsAFlag) {
  for (const auto& args : {std::vector<std::string_view>{"--numeric", "d"},
                           std::vector<std::string_view>{"d", "--numeric", "--numeric"}}) {
    const ParseResult r = parseCliArgs(args);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.options.numeric);
    EXPECT_EQ(r.options.folder, "d");
  }
}

TEST(CliOptions, TakesTheSizeAndTimeColumnsInAnyOrder) {
  struct Case {
    std::vector<std::string_view> args;
    bool size;
    bool modified;
  };
  const Case cases[] = {
      {{"d"}, false, false},
      {{"--size", "d"}, true, false},
      {{"d", "--modified"}, false, true},
      {{"--modified", "--columns", "1", "--size", "d"}, true, true},
      {{"--size", "--size", "d"}, true, false},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseCliArgs(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.size, c.size);
    EXPECT_EQ(r.options.modified, c.modified);
    // The flags must also get through clipFormOf, which turns the parsed options into the form of
    // the list. Without this check an option could be parsed and then dropped on the way.
    EXPECT_EQ(clipFormOf(r.options).sizeColumn, c.size);
    EXPECT_EQ(clipFormOf(r.options).modifiedColumn, c.modified);
    EXPECT_EQ(r.options.folder, "d");
  }
}

TEST(CliOptions, HelpAndVersionNeedNoFolder) {
  EXPECT_EQ(parse({"--help"}).options.action, Action::Help);
  EXPECT_EQ(parse({"--version"}).options.action, Action::Version);
  // Two folders are an error by themselves, yet --help after them still wins, so a surplus folder
  // must not end the parse before the later words are seen.
  EXPECT_EQ(parse({"a", "b", "--help"}).options.action, Action::Help);
  // An unknown option after --version does not spoil it either.
  EXPECT_TRUE(parse({"--version", "--bogus"}).ok);
  // Behind "--" even --help loses its meaning and is a folder name.
  EXPECT_EQ(parse({"--", "--help"}).options.folder, "--help");
}

TEST(CliOptions, RejectsBadUsageWithOneLine) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view errorPart;
  };
  // An empty value and a missing one are told apart: "--separator=" has the invalid value '',
  // while "--eol" as the last word needs a value. Values are matched with their case and option
  // names in full, so "CRLF" and "--loc" are refused, and the message quotes the option without
  // what follows "=".
  const Case cases[] = {
      {{}, "no FOLDER"},
      {{"--eol=lf"}, "no FOLDER"},
      {{"a", "b"}, "more than one FOLDER"},
      {{"--", "a", "b"}, "more than one FOLDER"},
      {{""}, "FOLDER is empty"},
      {{"--location", "up", "d"}, "invalid value 'up' for --location"},
      {{"--separator=", "d"}, "invalid value '' for --separator"},
      {{"--columns=3", "d"}, "invalid value '3' for --columns (expected 1 or 2)"},
      {{"--eol", "CRLF", "d"}, "invalid value 'CRLF' for --eol"},
      {{"d", "--eol"}, "option '--eol' needs a value"},
      {{"--bogus", "d"}, "unknown option '--bogus'"},
      {{"--loc=full", "d"}, "unknown option '--loc'"},
      {{"-x", "d"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--numeric=yes", "d"}, "option '--numeric' takes no value"},
      {{"--numeric"}, "no FOLDER"},
      {{"--size=1", "d"}, "option '--size' takes no value"},
      {{"--modified=", "d"}, "option '--modified' takes no value"},
      {{"--encoding=UTF-8", "d"},
       "invalid value 'UTF-8' for --encoding (expected utf-8, utf-8-bom, utf-16le or cp932)"},
      {{"--encoding", "shift_jis", "d"}, "invalid value 'shift_jis' for --encoding"},
      {{"--output=", "d"}, "invalid value '' for --output"},
      {{"d", "--output"}, "option '--output' needs a value"},
      {{"-o", "out.txt", "d"}, "unknown option '-o'"},
      {{"--exclude", "[abc", "d"}, "bad pattern '[abc': unclosed '['"},
      {{"--exclude=ok", "--include=[z-a]", "d"}, "bad pattern '[z-a]': range out of order"},
      {{"--include=build/", "d"}, "bad pattern 'build/': a file pattern cannot end in a separator"},
      {{"--exclude=", "d"}, "bad pattern '': nothing to match"},
      {{"d", "--include"}, "option '--include' needs a value"},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseCliArgs(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_FALSE(r.ok);
    // Looking for a part keeps the table short, and where a row includes the list of expected
    // values it pins that too.
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    // The binary adds its own prefix and line end to this text, so a line break inside it would
    // turn one message into two.
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

// The two spaces after the number belong to the searched text, so the layout of the status table
// is checked along with its wording.
TEST(CliOptions, HelpDocumentsTheExitStatuses) {
  const std::string help = helpText();
  EXPECT_NE(help.find("0  success"), std::string::npos);
  EXPECT_NE(help.find("1  the output could not be written"), std::string::npos);
  EXPECT_NE(help.find("2  bad usage"), std::string::npos);
}

// ---- the binary, end to end ----

enum class Output { Captured, DevFull, ClosedPipe };

using Outcome = testing::CapturedRun;

// Counts line ends, not lines: an empty text gives 0, and a last line without its line end is not
// counted. Expecting 1 therefore also demands that a message is finished.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Gives each test its own small tree and a way to run the built binary on it. SetUp fills the
// tree, run() starts the tool and returns its status and texts, and lockedFolder() adds what a
// user without root rights cannot read. Tests add or remove files as they need, because the
// scratch folder is not shared between them.
class CliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = base_ + "/tree";
    namespace fs = std::filesystem;
    fs::create_directories(tree_ + "/sub");
    // The names are picked for the order: upper and lower case mixed, a file in a sub-folder that
    // sorts between two files of the top folder, and ü as UTF-8 bytes.
    for (const char* name : {"/a.txt", "/B.txt", "/sub/c.txt", "/\xC3\xBC.txt"}) {
      // The temporary stream closes at the end of the statement, so the one byte is in the file
      // before the tool runs.
      std::ofstream(tree_ + name).put('x');
    }
  }

  // A sub-folder with a file in it that only root could read.
  std::string lockedFolder(const std::string& path) {
    // The file goes in before the mode is taken away, because afterwards even the owner could not
    // create it without root rights. For the same reason a caller that wants to delete the folder
    // has to restore the mode first.
    std::filesystem::create_directories(path);
    std::ofstream(path + "/hidden.txt").put('x');
    ::chmod(path.c_str(), 0);
    return path;
  }

  // Runs the binary with the root collation, so the order does not depend
  // on the machine's locale. asUser drops root rights, so that unreadable
  // folders stay unreadable when the tests run as root.
  Outcome run(const std::vector<std::string>& args, Output output = Output::Captured,
              const std::string& cwd = {}, bool asUser = false) {
    // The first element is the program to start, and the caller's words follow it. The folder of
    // the build may be closed to a user without root rights, so an asUser run takes its program by
    // way of base_.
    std::vector<std::string> argStore{asUser ? testing::reachableCopy(TREECLIP_CLI_PATH, base_)
                                             : TREECLIP_CLI_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    // The value -1 stands for capturing. The other two modes must replace it with an open
    // descriptor, which is what the check after the switch relies on.
    int outFd = -1;  // captured
    int pipeFds[2] = {-1, -1};
    switch (output) {
      case Output::Captured:
        break;
      case Output::DevFull:
        // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the tool meets a full
        // disk at its first write and not at its start.
        outFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        break;
      case Output::ClosedPipe:
        // The reading end is closed before the tool starts. Its first write therefore already
        // finds no reader, with no race against a reader that leaves later.
        if (::pipe2(pipeFds, O_CLOEXEC) == 0) {
          ::close(pipeFds[0]);
          outFd = pipeFds[1];
        }
        break;
    }
    if (output != Output::Captured && outFd < 0) {
      // A setup that fails is recorded as a failure of its own, so an empty Outcome is not
      // mistaken for what the tool did.
      ADD_FAILURE() << "cannot set up the output: " << std::strerror(errno);
      return {};
    }
    testing::ChildOptions options;
    options.cwd = cwd;
    options.asNobody = asUser;
    return testing::runCaptured(argStore, base_, options, outFd);
  }

  // Readable by everyone, so a run without root rights can list it.
  const testing::TempTree scratch_{"cli"};
  // Members are built in the order of their declaration, so scratch_ has to stay above base_,
  // which asks it for its root.
  const std::string base_ = scratch_.root();  // the chosen folder's parent
  std::string tree_;                          // base_/tree, the chosen folder
};

TEST_F(CliEndToEnd, DefaultFormIsTwoColumnsFromInsideTheFolder) {
  const Outcome r = run({tree_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The order is that of whole paths and not folder by folder: "/sub/c.txt" stands between
  // "/B.txt" and "/ü.txt". Case does not part a from B, and ü sorts near u instead of after all
  // ASCII letters.
  EXPECT_EQ(r.out,
            "/\ta.txt\n"
            "/\tB.txt\n"
            "/sub/\tc.txt\n"
            "/\t\xC3\xBC.txt\n");
}

TEST_F(CliEndToEnd, OptionsSelectTheForm) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::string b = base_;
  std::string bb = base_;  // base_ with backslashes
  // The backslash form changes the separators of the parent path as well, so the expected prefix
  // is changed throughout.
  std::replace(bb.begin(), bb.end(), '/', '\\');
  const Case cases[] = {
      {{"--location=full", "--columns=1"},
       b + "/tree/a.txt\n" + b + "/tree/B.txt\n" + b + "/tree/sub/c.txt\n" + b +
           "/tree/\xC3\xBC.txt\n"},
      {{"--location", "full", "--separator", "backslash", "--eol", "crlf"},
       bb + "\\tree\\\ta.txt\r\n" + bb + "\\tree\\\tB.txt\r\n" + bb + "\\tree\\sub\\\tc.txt\r\n" +
           bb + "\\tree\\\t\xC3\xBC.txt\r\n"},
      {{"--location=with-folder", "--columns=1", "--eol=crlf"},
       "/tree/a.txt\r\n/tree/B.txt\r\n/tree/sub/c.txt\r\n/tree/\xC3\xBC.txt\r\n"},
      {{"--separator=backslash", "--columns=1"},
       "\\a.txt\n\\B.txt\n\\sub\\c.txt\n\\\xC3\xBC.txt\n"},
  };
  for (const Case& c : cases) {
    // The folder is added to a copy, which leaves the row as it is for the trace.
    std::vector<std::string> args = c.args;
    args.push_back(tree_);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}

// The whole sort, folders and names, in the number order and without it.
TEST(CliNumeric, SortsTheTreeByNumbersOnlyWhenAsked) {
  testing::TempTree tree;
  // Numbers stand in file names and in folder names (v1.9 and v1.10), since both have to follow
  // the number order. The x names put a hyphen beside digits, and a01 and a1 differ by a leading
  // zero.
  for (const char* name : {"t/file10.txt", "t/file2.txt", "t/file1.txt", "t/v1.10/a", "t/v1.9/a",
                           "t/x-2.txt", "t/x10.txt", "t/x1-2.txt", "t/a01", "t/a1"}) {
    tree.file(name);
  }
  const auto list = [&](std::vector<std::string> options) {
    // LC_ALL and LC_COLLATE outrank LANG, so both are unset before LANG=C can decide the
    // collation. env then becomes the tool in the same process, so the status checked below is the
    // tool's own.
    std::vector<std::string> args = {"/usr/bin/env", "-u",     "LC_ALL",          "-u",
                                     "LC_COLLATE",   "LANG=C", TREECLIP_CLI_PATH, "--columns=1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree.path("t"));
    const auto ran = testing::runCaptured(args, tree.root());
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    return ran.out;
  };
  // a01 and a1 weigh alike as numbers; their code units break the tie.
  EXPECT_EQ(list({"--numeric"}),
            "/a01\n/a1\n/file1.txt\n/file2.txt\n/file10.txt\n/v1.9/a\n/v1.10/a\n/x1-2.txt\n"
            "/x-2.txt\n/x10.txt\n");
  // The hyphen has no weight of its own here: the x names compare like x10, x12 and x2. In the
  // number order above it still parts two numbers, so x1-2 starts with 1, x-2 with 2 and x10 with
  // 10. Text order also puts file10 before file2 and v1.10 before v1.9, as 1 comes before 2 and 9.
  EXPECT_EQ(list({}),
            "/a01\n/a1\n/file1.txt\n/file10.txt\n/file2.txt\n/v1.10/a\n/v1.9/a\n/x10.txt\n"
            "/x1-2.txt\n/x-2.txt\n");
}

// The cells against stat() of each file, and the text without them as it
// was: a file gone or a link that leads nowhere gets empty cells.
TEST_F(CliEndToEnd, SizeAndTimeColumnsFollowEachPath) {
  // Twelve bytes here against one in the other files, so a size taken from the wrong file shows.
  std::ofstream(tree_ + "/sub/c.txt") << "twelve bytes";
  ASSERT_EQ(::symlink("nowhere", (tree_ + "/dangling").c_str()), 0);
  // Builds the expected cells from the file system itself. stat follows links, so the dangling one
  // fails and has no values.
  const auto cells = [&](const std::string& relative, bool size, bool modified) {
    struct stat st;
    std::string text;
    const bool known = ::stat((tree_ + relative).c_str(), &st) == 0;
    if (size) {
      // The tab is written even when the size is unknown; otherwise the time would slip into the
      // size's column.
      text += '\t';
      if (known) text += std::to_string(st.st_size);
    }
    if (modified) {
      text += '\t';
      // strftime returns the number of characters without the closing zero, 19 for "2001-02-03
      // 04:05:06", and append takes that as the length.
      char buffer[32];
      const std::time_t time = st.st_mtim.tv_sec;
      struct tm local;
      if (known)
        text.append(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S",
                                          ::localtime_r(&time, &local)));
    }
    return text;
  };
  // Written by hand in the order the tool must give, with the link between B.txt and sub;
  // expected() does not sort.
  const char* const files[] = {"/a.txt", "/B.txt", "/dangling", "/sub/c.txt", "/\xC3\xBC.txt"};
  const auto expected = [&](bool size, bool modified, bool twoColumns) {
    std::string text;
    for (const std::string file : files) {
      // Cuts behind the last slash: for "/sub/c.txt" the slash is at 4 and the cut at 5, which
      // gives "/sub/" and "c.txt".
      const std::size_t cut = file.rfind('/') + 1;
      text.append(file, 0, cut);
      if (twoColumns) text += '\t';
      text.append(file, cut);
      text += cells(file, size, modified);
      text += '\n';
    }
    return text;
  };
  struct Case {
    std::vector<std::string> args;
    bool size;
    bool modified;
    bool twoColumns;
  };
  // The last row asks for the time before the size and still expects the size first: the order of
  // the cells is fixed, whatever the order of the options.
  const Case cases[] = {
      {{}, false, false, true},
      {{"--size"}, true, false, true},
      {{"--modified", "--columns=1"}, false, true, false},
      {{"--columns=1", "--modified", "--size"}, true, true, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(tree_);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected(c.size, c.modified, c.twoColumns));
  }
}

TEST_F(CliEndToEnd, RelativeFolderIsMadeAbsoluteAsText) {
  // "tree/sub/.." is the chosen folder tree, whatever sub might point to.
  const Outcome r =
      run({"--location=full", "--columns=1", "./tree/sub/../"}, Output::Captured, base_);
  EXPECT_EQ(r.status, 0) << r.err;
  // The first line is enough, as the prefix before the file name is what the test is about. The
  // "./", the "sub/.." and the closing slash must all be gone from it.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), base_ + "/tree/a.txt");
}

TEST_F(CliEndToEnd, LinkToAFolderIsChosenAsItIsNamed) {
  std::filesystem::create_directory_symlink(tree_, base_ + "/link");
  // The closing slash would make the system follow the link, but the list must still show the name
  // "link" and not "tree", where it leads.
  const Outcome r = run({"--location=with-folder", "--columns=1", base_ + "/link/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "/link/a.txt\n/link/B.txt\n/link/sub/c.txt\n/link/\xC3\xBC.txt\n");
}

TEST_F(CliEndToEnd, EmptyFolderGivesNoOutputAndSuccess) {
  std::filesystem::create_directory(base_ + "/empty");
  // Any write to /dev/full would fail, so status 0 proves that nothing was written, which an empty
  // captured text could not tell from a lucky write.
  const Outcome r = run({base_ + "/empty"}, Output::DevFull);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(CliEndToEnd, UnusableFolderOrUsageIsStatusTwoWithOneLine) {
  std::ofstream(base_ + "/file.txt").put('x');
  const std::vector<std::string> cases[] = {
      {base_ + "/missing"},
      {base_ + "/file.txt"},
      {"--columns=3", tree_},
      {tree_, tree_},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    // rfind with position 0 can match at the start alone, so this tests for the prefix.
    EXPECT_EQ(r.err.rfind("treeclip-cli: ", 0), 0u) << r.err;
  }
  EXPECT_NE(run({base_ + "/missing"}).err.find("No such file or directory"), std::string::npos);
  EXPECT_NE(run({base_ + "/file.txt"}).err.find("not a folder"), std::string::npos);
  // ESC in a name reaches the terminal as its visible picture.
  const Outcome escaped = run({base_ + "/\x1b[2Jmissing"});
  EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos);
  // The three bytes are U+241B, the picture of ESC. The "[2J" behind it stays as plain text and no
  // longer clears a screen.
  EXPECT_NE(escaped.err.find("\xE2\x90\x9B[2Jmissing"), std::string::npos) << escaped.err;
}

TEST_F(CliEndToEnd, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // The test is linked with the same helpText, so the binary must print that text whole and add
  // nothing.
  EXPECT_EQ(help.out, helpText());
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Just the start is compared, so that a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("treeclip-cli ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST_F(CliEndToEnd, UnreadableSubFoldersAreLeftOutAndCountedInOneLineAfterTheList) {
  // The list and the status are as without them; standard error names the
  // first by code units as the list shows folders, whatever the form, its
  // name decoded as every name is.
  const struct {
    std::vector<std::string> locked;  // below the chosen folder
    std::string err;
  } cases[] = {
      {{"sub/locked"}, "1 folder could not be read, the first: " + tree_ + "/sub/locked"},
      {{"z", "y", "sub/\x1b[2J\xff"},
       "3 folders could not be read, the first: " + tree_ + "/sub/\xE2\x90\x9B[2J\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    for (const auto& folder : c.locked) lockedFolder(tree_ + "/" + folder);
    const Outcome r =
        run({"--columns=1", "--separator=backslash", tree_}, Output::Captured, {}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\\a.txt\n\\B.txt\n\\sub\\c.txt\n\\\xC3\xBC.txt\n");
    EXPECT_EQ(r.err, "treeclip-cli: " + c.err + "\n");
    for (const auto& folder : c.locked) {
      ::chmod((tree_ + "/" + folder).c_str(), 0755);
      // The mode is restored first, since deleting has to list the folder. Without the clean-up
      // the next row would count these folders too.
      std::filesystem::remove_all(tree_ + "/" + folder);
    }
  }
  // When the list cannot be written, that failure is the one line.
  lockedFolder(tree_ + "/locked");
  // The locked folder is still there, so two things could be reported; the failed write wins and
  // its status replaces the 0 of an incomplete list.
  const Outcome full = run({tree_}, Output::DevFull, {}, true);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(lineCount(full.err), 1u) << full.err;
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

TEST_F(CliEndToEnd, PatternsLeaveOutFilesAndFoldersAndSayHowManyFilesAfterTheList) {
  // "locked" is excluded, so it is never opened and never reported; the
  // file below "sub" is not counted: it is never seen.
  lockedFolder(tree_ + "/locked");
  // The patterns ignore case: SUB leaves out sub, and b* leaves out B.txt although *.TXT takes it
  // in, so an exclusion beats an inclusion. B.txt is the one file counted.
  const Outcome r =
      run({"--exclude", "SUB", "--exclude=locked", "--include", "*.TXT", "--exclude", "b*", tree_},
          Output::Captured, {}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "/\ta.txt\n/\t\xC3\xBC.txt\n");
  EXPECT_EQ(r.err, "treeclip-cli: 1 file left out by the patterns\n");
  ::chmod((tree_ + "/locked").c_str(), 0755);
  std::filesystem::remove_all(tree_ + "/locked");

  // A pattern that matches nothing still gets its line, with 0 and the plural. A run without
  // patterns writes no such line.
  const Outcome none = run({"--exclude", "*.o", "--columns=1", tree_});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(lineCount(none.out), 4u);
  EXPECT_EQ(none.err, "treeclip-cli: 0 files left out by the patterns\n");

  // A path pattern: only the folder below the chosen one.
  const Outcome path = run({"--exclude", "/sub/*.txt", "--columns=1", tree_});
  // Unlike the exclusion of the folder itself, this pattern lets the tool enter sub, so c.txt is
  // seen there and counted as left out.
  EXPECT_EQ(path.out, "/a.txt\n/B.txt\n/\xC3\xBC.txt\n");
  EXPECT_EQ(path.err, "treeclip-cli: 1 file left out by the patterns\n");

  const Outcome bad = run({"--exclude", "[abc", tree_});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "treeclip-cli: bad pattern '[abc': unclosed '['\n");
}

// An unreadable sub-folder is merely left out, but without the chosen folder there is no list at
// all, so this one is an error.
TEST_F(CliEndToEnd, UnreadableChosenFolderIsStatusTwo) {
  const std::string locked = lockedFolder(base_ + "/locked");
  const Outcome r = run({locked}, Output::Captured, {}, true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lineCount(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST_F(CliEndToEnd, FullDiskIsReported) {
  // The list and the help text both have to report a failed write, so each is tried. With --help
  // the folder behind it does no harm.
  for (const char* option : {"--location=full", "--help"}) {
    SCOPED_TRACE(option);
    const Outcome r = run({option, tree_}, Output::DevFull);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  }
}

TEST_F(CliEndToEnd, ClosedPipeEndsWithOneMessage) {
  // Enough files that a tool which went on after the first failure would
  // try many writes and print many messages.
  for (int i = 0; i < 2000; ++i) {
    // Opening the stream is enough to create an empty file. A line of the list comes to some 50
    // bytes, about 100 KB for all 2000 files.
    std::ofstream(tree_ + "/sub/file-with-a-long-name-to-fill-the-chunks-" + std::to_string(i));
  }
  const Outcome r = run({tree_}, Output::ClosedPipe);
  // SIGPIPE kills a process by default. A normal exit shows that the tool got the failure as an
  // error from its write and could still print its message.
  EXPECT_TRUE(r.exited) << "killed by signal " << -r.status;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lineCount(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
}

// The encodings by ICU, from UTF-8: code page 932 as Windows' table has
// it, with no fallback and a stop at the first character it lacks.
std::string icuEncoded(const std::string& utf8, const char* converterName) {
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 needs bytes: one for up to three bytes, two for four.
  // The size of the input is therefore room enough, and the text is cut to its real length
  // afterwards.
  std::u16string units(utf8.size(), u'\0');
  int32_t length = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &length,
                utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  units.resize(static_cast<std::size_t>(length));
  // ICU functions that are handed a failed status return without doing anything, so one status
  // runs through the calls and a single check at the end covers them.
  UConverter* converter = ucnv_open(converterName, &status);
  ucnv_setFallback(converter, false);
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // Four bytes for each unit are more than either encoding used here needs, and the extra four
  // leave room for the closing zero.
  std::string bytes(units.size() * 4 + 4, '\0');
  length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                           reinterpret_cast<const UChar*>(units.data()),
                           static_cast<int32_t>(units.size()), &status);
  ucnv_close(converter);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // After a failure the length means nothing, so the result is empty and the comparison in the
  // test fails as well.
  bytes.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return bytes;
}

TEST_F(CliEndToEnd, OutputInEachEncodingIsTheStandardOutputsTextEncoded) {
  // Both names are hard for code page 932. The second byte of 表 there is 5C, the same as a
  // backslash, and the wide tilde U+FF5E is a character on which the Japanese tables disagree.
  for (const char* name : {"/\xE8\xA1\xA8.txt", "/\xEF\xBD\x9E\xE3\x81\x82"}) {  // 表.txt, ～あ
    std::ofstream(tree_ + "/sub" + name).put('x');
  }
  std::filesystem::remove(tree_ + "/\xC3\xBC.txt");  // ü: not in code page 932
  // The UTF-8 list is the reference: the other encodings are expected to be this same text
  // converted, line ends included.
  const Outcome plain = run({"--eol=crlf", tree_});
  ASSERT_EQ(plain.status, 0) << plain.err;
  struct Case {
    const char* encoding;
    std::string bytes;
  };
  // The byte order marks are put in front by hand, because ICU's UTF-16LE converter writes none.
  // cp932 has no mark.
  const Case cases[] = {
      {"utf-8", plain.out},
      {"utf-8-bom", "\xEF\xBB\xBF" + plain.out},
      {"utf-16le", "\xFF\xFE" + icuEncoded(plain.out, "UTF-16LE")},
      {"cp932", icuEncoded(plain.out, "ibm-943_P15A-2003")},
  };
  const std::string file = base_ + "/list.txt";
  std::ofstream(file) << "an old and longer text than the list's, to be replaced whole";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string encoding = std::string("--encoding=") + c.encoding;
    const Outcome saved = run({encoding, "--output", file, "--eol=crlf", tree_});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(testing::readWhole(file), c.bytes);
    // The same list without --output must give the same bytes, marks included, so a redirected
    // list equals a saved one.
    const Outcome shown = run({encoding, "--eol=crlf", tree_});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, c.bytes);
  }
}

TEST_F(CliEndToEnd, AListTheEncodingCannotHoldWritesNothing) {
  const std::string file = base_ + "/list.txt";
  std::ofstream(file) << "old";
  // The tree's "ü.txt" alone, then with "é.txt" after it.
  for (const std::size_t paths : {1u, 2u}) {
    // The second file joins the first, so both paths fail in the later round. "/sub/é.txt" sorts
    // before "/ü.txt" and thus becomes the one that is named.
    if (paths == 2) std::ofstream(tree_ + "/sub/\xC3\xA9.txt").put('x');
    for (const bool toFile : {true, false}) {
      SCOPED_TRACE(std::to_string(paths) + (toFile ? " to the file" : " to standard output"));
      std::vector<std::string> args{"--encoding", "cp932", "--columns=1", tree_};
      if (toFile) args.insert(args.begin(), {"--output", file});
      const Outcome r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The message counts the paths that do not fit and names the first in list order, in UTF-8
      // and not in the encoding that failed.
      EXPECT_EQ(r.err, "treeclip-cli: " + std::to_string(paths) +
                           (paths == 1 ? " path" : " paths") +
                           " cannot be written in cp932, the first: " +
                           (paths == 1 ? "/\xC3\xBC.txt" : "/sub/\xC3\xA9.txt") +
                           "; use "
                           "--encoding utf-8 (or utf-8-bom, utf-16le)\n");
      EXPECT_EQ(testing::readWhole(file), "old");
      // Four entries are expected, tree and list.txt among them. A half-written file left behind
      // by the save would be a fifth.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base_), {}), 4);
    }
  }
}

TEST_F(CliEndToEnd, AFailedSaveSaysWhyAndLeavesTheOldFile) {
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
    bool asUser;
  };
  // The file in here may be written by everyone, but its folder takes no new entries. Writing in
  // place would succeed for the user, so the expected refusal shows that saving depends on the
  // folder as well.
  std::filesystem::create_directories(base_ + "/locked");
  std::ofstream(base_ + "/locked/list.txt") << "old";
  ::chmod((base_ + "/locked/list.txt").c_str(), 0666);
  ::chmod((base_ + "/locked").c_str(), 0555);
  std::ofstream(base_ + "/read-only.txt") << "old";
  ::chmod((base_ + "/read-only.txt").c_str(), 0444);
  // The read-only file is tried as whoever runs the tests. Root could normally open it regardless,
  // so the refusal must rest on the mode and hold for root too.
  const Case cases[] = {
      {"a missing folder", base_ + "/missing/list.txt", "No such file or directory", false},
      {"a folder", base_ + "/locked", "Is a directory", false},
      {"a read-only file", base_ + "/read-only.txt", "Permission denied", false},
      {"a folder the user may not write", base_ + "/locked/list.txt", "Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asUser && ::geteuid() != 0) continue;  // without root, nothing to give up
    const Outcome r = run({"--output", c.file, tree_}, Output::Captured, {}, c.asUser);
    EXPECT_EQ(r.status, 1);
    // A failed save does not fall back to standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "treeclip-cli: cannot save " + c.file + ": " + c.reason + "\n");
    EXPECT_EQ(testing::readWhole(base_ + "/locked/list.txt"), "old");
    EXPECT_EQ(testing::readWhole(base_ + "/read-only.txt"), "old");
    // list.txt must stay the sole entry, so no temporary file is left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base_ + "/locked"), {}), 1);
  }
}

// A chain of folders below base made one name at a time, so that its path
// can pass the path limit; returns the path, with a file "bottom.txt" at
// the end.
std::string makeDeepFolder(const std::string& base, std::size_t pathBytes) {
  // 200 bytes stay below the usual limit of 255 for one name, and with its slash a level adds 201
  // bytes to the path.
  const std::string name(200, 'n');
  std::string path = base;
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Goes on until at least pathBytes are added: 5000 takes 25 levels, 5025 bytes; 40000 takes 200
  // levels, as 199 give 39999, one short.
  while (fd >= 0 && path.size() < base.size() + pathBytes) {
    // The system sees one short name relative to an open folder and never the whole path, which it
    // would refuse.
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << std::strerror(errno);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    // The parent is closed before the child takes its place, so the depth does not use up
    // descriptors.
    fd = next;
    path += "/" + name;
  }
  EXPECT_GE(fd, 0);
  ::close(::openat(fd, "bottom.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  ::close(fd);
  return path;
}

TEST_F(CliEndToEnd, ChosenFolderLongerThanThePathLimit) {
  const std::string deep = makeDeepFolder(base_, 5000);
  // The limit of 4096 bytes includes the closing zero, so 4095 is the longest path that a system
  // call takes.
  ASSERT_GT(deep.size(), 4095u);
  const Outcome r = run({"--location=full", "--columns=1", deep});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, deep + "/bottom.txt\n");
  // And the messages still tell a missing folder from a file there.
  EXPECT_NE(run({deep + "/missing"}).err.find("No such file or directory"), std::string::npos);
  EXPECT_NE(run({deep + "/bottom.txt"}).err.find("not a folder"), std::string::npos);
  // Here a file stands in the middle of the path, so the system's own error is expected, in
  // contrast to the tool's "not a folder" for a path that ends at a file.
  EXPECT_NE(run({deep + "/bottom.txt/x"}).err.find("Not a directory"), std::string::npos);
}

TEST_F(CliEndToEnd, CurrentFolderFortyKilobytesDeep) {
  const std::string deep = makeDeepFolder(base_, 40000);
  // This process goes there one name at a time (chdir refuses the whole
  // path) and the tool starts there; then it comes back.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  ASSERT_EQ(::chdir(base_.c_str()), 0);
  // Starts behind base_ and its slash and takes one name per round. At the last name find returns
  // npos, which min turns into the end of the path; pos then lies one past it and the loop ends.
  for (std::size_t pos = base_.size() + 1; pos < deep.size();) {
    const std::size_t slash = std::min(deep.find('/', pos), deep.size());
    ASSERT_EQ(::chdir(deep.substr(pos, slash - pos).c_str()), 0) << std::strerror(errno);
    pos = slash + 1;
  }
  const Outcome dot = run({"--location=full", "--columns=1", "."});
  // Two levels up, the chosen folder is itself one of the chain, so its name and the two below it
  // make the three in the expected path.
  const Outcome up = run({"--location=with-folder", "--columns=1", "../.."});
  // Goes back before the results are checked, so that a failed check does not leave the tests
  // after this one in the deep folder.
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
  EXPECT_EQ(dot.status, 0) << dot.err;
  EXPECT_EQ(dot.err, "");
  EXPECT_EQ(dot.out, deep + "/bottom.txt\n");
  EXPECT_EQ(up.status, 0) << up.err;
  const std::string name(200, 'n');
  EXPECT_EQ(up.out, "/" + name + "/" + name + "/" + name + "/bottom.txt\n");
}

// A relative FOLDER needs the current folder; once it is removed there is
// none, and an absolute FOLDER still needs none.
TEST_F(CliEndToEnd, RemovedCurrentFolderFailsOnlyARelativeFolder) {
  const std::string gone = base_ + "/gone";
  std::filesystem::create_directory(gone);
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  // The process enters the folder and then removes it. Linux allows this for an empty folder, and
  // the tool started from here inherits a current folder that no longer has a path.
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  const Outcome relative = run({"."});
  const Outcome absolute = run({"--columns=1", tree_});
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
  EXPECT_EQ(relative.status, 2);
  EXPECT_EQ(relative.out, "");
  EXPECT_EQ(relative.err, "treeclip-cli: cannot find the current folder for '.': " +
                              std::string(std::strerror(ENOENT)) + "\n");
  // The same process with the same lost folder lists the tree as usual, because an absolute path
  // is complete by itself.
  EXPECT_EQ(absolute.status, 0) << absolute.err;
  EXPECT_EQ(lineCount(absolute.out), 4u);
}

TEST_F(CliEndToEnd, LinksOnKernelFileSystemsAreFilesAndTheWalkEnds) {
  // /proc/self/root, cwd and the fd folder lead back into the whole file
  // system and on without end; as files the walk of /proc/self ends.
  if (::access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc here";
  // /proc/self is itself a link, to the folder of the process that reads it. As the chosen folder
  // it is entered, and the tool lists its own process.
  const Outcome r = run({"--location=full", "--columns=1", "/proc/self"});
  // A walk that did not end would have to be stopped by a signal, and then the list is not worth
  // checking.
  ASSERT_TRUE(r.exited) << "killed by signal " << -r.status;
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> listed;
  for (std::string line; std::getline(lines, line);) listed.push_back(line);
  const auto has = [&](const std::string& line) {
    return std::find(listed.begin(), listed.end(), line) != listed.end();
  };
  // The two links must appear as plain entries, next to an ordinary file that shows the folder was
  // really read.
  for (const char* file : {"/proc/self/status", "/proc/self/root", "/proc/self/cwd"}) {
    EXPECT_TRUE(has(file)) << file;
  }
  for (const std::string& line : listed) {
    // The slash at the end separates the link's own line, which is wanted, from lines below it,
    // which would mean that it was entered. The first such line stops the test, as there could be
    // a great many.
    ASSERT_FALSE(line.starts_with("/proc/self/root/") || line.starts_with("/proc/self/cwd/"))
        << line;
  }
  // A link elsewhere to a folder on such a file system is still entered.
  std::filesystem::create_directory_symlink("/proc/self", tree_ + "/to-proc");
  const Outcome linked = run({"--columns=1", tree_});
  EXPECT_EQ(linked.status, 0) << linked.err;
  // The line ends on both sides make this a whole line. The one in front is there because a.txt
  // sorts before it.
  EXPECT_NE(linked.out.find("\n/to-proc/status\n"), std::string::npos);
  EXPECT_NE(linked.out.find("\n/to-proc/cwd\n"), std::string::npos);
  // No line end here, so that a path at any depth below cwd would be found.
  EXPECT_EQ(linked.out.find("/to-proc/cwd/"), std::string::npos);
}

}  // namespace
}  // namespace treeclip::cli
