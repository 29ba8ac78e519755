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

// The widths of the list's columns: the fact columns shown (size, time)
// keep the widths they ask for, as far as the client width goes, and the
// folder and file columns share the rest as dividedColumns does.
std::vector<int> listColumns(int clientWidth, std::span<const int> factWidths);

// Panel4, the row of search choices, in its client coordinates. At 96 dpi:
// L_Include (6, 8) and L_Exclude (6, 34), 50 x 16, left of E_Include
// (60, 4) and E_Exclude (60, 30), 230 x 23; CB_Numeric (300, 6) 180 x 20,
// CB_Size (300, 32) 90 x 20 and CB_Modified (400, 32) 100 x 20.
struct ChoiceBoxes {
  Box includeLabel, include, excludeLabel, exclude, numeric, size, modified;
};
// The widths the captions need at dpi, chrome included.
struct ChoiceNeeds {
  int includeLabel = 0, excludeLabel = 0, numeric = 0, size = 0, modified = 0;
};
// Each box scaled to dpi and widened to its need; the fields move right of
// the wider label, the check boxes right of the fields, CB_Modified right of
// CB_Size, each keeping the gap it had at 96 dpi.
ChoiceBoxes choiceRow(const ChoiceNeeds& needs, int dpi);

// The list's height between the top panel, which keeps its height, and the
// status bar; never negative.
int listHeight(int clientHeight, int panelHeight, int statusHeight);

}  // namespace treeclip::win
