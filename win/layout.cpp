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

std::pair<int, int> dividedColumns(int clientWidth) {
  const int width = std::max(0, clientWidth);
  return {(width + 1) / 2, width / 2};
}

int listHeight(int clientHeight, int panelHeight, int statusHeight) {
  return std::max(0, clientHeight - panelHeight - statusHeight);
}

}  // namespace treeclip::win
