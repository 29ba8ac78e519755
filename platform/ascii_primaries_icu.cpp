// Learning the table of ascii_primaries_icu.h from a collator's own keys.
#include "platform/ascii_primaries_icu.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <new>
#include <string>
#include <vector>

#include "platform/contractions_icu.h"

namespace treeclip::platform {
namespace {

constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kLastPrintable = 0x7E;

bool isPrintable(char16_t c) { return c >= kFirstPrintable && c <= kLastPrintable; }
bool isTieBreak(char16_t c) { return c == u'-' || c == u'\''; }

std::vector<std::uint8_t> icuPrimaryKey(const UCollator* primary, std::u16string_view text) {
  std::vector<std::uint8_t> key(text.size() * 5 + 8);
  std::int32_t length =
      ucol_getSortKey(primary, text.data(), static_cast<std::int32_t>(text.size()), key.data(),
                      static_cast<std::int32_t>(key.size()));
  if (length <= 0) throw std::bad_alloc();
  if (static_cast<std::size_t>(length) > key.size()) {
    key.resize(static_cast<std::size_t>(length));
    length = ucol_getSortKey(primary, text.data(), static_cast<std::int32_t>(text.size()),
                             key.data(), length);
  }
  key.resize(static_cast<std::size_t>(length) - 1);  // the terminator
  return key;
}

// The printable characters that some contraction or prefix context made of
// printable characters alone holds: an ASCII text may meet those. (A
// contraction with anything beyond ASCII, Catalan's l·l say, cannot be met.)
// And those that any contraction holds at all.
struct Held {
  std::bitset<0x80> byAscii;
  std::bitset<0x80> byAny;
};
Held heldByContractions(const UCollator* primary) {
  Held held;
  const bool unknown =
      anyContraction(primary, [&](UChar32 start, UChar32 end, std::u16string_view text) {
        if (text.empty()) {  // single code points: held on their own
          for (UChar32 c = start; c <= end && c < 0x80; ++c) {
            held.byAscii.set(static_cast<std::size_t>(c));
          }
        }
        const bool printable = std::all_of(text.begin(), text.end(), isPrintable);
        for (const char16_t c : text) {
          if (c >= 0x80) continue;
          held.byAny.set(c);
          if (printable) held.byAscii.set(c);
        }
        return false;
      });
  if (unknown) {  // nothing known: everything to ICU
    held.byAscii.set();
    held.byAny.set();
  }
  held.byAny |= held.byAscii;
  return held;
}

}  // namespace

std::shared_ptr<const AsciiPrimaries> AsciiPrimaries::learn(const UCollator* primary,
                                                            bool numeric) {
  auto table = std::make_shared<AsciiPrimaries>();
  Unit* units = table->units_.data();
  units[u'-'].kind = Kind::kPassed;
  units[u'\''].kind = Kind::kPassed;

  const Held held = heldByContractions(primary);
  table->inContraction_ = held.byAny;
  std::vector<char16_t> known;
  for (char16_t c = kFirstPrintable; c <= kLastPrintable; ++c) {
    if (isTieBreak(c) || held.byAscii.test(c) || (numeric && c >= u'0' && c <= u'9')) continue;
    const std::u16string one(1, c);
    const auto alone = icuPrimaryKey(primary, one);
    // An ignorable character, or more than one weight's bytes.
    if (alone.empty() || alone.size() > 4) continue;
    Unit unit;
    unit.kind = Kind::kWeight;
    unit.lead = alone[0];
    unit.tailLength = static_cast<std::uint8_t>(alone.size() - 1);
    for (std::size_t k = 1; k < alone.size(); ++k) unit.tail[k - 1] = alone[k];
    // Twice over, a compressible lead byte is written once.
    const auto twice = icuPrimaryKey(primary, one + one);
    std::vector<std::uint8_t> compressed = alone;
    compressed.insert(compressed.end(), alone.begin() + 1, alone.end());
    std::vector<std::uint8_t> apart = alone;
    apart.insert(apart.end(), alone.begin(), alone.end());
    if (twice == compressed && unit.tailLength != 0) {
      unit.compressible = true;
    } else if (twice != apart) {
      continue;
    }
    units[c] = unit;
    known.push_back(c);
  }

  // Every pair: the run a character leaves behind is all the next one sees.
  // Keyed on the stack: thousands of pairs, each key a few bytes.
  for (bool changed = true; changed;) {
    changed = false;
    std::bitset<0x80> wrong;
    for (const char16_t a : known) {
      for (const char16_t b : known) {
        const char16_t pair[2] = {a, b};
        std::array<std::uint8_t, 32> expected{};
        std::array<std::uint8_t, 32> written{};
        const std::int32_t icuLength =
            ucol_getSortKey(primary, pair, 2, expected.data(), expected.size());
        const std::size_t length = table->write({pair, 2}, written.data(), written.size());
        if (icuLength <= 0 || static_cast<std::size_t>(icuLength) > expected.size() ||
            length != static_cast<std::size_t>(icuLength) - 1 ||
            !std::equal(written.begin(), written.begin() + length, expected.begin())) {
          wrong.set(a);
          wrong.set(b);
        }
      }
    }
    for (std::size_t k = 0; k < known.size();) {
      if (wrong.test(known[k])) {
        units[known[k]] = Unit{};
        known.erase(known.begin() + static_cast<std::ptrdiff_t>(k));
        changed = true;
      } else {
        ++k;
      }
    }
  }
  return table;
}

}  // namespace treeclip::platform
