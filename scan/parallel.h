// Small helpers that spread work over a few threads and join them before
// returning. Used by the sort; callable from any one thread at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <vector>

#include "platform/cores.h"
#include "platform/threads.h"

namespace treeclip::scan {

// How many threads are worth starting for n items: at most `requested` (0:
// one per core the process may use) and never one for fewer than a few
// thousand items.
inline unsigned usefulThreadCount(unsigned requested, std::size_t n) {
  unsigned cores = requested != 0 ? requested : platform::usableCores();
  if (cores == 0) cores = 1;
  const std::size_t useful = n / 4096 + 1;
  return static_cast<unsigned>(std::min<std::size_t>(cores, useful));
}

// Runs job(k) for every k in [0, jobs), each on a thread of its own (job 0
// on the calling thread), and joins them. Every job is run: those the system
// has no thread for run on the calling thread after job 0. An exception in
// any job (say, memory ran out, or a stop thrown through a sort) is rethrown
// here once all threads have been joined.
template <typename Job>
void runInParallel(unsigned jobs, Job job) {
  platform::runOnThreads(jobs, job, [](unsigned) noexcept { return true; });
}

// Runs body(slice, first, last) on `slices` equal slices of [0, n), each on
// a thread of its own. True when every slice's body returned true.
template <typename Body>
bool forEachSlice(unsigned slices, std::size_t n, Body body) {
  std::atomic<bool> allDone{true};
  runInParallel(slices, [&](unsigned s) {
    if (!body(s, n * s / slices, n * (s + 1) / slices)) allDone = false;
  });
  return allDone;
}

// std::sort on one slice per thread, then merges neighbouring slices
// pairwise, the merges of one round in parallel.
template <typename It, typename Less>
void parallelSort(It begin, It end, unsigned threads, Less less) {
  const std::size_t n = static_cast<std::size_t>(std::distance(begin, end));
  if (threads <= 1 || n < 2) {
    std::sort(begin, end, less);
    return;
  }
  std::vector<std::size_t> bounds;
  for (unsigned s = 0; s <= threads; ++s) bounds.push_back(n * s / threads);
  forEachSlice(threads, n, [&](unsigned, std::size_t first, std::size_t last) {
    std::sort(begin + first, begin + last, less);
    return true;
  });
  while (bounds.size() > 2) {
    const auto merges = static_cast<unsigned>((bounds.size() - 1) / 2);
    runInParallel(merges, [&](unsigned k) {
      const std::size_t a = bounds[2 * k], b = bounds[2 * k + 1], c = bounds[2 * k + 2];
      std::inplace_merge(begin + a, begin + b, begin + c, less);
    });
    std::vector<std::size_t> merged;
    for (unsigned k = 0; k < merges; ++k) merged.push_back(bounds[2 * k]);
    if (bounds.size() % 2 == 0) merged.push_back(bounds[bounds.size() - 2]);
    merged.push_back(bounds.back());
    bounds.swap(merged);
  }
}

}  // namespace treeclip::scan
