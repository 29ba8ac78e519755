// Encoders that the program's own are checked against: ICU's converters
// on POSIX, the system's (WideCharToMultiByte, MultiByteToWideChar) on
// Windows, each converting a whole text in one call. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace treeclip::testing {

std::string utf8ByOracle(std::u16string_view text);
// Without a byte-order mark.
std::string utf16LeByOracle(std::u16string_view text);
// Windows' code page 932 without best fits; nothing when the converter
// would have to substitute a character.
std::optional<std::string> cp932ByOracle(std::u16string_view text);
std::u16string fromCp932ByOracle(std::string_view bytes);
// The units whose code page 932 bytes the oracle gives otherwise than
// Windows' own table: ICU's table is IBM's code page 943 there
// (platform/code_page_icu.cpp says how); none for the system's.
std::u16string_view unitsOracleGivesOtherwise();

}  // namespace treeclip::testing
