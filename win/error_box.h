// The standard error box: a platform failure inside a handler ends up here
// with its exact message, and the program goes on. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace treeclip::win {

// The application's title, the caption of the standard error box.
inline constexpr wchar_t kApplicationTitle[] = L"treeclip";

// The message as the box shows it: a full stop appended unless it has one.
std::wstring withFullStop(std::wstring_view message);

// Modal, owned by owner; returns when the user has closed it. False when
// the system could not show it (no memory): the caller says so another way.
bool showErrorBox(HWND owner, std::wstring_view message);

}  // namespace treeclip::win
