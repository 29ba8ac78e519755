/*
 * Keeps facts in runs of fixed blocks and finds one by its run, then its block. The runs stay
 * contiguous: each starts where the one before ends, and the last ends at size_. push_back()
 * relies on makeRoom() for the slot and then raises both counts; append() shifts starts and
 * shrinkTo() cuts from the end, so the rule holds.
 */
#include "scan/facts_column.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace treeclip::scan {

platform::FileFacts& FactsColumn::slot(std::size_t i) {
  auto run = runs_.begin();
  if (runs_.size() > 1) {
    // upper_bound() gives the first run that starts after i, so the run before it holds i. With
    // runs starting at 0 and 5000, i = 9100 is offset 4100 of the second: block 1, slot 4.
    run = std::prev(std::upper_bound(runs_.begin(), runs_.end(), i,
                                     [](std::size_t at, const Run& r) { return at < r.first; }));
  }
  const std::size_t offset = i - run->first;
  return run->blocks[offset >> kBlockShift][offset & (kBlockFacts - 1)];
}

void FactsColumn::makeRoom() {
  const bool newRun = runs_.empty();
  if (newRun) runs_.push_back(Run{size_, 0, {}});
  Run& run = runs_.back();
  if (run.count < run.blocks.size() * kBlockFacts) return;
  try {
    // Blocks are left uninitialised: growTo() and push_back() write each
    // slot before it counts.
    run.blocks.push_back(std::make_unique_for_overwrite<platform::FileFacts[]>(kBlockFacts));
  } catch (...) {
    // A run added just for this block must not stay behind empty.
    if (newRun) runs_.pop_back();
    throw;
  }
}

void FactsColumn::push_back(const platform::FileFacts& facts) {
  makeRoom();
  Run& run = runs_.back();
  const std::size_t offset = run.count;
  run.blocks[offset >> kBlockShift][offset & (kBlockFacts - 1)] = facts;
  ++run.count;
  ++size_;
}

void FactsColumn::growTo(std::size_t n) {
  const std::size_t before = size_;
  try {
    while (size_ < n) push_back(platform::FileFacts{});
  } catch (...) {
    shrinkTo(before);
    throw;
  }
}

void FactsColumn::allocateUnwritten(std::size_t n) {
  if (n == 0) return;
  Run run{0, n, {}};
  run.blocks.reserve((n + kBlockFacts - 1) / kBlockFacts);
  while (run.blocks.size() * kBlockFacts < n) {
    run.blocks.push_back(std::make_unique_for_overwrite<platform::FileFacts[]>(kBlockFacts));
  }
  // Attached only once all its blocks exist, so a failed allocation changes nothing here.
  runs_.push_back(std::move(run));
  size_ = n;
}

void FactsColumn::shrinkTo(std::size_t n) noexcept {
  while (!runs_.empty() && runs_.back().first >= n) {
    runs_.pop_back();
  }
  if (!runs_.empty()) {
    Run& run = runs_.back();
    // The loop above leaves first < n, so the subtraction cannot wrap. Cutting a run of 9000 to
    // 5000 keeps (5000 + 4095) / 4096 = 2 of its 3 blocks.
    run.count = std::min(run.count, n - run.first);
    const std::size_t blocks = (run.count + kBlockFacts - 1) / kBlockFacts;
    while (run.blocks.size() > blocks) run.blocks.pop_back();
    if (run.count == 0) runs_.pop_back();
  }
  size_ = std::min(size_, n);
}

void FactsColumn::reserveRuns(std::size_t more) { runs_.reserve(runs_.size() + more); }

void FactsColumn::append(FactsColumn&& other) {
  for (Run& run : other.runs_) {
    run.first += size_;
    runs_.push_back(std::move(run));
  }
  size_ += other.size_;
  other.runs_.clear();
  other.size_ = 0;
}

void FactsColumn::clear() noexcept {
  // Unlike runs_.clear(), the swap also frees the vector's own storage.
  std::vector<Run>().swap(runs_);
  size_ = 0;
}

}  // namespace treeclip::scan
