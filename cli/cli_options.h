// The command line of treeclip-cli: its options mirror the window's three
// radio groups, with the window's initial selections as defaults, plus the
// line end, the encoding and the file the save command would write. Parsing is pure (no I/O, no
// global state), so it is tested on plain tables; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/clip_text.h"
#include "export/encoded_text.h"

namespace treeclip::cli {

// Exit statuses, as --help documents them.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitWriteFailed = 1;  // the output could not be written or encoded
inline constexpr int kExitUsage = 2;        // bad option, or FOLDER missing or unusable
inline constexpr int kExitInternal = 3;     // anything else (out of memory, ...)

enum class Action { Run, Help, Version };

enum class LineEnd { Lf, CrLf };

// LF where the native path style is POSIX, CR LF where it is Windows.
LineEnd nativeLineEnd();

struct CliOptions {
  Action action = Action::Run;
  exporter::Location location = exporter::kDefaultClipForm.location;
  exporter::Separator separator = exporter::kDefaultClipForm.separator;
  exporter::Columns columns = exporter::kDefaultClipForm.columns;
  LineEnd lineEnd = nativeLineEnd();
  exporter::TextEncoding encoding = exporter::TextEncoding::Utf8;
  std::string output;  // native bytes as given; empty: standard output
  std::string folder;  // native bytes as given; set only for Action::Run
  // --exclude and --include, in their order, decoded as names are; each
  // one compiles (scan/name_filter.h).
  std::vector<std::u16string> exclude;
  std::vector<std::u16string> include;
  bool numeric = false;   // --numeric: digits sort as the numbers they spell
  bool size = false;      // --size: a column of each file's size
  bool modified = false;  // --modified: a column of each file's modification time
};

struct ParseResult {
  bool ok = false;
  CliOptions options;
  std::string error;  // one line without the program prefix, when !ok
};

// args are the arguments after the program name. "--opt value" and
// "--opt=value" are both accepted, "--" ends the options, and exactly one
// FOLDER is required unless --help or --version comes first.
ParseResult parseCliArgs(std::span<const std::string_view> args);

// The form the copy command would use for these options.
exporter::ClipForm clipFormOf(const CliOptions& options);

// The --help text, exit statuses included.
std::string helpText();

std::string versionText();

}  // namespace treeclip::cli
