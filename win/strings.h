// The window's texts: the string table of strings.rc in the language of
// the user's interface (Japanese when its primary language is Japanese,
// English otherwise), loaded from that language's block explicitly, never by
// the thread's locale. Load once on the UI thread; a loaded table is read
// from any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace treeclip::win {

enum class Language { Japanese, English };

// The language the window speaks for a LANGID such as
// GetUserDefaultUILanguage() gives.
Language languageFor(LANGID uiLanguage);

// The LANGID of the language's block in the string table.
LANGID tableLanguage(Language language);

// Text id of module's string table in exactly the block of language; nothing
// when that block lacks it.
std::optional<std::wstring> loadString(HMODULE module, UINT id, LANGID language);

class StringTable {
 public:
  // Every text of string_ids.h, from module's block for language.
  StringTable(HMODULE module, Language language);

  Language language() const { return language_; }
  // The text of id; empty for an id outside string_ids.h.
  const std::wstring& operator()(UINT id) const;

 private:
  Language language_;
  std::vector<std::wstring> texts_;
};

// pattern with %1, %2, ... replaced by args in one pass, so an argument
// that itself holds "%2" (a folder's name) is shown as it is.
std::wstring formatText(std::wstring_view pattern, std::initializer_list<std::wstring_view> args);

// The text id of the completion status for count files (the English plural
// forms; Japanese has one).
UINT completionTextId(std::size_t count);

// The text id of the files found so far, as completionTextId.
UINT foundCountTextId(std::size_t count);

// The text id of the box for count lines the encoding cannot hold, as
// completionTextId.
UINT unencodableTextId(std::size_t count);

// A search's final status with, when folders is not zero, how many folders
// it had to leave out.
std::wstring withUnreadableFolders(const StringTable& texts, std::wstring status,
                                   std::size_t folders);

// A final status with, when the search had patterns, how many files they
// left out (zero included).
std::wstring withFilesLeftOut(const StringTable& texts, std::wstring status, bool patternsGiven,
                              std::size_t files);

// count with its digits grouped as the user's locale groups them.
std::wstring groupedDigits(std::size_t count);

// seconds with two decimals, in the decimal separator of the user's locale.
std::wstring decimalSeconds(double seconds);

}  // namespace treeclip::win
