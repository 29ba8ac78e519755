// The contractions and prefix contexts of an ICU collator: the texts whose
// characters it weighs together, not one by one. Asking walks all of the
// order's data, so callers ask once and keep the answer.
// Any thread, one collator per thread at a time, as ICU allows.
#pragma once

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace treeclip::platform {

// Calls found(start, end, text) for each item until it returns true: a
// range of single code points [start, end] with an empty text, or a text.
// True when found() said so, and also when ICU could not list them, so
// that a caller asking "is this held?" gets the cautious answer.
template <typename Found>
bool anyContraction(const UCollator* collator, Found found) {
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
  bool answer = U_FAILURE(status);
  std::u16string item(64, u'\0');
  const std::int32_t count = uset_getItemCount(contractions);
  for (std::int32_t i = 0; i < count && !answer; ++i) {
    UChar32 start = 0, end = 0;
    UErrorCode itemStatus = U_ZERO_ERROR;
    std::int32_t length = uset_getItem(contractions, i, &start, &end, item.data(),
                                       static_cast<std::int32_t>(item.size()), &itemStatus);
    if (itemStatus == U_BUFFER_OVERFLOW_ERROR) {
      item.resize(static_cast<std::size_t>(length));
      itemStatus = U_ZERO_ERROR;
      length = uset_getItem(contractions, i, &start, &end, item.data(),
                            static_cast<std::int32_t>(item.size()), &itemStatus);
    }
    answer = U_FAILURE(itemStatus) ||
             found(start, end, std::u16string_view(item.data(), static_cast<std::size_t>(length)));
  }
  uset_close(contractions);
  return answer;
}

}  // namespace treeclip::platform
