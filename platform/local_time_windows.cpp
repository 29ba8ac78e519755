// Local time as the system has it for that date (its daylight-saving rule
// then, not now's): SystemTimeToTzSpecificLocalTime.
#include <windows.h>

#include <cstdio>

#include "platform/file_facts.h"

namespace treeclip::platform {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

}  // namespace

std::size_t localTimeText(std::int64_t seconds, char* out) {
  // Checked before the arithmetic so that neither the product nor the sum can overflow: the lowest
  // accepted value, -11644473600, lands on tick 0, the start of 1601.
  if (seconds < -kUnixEpochTicks / kTicksPerSecond ||
      seconds > (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond) {
    return 0;
  }
  // Second 0 becomes tick 116444736000000000, and second 1 lies 10000000 ticks after it.
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kUnixEpochTicks);
  FILETIME file;
  file.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  file.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc;
  SYSTEMTIME local;
  // The zone conversion takes broken-down UTC, hence the two steps; the null zone means the
  // system's current one.
  if (!::FileTimeToSystemTime(&file, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return 0;
  }
  // A five-digit year would break the fixed 19-character form.
  if (local.wYear > 9999) return 0;
  const int length =
      std::snprintf(out, kLocalTimeTextMax, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{local.wYear},
                    unsigned{local.wMonth}, unsigned{local.wDay}, unsigned{local.wHour},
                    unsigned{local.wMinute}, unsigned{local.wSecond});
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace treeclip::platform
