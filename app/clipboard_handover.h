// The copied text handed to a clipboard manager when the program ends, on
// X11, where the program serves the clipboard itself and its text would go
// with it. Qt makes the same handover as the application object goes, but
// then sends no text larger than one X request (about 16 MB, some 250,000
// files): this one runs while the event loop can still send it in pieces.
//
// Called once by main() (and the tests that stand for it) after the event
// loop has returned and before the application object goes; UI thread only.
#pragma once

namespace treeclip::app {

// Asks the running clipboard manager, if one announces itself, to take the
// clipboard over, and serves its requests until it says it is done or stays
// silent for five seconds. Nothing to do on other platforms, or when the
// program does not own the clipboard.
void handClipboardToManager();

}  // namespace treeclip::app
