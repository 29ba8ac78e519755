#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "platform/case_fold.h"

namespace treeclip::platform {

void appendFolded(std::u16string_view text, std::u16string& out) {
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length;) {
    // ASCII needs no library call, and most names are ASCII: a run of it
    // is folded in one pass over room made once.
    std::size_t end = i;
    while (end < length && text[end] < 0x80) ++end;
    if (end != i) {
      const std::size_t at = out.size();
      out.resize(at + (end - i));
      char16_t* folded = out.data() + at;
      for (; i < end; ++i) {
        const char16_t unit = text[i];
        *folded++ = static_cast<char16_t>(unit + (unit >= u'A' && unit <= u'Z' ? 32 : 0));
      }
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
