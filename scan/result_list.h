// The result list: the full path of every file a search found, in the order
// of platform::Collator once sort() has run. Owned by whoever created it (the
// window, or the command-line tool); the worker fills it during the walk and
// both threads only read it afterwards. Not locked: see TFileThread for who
// may touch it when.
//
// Entries are stored as (folder, name): each folder's text is kept once, and
// names live in one arena, so a million files cost little more than their
// names. The folder part is the one the folder/name split of the list's path
// style gives, so folderOf(i) + nameOf(i) == at(i) for every entry.
//
// Names that show as the same text are still different files ("a" + 0xFF
// and "a" + 0xFE both show as "a\uFFFD"): where a text does not give back
// its native bytes, the bytes are kept beside it (after the name in the
// arena; per folder in a short side table), and the sort orders such texts
// by them. Nothing is kept where the text gives the bytes back, which is
// nearly always, so an entry stays 16 bytes plus its name: a list of
// millions must fit in a small share of the memory (bench/README.md,
// "Sort and result list", has the measured peak).
//
// Each file's size and time (platform::FileFacts), when the walk was asked
// for them, go in a side column beside the entries (scan/facts_column.h),
// one element for each, moved with them by the sort and by absorb(); a list
// that never had any keeps none, so it costs nothing when the columns are
// off.
//
// Storage in result_list.cpp, the sort in result_list_sort.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paths/path_rules.h"
#include "platform/file_facts.h"
#include "scan/facts_column.h"

namespace treeclip::platform {
class Collator;
}

namespace treeclip::scan {

class ResultList {
 public:
  // A folder's position among the list's folders, as folder() takes it.
  using FolderIndex = std::uint32_t;

  explicit ResultList(paths::PathStyle style = paths::nativeStyle());
  ResultList(const ResultList&) = delete;
  ResultList& operator=(const ResultList&) = delete;
  ~ResultList();

  paths::PathStyle style() const { return style_; }

  void clear();

  // Empties the list at once and hands its old contents over, so that the
  // memory of a large list can be given back on another thread.
  std::unique_ptr<ResultList> release();

  // The walk's fast path: a folder's text once, then its files by id.
  // native: the folder's whole native path (or the file's native name) when
  // its text does not give those bytes back; empty when it does.
  FolderIndex addFolder(std::u16string_view folderPart, std::string_view native = {});
  void addFile(FolderIndex folder, std::u16string_view name, std::string_view native = {});
  // The same with the file's size and time. Once a list holds facts, every
  // entry has them: those added without are not known().
  void addFile(FolderIndex folder, std::u16string_view name, std::string_view native,
               const platform::FileFacts& facts);

  // Moves every entry of the others (lists of the same style) to the end of
  // this one, in their order, and leaves them empty; no name is copied. The
  // entries are copied on one thread per list: for millions of entries even
  // touching the new memory is felt. All memory is taken first: when that
  // fails (std::bad_alloc), nothing has moved.
  void absorb(std::span<ResultList* const> others);

  std::size_t count() const { return entries_.size(); }
  std::u16string at(std::size_t i) const;
  std::u16string_view folderOf(std::size_t i) const;
  std::u16string_view nameOf(std::size_t i) const;
  // The entry's native path: folder bytes + name bytes, as kept or as its
  // text gives them back.
  std::string nativeOf(std::size_t i) const;
  FolderIndex folderIndexOf(std::size_t i) const { return entries_[i].folder; }

  // Whether the list keeps sizes and times at all; then one entry's, not
  // known() where the walk could not ask (gone, a link that leads nowhere),
  // and not known() for every entry of a list without them.
  bool hasFileFacts() const { return !facts_.empty(); }
  platform::FileFacts factsOf(std::size_t i) const {
    return facts_.empty() ? platform::FileFacts{} : facts_[i];
  }
  std::optional<std::uint64_t> sizeOf(std::size_t i) const {
    const platform::FileFacts facts = factsOf(i);
    return facts.known() ? std::optional<std::uint64_t>(facts.size) : std::nullopt;
  }
  // Seconds since 1970-01-01 00:00 UTC (platform::localTimeText shows them).
  std::optional<std::int64_t> modifiedOf(std::size_t i) const {
    const platform::FileFacts facts = factsOf(i);
    return facts.known() ? std::optional<std::int64_t>(facts.modified) : std::nullopt;
  }

  // Folders the walk could not read (platform::TreeVisitor::unreadableFolder),
  // each by its text as folders are kept (with its trailing separator):
  // how many, and the first of them by code units, so the same tree names
  // the same folder however many threads walked it.
  void addUnreadableFolder(std::u16string_view folderText);
  std::size_t unreadableFolders() const { return unreadableCount_; }
  const std::u16string& firstUnreadableFolder() const { return firstUnreadable_; }

  std::size_t folderCount() const { return folders_.size(); }
  std::u16string_view folder(FolderIndex id) const { return folders_[id]; }

  // Puts the entries in the collator's order; entries it finds equal are
  // ordered by their code units, identical texts by their native bytes, and
  // nothing is dropped. Sort keys are computed on up to `threads` threads
  // (0: one per core), each with its own clone of the collator. Returns
  // false, leaving the entries in their previous order, when stop is set
  // before the sort is done; a stop takes effect within milliseconds at any
  // size. When memory runs out (std::bad_alloc) the entries are left in
  // their previous order too.
  bool sort(const platform::Collator& collator, const std::atomic<bool>* stop = nullptr,
            unsigned threads = 0);

 private:
  class Sorter;  // sort()'s phases, in result_list_sort.cpp

  struct Entry {
    const char16_t* name;
    std::uint32_t nameLength;  // kNativeKept set: the native name follows it
    FolderIndex folder;
  };
  static constexpr std::uint32_t kNativeKept = 0x80000000u;
  static std::size_t lengthOf(const Entry& entry) { return entry.nameLength & ~kNativeKept; }
  std::string nativeFolder(FolderIndex id) const;
  std::string nativeName(const Entry& entry) const;
  char16_t* arena(std::size_t units);
  // Throws std::bad_alloc unless `bytes` more would still leave room for the
  // process's other threads where its address space is capped
  // (platform/address_space.h): asked before each large block a list or its
  // sort takes, so that a list that outgrows the cap fails while the window
  // can still paint and tell.
  static void needRoom(std::size_t bytes);
  // The name (and its native bytes) copied into the arena, as an entry.
  Entry storeName(FolderIndex folder, std::u16string_view name, std::string_view native);

  paths::PathStyle style_;
  std::vector<std::u16string> folders_;
  std::size_t unreadableCount_ = 0;
  std::u16string firstUnreadable_;
  // Native paths of the folders whose text does not give them back, by
  // ascending id.
  std::vector<std::pair<FolderIndex, std::string>> folderNatives_;
  std::vector<std::unique_ptr<char16_t[]>> nameBlocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockSize_ = 0;
  // Resizing leaves new entries uninitialised: they are written at once,
  // by several threads in absorb().
  template <typename T>
  struct NoInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = NoInitAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<Entry, NoInitAllocator<Entry>> entries_;
  // Empty, or one for each of entries_, in their order.
  FactsColumn facts_;
};

}  // namespace treeclip::scan
