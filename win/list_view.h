// ListView1: a report SysListView32 with LVS_OWNERDATA, its rows read
// straight from the session's result list when the list view asks for them
// (LVN_GETDISPINFOW), and the session's row sink: a batch raises the count
// of rows it will show, and the end of the batch hands that count to the
// control and repaints it. The folder column shows the folder with its
// trailing separator. The size and time columns follow the file column
// only while shown (showFacts); a list without them pays nothing for them.
//
// Owned by the form; the result list outlives it. UI thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "scan/result_list.h"
#include "scan/ui_thread.h"
#include "session/search_session.h"

namespace treeclip::win {

class ResultListView : public scan::RowSink {
 public:
  explicit ResultListView(const scan::ResultList& list) : list_(list) {}

  // The control, child id of parent, with its two column captions; the
  // captions of the size and time columns for when they are shown.
  HWND create(HINSTANCE instance, HWND parent, int id, const std::wstring& folderCaption,
              const std::wstring& fileCaption, const std::wstring& sizeCaption,
              const std::wstring& modifiedCaption);
  HWND window() const { return window_; }

  // scan::RowSink
  void beginUpdate() override;
  void addRows(std::size_t count) override;
  void endUpdate() override;

  void clear();
  std::size_t rowCount() const { return shown_; }
  // The selected rows in list order as spans of touching rows.
  std::vector<session::RowSpan> selectedRowSpans() const;
  // The row under a point of the list's client area, or the focused row
  // for a point outside it; -1 for none.
  int rowAt(POINT client) const;
  int focusedRow() const;
  // Where the menu of a row opened from the keyboard goes, in screen
  // coordinates.
  POINT menuPointOf(int row) const;

  // Which of the size and time columns follow the file column.
  void showFacts(bool size, bool modified);
  bool showsSize() const { return size_; }
  bool showsModified() const { return modified_; }
  // The widths the size and time columns take when shown.
  void setFactWidths(int size, int modified);

  // The folder and file columns share the client width the others leave;
  // called as it changes.
  void divideColumns();

  // The form's WM_NOTIFY from the control; true when it was handled, with
  // what to return in result.
  bool notify(const NMHDR& header, LRESULT& result);

 private:
  const scan::ResultList& list_;
  HWND window_ = nullptr;
  std::size_t shown_ = 0;
  std::wstring sizeCaption_;
  std::wstring modifiedCaption_;
  bool size_ = false;
  bool modified_ = false;
  int sizeWidth_ = 0;
  int modifiedWidth_ = 0;
  std::wstring text_;  // room for the text of one cell, kept between cells
};

}  // namespace treeclip::win
