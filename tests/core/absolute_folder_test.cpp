// The chosen folder made absolute as text, in both path styles: tables of
// what the user types, the current folder and the folder shown.
#include <gtest/gtest.h>

#include <string_view>

#include "paths/absolute_folder.h"

namespace treeclip::paths {
namespace {

// Feeds tables of path, current folder and expected result to absoluteFolder, then checks with
// isAbsoluteFolder which forms stand without a current folder. Style and current folder are both
// passed as arguments, so the Windows rows run on any host and no row depends on where the test
// was started. Results carry no separator at the end unless they are a root. A failing row prints
// its inputs and the loop goes on to the next.
TEST(AbsoluteFolder, RemovesDotsAsTextWithoutResolvingLinks) {
  struct Case {
    std::string_view path;
    std::string_view cwd;
    std::string_view expected;
  };
  const Case cases[] = {
      {"d", "/home/me", "/home/me/d"},
      {".", "/home/me", "/home/me"},
      {"..", "/home/me", "/home"},
      {"a/./b/../c", "/w", "/w/a/c"},
      {"d/", "/w", "/w/d"},
      {"d", "/", "/d"},
      {".", "/", "/"},
      {"/..", "/w", "/"},
      {"../../../x", "/a/b", "/x"},
      {"/", "/w", "/"},
      {"//x///y//", "/w", "/x/y"},
      {"/abs/./d", "/ignored", "/abs/d"},
      {"..a/.b/...", "/w", "/w/..a/.b/..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(absoluteFolder(c.path, c.cwd, PathStyle::Posix), c.expected)
        << c.path << " in " << c.cwd;
  }
}

TEST(AbsoluteFolder, WindowsFormsOfDrivesSharesAndRelativePaths) {
  struct Case {
    std::string_view path;
    std::string_view cwd;  // for "D:x", D's own current folder when on D
    std::string_view expected;
  };
  const Case cases[] = {
      {"d", "C:\\Users\\me", "C:\\Users\\me\\d"},
      {".\\a\\.\\b\\..\\c\\", "C:\\w", "C:\\w\\a\\c"},
      {"a/b//c", "C:\\w", "C:\\w\\a\\b\\c"},
      {"..\\..\\..", "C:\\a\\b", "C:\\"},
      {"D:\\", "C:\\w", "D:\\"},
      {"d:", "C:\\w", "D:\\"},
      {"D:\\x\\..\\..", "C:\\w", "D:\\"},
      {"D:/x/y", "C:\\w", "D:\\x\\y"},
      {"D:x", "D:\\cur", "D:\\cur\\x"},     // drive-relative, on D's current folder
      {"D:x", "C:\\cur", "D:\\x"},          // no current folder known for D
      {"d:..", "D:\\cur\\sub", "D:\\cur"},  // drive letters in either case
      {"\\x\\y", "C:\\w\\v", "C:\\x\\y"},   // rooted: the current drive's root
      {"\\", "D:\\w", "D:\\"},
      {"\\x", "\\\\server\\share\\w", "\\\\server\\share\\x"},
      {"\\\\server\\share", "C:\\w", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "C:\\w", "\\\\server\\share\\"},
      {"\\\\server\\share\\a\\..\\..", "C:\\w", "\\\\server\\share\\"},
      {"//server/share/a", "C:\\w", "\\\\server\\share\\a"},
      {"x", "\\\\server\\share\\w", "\\\\server\\share\\w\\x"},
      {"\\\\?\\C:\\long\\.\\path", "D:\\w", "C:\\long\\path"},
      {"\\\\?\\UNC\\server\\share\\x", "D:\\w", "\\\\server\\share\\x"},
      {"\\\\server\\\\share//x", "C:\\w", "\\\\server\\share\\x"},
      {"\\\\?\\Volume{1234}\\x\\..\\y", "C:\\w", "\\\\?\\Volume{1234}\\y"},
      {"\\\\.\\pipe\\p", "C:\\w", "\\\\.\\pipe\\p"},
      {"..a\\.b\\...", "C:\\w", "C:\\w\\..a\\.b\\..."},
      {"\xE6\x97\xA5\\\xC3\xBC", "C:\\w", "C:\\w\\\xE6\x97\xA5\\\xC3\xBC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(absoluteFolder(c.path, c.cwd, PathStyle::Windows), c.expected)
        << c.path << " in " << c.cwd;
  }
}

TEST(AbsoluteFolder, WhichFormsNeedTheCurrentFolder) {
  // True means the current folder has no say in the result. A drive letter needs a separator after
  // it: "C:x" and "C:" still hang on that drive's current folder, and "\x" on the current drive.
  const std::pair<std::string_view, bool> windows[] = {
      {"C:\\x", true},        {"c:/x", true}, {"\\\\server\\share", true},
      {"\\\\?\\C:\\x", true}, {"C:x", false}, {"C:", false},
      {"\\x", false},         {"x", false},   {"/x", false}};
  for (const auto& [path, absolute] : windows) {
    EXPECT_EQ(isAbsoluteFolder(path, PathStyle::Windows), absolute) << path;
  }
  EXPECT_TRUE(isAbsoluteFolder("/x", PathStyle::Posix));
  // In Posix style a drive letter and backslashes are ordinary name characters, so this is a
  // relative name.
  EXPECT_FALSE(isAbsoluteFolder("C:\\x", PathStyle::Posix));
  EXPECT_FALSE(isAbsoluteFolder("x", PathStyle::Posix));
}

}  // namespace
}  // namespace treeclip::paths
