// Walking one chosen folder into a result list: names are decoded to text,
// each file becomes folder text + name. Runs on the caller's thread.
#pragma once

#include <atomic>
#include <string>

#include "platform/tree_walker.h"
#include "scan/result_list.h"

namespace treeclip::scan {

struct ScanRoot {
  std::u16string text;  // as the user chose it; the trailing separator is added
  std::string native;   // the same folder in the platform's form, for opening
};

// The root as the folder picker gives it: native form from its text.
ScanRoot rootFromText(std::u16string_view text);

// Adds every file below root to list (unsorted). Returns false when the
// chosen folder itself could not be opened.
bool walkInto(ResultList& list, const ScanRoot& root, platform::TreeWalker& walker,
              const std::atomic<bool>& stop);

}  // namespace treeclip::scan
