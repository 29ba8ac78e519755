// The clipboard text against lines built straight from the copy rules, for
// any chosen folder, entries, path style and form: buildClipText in one go,
// ClipTextBuilder::append in chunks, and length() for every chunk; and the
// UTF-8 lines (appendUtf8, in the same chunks) against the whole text
// encoded, where it holds no surrogate that encoding in pieces could split.
//
// Input: byte 0 selects the form (bit 0 POSIX style, bits 1-2 location,
// bit 3 "/" separator, bit 4 two columns, bits 5-6 line end, bit 7 the
// parent prefix given as text), byte 1 the chunk sizes, and the rest is
// text pieces split at "\n": the chosen folder, then the parent prefix when
// bit 7 is set, then entries. An entry is the chosen folder followed by the
// piece, or the piece after a leading "~" on its own (an entry outside the
// chosen folder, which the walk never makes but the copy must survive).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/clip_text.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_list.h"
#include "fuzz/reference.h"
#include "paths/path_rules.h"
#include "platform/names.h"
#include "scan/result_list.h"

namespace treeclip::fuzz {
namespace {

constexpr std::size_t kMaxEntries = 256;

std::vector<std::string_view> piecesOf(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t end = text.find('\n');
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

struct Case {
  Style style = Style::Windows;
  RefForm refForm;
  exporter::ClipForm form;
  std::u16string fullpath;
  std::u16string pfullpath;
  std::vector<std::u16string> entries;
  std::u16string lineEnd;
};

Case caseFrom(std::uint8_t options, std::string_view text) {
  static constexpr std::u16string_view kLineEnds[4] = {u"\r\n", u"\n", u"", u"\r"};
  Case c;
  c.style = (options & 1) != 0 ? Style::Posix : Style::Windows;
  c.refForm.location = ((options >> 1) & 3) % 3;
  c.refForm.separator = (options >> 3) & 1;
  c.refForm.columns = (options >> 4) & 1;
  c.refForm.lineEnd = kLineEnds[(options >> 5) & 3];
  c.lineEnd = c.refForm.lineEnd;
  c.form.location = static_cast<exporter::Location>(c.refForm.location);
  c.form.separator = static_cast<exporter::Separator>(c.refForm.separator);
  c.form.columns = static_cast<exporter::Columns>(c.refForm.columns);
  c.form.lineEnd = c.lineEnd;

  const std::vector<std::string_view> pieces = piecesOf(text);
  std::size_t next = 0;
  c.fullpath = refTrailingSeparator(pathFromBytes(pieces[next++]), c.style);
  if ((options & 0x80) != 0 && next < pieces.size()) {
    c.pfullpath = pathFromBytes(pieces[next++]);
  } else {
    c.pfullpath = refParentPath(c.fullpath, c.style);
  }
  for (; next < pieces.size() && c.entries.size() < kMaxEntries; ++next) {
    const std::string_view piece = pieces[next];
    if (!piece.empty() && piece[0] == '~') {
      c.entries.push_back(pathFromBytes(piece.substr(1)));
    } else {
      c.entries.push_back(c.fullpath + pathFromBytes(piece));
    }
  }
  return c;
}

std::string describe(const Case& c) {
  std::string text = std::string(c.style == Style::Posix ? "Posix" : "Windows") +
                     " style, location " + std::to_string(c.refForm.location) + ", separator " +
                     std::to_string(c.refForm.separator) + ", columns " +
                     std::to_string(c.refForm.columns) + ", line end " + shown(c.lineEnd) +
                     "\n  fullpath:  " + shown(c.fullpath) + "\n  pfullpath: " + shown(c.pfullpath);
  for (const auto& entry : c.entries) text += "\n  entry:     " + shown(entry);
  return text;
}

void check(const Case& c, std::uint8_t chunkPattern) {
  scan::ResultList list(c.style == Style::Posix ? paths::PathStyle::Posix
                                                : paths::PathStyle::Windows);
  for (const auto& entry : c.entries) addPath(list, entry);
  if (list.count() != c.entries.size()) {
    fail("addPath kept " + std::to_string(list.count()) + " of " +
         std::to_string(c.entries.size()) + " entries\n  " + describe(c));
  }

  std::vector<std::u16string> lines;
  std::u16string expected;
  for (const auto& entry : c.entries) {
    lines.push_back(refClipLine(entry, c.fullpath, c.pfullpath, c.refForm, c.style));
    expected += lines.back();
  }

  const std::u16string text = buildClipText(list, c.fullpath, c.pfullpath, c.form);
  if (text != expected) {
    fail("buildClipText\n  " + describe(c) + "\n  got:      " + shown(text) +
         "\n  expected: " + shown(expected));
  }

  // The window builds its text in slices straight into the clipboard
  // string, after text already there.
  const exporter::ClipTextBuilder builder(list, c.fullpath, c.pfullpath, c.form);
  const std::u16string before = u"<before>";
  std::u16string out = before;
  std::size_t first = 0;
  for (unsigned k = 0; first < lines.size(); ++k) {
    const std::size_t step = 1 + ((chunkPattern >> (2 * (k % 4))) & 3);
    const std::size_t last = std::min(lines.size(), first + step);
    std::size_t refLength = 0;
    for (std::size_t i = first; i < last; ++i) refLength += lines[i].size();
    const std::size_t length = builder.length(first, last);
    if (length != refLength) {
      fail("ClipTextBuilder::length(" + std::to_string(first) + ", " + std::to_string(last) +
           ") is " + std::to_string(length) + ", expected " + std::to_string(refLength) + "\n  " +
           describe(c));
    }
    const std::size_t sizeBefore = out.size();
    builder.append(first, last, out);
    if (out.size() - sizeBefore != length) {
      fail("ClipTextBuilder::append added " + std::to_string(out.size() - sizeBefore) +
           " units, length() said " + std::to_string(length) + "\n  " + describe(c));
    }
    first = last;
  }
  builder.append(first, first, out);
  if (builder.length(first, first) != 0 || out != before + expected) {
    fail("ClipTextBuilder::append in chunks\n  " + describe(c) + "\n  got:      " + shown(out) +
         "\n  expected: " + shown(before + expected));
  }

  if (std::none_of(expected.begin(), expected.end(),
                   [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; })) {
    const exporter::ClipTextBuilder utf8(list, c.fullpath, c.pfullpath, c.form,
                                         exporter::ClipTextBuilder::Encoding::Utf8);
    std::string bytes = "<before>";
    std::size_t from = 0;
    for (unsigned k = 0; from < lines.size(); ++k) {
      const std::size_t step = 1 + ((chunkPattern >> (2 * (k % 4))) & 3);
      const std::size_t to = std::min(lines.size(), from + step);
      utf8.appendUtf8(from, to, bytes);
      from = to;
    }
    std::string expectedBytes = "<before>";
    platform::appendUtf8(expected, expectedBytes);
    if (bytes != expectedBytes) {
      fail("ClipTextBuilder::appendUtf8 in chunks\n  " + describe(c));
    }
  }
}

}  // namespace
}  // namespace treeclip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace treeclip::fuzz;
  if (size < 2) return 0;
  const Case c =
      caseFrom(data[0], std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  check(c, data[1]);
  return 0;
}
