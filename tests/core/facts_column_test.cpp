// The facts column against a plain vector: sizes on both sides of its block
// boundaries, columns joined in any mix of empty and full, shrinking back to
// any size, and put in a new order either way.
#include "scan/facts_column.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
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

// A column of `count` more facts, numbered on from the oracle's, joined to
// column as a run of its own.
void appendRun(FactsColumn& column, std::vector<FileFacts>& oracle, std::size_t count) {
  FactsColumn run;
  for (std::size_t i = 0; i < count; ++i) {
    run.push_back(factsNumbered(oracle.size()));
    oracle.push_back(factsNumbered(oracle.size()));
  }
  column.reserveRuns(run.runCount());
  column.append(std::move(run));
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
  for (const std::size_t size : kSizes) appendRun(joined, oracle, size);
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

// Orders of every shape the cycle walk meets: fixed points only, cycles of
// two, one cycle through everything, and a shuffle's mix; each on a column
// joined from runs that do not end on block boundaries.
TEST(FactsColumn, EitherReorderingGivesWhatAVectorGives) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4097}, std::size_t{13000}}) {
    std::vector<std::vector<std::size_t>> orders(4, std::vector<std::size_t>(size));
    std::iota(orders[0].begin(), orders[0].end(), 0);
    for (std::size_t k = 0; k < size; ++k) {
      orders[1][k] = size - 1 - k;
      orders[2][k] = (k + 1) % size;
    }
    orders[3] = orders[0];
    std::shuffle(orders[3].begin(), orders[3].end(), std::mt19937(7));
    for (std::size_t shape = 0; shape < orders.size(); ++shape) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", order " << shape);
      const std::vector<std::size_t>& order = orders[shape];
      FactsColumn column;
      std::vector<FileFacts> oracle;
      appendRun(column, oracle, size / 3);
      appendRun(column, oracle, size - size / 3);
      std::vector<FileFacts> expected(size);
      for (std::size_t k = 0; k < size; ++k) expected[k] = oracle[order[k]];
      const auto from = [&](std::size_t k) { return order[k]; };
      for (const unsigned threads : {1u, 3u}) {
        expectSame(column.gathered(from, threads), expected);
        expectSame(column, oracle);  // the source is left as it was
      }
      std::vector<bool> placed(size);
      column.permuteInPlace(from, placed);
      expectSame(column, expected);
    }
  }
}

}  // namespace
}  // namespace treeclip::scan
