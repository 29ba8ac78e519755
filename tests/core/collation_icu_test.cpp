/*
 * Checks the ICU collator against orders stated by hand and against ICU's own results. Pairwise
 * tests ask both compare() and the sort keys, which have to agree. The primary key tests cut ICU's
 * whole key at its first level and expect the separately made primary key to equal it, so that
 * keys of folders and names can be joined. The locale tests change process-wide environment
 * variables, which their fixture saves and puts back. Helper name lists feed several tests, so a
 * name added there is tried in many locales and in both number modes.
 */
#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "collation_support.h"
#include "platform/ascii_primaries_icu.h"
#include "platform/collation.h"
#include "stress_names.h"
#include "temp_tree.h"

namespace treeclip::platform {
namespace {

using treeclip::testing::expectAscending;
using treeclip::testing::primaryKeyOf;

// The ICU key's own encoding of the tie-break: positions beyond what two
// bytes hold switch to a longer encoding, and order must run on across the
// switch. (The Windows word sort keeps positions in 16 bits.)
TEST(IcuKeys, TieBreakPositionsOfLongPaths) {
  const auto collator = Collator::forLocale("");
  const auto withMark = [](std::size_t position, char16_t mark) {
    // With the mark inserted, each text has the same 69999 letters and 70000 units in all. The
    // letters tie, so only the mark's kind and position can order two of them.
    std::u16string text(69999, u'a');
    text.insert(position, 1, mark);
    return text;
  };
  std::vector<std::u16string> chain;
  // Positions fall while the chain must rise: a mark nearer the end sorts lower, and at the same
  // position the apostrophe sorts before the hyphen. 32768, 32767 and 32766 step by one across
  // 2^15; 69999 puts the mark after the last letter.
  for (std::size_t position : {69999, 40000, 32768, 32767, 32766, 100, 0}) {
    chain.push_back(withMark(position, u'\''));
    chain.push_back(withMark(position, u'-'));
  }
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    // Direct comparison and key comparison are checked apart, since a key that encodes a position
    // wrongly need not disturb compare().
    EXPECT_LT(collator->compare(chain[i], chain[i + 1]), 0);
    EXPECT_LT(treeclip::testing::keyOrder(*collator, chain[i], chain[i + 1]), 0);
  }
}

// Names where the number order and the digit-by-digit order disagree, or
// where a number meets what ends it: leading zeros, runs beyond 64 bits and
// beyond what ICU weighs as one number, digits of other scripts (Arabic-
// Indic, Devanagari, full-width, and mathematical digits beyond the BMP),
// digits that are no decimal digits (superscript, circled), and hyphens
// and apostrophes beside digits.
std::vector<std::u16string> numericNames() {
  // 18446744073709551615 is 2^64 - 1 and the name after it 2^64, so arithmetic in 64 bits would
  // wrap between them. The names in mathematical digits use surrogate pairs, two code units a
  // digit.
  std::vector<std::u16string> names = {u"file1",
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
                                       u"x\uFF12",
                                       u"x\uFF11\uFF10",
                                       u"x\u0662",
                                       u"x\u0661\u0660",
                                       u"x\u0968",
                                       u"x\u00B2",
                                       u"x\u2461",
                                       u"x9",
                                       u"x10",
                                       u"x\U0001D7CF-\U0001D7CE",
                                       u"x\U0001D7D0",
                                       u"v1-2",
                                       u"v12",
                                       u"v3",
                                       u"v1'2",
                                       u"v1-'2",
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
                                       u"1,5",
                                       u"1 5",
                                       u"15"};
  // Longer than ICU weighs as one number.
  for (const auto& [head, digit] : {std::pair{u"d", u'9'}, {u"d1", u'0'}, {u"d-", u'9'}}) {
    // The three names hold 10^300 - 1, 10^300, and the first again behind a hyphen. The first two
    // are neighbours as numbers but have 300 and 301 digits.
    std::u16string name = head;
    name.append(300, digit);
    names.push_back(name);
  }
  return names;
}

// The oracle: ICU itself, numbers on, hyphen and apostrophe tailored to be
// ignorable at every level, so it says nothing of the tie-break.
class NumericOracle {
 public:
  NumericOracle() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    // The backslashes quote the hyphen and the apostrophe, which are syntax in ICU rules. Each "="
    // makes the mark equal to the ignorable position before it, at all levels.
    const std::u16string rules = u"&[last tertiary ignorable]=\\-=\\'";
    // Secondary strength keeps accents and drops case, as the collator under test does: File2 and
    // file2 compare equal there.
    collator_ = ucol_openRules(rules.data(), static_cast<std::int32_t>(rules.size()), UCOL_DEFAULT,
                               UCOL_SECONDARY, &where, &status);
    // ICU calls return at once when handed a failed status, so the single check after the last
    // call covers the opening and both attributes.
    ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  // The destructor closes a raw handle, so a copy would close it twice.
  NumericOracle(const NumericOracle&) = delete;
  NumericOracle& operator=(const NumericOracle&) = delete;
  ~NumericOracle() { ucol_close(collator_); }
  // ICU answers with -1, 0 or 1, and the test compares that for equality with keyOrder(), not
  // merely by sign.
  int order(std::u16string_view a, std::u16string_view b) const {
    return ucol_strcoll(collator_, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                        static_cast<std::int32_t>(b.size()));
  }

 private:
  UCollator* collator_ = nullptr;
};

// True for a text holding either mark that the oracle leaves out; for such texts an oracle answer
// of 0 does not mean that the keys are equal.
bool hasTieBreakChar(std::u16string_view text) {
  return text.find_first_of(u"-'") != std::u16string_view::npos;
}

TEST(NumericCollation, FollowsIcusNumberOrderAndTheTieBreak) {
  const NumericOracle oracle;
  const auto collator = Collator::forLocale("", {.numeric = true});
  const auto names = numericNames();
  // Both loops run over the whole list, so each pair is tried in both directions and each name
  // against itself.
  for (const auto& a : names) {
    for (const auto& b : names) {
      SCOPED_TRACE(::testing::PrintToString(a) + " vs " + ::testing::PrintToString(b));
      const int expected = oracle.order(a, b);
      const int byKeys = treeclip::testing::keyOrder(*collator, a, b);
      EXPECT_EQ(collator->compare(a, b), byKeys);
      // The oracle rules wherever it sees a difference. When it reports 0, names without marks
      // must have equal keys, while marked names of equal length must differ: a1-b and a-1b both
      // reduce to a1b, yet the hyphen stands elsewhere. Marked names of unequal length, such as
      // a-1 and a-01, are held only to the agreement of compare() and keys, as leading zeros may
      // also cause the tie.
      if (expected != 0) {
        EXPECT_EQ(byKeys, expected);
      } else if (!hasTieBreakChar(a) && !hasTieBreakChar(b)) {
        EXPECT_EQ(byKeys, 0);  // "a01" and "a1": the list breaks it by code units
      } else if (a != b && a.size() == b.size()) {
        // Equal but for the marks: the word sort's tie-break decides.
        EXPECT_NE(byKeys, 0);
      }
    }
  }
}

TEST(NumericCollation, OrderOfTheNumbersAndTheTieBreakInBothModes) {
  const auto numeric = Collator::forLocale("", {.numeric = true});
  const auto digits = Collator::forLocale("");
  // file10a falls between file10 and file11: the number is weighed first, then the letter that
  // follows it.
  expectAscending(*numeric, {u"file1", u"file2", u"file10", u"file10a", u"file11"});
  expectAscending(*numeric, {u"v1.9", u"v1.10", u"v2.0"});
  expectAscending(*numeric, {u"v1-2", u"v3", u"v12"});  // the hyphen ends a number
  // Digit by digit the hyphen counts only in the tie-break, so v12 and v1-2 both weigh as v, 1, 2
  // and come before v3. With numbers on, the same three names read as 1 then 2, 3, and 12.
  expectAscending(*digits, {u"v12", u"v1-2", u"v3"});
  for (const Collator* collator : {numeric.get(), digits.get()}) {
    // The unmarked name comes first, then the mark at index 2, then the one at index 1: a later
    // mark sorts lower.
    expectAscending(*collator, {u"a1b", u"a1-b", u"a-1b"});
    expectAscending(*collator, {u"co9", u"co'9", u"co-9"});
    EXPECT_EQ(collator->compare(u"File2", u"file2"), 0);
  }
  // A leading zero adds nothing to a number's weight, so even the keys are identical. Digit by
  // digit, 0 sorts before 1 and the names part at their second character.
  EXPECT_EQ(numeric->sortKey(u"a01"), numeric->sortKey(u"a1"));
  EXPECT_LT(digits->compare(u"a01", u"a1"), 0);
}

TEST(NumericCollation, NoDigitJoinsTheKeysOfWhatFollows) {
  const auto digits = Collator::forLocale("");
  const auto numeric = Collator::forLocale("", {.numeric = true});
  // Asked in this order, so an answer kept for one order cannot serve the other.
  EXPECT_TRUE(digits->primaryKeysJoinAfter(u'5'));
  // With numbers on, a digit and the digits after it share one weight: the key of 50 is not the
  // key of 5 followed by the key of 0. A path must therefore not be cut after a digit.
  EXPECT_FALSE(numeric->primaryKeysJoinAfter(u'5'));
  // A clone has to carry the numeric option along; the last line of this test checks the same
  // through a whole key.
  EXPECT_FALSE(numeric->clone()->primaryKeysJoinAfter(u'5'));
  EXPECT_TRUE(numeric->primaryKeysJoinAfter(u'/'));
  EXPECT_NE(numeric->clone()->sortKey(u"x10"), digits->sortKey(u"x10"));
}

TEST(LocaleCollation, LocaleOrderSurvivesTheTailoring) {
  const auto root = Collator::forLocale("");
  const auto german = Collator::forLocale("de_DE.UTF-8");
  const auto swedish = Collator::forLocale("sv_SE.UTF-8");
  const auto japanese = Collator::forLocale("ja_JP.UTF-8");

  expectAscending(*german, {u"Apfel", u"\u00C4pfel", u"Bar", u"\u00D6l", u"Zaun"});
  expectAscending(*german, {u"Masse", u"Ma\u00DFe", u"Mast"});  // ß with ss
  // Both texts have the hyphen at the same index, so case is the only difference left, and case
  // does not count.
  EXPECT_EQ(german->compare(u"\u00E4pfel-1", u"\u00C4PFEL-1"), 0);
  // Swedish puts ä after z; root with a.
  expectAscending(*swedish, {u"ab", u"b", u"z", u"\u00E4z", u"\u00F6a"});
  expectAscending(*root, {u"ab", u"\u00E4z", u"b", u"\u00F6a", u"z"});
  // The hyphen rule has to hold on top of a locale's own letter order: no mark, then a later mark,
  // then an earlier one.
  expectAscending(*swedish, {u"ab", u"a-b", u"-ab"});

  // Japanese puts kanji in reading order (亜 first), root by radical (一 first).
  EXPECT_LT(japanese->compare(u"亜.txt", u"一.txt"), 0);
  EXPECT_GT(root->compare(u"亜.txt", u"一.txt"), 0);
  expectAscending(*japanese, {u"あさ", u"いぬ", u"うみ", u"えき", u"おか", u"かさ", u"さくら",
                              u"たこ", u"なつ", u"はる", u"まど", u"やま", u"わに"});
  // After the shared /x/, Latin sorts before kana and kana before kanji.
  expectAscending(*japanese, {u"/x/a.txt", u"/x/あ.txt", u"/x/亜.txt"});
  expectAscending(*japanese, {u"かき", u"か-き", u"-かき"});
}

TEST(LocaleCollation, PunctuationKeepsItsWeightWhereTheLocaleShiftsIt) {
  // Thai's own rules make punctuation and spaces ignorable.
  const auto thai = Collator::forLocale("th_TH.UTF-8");
  // Space, slash, digit and letter must weigh in that order at the second character. Were space
  // and slash ignored, the first two names would go by b, c and land after ba.txt.
  expectAscending(*thai, {u"b c.txt", u"b/c.txt", u"b1.txt", u"ba.txt"});
  EXPECT_NE(thai->compare(u"a b", u"ab"), 0);
}

TEST(LocaleCollation, ScriptModifierSelectsTheScript) {
  // Serbian in Latin letters sorts č as its own letter after c; the Cyrillic
  // default (and root) treat it as an accented c.
  const auto latin = Collator::forLocale("sr_RS.UTF-8@latin");
  const auto cyrillic = Collator::forLocale("sr_RS.UTF-8");
  expectAscending(*latin, {u"cz", u"\u010Da"});
  expectAscending(*cyrillic, {u"\u010Da", u"cz"});
}

TEST(LocaleName, FromPosix) {
  // The codeset between the dot and the @ is dropped and the modifier is kept, so
  // sr_RS.UTF-8@latin gives sr_RS@latin. C and POSIX become the empty name, which stands for the
  // root order, and C is recognised with a codeset attached too.
  const std::pair<const char*, const char*> cases[] = {
      {"de_DE.UTF-8", "de_DE"},
      {"ja_JP.eucJP", "ja_JP"},
      {"sr_RS@latin", "sr_RS@latin"},
      {"sr_RS.UTF-8@latin", "sr_RS@latin"},
      {"de_DE.ISO-8859-15@euro", "de_DE@euro"},
      {"fr", "fr"},
      {"C", ""},
      {"POSIX", ""},
      {"", ""},
      {"C.UTF-8", ""},
  };
  for (const auto& [posix, icu] : cases) EXPECT_EQ(icuLocaleFromPosix(posix), icu) << posix;
}

// Gives a test free use of the locale variables that forUserLocale() depends on. They belong to
// the whole process, so the values found at the start are put back at the end; otherwise later
// tests would run under the last locale set here.
class UserLocale : public ::testing::Test {
 protected:
  // Listed from the strongest to the weakest, as the precedence test shows. saved_ is matched to
  // this array by index.
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_COLLATE", "LANG"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv() may invalidate the pointer from getenv(). An
      // unset variable is kept apart from an empty one so that it can be unset again.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) set(kVariables[i], saved_[i]);
  }
  // No value removes the variable, while an empty string leaves it set but empty. The tests need
  // both states, since each must be passed over.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Sets all three variables on each call, so nothing from the surrounding environment or from an
  // earlier call affects the result.
  void use(std::optional<std::string> all, std::optional<std::string> collate,
           std::optional<std::string> lang) {
    set("LC_ALL", all);
    set("LC_COLLATE", collate);
    set("LANG", lang);
  }
  // Swedish is told apart from root by where ä goes.
  static bool ordersSwedish() { return Collator::forUserLocale()->compare(u"\u00E4", u"z") > 0; }

 private:
  // One entry for each variable, in the order of kVariables; no value means that it was unset.
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(UserLocale, FirstNonEmptyVariableWins) {
  use("sv_SE.UTF-8", "C", "C");
  EXPECT_TRUE(ordersSwedish());
  // An empty LC_ALL does not count as a choice, so LC_COLLATE decides.
  use("", "sv_SE.UTF-8", "C");
  EXPECT_TRUE(ordersSwedish());
  use(std::nullopt, "", "sv_SE.UTF-8");
  EXPECT_TRUE(ordersSwedish());
  // C is a real choice, not an absence: it wins over the two Swedish values after it and gives the
  // root order.
  use("C", "sv_SE.UTF-8", "sv_SE.UTF-8");
  EXPECT_FALSE(ordersSwedish());
  use("POSIX", std::nullopt, std::nullopt);
  EXPECT_FALSE(ordersSwedish());
  use(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(ordersSwedish());
  // With nothing set the tie-break still applies: the hyphenated name follows the plain one.
  EXPECT_LT(Collator::forUserLocale()->compare(u"ab.txt", u"a-b.txt"), 0);
}

TEST_F(UserLocale, NamesIcuRefusesFallBackToTheRootOrderAndSaySo) {
  const auto root = Collator::forLocale("");
  const char* const refused[] = {"x@y=z;w", "x@y=", "x@=", "de_DE.UTF-8@a=b;c",
                                 "x@collation=phonebook;colStrength=q"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // The same name throws from forLocale() but not from forUserLocale(), which reports it through
    // the note and goes on with a usable collator.
    EXPECT_THROW(Collator::forLocale(name), std::runtime_error);
    use(std::nullopt, std::nullopt, name);
    std::string fallback;
    const auto collator = Collator::forUserLocale(&fallback);
    // The text has an accent and a hyphen, so equal keys show that the fallback matches the root
    // order beyond the plain letters, tie-break included.
    EXPECT_EQ(collator->sortKey(u"\u00E4b-c"), root->sortKey(u"\u00E4b-c"));
    EXPECT_NE(fallback.find(name), std::string::npos) << fallback;
    EXPECT_NE(fallback.find("root order"), std::string::npos) << fallback;
    EXPECT_EQ(fallback.find('\n'), std::string::npos) << fallback;
    EXPECT_NE(Collator::forUserLocale(), nullptr);  // no note asked for: still a collator
  }
  // Names ICU accepts, known or not, leave the note alone.
  for (const char* name : {"sv_SE.UTF-8", "xx_YY", "de DE", "C"}) {
    use(name, std::nullopt, std::nullopt);
    // Starting from a marker text catches a call that merely clears the note as well as one that
    // writes to it.
    std::string fallback = "untouched";
    EXPECT_NE(Collator::forUserLocale(&fallback), nullptr);
    EXPECT_EQ(fallback, "untouched") << name;
  }
}

TEST(LocaleFallback, CommandLineToolListsEverythingAndSaysSoOnce) {
  treeclip::testing::TempTree tree;
  // The files are created out of order, so the expected listing cannot come from creation order
  // alone.
  for (const char* name : {"t/b.txt", "t/a.txt", "t/sub/c.txt"}) tree.file(name);
  struct Case {
    const char* lang;
    std::size_t messageLines;
  };
  for (const Case& c : {Case{"x@y=z;w", 1}, Case{"de_DE@a=b;c", 1}, Case{"C", 0}}) {
    SCOPED_TRACE(c.lang);
    // LC_ALL and LC_COLLATE are removed for the child because either would take precedence over
    // the LANG under test. The folder is given as t/sub/.., which is t itself.
    const auto ran = treeclip::testing::runCaptured(
        {"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_COLLATE", std::string("LANG=") + c.lang,
         TREECLIP_CLI_PATH, "--columns=1", tree.path("t/sub/..")},
        tree.root());
    EXPECT_TRUE(ran.exited);
    // A refused locale is no failure: the exit status stays 0 and the listing is the same as under
    // C. Only the error stream tells the cases apart.
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "/a.txt\n/b.txt\n/sub/c.txt\n");
    const std::string& message = ran.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(message.begin(), message.end(), '\n')),
              c.messageLines)
        << message;
    if (c.messageLines != 0) {
      // rfind() from position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(message.rfind("treeclip-cli: ", 0), 0u) << message;
    }
  }
}

// The sort keys every text by primaryKey() first and joins a folder's key
// to its names' keys; both must be what whole ICU keys say.
const char* const kSortLocales[] = {"C", "de_DE.UTF-8", "ja_JP.UTF-8", "sv_SE.UTF-8",
                                    "tr_TR.UTF-8"};

std::vector<std::u16string> stressAndRandomNames() {
  std::vector<std::u16string> names = testing::stressNames();
  testing::RandomNames random(2024);
  for (int i = 0; i < 1500; ++i) names.push_back(random.next());
  // The range-for keeps the temporary vector alive for the whole loop, so its strings can be moved
  // out.
  for (auto& name : numericNames()) names.push_back(std::move(name));
  return names;
}

std::vector<std::pair<const char*, CollatorOptions>> localesInBothOrders() {
  std::vector<std::pair<const char*, CollatorOptions>> all;
  for (const char* locale : kSortLocales) {
    // Five locales in two modes give ten combinations. The braces fill the options by position, so
    // numeric has to remain the first member of CollatorOptions.
    for (const bool numeric : {false, true}) all.emplace_back(locale, CollatorOptions{numeric});
  }
  return all;
}

TEST(PrimaryKeys, AreTheFirstLevelOfTheWholeKey) {
  for (const auto& [locale, options] : localesInBothOrders()) {
    SCOPED_TRACE(::testing::Message() << locale << (options.numeric ? ", numeric" : ""));
    const auto collator = Collator::forLocale(locale, options);
    for (const auto& name : stressAndRandomNames()) {
      const auto whole = collator->sortKey(name);
      // ICU separates the levels of a key with the byte 01, and that byte does not occur within a
      // level. The first one therefore ends the primary level; if there is none, the whole key is
      // compared.
      const auto separator = std::find(whole.begin(), whole.end(), std::uint8_t{0x01});
      ASSERT_EQ(primaryKeyOf(*collator, name), std::vector<std::uint8_t>(whole.begin(), separator))
          << ::testing::PrintToString(name);
    }
  }
}

TEST(PrimaryKeys, JoinAfterSeparatorsOnly) {
  // Each folder ends in a separator, the condition under which joining is allowed. What precedes
  // it varies: nothing, marks, a combining accent, kana, a digit and a drive letter.
  const std::u16string folders[] = {
      u"/",        u"x/",       u"\u00C4rger/", u"\u30D5\u30A1\u30A4\u30EB/",
      u"a-b/c'd/", u"e\u0301/", u"2-tmp/",      u"C:\\x\\"};
  for (const auto& [locale, options] : localesInBothOrders()) {
    SCOPED_TRACE(::testing::Message() << locale << (options.numeric ? ", numeric" : ""));
    const auto collator = Collator::forLocale(locale, options);
    for (char16_t separator : {u'/', u'\\', u':'}) {
      EXPECT_TRUE(collator->primaryKeysJoinAfter(separator)) << char(separator);
    }
    // Ignorable, combining, held by a prefix context, or left out of the key.
    for (char16_t other : {u'-', u'\'', u'\u00AD', u'\u0301', u'\u3099'}) {
      EXPECT_FALSE(collator->primaryKeysJoinAfter(other)) << int(other);
    }
    for (const auto& folder : folders) {
      const auto head = primaryKeyOf(*collator, folder);
      for (const auto& name : stressAndRandomNames()) {
        // A fresh copy for each name, since head is reused for the whole list.
        auto joined = head;
        const auto tail = primaryKeyOf(*collator, name);
        joined.insert(joined.end(), tail.begin(), tail.end());
        std::u16string path = folder;
        path.append(name);
        // This is the property that joining rests on: the primary key of /x must be the key of /
        // followed by the key of x, byte for byte.
        ASSERT_EQ(primaryKeyOf(*collator, path), joined) << ::testing::PrintToString(path);
      }
    }
  }
  // In Japanese the prolonged sound mark is weighed by the kana before it.
  EXPECT_FALSE(Collator::forLocale("ja_JP.UTF-8")->primaryKeysJoinAfter(u'\u30AB'));
}

// Texts of ASCII alone get their primary keys from a table learned from
// ICU; the whole key, still ICU's, is the oracle. The locales have
// contractions among ASCII letters (Czech ch, Hungarian dzs, Danish aa,
// traditional Spanish ll), script reordering and letters of their own.
TEST(PrimaryKeys, OfAsciiTextsAreIcusInLocalesWithContractions) {
  const char* const locales[] = {"C",
                                 "de_DE.UTF-8",
                                 "ja_JP.UTF-8",
                                 "cs_CZ.UTF-8",
                                 "hu_HU.UTF-8",
                                 "da_DK.UTF-8",
                                 "es@collation=traditional",
                                 "zh_CN.UTF-8",
                                 "lt_LT.UTF-8",
                                 "tr_TR.UTF-8",
                                 "ru_RU.UTF-8",
                                 "th_TH.UTF-8"};
  // 27 characters give 27^3 = 19683 texts of three, long enough to hold the three-letter
  // contraction dzs and a mark between letters that would otherwise contract.
  const std::u16string alphabet = u"aAcChHlLsSzZdDyY019 ._~/\\-'";
  std::vector<std::u16string> texts;
  for (const char16_t a : alphabet) {
    for (const char16_t b : alphabet) {
      for (const char16_t c : alphabet) texts.push_back({a, b, c});
    }
  }
  // A constant start makes the texts the same on each run, so a failure can be repeated. The
  // multiplication wraps at 32 bits, which is well defined for unsigned values.
  std::uint32_t state = 7;
  for (int i = 0; i < 3000; ++i) {
    std::u16string text;
    // Lengths cycle from 1 to 40: i = 0 gives 1 and i = 39 gives 40.
    for (std::uint32_t n = 1 + i % 40; n > 0; --n) {
      state = state * 1664525u + 1013904223u;
      // The remainder runs from 0 to 0x5E, giving 0x20 to 0x7E, the printable ASCII range. The
      // upper bits are used because the low bits of such a generator repeat after short periods.
      text.push_back(static_cast<char16_t>(0x20 + (state >> 16) % 0x5F));
    }
    texts.push_back(std::move(text));
  }
  for (const char* locale : locales) {
    for (const bool numeric : {false, true}) {
      SCOPED_TRACE(::testing::Message() << locale << (numeric ? ", numeric" : ""));
      const auto collator = Collator::forLocale(locale, {numeric});
      for (const auto& text : texts) {
        const auto whole = collator->sortKey(text);
        const auto separator = std::find(whole.begin(), whole.end(), std::uint8_t{0x01});
        ASSERT_EQ(primaryKeyOf(*collator, text),
                  std::vector<std::uint8_t>(whole.begin(), separator))
            << ::testing::PrintToString(text);
      }
    }
  }
}

// The table must cover what it can, or the test above proves little: all
// letters in the root order, all but those of the contractions elsewhere,
// and no digit in number order.
TEST(PrimaryKeys, TableKnowsAllButContractionsAndNumbers) {
  // Learns a table directly from an ICU collator, bypassing Collator, so that knows() can be
  // asked. The names here are ICU's, not POSIX ones. The collator is closed before the table is
  // returned, so knows() must not depend on it.
  const auto tableFor = [](const char* locale, bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* primary = ucol_open(locale, &status);
    ucol_setAttribute(primary, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(primary, UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, &status);
    // Primary strength limits the collator's keys to the first level, the one that the table
    // reproduces.
    ucol_setStrength(primary, UCOL_PRIMARY);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    auto table = AsciiPrimaries::learn(primary, numeric);
    ucol_close(primary);
    return table;
  };
  const auto root = tableFor("", false);
  for (char16_t c = 0x20; c <= 0x7E; ++c) {
    // Of the printable ASCII characters, only the two tie-break marks may be missing in the root
    // order.
    EXPECT_EQ(root->knows(c), c != u'-' && c != u'\'') << char(c);
  }
  EXPECT_FALSE(root->knows(u'\u00E9'));
  const auto czech = tableFor("cs", false);
  // In Czech ch is one letter, so the weight of c or h depends on its neighbour and neither can
  // have a fixed entry.
  for (const char16_t c : std::u16string(u"cChH")) EXPECT_FALSE(czech->knows(c)) << char(c);
  for (const char16_t c : std::u16string(u"abz.")) EXPECT_TRUE(czech->knows(c)) << char(c);
  const auto numeric = tableFor("", true);
  // In number order a digit has no weight of its own, since it depends on the digits around it.
  // Letters are unaffected.
  EXPECT_FALSE(numeric->knows(u'0'));
  EXPECT_FALSE(numeric->knows(u'9'));
  EXPECT_TRUE(numeric->knows(u'a'));
}

// No locale's ASCII letters have a lead byte ICU compresses, but a
// tailoring can give them one (after a Cyrillic letter); the table must
// then write ICU's compressed runs and the bytes that end them.
TEST(PrimaryKeys, TableWritesCompressedRunsAsIcuDoes) {
  // Places a and b directly after the Cyrillic letter, so they take primaries in its range.
  // Capital A and z are not named in the rule.
  const std::u16string rules = u"&\u0436<a<b";
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  UCollator* primary = ucol_openRules(rules.data(), static_cast<std::int32_t>(rules.size()),
                                      UCOL_DEFAULT, UCOL_PRIMARY, &where, &status);
  ucol_setAttribute(primary, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  const auto icuKey = [&](std::u16string_view text) {
    std::vector<std::uint8_t> key(text.size() * 8 + 8);
    const std::int32_t length =
        ucol_getSortKey(primary, text.data(), static_cast<std::int32_t>(text.size()), key.data(),
                        static_cast<std::int32_t>(key.size()));
    // ICU counts the closing zero byte in the length; it is dropped so that keys can be joined and
    // compared with the table's output.
    key.resize(static_cast<std::size_t>(length) - 1);
    return key;
  };
  auto joined = icuKey(u"a");
  const auto b = icuKey(u"b");
  joined.insert(joined.end(), b.begin(), b.end());
  // A precondition of the test: the key of ab must be shorter than the two single keys joined.
  // Otherwise ICU compresses nothing here and the comparisons below would not reach the case.
  ASSERT_LT(icuKey(u"ab").size(), joined.size()) << "the tailoring no longer compresses";

  const auto table = AsciiPrimaries::learn(primary, false);
  const std::u16string alphabet = u"abAz.0-";
  std::vector<std::u16string> texts;
  for (std::size_t n = 0; n < 7 * 7 * 7 * 7; ++n) {
    std::u16string text;
    // The digits of n in base 7 pick the characters, lowest first, and n % 4 sets a length from 1
    // to 4. For n = 10 the length is 3 and the digits 3, 1, 0 give zba.
    for (std::size_t rest = n; text.size() < 1 + n % 4; rest /= 7)
      text.push_back(alphabet[rest % 7]);
    texts.push_back(std::move(text));
  }
  for (const auto& text : texts) {
    std::u16string weighed = text;
    // This plain ICU collator gives the hyphen a weight, while write() skips it. The expected key
    // is therefore that of the text without hyphens, and a and b must compress across a skipped
    // one.
    std::erase(weighed, u'-');
    std::vector<std::uint8_t> written(text.size() * 5);
    const std::size_t length = table->write(text, written.data(), written.size());
    // kUnknown would mean that the table cannot weigh the text. A hyphen must not cause it,
    // although knows() denies the hyphen in the root order.
    ASSERT_NE(length, AsciiPrimaries::kUnknown) << ::testing::PrintToString(text);
    written.resize(length);
    ASSERT_EQ(written, icuKey(weighed)) << ::testing::PrintToString(text);
    // Too little room: the length alone, nothing written past the room.
    std::vector<std::uint8_t> small(length + 4, 0xEE);
    // A text of hyphens alone has length 0, and length - 1 would wrap to a huge size.
    if (length > 0) {
      EXPECT_EQ(table->write(text, small.data(), length - 1), length);
      // With room for length - 1 bytes, this is the first byte past the room and must keep its
      // filler. The four spare bytes keep a short overrun inside the vector, where it does no
      // other harm.
      EXPECT_EQ(small[length - 1], 0xEE);
    }
  }
  ucol_close(primary);
}

TEST(CollatorClone, ClonesWorkApartOnTheirOwnThreads) {
  const auto original = Collator::forLocale("ja_JP.UTF-8");
  std::vector<std::u16string> texts;
  for (int i = 0; i < 400; ++i) {
    // The kana repeats after 80 texts and the letter after 26, so the pair repeats only after 1040
    // and the 400 texts are all different.
    texts.push_back(u"/data/フォルダ" + std::u16string(1, static_cast<char16_t>(u'あ' + i % 80)) +
                    u"/file-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u".txt");
  }
  std::vector<std::vector<std::uint8_t>> expected;
  // Computed by the original before any clone exists, as the reference for all the threads.
  for (const auto& text : texts) expected.push_back(original->sortKey(text));

  std::vector<std::unique_ptr<Collator>> clones;
  for (int t = 0; t < 4; ++t) clones.push_back(original->clone());
  // One counter for each thread, so none is shared and no lock is needed. The counts are read
  // after the joins, which keeps the expectations on the test's own thread.
  std::vector<int> mismatches(clones.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < clones.size(); ++t) {
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (clones[t]->sortKey(texts[i]) != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
  clones.clear();
  EXPECT_EQ(original->sortKey(texts[0]), expected[0]);  // survives its clones
}

}  // namespace
}  // namespace treeclip::platform
