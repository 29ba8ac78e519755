#include "scan/result_list.h"

#include <algorithm>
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
// shares, a key per entry, an index sorted by the keys (equal keys broken by
// the texts, identical texts by their bytes), then the entries moved into
// the index's order. Lives for one sort on the calling thread; the phases
// fan out to `threads_` threads and join them before they return.
class ResultList::Sorter {
 public:
  Sorter(ResultList& list, const platform::Collator& collator, const std::atomic<bool>* stop,
         unsigned threads)
      : list_(list),
        collator_(collator),
        stop_(stop),
        threads_(usefulThreadCount(threads, list.entries_.size())),
        keyed_(list.entries_.size()),
        keyBlocks_(threads_) {}
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;
  // Starting threads allocates, which an unwinding path must not: there the
  // keys go back on this thread alone.
  ~Sorter() {
    for (auto& own : keyBlocks_) own.clear();
  }

  bool run() {
    const bool sorted = buildKeys(commonFolderLength()) && sortIndex();
    releaseKeys();
    return sorted && reorder();
  }

 private:
  struct Keyed {
    const std::uint8_t* key;
    std::uint32_t keyLength;
    std::uint32_t index;
  };

  bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  // Every entry starts with the same folder text (the chosen folder, at
  // least), which cannot change how two entries compare: it ends at a
  // separator, so nothing in it combines with what follows. Leaving it out
  // of the keys makes them shorter to build, to keep and to compare.
  std::size_t commonFolderLength() const {
    std::u16string_view common = list_.folders_[list_.entries_[0].folder];
    for (const auto& folderText : list_.folders_) {
      const auto mismatch =
          std::mismatch(common.begin(), common.end(), folderText.begin(), folderText.end());
      common = common.substr(0, static_cast<std::size_t>(mismatch.first - common.begin()));
    }
    return paths::folderPartLength(common, list_.style_);
  }

  // Each thread writes the keys of one slice into blocks of its own.
  bool buildKeys(std::size_t skip) {
    return forEachSlice(threads_, keyed_.size(),
                        [&](unsigned slice, std::size_t first, std::size_t last) {
                          return buildSliceKeys(slice, first, last, skip);
                        });
  }

  bool buildSliceKeys(unsigned slice, std::size_t first, std::size_t last, std::size_t skip) {
    constexpr std::size_t kKeyBlockBytes = 1 << 20;
    const std::unique_ptr<platform::Collator> own = collator_.clone();
    auto& blocks = keyBlocks_[slice];
    std::size_t used = kKeyBlockBytes;
    std::size_t blockSize = kKeyBlockBytes;
    std::u16string text;
    for (std::size_t i = first; i < last; ++i) {
      if ((i & 1023) == 0 && stopped()) return false;
      text.assign(list_.folderOf(i).substr(skip));
      text.append(list_.nameOf(i));
      const std::size_t room = blockSize - used;
      std::uint8_t* out = blocks.empty() ? nullptr : blocks.back().get() + used;
      std::size_t length = own->sortKey(text, out, out == nullptr ? 0 : room);
      if (out == nullptr || length > room) {
        blockSize = std::max(kKeyBlockBytes, length);
        blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize));
        used = 0;
        out = blocks.back().get();
        length = own->sortKey(text, out, blockSize);
      }
      used += length;
      keyed_[i] = Keyed{out, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(i)};
    }
    return true;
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
        const int byKey = platform::compareSortKeys({a.key, a.keyLength}, {b.key, b.keyLength});
        return byKey != 0 ? byKey < 0 : tieBreakLess(a, b);
      });
    } catch (const Stopped&) {
      return false;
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
      runInParallel(threads_, [this](unsigned slice) { keyBlocks_[slice].clear(); });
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
  std::vector<Keyed, NoInitAllocator<Keyed>> keyed_;  // written by the key threads
  std::vector<std::vector<std::unique_ptr<std::uint8_t[]>>> keyBlocks_;  // one per thread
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
