// The new file is made and renamed through a descriptor of the target's
// folder (openat, renameat), so a path longer than the system's limit for
// one call works as long as the folder itself can be opened, and the rename
// cannot land in another folder if the path changes meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/replacing_file.h"

namespace treeclip::platform {

namespace {

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

// A new name often enough that a clash with another writer is rare; the
// exclusive create makes a clash harmless either way.
std::string uniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x =
      static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
      (static_cast<std::uint64_t>(::getpid()) << 48) ^ ++counter * 0x9E3779B97F4A7C15u;
  // splitmix64's finaliser, so that close inputs give unlike names.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string suffix;
  for (int i = 0; i < 8; ++i, x /= 62) suffix += kDigits[x % 62];
  return suffix;
}

struct Place {
  std::string folder;
  std::string name;
};

Place split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file a chain of links ends at, which is what gets replaced: the links
// stay links. A link to nothing yet names the file to make.
std::string followLinks(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    if (hops == 40) fail(ELOOP);
    std::string link(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 256, '\0');
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
      if (length < 0) fail(errno);
      if (static_cast<std::size_t>(length) < link.size()) {
        link.resize(static_cast<std::size_t>(length));
        break;
      }
      link.resize(link.size() * 2);
    }
    if (link.empty()) fail(ENOENT);
    if (link.front() == '/') {
      path = std::move(link);
    } else {
      std::string relative = split(path).folder;
      relative += '/';
      relative += link;
      path = std::move(relative);
    }
  }
}

int openFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  // A folder one may write but not list still takes the file; only its
  // flush to the disk is then left out.
  if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) fail(errno);
  return fd;
}

}  // namespace

struct ReplacingFile::Impl {
  int folder = -1;
  int fd = -1;
  std::string name;       // of the file replaced, in folder
  std::string temporary;  // in folder; empty once renamed or removed
  bool direct = false;    // a device or a pipe: written in place, nothing to rename

  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlinkat(folder, temporary.c_str(), 0);
    if (folder >= 0) ::close(folder);
  }
};

ReplacingFile::ReplacingFile(const std::string& target) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) fail(errno);
  if (exists && S_ISDIR(existing.st_mode)) fail(EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    // Renaming a file over /dev/null or a named pipe would destroy it: such
    // a target is written as it is, which is all it can take.
    impl.direct = true;
    impl.fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (impl.fd < 0) fail(errno);
    return;
  }
  // A file that no one may write was made read-only on purpose; the
  // superuser, whom the permission bits do not stop, is refused it too.
  if (exists && (existing.st_mode & 0222) == 0) fail(EACCES);
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);

  const Place place = split(followLinks(target));
  if (place.name.empty() || place.name == "." || place.name == "..") fail(EISDIR);
  impl.folder = openFolder(place.folder);
  impl.name = place.name;
  // The new name must fit the folder's limit however long the old one is.
  std::string stem = ".";
  stem.append(place.name, 0, 200);
  stem += '.';
  for (int attempt = 0;; ++attempt) {
    std::string temporary = stem;
    temporary += uniqueSuffix();
    // 0666 under the umask, as any new file gets; an existing file's own
    // bits are put back below.
    impl.fd =
        ::openat(impl.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (impl.fd >= 0) {
      impl.temporary = std::move(temporary);
      break;
    }
    if (errno != EEXIST || attempt == 100) fail(errno);
  }
  if (exists) {
    // The owner only as far as the system lets this user give it away; the
    // mode after it, since a change of owner clears the set-id bits.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(impl.fd, existing.st_uid, existing.st_gid);
    }
    if (::fchmod(impl.fd, existing.st_mode & 07777) != 0) fail(errno);
  }
}

ReplacingFile::~ReplacingFile() = default;

void ReplacingFile::write(std::string_view bytes) {
  Impl& impl = *impl_;
  if (impl.fd < 0) fail(EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::write(impl.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    // A write of nothing would repeat for ever; the disk is as good as full.
    if (n == 0) fail(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReplacingFile::commit() {
  Impl& impl = *impl_;
  if (impl.fd < 0) fail(EBADF);
  const int fd = impl.fd;
  impl.fd = -1;
  if (impl.direct) {
    if (::close(fd) != 0) fail(errno);
    return;
  }
  // A disk that is full or gone often says so only here or at the close.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  if (::close(fd) != 0) fail(errno);
  if (::renameat(impl.folder, impl.temporary.c_str(), impl.folder, impl.name.c_str()) != 0) {
    fail(errno);
  }
  impl.temporary.clear();
  // The new text is in place whatever this answers; a folder that cannot be
  // flushed (a descriptor without the right, a file system without the
  // call) leaves only the rename less sure to survive a power cut.
  ::fsync(impl.folder);
}

}  // namespace treeclip::platform
