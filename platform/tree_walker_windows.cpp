// The Windows walker: how one folder is opened and read, over the skeleton
// both walkers share (platform/walk_skeleton.h). Each folder is read whole
// with FindFirstFileExW (FindExInfoBasic: no short names;
// FIND_FIRST_EX_LARGE_FETCH: fewer trips to the file system) and its search
// handle closed before the walk goes down, so a thread holds one search
// handle, only while it reads one folder, and for a moment one more while it
// identifies a link in it: there is no handle budget to keep, at any depth.
// Files are reported as they are read; sub-folders wait in their parent's
// frame.
//
// Paths: every folder is opened by its whole path through the "\\?\" (or
// "\\?\UNC\") prefix (systemPath), which lifts the MAX_PATH limit of 260
// units; each thread keeps the path of the folder it reads in one buffer,
// adding and dropping one name at a time. A folder whose path is longer than
// even that form takes (32,767 units; a folder renamed above a deep tree can
// make one) is an unreadable folder, counted as such. (Under Wine a path can
// be no longer than the host's 4,096 bytes, and Wine reports a longer one as
// a general failure, which is an unreadable folder too.)
//
// Why FindFirstFileExW rather than a handle (CreateFileW with
// GetFileInformationByHandleEx directory queries): reading costs the same
// either way; what costs is asking a folder for its identity, and only links
// need it (below), so the walk reads with FindFirstFileExW and opens a
// handle only to identify (bench/README.md, "Walk").
//
// Links: an entry with the directory and reparse-point attributes (a
// symbolic link or junction to a folder, a mount point) is opened, which
// follows it, and identified by volume serial number and file index. It is
// entered unless that is the folder being walked or one of its ancestors on
// the current path; those are identified when a link first needs them, and
// remembered in their frames. Below a link every sub-folder is checked so,
// since a link's target may hold the walked folder itself; elsewhere an
// ordinary folder is never identified: NTFS has no hard links to folders,
// so only through a link can the walk come back up. A link to a folder that
// cannot be resolved (its target is gone, or links lead to each other) is
// listed as a file, as a link to a file is; a link whose target is there
// but cannot be read is an unreadable folder.
//
// Threads: reading different folders at once pays, up to a point: under
// Wine every open goes through its one server process, and the gain ends at
// four threads (bench/README.md, "Walk"). Hand-over and the thread loop are
// the skeleton both walkers share (platform/walk_skeleton.h).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/checks.h"
#include "platform/cores.h"
#include "platform/file_facts.h"
#include "platform/folders.h"
#include "platform/tree_walker.h"
#include "platform/walk_queue.h"
#include "platform/walk_skeleton.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {

namespace {

// The most a walk gains from (above); fewer on fewer cores.
constexpr unsigned kMaxThreads = 4;

// The failure that is no unreadable folder: the system has run out of
// handles or memory. What lies below could be listed, and a list without it
// must not pass for the whole one.
bool cannotList(DWORD error) { return isShortage(static_cast<int>(error)); }

[[noreturn]] void cannotGoOn(DWORD error) {
  throw std::system_error(static_cast<int>(error), std::system_category(),
                          "cannot go on reading folders");
}

bool isDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// The errors of opening a link that say its target cannot be reached at
// all, as opposed to a target that is there but refuses to be read.
bool isUnresolvable(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:  // links that lead to each other
    case ERROR_INVALID_REPARSE_DATA:
    case ERROR_CANT_ACCESS_FILE:  // a reparse point no driver resolves
    case ERROR_SYMLINK_NOT_SUPPORTED:
    case ERROR_UNRECOGNIZED_VOLUME:
      return true;
    default:
      return false;
  }
}

class FindHandle {
 public:
  FindHandle() = default;
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Which folder a path leads to, whatever the links on the way.
struct Identity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  bool operator==(const Identity&) const = default;
};

enum class Target { Folder, File, Unresolvable, Unreadable };

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

FileFacts factsFrom(DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
  const auto ticks = static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32) |
                                               written.dwLowDateTime);
  // Seconds rounded down, before 1970 too, as POSIX times are.
  std::int64_t since = ticks - kUnixEpochTicks;
  std::int64_t seconds = since / kTicksPerSecond;
  if (since % kTicksPerSecond < 0) --seconds;
  return FileFacts{(std::uint64_t{sizeHigh} << 32) | sizeLow, seconds};
}

// Opens path, following links, and tells what is there; facts, when given,
// gets the size and time of what is there.
Target identify(const wchar_t* path, Identity& id, FileFacts* facts = nullptr) {
  const HANDLE handle = ::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (cannotList(error)) cannotGoOn(error);
    return isUnresolvable(error) ? Target::Unresolvable : Target::Unreadable;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!known) {
    if (cannotList(error)) cannotGoOn(error);
    return Target::Unreadable;
  }
  if (facts != nullptr) {
    *facts = factsFrom(info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
  }
  id.volume = info.dwVolumeSerialNumber;
  id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Target::Folder : Target::File;
}

// A folder found in its parent and not walked yet, with its identity where
// it had to be asked for (below).
struct Subfolder {
  std::string name;  // native
  std::optional<Identity> id;
  bool viaLink = false;
};

struct NodeExtra {
  // Reached through a link (here or above): the folders below it may be
  // anywhere, the walked folder and its ancestors included.
  bool belowLink;
};
// A folder on this thread's current path. Its path is the first pathLength
// units of the thread's path buffer.
struct FrameExtra {
  std::size_t pathLength = 0;
  std::optional<Identity> id;  // asked for only when a link needs it
};
// Nothing beyond its parent and name: a folder handed over is found by its path.
struct TaskExtra {};

struct WindowsTypes {
  using Subfolder = platform::Subfolder;
  using NodeExtra = platform::NodeExtra;
  using FrameExtra = platform::FrameExtra;
  using TaskExtra = platform::TaskExtra;
  using Queue = WalkQueue<WalkTask<Subfolder, WalkNode<NodeExtra>, TaskExtra>>;
};

class WalkThread final : public WalkSkeleton<WalkThread, WindowsTypes> {
 public:
  WalkThread(const std::wstring& root, Queue& queue, TreeVisitor& visitor, bool announceStart)
      : WalkSkeleton(queue, visitor, announceStart), root_(root) {}

 private:
  friend class WalkSkeleton<WalkThread, WindowsTypes>;

  // Builds the task's path, reads its folder as the only frame and tells
  // the visitor where the walk goes on; false when it cannot be read (an
  // unreadable folder).
  bool startTask(Task& task, const std::atomic<bool>& stop) {
    frames_.clear();
    outer_.clear();
    path_ = root_;
    std::vector<const Node*> chain;
    for (const Node* n = task.parent.get(); n != nullptr; n = n->parent.get()) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    for (const Node* n : chain) {
      if (n->depth > 0) appendName(n->name);
      outer_.push_back(Outer{path_.size(), std::nullopt});
    }
    const Node* parent = task.parent.get();
    if (parent != nullptr) appendName(task.folder.name);
    Frame base;
    base.node =
        nodeBelow(task.parent, parent == nullptr ? std::string() : task.folder.name,
                  NodeExtra{parent != nullptr && (parent->belowLink || task.folder.viaLink)});
    base.pathLength = path_.size();
    base.id = task.folder.id;
    FindHandle search;
    WIN32_FIND_DATAW data;
    if (!openFolder(search, data)) {
      unreadableTask(task);
      return false;
    }
    startWith(std::move(base));
    readFolder(search, data, stop);
    return true;
  }

  void taskDone() {}

  void appendName(const std::string& native) {
    path_ += L'\\';
    path_ += wideFromNative(native);
  }

  // Opens the search of the folder whose path is in the buffer. False when
  // it cannot be read; a folder with no entries at all (a drive root has
  // no "." or "..") leaves the handle invalid, if it is still a folder: a
  // system may say the same of one that is gone.
  bool openFolder(FindHandle& search, WIN32_FIND_DATAW& data) {
    const std::size_t length = path_.size();
    path_ += L"\\*";
    const HANDLE handle =
        ::FindFirstFileExW(path_.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                           FIND_FIRST_EX_LARGE_FETCH);
    const DWORD error = ::GetLastError();
    path_.resize(length);
    if (handle == INVALID_HANDLE_VALUE) {
      if (cannotList(error)) cannotGoOn(error);
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) return false;
      // The root of a drive is "C:\", not the volume "C:".
      const std::wstring folder = length == root_.size() ? path_ + L'\\' : path_;
      const DWORD attributes = ::GetFileAttributesW(folder.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    search.reset(handle);
    return true;
  }

  // Reads the top frame's folder whole: files go to the visitor, sub-folders
  // wait in the frame. A read error ends the folder with what was read, and
  // makes it an unreadable folder, unless it is the system running short,
  // which ends the walk.
  void readFolder(FindHandle& search, WIN32_FIND_DATAW& data, const std::atomic<bool>& stop) {
    if (!search.valid()) return;
    Frame& frame = frames_.back();
    for (;;) {
      if (stopped(stop)) return;
      if (!isDots(data.cFileName)) {
        const DWORD attributes = data.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          name_.clear();
          appendNative(data.cFileName, name_);
          checkInStep();
          if (wantsFacts_) {
            visitor_.fileWithFacts(name_, factsOf(data));
          } else {
            visitor_.file(name_);
          }
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          follow(data.cFileName, true);
        } else if (!wanted(data.cFileName)) {
          // Left out before follow() would open it to identify it.
        } else if (frame.node->belowLink) {
          follow(data.cFileName, false);
        } else {
          frame.subfolders.push_back(Subfolder{name_, std::nullopt, false});
        }
      }
      if (!::FindNextFileW(search.get(), &data)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NO_MORE_FILES) break;
        if (cannotList(error)) cannotGoOn(error);
        unreadable({});
        break;
      }
    }
    offerSubfolders();
  }

  // A file's size and time: the listing's own, but for a reparse point (a
  // link to a file), whose target is opened for its own.
  FileFacts factsOf(const WIN32_FIND_DATAW& data) {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return factsFrom(data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
    }
    const std::size_t length = path_.size();
    path_ += L'\\';
    path_ += data.cFileName;
    Identity id;
    FileFacts facts;
    const Target target = identify(path_.c_str(), id, &facts);
    path_.resize(length);
    return target == Target::File ? facts : FileFacts{};
  }

  // A sub-folder that may lead back up: a link to a folder (or a junction,
  // a mount point), or any folder below one. Identified now, while the
  // visitor is in the folder it lies in. One that leads back to the folder
  // being walked or above it is left out; a link that leads nowhere or to a
  // file is a file of this folder; one whose target cannot be read is an
  // unreadable folder, and so is a folder below a link that is gone or no
  // folder any more since this one was read.
  void follow(const wchar_t* name, bool isLink) {
    const std::size_t length = path_.size();
    path_ += L'\\';
    path_ += name;
    Identity id;
    FileFacts facts;
    const Target target = identify(path_.c_str(), id, wantsFacts_ ? &facts : nullptr);
    path_.resize(length);
    switch (target) {
      case Target::Unreadable:
        name_.clear();
        appendNative(name, name_);
        unreadable(name_);
        return;
      case Target::Unresolvable:
      case Target::File:
        name_.clear();
        appendNative(name, name_);
        if (!isLink) {
          unreadable(name_);  // gone, or replaced, since the folder was read
          return;
        }
        checkInStep();
        if (wantsFacts_) {
          visitor_.fileWithFacts(name_, target == Target::File ? facts : FileFacts{});
        } else {
          visitor_.file(name_);
        }
        return;
      case Target::Folder:
        if (!leadsUp(id) && (!isLink || wanted(name))) {
          frames_.back().subfolders.push_back(Subfolder{nativeFromWide(name), id, isLink});
        }
        return;
    }
  }

  // Whether the visitor wants the sub-folder of the top frame named name.
  bool wanted(const wchar_t* name) {
    name_.clear();
    appendNative(name, name_);
    checkInStep();
    return visitor_.wantsFolder(name_);
  }

  // Whether id is a folder on the current path, from the deepest up: a link
  // leads back to its parent more often than to the root.
  bool leadsUp(const Identity& id) {
    for (std::size_t i = frames_.size(); i-- > 0;) {
      if (isFolder(frames_[i].id, frames_[i].pathLength, id)) return true;
    }
    for (std::size_t i = outer_.size(); i-- > 0;) {
      if (isFolder(outer_[i].id, outer_[i].pathLength, id)) return true;
    }
    return false;
  }

  // Compares id with the folder whose path is the first pathLength units of
  // the buffer, identifying that folder the first time it is asked.
  bool isFolder(std::optional<Identity>& known, std::size_t pathLength, const Identity& id) {
    if (!known) {
      std::wstring path = path_.substr(0, pathLength);
      // The root of a drive is "C:\", not the volume "C:".
      if (pathLength == root_.size()) path += L'\\';
      Identity found;
      if (identify(path.c_str(), found) != Target::Folder) return false;
      known = found;
    }
    return *known == id;
  }

  void descend(Subfolder next, const std::atomic<bool>& stop) {
    const std::size_t parentLength = path_.size();
    appendName(next.name);
    FindHandle search;
    WIN32_FIND_DATAW data;
    if (!openFolder(search, data)) {
      path_.resize(parentLength);
      unreadable(next.name);
      return;
    }
    const auto& parentNode = frames_.back().node;
    Frame child;
    child.pathLength = path_.size();
    child.id = next.id;
    child.node = nodeBelow(parentNode, std::move(next.name),
                           NodeExtra{parentNode->belowLink || next.viaLink});
    enter(std::move(child));
    readFolder(search, data, stop);
  }

  void left(const Frame&) {
    if (!frames_.empty()) path_.resize(frames_.back().pathLength);
  }

  // Every folder can be handed over: the taker opens it by its path.
  static Sharing share(std::size_t, TaskExtra&) { return Sharing::Shared; }

  // A folder above the task's own, on the path from the root.
  struct Outer {
    std::size_t pathLength;
    std::optional<Identity> id;
  };

  const std::wstring& root_;
  std::wstring path_;
  std::string name_;
  std::vector<Outer> outer_;
};

// The path of the root for the W functions, without a separator at its end
// (one is put before every name), absolute and through the long-path prefix.
std::wstring rootPath(const std::string& root) {
  std::wstring path = systemPath(root);
  if (!path.starts_with(L"\\\\?\\") && !path.starts_with(L"\\\\.\\")) {
    // A relative path: made absolute the system's way, then prefixed.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size != 0) {
      std::wstring full(size, L'\0');
      const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
      if (length != 0 && length < size) {
        full.resize(length);
        path = systemPath(nativeFromWide(full));
      }
    }
  }
  while (path.size() > 1 && path.back() == L'\\') path.pop_back();
  return path;
}

class WindowsWalker final : public TreeWalker {
 public:
  explicit WindowsWalker(unsigned threads)
      : TreeWalker(threads == 0 ? std::min(kMaxThreads, usableCores()) : std::max(1u, threads)) {}

  // Nothing is held open here (HeldFolder holds nothing on Windows): the
  // root is read by its path.
  bool walk(const std::string& root, const HeldFolder& /*opened*/,
            std::span<TreeVisitor* const> visitors, const std::atomic<bool>& stop) override {
    TREECLIP_CHECK(!visitors.empty());
    const std::wstring path = rootPath(root);
    {
      WIN32_FIND_DATAW data;
      const std::wstring pattern = path + L"\\*";
      const FindHandle probe(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                                FindExSearchNameMatch, nullptr, 0));
      if (!probe.valid()) {
        const DWORD error = ::GetLastError();
        if (cannotList(error)) cannotGoOn(error);
        if (error != ERROR_FILE_NOT_FOUND) return false;
      }
    }

    const unsigned threads = walkThreads(maxThreads(), visitors.size());
    WalkThread::Queue queue(threads);
    WalkThread::runThreads(queue, threads, visitors, stop, WalkThread::Task{},
                           [&](TreeVisitor& visitor, bool announceStart) {
                             return WalkThread(path, queue, visitor, announceStart);
                           });
    return true;
  }
};

}  // namespace

// The listing gives each file's size and time: asking for them costs no
// call of its own, so facts change nothing here.
std::unique_ptr<TreeWalker> makeNativeWalker(unsigned threads, bool) {
  return std::make_unique<WindowsWalker>(threads);
}

}  // namespace treeclip::platform
