// Code page 932 from ICU's converter for Windows' table, ibm-943_P15A-2003
// (the converter ICU's aliases give for "windows-31j", "ms932" and
// "windows-932"; ibm-943_P130-1999, the other table ICU calls Shift_JIS,
// writes "¥" U+00A5 and "‾" U+203E as 5C and 7E and "〜" U+301C as 81 60,
// as JIS X 0208 reads them). Fallbacks are turned off and the stop callback
// set, so a unit the table holds only as a best fit is refused rather than
// substituted. ICU also leaves out a default-ignorable character the table
// lacks (U+200B, U+FEFF, ...) without calling the callback: a unit that
// gives no bytes is refused as well.
//
// ICU's table is IBM's code page 943, which parts from Windows' own in a
// few places, where this takes Windows' (Microsoft's table of code page
// 932 and its reading of single bytes; scripts/test-windows compares every
// unit with the system's encoder):
//  - a unit whose bytes read back as another unit (U+F86F as 87 82, which
//    is "№" U+2116) is a one-way mapping, which Windows' encoder without
//    best fits refuses;
//  - IBM trades the controls 1A, 1C and 7F, Windows keeps ASCII's bytes;
//  - Windows reads the single bytes 80, A0, FD, FE and FF as U+0080 and
//    U+F8F0 to U+F8F3, and writes them back, where IBM has none.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/code_page.h"

namespace treeclip::platform {
namespace {

struct WindowsEntry {
  char16_t unit;
  std::uint16_t entry;
};
constexpr WindowsEntry kWindowsOwn[] = {
    {0x001A, 0x1A}, {0x001C, 0x1C}, {0x007F, 0x7F}, {0x0080, 0x80},
    {0xF8F0, 0xA0}, {0xF8F1, 0xFD}, {0xF8F2, 0xFE}, {0xF8F3, 0xFF},
};

struct CloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::unique_ptr<CodePageTable> readTable() {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, CloseConverter> converter(
      ucnv_open("ibm-943_P15A-2003", &status));
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("cannot open the converter for code page 932: ") +
                             u_errorName(status));
  }
  ucnv_setFallback(converter.get(), false);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  auto table = std::make_unique<CodePageTable>();
  for (std::uint32_t unit = 0; unit < table->size(); ++unit) {
    std::uint16_t& entry = (*table)[unit];
    entry = kNotInCodePage;
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const auto source = static_cast<UChar>(unit);
    char bytes[4];
    status = U_ZERO_ERROR;
    // ucnv_fromUChars resets the converter first: each unit stands alone.
    const std::int32_t length =
        ucnv_fromUChars(converter.get(), bytes, sizeof bytes, &source, 1, &status);
    if (U_FAILURE(status) || length < 1 || length > 2) continue;
    UChar back[2];
    const std::int32_t backLength = ucnv_toUChars(converter.get(), back, 2, bytes, length, &status);
    if (U_FAILURE(status) || backLength != 1 || back[0] != source) continue;
    const auto byte = [&](int i) {
      return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]));
    };
    if (length == 1) entry = byte(0);
    if (length == 2) entry = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
  }
  for (const WindowsEntry& own : kWindowsOwn) (*table)[own.unit] = own.entry;
  return table;
}

}  // namespace

const CodePageTable& codePage932() {
  static const std::unique_ptr<CodePageTable> table = readTable();
  return *table;
}

}  // namespace treeclip::platform
