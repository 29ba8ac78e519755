// Invariant checks, for this layer and the ones above it (the walker's
// descriptors and frames, the visitors' folder stacks, the status of a
// worker's UI step). They are on in builds that look for faults: CMake
// defines TREECLIP_CHECKS for Debug builds and whenever a sanitizer is on,
// so the sanitizer runs catch logic faults too. Elsewhere a check compiles
// to nothing and its condition is not evaluated, so a check costs a release
// build nothing and may be as slow as it needs to be.
//
// A failed check prints its condition and place to stderr and aborts: a
// broken invariant is a fault in this program, never a state to carry on
// from, and nothing is unwound (a check may sit in a destructor). Any thread
// may check. Not <cassert>: the sanitizer builds are optimised with NDEBUG.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace treeclip::platform {

[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: broken invariant: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace treeclip::platform

#if defined(TREECLIP_CHECKS) && TREECLIP_CHECKS
#define TREECLIP_CHECK(condition)     \
  ((condition) ? static_cast<void>(0) \
               : ::treeclip::platform::checkFailed(#condition, __FILE__, __LINE__))
#else
// Unevaluated, but the names in it still count as used.
#define TREECLIP_CHECK(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
