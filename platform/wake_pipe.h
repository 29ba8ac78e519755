// How the worker wakes the UI thread: a pipe whose read end the UI's event
// loop watches (the window hands readHandle() to a QSocketNotifier). The
// steps themselves wait in a queue guarded by a std::mutex, and the pipe
// carries only the wake-up, so the worker never calls into Qt: the thread
// sanitizer can follow a std::mutex, and cannot follow Qt's own cross-thread
// event posting through an uninstrumented Qt.
//
// Both ends are non-blocking and close-on-exec. Created and destroyed on the
// thread that watches it; wake() may be called from any thread, drain() only
// on the watching thread.
#pragma once

#include <cstdint>

namespace treeclip::platform {

class WakePipe {
 public:
  WakePipe();  // throws std::system_error when no pipe can be made
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  // What the event loop watches for readability (a descriptor on POSIX).
  std::intptr_t readHandle() const { return read_; }

  // Makes the read end readable. Callers wake once per batch of work, so a
  // pipe that is already full (never in practice) loses nothing: it is
  // readable anyway.
  void wake();

  // Reads everything written so far, so the read end stops being readable
  // until the next wake().
  void drain();

 private:
  std::intptr_t read_ = -1;
  std::intptr_t write_ = -1;
};

}  // namespace treeclip::platform
