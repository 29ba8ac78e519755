// The native path style of Windows builds.
#include "paths/path_rules.h"

namespace treeclip::paths {

PathStyle nativeStyle() { return PathStyle::Windows; }

}  // namespace treeclip::paths
