/*
 * Loads and saves the search choices as separate registry values, two strings and three numbers.
 * Both directions use the same value names, so a name changed in one must change in the other.
 */
#include "win/settings.h"

#include <windows.h>

namespace treeclip::win {

namespace {

std::wstring readText(const wchar_t* name) {
  // The first call asks for the size in bytes, the second fetches the text.
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, text.data(),
                   &bytes) != ERROR_SUCCESS) {
    return {};
  }
  // The size counts the terminator: "abc" takes 8 bytes, making 4 characters, cut here to 3.
  text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
  return text;
}

bool readFlag(const wchar_t* name) {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  // A value of another type fails here too and reads as false.
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                   &bytes) != ERROR_SUCCESS) {
    return false;
  }
  return value != 0;
}

void writeText(const wchar_t* name, const std::wstring& text) {
  // The terminator is stored with the text, so 5 characters are written as 12 bytes.
  RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void writeFlag(const wchar_t* name, bool flag) {
  const DWORD value = flag ? 1 : 0;
  RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, name, REG_DWORD, &value, sizeof value);
}

}  // namespace

SearchChoices loadChoices() {
  SearchChoices choices;
  choices.include = readText(L"Include");
  choices.exclude = readText(L"Exclude");
  choices.numeric = readFlag(L"Numeric");
  choices.size = readFlag(L"Size");
  choices.modified = readFlag(L"Modified");
  return choices;
}

void saveChoices(const SearchChoices& choices) {
  writeText(L"Include", choices.include);
  writeText(L"Exclude", choices.exclude);
  writeFlag(L"Numeric", choices.numeric);
  writeFlag(L"Size", choices.size);
  writeFlag(L"Modified", choices.modified);
}

}  // namespace treeclip::win
