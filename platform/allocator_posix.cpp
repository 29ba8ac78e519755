#include "platform/allocator.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace treeclip::platform {

// glibc maps large blocks on their own, but raises the size that counts as
// large to that of every such block freed, and the size it trims the heap
// at with it: after a walk thread's list grew and was joined, the blocks of
// the sort's threads came from their heaps, stayed there freed, and the
// peak of a search on many cores held them beside the blocks made later.
// A fixed size keeps the mapping, and the handing back, for every large
// block.
void keepLargeBlocksApart() {
#if defined(M_MMAP_THRESHOLD)
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace treeclip::platform
