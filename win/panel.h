// The form's panels (Panel1, Panel2, Panel3): windows of their own class,
// TPanel, holding controls, with a one-pixel raised edge inside their
// client area and the window's background. A panel hands WM_COMMAND,
// WM_NOTIFY, WM_CTLCOLOR* and WM_DRAWITEM on to the top-level window, so
// the form handles its controls wherever they sit; it is a control parent,
// so dialog keys walk into it. UI thread only.
#pragma once

#include <windows.h>

namespace treeclip::win {

inline constexpr wchar_t kPanelClass[] = L"TPanel";

// A panel child id of parent, at 0,0 and of no size until laid out.
HWND createPanel(HINSTANCE instance, HWND parent, int id, HBRUSH background);

}  // namespace treeclip::win
