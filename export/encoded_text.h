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

// Utf8Bom begins with EF BB BF, Utf16Le with FF FE; the others have no
// byte-order mark. Cp932 is Windows' own table of the code page
// (platform/code_page.h), without its best fits. An unpaired surrogate (a
// Windows name may hold one) is U+FFFD in UTF-8, as in all the program's
// UTF-8 output, is kept as it is in UTF-16 LE, and cannot be written in
// code page 932.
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
// character is ever replaced. Exceptions of sink pass through, and so does
// std::runtime_error when the system has no table of code page 932.
std::optional<Unencodable> writeEncoded(const ClipTextBuilder& text, std::size_t first,
                                        std::size_t last, TextEncoding encoding,
                                        const std::function<void(std::string_view)>& sink);

}  // namespace treeclip::exporter
