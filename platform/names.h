// Turning the platform's file names into the program's UTF-16 text and back.
// POSIX names are bytes: they are read as UTF-8, each invalid sequence becomes
// U+FFFD, C0 controls and DEL become their visible control pictures (U+2400 +
// code, U+2421 for DEL), and C1 controls (U+0080 to U+009F) and the line and
// paragraph separators (U+2028, U+2029) become U+FFFD, so every entry stays
// one line to any reader and no name can send escape sequences to a
// terminal. Windows names follow the same rules. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace treeclip::platform {

// Appends the text of one file name (or of a whole native path) to out.
// Returns true when the text gives back exactly these bytes (encodePath of
// it is native): false once a control character or an invalid sequence was
// replaced, so names that show as the same text can still be told apart.
bool appendDecodedName(std::string_view native, std::u16string& out);

std::u16string decodeName(std::string_view native);

// The native form of a path the user gave as text (UTF-8 on POSIX), for
// opening it.
std::string encodePath(std::u16string_view text);

// UTF-16 to UTF-8 for output; unpaired surrogates become U+FFFD.
void appendUtf8(std::u16string_view text, std::string& out);

// The same into dest, which has room for kMaxUtf8PerUnit bytes a unit;
// returns the end of what was written. For output built from many short
// texts, where growing a string for each would cost more than the encoding.
inline constexpr std::size_t kMaxUtf8PerUnit = 3;
char* encodeUtf8(std::u16string_view text, char* dest);

}  // namespace treeclip::platform
