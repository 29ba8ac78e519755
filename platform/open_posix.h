// Opening folders on POSIX, for platform/ code on POSIX only (the *_posix.cpp
// files). Stateless; any thread.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace treeclip::platform {

// A folder opened for reading its entries: no blocking on a FIFO swapped in
// for it, no controlling terminal, closed on exec.
inline constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// openat(dir, name, flags), tried again when a signal interrupts it.
// Returns the descriptor, or -1 with errno set.
inline int openAt(int dir, const char* name, int flags = kFolderOpenFlags) {
  int fd;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the folder at path (absolute, or relative to the current folder)
// with kFolderOpenFlags, one name at a time when the whole path is too long
// for the system. Returns the descriptor, or -1 with errno set.
int openFolderPath(const std::string& path);

}  // namespace treeclip::platform
