#include "platform/allocator.h"

namespace treeclip::platform {

// The Windows heap already maps every block past half a MiB on its own and
// frees it back to the system.
void keepLargeBlocksApart() {}

}  // namespace treeclip::platform
