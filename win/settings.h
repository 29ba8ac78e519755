// The search choices the window keeps between runs: the two pattern fields
// and the three check boxes, in the user's registry under
// HKCU\Software\treeclip. A value that cannot be read is its default and a
// write that fails is let go: the window works the same without them. UI
// thread.
#pragma once

#include <string>

namespace treeclip::win {

struct SearchChoices {
  std::wstring include;
  std::wstring exclude;
  bool numeric = false;
  bool size = false;
  bool modified = false;
  bool operator==(const SearchChoices&) const = default;
};

// The registry key below HKEY_CURRENT_USER.
inline constexpr wchar_t kSettingsKey[] = L"Software\\treeclip";

SearchChoices loadChoices();
void saveChoices(const SearchChoices& choices);

}  // namespace treeclip::win
