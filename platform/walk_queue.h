// The folders of one walk waiting for a thread, shared by the threads of
// that walk; every member may be called from any of them. No system calls:
// both walkers hand work over through it (platform/walk_skeleton.h), each
// with its own Task (how a folder is reopened there).
//
// Running threads: a walk may start more threads than it lets run at once
// (`running`, say one per core, with a warm cache a walk keeps every core
// busy); the others take a task only while a running thread has been
// inside one system call long enough to be waiting for the disk, one more
// for each such thread. A thread tells of its calls through its slot
// (join(), inCall()): a count it bumps on the way in and out, which the
// idle threads look at now and then, so the walk itself asks no clock. A
// thread the scheduler took off its core inside a call looks the same from
// here, and letting another run for it would only crowd the cores more, so
// a walker that can tell the two apart gives the queue a probe that says
// whether a thread is waiting for the disk.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace treeclip::platform {

template <class Task>
class WalkQueue {
 public:
  // Whether the thread of this id (as join() was given it) is waiting for
  // the disk now; any thread may call it.
  using DiskWaitProbe = bool (*)(long id);

  // threads: how many will take tasks; running: how many may walk at once
  // while none waits for the disk (0: all of them); probe: null when every
  // thread long inside one call is taken to be waiting for the disk.
  explicit WalkQueue(unsigned threads, unsigned running = 0, DiskWaitProbe probe = nullptr)
      : threads_(threads),
        running_(running == 0 ? threads : std::min(running, threads)),
        probe_(probe),
        slots_(std::make_unique<Slot[]>(threads)),
        seen_(threads, 0) {}
  WalkQueue(const WalkQueue&) = delete;
  WalkQueue& operator=(const WalkQueue&) = delete;

  // The walk was ended for every thread (a stop, or an error in one).
  bool ended() const { return ended_.load(std::memory_order_relaxed); }

  // A slot of its own for a thread that tells of its calls (inCall()); at
  // most one per thread the queue was made for. id: what the probe knows
  // the thread by.
  unsigned join(long id = 0) {
    const unsigned slot = joined_.fetch_add(1, std::memory_order_relaxed);
    slots_[slot].id.store(id, std::memory_order_relaxed);
    return slot;
  }

  // Runs call(), a system call that may wait for the disk, and lets it be
  // seen from the other threads while it runs.
  template <class Call>
  auto inCall(unsigned slot, const Call& call) {
    std::atomic<std::uint32_t>& calls = slots_[slot].calls;
    const std::uint32_t in = calls.load(std::memory_order_relaxed) + 1;
    calls.store(in, std::memory_order_relaxed);  // odd: inside
    auto result = call();
    calls.store(in + 1, std::memory_order_relaxed);
    return result;
  }

  // Blocks until there is a task this thread may take, or returns false
  // when the walk is over: nothing is waiting and every thread is idle, or
  // the walk was stopped.
  bool take(Task& task, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    ++idle_;
    waitingThreads_.store(tasks_.empty() ? idle_ : 0, std::memory_order_relaxed);
    bool looked = false;  // at the calls of the running threads, just now
    for (;;) {
      if (finished_ || stop.load(std::memory_order_relaxed)) break;
      if (!tasks_.empty() && (running() < running_ || running() < running_ + waiting(looked))) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        --idle_;
        waitingThreads_.store(tasks_.empty() ? idle_ : 0, std::memory_order_relaxed);
        // The others may take one too, and one takes over looking.
        if (looked && !tasks_.empty()) ready_.notify_all();
        return true;
      }
      if (idle_ == threads_) break;
      looked = false;
      if (!tasks_.empty() && !looking_) {
        // One idle thread looks, the others sleep until told.
        looking_ = true;
        ready_.wait_for(lock, lookEvery_);
        looking_ = false;
        looked = true;
      } else {
        ready_.wait(lock);
      }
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
    running_ = std::min(running_, threads);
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
  // Threads with a task that wait for no core either (for descriptors).
  unsigned parked_ = 0;
  bool finished_ = false;

 private:
  // Above nearly every read from the page cache, below most from the disk
  // (bench/README.md, "Walk"), so that only a thread waiting for the disk
  // lets another run.
  static constexpr std::chrono::microseconds kWaitingAfter{250};
  // While the looks find no thread waiting for the disk (a walk from the
  // page cache), they come further apart, up to this: each wakes a thread
  // that takes a core from the walk for nothing.
  static constexpr std::chrono::microseconds kLookAtMost{2000};

  struct alignas(64) Slot {
    std::atomic<std::uint32_t> calls{0};  // calls begun and ended; odd: inside one
    std::atomic<long> id{0};              // for the probe; 0 until joined
  };

  unsigned running() const { return threads_ - idle_ - parked_; }

  // 0: the slot's thread has not said its id yet, so it cannot be asked.
  bool probed(long id) const { return id != 0 && probe_(id); }

  // How many threads were inside the same call at the last two looks, at
  // least kWaitingAfter apart, if the last was recent; look: this thread
  // may look again now.
  unsigned waiting(bool look) {
    const auto now = std::chrono::steady_clock::now();
    if (!look || now - lastLook_ < lookEvery_) {
      return now - lastLook_ < 2 * lookEvery_ ? waiting_ : 0;
    }
    lastLook_ = now;
    unsigned waiting = 0;
    const unsigned joined = std::min<unsigned>(joined_.load(std::memory_order_relaxed),
                                               static_cast<unsigned>(seen_.size()));
    for (unsigned k = 0; k < joined; ++k) {
      const std::uint32_t calls = slots_[k].calls.load(std::memory_order_relaxed);
      if ((calls & 1) != 0 && calls == seen_[k] &&
          (probe_ == nullptr || probed(slots_[k].id.load(std::memory_order_relaxed)))) {
        ++waiting;
      }
      seen_[k] = calls;
    }
    waiting_ = waiting;
    lookEvery_ = waiting != 0 ? kWaitingAfter : std::min(2 * lookEvery_, kLookAtMost);
    return waiting;
  }

  unsigned running_;
  const DiskWaitProbe probe_;
  bool looking_ = false;  // an idle thread looks at the running ones' calls
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::uint32_t> seen_;  // each slot's count at the last look
  std::chrono::steady_clock::time_point lastLook_{};
  std::chrono::microseconds lookEvery_ = kWaitingAfter;
  unsigned waiting_ = 0;  // as the last look found
  std::atomic<unsigned> joined_{0};

  std::atomic<bool> ended_{false};
  // Threads idle in take() while no task waits for them, else 0.
  std::atomic<unsigned> waitingThreads_{0};
};

}  // namespace treeclip::platform
