// The sort's cheaper keys against whole ICU keys, for any texts, in the C,
// German, Japanese, Swedish and Turkish orders: a primary key is exactly the
// first level of the whole key; where the collator says keys join after a
// folder's last character, the key of folder + name is the two keys joined;
// and ResultList::sort, which keys folders and names apart and takes whole
// keys only for ties, gives the order of whole keys of whole paths (ties by
// code units), on one thread and on three.
//
// Input: byte 0 picks the locale (its value % 5), the rest is paths split at
// "\n". Printable ASCII stands for itself, a byte 0xF0..0xFF takes the next
// two as one raw UTF-16 unit, and every other byte becomes one of the pieces
// the orders treat specially (accents precomposed and decomposed, kana and
// their marks, dotted and dotless i, ignorables, separators).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_list.h"
#include "paths/path_rules.h"
#include "platform/collation.h"
#include "scan/result_list.h"

namespace treeclip::fuzz {
namespace {

constexpr std::size_t kMaxPaths = 128;

constexpr const char* kLocales[5] = {"C", "de_DE.UTF-8", "ja_JP.UTF-8", "sv_SE.UTF-8",
                                     "tr_TR.UTF-8"};

// Fuzzer bytes as names: the other bytes become the characters and
// sequences whose keys are hard to get right.
std::u16string textFromBytes(std::string_view bytes) {
  static constexpr std::u16string_view kPieces[] = {
      u"/",      u"/",      u"-",      u"'",      u"\u00E9", u"e\u0301", u"\u0301", u"\u0308",
      u"\u00E4", u"\u00F6", u"\u00E5", u"\u00DF", u"\u0131", u"\u0130",  u"\u3042", u"\u30A2",
      u"\uFF71", u"\u30FC", u"\u3099", u"\u304B", u"\u6F22", u"\u00AD",  u"ch",     u"A",
      u"a",      u"0",      u".",      u" ",      u"\uFFFD", u"\u2400",  u"\u0E40", u"\uFFFE"};
  return fuzz::textFromBytes(bytes, kPieces);
}

// A collator that asks for more room twice throws out of primaryKeyInto,
// which libFuzzer reports like any other failure. Its first guess of room
// nearly always fits, so a short room is tried here too: it must ask for
// at least the key's length.
std::vector<std::uint8_t> primaryKeyOf(const platform::Collator& collator,
                                       std::u16string_view text) {
  std::vector<std::uint8_t> key;
  const std::size_t length = platform::primaryKeyInto(collator, text, key);
  if (length > 0) {
    std::vector<std::uint8_t> shortRoom(length - 1);
    if (collator.primaryKey(text, shortRoom.data(), shortRoom.size()) < length) {
      fail("primaryKey asks for too little room: " + shown(text));
    }
  }
  return key;
}

struct Locale {
  std::unique_ptr<platform::Collator> collator;
  std::map<char16_t, bool> joins;  // the collator's answers, which take it a while

  bool joinsAfter(char16_t last) {
    const auto found = joins.find(last);
    if (found != joins.end()) return found->second;
    return joins[last] = collator->primaryKeysJoinAfter(last);
  }
};

Locale& localeFor(std::uint8_t selector) {
  static Locale locales[std::size(kLocales)];
  Locale& locale = locales[selector % std::size(kLocales)];
  if (locale.collator == nullptr) {
    locale.collator = platform::Collator::forLocale(kLocales[selector % std::size(kLocales)]);
  }
  return locale;
}

void checkKeys(Locale& locale, std::u16string_view path) {
  const platform::Collator& collator = *locale.collator;
  const auto whole = collator.sortKey(path);
  const auto primary = primaryKeyOf(collator, path);
  const auto separator = std::find(whole.begin(), whole.end(), std::uint8_t{0x01});
  if (!std::equal(primary.begin(), primary.end(), whole.begin(), separator)) {
    fail("the primary key is not the first level of the whole key: " + shown(path));
  }
  const std::size_t folderLength = paths::folderPartLength(path, paths::PathStyle::Posix);
  if (folderLength == 0 || !locale.joinsAfter(path[folderLength - 1])) return;
  auto joined = primaryKeyOf(collator, path.substr(0, folderLength));
  const auto nameKey = primaryKeyOf(collator, path.substr(folderLength));
  joined.insert(joined.end(), nameKey.begin(), nameKey.end());
  if (joined != primary) {
    fail("keys of folder and name do not join to the key of the path: " + shown(path));
  }
}

void checkSort(const platform::Collator& collator, const std::vector<std::u16string>& paths) {
  std::vector<std::pair<std::vector<std::uint8_t>, std::u16string>> keyed;
  for (const auto& path : paths) keyed.emplace_back(collator.sortKey(path), path);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const int byKey = platform::compareSortKeys(a.first, b.first);
    return byKey != 0 ? byKey < 0 : a.second < b.second;
  });
  for (unsigned threads : {1u, 3u}) {
    scan::ResultList list(paths::PathStyle::Posix);
    for (const auto& path : paths) addPath(list, path);
    list.sort(collator, nullptr, threads);
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      if (list.at(i) != keyed[i].second) {
        fail("the sort differs from whole keys at " + std::to_string(i) + " on " +
             std::to_string(threads) + " threads: " + shown(list.at(i)) + " where " +
             shown(keyed[i].second) + " belongs");
      }
    }
  }
}

}  // namespace
}  // namespace treeclip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace treeclip::fuzz;
  if (size == 0) return 0;
  Locale& locale = localeFor(data[0]);
  std::vector<std::u16string> paths;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (paths.size() < kMaxPaths) {
    const std::size_t end = rest.find('\n');
    paths.push_back(textFromBytes(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (const auto& path : paths) checkKeys(locale, path);
  checkSort(*locale.collator, paths);
  return 0;
}
