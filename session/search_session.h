// SearchSession: one search at a time, from a chosen folder to an outcome,
// and the copy command over what it found. It owns the search state, the
// chosen root and its parent prefix, the result list and the worker of a
// running search; a front end owns its widgets, their captions and the words
// for each outcome, and only shows what the session tells it.
//
// Threads: every member is called on the UI thread, and the listener is
// called there too. The worker reaches the front end only through the row
// sink and steps posted to the UiThread, and is joined before anything it
// references is released.
//
// Life of a search: start() moves Idle -> Searching, empties the front end's
// rows and then the list, lets the front end handle the events already
// waiting (beforeWorker), and creates and starts the worker. A stop request
// moves Searching -> Stopping; a stop requested before the worker exists is
// handed to it before it starts. When the worker's body has returned (also
// after a stop or an error), the state goes back to Idle and finished() tells
// the outcome, once per start().
//
// Memory: two reserves are held from construction on, so that a search that
// ran out of memory can still be shown: one is given back when the rows
// begin to reach the front end, the other before it is told the search has
// ended (its words and error box). Both are taken again at the next
// start(), not before: the front end still repaints what it was told, and a
// toolkit may hang or abort on an allocation that fails while it paints.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "export/clip_text.h"
#include "export/encoded_text.h"
#include "scan/file_thread.h"
#include "scan/result_list.h"
#include "scan/scan_root.h"
#include "scan/ui_thread.h"
#include "session/memory_reserve.h"

namespace treeclip::session {

enum class SearchState { Idle = 0, Stopping = 1, Searching = 2 };

// How a search ended, for the front end to put in words.
struct Outcome {
  enum class Ending {
    Completed,   // walked, sorted and shown: count files
    Stopped,     // a stop was requested: the list holds what was found
    NotStarted,  // no worker ran (the front end was closed, or failure says why)
  };
  enum class Failure {
    None,
    OutOfMemory,       // the search could not be finished for want of memory
    CannotGoOn,        // the search could not be finished: detail says why
    ThreadNotCreated,  // the worker could not be created: detail says why
  };
  Ending ending = Ending::Completed;
  std::size_t count = 0;  // entries in the result list
  Failure failure = Failure::None;
  std::u16string detail;  // the system's text, one line; empty for None and OutOfMemory
  // Folders the walk had to leave out (no access, gone, too long for the
  // system), and the first of them by code units, as the list shows folders.
  std::size_t unreadableFolders = 0;
  std::u16string firstUnreadable;
  // Whether the search had patterns, and how many files the walk saw and
  // they left out (none below a folder left out: those are never read).
  bool patternsGiven = false;
  std::size_t filesLeftOut = 0;
};

class SessionListener {
 public:
  virtual ~SessionListener() = default;
  // The state has moved. On Searching the front end empties its rows before
  // returning: the list they show is emptied right after.
  virtual void stateChanged(SearchState state) = 0;
  // The files found so far: 0 at a start, the worker's count while it walks
  // (as pollCount() finds it), the list's count at the end.
  virtual void countChanged(std::size_t count) = 0;
  // Between start() and the worker: the front end lets the events already
  // waiting run (paints, input), so the window shows the search as begun. A
  // stop or a close handled there is honoured.
  virtual void beforeWorker() {}
  // Once per start(), with the state already back at Idle.
  virtual void finished(const Outcome& outcome) = 0;
};

// A range of rows [first, last) of the list, as a view's selection gives them.
struct RowSpan {
  std::size_t first;
  std::size_t last;
  bool operator==(const RowSpan&) const = default;
};

class SearchSession {
 public:
  SearchSession(scan::UiThread& ui, SessionListener& listener,
                scan::FileThreadServices services = {});
  SearchSession(const SearchSession&) = delete;
  SearchSession& operator=(const SearchSession&) = delete;
  // Stops and joins a running worker, dropping the steps it queued.
  ~SearchSession();

  // Where the rows are shown; set once, before the first start().
  void showRowsIn(scan::RowSink& rows) { rows_ = &rows; }

  SearchState state() const { return state_; }
  const scan::ResultList& resultList() const { return list_; }
  bool hasWorker() const { return worker_ != nullptr; }
  bool holdsMemoryReserves() const { return rowsReserve_.held() && endReserve_.held(); }
  // The chosen folder as shown and copied (with its trailing separator), and
  // its parent prefix; as the most recent start() left them.
  const std::u16string& fullPath() const { return root_.text; }
  const std::u16string& parentPath() const { return parentPath_; }
  // The options the shown list was searched with; as the most recent
  // start() left them.
  const scan::SearchOptions& options() const { return options_; }
  // Rows the front end has been given since the last start().
  std::size_t rowsShown() const { return rowsShown_; }

  // Starts a search of root with options; only while idle (false otherwise,
  // and nothing changes). The default options keep every file.
  bool start(scan::ScanRoot root, scan::SearchOptions options = {});
  // Asks a running search to stop; nothing unless searching.
  void requestStop();
  // The front end is closing: no worker starts any more, and a running one
  // is asked to stop.
  void close();
  // Reads the worker's count and tells the listener when it has moved; for
  // a front end's timer while a search runs.
  void pollCount();

  enum class CopyResult { Built, NothingToCopy };
  // The text of rows in form, written in one pass: allocate(length) is
  // called once with the exact number of code units and returns where they
  // go. NothingToCopy (and no call) when no row is given.
  CopyResult copyText(const exporter::ClipForm& form, std::span<const RowSpan> rows,
                      const std::function<char16_t*(std::size_t)>& allocate) const;
  // Every entry of the list, also those not yet shown as rows; nothing
  // while no row is shown.
  CopyResult copyAllText(const exporter::ClipForm& form,
                         const std::function<char16_t*(std::size_t)>& allocate) const;

  // The save command: the text copyAllText() would build, in encoding, put
  // whole in the file at path (the user's text of it) or not at all.
  struct SaveResult {
    enum class Kind {
      Saved,
      NothingToSave,  // no row is shown; nothing was touched
      Unencodable,    // the encoding cannot hold unencodable.lines lines; nothing was touched
      Failed,         // the system refused: detail says why; the old file is as it was
    };
    Kind kind = Kind::Saved;
    exporter::Unencodable unencodable;
    std::u16string detail;  // the system's text, one line
  };
  SaveResult saveAllText(const exporter::ClipForm& form, exporter::TextEncoding encoding,
                         std::u16string_view path) const;

 private:
  class Rows;  // counts the rows on their way to the front end
  void startWorker();
  void workerEnded();
  void endWithoutWorker(Outcome::Failure failure, std::u16string detail);
  void enter(SearchState state);
  void retakeReserves();

  scan::UiThread& ui_;
  SessionListener& listener_;
  scan::FileThreadServices services_;
  scan::RowSink* rows_ = nullptr;
  std::unique_ptr<Rows> counter_;
  SearchState state_ = SearchState::Idle;
  scan::ScanRoot root_;
  scan::SearchOptions options_;
  std::u16string parentPath_;
  scan::ResultList list_;
  std::size_t rowsShown_ = 0;
  std::size_t lastCount_ = 0;
  bool closed_ = false;
  MemoryReserve rowsReserve_;                    // given back at the first rows
  MemoryReserve endReserve_;                     // given back at the end
  std::unique_ptr<scan::ResultList> discarded_;  // the last list, until a worker takes it
  std::unique_ptr<scan::TFileThread> worker_;    // last: it goes first
};

}  // namespace treeclip::session
