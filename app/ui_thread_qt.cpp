#include "app/ui_thread_qt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace treeclip::app {

QtUiThread::QtUiThread() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  notifier_ = std::make_unique<QSocketNotifier>(wakeRead_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { runPending(); });
}

QtUiThread::~QtUiThread() {
  notifier_.reset();
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void QtUiThread::post(std::function<void()> step) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
    wake = !woken_;
    woken_ = true;
  }
  // One byte per batch of steps: the pipe can never fill up.
  if (wake) {
    const char byte = 1;
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

void QtUiThread::runPending() {
  char drain[64];
  while (::read(wakeRead_, drain, sizeof drain) > 0) {
  }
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
