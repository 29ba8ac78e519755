// What a screen reader is told of the window's own widget classes beyond
// what Qt tells of any widget: the main window is a window (not a plain
// client area), the activity indicator an animation that is busy while it
// runs. Names are the widgets' own (window title, accessible names).
//
// UI thread only.
#pragma once

namespace treeclip::app {

// Registers the window's interfaces with Qt's accessibility once; later
// calls do nothing. Called before the first window is made.
void installAccessibleInterfaces();

// Tells a listening screen reader that the indicator has started or stopped.
class ActivityIndicator;
void announceBusy(ActivityIndicator& indicator);

}  // namespace treeclip::app
