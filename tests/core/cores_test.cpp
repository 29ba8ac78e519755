// The cores a process may use, against the affinity masks set here: each
// case runs on a thread of its own, whose mask is narrowed to the first k
// cores it was allowed, so the rest of the test binary keeps its cores.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "platform/cores.h"

namespace treeclip::platform {
namespace {

std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

TEST(Cores, FollowTheAffinityMaskNotTheMachine) {
  const std::vector<int> cpus = allowedCpus();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(usableCores(), cpus.size());
  for (const std::size_t k : {std::size_t{1}, std::size_t{2}, cpus.size()}) {
    if (k > cpus.size()) continue;
    unsigned seen = 0;
    bool narrowed = false;
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < k; ++i) CPU_SET(cpus[i], &set);
      narrowed = ::sched_setaffinity(0, sizeof set, &set) == 0;
      seen = usableCores();
    }).join();
    ASSERT_TRUE(narrowed) << k;
    EXPECT_EQ(seen, k) << k << " cores allowed";
  }
}

}  // namespace
}  // namespace treeclip::platform
