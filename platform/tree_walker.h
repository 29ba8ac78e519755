// Depth-first traversal of a folder tree on the platform's directory API.
// The walker reports native names (bytes on POSIX) to a visitor; turning
// them into text and collecting them is the caller's job (scan/).
//
// What is reported: every entry that is not a folder, hidden and special
// files (FIFOs, sockets, devices) included, links to files and links whose
// target cannot be resolved included. Folders are entered, never reported as
// files; a link to a folder is entered like a folder unless its target is the
// folder being walked or one of its ancestors on the current path. There is
// no length or depth limit: the walk uses a bounded number of descriptors and
// a fixed amount of stack. A folder that cannot be opened or read contributes
// what was read before the failure; nothing is printed.
//
// A walker is used by one thread at a time; the stop flag may be set by any
// thread and is checked before every directory entry.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace treeclip::platform {

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // A sub-folder of the current folder is entered; leaveFolder() follows.
  virtual void enterFolder(std::string_view name) = 0;
  virtual void leaveFolder() = 0;
  // A file directly inside the current folder.
  virtual void file(std::string_view name) = 0;
};

class TreeWalker {
 public:
  virtual ~TreeWalker() = default;
  // Walks everything below root (a native path). Returns false when root
  // itself cannot be opened as a folder (nothing is visited then).
  virtual bool walk(const std::string& root, TreeVisitor& visitor,
                    const std::atomic<bool>& stop) = 0;
};

std::unique_ptr<TreeWalker> makeNativeWalker();

}  // namespace treeclip::platform
