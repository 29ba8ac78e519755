// The clipboard text in all twelve forms. The Windows fixtures hold the
// exact lines of each form on Windows paths (CR LF, "\" kept or turned into
// "/", a TAB between folder and name); the POSIX ones show that the same
// relative tree gives the same text, and that names are never converted.
#include "export/clip_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "list_support.h"
#include "paths/path_rules.h"
#include "platform/names.h"
#include "scan/result_list.h"

namespace treeclip::exporter {
namespace {

using paths::PathStyle;

std::string narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

std::u16string textOf(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (const auto line : lines) {
    text += line;
    text += u"\r\n";
  }
  return text;
}

// A chosen folder, its parent prefix and the entries the walk found, as the
// window would hold them after a search.
struct Search {
  Search(PathStyle style, std::u16string_view chosen,
         std::initializer_list<std::u16string_view> entries)
      : list(style),
        fullpath(paths::withTrailingSeparator(chosen, style)),
        pfullpath(paths::parentPath(fullpath, style)) {
    for (const auto entry : entries) {
      testing::addPath(list, entry);
    }
  }

  // The text of buildClipText, after checking that the builder's length is
  // exact, that building in chunks gives the same text, and that the UTF-8
  // lines are that text encoded as a whole.
  std::u16string copy(const ClipForm& form) const {
    const std::u16string whole = buildClipText(list, fullpath, pfullpath, form);
    const ClipTextBuilder builder(list, fullpath, pfullpath, form);
    EXPECT_EQ(builder.length(0, list.count()), whole.size());
    std::u16string chunked = u"prefix";
    for (std::size_t first = 0; first < list.count(); first += 2) {
      const std::size_t last = std::min(first + 2, list.count());
      const std::size_t before = chunked.size();
      builder.append(first, last, chunked);
      EXPECT_EQ(chunked.size() - before, builder.length(first, last));
    }
    EXPECT_EQ(chunked, u"prefix" + whole);
    std::string expectedBytes = "bytes:";
    platform::appendUtf8(whole, expectedBytes);
    const ClipTextBuilder utf8(list, fullpath, pfullpath, form, ClipTextBuilder::Encoding::Utf8);
    std::string bytes = "bytes:";
    for (std::size_t first = 0; first < list.count(); first += 2) {
      EXPECT_EQ(utf8.appendUtf8(first, std::min(first + 2, list.count()), bytes),
                std::min(first + 2, list.count()));
    }
    EXPECT_EQ(bytes, expectedBytes);
    // Stopping once the bytes reach a size: one line at a time, and all at once.
    for (const std::size_t room : {std::size_t{1}, std::size_t{1} << 20}) {
      bytes = "bytes:";
      std::size_t calls = 0;
      for (std::size_t first = 0; first < list.count(); ++calls) {
        first = utf8.appendUtf8(first, list.count(), bytes, bytes.size() + room);
      }
      EXPECT_EQ(bytes, expectedBytes);
      EXPECT_EQ(calls, room == 1 ? list.count() : std::min<std::size_t>(list.count(), 1));
    }
    return whole;
  }

  scan::ResultList list;
  std::u16string fullpath;
  std::u16string pfullpath;
};

ClipForm form(Location location, Separator separator, Columns columns) {
  return ClipForm{location, separator, columns};
}

struct FormCase {
  Location location;
  Separator separator;
  Columns columns;
  std::u16string_view first;
  std::u16string_view second;
};

void expectForms(const Search& search, std::initializer_list<FormCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(search.copy(form(c.location, c.separator, c.columns)), textOf({c.first, c.second}))
        << "location " << static_cast<int>(c.location) << ", separator "
        << static_cast<int>(c.separator) << ", columns " << static_cast<int>(c.columns);
  }
}

constexpr Location kFull = Location::Full;
constexpr Location kWith = Location::WithFolder;
constexpr Location kWithout = Location::WithoutFolder;
constexpr Separator kBack = Separator::Backslash;
constexpr Separator kSlash = Separator::Slash;
constexpr Columns kOne = Columns::One;
constexpr Columns kTwo = Columns::Two;

// A list long enough for several rounds of pieces, on one thread and on
// several: the pieces, in the order given, are the lines built in one go.
TEST(ClipText, Utf8PiecesOnAnyThreadsAreTheTextInOrder) {
  scan::ResultList list(PathStyle::Posix);
  for (int k = 0; k < 60000; ++k) {
    const std::string path = "/r/d" + std::to_string(k % 50) + "/f\xc3\xa9" + std::to_string(k);
    testing::addPath(list, platform::decodeName(path));
  }
  const ClipTextBuilder builder(list, u"/r/", u"/", kDefaultClipForm,
                                ClipTextBuilder::Encoding::Utf8);
  std::string whole;
  builder.appendUtf8(0, list.count(), whole);
  for (const unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    std::string joined;
    std::size_t pieces = 0;
    EXPECT_TRUE(builder.forEachUtf8Piece(
        0, list.count(),
        [&](std::string_view piece) {
          EXPECT_TRUE(piece.ends_with("\r\n"));
          joined += piece;
          ++pieces;
          return true;
        },
        threads));
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces, 2u);
    // A piece refused ends it there.
    std::string first;
    EXPECT_FALSE(builder.forEachUtf8Piece(
        0, list.count(),
        [&](std::string_view piece) {
          first += piece;
          return false;
        },
        threads));
    EXPECT_TRUE(whole.starts_with(first));
    EXPECT_LT(first.size(), whole.size());
  }
}

TEST(ClipText, WindowsFullPathForms) {
  const Search search(PathStyle::Windows, u"C:\\Users\\me",
                      {u"C:\\Users\\me\\a.txt", u"C:\\Users\\me\\sub\\b.txt"});
  ASSERT_EQ(search.fullpath, u"C:\\Users\\me\\");
  ASSERT_EQ(search.pfullpath, u"C:\\Users\\");
  expectForms(search,
              {
                  {kFull, kBack, kOne, u"C:\\Users\\me\\a.txt", u"C:\\Users\\me\\sub\\b.txt"},
                  {kFull, kBack, kTwo, u"C:\\Users\\me\\\ta.txt", u"C:\\Users\\me\\sub\\\tb.txt"},
                  {kFull, kSlash, kOne, u"C:/Users/me/a.txt", u"C:/Users/me/sub/b.txt"},
                  {kFull, kSlash, kTwo, u"C:/Users/me/\ta.txt", u"C:/Users/me/sub/\tb.txt"},
              });
}

TEST(ClipText, DefaultFormIsWithoutFolderSlashTwoColumns) {
  const Search search(PathStyle::Windows, u"C:\\data\\",
                      {u"C:\\data\\a.txt", u"C:\\data\\sub\\b.txt"});
  EXPECT_EQ(search.copy(ClipForm{}), textOf({u"/\ta.txt", u"/sub/\tb.txt"}));
}

TEST(ClipText, PosixFullPathForms) {
  const Search search(PathStyle::Posix, u"/home/me", {u"/home/me/a.txt", u"/home/me/sub/b.txt"});
  ASSERT_EQ(search.pfullpath, u"/home/");
  expectForms(search, {
                          {kFull, kBack, kOne, u"\\home\\me\\a.txt", u"\\home\\me\\sub\\b.txt"},
                          {kFull, kBack, kTwo, u"\\home\\me\\\ta.txt", u"\\home\\me\\sub\\\tb.txt"},
                          {kFull, kSlash, kOne, u"/home/me/a.txt", u"/home/me/sub/b.txt"},
                          {kFull, kSlash, kTwo, u"/home/me/\ta.txt", u"/home/me/sub/\tb.txt"},
                      });
}

// The same relative tree gives the same text in both styles in the forms
// that start at the chosen folder.
TEST(ClipText, FromTheChosenFolderInBothStyles) {
  const Search searches[] = {
      {PathStyle::Windows,
       u"C:\\Users\\me",
       {u"C:\\Users\\me\\a.txt", u"C:\\Users\\me\\sub\\b.txt"}},
      {PathStyle::Posix, u"/home/me", {u"/home/me/a.txt", u"/home/me/sub/b.txt"}},
  };
  for (const Search& search : searches) {
    SCOPED_TRACE(narrow(search.fullpath));
    expectForms(search, {
                            {kWith, kBack, kOne, u"\\me\\a.txt", u"\\me\\sub\\b.txt"},
                            {kWith, kBack, kTwo, u"\\me\\\ta.txt", u"\\me\\sub\\\tb.txt"},
                            {kWith, kSlash, kOne, u"/me/a.txt", u"/me/sub/b.txt"},
                            {kWith, kSlash, kTwo, u"/me/\ta.txt", u"/me/sub/\tb.txt"},
                            {kWithout, kBack, kOne, u"\\a.txt", u"\\sub\\b.txt"},
                            {kWithout, kBack, kTwo, u"\\\ta.txt", u"\\sub\\\tb.txt"},
                            {kWithout, kSlash, kOne, u"/a.txt", u"/sub/b.txt"},
                            {kWithout, kSlash, kTwo, u"/\ta.txt", u"/sub/\tb.txt"},
                        });
  }
}

// Names and folders beyond ASCII, in the forms whose folder text differs;
// copy() checks the UTF-8 lines of each against the whole text encoded.
TEST(ClipText, TextBeyondAsciiInEveryForm) {
  const Search search(PathStyle::Posix, u"/データ/é",
                      {u"/データ/é/日本語のファイル名-2024.txt", u"/データ/é/\U0001F600/a\u2401b",
                       u"/データ/é/sub/plain-ascii-name-longer-than-eight.txt"});
  for (const Location location : {kFull, kWith, kWithout}) {
    for (const Separator separator : {kBack, kSlash}) {
      for (const Columns columns : {kOne, kTwo}) {
        EXPECT_FALSE(search.copy(form(location, separator, columns)).empty());
      }
    }
  }
}

TEST(ClipText, WindowsDriveRoot) {
  const Search search(PathStyle::Windows, u"D:\\", {u"D:\\a.txt", u"D:\\sub\\b.txt"});
  ASSERT_EQ(search.fullpath, u"D:\\");
  ASSERT_EQ(search.pfullpath, u"");
  // Nothing is cut from the folder's own name, and the ":" keeps the copy
  // from adding a leading separator in front of the drive.
  expectForms(search, {
                          {kFull, kBack, kOne, u"D:\\a.txt", u"D:\\sub\\b.txt"},
                          {kWith, kBack, kOne, u"D:\\a.txt", u"D:\\sub\\b.txt"},
                          {kWith, kSlash, kTwo, u"D:/\ta.txt", u"D:/sub/\tb.txt"},
                          {kWithout, kBack, kOne, u"\\a.txt", u"\\sub\\b.txt"},
                          {kWithout, kSlash, kTwo, u"/\ta.txt", u"/sub/\tb.txt"},
                      });
}

TEST(ClipText, WindowsShareRoot) {
  const Search search(PathStyle::Windows, u"\\\\server\\share\\",
                      {u"\\\\server\\share\\a.txt", u"\\\\server\\share\\sub\\b.txt"});
  ASSERT_EQ(search.pfullpath, u"\\\\server\\");
  expectForms(
      search,
      {
          {kFull, kBack, kOne, u"\\\\server\\share\\a.txt", u"\\\\server\\share\\sub\\b.txt"},
          {kFull, kSlash, kOne, u"//server/share/a.txt", u"//server/share/sub/b.txt"},
          {kWith, kBack, kOne, u"\\share\\a.txt", u"\\share\\sub\\b.txt"},
          {kWithout, kBack, kOne, u"\\a.txt", u"\\sub\\b.txt"},
      });
}

TEST(ClipText, PosixRoot) {
  const Search search(PathStyle::Posix, u"/", {u"/a.txt", u"/sub/b.txt"});
  ASSERT_EQ(search.pfullpath, u"");
  // "/" is already rooted: the "from the chosen folder" forms add nothing in
  // front of it, so no line starts with "//".
  expectForms(search, {
                          {kFull, kSlash, kOne, u"/a.txt", u"/sub/b.txt"},
                          {kWith, kSlash, kOne, u"/a.txt", u"/sub/b.txt"},
                          {kWith, kBack, kTwo, u"\\\ta.txt", u"\\sub\\\tb.txt"},
                          {kWithout, kSlash, kOne, u"/a.txt", u"/sub/b.txt"},
                          {kWithout, kBack, kTwo, u"\\\ta.txt", u"\\sub\\\tb.txt"},
                      });
}

TEST(ClipText, FileDirectlyInChosenFolderGivesOneLine) {
  struct Case {
    PathStyle style;
    std::u16string_view chosen;
    std::u16string_view entry;
  };
  for (const Case& c : {Case{PathStyle::Windows, u"C:\\Users\\me\\", u"C:\\Users\\me\\a.txt"},
                        Case{PathStyle::Posix, u"/home/me/", u"/home/me/a.txt"}}) {
    const Search search(c.style, c.chosen, {c.entry});
    EXPECT_EQ(search.copy(form(kWithout, kBack, kOne)), u"\\a.txt\r\n") << narrow(c.entry);
    EXPECT_EQ(search.copy(form(kWithout, kBack, kTwo)), u"\\\ta.txt\r\n") << narrow(c.entry);
    EXPECT_EQ(search.copy(form(kWithout, kSlash, kOne)), u"/a.txt\r\n") << narrow(c.entry);
    EXPECT_EQ(search.copy(form(kWithout, kSlash, kTwo)), u"/\ta.txt\r\n") << narrow(c.entry);
  }
}

TEST(ClipText, NamesAreNeverConverted) {
  const Search posix(PathStyle::Posix, u"/home/me/",
                     {u"/home/me/we\\ird.txt", u"/home/me/sub/a\\b\\c"});
  EXPECT_EQ(posix.copy(form(kWithout, kBack, kOne)), textOf({u"\\we\\ird.txt", u"\\sub\\a\\b\\c"}));
  EXPECT_EQ(posix.copy(form(kWithout, kSlash, kTwo)),
            textOf({u"/\twe\\ird.txt", u"/sub/\ta\\b\\c"}));
}

// In the POSIX style ":" is an ordinary character: a folder named c:d is
// neither split at the ":" nor taken for a drive that needs no leading "/".
TEST(ClipText, PosixColonIsOrdinary) {
  const Search search(PathStyle::Posix, u"/mnt/c:d/", {u"/mnt/c:d/x:y/a:b.txt"});
  EXPECT_EQ(search.copy(form(kWith, kSlash, kOne)), textOf({u"/c:d/x:y/a:b.txt"}));
  EXPECT_EQ(search.copy(form(kWithout, kSlash, kTwo)), textOf({u"/x:y/\ta:b.txt"}));
}

TEST(ClipText, EveryLineEndsInCrLfAndTabOnlyBetweenColumns) {
  const Search search(PathStyle::Windows, u"C:\\t\\",
                      {u"C:\\t\\a.txt", u"C:\\t\\s\\b c.txt", u"C:\\t\\s\\d\\e", u"C:\\t\\f"});
  for (const Columns columns : {kOne, kTwo}) {
    const std::u16string text = search.copy(form(kFull, kBack, columns));
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find(u"\r\n", start);
      ASSERT_NE(end, std::u16string::npos) << "last line without CR LF";
      const std::u16string_view line = std::u16string_view(text).substr(start, end - start);
      EXPECT_EQ(line.find_first_of(u"\r\n"), std::u16string_view::npos);
      EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), u'\t')),
                columns == kTwo ? 1u : 0u);
      ++lines;
      start = end + 2;
    }
    EXPECT_EQ(lines, search.list.count());
  }
}

TEST(ClipText, OtherLineEnd) {
  const Search search(PathStyle::Posix, u"/d/", {u"/d/a", u"/d/s/b"});
  ClipForm lf = form(kWithout, kSlash, kTwo);
  lf.lineEnd = u"\n";
  EXPECT_EQ(search.copy(lf), u"/\ta\n/s/\tb\n");
}

TEST(ClipText, EmptyListGivesEmptyText) {
  const Search search(PathStyle::Windows, u"C:\\x\\", {});
  EXPECT_EQ(search.copy(ClipForm{}), u"");
}

// An entry outside the chosen folder cannot come from the walk; a folder
// part shorter than the cut must still give a line, not read past its end.
TEST(ClipText, FolderShorterThanCut) {
  const Search search(PathStyle::Posix, u"/home/me/deep/", {u"/x/a.txt", u"b.txt"});
  EXPECT_EQ(search.copy(form(kWithout, kSlash, kOne)), textOf({u"/a.txt", u"/b.txt"}));
  EXPECT_EQ(search.copy(form(kWith, kBack, kTwo)), textOf({u"\\\ta.txt", u"\\\tb.txt"}));
}

}  // namespace
}  // namespace treeclip::exporter

namespace treeclip::exporter {
namespace {

std::u16string timeText(std::int64_t seconds) {
  char text[platform::kLocalTimeTextMax];
  const std::size_t length = platform::localTimeText(seconds, text);
  return std::u16string(text, text + length);
}

// A file with its facts in every form the columns take; one whose facts are
// not known, and a list that keeps none, get empty cells and keep the TABs.
TEST(ClipText, SizeAndTimeColumnsFollowThePathInEveryForm) {
  Search search(PathStyle::Posix, u"/home/me", {});
  const auto top = search.list.addFolder(u"/home/me/");
  const auto sub = search.list.addFolder(u"/home/me/sub/");
  search.list.addFile(top, u"a.txt", {}, platform::FileFacts{6, 1'798'162'265});
  search.list.addFile(sub, u"\u00FC.bin", {}, platform::FileFacts{(std::uint64_t{5} << 30) + 3, 0});
  search.list.addFile(sub, u"gone", {}, platform::FileFacts{});
  const std::u16string t = timeText(1'798'162'265);
  const std::u16string epoch = timeText(0);
  ASSERT_EQ(t.size(), 19u);
  struct Case {
    Columns columns;
    bool size;
    bool modified;
    std::u16string_view lineEnd;
    std::u16string expected;
  };
  const Case cases[] = {
      {kTwo, true, false, u"\n", u"/\ta.txt\t6\n/sub/\t\u00FC.bin\t5368709123\n/sub/\tgone\t\n"},
      {kTwo, false, true, u"\n",
       u"/\ta.txt\t" + t + u"\n/sub/\t\u00FC.bin\t" + epoch + u"\n/sub/\tgone\t\n"},
      {kOne, true, true, u"\r\n",
       u"/a.txt\t6\t" + t + u"\r\n/sub/\u00FC.bin\t5368709123\t" + epoch +
           u"\r\n/sub/gone\t\t\r\n"},
      {kTwo, false, false, u"\r\n", u"/\ta.txt\r\n/sub/\t\u00FC.bin\r\n/sub/\tgone\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.expected));
    ClipForm form{kWithout, kSlash, c.columns, c.lineEnd};
    form.sizeColumn = c.size;
    form.modifiedColumn = c.modified;
    EXPECT_EQ(search.copy(form), c.expected);
  }

  Search plain(PathStyle::Posix, u"/home/me", {u"/home/me/a.txt"});
  ClipForm both{kWithout, kSlash, kOne, u"\n"};
  both.sizeColumn = true;
  both.modifiedColumn = true;
  EXPECT_EQ(plain.copy(both), u"/a.txt\t\t\n");
}

}  // namespace
}  // namespace treeclip::exporter
