// The worker's way onto the UI thread. Steps wait in a queue of our own and
// the UI thread is woken through a pipe that a QSocketNotifier watches, so
// the worker never calls into Qt: everything it shares with the UI thread
// is guarded by a std::mutex, which the thread sanitizer can follow (Qt's
// own cross-thread event posting it cannot).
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
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace treeclip::app
