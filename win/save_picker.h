// The save dialog behind a small interface, so tests answer it with a path
// and a type, or a cancel. UI thread only (COM apartment-threaded there);
// owned by whoever creates the window, which keeps what the dialog is to
// remember between two saves.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "export/encoded_text.h"

namespace treeclip::win {

// How the dialog opens: the file name it offers, the folder it shows
// (empty: its own choice) and the type selected.
struct SaveRequest {
  std::wstring fileName;
  std::wstring folder;
  exporter::TextEncoding encoding = exporter::TextEncoding::Utf8;
};

// What the user chose: the file's full path as typed or picked (the
// default suffix added where none was typed), and the encoding of the type.
struct SaveChoice {
  std::wstring path;
  exporter::TextEncoding encoding = exporter::TextEncoding::Utf8;
};

class SavePicker {
 public:
  virtual ~SavePicker() = default;
  // Modal, owned by owner; nothing when the user cancels.
  virtual std::optional<SaveChoice> pickSaveFile(HWND owner, const SaveRequest& request) = 0;
};

// The dialog's types, one for each encoding in the order of TextEncoding.
inline constexpr std::size_t kSaveTypes = 4;

// The system's save dialog: file-system paths only, in a folder that
// exists, asking before a file is replaced, ".txt" added to a name typed
// without a suffix; typeNames are the types' names, each for "*.txt".
class SystemSavePicker : public SavePicker {
 public:
  explicit SystemSavePicker(std::array<std::wstring, kSaveTypes> typeNames)
      : typeNames_(std::move(typeNames)) {}
  std::optional<SaveChoice> pickSaveFile(HWND owner, const SaveRequest& request) override;

 private:
  std::array<std::wstring, kSaveTypes> typeNames_;
};

// The file name offered for the list of a folder: the folder's own name
// (the last one of folderText, a separator after it or not) and ".txt";
// a drive's root gives its letter, text without any name gives "".
std::wstring suggestedFileName(std::u16string_view folderText);

// The folder of a file's full path: what is before its last separator, a
// drive's root with its separator ("C:\"); "" without a separator.
std::wstring folderOfPath(std::wstring_view path);

}  // namespace treeclip::win
