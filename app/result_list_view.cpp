#include "app/result_list_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "app/text.h"
#include "platform/file_facts.h"

namespace treeclip::app {

ResultListModel::ResultListModel(const scan::ResultList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kSizeColumnIndex + int(columns_.size) + int(columns_.modified);
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  if (index.column() >= kSizeColumnIndex) return factData(index.row(), index.column(), role);
  if (role != Qt::DisplayRole) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (index.column() == 1) return toQString(list_.nameOf(row));
  const std::u16string_view folder = list_.folderOf(row);
  const paths::PathStyle style = list_.style();
  if (!folder.empty() && folder.back() == paths::separator(style)) return toQString(folder);
  return toQString(paths::withTrailingSeparator(folder, style));
}

QVariant ResultListModel::factData(int row, int column, int role) const {
  if (column == sizeColumn()) {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const std::optional<std::uint64_t> size = list_.sizeOf(static_cast<std::size_t>(row));
    return size ? locale_.toString(static_cast<qulonglong>(*size)) : QString();
  }
  if (role != Qt::DisplayRole) return {};
  const std::optional<std::int64_t> modified = list_.modifiedOf(static_cast<std::size_t>(row));
  if (!modified) return QString();
  char text[platform::kLocalTimeTextMax];
  const std::size_t length = platform::localTimeText(*modified, text);
  return QString::fromLatin1(text, static_cast<qsizetype>(length));
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::TextAlignmentRole && section == sizeColumn()) {
    return int(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  if (section == sizeColumn()) return tr("サイズ");
  if (section == modifiedColumn()) return tr("更新日時");
  return section == 0 ? tr("フォルダ") : tr("ファイル");
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ResultListModel::appendRows(std::size_t count) {
  const std::size_t available = list_.count() - std::min(list_.count(), std::size_t(shown_));
  const int added = static_cast<int>(std::min({count, available, std::size_t(INT_MAX - shown_)}));
  if (added <= 0) return;
  beginInsertRows({}, shown_, shown_ + added - 1);
  shown_ += added;
  endInsertRows();
}

void ResultListModel::setFactColumns(FactColumns columns) {
  if (columns == columns_) return;
  beginResetModel();
  columns_ = columns;
  endResetModel();
}

void ResultListModel::clear() {
  if (shown_ == 0) return;
  beginResetModel();
  shown_ = 0;
  endResetModel();
}

ResultListView::ResultListView(const scan::ResultList& list, QWidget* parent)
    : QTableView(parent), model_(list) {
  setModel(&model_);
  setEditTriggers(NoEditTriggers);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setHorizontalScrollMode(ScrollPerPixel);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ResultListView::beginUpdate() { setUpdatesEnabled(false); }

// The view's headers keep a few bytes a row and grow them by reallocating,
// and Qt does not survive an allocation that fails there: the room for the
// rows shown after this batch, twice over for the reallocation, is asked
// for first, and a batch without it is refused as memory running out.
void ResultListView::addRows(std::size_t count) {
  constexpr std::size_t kHeaderBytesPerRow = 32;
  const std::size_t rows = static_cast<std::size_t>(model_.rowCount()) + count;
  if (void* room = ::operator new(rows* kHeaderBytesPerRow, std::nothrow)) {
    ::operator delete(room);
  } else {
    throw std::bad_alloc();
  }
  model_.appendRows(count);
}

void ResultListView::endUpdate() { setUpdatesEnabled(true); }

// Spans, not one index per row: Ctrl+A over a million rows is one range.
std::vector<ResultListView::RowSpan> ResultListView::selectedRowSpans() const {
  std::vector<RowSpan> spans;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    if (!range.isValid() || range.parent().isValid()) continue;
    spans.push_back(
        {static_cast<std::size_t>(range.top()), static_cast<std::size_t>(range.bottom()) + 1});
  }
  std::sort(spans.begin(), spans.end(),
            [](const RowSpan& a, const RowSpan& b) { return a.first < b.first; });
  // However the selection model splits the selection (cells of one row in
  // ranges of their own, touching ranges left by Ctrl+click), each row is
  // copied once.
  std::vector<RowSpan> merged;
  for (const RowSpan& span : spans) {
    if (!merged.empty() && span.first <= merged.back().last) {
      merged.back().last = std::max(merged.back().last, span.last);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    event->accept();
    emit copyRequested();
    return;
  }
  QTableView::keyPressEvent(event);
}

// The model offers no tooltip of its own: a cell shows one only when the
// delegate needs more room for its text than the column gives it.
bool ResultListView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QRect cell = visualRect(index);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = cell;
  if (index.isValid() &&
      itemDelegateForIndex(index)->sizeHint(option, index).width() > cell.width()) {
    // Escaped, so that a name that looks like markup reads as it is.
    const QString text = model()->data(index).toString().toHtmlEscaped();
    QToolTip::showText(help->globalPos(),
                       QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text), viewport(),
                       cell);
  } else {
    QToolTip::hideText();
  }
  return true;
}

void ResultListView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  divideColumns();
}

void ResultListView::setFactColumns(ResultListModel::FactColumns columns) {
  model_.setFactColumns(columns);
  divideColumns();
}

// Wide enough for its header and for the widest value it usually holds: a
// size just short of a terabyte (a larger one shows its tooltip), a date
// and time.
int ResultListView::factColumnWidth(int column) const {
  const QFontMetrics metrics(font());
  const QString widest = column == model_.sizeColumn()
                             ? QLocale().toString(Q_UINT64_C(999999999999))
                             : QStringLiteral("0000-00-00 00:00:00");
  const QFontMetrics headerMetrics(horizontalHeader()->font());
  const QString header = model_.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  constexpr int kMargin = 12;  // the cell's and the header's padding, both sides
  return std::max(metrics.horizontalAdvance(widest), headerMetrics.horizontalAdvance(header)) +
         kMargin;
}

// The size and time columns keep the width their values need; the folder
// and file columns share the rest of the client width, the first taking
// the odd pixel.
void ResultListView::divideColumns() {
  int width = viewport()->width();
  for (int column = ResultListModel::kSizeColumnIndex; column < model_.columnCount(); ++column) {
    const int needs = factColumnWidth(column);
    horizontalHeader()->resizeSection(column, needs);
    width -= needs;
  }
  width = std::max(width, 0);
  horizontalHeader()->resizeSection(0, (width + 1) / 2);
  horizontalHeader()->resizeSection(1, width / 2);
}

}  // namespace treeclip::app
