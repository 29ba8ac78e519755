// What the sanitizer builds cannot test: an address-space limit means
// nothing to a process whose sanitizer reserves terabytes of shadow memory,
// so tests under such a limit skip themselves there. For any test.
#pragma once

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

}  // namespace treeclip::testing
