/*
 * Turns string table resources and numbers into the text the window shows. A StringTable is filled
 * once, by running loadString over the whole id range, and after that lookups only read memory.
 * The completionTextId family picks a singular or plural id from a count, and formatText puts the
 * arguments into the pattern found under such an id. The functions that extend a status chain
 * these steps and append the result to the text they are given. Numbers on their own follow the
 * user's locale, which can differ from the language of the table.
 */
#include "win/strings.h"

#include <algorithm>
#include <string>

#include "win/string_ids.h"
#include "win/text.h"

namespace treeclip::win {

Language languageFor(LANGID uiLanguage) {
  // Only the primary language is compared, so the region part of the id has no influence.
  return PRIMARYLANGID(uiLanguage) == LANG_JAPANESE ? Language::Japanese : Language::English;
}

LANGID tableLanguage(Language language) {
  return language == Language::Japanese ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                                        : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// A string table is stored in blocks of sixteen counted strings; block n
// holds the ids 16 (n - 1) to 16 n - 1.
std::optional<std::wstring> loadString(HMODULE module, UINT id, LANGID language) {
  // The block number is the resource name: id 35 is in block 35 / 16 + 1 = 3, at index 35 % 16 =
  // 3.
  HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  const auto* at = static_cast<const wchar_t*>(loaded ? LockResource(loaded) : nullptr);
  if (at == nullptr) return std::nullopt;
  const DWORD size = SizeofResource(module, found) / sizeof(wchar_t);
  const wchar_t* const end = at + size;
  for (UINT index = 0; index < 16 && at < end; ++index) {
    // Each entry is a length followed by that many characters, with no terminator, so the earlier
    // entries must be walked to reach the wanted one.
    const std::size_t length = static_cast<std::size_t>(*at++);
    // A length running past the resource ends the search before anything beyond it is read.
    if (length > static_cast<std::size_t>(end - at)) return std::nullopt;
    if (index == id % 16) {
      if (length == 0) return std::nullopt;  // no text by this id in the block
      return std::wstring(at, length);
    }
    at += length;
  }
  return std::nullopt;
}

StringTable::StringTable(HMODULE module, Language language) : language_(language) {
  for (UINT id = IDS_FIRST; id <= IDS_LAST; ++id) {
    // A missing text is stored as an empty string, not skipped, because lookup relies on position:
    // the text of id sits at id - IDS_FIRST.
    texts_.push_back(loadString(module, id, tableLanguage(language)).value_or(std::wstring()));
  }
}

const std::wstring& StringTable::operator()(UINT id) const {
  // Static, so the returned reference stays valid after the call.
  static const std::wstring none;
  if (id < IDS_FIRST || id > IDS_LAST) return none;
  return texts_[id - IDS_FIRST];
}

std::wstring formatText(std::wstring_view pattern, std::initializer_list<std::wstring_view> args) {
  std::wstring out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const wchar_t c = pattern[i];
    // Just one digit is read, so "%12" is the first argument followed by "2". A placeholder
    // without a matching argument is copied unchanged.
    if (c == L'%' && i + 1 < pattern.size() && pattern[i + 1] >= L'1' && pattern[i + 1] <= L'9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - L'1');
      if (index < args.size()) {
        out += *(args.begin() + index);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

UINT completionTextId(std::size_t count) {
  return count == 1 ? IDS_STATUS_COMPLETE_ONE : IDS_STATUS_COMPLETE_OTHER;
}

UINT foundCountTextId(std::size_t count) {
  return count == 1 ? IDS_FOUND_COUNT_ONE : IDS_FOUND_COUNT_OTHER;
}

UINT unencodableTextId(std::size_t count) {
  return count == 1 ? IDS_UNENCODABLE_ONE : IDS_UNENCODABLE_OTHER;
}

std::wstring withUnreadableFolders(const StringTable& texts, std::wstring status,
                                   std::size_t folders) {
  if (folders == 0) return status;
  const UINT id = folders == 1 ? IDS_UNREADABLE_ONE : IDS_UNREADABLE_OTHER;
  // The temporary number string lives until the end of this full expression, which covers the view
  // formatText takes of it.
  return status + formatText(texts(id), {std::to_wstring(folders)});
}

std::wstring withFilesLeftOut(const StringTable& texts, std::wstring status, bool patternsGiven,
                              std::size_t files) {
  if (!patternsGiven) return status;
  const UINT id = files == 1 ? IDS_LEFT_OUT_ONE : IDS_LEFT_OUT_OTHER;
  // Zero files takes the plural text.
  return status + formatText(texts(id), {std::to_wstring(files)});
}

std::wstring groupedDigits(std::size_t count) {
  const std::wstring digits = std::to_wstring(count);
  // The user's grouping and separator, but no decimals: the number is whole.
  wchar_t separator[8] = L",";
  wchar_t grouping[16] = L"3;0";
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SGROUPING, grouping, 16);
  // "3;2;0" is the NUMBERFMT grouping 32; a last group other than 0
  // repeats no further, which NUMBERFMT writes as a trailing 0.
  UINT groups = 0;
  std::wstring_view rule(grouping);
  for (const wchar_t c : rule) {
    if (c >= L'0' && c <= L'9') groups = groups * 10 + static_cast<UINT>(c - L'0');
  }
  // "3;0" collects 30 and becomes 3, which repeats; a plain "3" becomes 30, which groups once.
  if (rule.size() >= 2 && rule.substr(rule.size() - 2) == L";0")
    groups /= 10;
  else
    groups *= 10;
  NUMBERFMTW format{};
  format.NumDigits = 0;
  format.LeadingZero = 1;  // zero is "0", not nothing
  format.Grouping = groups;
  wchar_t decimal[] = L".";
  format.lpDecimalSep = decimal;
  format.lpThousandSep = separator;
  format.NegativeOrder = 1;
  wchar_t out[64];
  // On failure the ungrouped digits are returned.
  if (GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, digits.c_str(), &format, out, 64) <= 0) {
    return digits;
  }
  return out;
}

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures; the second fills a string of exactly that length.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

std::wstring decimalSeconds(double seconds) {
  wchar_t separator[8] = L".";
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  // Rounding to whole hundredths first lets a carry reach the seconds: 1.999 gives 200, shown as 2
  // and 00.
  const auto hundredths = static_cast<unsigned long long>(seconds * 100 + 0.5);
  std::wstring fraction = std::to_wstring(hundredths % 100);
  // Keeps the leading zero: 5 hundredths must read "05", not "5".
  if (fraction.size() < 2) fraction.insert(0, 1, L'0');
  return std::to_wstring(hundredths / 100) + separator + fraction;
}

}  // namespace treeclip::win
