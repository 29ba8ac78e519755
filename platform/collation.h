// The one comparison that orders the result list: locale-aware and
// case-insensitive, the platform's word sort. Hyphens and apostrophes count
// only between texts that are otherwise equal, as the Windows word sort
// breaks such ties; punctuation (separators included) sorts before digits,
// digits before letters, digits one by one unless numbers are asked for
// (CollatorOptions::numeric).
//
// Ordering is done through sort keys: byte strings whose memcmp order is the
// comparison's order. No key is a proper prefix of another, so comparing the
// common length decides unless the keys are equal. Texts that the comparison
// finds equal get equal keys even when their code units differ (case,
// precomposed or decomposed accents); callers break that last tie by code
// units themselves.
//
// Owned by whoever created it. A Collator is not thread-safe: one thread at a
// time per instance; give each other thread its own clone().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace treeclip::platform {

// How a collator orders besides its locale; the defaults are the word sort.
struct CollatorOptions {
  // A run of decimal digits (of any script, full-width too) weighs as the
  // number it spells: "file2" before "file10", "v1.9" before "v1.10";
  // leading zeros do not count. A hyphen or apostrophe between digits
  // ends the number, and still only breaks ties.
  bool numeric = false;
};

class Collator {
 public:
  // The user's locale: on POSIX LC_ALL, then LC_COLLATE, then LANG, the
  // root order when none is set or it is C or POSIX; on Windows the one the
  // system keeps for the user (the variables say nothing there). A name ICU refuses (say
  // "x@y=z;w") also gives the root order: a list is never lost to a locale.
  // Then, when fallback is given, it receives one English line saying so;
  // it is left as it was otherwise. Throws std::runtime_error only when not
  // even the root order can be opened.
  static std::unique_ptr<Collator> forUserLocale(std::string* fallback = nullptr,
                                                 CollatorOptions options = {});
  // A locale by name ("de_DE.UTF-8", "ja", "" for the root order; Windows
  // also takes its own names, "de-DE"); throws std::runtime_error when the
  // collator cannot be opened.
  static std::unique_ptr<Collator> forLocale(std::string_view localeName,
                                             CollatorOptions options = {});

  virtual ~Collator() = default;
  virtual std::unique_ptr<Collator> clone() const = 0;

  // Writes the sort key of text into buf when it fits in capacity bytes and
  // returns its length either way, so a caller can retry with a larger buffer.
  virtual std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                              std::size_t capacity) const = 0;

  std::vector<std::uint8_t> sortKey(std::u16string_view text) const;

  // The part of the order that most pairs of texts are told apart by, for a
  // sort that keys every text this way first and takes sortKey() only for
  // the texts whose primary keys are equal. Written and sized as sortKey()
  // is. Its promise: where the primary keys of two texts differ (byte
  // order, a proper prefix first), their sort keys differ the same way.
  // Here: the whole sort key, which keeps that promise trivially.
  virtual std::size_t primaryKey(std::u16string_view text, std::uint8_t* buf,
                                 std::size_t capacity) const;

  // True when primaryKey(head + tail) is primaryKey(head) followed by
  // primaryKey(tail) for every head ending in `last` and every tail, so a
  // text shared by many others (a folder) is keyed once. Here: false.
  virtual bool primaryKeysJoinAfter(char16_t last) const;

  // <0, 0, >0 under the comparison alone (0 for A.txt and a.txt).
  int compare(std::u16string_view a, std::u16string_view b) const;
};

// The ICU locale name for a POSIX locale name: "de_DE.UTF-8" gives "de_DE",
// "C", "POSIX" and "" give "" (root), "sr_RS@latin" gives "sr_RS@latin".
std::string icuLocaleFromPosix(std::string_view posixName);

// Writes the sort key of text at buffer[offset], growing the buffer when the
// key does not fit, and leaves the buffer offset + the key's length long;
// returns that length. The bytes before offset stay. A buffer keyed into
// again and again keeps its capacity, so it seldom allocates. Throws
// std::logic_error when the collator asks for more room than it said it
// needed.
std::size_t keyInto(const Collator& collator, std::u16string_view text,
                    std::vector<std::uint8_t>& buffer, std::size_t offset = 0);
// The same for Collator::primaryKey().
std::size_t primaryKeyInto(const Collator& collator, std::u16string_view text,
                           std::vector<std::uint8_t>& buffer, std::size_t offset = 0);

// <0, 0, >0: the order of two sort keys, the one comparison both
// Collator::compare and the result list's sort go by. Inline because the
// sort calls it in every comparison.
inline int compareSortKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const int byBytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (byBytes != 0) return byBytes < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace treeclip::platform
