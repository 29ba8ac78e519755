// sched_getaffinity() with a set large enough for any machine: the fixed
// cpu_set_t holds 1,024 cores, and the call fails with EINVAL when the
// kernel's mask is larger, so the set grows until it fits.
#include <sched.h>

#include <cerrno>
#include <thread>

#include "platform/cores.h"

namespace treeclip::platform {

unsigned usableCores() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int result = ::sched_getaffinity(0, size, set);
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (result == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
    if (error != EINVAL) break;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1u;
}

}  // namespace treeclip::platform
