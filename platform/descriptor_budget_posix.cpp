// The plan counts the descriptors open rather than trusting the limit alone:
// the program may hold many (the window, a test's own), and a walk planned
// on descriptors that are not there would run short at once.
#include "platform/descriptor_budget_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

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

// Counts the descriptors open below limit from the kernel's list of them.
// False when the list cannot be read (no /proc); an EMFILE there means no
// number below the limit is free.
bool countListed(std::size_t limit, std::size_t& open) {
  int dir;
  do {
    dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dir < 0 && errno == EINTR);
  if (dir < 0) {
    if (errno != EMFILE) return false;
    open = limit;
    return true;
  }
  std::vector<char> buffer(16 * 1024);
  std::size_t count = 0;
  bool read = true;
  for (;;) {
    const ssize_t got = ::getdents64(dir, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read = false;
    if (got <= 0) break;
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      std::size_t fd = 0;
      const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
      if (error != std::errc() || *end != 0) continue;  // "." and ".."
      if (fd < limit && fd != static_cast<std::size_t>(dir)) ++count;
    }
  }
  ::close(dir);
  open = count;
  return read;
}

// Counts them by asking about every number below limit, many at a time:
// poll marks each number that is no descriptor.
std::size_t countProbed(std::size_t limit) {
  constexpr std::size_t kBatch = 1024;
  std::vector<pollfd> batch;
  std::size_t open = 0;
  for (std::size_t first = 0; first < limit; first += kBatch) {
    const std::size_t n = std::min(kBatch, limit - first);
    batch.assign(n, pollfd{});
    for (std::size_t k = 0; k < n; ++k) batch[k].fd = static_cast<int>(first + k);
    int ready;
    do {
      ready = ::poll(batch.data(), static_cast<nfds_t>(n), 0);
    } while (ready < 0 && errno == EINTR);
    for (const pollfd& p : batch) {
      // Without an answer, every number is taken to be in use.
      if (ready < 0 || (p.revents & POLLNVAL) == 0) ++open;
    }
  }
  return open;
}

}  // namespace

bool identify(int fd, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id = FileIdentity{st.st_dev, st.st_ino};
  return true;
}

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
  std::size_t open = 0;
  if (!countListed(soft, open)) open = countProbed(soft);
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

void FrameDescriptors::push(int fd, bool viaLink, const FileIdentity* id) {
  try {
    // Grown ahead, so that a deep walk does not grow it one frame at a time.
    if (fds_.size() == fds_.capacity()) {
      fds_.reserve(std::max<std::size_t>(16, 2 * fds_.capacity()));
    }
    viaLink_.reserve(fds_.capacity());
    ids_.reserve(fds_.capacity());
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
  fds_.push_back(fd);
  viaLink_.push_back(viaLink);
  ids_.push_back(id != nullptr ? Known{*id, true} : Known{FileIdentity{}, false});
  if (fd >= 0) ++open_;
  check();
}

void FrameDescriptors::pop(int parentFd) {
  TREECLIP_CHECK(!fds_.empty());
  close(fds_.size() - 1, false);
  fds_.pop_back();
  viaLink_.pop_back();
  ids_.pop_back();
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

bool FrameDescriptors::identity(std::size_t frame, FileIdentity& id) {
  Known& kept = ids_[frame];
  if (!kept.known && fds_[frame] >= 0) kept.known = platform::identify(fds_[frame], kept.id);
  id = kept.id;
  return kept.known;
}

int FrameDescriptors::keepRank(std::size_t frame) const {
  if (frame == 0) return 2;
  return viaLink_[frame + 1] ? 1 : 0;
}

void FrameDescriptors::makeRoom() {
  const std::size_t first = pinnedBase_ ? 1 : 0;
  for (int rank = 0; rank <= 2 && open_ + 1 > budget_; ++rank) {
    for (std::size_t i = first; open_ + 1 > budget_ && i + 1 < fds_.size(); ++i) {
      if (keepRank(i) == rank) close(i);
    }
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

void FrameDescriptors::close(std::size_t frame, bool keepIdentity) {
  if (fds_[frame] >= 0) {
    // Its last chance to be asked: the way back to it is checked by it.
    FileIdentity id;
    if (keepIdentity) identity(frame, id);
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
