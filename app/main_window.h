// TForm1: the main window. It owns the result list, the controls, and the
// one worker of a running search; it runs the search state machine (idle,
// searching, stopping) and the copy command.
//
// Threads: everything here runs on the UI thread. The worker reaches the
// window only through the list view's RowSink side and through steps posted
// to ui_, and is joined before anything it references is released.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/result_list_view.h"
#include "app/ui_thread_qt.h"
#include "scan/file_thread.h"
#include "scan/result_list.h"

class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;

namespace treeclip::app {

class ActivityIndicator;
class Clipboard;
class FolderPicker;
class RadioGroup;

// What the window uses of the outside world; null members take the
// platform's own. Tests put fakes here.
struct WindowServices {
  FolderPicker* picker = nullptr;
  Clipboard* clipboard = nullptr;
  scan::TFileThread::Services worker;
};

// The form's own names (TForm1, B_*Click, isterminated, stl, th, fullpath,
// pfullpath and the controls') are kept on purpose, so the two can be read
// side by side.
class TForm1 : public QWidget {
  Q_OBJECT
 public:
  enum SearchState { Idle = 0, Stopping = 1, Searching = 2 };
  Q_ENUM(SearchState)

  explicit TForm1(WindowServices services = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  void B_SelectFolderClick();
  void B_ClipClick();
  // The copy key in ListView1: the selected rows, in list order, in the form
  // B_Clip copies; nothing while no row is selected.
  void ListView1Copy();
  void ThreadTerminate();
  std::u16string GetParentPath(std::u16string_view path) const;

  SearchState searchState() const { return isterminated; }
  const scan::ResultList& resultList() const { return stl; }
  bool hasWorker() const { return th != nullptr; }
  QString fullPath() const;
  QString parentFullPath() const;

  QFrame* Panel1;
  QFrame* Panel2;
  QFrame* Panel3;
  QPushButton* B_SelectFolder;
  ActivityIndicator* ActivityIndicator1;
  QLabel* L_SelectPath;
  RadioGroup* rg_isfullpath;
  RadioGroup* rg_separator;
  RadioGroup* rg_location;
  QPushButton* B_Clip;
  ResultListView* ListView1;
  QStatusBar* StatusBar1;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Tab and Shift+Tab step through B_SelectFolder, the three groups (each at
  // its selected item), B_Clip and ListView1, skipping what is disabled.
  bool focusNextPrevChild(bool next) override;

 private:
  void buildControls();
  void buildSearchRow();    // Panel2: the search button, its indicator, the path
  void buildCopyOptions();  // Panel3: the three groups and the copy button
  void setInitialState();   // tab order, the groups' defaults, the connections
  void applyWindowFont();
  void FormCreate();
  void FormDestroy();
  void startWorker();
  void failedToStart(std::error_code cause);
  void returnToIdle(const QString& status);
  void copyRows(const std::vector<ResultListView::RowSpan>& rows);

  SearchState isterminated = Idle;
  scan::ResultList stl;
  QtUiThread ui_;  // before th: the worker goes first
  std::unique_ptr<scan::TFileThread> th;
  scan::ScanRoot root_;  // the chosen folder: its bytes to walk, fullpath to show
  std::u16string fullpath;
  std::u16string pfullpath;
  std::unique_ptr<scan::ResultList> released_;  // the last list, until a worker takes it

  std::unique_ptr<FolderPicker> ownPicker_;
  std::unique_ptr<Clipboard> ownClipboard_;
  FolderPicker* picker_;
  Clipboard* clipboard_;
  scan::TFileThread::Services workerServices_;
  bool closed_ = false;
  QFont windowFont_;
};

}  // namespace treeclip::app
