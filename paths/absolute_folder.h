// A chosen folder made absolute as text: pure rules on native bytes (the
// text the user typed or the picker gave), in the two path styles, without
// asking the system anything; links are not resolved, so a folder is shown
// by the name it was chosen by. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "paths/path_rules.h"

namespace treeclip::paths {

// A relative path is joined to cwd (itself absolute), then "." and ".." are
// removed as text (".." at the root stays at the root), repeated separators
// collapse and no trailing one remains except for a root itself.
//
// In the Windows style "\" and "/" both separate and the result has "\"; a
// root is a drive ("C:\", letter upper-cased) or a share ("\\server\share\").
// "\x" is rooted at cwd's drive or share; "D:x" is relative to cwd when cwd
// is on D (the caller passes D's own current folder), to "D:\" otherwise;
// a "\\?\" or "\\?\UNC\" prefix is taken off.
std::string absoluteFolder(std::string_view path, std::string_view cwd,
                           PathStyle style = nativeStyle());

// Whether absoluteFolder() would not look at cwd for path: "/x"; "C:\x" or
// "\\server\share" in the Windows style.
bool isAbsoluteFolder(std::string_view path, PathStyle style = nativeStyle());

}  // namespace treeclip::paths
