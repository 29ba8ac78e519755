// How many cores this process may run on. Any thread.
#pragma once

namespace treeclip::platform {

// The cores the calling thread may run on, at least one: its CPU affinity,
// which every thread inherits from whoever started the process, so `taskset`
// and container CPU sets are honoured. The standard library's
// hardware_concurrency() counts every core of the machine instead: under
// `taskset -c 0,1` on 15 cores it says 15, and the sort then split its work
// fifteen ways on two cores, so `taskset` did not stand for a smaller machine.
unsigned usableCores();

}  // namespace treeclip::platform
