/*
 * Turns each wake-up into one byte in a pipe, which draining later discards unread by value.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/wake_pipe.h"

namespace treeclip::platform {

namespace {

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  read_ = fds[0];
  write_ = fds[1];
}

WakePipe::~WakePipe() {
  ::close(fd(read_));
  ::close(fd(write_));
}

void WakePipe::wake() {
  const char byte = 1;
  // Only an interrupted write is retried; a full pipe fails with EAGAIN, which ends the loop.
  while (::write(fd(write_), &byte, 1) < 0 && errno == EINTR) {
  }
}

void WakePipe::drain() {
  char bytes[64];
  // With 100 bytes pending, reads return 64, then 36, then -1 on the empty pipe.
  while (::read(fd(read_), bytes, sizeof bytes) > 0) {
  }
}

}  // namespace treeclip::platform
