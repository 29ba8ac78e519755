// TFileThread: the worker of one search. It walks the chosen folder into the
// result list, sorts it, and publishes it to the list view in batches of
// rows, all on a thread of its own.
//
// Ownership and threads: the window owns the worker (std::unique_ptr) and the
// result list; the worker holds references to the list, the row sink and
// the UI thread and releases none of them. The constructor, start(),
// setOnTerminate(), failure(), abandon() and the destructor are called on the
// UI thread; terminate(), terminated() and filesFound() on any thread.
//
// Life: created suspended; start() begins the thread. If the stop request is
// already set then, nothing is walked and no step runs. Otherwise: walk
// (stop checked before every directory entry), sort (skipped after a stop),
// then begin-update, batches of rows (growing with the rows already
// shown) while no stop is requested,
// end-update, each a step run on the UI thread while the worker waits. When
// the body has returned, after a stop or an error as well, the termination
// handler is posted to the UI thread once.
//
// Failures: a walk that fails (the walker's std::system_error, or memory
// running out) keeps what it found, and that is still sorted and published
// where it can be; a failing sort leaves the entries in the walk's order,
// and they are published so; a failing UI step ends
// the publishing, and end-update still runs if begin-update did. The first
// failure is kept for failure(); a stop is not a failure.
//
// Closing during a search: abandon() (and the destructor) sets the stop
// request, stops waiting for UI steps that have not begun, and joins the
// thread; such steps and the termination handler then never run. So the UI
// thread can wait for the worker without deadlock, and nothing the worker
// touches needs to outlive the worker object.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scan/result_list.h"
#include "scan/ui_thread.h"
#include "scan/walk.h"

namespace treeclip::platform {
class Collator;
class TreeWalker;
}  // namespace treeclip::platform

namespace treeclip::scan {

// What the worker uses besides its arguments; the defaults are the
// platform's own. Tests put fakes here.
struct FileThreadServices {
  platform::TreeWalker* walker = nullptr;        // null: the native walker
  const platform::Collator* collator = nullptr;  // null: the user's locale
  // Rows per published batch: batchRows at first, then a quarter of what is
  // already shown, up to maxBatchRows. A view lays out all its rows again
  // after each batch, so a fixed size would make publishing quadratic.
  std::size_t batchRows = 4096;
  std::size_t maxBatchRows = 256 * 1024;
  // Starts the thread; throws std::system_error when it cannot. Null: a
  // plain std::thread.
  std::function<std::thread(std::function<void()>)> spawn;
};

// The choices a search is made with, fixed when it starts: a list shows
// what its search gathered, so another choice asks for a new search. The
// defaults are the plain search.
struct SearchOptions {
  WalkOptions walk;
};

// Why a search did not finish, for the window to tell the user.
struct SearchFailure {
  bool outOfMemory = false;
  // One line: the system's description of the error or the error's own
  // text, decoded as names are (no control character); empty when
  // outOfMemory.
  std::u16string description;
};

class TFileThread {
 public:
  using Services = FileThreadServices;

  // stl is empty (its old contents go through releaseOnWorker()); the walk
  // adds to it. path is the chosen folder (rootFromNative()): its native
  // bytes are walked, its text starts every entry.
  TFileThread(ScanRoot path, ResultList& stl, RowSink& listView, UiThread& ui,
              Services services = {}, SearchOptions options = {});
  TFileThread(const TFileThread&) = delete;
  TFileThread& operator=(const TFileThread&) = delete;
  ~TFileThread();  // abandon()

  // The old contents of a result list (see ResultList::release()), given
  // back on the worker's thread so the UI thread never waits for it.
  // Before start().
  void releaseOnWorker(std::unique_ptr<ResultList> old);

  // Installed before start(); runs once on the UI thread after the body.
  void setOnTerminate(std::function<void()> handler);

  // Throws std::system_error when the thread cannot be created; the worker
  // then never runs and its handler never runs.
  void start();

  void terminate();
  bool terminated() const;

  // How many files the walk has found so far: rises while it runs, in steps
  // of a folder or a few hundred files, and holds every file found once the
  // walk has ended. Any thread; a relaxed read, cheap enough for a timer.
  std::size_t filesFound() const;

  // What ended the search early, if anything did. Valid from the
  // termination handler on; before that it says nothing.
  std::optional<SearchFailure> failure() const;

  // Stops, drops the UI steps not yet begun, and joins. Idempotent.
  void abandon();

 private:
  struct Shared;
  void execute();
  void walk();
  void sort(const platform::Collator* collator);
  void publish();
  void runOnUi(std::function<void()> step);
  void runOnUiSurely(const std::function<void()>& step);
  void postSurely(std::function<void()> step);
  void noteFailure();

  ScanRoot fpath;    // the chosen folder
  ResultList& fstl;  // the list it fills
  RowSink& flv;      // the view it shows the list in
  UiThread& ui_;
  Services services_;
  SearchOptions options_;
  std::function<void()> onTerminate_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::unique_ptr<ResultList>> discarded_;
  std::exception_ptr failure_;  // written by the worker before its handler is posted
  std::thread thread_;
};

}  // namespace treeclip::scan
