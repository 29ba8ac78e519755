// The result list's storage: folders, the name arena, entries and the native
// bytes kept beside them; adding, joining lists, reading entries back,
// clearing and handing the memory over. Its order is result_list_sort.cpp's.
#include "scan/result_list.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/address_space.h"
#include "platform/names.h"
#include "scan/parallel.h"

namespace treeclip::scan {

namespace {

// Names are copied into blocks of this many code units; a block is never
// reallocated, so entries can point into it.
constexpr std::size_t kNameBlockUnits = 64 * 1024;

}  // namespace

ResultList::ResultList(paths::PathStyle style) : style_(style) {}

ResultList::~ResultList() = default;

void ResultList::clear() {
  // Swapping with empty containers hands the memory back: the next search
  // may be far smaller than the last.
  std::vector<std::u16string>().swap(folders_);
  std::vector<std::unique_ptr<char16_t[]>>().swap(nameBlocks_);
  std::vector<std::pair<FolderIndex, std::string>>().swap(folderNatives_);
  decltype(entries_)().swap(entries_);
  facts_.clear();
  blockUsed_ = 0;
  blockSize_ = 0;
  unreadableCount_ = 0;
  std::u16string().swap(firstUnreadable_);
}

void ResultList::addUnreadableFolder(std::u16string_view folderText) {
  if (unreadableCount_ == 0 || folderText < firstUnreadable_) firstUnreadable_.assign(folderText);
  ++unreadableCount_;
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

void ResultList::needRoom(std::size_t bytes) {
  // What the window needs to paint, show the rows found and the error box
  // until the session gives its reserves back at the end of the search.
  constexpr std::size_t kRoomForOthers = 16u << 20;
  if (!platform::addressSpaceLeft(bytes + kRoomForOthers)) throw std::bad_alloc();
}

char16_t* ResultList::arena(std::size_t units) {
  if (nameBlocks_.empty() || units > blockSize_ - blockUsed_) {
    const std::size_t size = std::max(kNameBlockUnits, units);
    needRoom(size * sizeof(char16_t));
    nameBlocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
    blockSize_ = size;
    blockUsed_ = 0;
  }
  char16_t* stored = nameBlocks_.back().get() + blockUsed_;
  blockUsed_ += units;
  return stored;
}

ResultList::Entry ResultList::storeName(FolderIndex folder, std::u16string_view name,
                                        std::string_view native) {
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
  return Entry{stored, length, folder};
}

void ResultList::addFile(FolderIndex folder, std::u16string_view name, std::string_view native) {
  const Entry entry = storeName(folder, name, native);
  // A list that keeps facts has one for every entry: this one's is not known.
  if (entries_.size() == entries_.capacity()) needRoom(2 * entries_.capacity() * sizeof(Entry));
  const std::size_t factsBefore = facts_.size();
  if (!facts_.empty()) facts_.push_back(platform::FileFacts{});
  try {
    entries_.push_back(entry);
  } catch (...) {
    facts_.shrinkTo(factsBefore);
    throw;
  }
}

void ResultList::addFile(FolderIndex folder, std::u16string_view name, std::string_view native,
                         const platform::FileFacts& facts) {
  const Entry entry = storeName(folder, name, native);
  // The entries added before without facts get facts not known.
  if (entries_.size() == entries_.capacity()) needRoom(2 * entries_.capacity() * sizeof(Entry));
  const std::size_t factsBefore = facts_.size();
  if (facts_.size() < entries_.size()) facts_.growTo(entries_.size());
  try {
    facts_.push_back(facts);
    entries_.push_back(entry);
  } catch (...) {
    facts_.shrinkTo(factsBefore);
    throw;
  }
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
  std::size_t unreadableTotal = unreadableCount_;
  std::u16string firstUnreadable = firstUnreadable_;
  for (const ResultList* other : others) {
    if (other->unreadableCount_ != 0 &&
        (unreadableTotal == 0 || other->firstUnreadable_ < firstUnreadable)) {
      firstUnreadable = other->firstUnreadable_;
    }
    unreadableTotal += other->unreadableCount_;
  }
  // Facts in any of the lists: every entry gets one, not known where its
  // list kept none.
  const bool facts =
      hasFileFacts() || std::any_of(others.begin(), others.end(),
                                    [](const ResultList* other) { return other->hasFileFacts(); });
  folders_.reserve(folderTotal);
  nameBlocks_.reserve(blockTotal);
  folderNatives_.reserve(nativeTotal);
  const std::size_t before = entries_.size();
  const std::size_t factsBefore = facts_.size();
  // The facts of the lists that kept none are not known: those are the only
  // facts made here, the others' blocks are taken over as they stand.
  std::vector<FactsColumn> unknownFacts;
  try {
    if (facts) {
      facts_.growTo(entries_.size());
      unknownFacts.resize(others.size());
      std::size_t runs = 0;
      for (std::size_t k = 0; k < others.size(); ++k) {
        const ResultList& other = *others[k];
        if (other.facts_.empty()) unknownFacts[k].growTo(other.entries_.size());
        runs += other.facts_.empty() ? unknownFacts[k].runCount() : other.facts_.runCount();
      }
      facts_.reserveRuns(runs);
    }
    needRoom((total - before) * sizeof(Entry));
    entries_.resize(total);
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
    facts_.shrinkTo(factsBefore);
    throw;
  }
  if (facts) {
    for (std::size_t k = 0; k < others.size(); ++k) {
      facts_.append(others[k]->facts_.empty() ? std::move(unknownFacts[k])
                                              : std::move(others[k]->facts_));
    }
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
  unreadableCount_ = unreadableTotal;
  firstUnreadable_.swap(firstUnreadable);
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

std::unique_ptr<ResultList> ResultList::release() {
  auto old = std::make_unique<ResultList>(style_);
  old->folders_.swap(folders_);
  old->folderNatives_.swap(folderNatives_);
  old->nameBlocks_.swap(nameBlocks_);
  old->entries_.swap(entries_);
  std::swap(old->facts_, facts_);
  old->blockUsed_ = std::exchange(blockUsed_, 0);
  old->blockSize_ = std::exchange(blockSize_, 0);
  old->unreadableCount_ = std::exchange(unreadableCount_, 0);
  old->firstUnreadable_.swap(firstUnreadable_);
  return old;
}

}  // namespace treeclip::scan
