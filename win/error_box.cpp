/*
 * Shows a message with its full stop, reporting a failed allocation and a failed MessageBoxW alike
 * as false.
 */
#include "win/error_box.h"

#include <new>

namespace treeclip::win {

std::wstring withFullStop(std::wstring_view message) {
  std::wstring text(message);
  // back() needs a non-empty string, so emptiness is tested first.
  if (text.empty() || text.back() != L'.') text += L'.';
  return text;
}

bool showErrorBox(HWND owner, std::wstring_view message) {
  try {
    const std::wstring text = withFullStop(message);
    return MessageBoxW(owner, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR) != 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace treeclip::win
