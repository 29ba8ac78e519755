// write(2) directly, not stdio, so that the first failing write is seen and
// reported at once.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/output.h"

namespace treeclip::platform {

int standardOutput() { return STDOUT_FILENO; }

int standardError() { return STDERR_FILENO; }

void ignoreClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started us: wait, don't fail.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
        return errno;
      }
      continue;
    }
    return errno;
  }
  return 0;
}

}  // namespace treeclip::platform
