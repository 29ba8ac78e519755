// The POSIX walker: how one folder is opened and read, over the skeleton both
// walkers share (platform/walk_skeleton.h). Folders are read whole with
// getdents64 into one buffer (no DIR streams, so an open folder costs one
// descriptor and no memory), files are reported as they are read, and
// sub-folders wait in their parent's frame until the folder is done.
// Children are opened relative to their parent's descriptor, so no path is
// ever longer than one name.
//
// Descriptors: a frame keeps its descriptor until it is left, but at most a
// budget of them stay open, the deepest ones (platform/descriptor_budget_posix.h
// keeps count and chooses); a frame that lost its descriptor gets it back on
// the way up through its child's ".." (checked by device and inode), which
// costs one open per level, or, where the child was reached through a link,
// by opening the names again from the nearest open ancestor. A rename could
// take those names away, so the frame a link was entered from, and the
// first frame, keep their descriptors before other shallow frames do. So
// the walk runs at any depth within a small descriptor limit.
//
// An open that fails for want of descriptors is never taken for an
// unreadable folder: the thread gives back every descriptor it can spare and
// tries again, then waits for the other threads to give theirs back; only
// when none of them can does the walk fail (std::system_error).
//
// Threads: reading folders is mostly time in the kernel, and the kernel
// reads different folders in parallel, so a walk may run on several threads
// (fewer when the budget is small), one per core at a time but while some
// wait for the disk (platform/walk_queue.h). A folder handed to another
// thread goes with a duplicate of its parent's descriptor, so the taker
// opens it relative to its parent and a rename above it after the walk
// began changes nothing.
//
// Loops: a folder can be one of its own ancestors only when it was reached
// through a link to a folder, or lies below one (a link may lead above the
// root, whose real sub-folders lead down to the root again). Only those
// are identified (device and inode) and checked against every folder above
// them; the other folders are identified only when that check, a hand-over
// or a descriptor given up needs them, each once.
//
// Links to folders on kernel file systems (proc, sysfs, ...) are listed as
// files, not entered: there they lead on without end (/proc/self/root, the
// fd and task folders).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/checks.h"
#include "platform/cores.h"
#include "platform/descriptor_budget_posix.h"
#include "platform/file_facts.h"
#include "platform/folders.h"
#include "platform/open_posix.h"
#include "platform/tree_walker.h"
#include "platform/walk_queue.h"
#include "platform/walk_skeleton.h"

namespace treeclip::platform {

namespace {

// Beyond this many threads directory reading gains little on common file
// systems, and each thread holds a buffer and descriptors. A walk starts
// that many, or one per core if more, but runs one per core at a time: on
// a warm cache more would only take turns on the cores, while on a cold one
// the threads waiting for the disk let the others run (platform/walk_queue.h).
constexpr unsigned kDefaultThreads = 8;

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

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

// A folder found in its parent and not walked yet. viaLink: the entry is a
// link to a folder, so the folder's ".." need not lead back to that parent.
struct Subfolder {
  std::string name;
  bool viaLink = false;
};

// A duplicate of a folder's descriptor shared by the folders handed over
// from it; closed when the last of them has been opened. Each one is one of
// the walk's hand-over descriptors, given back to budget when closed (no
// budget: the root's own descriptor, waiting for the thread that takes it).
class SharedFolder {
 public:
  SharedFolder(int fd, DescriptorBudget* budget) : fd_(fd), budget_(budget) {}
  ~SharedFolder() {
    closeFd(fd_);
    if (budget_ != nullptr) budget_->giveBackForHandOver();
  }
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;
  int fd() const { return fd_; }
  // The descriptor, from now on the caller's.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  DescriptorBudget* budget_;
};

struct NodeExtra {
  // Reached through a link, here or above: it may be any folder, the root
  // and the folders above it included.
  bool belowLink = false;
};
// The identities of the folders above a task's own, from the root down.
using Chain = std::vector<FileIdentity>;
struct FrameExtra {
  bool viaLink = false;  // as its Subfolder was: ".." may lead elsewhere
};
struct TaskExtra {
  std::shared_ptr<SharedFolder> parentFolder;  // open on parent; null for the root
  std::shared_ptr<SharedFolder> itself;        // the root, already open; null otherwise
  std::shared_ptr<const Chain> above;          // null for the root
};

class TaskQueue;

struct PosixTypes {
  using Subfolder = platform::Subfolder;
  using NodeExtra = platform::NodeExtra;
  using FrameExtra = platform::FrameExtra;
  using TaskExtra = platform::TaskExtra;
  using Queue = TaskQueue;
};

using Task = WalkTask<Subfolder, WalkNode<NodeExtra>, TaskExtra>;

// Whether the thread is in uninterruptible sleep, which is how Linux shows
// a thread waiting for the disk (a thread taken off its core shows as
// running): the state after the name in /proc/self/task/ID/stat. Asked only
// of a thread that has been inside one call for a while, so its cost does
// not count; false when it cannot be read.
bool threadWaitsForDisk(long id) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", id);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = 0;
  // The name may hold any character, ")" too: the state follows the last.
  const char* end = std::strrchr(text, ')');
  return end != nullptr && end[1] == ' ' && end[2] == 'D';
}

// What the threads of one walk share: the folders waiting for a thread, and
// a wait for descriptors that other threads may give back.
class TaskQueue : public WalkQueue<Task> {
 public:
  TaskQueue(unsigned threads, unsigned running)
      : WalkQueue(threads, running, &threadWaitsForDisk) {}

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
    if (parked_ + 1 >= busy && (tasks_.empty() || idle_ == 0)) return Shortage::GiveUp;
    // Waiting here, it runs on no core: an idle thread may take its place.
    ++parked_;
    ready_.notify_all();
    // Short, so that descriptors given back without a word (a frame closing
    // its own) are seen soon.
    ready_.wait_for(lock, std::chrono::milliseconds(5));
    --parked_;
    return finished_ ? Shortage::Ended : Shortage::TryAgain;
  }
};

// One thread's walk. What holds between any two steps, and is checked in
// builds with checks: descriptors_ has one entry per frame; the visitor is
// as many folders below its start as frames_ is deep, less one.
class WalkThread final : public WalkSkeleton<WalkThread, PosixTypes> {
 public:
  WalkThread(const std::string& root, TaskQueue& queue, DescriptorBudget& budget,
             TreeVisitor& visitor, bool announceStart)
      : WalkSkeleton(queue, visitor, announceStart),
        slot_(queue.join(static_cast<long>(::gettid()))),
        root_(root),
        budget_(budget),
        descriptors_(budget.perThread()),
        buffer_(256 * 1024) {}

 private:
  friend class WalkSkeleton<WalkThread, PosixTypes>;
  static constexpr std::size_t kNoFrame = FrameDescriptors::kNoFrame;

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

  // Runs open(); when it fails for want of descriptors, gives back those of
  // every frame but `keep` and tries again, then waits for the other threads
  // to give back theirs. Throws when none can. Otherwise -1 with errno: the
  // folder cannot be opened (ECANCELED: the walk ended meanwhile).
  template <class Open>
  int openRetrying(const Open& open, std::size_t keep) {
    for (;;) {
      const int fd = queue_.inCall(slot_, open);
      if (fd >= 0 || !isShortage(errno)) return fd;
      const int error = errno;
      descriptors_.ranShort();
      if (descriptors_.shed(keep)) continue;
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

  // Opens the task's folder as the only frame, tells the visitor where the
  // walk goes on and reads it; false when it cannot be opened (an unreadable
  // folder, unless the walk ended meanwhile) or is one of its own ancestors
  // (reached again through a link).
  bool startTask(Task& task, const std::atomic<bool>& stop) {
    frames_.clear();
    above_ = std::move(task.above);

    // A handed-over folder is opened relative to its parent, kept open for
    // the purpose, so that a rename above it since it was found changes
    // nothing; the root comes open (PosixWalker::walk).
    descriptors_.startTask(task.parentFolder != nullptr);
    int fd;
    if (task.parentFolder != nullptr) {
      const int dir = task.parentFolder->fd();
      fd = openRetrying([&] { return openAt(dir, task.folder.name.c_str()); }, kNoFrame);
      const int error = errno;  // closing the shared descriptor may change it
      task.parentFolder.reset();
      errno = error;
    } else if (task.itself != nullptr) {
      fd = task.itself->release();
      task.itself.reset();
    } else {
      fd = openRetrying([&] { return openFolderPath(root_); }, kNoFrame);
    }
    if (fd < 0) {
      if (errno != ECANCELED) unreadableTask(task);
      return false;
    }
    const bool belowLink =
        task.parent != nullptr && (task.folder.viaLink || task.parent->belowLink);
    FileIdentity id;
    if (belowLink) {
      const Ancestry ancestry = ancestryOf(fd, id);
      if (ancestry != Ancestry::New) {
        closeFd(fd);
        if (ancestry == Ancestry::Unknown) unreadableTask(task);
        return false;
      }
    }
    Frame base;
    base.viaLink = task.folder.viaLink;
    try {
      base.node = nodeBelow(task.parent, task.parent == nullptr ? std::string() : task.folder.name,
                            NodeExtra{belowLink});
    } catch (...) {
      closeFd(fd);
      throw;
    }
    descriptors_.push(fd, base.viaLink, belowLink ? &id : nullptr);
    startWith(std::move(base));
    readFolder(stop);
    return true;
  }

  enum class Ancestry { New, Ancestor, Unknown };

  // Whether the folder open as fd, about to become the top frame, is one of
  // the folders it would lie in: the frames of this thread and those above
  // its task, the deepest first (a link leads back to its own folder more
  // often than to the root). Only a folder reached through a link, or below
  // one, can be: elsewhere each folder lies in its parent alone. The frames'
  // identities are asked for here, the first time one is needed. id: the
  // folder's own. Unknown: the system cannot tell.
  Ancestry ancestryOf(int fd, FileIdentity& id) {
    if (!identify(fd, id)) return Ancestry::Unknown;
    for (std::size_t i = frames_.size(); i-- > 0;) {
      FileIdentity frame;
      if (!descriptors_.identity(i, frame)) return Ancestry::Unknown;
      if (frame == id) return Ancestry::Ancestor;
    }
    if (above_ != nullptr && std::find(above_->begin(), above_->end(), id) != above_->end()) {
      return Ancestry::Ancestor;
    }
    return Ancestry::New;
  }

  void taskDone() { TREECLIP_CHECK(descriptors_.frames() == 0); }

  // Gives frames_[index] its descriptor back, opening the names again from
  // the nearest frame that still has one (from the path of the first only
  // when a shortage took even that one). Throws when the folder cannot be
  // found there any more: its waiting sub-folders would be lost. False only
  // when the walk ended meanwhile.
  bool reopen(std::size_t index) {
    std::size_t base = index;
    while (base > 0 && !descriptors_.isOpen(base)) --base;
    int fd = descriptors_.fd(base);
    bool borrowed = fd >= 0;
    if (borrowed && base == index) return true;
    if (fd < 0) {
      const std::string path = pathOf(frames_[0].node.get());
      fd = openRetrying([&] { return openFolderPath(path); }, kNoFrame);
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
    if (fd < 0) {
      if (errno == ECANCELED) return false;
      lostFolder(errno);
    }
    FileIdentity id;
    FileIdentity was;
    if (!identify(fd, id) || !descriptors_.identity(index, was) || !(id == was)) {
      closeFd(fd);  // another folder stands where this one was
      lostFolder(ENOENT);
    }
    descriptors_.reopened(index, fd);
    return true;
  }

  [[noreturn]] static void lostFolder(int error) {
    throw std::system_error(error, std::generic_category(),
                            "cannot find a folder being walked again");
  }

  void descend(Subfolder next, const std::atomic<bool>& stop) {
    const std::size_t parentIndex = frames_.size() - 1;
    if (!descriptors_.isOpen(parentIndex) && !reopen(parentIndex)) {
      frames_[parentIndex].subfolders.clear();
      frames_[parentIndex].next = 0;
      return;
    }
    // Room first, so that the child's open stays within the budget.
    descriptors_.makeRoom();
    const int dir = descriptors_.fd(parentIndex);
    const char* const childName = next.name.c_str();
    const int fd = openRetrying([&] { return openAt(dir, childName); }, parentIndex);
    if (fd < 0) {
      // Gone, no access, or no folder any more since its parent was read.
      if (errno != ECANCELED) unreadable(next.name);
      return;
    }
    const bool belowLink = next.viaLink || frames_[parentIndex].node->belowLink;
    FileIdentity id;
    if (belowLink) {
      const Ancestry ancestry = ancestryOf(fd, id);
      if (ancestry != Ancestry::New) {
        // Ancestor: a link back to the folder being walked or above it.
        closeFd(fd);
        if (ancestry == Ancestry::Unknown) unreadable(next.name);
        return;
      }
    }
    Frame child;
    child.viaLink = next.viaLink;
    try {
      child.node = nodeBelow(frames_[parentIndex].node, std::move(next.name), NodeExtra{belowLink});
    } catch (...) {
      closeFd(fd);
      throw;
    }
    descriptors_.push(fd, child.viaLink, belowLink ? &id : nullptr);
    enter(std::move(child));
    readFolder(stop);
  }

  // The way back up to a parent that gave up its descriptor to the budget:
  // the child's "..", checked by device and inode. Done at every such step,
  // so the next one up finds a descriptor to climb from too. Short of
  // descriptors it is left for reopen().
  void left(const Frame& child) {
    const std::size_t index = frames_.size();
    int up = -1;
    if (index > 0 && !descriptors_.isOpen(index - 1) && !child.viaLink &&
        descriptors_.isOpen(index)) {
      const int dir = descriptors_.fd(index);
      up = queue_.inCall(slot_, [&] { return openAt(dir, ".."); });
      FileIdentity id;
      FileIdentity parent;
      if (up >= 0 &&
          !(identify(up, id) && descriptors_.identity(index - 1, parent) && id == parent)) {
        closeFd(up);
        up = -1;
      }
    }
    descriptors_.pop(up);
  }

  // Reads the top frame's folder whole: files go to the visitor, sub-folders
  // wait in the frame. A read error ends the folder with what was read, and
  // makes it an unreadable folder, unless it is the system running short,
  // which ends the walk.
  void readFolder(const std::atomic<bool>& stop) {
    Frame& frame = frames_.back();
    const int fd = descriptors_.fd(frames_.size() - 1);
    int kernelFs = -1;  // not asked yet
    for (;;) {
      const ssize_t got =
          queue_.inCall(slot_, [&] { return ::getdents64(fd, buffer_.data(), buffer_.size()); });
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        if (isShortage(errno)) cannotGoOn(errno);
        unreadable({});
        break;
      }
      if (got == 0) break;
      for (ssize_t offset = 0; offset < got;) {
        if (stopped(stop)) return;
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        struct stat st;
        Followed followed = Followed::NotAsked;
        const Kind kind = classify(fd, name, entry->d_type, kernelFs, st, followed);
        switch (kind) {
          case Kind::Folder:
          case Kind::FolderLink:
            checkInStep();
            if (visitor_.wantsFolder(std::string_view(name))) {
              frame.subfolders.push_back(Subfolder{name, kind == Kind::FolderLink});
            }
            break;
          case Kind::File:
            checkInStep();
            if (wantsFacts_) {
              visitor_.fileWithFacts(std::string_view(name), factsOf(fd, name, st, followed));
            } else {
              visitor_.file(std::string_view(name));
            }
            break;
        }
      }
    }
    offerSubfolders();
  }

  // The takers open the folders handed over from a duplicate of the frame's
  // descriptor; without one to spare this thread walks them itself. They
  // check what they reach through links against every folder above, so the
  // identities of those go with them, the frames' asked for now if not yet.
  Sharing share(std::size_t index, TaskExtra& extra) {
    if (!descriptors_.isOpen(index)) return Sharing::NotOpen;
    auto above = std::make_shared<Chain>();
    above->reserve((above_ != nullptr ? above_->size() : 0) + index + 1);
    if (above_ != nullptr) *above = *above_;
    for (std::size_t i = 0; i <= index; ++i) {
      FileIdentity id;
      if (!descriptors_.identity(i, id)) return Sharing::NoneToSpare;
      above->push_back(id);
    }
    extra.above = std::move(above);
    if (!budget_.takeForHandOver()) return Sharing::NoneToSpare;
    const int copy = ::fcntl(descriptors_.fd(index), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      budget_.giveBackForHandOver();
      return Sharing::NoneToSpare;
    }
    try {
      extra.parentFolder = std::make_shared<SharedFolder>(copy, &budget_);
    } catch (...) {
      closeFd(copy);
      budget_.giveBackForHandOver();
      throw;
    }
    return Sharing::Shared;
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

  // Whether classify() asked for the entry's target, and what came of it.
  enum class Followed { NotAsked, Known, Failed };

  // The size and time of a file of the folder open as dirFd, of its target
  // for a link; from st when classify() had it already.
  static FileFacts factsOf(int dirFd, const char* name, struct stat& st, Followed followed) {
    if (followed == Followed::NotAsked) {
      followed = ::fstatat(dirFd, name, &st, 0) == 0 ? Followed::Known : Followed::Failed;
    }
    if (followed == Followed::Failed) return FileFacts{};
    return FileFacts{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec)};
  }

  // The entry's type, asking the file system only when the folder did not
  // say or the entry is a link (st and followed then tell what it said of
  // the target). A link that cannot be followed is a file, and so is a link
  // to a folder on a kernel file system.
  static Kind classify(int dirFd, const char* name, unsigned char type, int& kernelFs,
                       struct stat& st, Followed& followed) {
    if (type == DT_DIR) return Kind::Folder;
    if (type != DT_LNK && type != DT_UNKNOWN) return Kind::File;
    followed = Followed::Failed;
    if (::fstatat(dirFd, name, &st, 0) == 0) {
      followed = Followed::Known;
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
    struct stat own;
    if (type == DT_UNKNOWN && ::fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(own.st_mode)) {
      return Kind::Folder;
    }
    return Kind::File;
  }

  const unsigned slot_;  // in queue_, where this thread tells of its calls
  const std::string& root_;
  DescriptorBudget& budget_;
  FrameDescriptors descriptors_;
  std::vector<char> buffer_;
  std::shared_ptr<const Chain> above_;  // the identities above the task's folder
};

class PosixWalker final : public TreeWalker {
 public:
  // allRun: every thread walks at once, not one per core.
  PosixWalker(unsigned threads, bool allRun)
      : TreeWalker(threads == 0 ? std::max(kDefaultThreads, usableCores()) : std::max(1u, threads)),
        allRun_(allRun) {}

  bool walk(const std::string& root, const HeldFolder& opened,
            std::span<TreeVisitor* const> visitors, const std::atomic<bool>& stop) override {
    TREECLIP_CHECK(!visitors.empty());
    // The root is opened once, here or when it was chosen, and walked from
    // that descriptor: a rename above it meanwhile cannot make it vanish.
    int fd = opened.take();
    if (fd < 0) fd = openFolderPath(root);
    if (fd < 0) {
      if (isShortage(errno)) cannotGoOn(errno);
      return false;
    }
    Task first;
    try {
      first.itself = std::make_shared<SharedFolder>(fd, nullptr);
    } catch (...) {
      closeFd(fd);
      throw;
    }

    // The budget outlives the queue, whose waiting tasks give theirs back.
    // The root's descriptor, open already, is the first its frames hold.
    DescriptorBudget budget(walkThreads(maxThreads(), visitors.size()),
                            DescriptorBudget::freeDescriptors() + 1);
    TaskQueue queue(budget.threads(), allRun_ ? 0 : usableCores());
    WalkThread::runThreads(queue, budget.threads(), visitors, stop, std::move(first),
                           [&](TreeVisitor& visitor, bool announceStart) {
                             return WalkThread(root, queue, budget, visitor, announceStart);
                           });
    return true;
  }

 private:
  const bool allRun_;
};

}  // namespace

// With a stat per file the calls are short and many: letting only one thread
// per core walk made the walk slower (bench/README.md, "Walk").
std::unique_ptr<TreeWalker> makeNativeWalker(unsigned threads, bool facts) {
  return std::make_unique<PosixWalker>(threads, facts);
}

}  // namespace treeclip::platform
