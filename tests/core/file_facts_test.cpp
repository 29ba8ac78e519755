// Each file's size and time as the walk reports them, against stat() of the
// file by its path, on one thread and several and after the sort; files gone
// while their folder is read; and the local-time text against fixed zones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/collation.h"
#include "platform/file_facts.h"
#include "platform/names.h"
#include "platform/tree_walker.h"
#include "root_support.h"
#include "scan/result_list.h"
#include "scan/walk.h"
#include "temp_tree.h"

namespace treeclip::scan {
namespace {

// prefix followed by k, built by appending: GCC 12 at -O3 takes the
// operator+ of a literal and a string for an overlapping copy.
std::string numbered(std::string_view prefix, int k) {
  std::string text(prefix);
  text += std::to_string(k);
  return text;
}

using testing::rootFromText;
using testing::TempTree;

void writeFile(const std::string& path, std::size_t bytes, std::int64_t modified) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  const std::string content(bytes, 'x');
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(bytes));
  const timespec times[2] = {{static_cast<time_t>(modified), 0},
                             {static_cast<time_t>(modified), 500000000}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// Files of sizes and times all different over enough folders for several
// threads to share, a link to a file, a link that leads nowhere, a FIFO, a
// sparse file beyond 32 bits of size and a link to it.
class FileFactsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 24; ++k) {
      for (int j = 0; j < 4; ++j) {
        std::string folder = numbered("d", k);
        folder += numbered("/e", j % 2);
        tree_.folder(folder);
        writeFile(tree_.path(folder + "/f" + std::to_string(j)), 7 * k + j,
                  1'600'000'000 + 3'600 * k + 61 * j);
      }
    }
    writeFile(tree_.path("target"), 123, 1'234'567'890);
    tree_.link("target", "link");
    tree_.link("nowhere", "dangling");
    ASSERT_EQ(::mkfifo(tree_.path("fifo").c_str(), 0600), 0);
    const int fd = ::open(tree_.path("sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (std::int64_t{5} << 30) + 3), 0);
    ::close(fd);
    tree_.link("../sparse", "d3/sparse-link");
  }

  void walk(ResultList& list, unsigned threads, bool facts) const {
    const auto walker = platform::makeNativeWalker(threads);
    std::atomic<bool> stop{false};
    WalkOptions options;
    options.fileFacts = facts;
    ASSERT_TRUE(walkInto(list, rootFromText(platform::decodeName(tree_.root())), *walker, stop,
                         nullptr, options));
  }

  TempTree tree_{"facts"};
};

TEST_F(FileFactsTree, EachFileHasTheSizeAndTimeStatGivesItsPathOnAnyThreadsAfterTheSort) {
  const auto collator = platform::Collator::forLocale("");
  for (const unsigned threads : {1u, 6u}) {
    SCOPED_TRACE(threads);
    ResultList list(paths::PathStyle::Posix);
    walk(list, threads, true);
    ASSERT_TRUE(list.sort(*collator, nullptr, 3));
    ASSERT_TRUE(list.hasFileFacts());
    ASSERT_EQ(list.count(), 24u * 4 + 6);
    std::size_t unknown = 0;
    for (std::size_t i = 0; i < list.count(); ++i) {
      const std::string path = list.nativeOf(i);
      SCOPED_TRACE(path);
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) {
        EXPECT_FALSE(list.sizeOf(i).has_value());
        EXPECT_FALSE(list.modifiedOf(i).has_value());
        ++unknown;
        continue;
      }
      ASSERT_TRUE(list.sizeOf(i).has_value());
      EXPECT_EQ(*list.sizeOf(i), static_cast<std::uint64_t>(st.st_size));
      EXPECT_EQ(*list.modifiedOf(i), static_cast<std::int64_t>(st.st_mtim.tv_sec));
    }
    EXPECT_EQ(unknown, 1u);  // the dangling link
  }
}

TEST_F(FileFactsTree, TheLinksAndTheSparseFileShowTheirTargetsAndNothingWhereThereIsNone) {
  ResultList list(paths::PathStyle::Posix);
  walk(list, 1, true);
  std::size_t seen = 0;
  for (std::size_t i = 0; i < list.count(); ++i) {
    const std::u16string name(list.nameOf(i));
    if (name == u"link") {
      EXPECT_EQ(list.sizeOf(i), 123u);
      EXPECT_EQ(list.modifiedOf(i), 1'234'567'890);
    } else if (name == u"dangling") {
      EXPECT_EQ(list.sizeOf(i), std::nullopt);
    } else if (name == u"fifo") {
      EXPECT_EQ(list.sizeOf(i), 0u);
    } else if (name == u"sparse" || name == u"sparse-link") {
      EXPECT_EQ(list.sizeOf(i), (std::uint64_t{5} << 30) + 3);
    } else {
      continue;
    }
    ++seen;
  }
  EXPECT_EQ(seen, 5u);
}

TEST_F(FileFactsTree, AWalkNotAskedKeepsNoFacts) {
  ResultList list(paths::PathStyle::Posix);
  walk(list, 6, false);
  EXPECT_EQ(list.count(), 24u * 4 + 6);
  EXPECT_FALSE(list.hasFileFacts());
  EXPECT_EQ(list.sizeOf(0), std::nullopt);
}

// On its first file, removes every other file of the folder: those the walk
// reports afterwards were read with the folder but are gone when asked.
class Remover final : public platform::TreeVisitor {
 public:
  Remover(const std::string& folder, bool wants) : folder_(folder), wants_(wants) {}
  void startAt(std::span<const std::string_view>) override {}
  void enterFolder(std::string_view) override {}
  void leaveFolder() override {}
  void file(std::string_view name) override {
    plain_.emplace_back(name);
    removeOthers(name);
  }
  bool wantsFileFacts() const override { return wants_; }
  void fileWithFacts(std::string_view name, const platform::FileFacts& facts) override {
    facts_.push_back(facts);
    removeOthers(name);
  }

  std::vector<std::string> plain_;
  std::vector<platform::FileFacts> facts_;

 private:
  void removeOthers(std::string_view first) {
    if (removed_) return;
    removed_ = true;
    for (int k = 0; k < 50; ++k) {
      const std::string name = numbered("f", k);
      if (name != first) ::unlink((folder_ + "/" + name).c_str());
    }
  }
  const std::string folder_;
  const bool wants_;
  bool removed_ = false;
};

TEST(FileFacts, FilesGoneAfterTheirFolderWasReadHaveNoneAndOnlyAVisitorThatAsksGetsAny) {
  for (const bool wants : {false, true}) {
    SCOPED_TRACE(wants);
    TempTree tree("gone");
    for (int k = 0; k < 50; ++k) writeFile(tree.path(numbered("f", k)), 10, 1'700'000'000);
    Remover remover(tree.root(), wants);
    platform::TreeVisitor* visitors[] = {&remover};
    std::atomic<bool> stop{false};
    ASSERT_TRUE(platform::makeNativeWalker(1)->walk(tree.root(), {}, visitors, stop));
    if (!wants) {
      EXPECT_EQ(remover.plain_.size(), 50u);
      EXPECT_TRUE(remover.facts_.empty());
      continue;
    }
    EXPECT_TRUE(remover.plain_.empty());
    ASSERT_EQ(remover.facts_.size(), 50u);
    EXPECT_EQ(remover.facts_[0].size, 10u);
    for (std::size_t k = 1; k < remover.facts_.size(); ++k) {
      EXPECT_FALSE(remover.facts_[k].known()) << k;
    }
  }
}

// The local time of a moment in zones with and without daylight saving, and
// moments the text cannot hold.
TEST(LocalTimeText, ShowsTheZonesTimeOfThatDate) {
  const char* const saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 0, "1970-01-01 00:00:00"},
      {"UTC0", -1, "1969-12-31 23:59:59"},
      {"JST-9", 1'798'162'265, "2026-12-25 10:31:05"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1'782'381'600, "2026-06-25 12:00:00"},  // summer time
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1'798'200'000, "2026-12-25 13:00:00"},
      {"UTC0", 253'402'300'799, "9999-12-31 23:59:59"},
      {"UTC0", 253'402'300'800, ""},  // year 10000
  };
  for (const Case& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    char text[platform::kLocalTimeTextMax];
    const std::size_t length = platform::localTimeText(c.seconds, text);
    EXPECT_EQ(std::string(text, length), c.text) << c.zone << " " << c.seconds;
  }
  if (saved != nullptr) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace treeclip::scan
