// The process's affinity mask: `start /affinity` and job objects limit it
// as taskset does on POSIX. A process in more than one processor group sees
// only its own group here, which is what its threads start in.
#include <windows.h>

#include <bitset>
#include <thread>

#include "platform/cores.h"

namespace treeclip::platform {

unsigned usableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1u;
}

}  // namespace treeclip::platform
