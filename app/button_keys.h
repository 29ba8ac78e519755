// Return and keypad Enter press a focused push button, as Space does. Qt
// gives a push button these keys only inside a dialog (auto-default
// buttons); a window of controls answers them on every button. The filter
// is a child of the button it serves. UI thread only.
#pragma once

class QAbstractButton;

namespace treeclip::app {

void pressOnReturn(QAbstractButton* button);

}  // namespace treeclip::app
