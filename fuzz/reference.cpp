// Each function follows its rule's wording one step at a time, with forward
// scans and no shortcuts, so that a slip in the fast code and a slip here are
// unlikely to agree.
#include "fuzz/reference.h"

#include <cstdint>

namespace treeclip::fuzz {

char16_t sepOf(Style style) { return style == Style::Windows ? u'\\' : u'/'; }

namespace {

bool isFolderEnd(char16_t c, Style style) {
  if (style == Style::Windows) return c == u'\\' || c == u':';
  return c == u'/';
}

}  // namespace

std::u16string refTrailingSeparator(std::u16string_view path, Style style) {
  std::u16string result(path);
  if (path.empty() || path[path.size() - 1] != sepOf(style)) result += sepOf(style);
  return result;
}

std::size_t refFolderLength(std::u16string_view path, Style style) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isFolderEnd(path[i], style)) length = i + 1;
  }
  return length;
}

std::u16string refParentPath(std::u16string_view folder, Style style) {
  const char16_t sep = sepOf(style);
  // 1. An empty path gives empty text.
  if (folder.empty()) return u"";
  // 2. One trailing separator is dropped.
  std::u16string path(folder);
  if (path[path.size() - 1] == sep) path.erase(path.size() - 1);
  // 3. The last component is what follows the last separator.
  bool hasSep = false;
  std::size_t lastSep = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == sep) {
      hasSep = true;
      lastSep = i;
    }
  }
  const std::u16string lastComponent = hasSep ? path.substr(lastSep + 1) : path;
  // 4. An empty last component gives empty text.
  if (lastComponent.empty()) return u"";
  // 5. Otherwise everything up to and including the separator before it.
  if (!hasSep) return u"";
  return path.substr(0, lastSep + 1);
}

bool refIsRooted(std::u16string_view folderPart, Style style) {
  if (style == Style::Windows) {
    for (char16_t c : folderPart) {
      if (c == u':') return true;
    }
    return false;
  }
  return !folderPart.empty() && folderPart[0] == u'/';
}

std::u16string refClipLine(std::u16string_view entry, std::u16string_view fullpath,
                           std::u16string_view pfullpath, const RefForm& form, Style style) {
  // 1. Folder part and name part.
  const std::size_t split = refFolderLength(entry, style);
  std::u16string folder(entry.substr(0, split));
  const std::u16string name(entry.substr(split));
  // 2. Cut N characters off the folder part (all of it when it is shorter).
  std::size_t cut = 0;
  if (form.location == 1) cut = pfullpath.size();
  if (form.location == 2) cut = fullpath.size();
  folder = cut >= folder.size() ? std::u16string() : folder.substr(cut);
  // 3. Leading separator for the "from the chosen folder" forms, unless rooted.
  if (form.location != 0 && !refIsRooted(folder, style)) folder = sepOf(style) + folder;
  // 4. The chosen separator replaces the style's own, in the folder part only.
  const char16_t written = form.separator == 0 ? u'\\' : u'/';
  for (char16_t& c : folder) {
    if (c == sepOf(style)) c = written;
  }
  // 5. Folder, optional TAB, name, line end.
  std::u16string line = folder;
  if (form.columns == 1) line += u'\t';
  line += name;
  line += form.lineEnd;
  return line;
}

namespace {

// A decoded character as the list shows it: C0 controls and DEL as their
// pictures; C1 controls (U+0080 to U+009F), the line separator U+2028 and
// the paragraph separator U+2029 as U+FFFD; everything else as itself.
void appendCodePoint(char32_t cp, std::u16string& out) {
  if (cp < 0x20) {
    out += static_cast<char16_t>(0x2400 + cp);
  } else if (cp == 0x7F) {
    out += u'\u2421';
  } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
    out += u'\uFFFD';
  } else if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    const char32_t v = cp - 0x10000;
    out += static_cast<char16_t>(0xD800 + (v >> 10));
    out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  }
}

}  // namespace

// The well-formed byte sequences of the Unicode standard's UTF-8 table: a
// lead byte fixes the number of trail bytes and the range of the first one;
// later trails are always 80..BF. An ill-formed sequence is replaced by one
// U+FFFD per maximal subpart: the lead plus the trails that were still valid.
std::u16string refDecodeName(std::string_view bytes, std::size_t* invalidCount) {
  std::u16string out;
  std::size_t invalid = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    int trails = 0;
    std::uint8_t firstLow = 0x80;
    std::uint8_t firstHigh = 0xBF;
    char32_t cp = 0;
    if (lead <= 0x7F) {
      appendCodePoint(lead, out);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      trails = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trails = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) firstLow = 0xA0;
      if (lead == 0xED) firstHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trails = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) firstLow = 0x90;
      if (lead == 0xF4) firstHigh = 0x8F;
    } else {
      out += u'\uFFFD';
      ++invalid;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < trails; ++k, ++j) {
      const std::uint8_t low = k == 0 ? firstLow : 0x80;
      const std::uint8_t high = k == 0 ? firstHigh : 0xBF;
      if (j >= bytes.size()) {
        complete = false;
        break;
      }
      const auto trail = static_cast<std::uint8_t>(bytes[j]);
      if (trail < low || trail > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (trail & 0x3F);
    }
    if (complete) {
      appendCodePoint(cp, out);
    } else {
      out += u'\uFFFD';
      ++invalid;
    }
    i = j;
  }
  if (invalidCount != nullptr) *invalidCount = invalid;
  return out;
}

std::string refEncodeUtf8(std::u16string_view text) {
  std::string out;
  const auto put = [&out](unsigned value) { out += static_cast<char>(value); };
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = text[i];
    ++i;
    if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | (cp >> 6));
      put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      put(0xE0 | (cp >> 12));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else {
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string refAbsolutePosixFolder(std::string_view path, std::string_view cwd) {
  std::string whole;
  if (path.empty() || path[0] != '/') {
    whole = std::string(cwd) + "/";
  }
  whole += path;
  std::vector<std::string> names;
  std::string name;
  whole += '/';
  for (const char c : whole) {
    if (c != '/') {
      name += c;
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    name.clear();
  }
  if (names.empty()) return "/";
  std::string result;
  for (const std::string& each : names) result += "/" + each;
  return result;
}

}  // namespace treeclip::fuzz
