// Code page 932 from the system: WideCharToMultiByte with
// WC_NO_BEST_FIT_CHARS, whose refusal (the default character used) marks a
// unit the code page holds only as a best fit, or not at all.
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/code_page.h"

namespace treeclip::platform {
namespace {

std::unique_ptr<CodePageTable> readTable() {
  if (!::IsValidCodePage(932)) {
    throw std::runtime_error("cannot open the converter for code page 932: not installed");
  }
  auto table = std::make_unique<CodePageTable>();
  for (std::uint32_t unit = 0; unit < table->size(); ++unit) {
    std::uint16_t& entry = (*table)[unit];
    entry = kNotInCodePage;
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const auto source = static_cast<wchar_t>(unit);
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int length = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &source, 1, bytes,
                                             sizeof bytes, nullptr, &usedDefault);
    if (usedDefault) continue;
    const auto byte = [&](int i) {
      return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]));
    };
    if (length == 1) entry = byte(0);
    if (length == 2) entry = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
  }
  return table;
}

}  // namespace

const CodePageTable& codePage932() {
  static const std::unique_ptr<CodePageTable> table = readTable();
  return *table;
}

}  // namespace treeclip::platform
