// The primary keys of texts made of ASCII alone, written from a table
// instead of by ICU: most names in real trees are such texts, and ICU's sort
// key writer, general enough for every script, was most of what keying them
// cost.
//
// The table holds, for each printable ASCII character that a collator weighs
// on its own, the primary weight ICU gives it, learned from ICU's own keys of
// that character, and whether its lead byte is one ICU compresses. ICU
// writes a primary key from the stream of primary weights alone: a lead byte
// left out while it repeats within a run of a compressible lead byte, and a
// byte that says which way the next lead byte goes where such a run ends. A
// text whose characters each map to their own weights (no contraction or
// prefix context among printable ASCII in the locale, no digits in number
// order) has for its stream the weights of its characters one after
// another, so the key follows from the table. Every pair of the characters
// the table keeps is keyed both ways when it is learned; a character in any
// pair that disagrees is left to ICU.
//
// Hyphen and apostrophe are not weighed (they only break ties; see
// collation_icu.cpp) and are passed over.
//
// Immutable once learned; shared by a collator and its clones, on any
// thread.
#pragma once

#include <unicode/ucol.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace treeclip::platform {

class AsciiPrimaries {
 public:
  // What write() returns for a text holding a unit the table does not know.
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  // Learns from `primary`, a collator at primary strength configured as the
  // order is; `numeric` says digits are weighed as numbers (and so are left
  // to ICU). The caller keeps `primary` open for the call only.
  static std::shared_ptr<const AsciiPrimaries> learn(const UCollator* primary, bool numeric);

  // Whether the table writes the weight of c itself.
  bool knows(char16_t c) const { return c < kUnits && units_[c].kind == Kind::kWeight; }
  // Whether c, an ASCII character, is part of any contraction or prefix
  // context of the order, whatever else it holds; learned in the same walk
  // over them, which is slow enough to do once.
  bool inAnyContraction(char16_t c) const { return c >= kUnits || inContraction_.test(c); }

  // The primary key of text as ICU writes it at primary strength, without
  // its 0x00 terminator: written into buf when it fits in capacity, its
  // length returned either way; kUnknown, with buf's bytes undefined,
  // when text holds a unit the table does not know.
  std::size_t write(std::u16string_view text, std::uint8_t* buf, std::size_t capacity) const {
    // A unit adds at most a compression byte, a lead byte and three more.
    if (capacity / 5 >= text.size()) return writeInto<false>(text, buf, capacity);
    return writeInto<true>(text, buf, capacity);
  }

 private:
  static constexpr std::size_t kUnits = 0x80;
  enum class Kind : std::uint8_t { kUnknown, kPassed, kWeight };
  struct Unit {
    Kind kind = Kind::kUnknown;
    bool compressible = false;  // its lead byte
    std::uint8_t lead = 0;
    std::uint8_t tailLength = 0;  // 0 to 3
    std::array<std::uint8_t, 3> tail{};
  };

  template <bool kChecked>
  std::size_t writeInto(std::u16string_view text, std::uint8_t* buf, std::size_t capacity) const {
    std::size_t at = 0;
    const auto put = [&](std::uint8_t byte) {
      if (!kChecked || at < capacity) buf[at] = byte;
      ++at;
    };
    std::uint8_t run = 0;  // the lead byte of the compressible run, 0 for none
    for (const char16_t c : text) {
      if (c >= kUnits) return kUnknown;
      const Unit& unit = units_[c];
      if (unit.kind != Kind::kWeight) {
        if (unit.kind == Kind::kPassed) continue;
        return kUnknown;
      }
      if (!unit.compressible || unit.lead != run) {
        if (run != 0) {
          if (unit.lead > run) {
            put(kCompressionHigh);
          } else if (unit.lead > kMergeSeparator) {
            put(kCompressionLow);
          }
        }
        put(unit.lead);
        run = unit.compressible ? unit.lead : 0;
      }
      for (std::uint8_t k = 0; k < unit.tailLength; ++k) put(unit.tail[k]);
    }
    return at;
  }

  // ICU's bytes for the end of a compressed run: the next lead byte is
  // higher, or lower (then written only above the merge separator's).
  static constexpr std::uint8_t kCompressionHigh = 0xFF;
  static constexpr std::uint8_t kCompressionLow = 0x03;
  static constexpr std::uint8_t kMergeSeparator = 0x02;

  std::array<Unit, kUnits> units_{};
  std::bitset<kUnits> inContraction_;
};

}  // namespace treeclip::platform
