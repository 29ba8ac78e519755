// The UI thread's message loop, with the dialog keys of the form (Tab and
// Shift+Tab between controls, arrows within a group, Return and Space on
// buttons, Escape) through IsDialogMessageW, and before it the form's
// shortcut, Ctrl+S, wherever the focus is in the form: a WM_COMMAND of the
// save button's identifier with the accelerator's code 1, which the form
// takes only while the button is enabled. UI thread only.
#pragma once

#include <windows.h>

namespace treeclip::win {

// Runs until WM_QUIT; returns its exit code.
int runMessageLoop(HWND form);

// Handles the messages already waiting (paints, input) and returns; a
// WM_QUIT found there is posted again for the loop above to end on.
void runWaitingMessages(HWND form);

}  // namespace treeclip::win
