// The pattern fields of a window turned into the walk's filter. Patterns
// are separated by ";" in a field, the spaces around each are dropped and
// empty ones skipped, so "*.jpg; *.png;" is two patterns. Pure; any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/name_filter.h"

namespace treeclip::session {

std::vector<std::u16string> splitPatterns(std::u16string_view field);

// Null when neither field holds a pattern, so a search without patterns
// filters nothing at all. Throws scan::BadPattern for the first pattern that
// cannot be compiled, exclude's before include's.
std::shared_ptr<const scan::NameFilter> compilePatterns(std::u16string_view include,
                                                        std::u16string_view exclude);

}  // namespace treeclip::session
