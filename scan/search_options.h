// The user's choices that make one search: part of what is searched, so a
// change of any of them asks for a new search. Given to the worker at its
// start and kept by the session with the list it shows; copied freely, read
// on any thread (the filter is shared and never changed).
#pragma once

#include <memory>

#include "scan/name_filter.h"
#include "scan/walk.h"

namespace treeclip::scan {

struct SearchOptions {
  // The names the walk keeps; null: every name, and no filtering at all.
  std::shared_ptr<const NameFilter> names;
  bool numeric = false;  // digits sort as numbers (platform::CollatorOptions)
  WalkOptions walk;      // what the walk gathers besides the names (its names aside)
};

}  // namespace treeclip::scan
