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

// Panel4: the boxes as laid out at 96 dpi and half as large again at 144,
// a wider label moving both fields and the check boxes with them, a wider
// CB_Size moving CB_Modified, and each widened box holding its need.
TEST(WindowLayout, TheChoiceRowWidensAndMovesWhatIsRightOfIt) {
  struct Case {
    int dpi;
    ChoiceNeeds needs;
    ChoiceBoxes expected;
  };
  const Case cases[] = {
      {96,
       {30, 40, 120, 60, 80},
       {{6, 8, 50, 16},
        {60, 4, 230, 23},
        {6, 34, 50, 16},
        {60, 30, 230, 23},
        {300, 6, 180, 20},
        {300, 32, 90, 20},
        {400, 32, 100, 20}}},
      // The exclude label 20 px wider: the fields and boxes move 20 px.
      {96,
       {30, 70, 120, 60, 80},
       {{6, 8, 50, 16},
        {80, 4, 230, 23},
        {6, 34, 70, 16},
        {80, 30, 230, 23},
        {320, 6, 180, 20},
        {320, 32, 90, 20},
        {420, 32, 100, 20}}},
      // CB_Size 30 px wider: CB_Modified alone moves.
      {96,
       {30, 40, 120, 120, 130},
       {{6, 8, 50, 16},
        {60, 4, 230, 23},
        {6, 34, 50, 16},
        {60, 30, 230, 23},
        {300, 6, 180, 20},
        {300, 32, 120, 20},
        {430, 32, 130, 20}}},
      {144,
       {40, 60, 150, 90, 120},
       {{9, 12, 75, 24},
        {90, 6, 345, 35},
        {9, 51, 75, 24},
        {90, 45, 345, 35},
        {450, 9, 270, 30},
        {450, 48, 135, 30},
        {600, 48, 150, 30}}},
      {144,
       {100, 60, 150, 150, 120},
       {{9, 12, 100, 24},
        {115, 6, 345, 35},
        {9, 51, 75, 24},
        {115, 45, 345, 35},
        {475, 9, 270, 30},
        {475, 48, 150, 30},
        {640, 48, 150, 30}}},
  };
  for (const Case& c : cases) {
    const ChoiceBoxes row = choiceRow(c.needs, c.dpi);
    const std::pair<Box, Box> pairs[] = {
        {row.includeLabel, c.expected.includeLabel}, {row.include, c.expected.include},
        {row.excludeLabel, c.expected.excludeLabel}, {row.exclude, c.expected.exclude},
        {row.numeric, c.expected.numeric},           {row.size, c.expected.size},
        {row.modified, c.expected.modified}};
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
      EXPECT_EQ(pairs[i].first, pairs[i].second) << c.dpi << " dpi, box " << i;
    }
    EXPECT_GE(row.includeLabel.width, c.needs.includeLabel);
    EXPECT_GE(row.modified.width, c.needs.modified);
    EXPECT_LT(std::max(row.includeLabel.right(), row.excludeLabel.right()), row.include.x);
    EXPECT_LT(row.include.right(), row.numeric.x);
    EXPECT_LT(row.size.right(), row.modified.x);
    EXPECT_LE(row.exclude.y + row.exclude.height, scaled(60, c.dpi));  // inside Panel4
  }
}

TEST(WindowLayout, FactColumnsKeepTheirWidthsTheNamesShareTheRest) {
  const std::vector<int> none;
  EXPECT_EQ(listColumns(584, none), (std::vector<int>{292, 292}));
  EXPECT_EQ(listColumns(584, std::vector<int>{90}), (std::vector<int>{247, 247, 90}));
  EXPECT_EQ(listColumns(585, std::vector<int>{90, 130}), (std::vector<int>{183, 182, 90, 130}));
  // Narrower than the facts ask: they take what there is, in order.
  EXPECT_EQ(listColumns(100, std::vector<int>{90, 130}), (std::vector<int>{0, 0, 90, 10}));
  EXPECT_EQ(listColumns(0, std::vector<int>{90}), (std::vector<int>{0, 0, 0}));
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
  EXPECT_EQ(listHeight(471, 255, 19), 197);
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
