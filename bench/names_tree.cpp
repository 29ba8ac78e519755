/*
 * Reads the folder and file names below a source folder into a flat, depth-first list, then
 * recreates that shape with empty files under numbered names. readLayout() fills the Layout by
 * recursion, and its hash covers depths and names in list order. planCopies() works out the
 * numbers without touching the disk, and writeCopies() takes its copy count from it before worker
 * threads each claim whole copies for writeCopy(). The plan and the writer walk the list in the
 * same order and stop a partial copy at the same point, so a change to one must be made in the
 * other.
 */
#include "names_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace gen_tree {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void raise(const std::string& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

// 64-bit FNV-1a. XOR with a zero byte changes nothing, so ending a name with NUL comes down to the
// lone multiplication in add().
class Fnv {
 public:
  void add(std::string_view text) {
    for (const char c : text) {
      hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    // A NUL after each name, a byte no name holds, keeps "ab" + "c" apart from "a" + "bc".
    hash_ *= 0x100000001B3ULL;
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// Reads the folder open as fd (taken over) into layout.folders[index], then its
// subfolders, each opened relative to it.
void readFolder(int fd, std::size_t index, const std::string& path, Layout& layout) {
  // On success dir owns fd and closedir() closes it; on failure fd is still ours to close.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    close(fd);
    raise("read " + path, err);
  }
  std::vector<std::string> files;
  std::vector<std::string> folders;
  for (;;) {
    // readdir() returns null both at the end and on an error, and only a changed errno tells them
    // apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        const int err = errno;
        closedir(dir);
        raise("read " + path, err);
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        closedir(dir);
        raise("stat " + path + "/" + std::string(name), err);
      }
      // DT_LNK stands here for anything neither folder nor regular file; below it only matters
      // that it is not DT_REG.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      folders.emplace_back(name);
    } else {
      if (type != DT_REG) ++layout.plainFromOther;
      files.emplace_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  layout.files += files.size();
  const int depth = layout.folders[index].depth;
  layout.folders[index].files = std::move(files);
  for (const std::string& name : folders) {
    // The entry is added before the open, so an unreadable folder stays in the layout without
    // files. Folders are reached by index because push_back may move the vector's elements.
    const std::size_t child = layout.folders.size();
    layout.folders.push_back({name, depth + 1, {}});
    const std::string child_path = path + "/" + name;
    const int child_fd = openat(dirfd(dir), name.c_str(), kOpenFolder);
    if (child_fd < 0) {
      if (errno == EACCES || errno == EPERM) {
        ++layout.unreadable;
        continue;
      }
      const int err = errno;
      closedir(dir);
      raise("open " + child_path, err);
    }
    try {
      // The call owns child_fd even when it throws, so only this level's dir is left to close.
      readFolder(child_fd, child, child_path, layout);
    } catch (...) {
      closedir(dir);
      throw;
    }
  }
  closedir(dir);
}

// Writes copy `copy` with at most `budget` files; a partial copy stops at its last file.
std::string writeCopy(const Layout& layout, std::uint64_t copy, std::uint64_t budget, int root) {
  std::string suffix(1, '-');
  suffix += std::to_string(copy);
  // A full copy also uses its budget up, yet must still make folders that come after its last
  // file; only a partial one stops at zero.
  const bool partial = budget < layout.files;
  std::vector<int> open{root};  // the folders on the current path, by depth
  std::string error;
  std::string name;
  auto closeAbove = [&](std::size_t depth) {
    while (open.size() > depth + 1) {
      close(open.back());
      open.pop_back();
    }
  };
  for (std::size_t i = 0; i < layout.folders.size() && error.empty(); ++i) {
    if (partial && budget == 0) break;
    const LayoutFolder& folder = layout.folders[i];
    if (i > 0) {
      // open[d] is the folder at depth d, so the parent must end up last. For a folder at depth 2,
      // closeAbove(1) keeps the root and the depth 1 folder.
      closeAbove(static_cast<std::size_t>(folder.depth - 1));
      name = folder.name + suffix;
      // An existing folder is accepted, as on a second run; the openat() below still fails if the
      // name is a link or a file.
      if (mkdirat(open.back(), name.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "mkdir " + name + ": " + std::strerror(errno);
        break;
      }
      const int fd = openat(open.back(), name.c_str(), kOpenFolder);
      if (fd < 0) {
        error = "open " + name + ": " + std::strerror(errno);
        break;
      }
      open.push_back(fd);
    }
    for (const std::string& file : folder.files) {
      if (partial && budget == 0) break;
      name = file + suffix;
      const int fd = openat(open.back(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        error = "create " + name + ": " + std::strerror(errno);
        break;
      }
      close(fd);
      --budget;
    }
  }
  // Leaves only root open, which belongs to the caller.
  closeAbove(0);
  return error;
}

}  // namespace

Layout readLayout(const std::string& source) {
  Layout layout;
  layout.folders.push_back({"", 0, {}});
  // Without O_NOFOLLOW, so source itself may be a link to a folder, unlike the folders below it.
  const int fd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) raise("open " + source, errno);
  readFolder(fd, 0, source, layout);
  Fnv fnv;
  for (const LayoutFolder& folder : layout.folders) {
    fnv.add(std::to_string(folder.depth));
    fnv.add(folder.name);
    for (const std::string& file : folder.files) fnv.add(file);
  }
  layout.hash = fnv.value();
  return layout;
}

CopyPlan planCopies(const Layout& layout, std::uint64_t files) {
  CopyPlan plan;
  plan.files = files;
  // With 10 files in the layout and 25 asked for, full is 2, rest is 5 and copies is 3.
  const std::uint64_t full = files / layout.files;
  std::uint64_t rest = files % layout.files;
  plan.copies = full + (rest > 0 ? 1 : 0);
  std::unordered_set<std::string_view> names;
  for (const LayoutFolder& folder : layout.folders) {
    for (const std::string& file : folder.files) names.insert(file);
  }
  plan.folders = full * (layout.folders.size() - 1);
  plan.distinctNames = full * names.size();
  // The suffix keeps names of different copies apart, so the partial copy's names are counted
  // afresh and added.
  names.clear();
  for (std::size_t i = 0; i < layout.folders.size() && rest > 0; ++i) {
    if (i > 0) ++plan.folders;
    for (const std::string& file : layout.folders[i].files) {
      if (rest == 0) break;
      names.insert(file);
      --rest;
    }
  }
  plan.distinctNames += names.size();
  return plan;
}

std::string writeCopies(const Layout& layout, std::uint64_t files, int root) {
  const std::uint64_t copies = planCopies(layout, files).copies;
  std::atomic<std::uint64_t> next{1};
  std::mutex error_mutex;
  std::string error;
  auto worker = [&] {
    for (std::uint64_t copy = next++; copy <= copies; copy = next++) {
      const std::uint64_t done = (copy - 1) * layout.files;
      const std::string failed =
          writeCopy(layout, copy, std::min(layout.files, files - done), root);
      if (!failed.empty()) {
        std::lock_guard lock(error_mutex);
        if (error.empty()) error = failed;
        return;
      }
    }
  };
  // One copy a thread: copies share no folder, so they never contend for one.
  const unsigned threads = static_cast<unsigned>(
      std::min<std::uint64_t>(copies, std::clamp(std::thread::hardware_concurrency(), 1U, 8U)));
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  // Destroying a jthread joins it, so all workers are done with error before it is returned.
  pool.clear();
  return error;
}

}  // namespace gen_tree
