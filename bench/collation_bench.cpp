// Cost of one sort key and of one name decoding, on paths shaped like those
// of a large tree (about 60 UTF-16 units). The search computes a key per
// file, one collator clone per thread, so the per-key time times a million
// over the thread count is what sorting adds to a search.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "platform/collation.h"
#include "platform/names.h"

namespace {

using treeclip::platform::Collator;

std::vector<std::u16string> samplePaths(bool hyphens) {
  std::vector<std::u16string> paths;
  for (int i = 0; i < 1000; ++i) {
    std::u16string path = u"/home/user/projects/treeclip-data/level";
    path += static_cast<char16_t>(u'a' + i % 26);
    path += u"/folder_";
    path += std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    path += hyphens ? u"/report-final-" : u"/report_final_";
    path += std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    path += u"00123.txt";
    paths.push_back(path);
  }
  return paths;
}

void sortKey(benchmark::State& state, const char* locale, bool hyphens) {
  const auto collator = Collator::forLocale(locale);
  const auto paths = samplePaths(hyphens);
  std::array<std::uint8_t, 512> buf;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(collator->sortKey(paths[i], buf.data(), buf.size()));
    benchmark::ClobberMemory();
    if (++i == paths.size()) i = 0;
  }
  state.counters["units"] =
      benchmark::Counter(static_cast<double>(paths[0].size()), benchmark::Counter::kAvgThreads);
  state.counters["keyBytes"] = benchmark::Counter(
      static_cast<double>(collator->sortKey(paths[0]).size()), benchmark::Counter::kAvgThreads);
}

// The whole keys of a sort's ties, one after another into one buffer, as
// the sort writes them: through keyInto, against the same calls made by
// hand into a buffer sized once.
void tieKeys(benchmark::State& state, bool throughKeyInto) {
  const auto collator = Collator::forLocale("ja_JP.UTF-8");
  const auto paths = samplePaths(true);
  std::vector<std::uint8_t> keys;
  std::vector<std::uint8_t> fixed(paths.size() * 512);
  for (auto _ : state) {
    keys.clear();
    std::size_t at = 0;
    for (const auto& path : paths) {
      at += throughKeyInto ? treeclip::platform::keyInto(*collator, path, keys, keys.size())
                           : collator->sortKey(path, fixed.data() + at, 512);
    }
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}

void decodeName(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& path : samplePaths(true)) names.push_back(treeclip::platform::encodePath(path));
  std::u16string out;
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    treeclip::platform::appendDecodedName(names[i], out);
    benchmark::DoNotOptimize(out.data());
    if (++i == names.size()) i = 0;
  }
}

}  // namespace

BENCHMARK_CAPTURE(sortKey, root_plain, "", false);
BENCHMARK_CAPTURE(sortKey, root_hyphens, "", true);
BENCHMARK_CAPTURE(sortKey, de_hyphens, "de_DE.UTF-8", true);
BENCHMARK_CAPTURE(sortKey, ja_hyphens, "ja_JP.UTF-8", true);
// Each thread opens its own collator, as each sorting thread has its clone.
BENCHMARK_CAPTURE(sortKey, root_hyphens, "", true)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK_CAPTURE(tieKeys, keyInto, true);
BENCHMARK_CAPTURE(tieKeys, by_hand, false);
BENCHMARK(decodeName);

BENCHMARK_MAIN();
