// The collator on ICU. Owned by whoever asked for it; one thread at a time
// per instance (clone() for the others).
//
// Key layout: the ICU sort key at secondary strength of the text with its
// hyphen-minus and apostrophe characters left out, which ends in its 0x00
// terminator, then the tie-break that orders texts the ICU key finds equal
// the way the Windows word sort does:
//   per hyphen or apostrophe, in text order: kOccurrence, then the inverted
//   big-endian value of (position * 2 + 1 for an apostrophe), so a later
//   position, and at one position the apostrophe, sorts first; 2 bytes when
//   the value fits below 0xFFFF, otherwise 0x0000 and 4 bytes;
//   then kEnd, lower than kOccurrence, so a text with fewer occurrences (none
//   at all included) sorts first.
// ICU keys hold no 0x00 before the terminator and every occurrence encodes
// its own length, so no key is a proper prefix of another.
//
// In number order a run of them between two digits is weighed as U+0001
// instead, which ICU ignores completely but which ends a number, as a
// completely ignorable hyphen would: "v1-2" holds the numbers 1 and 2.
//
// Leaving the two characters out gives the keys a tailoring that makes them
// completely ignorable would give, without building the locale's rules
// again, which is slow for large locales (Japanese) and would be paid at
// every search.
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ascii_primaries_icu.h"
#include "platform/collation.h"
#include "platform/contractions_icu.h"

namespace treeclip::platform {
namespace {

constexpr std::uint8_t kEnd = 0x01;
constexpr std::uint8_t kOccurrence = 0x02;

bool isTieBreakChar(char16_t c) { return c == u'-' || c == u'\''; }

// Whether the code point ending just before `end` (or starting at `at`) is
// a decimal digit, the characters ICU's number order reads as numbers.
bool digitBefore(std::u16string_view text, std::size_t end) {
  if (end == 0) return false;
  UChar32 c = text[end - 1];
  if (U16_IS_TRAIL(c) && end >= 2 && U16_IS_LEAD(text[end - 2])) {
    c = U16_GET_SUPPLEMENTARY(text[end - 2], c);
  }
  return u_isdigit(c) != 0;
}
bool digitAt(std::u16string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  UChar32 c = text[at];
  if (U16_IS_LEAD(c) && at + 1 < text.size() && U16_IS_TRAIL(text[at + 1])) {
    c = U16_GET_SUPPLEMENTARY(c, text[at + 1]);
  }
  return u_isdigit(c) != 0;
}

// Appends one occurrence at buf[at] when it fits; returns its length.
std::size_t putOccurrence(std::size_t position, char16_t c, std::size_t at, std::uint8_t* buf,
                          std::size_t capacity) {
  const std::uint64_t value = std::uint64_t{position} * 2 + (c == u'\'' ? 1 : 0);
  if (value < 0xFFFF) {
    if (at + 3 <= capacity) {
      const auto inverted = static_cast<std::uint16_t>(0xFFFF - value);
      buf[at] = kOccurrence;
      buf[at + 1] = static_cast<std::uint8_t>(inverted >> 8);
      buf[at + 2] = static_cast<std::uint8_t>(inverted);
    }
    return 3;
  }
  if (at + 7 <= capacity) {
    const auto inverted = static_cast<std::uint32_t>(0xFFFFFFFFu - value);
    buf[at] = kOccurrence;
    buf[at + 1] = 0;
    buf[at + 2] = 0;
    for (int i = 0; i < 4; ++i) {
      buf[at + 3 + i] = static_cast<std::uint8_t>(inverted >> (24 - 8 * i));
    }
  }
  return 7;
}

// ICU reads "@latin" as a malformed keyword list; glibc's script modifiers
// become ICU script subtags, keyword lists pass through, other modifiers
// (@euro, @valencia, ...) say nothing about collation and are dropped.
std::string toIcuId(const std::string& name) {
  const auto at = name.find('@');
  if (at == std::string::npos) return name;
  const std::string base = name.substr(0, at);
  const std::string modifier = name.substr(at + 1);
  if (modifier.find('=') != std::string::npos) return name;
  const char* script = modifier == "latin"        ? "Latn"
                       : modifier == "cyrillic"   ? "Cyrl"
                       : modifier == "devanagari" ? "Deva"
                                                  : nullptr;
  if (script == nullptr) return base;
  const auto underscore = base.find('_');
  if (underscore == std::string::npos) return base + "_" + script;
  return base.substr(0, underscore) + "_" + script + base.substr(underscore);
}

class IcuCollator final : public Collator {
 public:
  // Takes collator; ascii is learned (once per process for an order) when
  // not given.
  IcuCollator(UCollator* collator, std::string id, bool numeric,
              std::shared_ptr<const AsciiPrimaries> ascii = nullptr)
      : collator_(collator), id_(std::move(id)), numeric_(numeric), ascii_(std::move(ascii)) {
    UErrorCode status = U_ZERO_ERROR;
    nfc_ = unorm2_getNFCInstance(&status);
    if (U_SUCCESS(status)) primary_ = ucol_clone(collator_, &status);
    if (U_SUCCESS(status)) ucol_setStrength(primary_, UCOL_PRIMARY);
    if (U_FAILURE(status) || primary_ == nullptr) {
      ucol_close(primary_);
      ucol_close(collator_);
      throw std::runtime_error(std::string("collator data unavailable: ") + u_errorName(status));
    }
    try {
      if (ascii_ == nullptr) ascii_ = learnedAsciiPrimaries();
    } catch (...) {
      ucol_close(primary_);
      ucol_close(collator_);
      throw;
    }
  }
  IcuCollator(const IcuCollator&) = delete;
  IcuCollator& operator=(const IcuCollator&) = delete;
  ~IcuCollator() override {
    ucol_close(primary_);
    ucol_close(collator_);
  }

  std::unique_ptr<Collator> clone() const override {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* copy = ucol_clone(collator_, &status);
    if (U_FAILURE(status) || copy == nullptr) throw std::bad_alloc();
    return std::make_unique<IcuCollator>(copy, id_, numeric_, ascii_);
  }

  std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                      std::size_t capacity) const override {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
      throw std::length_error("text too long for a sort key");
    }
    const std::u16string_view weighed = weighedText(text);
    const auto length = static_cast<std::int32_t>(weighed.size());
    const auto icuCapacity = static_cast<std::int32_t>(std::min<std::size_t>(capacity, INT32_MAX));
    const std::int32_t icuLength =
        ucol_getSortKey(collator_, weighed.data(), length, buf, icuCapacity);
    // A valid key holds at least its terminator; 0 means ICU ran out of memory.
    if (icuLength <= 0) throw std::bad_alloc();

    const auto keyLength = static_cast<std::size_t>(icuLength);
    std::size_t size = keyLength;
    bool composable = false;  // a unit that NFC might merge with its neighbours
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      composable |= c >= 0x300;
      if (isTieBreakChar(c)) size += putOccurrence(i, c, size, buf, capacity);
    }
    if (composable && size != keyLength) size = normalizedTieBreak(text, keyLength, buf, capacity);
    if (size < capacity) buf[size] = kEnd;
    return size + 1;
  }

  // ICU's key at primary strength holds exactly the primary level of the
  // secondary-strength key, so the promise of Collator::primaryKey holds;
  // it is cheaper to make and shorter than the whole key.
  // Its 0x00 terminator is left out, so that the keys of a folder and a
  // name can be joined; ICU still needs room for it. Texts of ASCII alone,
  // most names, are keyed from the table learned from ICU.
  std::size_t primaryKey(std::u16string_view text, std::uint8_t* buf,
                         std::size_t capacity) const override {
    const std::size_t fromTable = ascii_->write(text, buf, capacity);
    if (fromTable != AsciiPrimaries::kUnknown) return fromTable;
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
      throw std::length_error("text too long for a sort key");
    }
    const std::u16string_view weighed = weighedText(text);
    const auto icuCapacity = static_cast<std::int32_t>(std::min<std::size_t>(capacity, INT32_MAX));
    const std::int32_t icuLength = ucol_getSortKey(
        primary_, weighed.data(), static_cast<std::int32_t>(weighed.size()), buf, icuCapacity);
    if (icuLength <= 0) throw std::bad_alloc();
    const auto needed = static_cast<std::size_t>(icuLength);
    return needed <= capacity ? needed - 1 : needed;
  }

  // ICU writes a primary weight's lead byte only when it differs from the
  // one before it, but only within a run of the lead bytes it marks as
  // compressible; any other lead byte starts afresh. So the primary key of
  // head + tail is the two keys joined when the head's last character maps
  // on its own (no contraction, no prefix context, no composition holds
  // it) to weights whose last lead byte is not compressible. ICU does not
  // tell which lead bytes are; the key of last + "a" does: a compressible
  // lead byte would add a terminator byte there or leave a byte out.
  //
  // Finding the contractions walks all of the locale's data, too slow to
  // repeat for every sort. The answer depends on the data and the number
  // order alone, so a process asks once per locale, order and character.
  bool primaryKeysJoinAfter(char16_t last) const override {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, bool, char16_t>, bool> answers;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto [answer, isNew] = answers.try_emplace({id_, numeric_, last}, false);
    if (isNew) answer->second = keysJoinAfter(last);
    return answer->second;
  }

 private:
  // Learning keys some eight thousand pairs: once per process and order.
  std::shared_ptr<const AsciiPrimaries> learnedAsciiPrimaries() const {
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, std::shared_ptr<const AsciiPrimaries>> learned;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& table = learned[{id_, numeric_}];
    if (table == nullptr) table = AsciiPrimaries::learn(primary_, numeric_);
    return table;
  }

  bool keysJoinAfter(char16_t last) const {
    if (isTieBreakChar(last) || U16_IS_SURROGATE(last)) return false;
    if (!unorm2_hasBoundaryAfter(nfc_, last) || !unorm2_hasBoundaryBefore(nfc_, last)) return false;
    if (heldByContraction(last)) return false;
    const std::u16string head(1, last);
    const auto alone = primaryKeyOf(head);
    if (alone.empty()) return false;  // ignorable: the head's weights before it would count
    for (const char16_t* tail : {u"a", u"0", u".", u"\u3042", u"\u30A2", u"\u6F22", u" "}) {
      auto joined = alone;
      const auto tailKey = primaryKeyOf(tail);
      joined.insert(joined.end(), tailKey.begin(), tailKey.end());
      std::u16string text = head;
      text.append(tail);
      if (primaryKeyOf(text) != joined) return false;
    }
    return true;
  }

  // The text ICU weighs: without hyphen and apostrophe, which only break
  // ties; in number order, those between digits leave U+0001 behind. Points
  // into scratch_ when anything was left out.
  std::u16string_view weighedText(std::u16string_view text) const {
    if (!std::any_of(text.begin(), text.end(), isTieBreakChar)) return text;
    scratch_.clear();
    if (!numeric_) {
      std::copy_if(text.begin(), text.end(), std::back_inserter(scratch_),
                   [](char16_t c) { return !isTieBreakChar(c); });
      return scratch_;
    }
    for (std::size_t i = 0; i < text.size();) {
      if (!isTieBreakChar(text[i])) {
        scratch_.push_back(text[i++]);
        continue;
      }
      const std::size_t start = i;
      while (i < text.size() && isTieBreakChar(text[i])) ++i;
      if (digitBefore(text, start) && digitAt(text, i)) scratch_.push_back(u'\u0001');
    }
    return scratch_;
  }

  std::vector<std::uint8_t> primaryKeyOf(std::u16string_view text) const {
    std::vector<std::uint8_t> key;
    primaryKeyInto(*this, text, key);
    return key;
  }

  // Contractions and prefix contexts (Japanese's prolonged sound mark after
  // a kana, say) weigh a character together with its neighbours.
  bool heldByContraction(char16_t c) const {
    if (c < 0x80) return ascii_->inAnyContraction(c);
    return anyContraction(collator_, [c](UChar32 start, UChar32 end, std::u16string_view text) {
      return text.empty() ? start <= c && c <= end : text.find(c) != std::u16string_view::npos;
    });
  }

  // Writes the tie-break again with positions counted in the NFC form, so a
  // precomposed and a decomposed spelling get the same key. Hyphen and
  // apostrophe never compose with a neighbour, so each stretch between them
  // normalises on its own. Returns where the tie-break ends.
  std::size_t normalizedTieBreak(std::u16string_view text, std::size_t size, std::uint8_t* buf,
                                 std::size_t capacity) const {
    std::ptrdiff_t shift = 0;  // NFC length minus raw length of the text so far
    std::size_t segment = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !isTieBreakChar(text[i])) continue;
      const std::size_t raw = i - segment;
      shift += static_cast<std::ptrdiff_t>(nfcLength(text.substr(segment, raw))) -
               static_cast<std::ptrdiff_t>(raw);
      if (i == text.size()) break;
      const auto position = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + shift);
      size += putOccurrence(position, text[i], size, buf, capacity);
      segment = i + 1;
    }
    return size;
  }

  // Preflighting measures without allocating, and the quick check spares
  // the usual case of a stretch that is already in NFC.
  std::size_t nfcLength(std::u16string_view segment) const {
    const auto length = static_cast<std::int32_t>(segment.size());
    UErrorCode status = U_ZERO_ERROR;
    if (unorm2_spanQuickCheckYes(nfc_, segment.data(), length, &status) == length) {
      return segment.size();
    }
    status = U_ZERO_ERROR;
    const std::int32_t n = unorm2_normalize(nfc_, segment.data(), length, nullptr, 0, &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status) ? static_cast<std::size_t>(n)
                                                                  : segment.size();
  }

  UCollator* collator_;
  std::string id_;  // the ICU locale it was opened for
  bool numeric_;    // digits weighed as numbers
  std::shared_ptr<const AsciiPrimaries> ascii_;
  UCollator* primary_ = nullptr;  // collator_ at primary strength
  const UNormalizer2* nfc_ = nullptr;
  mutable std::u16string scratch_;  // one thread per instance, so no lock
};

}  // namespace

std::string icuLocaleFromPosix(std::string_view posixName) {
  const auto at = posixName.find('@');
  const std::string_view modifier =
      at == std::string_view::npos ? std::string_view{} : posixName.substr(at);
  std::string_view base = posixName.substr(0, at);
  base = base.substr(0, base.find('.'));
  if (base.empty() || base == "C" || base == "POSIX") return {};
  std::string result(base);
  result += modifier;
  return result;
}

std::unique_ptr<Collator> Collator::forLocale(std::string_view localeName,
                                              CollatorOptions options) {
  const std::string id = toIcuId(icuLocaleFromPosix(localeName));
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(id.c_str(), &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("cannot open the collator for \"" + std::string(localeName) +
                             "\": " + u_errorName(status));
  }
  // Punctuation and the separators must keep their weights in every locale
  // (Thai's rules shift them away), and digits count one by one unless
  // numbers were asked for.
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, options.numeric ? UCOL_ON : UCOL_OFF,
                    &status);
  ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  ucol_setStrength(collator, UCOL_SECONDARY);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    throw std::runtime_error("cannot configure the collator for \"" + std::string(localeName) +
                             "\": " + u_errorName(status));
  }
  return std::make_unique<IcuCollator>(collator, id, options.numeric);
}

std::unique_ptr<Collator> Collator::forUserLocale(std::string* fallback, CollatorOptions options) {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    try {
      return forLocale(value, options);
    } catch (const std::runtime_error& error) {
      if (fallback != nullptr) {
        *fallback = std::string(error.what()) + "; sorting in the root order instead";
      }
      return forLocale("", options);
    }
  }
  return forLocale("", options);
}

}  // namespace treeclip::platform
