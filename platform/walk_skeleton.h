// The walk both walkers share, over each system's own way of opening and
// reading one folder (tree_walker_posix.cpp, tree_walker_windows.cpp).
//
//  - WalkNode: a folder entered, as a link in the chain back to the root;
//    shared by the frames of one thread and the folders it hands over.
//  - WalkFrame: a folder on a thread's current path, with the sub-folders
//    found in it that wait to be walked.
//  - WalkTask: a folder waiting in the queue (platform/walk_queue.h) for a
//    thread: its parent and its name there.
//  - WalkSkeleton: one thread of a walk. It takes tasks from the queue and
//    walks each subtree depth first on an explicit stack of frames (no
//    recursion, so a fixed amount of stack at any depth), hands waiting
//    sub-folders to idle threads and keeps the visitor in step.
//  - WalkSkeleton::runThreads: starts the walk of the root on its threads.
//
// A system derives its thread class from WalkSkeleton<Thread, Types> and
// gives it, as members the skeleton calls without a virtual call:
//   bool startTask(Task&, stop)    opens the task's folder, makes it the only
//                                  frame (startWith) and reads it; false when
//                                  it cannot be opened
//   void descend(Subfolder, stop)  opens a sub-folder of the top frame, makes
//                                  it the top frame (enter) and reads it
//   void left(Frame& child)        the top frame was taken off: lets go of
//                                  what the system held for it
//   Sharing share(index, extra)    what the takers of frames_[index]'s
//                                  sub-folders open them from
//   void taskDone()                every frame of a task was left
// and calls offerSubfolders() once it has read a folder, unreadable() for a
// sub-folder of the top frame it could not open or for the top frame's own
// failed read, and unreadableTask() for a task's folder it could not open. Types names
// Subfolder (with its native `name`), NodeExtra, FrameExtra, TaskExtra
// (what the system keeps beside the shared fields) and Queue.
//
// Threads: one object per walk thread, used by that thread only; the queue
// is what its threads share.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/checks.h"
#include "platform/threads.h"
#include "platform/tree_walker.h"

namespace treeclip::platform {

template <class Extra>
struct WalkNode : Extra {
  std::shared_ptr<const WalkNode> parent;
  std::string name;  // native; empty for the root
  std::size_t depth;
  std::size_t pathBytes;  // of its names from the root, with separators
};

template <class Subfolder, class Node, class Extra>
struct WalkFrame : Extra {
  std::shared_ptr<const Node> node;
  std::vector<Subfolder> subfolders;
  std::size_t next = 0;  // the first of subfolders not walked yet
};

template <class Subfolder, class Node, class Extra>
struct WalkTask : Extra {
  std::shared_ptr<const Node> parent;  // null for the root itself
  Subfolder folder;                    // in parent; empty for the root
};

// How far a system went in sharing a frame's folder with the takers of its
// sub-folders.
enum class Sharing {
  Shared,       // they can open them
  NotOpen,      // not from this frame: try a deeper one
  NoneToSpare,  // not now: this thread walks them itself
};

// The threads a walk runs on: at most the walker's own maximum and one per
// visitor, at least one.
inline unsigned walkThreads(unsigned requested, std::size_t visitors) {
  return static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(requested, visitors)));
}

template <class Thread, class Types>
class WalkSkeleton {
 public:
  using Subfolder = typename Types::Subfolder;
  using Node = WalkNode<typename Types::NodeExtra>;
  using Frame = WalkFrame<Subfolder, Node, typename Types::FrameExtra>;
  using Task = WalkTask<Subfolder, Node, typename Types::TaskExtra>;
  using Queue = typename Types::Queue;

  WalkSkeleton(const WalkSkeleton&) = delete;
  WalkSkeleton& operator=(const WalkSkeleton&) = delete;

  // Walks the root, the task `root` (no parent, and what the system keeps
  // for the root itself), on `threads` threads; thread k runs
  // makeThread(*visitors[k], announceStart).run(stop). An error in one
  // thread ends the walk for all and is rethrown once all have ended;
  // threads that cannot be started leave their work to the others.
  template <class MakeThread>
  static void runThreads(Queue& queue, unsigned threads, std::span<TreeVisitor* const> visitors,
                         const std::atomic<bool>& stop, Task root, MakeThread makeThread) {
    // Only a walk on several threads starts visitors anywhere but at the root.
    const bool announceStart = threads > 1;
    std::vector<Task> first;
    first.push_back(std::move(root));
    queue.give(first);
    runOnThreads(
        threads,
        [&](unsigned k) {
          try {
            makeThread(*visitors[k], announceStart).run(stop);
          } catch (...) {
            queue.finish();
            throw;
          }
        },
        [&](unsigned started) {
          queue.setThreads(started);
          return false;
        });
  }

  void run(const std::atomic<bool>& stop) {
    Task task;
    while (queue_.take(task, stop)) walkTask(task, stop);
  }

 protected:
  WalkSkeleton(Queue& queue, TreeVisitor& visitor, bool announceStart)
      : queue_(queue),
        visitor_(visitor),
        wantsFacts_(visitor.wantsFileFacts()),
        announceStart_(announceStart) {}
  ~WalkSkeleton() = default;

  // A stop ends the queue too, so that threads idle in take() return at
  // once rather than when this one comes back for work.
  bool stopped(const std::atomic<bool>& stop) {
    if (queue_.ended()) return true;
    if (!stop.load(std::memory_order_relaxed)) return false;
    queue_.finish();
    return true;
  }

  // The node of a folder named name in parent (null: name is the root's).
  static std::shared_ptr<const Node> nodeBelow(const std::shared_ptr<const Node>& parent,
                                               std::string name,
                                               const typename Types::NodeExtra& extra) {
    const std::size_t depth = parent == nullptr ? 0 : parent->depth + 1;
    const std::size_t pathBytes = parent == nullptr ? 0 : parent->pathBytes + 1 + name.size();
    return std::make_shared<const Node>(Node{extra, parent, std::move(name), depth, pathBytes});
  }

  // base, a task's folder, becomes the only frame, and the visitor learns
  // where the walk goes on.
  void startWith(Frame&& base) {
    frames_.push_back(std::move(base));
    if (!announceStart_) return;
    startVisitorAt(frames_.front().node.get());
    checkInStep();
  }

  // child, a sub-folder of the top frame, becomes the top frame.
  void enter(Frame&& child) {
    frames_.push_back(std::move(child));
    visitor_.enterFolder(frames_.back().node->name);
    checkInStep();
  }

  // A sub-folder of the top frame that cannot be opened (empty name: the
  // top frame itself, whose reading failed part-way).
  void unreadable(std::string_view name) {
    checkInStep();
    visitor_.unreadableFolder(name);
  }

  // A task's folder that cannot be opened, before it became a frame: the
  // visitor hears of it from the folder it lies in (the root itself when
  // it has no parent, as though its reading had failed at once).
  void unreadableTask(const Task& task) {
    TREECLIP_CHECK(frames_.empty());
    if (announceStart_) startVisitorAt(task.parent.get());
    visitor_.unreadableFolder(task.parent == nullptr ? std::string_view{}
                                                     : std::string_view(task.folder.name));
  }

  // After a folder has been read: idle threads get sub-folders to walk.
  void offerSubfolders() {
    if (queue_.threadsWaiting()) handOver();
  }

  void checkInStep() const {
    TREECLIP_CHECK(visitor_.depth() == TreeVisitor::kUntracked ||
                   visitor_.depth() + 1 == frames_.size());
  }

  Queue& queue_;
  TreeVisitor& visitor_;
  const bool wantsFacts_;  // the visitor's wantsFileFacts()
  std::vector<Frame> frames_;

 private:
  // Folders deeper than this, or with longer paths, stay with the thread
  // that found them: the taker's visitor would build the long path again
  // from the names (startAt), and frames above them that a system has to
  // open again could be reopened only by their path.
  static constexpr std::size_t kMaxHandOverDepth = 48;
  static constexpr std::size_t kMaxHandOverPath = 2048;

  Thread& thread() { return static_cast<Thread&>(*this); }

  // Tells the visitor the walk goes on at folder (null: the root).
  void startVisitorAt(const Node* folder) {
    std::vector<std::string_view> names;
    for (const Node* n = folder; n != nullptr && n->depth > 0; n = n->parent.get()) {
      names.push_back(n->name);
    }
    std::reverse(names.begin(), names.end());
    visitor_.startAt(names);
  }

  void walkTask(Task& task, const std::atomic<bool>& stop) {
    if (!thread().startTask(task, stop)) return;
    while (!frames_.empty()) {
      if (stopped(stop)) break;
      Frame& top = frames_.back();
      if (top.next < top.subfolders.size()) {
        thread().descend(takeNext(top), stop);
      } else {
        pop();
      }
    }
    while (!frames_.empty()) pop();
    thread().taskDone();
  }

  // The frame's next sub-folder; the list's memory goes with its last one.
  static Subfolder takeNext(Frame& frame) {
    Subfolder next = std::move(frame.subfolders[frame.next++]);
    if (frame.next == frame.subfolders.size()) {
      std::vector<Subfolder>().swap(frame.subfolders);
      frame.next = 0;
    }
    return next;
  }

  void pop() {
    Frame child = std::move(frames_.back());
    frames_.pop_back();
    thread().left(child);
    if (!frames_.empty()) {
      visitor_.leaveFolder();
      checkInStep();
    }
  }

  // Gives idle threads the waiting sub-folders of the shallowest frame that
  // has any and that the system can share, if it is shallow enough.
  void handOver() {
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      Frame& frame = frames_[i];
      if (frame.next >= frame.subfolders.size()) continue;
      if (frame.node->depth >= kMaxHandOverDepth || frame.node->pathBytes >= kMaxHandOverPath) {
        return;
      }
      typename Types::TaskExtra from{};
      const Sharing sharing = thread().share(i, from);
      if (sharing == Sharing::NotOpen) continue;
      if (sharing == Sharing::NoneToSpare) return;
      std::vector<Task> tasks;
      tasks.reserve(frame.subfolders.size() - frame.next);
      for (std::size_t k = frame.next; k < frame.subfolders.size(); ++k) {
        tasks.push_back(Task{from, frame.node, std::move(frame.subfolders[k])});
      }
      std::vector<Subfolder>().swap(frame.subfolders);
      frame.next = 0;
      queue_.give(tasks);
      return;
    }
  }

  const bool announceStart_;
};

}  // namespace treeclip::platform
