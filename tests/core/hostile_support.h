// Machinery for the hostile-tree tests: the walk under a small descriptor
// limit with a guard against hangs, and the reference lister (bfs) and
// treeclip-cli run as child processes under the same limit, optionally as an
// unprivileged user. The trees themselves are TempTrees (temp_tree.h).
// Everything here is called from the test thread only; a HangGuard keeps one
// watcher thread of its own while it lives.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "child_process.h"
#include "descriptor_limit.h"
#include "paths/path_rules.h"
#include "platform/names.h"
#include "platform/tree_walker.h"
#include "root_support.h"
#include "scan/result_list.h"
#include "scan/walk.h"
#include "temp_tree.h"

extern char** environ;

namespace treeclip::testing {

// Full paths as text, as the walk, the CLI and the mapped reference give
// them. Hashed: 200,000 paths with a long common prefix compare slowly.
using Listing = std::unordered_multiset<std::u16string>;

// The descriptor limit every walk and every child process runs under.
constexpr rlim_t kDescriptorLimit = 256;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

inline std::string utf8(std::u16string_view text) {
  std::string out;
  platform::appendUtf8(text, out);
  return out;
}

// One entry for a failure message: long paths are cut, so that a 64 KB path
// does not bury the report.
inline std::string shown(const std::u16string& text) {
  constexpr std::size_t kKeep = 120;
  if (text.size() <= 2 * kKeep) return utf8(text);
  return utf8(std::u16string_view(text).substr(0, kKeep)) + " ...(" + std::to_string(text.size()) +
         " units)... " + utf8(std::u16string_view(text).substr(text.size() - kKeep));
}

// Empty when both are the same multiset; otherwise what is missing and what
// is extra (counted as a multiset, so an entry listed twice shows up).
inline std::string difference(const Listing& expected, const Listing& actual) {
  std::unordered_map<std::u16string_view, long> balance;
  for (const auto& entry : expected) ++balance[entry];
  for (const auto& entry : actual) --balance[entry];
  std::vector<std::u16string_view> missing;
  std::vector<std::u16string_view> extra;
  for (const auto& [entry, count] : balance) {
    for (long i = 0; i < count; ++i) missing.push_back(entry);
    for (long i = 0; i < -count; ++i) extra.push_back(entry);
  }
  if (missing.empty() && extra.empty()) return {};
  std::sort(missing.begin(), missing.end());
  std::sort(extra.begin(), extra.end());
  std::ostringstream out;
  out << expected.size() << " expected, " << actual.size() << " listed; " << missing.size()
      << " missing, " << extra.size() << " extra";
  constexpr std::size_t kShow = 8;
  for (std::size_t i = 0; i < std::min(kShow, missing.size()); ++i) {
    out << "\n  missing: " << shown(std::u16string(missing[i]));
  }
  for (std::size_t i = 0; i < std::min(kShow, extra.size()); ++i) {
    out << "\n  extra:   " << shown(std::u16string(extra[i]));
  }
  return out.str();
}

// The same entries with identical texts kept once, as the sorted list keeps
// them (two byte names can decode to the same text).
inline Listing withoutIdenticalTexts(const Listing& listing) {
  const std::unordered_set<std::u16string> unique(listing.begin(), listing.end());
  return Listing(unique.begin(), unique.end());
}

// Open descriptors of this process, found without opening any.
inline int openDescriptorCount() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// Turns a hang into a failure with a message: when the guarded scope has not
// ended in time, the whole test binary is aborted (a stuck walk cannot be
// cancelled from outside).
class HangGuard {
 public:
  HangGuard(std::string what, std::chrono::seconds limit)
      : watcher_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "HANG: %s did not end within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watcher_;
};

// Runs a process to its end (or kills it after a minute), with the
// descriptor limit, the root collation and its output captured.
using Ran = CapturedRun;

inline Ran runProcess(std::vector<std::string> args, const std::string& outputFolder,
                      rlim_t descriptorLimit = kDescriptorLimit) {
  ChildOptions options;
  options.descriptorLimit = descriptorLimit;
  return runCaptured(std::move(args), outputFolder, options);
}

// What one in-process walk found.
struct WalkOutcome {
  Listing entries;
  bool opened = false;
  int leakedDescriptors = 0;  // open after the walk that were not before
  std::size_t unreadableFolders = 0;
  std::u16string firstUnreadable;
};

// The walk on `threads` threads with the descriptor limit lowered to 256 for
// its duration. countDescriptors is false while other threads of the test
// open files, since their descriptors would be counted too.
inline WalkOutcome walkTree(const std::string& root, unsigned threads,
                            bool countDescriptors = true) {
  WalkOutcome outcome;
  scan::ResultList list(paths::PathStyle::Posix);
  const auto walker = platform::makeNativeWalker(threads);
  const std::atomic<bool> stop{false};
  const int before = countDescriptors ? openDescriptorCount() : 0;
  {
    const DescriptorLimit limit(kDescriptorLimit);
    HangGuard guard("the walk of " + root + " on " + std::to_string(threads) + " threads",
                    std::chrono::seconds(60));
    outcome.opened = scan::walkInto(list, rootFromText(platform::decodeName(root)), *walker, stop);
  }
  if (countDescriptors) outcome.leakedDescriptors = openDescriptorCount() - before;
  for (std::size_t i = 0; i < list.count(); ++i) outcome.entries.insert(list.at(i));
  outcome.unreadableFolders = list.unreadableFolders();
  outcome.firstUnreadable = list.firstUnreadableFolder();
  return outcome;
}

// The same walk in a child process that has given up root rights first, so
// that folder permissions apply. Sets skipReason when rights cannot be
// dropped here.
inline WalkOutcome walkTreeAsNobody(const std::string& root, unsigned threads,
                                    std::string& skipReason) {
  WalkOutcome outcome;
  const ChildAnswer answer = runInChild("the unprivileged walk of " + root, [&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(3);
    }
    // Changing the user makes a process undumpable, which would hide its
    // own /proc entries; the descriptor count needs none, but be plain.
    ::prctl(PR_SET_DUMPABLE, 1);
    const WalkOutcome walked = walkTree(root, threads);
    std::string bytes;
    bytes += walked.opened ? '1' : '0';
    bytes += std::to_string(walked.leakedDescriptors);
    bytes += '\0';
    bytes += std::to_string(walked.unreadableFolders);
    bytes += '\0';
    platform::appendUtf8(walked.firstUnreadable, bytes);
    bytes += '\0';
    for (const auto& entry : walked.entries) {
      platform::appendUtf8(entry, bytes);
      bytes += '\0';
    }
    return bytes;
  });
  const std::string& bytes = answer.bytes;
  if (answer.exit.exited && answer.exit.status == 3) {
    skipReason = "cannot change to the user nobody here (setuid refused)";
    return outcome;
  }
  if (!answer.exit.exited || answer.exit.status != 0 || bytes.empty()) {
    ADD_FAILURE() << "the unprivileged walk ended badly (status " << answer.exit.status << ")";
    return outcome;
  }
  outcome.opened = bytes[0] == '1';
  std::size_t pos = bytes.find('\0');
  outcome.leakedDescriptors = std::stoi(bytes.substr(1, pos - 1));
  std::size_t fieldEnd = bytes.find('\0', ++pos);
  outcome.unreadableFolders = std::stoul(bytes.substr(pos, fieldEnd - pos));
  pos = fieldEnd + 1;
  fieldEnd = bytes.find('\0', pos);
  outcome.firstUnreadable =
      platform::decodeName(std::string_view(bytes).substr(pos, fieldEnd - pos));
  for (pos = fieldEnd + 1; pos < bytes.size();) {
    const std::size_t end = bytes.find('\0', pos);
    outcome.entries.insert(platform::decodeName(std::string_view(bytes).substr(pos, end - pos)));
    pos = end + 1;
  }
  return outcome;
}

// Under the sanitizers the runtime needs descriptors of its own at any
// moment (UBSan opens a pipe to check memory before it reads a vtable), so
// at the lowest limits it is the runtime that fails, not the walk: those
// limits are checked in plain builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLeastSpareChecked = 16;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kLeastSpareChecked = 16;
#else
constexpr int kLeastSpareChecked = 0;
#endif
#else
constexpr int kLeastSpareChecked = 0;
#endif

// A walk in a child process whose descriptor limit leaves exactly `spare`
// descriptor numbers free: what it found, and whether it
// returned or threw (a walk that cannot go on must say so).
struct LimitedWalk {
  bool ran = false;       // the child reported back
  bool returned = false;  // walkInto returned (opened: its value)
  bool opened = false;
  int error = 0;     // the errno of a std::system_error thrown
  std::string what;  // and its message
  Listing entries;   // what the visitors received either way
};

inline LimitedWalk walkUnderLimit(const std::string& root, unsigned threads, int spare) {
  LimitedWalk outcome;
  const ChildAnswer answer = runInChild("the limited walk of " + root, [&] {
    std::string bytes;
    {
      scan::ResultList list(paths::PathStyle::Posix);
      const auto walker = platform::makeNativeWalker(threads);
      const std::atomic<bool> stop{false};
      const scan::ScanRoot scanRoot = rootFromText(platform::decodeName(root));
      // The limit bounds descriptor numbers: it goes just below the first
      // free number past the `spare` free ones.
      int limit = 0;
      for (int free = 0; free <= spare; ++limit) {
        if (::fcntl(limit, F_GETFD) == -1 && ++free > spare) break;
      }
      const rlimit low{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(5);
      try {
        const bool opened = scan::walkInto(list, scanRoot, *walker, stop);
        bytes += opened ? "O" : "F";
        bytes += '\0';
      } catch (const std::system_error& e) {
        bytes += "T" + std::to_string(e.code().value()) + " " + e.what();
        bytes += '\0';
      }
      for (std::size_t i = 0; i < list.count(); ++i) {
        platform::appendUtf8(list.at(i), bytes);
        bytes += '\0';
      }
    }
    return bytes;
  });
  const std::string& bytes = answer.bytes;
  if (!answer.exit.exited || answer.exit.status != 0 || bytes.empty()) {
    ADD_FAILURE() << "the limited walk ended badly (status " << answer.exit.status << ")";
    return outcome;
  }
  outcome.ran = true;
  std::size_t pos = bytes.find('\0');
  const std::string head = bytes.substr(0, pos);
  if (head[0] == 'T') {
    const std::size_t space = head.find(' ');
    outcome.error = std::stoi(head.substr(1, space - 1));
    outcome.what = head.substr(space + 1);
  } else {
    outcome.returned = true;
    outcome.opened = head == "O";
  }
  for (++pos; pos < bytes.size();) {
    const std::size_t end = bytes.find('\0', pos);
    outcome.entries.insert(platform::decodeName(std::string_view(bytes).substr(pos, end - pos)));
    pos = end + 1;
  }
  return outcome;
}

// How a case's tree is listed by the tools run as children: as ourselves,
// or (as root) through setpriv as nobody.
struct Runner {
  bool asNobody = false;
  std::string setpriv;

  std::vector<std::string> command(std::vector<std::string> args) const {
    if (!asNobody) return args;
    std::vector<std::string> full{setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    full.insert(full.end(), args.begin(), args.end());
    return full;
  }
};

// bfs -L, which follows links as the walk does and, unlike find -L, goes on
// past the path length limit. Its entries are byte strings; they are mapped
// to text as the walk maps names.
struct Reference {
  Listing entries;
  std::string err;
};

inline Reference listWithBfs(const std::string& bfs, const std::string& root,
                             const Runner& runner) {
  TempTree outputs("bfs-out");
  const Ran ran =
      runProcess(runner.command({bfs, "-L", root, "!", "-type", "d", "-print0"}), outputs.root());
  EXPECT_TRUE(ran.exited && (ran.status == 0 || ran.status == 1))
      << "bfs status " << ran.status << ": " << ran.err.substr(0, 2000);
  Reference reference;
  reference.err = ran.err;
  for (std::size_t pos = 0; pos < ran.out.size();) {
    const std::size_t end = ran.out.find('\0', pos);
    reference.entries.insert(
        platform::decodeName(std::string_view(ran.out).substr(pos, end - pos)));
    pos = end == std::string::npos ? ran.out.size() : end + 1;
  }
  return reference;
}

struct CliListing {
  Ran ran;
  Listing lines;
};

inline CliListing listWithCli(const std::string& root, const Runner& runner,
                              rlim_t descriptorLimit = kDescriptorLimit) {
  TempTree outputs("cli-out");
  CliListing listing;
  listing.ran =
      runProcess(runner.command({runner.asNobody ? reachableCopy(TREECLIP_CLI_PATH, outputs.root())
                                                 : std::string(TREECLIP_CLI_PATH),
                                 "--location", "full", "--columns", "1", root}),
                 outputs.root(), descriptorLimit);
  const std::string& out = listing.ran.out;
  for (std::size_t pos = 0; pos < out.size();) {
    const std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line has no line end";
      listing.lines.insert(platform::decodeName(std::string_view(out).substr(pos)));
      break;
    }
    listing.lines.insert(platform::decodeName(std::string_view(out).substr(pos, end - pos)));
    pos = end + 1;
  }
  return listing;
}

}  // namespace treeclip::testing
