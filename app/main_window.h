// TForm1: the main window. It owns the controls, their captions and the
// words for each outcome; its search session owns the search itself (state,
// chosen folder, result list, worker) and the text of the copy and save
// commands, and tells the window what to show through the SessionListener
// calls.
//
// Threads: everything here runs on the UI thread. The worker reaches the
// window only through the list view's RowSink side and through steps posted
// to ui_, and is joined before anything it references is released.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/result_list_view.h"
#include "app/ui_thread_qt.h"
#include "scan/file_thread.h"
#include "scan/result_list.h"
#include "scan/scan_root.h"
#include "scan/search_options.h"
#include "session/search_session.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace treeclip::app {

class ActivityIndicator;
class Clipboard;
class DesktopOpener;
class FolderPicker;
class RadioGroup;
class SavePicker;

// What the window uses of the outside world; null members take the
// platform's own. Tests put fakes here.
struct WindowServices {
  FolderPicker* picker = nullptr;
  SavePicker* saver = nullptr;
  Clipboard* clipboard = nullptr;
  DesktopOpener* opener = nullptr;
  scan::TFileThread::Services worker;
};

class TForm1 : public QWidget, private session::SessionListener {
  Q_OBJECT
 public:
  // The session's states, by the values the window's tests name.
  enum SearchState { Idle = 0, Stopping = 1, Searching = 2 };
  Q_ENUM(SearchState)

  explicit TForm1(WindowServices services = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  void B_SelectFolderClick();
  void B_ClipClick();
  // The text B_Clip would copy, saved in the file and the encoding the save
  // dialog gives; the dialog is not shown while no row is.
  void B_SaveClick();
  // The copy key in ListView1: the selected rows, in list order, in the form
  // B_Clip copies; nothing while no row is selected.
  void ListView1Copy();
  // The outcome of a search in words: the status text (with the folders
  // that could not be read), the count, B_Clip and B_Save, and the error box
  // of a search that failed.
  void ThreadTerminate(const session::Outcome& outcome);
  // A search of a folder given as native bytes (the command line's FOLDER, a
  // folder dropped on the window), exactly as if the picker had answered it;
  // relative to the current folder. Only while idle. What is no folder, or a
  // pattern that is not valid, gets the error box naming it, and the window
  // stays idle.
  void searchFolder(const std::string& native);
  std::u16string GetParentPath(std::u16string_view path) const;

  SearchState searchState() const { return static_cast<SearchState>(session_.state()); }
  const scan::ResultList& resultList() const { return session_.resultList(); }
  bool hasWorker() const { return session_.hasWorker(); }
  QString fullPath() const;
  QString parentFullPath() const;

  QFrame* Panel1;
  QFrame* Panel2;
  QFrame* Panel3;
  QFrame* Panel4;
  QPushButton* B_SelectFolder;
  ActivityIndicator* ActivityIndicator1;
  QLabel* L_SelectPath;
  RadioGroup* rg_isfullpath;
  RadioGroup* rg_separator;
  RadioGroup* rg_location;
  QPushButton* B_Clip;
  QPushButton* B_Save;
  // Panel4: the choices a search is made with (the list's own, not the
  // copy's). They are remembered between runs.
  QLabel* L_Include;
  QLineEdit* E_Include;
  QLabel* L_Exclude;
  QLineEdit* E_Exclude;
  QCheckBox* CB_Numeric;
  QCheckBox* CB_Size;
  QCheckBox* CB_Modified;
  ResultListView* ListView1;
  QStatusBar* StatusBar1;
  // At the right of the status bar: the files found so far while a search
  // runs; after it, how long it took, and after a stop also the rows shown
  // (the status text gives the count of a completed search).
  QLabel* L_FoundCount;
  QLabel* L_Elapsed;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Tab and Shift+Tab step through B_SelectFolder, the three groups (each at
  // its selected item), B_Clip, B_Save, the two pattern fields, the three
  // check boxes and ListView1, skipping what is disabled.
  bool focusNextPrevChild(bool next) override;
  // One folder dragged from a file manager, while idle; anything else is
  // refused, and the cursor shows it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildControls();
  void buildSearchRow();      // Panel2: the search button, its indicator, the path
  void buildCopyOptions();    // Panel3: the three groups, the copy and save buttons
  void buildSearchChoices();  // Panel4: the pattern fields and the check boxes
  void setInitialState();     // tab order, the groups' defaults, the connections
  void applyWindowFont();
  void fitToFonts();  // what the fonts in use would cut grows to them
  void FormCreate();
  void FormDestroy();
  // The search the choices ask for, or nullopt after the error box of a
  // pattern that is not valid.
  std::optional<scan::SearchOptions> searchOptions();
  // A folder the user chose (picker, command line, drop), searched at once
  // with options, or the error box that says why it cannot be.
  void searchChosen(const std::string& native, scan::SearchOptions options);
  void setChoicesEnabled(bool enabled);
  void choicesChanged();
  void restoreChoices();
  void rememberChoices() const;
  exporter::ClipForm clipForm() const;
  void copyRows(const std::vector<ResultListView::RowSpan>& rows);
  void putOnClipboard(const QString& text);
  void setCopyCommandsEnabled(bool enabled);  // B_Clip and B_Save go together
  QString saveFileName() const;
  // SessionListener
  void stateChanged(session::SearchState state) override;
  void countChanged(std::size_t count) override;
  void beforeWorker() override;
  void finished(const session::Outcome& outcome) override;
  void showListMenu(const QPoint& pos);
  void openWithDesktop(const std::string& native);
  void openListMenuByKey();
  bool acceptsDrag(QDropEvent* event);

  QtUiThread ui_;  // before the session: its worker goes first
  session::SearchSession session_;

  std::unique_ptr<FolderPicker> ownPicker_;
  std::unique_ptr<SavePicker> ownSaver_;
  std::unique_ptr<Clipboard> ownClipboard_;
  std::unique_ptr<DesktopOpener> ownOpener_;
  FolderPicker* picker_;
  SavePicker* saver_;
  Clipboard* clipboard_;
  DesktopOpener* opener_;
  QTimer* foundTimer_;                  // reads the worker's count while it walks
  QElapsedTimer searchClock_;           // monotonic, from a search's start to its end
  std::optional<std::string> dragged_;  // the folder of the drag now over the window
  QFont windowFont_;
  // The columns the shown list was searched with: the list, the copy and the
  // save follow them, not the check boxes as they are now.
  ResultListModel::FactColumns shownColumns_;
  // Where the save dialog starts, for the rest of the run: the folder and
  // the type last chosen in it; empty before the first save.
  QString saveFolder_;
  exporter::TextEncoding saveEncoding_ = exporter::TextEncoding::Utf8;
};

}  // namespace treeclip::app
