// treeclip.exe: start-up of the native window. COM apartment-threaded on
// the UI thread (the folder dialog), the common controls of the manifest,
// the texts in the language of the user's interface, and at most one
// FOLDER on the command line (UTF-16, so a name in any code page reaches
// the walk exactly), searched at once as if it had been picked.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "platform/allocator.h"
#include "platform/wide_windows.h"
#include "win/form.h"
#include "win/message_loop.h"
#include "win/strings.h"

namespace {

// The one FOLDER argument, in native form; nothing without one (or with
// more than one, which names no folder).
std::optional<std::string> folderArgument() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return std::nullopt;
  std::optional<std::string> folder;
  if (count == 2) folder = treeclip::platform::nativeFromWide(arguments[1]);
  LocalFree(arguments);
  return folder;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  treeclip::platform::keepLargeBlocksApart();
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);

  const treeclip::win::StringTable texts(instance,
                                         treeclip::win::languageFor(GetUserDefaultUILanguage()));
  int status = 1;
  {
    treeclip::win::TForm1 Form1(instance, texts);
    if (HWND window = Form1.create(showCommand)) {
      // Once the window is up, so an error box has the window under it.
      if (const std::optional<std::string> folder = folderArgument()) Form1.searchFolder(*folder);
      status = treeclip::win::runMessageLoop(window);
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
