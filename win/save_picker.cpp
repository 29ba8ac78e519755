#include "win/save_picker.h"

#include <shobjidl.h>

#include <utility>

#include "win/com_pointer.h"
#include "win/file_dialog.h"

namespace treeclip::win {

std::optional<SaveChoice> SystemSavePicker::pickSaveFile(HWND owner, const SaveRequest& request) {
  ComPointer<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(dialog.out())))) {
    return std::nullopt;
  }
  std::array<COMDLG_FILTERSPEC, kSaveTypes> types{};
  for (std::size_t i = 0; i < kSaveTypes; ++i) types[i] = {typeNames_[i].c_str(), L"*.txt"};
  dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
  // The types are 1-based in the dialog, in the order of the encodings.
  dialog->SetFileTypeIndex(static_cast<UINT>(request.encoding) + 1);
  dialog->SetDefaultExtension(L"txt");
  // In place of the defaults: a read-only file is refused by the save
  // itself, which says why and leaves the file as it was.
  dialog->SetOptions(FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (!request.fileName.empty()) dialog->SetFileName(request.fileName.c_str());
  if (!request.folder.empty()) {
    // A folder gone since the last save leaves the dialog at its own choice.
    ComPointer<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(request.folder.c_str(), nullptr,
                                              IID_PPV_ARGS(folder.out())))) {
      dialog->SetFolder(folder.get());
    }
  }
  std::optional<std::wstring> path = showForPath(*dialog.get(), owner);
  if (!path) return std::nullopt;
  SaveChoice choice;
  choice.path = std::move(*path);
  UINT type = 1;
  if (FAILED(dialog->GetFileTypeIndex(&type)) || type < 1 || type > kSaveTypes) type = 1;
  choice.encoding = static_cast<exporter::TextEncoding>(type - 1);
  return choice;
}

std::wstring suggestedFileName(std::u16string_view folderText) {
  std::size_t end = folderText.size();
  while (end > 0 && (folderText[end - 1] == u'\\' || folderText[end - 1] == u'/')) --end;
  std::u16string_view name = folderText.substr(0, end);
  const std::size_t separator = name.find_last_of(u"\\/");
  if (separator != std::u16string_view::npos) name.remove_prefix(separator + 1);
  if (!name.empty() && name.back() == u':') name.remove_suffix(1);  // a drive's root
  if (name.empty()) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(name.data()), name.size()) + L".txt";
}

std::wstring folderOfPath(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring_view::npos) return {};
  std::wstring folder(path.substr(0, separator));
  if (folder.empty() || folder.back() == L':') folder += L'\\';
  return folder;
}

}  // namespace treeclip::win
