// Running out of address space under a cap: the list gives up while the rest
// of the process still has room, so the thread that paints the window never
// meets the failed allocation. Each case runs in a forked copy of the test
// under a lowered RLIMIT_AS.
#include "platform/address_space.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <new>
#include <string>

#include "child_process.h"
#include "sanitizer_support.h"
#include "scan/result_list.h"

namespace treeclip::scan {
namespace {

using testing::addressSpaceInUse;
using testing::kAddressSpaceLimitWorks;
using testing::runInChild;

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool capAt(std::size_t headroom) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = addressSpaceInUse() + headroom;
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

TEST(AddressSpace, UncappedAlwaysHasRoomCappedOnlyWhatIsLeft) {
  EXPECT_TRUE(platform::addressSpaceLeft(std::size_t{1} << 40));
  if (!kAddressSpaceLimitWorks)
    GTEST_SKIP() << "address-space limits do not apply under a sanitizer";
  const auto answer = runInChild("capped", [] {
    if (!capAt(64 * kMiB)) ::_exit(3);
    std::string seen;
    seen += platform::addressSpaceLeft(8 * kMiB) ? '1' : '0';
    seen += platform::addressSpaceLeft(256 * kMiB) ? '1' : '0';
    // Asking takes nothing: the same question has the same answer.
    seen += platform::addressSpaceLeft(8 * kMiB) ? '1' : '0';
    return seen;
  });
  ASSERT_TRUE(answer.exit.exited && answer.exit.status == 0) << answer.exit.status;
  EXPECT_EQ(answer.bytes, "101");
}

TEST(AddressSpace, AListOutgrowingTheCapFailsWhileOthersStillHaveRoom) {
  if (!kAddressSpaceLimitWorks)
    GTEST_SKIP() << "address-space limits do not apply under a sanitizer";
  // Names of several lengths, so that both the name blocks and the entries'
  // array reach the cap in one run or another.
  for (const std::size_t headroom : {48 * kMiB, 96 * kMiB, 160 * kMiB}) {
    SCOPED_TRACE(headroom / kMiB);
    const auto answer = runInChild("filling", [headroom] {
      ResultList list(paths::PathStyle::Posix);
      const auto folder = list.addFolder(u"/x/");
      const std::u16string name(40, u'n');
      if (!capAt(headroom)) ::_exit(3);
      std::size_t added = 0;
      try {
        for (;; ++added) list.addFile(folder, std::u16string_view(name).substr(0, 8 + added % 32));
      } catch (const std::bad_alloc&) {
      }
      // Room for a window to go on painting: several megabytes, where a
      // list that took every block it could would leave less than one.
      const bool room = platform::addressSpaceLeft(8 * kMiB);
      return std::string(room ? "room " : "none ") + std::to_string(added);
    });
    ASSERT_TRUE(answer.exit.exited && answer.exit.status == 0) << answer.exit.status;
    EXPECT_EQ(answer.bytes.substr(0, 5), "room ") << answer.bytes;
    EXPECT_GT(std::stoull(answer.bytes.substr(5)), 100000u) << "the cap was felt at once";
  }
}

}  // namespace
}  // namespace treeclip::scan
