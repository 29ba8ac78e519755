#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "platform/case_fold.h"

namespace treeclip::platform {

void appendFolded(std::u16string_view text, std::u16string& out) {
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length;) {
    const char16_t unit = text[i];
    // ASCII needs no library call, and most names are ASCII.
    if (unit < 0x80) {
      out.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit);
      ++i;
      continue;
    }
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    const UChar32 folded = U_IS_SURROGATE(c) ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (U_IS_BMP(folded)) {
      out.push_back(static_cast<char16_t>(folded));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(folded)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(folded)));
    }
  }
}

}  // namespace treeclip::platform
