/*
 * Shows a ring of dots going round while something is busy, in a small child window, and plain
 * background otherwise. A timer drives it: start sets the timer, each tick moves frame_ on and
 * invalidates the window, and the WM_PAINT that follows draws the dots for that frame. create must
 * come before start, as the timer belongs to the window. The window keeps a pointer to the object,
 * which must therefore stay at the same address as long as the window exists.
 */
#include "win/activity_indicator.h"

#include <algorithm>
#include <cmath>

#include "session/busy_motion.h"

namespace treeclip::win {

namespace {

constexpr wchar_t kClassName[] = L"TActivityIndicator";
// SetTimer, KillTimer and the WM_TIMER check must agree on this number.
constexpr UINT_PTR kFrameTimer = 1;
// The dots are drawn this many times larger and shrunk with smoothing:
// GDI draws ellipses without anti-aliasing.
constexpr int kOversample = 4;

// Registering a name twice fails, so the class is looked up first and several indicators can share
// it.
void registerClass(HINSTANCE instance, WNDPROC proc) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(instance, kClassName, &existing)) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);
}

}  // namespace

// Only the brush's handle is kept, so the brush must outlive the painting. The window starts with
// no size and shows nothing until it is given one.
HWND ActivityIndicator::create(HINSTANCE instance, HWND parent, int id, HBRUSH background) {
  registerClass(instance, &ActivityIndicator::windowProc);
  background_ = background;
  window_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
  return window_;
}

// Starting again goes back to the first frame and replaces the running timer instead of adding a
// second.
void ActivityIndicator::start() {
  frame_ = 0;
  animating_ = true;
  SetTimer(window_, kFrameTimer, kFrameDelayMs, nullptr);
  InvalidateRect(window_, nullptr, FALSE);
}

// The repaint finds animating_ false and wipes the dots.
void ActivityIndicator::stop() {
  animating_ = false;
  KillTimer(window_, kFrameTimer);
  InvalidateRect(window_, nullptr, FALSE);
}

void ActivityIndicator::paint(HDC dc, const RECT& client) const {
  FillRect(dc, &client, background_);
  if (!animating_) return;
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  // The dots at kOversample times the size on the background, then shrunk
  // onto it.
  HDC big = CreateCompatibleDC(dc);
  // Made from dc, not big: a new memory DC holds a monochrome bitmap, and one compatible with it
  // would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width * kOversample, height * kOversample);
  HGDIOBJ oldBitmap = SelectObject(big, bitmap);
  const RECT bigRect{0, 0, width * kOversample, height * kOversample};
  FillRect(big, &bigRect, background_);
  HGDIOBJ oldBrush = SelectObject(big, GetStockObject(BLACK_BRUSH));
  HGDIOBJ oldPen = SelectObject(big, GetStockObject(NULL_PEN));
  // The motion's proportions at 32 pixels: a lap 4 pixels inside the edge,
  // dots of 2.5 pixels' radius.
  const double unit = std::min(width, height) / 32.0 * kOversample;
  // In enlarged pixels: a 32 by 32 window gives unit 4, centre 64, lap 48 and dot radius 10.
  const double cx = width * kOversample / 2.0;
  const double cy = height * kOversample / 2.0;
  const double lap = std::min(width, height) * kOversample / 2.0 - 4 * unit;
  const double dot = 2.5 * unit;
  for (int i = 0; i < session::busy_motion::kDots; ++i) {
    const double angle = session::busy_motion::dotAngle(frame_, i);
    const double x = cx + lap * std::cos(angle);
    const double y = cy + lap * std::sin(angle);
    Ellipse(big, static_cast<int>(std::lround(x - dot)), static_cast<int>(std::lround(y - dot)),
            static_cast<int>(std::lround(x + dot)), static_cast<int>(std::lround(y + dot)));
  }
  SelectObject(big, oldPen);
  SelectObject(big, oldBrush);
  SetStretchBltMode(dc, HALFTONE);
  // HALFTONE averages the pixels as it shrinks, and Windows asks for the brush origin to be set
  // again after choosing it.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchBlt(dc, client.left, client.top, width, height, big, 0, 0, width * kOversample,
             height * kOversample, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(big, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(big);
}

LRESULT CALLBACK ActivityIndicator::windowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ActivityIndicator*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Reached by messages that come before WM_NCCREATE or after WM_DESTROY, when the window has no
  // object.
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_TIMER:
      if (wParam != kFrameTimer) break;
      // Wraps round, keeping frame_ below kFrameCount.
      self->frame_ = (self->frame_ + 1) % kFrameCount;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT, without a flash of background
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      self->paint(dc, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(window, kFrameTimer);
      self->animating_ = false;
      self->window_ = nullptr;
      // Messages still to come, such as WM_NCDESTROY, then no longer touch the object.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace treeclip::win
