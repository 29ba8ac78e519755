// The window's contract with whatever finds its controls from outside (the
// driver of its tests, accessibility tools, automation): the class of its
// top-level window and the identifiers of its controls, which are children
// of that window or of its panels. Constants only; any thread.
#pragma once

namespace treeclip::win {

// The class of the main window; its title is the window's caption.
inline constexpr wchar_t kFormClass[] = L"TForm1";

// GetDlgCtrlID of each control. The radio items of a group follow its box:
// item i of a group is radioItem(group, i).
enum class Control : int {
  Panel1 = 100,
  Panel2 = 101,
  Panel3 = 102,
  Panel4 = 103,
  B_SelectFolder = 110,
  ActivityIndicator1 = 111,
  L_SelectPath = 112,
  rg_isfullpath = 120,
  rg_separator = 130,
  rg_location = 140,
  B_Clip = 150,
  B_Save = 151,
  L_Include = 152,
  E_Include = 153,
  L_Exclude = 154,
  E_Exclude = 155,
  CB_Numeric = 156,
  CB_Size = 157,
  CB_Modified = 158,
  ListView1 = 160,
  StatusBar1 = 170,
};

constexpr int controlId(Control control) { return static_cast<int>(control); }
constexpr int radioItem(Control group, int index) { return controlId(group) + 1 + index; }

// The status bar's parts: the status text at the left, then the files found
// so far (after a stop, the rows shown), then how long the last search took.
inline constexpr int kStatusPart = 0;
inline constexpr int kCountPart = 1;
inline constexpr int kElapsedPart = 2;

}  // namespace treeclip::win
