#include "scan/file_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "fakes.h"
#include "platform/names.h"
#include "platform/tree_walker.h"
#include "root_support.h"

namespace treeclip::scan {
namespace {

using testing::FoldingCollator;
using testing::QueueUiThread;
using testing::RecordingSink;
using testing::rootFromText;

// A walker that lists `files` names in the root folder, optionally waiting
// for a go-ahead in the middle, or failing there.
class FakeWalker final : public platform::TreeWalker {
 public:
  explicit FakeWalker(int files) : files_(files) {}
  bool walk(const std::string&, const platform::HeldFolder&,
            std::span<platform::TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    platform::TreeVisitor& visitor = *visitors.front();
    ++calls;
    for (int i = 0; i < files_ && !stop; ++i) {
      if (i == files_ / 2) {
        halfway.set_value();
        if (holdHalfway) goOn.get_future().wait();
        if (failHalfway) failHalfway();
        if (stop) break;
      }
      visitor.file(std::string("f").append(std::to_string(files_ - i)));
    }
    return true;
  }
  std::atomic<int> calls{0};
  bool holdHalfway = false;
  std::function<void()> failHalfway;  // throws what the walk fails with
  std::promise<void> halfway;
  std::promise<void> goOn;

 private:
  int files_;
};

struct Search {
  explicit Search(int files, std::size_t batch = 100) : walker(files) {
    services.walker = &walker;
    services.collator = &collator;
    services.batchRows = batch;
  }
  void make() {
    thread = std::make_unique<TFileThread>(rootFromText(u"/r"), list, sink, ui, services, options);
    thread->setOnTerminate([this] {
      EXPECT_TRUE(ui.onUiThread());
      handlerRan();
    });
  }
  // Counted and told under the mutex: a waiter between its check and its
  // wait would otherwise miss the wake-up and sit out the whole timeout.
  void handlerRan() {
    std::lock_guard lock(mutex);
    ++handlerRuns;
    done.notify_all();
  }
  // start() belongs to the UI thread, as in the window: the handler it
  // leads to runs there too, after start() has returned.
  void start() {
    std::promise<void> started;
    ui.post([&] {
      thread->start();
      started.set_value();
    });
    started.get_future().wait();
  }
  void waitForHandler() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return handlerRuns > 0; }));
    ui.drain();
  }

  FakeWalker walker;
  FoldingCollator collator;
  TFileThread::Services services;
  SearchOptions options;
  ResultList list{paths::PathStyle::Posix};
  RecordingSink sink;
  QueueUiThread ui;
  std::unique_ptr<TFileThread> thread;
  std::atomic<int> handlerRuns{0};
  std::mutex mutex;
  std::condition_variable_any done;
};

TEST(FileThread, WalksSortsAndPublishesInOrderedBatches) {
  Search search(250);
  search.make();
  search.start();
  search.waitForHandler();
  EXPECT_EQ(search.handlerRuns, 1);
  ASSERT_EQ(search.list.count(), 250u);
  EXPECT_EQ(search.list.at(0), u"/r/f1");
  EXPECT_EQ(search.list.at(1), u"/r/f10");
  EXPECT_EQ(search.sink.calls,
            (std::vector<std::string>{"begin", "rows 100", "rows 100", "rows 50", "end"}));
}

// With no collator given, the worker opens the user's locale in the order
// the options ask for.
TEST(FileThread, TheOptionsChooseTheNumberOrder) {
  for (const bool numeric : {false, true}) {
    SCOPED_TRACE(numeric);
    Search search(12);
    search.services.collator = nullptr;
    search.options.numeric = numeric;
    search.make();
    search.start();
    search.waitForHandler();
    ASSERT_EQ(search.list.count(), 12u);
    EXPECT_EQ(search.list.at(1), numeric ? u"/r/f2" : u"/r/f10");
    EXPECT_EQ(search.list.at(11), numeric ? u"/r/f12" : u"/r/f9");
  }
}

TEST(FileThread, BatchesGrowWithWhatIsShownUpToTheirLimit) {
  // A view lays out all its rows after each batch: batches of a fixed size
  // would make publishing a large list quadratic.
  Search search(20000);
  search.services.maxBatchRows = 1000;
  search.make();
  search.start();
  search.waitForHandler();
  std::vector<std::size_t> batches;
  for (const auto& call : search.sink.calls) {
    if (call.starts_with("rows ")) batches.push_back(std::stoul(call.substr(5)));
  }
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(search.sink.rows, 20000u);
  EXPECT_EQ(batches.front(), 100u);
  EXPECT_EQ(*std::max_element(batches.begin(), batches.end()), 1000u);
  EXPECT_LT(batches.size(), 40u);  // fixed batches of 100 would take 200
}

TEST(FileThread, StopBeforeTheThreadBeginsSkipsEverythingButTheHandler) {
  Search search(10);
  search.make();
  search.thread->terminate();
  search.start();
  search.waitForHandler();
  EXPECT_EQ(search.walker.calls, 0);
  EXPECT_TRUE(search.sink.calls.empty());
  EXPECT_EQ(search.list.count(), 0u);
  EXPECT_EQ(search.handlerRuns, 1);
}

TEST(FileThread, StopDuringTheWalkKeepsWhatWasFoundAndPublishesNothing) {
  Search search(1000);
  search.walker.holdHalfway = true;
  search.make();
  search.start();
  search.walker.halfway.get_future().wait();
  search.thread->terminate();
  search.walker.goOn.set_value();
  search.waitForHandler();
  EXPECT_EQ(search.list.count(), 500u);
  EXPECT_EQ(search.sink.calls, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(search.handlerRuns, 1);
}

TEST(FileThread, StopDuringPublishingKeepsTheRowsPublishedSoFar) {
  Search search(1000);
  search.make();
  search.sink.onRows = [&] {
    if (search.sink.rows == 200) search.thread->terminate();
  };
  search.start();
  search.waitForHandler();
  EXPECT_EQ(search.list.count(), 1000u);
  EXPECT_EQ(search.sink.calls, (std::vector<std::string>{"begin", "rows 100", "rows 100", "end"}));
  EXPECT_EQ(search.handlerRuns, 1);
}

TEST(FileThread, AFailedWalkKeepsSortsAndShowsWhatItFoundAndReportsWhy) {
  struct Case {
    const char* label;
    std::function<void()> fail;
    bool outOfMemory;
    std::u16string description;
  };
  const Case cases[] = {
      {"descriptors exhausted",
       [] { throw std::system_error(EMFILE, std::generic_category(), "cannot open /r/d\x1b\xff"); },
       false,
       u"cannot open /r/d\u241B\uFFFD: " +
           platform::decodeName(std::generic_category().message(EMFILE))},
      {"out of memory", [] { throw std::bad_alloc(); }, true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Search search(100);
    search.walker.failHalfway = c.fail;
    search.make();
    search.start();
    search.waitForHandler();
    EXPECT_EQ(search.handlerRuns, 1);
    ASSERT_EQ(search.list.count(), 50u);
    EXPECT_EQ(search.list.at(0), u"/r/f100");  // sorted: f100, f51, ...
    EXPECT_EQ(search.sink.calls, (std::vector<std::string>{"begin", "rows 50", "end"}));
    const auto failure = search.thread->failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->outOfMemory, c.outOfMemory);
    EXPECT_EQ(failure->description, c.description);
  }
}

TEST(FileThread, AFailedSortOrStepIsReportedAndRepaintingResumes) {
  // Keys need memory: a sort that runs out shows the entries in the walk's
  // order, all of them.
  class NoMemoryCollator final : public platform::Collator {
   public:
    std::unique_ptr<platform::Collator> clone() const override {
      return std::make_unique<NoMemoryCollator>();
    }
    std::size_t sortKey(std::u16string_view, std::uint8_t*, std::size_t) const override {
      throw std::bad_alloc();
    }
  } noMemory;
  Search sortFails(300);
  sortFails.services.collator = &noMemory;
  sortFails.make();
  sortFails.start();
  sortFails.waitForHandler();
  ASSERT_EQ(sortFails.list.count(), 300u);
  EXPECT_EQ(sortFails.list.at(0), u"/r/f300");  // the walk's order: f300, f299, ...
  EXPECT_EQ(sortFails.list.at(299), u"/r/f1");
  EXPECT_EQ(sortFails.sink.calls,
            (std::vector<std::string>{"begin", "rows 100", "rows 100", "rows 100", "end"}));
  ASSERT_TRUE(sortFails.thread->failure().has_value());
  EXPECT_TRUE(sortFails.thread->failure()->outOfMemory);

  Search stepFails(300);
  stepFails.sink.onRows = [] { throw std::runtime_error("view refused"); };
  stepFails.make();
  stepFails.start();
  stepFails.waitForHandler();
  EXPECT_EQ(stepFails.handlerRuns, 1);
  EXPECT_EQ(stepFails.sink.calls, (std::vector<std::string>{"begin", "rows 100", "end"}));
  ASSERT_TRUE(stepFails.thread->failure().has_value());
  EXPECT_EQ(stepFails.thread->failure()->description, u"view refused");

  // Neither an ordinary end nor a stop is a failure.
  Search fine(10);
  fine.make();
  fine.start();
  fine.waitForHandler();
  EXPECT_FALSE(fine.thread->failure().has_value());
  Search stopped(10);
  stopped.make();
  stopped.thread->terminate();
  stopped.start();
  stopped.waitForHandler();
  EXPECT_FALSE(stopped.thread->failure().has_value());
}

TEST(FileThread, WalksTheRootsBytesNotItsText) {
  // A folder whose own name holds a TAB shows it as a picture; encoding
  // that text again would name another folder.
  class RootRecorder final : public platform::TreeWalker {
   public:
    bool walk(const std::string& root, const platform::HeldFolder&,
              std::span<platform::TreeVisitor* const> visitors, const std::atomic<bool>&) override {
      seen = root;
      visitors.front()->file("f");
      return true;
    }
    std::string seen;
  } recorder;
  // The chosen folder as the native style writes it, and a list in that
  // style, as the window has.
  const bool windows = paths::nativeStyle() == paths::PathStyle::Windows;
  ResultList list(paths::nativeStyle());  // outlives the search's thread
  Search search(0);
  search.services.walker = &recorder;
  search.thread = std::make_unique<TFileThread>(
      rootFromNative(windows ? "C:\\r\\a\tb\\..\\c\td" : "/r/a\tb/../c\td"), list, search.sink,
      search.ui, search.services);
  search.thread->setOnTerminate([&] { search.handlerRan(); });
  search.start();
  search.waitForHandler();
  EXPECT_EQ(recorder.seen, windows ? "C:\\r\\c\td" : "/r/c\td");
  ASSERT_EQ(list.count(), 1u);
  EXPECT_EQ(list.at(0), windows ? u"C:\\r\\c\u2409d\\f" : u"/r/c\u2409d/f");
}

TEST(FileThread, AbandonWhileTheUiIsBusyNeitherDeadlocksNorRunsLaterSteps) {
  Search search(300);
  search.make();
  std::promise<void> began;
  search.sink.onBegin = [&] {
    search.ui.pause();  // the UI stops taking steps
    began.set_value();
  };
  search.start();
  began.get_future().wait();  // the worker goes on to wait for its first batch
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  search.thread->abandon();  // returns: the pending step is no longer waited for
  search.thread.reset();
  search.ui.resume();
  search.ui.drain();
  EXPECT_EQ(search.sink.calls, (std::vector<std::string>{"begin"}));
  EXPECT_EQ(search.handlerRuns, 0);
}

TEST(FileThread, ThreadThatCannotBeCreatedReportsIt) {
  Search search(10);
  search.services.spawn = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  search.make();
  EXPECT_THROW(search.thread->start(), std::system_error);
  search.thread.reset();  // nothing to join
  EXPECT_EQ(search.handlerRuns, 0);
  EXPECT_EQ(search.walker.calls, 0);
}

TEST(FileThread, HandlerMayReleaseTheWorker) {
  // The window drops its worker in the handler; that must join cleanly.
  Search search(10);
  search.make();
  search.thread->setOnTerminate([&] {
    search.thread.reset();
    ++search.handlerRuns;
  });
  search.start();
  while (search.handlerRuns == 0) std::this_thread::yield();
  search.ui.drain();
  EXPECT_EQ(search.thread, nullptr);
}

}  // namespace
}  // namespace treeclip::scan
