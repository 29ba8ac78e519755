// The shell is told not to show its own failure dialogs (SEE_MASK_FLAG_NO_UI),
// so a failure reaches the window's error box alone, and to finish before it
// returns (SEE_MASK_NOASYNC), so the failure is known when it does. The path
// goes plain, not through "\\?\": the shell's parser takes only ordinary paths.
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/shell_open.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {
namespace {

// The older codes the shell leaves in hInstApp, for when it sets no last error.
DWORD errorOfShellCode(INT_PTR code) {
  switch (code) {
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDEBUSY:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDETIMEOUT:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case 0:
      return ERROR_OUTOFMEMORY;
    default:
      // SE_ERR_FNF, SE_ERR_PNF, SE_ERR_ACCESSDENIED and SE_ERR_OOM are the
      // system's own numbers.
      return static_cast<DWORD>(code);
  }
}

}  // namespace

std::optional<std::string> openWithShell(std::string_view native, std::uintptr_t owner) {
  std::wstring path = wideFromNative(native);
  for (wchar_t& unit : path) {
    if (unit == L'/') unit = L'\\';
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = reinterpret_cast<HWND>(owner);
  info.lpVerb = L"open";
  info.lpFile = path.c_str();
  info.nShow = SW_SHOWNORMAL;
  ::SetLastError(ERROR_SUCCESS);
  if (::ShellExecuteExW(&info)) return std::nullopt;
  DWORD error = ::GetLastError();
  if (error == ERROR_SUCCESS) error = errorOfShellCode(reinterpret_cast<INT_PTR>(info.hInstApp));
  return errorText(static_cast<int>(error));
}

}  // namespace treeclip::platform
