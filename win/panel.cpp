/*
 * Creates child windows that draw a thin two-tone edge and pass their controls' messages to the
 * root window. createPanel registers the window class when it is first needed, and panelProc then
 * serves the panels made from it.
 */
#include "win/panel.h"

#include "win/colours.h"

namespace treeclip::win {

namespace {

void drawEdge(HDC dc, const RECT& client) {
  if (client.right - client.left < 2 || client.bottom - client.top < 2) return;
  HPEN light = CreatePen(PS_SOLID, 1, kLightEdge);
  HPEN dark = CreatePen(PS_SOLID, 1, kDarkEdge);
  HGDIOBJ old = SelectObject(dc, light);
  // LineTo leaves out its end point. In a 100 x 40 area the light line stops at (98, 0), the dark
  // one starts at (99, 0), and its last stretch runs to x = -1 so that (0, 39) is drawn too.
  MoveToEx(dc, client.left, client.bottom - 1, nullptr);
  LineTo(dc, client.left, client.top);
  LineTo(dc, client.right - 1, client.top);
  SelectObject(dc, dark);
  LineTo(dc, client.right - 1, client.bottom - 1);
  LineTo(dc, client.left - 1, client.bottom - 1);
  // A pen must not be deleted while selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(light);
  DeleteObject(dark);
}

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
      // The root's result is returned as it is, since for the WM_CTLCOLOR messages it is the brush
      // to paint with.
      return SendMessageW(GetAncestor(window, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      drawEdge(dc, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SIZE:
      // The edge moves with the size; the inside is the background's.
      InvalidateRect(window, nullptr, TRUE);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND createPanel(HINSTANCE instance, HWND parent, int id, HBRUSH background) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // The class is registered once, so the background of that first call serves later panels as
  // well.
  if (!GetClassInfoExW(instance, kPanelClass, &existing)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = panelProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = kPanelClass;
    RegisterClassExW(&windowClass);
  }
  return CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"",
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

}  // namespace treeclip::win
