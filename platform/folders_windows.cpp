// The chosen folder and the current folder on Windows. Long paths need no
// climbing here: the "\\?\" prefix lifts the limit (platform/wide_windows.h).
// Error numbers are the system's (GetLastError).
#include <windows.h>

#include <string>

#include "platform/folders.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {

namespace {

bool isSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// Drops the long-path prefix from a path the system gave back with it.
std::wstring_view withoutLongPrefix(std::wstring_view path, std::wstring& scratch) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    scratch = L"\\\\";
    scratch += path.substr(8);
    return scratch;
  }
  if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return path.substr(4);
  return path;
}

}  // namespace

std::wstring systemPath(std::string_view native) {
  std::wstring path = wideFromNative(native);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  if (path.size() >= 3 && path[1] == L':' && isSlash(path[2])) return L"\\\\?\\" + path;
  if (path.size() >= 3 && isSlash(path[0]) && isSlash(path[1])) {
    return L"\\\\?\\UNC\\" + path.substr(2);
  }
  return path;
}

// Folders are read by their path here: nothing is held.
struct HeldFolder::Descriptor {};

bool HeldFolder::held() const { return false; }

int HeldFolder::take() const { return -1; }

FolderCheck checkFolder(const std::string& path, HeldFolder* /*keep*/) {
  const std::wstring system = systemPath(path);
  // Opening follows links, so a link to a folder is a folder, and proves
  // that the folder can be read.
  const HANDLE handle = ::CreateFileW(system.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return {FolderState::NotAFolder, 0};
    }
    return {FolderState::Unusable, static_cast<int>(error)};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!known) return {FolderState::Unusable, static_cast<int>(error)};
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {FolderState::NotAFolder, 0};
  return {FolderState::Folder, 0};
}

namespace {

// For the calls that answer with the length written, or with the size
// needed (terminator included) when the buffer is too small, or 0 on
// failure: calls get(size, buffer) until the answer fits.
template <class Get>
bool growingCall(std::wstring& units, int& error, Get get) {
  units.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = get(static_cast<DWORD>(units.size()), units.data());
    if (length == 0) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    const bool fits = length < units.size();
    units.resize(length);  // what was written, or the size needed
    if (fits) return true;
  }
}

}  // namespace

bool currentFolder(std::string& path, int& error) {
  std::wstring units;
  if (!growingCall(units, error, [](DWORD size, wchar_t* buffer) {
        return ::GetCurrentDirectoryW(size, buffer);
      })) {
    return false;
  }
  std::wstring scratch;
  path = nativeFromWide(withoutLongPrefix(units, scratch));
  return true;
}

bool currentFolderFor(std::string_view path, std::string& folder, int& error) {
  const bool driveRelative =
      path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      (path.size() == 2 || (path[2] != '\\' && path[2] != '/'));
  if (!driveRelative) return currentFolder(folder, error);
  // The full path of "D:" alone is D's current folder; the system finds it
  // as text, without touching the drive.
  const wchar_t drive[] = {static_cast<wchar_t>(path[0]), L':', 0};
  std::wstring units;
  if (!growingCall(units, error, [&drive](DWORD size, wchar_t* buffer) {
        return ::GetFullPathNameW(drive, size, buffer, nullptr);
      })) {
    return false;
  }
  std::wstring scratch;
  folder = nativeFromWide(withoutLongPrefix(units, scratch));
  return true;
}

}  // namespace treeclip::platform
