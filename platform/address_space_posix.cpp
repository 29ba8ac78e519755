#include <sys/mman.h>
#include <sys/resource.h>

#include "platform/address_space.h"

namespace treeclip::platform {

bool addressSpaceLeft(std::size_t bytes) {
  // The cap may be lowered or lifted while the process runs.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  // A mapping nobody may touch counts against the cap and against nothing
  // else: no memory is committed for it.
  void* probe =
      ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, bytes);
  return true;
}

}  // namespace treeclip::platform
