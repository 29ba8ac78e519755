// The folder the user chose, made a root and checked against a small real
// tree, in the native style: each problem with the root that names the
// folder in messages, and the system's own error number and text.
#include "scan/scan_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "paths/path_rules.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/names.h"

namespace treeclip::scan {
namespace {

namespace fs = std::filesystem;

// A folder with a sub-folder and a file, removed afterwards.
class ChooseRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base_ / "sub");
    std::ofstream(base_ / "file.txt").put('x');
  }
  void TearDown() override { fs::remove_all(base_); }

  // The native form of a path below the tree, with the native separator.
  std::string below(const std::string& relative) const {
    const char separator = static_cast<char>(paths::separator(paths::nativeStyle()));
    return native_ + separator + relative;
  }

  // Named apart from every other run's, which may share the temporary folder.
  const fs::path base_ =
      fs::temp_directory_path() / ("treeclip-root-" + std::to_string(std::random_device{}()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::string native_ = [this] {
    const std::u8string units = base_.u8string();
    return std::string(units.begin(), units.end());
  }();
};

TEST_F(ChooseRoot, EachProblemWithTheFolderMadeAbsolute) {
  const char separator = static_cast<char>(paths::separator(paths::nativeStyle()));
  struct Case {
    std::string folder;
    RootProblem problem;
    std::string native;  // the root's bytes, also for a folder that cannot be walked
  };
  const Case cases[] = {
      {native_, RootProblem::None, native_},
      {below("sub") + separator + ".." + separator, RootProblem::None, native_},
      {below("sub"), RootProblem::None, below("sub")},
      {below("file.txt"), RootProblem::NotAFolder, below("file.txt")},
      {below("missing"), RootProblem::Missing, below("missing")},
      {below("missing") + separator + "x", RootProblem::Missing,
       below("missing") + separator + "x"},
      {below("file.txt") + separator + "x", RootProblem::Missing,
       below("file.txt") + separator + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const ChosenRoot chosen = chooseRoot(c.folder);
    EXPECT_EQ(chosen.problem, c.problem);
    EXPECT_EQ(chosen.root.native, c.native);
    EXPECT_EQ(chosen.root.text,
              paths::withTrailingSeparator(platform::decodeName(c.native), paths::nativeStyle()));
    const bool hasError = c.problem == RootProblem::Missing || c.problem == RootProblem::CannotOpen;
    EXPECT_EQ(chosen.error != 0, hasError) << chosen.error;
    EXPECT_EQ(chosen.errorText, hasError ? platform::errorText(chosen.error) : "");
    EXPECT_FALSE(chosen.shortage);
  }
}

// No folder can have a name this long, but nor is it missing: the system
// refuses the name, with its own text.
TEST_F(ChooseRoot, NameTheSystemRefusesCannotBeOpened) {
  if (paths::nativeStyle() == paths::PathStyle::Windows) {
    GTEST_SKIP() << "Wine answers a name too long for its host as one that is missing";
  }
  const ChosenRoot chosen = chooseRoot(below(std::string(300, 'n')));
  EXPECT_EQ(chosen.problem, RootProblem::CannotOpen);
  EXPECT_EQ(chosen.root.native, below(std::string(300, 'n')));
  EXPECT_NE(chosen.error, 0);
  EXPECT_EQ(chosen.errorText, platform::errorText(chosen.error));
  EXPECT_FALSE(chosen.shortage);
}

TEST_F(ChooseRoot, RelativeFolderGoesOnFromTheCurrentFolder) {
  std::string cwd;
  int error = 0;
  ASSERT_TRUE(platform::currentFolder(cwd, error)) << error;
  const ChosenRoot dot = chooseRoot(".");
  EXPECT_EQ(dot.problem, RootProblem::None);
  EXPECT_EQ(dot.root.native, cwd);
  const ChosenRoot missing = chooseRoot("treeclip-no-such-folder");
  EXPECT_EQ(missing.problem, RootProblem::Missing);
  const char separator = static_cast<char>(paths::separator(paths::nativeStyle()));
  EXPECT_EQ(missing.root.native,
            (cwd.back() == separator ? cwd : cwd + separator) + "treeclip-no-such-folder");
}

}  // namespace
}  // namespace treeclip::scan
