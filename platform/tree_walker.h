// Depth-first traversal of a folder tree on the platform's directory API.
// The walker reports native names (bytes on POSIX) to a visitor; turning
// them into text and collecting them is the caller's job (scan/).
//
// What is reported: every entry that is not a folder, hidden and special
// files (FIFOs, sockets, devices) included, links to files and links whose
// target cannot be resolved included. Folders are entered, never reported as
// files; a link to a folder is entered like a folder unless its target is the
// folder being walked or one of its ancestors on the current path, or the
// link itself lies on a kernel file system (proc, sysfs, debugfs, cgroup,
// ...), where links lead on without end: such a link is reported as a file.
// There is no length or depth limit: the walk uses a bounded number of
// descriptors, taken from what the process has free when it starts, and a
// fixed amount of stack. A folder that cannot be opened or read (no access,
// gone, not a folder any more, on Windows a path too long for the system)
// contributes what was read before the failure, and the visitor is told
// (unreadableFolder); nothing is printed. A link to a folder that is
// reported as a file is no unreadable folder; one whose target is a folder
// that cannot be opened is one, by the link's name. Folders are opened
// relative to their parent's open descriptor, also when handed to another
// thread, so renames above a folder after the walk found it do not lose it.
//
// Failure: when the walk cannot go on for want of descriptors or kernel
// memory (EMFILE, ENFILE, ENOMEM even after giving back what it can spare
// and waiting for its other threads), walk() throws std::system_error
// (generic category, that errno; what() reads "cannot go on reading
// folders: <reason>"). It throws too when a folder whose sub-folders still
// wait cannot be found again after it gave its descriptor up (moved or
// removed meanwhile; what() reads "cannot find a folder being walked
// again: <reason>", ENOENT where another folder now stands in its place).
// What the visitors received before stays with them, and every thread of
// the walk has ended before the throw. std::bad_alloc may come out too.
// Such a failure is never taken for an unreadable folder.
//
// A walker is used by one thread at a time; the stop flag may be set by any
// thread and is checked before every directory entry. In builds with checks
// (platform/checks.h) a walk whose own bookkeeping or whose visitors' folder
// stacks go out of step aborts the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/folders.h"

namespace treeclip::platform {

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // The walk goes on at the folder these names lead to from the root (none:
  // the root itself); the calls that follow are relative to it. Only a walk
  // that runs on more than one thread calls this: with one thread the walk
  // starts at the root and never calls it.
  virtual void startAt(std::span<const std::string_view> namesFromRoot) = 0;
  // Whether a sub-folder of the current folder, found while the walk reads
  // it, is to be walked at all: asked on the thread that found it, before
  // the sub-folder is opened or handed to another thread. False: it is left
  // out whole, never opened, and nothing more is heard of it. A link to a
  // folder is asked once it is known to lead to one.
  virtual bool wantsFolder(std::string_view name) {
    static_cast<void>(name);
    return true;
  }
  // A sub-folder of the current folder is entered; leaveFolder() follows.
  virtual void enterFolder(std::string_view name) = 0;
  virtual void leaveFolder() = 0;
  // A file directly inside the current folder.
  virtual void file(std::string_view name) = 0;
  // Whether this visitor wants each file's size and time: asked once, when
  // the walk starts. Only then does the walk ask the system for them, and
  // call fileWithFacts() in place of file(): from the folder it holds open,
  // following links, so a link gives its target's; one that cannot be
  // followed, or a file gone since the folder was read, gives facts not
  // known().
  virtual bool wantsFileFacts() const { return false; }
  virtual void fileWithFacts(std::string_view name, const FileFacts& facts) {
    static_cast<void>(facts);
    file(name);
  }
  // A folder the walk had to leave out, wholly or from a failed read on
  // (no access, gone, too long for the system; never a shortage, which
  // throws): a sub-folder of the current folder that could not be opened,
  // by its name, or, with name empty, the current folder itself, whose
  // reading failed part-way (before its leaveFolder()). On several threads
  // a folder handed over that cannot be opened comes after a startAt() of
  // the folder it lies in, with no enterFolder() of its own.
  virtual void unreadableFolder(std::string_view name) { static_cast<void>(name); }

  // How many folders below the one the visitor started at (the root, or
  // startAt's folder) it takes itself to be, for builds that check the
  // walk's invariants: the walker compares it with its own depth at every
  // call. kUntracked: the visitor does not keep count.
  static constexpr std::size_t kUntracked = static_cast<std::size_t>(-1);
  virtual std::size_t depth() const { return kUntracked; }
};

class TreeWalker {
 public:
  // threads: how many threads walk() may use (at least one), so how many
  // visitors it can make use of.
  explicit TreeWalker(unsigned threads = 1) : maxThreads_(threads < 1 ? 1 : threads) {}
  virtual ~TreeWalker() = default;

  unsigned maxThreads() const { return maxThreads_; }

  // Walks everything below root (a native path of any length) on up to
  // visitors.size() threads (at least one visitor; more than maxThreads()
  // are not used); visitors[k] is used by one thread only. The order of
  // what is reported is unspecified when more than one thread walks.
  // opened: root as checkFolder() held it open; the walk takes it over and
  // reads from it, so nothing renamed since the check changes what is
  // walked, and root's path is opened again only where a shortage took
  // every descriptor. When opened holds nothing, root is opened by its path.
  // Returns false when root itself cannot be opened as a folder (nothing is
  // visited then); throws as above when it cannot be opened for want of
  // descriptors.
  virtual bool walk(const std::string& root, const HeldFolder& opened,
                    std::span<TreeVisitor* const> visitors, const std::atomic<bool>& stop) = 0;

 private:
  unsigned maxThreads_;
};

// threads: how many threads a walk may use; 0 for the system's default, a
// few: on POSIX eight, or one per core the process may use if more, of which
// only one per core walks at a time unless some wait for the disk (reading
// folders from the cache keeps a core busy in the kernel; from the disk it
// waits, and stops scaling beyond eight), on Windows up to four and no more
// than the cores the process may use. facts: the walk asks the system for
// every file's size and time, a call per file that keeps a core busy in the
// kernel; on POSIX all its threads then walk at once.
std::unique_ptr<TreeWalker> makeNativeWalker(unsigned threads = 0, bool facts = false);

}  // namespace treeclip::platform
