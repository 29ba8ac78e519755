// UTF-8 names to UTF-16 text and back, on ICU's code-point macros (which
// replace each maximal ill-formed subpart with one U+FFFD, as
// u_strFromUTF8WithSub does). The loops are written out rather than calling
// the ICU string functions because names are decoded once per file of the
// tree and are nearly always ASCII: the ASCII path is a byte copy plus the
// control check, and decoding and control mapping happen in one pass.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "platform/names.h"

namespace treeclip::platform {
namespace {

// C0 controls and DEL as their control pictures, so a name stays one line
// and cannot drive a terminal.
constexpr char16_t visible(UChar32 c) {
  return c < 0x20    ? static_cast<char16_t>(0x2400 + c)
         : c == 0x7F ? u'\u2421'
                     : static_cast<char16_t>(c);
}

}  // namespace

bool appendDecodedName(std::string_view native, std::u16string& out) {
  const std::size_t start = out.size();
  // Each byte yields at most one UTF-16 unit (four bytes make a surrogate pair).
  out.resize(start + native.size());
  char16_t* dest = out.data() + start;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(native.data());
  const std::size_t length = native.size();
  std::size_t i = 0;
  bool exact = true;
  while (i < length) {
    if (bytes[i] < 0x80) {
      const char16_t shown = visible(bytes[i++]);
      exact &= shown < 0x80;
      *dest++ = shown;
      continue;
    }
    const std::size_t begin = i;
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    // A real U+FFFD takes exactly its three bytes; a replaced sequence
    // ends as soon as it is known to be ill-formed, so never makes EF BF BD.
    if (c == 0xFFFD) exact &= i - begin == 3 && bytes[begin] == 0xEF;
    if (U_IS_BMP(c)) {
      *dest++ = static_cast<char16_t>(c);
    } else {
      *dest++ = U16_LEAD(c);
      *dest++ = U16_TRAIL(c);
    }
  }
  out.resize(static_cast<std::size_t>(dest - out.data()));
  return exact;
}

std::u16string decodeName(std::string_view native) {
  std::u16string text;
  appendDecodedName(native, text);
  return text;
}

void appendUtf8(std::u16string_view text, std::string& out) {
  const std::size_t start = out.size();
  // A unit yields at most three bytes (a pair of units makes four).
  out.resize(start + text.size() * 3);
  auto* dest = reinterpret_cast<std::uint8_t*>(out.data() + start);
  std::size_t written = 0;
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      dest[written++] = static_cast<std::uint8_t>(text[i++]);
      continue;
    }
    UChar32 c;
    U16_NEXT_OR_FFFD(text.data(), i, length, c);
    U8_APPEND_UNSAFE(dest, written, c);
  }
  out.resize(start + written);
}

std::string encodePath(std::u16string_view text) {
  std::string native;
  appendUtf8(text, native);
  return native;
}

}  // namespace treeclip::platform
