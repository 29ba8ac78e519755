#include "win/ui_thread_win.h"

#include <utility>

namespace treeclip::win {

void PostMessageUiThread::attach(HWND window) {
  const std::lock_guard lock(mutex_);
  window_ = window;
  wakePosted_ = false;
}

void PostMessageUiThread::detach() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    window_ = nullptr;
    dropped.swap(steps_);
  }
  // Released outside the lock: a step may hold what posts again.
}

void PostMessageUiThread::post(std::function<void()> step) {
  const std::lock_guard lock(mutex_);
  if (window_ == nullptr) return;
  steps_.push_back(std::move(step));
  if (!wakePosted_) wakePosted_ = PostMessageW(window_, wakeMessage_, 0, 0) != 0;
}

// One step at a time from the shared queue, so a step that runs a nested
// message loop (an error box) leaves the steps behind it in their order.
void PostMessageUiThread::runPending() {
  {
    const std::lock_guard lock(mutex_);
    wakePosted_ = false;
  }
  for (;;) {
    std::function<void()> step;
    {
      const std::lock_guard lock(mutex_);
      if (window_ == nullptr || steps_.empty()) return;
      step = std::move(steps_.front());
      steps_.pop_front();
    }
    step();
  }
}

}  // namespace treeclip::win
