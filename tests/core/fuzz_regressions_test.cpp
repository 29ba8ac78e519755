// Inputs the fuzz targets in fuzz/ found faults with, kept as plain tests so
// the ordinary test run guards them too.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "export/clip_text.h"
#include "list_support.h"
#include "paths/path_rules.h"
#include "scan/result_list.h"

namespace treeclip {
namespace {

using paths::PathStyle;

// A full path that ends at a separator has an empty name part. As the first
// entry of a new or cleared list it reached the name arena before any block
// existed (nameBlocks_.back() on an empty vector).
TEST(FuzzRegressions, EmptyNameAsTheFirstEntryOfAList) {
  const struct {
    PathStyle style;
    std::u16string_view path;
  } cases[] = {
      {PathStyle::Windows, u"aa/home/txt\\sub/t.bxt\\\\\\\\\\"},
      {PathStyle::Posix, u"/home/me/"},
      {PathStyle::Windows, u"C:\\"},
      {PathStyle::Windows, u"C:"},
      {PathStyle::Posix, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    scan::ResultList list(c.style);
    testing::addPath(list, c.path);
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(list.at(0), c.path);
    EXPECT_TRUE(list.nameOf(0).empty());

    list.clear();
    testing::addPath(list, c.path);
    testing::addPath(list, c.path);
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list.at(1), c.path);
  }
}

// The same input as the fuzz target met it: a copy over a list whose first
// entry is the chosen folder itself.
TEST(FuzzRegressions, CopyOfAListStartingWithTheChosenFolderItself) {
  scan::ResultList list(PathStyle::Posix);
  testing::addPath(list, u"/home/me/");
  testing::addPath(list, u"/home/me/a.txt");
  const exporter::ClipForm form;  // from the chosen folder, "/", two columns
  EXPECT_EQ(exporter::buildClipText(list, u"/home/me/", u"/home/", form), u"/\t\r\n/\ta.txt\r\n");
}

}  // namespace
}  // namespace treeclip
