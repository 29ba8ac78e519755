// How the process's heap hands memory back to the system. A search builds
// large blocks that live for one phase (a walk thread's list, a sort
// thread's table of names) and then larger ones that live to the end; what
// the first leave behind must not still count when the second are made.
// From main(), before any other thread starts.
#pragma once

namespace treeclip::platform {

// Blocks from a quarter of a MiB up are mapped from the system on their own
// and go back to it when freed.
void keepLargeBlocksApart();

}  // namespace treeclip::platform
