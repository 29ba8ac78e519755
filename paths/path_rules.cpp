// Path rules in both styles. Everything here is a scan over a string_view:
// the walk and the copy call these once per folder, never per character of
// a whole listing, so plain loops are fast enough and need no library.
#include "paths/path_rules.h"

namespace treeclip::paths {

char16_t separator(PathStyle style) { return style == PathStyle::Windows ? u'\\' : u'/'; }

bool endsFolderPart(char16_t c, PathStyle style) {
  if (style == PathStyle::Windows) {
    return c == u'\\' || c == u':';
  }
  return c == u'/';
}

std::u16string withTrailingSeparator(std::u16string_view path, PathStyle style) {
  const char16_t sep = separator(style);
  std::u16string result(path);
  if (result.empty() || result.back() != sep) {
    result.push_back(sep);
  }
  return result;
}

std::size_t folderPartLength(std::u16string_view path, PathStyle style) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (endsFolderPart(path[i - 1], style)) {
      return i;
    }
  }
  return 0;
}

FolderAndName splitFolderName(std::u16string_view path, PathStyle style) {
  const std::size_t folderLength = folderPartLength(path, style);
  return {path.substr(0, folderLength), path.substr(folderLength)};
}

// Only the separator counts here, not ":": a drive root C:\ is its own top
// and has no parent, which is what the copy's "from the chosen folder" forms
// rely on to keep the drive letter.
std::u16string parentPath(std::u16string_view folder, PathStyle style) {
  const char16_t sep = separator(style);
  if (!folder.empty() && folder.back() == sep) {
    folder.remove_suffix(1);
  }
  const std::size_t lastSep = folder.rfind(sep);
  const std::size_t componentStart = lastSep == std::u16string_view::npos ? 0 : lastSep + 1;
  if (componentStart == folder.size() || lastSep == std::u16string_view::npos) {
    return {};
  }
  return std::u16string(folder.substr(0, componentStart));
}

bool isRooted(std::u16string_view folderPart, PathStyle style) {
  if (style == PathStyle::Windows) {
    return folderPart.find(u':') != std::u16string_view::npos;
  }
  return !folderPart.empty() && folderPart.front() == u'/';
}

}  // namespace treeclip::paths
