// Walking one chosen folder into a result list: names are decoded to text,
// each file becomes folder text + name. Runs on the caller's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "paths/path_rules.h"
#include "platform/tree_walker.h"
#include "scan/result_list.h"

namespace treeclip::scan {

struct ScanRoot {
  std::u16string text;  // as it is shown and copied; the trailing separator is added
  std::string native;   // the same folder in the platform's form, for opening
};

// A folder as the user chose it, on native bytes: a relative path is joined
// to cwd (itself absolute), then "." and ".." are removed as text (".." at
// the root stays at the root), repeated separators collapse and no trailing
// one remains except for a root itself. Links are not resolved, so the
// folder is shown by the name it was chosen by.
//
// In the Windows style "\" and "/" both separate and the result has "\"; a
// root is a drive ("C:\", letter upper-cased) or a share ("\\server\share\").
// "\x" is rooted at cwd's drive or share; "D:x" is relative to cwd when cwd
// is on D (the caller passes D's own current folder), to "D:\" otherwise;
// a "\\?\" or "\\?\UNC\" prefix is taken off.
std::string absoluteFolder(std::string_view path, std::string_view cwd,
                           paths::PathStyle style = paths::nativeStyle());

// Whether absoluteFolder() would not look at cwd for path: "/x"; "C:\x" or
// "\\server\share" in the Windows style.
bool isAbsoluteFolder(std::string_view path, paths::PathStyle style = paths::nativeStyle());

// The root of a search of a folder given in native form (the command line's
// FOLDER, the picker's answer): absoluteFolder()'s bytes for opening, and
// their text decoded exactly as the names below it are (control pictures,
// U+FFFD), with the trailing separator. The window and the command-line
// tool both make their root here, so both show and copy the same folder.
ScanRoot rootFromNative(std::string_view folder, std::string_view cwd = "/");

// A root known only as text, for folders whose text gives back their bytes
// (tests): a name with a control character or an invalid sequence cannot be
// reached this way; use rootFromNative().
ScanRoot rootFromText(std::u16string_view text);

// Adds every file below root to list (unsorted). Returns false when the
// chosen folder itself could not be opened. When the walk fails (the
// walker's std::system_error, std::bad_alloc), what was found is in list
// and the error is thrown on. When found is given, the files added are
// counted into it as the walk goes (relaxed, a folder or a few hundred files
// at a time, on the walk's threads) for others to read while it runs; once
// walkInto has returned or thrown, every file added has been counted.
bool walkInto(ResultList& list, const ScanRoot& root, platform::TreeWalker& walker,
              const std::atomic<bool>& stop, std::atomic<std::size_t>* found = nullptr);

}  // namespace treeclip::scan
