#include "export/encoded_text.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/names.h"

namespace treeclip::exporter {

namespace {
constexpr std::array<std::string_view, 4> kNames{"utf-8", "utf-8-bom", "utf-16le", "cp932"};
}  // namespace

std::optional<TextEncoding> encodingNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<TextEncoding>(i);
  }
  return std::nullopt;
}

std::string_view nameOf(TextEncoding encoding) {
  return kNames[static_cast<std::size_t>(encoding)];
}

std::optional<Unencodable> writeEncoded(const ClipTextBuilder& text, std::size_t first,
                                        std::size_t last, TextEncoding encoding,
                                        const std::function<void(std::string_view)>& sink) {
  // Placeholder until the encoders land: UTF-8 only.
  if (encoding != TextEncoding::Utf8 && encoding != TextEncoding::Utf8Bom) {
    throw std::logic_error("encoding not built yet");
  }
  if (encoding == TextEncoding::Utf8Bom) sink("\xEF\xBB\xBF");
  std::u16string slice;
  for (std::size_t at = first; at < last; at += 4096) {
    slice.clear();
    text.append(at, std::min(last, at + 4096), slice);
    std::string bytes;
    platform::appendUtf8(slice, bytes);
    sink(bytes);
  }
  return std::nullopt;
}

}  // namespace treeclip::exporter
