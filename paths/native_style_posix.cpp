// The native path style of POSIX builds; the Windows build links its own
// file in place of this one.
#include "paths/path_rules.h"

namespace treeclip::paths {

PathStyle nativeStyle() { return PathStyle::Posix; }

}  // namespace treeclip::paths
