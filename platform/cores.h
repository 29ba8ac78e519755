// How many cores this process may run on. Any thread.
#pragma once

namespace treeclip::platform {

// The cores the calling thread may run on, at least one: its CPU affinity,
// which every thread inherits from whoever started the process, so `taskset`
// and container CPU sets are honoured and stand for a smaller machine. The
// standard library's hardware_concurrency() counts every core of the
// machine instead (bench/README.md, "Walk").
unsigned usableCores();

}  // namespace treeclip::platform
