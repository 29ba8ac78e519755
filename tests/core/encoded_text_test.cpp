// The list's text as file bytes: every encoding in every form against the
// oracles' conversion of the clipboard text (ICU here, the system under
// Wine), lines code page 932 cannot hold refused before any byte is
// written, and the pieces of a large list adding up to the whole.
#include "export/encoded_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding_oracle.h"
#include "export/clip_text.h"
#include "list_support.h"
#include "paths/path_rules.h"
#include "platform/names.h"
#include "scan/result_list.h"

namespace treeclip::exporter {
namespace {

using paths::PathStyle;

struct Search {
  Search(PathStyle style, std::u16string_view chosen,
         std::initializer_list<std::u16string_view> entries)
      : list(style),
        fullpath(paths::withTrailingSeparator(chosen, style)),
        pfullpath(paths::parentPath(fullpath, style)) {
    for (const auto entry : entries) testing::addPath(list, entry);
  }

  ClipTextBuilder builder(const ClipForm& form) const {
    return ClipTextBuilder(list, fullpath, pfullpath, form);
  }

  scan::ResultList list;
  std::u16string fullpath;
  std::u16string pfullpath;
};

struct Written {
  std::optional<Unencodable> unencodable;
  std::string bytes;
  std::size_t pieces = 0;
  std::size_t largestPiece = 0;
};

Written write(const ClipTextBuilder& builder, std::size_t first, std::size_t last,
              TextEncoding encoding) {
  Written written;
  written.unencodable = writeEncoded(builder, first, last, encoding, [&](std::string_view piece) {
    written.bytes += piece;
    ++written.pieces;
    written.largestPiece = std::max(written.largestPiece, piece.size());
  });
  return written;
}

Written write(const Search& search, const ClipForm& form, TextEncoding encoding) {
  return write(search.builder(form), 0, search.list.count(), encoding);
}

std::vector<std::u16string_view> linesOf(std::u16string_view text, std::u16string_view lineEnd) {
  std::vector<std::u16string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find(lineEnd, at);
    lines.push_back(text.substr(at, end - at));
    at = end + lineEnd.size();
  }
  return lines;
}

// What the oracles make of the text: the byte-order mark and the whole
// text converted in one call, or for code page 932 the lines it refuses.
Written expected(std::u16string_view text, std::u16string_view lineEnd, TextEncoding encoding) {
  Written result;
  switch (encoding) {
    case TextEncoding::Utf8:
      result.bytes = testing::utf8ByOracle(text);
      break;
    case TextEncoding::Utf8Bom:
      result.bytes = "\xEF\xBB\xBF" + testing::utf8ByOracle(text);
      break;
    case TextEncoding::Utf16Le:
      result.bytes = "\xFF\xFE" + testing::utf16LeByOracle(text);
      break;
    case TextEncoding::Cp932:
      for (const auto line : linesOf(text, lineEnd)) {
        if (testing::cp932ByOracle(line)) continue;
        if (!result.unencodable) result.unencodable = Unencodable{0, std::u16string(line)};
        ++result.unencodable->lines;
      }
      if (!result.unencodable) result.bytes = testing::cp932ByOracle(text).value();
      break;
  }
  return result;
}

void expectSame(const Written& actual, const Written& wanted) {
  ASSERT_EQ(actual.unencodable.has_value(), wanted.unencodable.has_value());
  if (wanted.unencodable) {
    EXPECT_EQ(actual.unencodable->lines, wanted.unencodable->lines);
    EXPECT_EQ(actual.unencodable->first, wanted.unencodable->first);
    EXPECT_EQ(actual.pieces, 0u) << "wrote before it knew every line fits";
  }
  EXPECT_TRUE(actual.bytes == wanted.bytes)
      << "lengths " << actual.bytes.size() << " and " << wanted.bytes.size();
}

constexpr TextEncoding kEncodings[] = {TextEncoding::Utf8, TextEncoding::Utf8Bom,
                                       TextEncoding::Utf16Le, TextEncoding::Cp932};

std::vector<ClipForm> everyForm() {
  std::vector<ClipForm> forms;
  for (const auto location : {Location::Full, Location::WithFolder, Location::WithoutFolder}) {
    for (const auto separator : {Separator::Backslash, Separator::Slash}) {
      for (const auto columns : {Columns::One, Columns::Two}) {
        for (const std::u16string_view lineEnd : {u"\r\n", u"\n"}) {
          forms.push_back(ClipForm{location, separator, columns, lineEnd});
        }
      }
    }
  }
  return forms;
}

TEST(EncodedText, NamesOfTheEncodings) {
  const std::pair<std::string_view, TextEncoding> names[] = {{"utf-8", TextEncoding::Utf8},
                                                             {"utf-8-bom", TextEncoding::Utf8Bom},
                                                             {"utf-16le", TextEncoding::Utf16Le},
                                                             {"cp932", TextEncoding::Cp932}};
  for (const auto& [name, encoding] : names) {
    EXPECT_EQ(encodingNamed(name), encoding) << name;
    EXPECT_EQ(nameOf(encoding), name);
  }
  for (const std::string_view other : {"", "utf8", "UTF-8", "shift_jis", "utf-16"}) {
    EXPECT_FALSE(encodingNamed(other)) << other;
  }
}

// Japanese (kanji, kana, half-width katakana, the full-width tilde and
// hyphen Windows' table holds), accented Latin letters (which code page
// 932 cannot hold) and plain ASCII, on both path styles.
TEST(EncodedText, EveryEncodingAndFormAsTheOraclesWriteTheText) {
  const Search searches[] = {
      {PathStyle::Windows,
       u"C:\\Users\\me\\写真",
       {u"C:\\Users\\me\\写真\\日本語のファイル.txt", u"C:\\Users\\me\\写真\\ｶﾀｶﾅ～－.txt",
        u"C:\\Users\\me\\写真\\café\\résumé.doc", u"C:\\Users\\me\\写真\\plain\\a b.txt",
        u"C:\\Users\\me\\写真\\plain\\Zoë.md"}},
      {PathStyle::Posix,
       u"/home/me/写真",
       {u"/home/me/写真/日本語のファイル.txt", u"/home/me/写真/café/résumé.doc",
        u"/home/me/写真/plain/a\\b.txt", u"/home/me/写真/plain/Zoë.md"}},
      {PathStyle::Posix,
       u"/home/me/写真",
       {u"/home/me/写真/日本語のファイル.txt", u"/home/me/写真/ｶﾀｶﾅ/～－①ⅰ纊.txt",
        u"/home/me/写真/plain/a\\b~.txt"}},
  };
  for (const Search& search : searches) {
    for (const ClipForm& form : everyForm()) {
      const std::u16string text =
          buildClipText(search.list, search.fullpath, search.pfullpath, form);
      for (const TextEncoding encoding : kEncodings) {
        SCOPED_TRACE(std::string(nameOf(encoding)) + ", location " +
                     std::to_string(static_cast<int>(form.location)) + ", separator " +
                     std::to_string(static_cast<int>(form.separator)) + ", columns " +
                     std::to_string(static_cast<int>(form.columns)) +
                     (form.lineEnd.size() == 2 ? ", CR LF, " : ", LF, ") +
                     std::to_string(search.list.count()) + " entries");
        expectSame(write(search, form, encoding), expected(text, form.lineEnd, encoding));
      }
      // UTF-8 as treeclip-cli writes standard output, byte for byte.
      const ClipTextBuilder utf8(search.list, search.fullpath, search.pfullpath, form,
                                 ClipTextBuilder::Encoding::Utf8);
      std::string cli;
      utf8.appendUtf8(0, search.list.count(), cli);
      EXPECT_EQ(write(search, form, TextEncoding::Utf8).bytes, cli);
    }
  }
}

// Code page 932 counts the lines it cannot hold and keeps the first as the
// line reads in the form, without its line end; nothing is written.
TEST(EncodedText, LinesCodePage932CannotHoldAreRefusedBeforeAnyByte) {
  const ClipForm tabbed{Location::WithoutFolder, Separator::Slash, Columns::Two, u"\r\n"};
  const ClipForm full{Location::Full, Separator::Backslash, Columns::One, u"\n"};
  const struct {
    std::initializer_list<std::u16string_view> entries;
    ClipForm form;
    std::size_t lines;
    std::u16string_view first;
  } cases[] = {
      // An emoji (a surrogate pair) and a control picture (ESC's).
      {{u"/r/ok.txt", u"/r/sub/写真😀.jpg", u"/r/sub/\u241B[31m.txt"},
       tabbed,
       2,
       u"/sub/\t写真😀.jpg"},
      {{u"/r/ok.txt", u"/r/sub/写真😀.jpg", u"/r/sub/\u241B[31m.txt"},
       full,
       2,
       u"\\r\\sub\\写真😀.jpg"},
      // Many such characters on one line count once; a folder's counts on
      // every line of it.
      {{u"/r/¢£¬‖〜−.txt", u"/r/ok.txt"}, tabbed, 1, u"/\t¢£¬‖〜−.txt"},
      {{u"/r/ok.txt", u"/r/é/a", u"/r/é/b", u"/r/é/c"}, tabbed, 3, u"/é/\ta"},
      {{u"/r/ok.txt", u"/r/é/a", u"/r/é/b", u"/r/é/c"},
       {Location::WithoutFolder, Separator::Slash, Columns::One, u"\r\n"},
       3,
       u"/é/a"},
  };
  for (const auto& c : cases) {
    const Search search(PathStyle::Posix, u"/r", c.entries);
    const Written written = write(search, c.form, TextEncoding::Cp932);
    ASSERT_TRUE(written.unencodable);
    EXPECT_EQ(written.unencodable->lines, c.lines);
    EXPECT_EQ(written.unencodable->first, c.first);
    EXPECT_EQ(written.pieces, 0u);
    // The other encodings hold every line.
    for (const TextEncoding encoding :
         {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le}) {
      EXPECT_FALSE(write(search, c.form, encoding).unencodable);
    }
  }
}

// A Windows name may hold a surrogate alone: UTF-8 writes U+FFFD as all the
// program's UTF-8 does, UTF-16 LE keeps the unit, code page 932 refuses it.
TEST(EncodedText, ASurrogateAlone) {
  std::u16string name = u"C:\\r\\a";
  name.push_back(static_cast<char16_t>(0xD800));
  name += u".txt";
  const Search search(PathStyle::Windows, u"C:\\r", {name});
  const ClipForm form{Location::Full, Separator::Backslash, Columns::One, u"\r\n"};
  EXPECT_EQ(write(search, form, TextEncoding::Utf8).bytes, "C:\\r\\a\xEF\xBF\xBD.txt\r\n");
  EXPECT_EQ(write(search, form, TextEncoding::Utf16Le).bytes,
            std::string("\xFF\xFE"
                        "C\0:\0\\\0r\0\\\0a\0\0\xD8.\0t\0x\0t\0\r\0\n\0",
                        28));
  const Written cp932 = write(search, form, TextEncoding::Cp932);
  ASSERT_TRUE(cp932.unencodable);
  EXPECT_EQ(cp932.unencodable->first, name);
}

// A list of many pieces, one line longer than any piece among them: the
// pieces are bounded and add up to the whole text converted at once, for
// the whole list and for a range of it; a line code page 932 cannot hold
// at the very end still stops it from writing anything.
TEST(EncodedText, PiecesOfALargeListAddUpToTheWhole) {
  Search search(PathStyle::Posix, u"/data", {});
  for (int folder = 0; folder < 200; ++folder) {
    const std::u16string path = u"/data/フォルダ" +
                                std::u16string(1, static_cast<char16_t>(u'A' + folder % 26)) +
                                platform::decodeName(std::to_string(folder)) + u"/";
    for (int file = 0; file < 100; ++file) {
      testing::addPath(search.list,
                       path + u"写真_" + platform::decodeName(std::to_string(file)) + u".jpg");
    }
    if (folder == 120) testing::addPath(search.list, path + std::u16string(300000, u'あ'));
  }
  const std::size_t count = search.list.count();
  const ClipForm form = kDefaultClipForm;
  const ClipTextBuilder builder = search.builder(form);
  const std::pair<std::size_t, std::size_t> ranges[] = {{0, count}, {150, count - 150}};
  for (const auto& [first, last] : ranges) {
    std::u16string text;
    builder.append(first, last, text);
    for (const TextEncoding encoding : kEncodings) {
      SCOPED_TRACE(std::string(nameOf(encoding)) + " from " + std::to_string(first));
      const Written written = write(builder, first, last, encoding);
      expectSame(written, expected(text, form.lineEnd, encoding));
      EXPECT_GT(written.pieces, 3u);
      // Bounded: no piece much larger than the long line.
      EXPECT_LE(written.largestPiece, (std::size_t{1} << 20) + 300000u * 3);
    }
  }
  testing::addPath(search.list, u"/data/last/🎉.txt");
  const Written refused = write(search, form, TextEncoding::Cp932);
  ASSERT_TRUE(refused.unencodable);
  EXPECT_EQ(refused.unencodable->lines, 1u);
  EXPECT_EQ(refused.unencodable->first, u"/last/\t🎉.txt");
  EXPECT_EQ(refused.pieces, 0u);
}

}  // namespace
}  // namespace treeclip::exporter
