// Every line is a transformed folder part followed by a name, and the
// transformation (cut, leading separator, separator choice) depends on the
// folder alone. A listing has about a hundred files per folder, so the
// folder texts are made once, up front (in slices of folders, on several
// threads), and found by folder id; the per-entry work is then two copies.
// Hand-written rather than a generic formatter because a million entries
// must copy in a fraction of a second.
#include "export/clip_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/file_facts.h"
#include "platform/names.h"
#include "scan/parallel.h"

namespace treeclip::exporter {

namespace {

// The cells after the path of one line, as ASCII: a TAB and the size, a TAB
// and the time, as the form asks. Files of one tree share their times far
// more often than not, so the last time's text is kept for the next line.
class FactCells {
 public:
  static constexpr std::size_t kMax = 1 + 20 + 1 + platform::kLocalTimeTextMax;

  FactCells(const scan::ResultList& list, bool size, bool modified)
      : list_(list), size_(size), modified_(modified) {}

  bool any() const { return size_ || modified_; }

  // Writes entry i's cells to out (kMax bytes); returns their length.
  std::size_t write(std::size_t i, char* out) {
    const platform::FileFacts facts = list_.factsOf(i);
    char* at = out;
    if (size_) {
      *at++ = '\t';
      if (facts.known()) at = std::to_chars(at, out + kMax, facts.size).ptr;
    }
    if (modified_) {
      *at++ = '\t';
      if (facts.known()) {
        if (!timeKnown_ || timeSeconds_ != facts.modified) {
          timeLength_ = platform::localTimeText(facts.modified, timeText_);
          timeSeconds_ = facts.modified;
          timeKnown_ = true;
        }
        at = std::copy_n(timeText_, timeLength_, at);
      }
    }
    return static_cast<std::size_t>(at - out);
  }

 private:
  const scan::ResultList& list_;
  const bool size_;
  const bool modified_;
  bool timeKnown_ = false;
  std::int64_t timeSeconds_ = 0;
  std::size_t timeLength_ = 0;
  char timeText_[platform::kLocalTimeTextMax];
};

}  // namespace

struct ClipTextBuilder::Impl {
  const scan::ResultList& list;
  std::u16string lineEnd;
  bool twoColumns;
  bool sizeColumn;
  bool modifiedColumn;
  // Each folder's text by folder index, in the texts of the slice of
  // folders it was made with; the same in UTF-8 for Encoding::Utf8 only.
  std::vector<std::u16string> textSlices;
  std::vector<std::u16string_view> folderTexts;
  std::vector<std::string> byteSlices;
  std::vector<std::string_view> folderBytes;
  std::string lineEndBytes;

  std::u16string_view folderText(scan::ResultList::FolderIndex id) const { return folderTexts[id]; }

  std::size_t lineLength(std::size_t i) const {
    return folderTexts[list.folderIndexOf(i)].size() + (twoColumns ? 1 : 0) +
           list.nameOf(i).size() + lineEnd.size();
  }

  FactCells cells() const { return FactCells(list, sizeColumn, modifiedColumn); }
};

namespace {

std::size_t cutLength(Location location, std::u16string_view fullpath,
                      std::u16string_view pfullpath) {
  switch (location) {
    case Location::Full:
      return 0;
    case Location::WithFolder:
      return pfullpath.size();
    case Location::WithoutFolder:
      return fullpath.size();
  }
  return 0;
}

// Which separator the chosen form converts away, if any: the style's own
// separator is replaced only when the form asks for the other one.
bool convertsSeparator(paths::PathStyle style, Separator choice) {
  return style == paths::PathStyle::Windows ? choice == Separator::Slash
                                            : choice == Separator::Backslash;
}

void appendFolderText(std::u16string_view folderPart, std::size_t cut, bool addLeading,
                      paths::PathStyle style, bool convert, std::u16string& out) {
  // An entry outside the chosen folder cannot come from the walk; cutting
  // what there is keeps the copy from failing on one.
  folderPart.remove_prefix(std::min(cut, folderPart.size()));
  const std::size_t start = out.size();
  const char16_t native = paths::separator(style);
  if (addLeading && !paths::isRooted(folderPart, style)) {
    out.push_back(native);
  }
  out.append(folderPart);
  if (convert) {
    const char16_t other = native == u'\\' ? u'/' : u'\\';
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), native, other);
  }
}

}  // namespace

ClipTextBuilder::ClipTextBuilder(const scan::ResultList& list, std::u16string_view fullpath,
                                 std::u16string_view pfullpath, const ClipForm& form,
                                 Encoding encoding)
    : impl_(std::make_unique<Impl>(Impl{list,
                                        std::u16string(form.lineEnd),
                                        form.columns == Columns::Two,
                                        form.sizeColumn,
                                        form.modifiedColumn,
                                        {},
                                        {},
                                        {},
                                        {},
                                        {}})) {
  const paths::PathStyle style = list.style();
  const std::size_t cut = cutLength(form.location, fullpath, pfullpath);
  const bool addLeading = form.location != Location::Full;
  const bool convert = convertsSeparator(style, form.separator);
  const std::size_t folders = list.folderCount();
  const bool utf8 = encoding == Encoding::Utf8;
  // A list of many folders makes their texts on several threads, a slice
  // of folders each, and keeps them in those slices: one thread took as
  // long as the rest of a large copy's set-up, and joining the slices was
  // most of what was left. Folder texts end at a separator and the line end
  // is its own text, so encoding them apart gives the bytes encoding the
  // whole line would.
  Impl& impl = *impl_;
  const unsigned slices = scan::usefulThreadCount(0, folders);
  impl.textSlices.resize(slices);
  impl.folderTexts.resize(folders);
  if (utf8) {
    impl.byteSlices.resize(slices);
    impl.folderBytes.resize(folders);
  }
  scan::forEachSlice(slices, folders, [&](unsigned k, std::size_t first, std::size_t last) {
    std::vector<std::size_t> ends(last - first);
    // Views only once the slice's text no longer moves.
    const auto viewsOf = [&](auto slice, auto& views) {
      std::size_t start = 0;
      for (std::size_t id = first; id < last; ++id) {
        const std::size_t end = ends[id - first];
        views[id] = slice.substr(start, end - start);
        start = end;
      }
    };
    std::u16string& texts = impl.textSlices[k];
    for (std::size_t id = first; id < last; ++id) {
      appendFolderText(list.folder(static_cast<scan::ResultList::FolderIndex>(id)), cut, addLeading,
                       style, convert, texts);
      ends[id - first] = texts.size();
    }
    viewsOf(std::u16string_view(texts), impl.folderTexts);
    if (!utf8) return true;
    std::string& bytes = impl.byteSlices[k];
    for (std::size_t id = first; id < last; ++id) {
      platform::appendUtf8(impl.folderTexts[id], bytes);
      ends[id - first] = bytes.size();
    }
    viewsOf(std::string_view(bytes), impl.folderBytes);
    return true;
  });
  if (utf8) {
    platform::appendUtf8(impl_->lineEnd, impl_->lineEndBytes);
  }
}

ClipTextBuilder::~ClipTextBuilder() = default;

std::u16string_view ClipTextBuilder::lineEnd() const { return impl_->lineEnd; }

std::size_t ClipTextBuilder::length(std::size_t first, std::size_t last) const {
  std::size_t total = 0;
  for (std::size_t i = first; i < last; ++i) {
    total += impl_->lineLength(i);
  }
  FactCells cells = impl_->cells();
  if (cells.any()) {
    char buffer[FactCells::kMax];
    for (std::size_t i = first; i < last; ++i) total += cells.write(i, buffer);
  }
  return total;
}

void ClipTextBuilder::append(std::size_t first, std::size_t last, std::u16string& out) const {
  const Impl& impl = *impl_;
  // One resize, then plain copies: no per-line capacity checks or growth.
  std::size_t pos = out.size();
  out.resize(pos + length(first, last));
  char16_t* const data = out.data();
  const auto put = [&](std::u16string_view text) {
    std::copy(text.begin(), text.end(), data + pos);
    pos += text.size();
  };
  FactCells cells = impl.cells();
  const bool anyCells = cells.any();
  char buffer[FactCells::kMax];
  for (std::size_t i = first; i < last; ++i) {
    put(impl.folderText(impl.list.folderIndexOf(i)));
    if (impl.twoColumns) {
      data[pos++] = u'\t';
    }
    put(impl.list.nameOf(i));
    if (anyCells) {
      const std::size_t length = cells.write(i, buffer);
      pos = static_cast<std::size_t>(std::copy_n(buffer, length, data + pos) - data);
    }
    put(impl.lineEnd);
  }
}

// The command-line tool's path: each folder's bytes were encoded once, so a
// line costs two copies and the encoding of its name, with no UTF-16 text in
// between, and out grows by doubling rather than for each piece (about half
// the time of encoding the UTF-16 text: bench/README.md).
namespace {
constexpr std::size_t kNamesAhead = 8;
}  // namespace

std::size_t ClipTextBuilder::appendUtf8(std::size_t first, std::size_t last, std::string& out,
                                        std::size_t until) const {
  const Impl& impl = *impl_;
  if (impl.folderBytes.size() != impl.list.folderCount()) {
    throw std::logic_error("ClipTextBuilder::appendUtf8 on a builder made for UTF-16");
  }
  FactCells cells = impl.cells();
  const bool anyCells = cells.any();
  std::size_t pos = out.size();
  std::size_t i = first;
  for (; i < last && (i == first || pos < until); ++i) {
    // Sorted entries point all over the name blocks: asking for a name a
    // few lines ahead overlaps the waits for memory.
    if (i + kNamesAhead < last) __builtin_prefetch(impl.list.nameOf(i + kNamesAhead).data());
    const scan::ResultList::FolderIndex id = impl.list.folderIndexOf(i);
    const std::string_view folder = impl.folderBytes[id];
    const std::size_t folderSize = folder.size();
    const std::u16string_view name = impl.list.nameOf(i);
    const std::size_t most = folderSize + 1 + name.size() * platform::kMaxUtf8PerUnit +
                             FactCells::kMax + impl.lineEndBytes.size();
    if (out.size() - pos < most) out.resize(std::max(2 * out.size(), pos + most));
    char* dest = out.data() + pos;
    dest = std::copy_n(folder.data(), folderSize, dest);
    if (impl.twoColumns) *dest++ = '\t';
    dest = platform::encodeUtf8(name, dest);
    if (anyCells) dest += cells.write(i, dest);
    dest = std::copy(impl.lineEndBytes.begin(), impl.lineEndBytes.end(), dest);
    pos = static_cast<std::size_t>(dest - out.data());
  }
  out.resize(pos);
  return i;
}

// A list's text takes long enough to build, one line after another, that
// the cores the sort has just used share it; a round holds a few MiB.
bool ClipTextBuilder::forEachUtf8Piece(std::size_t first, std::size_t last,
                                       const std::function<bool(std::string_view)>& sink,
                                       unsigned threads) const {
  constexpr std::size_t kLinesPerPiece = 8192;
  const std::size_t lines = last > first ? last - first : 0;
  const unsigned pieces = scan::usefulThreadCount(threads, lines / 2);
  std::vector<std::string> texts(pieces);
  for (std::size_t at = first; at < last;) {
    const std::size_t end = std::min(last, at + pieces * kLinesPerPiece);
    scan::runInParallel(pieces, [&](unsigned k) {
      texts[k].clear();
      const std::size_t from = at + (end - at) * k / pieces;
      const std::size_t to = at + (end - at) * (k + 1) / pieces;
      if (from < to) appendUtf8(from, to, texts[k]);
    });
    for (const std::string& text : texts) {
      if (!text.empty() && !sink(text)) return false;
    }
    at = end;
  }
  return true;
}

std::u16string buildClipText(const scan::ResultList& list, std::u16string_view fullpath,
                             std::u16string_view pfullpath, const ClipForm& form) {
  std::u16string text;
  ClipTextBuilder(list, fullpath, pfullpath, form).append(0, list.count(), text);
  return text;
}

}  // namespace treeclip::exporter
