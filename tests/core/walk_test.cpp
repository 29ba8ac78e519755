#include "scan/walk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/names.h"
#include "temp_tree.h"

namespace treeclip::scan {
namespace {

using testing::TempTree;

// Every file below root as the walk lists it, relative to root, unordered.
std::multiset<std::string> walkedOn(unsigned threads, const std::string& root, bool* opened) {
  ResultList list(paths::PathStyle::Posix);
  const auto walker = platform::makeNativeWalker(threads);
  std::atomic<bool> stop{false};
  const bool ok = walkInto(list, rootFromText(platform::decodeName(root)), *walker, stop);
  if (opened != nullptr) *opened = ok;
  std::multiset<std::string> out;
  const std::u16string prefix = platform::decodeName(root) + u"/";
  for (std::size_t i = 0; i < list.count(); ++i) {
    const std::u16string full = list.at(i);
    EXPECT_TRUE(full.starts_with(prefix)) << platform::encodePath(full);
    EXPECT_EQ(list.folderOf(i).back(), u'/');
    out.insert(platform::encodePath(full.substr(prefix.size())));
  }
  return out;
}

// The same on one thread and on several: both must list the same files.
std::multiset<std::string> walked(const std::string& root, bool* opened = nullptr) {
  const auto single = walkedOn(1, root, opened);
  bool openedToo = false;
  EXPECT_EQ(walkedOn(6, root, &openedToo), single);
  if (opened != nullptr) {
    EXPECT_EQ(openedToo, *opened);
  }
  return single;
}

TEST(Walk, ListsEveryFileAndNoFolder) {
  TempTree tree;
  tree.file("a.txt");
  tree.file(".hidden");
  tree.file("sub/b.txt");
  tree.file("sub/deeper/c.txt");
  tree.folder("empty/also-empty");
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tree.path("sock");
  if (socketPath.size() < sizeof(address.sun_path)) {
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  ::close(sock);

  std::multiset<std::string> expected{"a.txt", ".hidden", "sub/b.txt", "sub/deeper/c.txt", "fifo"};
  if (socketPath.size() < sizeof(address.sun_path)) expected.insert("sock");
  EXPECT_EQ(walked(tree.root()), expected);
}

TEST(Walk, LinksToFilesAreFilesAndLinksToFoldersAreEnteredUnlessTheyLoopBack) {
  TempTree outside;
  outside.file("o.txt");
  TempTree tree;
  tree.file("real/r.txt");
  tree.link("real/r.txt", "to-file");
  tree.link("does-not-exist", "broken");
  tree.link("real", "to-folder");
  tree.link(outside.root(), "to-outside");
  tree.link("..", "real/to-parent");  // the chosen folder again: not entered
  tree.link(".", "real/to-self");     // the folder itself: not entered
  tree.link(tree.root(), "real/to-root");
  tree.link("loop-b", "loop-a");  // links pointing at each other
  tree.link("loop-a", "loop-b");
  tree.folder("x/y");
  tree.link("../../z", "x/y/to-z");  // two folders linking to each other
  tree.folder("z");
  tree.link("../x", "z/to-x");

  EXPECT_EQ(walked(tree.root()),
            (std::multiset<std::string>{"real/r.txt", "to-file", "broken", "to-folder/r.txt",
                                        "to-outside/o.txt", "loop-a", "loop-b"}));
}

TEST(Walk, NamesAreDecodedIntoText) {
  TempTree tree;
  tree.file("bad-\xff-name");
  tree.file("tab\there");
  tree.file("日本語.txt");
  const auto files = walked(tree.root());
  EXPECT_EQ(files, (std::multiset<std::string>{"bad-\xef\xbf\xbd-name", "tab\xe2\x90\x89here",
                                               "日本語.txt"}));
}

TEST(Walk, UnreadableChosenFolderReportsItAndListsNothing) {
  bool opened = true;
  EXPECT_TRUE(walked("/nonexistent-treeclip-folder", &opened).empty());
  EXPECT_FALSE(opened);
}

TEST(Walk, DeepChainBeyondThePathLimitWithFewDescriptors) {
  // 3,000 levels of 20-byte names: a path of 60 KB, far past PATH_MAX,
  // walked with a descriptor limit of 64.
  TempTree tree;
  const std::string name(20, 'd');
  {
    int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 3000; ++level) {
      ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
      if (level % 1000 == 0) ::close(::openat(fd, "side.txt", O_CREAT | O_WRONLY, 0600));
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    ::close(::openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0600));
    ::close(fd);
  }
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 64;
  ::setrlimit(RLIMIT_NOFILE, &low);
  const auto files = walked(tree.root());
  ::setrlimit(RLIMIT_NOFILE, &saved);

  ASSERT_EQ(files.size(), 4u);
  std::string path;
  for (int level = 0; level < 3000; ++level) path += name + "/";
  EXPECT_EQ(files.count(path + "bottom.txt"), 1u);
  EXPECT_EQ(files.count("side.txt"), 1u);
}

TEST(Walk, BranchingDeepTreeUnderATinyDescriptorBudget) {
  // Every level keeps a folder still to be walked, so descriptors must be
  // given up and found again on the way back.
  TempTree tree;
  std::string path;
  std::multiset<std::string> expected;
  for (int level = 0; level < 150; ++level) {
    tree.file(path + "left/f.txt");
    expected.insert(path + "left/f.txt");
    tree.file(path + "right/g.txt");
    expected.insert(path + "right/g.txt");
    path += "right/";
  }
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 32;
  ::setrlimit(RLIMIT_NOFILE, &low);
  const auto files = walked(tree.root());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(files, expected);
}

TEST(Walk, ManyFoldersSpreadOverThreads) {
  TempTree tree;
  std::multiset<std::string> expected;
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      for (int f = 0; f < 3; ++f) {
        const std::string name = std::string("d")
                                     .append(std::to_string(a))
                                     .append("/e")
                                     .append(std::to_string(b))
                                     .append("/f")
                                     .append(std::to_string(f));
        tree.file(name);
        expected.insert(name);
      }
    }
    tree.link(std::string("../d").append(std::to_string((a + 1) % 12)),
              std::string("d").append(std::to_string(a)).append("/next"));
  }
  // Each dN/next leads on to the next folder, and from there on round the
  // ring: every file is listed once for each way there is to reach it.
  const auto files = walked(tree.root());
  EXPECT_EQ(files.size(), 12u * 12u * 3u * 12u);
  for (const auto& name : expected) EXPECT_EQ(files.count(name), 1u) << name;
}

TEST(Walk, StopEndsTheWalkAtOnce) {
  TempTree tree;
  tree.file("a/1");
  tree.file("b/2");
  ResultList list(paths::PathStyle::Posix);
  const auto walker = platform::makeNativeWalker();
  std::atomic<bool> stop{true};
  EXPECT_TRUE(walkInto(list, rootFromText(platform::decodeName(tree.root())), *walker, stop));
  EXPECT_EQ(list.count(), 0u);
}

TEST(Walk, ListsWhatTheReferenceListerLists) {
  // bfs -L follows links as we do; links that loop among themselves aside.
  if (std::system("command -v bfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "bfs is not installed";
  TempTree tree;
  tree.file("a/b/c.txt");
  tree.file("a/.d");
  tree.file("e f/g'h-i.txt");
  tree.link("a", "link-a");
  tree.link("a/b/c.txt", "a/link-c");
  tree.link("gone", "a/b/broken");
  tree.link("..", "a/b/up");
  const std::string command = "cd '" + tree.root() + "' && bfs -L . ! -type d 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::multiset<std::string> reference;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string entry(line);
    entry.pop_back();
    reference.insert(entry.substr(2));  // "./"
  }
  ::pclose(pipe);
  EXPECT_EQ(walked(tree.root()), reference);
}

}  // namespace
}  // namespace treeclip::scan
