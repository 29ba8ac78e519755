// The worker's way to the UI thread: post() queues a step under a mutex and
// posts one wake-up message to the window; the window runs the queued
// steps, in order, when the wake-up arrives. Steps posted before a window
// is attached or after it is gone are dropped.
//
// Threads: post() from any thread; everything else on the UI thread.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "scan/ui_thread.h"

namespace treeclip::win {

class PostMessageUiThread : public scan::UiThread {
 public:
  explicit PostMessageUiThread(UINT wakeMessage) : wakeMessage_(wakeMessage) {}

  // The window whose wake message runs the steps.
  void attach(HWND window);
  // The window is going: the waiting steps and any posted later are dropped.
  void detach();

  void post(std::function<void()> step) override;
  // On the wake message: runs the queued steps, those they post included.
  void runPending();

  UINT wakeMessage() const { return wakeMessage_; }

 private:
  const UINT wakeMessage_;
  std::mutex mutex_;
  std::deque<std::function<void()>> steps_;
  HWND window_ = nullptr;
  bool wakePosted_ = false;  // one wake-up on its way is enough for any number of steps
};

}  // namespace treeclip::win
