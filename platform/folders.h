// The chosen folder and the current folder on native paths of any length:
// the system refuses paths longer than its path limit in one call, so these
// open and climb them one name at a time where it must. Stateless but for
// the folder a check holds open for its walk (HeldFolder); any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors.h"  // isShortage() judges the errors these return

namespace treeclip::platform {

enum class FolderState {
  Folder,      // a folder that can be opened for reading
  NotAFolder,  // there is something by that name, but no folder
  Unusable,    // cannot be reached or opened: error says why
};

struct FolderCheck {
  FolderState state = FolderState::Unusable;
  int error = 0;  // the errno, for Unusable
};

class HeldFolder;

// What path (native, absolute or relative to the current folder) names;
// a link to a folder is a folder. For a Folder, keep (when given) holds it
// open from then on on POSIX, so it is opened once for the check and walk.
FolderCheck checkFolder(const std::string& path, HeldFolder* keep = nullptr);

// The chosen folder, opened when it is checked and held until its walk
// takes it over, so that the folder walked is the folder checked whatever is
// renamed above it meanwhile. Copies share the one descriptor (one thread
// chooses, another walks); the first walk takes it, and it is closed with
// the last copy if none did. On Windows, where folders are read by their
// path, nothing is held. Any thread.
class HeldFolder {
 public:
  HeldFolder() = default;

  // Whether a descriptor waits to be taken.
  bool held() const;
  // The descriptor (close-on-exec), from now on the caller's to close; -1
  // when none is held or a walk took it before.
  int take() const;

 private:
  friend FolderCheck checkFolder(const std::string& path, HeldFolder* keep);
  struct Descriptor;
  std::shared_ptr<Descriptor> descriptor_;
};

// The absolute native path of the current folder, also where it is longer
// than the path limit. Returns false and the errno when it cannot be found
// (the folder was removed, or a folder above it cannot be read).
bool currentFolder(std::string& path, int& error);

// The folder a relative path goes on from: the current folder; on Windows,
// for a drive-relative path ("D:x"), drive D's own current folder, which
// the system keeps for each drive (D's root when it keeps none). Fails as
// currentFolder() does.
bool currentFolderFor(std::string_view path, std::string& folder, int& error);

}  // namespace treeclip::platform
