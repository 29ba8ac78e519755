/*
 * Cuts each pattern field at its semicolons into trimmed copies, then builds one shared filter
 * from the two lists.
 */
#include "session/patterns.h"

#include "paths/path_rules.h"

namespace treeclip::session {

std::vector<std::u16string> splitPatterns(std::u16string_view field) {
  std::vector<std::u16string> patterns;
  while (!field.empty()) {
    const std::size_t end = field.find(u';');
    std::u16string_view pattern = field.substr(0, end);
    // After the last pattern the field must become empty to end the loop: npos + 1 wraps to 0 and
    // would give the same field again forever.
    field = end == std::u16string_view::npos ? std::u16string_view{} : field.substr(end + 1);
    // Blanks inside a pattern stay: " my file.txt " gives "my file.txt".
    while (!pattern.empty() && (pattern.front() == u' ' || pattern.front() == u'\t')) {
      pattern.remove_prefix(1);
    }
    while (!pattern.empty() && (pattern.back() == u' ' || pattern.back() == u'\t')) {
      pattern.remove_suffix(1);
    }
    if (!pattern.empty()) patterns.emplace_back(pattern);
  }
  return patterns;
}

std::shared_ptr<const scan::NameFilter> compilePatterns(std::u16string_view include,
                                                        std::u16string_view exclude) {
  const std::vector<std::u16string> included = splitPatterns(include);
  const std::vector<std::u16string> excluded = splitPatterns(exclude);
  if (included.empty() && excluded.empty()) return nullptr;
  // The excluded list goes first, the reverse of this function's parameters; both have one type,
  // so a swap would still compile.
  return std::make_shared<const scan::NameFilter>(excluded, included, paths::nativeStyle());
}

}  // namespace treeclip::session
