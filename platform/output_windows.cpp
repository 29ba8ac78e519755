// The tool's descriptors are the C runtime's (1 and 2 are standard output
// and error), each backed by a system handle. Written with WriteFile, not
// stdio, so that the first failing write is seen and reported at once; a
// console gets UTF-16 through WriteConsoleW, since it would read UTF-8
// bytes in its own code page.
#include <io.h>
#include <windows.h>

#include <climits>
#include <string>

#include "platform/output.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {

namespace {

// Console writes go in pieces: consoles have refused single writes of more
// than some 64 KiB.
constexpr std::size_t kConsoleUnits = 16 * 1024;

int writeConsole(HANDLE handle, std::string_view data) {
  const std::wstring units = wideFromNative(data);
  std::wstring_view rest = units;
  while (!rest.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(rest.size(), kConsoleUnits));
    if (!::WriteConsoleW(handle, rest.data(), piece, &written, nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    rest.remove_prefix(written);
  }
  return 0;
}

}  // namespace

int standardOutput() { return 1; }

int standardError() { return 2; }

// A write to a pipe whose reader is gone fails with ERROR_NO_DATA or
// ERROR_BROKEN_PIPE; there is no signal to ignore.
void ignoreClosedPipes() {}

int writeAll(int fd, std::string_view data) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return ERROR_INVALID_HANDLE;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return writeConsole(handle, data);
  while (!data.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), INT_MAX));
    if (!::WriteFile(handle, data.data(), piece, &written, nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    // A file on a full disk may take none of it without failing.
    if (written == 0) return ERROR_DISK_FULL;
    data.remove_prefix(written);
  }
  return 0;
}

}  // namespace treeclip::platform
