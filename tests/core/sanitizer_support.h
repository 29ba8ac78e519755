// What the sanitizer builds cannot test: an address-space limit means
// nothing to a process whose sanitizer reserves terabytes of shadow memory,
// so tests under such a limit skip themselves there; and the address space a
// test's process holds, which such a limit is set above. POSIX tests.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace treeclip::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kAddressSpaceLimitWorks = false;
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif

inline std::size_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace treeclip::testing
