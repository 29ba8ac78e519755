// The window's texts: its string table holds every text of the window's
// contexts in translations/treeclip_en.ts, the Japanese source and its
// English translation under one identifier, and nothing else; the
// language is chosen by the interface's primary language; arguments and
// counts are written as the window shows them.
#include "win/strings.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "win/string_ids.h"
#include "win/text.h"

namespace treeclip::win {
namespace {

// tsFile looks the embedded .ts file up under this number as raw data, so the resource script has
// to use the same one.
constexpr int kTsResource = 1;  // texts.rc

// Turns wide text into UTF-8 for the failure messages, which are narrow streams. The first call,
// given no buffer, only measures; the second fills a string of that size. For empty text the
// system reports a length of 0, and the result is an empty string.
std::string utf8(const std::wstring& text) {
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

// Reads the .ts file from the test program's own resources, so the test depends on no path or
// working directory. The length comes from SizeofResource because resource data has no terminating
// zero. A resource that is not found gives an empty string, which the size check in
// TheTableHoldsEveryTextOfTheWindowAndNoOther turns into a failure.
std::string tsFile() {
  const HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(kTsResource), RT_RCDATA);
  if (found == nullptr) return {};
  const auto* data = static_cast<const char*>(LockResource(LoadResource(self, found)));
  return std::string(data, SizeofResource(self, found));
}

// Undoes the XML escapes, with &amp; last on purpose: "&amp;lt;" stands for the literal text
// "&lt;", and replacing &amp; first would turn it into "<".
std::string unescaped(std::string text) {
  const std::pair<std::string, std::string> entities[] = {
      {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    // The search goes on after the character just put in, so a replacement is not read as the
    // start of another entity: "&amp;amp;" becomes "&amp;" and stops there.
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + character.size())) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

// The parts of text between each open and the next close after it.
std::vector<std::string> elements(const std::string& text, const std::string& open,
                                  const std::string& close) {
  // open may be a tag's beginning without its ">", as "<message" is in windowPairs: it then
  // matches the tag with or without attributes, and the piece found starts with the rest of the
  // tag. Elements nested in their own kind are not paired up, since the first close ends the
  // piece.
  std::vector<std::string> found;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    const std::size_t end = text.find(close, at + open.size());
    // An open without a close ends the walk; the parts found before it are kept.
    if (end == std::string::npos) break;
    found.push_back(text.substr(at + open.size(), end - at - open.size()));
    at = end + close.size();
  }
  return found;
}

// The (Japanese, English) pairs of the window's contexts in the .ts file;
// a message with plural forms gives one pair a form. Split with plain
// searches: a regular expression over a whole context runs out of stack.
std::set<std::pair<std::wstring, std::wstring>> windowPairs(const std::string& ts) {
  // A set, so a text that occurs twice with the same translation counts once, matching the set
  // built from the string table.
  std::set<std::pair<std::wstring, std::wstring>> pairs;
  const std::regex name(R"(^\s*<name>([^<]*)</name>)");
  const std::regex source(R"(<source>([^<]*)</source>)");
  const std::regex translation(R"(<translation>([^<]*)</translation>)");
  for (const std::string& context : elements(ts, "<context>", "</context>")) {
    std::smatch found;
    // The name's pattern is anchored to the start of the context, where only white space may come
    // before it; a context without a name there is skipped.
    if (!std::regex_search(context, found, name)) continue;
    if (found[1] != "treeclip::app::TForm1" && found[1] != "treeclip::app::ResultListModel")
      continue;
    for (const std::string& text : elements(context, "<message", "</message>")) {
      if (!std::regex_search(text, found, source)) continue;
      // Copied out now, because the search for the translation below overwrites found.
      const std::wstring japanese = wideFromUtf8(unescaped(found[1]));
      const std::vector<std::string> forms = elements(text, "<numerusform>", "</numerusform>");
      for (const std::string& form : forms) pairs.insert({japanese, wideFromUtf8(unescaped(form))});
      // The pattern wants a bare <translation> tag, so a translation carrying attributes adds no
      // pair. A message with plural forms has been dealt with above and does not come here.
      if (forms.empty() && std::regex_search(text, found, translation)) {
        pairs.insert({japanese, wideFromUtf8(unescaped(found[1]))});
      }
    }
  }
  return pairs;
}

// Loads both languages' text for each identifier from IDS_FIRST to IDS_LAST. A missing text is
// reported by its number and entered as empty, so one gap does not hide the others; ASSERT could
// not be used here, as it needs a function returning void.
std::map<UINT, std::pair<std::wstring, std::wstring>> tablePairs() {
  const HMODULE self = GetModuleHandleW(nullptr);
  std::map<UINT, std::pair<std::wstring, std::wstring>> table;
  for (UINT id = IDS_FIRST; id <= IDS_LAST; ++id) {
    const auto japanese = loadString(self, id, tableLanguage(Language::Japanese));
    const auto english = loadString(self, id, tableLanguage(Language::English));
    EXPECT_TRUE(japanese.has_value()) << "no Japanese text " << id;
    EXPECT_TRUE(english.has_value()) << "no English text " << id;
    table[id] = {japanese.value_or(L""), english.value_or(L"")};
  }
  return table;
}

// Compares the two sets in both directions, so a text missing from the table and one left over in
// it are reported separately. A changed translation shows up as both.
TEST(WindowTexts, TheTableHoldsEveryTextOfTheWindowAndNoOther) {
  const auto expected = windowPairs(tsFile());
  // With an empty .ts file the first loop below would pass without checking anything, and the
  // second would blame every pair in the table.
  ASSERT_GE(expected.size(), 30u) << "the .ts file was not read";
  std::set<std::pair<std::wstring, std::wstring>> held;
  // Identifiers that share both texts fall together here, so the test does not notice such
  // duplicates.
  for (const auto& [id, pair] : tablePairs()) held.insert(pair);
  for (const auto& pair : expected) {
    EXPECT_TRUE(held.count(pair)) << "missing: " << utf8(pair.first) << " / " << utf8(pair.second);
  }
  for (const auto& pair : held) {
    EXPECT_TRUE(expected.count(pair))
        << "not in the .ts file: " << utf8(pair.first) << " / " << utf8(pair.second);
  }
}

TEST(WindowTexts, EachLanguageBlockHoldsExactlyTheIdentifiers) {
  const HMODULE self = GetModuleHandleW(nullptr);
  for (const Language language : {Language::Japanese, Language::English}) {
    // Nothing around the identifiers: the blocks hold no stray text.
    for (UINT id = (IDS_FIRST / 16) * 16; id < (IDS_LAST / 16 + 1) * 16; ++id) {
      // String resources are stored in blocks of 16, so the loop covers the whole blocks that the
      // range touches: identifiers 100 to 130 would be checked from 96 to 143. The slots outside
      // the range must come back as no text, not as an empty one.
      const bool listed = id >= IDS_FIRST && id <= IDS_LAST;
      EXPECT_EQ(loadString(self, id, tableLanguage(language)).has_value(), listed) << id;
    }
    // No block of a third language stands in for either.
    EXPECT_FALSE(loadString(self, IDS_SEARCH, MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT)));
  }
  const StringTable japanese(self, Language::Japanese);
  const StringTable english(self, Language::English);
  EXPECT_EQ(japanese(IDS_SEARCH), L"ファイル検索");
  EXPECT_EQ(english(IDS_SEARCH), L"Find Files");
  EXPECT_EQ(english(IDS_SEPARATOR_BACKSLASH), L"Keep \\");
  // Past the last identifier, StringTable gives an empty text where loadString gives no value.
  EXPECT_EQ(english(IDS_LAST + 1), L"");
}

// The primary language alone decides: Japanese counts with or without a sublanguage, and
// everything else, the neutral identifier included, falls to English.
TEST(WindowTexts, JapaneseOnlyForAJapaneseInterface) {
  struct Case {
    LANGID interface;
    Language expected;
  };
  const Case cases[] = {
      {MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), Language::Japanese},
      {MAKELANGID(LANG_JAPANESE, SUBLANG_NEUTRAL), Language::Japanese},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), Language::English},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), Language::English},
      {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), Language::English},
      {MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), Language::English},
      {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), Language::English},
  };
  for (const Case& c : cases) EXPECT_EQ(languageFor(c.interface), c.expected) << c.interface;
}

TEST(WindowTexts, ArgumentsAreSetInOnePass) {
  EXPECT_EQ(formatText(L"%1 を開けません", {L"C:\\a"}), L"C:\\a を開けません");
  EXPECT_EQ(formatText(L"Cannot open folder %1: %2", {L"C:\\x", L"Access is denied."}),
            L"Cannot open folder C:\\x: Access is denied.");
  // A folder named with markers keeps its name.
  EXPECT_EQ(formatText(L"%1 / %2", {L"%2%1", L"b"}), L"%2%1 / b");
  // A marker numbered beyond the arguments and a % that begins no marker both stay as written.
  EXPECT_EQ(formatText(L"100% %3 %", {L"a"}), L"100% %3 %");
}

TEST(WindowTexts, CompletionTakesTheEnglishPluralForm) {
  const StringTable english(GetModuleHandleW(nullptr), Language::English);
  // The count is used twice: to choose between the singular and plural text, and as the argument
  // put into it. Here it is written as plain digits, while the found count below goes through
  // groupedDigits.
  const auto complete = [&](std::size_t count) {
    return formatText(english(completionTextId(count)), {std::to_wstring(count)});
  };
  EXPECT_EQ(complete(0), L"Search complete: 0 files");
  EXPECT_EQ(complete(1), L"Search complete: 1 file");
  EXPECT_EQ(complete(2), L"Search complete: 2 files");
  // Only exactly 1 is singular; a number that merely ends in 1 is not.
  EXPECT_EQ(complete(21), L"Search complete: 21 files");
  const auto found = [&](std::size_t count) {
    return formatText(english(foundCountTextId(count)), {groupedDigits(count)});
  };
  EXPECT_EQ(found(0), L"0 files");
  EXPECT_EQ(found(1), L"1 file");
  EXPECT_EQ(found(2), L"2 files");
}

TEST(WindowTexts, SaveAndUnreadableFoldersTakeTheEnglishPluralForm) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const StringTable english(self, Language::English);
  const StringTable japanese(self, Language::Japanese);
  const auto unencodable = [&](const StringTable& texts, std::size_t count) {
    // The emoji has no Shift_JIS code and takes two UTF-16 units, so the path must pass through
    // formatText with the pair intact.
    return formatText(texts(unencodableTextId(count)), {std::to_wstring(count), L"C:\\a\\😀"});
  };
  EXPECT_EQ(unencodable(english, 1),
            L"1 path cannot be written in Shift_JIS (C:\\a\\😀). Save as UTF-8 instead");
  EXPECT_EQ(unencodable(english, 2),
            L"2 paths cannot be written in Shift_JIS (the first: "
            L"C:\\a\\😀). Save as UTF-8 instead");
  EXPECT_EQ(
      unencodable(japanese, 1),
      L"Shift_JIS で書けないパスが 1 個あります（最初のもの: C:\\a\\😀）。UTF-8 で保存してください");
  // Nothing is added without a folder left out; a stop's status as a completion's.
  struct Case {
    // A reference to one of the tables declared above, which live until the test ends.
    const StringTable& texts;
    std::wstring status;
    std::size_t folders;
    std::wstring shown;
  };
  const Case cases[] = {
      {english, L"Search complete: 5 files", 0, L"Search complete: 5 files"},
      {english, L"Search complete: 5 files", 1, L"Search complete: 5 files (1 unreadable folder)"},
      {english, L"Search stopped", 3, L"Search stopped (3 unreadable folders)"},
      {japanese, L"検索完了：1234ファイル", 3, L"検索完了：1234ファイル（読めないフォルダ 3）"},
      {japanese, L"検索停止", 0, L"検索停止"},
      {japanese, L"検索停止", 1, L"検索停止（読めないフォルダ 1）"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withUnreadableFolders(c.texts, c.status, c.folders), c.shown) << c.folders;
  }
}

// The patterns' count follows any other suffix, zero included; a search
// without patterns says nothing of them.
TEST(WindowTexts, FilesLeftOutByThePatternsTakeTheEnglishPluralForm) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const StringTable english(self, Language::English);
  const StringTable japanese(self, Language::Japanese);
  struct Case {
    const StringTable& texts;
    bool patterns;
    std::size_t files;
    std::wstring shown;
  };
  // The flag decides, not the count: with patterns a zero is still shown, and without them even a
  // count of 3 adds nothing. The status stays in English with the Japanese table too, showing that
  // only the suffix comes from the table.
  const Case cases[] = {
      {english, false, 0, L"Search complete: 5 files"},
      {english, true, 0, L"Search complete: 5 files (0 files left out by the patterns)"},
      {english, true, 1, L"Search complete: 5 files (1 file left out by the patterns)"},
      {english, true, 12, L"Search complete: 5 files (12 files left out by the patterns)"},
      {japanese, true, 0, L"Search complete: 5 files（パターンで除外 0）"},
      {japanese, false, 3, L"Search complete: 5 files"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withFilesLeftOut(c.texts, L"Search complete: 5 files", c.patterns, c.files), c.shown)
        << c.files;
  }
  EXPECT_EQ(withFilesLeftOut(japanese, withUnreadableFolders(japanese, L"検索停止", 1), true, 2),
            L"検索停止（読めないフォルダ 1）（パターンで除外 2）");
}

TEST(WindowTexts, SecondsHaveTwoDecimalsInTheUsersSeparator) {
  // The separator is read from the user's locale, so the test holds where decimals are written
  // with a comma as well.
  wchar_t separator[8] = L"";
  ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8), 0);
  const std::wstring sep(separator);
  // 0.004 falls to 00, the half in 0.425 goes up to 43, and 9.999 carries into the whole seconds
  // to give 10.00.
  const struct {
    double seconds;
    std::wstring shown;
  } cases[] = {{0.0, L"0" + sep + L"00"},    {0.004, L"0" + sep + L"00"},
               {0.425, L"0" + sep + L"43"},  {1.5, L"1" + sep + L"50"},
               {9.999, L"10" + sep + L"00"}, {123.07, L"123" + sep + L"07"}};
  for (const auto& c : cases) EXPECT_EQ(decimalSeconds(c.seconds), c.shown) << c.seconds;
}

// Plain reference code over the locale's grouping rule ("3;0": threes
// from the right, again and again; "3;2;0": three, then twos; "3": three
// once): the system's own formatting is not the oracle, as Wine's groups
// "3;0" only once.
std::wstring referenceGrouping(const std::wstring& digits, const std::wstring& rule,
                               const std::wstring& separator) {
  std::vector<std::size_t> sizes;
  for (const wchar_t c : rule) {
    if (c >= L'0' && c <= L'9') sizes.push_back(static_cast<std::size_t>(c - L'0'));
  }
  // A final 0 is no size but the mark that the last size repeats; it is taken off so that
  // sizes.back() is that size.
  const bool repeats = !sizes.empty() && sizes.back() == 0;
  if (repeats) sizes.pop_back();
  std::wstring out;
  std::size_t left = digits.size();
  for (std::size_t group = 0; left > 0; ++group) {
    // Past the listed sizes the last one repeats, or 0 stands for all the digits left. With
    // "3;2;0" the sizes are 3 and 2, and 1234567 gives 567, then 34, then 12.
    std::size_t size = group < sizes.size() ? sizes[group] : (repeats ? sizes.back() : 0);
    // Capping the size at what is left keeps the unsigned left from wrapping below zero, and
    // replacing 0 lets the loop end.
    if (size == 0 || size >= left) size = left;
    out.insert(0, digits.substr(left - size, size));
    left -= size;
    if (left > 0) out.insert(0, separator);
  }
  return out;
}

TEST(WindowTexts, CountsAreGroupedAsTheUsersLocaleGroupsThem) {
  wchar_t rule[16] = L"";
  wchar_t separator[8] = L"";
  ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SGROUPING, rule, 16), 0);
  ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8), 0);
  // 10000000000 does not fit in 32 bits, so it would reveal a count cut down on the way; the
  // braces also make this compile only where size_t is 64 bits wide.
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{7}, std::size_t{999}, std::size_t{1000}, std::size_t{1234567},
        std::size_t{10000000000}}) {
    const std::wstring digits = std::to_wstring(count);
    EXPECT_EQ(groupedDigits(count), referenceGrouping(digits, rule, separator))
        << count << " grouped by " << utf8(rule);
  }
  // The reference itself, on the rules locales use.
  EXPECT_EQ(referenceGrouping(L"1234567", L"3;0", L","), L"1,234,567");
  EXPECT_EQ(referenceGrouping(L"1234567", L"3;2;0", L","), L"12,34,567");
  EXPECT_EQ(referenceGrouping(L"1234567", L"3", L","), L"1234,567");
}

}  // namespace
}  // namespace treeclip::win
