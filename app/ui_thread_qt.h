// The worker's way onto the UI thread: steps are queued to a QObject that
// lives on the UI thread, so they run there in order, and steps still queued
// when it is destroyed are dropped with it.
//
// Owned by the window, declared before the worker so the worker is joined
// first. post() may be called from any thread.
#pragma once

#include <QObject>
#include <functional>

#include "scan/ui_thread.h"

namespace treeclip::app {

class QtUiThread : public scan::UiThread {
 public:
  void post(std::function<void()> step) override;

 private:
  QObject context_;
};

}  // namespace treeclip::app
