#include "platform/walk_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace treeclip::platform {
namespace {

std::atomic<bool> probeSays{false};
bool probe(long) { return probeSays.load(); }

// Two threads, one allowed to run. The one that takes the first folder
// hands over a second, makes short calls for a while (the idle thread's
// looks find nothing, and come further apart), then stays inside one call.
// The idle thread may take the second folder during that call only when
// the probe says the caller waits for the disk.
TEST(WalkQueue, OnlyAThreadWaitingForTheDiskLetsAnotherRun) {
  for (const bool waitsForDisk : {true, false}) {
    SCOPED_TRACE(waitsForDisk ? "waits for the disk" : "runs");
    probeSays = waitsForDisk;
    WalkQueue<int> queue(2, 1, &probe);
    std::vector<int> first{1};
    queue.give(first);
    const std::atomic<bool> stop{false};
    std::atomic<bool> secondTaken{false};
    std::atomic<bool> callLeft{false};
    std::atomic<bool> takenDuringCall{false};
    const auto longest = std::chrono::milliseconds(waitsForDisk ? 10000 : 300);
    const auto walk = [&](long id) {
      const unsigned slot = queue.join(id);
      int task = 0;
      while (queue.take(task, stop)) {
        if (task == 2) {
          takenDuringCall = !callLeft;
          secondTaken = true;
          continue;
        }
        std::vector<int> second{2};
        queue.give(second);
        for (int k = 0; k < 40; ++k) {
          queue.inCall(slot, [] { return 0; });
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto start = std::chrono::steady_clock::now();
        queue.inCall(slot, [&] {
          while (!secondTaken && std::chrono::steady_clock::now() - start < longest) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          return 0;
        });
        callLeft = true;
      }
    };
    std::thread one(walk, 1);
    std::thread two(walk, 2);
    one.join();
    two.join();
    EXPECT_TRUE(secondTaken);
    EXPECT_EQ(takenDuringCall, waitsForDisk);
  }
}

}  // namespace
}  // namespace treeclip::platform
