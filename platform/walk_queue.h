// The folders of one walk waiting for a thread, shared by the threads of
// that walk; every member may be called from any of them. No system calls:
// both walkers hand work over through it (platform/walk_skeleton.h), each
// with its own Task (how a folder is reopened there).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace treeclip::platform {

template <class Task>
class WalkQueue {
 public:
  explicit WalkQueue(unsigned threads) : threads_(threads) {}
  WalkQueue(const WalkQueue&) = delete;
  WalkQueue& operator=(const WalkQueue&) = delete;

  // The walk was ended for every thread (a stop, or an error in one).
  bool ended() const { return ended_.load(std::memory_order_relaxed); }

  // Blocks until there is a task, or returns false when the walk is over:
  // nothing is waiting and every thread is idle, or the walk was stopped.
  bool take(Task& task, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    ++idle_;
    waitingThreads_.store(idle_, std::memory_order_relaxed);
    for (;;) {
      if (finished_ || stop.load(std::memory_order_relaxed)) break;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        --idle_;
        waitingThreads_.store(tasks_.empty() ? idle_ : 0, std::memory_order_relaxed);
        return true;
      }
      if (idle_ == threads_) break;
      ready_.wait(lock);
    }
    finished_ = true;
    ready_.notify_all();
    return false;
  }

  void give(std::vector<Task>& tasks) {
    {
      std::lock_guard lock(mutex_);
      for (auto& task : tasks) tasks_.push_back(std::move(task));
      waitingThreads_.store(0, std::memory_order_relaxed);
    }
    tasks.clear();
    ready_.notify_all();
  }

  // Fewer threads could be started than planned for.
  void setThreads(unsigned threads) {
    std::lock_guard lock(mutex_);
    threads_ = threads;
    ready_.notify_all();
  }

  // Ends the walk for every thread (a stop, or an error in one of them).
  void finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    ended_.store(true, std::memory_order_relaxed);
    ready_.notify_all();
  }

  // Cheap to ask after every folder: are threads waiting for work?
  bool threadsWaiting() const { return waitingThreads_.load(std::memory_order_relaxed) > 0; }

 protected:
  // For a walker's own waits on the same state (the POSIX walker's wait
  // for descriptors); guarded by mutex_ like everything below it.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  unsigned threads_;
  unsigned idle_ = 0;
  bool finished_ = false;

 private:
  std::atomic<bool> ended_{false};
  // Threads idle in take() while no task waits for them, else 0.
  std::atomic<unsigned> waitingThreads_{0};
};

}  // namespace treeclip::platform
