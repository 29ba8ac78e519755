// Name decoding for any bytes: no crash, well-formed UTF-16 without any
// control character or line or paragraph separator (by ICU's categories),
// and exactly the text of a plain maximal-subpart decoder, which is itself
// checked against ICU's converter; "exact" only when the text encodes back
// to the same bytes. The way back to UTF-8 is checked on the same bytes
// read as UTF-16 units.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "fuzz/reference.h"
#include "platform/names.h"

namespace treeclip::fuzz {
namespace {

// Characters no name may show as themselves: they would end its line for
// some reader or drive a terminal.
bool hidden(char16_t unit) {
  const auto type = static_cast<UCharCategory>(u_charType(unit));
  return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// ICU's own UTF-8 conversion with U+FFFD substitution.
std::u16string icuConvert(std::string_view bytes, int* substitutions) {
  std::u16string text(bytes.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, substitutions, &status);
  if (U_FAILURE(status)) fail(std::string("u_strFromUTF8WithSub: ") + u_errorName(status));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// That text with the hidden characters mapped by ICU's categories, as a
// second opinion on the reference decoder: C0 controls and DEL as their
// pictures, the others as U+FFFD.
std::u16string icuShown(std::u16string text) {
  for (char16_t& c : text) {
    if (c < 0x20) {
      c = static_cast<char16_t>(0x2400 + c);
    } else if (c == 0x7F) {
      c = u'\u2421';
    } else if (hidden(c)) {
      c = u'\uFFFD';
    }
  }
  return text;
}

void checkDecoding(std::string_view bytes) {
  const std::u16string prefix = u"kept";
  std::u16string out = prefix;
  const bool exact = platform::appendDecodedName(bytes, out);
  if (out.compare(0, prefix.size(), prefix) != 0) {
    fail("appendDecodedName changed the text before it\n  bytes: " + shownBytes(bytes));
  }
  const std::u16string_view decoded = std::u16string_view(out).substr(prefix.size());
  // Look-alike names are told apart by this answer: it must be exactly
  // whether the text gives the bytes back.
  if (exact != (platform::encodePath(decoded) == bytes)) {
    fail(std::string("appendDecodedName says the text is ") + (exact ? "" : "not ") +
         "exact\n  bytes: " + shownBytes(bytes) + "\n  text:  " + shown(decoded));
  }

  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char16_t c = decoded[i];
    if (hidden(c)) {
      fail("control character or separator in the decoded name at " + std::to_string(i) +
           "\n  bytes: " + shownBytes(bytes) + "\n  text:  " + shown(decoded));
    }
    const bool lead = c >= 0xD800 && c <= 0xDBFF;
    const bool trail = c >= 0xDC00 && c <= 0xDFFF;
    const bool pairedLead =
        lead && i + 1 < decoded.size() && decoded[i + 1] >= 0xDC00 && decoded[i + 1] <= 0xDFFF;
    const bool pairedTrail = trail && i > 0 && decoded[i - 1] >= 0xD800 && decoded[i - 1] <= 0xDBFF;
    if ((lead && !pairedLead) || (trail && !pairedTrail)) {
      fail("unpaired surrogate in the decoded name at " + std::to_string(i) +
           "\n  bytes: " + shownBytes(bytes) + "\n  text:  " + shown(decoded));
    }
  }

  std::size_t invalid = 0;
  const std::u16string expected = refDecodeName(bytes, &invalid);
  int icuSubstitutions = 0;
  const std::u16string converted = icuConvert(bytes, &icuSubstitutions);
  const std::u16string icu = icuShown(converted);
  if (icu != expected || static_cast<std::size_t>(icuSubstitutions) != invalid) {
    fail("the reference decoder and ICU disagree\n  bytes: " + shownBytes(bytes) +
         "\n  reference: " + shown(expected) + " (" + std::to_string(invalid) +
         " replaced)\n  ICU:       " + shown(icu) + " (" + std::to_string(icuSubstitutions) +
         " replaced)");
  }
  if (decoded != expected) {
    fail("appendDecodedName\n  bytes:    " + shownBytes(bytes) + "\n  got:      " + shown(decoded) +
         "\n  expected: " + shown(expected));
  }
  if (platform::decodeName(bytes) != decoded) {
    fail("decodeName differs from appendDecodedName\n  bytes: " + shownBytes(bytes));
  }

  // Well-formed and free of hidden characters: must come back byte for byte.
  bool plain = invalid == 0;
  for (const char16_t c : converted) {
    if (hidden(c)) plain = false;
  }
  bool ascii = plain;
  for (const char b : bytes) {
    if (static_cast<std::uint8_t>(b) >= 0x80) ascii = false;
  }
  if (ascii && decoded != std::u16string(bytes.begin(), bytes.end())) {
    fail("printable ASCII did not decode to itself\n  bytes: " + shownBytes(bytes));
  }
  std::string back = "kept";
  platform::appendUtf8(decoded, back);
  const std::string_view encoded = std::string_view(back).substr(4);
  if (plain && encoded != bytes) {
    fail("well-formed UTF-8 without controls did not round-trip\n  bytes: " + shownBytes(bytes) +
         "\n  back:  " + shownBytes(encoded));
  }
  // Decoded text is well-formed, so encoding and decoding again is lossless
  // for every input.
  if (platform::decodeName(encoded) != decoded) {
    fail("decode(encode(decode(bytes))) differs from decode(bytes)\n  bytes: " + shownBytes(bytes));
  }
}

void checkEncoding(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                   (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  }
  std::string out = "kept";
  platform::appendUtf8(units, out);
  const std::string expected = refEncodeUtf8(units);
  if (out != "kept" + expected) {
    fail("appendUtf8\n  text:     " + shown(units) + "\n  got:      " +
         shownBytes(std::string_view(out).substr(4)) + "\n  expected: " + shownBytes(expected));
  }
  if (platform::encodePath(units) != expected) {
    fail("encodePath differs from appendUtf8\n  text: " + shown(units));
  }
}

}  // namespace
}  // namespace treeclip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  treeclip::fuzz::checkDecoding(bytes);
  treeclip::fuzz::checkEncoding(bytes);
  return 0;
}
