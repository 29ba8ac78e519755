// The portable half of Collator: conveniences over the per-platform
// sortKey(). Same threading rule as the collator they run on.
#include <array>
#include <span>

#include "platform/collation.h"

namespace treeclip::platform {

std::vector<std::uint8_t> Collator::sortKey(std::u16string_view text) const {
  std::vector<std::uint8_t> key(text.size() * 2 + 16);
  std::size_t length = sortKey(text, key.data(), key.size());
  if (length > key.size()) {
    key.resize(length);
    length = sortKey(text, key.data(), key.size());
  }
  key.resize(length);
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
