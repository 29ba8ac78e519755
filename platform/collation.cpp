// The portable half of Collator: conveniences over the per-platform
// sortKey(), and the one place a key is written into a growing buffer.
// Same threading rule as the collator they run on.
#include <array>
#include <span>
#include <stdexcept>

#include "platform/collation.h"

namespace treeclip::platform {
namespace {

using KeyWriter = std::size_t (Collator::*)(std::u16string_view, std::uint8_t*, std::size_t) const;

std::size_t writeKeyInto(const Collator& collator, KeyWriter write, std::u16string_view text,
                         std::vector<std::uint8_t>& buffer, std::size_t offset) {
  // Room for the keys of nearly all texts, so that one call is enough.
  buffer.resize(offset + text.size() * 4 + 16);
  const std::size_t room = buffer.size() - offset;
  std::size_t length = (collator.*write)(text, buffer.data() + offset, room);
  if (length > room) {
    buffer.resize(offset + length);
    const std::size_t needed = length;
    length = (collator.*write)(text, buffer.data() + offset, needed);
    if (length > needed) throw std::logic_error("the collator's key grew between two calls");
  }
  buffer.resize(offset + length);
  return length;
}

}  // namespace

std::size_t keyInto(const Collator& collator, std::u16string_view text,
                    std::vector<std::uint8_t>& buffer, std::size_t offset) {
  return writeKeyInto(collator, &Collator::sortKey, text, buffer, offset);
}

std::size_t primaryKeyInto(const Collator& collator, std::u16string_view text,
                           std::vector<std::uint8_t>& buffer, std::size_t offset) {
  return writeKeyInto(collator, &Collator::primaryKey, text, buffer, offset);
}

std::vector<std::uint8_t> Collator::sortKey(std::u16string_view text) const {
  std::vector<std::uint8_t> key;
  keyInto(*this, text, key);
  return key;
}

std::size_t Collator::primaryKey(std::u16string_view text, std::uint8_t* buf,
                                 std::size_t capacity) const {
  return sortKey(text, buf, capacity);
}

bool Collator::primaryKeysJoinAfter(char16_t) const { return false; }

int Collator::compare(std::u16string_view a, std::u16string_view b) const {
  // Keys of ordinary names fit on the stack; long paths fall back to the heap.
  std::array<std::uint8_t, 512> bufA;
  std::array<std::uint8_t, 512> bufB;
  std::vector<std::uint8_t> heapA;
  std::vector<std::uint8_t> heapB;
  const auto keyOf = [this](std::u16string_view text, std::array<std::uint8_t, 512>& stack,
                            std::vector<std::uint8_t>& heap) -> std::span<const std::uint8_t> {
    const std::size_t length = sortKey(text, stack.data(), stack.size());
    if (length <= stack.size()) return {stack.data(), length};
    heap = sortKey(text);
    return {heap.data(), heap.size()};
  };
  return compareSortKeys(keyOf(a, bufA, heapA), keyOf(b, bufB, heapB));
}

}  // namespace treeclip::platform
