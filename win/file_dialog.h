// What the system's file dialogs (IFileOpenDialog, IFileSaveDialog) share:
// showing one and reading the file-system path it was closed with. UI
// thread only, as the dialogs.
#pragma once

#include <shobjidl.h>

#include <optional>
#include <string>

#include "win/com_pointer.h"

namespace treeclip::win {

// Shows the dialog over owner; the path chosen, or nothing when the user
// cancelled or the choice is no file-system path.
inline std::optional<std::wstring> showForPath(IFileDialog& dialog, HWND owner) {
  if (FAILED(dialog.Show(owner))) return std::nullopt;  // cancelled, too
  ComPointer<IShellItem> item;
  if (FAILED(dialog.GetResult(item.out())) || !item) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    return std::nullopt;
  }
  std::wstring chosen(path);
  CoTaskMemFree(path);
  return chosen;
}

}  // namespace treeclip::win
