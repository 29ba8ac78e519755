/*
 * Checks the scan's name filter through tables of patterns and paths, each row giving the expected
 * answer. Most rows go through one helper, which builds a filter from a single exclude pattern,
 * splits the path into name and folder, folds both and asks the filter about a file or a folder.
 * The later tests build filters directly, to cover include and exclude together and the patterns
 * the constructor refuses. No state is shared between rows, so a row can be added or moved freely.
 */
#include "scan/name_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"

namespace treeclip::scan {
namespace {

using paths::PathStyle;

// Whether the one exclude pattern leaves out the file or folder at path
// (from the chosen folder, the style's separators, its name last).
bool leavesOut(const std::u16string& pattern, const std::u16string& path, bool folder,
               PathStyle style = PathStyle::Posix) {
  const std::vector<std::u16string> exclude{pattern};
  const NameFilter filter(exclude, {}, style);
  // The folder part keeps its closing separator: "src/gen/a.c" splits into "a.c" and "src/gen/". A
  // path without a separator is all name and leaves the folder empty, as for an entry directly in
  // the chosen folder.
  const std::size_t cut = path.find_last_of(paths::separator(style));
  const std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
  std::u16string foldedName;
  std::u16string foldedFolder;
  NameFilter::fold(name, foldedName);
  if (cut != std::u16string::npos) NameFilter::fold(path.substr(0, cut + 1), foldedFolder);
  // The filter answers "keep", the tables say "left out", hence the negation. The folder flag
  // matters: "build/" leaves out a folder named build but keeps a file of that name.
  return folder ? !filter.keepsFolder(foldedName, foldedFolder)
                : !filter.keepsFile(foldedName, foldedFolder);
}

struct MatchCase {
  const char16_t* pattern;
  const char16_t* path;
  bool matches;
};

TEST(NamePattern, GlobsMatchNamesIgnoringCase) {
  // Inside brackets, "]" is a plain character when it comes first, also after "!", and "-" is one
  // at either edge. In "a*b*c" against "aXbYbZc" the first star takes "X" and the last has to grow
  // to "YbZ" before the final "c" fits.
  const MatchCase cases[] = {
      {u"*.txt", u"notes.TXT", true},
      {u"*.txt", u"notes.txt.bak", false},
      {u"NOTES.txt", u"notes.txt", true},
      {u"ÄRGER*", u"ärger.doc", true},
      {u"ΣΊΓΜΑ", u"σίγμα", true},
      {u"ПРИВЕТ", u"привет", true},
      {u"\U00010400*", u"\U00010428x", true},  // outside the BMP: Deseret
      {u"STRASSE", u"straße", false},          // one letter stays one letter
      {u"?", u"\U00010428", true},             // "?" takes a whole code point
      {u"??", u"\U00010428", false},
      {u"?", u"ab", false},
      {u"a?c", u"abc", true},
      {u"[a-c]at", u"Bat", true},
      {u"[A-C]at", u"bat", true},
      {u"[a-c]at", u"dat", false},
      {u"[!a-c]at", u"bat", false},
      {u"[^a-c]at", u"dat", true},
      {u"[]]x", u"]x", true},
      {u"[!]]x", u"]x", false},
      {u"[a-]", u"-", true},
      {u"[-a]", u"-", true},
      {u"[*]", u"*", true},
      {u"[*]", u"x", false},
      {u"[é]", u"É", true},
      {u"*", u".hidden", true},  // a leading dot is no exception
      {u".*", u".git", true},
      {u".*", u"git", false},
      {u"a*b*c", u"aXbYbZc", true},  // the last star gives way, not the first
      {u"a*b*c", u"aXbYbZ", false},
      {u"*a", u"aaa", true},
      {u"*a*", u"bbb", false},
      {u"**", u"", true},
      // A star and then only one-character tokens and literals, which are
      // matched from the end back.
      {u"*.sw[op]", u"a.SWP", true},
      {u"*.sw[op]", u".swo", true},
      {u"*.sw[op]", u"a.swx", false},
      {u"*.sw[op]", u"swp", false},
      {u"*.??", u"a.bc", true},
      {u"*.??", u"a.b", false},
      {u"*?", u"", false},
      {u"*??x", u"\U00010428x", false},  // a pair from the end is one code point too
      {u"*?x", u"\U00010428x", true},
      {u"*[!a]", u"\U00010428", true},
      {u"*[\U00010400]", u"x\U00010428", true},
      {u"src\\*.c", u"src\\a.c", true},  // no separator in POSIX names' style
  };
  for (const auto& c : cases) {
    // Both strings are turned into UTF-8 so that a failing row can be recognised in the output.
    EXPECT_EQ(leavesOut(c.pattern, c.path, false), c.matches)
        << platform::encodePath(c.pattern) << " / " << platform::encodePath(c.path);
  }
}

TEST(NamePattern, ASeparatorMakesItAPathPatternWhoseWildcardsStayInOneName) {
  struct PathCase {
    const char16_t* pattern;
    const char16_t* path;
    bool folder;
    bool matches;
    PathStyle style = PathStyle::Posix;
  };
  const PathCase cases[] = {
      {u"src/*.c", u"src/a.c", false, true},
      {u"src/*.c", u"src/gen/a.c", false, false},
      {u"src/*.c", u"a.c", false, false},
      {u"src/*.c", u"lib/src/a.c", false, false},  // from the chosen folder only
      {u"*/x", u"a/x", false, true},
      {u"*/x", u"a/b/x", false, false},
      {u"s?c/a", u"src/a", false, true},
      {u"src?a", u"src/a", false, false},  // a name pattern: never the path
      {u"/src/a.c", u"src/a.c", false, true},
      {u"src//a.c", u"src/a.c", false, true},
      {u"SRC/Gen", u"src/gen", true, true},
      {u"src/*", u"src/gen", true, true},
      {u"build/", u"build", true, true},  // a trailing separator: folders only
      {u"build/", u"build", false, false},
      {u"build/", u"x/build", true, true},
      {u"x/build/", u"x/build", true, true},
      {u"x/build/", u"y/build", true, false},
      {u"src\\*.c", u"src\\a.c", false, true, PathStyle::Windows},
      {u"src/*.c", u"src\\a.c", false, true, PathStyle::Windows},
      {u"src\\*.c", u"src\\gen\\a.c", false, false, PathStyle::Windows},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leavesOut(c.pattern, c.path, c.folder, c.style), c.matches)
        << platform::encodePath(c.pattern) << " / " << platform::encodePath(c.path);
  }
}

TEST(NamePattern, IncludePicksFilesOnlyAndExcludeWins) {
  const std::vector<std::u16string> exclude{u"gen*"};
  const std::vector<std::u16string> include{u"*.c", u"*.H"};
  const NameFilter filter(exclude, include, PathStyle::Posix);
  // With no separator in any pattern, names alone decide, so the calls below can pass an empty
  // folder.
  EXPECT_FALSE(filter.usesPaths());
  EXPECT_TRUE(filter.keepsFile(u"a.c", {}));
  // Names are passed in already folded; the pattern "*.H" still matches because the filter folds
  // its patterns itself.
  EXPECT_TRUE(filter.keepsFile(u"a.h", {}));
  EXPECT_FALSE(filter.keepsFile(u"a.o", {}));
  // Matches both "*.c" and "gen*", so this is the row that shows exclude winning.
  EXPECT_FALSE(filter.keepsFile(u"gen.c", {}));
  EXPECT_TRUE(filter.keepsFolder(u"src", {}));  // include never closes a folder
  EXPECT_FALSE(filter.keepsFolder(u"generated", {}));
  const std::vector<std::u16string> onPath{u"a/b"};
  EXPECT_TRUE(NameFilter(onPath, {}, PathStyle::Posix).usesPaths());
}

TEST(NamePattern, MalformedPatternsAreRefusedNamingThePattern) {
  struct Bad {
    const char16_t* pattern;
    bool include;
    const char* reason;
  };
  // In "[]" and "[!]" the bracket counts as a member, so nothing closes the class. "[a/b]" gives
  // the same reason because a class cannot reach across a separator. "x/" is refused only as an
  // include, which picks files, whereas a trailing separator asks for a folder.
  const Bad cases[] = {
      {u"[abc", false, "unclosed '['"},
      {u"a[", false, "unclosed '['"},
      {u"[]", false, "unclosed '['"},
      {u"[!]", false, "unclosed '['"},
      {u"[a/b]", false, "unclosed '['"},
      {u"[z-a]", false, "range out of order"},
      {u"", false, "nothing to match"},
      {u"//", false, "nothing to match"},
      {u"x/", true, "a file pattern cannot end in a separator"},
  };
  for (const auto& c : cases) {
    // A valid pattern goes first, so the error has to name the pattern at fault and not simply the
    // first in the list.
    const std::vector<std::u16string> patterns{u"ok", c.pattern};
    try {
      if (c.include) {
        NameFilter(std::vector<std::u16string>{}, patterns, PathStyle::Posix);
      } else {
        NameFilter(patterns, {}, PathStyle::Posix);
      }
      // Reached only if the constructor did not throw; the failure is recorded and the remaining
      // rows still run.
      ADD_FAILURE() << "accepted " << platform::encodePath(c.pattern);
    } catch (const BadPattern& bad) {
      EXPECT_EQ(bad.pattern(), c.pattern);
      EXPECT_STREQ(bad.what(), c.reason);
    }
  }
}

}  // namespace
}  // namespace treeclip::scan
