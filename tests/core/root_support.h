// Roots for tests that name their folder as text. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/names.h"
#include "scan/scan_root.h"

namespace treeclip::testing {

// A root known only as text, for folders whose text gives back their bytes:
// a name with a control character or an invalid sequence cannot be reached
// this way; use scan::rootFromNative().
inline scan::ScanRoot rootFromText(std::u16string_view text) {
  return scan::ScanRoot{std::u16string(text), platform::encodePath(text), {}};
}

}  // namespace treeclip::testing
