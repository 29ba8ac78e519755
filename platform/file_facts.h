// What the walk can tell of a file beside its name, when asked: its size and
// when it was last written, of the link's target for a link. Plain values;
// any thread. The local-time text of a time is an OS call (localTimeText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace treeclip::platform {

struct FileFacts {
  // kUnknownSize: the file vanished or could not be asked; modified then
  // means nothing.
  static constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t size = kUnknownSize;
  std::int64_t modified = 0;  // seconds since 1970-01-01 00:00 UTC

  bool known() const { return size != kUnknownSize; }
};

// The text of seconds since 1970-01-01 00:00 UTC as local time in the form
// "2026-12-25 10:31:05", written to out (at least kLocalTimeTextMax bytes);
// returns its length, 0 when the system cannot convert it (a year it cannot
// hold). Any thread.
inline constexpr std::size_t kLocalTimeTextMax = 32;
std::size_t localTimeText(std::int64_t seconds, char* out);

}  // namespace treeclip::platform
