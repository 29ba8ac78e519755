#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/names.h"

namespace treeclip::platform {
namespace {

struct DecodeCase {
  const char* label;
  std::string bytes;
  std::u16string text;
};

TEST(DecodeName, ValidAndInvalidSequences) {
  const DecodeCase cases[] = {
      {"ascii", "report-2024.txt", u"report-2024.txt"},
      {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", u"日本語.txt"},
      {"four bytes",
       "a\xF0\x9F\x98\x80"
       "b",
       u"a\U0001F600b"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"truncated three-byte",
       "a\xE3\x81"
       "b",
       u"a\uFFFDb"},
      {"truncated at end", "a\xF0\x9F\x98", u"a\uFFFD"},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"lone continuation bytes",
       "a\x80\xBF"
       "b",
       u"a\uFFFD\uFFFDb"},
      {"surrogate in UTF-8", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
      {"lead cut by ascii",
       "\xE6\x97"
       "x\xE6",
       u"\uFFFDx\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeName(c.bytes), c.text) << c.label;
  }
}

TEST(DecodeName, ControlsBecomeVisiblePictures) {
  for (int code = 0; code < 0x20; ++code) {
    const std::string bytes{'a', static_cast<char>(code), 'b'};
    const std::u16string expected{u'a', static_cast<char16_t>(0x2400 + code), u'b'};
    EXPECT_EQ(decodeName(bytes), expected) << "code " << code;
  }
  EXPECT_EQ(decodeName("a\x7F"
                       "b"),
            u"a\u2421b");
  EXPECT_EQ(decodeName(" ~"), u" ~");
}

// C1 controls have no picture: U+FFFD, and the name is not exact. Their
// neighbours and the characters around the separators show as themselves.
TEST(DecodeName, C1ControlsBecomeReplacement) {
  for (char16_t code = 0x80; code < 0xA0; ++code) {
    std::string bytes = "a";
    appendUtf8(std::u16string(1, code), bytes);
    std::u16string text;
    EXPECT_FALSE(appendDecodedName(bytes, text)) << "code " << int{code};
    EXPECT_EQ(text, u"a\uFFFD") << "code " << int{code};
  }
  const std::pair<std::string, std::u16string> cases[] = {
      {"x\xC2\x9B[2Jx", u"x\uFFFD[2Jx"}, {"\xC2\xA0", u"\u00A0"},     {"\xC2\x7F", u"\uFFFD\u2421"},
      {"\xE2\x80\xA7", u"\u2027"},       {"\xE2\x80\xAA", u"\u202A"}, {"\xE2\x81\x9F", u"\u205F"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decodeName(bytes), text) << ::testing::PrintToString(bytes);
  }
}

// Every character Python's str.splitlines ends a line at, and "\r\n": each
// comes out as one visible character, so a name is one line to such readers.
TEST(DecodeName, NoLineBoundaryOfCommonReadersSurvives) {
  const std::pair<std::string, std::u16string> boundaries[] = {
      {"\n", u"\u240A"},           {"\v", u"\u240B"},         {"\f", u"\u240C"},
      {"\r", u"\u240D"},           {"\x1C", u"\u241C"},       {"\x1D", u"\u241D"},
      {"\x1E", u"\u241E"},         {"\xC2\x85", u"\uFFFD"},   {"\xE2\x80\xA8", u"\uFFFD"},
      {"\xE2\x80\xA9", u"\uFFFD"}, {"\r\n", u"\u240D\u240A"},
  };
  for (const auto& [bytes, shown] : boundaries) {
    const std::string name = "line" + bytes + "end";
    std::u16string text;
    EXPECT_FALSE(appendDecodedName(name, text)) << ::testing::PrintToString(name);
    EXPECT_EQ(text, u"line" + shown + u"end") << ::testing::PrintToString(name);
  }
}

// ICU's own converter, then the control pictures, and U+FFFD for the other
// characters ICU classes as controls or as line or paragraph separators:
// the reference decoding.
std::u16string icuDecoded(const std::string& bytes) {
  std::u16string expected(bytes.size() + 1, u'\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(expected.data(), static_cast<std::int32_t>(expected.size()), &length,
                       bytes.data(), static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr,
                       &status);
  EXPECT_TRUE(U_SUCCESS(status));
  expected.resize(static_cast<std::size_t>(length));
  for (auto& unit : expected) {
    const auto type = static_cast<UCharCategory>(u_charType(unit));
    if (unit < 0x20) {
      unit = static_cast<char16_t>(0x2400 + unit);
    } else if (unit == 0x7F) {
      unit = u'\u2421';
    } else if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR ||
               type == U_PARAGRAPH_SEPARATOR) {
      unit = u'\uFFFD';
    }
  }
  return expected;
}

// Same result as the reference on random bytes: short ones rich in UTF-8
// lead and continuation bytes, and longer ones that are mostly printable
// ASCII and kana, where the decoding takes eight bytes or one whole sequence
// at a time and must stop at the one byte that is not.
TEST(DecodeName, MatchesIcuSubstitutionOnRandomBytes) {
  struct Pool {
    std::vector<unsigned char> bytes;
    int longest;
  };
  const Pool pools[] = {
      {{'a',  0x00, 0x1B, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
        0xC2, 0xDF, 0xE0, 0xE2, 0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF},
       12},
      {{'a',  'b',  'Z',  ' ',  '~',  '.',  '0',  'x',  'y',  'q',  'r',  's',  't',  0x1F, 0x7F,
        0x20, 0x81, 0xE3, 0xE3, 0xC3, 0xA9, 0xEF, 0xBF, 0xBD, 0xC2, 0x85, 0x9B, 0xE2, 0x80, 0xA8},
       40},
  };
  std::mt19937 rng(20240611);
  for (const Pool& pool : pools) {
    std::uniform_int_distribution<std::size_t> pick(0, pool.bytes.size() - 1);
    std::uniform_int_distribution<int> size(0, pool.longest);
    for (int round = 0; round < 20000; ++round) {
      std::string bytes;
      for (int n = size(rng); n > 0; --n) bytes.push_back(static_cast<char>(pool.bytes[pick(rng)]));
      const std::u16string expected = icuDecoded(bytes);
      ASSERT_EQ(decodeName(bytes), expected) << ::testing::PrintToString(bytes);
      // "Exact" means exactly that the text gives the bytes back.
      std::u16string text;
      ASSERT_EQ(appendDecodedName(bytes, text), encodePath(expected) == bytes)
          << ::testing::PrintToString(bytes);
      // Encoding takes four units at a time: back to the same bytes where exact.
      std::string encoded;
      appendUtf8(expected, encoded);
      ASSERT_EQ(encoded, encodePath(expected));
    }
  }
}

// Every position of an eight-byte block, and the tail after it, for each
// kind of byte that ends the printable run.
TEST(DecodeName, AnyByteInALongAsciiRun) {
  const std::pair<std::string, std::u16string> breakers[] = {
      {"\x01", u"\u2401"},     {"\x1F", u"\u241F"},         {"\x7F", u"\u2421"},
      {"\xFF", u"\uFFFD"},     {"\xE3\x81\x82", u"\u3042"}, {"\xC3\xA9", u"\u00E9"},
      {"\xC2\x9B", u"\uFFFD"}, {"\xE2\x80\xA8", u"\uFFFD"},
  };
  for (std::size_t length = 1; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& [bytes, text] : breakers) {
        std::string name(length, 'k');
        std::u16string expected(length, u'k');
        name.replace(at, 1, bytes);
        expected.replace(at, 1, text);
        EXPECT_EQ(decodeName(name), expected) << ::testing::PrintToString(name);
        EXPECT_EQ(icuDecoded(name), expected) << ::testing::PrintToString(name);
      }
    }
  }
}

TEST(DecodeName, TellsWhetherTheTextGivesTheBytesBack) {
  const std::pair<std::string, bool> cases[] = {
      {"plain.txt", true},
      {"\xEF\xBF\xBD", true},
      {"\xE2\x90\x89", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"", true},
      {"a\xFF", false},
      {"a\x80", false},
      {"c\t", false},
      {"\x7F", false},
      {"\xEF\xBF", false},
      {"\xF0\x9F\x98", false},
      {"\xED\xA0\x80", false},
      {"\xC2\x85", false},
      {"\xE2\x80\xA9", false},
      {"\xC2\xA0", true},
  };
  for (const auto& [bytes, exact] : cases) {
    std::u16string text;
    EXPECT_EQ(appendDecodedName(bytes, text), exact) << ::testing::PrintToString(bytes);
  }
}

TEST(DecodeName, AppendsToExistingText) {
  std::u16string out = u"/home/";
  appendDecodedName("\xE3\x81\x82/x", out);
  EXPECT_EQ(out, u"/home/あ/x");
}

TEST(EncodeUtf8, UnpairedSurrogatesBecomeReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(encodePath(u"a\xD800"
                       "b"),
            "a" + fffd + "b");
  EXPECT_EQ(encodePath(u"a\xDC00"), "a" + fffd);
  EXPECT_EQ(encodePath(u"\xDC00\xD800"), fffd + fffd);
  EXPECT_EQ(encodePath(u"\xD83D"), fffd);

  std::string out = "x=";
  appendUtf8(u"\U0001F600\xD800", out);
  EXPECT_EQ(out, "x=\xF0\x9F\x98\x80" + fffd);
}

TEST(EncodeUtf8, ValidTextRoundTrips) {
  const std::u16string texts[] = {
      u"",
      u"/home/user/docs/report.txt",
      u"C:\\データ\\日本語のファイル.txt",
      u"\u00E9e\u0301\u00DF\u20AC",
      u"\U0001F600\U00020B9F\U0010FFFF",
      u"\u07FF\u0800\uFFFD\uFFFF",
  };
  for (const auto& text : texts) {
    const std::string bytes = encodePath(text);
    EXPECT_EQ(decodeName(bytes), text);
    std::string appended;
    appendUtf8(text, appended);
    EXPECT_EQ(appended, bytes);
  }
}

}  // namespace
}  // namespace treeclip::platform
