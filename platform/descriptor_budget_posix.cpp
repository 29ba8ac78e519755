// The plan counts the descriptors open rather than trusting the limit alone:
// the program may hold many (the window, a test's own), and a walk planned
// on descriptors that are not there would run short at once.
#include "platform/descriptor_budget_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "platform/checks.h"

namespace treeclip::platform {

namespace {

// A further thread is worth its descriptors only with this many of its own.
constexpr std::size_t kMinThreadShare = 8;
// Descriptors for every thread's frames together: more only saves reopening
// in trees deeper than that.
constexpr std::size_t kTotalBudget = 64;
// Kept free for the rest of the program (stdio, ICU's data, the window).
constexpr std::size_t kMaxReserve = 16;
// Above this many descriptors the limit is far beyond what a walk asks for,
// so those above are not counted, and an open that still runs short is
// caught where it fails.
constexpr std::size_t kMostCounted = 4096;

}  // namespace

DescriptorBudget::DescriptorBudget(unsigned wanted, std::size_t free) {
  const std::size_t usable = free - std::min(kMaxReserve, free / 8);
  unsigned threads = std::max(1u, wanted);
  while (threads > 1 && usable < threads * (kMinThreadShare + 1)) --threads;
  threads_ = threads;
  handOverBudget_ = threads > 1 ? static_cast<int>(threads) : 0;
  const std::size_t handOver = static_cast<std::size_t>(handOverBudget_);
  const std::size_t share = usable > handOver ? (usable - handOver) / threads : 0;
  const std::size_t least = threads > 1 ? kMinPerTaker : kMinPerThread;
  const std::size_t most = std::max<std::size_t>(kMinThreadShare, kTotalBudget / threads);
  perThread_ = std::clamp<std::size_t>(share > kTransient ? share - kTransient : 0, least, most);
}

DescriptorBudget::~DescriptorBudget() { TREECLIP_CHECK(handOverHeld_.load() == 0); }

std::size_t DescriptorBudget::freeDescriptors() {
  struct rlimit limit;
  std::size_t soft = 1u << 20;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    soft = static_cast<std::size_t>(limit.rlim_cur);
  }
  const int last = static_cast<int>(std::min(soft, kMostCounted));
  std::size_t open = 0;
  for (int fd = 0; fd < last; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++open;
  }
  return soft > open ? soft - open : 0;
}

bool DescriptorBudget::takeForHandOver() {
  int held = handOverHeld_.load(std::memory_order_relaxed);
  while (held < handOverBudget_) {
    if (handOverHeld_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void DescriptorBudget::giveBackForHandOver() {
  const int held = handOverHeld_.fetch_sub(1, std::memory_order_relaxed);
  TREECLIP_CHECK(held > 0 && held <= handOverBudget_);
}

FrameDescriptors::~FrameDescriptors() {
  for (const int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

std::size_t FrameDescriptors::minimum() const {
  return pinnedBase_ ? DescriptorBudget::kMinPerTaker : DescriptorBudget::kMinPerThread;
}

void FrameDescriptors::startTask(bool pinBase) {
  TREECLIP_CHECK(fds_.empty() && open_ == 0);
  pinnedBase_ = pinBase;
  budget_ = std::max(budget_, minimum());
}

void FrameDescriptors::push(int fd) {
  try {
    // Grown ahead, so that a deep walk does not grow it one frame at a time.
    if (fds_.size() == fds_.capacity()) {
      fds_.reserve(std::max<std::size_t>(16, 2 * fds_.capacity()));
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
  fds_.push_back(fd);
  if (fd >= 0) ++open_;
  check();
}

void FrameDescriptors::pop(int parentFd) {
  TREECLIP_CHECK(!fds_.empty());
  close(fds_.size() - 1);
  fds_.pop_back();
  if (parentFd >= 0) {
    TREECLIP_CHECK(!fds_.empty() && fds_.back() < 0);
    fds_.back() = parentFd;
    ++open_;
  }
  check();
}

void FrameDescriptors::reopened(std::size_t frame, int fd) {
  TREECLIP_CHECK(frame < fds_.size() && fds_[frame] < 0 && fd >= 0);
  makeRoom();
  fds_[frame] = fd;
  ++open_;
  check();
}

void FrameDescriptors::makeRoom() {
  for (std::size_t i = pinnedBase_ ? 1 : 0; open_ + 1 > budget_ && i + 1 < fds_.size(); ++i) {
    close(i);
  }
  check();
}

bool FrameDescriptors::shed(std::size_t keep) {
  bool any = false;
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (i != keep && fds_[i] >= 0) {
      close(i);
      any = true;
    }
  }
  check();
  return any;
}

void FrameDescriptors::ranShort() { budget_ = std::max(minimum(), std::min(budget_, open_)); }

void FrameDescriptors::close(std::size_t frame) {
  if (fds_[frame] >= 0) {
    ::close(fds_[frame]);
    fds_[frame] = -1;
    --open_;
  }
}

void FrameDescriptors::check() {
  TREECLIP_CHECK(open_ <= budget_);
  TREECLIP_CHECK(!recountDue() ||
                 static_cast<std::size_t>(std::count_if(fds_.begin(), fds_.end(),
                                                        [](int fd) { return fd >= 0; })) == open_);
}

// Recounting costs the depth of the walk, so deeper than 64 frames it is done
// at one step in depth/64, which keeps the deep chain tests about as fast as
// without it: a count that has drifted stays wrong, so it is still caught, a
// few steps later.
bool FrameDescriptors::recountDue() { return ++checkSteps_ % (fds_.size() / 64 + 1) == 0; }

}  // namespace treeclip::platform
