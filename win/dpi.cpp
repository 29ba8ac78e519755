/*
 * Answers questions of DPI, fonts and widths, trying user32's per-DPI functions first and
 * otherwise scaling the system-wide values with MulDiv. Those fallbacks divide by screenDpi(),
 * which replaces a missing or non-positive reading with kBaseDpi. Nothing is cached: each call
 * looks its function up again, and each font request creates a new GDI object.
 */
#include "win/dpi.h"

#include "win/layout.h"

namespace treeclip::win {

namespace {

template <typename Function>
Function* user32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // GetProcAddress hands every entry point out as one type.
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

// The system's metrics at dpi: asked for that DPI where the system can,
// scaled from the screen's otherwise.
NONCLIENTMETRICSW nonClientMetrics(int dpi) {
  NONCLIENTMETRICSW metrics{};
  // Windows checks cbSize, so it is set before either call.
  metrics.cbSize = sizeof(metrics);
  using ForDpi = BOOL WINAPI(UINT, UINT, PVOID, UINT, UINT);
  if (auto* forDpi = user32Function<ForDpi>("SystemParametersInfoForDpi")) {
    if (forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, static_cast<UINT>(dpi))) {
      return metrics;
    }
  }
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  const int from = screenDpi();
  // Heights keep their sign: -12 from a 96-dpi screen becomes -18 at 144. Only these two fonts are
  // scaled; the other metrics stay at the screen's DPI.
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, from);
  metrics.lfStatusFont.lfHeight = MulDiv(metrics.lfStatusFont.lfHeight, dpi, from);
  return metrics;
}

}  // namespace

int screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kBaseDpi;
}

int dpiOf(HWND window) {
  using ForWindow = UINT WINAPI(HWND);
  if (auto* forWindow = user32Function<ForWindow>("GetDpiForWindow")) {
    const UINT dpi = forWindow(window);
    // Zero means the window handle was not valid.
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return screenDpi();
}

HFONT createMessageFont(int dpi) {
  const NONCLIENTMETRICSW metrics = nonClientMetrics(dpi);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

HFONT createStatusFont(int dpi) {
  const NONCLIENTMETRICSW metrics = nonClientMetrics(dpi);
  return CreateFontIndirectW(&metrics.lfStatusFont);
}

int textWidth(HWND control, std::wstring_view text) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // A null answer means the control uses the system font, which a common DC starts with.
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  // The control's font must not stay selected in a released DC.
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

int checkMarkWidth(int dpi) {
  using ForDpi = int WINAPI(int, UINT);
  if (auto* forDpi = user32Function<ForDpi>("GetSystemMetricsForDpi")) {
    return forDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi));
  }
  return MulDiv(GetSystemMetrics(SM_CXMENUCHECK), dpi, screenDpi());
}

}  // namespace treeclip::win
