// Walking one chosen folder into a result list: names are decoded to text,
// each file becomes folder text + name. Runs on the caller's thread.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/tree_walker.h"
#include "scan/result_list.h"
#include "scan/scan_root.h"

namespace treeclip::scan {

class NameFilter;

// What a walk gathers and leaves out beside the names; the defaults gather
// nothing more and keep every name.
struct WalkOptions {
  // Each file's size and time, into the list's side array
  // (ResultList::factsOf); asked of the system only when set.
  bool fileFacts = false;
  // The names the walk keeps (borrowed for the walk); null: every name, and
  // no filtering at all.
  const NameFilter* names = nullptr;
};

// Adds every file below root to list (unsorted), from the folder root holds
// open (which the walk takes over) or else by its path. Returns false when
// the chosen folder itself could not be opened. When the walk fails (the
// walker's std::system_error, std::bad_alloc), what was found is in list
// and the error is thrown on. When found is given, the files added are
// counted into it as the walk goes (relaxed, a folder or a few hundred files
// at a time, on the walk's threads) for others to read while it runs; once
// walkInto has returned or thrown, every file added has been counted.
// With a filter, only the names it keeps are walked and listed; leftOut,
// when given, is set to how many files the walk saw and the filter left out
// (none below a folder it left out: those are never read).
bool walkInto(ResultList& list, const ScanRoot& root, platform::TreeWalker& walker,
              const std::atomic<bool>& stop, std::atomic<std::size_t>* found = nullptr,
              const WalkOptions& options = {}, std::size_t* leftOut = nullptr);

}  // namespace treeclip::scan
