// The sizes and times of a result list's files (platform::FileFacts), one for
// each entry, in the entries' order. Owned by its ResultList and used as the
// list is: no locking of its own.
//
// Kept in fixed blocks rather than one array, so that filling it during a
// walk never holds the facts twice (an array growing by reallocation does,
// for a moment, at up to three times its size), and so that joining the
// walk threads' columns moves their blocks instead of copying them. Each
// joined column stays a run of its own blocks, so a look-up finds its run
// among the few the walk threads made, then its block by a shift.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/file_facts.h"
#include "scan/parallel.h"

namespace treeclip::scan {

class FactsColumn {
 public:
  FactsColumn() = default;
  FactsColumn(FactsColumn&&) noexcept = default;
  FactsColumn& operator=(FactsColumn&&) noexcept = default;
  FactsColumn(const FactsColumn&) = delete;
  FactsColumn& operator=(const FactsColumn&) = delete;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  platform::FileFacts& operator[](std::size_t i) { return slot(i); }
  const platform::FileFacts& operator[](std::size_t i) const {
    return const_cast<FactsColumn&>(*this).slot(i);
  }

  // Throws std::bad_alloc and leaves the column as it was.
  void push_back(const platform::FileFacts& facts);
  // Facts not known, up to size n (n >= size()); as push_back on failure.
  void growTo(std::size_t n);
  // Back to size n (n <= size()), as it was when it had n: never throws.
  void shrinkTo(std::size_t n) noexcept;

  // The runs the column is kept in (what append() takes from it).
  std::size_t runCount() const { return runs_.size(); }
  // Room for this many more runs, so that append() of columns holding that
  // many in all allocates nothing; throws std::bad_alloc.
  void reserveRuns(std::size_t more);
  // other's facts follow this column's, without being copied; other ends
  // empty. Does not allocate after reserveRuns(), and then never throws.
  void append(FactsColumn&& other);

  void clear() noexcept;

  // The column put in a new order: fact k becomes fact from(k), for `from` a
  // permutation of [0, size()).
  //
  // gathered(): a new column, filled by `threads` threads; this one is
  // unchanged. Throws std::bad_alloc.
  template <typename From>
  FactsColumn gathered(From from, unsigned threads) const;
  // In place, on this thread, along the permutation's cycles: for when there
  // is no room for a second column. `placed` holds size() bits, all false,
  // taken beforehand so that this step cannot fail.
  template <typename From>
  void permuteInPlace(From from, std::vector<bool>& placed) noexcept;

 private:
  static constexpr std::size_t kBlockShift = 12;
  static constexpr std::size_t kBlockFacts = std::size_t{1} << kBlockShift;

  // Facts first .. first + count - 1, in its blocks from the start; only the
  // last run grows.
  struct Run {
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<std::unique_ptr<platform::FileFacts[]>> blocks;
  };

  platform::FileFacts& slot(std::size_t i);
  // Room in the last run for one more; throws std::bad_alloc.
  void makeRoom();
  // Size n, for an empty column, its slots left unwritten: for gathered(),
  // which writes every one before the column is read. Throws
  // std::bad_alloc and leaves the column empty.
  void allocateUnwritten(std::size_t n);

  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

template <typename From>
FactsColumn FactsColumn::gathered(From from, unsigned threads) const {
  FactsColumn ordered;
  ordered.allocateUnwritten(size_);
  forEachSlice(threads, size_, [&](unsigned, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) ordered[k] = (*this)[from(k)];
    return true;
  });
  return ordered;
}

template <typename From>
void FactsColumn::permuteInPlace(From from, std::vector<bool>& placed) noexcept {
  for (std::size_t start = 0; start < size_; ++start) {
    if (placed[start]) continue;
    const platform::FileFacts first = slot(start);
    std::size_t k = start;
    for (;;) {
      placed[k] = true;
      const std::size_t next = from(k);
      if (next == start) {
        slot(k) = first;
        break;
      }
      slot(k) = slot(next);
      k = next;
    }
  }
}

}  // namespace treeclip::scan
