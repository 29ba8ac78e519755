/*
 * Holds a collator to two things at once: the order it gives texts, and the byte keys that must
 * reproduce that order. The locale-backed tests feed chains and pairs through compare() and
 * sortKey(), so a key that disagrees with the comparison fails. The buffer tests then vary the
 * room offered to a key and check the returned length, on which a caller's decision to retry
 * depends. Small collators defined here, with predictable keys, exercise the base class defaults
 * and the growing of the buffer in keyInto.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "collation_support.h"
#include "platform/collation.h"

namespace treeclip::platform {
namespace {

using treeclip::testing::expectAscending;
using treeclip::testing::keyOrder;
using treeclip::testing::primaryKeyOf;

class RootCollation : public ::testing::Test {
 protected:
  std::unique_ptr<Collator> collator = Collator::forLocale("");
};

TEST_F(RootCollation, WordSortOrder) {
  const std::vector<std::vector<std::u16string>> chains = {
      {u"ab.txt", u"a-b.txt", u"ac.txt"},
      {u"b\\c.txt", u"b1.txt", u"ba.txt"},
      {u"b/c.txt", u"b1.txt", u"ba.txt"},
      {u"b c.txt", u"b_c.txt", u"b1.txt", u"b9.txt", u"ba.txt"},
      {u"file1.txt", u"file10.txt", u"file2.txt"},
      {u"/x/a.txt", u"/x/b/c.txt", u"/x/c.txt"},
      {u"C:\\x\\a.txt", u"C:\\x\\b\\c.txt", u"C:\\x\\c.txt"},
      {u"a.txt", u"B.txt", u"c.txt", u"D.txt"},
      {u"resume", u"résumé", u"rf"},
  };
  for (const auto& chain : chains) {
    expectAscending(*collator, chain);
  }
}

TEST_F(RootCollation, HyphenAndApostropheOnlyBreakTies) {
  // Letters are weighed first, then the marks. In "ab-" and "a-b" the letters agree and the
  // hyphens stand at 2 and 1, so the later one goes first. "a-b-" and "a--b" share the hyphen at
  // 1, and 3 against 2 decides.
  const std::vector<std::vector<std::u16string>> chains = {
      {u"ab", u"a-b", u"-ab"},  // none first, then the later position
      {u"ab-", u"a-b"},
      {u"a'b", u"a-b"},   // apostrophe before hyphen at one position
      {u"a-b", u"a--b"},  // the shorter list first
      {u"a-b-", u"a--b"},
      {u"ab'", u"ab-", u"a'b", u"a-b", u"'ab"},
      {u"coop.txt", u"co'op.txt", u"co-op.txt"},
      {u"a-b", u"ab-c", u"a-c"},  // the letters decide first
  };
  for (const auto& chain : chains) expectAscending(*collator, chain);
}

TEST_F(RootCollation, CaseAndCompositionGiveEqualKeys) {
  // In the fourth pair the hyphen is unit 1 of the composed text but unit 2 of the decomposed one,
  // so positions taken from the raw units would give different keys.
  const std::pair<std::u16string, std::u16string> pairs[] = {
      {u"A.txt", u"a.txt"},
      {u"README-Notes.TXT", u"readme-notes.txt"},
      {u"\u00E9t\u00E9.txt", u"e\u0301te\u0301.txt"},
      {u"\u00C9-\u00E9'x", u"e\u0301-E\u0301'X"},  // positions count in composed form
      {u"q\u0323\u0307-a", u"q\u0307\u0323-a"},    // marks in either canonical order
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(collator->compare(a, b), 0);
    EXPECT_EQ(collator->sortKey(a), collator->sortKey(b));
  }
  // A collator that found everything equal would pass the loop; these two show that a hyphen and
  // an accent still count.
  EXPECT_NE(collator->compare(u"a-b", u"ab"), 0);
  EXPECT_NE(collator->compare(u"\u00E9-x", u"e-x"), 0);
}

// Both keys: the key and its length when it fits (ICU's primary key wants a
// byte more for a terminator it leaves out), otherwise more than the room
// and at least the key's length; nothing past the room is written.
TEST_F(RootCollation, KeyIntoBufferReportsLengthAndStaysInside) {
  using Write = std::size_t (Collator::*)(std::u16string_view, std::uint8_t*, std::size_t) const;
  // The type of the write member picks the buffer-filling overload of sortKey. Each writer is
  // paired with the function that yields its whole key for reference.
  const struct {
    const char* what;
    Write write;
    std::size_t (*into)(const Collator&, std::u16string_view, std::vector<std::uint8_t>&,
                        std::size_t);
  } kinds[] = {{"sortKey", &Collator::sortKey, keyInto},
               {"primaryKey", &Collator::primaryKey, primaryKeyInto}};
  const std::u16string text = u"/home/user/it's-a-file.txt";
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    std::vector<std::uint8_t> whole;
    // Default arguments are not part of a function pointer's type, so the offset 0 has to be
    // passed.
    const std::size_t wholeLength = kind.into(*collator, text, whole, 0);
    ASSERT_EQ(wholeLength, whole.size());
    ASSERT_GT(whole.size(), 4u);
    for (std::size_t capacity = 0; capacity <= whole.size() + 2; ++capacity) {
      // Eight guard bytes follow the offered room, which also keeps the vector non-empty at
      // capacity 0.
      std::vector<std::uint8_t> buf(capacity + 8, 0xCC);
      const std::size_t length = (collator.get()->*kind.write)(text, buf.data(), capacity);
      for (std::size_t i = capacity; i < buf.size(); ++i) {
        ASSERT_EQ(buf[i], 0xCC) << "written past capacity " << capacity;
      }
      // At a capacity of exactly the key's length either branch is accepted; from one byte more,
      // the check below demands the key.
      if (length <= capacity) {
        EXPECT_EQ(length, whole.size()) << capacity;
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), buf.begin())) << capacity;
      } else {
        EXPECT_GE(length, whole.size()) << capacity;
      }
      if (capacity > whole.size()) {
        EXPECT_LE(length, capacity) << "refused room enough: " << capacity;
      }
    }
  }
}

TEST_F(RootCollation, LongTextsCompareBeyondTheStackBuffer) {
  // The texts differ only after 2000 equal units, so a comparison cut short would call them equal.
  const std::u16string base(2000, u'x');
  expectAscending(*collator, {base + u"a", base + u"-a", base + u"b"});
  EXPECT_EQ(collator->compare(base + u"A", base + u"a"), 0);
}

TEST(PrimaryKeys, ByDefaultTheWholeKeyAndNothingJoins) {
  // Overrides just the pure minimum, so primaryKey and primaryKeysJoinAfter answer with the base
  // class's defaults.
  class PlainCollator final : public Collator {
   public:
    std::unique_ptr<Collator> clone() const override { return std::make_unique<PlainCollator>(); }
    std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                        std::size_t capacity) const override {
      for (std::size_t i = 0; i < text.size() && i < capacity; ++i) {
        buf[i] = static_cast<std::uint8_t>(text[i]);
      }
      return text.size();
    }
  };
  PlainCollator plain;
  EXPECT_EQ(primaryKeyOf(plain, u"ab"), (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_FALSE(plain.primaryKeysJoinAfter(u'/'));
}

// A key of `bytesPerUnit` bytes a unit, each the unit's low byte; with
// `growing`, every call asks for one byte more than the last.
class WideCollator final : public Collator {
 public:
  WideCollator(std::size_t bytesPerUnit, bool growing)
      : bytesPerUnit_(bytesPerUnit), growing_(growing) {}
  std::unique_ptr<Collator> clone() const override {
    return std::make_unique<WideCollator>(bytesPerUnit_, growing_);
  }
  std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                      std::size_t capacity) const override {
    // For "abc" at 40 bytes a unit a growing collator asks for 120 bytes, then 121, then 122.
    const std::size_t length = text.size() * bytesPerUnit_ + (growing_ ? calls_++ : 0);
    if (length > capacity) return length;
    for (std::size_t i = 0; i < length; ++i) {
      // The modulo matters for the extra bytes of a growing key: byte 120 gives 120 / 40 = 3,
      // which wraps to unit 0 instead of reading past the text.
      buf[i] = static_cast<std::uint8_t>(text[i / bytesPerUnit_ % text.size()]);
    }
    return length;
  }

 private:
  std::size_t bytesPerUnit_;
  bool growing_;
  mutable std::size_t calls_ = 0;
};

TEST(KeyInto, AppendsAtTheOffsetAndGrowsTheBufferToFit) {
  const std::u16string text = u"abc";
  // Keys shorter than the first guess of room and far longer than it.
  for (const std::size_t bytesPerUnit : {1u, 40u}) {
    SCOPED_TRACE(bytesPerUnit);
    const WideCollator collator(bytesPerUnit, false);
    std::vector<std::uint8_t> expected(3 * bytesPerUnit);
    ASSERT_EQ(collator.sortKey(text, expected.data(), expected.size()), expected.size());
    std::vector<std::uint8_t> buffer = {7, 8};
    // The result counts the appended key alone, without the two bytes in front of the offset.
    EXPECT_EQ(keyInto(collator, text, buffer, 2), expected.size());
    ASSERT_EQ(buffer.size(), 2 + expected.size());
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 8);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + 2));
    // Without an offset the key replaces the old content, and the buffer shrinks by those two
    // bytes.
    EXPECT_EQ(primaryKeyInto(collator, text, buffer), expected.size());  // the default key
    EXPECT_EQ(buffer, expected);
    // WideCollator's own sortKey hides the base overload that returns a vector, hence the cast to
    // the base.
    EXPECT_EQ(static_cast<const Collator&>(collator).sortKey(text), expected);
  }
}

TEST(KeyInto, ACollatorAskingForMoreRoomTwiceIsRefused) {
  const WideCollator collator(40, true);
  std::vector<std::uint8_t> buffer;
  EXPECT_THROW(keyInto(collator, u"abc", buffer), std::logic_error);
  EXPECT_THROW(primaryKeyInto(collator, u"abc", buffer), std::logic_error);
}

}  // namespace
}  // namespace treeclip::platform
