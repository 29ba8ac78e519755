// For platform/ code and the Windows entry points: the native form of names and paths and
// the system's UTF-16. Windows names are UTF-16 code units, unpaired
// surrogates included; the program carries them, like every native name, in
// a byte string: WTF-8, which is UTF-8 extended to write an unpaired
// surrogate as its own three-byte sequence. So every name the system gives
// comes back exactly, separators and dots stay single ASCII bytes as the
// layers above expect, and a name in ASCII takes one byte a unit. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace treeclip::platform {

// The system's units of a native path, for the W functions. Bytes that are
// no WTF-8 (never made by nativeFromWide) become U+FFFD.
std::wstring wideFromNative(std::string_view native);

// Appends the native form of units, exactly.
void appendNative(std::wstring_view units, std::string& out);

std::string nativeFromWide(std::wstring_view units);

// The path to hand the W functions for a native path: an absolute one
// ("C:\x", "\\server\share\x") goes through the "\\?\" ("\\?\UNC\") prefix,
// which lifts the path length limit and also turns off the system's own
// reading of "/", "." and ".."; so "/" becomes "\" here, and callers pass
// paths already free of "." and "..". Relative and device paths ("\\.\",
// "\\?\") pass unchanged but for "/". Defined in folders_windows.cpp.
std::wstring systemPath(std::string_view native);

}  // namespace treeclip::platform
