#include "scan/file_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "fakes.h"
#include "platform/tree_walker.h"

namespace treeclip::scan {
namespace {

using testing::FoldingCollator;
using testing::QueueUiThread;
using testing::RecordingSink;

// A walker that lists `files` names in the root folder, optionally waiting
// for a go-ahead in the middle, or throwing.
class FakeWalker final : public platform::TreeWalker {
 public:
  explicit FakeWalker(int files) : files_(files) {}
  bool walk(const std::string&, platform::TreeVisitor& visitor,
            const std::atomic<bool>& stop) override {
    ++calls;
    for (int i = 0; i < files_ && !stop; ++i) {
      if (i == files_ / 2) {
        halfway.set_value();
        if (holdHalfway) goOn.get_future().wait();
        if (throwHalfway) throw std::runtime_error("disk on fire");
        if (stop) break;
      }
      visitor.file(std::string("f").append(std::to_string(files_ - i)));
    }
    return true;
  }
  std::atomic<int> calls{0};
  bool holdHalfway = false;
  bool throwHalfway = false;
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
    thread = std::make_unique<TFileThread>(u"/r", list, sink, ui, services);
    thread->setOnTerminate([this] {
      EXPECT_TRUE(ui.onUiThread());
      ++handlerRuns;
      done.notify_all();
    });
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
  search.list.add(u"/old/entry");  // the constructor clears the list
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

TEST(FileThread, AnErrorInTheBodyStillRunsTheHandlerAndResumesRepainting) {
  Search walkFails(100);
  walkFails.walker.throwHalfway = true;
  walkFails.make();
  walkFails.start();
  walkFails.waitForHandler();
  EXPECT_EQ(walkFails.handlerRuns, 1);
  EXPECT_EQ(walkFails.list.count(), 50u);
  EXPECT_TRUE(walkFails.sink.calls.empty());

  Search stepFails(300);
  stepFails.sink.onRows = [] { throw std::runtime_error("view refused"); };
  stepFails.make();
  stepFails.start();
  stepFails.waitForHandler();
  EXPECT_EQ(stepFails.handlerRuns, 1);
  EXPECT_EQ(stepFails.sink.calls, (std::vector<std::string>{"begin", "rows 100", "end"}));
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
