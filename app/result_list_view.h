// The list of found files: a table ("フォルダ", "ファイル", and "サイズ" and
// "更新日時" when the list was searched with them) over a model of the
// result list. The model holds no item per row: it shows the
// first `shown` entries of the list, and publishing only raises that number,
// batch by batch, so a batch costs the same at row 10 and at row 1,000,000.
//
// Why a QTableView: QTreeView rebuilds its whole item layout after every
// batch, while a QTableView with its vertical header hidden appends header
// sections in proportion to the batch (bench/README.md has the figures). It
// still lays out all its rows once after each batch, which is why the
// worker's batches grow with the rows shown.
//
// Keyboard: the view is one stop of the window's tab order (Tab leaves it,
// it never walks its cells), and the copy key copies no cell of its own: it
// asks the window, through copyRequested(), to copy the selected rows.
// A cell too narrow for its text shows the whole text as its tooltip.
//
// Ownership and threads: the window owns the view, its search session the
// result list, which outlives every row the view shows of it. Everything
// here runs on the UI thread; the worker reaches the RowSink side only
// through steps it runs there.
#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QTableView>
#include <cstddef>
#include <vector>

#include "scan/result_list.h"
#include "scan/ui_thread.h"
#include "session/search_session.h"

namespace treeclip::app {

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ResultListModel(const scan::ResultList& list, QObject* parent = nullptr);

  // The columns after "ファイル": the size (bytes, grouped in the user's
  // locale, right-aligned) and the local time of the last write; a value
  // the list does not know is an empty cell.
  struct FactColumns {
    bool size = false;
    bool modified = false;
    bool operator==(const FactColumns&) const = default;
  };
  static constexpr int kSizeColumnIndex = 2;
  int sizeColumn() const { return columns_.size ? kSizeColumnIndex : -1; }
  int modifiedColumn() const {
    return columns_.modified ? kSizeColumnIndex + int(columns_.size) : -1;
  }
  void setFactColumns(FactColumns columns);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The next count entries of the list become rows.
  void appendRows(std::size_t count);
  void clear();

 private:
  QVariant factData(int row, int column, int role) const;

  const scan::ResultList& list_;
  int shown_ = 0;
  FactColumns columns_;
  QLocale locale_;
};

class ResultListView : public QTableView, public scan::RowSink {
  Q_OBJECT
 public:
  explicit ResultListView(const scan::ResultList& list, QWidget* parent = nullptr);

  using RowSpan = session::RowSpan;

  int rowCount() const { return model_.rowCount(); }
  // The selected rows as ascending, disjoint, non-adjacent spans.
  std::vector<RowSpan> selectedRowSpans() const;
  ResultListModel& listModel() { return model_; }
  void clear() { model_.clear(); }
  void setFactColumns(ResultListModel::FactColumns columns);

  // RowSink
  void beginUpdate() override;
  void addRows(std::size_t count) override;
  void endUpdate() override;

 signals:
  // The copy key (QKeySequence::Copy) was pressed in the view.
  void copyRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void divideColumns();
  int factColumnWidth(int column) const;

  ResultListModel model_;
};

}  // namespace treeclip::app
