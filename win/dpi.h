// What the layout needs to know of the screen: the window's DPI, the
// system's fonts at that DPI, and how wide a caption is in a control's
// font. The per-monitor calls are looked up at run time, so the program
// also starts on systems that lack them. UI thread.
#pragma once

#include <windows.h>

#include <string_view>

namespace treeclip::win {

// The DPI the window is shown at: GetDpiForWindow where the system has it,
// the screen's otherwise.
int dpiOf(HWND window);

// The screen's DPI, for what is sized before a window exists.
int screenDpi();

// The system's message font (the controls') and status-bar font at dpi;
// the caller deletes them.
HFONT createMessageFont(int dpi);
HFONT createStatusFont(int dpi);

// The width of text drawn in control's font (WM_GETFONT).
int textWidth(HWND control, std::wstring_view text);

// The width of a radio button's mark at dpi.
int checkMarkWidth(int dpi);

}  // namespace treeclip::win
