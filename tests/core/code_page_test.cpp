// Code page 932 as Windows writes it: the characters where its table parts
// from JIS X 0208's and from its own best fits, and which of the NEC and
// IBM duplicates the encoder picks, stated here and checked against the
// system's converter of each build; then every code unit against it.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "encoding_oracle.h"

namespace treeclip::platform {
namespace {

std::string bytesOf(std::uint16_t entry) {
  if (entry == kNotInCodePage) return "-";
  std::string bytes;
  if (entry > 0xFF) bytes.push_back(static_cast<char>(entry >> 8));
  bytes.push_back(static_cast<char>(entry & 0xFF));
  return bytes;
}

std::string hex(std::string_view bytes) {
  if (bytes == "-") return "-";
  std::string text;
  for (const char byte : bytes) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    text += kDigits[value >> 4];
    text += kDigits[value & 0xF];
  }
  return text;
}

TEST(CodePage932, WindowsTableNotJisNorBestFits) {
  const struct {
    char16_t unit;
    std::string_view bytes;  // hex, or "-" for refused
    std::string_view what;
  } cases[] = {
      {u'\u005C', "5C", "reverse solidus stays itself"},
      {u'\u007E', "7E", "tilde stays itself"},
      {u'\u00A5', "-", "yen: a best fit for 5C only"},
      {u'\u203E', "-", "overline: a best fit for 7E only"},
      {u'\uFF5E', "8160", "fullwidth tilde"},
      {u'\u301C', "-", "wave dash, JIS' 81 60"},
      {u'\uFF0D', "817C", "fullwidth hyphen-minus"},
      {u'\u2212', "-", "minus sign, JIS' 81 7C"},
      {u'\u2225', "8161", "parallel to"},
      {u'\u2016', "-", "double vertical line, JIS' 81 61"},
      {u'\uFFE0', "8191", "fullwidth cent"},
      {u'\u00A2', "-", "cent"},
      {u'\uFFE1', "8192", "fullwidth pound"},
      {u'\u00A3', "-", "pound"},
      {u'\uFFE2', "81CA", "fullwidth not sign: row 2, not NEC's or IBM's copy"},
      {u'\u00AC', "-", "not sign"},
      {u'\u2252', "81E0", "approximately equal: row 2, not NEC row 13's 87 90"},
      {u'\u2235', "81E6", "because: row 2, not NEC row 13's 87 9A"},
      {u'\u2460', "8740", "circled one, NEC row 13"},
      {u'\u2170', "FA40", "small roman one: IBM's, not NEC-selected EE EF"},
      {u'\u7E8A', "FA5C", "IBM extension kanji, not NEC-selected ED 40"},
      {u'\uFFE4', "FA55", "fullwidth broken bar, IBM's"},
      {u'\uFF61', "A1", "half-width ideographic full stop"},
      {u'\uFF76', "B6", "half-width katakana ka"},
      {u'\uFF9F', "DF", "half-width semi-voiced mark"},
      {u'\u3042', "82A0", "hiragana a"},
      {u'\u65E5', "93FA", "kanji"},
      {u'\uE000', "F040", "first user-defined character"},
      {u'\u001A', "1A", "a control as ASCII has it, not IBM's 7F"},
      {u'\u001C', "1C", "likewise, not IBM's 1A"},
      {u'\u007F', "7F", "likewise, not IBM's 1C"},
      {u'\u0080', "80", "a single byte Windows reads and writes"},
      {u'\uF8F0', "A0", "likewise"},
      {u'\uF8F3', "FF", "likewise"},
      {u'\uF86F', "-", "IBM's one-way mapping to 87 82, which reads as U+2116"},
      {u'\u00E9', "-", "e acute"},
      {u'\u2400', "-", "control picture for NUL"},
      {u'\u241B', "-", "control picture for ESC"},
      {u'\uFFFD', "-", "replacement character"},
      {u'\u200B', "-", "zero width space, which a converter may drop"},
      {u'\uFEFF', "-", "byte-order mark, likewise"},
      {0xD83D, "-", "a surrogate alone"},
  };
  const CodePageTable& table = codePage932();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    EXPECT_EQ(hex(bytesOf(table[c.unit])), c.bytes);
    if (testing::unitsOracleGivesOtherwise().find(c.unit) != std::u16string_view::npos) continue;
    const auto system = testing::cp932ByOracle(std::u16string(1, c.unit));
    EXPECT_EQ(system ? hex(*system) : "-", c.bytes);
  }
}

// The table read unit by unit is the converter's mapping of whole texts:
// every unit it holds, converted in one call, gives the table's bytes, and
// they read back as the same text; every unit it refuses, the converter
// refuses too. (Where the oracle is not Windows' table, the bytes are
// stated in WindowsTableNotJisNorBestFits.)
TEST(CodePage932, EveryUnitAsTheSystemConvertsWholeTexts) {
  const CodePageTable& table = codePage932();
  std::u16string held;
  std::string bytes;
  std::size_t refused = 0;
  for (std::uint32_t unit = 0; unit < table.size(); ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      EXPECT_EQ(table[unit], kNotInCodePage) << unit;
      continue;
    }
    if (testing::unitsOracleGivesOtherwise().find(static_cast<char16_t>(unit)) !=
        std::u16string_view::npos) {
      continue;
    }
    if (table[unit] == kNotInCodePage) {
      ++refused;
      EXPECT_FALSE(testing::cp932ByOracle(std::u16string(1, static_cast<char16_t>(unit))))
          << std::hex << unit;
      continue;
    }
    held.push_back(static_cast<char16_t>(unit));
    bytes += bytesOf(table[unit]);
  }
  // Compared whole, reported by where they part: the texts are long.
  const auto firstDifference = [](auto a, auto b) {
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return at.first - a.begin();
  };
  const std::optional<std::string> whole = testing::cp932ByOracle(held);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(*whole == bytes) << "byte " << firstDifference(*whole, bytes);
  const std::u16string back = testing::fromCp932ByOracle(bytes);
  EXPECT_TRUE(back == held) << "unit " << firstDifference(back, held);
  // The JIS rows, NEC row 13, the IBM extensions and the user-defined area
  // make some nine thousand characters; a table that lost its rows (or
  // took best fits) would be far from that.
  EXPECT_GT(held.size(), 9000u);
  EXPECT_LT(held.size(), 10000u);
  EXPECT_GT(refused, 50000u);
}

}  // namespace
}  // namespace treeclip::platform
