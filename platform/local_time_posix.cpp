/*
 * Turns seconds into fixed-width local date and time text through localtime_r, returning 0 when a
 * step cannot represent the value.
 */
#include <time.h>

#include <cstdio>

#include "platform/file_facts.h"

namespace treeclip::platform {

std::size_t localTimeText(std::int64_t seconds, char* out) {
  const auto time = static_cast<time_t>(seconds);
  // A 32-bit time_t cannot hold 2147483648; comparing after the cast refuses it rather than
  // printing another date.
  if (static_cast<std::int64_t>(time) != seconds) return 0;
  struct tm local;
  if (::localtime_r(&time, &local) == nullptr) return 0;
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 0 || year > 9999) return 0;
  const int length =
      std::snprintf(out, kLocalTimeTextMax, "%04lld-%02d-%02d %02d:%02d:%02d", year,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace treeclip::platform
