/*
 * Decides which files and folders are kept, by glob patterns compiled once and then tried on each
 * name. compile() folds a pattern and cuts it at separators into segments of tokens; matches()
 * tries the last segment on the name and the others on the folder's components, one for one.
 * matchesSegment() compares one segment with one component, using shortcuts for simple shapes
 * before its general loop. Names and folders are compared as given, so callers must pass them
 * folded in the same way as the patterns.
 */
#include "scan/name_filter.h"

#include <algorithm>
#include <utility>

#include "platform/case_fold.h"

namespace treeclip::scan {

namespace {

bool isLead(char16_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isTrail(char16_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// The code point at text[i], and how many units it takes.
char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t& units) {
  // A surrogate without its partner counts as one character with its own value, so odd names still
  // match "?" and sets. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (isLead(text[i]) && i + 1 < text.size() && isTrail(text[i + 1])) {
    units = 2;
    return 0x10000 + ((static_cast<char32_t>(text[i]) - 0xd800) << 10) +
           (static_cast<char32_t>(text[i + 1]) - 0xdc00);
  }
  units = 1;
  return text[i];
}

// Under the Windows style a pattern may use either slash, so a backslash there never escapes the
// next character.
bool isSeparator(char16_t unit, paths::PathStyle style) {
  return unit == u'/' || (style == paths::PathStyle::Windows && unit == u'\\');
}

}  // namespace

void NameFilter::fold(std::u16string_view text, std::u16string& out) {
  platform::appendFolded(text, out);
}

NameFilter::NameFilter(std::span<const std::u16string> exclude,
                       std::span<const std::u16string> include, paths::PathStyle style)
    : separator_(paths::separator(style)) {
  for (const std::u16string& text : exclude) exclude_.push_back(compile(text, style));
  for (const std::u16string& text : include) {
    include_.push_back(compile(text, style));
    if (include_.back().foldersOnly) {
      throw BadPattern(text, "a file pattern cannot end in a separator");
    }
  }
  for (const auto* patterns : {&exclude_, &include_}) {
    // Stays false when no pattern looks at the folder: matches() then returns before reading it.
    for (const Pattern& pattern : *patterns) usesPaths_ |= pattern.onPath;
  }
}

NameFilter::Token NameFilter::token(Token::Kind kind) {
  Token made;
  made.kind = kind;
  return made;
}

NameFilter::Pattern NameFilter::compile(const std::u16string& text, paths::PathStyle style) {
  std::u16string folded;
  fold(text, folded);
  Pattern pattern;
  // Counts a leading separator too: "/name" has one segment but is a path pattern, so it matches
  // only where the folder is empty, while "name" matches in any folder.
  pattern.onPath = std::any_of(folded.begin(), folded.end(),
                               [&](char16_t unit) { return isSeparator(unit, style); });
  std::size_t end = folded.size();
  while (end > 0 && isSeparator(folded[end - 1], style)) --end;
  pattern.foldersOnly = end < folded.size();
  // "name/" is a name pattern for folders; "a/b/" a path pattern.
  if (pattern.foldersOnly) {
    pattern.onPath = std::any_of(folded.begin(), folded.begin() + static_cast<std::ptrdiff_t>(end),
                                 [&](char16_t unit) { return isSeparator(unit, style); });
  }

  Segment segment;
  for (std::size_t i = 0; i < end;) {
    const char16_t unit = folded[i];
    if (isSeparator(unit, style)) {
      // Empty segments are dropped, so "a//b" compiles like "a/b". matchesSegment() reads
      // segment[0] unchecked and depends on this.
      if (!segment.empty()) pattern.segments.push_back(std::move(segment));
      segment.clear();
      ++i;
    } else if (unit == u'*') {
      // A run of stars becomes one token, so "**.txt" is the same as "*.txt" and gets the same
      // shortcut. No star crosses a separator, since each segment sees a single component.
      if (segment.empty() || segment.back().kind != Token::Kind::Any) {
        segment.push_back(token(Token::Kind::Any));
      }
      ++i;
    } else if (unit == u'?') {
      segment.push_back(token(Token::Kind::One));
      ++i;
    } else if (unit == u'[') {
      Token set = token(Token::Kind::Set);
      std::size_t j = i + 1;
      if (j < end && (folded[j] == u'!' || folded[j] == u'^')) {
        set.negated = true;
        ++j;
      }
      const std::size_t first = j;
      bool closed = false;
      while (j < end && !isSeparator(folded[j], style)) {
        // A "]" directly after "[" or "[!" is a member, not the end: "[]a]" holds "]" and "a". A
        // separator ends the scan with the set still open, which is an error.
        if (folded[j] == u']' && j > first) {
          closed = true;
          break;
        }
        std::size_t units;
        const char32_t low = codePointAt(folded, j, units);
        j += units;
        char32_t high = low;
        // A "-" makes a range only with a member after it; in "[a-]" it stands for itself. For
        // "[a-c]", low is "a", j stops at "-", high is "c" and j moves on by two. A single
        // character is stored as a range from itself to itself.
        if (j + 1 < end && folded[j] == u'-' && folded[j + 1] != u']' &&
            !isSeparator(folded[j + 1], style)) {
          high = codePointAt(folded, j + 1, units);
          j += 1 + units;
          if (high < low) throw BadPattern(text, "range out of order");
        }
        set.ranges.emplace_back(low, high);
      }
      if (!closed) throw BadPattern(text, "unclosed '['");
      segment.push_back(std::move(set));
      i = j + 1;
    } else {
      // Neighbouring plain units gather in one literal, compared as a whole. The two-token
      // shortcut for "*.ext" in matchesSegment() needs this.
      if (segment.empty() || segment.back().kind != Token::Kind::Literal) {
        segment.push_back(token(Token::Kind::Literal));
      }
      segment.back().literal.push_back(unit);
      ++i;
    }
  }
  if (!segment.empty()) pattern.segments.push_back(std::move(segment));
  if (pattern.segments.empty()) throw BadPattern(text, "nothing to match");
  const Token& last = pattern.segments.back().back();
  // A name can match only if it ends in this unit, "t" for "*.txt". It is left unset when the
  // pattern ends in a star, "?" or set, which fix no single last unit.
  if (last.kind == Token::Kind::Literal) pattern.lastUnit = last.literal.back();
  return pattern;
}

// A "*" followed only by tokens of fixed width ("*.sw[op]", "*.??"): the
// tokens are matched from the end of the text back, once each, and the star
// takes whatever is left. Code points are told apart from the end as from
// the start, a trail unit pairing only with the lead unit just before it.
bool NameFilter::matchesTail(const Segment& segment, std::u16string_view text) {
  std::size_t end = text.size();
  // Stops before token 0, the star. For "*.sw[op]" on "a.swp", the set takes "p" (end 5 to 4), the
  // literal takes ".sw" (end 4 to 1) and the star is left with "a". A lone "*" skips the loop and
  // matches everything.
  for (std::size_t k = segment.size(); k-- > 1;) {
    const Token& t = segment[k];
    if (t.kind == Token::Kind::Literal) {
      if (!text.substr(0, end).ends_with(t.literal)) return false;
      end -= t.literal.size();
      continue;
    }
    if (end == 0) return false;
    const std::size_t units = end >= 2 && isTrail(text[end - 1]) && isLead(text[end - 2]) ? 2 : 1;
    if (t.kind == Token::Kind::Set) {
      std::size_t ignored;
      const char32_t c = codePointAt(text, end - units, ignored);
      const bool in = std::any_of(t.ranges.begin(), t.ranges.end(), [&](const auto& range) {
        return range.first <= c && c <= range.second;
      });
      if (in == t.negated) return false;
    }
    end -= units;
  }
  return true;
}

// The glob match of one name against one segment: tokens are taken
// greedily, and on a mismatch the last "*" takes one more character; the
// earlier ones never need to, as whatever the last one skipped they could
// not have matched better.
bool NameFilter::matchesSegment(const Segment& segment, std::u16string_view text) {
  // The common shapes, "name" and "*.ext", without the general loop.
  if (segment.size() == 1 && segment[0].kind == Token::Kind::Literal) {
    return segment[0].literal == text;
  }
  if (segment.size() == 2 && segment[0].kind == Token::Kind::Any &&
      segment[1].kind == Token::Kind::Literal) {
    return text.ends_with(segment[1].literal);
  }
  if (segment[0].kind == Token::Kind::Any &&
      std::none_of(segment.begin() + 1, segment.end(),
                   [](const Token& t) { return t.kind == Token::Kind::Any; })) {
    return matchesTail(segment, text);
  }
  // A cheap refusal before the loop: with no star in front, the literal must stand at the very
  // start.
  if (segment[0].kind == Token::Kind::Literal && !text.starts_with(segment[0].literal)) {
    return false;
  }
  std::size_t token = 0;
  std::size_t at = 0;
  constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);
  std::size_t starToken = kNoStar;
  std::size_t starAt = 0;
  while (at < text.size()) {
    bool advanced = false;
    if (token < segment.size()) {
      const Token& t = segment[token];
      std::size_t units = 1;
      switch (t.kind) {
        case Token::Kind::Literal:
          if (text.substr(at).starts_with(t.literal)) {
            at += t.literal.size();
            ++token;
            advanced = true;
          }
          break;
        case Token::Kind::One:
          codePointAt(text, at, units);
          at += units;
          ++token;
          advanced = true;
          break;
        case Token::Kind::Set: {
          const char32_t c = codePointAt(text, at, units);
          const bool in = std::any_of(t.ranges.begin(), t.ranges.end(), [&](const auto& range) {
            return range.first <= c && c <= range.second;
          });
          if (in != t.negated) {
            at += units;
            ++token;
            advanced = true;
          }
          break;
        }
        case Token::Kind::Any:
          // The star takes nothing at first; the token after it and the position are kept for
          // retries.
          starToken = ++token;
          starAt = at;
          advanced = true;
          break;
      }
    }
    if (advanced) continue;
    if (starToken == kNoStar) return false;
    // Without this a final star would be retried one character at a time to the end of the text.
    if (starToken == segment.size()) return true;  // a trailing "*" takes the rest
    // Moves by a whole code point, so a retry never starts inside a surrogate pair. For "a*b?" on
    // "abxbc", "b?" first takes "bx" and leaves "c" over; the star then grows over "b" and "x",
    // and "b?" takes "bc" to the end.
    std::size_t units;
    codePointAt(text, starAt, units);
    starAt += units;
    at = starAt;
    token = starToken;
  }
  while (token < segment.size() && segment[token].kind == Token::Kind::Any) ++token;
  // The text is used up, so a token other than a star has nothing left to match: "a*" matches "a",
  // but "a?" does not.
  return token == segment.size();
}

// A path pattern's last segment is tried on the name first: most names fail
// there, and the folder's names are never looked at.
bool NameFilter::matches(const Pattern& pattern, std::u16string_view name,
                         std::u16string_view folder) const {
  if (!matchesSegment(pattern.segments.back(), name)) return false;
  if (!pattern.onPath) return true;
  std::size_t start = 0;
  for (std::size_t k = 0; k + 1 < pattern.segments.size(); ++k) {
    const std::size_t stop = folder.find(separator_, start);
    if (stop == std::u16string_view::npos) return false;
    if (!matchesSegment(pattern.segments[k], folder.substr(start, stop - start))) return false;
    start = stop + 1;
  }
  return start == folder.size();
}

// Include patterns are not asked here: a folder that matches none may still hold files that do.
bool NameFilter::keepsFolder(std::u16string_view name, std::u16string_view folder) const {
  return std::none_of(exclude_.begin(), exclude_.end(), [&](const Pattern& pattern) {
    return mayMatch(pattern, name) && matches(pattern, name, folder);
  });
}

bool NameFilter::keepsFile(std::u16string_view name, std::u16string_view folder) const {
  for (const Pattern& pattern : exclude_) {
    // An exclude such as "build/" leaves a file called "build" alone. Excludes are tried first, so
    // a file matching both lists is dropped.
    if (!pattern.foldersOnly && mayMatch(pattern, name) && matches(pattern, name, folder)) {
      return false;
    }
  }
  if (include_.empty()) return true;
  return std::any_of(include_.begin(), include_.end(), [&](const Pattern& pattern) {
    return mayMatch(pattern, name) && matches(pattern, name, folder);
  });
}

}  // namespace treeclip::scan
