// The text is built piece by piece, whole lines of about kPieceUnits code
// units each, and each piece is encoded and handed on before the next is
// built, so a list of a million paths never stands whole in memory a
// second time. Code page 932 reads the pieces twice: first every line is
// checked, then, only when all of them fit, the bytes are written.
#include "export/encoded_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/code_page.h"
#include "platform/names.h"

namespace treeclip::exporter {

namespace {

constexpr std::array<std::string_view, 4> kNames{"utf-8", "utf-8-bom", "utf-16le", "cp932"};

// Big enough that handing a piece on costs little beside encoding it, small
// enough to stay in the cache between the two (at most 384 KiB of UTF-8).
constexpr std::size_t kPieceUnits = std::size_t{1} << 17;

// Calls piece(units, lineLengths) for consecutive runs of whole lines of
// entries [first, last): the text of the run and the length of each line.
template <class Piece>
void forEachPiece(const ClipTextBuilder& text, std::size_t first, std::size_t last, Piece&& piece) {
  std::u16string units;
  std::vector<std::size_t> lineLengths;
  for (std::size_t at = first; at < last;) {
    lineLengths.clear();
    std::size_t size = 0;
    std::size_t end = at;
    for (; end < last && (end == at || size < kPieceUnits); ++end) {
      lineLengths.push_back(text.length(end, end + 1));
      size += lineLengths.back();
    }
    units.clear();
    text.append(at, end, units);
    piece(std::u16string_view(units), lineLengths);
    at = end;
  }
}

bool fits(const platform::CodePageTable& table, std::u16string_view units) {
  bool missing = false;
  for (const char16_t unit : units) missing |= table[unit] == platform::kNotInCodePage;
  return !missing;
}

std::optional<Unencodable> checkCodePage(const ClipTextBuilder& text, std::size_t first,
                                         std::size_t last, const platform::CodePageTable& table) {
  Unencodable found;
  forEachPiece(text, first, last,
               [&](std::u16string_view units, const std::vector<std::size_t>& lineLengths) {
                 if (fits(table, units)) return;
                 for (const std::size_t length : lineLengths) {
                   const std::u16string_view line = units.substr(0, length);
                   units.remove_prefix(length);
                   if (fits(table, line)) continue;
                   if (found.lines++ == 0) {
                     found.first = line.substr(0, line.size() - text.lineEnd().size());
                   }
                 }
               });
  if (found.lines == 0) return std::nullopt;
  return found;
}

void writeCodePage(const ClipTextBuilder& text, std::size_t first, std::size_t last,
                   const platform::CodePageTable& table,
                   const std::function<void(std::string_view)>& sink) {
  std::string bytes;
  forEachPiece(text, first, last, [&](std::u16string_view units, const auto&) {
    bytes.resize(units.size() * 2);
    char* dest = bytes.data();
    // Both bytes are stored and the end moved by the entry's length, which
    // keeps the loop free of a branch on the length.
    for (const char16_t unit : units) {
      const std::uint16_t entry = table[unit];
      const bool two = entry > 0xFF;
      dest[0] = static_cast<char>(two ? entry >> 8 : entry);
      dest[1] = static_cast<char>(entry);
      dest += two ? 2 : 1;
    }
    sink(std::string_view(bytes.data(), static_cast<std::size_t>(dest - bytes.data())));
  });
}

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
  std::string bytes;
  switch (encoding) {
    case TextEncoding::Utf8Bom:
      sink("\xEF\xBB\xBF");
      [[fallthrough]];
    case TextEncoding::Utf8:
      forEachPiece(text, first, last, [&](std::u16string_view units, const auto&) {
        bytes.resize(units.size() * platform::kMaxUtf8PerUnit);
        const char* end = platform::encodeUtf8(units, bytes.data());
        sink(std::string_view(bytes.data(), static_cast<std::size_t>(end - bytes.data())));
      });
      return std::nullopt;
    case TextEncoding::Utf16Le:
      sink("\xFF\xFE");
      forEachPiece(text, first, last, [&](std::u16string_view units, const auto&) {
        if constexpr (std::endian::native == std::endian::little) {
          sink(std::string_view(reinterpret_cast<const char*>(units.data()), units.size() * 2));
        } else {
          bytes.clear();
          for (const char16_t unit : units) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
          }
          sink(bytes);
        }
      });
      return std::nullopt;
    case TextEncoding::Cp932: {
      const platform::CodePageTable& table = platform::codePage932();
      if (auto unencodable = checkCodePage(text, first, last, table)) return unencodable;
      writeCodePage(text, first, last, table, sink);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace treeclip::exporter
