// Names that stress the order: hyphens and apostrophes (they only break
// ties), digits (one by one), case, accents precomposed and decomposed,
// kana of both kinds and widths with their marks, the letters that the
// German, Swedish and Turkish orders move, and texts that tie at the first
// level. Plus a generator of random names over the same pieces. For tests
// on any thread; the generator is one object per thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace treeclip::testing {

inline const std::vector<std::u16string>& stressNames() {
  static const std::vector<std::u16string> names = {
      u"a",
      u"A",
      u"ab",
      u"a-b",
      u"-ab",
      u"ab-",
      u"a'b",
      u"'ab",
      u"a--b",
      u"co-op",
      u"co'op",
      u"coop",
      u"file1.txt",
      u"file10.txt",
      u"file2.txt",
      u"File2.TXT",
      u"file02.txt",
      u"README",
      u"readme",
      u"Readme",
      u"README.md",
      u"readme-1.md",
      u"re-work",
      u"rework",
      u"don't",
      u"dont",
      u"o'brien",
      u"OBrien",
      u"\u00E9t\u00E9",
      u"e\u0301te\u0301",
      u"\u00C9T\u00C9",
      u"ete",
      u"r\u00E9sum\u00E9",
      u"resume",
      u"\u00E4pfel",
      u"a\u0308pfel",
      u"apfel",
      u"\u00C4rger",
      u"Zebra",
      u"\u00F6l",
      u"o\u0308l",
      u"\u00E5l",
      u"a\u030Al",
      u"\u00F8l",
      u"\u00E6ble",
      u"yxa",
      u"\u00FCber",
      u"u\u0308ber",
      u"Stra\u00DFe",
      u"Strasse",
      u"\u0131s\u0131k",
      u"I\u015F\u0131k",
      u"\u0130stanbul",
      u"istanbul",
      u"Istanbul",
      u"\u00E7ay",
      u"cay",
      u"\u011Fa",
      u"ga",
      u"\u3057\u3083\u3057\u3093",
      u"\u30B7\u30E3\u30B7\u30F3",
      u"\u3057\u3084\u3057\u3093",
      u"\uFF7C\uFF6C\uFF7C\uFF9D",
      u"\u304B",
      u"\u304C",
      u"\u304B\u3099",
      u"\u30AB\u30FC",
      u"\u30AB\u30A2",
      u"\u30FC",
      u"\u30D5\u30A1\u30A4\u30EB",
      u"\u30D5\u30A1\u30A4\u30EB-2",
      u"\u8CC7\u6599",
      u"\u7B2C1\u56DE",
      u"\u7B2C10\u56DE",
      u"\u7B2C2\u56DE",
      u" space",
      u"_under",
      u".hidden",
      u"(copy)",
      u"#1",
      u"\u2400ctl",
      u"\uFFFDbad",
      u"\u0301mark",
      u"q\u0323\u0307",
      u"q\u0307\u0323",
      u"\u0E40\u0E01",
      u"\U0001F600smile",
      u"x\u00ADy",
      u"xy",
  };
  return names;
}

// Random names of one to eight pieces drawn from the stress names and the
// letters, marks and separators they are made of.
class RandomNames {
 public:
  explicit RandomNames(std::uint32_t seed) : state_(seed) {}

  std::u16string next() {
    static const std::vector<std::u16string> pieces = {
        u"a",      u"A",      u"b",      u"e",      u"E",       u"i",      u"I",      u"o",
        u"s",      u"z",      u"0",      u"1",      u"9",       u"-",      u"'",      u"--",
        u".",      u" ",      u"_",      u"\u00E9", u"e\u0301", u"\u0301", u"\u0308", u"\u00E4",
        u"\u00F6", u"\u00E5", u"\u00DF", u"ss",     u"\u0131",  u"\u0130", u"\u3042", u"\u30A2",
        u"\uFF71", u"\u30FC", u"\u3099", u"\u304B", u"\u6F22",  u"\u00AD", u"ch",     u"Ch"};
    std::u16string name;
    const std::uint32_t count = 1 + below(8);
    for (std::uint32_t k = 0; k < count; ++k) {
      name += below(4) == 0 ? stressNames()[below(static_cast<std::uint32_t>(stressNames().size()))]
                            : pieces[below(static_cast<std::uint32_t>(pieces.size()))];
    }
    return name;
  }

 private:
  std::uint32_t below(std::uint32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % n;
  }
  std::uint32_t state_;
};

}  // namespace treeclip::testing
