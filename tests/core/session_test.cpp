// The search session driven as a front end drives it, with no window: a
// plain thread for the UI, a recording row sink and listener, and a walker
// that can hold the walk until the test lets it go on.
#include "session/search_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fakes.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/tree_walker.h"
#include "session/patterns.h"

namespace treeclip::session {
namespace {

using testing::FoldingCollator;
using testing::QueueUiThread;
using testing::RecordingSink;

// Lists `files` names in the root and reports the folders in `unreadable`
// as left out there; with hold set, then waits until released or stopped;
// with fail set, throws it after the names.
class HeldWalker final : public platform::TreeWalker {
 public:
  explicit HeldWalker(int files) : files_(files) {}
  // The worker runs this on its own thread, while tests read and set the atomics from theirs.
  // Names go out with falling numbers, so three files arrive as f3, f2, f1 and a sorted list
  // proves that the sort ran. The result is true even after a stop, so a test that expects a
  // stopped ending relies on the session's own knowledge of the request.
  bool walk(const std::string&, const platform::HeldFolder&,
            std::span<platform::TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    ++calls;
    // Sizes, when asked for, of ten bytes for every number of the name.
    platform::TreeVisitor& visitor = *visitors.front();
    for (int i = 0; i < files_; ++i) {
      const std::string name = std::string("f").append(std::to_string(files_ - i));
      if (visitor.wantsFileFacts()) {
        // The size follows the number in the name, not the position in the walk: f2 has 20 bytes
        // and f1 has 10, which lets a test see that a size stayed with its name through the sort.
        visitor.fileWithFacts(name,
                              platform::FileFacts{10u * static_cast<unsigned>(files_ - i), 0});
      } else {
        visitor.file(name);
      }
    }
    for (const std::string& name : names) visitors.front()->file(name);
    for (const std::string& name : unreadable) visitors.front()->unreadableFolder(name);
    // Set after the last name and folder were handed over, so a test that spins on this flag knows
    // that the visitor already has them all. Moving it up would make the counts after a stop
    // depend on timing.
    entered = true;
    while (hold && !released && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Thrown last, so a failed walk still leaves its names with the visitor.
    if (fail) fail();
    return true;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> hold{false};
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
  // This and the two lists below are not atomic. Tests set them while no walk is running: before
  // start(), or after waitForFinished().
  std::function<void()> fail;
  std::vector<std::string> names;  // listed after the numbered ones
  std::vector<std::string> unreadable;

 private:
  int files_;
};

// What the session told its front end, in order, as text.
class RecordingListener final : public SessionListener {
 public:
  // Takes a reference to the pointer, not the pointer: the listener exists before the session
  // does, and the constructor of Front, or a test that makes another session, sets the pointer
  // later.
  explicit RecordingListener(const SearchSession*& session) : session_(session) {}
  void stateChanged(SearchState state) override {
    // Indexed by the number of the state, so the order here has to match the enumerators of
    // SearchState.
    static const char* const names[] = {"idle", "stopping", "searching"};
    // On Searching the rows go; the list they show is still whole then.
    calls.push_back(std::string("state ") + names[static_cast<int>(state)] +
                    (state == SearchState::Searching
                         ? " list " + std::to_string(session_->resultList().count())
                         : ""));
    // The hook runs after the call is recorded, so whatever it causes in the session appears later
    // in the calls.
    if (onState) onState(state);
  }
  void countChanged(std::size_t count) override {
    calls.push_back("count " + std::to_string(count));
  }
  void beforeWorker() override {
    calls.push_back("before worker, list " + std::to_string(session_->resultList().count()));
    // Runs while the session has no worker yet; tests use it to stop or close the session at that
    // moment.
    if (onBeforeWorker) onBeforeWorker();
  }
  // Everything is recorded before finishedRuns goes up under the mutex. waitForFinished() reads
  // that number under the same mutex, so a test thread it lets go on can read calls, outcomes and
  // reserveHeld without a lock.
  void finished(const Outcome& outcome) override {
    static const char* const endings[] = {"completed", "stopped", "not started"};
    calls.push_back(std::string("finished ") + endings[static_cast<int>(outcome.ending)] + " " +
                    std::to_string(outcome.count));
    outcomes.push_back(outcome);
    reserveHeld.push_back(session_->holdsMemoryReserves());
    std::lock_guard lock(mutex);
    ++finishedRuns;
    done.notify_all();
  }

  std::vector<std::string> calls;
  std::vector<Outcome> outcomes;
  std::vector<bool> reserveHeld;  // as each finished() found it
  std::function<void(SearchState)> onState;
  std::function<void()> onBeforeWorker;
  std::mutex mutex;
  std::condition_variable done;
  int finishedRuns = 0;

 private:
  // Refers to a pointer that Front owns, so it has to be valid whenever the session calls the
  // listener.
  const SearchSession*& session_;
};

// The chosen folder in the native style, as a window has it.
const bool kWindows = paths::nativeStyle() == paths::PathStyle::Windows;
// Given without a separator at the end; the session shows it with one, as kShown has it.
const char* const kRoot = kWindows ? "C:\\r\\sub" : "/r/sub";
const std::u16string kShown = kWindows ? u"C:\\r\\sub\\" : u"/r/sub/";
const std::u16string kParent = kWindows ? u"C:\\r\\" : u"/r/";
// The same folder with "/" between folders, as the copy's initial form has it.
const std::u16string kSlashed = kWindows ? u"C:/r/sub/" : u"/r/sub/";

// A whole front end in one object. The listener, the services and the UI thread are declared
// before the session that uses them, so they outlive it. Tests that change the services afterwards
// make a new session from them and point seen at it, because the listener reads the list through
// seen.
struct Front {
  explicit Front(int files, std::size_t batch = 100) : walker(files) {
    services.walker = &walker;
    services.collator = &collator;
    // Both batch settings get the same number, so the calls of the sink can be foretold: 3 files
    // with a batch of 2 give "rows 2" and "rows 1".
    services.batchRows = batch;
    services.maxBatchRows = batch;
    onUi([&] {
      session = std::make_unique<SearchSession>(ui, listener, services);
      session->showRowsIn(sink);
      seen = session.get();
    });
  }
  ~Front() {
    // The session goes on its own thread, before any other member is destroyed. A test that paused
    // the UI thread must resume it first, or this would wait without end. A session already reset
    // is no problem, as resetting an empty pointer does nothing.
    onUi([&] { session.reset(); });
  }
  // The session belongs to the UI thread, as in a window.
  template <class Step>
  void onUi(Step step) {
    // The step runs on the UI thread while the caller waits, so it can hold references to the
    // caller's locals. It must not be called from the UI thread itself, which would wait for a
    // step queued behind the current one, and a step should not throw, since the promise would
    // then not be kept.
    std::promise<void> ran;
    ui.post([&] {
      step();
      ran.set_value();
    });
    ran.get_future().wait();
  }
  void start(scan::SearchOptions options = {}) {
    onUi([&] { EXPECT_TRUE(session->start(scan::rootFromNative(kRoot), std::move(options))); });
  }
  // The number is the total since the Front was made, not the runs still to come, so the second
  // search of a test waits for 2. When the time runs out, the assertion leaves this function but
  // not the test that called it.
  void waitForFinished(int runs = 1) {
    std::unique_lock lock(listener.mutex);
    ASSERT_TRUE(listener.done.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return listener.finishedRuns >= runs; }));
    // The mutex is let go before the queue is drained, because finished() takes it too and could
    // not return while this thread held it.
    lock.unlock();
    ui.drain();
  }
  std::u16string copyAll(exporter::ClipForm form = {}) {
    std::u16string text;
    onUi([&] {
      const auto result = session->copyAllText(form, [&](std::size_t length) {
        // The buffer is filled with question marks first, so any unit the session announces but
        // does not write shows up in the comparison.
        text.assign(length, u'?');
        return text.data();
      });
      // A marker that no real copy gives, so a refused copy can be told from an empty text.
      if (result == SearchSession::CopyResult::NothingToCopy) text = u"(nothing)";
    });
    return text;
  }

  HeldWalker walker;
  FoldingCollator collator;
  scan::FileThreadServices services;
  RecordingSink sink;
  // Null until the session is made. It has to be set again whenever a test replaces the session,
  // or the listener would read one that is gone.
  const SearchSession* seen = nullptr;
  RecordingListener listener{seen};
  QueueUiThread ui;
  std::unique_ptr<SearchSession> session;
};

TEST(SearchSession, RoadOfOneSearchAndItsCopy) {
  Front front(3, 2);
  front.start();
  front.waitForFinished();
  // The order is the point: the old list is emptied between "searching" and "before worker", and
  // the last count and the idle state come before the outcome, so a front end that hears
  // finished() finds the session idle.
  EXPECT_EQ(front.listener.calls,
            (std::vector<std::string>{"state searching list 0", "count 0", "before worker, list 0",
                                      "count 3", "state idle", "finished completed 3"}));
  EXPECT_EQ(front.sink.calls, (std::vector<std::string>{"begin", "rows 2", "rows 1", "end"}));
  const Outcome& outcome = front.listener.outcomes.at(0);
  EXPECT_EQ(outcome.failure, Outcome::Failure::None);
  front.onUi([&] {
    EXPECT_EQ(front.session->state(), SearchState::Idle);
    EXPECT_FALSE(front.session->hasWorker());
    EXPECT_EQ(front.session->fullPath(), kShown);
    EXPECT_EQ(front.session->parentPath(), kParent);
    EXPECT_EQ(front.session->rowsShown(), 3u);
  });
  // The initial form: from the chosen folder without its name, "/", two
  // columns, CR LF.
  EXPECT_EQ(front.copyAll(), u"/\tf1\r\n/\tf2\r\n/\tf3\r\n");
  exporter::ClipForm full;
  full.location = exporter::Location::Full;
  full.columns = exporter::Columns::One;
  full.lineEnd = u"\n";
  EXPECT_EQ(front.copyAll(full), kSlashed + u"f1\n" + kSlashed + u"f2\n" + kSlashed + u"f3\n");

  // Rows [2, 3) and [0, 1), as a selection gives them.
  std::u16string some;
  front.onUi([&] {
    // Each span is a first row and the row after its last, so these are rows 0 and 2, and f2 is
    // left out of the text.
    const RowSpan rows[] = {{0, 1}, {2, 3}};
    front.session->copyText(full, rows, [&](std::size_t length) {
      some.assign(length, u'?');
      return some.data();
    });
  });
  EXPECT_EQ(some, kSlashed + u"f1\n" + kSlashed + u"f3\n");

  // A second search: the rows go while the list is whole, then the list.
  front.start();
  front.waitForFinished(2);
  // The first search made six calls, numbered 0 to 5, so the second one begins at 6. Call 7 is its
  // "count 0" and call 8 the one before its worker.
  EXPECT_EQ(front.listener.calls.at(6), "state searching list 3");
  EXPECT_EQ(front.listener.calls.at(8), "before worker, list 0");
  front.onUi([&] { EXPECT_EQ(front.session->resultList().count(), 3u); });
}

TEST(SearchSession, TheOptionsReachTheWalkAndStayWithTheListTheyMade) {
  Front front(3);
  scan::SearchOptions options;
  // Written in capitals while the walker lists "f2", so the match has to ignore case.
  const std::vector<std::u16string> exclude{u"F2"};
  options.names = std::make_shared<const scan::NameFilter>(exclude, std::vector<std::u16string>{},
                                                           paths::nativeStyle());
  front.start(options);
  front.waitForFinished();
  EXPECT_EQ(front.copyAll(), u"/\tf1\r\n/\tf3\r\n");
  // Compares the pointers: the session holds the very filter it was given, not an equal one.
  front.onUi([&] { EXPECT_EQ(front.session->options().names, options.names); });
  EXPECT_TRUE(front.listener.outcomes.at(0).patternsGiven);
  EXPECT_EQ(front.listener.outcomes.at(0).filesLeftOut, 1u);
  // Starts without options, which shows that nothing of the first filter stays behind: f2 is back
  // and the outcome no longer speaks of patterns.
  front.start();
  front.waitForFinished(2);
  EXPECT_EQ(front.copyAll(), u"/\tf1\r\n/\tf2\r\n/\tf3\r\n");
  front.onUi([&] { EXPECT_EQ(front.session->options().names, nullptr); });
  EXPECT_FALSE(front.listener.outcomes.at(1).patternsGiven);
  EXPECT_EQ(front.listener.outcomes.at(1).filesLeftOut, 0u);
}

// A window's fields: ";" between patterns, spaces around them dropped,
// empty ones skipped; nothing at all gives no filter.
TEST(Patterns, FieldsSplitAtSemicolonsAndCompileOnlyWhenGiven) {
  struct Case {
    std::u16string_view field;
    std::vector<std::u16string> patterns;
  };
  // The second case has separators and spaces but no pattern, and the last one shows that a space
  // inside a pattern is kept while those around it go.
  const Case cases[] = {
      {u"", {}},
      {u" ; ;", {}},
      {u"*.jpg;*.png", {u"*.jpg", u"*.png"}},
      {u" .git ;\tnode_modules; ", {u".git", u"node_modules"}},
      {u"a b;", {u"a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitPatterns(c.field), c.patterns);
  // Neither field has a pattern here, so there is no filter; one pattern in either field is enough
  // to make one, as the next line shows.
  EXPECT_EQ(compilePatterns(u" ", u";"), nullptr);
  EXPECT_NE(compilePatterns(u"*.jpg", u""), nullptr);
  try {
    compilePatterns(u"*.c", u".git; [abc");
    ADD_FAILURE() << "a bad pattern was taken";
  } catch (const scan::BadPattern& bad) {
    EXPECT_EQ(bad.pattern(), u"[abc");
  }
}

// Each start() takes its options to the worker, and the session keeps those
// of the list it shows.
TEST(SearchSession, TheOptionsOfEachSearchReachItsSortAndStay) {
  // Eleven names, because the two orders part at the tenth: by number f10 follows f9, by text it
  // follows f1. The batch of 20 holds them all.
  Front front(11, 20);
  front.onUi([&] {
    front.services.collator = nullptr;  // the user's locale, opened by the worker
    // A new session is made because the collator in the services changed after Front had built its
    // own.
    front.session = std::make_unique<SearchSession>(front.ui, front.listener, front.services);
    front.session->showRowsIn(front.sink);
    front.seen = front.session.get();
    EXPECT_FALSE(front.session->options().numeric);
  });
  exporter::ClipForm names;
  names.columns = exporter::Columns::Two;
  names.lineEnd = u" ";
  scan::SearchOptions numeric;
  numeric.numeric = true;
  front.start(numeric);
  front.waitForFinished();
  front.onUi([&] { EXPECT_TRUE(front.session->options().numeric); });
  EXPECT_EQ(front.copyAll(names),
            u"/\tf1 /\tf2 /\tf3 /\tf4 /\tf5 /\tf6 /\tf7 /\tf8 /\tf9 /\tf10 /\tf11 ");
  // The same session sorts by text again, so the numeric order belongs to the options of one
  // search and not to the session.
  front.start();
  front.waitForFinished(2);
  front.onUi([&] { EXPECT_FALSE(front.session->options().numeric); });
  EXPECT_EQ(front.copyAll(names),
            u"/\tf1 /\tf10 /\tf11 /\tf2 /\tf3 /\tf4 /\tf5 /\tf6 /\tf7 /\tf8 /\tf9 ");
}

// The options reach the walk, and the session keeps those of the list it
// shows until the next start.
TEST(SearchSession, ASearchGathersWhatItsOptionsAskForAndKeepsThem) {
  Front front(2);
  exporter::ClipForm sizes;
  sizes.sizeColumn = true;
  scan::SearchOptions withFacts;
  withFacts.walk.fileFacts = true;
  front.start(withFacts);
  front.waitForFinished();
  front.onUi([&] { EXPECT_TRUE(front.session->options().walk.fileFacts); });
  // The walker gives f1 ten bytes and f2 twenty; the sizes stand in a column after the name.
  EXPECT_EQ(front.copyAll(sizes), u"/\tf1\t10\r\n/\tf2\t20\r\n");
  front.start();
  front.waitForFinished(2);
  front.onUi([&] { EXPECT_FALSE(front.session->options().walk.fileFacts); });
  // The form still asks for sizes, but this walk gathered none, so the column stays and is empty:
  // the tab is there with nothing after it.
  EXPECT_EQ(front.copyAll(sizes), u"/\tf1\t\r\n/\tf2\t\r\n");
}

TEST(SearchSession, OnlyAnIdleSessionStartsAndOnlyASearchingOneStops) {
  Front front(5);
  front.walker.hold = true;
  front.start();
  while (!front.walker.entered) std::this_thread::yield();
  front.onUi([&] {
    // A refused start leaves the running search as it is; the path checked below is still that of
    // the first folder.
    EXPECT_FALSE(front.session->start(scan::rootFromNative(kWindows ? "C:\\other" : "/other")));
    front.session->requestStop();
    EXPECT_EQ(front.session->state(), SearchState::Stopping);
    front.session->requestStop();  // nothing more
    EXPECT_FALSE(front.session->start(scan::rootFromNative(kWindows ? "C:\\other" : "/other")));
    EXPECT_EQ(front.session->fullPath(), kShown);
  });
  front.waitForFinished();
  // Two requests give one "state stopping". The count is 5 because the walker hands over its names
  // before it waits.
  EXPECT_EQ(
      front.listener.calls,
      (std::vector<std::string>{"state searching list 0", "count 0", "before worker, list 0",
                                "state stopping", "count 5", "state idle", "finished stopped 5"}));
  front.onUi([&] { front.session->requestStop(); });  // idle: nothing
  // Still the seven calls from above, so a stop asked of an idle session tells the front end
  // nothing.
  EXPECT_EQ(front.listener.calls.size(), 7u);
}

TEST(SearchSession, StopsAtEachMomentEndAsStoppedSearches) {
  // During the walk: the list keeps what was found, no row is shown, and
  // there is nothing to copy.
  {
    Front front(5);
    front.walker.hold = true;
    front.start();
    while (!front.walker.entered) std::this_thread::yield();
    front.onUi([&] { front.session->requestStop(); });
    front.waitForFinished();
    EXPECT_EQ(front.listener.outcomes.at(0).ending, Outcome::Ending::Stopped);
    // The count and the copy differ on purpose: five entries were found, but a search stopped in
    // its walk offers none of them for copying.
    EXPECT_EQ(front.listener.outcomes.at(0).count, 5u);
    EXPECT_EQ(front.sink.calls, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(front.copyAll(), u"(nothing)");
  }
  // During publishing: the rows shown stay, and the copy takes every entry.
  {
    Front front(30, 10);
    // Asks for the stop from inside the first batch of rows, when ten of the thirty are shown and
    // twenty are still to come.
    front.sink.onRows = [&] { front.session->requestStop(); };
    front.start();
    front.waitForFinished();
    EXPECT_EQ(front.listener.outcomes.at(0).ending, Outcome::Ending::Stopped);
    EXPECT_EQ(front.sink.calls, (std::vector<std::string>{"begin", "rows 10", "end"}));
    const std::u16string text = front.copyAll();
    // Each copied line ends in CR LF, so counting LF counts the entries: 30, though the sink got
    // 10 rows.
    EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 30);
  }
  // Before the worker exists (while the waiting events run): it is handed
  // the stop before it starts, and walks nothing.
  {
    Front front(5);
    front.listener.onBeforeWorker = [&] { front.session->requestStop(); };
    front.start();
    front.waitForFinished();
    // Zero calls show that the walk was not merely cut short but never begun.
    EXPECT_EQ(front.walker.calls, 0);
    EXPECT_EQ(front.listener.outcomes.at(0).ending, Outcome::Ending::Stopped);
    EXPECT_EQ(front.listener.outcomes.at(0).count, 0u);
  }
}

TEST(SearchSession, AFrontEndClosedBeforeTheWorkerStartsNone) {
  Front front(5);
  front.listener.onBeforeWorker = [&] { front.session->close(); };
  front.start();
  front.waitForFinished();
  EXPECT_EQ(front.walker.calls, 0);
  // Even a closed session tells the end of the search it had begun, which is what lets
  // waitForFinished() return here. The ending is "not started" without a failure, since nothing
  // went wrong.
  EXPECT_EQ(front.listener.outcomes.at(0).ending, Outcome::Ending::NotStarted);
  EXPECT_EQ(front.listener.outcomes.at(0).failure, Outcome::Failure::None);
  front.onUi([&] {
    EXPECT_FALSE(front.session->hasWorker());
    EXPECT_EQ(front.session->state(), SearchState::Idle);
  });
}

TEST(SearchSession, AWorkerThatCannotBeCreatedEndsTheSearchWithItsReason) {
  struct Case {
    const char* label;
    // Stands in for the making of the worker's thread, so a test can let it fail without using up
    // the system's threads or memory.
    std::function<std::thread(std::function<void()>)> spawn;
    std::errc cause;
  };
  const Case cases[] = {
      {"no thread",
       [](std::function<void()>) -> std::thread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       std::errc::resource_unavailable_try_again},
      {"no memory", [](std::function<void()>) -> std::thread { throw std::bad_alloc(); },
       std::errc::not_enough_memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Front front(5);
    front.services.spawn = c.spawn;
    front.onUi([&] {
      front.session = std::make_unique<SearchSession>(front.ui, front.listener, front.services);
      front.session->showRowsIn(front.sink);
      front.seen = front.session.get();
    });
    front.start();
    front.waitForFinished();
    const Outcome& outcome = front.listener.outcomes.at(0);
    EXPECT_EQ(outcome.ending, Outcome::Ending::NotStarted);
    EXPECT_EQ(outcome.failure, Outcome::Failure::ThreadNotCreated);
    // The detail is the plain message of the error code, decoded to UTF-16, with no words put
    // before it.
    EXPECT_EQ(outcome.detail, platform::decodeName(std::make_error_code(c.cause).message()));
    front.onUi([&] {
      EXPECT_FALSE(front.session->hasWorker());
      EXPECT_EQ(front.session->state(), SearchState::Idle);
    });
  }
}

// Its keys find no room, as after a walk that filled the memory.
class NoMemoryCollator final : public platform::Collator {
 public:
  // A clone has to fail as well; an ordinary one would let a sort that works on a clone succeed.
  std::unique_ptr<platform::Collator> clone() const override {
    return std::make_unique<NoMemoryCollator>();
  }
  // Thrown for any text and any buffer, so a sort that asks for a key cannot finish and the list
  // keeps the order of the walk.
  std::size_t sortKey(std::u16string_view, std::uint8_t*, std::size_t) const override {
    throw std::bad_alloc();
  }
};

TEST(SearchSession, AFailedSearchCompletesWithWhatItFoundAndSaysWhy) {
  struct Case {
    const char* label;
    std::function<void()> failWalk;
    bool failSort;
    Outcome::Failure failure;
    std::u16string detail;
    std::u16string firstRow;  // sorted f1, f2, ...; in the walk's order f4, f3, ...
  };
  // The first row tells whether the sort ran. With four files the walk gives f4 first and the sort
  // puts f1 first, so a failure in the walk alone still ends in a sorted list, and a failure in
  // the sort leaves f4 on top.
  const Case cases[] = {
      {"descriptors",
       [] { throw std::system_error(EMFILE, std::generic_category(), "cannot go on"); }, false,
       Outcome::Failure::CannotGoOn,
       u"cannot go on: " + platform::decodeName(std::generic_category().message(EMFILE)), u"/\tf1"},
      {"memory in the walk", [] { throw std::bad_alloc(); }, false, Outcome::Failure::OutOfMemory,
       u"", u"/\tf1"},
      {"memory in the walk and the sort", [] { throw std::bad_alloc(); }, true,
       Outcome::Failure::OutOfMemory, u"", u"/\tf4"},
      {"memory in the sort", nullptr, true, Outcome::Failure::OutOfMemory, u"", u"/\tf4"},
  };
  NoMemoryCollator noMemory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Front front(4);
    front.walker.fail = c.failWalk;
    if (c.failSort) front.services.collator = &noMemory;
    front.onUi([&] {
      front.session = std::make_unique<SearchSession>(front.ui, front.listener, front.services);
      front.session->showRowsIn(front.sink);
      front.seen = front.session.get();
      // The reserves are held from the making of the session, before any search, so they are there
      // to give back when memory runs out.
      EXPECT_TRUE(front.session->holdsMemoryReserves());
    });
    front.start();
    front.waitForFinished();
    const Outcome& outcome = front.listener.outcomes.at(0);
    EXPECT_EQ(outcome.ending, Outcome::Ending::Completed);
    // All four, as the walker throws after it has handed over its names.
    EXPECT_EQ(outcome.count, 4u);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.detail, c.detail);
    // The front end builds its rows, words and box with the reserves given
    // back, and repaints with them given back until the next search, which
    // takes them again.
    EXPECT_FALSE(front.listener.reserveHeld.at(0));
    front.onUi([&] {
      EXPECT_EQ(front.session->rowsShown(), 4u);
      EXPECT_FALSE(front.session->holdsMemoryReserves());
    });
    // Four units are enough for the first row: the slash, the tab, the letter and the digit.
    EXPECT_EQ(front.copyAll().substr(0, 4), c.firstRow);
  }
}

TEST(SearchSession, EverySearchThatWalkedTellsTheFoldersItLeftOutAndTheNextOneStartsAfresh) {
  const struct {
    const char* label;
    bool stop;
    bool fail;
    Outcome::Ending ending;
  } cases[] = {
      {"completed", false, false, Outcome::Ending::Completed},
      {"stopped", true, false, Outcome::Ending::Stopped},
      {"failed", false, true, Outcome::Ending::Completed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Front front(2);
    // Out of order on purpose: "zz" is reported first, but the outcome has to name "b", so the
    // first one is the first in order and not in time.
    front.walker.unreadable = {"zz", "b", "c"};
    front.walker.hold = c.stop;
    if (c.fail)
      front.walker.fail = [] { throw std::system_error(EMFILE, std::generic_category()); };
    front.start();
    // Waits for the walker before it asks for the stop, so the three folders have been reported by
    // then and the count of 3 does not depend on timing.
    if (c.stop) {
      while (!front.walker.entered) std::this_thread::yield();
      front.onUi([&] { front.session->requestStop(); });
    }
    front.waitForFinished();
    const Outcome& outcome = front.listener.outcomes.at(0);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.failure, c.fail ? Outcome::Failure::CannotGoOn : Outcome::Failure::None);
    EXPECT_EQ(outcome.unreadableFolders, 3u);
    // The folder is given in full, in the native style and with a separator at its end, such as
    // /r/sub/b/.
    EXPECT_EQ(outcome.firstUnreadable, kShown + u"b" + kShown.back());

    // The first search is over, so no walk reads these members while they change.
    front.walker.unreadable.clear();
    front.walker.hold = false;
    front.walker.fail = nullptr;
    front.start();
    front.waitForFinished(2);
    EXPECT_EQ(front.listener.outcomes.at(1).unreadableFolders, 0u);
    EXPECT_EQ(front.listener.outcomes.at(1).firstUnreadable, u"");
  }
}

TEST(SearchSession, TheCountIsToldWhenItMoves) {
  // The walk counts a large folder's files a thousand or so at a time.
  Front front(1500);
  front.walker.hold = true;
  front.start();
  while (!front.walker.entered) std::this_thread::yield();
  front.onUi([&] {
    // The walker is held after 1500 names, of which the visitor has counted one full step of 1024;
    // the other 476 are told at the end, as "count 1500".
    front.session->pollCount();
    front.session->pollCount();  // not moved: not told again
  });
  front.walker.released = true;
  front.waitForFinished();
  const auto& calls = front.listener.calls;
  // Three calls of the start, two counts, the idle state and the outcome. A second telling of 1024
  // would make it eight.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[3], "count 1024");
  EXPECT_EQ(calls[4], "count 1500");
  // The name calls is a reference to the listener's list, so the size checked next would show any
  // call made here.
  front.onUi([&] { front.session->pollCount(); });  // no worker: nothing
  EXPECT_EQ(calls.size(), 7u);
}

TEST(SearchSession, ClosingAtAnyMomentNeitherDeadlocksNorTellsTheFrontEnd) {
  struct Case {
    const char* label;
    bool holdWalk;  // closed while walking; otherwise while the UI holds the first batch
  };
  for (const Case c : {Case{"walking", true}, Case{"publishing", false}}) {
    SCOPED_TRACE(c.label);
    // With batches of 100 the 300 files need three, so there is more to publish when the UI thread
    // stops at the first.
    Front front(300);
    front.walker.hold = c.holdWalk;
    std::promise<void> began;
    front.sink.onBegin = [&] {
      front.ui.pause();  // the UI stops taking steps, as one blocked in a join would
      began.set_value();
    };
    front.start();
    if (c.holdWalk) {
      while (!front.walker.entered) std::this_thread::yield();
      front.onUi([&] {
        front.session->close();
        // The walker is held and is not released, so it can leave its loop only through the stop
        // flag. If the session did not set it before joining the worker, this step would not
        // return.
        front.session.reset();  // stops and joins
      });
    } else {
      began.get_future().wait();
      // Gives the worker time to go on against a UI thread that takes no steps, which is where a
      // join could deadlock.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The UI thread is held: the session goes from here, as a window
      // destroyed inside a nested event loop would let it.
      front.session.reset();
      // Must come before the drain and before Front goes, as both wait for steps of the UI thread.
      front.ui.resume();
    }
    front.ui.drain();
    // Steps queued before the session went have run by now, and none of them may have reached the
    // listener.
    EXPECT_EQ(front.listener.finishedRuns, 0);
  }
}

// A folder of the test's own for the files it saves, removed afterwards.
class SaveFolder {
 public:
  SaveFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("treeclip-save-") + test->name() + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(path_);
  }
  ~SaveFolder() {
    // Takes the error code instead of an exception, because a destructor that throws would end the
    // whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }
  // A set, since the system lists a folder in no fixed order. Comparing it whole also reveals any
  // extra file a save leaves behind.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

 private:
  std::filesystem::path path_;
};

std::string bytesOf(const std::filesystem::path& path) {
  // Read as binary, so that CR LF and the bytes of each encoding arrive unchanged on Windows too.
  // A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::filesystem::path& path, const std::string& bytes) {
  // Replaces what the file held. The stream is a temporary, so the file is closed at the end of
  // this statement and the next line can read or replace it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The encodings written out by hand, from the copy's UTF-16 text.
std::string utf8Of(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      // Joins a pair and steps over its second half. For D83D DE00, 3D shifted by ten is F400,
      // DE00 less DC00 is 200, and with 10000 the sum is 1F600. The text has to be well formed:
      // what follows a high half is taken for a low one.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes of 4, 6 and 6 bits: あ is 3042, which gives E3 81 82.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf16LeOf(std::u16string_view text) {
  // The mark for the byte order is written here, which is why the table of encodings lists none
  // for UTF-16.
  std::string out = "\xFF\xFE";
  for (const char16_t c : text) {
    // The low byte goes first: 表 is 8868 and becomes 68 88.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Code page 932 for the few characters the saved names hold.
std::string cp932Of(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    switch (c) {
      case u'表':
        // The second byte, 5C, is also the code of the backslash, so this name shows that the
        // encoded bytes are not treated as path text.
        out += "\x95\x5C";
        break;
      case u'あ':
        out += "\x82\xA0";
        break;
      case u'～':
        out += "\x81\x60";
        break;
      default:
        // Reports a character the switch does not know, so a new name in a test needs its bytes
        // added above.
        EXPECT_LT(c, 0x80) << "no code page 932 bytes in the test for " << int(c);
        out += static_cast<char>(c);
    }
  }
  return out;
}

// Saves on the UI thread, as the session requires, but hands any exception back to the test's
// thread. Left to escape from the step, it would keep onUi() from returning.
SearchSession::SaveResult saveAll(Front& front, exporter::TextEncoding encoding,
                                  const std::filesystem::path& path,
                                  const exporter::ClipForm& form = {}) {
  SearchSession::SaveResult result;
  std::exception_ptr thrown;
  front.onUi([&] {
    try {
      result = front.session->saveAllText(form, encoding, path.u16string());
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

using Kind = SearchSession::SaveResult::Kind;

TEST(SearchSession, SavesTheCopysTextInEachEncoding) {
  Front front(1);
  front.walker.names = {"表.txt", "～あ"};
  front.start();
  front.waitForFinished();
  struct Case {
    exporter::TextEncoding encoding;
    std::string (*encode)(std::u16string_view);
    // What the file holds before the encoded text.
    const char* bom;
  };
  const Case cases[] = {
      {exporter::TextEncoding::Utf8, utf8Of, ""},
      {exporter::TextEncoding::Utf8Bom, utf8Of, "\xEF\xBB\xBF"},
      {exporter::TextEncoding::Utf16Le, utf16LeOf, ""},
      {exporter::TextEncoding::Cp932, cp932Of, ""},
  };
  exporter::ClipForm full;
  full.location = exporter::Location::Full;
  full.lineEnd = u"\n";
  SaveFolder folder;
  const auto target = folder / "list.txt";
  // The target exists from the start, so the first save already has to replace a file, and each
  // later one replaces the result of the one before.
  put(target, "old");
  for (const Case& c : cases) {
    for (const exporter::ClipForm& form : {exporter::ClipForm{}, full}) {
      SCOPED_TRACE(std::string(exporter::nameOf(c.encoding)));
      EXPECT_EQ(saveAll(front, c.encoding, target, form).kind, Kind::Saved);
      // Compared with the copy in the same form, so the file has to hold the same text as the
      // clipboard, with its line ends as the form gives them: CR LF in the first form, LF in the
      // second.
      EXPECT_EQ(bytesOf(target), c.bom + c.encode(front.copyAll(form)));
      // Nothing but the target may remain, so a helper file made during the save has to be gone by
      // its end.
      EXPECT_EQ(folder.names(), (std::set<std::string>{"list.txt"}));
    }
  }
}

TEST(SearchSession, ASaveThatCannotBeMadeTouchesNothing) {
  SaveFolder folder;
  const auto target = folder / "list.txt";
  put(target, "old");
  exporter::ClipForm full;
  full.location = exporter::Location::Full;
  full.columns = exporter::Columns::One;

  {
    // Before any search, and after one that found nothing.
    Front front(0);
    EXPECT_EQ(saveAll(front, exporter::TextEncoding::Utf8, target).kind, Kind::NothingToSave);
    // A name not in the folder yet: the check of the names at the end shows that the refused save
    // did not create it.
    EXPECT_EQ(saveAll(front, exporter::TextEncoding::Utf8, folder / "new.txt").kind,
              Kind::NothingToSave);
    front.start();
    front.waitForFinished();
    EXPECT_EQ(saveAll(front, exporter::TextEncoding::Utf8, target).kind, Kind::NothingToSave);
  }
  {
    // "é" and an emoji are not in code page 932; the list is in code-unit
    // order here, so "é" is the first of the two.
    Front front(1);
    front.walker.names = {"😀.txt", "表", "é"};
    front.start();
    front.waitForFinished();
    const auto result = saveAll(front, exporter::TextEncoding::Cp932, target, full);
    EXPECT_EQ(result.kind, Kind::Unencodable);
    // The list has four entries, and f1 and 表 can be encoded, so two lines are left. The walk
    // reported the emoji first, so naming "é" follows the list and not the walk.
    EXPECT_EQ(result.unencodable.lines, 2u);
    EXPECT_EQ(result.unencodable.first, kSlashed + u"é");
  }
  // One check for all the refused saves above, as each of them aimed at this file or at a new one
  // beside it.
  EXPECT_EQ(bytesOf(target), "old");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"list.txt"}));
}

TEST(SearchSession, AFailedSaveSaysWhyInOneLineAndLeavesTheOldFile) {
  Front front(2);
  front.start();
  front.waitForFinished();
  SaveFolder folder;
  std::filesystem::create_directory(folder / "sub");
  // A file inside the folder that is later given as the target, to show that the failed save
  // leaves its contents alone.
  put(folder / "sub" / "list.txt", "old");
  const auto missing = folder / "missing" / "list.txt";
  // The system's own words for a folder that is not there.
  const int notThere = kWindows ? 3 /* ERROR_PATH_NOT_FOUND */ : ENOENT;
  const auto result = saveAll(front, exporter::TextEncoding::Utf8, missing);
  EXPECT_EQ(result.kind, Kind::Failed);
  EXPECT_EQ(result.detail, platform::decodeName(platform::errorText(notThere)));
  // The detail has to fit in one line of a message, so a line break at the end of the system's
  // text would fail here.
  EXPECT_EQ(result.detail.find(u'\n'), std::u16string::npos);

  // The target is a folder this time, so its parent exists and the save can fail only later, at
  // the target itself.
  const auto intoFolder = saveAll(front, exporter::TextEncoding::Utf8, folder / "sub");
  EXPECT_EQ(intoFolder.kind, Kind::Failed);
  EXPECT_FALSE(intoFolder.detail.empty());
  EXPECT_EQ(bytesOf(folder / "sub" / "list.txt"), "old");
  // Neither the missing folder was created nor a helper file left beside "sub".
  EXPECT_EQ(folder.names(), (std::set<std::string>{"sub"}));
}

}  // namespace
}  // namespace treeclip::session
