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

namespace treeclip::scan {

using paths::PathStyle;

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
class ListFiller final : public platform::TreeVisitor {
 public:
  ListFiller(ResultList& list, const std::u16string& rootText, const std::string& rootNative,
             bool rootExact, std::atomic<std::size_t>* found)
      : list_(list),
        found_(found),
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
  }

  void enterFolder(std::string_view name) override {
    lengths_.emplace_back(folder_.size(), native_.size());
    ids_.push_back(kNoId);
    exact_.push_back(exact_.back());
    exact_.back() = platform::appendDecodedName(name, folder_) && exact_.back();
    folder_.push_back(separator_);
    native_.append(name);
    native_.push_back(nativeSeparator_);
  }

  void leaveFolder() override {
    TREECLIP_CHECK(!lengths_.empty());
    reportFound();
    folder_.resize(lengths_.back().first);
    native_.resize(lengths_.back().second);
    lengths_.pop_back();
    ids_.pop_back();
    exact_.pop_back();
  }

  void file(std::string_view name) override {
    if (ids_.back() == kNoId) {
      ids_.back() = list_.addFolder(folder_, exact_.back() ? std::string_view{} : native_);
    }
    name_.clear();
    const bool exact = platform::appendDecodedName(name, name_);
    list_.addFile(static_cast<ResultList::FolderIndex>(ids_.back()), name_,
                  exact ? std::string_view{} : name);
    if (++unreported_ == kReportEvery) reportFound();
  }

  // The files added since the last report go into the shared count. The
  // walk threads share one counter, so each adds per folder left (and per
  // kReportEvery files in a large folder), not per file: a shared cache
  // line written for every file by every thread would slow the walk down.
  // Measured with the window bench on a 1,000,000-file tree (10,000
  // folders, warm cache, shared machine), its walk stretch over six
  // interleaved runs: 0.101-0.141 s counting, 0.099-0.166 s not counting;
  // no difference shows above the noise.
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

 private:
  static constexpr std::int64_t kNoId = -1;
  static constexpr std::size_t kReportEvery = 1024;
  ResultList& list_;
  std::atomic<std::size_t>* const found_;
  std::size_t unreported_ = 0;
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

namespace {

bool isWindowsSlash(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasDrive(std::string_view path) {
  return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':';
}

bool isUnc(std::string_view path) {
  return path.size() >= 2 && isWindowsSlash(path[0]) && isWindowsSlash(path[1]);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the root of a Windows path that has one: "C:" or
// "\\server\share"; 0 for a path without drive or share.
std::size_t windowsRootLength(std::string_view path) {
  if (hasDrive(path)) return 2;
  if (!isUnc(path)) return 0;
  std::size_t end = 2;
  for (int part = 0; part < 2; ++part) {
    while (end < path.size() && isWindowsSlash(path[end])) ++end;
    while (end < path.size() && !isWindowsSlash(path[end])) ++end;
  }
  return end;
}

// The components of rest with "." and ".." removed as text, ".." at the
// root staying at the root; each views into rest.
std::vector<std::string_view> components(std::string_view rest, PathStyle style) {
  const auto separates = [style](char c) {
    return style == PathStyle::Windows ? isWindowsSlash(c) : c == '/';
  };
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !separates(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == rest.size() ? end : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

// A Windows path made absolute against cwd. The long-path prefix of a drive
// or share path ("\\?\C:\", "\\?\UNC\") is taken off: the walk puts it back
// on every path anyway. Other "\\?\" and "\\.\" paths (volumes, devices)
// keep their first component as their root, as a share does.
std::string absoluteWindowsFolder(std::string_view path, std::string_view cwd) {
  std::string given(path);
  if (given.starts_with("\\\\?\\UNC\\")) {
    given.erase(1, 6);  // "\\?\UNC\x" -> "\\x"
  } else if (given.starts_with("\\\\?\\") && hasDrive(std::string_view(given).substr(4))) {
    given.erase(0, 4);
  }
  std::string joined;
  if (isAbsoluteFolder(given, PathStyle::Windows)) {
    joined = given;
  } else if (hasDrive(given)) {
    // "D:x" goes on from D's own current folder, which the caller passes
    // as cwd; from D's root when cwd is on another drive.
    joined =
        hasDrive(cwd) && upper(cwd[0]) == upper(given[0]) ? std::string(cwd) : given.substr(0, 2);
    joined += '\\';
    joined += given.substr(2);
  } else if (!given.empty() && isWindowsSlash(given[0])) {
    joined = cwd.substr(0, windowsRootLength(cwd));  // "\x": cwd's drive or share
    joined += given;
  } else {
    joined = cwd;
    joined += '\\';
    joined += given;
  }

  const std::size_t rootLength = windowsRootLength(joined);
  std::string result;
  if (hasDrive(joined)) {
    result = {upper(joined[0]), ':'};
  } else {
    // "\\server\share", however many separators were typed between; "."
    // and "?" are names here ("\\.\pipe", "\\?\Volume{...}").
    for (std::size_t at = 0; at < rootLength;) {
      while (at < rootLength && isWindowsSlash(joined[at])) ++at;
      const std::size_t begin = at;
      while (at < rootLength && !isWindowsSlash(joined[at])) ++at;
      if (at == begin) break;
      result += result.empty() ? "\\\\" : "\\";
      result.append(joined, begin, at - begin);
    }
    if (result.empty()) result = "\\\\";  // "\\" alone
  }
  const std::vector<std::string_view> parts =
      components(std::string_view(joined).substr(rootLength), PathStyle::Windows);
  for (const std::string_view part : parts) {
    result += '\\';
    result += part;
  }
  // A drive root or a share keeps its separator: "C:" alone names the
  // drive's current folder.
  if (parts.empty()) result += '\\';
  return result;
}

}  // namespace

bool isAbsoluteFolder(std::string_view path, PathStyle style) {
  if (style == PathStyle::Posix) return !path.empty() && path.front() == '/';
  if (isUnc(path)) return true;
  return hasDrive(path) && path.size() > 2 && isWindowsSlash(path[2]);
}

std::string absoluteFolder(std::string_view path, std::string_view cwd, PathStyle style) {
  if (style == PathStyle::Windows) return absoluteWindowsFolder(path, cwd);
  std::string joined;
  if (path.empty() || path.front() != '/') {
    joined = cwd;
    joined += '/';
  }
  joined += path;

  std::string result;
  for (const std::string_view part : components(joined, PathStyle::Posix)) {
    result += '/';
    result += part;
  }
  return result.empty() ? std::string("/") : result;
}

ScanRoot rootFromNative(std::string_view folder, std::string_view cwd) {
  std::string native = absoluteFolder(folder, cwd, paths::nativeStyle());
  std::u16string text = platform::decodeName(native);
  return ScanRoot{paths::withTrailingSeparator(text, paths::nativeStyle()), std::move(native)};
}

ScanRoot rootFromText(std::u16string_view text) {
  return ScanRoot{std::u16string(text), platform::encodePath(text)};
}

bool walkInto(ResultList& list, const ScanRoot& root, platform::TreeWalker& walker,
              const std::atomic<bool>& stop, std::atomic<std::size_t>* found) {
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
  fillers.push_back(std::make_unique<ListFiller>(list, rootText, rootNative, rootExact, found));
  for (unsigned k = 1; k < threads; ++k) {
    shards.push_back(std::make_unique<ResultList>(list.style()));
    fillers.push_back(
        std::make_unique<ListFiller>(*shards.back(), rootText, rootNative, rootExact, found));
  }
  for (const auto& filler : fillers) visitors.push_back(filler.get());
  bool opened = false;
  try {
    opened = walker.walk(root.native, visitors, stop);
    for (const auto& filler : fillers) filler->reportFound();
  } catch (...) {
    for (const auto& filler : fillers) filler->reportFound();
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
