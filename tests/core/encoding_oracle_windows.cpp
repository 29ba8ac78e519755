#include <gtest/gtest.h>
#include <windows.h>

#include "encoding_oracle.h"

namespace treeclip::testing {
namespace {

const wchar_t* wide(std::u16string_view text) {
  return reinterpret_cast<const wchar_t*>(text.data());
}

}  // namespace

std::string utf8ByOracle(std::u16string_view text) {
  if (text.empty()) return {};
  std::string bytes(text.size() * 3, '\0');
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide(text), static_cast<int>(text.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr);
  EXPECT_GT(length, 0);
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

std::string utf16LeByOracle(std::u16string_view text) {
  // The system's own form of the text: each unit, low byte first.
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(LOBYTE(unit)));
    bytes.push_back(static_cast<char>(HIBYTE(unit)));
  }
  return bytes;
}

std::optional<std::string> cp932ByOracle(std::u16string_view text) {
  if (text.empty()) return std::string();
  std::string bytes(text.size() * 2, '\0');
  BOOL usedDefault = FALSE;
  const int length =
      ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide(text), static_cast<int>(text.size()),
                            bytes.data(), static_cast<int>(bytes.size()), nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  EXPECT_GT(length, 0);
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

std::u16string fromCp932ByOracle(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::u16string text(bytes.size(), u'\0');
  // No MB_ERR_INVALID_CHARS: Wine refuses with it the single bytes A0 and
  // FD to FF, which it reads as U+F8F0 to U+F8F3 without it; a byte read as
  // the default character shows in the text anyway.
  const int length =
      ::MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()),
                            reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()));
  EXPECT_GT(length, 0);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::u16string_view unitsOracleGivesOtherwise() { return {}; }

}  // namespace treeclip::testing
