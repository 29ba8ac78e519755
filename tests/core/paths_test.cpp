// Path rules in both styles. The Windows rows follow Windows' own path
// rules (a drive root has no parent prefix, "\\server\share\" has
// "\\server\"); the POSIX rows are their analogues, plus the cases where ":"
// must stay an ordinary character.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "paths/path_rules.h"

namespace treeclip::paths {
namespace {

constexpr PathStyle kWin = PathStyle::Windows;
constexpr PathStyle kPosix = PathStyle::Posix;

// Cuts each UTF-16 unit down to one char, for failure messages only. The table inputs are plain
// ASCII, so nothing is lost here; other text would come out garbled.
std::string narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

struct StyledCase {
  PathStyle style;
  std::u16string_view input;
  std::u16string_view expected;
};

// The two predicates answer different questions: a style has one separator, but under Windows
// rules ":" ends a folder part as well, which is what lets "C:a.txt" split after the drive.
TEST(PathRules, SeparatorsOfTheStyles) {
  EXPECT_EQ(separator(kWin), u'\\');
  EXPECT_EQ(separator(kPosix), u'/');
  EXPECT_TRUE(endsFolderPart(u'\\', kWin));
  EXPECT_TRUE(endsFolderPart(u':', kWin));
  EXPECT_FALSE(endsFolderPart(u'/', kWin));
  EXPECT_TRUE(endsFolderPart(u'/', kPosix));
  EXPECT_FALSE(endsFolderPart(u'\\', kPosix));
  EXPECT_FALSE(endsFolderPart(u':', kPosix));
#ifdef _WIN32
  EXPECT_EQ(nativeStyle(), kWin);
#else
  EXPECT_EQ(nativeStyle(), kPosix);
#endif
}

// A separator is added unless the text already ends in the style's own one. Neither ":" nor the
// other style's slash counts as that, so "D:" becomes "D:\" and "C:\a/" becomes "C:\a/\". Empty
// input gives a lone separator, not an empty string.
TEST(PathRules, TrailingSeparator) {
  const StyledCase cases[] = {
      {kWin, u"C:\\Users\\me", u"C:\\Users\\me\\"},
      {kWin, u"C:\\Users\\me\\", u"C:\\Users\\me\\"},
      {kWin, u"D:\\", u"D:\\"},
      {kWin, u"D:", u"D:\\"},
      {kWin, u"\\\\server\\share", u"\\\\server\\share\\"},
      {kWin, u"C:\\a/", u"C:\\a/\\"},
      {kWin, u"", u"\\"},
      {kPosix, u"/home/me", u"/home/me/"},
      {kPosix, u"/home/me/", u"/home/me/"},
      {kPosix, u"/", u"/"},
      {kPosix, u"/a\\", u"/a\\/"},
      {kPosix, u"", u"/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withTrailingSeparator(c.input, c.style), c.expected) << narrow(c.input);
  }
}

TEST(PathRules, FolderNameSplit) {
  struct Case {
    PathStyle style;
    std::u16string_view path;
    std::u16string_view folder;
    std::u16string_view name;
  };
  // The folder keeps the character that ends it, so folder and name put together give the path
  // back in each row. "C:a.txt" splits into "C:" and "a.txt"; a path with no ending character is
  // all name.
  const Case cases[] = {
      {kWin, u"C:\\Users\\me\\a.txt", u"C:\\Users\\me\\", u"a.txt"},
      {kWin, u"C:\\Users\\me\\", u"C:\\Users\\me\\", u""},
      {kWin, u"C:a.txt", u"C:", u"a.txt"},
      {kWin, u"\\\\server\\share\\x", u"\\\\server\\share\\", u"x"},
      {kWin, u"C:\\dir/a.txt", u"C:\\", u"dir/a.txt"},
      {kWin, u"a.txt", u"", u"a.txt"},
      {kWin, u"", u"", u""},
      {kPosix, u"/home/me/a.txt", u"/home/me/", u"a.txt"},
      {kPosix, u"/a.txt", u"/", u"a.txt"},
      {kPosix, u"/home/c:d/a:b.txt", u"/home/c:d/", u"a:b.txt"},
      {kPosix, u"/home/me/we\\ird.txt", u"/home/me/", u"we\\ird.txt"},
      {kPosix, u"a.txt", u"", u"a.txt"},
  };
  for (const auto& c : cases) {
    const FolderAndName split = splitFolderName(c.path, c.style);
    EXPECT_EQ(split.folder, c.folder) << narrow(c.path);
    EXPECT_EQ(split.name, c.name) << narrow(c.path);
    // The length alone must agree with the split, so a caller may cut the path itself.
    EXPECT_EQ(folderPartLength(c.path, c.style), c.folder.size()) << narrow(c.path);
  }
}

// One trailing separator is passed over and the result runs through the separator before it:
// "C:\Users\me\" and "C:\Users\me" both give "C:\Users\". Where no earlier separator is left, as
// in "C:\" or "dir\", or the path is nothing but separators, the answer is empty, which means
// there is no parent. A ":" is no cutting point here.
TEST(PathRules, ParentPath) {
  const StyledCase cases[] = {
      {kWin, u"C:\\Users\\me\\", u"C:\\Users\\"},
      {kWin, u"C:\\Users\\me", u"C:\\Users\\"},
      {kWin, u"D:\\work\\", u"D:\\"},
      {kWin, u"\\\\server\\share\\", u"\\\\server\\"},
      {kWin, u"\\\\server\\share\\dir\\", u"\\\\server\\share\\"},
      {kWin, u"C:\\", u""},
      {kWin, u"C:", u""},
      {kWin, u"\\", u""},
      {kWin, u"\\\\", u""},
      {kWin, u"dir\\", u""},
      {kWin, u"", u""},
      // Only "\" counts as a separator: "/" in a Windows path is part of a name.
      {kWin, u"C:\\a/b\\", u"C:\\"},
      {kPosix, u"/home/me/", u"/home/"},
      {kPosix, u"/home/", u"/"},
      {kPosix, u"/", u""},
      {kPosix, u"//", u""},
      {kPosix, u"/home/a\\b/", u"/home/"},
      {kPosix, u"/mnt/c:/", u"/mnt/"},
      {kPosix, u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parentPath(c.input, c.style), c.expected) << narrow(c.input);
  }
}

// Under Windows rules only a drive root makes a folder part rooted, so a share counts as not
// rooted. Under POSIX rules a leading "/" decides, and "c:d/" is an ordinary relative folder.
TEST(PathRules, IsRooted) {
  struct Case {
    PathStyle style;
    std::u16string_view folderPart;
    bool rooted;
  };
  const Case cases[] = {
      {kWin, u"C:\\Users\\", true}, {kWin, u"D:\\", true},
      {kWin, u"me\\sub\\", false},  {kWin, u"\\\\server\\share\\", false},
      {kWin, u"", false},           {kPosix, u"/home/me/", true},
      {kPosix, u"/", true},         {kPosix, u"me/sub/", false},
      {kPosix, u"c:d/", false},     {kPosix, u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isRooted(c.folderPart, c.style), c.rooted) << narrow(c.folderPart);
  }
}

}  // namespace
}  // namespace treeclip::paths
