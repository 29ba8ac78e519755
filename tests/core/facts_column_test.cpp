// The facts column against a plain vector: sizes on both sides of its block
// boundaries, columns joined in any mix of empty and full, and shrinking back
// to any size.
#include "scan/facts_column.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace treeclip::scan {
namespace {

using platform::FileFacts;

FileFacts factsNumbered(std::size_t n) {
  return FileFacts{n * 3 + 1, static_cast<std::int64_t>(n) - 5};
}

void expectSame(const FactsColumn& column, const std::vector<FileFacts>& oracle) {
  ASSERT_EQ(column.size(), oracle.size());
  ASSERT_EQ(column.empty(), oracle.empty());
  for (std::size_t i = 0; i < oracle.size(); ++i) {
    if (column[i].size != oracle[i].size || column[i].modified != oracle[i].modified) {
      FAIL() << "at " << i << " of " << oracle.size();
    }
  }
}

// Sizes around the block of 4096 facts, and more than one block.
constexpr std::size_t kSizes[] = {0, 1, 4095, 4096, 4097, 9000};

TEST(FactsColumn, JoinedColumnsReadAsOneArrayInTheirOrder) {
  for (const std::size_t own : kSizes) {
    SCOPED_TRACE(own);
    FactsColumn column;
    std::vector<FileFacts> oracle;
    for (std::size_t i = 0; i < own; ++i) {
      column.push_back(factsNumbered(oracle.size()));
      oracle.push_back(factsNumbered(oracle.size()));
    }
    // Columns of every size, one of them itself joined from two, and one
    // grown with facts not known.
    std::vector<FactsColumn> others(std::size(kSizes) + 2);
    std::vector<FileFacts> expected = oracle;
    std::size_t next = own;
    for (std::size_t k = 0; k < std::size(kSizes); ++k) {
      for (std::size_t i = 0; i < kSizes[k]; ++i) {
        others[k].push_back(factsNumbered(next));
        expected.push_back(factsNumbered(next++));
      }
    }
    FactsColumn tail;
    for (std::size_t i = 0; i < 5000; ++i) {
      (i < 100 ? others[std::size(kSizes)] : tail).push_back(factsNumbered(next));
      expected.push_back(factsNumbered(next++));
    }
    others[std::size(kSizes)].append(std::move(tail));
    others.back().growTo(4100);
    expected.resize(expected.size() + 4100);
    std::size_t runs = 0;
    for (const FactsColumn& other : others) runs += other.runCount();
    column.reserveRuns(runs);
    for (FactsColumn& other : others) {
      column.append(std::move(other));
      EXPECT_TRUE(other.empty());
    }
    expectSame(column, expected);
    // What is added after the join goes after it.
    column.push_back(factsNumbered(7));
    expected.push_back(factsNumbered(7));
    expectSame(column, expected);
    // Writing through an index changes that element only.
    column[expected.size() / 2] = factsNumbered(11);
    expected[expected.size() / 2] = factsNumbered(11);
    expectSame(column, expected);
  }
}

TEST(FactsColumn, ShrinkingGivesBackTheColumnItWasAtThatSize) {
  FactsColumn joined;
  std::vector<FileFacts> oracle;
  for (const std::size_t size : kSizes) {
    FactsColumn part;
    for (std::size_t i = 0; i < size; ++i) {
      part.push_back(factsNumbered(oracle.size()));
      oracle.push_back(factsNumbered(oracle.size()));
    }
    joined.reserveRuns(part.runCount());
    joined.append(std::move(part));
  }
  for (const std::size_t to :
       {oracle.size(), oracle.size() - 1, std::size_t{17196}, std::size_t{13097}, std::size_t{4097},
        std::size_t{4096}, std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(to);
    joined.shrinkTo(to);
    oracle.resize(to);
    expectSame(joined, oracle);
    // It grows again from there as a column of that size would.
    joined.push_back(factsNumbered(99));
    joined.growTo(to + 3);
    expectSame(joined, [&] {
      std::vector<FileFacts> grown = oracle;
      grown.push_back(factsNumbered(99));
      grown.resize(to + 3);
      return grown;
    }());
    joined.shrinkTo(to);
  }
  EXPECT_TRUE(joined.empty());
  EXPECT_EQ(joined.runCount(), 0u);
}

}  // namespace
}  // namespace treeclip::scan
