// The core's UTF-16 text as the system's wide strings and back: the same
// code units (wchar_t is 16 bits on Windows), copied once; and the UTF-8 of
// the platform's descriptions. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace treeclip::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16");

inline std::wstring wide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

inline std::u16string utf16(std::wstring_view text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// UTF-8 (the platform's error descriptions) as wide text; an invalid
// sequence becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view text);

}  // namespace treeclip::win
