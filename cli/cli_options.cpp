// Hand-written rather than getopt_long: getopt prints its own messages,
// keeps global state and permutes argv, and this parser must be a pure
// function that returns one error line.
#include "cli/cli_options.h"

#include <iterator>
#include <optional>

#include "paths/path_rules.h"
#include "platform/names.h"
#include "scan/name_filter.h"

namespace treeclip::cli {

namespace {

// One word of the command line and the value it selects. The tables below serve parsing, error
// messages and the defaults in the help text, and their order is the order in which expected()
// names the words.
template <typename T>
struct Choice {
  std::string_view word;
  T value;
};

constexpr Choice<exporter::Location> kLocations[] = {
    {"full", exporter::Location::Full},
    {"with-folder", exporter::Location::WithFolder},
    {"without-folder", exporter::Location::WithoutFolder},
};
constexpr Choice<exporter::Separator> kSeparators[] = {
    {"backslash", exporter::Separator::Backslash},
    {"slash", exporter::Separator::Slash},
};
constexpr Choice<exporter::Columns> kColumns[] = {
    {"1", exporter::Columns::One},
    {"2", exporter::Columns::Two},
};
constexpr Choice<LineEnd> kLineEnds[] = {
    {"lf", LineEnd::Lf},
    {"crlf", LineEnd::CrLf},
};

// Matches the whole word exactly: letter case counts, and neither a prefix nor an empty value
// finds an entry.
template <typename T, std::size_t N>
std::optional<T> lookUp(const Choice<T> (&choices)[N], std::string_view word) {
  for (const Choice<T>& choice : choices) {
    if (choice.word == word) {
      return choice.value;
    }
  }
  return std::nullopt;
}

// The reverse of lookUp(), for showing a default in the help text; a value without an entry gives
// an empty word.
template <typename T, std::size_t N>
std::string_view wordOf(const Choice<T> (&choices)[N], T value) {
  for (const Choice<T>& choice : choices) {
    if (choice.value == value) return choice.word;
  }
  return {};
}

template <typename T, std::size_t N>
std::string expected(const Choice<T> (&choices)[N]) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    // Three words read "full, with-folder or without-folder", two read "lf or crlf": the last gets
    // " or ", those between get a comma.
    text += i == 0 ? "" : (i + 1 == N ? " or " : ", ");
    text += choices[i].word;
  }
  return text;
}

// ok keeps its default of false, and the options read so far are not passed on.
ParseResult failure(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

// Sets the field to the value's choice; false when the value is none of them.
template <auto& kChoices, auto kField>
bool setChoice(std::string_view value, CliOptions& options) {
  // A word that is not found leaves the field as it was.
  const auto choice = lookUp(kChoices, value);
  if (choice) options.*kField = *choice;
  return choice.has_value();
}

// Taking the table as a template argument leaves a function without parameters, which is the
// signature ValueOption::expected needs.
template <auto& kChoices>
std::string expectedChoices() {
  return expected(kChoices);
}

// encodingNamed() decides which names are accepted, so there is no table of words for encodings
// here.
bool setEncoding(std::string_view value, CliOptions& options) {
  const auto encoding = exporter::encodingNamed(value);
  if (encoding) options.encoding = *encoding;
  return encoding.has_value();
}

std::string expectedEncodings() {
  std::string text;
  // Feeds the error message only. An encoding added to the exporter has to be added here too, or
  // it would be accepted but not named among the expected values.
  constexpr exporter::TextEncoding kAll[] = {
      exporter::TextEncoding::Utf8, exporter::TextEncoding::Utf8Bom,
      exporter::TextEncoding::Utf16Le, exporter::TextEncoding::Cp932};
  for (std::size_t i = 0; i < std::size(kAll); ++i) {
    text += i == 0 ? "" : (i + 1 == std::size(kAll) ? " or " : ", ");
    text += exporter::nameOf(kAll[i]);
  }
  return text;
}

bool setOutput(std::string_view value, CliOptions& options) {
  // An empty output means standard output in CliOptions, so "--output=" must be refused, or the
  // list would go there without a word.
  if (value.empty()) return false;
  options.output = std::string(value);
  return true;
}

std::string expectedFile() { return "a file name"; }

// Patterns are kept as given; whether they compile is checked once every
// option is read (parseCliArgs), so the message can name the pattern.
template <auto kField>
bool addPattern(std::string_view value, CliOptions& options) {
  (options.*kField).push_back(platform::decodeName(value));
  // No value is refused here, not even an empty one; a pattern that does not compile is reported
  // by parseCliArgs().
  return true;
}

// addPattern() never refuses a value, so this only fills the column that parseOption() would call
// on a refusal.
std::string expectedPattern() { return "a pattern"; }

// The options that take a value, each with what it sets.
struct ValueOption {
  // Spelled with its leading dashes, as parseOption() compares it with the text before any "=".
  std::string_view name;
  // Returns false to refuse the value; parseOption() then builds the message with expected.
  bool (*set)(std::string_view value, CliOptions& options);
  std::string (*expected)();
};

// A new option with a value needs a row here and its own lines in helpText(), which is not
// generated from this table. For a repeated option the setters overwrite, so the last value wins,
// while the patterns add up.
constexpr ValueOption kValueOptions[] = {
    {"--location", setChoice<kLocations, &CliOptions::location>, expectedChoices<kLocations>},
    {"--separator", setChoice<kSeparators, &CliOptions::separator>, expectedChoices<kSeparators>},
    {"--columns", setChoice<kColumns, &CliOptions::columns>, expectedChoices<kColumns>},
    {"--eol", setChoice<kLineEnds, &CliOptions::lineEnd>, expectedChoices<kLineEnds>},
    {"--encoding", setEncoding, expectedEncodings},
    {"--output", setOutput, expectedFile},
    {"--exclude", addPattern<&CliOptions::exclude>, expectedPattern},
    {"--include", addPattern<&CliOptions::include>, expectedPattern},
};

// The options that take no value, each with the field it sets.
struct FlagOption {
  std::string_view name;
  // A pointer to member, so one assignment in parseOption() serves every flag; a flag can only be
  // switched on, and repeating it changes nothing.
  bool CliOptions::*field;
};

constexpr FlagOption kFlagOptions[] = {
    {"--numeric", &CliOptions::numeric},
    {"--size", &CliOptions::size},
    {"--modified", &CliOptions::modified},
};

const FlagOption* flagOption(std::string_view name) {
  for (const FlagOption& option : kFlagOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// The result points into the constant table, so it stays valid; null means the name is not an
// option with a value.
const ValueOption* valueOption(std::string_view name) {
  for (const ValueOption& option : kValueOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// One "--name[=value]" argument at args[i]; i moves past a value taken from
// the next argument. Returns a result only when parsing ends here: --help,
// --version, or an error.
std::optional<ParseResult> parseOption(std::span<const std::string_view> args, std::size_t& i,
                                       CliOptions& options) {
  const std::string_view arg = args[i];
  // parseCliArgs() passes only arguments of two or more characters that start with "-", so arg[1]
  // exists. There are no short options: "-n" is refused as a whole.
  if (arg[1] != '-') {
    return failure("unknown option '" + std::string(arg) + "'; try --help");
  }
  // Splits at the first "=", so "--output=a=b" gives the value "a=b". Without one, substr() takes
  // the whole argument as the name.
  const std::size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  // An optional keeps "--output=", an empty value, apart from "--output", whose value is the next
  // argument.
  std::optional<std::string_view> inlineValue;
  if (equals != std::string_view::npos) {
    inlineValue = arg.substr(equals + 1);
  }

  if (name == "--help" || name == "--version") {
    if (inlineValue) {
      return failure("option '" + std::string(name) + "' takes no value");
    }
    // A fresh result, so options read earlier are dropped. An option error further left has
    // already ended the parsing and wins over --help.
    ParseResult result;
    result.ok = true;
    result.options.action = name == "--help" ? Action::Help : Action::Version;
    return result;
  }

  if (const FlagOption* flag = flagOption(name)) {
    if (inlineValue) {
      return failure("option '" + std::string(name) + "' takes no value");
    }
    options.*(flag->field) = true;
    return std::nullopt;
  }

  const ValueOption* option = valueOption(name);
  if (option == nullptr) {
    return failure("unknown option '" + std::string(name) + "'; try --help");
  }
  std::string_view value;
  if (inlineValue) {
    value = *inlineValue;
  } else if (i + 1 < args.size()) {
    // The next argument is taken whatever it looks like: after "--output", even "--" or
    // "--numeric" becomes the file name. Moving i keeps the caller's loop from reading it again.
    value = args[++i];
  } else {
    return failure("option '" + std::string(name) + "' needs a value");
  }
  // For "--columns 3" the message is "invalid value '3' for --columns (expected 1 or 2)".
  if (!option->set(value, options)) {
    return failure("invalid value '" + std::string(value) + "' for " + std::string(name) +
                   " (expected " + option->expected() + ")");
  }
  return std::nullopt;
}

}  // namespace

LineEnd nativeLineEnd() {
  return paths::nativeStyle() == paths::PathStyle::Windows ? LineEnd::CrLf : LineEnd::Lf;
}

// One pass from left to right. An option error, --help or --version returns at once; FOLDER
// mistakes wait for the end of the loop, and patterns are compiled last, when all else is in
// order.
ParseResult parseCliArgs(std::span<const std::string_view> args) {
  CliOptions options;
  // Kept apart from options.folder, which is also empty after an empty argument; that case gets
  // its own message rather than "no FOLDER given".
  bool haveFolder = false;
  bool optionsEnded = false;

  // FOLDER mistakes are reported only at the end, so that a --help or
  // --version later on the line still answers.
  std::string folderError;
  const auto takeFolder = [&](std::string_view arg) {
    // The first mistake is the one reported; later arguments do not replace it.
    if (!folderError.empty()) {
      return;
    }
    if (haveFolder) {
      folderError = "more than one FOLDER given ('" + options.folder + "' and '" +
                    std::string(arg) + "'); try --help";
    } else if (arg.empty()) {
      folderError = "FOLDER is empty";
    }
    options.folder = std::string(arg);
    haveFolder = true;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Arguments shorter than two characters go to takeFolder(), which refuses the empty one. After
    // "--" everything does, so a folder named "-x" can be given as "-- -x".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      // A lone "-" names a folder called "-"; nothing is read from stdin.
      takeFolder(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // An empty optional means the option was stored and the loop goes on; i may have moved past
    // its value.
    if (auto ended = parseOption(args, i, options)) {
      return std::move(*ended);
    }
  }

  if (!folderError.empty()) {
    return failure(std::move(folderError));
  }
  if (!haveFolder) {
    return failure("no FOLDER given; try --help");
  }
  try {
    // Built only for the exception its constructor throws on a bad pattern, then discarded; the
    // run builds its own filter from the same options and can rely on their compiling.
    scan::NameFilter(options.exclude, options.include, paths::nativeStyle());
  } catch (const scan::BadPattern& bad) {
    std::string error = "bad pattern '";
    platform::appendUtf8(bad.pattern(), error);
    return failure(error + "': " + bad.what());
  }
  ParseResult result;
  result.ok = true;
  // Moved only now, as the check above still reads the patterns. The action has kept its default,
  // Run.
  result.options = std::move(options);
  return result;
}

// Covers only how a line looks. Encoding, output file, sort order and patterns are not part of the
// form, and the caller applies them itself.
exporter::ClipForm clipFormOf(const CliOptions& options) {
  exporter::ClipForm form;
  form.location = options.location;
  form.separator = options.separator;
  form.columns = options.columns;
  form.sizeColumn = options.size;
  form.modifiedColumn = options.modified;
  // Both views point at string literals, which last as long as the program, so the form does not
  // depend on options staying alive.
  form.lineEnd =
      options.lineEnd == LineEnd::CrLf ? std::u16string_view(u"\r\n") : std::u16string_view(u"\n");
  return form;
}

std::string helpText() {
  const auto defaultOf = [](std::string_view word) {
    return "(default: " + std::string(word) + ")";
  };
  // The same constant gives CliOptions its initial values, so the defaults shown for location,
  // separator and columns follow it. The words in the option lines and the utf-8 default are plain
  // text, to be changed by hand along with the tables.
  const exporter::ClipForm& form = exporter::kDefaultClipForm;
  // Neighbouring literals join before any "+" applies, and each defaultOf() gives a std::string,
  // so every "+" here has a string on one side.
  return "Usage: treeclip-cli [OPTION]... FOLDER\n"
         "Lists every file below FOLDER, in the order and in the path form of the\n"
         "treeclip window's copy command, as text on standard output or in FILE.\n"
         "A relative FOLDER is taken from the current folder; \".\" and \"..\" are\n"
         "removed as text, links are not resolved.\n"
         "\n"
         "  --location full|with-folder|without-folder\n"
         "                  where each path starts: the full path, the chosen\n"
         "                  folder with its own name, or the chosen folder without\n"
         "                  it " +
         defaultOf(wordOf(kLocations, form.location)) +
         "\n"
         "  --separator backslash|slash\n"
         "                  what goes between folders " +
         defaultOf(wordOf(kSeparators, form.separator)) +
         "\n"
         "  --columns 1|2   folder and name in one column, or split by a TAB\n"
         "                  " +
         defaultOf(wordOf(kColumns, form.columns)) +
         "\n"
         "  --size          a column after the path with each file's size in bytes\n"
         "  --modified      a column after the path (and the size) with each file's\n"
         "                  modification time, local time as 2026-12-25 10:31:05;\n"
         "                  a link shows its target's size and time, and a file that\n"
         "                  is gone or cannot be asked shows empty cells\n"
         "  --eol lf|crlf   line end " +
         defaultOf(wordOf(kLineEnds, nativeLineEnd())) +
         "\n"
         "  --encoding utf-8|utf-8-bom|utf-16le|cp932\n"
         "                  the text's encoding, on standard output too (default:\n"
         "                  utf-8); utf-8-bom and utf-16le begin with a byte-order\n"
         "                  mark; cp932 (Shift_JIS as Windows has it) writes\n"
         "                  nothing when a path holds a character it lacks\n"
         "  --output FILE   write the text to FILE, not to standard output: whole or\n"
         "                  not at all, through a new file renamed over FILE, so a\n"
         "                  failed save leaves the old FILE as it was\n"
         "  --exclude PATTERN\n"
         "                  leave out the files and folders whose name matches\n"
         "                  PATTERN (a folder left out is not read); repeatable\n"
         "  --include PATTERN\n"
         "                  list only the files whose name matches PATTERN (some\n"
         "                  --include, none --exclude); repeatable\n"
         "  --numeric       sort digits as the numbers they spell: file2 before\n"
         "                  file10, v1.9 before v1.10 (default: digit by digit)\n"
         "  --help          show this help and exit\n"
         "  --version       show the version and exit\n"
         "  --              end of options; what follows is FOLDER\n"
         "Options take their value as \"--opt value\" or \"--opt=value\".\n"
         "\n"
         "A PATTERN is a glob: * any characters, ? one, [a-z] one of a set, [!a-z]\n"
         "or [^a-z] one not in it; letter case is ignored. A PATTERN holding a /\n"
         "is matched against the path below FOLDER (src/*.c), where * and ? stay\n"
         "within one name; one ending in / matches folders only (build/). When\n"
         "patterns are given, one line on standard error says how many files\n"
         "they left out.\n"
         "\n"
         "Sub-folders that cannot be read (no access, gone, ...) are left out; after the\n"
         "list one line on standard error says how many and names the first.\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "  1  the output could not be written (closed pipe, full disk, ...), or the\n"
         "     encoding cannot hold every path\n"
         "  2  bad usage, or FOLDER does not exist, is not a folder or cannot be read\n"
         "  3  any other failure (out of memory, ...)\n";
}

// Starting from a std::string makes each "+" append text; two bare literals cannot be added.
std::string versionText() { return std::string("treeclip-cli ") + TREECLIP_VERSION + "\n"; }

}  // namespace treeclip::cli
