// The POSIX walker. Folders are read whole with getdents64 into one buffer
// (no DIR streams, so an open folder costs one descriptor and no memory),
// files are reported as they are read, and sub-folders wait in their
// parent's frame until the folder is done. Children are opened relative to
// their parent's descriptor, so no path is ever longer than one name.
//
// Descriptors: a frame keeps its descriptor until it is left, but at most a
// fixed budget of them stay open, the deepest ones; a frame that lost its
// descriptor gets it back on the way up through its child's ".." (checked by
// device and inode), which costs one open per level, or, where the child was
// reached through a link, by opening the names again from the nearest open
// ancestor. So the walk runs at any depth within a small descriptor limit.
//
// Threads: reading folders is mostly time in the kernel, and the kernel
// reads different folders in parallel, so a walk may run on several threads.
// Each runs the walk above on its own part of the tree; a thread that finds
// others idle hands them the sub-folders still waiting in its shallowest
// frame. Only shallow folders are handed over, since a thread that takes one
// opens it by its path from the root.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

#include "platform/tree_walker.h"

namespace treeclip::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Folders deeper than this, or with longer paths, stay with the thread that
// found them: handing them over would cost the taker a long path lookup.
constexpr std::size_t kMaxHandOverDepth = 48;
constexpr std::size_t kMaxHandOverPath = 2048;

// Beyond this many threads directory reading gains little on common file
// systems, and each thread holds a buffer and descriptors.
constexpr unsigned kMaxThreads = 8;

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

// Opens a folder by a path of any length: when the system refuses the whole
// path as too long, one component at a time.
int openPath(const std::string& path) {
  const int fd = openAt(AT_FDCWD, path.c_str());
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  int current = path.starts_with('/') ? openAt(AT_FDCWD, "/") : openAt(AT_FDCWD, ".");
  std::size_t pos = 0;
  while (current >= 0 && pos < path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > pos) {
      const std::string component = path.substr(pos, end - pos);
      const int next = openAt(current, component.c_str());
      closeFd(current);
      current = next;
    }
    pos = end + 1;
  }
  return current;
}

struct FolderId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FolderId&) const = default;
};

bool identify(int fd, FolderId& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id = FolderId{st.st_dev, st.st_ino};
  return true;
}

// An opened folder as a link in the chain back to the root; shared by the
// frames of one thread and the folders it hands over.
struct Node {
  std::shared_ptr<const Node> parent;
  std::string name;  // empty for the root
  FolderId id;
  std::size_t depth;
  std::size_t pathBytes;  // of its names from the root, with separators
};

// A folder waiting for a thread: its parent and its name there.
struct Task {
  std::shared_ptr<const Node> parent;  // null for the root itself
  std::string name;
  bool viaLink = false;
};

struct Frame {
  int fd = -1;  // -1 once closed to save descriptors
  std::shared_ptr<const Node> node;
  bool realChild = false;  // a plain sub-folder, not reached through a link
  std::vector<std::pair<std::string, bool>> subfolders;  // name, reached through a link
  std::size_t next = 0;
};

// What the threads of one walk share: the folders waiting for a thread.
class TaskQueue {
 public:
  explicit TaskQueue(unsigned workers) : workers_(workers) {}

  // Blocks until there is a task, or returns false when the walk is over:
  // nothing is waiting and every thread is idle, or the walk was stopped.
  bool take(Task& task, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    ++idle_;
    hungry_.store(idle_, std::memory_order_relaxed);
    for (;;) {
      if (finished_ || stop.load(std::memory_order_relaxed)) break;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        --idle_;
        hungry_.store(tasks_.empty() ? idle_ : 0, std::memory_order_relaxed);
        return true;
      }
      if (idle_ == workers_) break;
      ready_.wait(lock);
    }
    finished_ = true;
    ready_.notify_all();
    return false;
  }

  void give(std::vector<Task>& tasks) {
    {
      std::lock_guard lock(mutex_);
      for (auto& task : tasks) tasks_.push_back(std::move(task));
      hungry_.store(0, std::memory_order_relaxed);
    }
    tasks.clear();
    ready_.notify_all();
  }

  // Fewer threads could be started than planned for.
  void setWorkers(unsigned workers) {
    std::lock_guard lock(mutex_);
    workers_ = workers;
    ready_.notify_all();
  }

  // Ends the walk for every thread (a stop, or an error in one of them).
  void finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    ready_.notify_all();
  }

  // Cheap to ask after every folder: are threads waiting for work?
  bool hungry() const { return hungry_.load(std::memory_order_relaxed) > 0; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  unsigned workers_;
  unsigned idle_ = 0;
  bool finished_ = false;
  std::atomic<unsigned> hungry_{0};
};

// One thread's walk: takes folders from the queue and walks each subtree.
class Worker {
 public:
  Worker(const std::string& root, TaskQueue& queue, TreeVisitor& visitor, std::size_t budget,
         bool announceStart)
      : root_(root),
        queue_(queue),
        visitor_(visitor),
        budget_(budget),
        announceStart_(announceStart),
        buffer_(256 * 1024) {}

  void run(const std::atomic<bool>& stop) {
    Task task;
    while (queue_.take(task, stop)) walkTask(task, stop);
  }

 private:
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

  void walkTask(const Task& task, const std::atomic<bool>& stop) {
    frames_.clear();
    ancestors_.clear();
    openCount_ = 0;
    std::vector<std::string_view> names;
    for (const Node* n = task.parent.get(); n != nullptr; n = n->parent.get()) {
      ancestors_.insert(n->id);
      if (n->depth > 0) names.push_back(n->name);
    }
    std::reverse(names.begin(), names.end());

    std::string path = pathOf(task.parent.get());
    if (task.parent != nullptr) {
      path += '/';
      path += task.name;
    }
    const int fd = openPath(path);
    if (fd < 0) return;
    Frame base;
    FolderId id;
    if (!identify(fd, id) || ancestors_.contains(id)) {
      closeFd(fd);
      return;
    }
    const std::size_t depth = task.parent == nullptr ? 0 : task.parent->depth + 1;
    const std::size_t pathBytes =
        task.parent == nullptr ? 0 : task.parent->pathBytes + 1 + task.name.size();
    base.node = std::make_shared<const Node>(Node{
        task.parent, task.parent == nullptr ? std::string() : task.name, id, depth, pathBytes});
    base.fd = fd;
    base.realChild = !task.viaLink;
    ++openCount_;
    if (announceStart_) {
      if (task.parent != nullptr) names.push_back(task.name);
      visitor_.startAt(names);
    }
    push(std::move(base));
    readFolder(stop);

    while (!frames_.empty()) {
      if (stop.load(std::memory_order_relaxed)) break;
      Frame& top = frames_.back();
      if (top.next < top.subfolders.size()) {
        descend(stop);
      } else {
        pop();
      }
    }
    while (!frames_.empty()) pop();
  }

  void push(Frame frame) {
    ancestors_.insert(frame.node->id);
    frames_.push_back(std::move(frame));
  }

  void releaseFd(Frame& frame) {
    if (frame.fd >= 0) {
      closeFd(frame.fd);
      frame.fd = -1;
      --openCount_;
    }
  }

  // Keeps the number of open descriptors under the budget, closing those of
  // the shallowest frames first: they are the ones needed last.
  void makeRoom() {
    for (std::size_t i = 0; openCount_ + 1 > budget_ && i + 1 < frames_.size(); ++i) {
      releaseFd(frames_[i]);
    }
  }

  // Gives frames_[index] its descriptor back, opening the names again from
  // the nearest frame that still has one (or from the path of the first).
  bool reopen(std::size_t index) {
    std::size_t base = index;
    while (base > 0 && frames_[base].fd < 0) --base;
    int fd = frames_[base].fd;
    bool borrowed = fd >= 0;
    if (borrowed && base == index) return true;
    if (fd < 0) fd = openPath(pathOf(frames_[0].node.get()));
    for (std::size_t i = base + 1; fd >= 0 && i <= index; ++i) {
      const int next = openAt(fd, frames_[i].node->name.c_str());
      if (!borrowed) closeFd(fd);
      borrowed = false;
      fd = next;
    }
    if (fd < 0) return false;
    FolderId id;
    if (!identify(fd, id) || !(id == frames_[index].node->id)) {
      closeFd(fd);  // the tree changed under us: leave this folder alone
      return false;
    }
    makeRoom();
    frames_[index].fd = fd;
    ++openCount_;
    return true;
  }

  void descend(const std::atomic<bool>& stop) {
    const std::size_t parentIndex = frames_.size() - 1;
    Frame& parent = frames_[parentIndex];
    auto [name, viaLink] = std::move(parent.subfolders[parent.next++]);
    const bool lastChild = parent.next == parent.subfolders.size();
    if (lastChild) {
      std::vector<std::pair<std::string, bool>>().swap(parent.subfolders);
      parent.next = 0;
    }
    if (frames_[parentIndex].fd < 0 && !reopen(parentIndex)) {
      frames_[parentIndex].subfolders.clear();
      frames_[parentIndex].next = 0;
      return;
    }
    const int fd = openAt(frames_[parentIndex].fd, name.c_str());
    if (fd < 0) return;
    FolderId id;
    if (!identify(fd, id) || ancestors_.contains(id)) {
      closeFd(fd);  // a link back to the folder being walked or above it
      return;
    }
    makeRoom();
    const auto& parentNode = frames_[parentIndex].node;
    const std::size_t pathBytes = parentNode->pathBytes + 1 + name.size();
    Frame child;
    child.node = std::make_shared<const Node>(
        Node{parentNode, std::move(name), id, parentNode->depth + 1, pathBytes});
    child.fd = fd;
    ++openCount_;
    child.realChild = !viaLink;
    push(std::move(child));
    visitor_.enterFolder(frames_.back().node->name);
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
      if (parent.fd < 0 && child.realChild && child.fd >= 0) {
        const int up = openAt(child.fd, "..");
        FolderId id;
        if (up >= 0 && identify(up, id) && id == parent.node->id) {
          parent.fd = up;
          ++openCount_;
        } else {
          closeFd(up);
        }
      }
      visitor_.leaveFolder();
    }
    releaseFd(child);
  }

  // Reads the top frame's folder whole: files go to the visitor, sub-folders
  // wait in the frame. A read error ends the folder with what was read.
  void readFolder(const std::atomic<bool>& stop) {
    Frame& frame = frames_.back();
    const int fd = frame.fd;
    for (;;) {
      const ssize_t got = ::getdents64(fd, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t offset = 0; offset < got;) {
        if (stop.load(std::memory_order_relaxed)) return;
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        switch (classify(fd, name, entry->d_type)) {
          case Kind::Folder:
            frame.subfolders.emplace_back(name, false);
            break;
          case Kind::FolderLink:
            frame.subfolders.emplace_back(name, true);
            break;
          case Kind::File:
            visitor_.file(std::string_view(name));
            break;
        }
      }
    }
    if (queue_.hungry()) handOver();
  }

  // Gives idle threads the waiting sub-folders of the shallowest frame that
  // has any, if it is shallow enough to be reopened cheaply.
  void handOver() {
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      Frame& frame = frames_[i];
      if (frame.next >= frame.subfolders.size()) continue;
      if (frame.node->depth >= kMaxHandOverDepth || frame.node->pathBytes >= kMaxHandOverPath) {
        return;
      }
      std::vector<Task> tasks;
      tasks.reserve(frame.subfolders.size() - frame.next);
      for (std::size_t k = frame.next; k < frame.subfolders.size(); ++k) {
        tasks.push_back(
            Task{frame.node, std::move(frame.subfolders[k].first), frame.subfolders[k].second});
      }
      std::vector<std::pair<std::string, bool>>().swap(frame.subfolders);
      frame.next = 0;
      queue_.give(tasks);
      return;
    }
  }

  enum class Kind { File, Folder, FolderLink };

  // The entry's type, asking the file system only when the folder did not
  // say or the entry is a link. A link that cannot be followed is a file.
  static Kind classify(int dirFd, const char* name, unsigned char type) {
    if (type == DT_DIR) return Kind::Folder;
    if (type != DT_LNK && type != DT_UNKNOWN) return Kind::File;
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) == 0) {
      if (!S_ISDIR(st.st_mode)) return Kind::File;
      if (type == DT_LNK) return Kind::FolderLink;
      // Unknown type: find out whether the folder itself is a link.
      struct stat own;
      if (::fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
        return Kind::FolderLink;
      }
      return Kind::Folder;
    }
    if (type == DT_UNKNOWN && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      return Kind::Folder;
    }
    return Kind::File;
  }

  const std::string& root_;
  TaskQueue& queue_;
  TreeVisitor& visitor_;
  const std::size_t budget_;
  const bool announceStart_;
  std::vector<char> buffer_;
  std::vector<Frame> frames_;
  std::set<FolderId> ancestors_;
  std::size_t openCount_ = 0;
};

class PosixWalker final : public TreeWalker {
 public:
  explicit PosixWalker(unsigned threads) {
    if (threads == 0) threads = std::min(kMaxThreads, std::thread::hardware_concurrency());
    threads_ = std::max(1u, threads);
  }

  unsigned maxThreads() const override { return threads_; }

  bool walk(const std::string& root, TreeVisitor& visitor, const std::atomic<bool>& stop) override {
    TreeVisitor* const visitors[] = {&visitor};
    return run(root, visitors, stop, false);
  }

  bool walkParallel(const std::string& root, std::span<TreeVisitor* const> visitors,
                    const std::atomic<bool>& stop) override {
    return run(root, visitors, stop, true);
  }

 private:
  static std::size_t descriptorBudget() {
    struct rlimit limit;
    std::size_t soft = 256;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      soft = static_cast<std::size_t>(limit.rlim_cur);
    }
    return std::clamp<std::size_t>(soft / 8, 4, 64);
  }

  bool run(const std::string& root, std::span<TreeVisitor* const> visitors,
           const std::atomic<bool>& stop, bool announceStart) {
    const int probe = openPath(root);
    if (probe < 0) return false;
    closeFd(probe);

    const unsigned workers =
        std::max(1u, std::min(threads_, static_cast<unsigned>(visitors.size())));
    const std::size_t budget = std::max<std::size_t>(4, descriptorBudget() / workers);
    TaskQueue queue(workers);
    std::vector<Task> first(1);
    queue.give(first);

    std::vector<std::exception_ptr> errors(workers);
    const auto work = [&](unsigned k) {
      try {
        Worker(root, queue, *visitors[k], budget, announceStart && workers > 1).run(stop);
      } catch (...) {
        errors[k] = std::current_exception();
        queue.finish();
      }
    };
    std::vector<std::thread> threads;
    try {
      for (unsigned k = 1; k < workers; ++k) threads.emplace_back(work, k);
    } catch (const std::system_error&) {
      // Fewer threads than hoped for: the ones there are do all the work.
      queue.setWorkers(static_cast<unsigned>(threads.size()) + 1);
    }
    work(0);
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors) {
      if (error) std::rethrow_exception(error);
    }
    return true;
  }

  unsigned threads_;
};

}  // namespace

std::unique_ptr<TreeWalker> makeNativeWalker(unsigned threads) {
  return std::make_unique<PosixWalker>(threads);
}

}  // namespace treeclip::platform
