#include "scan/walk.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "paths/path_rules.h"
#include "platform/checks.h"
#include "platform/names.h"
#include "scan/name_filter.h"

namespace treeclip::scan {

namespace {

// Turns the walker's native names into folder texts and file entries. A
// folder's text is stored in the list only once it holds a file, so a chain
// of empty folders thousands deep costs nothing. Where a text does not give
// its bytes back, the bytes go with it, so look-alike names stay apart.
//
// Its folder stack (lengths_, with ids_ and exact_ one deeper for the folder
// it started at) is as deep as the walker's, which checks so through depth()
// in builds with checks; a startAt() comes only once the folders entered
// before it have been left.
//
// With a filter, names are folded and judged as they come; the folded path
// from the chosen folder is kept beside folder_ only when some pattern
// reads paths. Without one, nothing of it runs.
class ListFiller final : public platform::TreeVisitor {
 public:
  ListFiller(ResultList& list, const std::u16string& rootText, const std::string& rootNative,
             bool rootExact, std::atomic<std::size_t>* found, const NameFilter* filter, bool facts)
      : list_(list),
        found_(found),
        filter_(filter),
        paths_(filter != nullptr && filter->usesPaths()),
        facts_(facts),
        separator_(paths::separator(list.style())),
        nativeSeparator_(static_cast<char>(paths::separator(paths::nativeStyle()))),
        root_(rootText),
        rootNative_(rootNative),
        rootExact_(rootExact),
        folder_(root_),
        native_(rootNative_) {
    ids_.push_back(kNoId);
    exact_.push_back(rootExact_);
  }

  void startAt(std::span<const std::string_view> namesFromRoot) override {
    TREECLIP_CHECK(lengths_.empty());
    folder_ = root_;
    native_ = rootNative_;
    bool exact = rootExact_;
    for (const auto name : namesFromRoot) {
      exact &= platform::appendDecodedName(name, folder_);
      folder_.push_back(separator_);
      native_.append(name);
      native_.push_back(nativeSeparator_);
    }
    lengths_.clear();
    ids_.assign(1, kNoId);
    exact_.assign(1, exact);
    if (paths_) {
      foldedPath_.clear();
      foldedLengths_.clear();
      for (const auto name : namesFromRoot) appendFoldedFolder(name);
    }
  }

  bool wantsFolder(std::string_view name) override {
    if (filter_ == nullptr) return true;
    judged(name);
    return filter_->keepsFolder(folded_, foldedPath_);
  }

  void enterFolder(std::string_view name) override {
    lengths_.emplace_back(folder_.size(), native_.size());
    ids_.push_back(kNoId);
    exact_.push_back(exact_.back());
    exact_.back() = platform::appendDecodedName(name, folder_) && exact_.back();
    folder_.push_back(separator_);
    native_.append(name);
    native_.push_back(nativeSeparator_);
    if (paths_) {
      foldedLengths_.push_back(foldedPath_.size());
      appendFoldedFolder(name);
    }
  }

  void leaveFolder() override {
    TREECLIP_CHECK(!lengths_.empty());
    reportFound();
    folder_.resize(lengths_.back().first);
    native_.resize(lengths_.back().second);
    lengths_.pop_back();
    ids_.pop_back();
    exact_.pop_back();
    if (paths_) {
      foldedPath_.resize(foldedLengths_.back());
      foldedLengths_.pop_back();
    }
  }

  void file(std::string_view name) override { addFile(name, nullptr); }

  bool wantsFileFacts() const override { return facts_; }

  void fileWithFacts(std::string_view name, const platform::FileFacts& facts) override {
    addFile(name, &facts);
  }

  void addFile(std::string_view name, const platform::FileFacts* facts) {
    bool exact;
    if (filter_ == nullptr) {
      name_.clear();
      exact = platform::appendDecodedName(name, name_);
    } else {
      exact = judged(name);
      if (!filter_->keepsFile(folded_, foldedPath_)) {
        ++leftOut_;
        return;
      }
    }
    const auto folder = currentFolder();
    const std::string_view native = exact ? std::string_view{} : name;
    if (facts == nullptr) {
      list_.addFile(folder, name_, native);
    } else {
      list_.addFile(folder, name_, native, *facts);
    }
    if (++unreported_ == kReportEvery) reportFound();
  }

  // Kept by its text as folders are kept, in this visitor's own list (one
  // per walk thread, joined at the end).
  void unreadableFolder(std::string_view name) override {
    if (name.empty()) {
      list_.addUnreadableFolder(folder_);
      return;
    }
    name_.assign(folder_);
    platform::appendDecodedName(name, name_);
    name_.push_back(separator_);
    list_.addUnreadableFolder(name_);
  }

  // The files added since the last report go into the shared count. The
  // walk threads share one counter, so each adds per folder left (and per
  // kReportEvery files in a large folder), not per file: a shared cache
  // line written for every file by every thread would slow the walk down.
  void reportFound() {
    if (found_ != nullptr && unreported_ != 0) {
      found_->fetch_add(unreported_, std::memory_order_relaxed);
    }
    unreported_ = 0;
  }

  std::size_t depth() const override {
    TREECLIP_CHECK(ids_.size() == lengths_.size() + 1 && exact_.size() == lengths_.size() + 1);
    return lengths_.size();
  }

  // Every folder entered has been left again.
  bool atStart() const { return lengths_.empty(); }

  // Files the filter left out.
  std::size_t leftOut() const { return leftOut_; }

 private:
  // Decodes name into name_ and makes folded_ the name as the patterns see
  // it. Whether the text gives the bytes back.
  bool judged(std::string_view name) {
    name_.clear();
    const bool exact = platform::appendDecodedName(name, name_);
    // Most names hold nothing folding changes (no capital, nothing past
    // ASCII): those are matched as they stand, without a copy.
    if (std::none_of(name_.begin(), name_.end(), [](char16_t unit) {
          return (unit >= u'A' && unit <= u'Z') || unit >= 0x80;
        })) {
      folded_ = name_;
      return exact;
    }
    foldedName_.clear();
    NameFilter::fold(name_, foldedName_);
    folded_ = foldedName_;
    return exact;
  }

  void appendFoldedFolder(std::string_view name) {
    name_.clear();
    platform::appendDecodedName(name, name_);
    NameFilter::fold(name_, foldedPath_);
    foldedPath_.push_back(separator_);
  }

  // The current folder's id, its text stored at its first file.
  ResultList::FolderIndex currentFolder() {
    if (ids_.back() == kNoId) {
      ids_.back() = list_.addFolder(folder_, exact_.back() ? std::string_view{} : native_);
    }
    return static_cast<ResultList::FolderIndex>(ids_.back());
  }

  static constexpr std::int64_t kNoId = -1;
  static constexpr std::size_t kReportEvery = 1024;
  ResultList& list_;
  std::atomic<std::size_t>* const found_;
  const NameFilter* const filter_;  // null: every name is kept
  const bool paths_;                // foldedPath_ is kept
  const bool facts_;                // sizes and times asked for
  std::size_t unreported_ = 0;
  std::size_t leftOut_ = 0;
  const char16_t separator_;
  const char nativeSeparator_;  // between native names, whatever the list's style
  const std::u16string& root_;
  const std::string& rootNative_;  // ends in nativeSeparator_
  const bool rootExact_;
  std::u16string folder_;
  std::string native_;  // folder_'s bytes
  std::u16string name_;
  std::vector<std::pair<std::size_t, std::size_t>> lengths_;
  std::vector<std::int64_t> ids_;
  std::vector<bool> exact_;  // folder_ gives native_ back
  std::u16string foldedName_;
  std::u16string_view folded_;  // the name as the patterns see it: name_ or foldedName_
  std::u16string foldedPath_;   // from the chosen folder, each folder's name and separator
  std::vector<std::size_t> foldedLengths_;
};

// The shards of a walk on several threads go into the list once the walk
// has ended, however it ended. Joining allocates, so it is never left to a
// destructor: a throw there, while an error unwinds, would end the program.
void join(ResultList& list, const std::vector<std::unique_ptr<ResultList>>& shards) {
  std::vector<ResultList*> parts;
  parts.reserve(shards.size());
  for (const auto& shard : shards) parts.push_back(shard.get());
  list.absorb(parts);
}

}  // namespace

bool walkInto(ResultList& list, const ScanRoot& root, platform::TreeWalker& walker,
              const std::atomic<bool>& stop, std::atomic<std::size_t>* found,
              const WalkOptions& options, std::size_t* leftOut) {
  const std::u16string rootText = paths::withTrailingSeparator(root.text, list.style());
  std::string rootNative = root.native;
  const char nativeSeparator = static_cast<char>(paths::separator(paths::nativeStyle()));
  if (rootNative.empty() || rootNative.back() != nativeSeparator) {
    rootNative.push_back(nativeSeparator);
  }
  const bool rootExact = platform::encodePath(rootText) == rootNative;
  // Each thread fills a list of its own, the first one the caller's; the
  // others are joined at the end, also after a stop or an error, so the
  // list keeps whatever was found.
  const unsigned threads = walker.maxThreads();
  std::vector<std::unique_ptr<ResultList>> shards;
  std::vector<std::unique_ptr<ListFiller>> fillers;
  std::vector<platform::TreeVisitor*> visitors;
  fillers.push_back(std::make_unique<ListFiller>(list, rootText, rootNative, rootExact, found,
                                                 options.names, options.fileFacts));
  for (unsigned k = 1; k < threads; ++k) {
    shards.push_back(std::make_unique<ResultList>(list.style()));
    fillers.push_back(std::make_unique<ListFiller>(*shards.back(), rootText, rootNative, rootExact,
                                                   found, options.names, options.fileFacts));
  }
  for (const auto& filler : fillers) visitors.push_back(filler.get());
  bool opened = false;
  // Counted however the walk ends, as the files found are.
  const auto countLeftOut = [&] {
    if (leftOut == nullptr) return;
    *leftOut = 0;
    for (const auto& filler : fillers) *leftOut += filler->leftOut();
  };
  try {
    opened = walker.walk(root.native, root.folder, visitors, stop);
    for (const auto& filler : fillers) filler->reportFound();
    countLeftOut();
  } catch (...) {
    for (const auto& filler : fillers) filler->reportFound();
    countLeftOut();
    // The walk's own error is the one to report; joining may fail only for
    // want of memory, and then the shards' files are lost with the error.
    try {
      join(list, shards);
    } catch (const std::bad_alloc&) {
    }
    throw;
  }
  for (const auto& filler : fillers) {
    TREECLIP_CHECK(filler->atStart());
  }
  join(list, shards);
  return opened;
}

}  // namespace treeclip::scan
