// Helpers of the tests that run on Windows only: whole files read through
// the system's own calls, so a path of any length or character works as it
// does for the code under test.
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

}  // namespace treeclip::testing
