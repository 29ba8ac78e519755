// The output is written in chunks straight from the result list: a listing
// of a million files would otherwise need its whole text twice (UTF-16 and
// UTF-8) on top of the list. Each chunk is written whole before the next
// is made (platform::writeAll), so the first failing write ends the run.
// A file given with --output is written the same way into a new file that
// replaces it only once it is whole (platform::ReplacingFile).
#include "cli/cli_run.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/cli_options.h"
#include "export/clip_text.h"
#include "export/encoded_text.h"
#include "paths/path_rules.h"
#include "platform/collation.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/replacing_file.h"
#include "platform/tree_walker.h"
#include "scan/name_filter.h"
#include "scan/result_list.h"
#include "scan/scan_root.h"
#include "scan/walk.h"

namespace treeclip::cli {

namespace {

constexpr std::string_view kPrefix = "treeclip-cli: ";

// Messages quote the user's arguments; they pass through the name decoding
// so that a control character in a folder name cannot reach the terminal.
void message(int errFd, std::string_view text) {
  std::string line(kPrefix);
  platform::appendUtf8(platform::decodeName(text), line);
  line += '\n';
  platform::writeAll(errFd, line);
}

int writeFailed(int errFd, int error) {
  message(errFd, std::string("cannot write the output: ") + platform::errorText(error));
  return kExitWriteFailed;
}

// Why a folder the walker could not open fails to open, for the message; the
// walker reports only that it failed.
std::string openFailure(const std::string& native) {
  const platform::FolderCheck check = platform::checkFolder(native);
  if (check.state == platform::FolderState::Unusable) {
    return std::string(": ") + platform::errorText(check.error);
  }
  return {};
}

// The list in encoding, to sink: UTF-8 straight from the builder, as
// standard output has it, the others through the encoder, which writes
// nothing when it cannot hold every line.
std::optional<exporter::Unencodable> encodeList(const exporter::ClipTextBuilder& builder,
                                                std::size_t count, exporter::TextEncoding encoding,
                                                const std::function<void(std::string_view)>& sink) {
  if (encoding != exporter::TextEncoding::Utf8) {
    return exporter::writeEncoded(builder, 0, count, encoding, sink);
  }
  builder.forEachUtf8Piece(0, count, [&](std::string_view piece) {
    sink(piece);
    return true;
  });
  return std::nullopt;
}

int unencodable(int errFd, const exporter::Unencodable& lines, exporter::TextEncoding encoding) {
  std::string text = std::to_string(lines.lines) + (lines.lines == 1 ? " path" : " paths") +
                     " cannot be written in " + std::string(exporter::nameOf(encoding)) +
                     ", the first: ";
  platform::appendUtf8(lines.first, text);
  text += "; use --encoding utf-8 (or utf-8-bom, utf-16le)";
  message(errFd, text);
  return kExitWriteFailed;
}

// A write to standard output that failed, carried out of the encoder.
struct OutputFailed {
  int error;
};

int writeListEncoded(const exporter::ClipTextBuilder& builder, std::size_t count,
                     exporter::TextEncoding encoding, int outFd, int errFd) {
  try {
    const auto lines = encodeList(builder, count, encoding, [&](std::string_view bytes) {
      if (const int error = platform::writeAll(outFd, bytes)) throw OutputFailed{error};
    });
    if (lines) return unencodable(errFd, *lines, encoding);
  } catch (const OutputFailed& failed) {
    return writeFailed(errFd, failed.error);
  }
  return kExitSuccess;
}

// The file is made only once the encoder has found every line writable, so
// an unencodable list leaves no trace, not even a new empty file.
int saveList(const exporter::ClipTextBuilder& builder, std::size_t count, const CliOptions& options,
             int errFd) {
  try {
    std::optional<platform::ReplacingFile> file;
    const auto lines = encodeList(builder, count, options.encoding, [&](std::string_view bytes) {
      if (!file) file.emplace(options.output);
      file->write(bytes);
    });
    if (lines) return unencodable(errFd, *lines, options.encoding);
    if (!file) file.emplace(options.output);
    file->commit();
  } catch (const std::system_error& error) {
    message(errFd, "cannot save " + options.output + ": " + error.what());
    return kExitWriteFailed;
  }
  return kExitSuccess;
}

// Folders the walk had to leave out, told in one line once the list is out;
// the list and the exit status stay as they are. The folder is shown as the
// list shows folders, without the separator at its end (a root keeps it).
void reportUnreadable(const scan::ResultList& list, int errFd) {
  const std::size_t count = list.unreadableFolders();
  if (count == 0) return;
  std::u16string_view folder = list.firstUnreadableFolder();
  if (!folder.empty() && !paths::parentPath(folder, list.style()).empty()) {
    folder.remove_suffix(1);
  }
  std::string line(kPrefix);
  line += std::to_string(count);
  line += count == 1 ? " folder" : " folders";
  line += " could not be read, the first: ";
  platform::appendUtf8(folder, line);
  line += '\n';
  platform::writeAll(errFd, line);
}

int listFolder(const CliOptions& options, int outFd, int errFd) {
  const std::string& given = options.folder;
  const scan::ChosenRoot chosen = scan::chooseRoot(given);
  switch (chosen.problem) {
    case scan::RootProblem::None:
      break;
    case scan::RootProblem::NoCurrentFolder:
      message(errFd, std::string("cannot find the current folder for '") + given +
                         "': " + chosen.errorText);
      return chosen.shortage ? kExitInternal : kExitUsage;
    case scan::RootProblem::NotAFolder:
      message(errFd, given + ": not a folder");
      return kExitUsage;
    case scan::RootProblem::Missing:
    case scan::RootProblem::CannotOpen:
      message(errFd, given + ": " + chosen.errorText);
      return chosen.shortage ? kExitInternal : kExitUsage;
  }

  const paths::PathStyle style = paths::nativeStyle();
  const scan::ScanRoot& root = chosen.root;
  scan::ResultList list(style);
  const std::atomic<bool> stop{false};
  // The collator is opened before the walk, as the window's worker opens
  // it: a walk that runs out leaves no room to open one, and ICU does not
  // always fail cleanly then.
  std::string localeFallback;
  const std::unique_ptr<platform::Collator> collator =
      platform::Collator::forUserLocale(&localeFallback, {.numeric = options.numeric});
  // No filter at all without patterns, so the walk is the same as ever.
  std::optional<scan::NameFilter> filter;
  if (!options.exclude.empty() || !options.include.empty()) {
    filter.emplace(options.exclude, options.include, style);
  }
  scan::WalkOptions walkOptions;
  walkOptions.fileFacts = options.size || options.modified;
  walkOptions.names = filter ? &*filter : nullptr;
  std::size_t leftOut = 0;
  if (!scan::walkInto(list, root, *platform::makeNativeWalker(0, walkOptions.fileFacts), stop,
                      nullptr, walkOptions, &leftOut)) {
    message(errFd, given + ": cannot open the folder" + openFailure(root.native));
    return kExitUsage;
  }
  list.sort(*collator);
  if (!localeFallback.empty()) message(errFd, localeFallback);

  const std::u16string& fullpath = root.text;
  const std::u16string pfullpath = paths::parentPath(fullpath, style);
  const exporter::ClipTextBuilder builder(list, fullpath, pfullpath, clipFormOf(options),
                                          exporter::ClipTextBuilder::Encoding::Utf8);
  const std::size_t count = list.count();
  int status = kExitSuccess;
  if (!options.output.empty()) {
    status = saveList(builder, count, options, errFd);
  } else if (options.encoding != exporter::TextEncoding::Utf8) {
    status = writeListEncoded(builder, count, options.encoding, outFd, errFd);
  } else {
    builder.forEachUtf8Piece(0, count, [&](std::string_view piece) {
      const int error = platform::writeAll(outFd, piece);
      if (error != 0) status = writeFailed(errFd, error);
      return error == 0;
    });
  }
  if (status == kExitSuccess) reportUnreadable(list, errFd);
  if (status == kExitSuccess && filter) {
    platform::writeAll(errFd, std::string(kPrefix) + std::to_string(leftOut) +
                                  (leftOut == 1 ? " file" : " files") +
                                  " left out by the patterns\n");
  }
  return status;
}

// A walk that cannot go on (descriptors or kernel memory ran out) throws: a
// partial list must not pass for the whole one. The message names the folder.
int listFolderOrFail(const CliOptions& options, int outFd, int errFd) {
  try {
    return listFolder(options, outFd, errFd);
  } catch (const std::system_error& e) {
    message(errFd, options.folder + ": " + e.what());
    return kExitInternal;
  }
}

}  // namespace

int runCli(int argc, char** argv, int outFd, int errFd) {
  try {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
      args.emplace_back(argv[i]);
    }
    const ParseResult parsed = parseCliArgs(args);
    if (!parsed.ok) {
      message(errFd, parsed.error);
      return kExitUsage;
    }
    switch (parsed.options.action) {
      case Action::Help:
        if (const int error = platform::writeAll(outFd, helpText())) {
          return writeFailed(errFd, error);
        }
        return kExitSuccess;
      case Action::Version:
        if (const int error = platform::writeAll(outFd, versionText())) {
          return writeFailed(errFd, error);
        }
        return kExitSuccess;
      case Action::Run:
        break;
    }
    return listFolderOrFail(parsed.options, outFd, errFd);
  } catch (const std::bad_alloc&) {
    message(errFd, "out of memory");
  } catch (const std::exception& e) {
    message(errFd, e.what());
  }
  return kExitInternal;
}

}  // namespace treeclip::cli
