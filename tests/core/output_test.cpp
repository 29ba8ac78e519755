#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/output.h"
#include "platform/wake_pipe.h"

namespace treeclip::platform {
namespace {

// Whoever starts the tool may leave its output non-blocking: a full pipe
// then answers EAGAIN, which must mean "wait", never a failed write.
TEST(WriteAll, NonBlockingPipeToASlowReaderGetsEveryByte) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);

  std::string received;
  std::thread reader([&] {
    const int flags = ::fcntl(fds[0], F_GETFL);
    ::fcntl(fds[0], F_SETFL, flags & ~O_NONBLOCK);
    char buffer[4096];
    std::size_t reads = 0;
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      // Slow enough that the writer finds the pipe full again and again.
      if (++reads % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(writeAll(fds[1], data), 0);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

bool readable(const WakePipe& pipe, int timeoutMs) {
  pollfd p{static_cast<int>(pipe.readHandle()), POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

TEST(WakePipe, ReadableFromEachWakeUntilDrained) {
  WakePipe pipe;
  EXPECT_FALSE(readable(pipe, 0)) << "new";
  pipe.drain();  // nothing to read: returns at once
  pipe.wake();
  EXPECT_TRUE(readable(pipe, 0)) << "after one wake";
  for (int i = 0; i < 1000; ++i) pipe.wake();
  pipe.drain();
  EXPECT_FALSE(readable(pipe, 0)) << "after drain";

  std::thread other([&] { pipe.wake(); });
  EXPECT_TRUE(readable(pipe, 10'000)) << "woken from another thread";
  other.join();
  pipe.drain();
  EXPECT_FALSE(readable(pipe, 0)) << "drained again";
}

}  // namespace
}  // namespace treeclip::platform
