// Stand-ins for the window in core tests: a UI thread made of a plain
// thread and a queue, a row sink that records what it was told, and a
// collator whose order is easy to predict.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/collation.h"
#include "scan/ui_thread.h"

namespace treeclip::testing {

// Runs posted steps in order on a thread of its own. pause() holds steps
// back, as a UI thread busy elsewhere (or blocked in a join) would.
class QueueUiThread final : public scan::UiThread {
 public:
  QueueUiThread() : thread_([this] { loop(); }) {}
  ~QueueUiThread() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      paused_ = false;
    }
    changed_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> step) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(step));
    }
    changed_.notify_all();
  }

  void pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  void resume() {
    {
      std::lock_guard lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
  }
  // Waits until every step posted so far has run.
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !running_; });
  }
  bool onUiThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || (!paused_ && !queue_.empty()); });
      if (quit_ && queue_.empty()) return;
      if (paused_ && !quit_) continue;
      auto step = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
      lock.unlock();
      step();
      lock.lock();
      running_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool paused_ = false;
  bool quit_ = false;
  bool running_ = false;
  std::thread thread_;
};

// Records the worker's calls; the hooks let a test act at a given moment.
class RecordingSink final : public scan::RowSink {
 public:
  void beginUpdate() override {
    calls.push_back("begin");
    if (onBegin) onBegin();
  }
  void addRows(std::size_t count) override {
    calls.push_back("rows " + std::to_string(count));
    rows += count;
    if (onRows) onRows();
  }
  void endUpdate() override { calls.push_back("end"); }

  std::vector<std::string> calls;
  std::size_t rows = 0;
  std::function<void()> onBegin;
  std::function<void()> onRows;
};

// Orders by ASCII letters folded to lower case, nothing else: A.txt and
// a.txt compare equal, so the list's own code-unit tie-break shows.
class FoldingCollator final : public platform::Collator {
 public:
  std::unique_ptr<platform::Collator> clone() const override {
    return std::make_unique<FoldingCollator>();
  }
  std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                      std::size_t capacity) const override {
    const std::size_t length = text.size() * 2 + 1;
    if (length > capacity) return length;
    std::size_t k = 0;
    for (char16_t c : text) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      buf[k++] = static_cast<std::uint8_t>((c >> 8) + 1);
      buf[k++] = static_cast<std::uint8_t>(c & 0xff);
    }
    buf[k] = 0;
    return length;
  }
};

}  // namespace treeclip::testing
