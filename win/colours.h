// The window's colours: the light blue-grey of the Qt window's style sheet
// (app/styles/aqua_light_slate.qss), for the window, its panels, static
// texts and group boxes. Buttons, radio marks and the list keep the
// system's visual style. Constants only.
#pragma once

#include <windows.h>

namespace treeclip::win {

inline constexpr COLORREF kBackground = RGB(0xe6, 0xeb, 0xf0);
inline constexpr COLORREF kText = RGB(0x1e, 0x28, 0x32);
// A panel's one-pixel raised edge: light at the top and left, dark at the
// bottom and right.
inline constexpr COLORREF kLightEdge = RGB(0xff, 0xff, 0xff);
inline constexpr COLORREF kDarkEdge = RGB(0xa9, 0xb6, 0xc3);

}  // namespace treeclip::win
