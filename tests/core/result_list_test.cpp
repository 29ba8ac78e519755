#include "scan/result_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "fakes.h"

namespace treeclip::scan {
namespace {

using paths::PathStyle;

std::vector<std::u16string> entries(const ResultList& list) {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < list.count(); ++i) out.push_back(list.at(i));
  return out;
}

TEST(ResultList, StoresFolderAndNameAsTheSplitGivesThem) {
  ResultList windows(PathStyle::Windows);
  windows.add(u"C:\\x\\b\\c.txt");
  windows.add(u"C:a.txt");
  ASSERT_EQ(windows.count(), 2u);
  EXPECT_EQ(windows.folderOf(0), u"C:\\x\\b\\");
  EXPECT_EQ(windows.nameOf(0), u"c.txt");
  EXPECT_EQ(windows.folderOf(1), u"C:");
  EXPECT_EQ(windows.at(1), u"C:a.txt");

  ResultList posix(PathStyle::Posix);
  posix.add(u"/x/a:b\\c.txt");
  posix.add(u"/x/d.txt");
  EXPECT_EQ(posix.folderOf(0), u"/x/");
  EXPECT_EQ(posix.nameOf(0), u"a:b\\c.txt");
  EXPECT_EQ(posix.folderIdOf(0), posix.folderIdOf(1));  // one folder text, kept once
  posix.clear();
  EXPECT_EQ(posix.count(), 0u);
  EXPECT_EQ(posix.folderCount(), 0u);
}

TEST(ResultList, SortKeepsEqualButDifferentTextsAndDropsIdenticalOnes) {
  ResultList list(PathStyle::Posix);
  for (const char16_t* path : {u"/x/b.txt", u"/x/a.txt", u"/x/A.txt", u"/x/b.txt", u"/x/B.txt",
                               u"/w/z.txt", u"/x/a.txt"}) {
    list.add(path);
  }
  testing::FoldingCollator collator;
  ASSERT_TRUE(list.sort(collator));
  // Equal under the comparison, so ordered by code units; identical texts once.
  EXPECT_EQ(entries(list), (std::vector<std::u16string>{u"/w/z.txt", u"/x/A.txt", u"/x/a.txt",
                                                        u"/x/B.txt", u"/x/b.txt"}));
}

TEST(ResultList, ParallelSortMatchesSingleThreadedSort) {
  // Enough entries for several slices and merges, across many folders.
  ResultList one(PathStyle::Posix), many(PathStyle::Posix);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 50000; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::u16string path = u"/r/d" + std::u16string(1, char16_t(u'a' + (seed >> 16) % 7)) + u"/";
    for (int k = 0; k < 6; ++k) {
      seed = seed * 1103515245u + 12345u;
      path.push_back(char16_t((seed >> 20) % 2 ? u'a' + (seed >> 8) % 5 : u'A' + (seed >> 8) % 5));
    }
    one.add(path);
    many.add(path);
  }
  testing::FoldingCollator collator;
  ASSERT_TRUE(one.sort(collator, nullptr, 1));
  ASSERT_TRUE(many.sort(collator, nullptr, 7));
  EXPECT_EQ(entries(one), entries(many));
  for (std::size_t i = 1; i < one.count(); ++i) {
    ASSERT_LE(collator.compare(one.at(i - 1), one.at(i)), 0) << i;
    ASSERT_NE(one.at(i - 1), one.at(i));
  }
}

TEST(ResultList, StopBeforeTheKeysAreMadeLeavesTheEntries) {
  ResultList list(PathStyle::Posix);
  list.add(u"/b");
  list.add(u"/a");
  std::atomic<bool> stop{true};
  testing::FoldingCollator collator;
  EXPECT_FALSE(list.sort(collator, &stop));
  EXPECT_EQ(entries(list), (std::vector<std::u16string>{u"/b", u"/a"}));
}

TEST(ResultList, StopDuringTheSortItselfLeavesTheEntries) {
  // The stop arrives with the last key, so only the comparisons can see it.
  class StoppingCollator final : public platform::Collator {
   public:
    StoppingCollator(std::atomic<bool>& stop, std::atomic<std::size_t>& left)
        : stop_(stop), left_(left) {}
    std::unique_ptr<platform::Collator> clone() const override {
      return std::make_unique<StoppingCollator>(stop_, left_);
    }
    std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                        std::size_t capacity) const override {
      const std::size_t length = folding_.sortKey(text, buf, capacity);
      if (length <= capacity && --left_ == 0) stop_ = true;
      return length;
    }

   private:
    std::atomic<bool>& stop_;
    std::atomic<std::size_t>& left_;
    testing::FoldingCollator folding_;
  };
  ResultList list(PathStyle::Posix);
  for (int i = 50000; i > 0; --i) list.add(u"/f" + std::u16string(1, char16_t(u'a' + i % 26)));
  const auto before = entries(list);
  for (unsigned threads : {1u, 4u}) {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> left{list.count()};
    StoppingCollator collator(stop, left);
    EXPECT_FALSE(list.sort(collator, &stop, threads));
    EXPECT_EQ(entries(list), before);
  }
}

TEST(ResultList, SortsUnderTheUsersCollation) {
  // The product's own comparison: whole paths, not grouped by folder.
  ResultList list(PathStyle::Windows);
  for (const char16_t* path :
       {u"C:\\x\\c.txt", u"C:\\x\\file2.txt", u"C:\\x\\b\\c.txt", u"C:\\x\\a-b.txt",
        u"C:\\x\\ab.txt", u"C:\\x\\file10.txt", u"C:\\x\\a.txt", u"C:\\x\\ac.txt"}) {
    list.add(path);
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
