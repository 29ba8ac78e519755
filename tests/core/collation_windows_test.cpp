// The Windows collator against its oracle, the system's CompareStringEx with
// NORM_IGNORECASE in the user's locale: the keys must give exactly its order,
// on a table of the word sort's hard cases and on random pairs from an
// alphabet built to collide (case, accents both composed and decomposed,
// hyphen and apostrophe, punctuation, digits).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "list_support.h"
#include "platform/collation.h"
#include "scan/result_list.h"

namespace treeclip::platform {
namespace {

#ifndef SORT_DIGITSASNUMBERS
// Supplies the flag where the SDK headers do not define it, so the number order test compiles
// there too.
#define SORT_DIGITSASNUMBERS 0x00000008
#endif

// CompareStringEx answers 1, 2 or 3 for less, equal or greater; taking off CSTR_EQUAL, which is 2,
// turns that into -1, 0 or 1. The tests compare this value for equality, not just by sign.
int systemOrder(std::u16string_view a, std::u16string_view b, DWORD flags = NORM_IGNORECASE) {
  // On Windows wchar_t and char16_t are both 16 bits wide, which is what the casts rely on. The
  // lengths are passed explicitly because a string_view need not end in a terminator.
  const int result =
      ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, flags, reinterpret_cast<const wchar_t*>(a.data()),
                        static_cast<int>(a.size()), reinterpret_cast<const wchar_t*>(b.data()),
                        static_cast<int>(b.size()), nullptr, nullptr, 0);
  // A failed call returns 0. The check records it and the test goes on, with a result of -2 that
  // lies outside the scale of the other three.
  EXPECT_NE(result, 0) << "CompareStringEx failed: " << ::GetLastError();
  return result - CSTR_EQUAL;
}

// Goes through compareSortKeys, so that function is tested along with the keys. It has to return
// exactly -1, 0 or 1 to match systemOrder.
int keyOrder(const Collator& collator, std::u16string_view a, std::u16string_view b) {
  return compareSortKeys(collator.sortKey(a), collator.sortKey(b));
}

TEST(SystemCollation, KeysFollowCompareStringExOnTheHardCases) {
  const auto collator = Collator::forUserLocale();
  // No expected order is written down, because the system supplies it for each pair; a new case
  // can be added at any place in the table. Near neighbours are what make it useful, such as sharp
  // s beside "ss", hiragana beside katakana, and the soft hyphen and U+2010 beside the plain
  // hyphen.
  const std::u16string texts[] = {u"",
                                  u"-",
                                  u"'",
                                  u"a",
                                  u"A",
                                  u"a-",
                                  u"-a",
                                  u"ab",
                                  u"a-b",
                                  u"-ab",
                                  u"ab-",
                                  u"a'b",
                                  u"a--b",
                                  u"a-b-",
                                  u"ab'",
                                  u"'ab",
                                  u"coop.txt",
                                  u"co'op.txt",
                                  u"co-op.txt",
                                  u"ab-c",
                                  u"a-c",
                                  u"b\\c.txt",
                                  u"b/c.txt",
                                  u"b c.txt",
                                  u"b_c.txt",
                                  u"b1.txt",
                                  u"b9.txt",
                                  u"ba.txt",
                                  u"file1.txt",
                                  u"file10.txt",
                                  u"file2.txt",
                                  u"resume",
                                  u"r\u00E9sum\u00E9",
                                  u"re\u0301sume\u0301",
                                  u"rf",
                                  u"\u00C9-\u00E9'x",
                                  u"e\u0301-E\u0301'X",
                                  u"stra\u00DFe",
                                  u"strasse",
                                  u"C:\\x\\a.txt",
                                  u"C:\\x\\b\\c.txt",
                                  u"a\u2010b",
                                  u"a\u00ADb",
                                  u"\u00E4z",
                                  u"z",
                                  u"\u65E5\u672C",
                                  u"\u3042",
                                  u"\u30A2",
                                  u"\uFF21",
                                  u"\U0001F600",
                                  u"a\uFFFDb"};
  // Both loops run over the whole table, so each pair is tried in both directions and each text
  // against itself, the empty one included.
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      EXPECT_EQ(keyOrder(*collator, a, b), systemOrder(a, b))
          << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
      // compare() may take another path than the keys, so it is held to the system separately, and
      // to the exact value.
      EXPECT_EQ(collator->compare(a, b), systemOrder(a, b));
    }
    // The system writes no 0x00 before its terminator, so no key is a
    // proper prefix of another, as the result list's sort relies on.
    const std::vector<std::uint8_t> key = collator->sortKey(a);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(key.back(), 0u);
    // With the last byte known to be zero, a count of one means there is no other. Where a shorter
    // key ends, its zero then meets a non-zero byte of the longer key, and the order is settled
    // before either runs out.
    EXPECT_EQ(std::count(key.begin(), key.end(), 0), 1) << ::testing::PrintToString(a);
  }
}

// What the system finds equal stays: every text is kept, in code-unit order.
TEST(SystemCollation, EqualButDifferentTextsAreAllKeptInCodeUnitOrder) {
  const auto collator = Collator::forUserLocale();
  scan::ResultList list(paths::PathStyle::Windows);
  const std::u16string texts[] = {
      u"C:\\d\\b.txt", u"C:\\d\\\u00E9t\u00E9.txt", u"C:\\d\\A.txt", u"C:\\d\\e\u0301te\u0301.txt",
      u"C:\\d\\a.txt", u"C:\\d\\\u00C9T\u00C9.txt", u"C:\\D\\a.txt"};
  for (const auto& text : texts) testing::addPath(list, text);
  ASSERT_TRUE(list.sort(*collator));
  std::vector<std::u16string> sorted;
  for (std::size_t i = 0; i < list.count(); ++i) sorted.push_back(list.at(i));
  EXPECT_EQ(sorted, (std::vector<std::u16string>{u"C:\\D\\a.txt", u"C:\\d\\A.txt", u"C:\\d\\a.txt",
                                                 u"C:\\d\\b.txt", u"C:\\d\\e\u0301te\u0301.txt",
                                                 u"C:\\d\\\u00C9T\u00C9.txt",
                                                 u"C:\\d\\\u00E9t\u00E9.txt"}));
}

TEST(SystemCollation, KeysFollowCompareStringExOnRandomPairs) {
  const auto collator = Collator::forUserLocale();
  // The entries are strings, not single units, because a decomposed accent and "ss" take two units
  // each. Six draws can therefore give up to twelve units.
  const std::u16string alphabet[] = {
      u"a", u"A", u"b", u"e",      u"\u00E9", u"e\u0301", u"-",  u"'",      u" ",     u".",
      u"_", u"1", u"2", u"\u00DF", u"ss",     u"\u00E4",  u"\\", u"\u3042", u"\u30A2"};
  // A fixed seed makes a failing pair come up again on the next run with the same build.
  std::mt19937 random(20241224);
  std::uniform_int_distribution<std::size_t> letter(0, std::size(alphabet) - 1);
  // Both bounds are inclusive, so about one text in seven is empty.
  std::uniform_int_distribution<int> length(0, 6);
  const auto make = [&] {
    std::u16string text;
    for (int n = length(random); n > 0; --n) text += alphabet[letter(random)];
    return text;
  };
  int mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::u16string a = make();
    // Half the pairs differ by one step, where ties are most likely.
    std::u16string b = a;
    // Even rounds draw b afresh, as do odd rounds in which a came out empty; the others keep the
    // copy of a and add one entry to it.
    if (i % 2 == 0 || b.empty()) {
      b = make();
    } else {
      // The position may equal b.size(), which appends. It may also fall between an e and its
      // combining accent, so that the accent moves to the inserted letter.
      b.insert(std::uniform_int_distribution<std::size_t>(0, b.size())(random),
               alphabet[letter(random)]);
    }
    // The counter is raised only on a mismatch, since && skips it otherwise. The first ten are
    // printed, and later ones are just counted, to keep the log readable if the order is wrong
    // throughout.
    if (keyOrder(*collator, a, b) != systemOrder(a, b) && ++mismatches <= 10) {
      ADD_FAILURE() << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Number order: the keys against CompareStringEx with SORT_DIGITSASNUMBERS,
// on names where numbers and digits disagree or a number meets what ends
// it: leading zeros, runs beyond 64 bits, digits of other scripts and
// full-width ones, digits that are no decimal digits, hyphens and
// apostrophes beside digits.
TEST(SystemCollation, NumberOrderFollowsCompareStringEx) {
  const auto collator = Collator::forUserLocale(nullptr, {.numeric = true});
  // The flags have to mirror the collator's options: without the digit flag here, the system would
  // put file10 before file2 and the two sides would disagree.
  const DWORD flags = NORM_IGNORECASE | SORT_DIGITSASNUMBERS;
  // 18446744073709551615 is the largest value of 64 bits and the next name is one more, so a
  // parser that wrapped around would take it for 0. The names of 26 and 27 digits go well past
  // that limit.
  std::vector<std::u16string> texts = {u"file1",
                                       u"file2",
                                       u"file10",
                                       u"File02",
                                       u"file",
                                       u"v1.9",
                                       u"v1.10",
                                       u"v1.9.1",
                                       u"v1.09",
                                       u"a01",
                                       u"a1",
                                       u"a001",
                                       u"a0",
                                       u"a00",
                                       u"a",
                                       u"n18446744073709551615",
                                       u"n18446744073709551616",
                                       u"n9",
                                       u"n99999999999999999999999999",
                                       u"n100000000000000000000000000",
                                       u"x２",
                                       u"x１０",
                                       u"x٢",
                                       u"x١٠",
                                       u"x२",
                                       u"x²",
                                       u"x②",
                                       u"x9",
                                       u"x10",
                                       u"v1-2",
                                       u"v12",
                                       u"v3",
                                       u"v1'2",
                                       u"1-0",
                                       u"10",
                                       u"9",
                                       u"a-1",
                                       u"a1-",
                                       u"-a1",
                                       u"a-01",
                                       u"co-op10",
                                       u"co-op9",
                                       u"coop9",
                                       u"a1b",
                                       u"a1-b",
                                       u"a-1b",
                                       u"1.5",
                                       u"1 5",
                                       u"15"};
  // Longer than ICU weighs as one number.
  for (const auto& [head, digit] : {std::pair{u"d", u'9'}, {u"d1", u'0'}, {u"d-", u'9'}}) {
    // By value "d1" with 300 zeros is one more than "d" with 300 nines, although their first
    // digits, 1 and 9, point the other way.
    std::u16string name = head;
    name.append(300, digit);
    texts.push_back(name);
  }
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      EXPECT_EQ(keyOrder(*collator, a, b), systemOrder(a, b, flags))
          << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
    }
    // Numeric keys must keep the single zero at the end as well, even for names with zero digits
    // or leading zeros.
    const std::vector<std::uint8_t> key = collator->sortKey(a);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(key.back(), 0u);
    EXPECT_EQ(std::count(key.begin(), key.end(), 0), 1) << ::testing::PrintToString(a);
  }
  // The loops show agreement with the system; these lines state the order outright, so they would
  // fail even if both sides ignored the number option.
  EXPECT_LT(collator->compare(u"file2", u"file10"), 0);
  // A clone has to carry the numeric option along, or 1.10 would come before 1.9.
  EXPECT_LT(collator->clone()->compare(u"v1.9", u"v1.10"), 0);
  // Without the option digits compare one by one, and the 1 of file10 comes before the 2 of file2.
  EXPECT_GT(Collator::forUserLocale()->compare(u"file2", u"file10"), 0);
}

TEST(SystemCollation, LocalesByPosixOrWindowsName) {
  EXPECT_NE(Collator::forLocale("de_DE.UTF-8"), nullptr);
  EXPECT_NE(Collator::forLocale("sv-SE"), nullptr);
  EXPECT_NE(Collator::forLocale("C"), nullptr);
  // A malformed name raises an error instead of quietly falling back to some other locale.
  EXPECT_THROW(Collator::forLocale("x@y=z;w"), std::runtime_error);
  // Swedish puts ä after z.
  EXPECT_GT(Collator::forLocale("sv_SE")->compare(u"\u00E4", u"z"), 0);
  // The same pair in the opposite order shows that the name given really selects the rules, since
  // one fixed locale could not satisfy both checks.
  EXPECT_LT(Collator::forLocale("de_DE")->compare(u"\u00E4", u"z"), 0);
  // The numeric option has to work with a named locale too, not just with the user's own.
  EXPECT_LT(Collator::forLocale("de_DE", {.numeric = true})->compare(u"file2", u"file10"), 0);
}

}  // namespace
}  // namespace treeclip::platform
