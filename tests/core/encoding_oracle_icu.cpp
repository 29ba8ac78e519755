/*
 * Converts whole texts between UTF-16 and bytes with ICU, giving tests a result to compare others
 * with. Each call opens a converter of its own and closes it on return, so calls share no state.
 * The two UTF encoders substitute what is malformed, while encoding to code page 932 stops and
 * returns nothing.
 */
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "encoding_oracle.h"

namespace treeclip::testing {
namespace {

struct CloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// stop: refuse what the table does not hold instead of substituting.
Converter open(const char* name, bool stop) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  EXPECT_TRUE(U_SUCCESS(status)) << name << ": " << u_errorName(status);
  if (stop) {
    // Fallbacks are one-way mappings: with them on, a character could be encoded that does not
    // decode back to itself.
    ucnv_setFallback(converter.get(), false);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
  }
  return converter;
}

std::optional<std::string> encode(const char* name, bool stop, std::u16string_view text) {
  const Converter converter = open(name, stop);
  // UTF-8 takes at most three bytes a unit and UTF-16 two, so this cannot overflow; five units get
  // 24 bytes.
  std::string bytes(text.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length =
      ucnv_fromUChars(converter.get(), bytes.data(), static_cast<std::int32_t>(bytes.size()),
                      text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

}  // namespace

std::string utf8ByOracle(std::u16string_view text) { return encode("UTF-8", false, text).value(); }

// Under this name ICU writes no byte-order mark; a surrogate alone becomes U+FFFD.
std::string utf16LeByOracle(std::u16string_view text) {
  return encode("UTF-16LE", false, text).value();
}

std::optional<std::string> cp932ByOracle(std::u16string_view text) {
  // ICU leaves out a default-ignorable character its table lacks (U+200B,
  // U+FEFF, ...) without calling the callback: the offsets of the bytes
  // show each unit that gave none, a substitution by nothing.
  const Converter converter = open("windows-31j", true);
  std::string bytes(text.size() * 2, '\0');
  std::vector<std::int32_t> offsets(bytes.size());
  char* target = bytes.data();
  const UChar* source = text.data();
  UErrorCode status = U_ZERO_ERROR;
  // The flush argument, true, marks the text as complete, so a high surrogate at its end is an
  // error instead of being held for more input.
  ucnv_fromUnicode(converter.get(), &target, bytes.data() + bytes.size(), &source,
                   text.data() + text.size(), offsets.data(), true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(target - bytes.data()));
  std::vector<bool> written(text.size());
  // For a, U+200B, b the offsets are 0 and 2: unit 1 stays unmarked and the text is refused.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    written[static_cast<std::size_t>(offsets[i])] = true;
  if (std::find(written.begin(), written.end(), false) != written.end()) return std::nullopt;
  return bytes;
}

std::u16string fromCp932ByOracle(std::string_view bytes) {
  // Stopping applies to encoding only; here malformed bytes still decode to a substitute.
  const Converter converter = open("windows-31j", true);
  // No byte gives more than one unit; the extra one leaves room for ICU's terminator.
  std::u16string text(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length =
      ucnv_toUChars(converter.get(), text.data(), static_cast<std::int32_t>(text.size()),
                    bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::u16string_view unitsOracleGivesOtherwise() {
  return u"\u001A\u001C\u007F\u0080\uF86F\uF8F0\uF8F1\uF8F2\uF8F3";
}

}  // namespace treeclip::testing
