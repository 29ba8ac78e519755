/*
 * Fetches the UI thread's messages and offers each to the form's shortcut, then to its dialog
 * keys, then to ordinary dispatch. Both loops share dispatch, so keys act alike in either.
 */
#include "win/message_loop.h"

#include "win/control_ids.h"

namespace treeclip::win {

namespace {

// The table is created on the first call and reused afterwards.
HACCEL formShortcuts() {
  static const HACCEL table = [] {
    ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'S', static_cast<WORD>(controlId(Control::B_Save))}};
    return CreateAcceleratorTableW(keys, 1);
  }();
  return table;
}

void dispatch(HWND form, MSG& message) {
  if (form != nullptr && IsWindow(form)) {
    const bool inForm = message.hwnd == form || IsChild(form, message.hwnd);
    if (inForm && formShortcuts() != nullptr &&
        TranslateAcceleratorW(form, formShortcuts(), &message)) {
      return;
    }
    // IsDialogMessageW has already dispatched what it accepts, so going on would deliver the
    // message twice.
    if (IsDialogMessageW(form, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

int runMessageLoop(HWND form) {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    // -1 is an error, with no valid message to dispatch.
    if (got == -1) return 1;
    dispatch(form, message);
  }
  return static_cast<int>(message.wParam);
}

void runWaitingMessages(HWND form) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    dispatch(form, message);
  }
}

}  // namespace treeclip::win
