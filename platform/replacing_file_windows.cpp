// The target is put in its full form with the "\\?\" prefix, so that no
// length limit applies; error numbers are GetLastError()'s.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/errors.h"
#include "platform/replacing_file.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {

namespace {

// The system's numbers with the system's words (platform::errorText).
class SystemErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int error) const override { return errorText(error); }
};

const std::error_category& systemErrors() {
  static const SystemErrors category;
  return category;
}

[[noreturn]] void fail(DWORD error) {
  throw std::system_error(static_cast<int>(error), systemErrors());
}

[[noreturn]] void failLast() { fail(::GetLastError()); }

std::wstring uniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t x = static_cast<std::uint64_t>(now.QuadPart) ^
                    (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40) ^
                    ++counter * 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::wstring suffix;
  for (int i = 0; i < 8; ++i, x /= 36) suffix += kDigits[x % 36];
  return suffix;
}

// The full form of a path the user gave (relative, with "." and ".."), as
// the W functions take it without a length limit.
std::wstring fullPath(const std::string& native) {
  const std::wstring given = wideFromNative(native);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) failLast();
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  return systemPath(nativeFromWide(full));
}

// Where a link (or a chain of them) ends: that file is replaced, the link
// stays. Anything else is its own end.
std::wstring finalPath(const std::wstring& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) failLast();
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length < final.size()) break;
    final.resize(length);
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (length == 0) fail(error);
  final.resize(length);
  return final;
}

}  // namespace

struct ReplacingFile::Impl {
  std::wstring target;
  std::wstring temporary;  // empty once renamed or removed
  HANDLE file = INVALID_HANDLE_VALUE;
  bool exists = false;
  DWORD attributes = 0;  // the old file's, those a new file may be given

  ~Impl() {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (!temporary.empty()) ::DeleteFileW(temporary.c_str());
  }
};

ReplacingFile::ReplacingFile(const std::string& target) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.target = fullPath(target);
  DWORD attributes = ::GetFileAttributesW(impl.target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) failLast();
  } else {
    impl.target = finalPath(impl.target, attributes);
    attributes = ::GetFileAttributesW(impl.target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) failLast();
    impl.exists = true;
    impl.attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    // What the system answers to writing either of them.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail(ERROR_ACCESS_DENIED);
    if (attributes & FILE_ATTRIBUTE_READONLY) fail(ERROR_ACCESS_DENIED);
  }
  const std::size_t slash = impl.target.rfind(L'\\');
  const std::wstring folder = impl.target.substr(0, slash + 1);
  const std::wstring stem = folder + L"." + impl.target.substr(slash + 1, 200) + L".";
  for (int attempt = 0;; ++attempt) {
    std::wstring temporary = stem + uniqueSuffix() + L".tmp";
    impl.file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl.file != INVALID_HANDLE_VALUE) {
      impl.temporary = std::move(temporary);
      break;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
      fail(error);
    }
  }
}

ReplacingFile::~ReplacingFile() = default;

void ReplacingFile::write(std::string_view bytes) {
  Impl& impl = *impl_;
  if (impl.file == INVALID_HANDLE_VALUE) fail(ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(impl.file, bytes.data(), piece, &written, nullptr)) failLast();
    if (written == 0) fail(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
}

void ReplacingFile::commit() {
  Impl& impl = *impl_;
  if (impl.file == INVALID_HANDLE_VALUE) fail(ERROR_INVALID_HANDLE);
  const HANDLE file = impl.file;
  impl.file = INVALID_HANDLE_VALUE;
  if (!::FlushFileBuffers(file)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    fail(error);
  }
  if (!::CloseHandle(file)) failLast();
  // ReplaceFileW should carry these over itself; not every implementation
  // does, and the plain rename below never does.
  if (impl.attributes != 0) ::SetFileAttributesW(impl.temporary.c_str(), impl.attributes);
  // ReplaceFileW keeps the old file's attributes, streams and security;
  // where it cannot act (some file systems and shares), a plain rename
  // still replaces the file whole.
  if (!impl.exists ||
      !::ReplaceFileW(impl.target.c_str(), impl.temporary.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                      nullptr)) {
    if (!::MoveFileExW(impl.temporary.c_str(), impl.target.c_str(),
                       (impl.exists ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH)) {
      failLast();
    }
  }
  impl.temporary.clear();
}

}  // namespace treeclip::platform
