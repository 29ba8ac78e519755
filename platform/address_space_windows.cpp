#include "platform/address_space.h"

namespace treeclip::platform {

// Windows has no cap of that kind (a job's memory limit caps what the
// process commits, and the allocation that cannot commit fails as it is
// made), so there is nothing to ask.
bool addressSpaceLeft(std::size_t) { return true; }

}  // namespace treeclip::platform
