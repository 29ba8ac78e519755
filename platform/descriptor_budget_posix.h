// The descriptors of a POSIX walk, for tree_walker_posix.cpp only. The
// traversal never decides how many descriptors it keeps: it asks these.
//
//  - DescriptorBudget, one per walk: how many threads the walk can afford
//    and how many descriptors each keeps for its frames, planned from what
//    the process has free when the walk starts, and the descriptors the
//    threads may hold together for folders handed over. Any of the walk's
//    threads may call it.
//  - FrameDescriptors, one per walk thread, used by that thread only: the
//    descriptor of each frame on its current path, at most its budget of
//    them open; the traversal opens and climbs, this keeps count and
//    chooses what to close. The deepest stay open, and so, within the
//    budget, do the first frame and the frame each link was entered from:
//    the way back up to those is no ".." but their names, which a rename
//    may take away, so they are kept rather than opened again. It also
//    keeps each frame's identity once asked for, and asks for it before it
//    closes the frame's descriptor: a frame opened again is checked by it.
//
// Invariants are checked in builds with checks (platform/checks.h): a
// thread's open descriptors are never more than its budget and are those
// its frames hold; the hand-over descriptors never more than planned, and
// all given back when the walk ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace treeclip::platform {

// Which file an open descriptor is, whatever the names that lead to it.
struct FileIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileIdentity&) const = default;
};

// False when the system cannot say (fd is then no descriptor it knows).
bool identify(int fd, FileIdentity& id);

class DescriptorBudget {
 public:
  // The fewest descriptors a thread walks with: its folder and the child it
  // opens, and on a thread that takes folders handed over, the folder its
  // task began at (kept open: it could be found again only by its path).
  static constexpr std::size_t kMinPerThread = 2;
  static constexpr std::size_t kMinPerTaker = 3;
  // Beyond its budget a thread briefly holds this many more while it opens
  // a folder again from an ancestor.
  static constexpr std::size_t kTransient = 2;

  // The plan for a walk that would use up to `wanted` threads, with `free`
  // descriptors to spend (freeDescriptors()).
  DescriptorBudget(unsigned wanted, std::size_t free);
  ~DescriptorBudget();
  DescriptorBudget(const DescriptorBudget&) = delete;
  DescriptorBudget& operator=(const DescriptorBudget&) = delete;

  // The process's soft limit less the descriptors open below it now, all of
  // them counted (through /proc/self/fd, which takes one for a moment, or,
  // where that cannot be read, by asking the system about every number).
  static std::size_t freeDescriptors();

  unsigned threads() const { return threads_; }
  // What each thread's frames may keep open.
  std::size_t perThread() const { return perThread_; }
  // The descriptors set aside for folders handed over, all threads together.
  int forHandOver() const { return handOverBudget_; }

  // One more descriptor for folders handed over, if the budget has one;
  // each one taken is given back once.
  bool takeForHandOver();
  void giveBackForHandOver();

 private:
  unsigned threads_;
  std::size_t perThread_;
  int handOverBudget_;
  std::atomic<int> handOverHeld_{0};  // by the folders handed over, not yet all opened
};

class FrameDescriptors {
 public:
  static constexpr std::size_t kNoFrame = static_cast<std::size_t>(-1);

  explicit FrameDescriptors(std::size_t budget) : budget_(budget) {}
  // After a throw frames may still hold descriptors.
  ~FrameDescriptors();
  FrameDescriptors(const FrameDescriptors&) = delete;
  FrameDescriptors& operator=(const FrameDescriptors&) = delete;

  // A new task, with no frames. pinBase: the task's folder was handed over,
  // so its frame keeps its descriptor while others can go.
  void startTask(bool pinBase);

  std::size_t frames() const { return fds_.size(); }
  // The frame's descriptor, -1 once given up to the budget.
  int fd(std::size_t frame) const { return fds_[frame]; }
  bool isOpen(std::size_t frame) const { return fds_[frame] >= 0; }

  // A new top frame, holding fd (opened after makeRoom()); viaLink: it was
  // entered through a link, so its parent is kept open before others; id:
  // its identity, when known already. Should this throw, fd is closed.
  void push(int fd, bool viaLink = false, const FileIdentity* id = nullptr);
  // The top frame goes and its descriptor is closed; its parent, which had
  // given its own up, holds parentFd instead (when not -1).
  void pop(int parentFd = -1);
  // frame, which had given its descriptor up, holds fd again; room is made
  // for it first.
  void reopened(std::size_t frame, int fd);

  // The identity of frame's folder: the one kept, else asked of its open
  // descriptor and kept from then on. False when neither can tell.
  bool identity(std::size_t frame, FileIdentity& id);

  // Room under the budget for one more descriptor: the shallowest frames
  // close theirs first, as they are needed last, but a frame a link was
  // entered from only when no other can, and the first frame last of all.
  // The top frame keeps its own, and so does a pinned base.
  void makeRoom();
  // Closes the descriptor of every frame but keep (kNoFrame: all of them);
  // false if there was none to close.
  bool shed(std::size_t keep);
  // The process has fewer descriptors than planned for: the budget becomes
  // what this thread held when it ran out, never below its minimum.
  void ranShort();

 private:
  std::size_t minimum() const;
  // 0: any frame; 1: a frame a link was entered from; 2: the first frame.
  int keepRank(std::size_t frame) const;
  // keepIdentity: the frame stays, so its identity is asked for first.
  void close(std::size_t frame, bool keepIdentity = true);
  void check();
  bool recountDue();

  std::vector<int> fds_;
  std::vector<bool> viaLink_;  // of each frame: it was entered through a link
  struct Known {
    FileIdentity id;
    bool known;
  };
  std::vector<Known> ids_;  // of each frame, once asked for
  std::size_t open_ = 0;    // of fds_, those not -1
  std::size_t budget_;
  bool pinnedBase_ = false;
  std::size_t checkSteps_ = 0;  // only for check()
};

}  // namespace treeclip::platform
