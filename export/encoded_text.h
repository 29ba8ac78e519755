// The list's text as the bytes of a file: the lines ClipTextBuilder gives,
// in one of the encodings a reader of the file may need, with its
// byte-order mark. Pure but for code page 932, whose table is the
// system's (platform/code_page.h); any thread that may read the list.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "export/clip_text.h"

namespace treeclip::exporter {

// Utf16Le and Utf8Bom begin with a byte-order mark, the others do not.
enum class TextEncoding { Utf8 = 0, Utf8Bom = 1, Utf16Le = 2, Cp932 = 3 };

// The names treeclip-cli takes for --encoding: "utf-8", "utf-8-bom",
// "utf-16le", "cp932".
std::optional<TextEncoding> encodingNamed(std::string_view name);
std::string_view nameOf(TextEncoding encoding);

// Lines the encoding cannot hold: how many, and the first of them (its text
// as the line would read, without the line end).
struct Unencodable {
  std::size_t lines = 0;
  std::u16string first;
};

// Writes the byte-order mark and the lines of entries [first, last) to
// sink, in pieces of a bounded size. When the encoding cannot hold every
// line, sink is never called and what it cannot hold is returned; no
// character is ever replaced. Exceptions of sink pass through.
std::optional<Unencodable> writeEncoded(const ClipTextBuilder& text, std::size_t first,
                                        std::size_t last, TextEncoding encoding,
                                        const std::function<void(std::string_view)>& sink);

}  // namespace treeclip::exporter
