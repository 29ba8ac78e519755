// Whether the process may still take more address space. Where the system
// caps a process's address space (a limit on virtual memory), the allocation
// that fails may be any thread's, and a GUI toolkit does not survive one that
// fails while it paints: the thread that fills a large list asks first, and
// gives up while the others still have room. Any thread.
#pragma once

#include <cstddef>

namespace treeclip::platform {

// False only when the process is capped and could not map `bytes` more now;
// true when it is not capped, which costs one getrlimit.
bool addressSpaceLeft(std::size_t bytes);

}  // namespace treeclip::platform
