// UTF-8 names to UTF-16 text and back, on ICU's code-point macros (which
// replace each maximal ill-formed subpart with one U+FFFD, as
// u_strFromUTF8WithSub does). The loops are written out rather than calling
// the ICU string functions because names are decoded once per file of the
// tree and are nearly always ASCII: the ASCII path is a byte copy plus the
// control check, and decoding and control mapping happen in one pass.
//
// Both directions take eight bytes (four units) at a time while they are
// printable ASCII, and handle the two- and three-byte sequences of accented
// letters, kana and kanji without ICU's general macros, the common cases of
// a tree's names (bench/README.md has the figures).
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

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

// C1 controls (U+009B opens a terminal sequence, U+0085 ends a line for
// many readers) and the line and paragraph separators. No picture stands
// for them; U+FFFD, as for invalid bytes, keeps one mark for "not the
// name's own text", and the name is flagged not exact, so look-alikes
// stay apart.
constexpr bool shownAsReplacement(UChar32 c) {
  return (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes that are all printable ASCII (0x20 to 0x7E): no high bit, and
// no byte that +0x60 leaves below 0x80 (a control) or +0x01 lifts to it
// (DEL). No byte below 0x80 carries into its neighbour in either sum.
bool printableAscii8(std::uint64_t word) {
  return (word & kHighBits) == 0 && ((word + 0x6060606060606060ULL) & kHighBits) == kHighBits &&
         ((word + 0x0101010101010101ULL) & kHighBits) == 0;
}

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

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
    if (length - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if (printableAscii8(word)) {
        for (int k = 0; k < 8; ++k) dest[k] = bytes[i + k];
        dest += 8;
        i += 8;
        continue;
      }
    }
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      const char16_t shown = visible(lead);
      ++i;
      exact &= shown < 0x80;
      *dest++ = shown;
      continue;
    }
    // C2-DF: any continuation byte follows. E1-EC, EE, EF: any two (E0 and
    // ED restrict the second byte, which the macro checks). Neither can be
    // an ill-formed sequence; the characters shown as U+FFFD are looked for
    // only behind their own lead bytes, C2 and E2, so kana and kanji pay one
    // comparison.
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < length && isContinuation(bytes[i + 1])) {
      auto c = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
      if (lead == 0xC2 && shownAsReplacement(c)) [[unlikely]] {
        c = u'\uFFFD';
        exact = false;
      }
      *dest++ = c;
      i += 2;
      continue;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 2 < length &&
        isContinuation(bytes[i + 1]) && isContinuation(bytes[i + 2])) {
      auto c = static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                     (bytes[i + 2] & 0x3F));
      if (lead == 0xE2 && shownAsReplacement(c)) [[unlikely]] {
        c = u'\uFFFD';
        exact = false;
      }
      *dest++ = c;
      i += 3;
      continue;
    }
    const std::size_t begin = i;
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    // A real U+FFFD takes exactly its three bytes; a replaced sequence
    // ends as soon as it is known to be ill-formed, so never makes EF BF BD.
    if (c == 0xFFFD) exact &= i - begin == 3 && bytes[begin] == 0xEF;
    if (shownAsReplacement(c)) {
      exact = false;
      c = 0xFFFD;
    }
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

char* encodeUtf8(std::u16string_view text, char* out) {
  auto* dest = reinterpret_cast<std::uint8_t*>(out);
  std::size_t written = 0;
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    if (length - i >= 4) {
      std::uint64_t units;
      std::memcpy(&units, text.data() + i, 8);
      if ((units & 0xFF80FF80FF80FF80ULL) == 0) {
        for (int k = 0; k < 4; ++k) dest[written + k] = static_cast<std::uint8_t>(text[i + k]);
        written += 4;
        i += 4;
        continue;
      }
    }
    const char16_t unit = text[i];
    if (unit < 0x80) {
      dest[written++] = static_cast<std::uint8_t>(unit);
      ++i;
      continue;
    }
    // Kana and kanji: three bytes, no surrogate to pair.
    if (unit >= 0x800 && !U16_IS_SURROGATE(unit)) {
      dest[written++] = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
      dest[written++] = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
      dest[written++] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
      ++i;
      continue;
    }
    UChar32 c;
    U16_NEXT_OR_FFFD(text.data(), i, length, c);
    U8_APPEND_UNSAFE(dest, written, c);
  }
  return out + written;
}

void appendUtf8(std::u16string_view text, std::string& out) {
  const std::size_t start = out.size();
  // A unit yields at most three bytes (a pair of units makes four).
  out.resize(start + text.size() * kMaxUtf8PerUnit);
  char* const end = encodeUtf8(text, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string encodePath(std::u16string_view text) {
  std::string native;
  appendUtf8(text, native);
  return native;
}

}  // namespace treeclip::platform
