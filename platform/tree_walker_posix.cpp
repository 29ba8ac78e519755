// The POSIX walker. Folders are read whole with getdents64 into one buffer
// (no DIR streams, so an open folder costs one descriptor and no memory),
// files are reported as they are read, and sub-folders wait in their
// parent's frame until the folder is done. Children are opened relative to
// their parent's descriptor, so no path is ever longer than one name.
//
// Descriptors: a frame keeps its descriptor until it is left, but at most a
// budget of them stay open, the deepest ones; a frame that lost its
// descriptor gets it back on the way up through its child's ".." (checked by
// device and inode), which costs one open per level, or, where the child was
// reached through a link, by opening the names again from the nearest open
// ancestor. So the walk runs at any depth within a small descriptor limit.
//
// The budget comes from what the process has free when the walk starts
// (its limit less the descriptors already open, less a reserve for the rest
// of the program). An open that fails for want of descriptors is never taken
// for an unreadable folder: the thread gives back every descriptor it can
// spare and tries again, then waits for the other threads to give theirs
// back; only when none of them can does the walk fail (std::system_error).
//
// Threads: reading folders is mostly time in the kernel, and the kernel
// reads different folders in parallel, so a walk may run on several threads
// (fewer when the budget is small). Each runs the walk above on its own part
// of the tree; a thread that finds others idle hands them the sub-folders
// still waiting in its shallowest frame, with a duplicate of that folder's
// descriptor, so the taker opens them relative to their parent and a rename
// above them after the walk began changes nothing. Only shallow folders are
// handed over: the taker's visitor starts from the names down from the root.
//
// Links to folders on kernel file systems (proc, sysfs, ...) are listed as
// files, not entered: there they lead on without end (/proc/self/root, the
// fd and task folders).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/checks.h"
#include "platform/folders.h"
#include "platform/tree_walker.h"
#include "platform/walk_queue.h"

namespace treeclip::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Folders deeper than this, or with longer paths, stay with the thread that
// found them: the taker's visitor would build the long path again from the
// names (startAt), and the frames above them could only be reopened by it.
constexpr std::size_t kMaxHandOverDepth = 48;
constexpr std::size_t kMaxHandOverPath = 2048;

// Beyond this many threads directory reading gains little on common file
// systems, and each thread holds a buffer and descriptors.
constexpr unsigned kMaxThreads = 8;
// A walk uses that many whatever the number of cores: on a cold cache the
// threads wait for the disk, not for a core, and on a warm one the kernel
// does the same work on more threads for no more CPU time. Measured on the
// 1,000,000-file bench tree (ext4 on a virtual disk, shared machine), walk
// into the list only, on two cores (taskset -c 2,3): cold, 1.03-1.26 s on
// two threads, 0.61-0.67 s on eight; warm, 0.28-0.32 s and 0.55-0.64 s of
// CPU time on two to eight threads alike, and on one core 0.47-0.66 s on
// one thread, 0.50-0.61 s on eight.
constexpr unsigned kDefaultThreads = kMaxThreads;

// Descriptors of one thread: at least its folder and the child it opens (and
// the folder its task came from, on a thread that took one), at most 64
// overall as before: more only saves reopening in trees deeper than that.
// Beyond its budget a thread briefly holds two more while it opens a folder
// again from an ancestor.
constexpr std::size_t kMinBudget = 2;
constexpr std::size_t kMinTakerBudget = 3;
constexpr std::size_t kTotalBudget = 64;
constexpr std::size_t kTransient = 2;
// A further thread is worth its descriptors only with this many of its own.
constexpr std::size_t kMinThreadShare = 8;
// Kept free for the rest of the program (stdio, ICU's data, the window).
constexpr std::size_t kMaxReserve = 16;

int openAt(int parent, const char* name) {
  int fd;
  do {
    fd = ::openat(parent, name, kOpenFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

int openPath(const std::string& path) { return openFolderPath(path); }

[[noreturn]] void cannotGoOn(int error) {
  throw std::system_error(error, std::generic_category(), "cannot go on reading folders");
}

// Kernel file systems whose links to folders are not entered (statfs
// f_type values, as in linux/magic.h).
bool isKernelFileSystem(long type) {
  switch (static_cast<unsigned long>(type) & 0xffffffffUL) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x62656570UL:  // configfs
    case 0xcafe4a11UL:  // bpf
    case 0x6165676cUL:  // pstore
    case 0xde5e81e4UL:  // efivarfs
    case 0xf97cff8cUL:  // selinuxfs
    case 0x43415d53UL:  // smackfs
    case 0x65735543UL:  // fusectl
    case 0x42494e4dUL:  // binfmt_misc
    case 0x6e736673UL:  // nsfs
      return true;
    default:
      return false;
  }
}

// Which file an open descriptor is, whatever the names that lead to it.
struct FileIdentity {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileIdentity&) const = default;
};

bool identify(int fd, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id = FileIdentity{st.st_dev, st.st_ino};
  return true;
}

// A folder found in its parent and not walked yet. viaLink: the entry is a
// link to a folder, so the folder's ".." need not lead back to that parent.
struct Subfolder {
  std::string name;
  bool viaLink = false;
};

// An opened folder as a link in the chain back to the root; shared by the
// frames of one thread and the folders it hands over.
struct Node {
  std::shared_ptr<const Node> parent;
  std::string name;  // empty for the root
  FileIdentity id;
  std::size_t depth;
  std::size_t pathBytes;  // of its names from the root, with separators
};

class TaskQueue;

// A duplicate of a folder's descriptor shared by the folders handed over
// from it; closed when the last of them has been opened. Each one is one of
// the walk's hand-over descriptors, given back to the queue when closed.
class SharedFolder {
 public:
  SharedFolder(int fd, TaskQueue& queue) : fd_(fd), queue_(queue) {}
  ~SharedFolder();
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  TaskQueue& queue_;
};

// A folder waiting for a thread: its parent and its name there.
struct Task {
  std::shared_ptr<const Node> parent;          // null for the root itself
  std::shared_ptr<SharedFolder> parentFolder;  // open on parent; null for the root
  Subfolder folder;                            // in parent; empty for the root
};

struct Frame {
  int fd = -1;  // -1 once closed to save descriptors
  std::shared_ptr<const Node> node;
  bool viaLink = false;  // as its Subfolder was: ".." may lead elsewhere
  std::vector<Subfolder> subfolders;
  std::size_t next = 0;
};

// What the threads of one walk share: the folders waiting for a thread and
// the descriptors they may hold open for the folders handed over.
class TaskQueue : public WalkQueue<Task> {
 public:
  TaskQueue(unsigned threads, int handOverDescriptors)
      : WalkQueue(threads), handOverBudget_(handOverDescriptors) {}
  // The tasks still waiting give their descriptors back to this queue; by
  // then every thread has ended, so every one of them is back.
  ~TaskQueue() {
    tasks_.clear();
    TREECLIP_CHECK(handOverHeld_.load() == 0);
  }
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // One more descriptor for folders handed over, if the budget has one.
  bool takeHandOverDescriptor() {
    int held = handOverHeld_.load(std::memory_order_relaxed);
    while (held < handOverBudget_) {
      if (handOverHeld_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void giveBackHandOverDescriptor() {
    const int held = handOverHeld_.fetch_sub(1, std::memory_order_relaxed);
    TREECLIP_CHECK(held > 0 && held <= handOverBudget_);
  }

  enum class Shortage { TryAgain, GiveUp, Ended };

  // A thread that cannot open a folder even with no descriptors of its own
  // to spare waits here a little for other threads to give theirs back.
  // GiveUp: no other thread could (none is busy, or each busy one is
  // waiting here too, and no idle thread is about to take a folder handed
  // over, whose descriptor it would then give back). Ended: the walk is
  // over for another reason.
  Shortage waitForDescriptors() {
    std::unique_lock lock(mutex_);
    if (finished_) return Shortage::Ended;
    const unsigned busy = threads_ - idle_;
    if (starving_ + 1 >= busy && (tasks_.empty() || idle_ == 0)) return Shortage::GiveUp;
    ++starving_;
    ready_.wait_for(lock, std::chrono::milliseconds(5));
    --starving_;
    return finished_ ? Shortage::Ended : Shortage::TryAgain;
  }

 private:
  unsigned starving_ = 0;  // guarded by mutex_
  const int handOverBudget_;
  std::atomic<int> handOverHeld_{0};  // by the folders handed over, not yet all opened
};

SharedFolder::~SharedFolder() {
  closeFd(fd_);
  queue_.giveBackHandOverDescriptor();
}

// One thread's walk: takes folders from the queue and walks each subtree.
//
// What holds between any two steps, and is checked in builds with checks:
// openCount_ is the number of frames holding a descriptor and never more
// than budget_ (outside it are the kTransient descriptors of a folder being
// opened again, and the handed-over parent a task is opened from, which the
// queue counts); the visitor is as many folders below its start as frames_
// is deep, less one.
class WalkThread {
 public:
  WalkThread(const std::string& root, TaskQueue& queue, TreeVisitor& visitor, std::size_t budget,
             bool announceStart)
      : root_(root),
        queue_(queue),
        visitor_(visitor),
        budget_(budget),
        announceStart_(announceStart),
        buffer_(256 * 1024) {}
  // After a throw the frames still hold their descriptors.
  ~WalkThread() {
    for (const Frame& frame : frames_) closeFd(frame.fd);
  }
  WalkThread(const WalkThread&) = delete;
  WalkThread& operator=(const WalkThread&) = delete;

  void run(const std::atomic<bool>& stop) {
    Task task;
    while (queue_.take(task, stop)) walkTask(task, stop);
  }

 private:
  static constexpr std::size_t kNoFrame = static_cast<std::size_t>(-1);

  bool stopped(const std::atomic<bool>& stop) const {
    return stop.load(std::memory_order_relaxed) || queue_.ended();
  }

  std::string pathOf(const Node* node) const {
    std::string path = root_;
    if (node == nullptr || node->depth == 0) return path;
    std::vector<const Node*> chain;
    for (; node->depth > 0; node = node->parent.get()) chain.push_back(node);
    path.reserve(path.size() + chain.front()->pathBytes);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      path += '/';
      path += (*it)->name;
    }
    return path;
  }

  // The fewest descriptors this thread can walk with: its folder and the
  // child it opens, and the folder its task began at while that is pinned.
  std::size_t minimumBudget() const { return pinnedBase_ ? kMinTakerBudget : kMinBudget; }

  // Runs open(); when it fails for want of descriptors, gives back those of
  // every frame but `keep` and tries again, then waits for the other threads
  // to give back theirs. Throws when none can. Otherwise -1 with errno: the
  // folder cannot be opened (ECANCELED: the walk ended meanwhile).
  template <class Open>
  int openRetrying(const Open& open, std::size_t keep) {
    for (;;) {
      const int fd = open();
      if (fd >= 0 || !isShortage(errno)) return fd;
      const int error = errno;
      // The process has fewer descriptors than planned for: keep to what
      // this thread had when it ran out.
      budget_ = std::max(minimumBudget(), std::min(budget_, openCount_));
      if (shed(keep)) continue;
      switch (queue_.waitForDescriptors()) {
        case TaskQueue::Shortage::TryAgain:
          continue;
        case TaskQueue::Shortage::Ended:
          errno = ECANCELED;
          return -1;
        case TaskQueue::Shortage::GiveUp:
          cannotGoOn(error);
      }
    }
  }

  // Closes the descriptor of every frame but keep; false if there was none.
  bool shed(std::size_t keep) {
    bool any = false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      if (i != keep && frames_[i].fd >= 0) {
        releaseFd(frames_[i]);
        any = true;
      }
    }
    checkDescriptors();
    return any;
  }

  void walkTask(Task& task, const std::atomic<bool>& stop) {
    if (!startTask(task)) return;
    readFolder(stop);
    while (!frames_.empty()) {
      if (stopped(stop)) break;
      Frame& top = frames_.back();
      if (top.next < top.subfolders.size()) {
        descend(stop);
      } else {
        pop();
      }
    }
    while (!frames_.empty()) pop();
    TREECLIP_CHECK(openCount_ == 0);
  }

  // Opens the task's folder as the only frame and tells the visitor where
  // the walk goes on; false when it cannot be opened or is one of its own
  // ancestors (reached again through a link).
  bool startTask(Task& task) {
    frames_.clear();
    ancestors_.clear();
    openCount_ = 0;
    for (const Node* n = task.parent.get(); n != nullptr; n = n->parent.get()) {
      ancestors_.insert(n->id);
    }

    // A handed-over folder is opened relative to its parent, kept open for
    // the purpose, so that a rename above it since it was found changes
    // nothing; only the root is opened by its path.
    pinnedBase_ = task.parentFolder != nullptr;
    budget_ = std::max(budget_, minimumBudget());
    int fd;
    if (task.parentFolder != nullptr) {
      const int dir = task.parentFolder->fd();
      fd = openRetrying([&] { return openAt(dir, task.folder.name.c_str()); }, kNoFrame);
      task.parentFolder.reset();
    } else {
      fd = openRetrying([&] { return openPath(root_); }, kNoFrame);
    }
    if (fd < 0) return false;
    FileIdentity id;
    if (!identify(fd, id) || ancestors_.contains(id)) {
      closeFd(fd);
      return false;
    }
    const Node* parent = task.parent.get();
    const std::size_t depth = parent == nullptr ? 0 : parent->depth + 1;
    const std::size_t pathBytes =
        parent == nullptr ? 0 : parent->pathBytes + 1 + task.folder.name.size();
    Frame base;
    base.fd = fd;
    base.viaLink = task.folder.viaLink;
    try {
      base.node = std::make_shared<const Node>(Node{
          task.parent, parent == nullptr ? std::string() : task.folder.name, id, depth, pathBytes});
    } catch (...) {
      closeFd(fd);
      throw;
    }
    push(std::move(base));
    if (announceStart_) {
      std::vector<std::string_view> names;
      for (const Node* n = frames_.front().node.get(); n->depth > 0; n = n->parent.get()) {
        names.push_back(n->name);
      }
      std::reverse(names.begin(), names.end());
      visitor_.startAt(names);
      checkInStep();
    }
    return true;
  }

  // frame, with its descriptor, becomes the top frame.
  void push(Frame frame) {
    try {
      if (frames_.size() == frames_.capacity()) {
        frames_.reserve(std::max<std::size_t>(16, 2 * frames_.capacity()));
      }
      ancestors_.insert(frame.node->id);
    } catch (...) {
      closeFd(frame.fd);
      throw;
    }
    frames_.push_back(std::move(frame));
    if (frames_.back().fd >= 0) ++openCount_;
    checkDescriptors();
  }

  void releaseFd(Frame& frame) {
    if (frame.fd >= 0) {
      closeFd(frame.fd);
      frame.fd = -1;
      --openCount_;
    }
  }

  // Makes room under the budget for one more descriptor, closing those of
  // the shallowest frames first: they are the ones needed last. The top
  // frame keeps its own, and so does the folder a handed-over task began
  // at, which could only be found again by its path.
  void makeRoom() {
    for (std::size_t i = pinnedBase_ ? 1 : 0; openCount_ + 1 > budget_ && i + 1 < frames_.size();
         ++i) {
      releaseFd(frames_[i]);
    }
    checkDescriptors();
  }

  // Gives frames_[index] its descriptor back, opening the names again from
  // the nearest frame that still has one (or from the path of the first).
  bool reopen(std::size_t index) {
    std::size_t base = index;
    while (base > 0 && frames_[base].fd < 0) --base;
    int fd = frames_[base].fd;
    bool borrowed = fd >= 0;
    if (borrowed && base == index) return true;
    if (fd < 0) {
      const std::string path = pathOf(frames_[0].node.get());
      fd = openRetrying([&] { return openPath(path); }, kNoFrame);
    }
    for (std::size_t i = base + 1; fd >= 0 && i <= index; ++i) {
      const int dir = fd;
      const char* name = frames_[i].node->name.c_str();
      // Once past the borrowed descriptor, this chain needs no frame's.
      int next;
      try {
        next = openRetrying([&] { return openAt(dir, name); }, borrowed ? base : kNoFrame);
      } catch (...) {
        if (!borrowed) closeFd(fd);
        throw;
      }
      if (!borrowed) closeFd(fd);
      borrowed = false;
      fd = next;
    }
    if (fd < 0) return false;
    FileIdentity id;
    if (!identify(fd, id) || !(id == frames_[index].node->id)) {
      closeFd(fd);  // the tree changed under us: leave this folder alone
      return false;
    }
    makeRoom();
    frames_[index].fd = fd;
    ++openCount_;
    checkDescriptors();
    return true;
  }

  void descend(const std::atomic<bool>& stop) {
    const std::size_t parentIndex = frames_.size() - 1;
    Frame& parent = frames_[parentIndex];
    Subfolder next = std::move(parent.subfolders[parent.next++]);
    if (parent.next == parent.subfolders.size()) {
      std::vector<Subfolder>().swap(parent.subfolders);
      parent.next = 0;
    }
    if (frames_[parentIndex].fd < 0 && !reopen(parentIndex)) {
      frames_[parentIndex].subfolders.clear();
      frames_[parentIndex].next = 0;
      return;
    }
    // Room first, so that the child's open stays within the budget.
    makeRoom();
    const int dir = frames_[parentIndex].fd;
    const char* const childName = next.name.c_str();
    const int fd = openRetrying([&] { return openAt(dir, childName); }, parentIndex);
    if (fd < 0) return;
    FileIdentity id;
    if (!identify(fd, id) || ancestors_.contains(id)) {
      closeFd(fd);  // a link back to the folder being walked or above it
      return;
    }
    const auto& parentNode = frames_[parentIndex].node;
    const std::size_t pathBytes = parentNode->pathBytes + 1 + next.name.size();
    Frame child;
    child.fd = fd;
    child.viaLink = next.viaLink;
    try {
      child.node = std::make_shared<const Node>(
          Node{parentNode, std::move(next.name), id, parentNode->depth + 1, pathBytes});
    } catch (...) {
      closeFd(fd);
      throw;
    }
    push(std::move(child));
    visitor_.enterFolder(frames_.back().node->name);
    checkInStep();
    readFolder(stop);
  }

  void pop() {
    Frame child = std::move(frames_.back());
    frames_.pop_back();
    ancestors_.erase(child.node->id);
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      // The way back up to a parent that gave up its descriptor to the
      // budget: the child's "..", checked by device and inode. Done at every
      // such step, so the next one up finds a descriptor to climb from too.
      // Short of descriptors it is left for reopen(). The child's descriptor
      // goes right after, so the budget is kept again once the step is done.
      if (parent.fd < 0 && !child.viaLink && child.fd >= 0) {
        const int up = openAt(child.fd, "..");
        FileIdentity id;
        if (up >= 0 && identify(up, id) && id == parent.node->id) {
          parent.fd = up;
          ++openCount_;
        } else {
          closeFd(up);
        }
      }
      visitor_.leaveFolder();
      checkInStep();
    }
    releaseFd(child);
    checkDescriptors();
  }

  // Reads the top frame's folder whole: files go to the visitor, sub-folders
  // wait in the frame. A read error ends the folder with what was read.
  void readFolder(const std::atomic<bool>& stop) {
    Frame& frame = frames_.back();
    const int fd = frame.fd;
    int kernelFs = -1;  // not asked yet
    for (;;) {
      const ssize_t got = ::getdents64(fd, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t offset = 0; offset < got;) {
        if (stopped(stop)) return;
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        switch (classify(fd, name, entry->d_type, kernelFs)) {
          case Kind::Folder:
            frame.subfolders.push_back(Subfolder{name, false});
            break;
          case Kind::FolderLink:
            frame.subfolders.push_back(Subfolder{name, true});
            break;
          case Kind::File:
            checkInStep();
            visitor_.file(std::string_view(name));
            break;
        }
      }
    }
    if (queue_.hungry()) handOver();
  }

  // Gives idle threads the waiting sub-folders of the shallowest frame that
  // has any and still has its descriptor, if it is shallow enough, with a
  // duplicate of that descriptor to open them from. Without a descriptor to
  // spare nothing is handed over: this thread walks them itself.
  void handOver() {
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      Frame& frame = frames_[i];
      if (frame.next >= frame.subfolders.size()) continue;
      if (frame.node->depth >= kMaxHandOverDepth || frame.node->pathBytes >= kMaxHandOverPath) {
        return;
      }
      if (frame.fd < 0) continue;
      if (!queue_.takeHandOverDescriptor()) return;
      const int copy = ::fcntl(frame.fd, F_DUPFD_CLOEXEC, 0);
      if (copy < 0) {
        queue_.giveBackHandOverDescriptor();
        return;
      }
      std::shared_ptr<SharedFolder> shared;
      try {
        shared = std::make_shared<SharedFolder>(copy, queue_);
      } catch (...) {
        closeFd(copy);
        queue_.giveBackHandOverDescriptor();
        throw;
      }
      std::vector<Task> tasks;
      tasks.reserve(frame.subfolders.size() - frame.next);
      for (std::size_t k = frame.next; k < frame.subfolders.size(); ++k) {
        tasks.push_back(Task{frame.node, shared, std::move(frame.subfolders[k])});
      }
      std::vector<Subfolder>().swap(frame.subfolders);
      frame.next = 0;
      queue_.give(tasks);
      return;
    }
  }

  enum class Kind { File, Folder, FolderLink };

  // Whether the folder open as dirFd is on a kernel file system; asked once
  // per folder, and only when it holds a link to a folder.
  static bool onKernelFileSystem(int dirFd, int& cached) {
    if (cached < 0) {
      struct statfs fs;
      cached = ::fstatfs(dirFd, &fs) == 0 && isKernelFileSystem(fs.f_type) ? 1 : 0;
    }
    return cached == 1;
  }

  // The entry's type, asking the file system only when the folder did not
  // say or the entry is a link. A link that cannot be followed is a file,
  // and so is a link to a folder on a kernel file system.
  static Kind classify(int dirFd, const char* name, unsigned char type, int& kernelFs) {
    if (type == DT_DIR) return Kind::Folder;
    if (type != DT_LNK && type != DT_UNKNOWN) return Kind::File;
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) == 0) {
      if (!S_ISDIR(st.st_mode)) return Kind::File;
      if (type == DT_LNK) {
        return onKernelFileSystem(dirFd, kernelFs) ? Kind::File : Kind::FolderLink;
      }
      // Unknown type: find out whether the folder itself is a link.
      struct stat own;
      if (::fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
        return onKernelFileSystem(dirFd, kernelFs) ? Kind::File : Kind::FolderLink;
      }
      return Kind::Folder;
    }
    if (type == DT_UNKNOWN && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      return Kind::Folder;
    }
    return Kind::File;
  }

  // The invariants above, checked only in builds with checks.
  std::size_t framesHoldingDescriptors() const {
    return static_cast<std::size_t>(
        std::count_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.fd >= 0; }));
  }
  void checkDescriptors() {
    TREECLIP_CHECK(openCount_ <= budget_);
    TREECLIP_CHECK(!recountDue() || framesHoldingDescriptors() == openCount_);
  }
  // Recounting costs the depth of the walk, so below 64 frames it is done at
  // every step and deeper at one step in depth/64: a count that has drifted
  // stays wrong, so it is still caught, a few steps later. Recounting at
  // every step took the Debug build's two 10,000-deep chain tests
  // (HostileTree.ChainTenThousandFoldersDeep, Walk.DeepChainBeyondThePath-
  // LimitWithFewDescriptors) from 3.3 s of user time to 8.6 s; this way they
  // stay at 3.3 s.
  bool recountDue() { return ++checkSteps_ % (frames_.size() / 64 + 1) == 0; }
  void checkInStep() const {
    TREECLIP_CHECK(visitor_.depth() == TreeVisitor::kUntracked ||
                   visitor_.depth() + 1 == frames_.size());
  }

  const std::string& root_;
  TaskQueue& queue_;
  TreeVisitor& visitor_;
  std::size_t budget_;
  const bool announceStart_;
  bool pinnedBase_ = false;
  std::vector<char> buffer_;
  std::vector<Frame> frames_;
  std::set<FileIdentity> ancestors_;
  std::size_t openCount_ = 0;
  std::size_t checkSteps_ = 0;  // only for checkDescriptors()
};

class PosixWalker final : public TreeWalker {
 public:
  explicit PosixWalker(unsigned threads) : TreeWalker(threadsToUse(threads)) {}

  bool walk(const std::string& root, std::span<TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override;

 private:
  struct Plan {
    unsigned threads;
    std::size_t budget;  // frame descriptors per thread
    int handOver;        // descriptors for folders handed over, all threads together
  };

  // Descriptors open now, found without opening any. Only the first 4,096
  // are looked at (about 0.2 ms of fcntl calls per walk): above that the
  // limit is far beyond what a walk asks for, and an open that still runs
  // short is caught where it fails.
  static std::size_t openDescriptors(std::size_t soft) {
    const int last = static_cast<int>(std::min<std::size_t>(soft, 4096));
    std::size_t count = 0;
    for (int fd = 0; fd < last; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) ++count;
    }
    return count;
  }

  // How many threads, and how many descriptors each, from what the process
  // has free now: one thread with two descriptors works; each further
  // thread needs a share worth having.
  static Plan plan(unsigned wanted) {
    struct rlimit limit;
    std::size_t soft = 1u << 20;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      soft = static_cast<std::size_t>(limit.rlim_cur);
    }
    const std::size_t open = openDescriptors(soft);
    const std::size_t free = soft > open ? soft - open : 0;
    const std::size_t usable = free - std::min(kMaxReserve, free / 8);
    unsigned threads = wanted;
    while (threads > 1 && usable < threads * (kMinThreadShare + 1)) --threads;
    Plan plan{threads, 0, threads > 1 ? static_cast<int>(threads) : 0};
    const std::size_t share = (usable - static_cast<std::size_t>(plan.handOver)) / threads;
    const std::size_t least = threads > 1 ? kMinTakerBudget : kMinBudget;
    const std::size_t most = std::max<std::size_t>(kMinThreadShare, kTotalBudget / threads);
    plan.budget = std::clamp<std::size_t>(share > kTransient ? share - kTransient : 0, least, most);
    return plan;
  }

  static unsigned threadsToUse(unsigned threads) {
    if (threads == 0) threads = kDefaultThreads;
    return std::max(1u, threads);
  }
};

bool PosixWalker::walk(const std::string& root, std::span<TreeVisitor* const> visitors,
                       const std::atomic<bool>& stop) {
  TREECLIP_CHECK(!visitors.empty());
  const int probe = openPath(root);
  if (probe < 0) {
    if (isShortage(errno)) cannotGoOn(errno);
    return false;
  }
  closeFd(probe);

  const Plan plan = PosixWalker::plan(
      std::max(1u, std::min(maxThreads(), static_cast<unsigned>(visitors.size()))));
  // Only a walk on several threads starts visitors anywhere but at the root.
  const bool announceStart = plan.threads > 1;
  TaskQueue queue(plan.threads, plan.handOver);
  std::vector<Task> first(1);
  queue.give(first);

  queue.runOn(plan.threads, [&](unsigned k) {
    WalkThread(root, queue, *visitors[k], plan.budget, announceStart).run(stop);
  });
  return true;
}

}  // namespace

std::unique_ptr<TreeWalker> makeNativeWalker(unsigned threads) {
  return std::make_unique<PosixWalker>(threads);
}

}  // namespace treeclip::platform
