// Order checks shared by the collation tests of every platform: a chain of
// texts must ascend under compare() and under the byte order of the keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/collation.h"

namespace treeclip::testing {

using platform::Collator;

inline int keyOrder(const Collator& collator, std::u16string_view a, std::u16string_view b) {
  const auto ka = collator.sortKey(a);
  const auto kb = collator.sortKey(b);
  const int c = std::memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return ka.size() == kb.size() ? 0 : ka.size() < kb.size() ? -1 : 1;
}

// Every pair of a chain is strictly ascending, both under compare() and
// under the byte order of the keys.
inline void expectAscending(const Collator& collator, const std::vector<std::u16string>& chain) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (std::size_t j = i + 1; j < chain.size(); ++j) {
      SCOPED_TRACE(::testing::PrintToString(chain[i]) + " before " +
                   ::testing::PrintToString(chain[j]));
      EXPECT_LT(collator.compare(chain[i], chain[j]), 0);
      EXPECT_GT(collator.compare(chain[j], chain[i]), 0);
      EXPECT_LT(keyOrder(collator, chain[i], chain[j]), 0);
    }
  }
}

// A text's primary key, whatever its length.
inline std::vector<std::uint8_t> primaryKeyOf(const Collator& collator, std::u16string_view text) {
  std::vector<std::uint8_t> key;
  platform::primaryKeyInto(collator, text, key);
  return key;
}

}  // namespace treeclip::testing
