// The path rules against their plain restatement, in both styles, for any
// UTF-16 text: trailing separator, folder/name split, parent prefix and the
// rooted test, plus the invariants the walk and the copy rely on; the
// chosen folder made absolute from the same input taken as native bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "fuzz/reference.h"
#include "paths/absolute_folder.h"
#include "paths/path_rules.h"

namespace treeclip::fuzz {
namespace {

using paths::PathStyle;

const char* nameOf(PathStyle style) { return style == PathStyle::Windows ? "Windows" : "Posix"; }

[[noreturn]] void differs(const char* what, std::u16string_view path, PathStyle style,
                          const std::string& got, const std::string& expected) {
  fail(std::string(what) + " (" + nameOf(style) + " style)\n  path:     " + shown(path) +
       "\n  got:      " + got + "\n  expected: " + expected);
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void checkStyle(std::u16string_view path, PathStyle style, Style ref) {
  const char16_t sep = sepOf(ref);
  const char16_t written = paths::separator(style);
  if (written != sep) {
    differs("separator", path, style, shown({&written, 1}), shown({&sep, 1}));
  }

  const std::u16string trailing = paths::withTrailingSeparator(path, style);
  const std::u16string refTrailing = refTrailingSeparator(path, ref);
  if (trailing != refTrailing) {
    differs("withTrailingSeparator", path, style, shown(trailing), shown(refTrailing));
  }

  const std::size_t folderLength = paths::folderPartLength(path, style);
  const std::size_t refLength = refFolderLength(path, ref);
  if (folderLength != refLength) {
    differs("folderPartLength", path, style, std::to_string(folderLength),
            std::to_string(refLength));
  }
  const paths::FolderAndName split = paths::splitFolderName(path, style);
  if (split.folder != path.substr(0, refLength) || split.name != path.substr(refLength)) {
    differs("splitFolderName", path, style, shown(split.folder) + " + " + shown(split.name),
            shown(path.substr(0, refLength)) + " + " + shown(path.substr(refLength)));
  }
  if (split.folder.data() != path.data() || split.name.data() != path.data() + refLength) {
    differs("splitFolderName views", path, style, "views outside the path", "views into it");
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool ends =
        ref == Style::Windows ? (path[i] == u'\\' || path[i] == u':') : path[i] == u'/';
    if (paths::endsFolderPart(path[i], style) != ends) {
      differs("endsFolderPart", path.substr(i, 1), style, ends ? "false" : "true",
              ends ? "true" : "false");
    }
  }

  const std::u16string parent = paths::parentPath(path, style);
  const std::u16string refParent = refParentPath(path, ref);
  if (parent != refParent) {
    differs("parentPath", path, style, shown(parent), shown(refParent));
  }
  // The copy cuts pfullpath off entries that begin with fullpath: it must be
  // a prefix, end at a separator, and not change when the separator is added.
  if (!startsWith(path, parent) || (!parent.empty() && parent.back() != sep)) {
    differs("parentPath is a prefix ending in the separator", path, style, shown(parent),
            "a prefix of the path");
  }
  const std::u16string parentOfTrailing = paths::parentPath(trailing, style);
  if (parentOfTrailing != parent) {
    differs("parentPath of the path with its trailing separator", path, style,
            shown(parentOfTrailing), shown(parent));
  }
  if (parent.size() >= trailing.size()) {
    differs("parentPath shorter than the folder", path, style, shown(parent), "shorter");
  }

  const bool rooted = paths::isRooted(path, style);
  if (rooted != refIsRooted(path, ref)) {
    differs("isRooted", path, style, rooted ? "true" : "false", rooted ? "false" : "true");
  }
  const bool folderRooted = paths::isRooted(split.folder, style);
  if (folderRooted != refIsRooted(split.folder, ref)) {
    differs("isRooted of the folder part", split.folder, style, folderRooted ? "true" : "false",
            folderRooted ? "false" : "true");
  }
}

// POSIX against the restatement; Windows, whose roots and prefixes have no
// short restatement, by what every result must be: absolute, in "\" only,
// and, outside the device and volume roots, its own result from any
// current folder.
void checkAbsolute(std::string_view bytes) {
  const auto fails = [bytes](const char* what, const std::string& got,
                             const std::string& expected) {
    fail(std::string(what) + "\n  path:     " + shownBytes(bytes) +
         "\n  got:      " + shownBytes(got) + "\n  expected: " + shownBytes(expected));
  };
  for (const std::string_view cwd : {"/", "/w/x"}) {
    const std::string got = paths::absoluteFolder(bytes, cwd, PathStyle::Posix);
    const std::string expected = refAbsolutePosixFolder(bytes, cwd);
    if (got != expected) fails("absoluteFolder (Posix style)", got, expected);
  }
  const std::string windows = paths::absoluteFolder(bytes, "C:\\w\\x", PathStyle::Windows);
  if (!paths::isAbsoluteFolder(windows, PathStyle::Windows)) {
    fails("absoluteFolder is absolute (Windows style)", windows, "an absolute folder");
  }
  if (windows.find('/') != std::string::npos) {
    fails("absoluteFolder writes only \\ (Windows style)", windows, "no /");
  }
  // A result under "\\?\" or "\\.\" keeps "?" or "." as its first name, and a
  // second pass would read that as the long-path prefix the user typed.
  if (windows.starts_with("\\\\?\\") || windows.starts_with("\\\\.\\")) return;
  const std::string again = paths::absoluteFolder(windows, "D:\\other", PathStyle::Windows);
  if (again != windows) fails("absoluteFolder of its own result (Windows style)", again, windows);
}

}  // namespace
}  // namespace treeclip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace treeclip::fuzz;
  const std::u16string path =
      pathFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  checkStyle(path, treeclip::paths::PathStyle::Windows, Style::Windows);
  checkStyle(path, treeclip::paths::PathStyle::Posix, Style::Posix);
  checkAbsolute(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
