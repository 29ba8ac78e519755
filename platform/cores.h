// How many cores this process may run on. Any thread.
#pragma once

namespace treeclip::platform {

// The cores the process is allowed to run on (its CPU affinity, so `taskset`
// and container CPU sets are honoured), at least one. The standard library's
// hardware_concurrency() counts every core of the machine instead: under
// `taskset -c 0,1` on 15 cores it says 15, and the walk and the sort then
// started 8 and 15 threads on two cores.
unsigned usableCores();

}  // namespace treeclip::platform
