#include "app/ui_thread_qt.h"

namespace treeclip::app {

QtUiThread::QtUiThread()
    : notifier_(std::make_unique<QSocketNotifier>(wake_.readHandle(), QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { runPending(); });
}

QtUiThread::~QtUiThread() = default;

void QtUiThread::post(std::function<void()> step) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
    wake = !woken_;
    woken_ = true;
  }
  // One byte per batch of steps: the pipe can never fill up.
  if (wake) wake_.wake();
}

void QtUiThread::runPending() {
  wake_.drain();
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(steps_);
    woken_ = false;
  }
  // Steps posted while these run wake the notifier again and run next time,
  // after these: order is kept.
  for (auto& step : ready) step();
}

}  // namespace treeclip::app
