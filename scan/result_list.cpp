#include "scan/result_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/collation.h"
#include "platform/names.h"
#include "scan/parallel.h"

namespace treeclip::scan {

namespace {

// Names are copied into blocks of this many code units; a block is never
// reallocated, so entries can point into it.
constexpr std::size_t kNameBlockUnits = 64 * 1024;

// Code-unit order of two texts that are each stored as folder + name.
int compareConcatenated(std::u16string_view a1, std::u16string_view a2, std::u16string_view b1,
                        std::u16string_view b2) {
  std::size_t ia = 0, ib = 0;
  const std::size_t la = a1.size() + a2.size();
  const std::size_t lb = b1.size() + b2.size();
  while (ia < la && ib < lb) {
    const char16_t ca = ia < a1.size() ? a1[ia] : a2[ia - a1.size()];
    const char16_t cb = ib < b1.size() ? b1[ib] : b2[ib - b1.size()];
    if (ca != cb) return ca < cb ? -1 : 1;
    ++ia;
    ++ib;
  }
  return (la - ia == 0 ? 0 : 1) - (lb - ib == 0 ? 0 : 1);
}

}  // namespace

ResultList::ResultList(paths::PathStyle style) : style_(style) {}

ResultList::~ResultList() = default;

void ResultList::clear() {
  // Swapping with empty containers hands the memory back: the next search
  // may be far smaller than the last.
  std::vector<std::u16string>().swap(folders_);
  std::unordered_map<std::u16string, FolderIndex>().swap(folderIndexes_);
  std::vector<std::unique_ptr<char16_t[]>>().swap(nameBlocks_);
  std::vector<std::pair<FolderIndex, std::string>>().swap(folderNatives_);
  decltype(entries_)().swap(entries_);
  blockUsed_ = 0;
  blockSize_ = 0;
}

void ResultList::add(std::u16string_view fullPath) {
  const auto parts = paths::splitFolderName(fullPath, style_);
  std::u16string folderText(parts.folder);
  auto found = folderIndexes_.find(folderText);
  FolderIndex id;
  if (found == folderIndexes_.end()) {
    id = addFolder(folderText);
    folderIndexes_.emplace(std::move(folderText), id);
  } else {
    id = found->second;
  }
  addFile(id, parts.name);
}

ResultList::FolderIndex ResultList::addFolder(std::u16string_view folderPart,
                                              std::string_view native) {
  const auto id = static_cast<FolderIndex>(folders_.size());
  folders_.emplace_back(folderPart);
  if (!native.empty()) {
    try {
      folderNatives_.emplace_back(id, native);
    } catch (...) {
      folders_.pop_back();  // a folder without its bytes would sort as another one
      throw;
    }
  }
  return id;
}

char16_t* ResultList::arena(std::size_t units) {
  if (nameBlocks_.empty() || units > blockSize_ - blockUsed_) {
    const std::size_t size = std::max(kNameBlockUnits, units);
    nameBlocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
    blockSize_ = size;
    blockUsed_ = 0;
  }
  char16_t* stored = nameBlocks_.back().get() + blockUsed_;
  blockUsed_ += units;
  return stored;
}

void ResultList::addFile(FolderIndex folder, std::u16string_view name, std::string_view native) {
  if (name.size() >= kNativeKept || native.size() > 0xFFFFFFFFu) {
    throw std::length_error("file name too long for the result list");
  }
  // The native bytes, when kept, follow the name: their count in two units,
  // then two bytes a unit.
  const std::size_t units = name.size() + (native.empty() ? 0 : 2 + (native.size() + 1) / 2);
  char16_t* stored = arena(units);
  std::copy(name.begin(), name.end(), stored);
  std::uint32_t length = static_cast<std::uint32_t>(name.size());
  if (!native.empty()) {
    char16_t* out = stored + name.size();
    const auto count = static_cast<std::uint32_t>(native.size());
    *out++ = static_cast<char16_t>(count >> 16);
    *out++ = static_cast<char16_t>(count & 0xFFFF);
    for (std::size_t k = 0; k < native.size(); k += 2) {
      const auto high = static_cast<unsigned char>(native[k]);
      const auto low = k + 1 < native.size() ? static_cast<unsigned char>(native[k + 1]) : 0u;
      *out++ = static_cast<char16_t>((high << 8) | low);
    }
    length |= kNativeKept;
  }
  entries_.push_back(Entry{stored, length, folder});
}

void ResultList::absorb(std::span<ResultList* const> others) {
  // Out of memory here must leave every list as it was, so that the caller
  // can still report the failure with what it holds: everything that
  // allocates comes first, the moves after it cannot fail.
  std::vector<std::size_t> firstEntry;
  std::vector<FolderIndex> folderOffset;
  firstEntry.reserve(others.size());
  folderOffset.reserve(others.size());
  std::size_t total = entries_.size();
  std::size_t folderTotal = folders_.size();
  std::size_t blockTotal = nameBlocks_.size();
  std::size_t nativeTotal = folderNatives_.size();
  for (const ResultList* other : others) {
    firstEntry.push_back(total);
    total += other->entries_.size();
    folderOffset.push_back(static_cast<FolderIndex>(folderTotal));
    folderTotal += other->folders_.size();
    blockTotal += other->nameBlocks_.size();
    nativeTotal += other->folderNatives_.size();
  }
  folders_.reserve(folderTotal);
  nameBlocks_.reserve(blockTotal);
  folderNatives_.reserve(nativeTotal);
  const std::size_t before = entries_.size();
  entries_.resize(total);
  try {
    // Only the set-up of the threads can throw, before any entry is copied.
    runInParallel(static_cast<unsigned>(others.size()), [&](unsigned k) {
      const ResultList& other = *others[k];
      Entry* out = entries_.data() + firstEntry[k];
      for (const Entry& entry : other.entries_) {
        *out++ = Entry{entry.name, entry.nameLength, entry.folder + folderOffset[k]};
      }
    });
  } catch (...) {
    entries_.resize(before);
    throw;
  }
  for (std::size_t k = 0; k < others.size(); ++k) {
    ResultList& other = *others[k];
    for (auto& folderText : other.folders_) folders_.push_back(std::move(folderText));
    for (auto& [id, native] : other.folderNatives_) {
      folderNatives_.emplace_back(id + folderOffset[k], std::move(native));
    }
    if (!other.nameBlocks_.empty()) {
      for (auto& block : other.nameBlocks_) nameBlocks_.push_back(std::move(block));
      // Names added from now on go on in the last block taken over.
      blockUsed_ = other.blockUsed_;
      blockSize_ = other.blockSize_;
    }
    other.clear();
  }
}

std::u16string ResultList::at(std::size_t i) const {
  std::u16string text(folderOf(i));
  text.append(nameOf(i));
  return text;
}

std::u16string_view ResultList::folderOf(std::size_t i) const {
  return folders_[entries_[i].folder];
}

std::u16string_view ResultList::nameOf(std::size_t i) const {
  return {entries_[i].name, lengthOf(entries_[i])};
}

std::string ResultList::nativeFolder(FolderIndex id) const {
  const auto kept =
      std::lower_bound(folderNatives_.begin(), folderNatives_.end(), id,
                       [](const auto& item, FolderIndex key) { return item.first < key; });
  if (kept != folderNatives_.end() && kept->first == id) return kept->second;
  return platform::encodePath(folders_[id]);
}

std::string ResultList::nativeName(const Entry& entry) const {
  const std::size_t length = lengthOf(entry);
  if ((entry.nameLength & kNativeKept) == 0) {
    return platform::encodePath({entry.name, length});
  }
  const char16_t* in = entry.name + length;
  const std::size_t count = (std::size_t{in[0]} << 16) | in[1];
  std::string native(count, '\0');
  for (std::size_t k = 0; k < count; ++k) {
    const char16_t unit = in[2 + k / 2];
    native[k] = static_cast<char>(k % 2 == 0 ? unit >> 8 : unit & 0xFF);
  }
  return native;
}

std::string ResultList::nativeOf(std::size_t i) const {
  return nativeFolder(entries_[i].folder) + nativeName(entries_[i]);
}

// The phases of sort(), one function each: the folder text every entry
// shares; a primary key per folder and per distinct name; an index sorted by
// them; each run of entries whose primary keys are equal sorted again by
// whole sort keys (equal keys broken by the texts, identical texts by their
// bytes); then the entries moved into the index's order. Lives for one sort
// on the calling thread; the phases fan out to `threads_` threads and join
// them before they return.
//
// Why primary keys first: on the 1,000,000-file bench tree (ja_JP, one
// core) whole keys of every path took 39% of the run and their memcmp 11%.
// A folder's key is made once for all its files, a name's once for every
// folder it appears in (212,526 distinct names among the million), ICU does
// less at primary strength, and only the 12% of entries that tie at that
// level (README and readme, a-b and ab) need whole keys. The sort of the
// bench tree's paths alone, ja_JP, one core, went from 1.1-2.1 s to
// 0.6-0.9 s (best of three, on a shared machine); the command-line tool's
// peak memory went from 168-171 MB to 161-165 MB.
class ResultList::Sorter {
 public:
  Sorter(ResultList& list, const platform::Collator& collator, const std::atomic<bool>* stop,
         unsigned threads)
      : list_(list),
        collator_(collator),
        stop_(stop),
        threads_(usefulThreadCount(threads, list.entries_.size())),
        keyed_(list.entries_.size()),
        arenas_(threads_) {}
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;
  // Starting threads allocates, which an unwinding path must not: there the
  // keys go back on this thread alone.
  ~Sorter() {
    for (auto& arena : arenas_) arena.clear();
  }

  bool run() {
    skip_ = commonFolderLength();
    bool sorted = buildFolderKeys();
    if (sorted) {
      rankFolders();
      sorted = buildKeys() && sortIndex() && sortTies();
    }
    releaseKeys();
    return sorted && reorder();
  }

 private:
  struct Keyed {
    // The primary key of the name, to follow its folder's; where the
    // folder's key does not join, of the whole text past skip_.
    const std::uint8_t* key;
    std::uint32_t keyLength;
    FolderIndex folder;
    std::uint32_t index;
    // The key's first four bytes, big-endian, zeros past its end: where
    // they differ they decide, without a memcmp call or touching the key.
    std::uint32_t head;
  };
  static constexpr std::uint8_t kNoKey[1] = {0};  // memcmp takes no null pointer, even for 0 bytes
  struct FolderKey {
    const std::uint8_t* key = kNoKey;
    std::uint32_t length = 0;
    bool joins = true;
    // Its place among the folders in the order of their keys, and the end
    // of the folders after it whose keys begin with its key.
    std::uint32_t rank = 0;
    std::uint32_t prefixEnd = 0;
  };

  // Key bytes in blocks that never move, so keys can point into them; one
  // arena per thread.
  class KeyArena {
   public:
    // write(buf, capacity) -> length, as Collator::sortKey.
    template <typename Write>
    std::span<const std::uint8_t> put(Write write) {
      constexpr std::size_t kBlockBytes = 1 << 20;
      std::uint8_t* out = blocks_.empty() ? nullptr : blocks_.back().get() + used_;
      const std::size_t room = size_ - used_;
      std::size_t length = write(out, out == nullptr ? 0 : room);
      if (out == nullptr || length > room) {
        size_ = std::max(kBlockBytes, length);
        blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size_));
        used_ = 0;
        out = blocks_.back().get();
        length = write(out, size_);
      }
      used_ += length;
      return {out, length};
    }
    void clear() {
      std::vector<std::unique_ptr<std::uint8_t[]>>().swap(blocks_);
      used_ = 0;
      size_ = 0;
    }

   private:
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t size_ = 0;
  };

  // The names one slice has keyed: open addressing with linear probing,
  // 16 bytes a slot. A slot holds the name to compare; a hit takes the key
  // from the first entry that had the name.
  class NameTable {
   public:
    struct Slot {
      const char16_t* name;  // nullptr: empty
      std::uint32_t keyed;   // index into keyed_
      std::uint16_t tag;     // the hash's high bits, to pass others by
      std::uint16_t nameLength;
    };
    static constexpr std::size_t kLongest = 0xFFFF;  // longer names are keyed each time

    static std::uint32_t hashOf(std::u16string_view name) {
      return static_cast<std::uint32_t>(std::hash<std::u16string_view>{}(name));
    }
    static std::uint16_t tagOf(std::uint32_t hash) {
      return static_cast<std::uint16_t>(hash >> 16);
    }

    const Slot& home(std::uint32_t hash) const { return slots_[hash & mask_]; }
    Slot& find(std::u16string_view name, std::uint32_t hash) {
      for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
        Slot& slot = slots_[at];
        if (slot.name == nullptr || (slot.tag == tagOf(hash) && slot.nameLength == name.size() &&
                                     std::equal(name.begin(), name.end(), slot.name))) {
          return slot;
        }
      }
    }
    void fill(Slot& slot, std::u16string_view name, std::uint32_t hash, std::uint32_t keyed) {
      if (name.size() > kLongest) return;
      slot = Slot{name.data(), keyed, tagOf(hash), static_cast<std::uint16_t>(name.size())};
      if (++used_ * 4 > slots_.size() * 3) grow();
    }

   private:
    void grow() {
      std::vector<Slot> old(slots_.size() * 2, Slot{});
      old.swap(slots_);
      mask_ = slots_.size() - 1;
      for (const Slot& slot : old) {
        if (slot.name == nullptr) continue;
        std::size_t at = hashOf({slot.name, slot.nameLength}) & mask_;
        while (slots_[at].name != nullptr) at = (at + 1) & mask_;
        slots_[at] = slot;
      }
    }
    std::vector<Slot> slots_ = std::vector<Slot>(1024, Slot{});
    std::size_t mask_ = 1023;
    std::size_t used_ = 0;
  };

  bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  // Every entry starts with the same folder text (the chosen folder, at
  // least), which cannot change how two entries compare where keys join at
  // the separator it ends at: nothing in it combines with what follows.
  // Leaving it out of the keys makes them shorter to build, to keep and to
  // compare. A collator that does not promise that (the Windows word sort
  // weighs a prolonged sound mark by what stands before it, "\" included)
  // keys the whole texts.
  std::size_t commonFolderLength() const {
    std::u16string_view common = list_.folders_[list_.entries_[0].folder];
    for (const auto& folderText : list_.folders_) {
      const auto mismatch =
          std::mismatch(common.begin(), common.end(), folderText.begin(), folderText.end());
      common = common.substr(0, static_cast<std::size_t>(mismatch.first - common.begin()));
    }
    const std::size_t length = paths::folderPartLength(common, list_.style_);
    if (length == 0 || !collator_.primaryKeysJoinAfter(common[length - 1])) return 0;
    return length;
  }

  std::u16string_view folderSuffix(FolderIndex id) const {
    return std::u16string_view(list_.folders_[id]).substr(skip_);
  }

  // Folder texts end at a separator, and only those whose last character the
  // collator lets keys join at get a key of their own; the others leave it
  // to their entries. The question goes to the collator once per character,
  // here, before any thread starts.
  bool buildFolderKeys() {
    std::vector<std::pair<char16_t, bool>> joinsAfter;
    const auto joins = [&](std::u16string_view suffix) {
      if (suffix.empty()) return true;
      for (const auto& [last, answer] : joinsAfter) {
        if (last == suffix.back()) return answer;
      }
      joinsAfter.emplace_back(suffix.back(), collator_.primaryKeysJoinAfter(suffix.back()));
      return joinsAfter.back().second;
    };
    folderKeys_.resize(list_.folders_.size());
    for (std::size_t id = 0; id < folderKeys_.size(); ++id) {
      folderKeys_[id].joins = joins(folderSuffix(static_cast<FolderIndex>(id)));
    }
    return forEachSlice(
        threads_, folderKeys_.size(), [&](unsigned slice, std::size_t first, std::size_t last) {
          const std::unique_ptr<platform::Collator> own = collator_.clone();
          for (std::size_t id = first; id < last; ++id) {
            if ((id & 1023) == 0 && stopped()) return false;
            FolderKey& folderKey = folderKeys_[id];
            const auto suffix = folderSuffix(static_cast<FolderIndex>(id));
            if (!folderKey.joins || suffix.empty()) continue;
            const auto key = arenas_[slice].put([&](std::uint8_t* buf, std::size_t room) {
              return own->primaryKey(suffix, buf, room);
            });
            folderKey.key = key.data();
            folderKey.length = static_cast<std::uint32_t>(key.size());
          }
          return true;
        });
  }

  static std::uint32_t headOf(std::span<const std::uint8_t> key) {
    std::uint32_t head = 0;
    for (std::size_t k = 0; k < 4; ++k) head = (head << 8) | (k < key.size() ? key[k] : 0u);
    return head;
  }

  // Two entries in folders whose keys neither begin with the other are
  // ordered by their folders alone. Ranking the folders once lets most
  // comparisons of entries in different folders say so from two numbers.
  // The folders whose keys begin with a given key follow it in key order,
  // one stretch each, nested; a stack finds where each stretch ends.
  void rankFolders() {
    std::vector<FolderIndex> order(folderKeys_.size());
    for (std::size_t id = 0; id < order.size(); ++id) order[id] = static_cast<FolderIndex>(id);
    const auto keyOf = [this](FolderIndex id) {
      return std::span<const std::uint8_t>(folderKeys_[id].key, folderKeys_[id].length);
    };
    std::sort(order.begin(), order.end(), [&](FolderIndex a, FolderIndex b) {
      return platform::compareSortKeys(keyOf(a), keyOf(b)) < 0;
    });
    std::vector<FolderIndex> open;
    for (std::size_t rank = 0; rank <= order.size(); ++rank) {
      while (!open.empty()) {
        const auto outer = keyOf(open.back());
        if (rank < order.size()) {
          const auto key = keyOf(order[rank]);
          if (outer.size() <= key.size() &&
              (outer.empty() || std::memcmp(outer.data(), key.data(), outer.size()) == 0)) {
            break;
          }
        }
        folderKeys_[open.back()].prefixEnd = static_cast<std::uint32_t>(rank);
        open.pop_back();
      }
      if (rank == order.size()) break;
      folderKeys_[order[rank]].rank = static_cast<std::uint32_t>(rank);
      open.push_back(order[rank]);
    }
  }

  // Each thread keys one slice, into an arena of its own.
  bool buildKeys() {
    return forEachSlice(threads_, keyed_.size(),
                        [&](unsigned slice, std::size_t first, std::size_t last) {
                          return buildSliceKeys(slice, first, last);
                        });
  }

  // Entries come in the walk's order and names repeat at random, so nearly
  // every lookup misses the cache three times: the slot, the name in it,
  // the key of the entry that had it. The hashes are made kAhead entries
  // early, the slot is fetched then, the name and key half-way: that took
  // this loop's own time from 28% of a one-core sort to 6% (perf, ja_JP).
  bool buildSliceKeys(unsigned slice, std::size_t first, std::size_t last) {
    constexpr std::size_t kAhead = 16;
    const std::unique_ptr<platform::Collator> own = collator_.clone();
    KeyArena& arena = arenas_[slice];
    NameTable seen;
    std::array<std::uint32_t, kAhead> hashes{};  // of entry i + k at k
    const auto nameOf = [this](std::size_t i) {
      const Entry& entry = list_.entries_[i];
      return std::u16string_view(entry.name, lengthOf(entry));
    };
    const auto fetchSlot = [&](std::size_t i) {
      hashes[i % kAhead] = NameTable::hashOf(nameOf(i));
      __builtin_prefetch(&seen.home(hashes[i % kAhead]));
    };
    for (std::size_t i = first; i < std::min(last, first + kAhead); ++i) fetchSlot(i);
    std::u16string text;
    for (std::size_t i = first; i < last; ++i) {
      if ((i & 1023) == 0 && stopped()) return false;
      const std::uint32_t hash = hashes[i % kAhead];
      if (i + kAhead < last) fetchSlot(i + kAhead);
      if (i + kAhead / 2 < last) {
        const auto& ahead = seen.home(hashes[(i + kAhead / 2) % kAhead]);
        if (ahead.name != nullptr) {
          __builtin_prefetch(ahead.name);
          __builtin_prefetch(&keyed_[ahead.keyed]);
        }
      }
      const Entry& entry = list_.entries_[i];
      const std::u16string_view name = nameOf(i);
      const auto index = static_cast<std::uint32_t>(i);
      if (!folderKeys_[entry.folder].joins) {
        text.assign(folderSuffix(entry.folder));
        text.append(name);
        const auto key = arena.put(
            [&](std::uint8_t* buf, std::size_t room) { return own->primaryKey(text, buf, room); });
        keyed_[i] = Keyed{key.data(), static_cast<std::uint32_t>(key.size()), entry.folder, index,
                          headOf(key)};
        continue;
      }
      auto& slot = seen.find(name, hash);
      if (slot.name != nullptr) {
        const Keyed& same = keyed_[slot.keyed];
        keyed_[i] = Keyed{same.key, same.keyLength, entry.folder, index, same.head};
        continue;
      }
      const auto key = arena.put(
          [&](std::uint8_t* buf, std::size_t room) { return own->primaryKey(name, buf, room); });
      keyed_[i] = Keyed{key.data(), static_cast<std::uint32_t>(key.size()), entry.folder, index,
                        headOf(key)};
      seen.fill(slot, name, hash, index);
    }
    return true;
  }

  // The order of a folder's key and a name's key joined, against another
  // such pair, without joining them: compareSortKeys of a1 a2 and b1 b2.
  static int compareJoined(std::span<const std::uint8_t> a1, std::span<const std::uint8_t> a2,
                           std::span<const std::uint8_t> b1, std::span<const std::uint8_t> b2) {
    const std::size_t common = std::min(a1.size(), b1.size());
    const int byBytes = std::memcmp(a1.data(), b1.data(), common);
    if (byBytes != 0) return byBytes < 0 ? -1 : 1;
    if (a1.size() == b1.size()) return platform::compareSortKeys(a2, b2);
    if (a1.size() < b1.size()) return compareWithJoined(a2, b1.subspan(common), b2);
    return -compareWithJoined(b2, a1.subspan(common), a2);
  }

  // compareSortKeys of x and y1 y2.
  static int compareWithJoined(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y1,
                               std::span<const std::uint8_t> y2) {
    const std::size_t common = std::min(x.size(), y1.size());
    const int byBytes = std::memcmp(x.data(), y1.data(), common);
    if (byBytes != 0) return byBytes < 0 ? -1 : 1;
    if (x.size() < y1.size()) return -1;
    if (x.size() == y1.size()) return y2.empty() ? 0 : -1;
    return platform::compareSortKeys(x.subspan(common), y2);
  }

  int comparePrimary(const Keyed& a, const Keyed& b) const {
    const std::span<const std::uint8_t> ka(a.key, a.keyLength), kb(b.key, b.keyLength);
    if (a.folder == b.folder) {
      if (a.head != b.head) return a.head < b.head ? -1 : 1;
      return platform::compareSortKeys(ka, kb);
    }
    const FolderKey& fa = folderKeys_[a.folder];
    const FolderKey& fb = folderKeys_[b.folder];
    if (fa.rank < fb.rank) {
      if (fb.rank >= fa.prefixEnd) return -1;
    } else if (fb.rank < fa.rank) {
      if (fa.rank >= fb.prefixEnd) return 1;
    }
    return compareJoined({fa.key, fa.length}, ka, {fb.key, fb.length}, kb);
  }

  // A stop must end a sort of millions within milliseconds: the comparison
  // looks at the flag now and then and throws its way out. Only the index
  // is being sorted, so nothing is lost.
  bool sortIndex() {
    struct Stopped {};
    try {
      parallelSort(keyed_.begin(), keyed_.end(), threads_, [this](const Keyed& a, const Keyed& b) {
        thread_local std::uint32_t comparisons = 0;
        if ((++comparisons & 0xfff) == 0 && stopped()) throw Stopped{};
        return comparePrimary(a, b) < 0;
      });
    } catch (const Stopped&) {
      return false;
    }
    return true;
  }

  // Runs of equal primary keys lie together now; each is put in the order
  // of whole keys. A run belongs to the slice it begins in: the slices are
  // moved to run boundaries first, so no two threads touch one run.
  bool sortTies() {
    const std::size_t n = keyed_.size();
    std::vector<std::size_t> starts(threads_ + 1, n);
    forEachSlice(threads_, n, [&](unsigned slice, std::size_t first, std::size_t) {
      std::size_t start = first;
      while (start > 0 && start < n && comparePrimary(keyed_[start - 1], keyed_[start]) == 0) {
        ++start;
      }
      starts[slice] = start;
      return true;
    });
    return forEachSlice(threads_, n, [&](unsigned slice, std::size_t, std::size_t) {
      return sortSliceTies(starts[slice], starts[slice + 1]);
    });
  }

  bool sortSliceTies(std::size_t first, std::size_t last) {
    struct Tied {
      std::size_t keyAt;
      std::size_t keyLength;
      Keyed keyed;
    };
    std::unique_ptr<platform::Collator> own;  // cloned at the first tie
    std::vector<std::uint8_t> keys;
    std::vector<Tied> tied;
    std::u16string text;
    std::size_t keyedSince = 0;
    for (std::size_t begin = first; begin < last;) {
      std::size_t end = begin + 1;
      while (end < last && comparePrimary(keyed_[end - 1], keyed_[end]) == 0) ++end;
      if (end - begin > 1) {
        if (own == nullptr) own = collator_.clone();
        keys.clear();
        tied.clear();
        // Within one folder the names alone give the order (the folder's
        // weights and tie-break positions come first alike in every key),
        // and the README and readme of a folder are most ties: keying
        // names only took the ties from 19% of a one-core sort to 14%,
        // their whole keys from 12% to 3%.
        const bool oneFolder =
            std::all_of(keyed_.begin() + begin, keyed_.begin() + end,
                        [&](const Keyed& keyed) { return keyed.folder == keyed_[begin].folder; });
        for (std::size_t k = begin; k < end; ++k) {
          if ((++keyedSince & 1023) == 0 && stopped()) return false;
          const Keyed& keyed = keyed_[k];
          text.assign(oneFolder ? std::u16string_view() : folderSuffix(keyed.folder));
          text.append(list_.nameOf(keyed.index));
          const std::size_t at = keys.size();
          keys.resize(at + text.size() * 4 + 16);
          std::size_t length = own->sortKey(text, keys.data() + at, keys.size() - at);
          if (length > keys.size() - at) {
            keys.resize(at + length);
            length = own->sortKey(text, keys.data() + at, length);
          }
          keys.resize(at + length);
          tied.push_back(Tied{at, length, keyed});
        }
        std::sort(tied.begin(), tied.end(), [&](const Tied& a, const Tied& b) {
          const int byKey = platform::compareSortKeys({keys.data() + a.keyAt, a.keyLength},
                                                      {keys.data() + b.keyAt, b.keyLength});
          return byKey != 0 ? byKey < 0 : tieBreakLess(a.keyed, b.keyed);
        });
        for (std::size_t k = begin; k < end; ++k) keyed_[k] = tied[k - begin].keyed;
      }
      begin = end;
    }
    return true;
  }

  // Entries whose keys are equal: by their code units, identical texts by
  // their native bytes.
  bool tieBreakLess(const Keyed& a, const Keyed& b) const {
    const Entry& ea = list_.entries_[a.index];
    const Entry& eb = list_.entries_[b.index];
    const std::u16string_view na(ea.name, lengthOf(ea)), nb(eb.name, lengthOf(eb));
    const int byText = ea.folder == eb.folder ? na.compare(nb)
                                              : compareConcatenated(list_.folders_[ea.folder], na,
                                                                    list_.folders_[eb.folder], nb);
    if (byText != 0) return byText < 0;
    // Only texts that are identical get here: names that decode alike, or
    // the folders they lie in. Rare, so the bytes are simply rebuilt.
    if ((ea.nameLength & kNativeKept) == 0 && (eb.nameLength & kNativeKept) == 0 &&
        ea.folder == eb.folder) {
      return false;  // the same text from the same bytes: one path added twice
    }
    return list_.nativeFolder(ea.folder) + list_.nativeName(ea) <
           list_.nativeFolder(eb.folder) + list_.nativeName(eb);
  }

  // The keys of ten million entries take a gigabyte; handing it back on one
  // thread would hold up the end of a sort (or a stop) by a tenth of a second.
  void releaseKeys() {
    try {
      runInParallel(threads_, [this](unsigned slice) { arenas_[slice].clear(); });
    } catch (const std::bad_alloc&) {
      // No room for the threads: the destructor does it.
    } catch (const std::system_error&) {
    }
  }

  // Checked for a stop like the rest: at ten million entries this takes a
  // noticeable part of a second. The entries change only once all are moved.
  bool reorder() {
    decltype(list_.entries_) ordered(keyed_.size());
    const bool complete =
        forEachSlice(threads_, keyed_.size(), [&](unsigned, std::size_t first, std::size_t last) {
          for (std::size_t k = first; k < last; ++k) {
            if ((k & 0xffff) == 0 && stopped()) return false;
            ordered[k] = list_.entries_[keyed_[k].index];
          }
          return true;
        });
    if (complete) list_.entries_.swap(ordered);
    return complete;
  }

  ResultList& list_;
  const platform::Collator& collator_;
  const std::atomic<bool>* stop_;
  const unsigned threads_;
  std::size_t skip_ = 0;               // the folder text every entry shares, left out of the keys
  std::vector<FolderKey> folderKeys_;  // by folder index
  std::vector<Keyed, NoInitAllocator<Keyed>> keyed_;  // written by the key threads
  std::vector<KeyArena> arenas_;                      // one per thread
};

bool ResultList::sort(const platform::Collator& collator, const std::atomic<bool>* stop,
                      unsigned threads) {
  if (entries_.size() < 2) return true;
  return Sorter(*this, collator, stop, threads).run();
}

std::unique_ptr<ResultList> ResultList::release() {
  auto old = std::make_unique<ResultList>(style_);
  old->folders_.swap(folders_);
  old->folderIndexes_.swap(folderIndexes_);
  old->folderNatives_.swap(folderNatives_);
  old->nameBlocks_.swap(nameBlocks_);
  old->entries_.swap(entries_);
  old->blockUsed_ = std::exchange(blockUsed_, 0);
  old->blockSize_ = std::exchange(blockSize_, 0);
  return old;
}

}  // namespace treeclip::scan
