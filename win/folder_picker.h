// The folder picker behind a small interface, so tests answer it with a path
// or a cancel. UI thread only (COM apartment-threaded there); owned by
// whoever creates the window.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace treeclip::win {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Modal, owned by owner. The chosen folder's path in native form, or
  // nothing when the user cancels.
  virtual std::optional<std::string> pickFolder(HWND owner) = 0;
};

// The system's folder dialog: folders only, file-system ones, links not
// followed, hidden folders shown; its title and start folder are its own,
// in the system's language.
class SystemFolderPicker : public FolderPicker {
 public:
  std::optional<std::string> pickFolder(HWND owner) override;
};

}  // namespace treeclip::win
