#include <windows.h>

#include <cstddef>

#include "platform/case_fold.h"

namespace treeclip::platform {

void appendFolded(std::u16string_view text, std::u16string& out) {
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length;) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      out.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit);
      ++i;
      continue;
    }
    // A run of non-ASCII units goes in one call; lower case keeps the
    // length of every letter, so a run whose length changes is kept as it is.
    std::size_t end = i;
    while (end < length && text[end] >= 0x80) ++end;
    const int count = static_cast<int>(end - i);
    const std::size_t at = out.size();
    out.resize(at + (end - i));
    const int made =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING,
                        reinterpret_cast<const wchar_t*>(text.data() + i), count,
                        reinterpret_cast<wchar_t*>(out.data() + at), count, nullptr, nullptr, 0);
    if (made != count) {
      // Kept as it was: the system refused, or the length changed.
      out.resize(at);
      out.append(text.substr(i, end - i));
    }
    i = end;
  }
}

}  // namespace treeclip::platform
