// Lowers this process's descriptor limit (the soft one, never above the hard
// one) for a scope and puts the old one back when the scope ends, also when
// what runs inside throws or an assertion returns early: the rest of the test
// binary keeps the limit it started with. The limit is the whole process's:
// test thread only, one at a time.
#pragma once

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace treeclip::testing {

class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
      ADD_FAILURE() << "getrlimit: " << std::strerror(errno);
      return;
    }
    rlimit low = saved_;
    low.rlim_cur = std::min(limit, saved_.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) {
      ADD_FAILURE() << "setrlimit: " << std::strerror(errno);
      return;
    }
    lowered_ = true;
  }
  ~DescriptorLimit() {
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

}  // namespace treeclip::testing
