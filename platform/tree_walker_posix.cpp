// The POSIX walker. Folders are read whole with getdents64 into one buffer
// (no DIR streams, so an open folder costs one descriptor and no memory),
// files are reported as they are read, and sub-folders wait in their
// parent's frame until the folder is done. Children are opened relative to
// their parent's descriptor, so no path is ever longer than one name.
//
// Descriptors: a frame keeps its descriptor only while it still has
// sub-folders to open, and at most a fixed budget of them stay open; a frame
// that lost its descriptor gets it back through its child's ".." (checked by
// device and inode) or by opening the names again from the nearest open
// ancestor. So the walk runs at any depth within a small descriptor limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/tree_walker.h"

namespace treeclip::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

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

struct Frame {
  int fd = -1;  // -1 once closed to save descriptors
  FolderId id{};
  std::string name;     // its name in the parent; empty for the root
  bool realChild = false;  // a plain sub-folder, not reached through a link
  std::vector<std::pair<std::string, bool>> subfolders;  // name, reached through a link
  std::size_t next = 0;
};

class PosixWalker final : public TreeWalker {
 public:
  PosixWalker() : buffer_(256 * 1024) {
    struct rlimit limit;
    std::size_t soft = 256;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      soft = static_cast<std::size_t>(limit.rlim_cur);
    }
    budget_ = std::clamp<std::size_t>(soft / 8, 4, 64);
  }

  bool walk(const std::string& root, TreeVisitor& visitor,
            const std::atomic<bool>& stop) override {
    root_ = root;
    frames_.clear();
    ancestors_.clear();
    openCount_ = 0;
    const int rootFd = openPath(root);
    if (rootFd < 0) return false;
    Frame first;
    if (!identify(rootFd, first.id)) {
      closeFd(rootFd);
      return false;
    }
    first.fd = rootFd;
    ++openCount_;
    push(std::move(first));
    readFolder(visitor, stop);

    while (!frames_.empty()) {
      if (stop.load(std::memory_order_relaxed)) break;
      Frame& top = frames_.back();
      if (top.next < top.subfolders.size()) {
        descend(visitor, stop);
      } else {
        pop(visitor);
      }
    }
    while (!frames_.empty()) pop(visitor);
    return true;
  }

 private:
  void push(Frame frame) {
    ancestors_.insert(frame.id);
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
  // the nearest ancestor that still has one (or from the root path).
  bool reopen(std::size_t index) {
    std::size_t base = index;
    while (base > 0 && frames_[base].fd < 0) --base;
    int fd = frames_[base].fd;
    bool borrowed = fd >= 0;
    if (fd < 0) fd = openPath(root_);
    for (std::size_t i = base + 1; fd >= 0 && i <= index; ++i) {
      const int next = openAt(fd, frames_[i].name.c_str());
      if (!borrowed) closeFd(fd);
      borrowed = false;
      fd = next;
    }
    if (fd < 0) return false;
    FolderId id;
    if (borrowed) return true;  // index == base: it was open all along
    if (!identify(fd, id) || !(id == frames_[index].id)) {
      closeFd(fd);  // the tree changed under us: leave this folder alone
      return false;
    }
    makeRoom();
    frames_[index].fd = fd;
    ++openCount_;
    return true;
  }

  void descend(TreeVisitor& visitor, const std::atomic<bool>& stop) {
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
    if (lastChild) releaseIfDone(parentIndex);
    if (fd < 0) return;
    Frame child;
    if (!identify(fd, child.id) || ancestors_.contains(child.id)) {
      closeFd(fd);  // a link back to the folder being walked or above it
      return;
    }
    makeRoom();
    child.fd = fd;
    ++openCount_;
    child.name = std::move(name);
    child.realChild = !viaLink;
    push(std::move(child));
    visitor.enterFolder(frames_.back().name);
    readFolder(visitor, stop);
  }

  void pop(TreeVisitor& visitor) {
    Frame child = std::move(frames_.back());
    frames_.pop_back();
    ancestors_.erase(child.id);
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      // The cheap way back to a parent that gave up its descriptor.
      if (parent.fd < 0 && parent.next < parent.subfolders.size() && child.realChild &&
          child.fd >= 0) {
        const int up = openAt(child.fd, "..");
        FolderId id;
        if (up >= 0 && identify(up, id) && id == parent.id) {
          parent.fd = up;
          ++openCount_;
        } else {
          closeFd(up);
        }
      }
      visitor.leaveFolder();
    }
    releaseFd(child);
  }

  // Reads the top frame's folder whole: files go to the visitor, sub-folders
  // wait in the frame. A read error ends the folder with what was read.
  void readFolder(TreeVisitor& visitor, const std::atomic<bool>& stop) {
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
            visitor.file(std::string_view(name));
            break;
        }
      }
    }
    releaseIfDone(frames_.size() - 1);
  }

  // A frame needs its descriptor while it still has sub-folders to open, or
  // while its parent lost its own and still has some: the way back up is
  // then this folder's "..".
  void releaseIfDone(std::size_t index) {
    Frame& frame = frames_[index];
    if (frame.next < frame.subfolders.size()) return;
    if (index > 0 && frame.realChild) {
      const Frame& parent = frames_[index - 1];
      if (parent.fd < 0 && parent.next < parent.subfolders.size()) return;
    }
    releaseFd(frame);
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

  std::string root_;
  std::vector<char> buffer_;
  std::vector<Frame> frames_;
  std::set<FolderId> ancestors_;
  std::size_t openCount_ = 0;
  std::size_t budget_ = 64;
};

}  // namespace

std::unique_ptr<TreeWalker> makeNativeWalker() { return std::make_unique<PosixWalker>(); }

}  // namespace treeclip::platform
