// Path rules shared by the walk, the window and the copy: the trailing
// separator, the folder/name split and the parent prefix, in the two path
// styles. Pure functions on UTF-16 text; every length counts code units.
// Both styles are compiled everywhere so both are tested everywhere; the
// program itself uses nativeStyle(). Safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace treeclip::paths {

enum class PathStyle {
  Windows,  // "\" between folders; the folder part ends at the last "\" or ":"
  Posix,    // "/" between folders; the folder part ends at the last "/"
};

PathStyle nativeStyle();

// The separator the style writes between folders.
char16_t separator(PathStyle style);

// True when c ends a folder part in this style ("\" or ":" / "/").
bool endsFolderPart(char16_t c, PathStyle style);

// Appends the style's separator unless the path already ends in it; an empty
// path becomes the separator alone.
std::u16string withTrailingSeparator(std::u16string_view path, PathStyle style);

// The folder part: the text up to and including the last character that
// ends a folder part; empty when there is none. The name part is the rest.
std::size_t folderPartLength(std::u16string_view path, PathStyle style);

struct FolderAndName {
  std::u16string_view folder;
  std::u16string_view name;
};
FolderAndName splitFolderName(std::u16string_view path, PathStyle style);

// The parent prefix of a folder path: the text before its last component,
// ending in the separator. C:\Users\me\ gives C:\Users\, a drive root C:\ and
// the POSIX root / give empty text. Only the style's separator divides
// components here, never ":": a drive root has no parent.
std::u16string parentPath(std::u16string_view folder, PathStyle style);

// True when a folder part already starts at a root, so the copy adds no
// leading separator: in the Windows style it holds a ":", in the POSIX style
// it begins with "/".
bool isRooted(std::u16string_view folderPart, PathStyle style);

}  // namespace treeclip::paths
