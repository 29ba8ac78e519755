#include "scan/walk.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "paths/path_rules.h"
#include "platform/names.h"

namespace treeclip::scan {

namespace {

// Turns the walker's native names into folder texts and file entries. A
// folder's text is stored in the list only once it holds a file, so a chain
// of empty folders thousands deep costs nothing.
class ListFiller final : public platform::TreeVisitor {
 public:
  ListFiller(ResultList& list, const std::u16string& rootText)
      : list_(list), separator_(paths::separator(list.style())), root_(rootText), folder_(root_) {
    ids_.push_back(kNoId);
  }

  void startAt(std::span<const std::string_view> namesFromRoot) override {
    folder_ = root_;
    for (const auto name : namesFromRoot) {
      platform::appendDecodedName(name, folder_);
      folder_.push_back(separator_);
    }
    lengths_.clear();
    ids_.assign(1, kNoId);
  }

  void enterFolder(std::string_view name) override {
    lengths_.push_back(folder_.size());
    ids_.push_back(kNoId);
    platform::appendDecodedName(name, folder_);
    folder_.push_back(separator_);
  }

  void leaveFolder() override {
    folder_.resize(lengths_.back());
    lengths_.pop_back();
    ids_.pop_back();
  }

  void file(std::string_view name) override {
    if (ids_.back() == kNoId) ids_.back() = list_.addFolder(folder_);
    name_.clear();
    platform::appendDecodedName(name, name_);
    list_.addFile(static_cast<ResultList::FolderId>(ids_.back()), name_);
  }

 private:
  static constexpr std::int64_t kNoId = -1;
  ResultList& list_;
  const char16_t separator_;
  const std::u16string& root_;
  std::u16string folder_;
  std::u16string name_;
  std::vector<std::size_t> lengths_;
  std::vector<std::int64_t> ids_;
};

}  // namespace

ScanRoot rootFromText(std::u16string_view text) {
  return ScanRoot{std::u16string(text), platform::encodePath(text)};
}

bool walkInto(ResultList& list, const ScanRoot& root, platform::TreeWalker& walker,
              const std::atomic<bool>& stop) {
  const std::u16string rootText = paths::withTrailingSeparator(root.text, list.style());
  const unsigned threads = std::max(1u, walker.maxThreads());
  if (threads == 1) {
    ListFiller filler(list, rootText);
    return walker.walk(root.native, filler, stop);
  }
  // Each thread fills a list of its own; they are joined at the end, also
  // after a stop or an error, so the list keeps whatever was found.
  std::vector<std::unique_ptr<ResultList>> shards;
  std::vector<std::unique_ptr<ListFiller>> fillers;
  std::vector<platform::TreeVisitor*> visitors;
  fillers.push_back(std::make_unique<ListFiller>(list, rootText));
  for (unsigned k = 1; k < threads; ++k) {
    shards.push_back(std::make_unique<ResultList>(list.style()));
    fillers.push_back(std::make_unique<ListFiller>(*shards.back(), rootText));
  }
  for (const auto& filler : fillers) visitors.push_back(filler.get());
  struct Join {
    ResultList& list;
    std::vector<std::unique_ptr<ResultList>>& shards;
    ~Join() {
      std::vector<ResultList*> parts;
      for (const auto& shard : shards) parts.push_back(shard.get());
      list.absorb(parts);
    }
  } join{list, shards};
  return walker.walkParallel(root.native, visitors, stop);
}

}  // namespace treeclip::scan
