// Opening a file with its program, or a folder in the file manager, as the
// system's shell does when the user opens it there. Windows only. UI thread
// (the shell may show its own dialogs, owned by owner, an HWND).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace treeclip::platform {

// native is an absolute native path (platform/wide_windows.h). Empty when
// the shell opened it; otherwise the system's description of why not
// (UTF-8), for the window's error box.
std::optional<std::string> openWithShell(std::string_view native, std::uintptr_t owner);

}  // namespace treeclip::platform
