// Filling a result list from full paths, as tests write their cases: the
// product adds a folder once and then its files; this splits each path by
// the list's style and finds or adds its folder. The fuzz targets' helper
// serves both, since fuzz/ may not include tests/. Same threading rule as
// the list.
#pragma once

#include "fuzz/fuzz_list.h"

namespace treeclip::testing {

using fuzz::addPath;

}  // namespace treeclip::testing
