// Which names a walk keeps: the user's patterns to leave out (exclude) and
// to pick (include), compiled once and then only read, so one filter serves
// every walk thread at once.
//
// A pattern is a glob: "*" any run of characters, "?" one character,
// "[...]" one of a set, with ranges ("a-z") and "!" or "^" first for the
// set's complement ("]" first, and "-" first or last, stand for
// themselves). There is no escape character: "[*]" is a star. Letter case
// is ignored as the sort ignores it (platform/case_fold.h), and a leading
// dot is an ordinary character ("*" matches ".git").
//
// A pattern without a separator is matched against a name. One holding a
// separator ("/", and "\" where the path style is Windows) is matched against
// the path from the chosen folder, its own name left out ("src/gen/a.c"):
// "*", "?" and sets never match a separator, so "src/*.c" matches no file
// deeper than src; a leading separator changes nothing (every path is
// taken from the chosen folder) and repeated ones count as one. A pattern
// ending in a separator matches folders only ("build/").
//
// An excluded folder is not walked. Include applies to files only: when
// any is given, a file is kept only if some include pattern matches it and
// no exclude pattern does.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "paths/path_rules.h"

namespace treeclip::scan {

// A pattern that cannot be compiled: an unclosed "[", a range out of
// order, nothing to match, or a folder pattern given to include.
class BadPattern : public std::runtime_error {
 public:
  BadPattern(std::u16string pattern, const std::string& reason)
      : std::runtime_error(reason), pattern_(std::move(pattern)) {}
  const std::u16string& pattern() const { return pattern_; }

 private:
  std::u16string pattern_;
};

class NameFilter {
 public:
  // Throws BadPattern for the first pattern that cannot be compiled.
  NameFilter(std::span<const std::u16string> exclude, std::span<const std::u16string> include,
             paths::PathStyle style);

  // Whether some pattern is matched against paths, so that the caller
  // needs to keep the folded path from the chosen folder.
  bool usesPaths() const { return usesPaths_; }

  // name and folder are folded (fold()); folder is the path from the
  // chosen folder to the one name lies in, each name followed by the
  // style's separator (empty for the chosen folder itself), needed only
  // when usesPaths().
  bool keepsFolder(std::u16string_view name, std::u16string_view folder) const;
  bool keepsFile(std::u16string_view name, std::u16string_view folder) const;

  // Appends text folded as the patterns are to out.
  static void fold(std::u16string_view text, std::u16string& out);

 private:
  struct Token {
    enum class Kind : std::uint8_t { Literal, One, Any, Set } kind = Kind::Literal;
    bool negated = false;
    std::u16string literal;                             // Literal
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Set, inclusive
  };
  using Segment = std::vector<Token>;
  struct Pattern {
    std::vector<Segment> segments;  // one for a name pattern
    bool onPath = false;
    bool foldersOnly = false;
    // The unit every name it matches ends in, where its last token is a
    // literal (0 where not): most names fail on it, without a match.
    char16_t lastUnit = 0;
  };

  static Token token(Token::Kind kind);
  static Pattern compile(const std::u16string& text, paths::PathStyle style);
  static bool matchesSegment(const Segment& segment, std::u16string_view text);
  static bool matchesTail(const Segment& segment, std::u16string_view text);
  bool matches(const Pattern& pattern, std::u16string_view name, std::u16string_view folder) const;
  // False where the name cannot match: asked first, inline.
  static bool mayMatch(const Pattern& pattern, std::u16string_view name) {
    return pattern.lastUnit == 0 || (!name.empty() && name.back() == pattern.lastUnit);
  }

  std::vector<Pattern> exclude_;
  std::vector<Pattern> include_;
  char16_t separator_;
  bool usesPaths_ = false;
};

}  // namespace treeclip::scan
