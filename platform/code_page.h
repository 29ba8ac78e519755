// Code page 932 as Windows' own encoder writes it (WideCharToMultiByte with
// WC_NO_BEST_FIT_CHARS): what each UTF-16 code unit becomes, or that the
// code page has no place for it. Best fits ("〜" U+301C for "～", "−"
// U+2212 for "－", "¥" U+00A5 for "\") are not mappings: a text holding
// them cannot be written, so nothing is ever substituted.
//
// The mapping is the system's converter's (on Windows its own; on POSIX
// ICU's, taken as Windows' where the IBM table in it parts from Windows':
// code_page_icu.cpp says where); it is read once into a table of every
// code unit because export/ checks each line of a list of a million paths
// before writing any byte, and counts the lines it cannot hold: a lookup
// per unit makes that a fraction of a second, where a call into the
// converter per line would not be. Reading the table one unit at a time
// gives what converting a whole text gives, the code page mapping no
// sequence of characters to bytes of its own (the test
// CodePage932.EveryUnitAsTheSystemConvertsWholeTexts checks that).
// Surrogates have no entry: no character beyond the BMP is in the code
// page.
//
// The table is built on the first call, on whichever thread makes it, and
// is read-only afterwards: any thread.
#pragma once

#include <array>
#include <cstdint>

namespace treeclip::platform {

// One entry per code unit: a single byte as its value (0x00 to 0xFF), two
// bytes as lead << 8 | trail (the lead byte is 0x81 or above, so the value
// is above 0xFF), or kNotInCodePage.
using CodePageTable = std::array<std::uint16_t, 0x10000>;
inline constexpr std::uint16_t kNotInCodePage = 0xFFFF;

// Throws std::runtime_error when the system has no converter for the code
// page; the next call tries again.
const CodePageTable& codePage932();

}  // namespace treeclip::platform
