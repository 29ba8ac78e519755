// ResultList::sort(): the Sorter and its phases, from the keys of folders and
// names to the entries in their final order. The storage it orders is
// result_list.cpp's; this file only reads it, and writes the entries once,
// at the end.
#include "scan/result_list.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/collation.h"
#include "scan/parallel.h"

namespace treeclip::scan {

namespace {

// The sign of memcmp over n bytes, inline: the sort's keys are short and
// mostly differ within their first words, where calling memcmp cost more
// than comparing.
int compareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; k < n; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return 0;
}

// compareSortKeys of a and b, past their first `from` bytes, which the
// caller knows to be equal.
int compareKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                std::size_t from = 0) {
  const std::size_t common = std::min(a.size(), b.size());
  const int byBytes = compareBytes(a.data() + from, b.data() + from, common - from);
  if (byBytes != 0) return byBytes;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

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

// The phases of sort(), one function each: the folder text every entry
// shares; a primary key per folder and per distinct name; an index sorted by
// them; each run of entries whose primary keys are equal sorted again by
// whole sort keys (equal keys broken by the texts, identical texts by their
// bytes); then the entries moved into the index's order. Lives for one sort
// on the calling thread; the phases fan out to `threads_` threads and join
// them before they return.
//
// Why primary keys first: whole keys of every path, and comparing them,
// were most of a search's time. A folder's key is made once for all its
// files, a name's once for every folder it appears in (most names repeat),
// ICU does less at primary strength, and only the few entries that tie at
// that level (README and readme, a-b and ab) need whole keys. The figures
// are in bench/README.md, "Sort and result list".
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
  static constexpr std::uint8_t kNoKey[1] = {0};  // never null: memcmp takes none, even for 0 bytes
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
        ResultList::needRoom(std::max(kBlockBytes, length));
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
    // On all the sort's threads: for a tree of 100,000 folders one thread
    // sorting them was a stretch of the search with every other core idle.
    parallelSort(order.begin(), order.end(), usefulThreadCount(threads_, order.size()),
                 [&](FolderIndex a, FolderIndex b) { return compareKeys(keyOf(a), keyOf(b)) < 0; });
    std::vector<FolderIndex> open;
    for (std::size_t rank = 0; rank <= order.size(); ++rank) {
      while (!open.empty()) {
        const auto outer = keyOf(open.back());
        if (rank < order.size()) {
          const auto key = keyOf(order[rank]);
          if (outer.size() <= key.size() &&
              compareBytes(outer.data(), key.data(), outer.size()) == 0) {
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
  // early, the slot is fetched then, the name and key half-way, so the
  // misses overlap instead of following one another.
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
    const int byBytes = compareBytes(a1.data(), b1.data(), common);
    if (byBytes != 0) return byBytes;
    if (a1.size() == b1.size()) return compareKeys(a2, b2);
    if (a1.size() < b1.size()) return compareWithJoined(a2, b1.subspan(common), b2);
    return -compareWithJoined(b2, a1.subspan(common), a2);
  }

  // compareSortKeys of x and y1 y2.
  static int compareWithJoined(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y1,
                               std::span<const std::uint8_t> y2) {
    const std::size_t common = std::min(x.size(), y1.size());
    const int byBytes = compareBytes(x.data(), y1.data(), common);
    if (byBytes != 0) return byBytes;
    if (x.size() < y1.size()) return -1;
    if (x.size() == y1.size()) return y2.empty() ? 0 : -1;
    return compareKeys(x.subspan(common), y2);
  }

  int comparePrimary(const Keyed& a, const Keyed& b) const {
    const std::span<const std::uint8_t> ka(a.key, a.keyLength), kb(b.key, b.keyLength);
    if (a.folder == b.folder) {
      if (a.head != b.head) return a.head < b.head ? -1 : 1;
      // Equal heads: the bytes both keys have of their first four agree.
      return compareKeys(ka, kb, std::min<std::size_t>({4, ka.size(), kb.size()}));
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
        // and the README and readme of a folder are most ties, so most
        // whole keys are a name's, short and cheap.
        const bool oneFolder =
            std::all_of(keyed_.begin() + begin, keyed_.begin() + end,
                        [&](const Keyed& keyed) { return keyed.folder == keyed_[begin].folder; });
        for (std::size_t k = begin; k < end; ++k) {
          if ((++keyedSince & 1023) == 0 && stopped()) return false;
          const Keyed& keyed = keyed_[k];
          text.assign(oneFolder ? std::u16string_view() : folderSuffix(keyed.folder));
          text.append(list_.nameOf(keyed.index));
          const std::size_t at = keys.size();
          const std::size_t length = platform::keyInto(*own, text, keys, at);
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

  // The keys of a large list take much memory, and handing it back on one
  // thread would hold up the end of a sort (or a stop) noticeably.
  void releaseKeys() {
    try {
      runInParallel(threads_, [this](unsigned slice) { arenas_[slice].clear(); });
    } catch (const std::bad_alloc&) {
      // No room for the threads: the destructor does it.
    } catch (const std::system_error&) {
    }
  }

  // Checked for a stop like the rest: for a large list this takes long
  // enough to be felt. The entries change only once all are moved.
  bool reorder() {
    needRoom(keyed_.size() * sizeof(Entry));
    {
      decltype(list_.entries_) ordered(keyed_.size());
      // Taken before anything moves, so that running out later leaves
      // entries and facts in step.
      std::vector<bool> placed(list_.facts_.empty() ? 0 : keyed_.size());
      const bool complete =
          forEachSlice(threads_, keyed_.size(), [&](unsigned, std::size_t first, std::size_t last) {
            for (std::size_t k = first; k < last; ++k) {
              if ((k & 0xffff) == 0 && stopped()) return false;
              ordered[k] = list_.entries_[keyed_[k].index];
            }
            return true;
          });
      if (!complete) return false;
      list_.entries_.swap(ordered);
      // The old entries go before the facts take a second column, so the
      // facts' two columns stand where the entries' two stood.
      decltype(list_.entries_)().swap(ordered);
      if (!placed.empty() && !gatherFacts()) followInPlace(placed);
    }
    return true;
  }

  // The facts, kept apart from the entries, follow them: gathered into a new
  // column by all threads, since one thread chasing a million random reads
  // held up the end of a sort with sizes and times for longer than the
  // entries' whole move. False, with nothing changed, when there is no room
  // for the new column or its threads.
  bool gatherFacts() {
    const auto from = [this](std::size_t k) -> std::size_t { return keyed_[k].index; };
    try {
      needRoom(keyed_.size() * sizeof(platform::FileFacts));
      list_.facts_ = list_.facts_.gathered(from, threads_);
      return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return false;
  }

  // The same in place where a second column finds no room: the facts never
  // stand twice in memory then.
  void followInPlace(std::vector<bool>& placed) {
    list_.facts_.permuteInPlace([this](std::size_t k) -> std::size_t { return keyed_[k].index; },
                                placed);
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
  // The index of the keyed entries, the largest of the sort's blocks.
  needRoom(entries_.size() * 32);
  return Sorter(*this, collator, stop, threads).run();
}

}  // namespace treeclip::scan
