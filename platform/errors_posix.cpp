#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace treeclip::platform {

std::string errorText(int error) { return std::strerror(error); }

bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// ENOTDIR: a name on the way is not a folder, so there is no such path.
bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace treeclip::platform
