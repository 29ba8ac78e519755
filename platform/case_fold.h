// Letter case folded away for matching names, as the sort ignores it: one
// code point in, one out (simple folding, so a pattern's "?" stands for one
// character in the name as in its folded form). ICU's simple case folding on
// POSIX (case_fold_icu.cpp), the system's linguistic lower case on Windows
// (case_fold_windows.cpp). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace treeclip::platform {

// Appends text with every letter folded to out. Surrogate pairs are folded
// as the code point they make; a lone surrogate is kept as it is.
void appendFolded(std::u16string_view text, std::u16string& out);

}  // namespace treeclip::platform
