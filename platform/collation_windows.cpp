// The collator on the system's word sort: LCMapStringEx sort keys with
// NORM_IGNORECASE (and SORT_DIGITSASNUMBERS in number order), which order
// texts as CompareStringEx with the same flags does. Owned by whoever asked for it; instances hold
// no state beyond the locale name, so clones are plain copies.
//
// A key is the system's, with its 0x00 terminator: the system writes no
// 0x00 before it, so no key is a proper prefix of another.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/collation.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {
namespace {

#ifndef SORT_DIGITSASNUMBERS
#define SORT_DIGITSASNUMBERS 0x00000008
#endif

DWORD flagsFor(CollatorOptions options) {
  return LCMAP_SORTKEY | NORM_IGNORECASE | (options.numeric ? SORT_DIGITSASNUMBERS : 0);
}

class WindowsCollator final : public Collator {
 public:
  // localeName: a Windows locale name ("de-DE", "" for the invariant
  // locale); user: the user's locale instead.
  WindowsCollator(std::wstring localeName, bool user, DWORD flags)
      : localeName_(std::move(localeName)), user_(user), flags_(flags) {}

  std::unique_ptr<Collator> clone() const override {
    return std::make_unique<WindowsCollator>(localeName_, user_, flags_);
  }

  std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                      std::size_t capacity) const override {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
      throw std::length_error("text too long for a sort key");
    }
    // The system refuses an empty source of counted length; the empty
    // text's key is that of the terminator alone.
    const wchar_t* source = text.empty() ? L"" : reinterpret_cast<const wchar_t*>(text.data());
    const int sourceLength = text.empty() ? -1 : static_cast<int>(text.size());
    const int room = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    int length = room == 0
                     ? 0
                     : ::LCMapStringEx(locale(), flags_, source, sourceLength,
                                       reinterpret_cast<LPWSTR>(buf), room, nullptr, nullptr, 0);
    if (length == 0) {
      length =
          ::LCMapStringEx(locale(), flags_, source, sourceLength, nullptr, 0, nullptr, nullptr, 0);
      if (length == 0) throw std::bad_alloc();
    }
    return static_cast<std::size_t>(length);
  }

 private:
  LPCWSTR locale() const { return user_ ? LOCALE_NAME_USER_DEFAULT : localeName_.c_str(); }

  std::wstring localeName_;
  bool user_;
  DWORD flags_;
};

// "de_DE.UTF-8" as the system names it: "de-DE"; "", "C" and "POSIX" give
// the invariant locale, the root order's counterpart.
std::wstring windowsLocaleName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  std::wstring result;
  if (name == "C" || name == "POSIX") return result;
  for (const char c : name) result.push_back(c == '_' ? L'-' : static_cast<wchar_t>(c));
  return result;
}

}  // namespace

std::unique_ptr<Collator> Collator::forLocale(std::string_view localeName,
                                              CollatorOptions options) {
  std::wstring name = windowsLocaleName(localeName);
  if (!name.empty() && !::IsValidLocaleName(name.c_str())) {
    throw std::runtime_error("cannot open the collator for \"" + std::string(localeName) +
                             "\": no such locale");
  }
  return std::make_unique<WindowsCollator>(std::move(name), false, flagsFor(options));
}

// The system's user locale is the user's choice on Windows; the POSIX
// variables say nothing there.
std::unique_ptr<Collator> Collator::forUserLocale(std::string* /*fallback*/,
                                                  CollatorOptions options) {
  return std::make_unique<WindowsCollator>(std::wstring(), true, flagsFor(options));
}

}  // namespace treeclip::platform
