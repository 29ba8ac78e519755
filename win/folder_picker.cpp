#include "win/folder_picker.h"

#include <shobjidl.h>

#include "platform/wide_windows.h"
#include "win/com_pointer.h"
#include "win/file_dialog.h"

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
  const std::optional<std::wstring> chosen = showForPath(*dialog.get(), owner);
  if (!chosen) return std::nullopt;
  return platform::nativeFromWide(*chosen);
}

}  // namespace treeclip::win
