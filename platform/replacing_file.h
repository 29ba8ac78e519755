// A file written whole or not at all: the bytes go to a new file in the
// target's own folder, which is flushed to the disk and then renamed over
// the target, so a full disk, a missing permission, a read-only medium or a
// crash part-way leaves whatever stood at the target as it was, and no new
// file stays behind. The replaced file keeps its permissions (POSIX: mode
// and, where the user may give it, owner; Windows: attributes); a new one
// gets what any new file gets. A target that is a link is followed: the
// file at its end is replaced, the link stays. A read-only target (no write
// bit, or Windows' read-only attribute) and a folder are refused. A device
// or a pipe (POSIX) is written in place, there being nothing to rename.
// One thread uses an object; errors are std::system_error with the
// platform's error number (platform/errors.h) and what() the system's
// description (platform::errorText).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace treeclip::platform {

class ReplacingFile {
 public:
  // target: a native path (bytes on POSIX, WTF-8 on Windows). Creates the
  // new file beside it; throws when that cannot be done.
  explicit ReplacingFile(const std::string& target);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Without commit(), the new file is removed and the target is untouched.
  ~ReplacingFile();

  void write(std::string_view bytes);
  // Flushes the new file to the disk and puts it in the target's place.
  void commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace treeclip::platform
