#include "scan/walk.h"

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
  ListFiller(ResultList& list, std::u16string rootText)
      : list_(list), separator_(paths::separator(list.style())), folder_(std::move(rootText)) {
    ids_.push_back(kNoId);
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
  ListFiller filler(list, paths::withTrailingSeparator(root.text, list.style()));
  return walker.walk(root.native, filler, stop);
}

}  // namespace treeclip::scan
