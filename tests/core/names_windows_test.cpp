// Windows names: the system's UTF-16 units, carried as WTF-8. Checked
// against plain reference code (what the text of a name must be) and
// against the system's own UTF-8 conversion (WideCharToMultiByte).
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/names.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {
namespace {

bool isLead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text a name must show: unpaired surrogates, C1 controls and the line
// and paragraph separators as U+FFFD, C0 controls and DEL as their
// pictures; exact when nothing was replaced.
std::u16string referenceText(std::u16string_view units, bool& exact) {
  std::u16string text;
  exact = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (isLead(c) && i + 1 < units.size() && isTrail(units[i + 1])) {
      text += c;
      text += units[++i];
    } else if (isLead(c) || isTrail(c) || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      text += u'\uFFFD';
      exact = false;
    } else if (c < 0x20 || c == 0x7F) {
      text += c == 0x7F ? u'\u2421' : static_cast<char16_t>(0x2400 + c);
      exact = false;
    } else {
      text += c;
    }
  }
  return text;
}

std::wstring wide(std::u16string_view units) {
  return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), units.size());
}

std::string systemUtf8(std::u16string_view units) {
  if (units.empty()) return {};
  const std::wstring w = wide(units);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), bytes.data(), n, nullptr,
                        nullptr);
  return bytes;
}

TEST(WindowsNames, TextAndExactnessOfNames) {
  const std::u16string cases[] = {
      u"plain.txt",        u"\u00E9t\u00E9",
      u"\U0001F600.png",   u"a\uFFFDb",
      u"tab\tname",        u"del\u007Fname",
      u"esc\u001B[2J",     std::u16string(1, 0xD800),
      u"a\xDC00z",         std::u16string{0xDC00, 0xD800},
      u"\xD83D",           u"x\xD83Dy\xDE00",
      u"csi\u009B2J",      u"nel\u0085x\u0080\u009F",
      u"ls\u2028ps\u2029", u"nbsp\u00A0\u2027\u202A",
  };
  for (const std::u16string& units : cases) {
    SCOPED_TRACE(::testing::PrintToString(units));
    const std::string native = nativeFromWide(wide(units));
    bool exact = false;
    const std::u16string expected = referenceText(units, exact);
    std::u16string text = u"prefix/";
    EXPECT_EQ(appendDecodedName(native, text), exact);
    EXPECT_EQ(text, u"prefix/" + expected);
    // The native form gives the walk back the very units of the name.
    EXPECT_EQ(wideFromNative(native), wide(units));
    // A name whose text is exact is reached again from its text.
    if (exact) {
      EXPECT_EQ(encodePath(expected), native);
    }
  }
}

TEST(WindowsNames, RandomUnitsRoundTripAndMatchTheSystemsUtf8) {
  std::mt19937 random(1224);
  // Weighted towards the hard units: surrogates of both kinds, controls,
  // separators.
  const char16_t pool[] = {u'a',   u'Z',   u'.',   u'\\',  0x01,   0x1F,   0x7F,   0xE9,
                           0x3042, 0xFFFD, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00,
                           0x20AC, 0x80,   0x85,   0x9B,   0x9F,   0xA0,   0x2028, 0x2029};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int round = 0; round < 5000; ++round) {
    std::u16string units;
    for (int n = length(random); n > 0; --n) units += pool[pick(random)];
    SCOPED_TRACE(::testing::PrintToString(units));
    const std::string native = nativeFromWide(wide(units));
    ASSERT_EQ(wideFromNative(native), wide(units));
    bool exact = false;
    const std::u16string expected = referenceText(units, exact);
    std::u16string text;
    ASSERT_EQ(appendDecodedName(native, text), exact);
    ASSERT_EQ(text, expected);
    std::string utf8;
    appendUtf8(units, utf8);
    ASSERT_EQ(utf8, systemUtf8(units));
  }
}

}  // namespace
}  // namespace treeclip::platform
