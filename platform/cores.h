// How many cores this process may run on. Any thread.
#pragma once

namespace treeclip::platform {

// The cores the process is allowed to run on (its CPU affinity, so `taskset`
// and container CPU sets are honoured), at least one. The standard library's
// hardware_concurrency() counts every core of the machine instead: under
// `taskset -c 0,1` on 15 cores it says 15, and the sort then split its work
// fifteen ways on two cores, so `taskset` did not stand for a smaller machine.
unsigned usableCores();

}  // namespace treeclip::platform
