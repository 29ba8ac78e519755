// TForm1: the native main window. It owns the controls, their captions and
// the words for each outcome; its search session owns the search itself
// (state, chosen folder, result list, worker) and the copy command's text,
// and tells the window what to show through the SessionListener calls.
// Layout and DPI are layout.h's and dpi.h's, the texts strings.h's.
//
// Threads: everything here runs on the UI thread. The worker reaches the
// window only through the list view's RowSink side and through steps posted
// to ui_ (PostMessage), and is joined before anything it references is
// released.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/clip_text.h"
#include "scan/file_thread.h"
#include "session/search_session.h"
#include "win/activity_indicator.h"
#include "win/control_ids.h"
#include "win/folder_picker.h"
#include "win/list_view.h"
#include "win/save_picker.h"
#include "win/settings.h"
#include "win/strings.h"
#include "win/ui_thread_win.h"

namespace treeclip::win {

// What the window uses of the outside world; a null picker takes the
// system's dialog. Tests put fakes here.
struct FormServices {
  FolderPicker* picker = nullptr;
  SavePicker* savePicker = nullptr;
  scan::FileThreadServices worker;
};

class TForm1 : private session::SessionListener {
 public:
  TForm1(HINSTANCE instance, const StringTable& texts, FormServices services = {});
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;
  ~TForm1() override;

  // Creates the window and its controls and shows it; null when the system
  // could not.
  HWND create(int showCommand);
  HWND window() const { return form_; }

  void B_SelectFolderClick();
  void B_ClipClick();
  // The save command: the text B_Clip copies, in the file and encoding the
  // save dialog gives; the status or the error box says how it went. The
  // dialog opens at the type chosen last and the folder saved to last.
  void B_SaveClick();
  // The copy key in ListView1: the selected rows, in list order, in the form
  // B_Clip copies; nothing while no row is selected.
  void ListView1Copy();
  // The outcome of a search in words: the status text (with the folders
  // left out), the count, B_Clip and B_Save, and the error box of a search
  // that failed.
  void ThreadTerminate(const session::Outcome& outcome);
  // A search of a folder given in native form (the command line's FOLDER, a
  // folder dropped on the window), exactly as if the picker had answered
  // it. Only while idle. What is no folder gets the error box naming it.
  void searchFolder(const std::string& native);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void onCommand(int id, int code);
  bool onNotify(const NMHDR& header, LRESULT& result);

  void buildControls();
  HWND addControl(HWND parent, Control id, const wchar_t* className, const std::wstring& text,
                  DWORD style, DWORD extendedStyle = 0);
  HWND addControl(HWND parent, int id, const wchar_t* className, const std::wstring& text,
                  DWORD style);
  void applyFonts();
  void layoutControls();
  // Whether the controls were last laid out for the form's client area now
  // and this dpi.
  bool laidOutAt(HWND form, int dpi) const;
  void layoutStatusParts();
  void setStatus(const std::wstring& text);
  void setCount(const std::wstring& text);
  void setElapsed(const std::wstring& text);
  void setSelectPath(const std::wstring& text);

  // The groups' selected items, and the one tab stop of each group.
  int itemIndex(int group) const;
  void setItemIndex(int group, int index);
  void keepTabStopAtChecked(int group);
  exporter::ClipForm clipForm() const;
  // The choices' controls as they stand, and set from what was saved.
  SearchChoices choices() const;
  void setChoices(const SearchChoices& choices);
  void enableChoices(bool enabled);
  // A choice changed: a list shown says it is no longer what they give.
  void choiceChanged();
  // The options the choices give, or nothing when a pattern is not valid
  // (after its error box).
  std::optional<scan::SearchOptions> searchOptions();

  void searchChosen(const std::string& native, scan::SearchOptions options);
  void copyRows(const std::vector<session::RowSpan>& rows);
  void enableCopyButtons(bool enabled);
  void putOnClipboard(const std::function<session::SearchSession::CopyResult(
                          const std::function<char16_t*(std::size_t)>&)>& build);
  void showListMenu(LPARAM where);
  void openWithShell(const std::string& native);
  void onDrop(HDROP drop);

  // SessionListener
  void stateChanged(session::SearchState state) override;
  void countChanged(std::size_t count) override;
  void beforeWorker() override;
  void finished(const session::Outcome& outcome) override;

  HINSTANCE instance_;
  const StringTable& texts_;
  std::unique_ptr<FolderPicker> ownPicker_;
  FolderPicker* picker_;
  std::unique_ptr<SavePicker> ownSavePicker_;
  SavePicker* savePicker_;
  // What the save dialog opens at: for the rest of the run.
  exporter::TextEncoding saveEncoding_ = exporter::TextEncoding::Utf8;
  std::wstring saveFolder_;
  HBRUSH background_;
  HFONT font_ = nullptr;
  HFONT statusFont_ = nullptr;
  int dpi_ = 96;
  struct LaidOut {
    int width = -1;
    int height = -1;
    int dpi = 0;
  } laidOut_;

  HWND form_ = nullptr;
  HWND panel1_ = nullptr;
  HWND panel2_ = nullptr;
  HWND panel3_ = nullptr;
  HWND panel4_ = nullptr;
  HWND selectFolder_ = nullptr;
  HWND selectPath_ = nullptr;
  std::array<HWND, 3> groups_{};  // rg_isfullpath, rg_separator, rg_location
  std::array<std::vector<HWND>, 3> items_;
  HWND clip_ = nullptr;
  HWND save_ = nullptr;
  HWND includeLabel_ = nullptr;
  HWND include_ = nullptr;
  HWND excludeLabel_ = nullptr;
  HWND exclude_ = nullptr;
  HWND numeric_ = nullptr;
  HWND size_ = nullptr;
  HWND modified_ = nullptr;
  // The columns the shown list was searched with: the list, the copy and
  // the save show those, whatever the check boxes say now.
  bool searchedSize_ = false;
  bool searchedModified_ = false;
  HWND status_ = nullptr;
  HWND lastFocus_ = nullptr;  // given back when the window is active again
  std::wstring countText_;
  std::wstring elapsedText_;  // how long the last search took
  std::chrono::steady_clock::time_point searchStarted_;
  ActivityIndicator indicator_;

  PostMessageUiThread ui_;                // before the session: its worker goes first
  std::unique_ptr<ResultListView> list_;  // outlives the session, which joins its worker
  session::SearchSession session_;
};

}  // namespace treeclip::win
