// Long paths are opened one name at a time relative to the folder before,
// and the current folder is found by climbing through ".." and looking each
// folder up in its parent by device and inode, as getcwd did before the
// kernel answered it: the kernel's answer stops at one page.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/open_posix.h"

namespace treeclip::platform {

namespace {

void closeKeepingErrno(int fd) {
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  errno = saved;
}

// Every name but the last is a folder to pass through (O_PATH: search
// permission is all it needs, as for the whole path in one call); the last
// is opened with flags.
int openByNames(const std::string& path, int flags) {
  const int fd = openAt(AT_FDCWD, path.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < path.size();) {
    const std::size_t slash = std::min(path.find('/', pos), path.size());
    if (slash > pos) names.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  if (names.empty()) return openAt(AT_FDCWD, path.c_str(), flags);
  const bool absolute = path.front() == '/';
  int current = AT_FDCWD;
  if (absolute) {
    current = openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return -1;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const int next =
        openAt(current, names[i].c_str(), last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current != AT_FDCWD) closeKeepingErrno(current);
    if (next < 0) return -1;
    current = next;
  }
  return current;
}

struct Id {
  dev_t dev;
  ino_t ino;
  bool operator==(const Id&) const = default;
};

bool identify(int fd, Id& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id = Id{st.st_dev, st.st_ino};
  return true;
}

// The name under which folder `child` stands in the folder open as parentFd.
// An entry's inode from the folder listing is the one below a mount point,
// so where no entry matches by inode every folder entry is looked at.
bool nameIn(int parentFd, const Id& child, std::string& name, int& error) {
  const int listFd = ::dup(parentFd);
  if (listFd < 0) {
    error = errno;
    return false;
  }
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    error = errno;
    ::close(listFd);
    return false;
  }
  bool found = false;
  for (int pass = 0; pass < 2 && !found; ++pass) {
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      if (pass == 0 && entry->d_ino != child.ino) continue;
      if (pass == 1 && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (::fstatat(parentFd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          Id{st.st_dev, st.st_ino} == child) {
        name = n;
        found = true;
        break;
      }
    }
  }
  if (!found) error = errno != 0 ? errno : ENOENT;  // removed, or not listable
  ::closedir(dir);
  return found;
}

bool climb(std::string& path, int& error) {
  int here = openAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  Id id{};
  if (here < 0 || !identify(here, id)) {
    error = errno;
    closeKeepingErrno(here);
    return false;
  }
  std::vector<std::string> names;
  for (;;) {
    const int up = openAt(here, "..", kFolderOpenFlags);
    ::close(here);
    Id upId{};
    if (up < 0 || !identify(up, upId)) {
      error = errno;
      closeKeepingErrno(up);
      return false;
    }
    if (upId == id) {  // the root is its own parent
      ::close(up);
      break;
    }
    std::string name;
    if (!nameIn(up, id, name, error)) {
      ::close(up);
      return false;
    }
    names.push_back(std::move(name));
    here = up;
    id = upId;
  }
  std::string built;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    built.push_back('/');
    built.append(*it);
  }
  if (built.empty()) built.push_back('/');
  path = std::move(built);
  return true;
}

}  // namespace

struct HeldFolder::Descriptor {
  explicit Descriptor(int held) : fd(held) {}
  ~Descriptor() {
    const int left = fd.load();
    if (left >= 0) ::close(left);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  std::atomic<int> fd;
};

bool HeldFolder::held() const { return descriptor_ != nullptr && descriptor_->fd.load() >= 0; }

int HeldFolder::take() const { return descriptor_ == nullptr ? -1 : descriptor_->fd.exchange(-1); }

bool currentFolderFor(std::string_view /*path*/, std::string& folder, int& error) {
  return currentFolder(folder, error);
}

int openFolderPath(const std::string& path) { return openByNames(path, kFolderOpenFlags); }

FolderCheck checkFolder(const std::string& path, HeldFolder* keep) {
  FolderCheck check;
  const int fd = openFolderPath(path);
  if (fd >= 0) {
    if (keep != nullptr) {
      try {
        keep->descriptor_ = std::make_shared<HeldFolder::Descriptor>(fd);
      } catch (...) {
        ::close(fd);
        throw;
      }
    } else {
      ::close(fd);
    }
    check.state = FolderState::Folder;
    return check;
  }
  check.error = errno;
  if (check.error == ENOTDIR) {
    // Either the last name is no folder, or a name before it is not.
    const int any = openByNames(path, O_PATH | O_CLOEXEC);
    struct stat st;
    if (any >= 0 && ::fstat(any, &st) == 0 && !S_ISDIR(st.st_mode)) {
      check.state = FolderState::NotAFolder;
    }
    closeKeepingErrno(any);
  }
  return check;
}

bool currentFolder(std::string& path, int& error) {
  std::vector<char> buffer(4096);
  for (;;) {
    errno = 0;
    if (::getcwd(buffer.data(), buffer.size()) != nullptr && buffer[0] == '/') {
      path = buffer.data();
      return true;
    }
    if (errno == ERANGE && buffer.size() < 64 * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // Longer than the kernel answers, or outside this process's root.
    if (errno == ENAMETOOLONG || errno == ERANGE || errno == 0) return climb(path, error);
    error = errno;
    return false;
  }
}

}  // namespace treeclip::platform
