/*
 * Works out pixel boxes and column widths from its arguments alone, touching no window. Design
 * boxes are scaled to the DPI first, then widened where a caption needs more room, and what stands
 * to the right is pushed along to keep its scaled gap. Widening and pushing never shrink a box or
 * move it left, so a row can end wider than its design.
 */
#include "win/layout.h"

#include <algorithm>

namespace treeclip::win {

int scaled(int pixels, int dpi) {
  const long long product = static_cast<long long>(pixels) * dpi;
  // The half takes the product's sign because integer division truncates toward zero; halves thus
  // round away from zero on both sides.
  const long long half = product >= 0 ? kBaseDpi / 2 : -kBaseDpi / 2;
  return static_cast<int>((product + half) / kBaseDpi);
}

Box scaled(const Box& box, int dpi) {
  // The far edges are scaled, not the sizes, so boxes that touch at 96 dpi
  // still touch at any DPI.
  const int x = scaled(box.x, dpi);
  const int y = scaled(box.y, dpi);
  return {x, y, scaled(box.x + box.width, dpi) - x, scaled(box.y + box.height, dpi) - y};
}

int fittedWidth(int width, int captionWidth, int chrome) {
  return std::max(width, captionWidth + chrome);
}

// With columnRight 120, nextLeft 110 and gap 10 the shift is 20; a column that is already clear
// gives 0.
int shiftToClear(int columnRight, int nextLeft, int gap) {
  return std::max(0, columnRight + gap - nextLeft);
}

std::vector<Box> buttonRow(std::span<const Box> boxes, std::span<const int> needs, int dpi) {
  std::vector<Box> row;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    Box box = scaled(boxes[i], dpi);
    if (i < needs.size()) box.width = fittedWidth(box.width, 0, needs[i]);
    if (i > 0) {
      const Box& before = row.back();
      // The gap comes from the unwidened boxes but the shift from the previous box as placed, so
      // one wide button moves all that follow.
      const int gap = box.x - scaled(boxes[i - 1], dpi).right();
      box.x += shiftToClear(before.right(), box.x, gap);
    }
    row.push_back(box);
  }
  return row;
}

std::pair<int, int> dividedColumns(int clientWidth) {
  const int width = std::max(0, clientWidth);
  return {(width + 1) / 2, width / 2};
}

std::vector<int> listColumns(int clientWidth, std::span<const int> factWidths) {
  int left = std::max(0, clientWidth);
  std::vector<int> facts;
  for (const int asked : factWidths) {
    // Earlier columns are served first: 100 pixels with 70 and 50 asked gives 70 and 30, leaving 0
    // for folder and file.
    facts.push_back(std::min(left, std::max(0, asked)));
    left -= facts.back();
  }
  const auto [folder, file] = dividedColumns(left);
  std::vector<int> widths{folder, file};
  widths.insert(widths.end(), facts.begin(), facts.end());
  return widths;
}

ChoiceBoxes choiceRow(const ChoiceNeeds& needs, int dpi) {
  constexpr Box kIncludeLabel{6, 8, 50, 16};
  constexpr Box kExcludeLabel{6, 34, 50, 16};
  constexpr Box kInclude{60, 4, 230, 23};
  constexpr Box kExclude{60, 30, 230, 23};
  constexpr Box kNumeric{300, 6, 180, 20};
  constexpr Box kSize{300, 32, 90, 20};
  constexpr Box kModified{400, 32, 100, 20};
  const auto gapBetween = [dpi](const Box& before, const Box& after) {
    return scaled(after.x, dpi) - scaled(before.right(), dpi);
  };
  const auto fitted = [dpi](const Box& box, int need) {
    Box at = scaled(box, dpi);
    at.width = fittedWidth(at.width, 0, need);
    return at;
  };
  ChoiceBoxes row;
  row.includeLabel = fitted(kIncludeLabel, needs.includeLabel);
  row.excludeLabel = fitted(kExcludeLabel, needs.excludeLabel);
  row.include = scaled(kInclude, dpi);
  row.exclude = scaled(kExclude, dpi);
  // The wider label sets one shift for both fields, which keeps their left edges aligned.
  const int fieldShift = shiftToClear(std::max(row.includeLabel.right(), row.excludeLabel.right()),
                                      row.include.x, gapBetween(kIncludeLabel, kInclude));
  row.include.x += fieldShift;
  row.exclude.x += fieldShift;
  row.numeric = fitted(kNumeric, needs.numeric);
  row.size = fitted(kSize, needs.size);
  row.modified = fitted(kModified, needs.modified);
  const int boxShift =
      shiftToClear(row.include.right(), row.numeric.x, gapBetween(kInclude, kNumeric));
  row.numeric.x += boxShift;
  row.size.x += boxShift;
  row.modified.x += boxShift;
  // This second shift applies only when the size caption outgrew its box.
  row.modified.x += shiftToClear(row.size.right(), row.modified.x, gapBetween(kSize, kModified));
  return row;
}

int listHeight(int clientHeight, int panelHeight, int statusHeight) {
  return std::max(0, clientHeight - panelHeight - statusHeight);
}

}  // namespace treeclip::win
