#include "win/layout.h"

#include <algorithm>

namespace treeclip::win {

int scaled(int pixels, int dpi) {
  const long long product = static_cast<long long>(pixels) * dpi;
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

int listHeight(int clientHeight, int panelHeight, int statusHeight) {
  return std::max(0, clientHeight - panelHeight - statusHeight);
}

}  // namespace treeclip::win
