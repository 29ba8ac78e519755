// Plain restatements of the path, copy and name-decoding rules, written from
// the rules themselves and sharing no code with paths/, export/ or platform/,
// so that the fuzz targets compare two independent readings of the same
// rules. Written for clarity, not speed. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace treeclip::fuzz {

enum class Style { Windows, Posix };

// "\" for Windows, "/" for POSIX.
char16_t sepOf(Style style);

// If the last character is not the separator, append it; "" becomes the separator.
std::u16string refTrailingSeparator(std::u16string_view path, Style style);

// Folder part: up to and including the last "\" or ":" (Windows) or "/" (POSIX).
std::size_t refFolderLength(std::u16string_view path, Style style);

// The parent prefix, step by step as the folder picker's routine defines it.
std::u16string refParentPath(std::u16string_view folder, Style style);

// Windows: holds a ":"; POSIX: begins with "/".
bool refIsRooted(std::u16string_view folderPart, Style style);

// A POSIX folder made absolute against cwd (absolute, without "." or ".."):
// the names of cwd and path, "." dropped and ".." dropping the name before
// it, if any, joined behind "/".
std::string refAbsolutePosixFolder(std::string_view path, std::string_view cwd);

struct RefForm {
  int location = 2;   // 0 full, 1 from the chosen folder with its name, 2 without
  int separator = 1;  // 0 "\", 1 "/"
  int columns = 1;    // 0 one column, 1 folder TAB name
  std::u16string lineEnd = u"\r\n";
};

// One clipboard line for one full path.
std::u16string refClipLine(std::u16string_view entry, std::u16string_view fullpath,
                           std::u16string_view pfullpath, const RefForm& form, Style style);

// UTF-8 to UTF-16, each maximal ill-formed subpart becoming one U+FFFD, C0
// controls and DEL becoming control pictures, and C1 controls, U+2028 and
// U+2029 becoming U+FFFD. invalidCount receives the number of U+FFFD that
// stand for ill-formed input.
std::u16string refDecodeName(std::string_view bytes, std::size_t* invalidCount);

// UTF-16 to UTF-8, unpaired surrogates becoming U+FFFD.
std::string refEncodeUtf8(std::u16string_view text);

}  // namespace treeclip::fuzz
