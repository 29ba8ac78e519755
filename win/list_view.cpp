/*
 * Shows the rows of a result list in a virtual list view, which holds no text of its own and asks
 * notify for each cell it needs. shown_ is the number of rows on offer, and row numbers from the
 * control are checked against it before use. A batch runs beginUpdate, addRows, endUpdate, and the
 * control learns the new count in the last step. Columns 0 and 1 come from create, later ones from
 * showFacts; divideColumns and notify rely on the same numbering. create has to succeed first,
 * since the other methods send messages to window_.
 */
#include "win/list_view.h"

#include <algorithm>
#include <climits>

#include "paths/path_rules.h"
#include "platform/file_facts.h"
#include "win/layout.h"
#include "win/strings.h"
#include "win/text.h"

namespace treeclip::win {

HWND ResultListView::create(HINSTANCE instance, HWND parent, int id,
                            const std::wstring& folderCaption, const std::wstring& fileCaption,
                            const std::wstring& sizeCaption, const std::wstring& modifiedCaption) {
  // Kept because showFacts inserts these two columns later, while the folder and file captions are
  // needed just once, below.
  sizeCaption_ = sizeCaption;
  modifiedCaption_ = modifiedCaption;
  window_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_CLIPSIBLINGS |
                                LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                            0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            instance, nullptr);
  if (window_ == nullptr) return nullptr;
  // Passed both as mask and as value, so other extended styles stay as they are.
  const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
  SendMessageW(window_, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  const std::wstring* captions[] = {&folderCaption, &fileCaption};
  for (int column = 0; column < 2; ++column) {
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    info.fmt = LVCFMT_LEFT;
    // No width yet: divideColumns sets it once the client area has a size.
    info.cx = 0;
    info.pszText = const_cast<wchar_t*>(captions[column]->c_str());
    SendMessageW(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&info));
  }
  return window_;
}

// Painting stays off until endUpdate turns it on again, so the two calls must be paired.
void ResultListView::beginUpdate() { SendMessageW(window_, WM_SETREDRAW, FALSE, 0); }

void ResultListView::addRows(std::size_t count) {
  // The control counts its rows in an int.
  const std::size_t available = list_.count() - std::min(list_.count(), shown_);
  // Takes the smallest of what is asked for, what the list still has and what an int can count.
  // With 10 rows in the list, 7 shown and a count of 5, available is 3 and shown_ becomes 10.
  shown_ += std::min({count, available, static_cast<std::size_t>(INT_MAX) - shown_});
}

void ResultListView::endUpdate() {
  // Rows only ever join at the end: what is shown stays where it is.
  SendMessageW(window_, LVM_SETITEMCOUNT, static_cast<WPARAM>(shown_),
               LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
  SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
  divideColumns();  // a scroll bar may have come
  // Turning redraw on does not repaint what was held back, and the count was set without
  // invalidating everything. RDW_FRAME takes in the border area, where the scroll bar sits.
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
}

void ResultListView::clear() {
  // Zeroed before the control is told, so a text request arriving meanwhile finds no row in range.
  shown_ = 0;
  SendMessageW(window_, LVM_SETITEMCOUNT, 0, 0);
  divideColumns();
}

// Spans are half-open: selected rows 2, 3, 4 and 7 give {2, 5} and {7, 8}.
std::vector<session::RowSpan> ResultListView::selectedRowSpans() const {
  std::vector<session::RowSpan> spans;
  const auto selected = static_cast<std::size_t>(SendMessageW(window_, LVM_GETSELECTEDCOUNT, 0, 0));
  if (selected == 0) return spans;
  // Everything selected (Ctrl+A) is one span, with no walk over a million
  // rows.
  if (selected >= shown_) {
    spans.push_back({0, shown_});
    return spans;
  }
  // The search starts after the row it is given, so -1 lets row 0 be found.
  int row = -1;
  while ((row = static_cast<int>(SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                              LVNI_SELECTED))) >= 0) {
    const auto at = static_cast<std::size_t>(row);
    if (at >= shown_) break;
    // Rows arrive in ascending order, so comparing with the end of the last span is enough to join
    // neighbours.
    if (!spans.empty() && spans.back().last == at) {
      ++spans.back().last;
    } else {
      spans.push_back({at, at + 1});
    }
  }
  return spans;
}

int ResultListView::rowAt(POINT client) const {
  RECT area;
  GetClientRect(window_, &area);
  // A point inside the area but on no row gives -1 below; it does not fall back to the focused
  // row.
  if (!PtInRect(&area, client)) return focusedRow();
  LVHITTESTINFO hit{};
  hit.pt = client;
  const auto row =
      static_cast<int>(SendMessageW(window_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  return row >= 0 && static_cast<std::size_t>(row) < shown_ ? row : -1;
}

int ResultListView::focusedRow() const {
  const auto row = static_cast<int>(
      SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  return row >= 0 && static_cast<std::size_t>(row) < shown_ ? row : -1;
}

POINT ResultListView::menuPointOf(int row) const {
  POINT at{0, 0};
  RECT item{};
  // The message reads from left which part of the row is wanted, then overwrites the whole
  // rectangle.
  item.left = LVIR_BOUNDS;
  if (row >= 0 && SendMessageW(window_, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                               reinterpret_cast<LPARAM>(&item))) {
    at = {item.left + 8, item.bottom};
  }
  RECT area;
  GetClientRect(window_, &area);
  // A row scrolled out of view still gets a menu inside the list: in an area 300 high, a bottom of
  // 340 becomes 299. The inner max keeps the upper bound from dropping below 0 when the area is
  // empty, as std::clamp requires.
  at.x = std::clamp<LONG>(at.x, 0, std::max<LONG>(area.right - 1, 0));
  at.y = std::clamp<LONG>(at.y, 0, std::max<LONG>(area.bottom - 1, 0));
  ClientToScreen(window_, &at);
  return at;
}

void ResultListView::showFacts(bool size, bool modified) {
  if (size == size_ && modified == modified_) return;
  // The columns after the file column are made again in their order.
  while (SendMessageW(window_, LVM_DELETECOLUMN, 2, 0)) {
  }
  size_ = size;
  modified_ = modified;
  int column = 2;
  // Numbers are handed out to shown columns alone: with size off and modified on, the time column
  // is number 2.
  for (const auto& [shown, caption] :
       {std::pair{size, &sizeCaption_}, std::pair{modified, &modifiedCaption_}}) {
    if (!shown) continue;
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    info.fmt = caption == &sizeCaption_ ? LVCFMT_RIGHT : LVCFMT_LEFT;
    info.pszText = const_cast<wchar_t*>(caption->c_str());
    SendMessageW(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column++),
                 reinterpret_cast<LPARAM>(&info));
  }
  divideColumns();
}

// Stores the widths; they reach the control at the next divideColumns.
void ResultListView::setFactWidths(int size, int modified) {
  sizeWidth_ = size;
  modifiedWidth_ = modified;
}

void ResultListView::divideColumns() {
  RECT area;
  GetClientRect(window_, &area);
  std::vector<int> facts;
  // Size before time, the order in which showFacts inserts them, because a width's index is used
  // as its column number.
  if (size_) facts.push_back(sizeWidth_);
  if (modified_) facts.push_back(modifiedWidth_);
  const std::vector<int> widths = listColumns(area.right - area.left, facts);
  for (std::size_t column = 0; column < widths.size(); ++column) {
    SendMessageW(window_, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(widths[column], 0));
  }
}

bool ResultListView::notify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != window_ || header.code != LVN_GETDISPINFOW) return false;
  // The header is the first member of the larger structure, and the answer is written back through
  // it.
  auto& info = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header));
  result = 0;
  // A request without text, or for a row out of range, counts as handled but leaves the control's
  // buffer untouched.
  if ((info.item.mask & LVIF_TEXT) == 0 || info.item.iItem < 0 ||
      static_cast<std::size_t>(info.item.iItem) >= shown_) {
    return true;
  }
  const auto row = static_cast<std::size_t>(info.item.iItem);
  if (info.item.iSubItem == 1) {
    text_ = wide(list_.nameOf(row));
  } else if (info.item.iSubItem >= 2) {
    // Column 2 is the size's when shown, else the time's.
    text_.clear();
    if (info.item.iSubItem == 2 && size_) {
      if (const auto size = list_.sizeOf(row)) text_ = groupedDigits(*size);
    } else if (modified_) {
      char time[platform::kLocalTimeTextMax];
      const auto modified = list_.modifiedOf(row);
      // A row without a time gives length 0, so the unfilled array is never read.
      const std::size_t length = modified ? platform::localTimeText(*modified, time) : 0;
      text_.assign(time, time + length);
    }
  } else {
    const std::u16string_view folder = list_.folderOf(row);
    const paths::PathStyle style = list_.style();
    text_ = !folder.empty() && folder.back() == paths::separator(style)
                ? wide(folder)
                : wide(paths::withTrailingSeparator(folder, style));
  }
  // Into the control's own buffer, cut to its size: a caller of
  // LVM_GETITEMTEXTW reads the text from there, and no column is wide
  // enough to show more than the control's display buffer holds.
  if (info.item.pszText != nullptr && info.item.cchTextMax > 0) {
    // One place is kept for the terminator: with cchTextMax 260, a text of 300 is cut to 259
    // characters.
    const std::size_t room = static_cast<std::size_t>(info.item.cchTextMax) - 1;
    const std::size_t length = std::min(room, text_.size());
    std::copy_n(text_.data(), length, info.item.pszText);
    info.item.pszText[length] = L'\0';
  }
  return true;
}

}  // namespace treeclip::win
