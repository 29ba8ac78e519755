// Helpers of the tests that run on Windows only: whole files read through
// the system's own calls, so a path of any length or character works as it
// does for the code under test, and child processes started so that a
// start-up the system itself fails is not taken for the child's fault.
#pragma once

#include <windows.h>

#include <string>

namespace treeclip::testing {

// The file's bytes; empty when it cannot be opened.
inline std::string readWhole(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  std::string text;
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  ::CloseHandle(file);
  return text;
}

// CreateProcessW, tried again while the system answers ERROR_INTERNAL_ERROR:
// Wine gives that when the new process died in its own loader, before any of
// the program ran, which happens now and then on a loaded machine. Any other
// failure, and the last of these, is returned to the caller as it came.
inline bool startProcess(const wchar_t* program, wchar_t* commandLine, bool inheritHandles,
                         const wchar_t* folder, STARTUPINFOW& startup,
                         PROCESS_INFORMATION& process) {
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(program, commandLine, nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0,
                         nullptr, folder, &startup, &process)) {
      return true;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
    ::Sleep(100 * attempt);
  }
}

}  // namespace treeclip::testing
