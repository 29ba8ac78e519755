#include "win/folder_picker.h"

#include <shobjidl.h>

#include "platform/wide_windows.h"
#include "win/com_pointer.h"

namespace treeclip::win {

std::optional<std::string> SystemFolderPicker::pickFolder(HWND owner) {
  ComPointer<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(dialog.out())))) {
    return std::nullopt;
  }
  // These in place of the defaults, not added to them: no default asks to
  // check that a typed path exists, and the chosen folder's checks are the
  // program's own (scan::chooseRoot).
  dialog->SetOptions(FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NODEREFERENCELINKS |
                     FOS_FORCESHOWHIDDEN);
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled, too
  ComPointer<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out())) || !item) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    return std::nullopt;
  }
  const std::wstring chosen(path);
  CoTaskMemFree(path);
  return platform::nativeFromWide(chosen);
}

}  // namespace treeclip::win
