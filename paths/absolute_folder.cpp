// The absolute-folder rules, one pass over the components. Runs once per
// chosen folder, so plain strings and vectors are fast enough.
#include "paths/absolute_folder.h"

#include <vector>

namespace treeclip::paths {

namespace {

bool isWindowsSlash(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasDrive(std::string_view path) {
  return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':';
}

bool isUnc(std::string_view path) {
  return path.size() >= 2 && isWindowsSlash(path[0]) && isWindowsSlash(path[1]);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the root of a Windows path that has one: "C:" or
// "\\server\share"; 0 for a path without drive or share.
std::size_t windowsRootLength(std::string_view path) {
  if (hasDrive(path)) return 2;
  if (!isUnc(path)) return 0;
  std::size_t end = 2;
  for (int part = 0; part < 2; ++part) {
    while (end < path.size() && isWindowsSlash(path[end])) ++end;
    while (end < path.size() && !isWindowsSlash(path[end])) ++end;
  }
  return end;
}

// The components of rest with "." and ".." removed as text, ".." at the
// root staying at the root; each views into rest.
std::vector<std::string_view> components(std::string_view rest, PathStyle style) {
  const auto separates = [style](char c) {
    return style == PathStyle::Windows ? isWindowsSlash(c) : c == '/';
  };
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !separates(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == rest.size() ? end : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

// A Windows path made absolute against cwd. The long-path prefix of a drive
// or share path ("\\?\C:\", "\\?\UNC\") is taken off: the walk puts it back
// on every path anyway. Other "\\?\" and "\\.\" paths (volumes, devices)
// keep their first component as their root, as a share does.
std::string absoluteWindowsFolder(std::string_view path, std::string_view cwd) {
  std::string given(path);
  if (given.starts_with("\\\\?\\UNC\\")) {
    given.erase(1, 6);  // "\\?\UNC\x" -> "\\x"
  } else if (given.starts_with("\\\\?\\") && hasDrive(std::string_view(given).substr(4))) {
    given.erase(0, 4);
  }
  std::string joined;
  if (isAbsoluteFolder(given, PathStyle::Windows)) {
    joined = given;
  } else if (hasDrive(given)) {
    // "D:x" goes on from D's own current folder, which the caller passes
    // as cwd; from D's root when cwd is on another drive.
    joined =
        hasDrive(cwd) && upper(cwd[0]) == upper(given[0]) ? std::string(cwd) : given.substr(0, 2);
    joined += '\\';
    joined += given.substr(2);
  } else if (!given.empty() && isWindowsSlash(given[0])) {
    joined = cwd.substr(0, windowsRootLength(cwd));  // "\x": cwd's drive or share
    joined += given;
  } else {
    joined = cwd;
    joined += '\\';
    joined += given;
  }

  const std::size_t rootLength = windowsRootLength(joined);
  std::string result;
  if (hasDrive(joined)) {
    result = {upper(joined[0]), ':'};
  } else {
    // "\\server\share", however many separators were typed between; "."
    // and "?" are names here ("\\.\pipe", "\\?\Volume{...}").
    for (std::size_t at = 0; at < rootLength;) {
      while (at < rootLength && isWindowsSlash(joined[at])) ++at;
      const std::size_t begin = at;
      while (at < rootLength && !isWindowsSlash(joined[at])) ++at;
      if (at == begin) break;
      result += result.empty() ? "\\\\" : "\\";
      result.append(joined, begin, at - begin);
    }
    if (result.empty()) result = "\\\\";  // "\\" alone
  }
  const std::vector<std::string_view> parts =
      components(std::string_view(joined).substr(rootLength), PathStyle::Windows);
  for (const std::string_view part : parts) {
    result += '\\';
    result += part;
  }
  // A drive root or a share keeps its separator: "C:" alone names the
  // drive's current folder.
  if (parts.empty()) result += '\\';
  return result;
}

}  // namespace

bool isAbsoluteFolder(std::string_view path, PathStyle style) {
  if (style == PathStyle::Posix) return !path.empty() && path.front() == '/';
  if (isUnc(path)) return true;
  return hasDrive(path) && path.size() > 2 && isWindowsSlash(path[2]);
}

std::string absoluteFolder(std::string_view path, std::string_view cwd, PathStyle style) {
  if (style == PathStyle::Windows) return absoluteWindowsFolder(path, cwd);
  std::string joined;
  if (path.empty() || path.front() != '/') {
    joined = cwd;
    joined += '/';
  }
  joined += path;

  std::string result;
  for (const std::string_view part : components(joined, PathStyle::Posix)) {
    result += '/';
    result += part;
  }
  return result.empty() ? std::string("/") : result;
}

}  // namespace treeclip::paths
