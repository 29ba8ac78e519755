/*
 * Fills result lists, sorts them and reads them back by position, to pin down the order, the
 * native bytes and the file facts. A list is filled folder first, because addFile takes the index
 * that addFolder returned; absorb then moves other lists in, and release hands the entries on.
 * Sorting takes a collator, an optional stop flag and a thread count, and several tests repeat it
 * with different counts because the result must not depend on them. A sort that is stopped returns
 * false and must leave the entries in the order they had.
 */
#include "scan/result_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "fakes.h"
#include "list_support.h"
#include "platform/collation.h"
#include "platform/file_facts.h"
#include "stress_names.h"

namespace treeclip::scan {
namespace {

using paths::PathStyle;
using testing::addPath;

// Copies the texts out in list order, so that a later sort can't change what a test compares
// against.
std::vector<std::u16string> entries(const ResultList& list) {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < list.count(); ++i) out.push_back(list.at(i));
  return out;
}

// The split follows the style of the list: "C:a.txt" is stored as folder "C:" and name "a.txt",
// while in a POSIX list ":" and "\" stay inside the name.
TEST(ResultList, StoresFolderAndNameAsTheSplitGivesThem) {
  ResultList windows(PathStyle::Windows);
  addPath(windows, u"C:\\x\\b\\c.txt");
  addPath(windows, u"C:a.txt");
  ASSERT_EQ(windows.count(), 2u);
  EXPECT_EQ(windows.folderOf(0), u"C:\\x\\b\\");
  EXPECT_EQ(windows.nameOf(0), u"c.txt");
  EXPECT_EQ(windows.folderOf(1), u"C:");
  EXPECT_EQ(windows.at(1), u"C:a.txt");

  ResultList posix(PathStyle::Posix);
  addPath(posix, u"/x/a:b\\c.txt");
  addPath(posix, u"/x/d.txt");
  EXPECT_EQ(posix.folderOf(0), u"/x/");
  EXPECT_EQ(posix.nameOf(0), u"a:b\\c.txt");
  EXPECT_EQ(posix.folderIndexOf(0), posix.folderIndexOf(1));  // one folder text, kept once
  posix.clear();
  EXPECT_EQ(posix.count(), 0u);
  EXPECT_EQ(posix.folderCount(), 0u);
}

// Duplicates must survive: seven paths go in and seven come out, "/x/a.txt" and "/x/b.txt" twice
// each. Where the collator finds two texts equal, the code units decide, so "A" (0x41) comes
// before "a" (0x61).
TEST(ResultList, SortKeepsEqualButDifferentTextsAndDropsNothing) {
  ResultList list(PathStyle::Posix);
  for (const char16_t* path : {u"/x/b.txt", u"/x/a.txt", u"/x/A.txt", u"/x/b.txt", u"/x/B.txt",
                               u"/w/z.txt", u"/x/a.txt"}) {
    addPath(list, path);
  }
  testing::FoldingCollator collator;
  ASSERT_TRUE(list.sort(collator));
  // Equal under the comparison, so ordered by code units; nothing dropped.
  EXPECT_EQ(entries(list),
            (std::vector<std::u16string>{u"/w/z.txt", u"/x/A.txt", u"/x/a.txt", u"/x/a.txt",
                                         u"/x/B.txt", u"/x/b.txt", u"/x/b.txt"}));
}

// Look-alike files as the walk adds them: folder text and name text, with
// the native bytes wherever the text does not give them back.
struct LookAlike {
  const char16_t* folder;
  const char* folderNative;  // "" : the text gives it back
  const char16_t* name;
  const char* nameNative;
};

// Several rows share one text and differ only in their bytes: three files read "/r/a" plus U+FFFD,
// two read "/r/c" plus U+2409, and three differ in the folder's bytes alone. A list that compared
// or merged entries by text would mix these up.
const LookAlike kLookAlikes[] = {
    {u"/r/", "", u"a\uFFFD", "a\xFF"},
    {u"/r/", "", u"a\uFFFD", "a\x80"},
    {u"/r/", "", u"a\uFFFD", ""},  // a real U+FFFD
    {u"/r/", "", u"c\u2409", "c\t"},
    {u"/r/", "", u"c\u2409", ""},  // the picture itself
    {u"/r/dir\uFFFD/", "/r/dir\xFF/", u"f", ""},
    {u"/r/dir\uFFFD/", "/r/dir\xFE/", u"f", ""},
    {u"/r/dir\uFFFD/", "", u"f", ""},
    {u"/r/", "", u"b", ""},
};

// Reads the bytes that name the file on disk, the one thing that tells look-alike entries apart.
std::vector<std::string> nativesOf(const ResultList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.count(); ++i) out.push_back(list.nativeOf(i));
  return out;
}

// Bytes compare as unsigned values. For the three names that read alike after "a", 0x80 comes
// first, then 0xEF (the UTF-8 form of a real U+FFFD), then 0xFF; the tab, 0x09, likewise comes
// before the 0xE2 that starts its picture.
TEST(ResultList, LookAlikeNamesAreKeptAndOrderedByTheirBytes) {
  // The same entries added in two orders, and spread over joined lists, all
  // sort alike: texts first, identical texts by their native bytes.
  const std::vector<std::string> expected = {
      "/r/a\x80",         "/r/a\xEF\xBF\xBD",     "/r/a\xFF",     "/r/b",        "/r/c\t",
      "/r/c\xE2\x90\x89", "/r/dir\xEF\xBF\xBD/f", "/r/dir\xFE/f", "/r/dir\xFF/f"};
  const auto fill = [](ResultList& list, bool reversed) {
    const std::size_t n = std::size(kLookAlikes);
    for (std::size_t k = 0; k < n; ++k) {
      // Going backwards, k = 0 takes the last row, so both fills add the same nine entries in
      // opposite orders.
      const LookAlike& e = kLookAlikes[reversed ? n - 1 - k : k];
      list.addFile(list.addFolder(e.folder, e.folderNative), e.name, e.nameNative);
    }
  };
  const auto collator = platform::Collator::forLocale("");
  for (const bool reversed : {false, true}) {
    ResultList list(PathStyle::Posix);
    fill(list, reversed);
    ASSERT_TRUE(list.sort(*collator));
    EXPECT_EQ(nativesOf(list), expected) << "reversed " << reversed;
  }
  ResultList joined(PathStyle::Posix), a(PathStyle::Posix), b(PathStyle::Posix);
  fill(a, false);
  fill(b, true);
  ResultList* parts[] = {&a, &b};
  joined.absorb(parts);
  // absorb takes the entries out of its sources, so both must be empty afterwards.
  EXPECT_EQ(a.count() + b.count(), 0u);
  ASSERT_TRUE(joined.sort(*collator, nullptr, 3));
  std::vector<std::string> twice;
  // Both parts held the same nine files and nothing is dropped, so each name is expected twice in
  // a row, 18 in all.
  for (const auto& native : expected) twice.insert(twice.end(), 2, native);
  EXPECT_EQ(nativesOf(joined), twice);
  EXPECT_EQ(joined.at(0), u"/r/a\uFFFD");  // the text stays what is shown
  EXPECT_EQ(joined.nameOf(0), u"a\uFFFD");
}

// Ties are settled by code units, so there is just one correct sequence of texts, and slicing the
// work differently must not change it.
TEST(ResultList, ParallelSortMatchesSingleThreadedSort) {
  // Enough entries for several slices and merges, across many folders.
  ResultList one(PathStyle::Posix), many(PathStyle::Posix);
  // A fixed seed gives the same paths on every run. Seven folders and six letters out of five
  // allow only 7 * 5^6 = 109,375 paths once case is ignored, so 50,000 draws bring many ties.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 50000; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::u16string path = u"/r/d" + std::u16string(1, char16_t(u'a' + (seed >> 16) % 7)) + u"/";
    for (int k = 0; k < 6; ++k) {
      seed = seed * 1103515245u + 12345u;
      path.push_back(char16_t((seed >> 20) % 2 ? u'a' + (seed >> 8) % 5 : u'A' + (seed >> 8) % 5));
    }
    addPath(one, path);
    addPath(many, path);
  }
  testing::FoldingCollator collator;
  ASSERT_TRUE(one.sort(collator, nullptr, 1));
  ASSERT_TRUE(many.sort(collator, nullptr, 7));
  EXPECT_EQ(entries(one), entries(many));
  ASSERT_EQ(one.count(), 50000u);  // the identical paths among them too
  for (std::size_t i = 1; i < one.count(); ++i) {
    // Neighbours may compare equal, since case variants and repeated paths are kept; only a
    // descending pair is wrong.
    ASSERT_LE(collator.compare(one.at(i - 1), one.at(i)), 0) << i;
  }
}

// Sizes and times are kept apart from the entries and must follow each of
// them through the sort, on one thread and on several: each file's size here
// is a digest of its own path.
TEST(ResultList, SizesAndTimesFollowTheirFilesThroughTheSort) {
  // Unsigned arithmetic may wrap here without harm. The final shift clears the top bit, so the
  // values stay below 2^63.
  const auto digest = [](std::u16string_view text) {
    std::uint64_t h = 1469598103934665603u;
    for (const char16_t unit : text) h = (h ^ unit) * 1099511628211u;
    return h >> 1;
  };
  for (const unsigned threads : {1u, 7u}) {
    SCOPED_TRACE(threads);
    ResultList list(PathStyle::Posix);
    std::uint32_t seed = 777;
    for (int folder = 0; folder < 40; ++folder) {
      // Makes 40 different folders, mostly in falling order: 0 is "/r/za/", 25 is "/r/aa/", 26
      // starts again with "/r/zb/". The sort therefore has to move entries across folders as well
      // as within them.
      const auto id = list.addFolder(u"/r/" + std::u16string(1, char16_t(u'z' - folder % 26)) +
                                     std::u16string(1, char16_t(u'a' + folder / 26)) + u"/");
      for (int i = 0; i < 500; ++i) {
        std::u16string name;
        for (int k = 0; k < 5; ++k) {
          seed = seed * 1103515245u + 12345u;
          name.push_back(char16_t(u'a' + (seed >> 16) % 26));
        }
        // The digest covers the folder text as stored plus the name, the same text that at() gives
        // back after the sort. Two equal paths have equal digests, so their order between
        // themselves doesn't matter.
        std::u16string path(list.folder(id));
        path += name;
        platform::FileFacts facts;
        facts.size = digest(path);
        facts.modified = static_cast<std::int64_t>(facts.size % 1000000);
        list.addFile(id, name, {}, facts);
      }
    }
    testing::FoldingCollator collator;
    ASSERT_TRUE(list.sort(collator, nullptr, threads));
    for (std::size_t i = 0; i < list.count(); ++i) {
      const std::uint64_t expected = digest(list.at(i));
      ASSERT_EQ(list.sizeOf(i), expected) << i;
      ASSERT_EQ(list.modifiedOf(i), static_cast<std::int64_t>(expected % 1000000)) << i;
    }
  }
}

// The sort keys folders and names apart and takes whole keys only for ties;
// the order must be that of whole ICU keys of whole paths, ties by code
// units, in every locale.
TEST(ResultList, SortIsTheOrderOfWholeKeysOfWholePaths) {
  // Folders that differ only in case, accents, punctuation or kind of kana are the hard ones: such
  // a small difference counts only if nothing later in the path differs more. "/r/A/a" must come
  // before "/r/a/b" because the names decide, whichever of the two folders would sort first alone.
  // Comparing folder keys first and names second would get this wrong.
  const std::u16string folders[] = {u"/r/",
                                    u"/r/a/",
                                    u"/r/A/",
                                    u"/r/a-b/",
                                    u"/r/ab/",
                                    u"/r/\u00C4rger/",
                                    u"/r/a\u0308rger/",
                                    u"/r/\u30D5\u30A1\u30A4\u30EB/",
                                    u"/r/\u3075\u3041\u3044\u308B/",
                                    u"/r/o'brien/x/",
                                    u"/r/2-tmp/",
                                    u"/r/\u0130/",
                                    u"/r/i/",
                                    u"/r/a/b/",
                                    u"/r/file1/"};
  std::vector<std::u16string> paths;
  for (const auto& folder : folders) {
    for (const auto& name : testing::stressNames()) paths.push_back(folder + name);
  }
  testing::RandomNames random(77);
  for (int i = 0; i < 3000; ++i) {
    // Deals the random names out over the folders in turn, so each folder gets 200 of the 3,000.
    std::u16string path = folders[i % std::size(folders)];
    path.append(random.next());
    paths.push_back(path);
  }
  for (const char* locale : {"C", "de_DE.UTF-8", "ja_JP.UTF-8", "sv_SE.UTF-8", "tr_TR.UTF-8"}) {
    SCOPED_TRACE(locale);
    const auto collator = platform::Collator::forLocale(locale);
    std::vector<std::pair<std::vector<std::uint8_t>, std::u16string>> keyed;
    // The reference order is built without ResultList: one key for each whole path, then a plain
    // sort.
    for (const auto& path : paths) keyed.emplace_back(collator->sortKey(path), path);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      const int byKey = platform::compareSortKeys(a.first, b.first);
      // Paths with equal keys fall back to their UTF-16 code units, the same rule the list has to
      // follow.
      return byKey != 0 ? byKey < 0 : a.second < b.second;
    });
    std::vector<std::u16string> expected;
    for (const auto& item : keyed) expected.push_back(item.second);
    for (unsigned threads : {1u, 4u}) {
      ResultList list(PathStyle::Posix);
      // Adds the paths in reverse of the order they were built in; the sort has to give the
      // reference order from there.
      for (auto it = paths.rbegin(); it != paths.rend(); ++it) addPath(list, *it);
      ASSERT_TRUE(list.sort(*collator, nullptr, threads));
      EXPECT_EQ(entries(list), expected) << threads << " threads";
    }
  }
}

// With the flag set beforehand, sort must report false and leave "/b" ahead of "/a"; a sort that
// had finished would have swapped them.
TEST(ResultList, StopBeforeTheKeysAreMadeLeavesTheEntries) {
  ResultList list(PathStyle::Posix);
  addPath(list, u"/b");
  addPath(list, u"/a");
  std::atomic<bool> stop{true};
  testing::FoldingCollator collator;
  EXPECT_FALSE(list.sort(collator, &stop));
  EXPECT_EQ(entries(list), (std::vector<std::u16string>{u"/b", u"/a"}));
}

TEST(ResultList, StopDuringTheSortItselfLeavesTheEntries) {
  // The stop arrives with the last key, so only the comparisons can see it.
  class StoppingCollator final : public platform::Collator {
   public:
    // Holds the flag and the countdown by reference, so that clones share them: however many
    // threads make keys, there is one count and one stop.
    StoppingCollator(std::atomic<bool>& stop, std::atomic<std::size_t>& left)
        : stop_(stop), left_(left) {}
    std::unique_ptr<platform::Collator> clone() const override {
      return std::make_unique<StoppingCollator>(stop_, left_);
    }
    std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                        std::size_t capacity) const override {
      const std::size_t length = folding_.sortKey(text, buf, capacity);
      // A length above the capacity means that the key did not fit, so that call does not count as
      // a finished key; counting it would bring the stop too early. The decrement is atomic, so
      // just one call sees the count reach zero.
      if (length <= capacity && --left_ == 0) stop_ = true;
      return length;
    }

   private:
    std::atomic<bool>& stop_;
    std::atomic<std::size_t>& left_;
    testing::FoldingCollator folding_;
  };
  ResultList list(PathStyle::Posix);
  // The last letter runs backwards through the alphabet, starting at "c" for i = 50000, so the
  // list begins unsorted and any sorting that reached the entries would show. Only 26 different
  // texts occur, which makes nearly all entries duplicates.
  for (int i = 50000; i > 0; --i) addPath(list, u"/f" + std::u16string(1, char16_t(u'a' + i % 26)));
  const auto before = entries(list);
  for (unsigned threads : {1u, 4u}) {
    // The flag and the count are used up by one sort, so each round makes its own. The list is
    // shared by both rounds, which works only because a stopped sort leaves it as it was.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> left{list.count()};
    StoppingCollator collator(stop, left);
    EXPECT_FALSE(list.sort(collator, &stop, threads));
    EXPECT_EQ(entries(list), before);
  }
}

// "b\c.txt" lands between "ac.txt" and "c.txt", where a grouping by folder would have set it
// apart. The hyphen counts only after the letters, so "a-b" follows "ab" yet precedes "ac", and
// digits compare one by one, which puts "file10" before "file2".
TEST(ResultList, SortsUnderTheUsersCollation) {
  // The product's own comparison: whole paths, not grouped by folder.
  ResultList list(PathStyle::Windows);
  for (const char16_t* path :
       {u"C:\\x\\c.txt", u"C:\\x\\file2.txt", u"C:\\x\\b\\c.txt", u"C:\\x\\a-b.txt",
        u"C:\\x\\ab.txt", u"C:\\x\\file10.txt", u"C:\\x\\a.txt", u"C:\\x\\ac.txt"}) {
    addPath(list, path);
  }
  const auto collator = platform::Collator::forLocale("en_US.UTF-8");
  ASSERT_TRUE(list.sort(*collator));
  EXPECT_EQ(entries(list),
            (std::vector<std::u16string>{u"C:\\x\\a.txt", u"C:\\x\\ab.txt", u"C:\\x\\a-b.txt",
                                         u"C:\\x\\ac.txt", u"C:\\x\\b\\c.txt", u"C:\\x\\c.txt",
                                         u"C:\\x\\file10.txt", u"C:\\x\\file2.txt"}));
}

}  // namespace
}  // namespace treeclip::scan

namespace treeclip::scan {
namespace {

// path, with facts whose size is the number in its name: they must stay
// with it whatever moves the entries.
void addNumbered(ResultList& list, std::u16string_view path, bool withFacts) {
  const auto parts = paths::splitFolderName(path, list.style());
  const auto folder = list.addFolder(parts.folder);
  const std::u16string name(parts.name);
  // Skips the first character and reads the rest as the number: "n919" gives 919. The name must
  // therefore be one character followed by digits, or stoull throws.
  const std::uint64_t number = std::stoull(std::string(name.begin() + 1, name.end()));
  if (withFacts) {
    // Size and time both come from the number, so a test can work out the right facts from the
    // name alone.
    list.addFile(folder, parts.name, {}, platform::FileFacts{number, 1'000 + std::int64_t(number)});
  } else {
    list.addFile(folder, parts.name);
  }
}

TEST(ResultListFacts, StayWithTheirEntriesThroughJoiningAndTheSortOnAnyThreads) {
  const auto collator = platform::Collator::forLocale("");
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // The first list and one other keep none: theirs are not known, the
    // others' stay with them.
    ResultList list(PathStyle::Posix);
    ResultList withFacts(PathStyle::Posix), without(PathStyle::Posix), mixed(PathStyle::Posix);
    for (int k = 0; k < 300; ++k) {
      const std::u16string number = std::u16string(u"/x/") + (k % 2 ? u"a/" : u"b/") + u"n";
      std::u16string digits;
      // 7919 shares no factor with 1000, so the 300 numbers all differ (k = 1 gives 919, k = 2
      // gives 838) and facts that strayed to another entry can't match by chance.
      for (const char c : std::to_string((k * 7919) % 1000)) digits.push_back(char16_t(c));
      // Each of the four lists gets 75 files. In mixed, k = 3, 11, 19 and so on carry facts and k
      // = 7, 15 and so on do not, so known and unknown ones alternate within one list.
      ResultList& target = k % 4 == 0   ? list
                           : k % 4 == 1 ? withFacts
                           : k % 4 == 2 ? without
                                        : mixed;
      addNumbered(target, number + digits,
                  &target == &withFacts || (&target == &mixed && k % 8 == 3));
    }
    ResultList* others[] = {&withFacts, &without, &mixed};
    // The receiving list has no facts so far, so its own 75 entries must become unknown ones once
    // the facts of the others arrive.
    list.absorb(others);
    ASSERT_TRUE(list.hasFileFacts());
    ASSERT_TRUE(list.sort(*collator, nullptr, threads));
    ASSERT_EQ(list.count(), 300u);
    std::size_t known = 0;
    for (std::size_t i = 0; i < list.count(); ++i) {
      const std::u16string name(list.nameOf(i));
      const std::uint64_t number = std::stoull(std::string(name.begin() + 1, name.end()));
      // An entry without facts gives an empty optional, not a size of zero; the count below makes
      // sure that no known one is skipped here.
      if (!list.sizeOf(i)) continue;
      ++known;
      EXPECT_EQ(*list.sizeOf(i), number);
      EXPECT_EQ(*list.modifiedOf(i), 1'000 + std::int64_t(number));
    }
    EXPECT_EQ(known, 75u + 38u);  // withFacts, and every other one of mixed
    // A list that takes over the entries takes their facts too.
    const auto old = list.release();
    // After release the list must not claim facts for entries it has handed over.
    EXPECT_FALSE(list.hasFileFacts());
    EXPECT_TRUE(old->hasFileFacts());
  }
}

// The first facts arrive with the second file. The one added before it and the one added after it
// must both read as not known, without shifting the 5 and 6 that belong to "b".
TEST(ResultListFacts, AFileAddedWithoutFactsToAListThatHasThemIsNotKnown) {
  ResultList list(PathStyle::Posix);
  const auto folder = list.addFolder(u"/x/");
  list.addFile(folder, u"a");
  list.addFile(folder, u"b", {}, platform::FileFacts{5, 6});
  list.addFile(folder, u"c");
  ASSERT_EQ(list.count(), 3u);
  EXPECT_EQ(list.sizeOf(0), std::nullopt);
  EXPECT_EQ(list.sizeOf(1), 5u);
  EXPECT_EQ(list.modifiedOf(1), 6);
  EXPECT_EQ(list.sizeOf(2), std::nullopt);
  list.clear();
  // Clearing drops the knowledge that facts were kept, along with the entries.
  EXPECT_FALSE(list.hasFileFacts());
}

}  // namespace
}  // namespace treeclip::scan
