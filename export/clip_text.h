// The clipboard text: one line per entry of the result list, in one of the
// twelve path forms the three radio groups select. Pure; any thread that may
// read the list.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "paths/path_rules.h"
#include "scan/result_list.h"

namespace treeclip::exporter {

// rg_location: where the copied paths start.
enum class Location {
  Full = 0,           // full path from the root
  WithFolder = 1,     // from the chosen folder, its own name included
  WithoutFolder = 2,  // from the chosen folder, its own name left out
};

// rg_separator: what goes between folders. Backslash keeps the Windows form,
// Slash the POSIX form; the other converts, so the same relative tree gives
// the same text on both systems.
enum class Separator { Backslash = 0, Slash = 1 };

// rg_isfullpath: folder and name in one column, or split by a TAB.
enum class Columns { One = 0, Two = 1 };

// The defaults are the one statement of the window's initial selections
// and treeclip-cli's defaults (its line end apart, which is native there).
struct ClipForm {
  Location location = Location::WithoutFolder;
  Separator separator = Separator::Slash;
  Columns columns = Columns::Two;
  std::u16string_view lineEnd = u"\r\n";
  // Columns after the path, each after a TAB: the file's size in bytes
  // (decimal, no grouping), then its modification time in local time
  // ("2026-12-25 10:31:05"). A file whose size and time the list does not
  // know gets empty cells; the TABs stay.
  bool sizeColumn = false;
  bool modifiedColumn = false;
};

// What the window selects first and treeclip-cli takes without options:
// read it rather than restating its values.
inline constexpr ClipForm kDefaultClipForm{};

// Builds lines for entries [first, last) of a list whose chosen folder was
// fullpath (with its trailing separator) and whose parent prefix is
// pfullpath. Lines are appended to out.
class ClipTextBuilder {
 public:
  // Utf8 also prepares appendUtf8(), for output to a byte stream.
  enum class Encoding { Utf16, Utf8 };

  ClipTextBuilder(const scan::ResultList& list, std::u16string_view fullpath,
                  std::u16string_view pfullpath, const ClipForm& form,
                  Encoding encoding = Encoding::Utf16);
  ~ClipTextBuilder();

  // The form's line end, which ends every line.
  std::u16string_view lineEnd() const;
  // Exact number of code units that append(first, last) adds.
  std::size_t length(std::size_t first, std::size_t last) const;
  void append(std::size_t first, std::size_t last, std::u16string& out) const;
  // The same lines in UTF-8, each folder text, name and line end encoded on
  // its own (platform::encodeUtf8): the bytes of append()'s text encoded
  // whole, but where an unpaired surrogate at the end of one piece would
  // pair with the start of the next, which no name decoded from the walk
  // holds. Lines from first on are appended to out until out holds at
  // least `until` bytes or last is reached (at least one line when first <
  // last); returns the entry after the last one appended. Only on a builder
  // made for Encoding::Utf8 (std::logic_error).
  std::size_t appendUtf8(std::size_t first, std::size_t last, std::string& out,
                         std::size_t until = static_cast<std::size_t>(-1)) const;
  // The same lines for entries [first, last), given to sink in order in
  // pieces of whole lines. The pieces of one round are built on up to
  // `threads` threads at once (0: one per core the process may use), and
  // only one round's text is held at a time. Stops at the first piece sink
  // refuses (returns false), and returns false then.
  bool forEachUtf8Piece(std::size_t first, std::size_t last,
                        const std::function<bool(std::string_view)>& sink,
                        unsigned threads = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The whole text for every entry, built in one pass into a pre-sized buffer.
std::u16string buildClipText(const scan::ResultList& list, std::u16string_view fullpath,
                             std::u16string_view pfullpath, const ClipForm& form);

}  // namespace treeclip::exporter
