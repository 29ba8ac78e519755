// The worker's way onto the UI thread. Steps wait in a queue of our own and
// the UI thread is woken through platform::WakePipe, which a QSocketNotifier
// watches, so the worker never calls into Qt and everything it shares with
// the UI thread is under a std::mutex, which the thread sanitizer can follow
// (more in platform/wake_pipe.h).
//
// Owned by the window and created on the UI thread; declared before the
// worker so the worker is joined first. Steps still queued when it is
// destroyed are dropped with it. post() may be called from any thread.
#pragma once

#include <QSocketNotifier>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/wake_pipe.h"
#include "scan/ui_thread.h"

namespace treeclip::app {

class QtUiThread : public scan::UiThread {
 public:
  QtUiThread();  // throws std::system_error when no pipe can be made
  ~QtUiThread() override;
  QtUiThread(const QtUiThread&) = delete;
  QtUiThread& operator=(const QtUiThread&) = delete;

  void post(std::function<void()> step) override;

 private:
  void runPending();

  std::mutex mutex_;
  std::deque<std::function<void()>> steps_;
  bool woken_ = false;
  platform::WakePipe wake_;
  std::unique_ptr<QSocketNotifier> notifier_;  // after wake_: stops watching before the pipe closes
};

}  // namespace treeclip::app
