// What the fuzz targets share: turning fuzzer bytes into path text, and
// reporting a difference so that libFuzzer keeps the input. Header only; each
// fuzz process is single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace treeclip::fuzz {

// Printable ASCII stands for itself, so seed files are plain text. A byte
// 0xF0..0xFF takes the next two bytes as one raw UTF-16 unit (surrogates,
// NUL, anything). Every other byte becomes one of the pieces given, which
// bias mutations towards what the target cares about.
inline std::u16string textFromBytes(std::string_view bytes,
                                    std::span<const std::u16string_view> pieces) {
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b >= 0x20 && b <= 0x7E) {
      text += static_cast<char16_t>(b);
    } else if (b >= 0xF0) {
      if (i + 2 >= bytes.size()) break;
      const auto low = static_cast<std::uint8_t>(bytes[i + 1]);
      const auto high = static_cast<std::uint8_t>(bytes[i + 2]);
      text += static_cast<char16_t>(low | (high << 8));
      i += 2;
    } else {
      text += pieces[b % pieces.size()];
    }
  }
  return text;
}

// Path text: the other bytes become the characters the path rules care
// about, so separators, colons and dots are common in mutations.
inline std::u16string pathFromBytes(std::string_view bytes) {
  static constexpr std::u16string_view kBiased[8] = {u"\\", u"/",  u":", u"a",
                                                     u".",  u"\\", u"/", u"b"};
  return textFromBytes(bytes, kBiased);
}

// Printable ASCII as is, everything else as \u{XXXX}, so a report can be read
// and pasted into a test.
inline std::string shown(std::u16string_view text) {
  std::string out = "\"";
  for (const char16_t c : text) {
    if (c >= 0x20 && c <= 0x7E && c != u'\\' && c != u'"') {
      out += static_cast<char>(c);
    } else if (c == u'\\') {
      out += "\\\\";
    } else if (c == u'"') {
      out += "\\\"";
    } else {
      char unit[16];
      std::snprintf(unit, sizeof unit, "\\u{%04X}", static_cast<unsigned>(c));
      out += unit;
    }
  }
  return out + "\"";
}

inline std::string shownBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

// A difference is a finding: say what differs and abort, which libFuzzer
// treats as a crash and saves the input for.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "\n==== treeclip fuzz difference ====\n%s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace treeclip::fuzz
