// The window's layout rules: 96-dpi pixels at other DPIs, captions never
// cut, a widened column pushing its neighbours, the list's columns and
// height.
#include "win/layout.h"

#include <gtest/gtest.h>

#include "win/error_box.h"
#include "win/save_picker.h"

namespace treeclip::win {
namespace {

TEST(WindowLayout, ScalesAsTheSystemRoundsItsMetrics) {
  struct Case {
    int pixels;
    int dpi;
    int expected;
  };
  const Case cases[] = {
      {584, 96, 584}, {584, 144, 876}, {19, 120, 24},  // 23.75
      {1, 120, 1},    {3, 120, 4},     {1, 144, 2},    // a half rounds up
      {83, 192, 166}, {0, 144, 0},     {7, 72, 5},     // 5.25
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaled(c.pixels, c.dpi), c.expected) << c.pixels << " px at " << c.dpi << " dpi";
  }
}

// Boxes that touch at 96 dpi (Panel2 over Panel3) still touch scaled, where
// scaling each size alone would open a gap or an overlap.
TEST(WindowLayout, ScaledBoxesKeepTheirSharedEdges) {
  const Box panel2{1, 1, 582, 68};
  const Box panel3{1, 69, 582, 125};
  for (const int dpi : {96, 120, 125, 144, 168, 192}) {
    const Box top = scaled(panel2, dpi);
    const Box bottom = scaled(panel3, dpi);
    EXPECT_EQ(top.y + top.height, bottom.y) << dpi;
    EXPECT_EQ(top.right(), bottom.right()) << dpi;
  }
}

TEST(WindowLayout, ControlsWidenForTheirCaptionsAndNeverShrink) {
  EXPECT_EQ(fittedWidth(83, 60, 16), 83);  // fits with room to spare
  EXPECT_EQ(fittedWidth(83, 67, 16), 83);  // exactly
  EXPECT_EQ(fittedWidth(83, 68, 16), 84);  // one pixel short
  EXPECT_EQ(fittedWidth(283, 300, 21), 321);
  EXPECT_EQ(fittedWidth(83, 0, 120), 120);  // a measured need alone
}

TEST(WindowLayout, AWidenedColumnPushesTheNextOneClear) {
  EXPECT_EQ(shiftToClear(289, 295, 6), 0);  // as laid out at 96 dpi
  EXPECT_EQ(shiftToClear(290, 295, 6), 1);
  EXPECT_EQ(shiftToClear(321, 295, 6), 32);
  EXPECT_EQ(shiftToClear(100, 295, 6), 0);
}

// B_Clip and B_Save below rg_location (6, 39, 283, 81): side by side, the
// save button ending at the group's right edge at 96 dpi.
TEST(WindowLayout, TheButtonRowWidensAndMovesRightTogether) {
  const Box boxes[] = {{6, 8, 147, 25}, {159, 8, 130, 25}};
  struct Case {
    int dpi;
    int clipNeed;
    int saveNeed;
    Box clip;
    Box save;
  };
  const Case cases[] = {
      {96, 120, 80, {6, 8, 147, 25}, {159, 8, 130, 25}},      // both fit
      {96, 147, 130, {6, 8, 147, 25}, {159, 8, 130, 25}},     // exactly
      {96, 160, 80, {6, 8, 160, 25}, {172, 8, 130, 25}},      // B_Clip wider moves B_Save
      {96, 120, 150, {6, 8, 147, 25}, {159, 8, 150, 25}},     // B_Save wider, in place
      {96, 170, 150, {6, 8, 170, 25}, {182, 8, 150, 25}},     // both
      {144, 180, 120, {9, 12, 221, 38}, {239, 12, 195, 38}},  // 1.5 x the 96-dpi boxes
      {144, 230, 120, {9, 12, 230, 38}, {248, 12, 195, 38}},
      {144, 230, 200, {9, 12, 230, 38}, {248, 12, 200, 38}},
  };
  for (const Case& c : cases) {
    const int needs[] = {c.clipNeed, c.saveNeed};
    const std::vector<Box> row = buttonRow(boxes, needs, c.dpi);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], c.clip) << c.dpi << " dpi, needs " << c.clipNeed << ", " << c.saveNeed;
    EXPECT_EQ(row[1], c.save) << c.dpi << " dpi, needs " << c.clipNeed << ", " << c.saveNeed;
    EXPECT_GE(row[0].width, c.clipNeed);
    EXPECT_GE(row[1].width, c.saveNeed);
  }
  // At 96 dpi the row ends at rg_location's right edge, which keeps the
  // groups on the right where they are.
  const int needs[] = {0, 0};
  EXPECT_EQ(shiftToClear(buttonRow(boxes, needs, 96).back().right(), 295, 6), 0);
}

TEST(WindowSaveDialog, SuggestsTheFolderNameAndRemembersTheFolderSavedTo) {
  const std::pair<std::u16string, std::wstring> names[] = {
      {u"C:\\Users\\me\\写真\\", L"写真.txt"},
      {u"Z:\\tmp\\a & b\\", L"a & b.txt"},
      {u"C:\\x.y", L"x.y.txt"},
      {u"\\\\server\\share\\", L"share.txt"},
      {u"C:\\", L"C.txt"},
      {u"", L""},
      {u"\\", L""},
  };
  for (const auto& [folder, name] : names) EXPECT_EQ(suggestedFileName(folder), name);
  const std::pair<std::wstring, std::wstring> folders[] = {
      {L"C:\\Users\\me\\list.txt", L"C:\\Users\\me"},
      {L"C:\\list.txt", L"C:\\"},
      {L"\\\\server\\share\\list.txt", L"\\\\server\\share"},
      {L"list.txt", L""},
  };
  for (const auto& [path, folder] : folders) EXPECT_EQ(folderOfPath(path), folder);
}

TEST(WindowLayout, ColumnsShareTheWidthTheFirstTakingTheOddPixel) {
  EXPECT_EQ(dividedColumns(584), std::make_pair(292, 292));
  EXPECT_EQ(dividedColumns(567), std::make_pair(284, 283));
  EXPECT_EQ(dividedColumns(1), std::make_pair(1, 0));
  EXPECT_EQ(dividedColumns(0), std::make_pair(0, 0));
  EXPECT_EQ(dividedColumns(-5), std::make_pair(0, 0));
}

TEST(WindowLayout, TheListTakesTheRoomBetweenPanelAndStatusBar) {
  EXPECT_EQ(listHeight(411, 195, 19), 197);
  EXPECT_EQ(listHeight(214, 195, 19), 0);
  EXPECT_EQ(listHeight(100, 195, 19), 0);  // a window shorter than its panel
}

TEST(WindowErrorBox, MessagesEndWithOneFullStop) {
  EXPECT_EQ(withFullStop(L"フォルダ C:\\x が見つかりません"), L"フォルダ C:\\x が見つかりません.");
  EXPECT_EQ(withFullStop(L"Stopping..."), L"Stopping...");
  EXPECT_EQ(withFullStop(L""), L".");
}

}  // namespace
}  // namespace treeclip::win
