// The system's error numbers (errno on POSIX, GetLastError on Windows) as
// the program reports and judges them, so the window and the command-line
// tool give the same words and draw the same line between a folder that
// cannot be read and a system that has run out. Stateless; any thread.
#pragma once

#include <string>

namespace treeclip::platform {

// The system's description of an error number, for messages.
std::string errorText(int error);

// Whether an error number means the process or the system has run out of
// descriptors or kernel memory, as opposed to a folder that cannot be read:
// such a failure must never be taken for an unreadable folder.
bool isShortage(int error);

// Whether an error number from opening a path means there is nothing by
// that name: it, or a folder on its way, does not exist.
bool isMissing(int error);

}  // namespace treeclip::platform
