// Small helpers that spread work over a few threads and join them before
// returning. Used by the sort; callable from any one thread at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace treeclip::scan {

// How many threads are worth starting for n items: at most `requested` (0:
// one per core) and never one for fewer than a few thousand items.
inline unsigned workerCount(unsigned requested, std::size_t n) {
  unsigned cores = requested != 0 ? requested : std::thread::hardware_concurrency();
  if (cores == 0) cores = 1;
  const std::size_t useful = n / 4096 + 1;
  return static_cast<unsigned>(std::min<std::size_t>(cores, useful));
}

// Runs body(worker, first, last) on `workers` equal slices of [0, n), the
// first on the calling thread. True when every slice's body returned true.
// An exception in any slice (say, memory ran out) is rethrown here once all
// threads have been joined.
template <typename Body>
bool forEachSlice(unsigned workers, std::size_t n, Body body) {
  std::atomic<bool> allDone{true};
  std::vector<std::exception_ptr> errors(workers);
  const auto run = [&](unsigned w) {
    try {
      const std::size_t first = n * w / workers;
      const std::size_t last = n * (w + 1) / workers;
      if (!body(w, first, last)) allDone = false;
    } catch (...) {
      errors[w] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(run, w);
  run(0);
  for (auto& t : threads) t.join();
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  return allDone;
}

// std::sort on slices in parallel, then merges neighbouring slices pairwise.
template <typename It, typename Less>
void parallelSort(It begin, It end, unsigned workers, Less less) {
  const std::size_t n = static_cast<std::size_t>(std::distance(begin, end));
  if (workers <= 1 || n < 2) {
    std::sort(begin, end, less);
    return;
  }
  std::vector<std::size_t> bounds;
  for (unsigned w = 0; w <= workers; ++w) bounds.push_back(n * w / workers);
  forEachSlice(workers, n, [&](unsigned, std::size_t first, std::size_t last) {
    std::sort(begin + first, begin + last, less);
    return true;
  });
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
      const std::size_t a = bounds[i], b = bounds[i + 1], c = bounds[i + 2];
      threads.emplace_back([=] { std::inplace_merge(begin + a, begin + b, begin + c, less); });
      merged.push_back(a);
    }
    if (bounds.size() % 2 == 0) merged.push_back(bounds[bounds.size() - 2]);
    merged.push_back(bounds.back());
    for (auto& t : threads) t.join();
    bounds.swap(merged);
  }
}

}  // namespace treeclip::scan
