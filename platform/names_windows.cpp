// Windows names: UTF-16 code units, carried as WTF-8 (platform/wide_windows.h).
// The loops are written out, as on POSIX, because names are decoded once per
// file of the tree and are nearly always ASCII: that path is a byte copy
// plus the control check.
#include "platform/names.h"
#include "platform/wide_windows.h"

#include <cstdint>
#include <cstring>

namespace treeclip::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

constexpr char16_t visible(char32_t c) {
  return c < 0x20    ? static_cast<char16_t>(0x2400 + c)
         : c == 0x7F ? u'\u2421'
                     : static_cast<char16_t>(c);
}

constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// C1 controls and the line and paragraph separators, which Windows allows
// in names: shown as U+FFFD, as on POSIX (platform/names_posix.cpp says why).
constexpr bool shownAsReplacement(char32_t c) {
  return (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// One code point from bytes[i], WTF-8: surrogates (ED A0..BF xx) are
// accepted and returned as such. A maximal ill-formed subpart gives one
// U+FFFD with *valid false, as ICU's and the POSIX build's decoding do.
char32_t next(const std::uint8_t* bytes, std::size_t& i, std::size_t length, bool* valid) {
  const std::uint8_t lead = bytes[i++];
  *valid = true;
  if (lead < 0x80) return lead;
  std::size_t trail = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    c = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    c = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *valid = false;
    return kReplacement;
  }
  for (std::size_t k = 0; k < trail; ++k) {
    if (i >= length || bytes[i] < low || bytes[i] > high) {
      *valid = false;
      return kReplacement;
    }
    c = (c << 6) | (bytes[i++] & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

template <typename Unit>
void appendUnits(char32_t c, std::basic_string<Unit>& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<Unit>(c));
  } else {
    out.push_back(static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

void appendBytes(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 units to bytes; an unpaired surrogate is written as itself (WTF-8)
// when keepUnpaired, as U+FFFD (UTF-8) otherwise.
template <typename Unit>
void appendFromUnits(std::basic_string_view<Unit> units, bool keepUnpaired, std::string& out) {
  out.reserve(out.size() + units.size());
  const std::size_t length = units.size();
  for (std::size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(units[i]));
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      const auto trail = static_cast<char32_t>(static_cast<std::uint16_t>(units[i + 1]));
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        appendBytes(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00), out);
        ++i;
        continue;
      }
    }
    appendBytes(isSurrogate(unit) && !keepUnpaired ? kReplacement : unit, out);
  }
}

}  // namespace

bool appendDecodedName(std::string_view native, std::u16string& out) {
  out.reserve(out.size() + native.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(native.data());
  const std::size_t length = native.size();
  std::size_t i = 0;
  bool exact = true;
  while (i < length) {
    if (bytes[i] < 0x80) {
      const char16_t shown = visible(bytes[i++]);
      exact &= shown < 0x80;
      out.push_back(shown);
      continue;
    }
    bool valid = true;
    const char32_t c = next(bytes, i, length, &valid);
    if (!valid || isSurrogate(c) || shownAsReplacement(c)) {
      exact = false;
      out.push_back(u'\uFFFD');
    } else {
      appendUnits(c, out);
    }
  }
  return exact;
}

std::u16string decodeName(std::string_view native) {
  std::u16string text;
  appendDecodedName(native, text);
  return text;
}

void appendUtf8(std::u16string_view text, std::string& out) { appendFromUnits(text, false, out); }

char* encodeUtf8(std::u16string_view text, char* dest) {
  // Through a string: short names stay in its own buffer, and the Windows
  // build's output is not where its time goes.
  std::string bytes;
  appendFromUnits(text, false, bytes);
  std::memcpy(dest, bytes.data(), bytes.size());
  return dest + bytes.size();
}

std::string encodePath(std::u16string_view text) {
  std::string native;
  appendFromUnits(text, true, native);
  return native;
}

std::wstring wideFromNative(std::string_view native) {
  std::wstring units;
  units.reserve(native.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(native.data());
  const std::size_t length = native.size();
  std::size_t i = 0;
  while (i < length) {
    bool valid = true;
    appendUnits(next(bytes, i, length, &valid), units);
  }
  return units;
}

void appendNative(std::wstring_view units, std::string& out) { appendFromUnits(units, true, out); }

std::string nativeFromWide(std::wstring_view units) {
  std::string native;
  appendNative(units, native);
  return native;
}

}  // namespace treeclip::platform
