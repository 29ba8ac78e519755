#include "scan/result_list.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/collation.h"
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
  std::unordered_map<std::u16string, FolderId>().swap(folderIds_);
  std::vector<std::unique_ptr<char16_t[]>>().swap(nameBlocks_);
  decltype(entries_)().swap(entries_);
  blockUsed_ = 0;
  blockSize_ = 0;
}

void ResultList::add(std::u16string_view fullPath) {
  const auto parts = paths::splitFolderName(fullPath, style_);
  std::u16string folderText(parts.folder);
  auto found = folderIds_.find(folderText);
  FolderId id;
  if (found == folderIds_.end()) {
    id = addFolder(folderText);
    folderIds_.emplace(std::move(folderText), id);
  } else {
    id = found->second;
  }
  addFile(id, parts.name);
}

ResultList::FolderId ResultList::addFolder(std::u16string_view folderPart) {
  folders_.emplace_back(folderPart);
  return static_cast<FolderId>(folders_.size() - 1);
}

void ResultList::addFile(FolderId folder, std::u16string_view name) {
  if (nameBlocks_.empty() || name.size() > blockSize_ - blockUsed_) {
    blockSize_ = std::max(kNameBlockUnits, name.size());
    nameBlocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(blockSize_));
    blockUsed_ = 0;
  }
  char16_t* stored = nameBlocks_.back().get() + blockUsed_;
  std::copy(name.begin(), name.end(), stored);
  blockUsed_ += name.size();
  entries_.push_back(Entry{stored, static_cast<std::uint32_t>(name.size()), folder});
}

void ResultList::absorb(std::span<ResultList* const> others) {
  std::vector<std::size_t> firstEntry;
  std::vector<FolderId> folderOffset;
  std::size_t total = entries_.size();
  for (ResultList* other : others) {
    firstEntry.push_back(total);
    total += other->entries_.size();
    folderOffset.push_back(static_cast<FolderId>(folders_.size()));
    for (auto& folderText : other->folders_) folders_.push_back(std::move(folderText));
    if (!other->nameBlocks_.empty()) {
      for (auto& block : other->nameBlocks_) nameBlocks_.push_back(std::move(block));
      // Names added from now on go on in the last block taken over.
      blockUsed_ = other->blockUsed_;
      blockSize_ = other->blockSize_;
    }
  }
  entries_.resize(total);
  runInParallel(static_cast<unsigned>(others.size()), [&](unsigned k) {
    ResultList& other = *others[k];
    Entry* out = entries_.data() + firstEntry[k];
    for (const Entry& entry : other.entries_) {
      *out++ = Entry{entry.name, entry.nameLength, entry.folder + folderOffset[k]};
    }
    other.clear();
  });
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
  return {entries_[i].name, entries_[i].nameLength};
}

bool ResultList::sort(const platform::Collator& collator, const std::atomic<bool>* stop,
                      unsigned threads) {
  const std::size_t n = entries_.size();
  if (n < 2) return true;

  struct Keyed {
    const std::uint8_t* key;
    std::uint32_t keyLength;
    std::uint32_t index;
  };
  std::vector<Keyed, NoInitAllocator<Keyed>> keyed(n);  // written by the key threads

  // Every entry starts with the same folder text (the chosen folder, at
  // least), which cannot change how two entries compare: it ends at a
  // separator, so nothing in it combines with what follows. Leaving it out
  // of the keys makes them shorter to build, to keep and to compare.
  std::u16string_view common = folders_[entries_[0].folder];
  for (const auto& folderText : folders_) {
    const auto mismatch =
        std::mismatch(common.begin(), common.end(), folderText.begin(), folderText.end());
    common = common.substr(0, static_cast<std::size_t>(mismatch.first - common.begin()));
  }
  const std::size_t skip = paths::folderPartLength(common, style_);

  // Each thread writes the keys of one slice into blocks of its own.
  const unsigned workers = workerCount(threads, n);
  std::vector<std::vector<std::unique_ptr<std::uint8_t[]>>> keyBlocks(workers);
  // The keys of ten million entries take a gigabyte; handing it back on one
  // thread would hold up the end of a sort (or a stop) by a tenth of a second.
  struct KeyRelease {
    std::vector<std::vector<std::unique_ptr<std::uint8_t[]>>>& blocks;
    ~KeyRelease() {
      runInParallel(static_cast<unsigned>(blocks.size()),
                    [this](unsigned w) { blocks[w].clear(); });
    }
  } keyRelease{keyBlocks};
  const bool complete =
      forEachSlice(workers, n, [&](unsigned worker, std::size_t first, std::size_t last) {
        constexpr std::size_t kKeyBlockBytes = 1 << 20;
        const std::unique_ptr<platform::Collator> own = collator.clone();
        auto& blocks = keyBlocks[worker];
        std::size_t used = kKeyBlockBytes;
        std::size_t blockSize = kKeyBlockBytes;
        std::u16string text;
        for (std::size_t i = first; i < last; ++i) {
          if (stop != nullptr && (i & 1023) == 0 && stop->load(std::memory_order_relaxed)) {
            return false;
          }
          text.assign(folderOf(i).substr(skip));
          text.append(nameOf(i));
          std::size_t room = blockSize - used;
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
          keyed[i] = Keyed{out, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(i)};
        }
        return true;
      });
  if (!complete) return false;

  const auto textOrder = [this](const Keyed& a, const Keyed& b) {
    const Entry& ea = entries_[a.index];
    const Entry& eb = entries_[b.index];
    if (ea.folder == eb.folder) {
      return std::u16string_view(ea.name, ea.nameLength) <
             std::u16string_view(eb.name, eb.nameLength);
    }
    return compareConcatenated(folders_[ea.folder], {ea.name, ea.nameLength}, folders_[eb.folder],
                               {eb.name, eb.nameLength}) < 0;
  };
  const auto keyCompare = [](const Keyed& a, const Keyed& b) {
    const int c = std::memcmp(a.key, b.key, std::min(a.keyLength, b.keyLength));
    if (c != 0) return c;
    return a.keyLength == b.keyLength ? 0 : (a.keyLength < b.keyLength ? -1 : 1);
  };
  // A stop must end a sort of millions within milliseconds: the comparison
  // looks at the flag now and then and throws its way out. Only the index
  // is being sorted, so nothing is lost.
  struct Stopped {};
  try {
    parallelSort(keyed.begin(), keyed.end(), workers, [&](const Keyed& a, const Keyed& b) {
      thread_local std::uint32_t comparisons = 0;
      if (stop != nullptr && (++comparisons & 0xfff) == 0 &&
          stop->load(std::memory_order_relaxed)) {
        throw Stopped{};
      }
      const int c = keyCompare(a, b);
      return c != 0 ? c < 0 : textOrder(a, b);
    });
  } catch (const Stopped&) {
    return false;
  }

  // Identical texts have identical keys and so end up side by side: each
  // slice marks the entries that start a run and counts them, then writes
  // them to their place. Checked for a stop like the rest: at ten million
  // entries this takes a noticeable part of a second.
  std::vector<std::uint8_t, NoInitAllocator<std::uint8_t>> keep(n);
  std::vector<std::size_t> kept(workers + 1, 0);
  const auto stopped = [stop](std::size_t k) {
    return stop != nullptr && (k & 0xffff) == 0 && stop->load(std::memory_order_relaxed);
  };
  if (!forEachSlice(workers, n, [&](unsigned worker, std::size_t first, std::size_t last) {
        std::size_t count = 0;
        for (std::size_t k = first; k < last; ++k) {
          if (stopped(k)) return false;
          const bool starts = k == 0 || keyCompare(keyed[k - 1], keyed[k]) != 0 ||
                              textOrder(keyed[k - 1], keyed[k]);
          keep[k] = starts ? 1 : 0;
          count += starts ? 1 : 0;
        }
        kept[worker + 1] = count;
        return true;
      })) {
    return false;
  }
  for (unsigned w = 0; w < workers; ++w) kept[w + 1] += kept[w];
  decltype(entries_) ordered(kept[workers]);
  if (!forEachSlice(workers, n, [&](unsigned worker, std::size_t first, std::size_t last) {
        std::size_t at = kept[worker];
        for (std::size_t k = first; k < last; ++k) {
          if (stopped(k)) return false;
          if (keep[k] != 0) ordered[at++] = entries_[keyed[k].index];
        }
        return true;
      })) {
    return false;
  }
  entries_.swap(ordered);
  return true;
}

std::unique_ptr<ResultList> ResultList::release() {
  auto old = std::make_unique<ResultList>(style_);
  old->folders_.swap(folders_);
  old->folderIds_.swap(folderIds_);
  old->nameBlocks_.swap(nameBlocks_);
  old->entries_.swap(entries_);
  old->blockUsed_ = std::exchange(blockUsed_, 0);
  old->blockSize_ = std::exchange(blockSize_, 0);
  return old;
}

}  // namespace treeclip::scan
