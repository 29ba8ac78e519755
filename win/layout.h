// The arithmetic of the window's layout: pixels at 96 dpi scaled to the
// window's DPI, controls widened to fit their captions, the list's columns.
// Pure functions on plain numbers, so the rules are tested without a window;
// dpi.h measures what they are given. Any thread.
#pragma once

#include <span>
#include <utility>
#include <vector>

namespace treeclip::win {

// A control's place in its parent's client coordinates.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  bool operator==(const Box&) const = default;
};

inline constexpr int kBaseDpi = 96;

// pixels at 96 dpi at dpi, rounded to the nearest pixel as the system
// scales its own metrics (MulDiv).
int scaled(int pixels, int dpi);
Box scaled(const Box& box, int dpi);

// The width a control needs to show its caption whole: its own width, or
// more where the caption (captionWidth, measured in the control's font)
// and the room the control keeps around it (chrome: margins, a check mark)
// would not fit. Never narrower than it was.
int fittedWidth(int width, int captionWidth, int chrome);

// How far the controls right of a column start must move so that they keep
// gap pixels from it: nothing unless the column, widened, reaches them.
int shiftToClear(int columnRight, int nextLeft, int gap);

// A row of buttons, left to right: each at its 96-dpi box scaled to dpi and
// widened to the width it needs (needs[i], measured at dpi), each keeping
// the gap to the one before it that the two had at 96 dpi, so a widened
// button moves the ones right of it and none overlaps the next.
std::vector<Box> buttonRow(std::span<const Box> boxes, std::span<const int> needs, int dpi);

// The list's client width shared by its two columns, the first taking the
// odd pixel.
std::pair<int, int> dividedColumns(int clientWidth);

// The list's height between the top panel, which keeps its height, and the
// status bar; never negative.
int listHeight(int clientHeight, int panelHeight, int statusHeight);

}  // namespace treeclip::win
