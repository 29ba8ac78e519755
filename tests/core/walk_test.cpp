#include "scan/walk.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "descriptor_limit.h"
#include "platform/collation.h"
#include "platform/descriptor_budget_posix.h"
#include "platform/names.h"
#include "root_support.h"
#include "sanitizer_support.h"
#include "scan/name_filter.h"
#include "temp_tree.h"

namespace treeclip::scan {
namespace {

using testing::kAddressSpaceLimitWorks;
using testing::rootFromText;
using testing::TempTree;

// Every file below root as the walk lists it, relative to root, unordered.
std::multiset<std::string> walkedOn(unsigned threads, const std::string& root, bool* opened) {
  ResultList list(paths::PathStyle::Posix);
  const auto walker = platform::makeNativeWalker(threads);
  std::atomic<bool> stop{false};
  const bool ok = walkInto(list, rootFromText(platform::decodeName(root)), *walker, stop);
  if (opened != nullptr) *opened = ok;
  // Nothing these trees hold is left out: links that loop or lead nowhere
  // are files or not entered, never unreadable folders.
  EXPECT_EQ(list.unreadableFolders(), 0u) << platform::encodePath(list.firstUnreadableFolder());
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
  std::multiset<std::string> files;
  {
    const testing::DescriptorLimit limit(64);
    files = walked(tree.root());
  }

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
  const testing::DescriptorLimit limit(32);
  EXPECT_EQ(walked(tree.root()), expected);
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

// The native walker, with a step run on the visitors' thread before each
// file reaches them: there a test changes the tree at a known moment.
class MeddlingWalker final : public platform::TreeWalker {
 public:
  using Step = std::function<void(std::string_view file)>;
  MeddlingWalker(unsigned threads, Step step)
      : TreeWalker(threads), inner_(platform::makeNativeWalker(threads)), step_(std::move(step)) {}
  bool walk(const std::string& root, const platform::HeldFolder& opened,
            std::span<platform::TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    std::vector<Forwarder> forwarders;
    forwarders.reserve(visitors.size());
    std::vector<platform::TreeVisitor*> pointers;
    for (platform::TreeVisitor* visitor : visitors) {
      forwarders.push_back(Forwarder{*visitor, step_});
      pointers.push_back(&forwarders.back());
    }
    return inner_->walk(root, opened, pointers, stop);
  }

 private:
  struct Forwarder final : platform::TreeVisitor {
    Forwarder(platform::TreeVisitor& inner, const Step& before) : to(inner), step(before) {}
    void startAt(std::span<const std::string_view> names) override { to.startAt(names); }
    bool wantsFolder(std::string_view name) override { return to.wantsFolder(name); }
    void enterFolder(std::string_view name) override { to.enterFolder(name); }
    void leaveFolder() override { to.leaveFolder(); }
    void file(std::string_view name) override {
      step(name);
      to.file(name);
    }
    void unreadableFolder(std::string_view name) override { to.unreadableFolder(name); }
    std::size_t depth() const override { return to.depth(); }
    platform::TreeVisitor& to;
    const Step& step;
  };
  std::unique_ptr<platform::TreeWalker> inner_;
  Step step_;
};

TEST(Walk, FoldersGoneOrNoFolderAnyMoreWhenOpenedAreCountedAlikeOnAnyThreads) {
  // The root is read whole before any of its sub-folders is opened, so
  // what its file "trigger" does to them as it is reported, they meet when
  // opened: a dozen siblings (on several threads, handed over to idle ones)
  // are removed, one becomes a file. Each is counted, by its text, and the
  // first is the same however many threads walk.
  for (const unsigned threads : {1u, 6u}) {
    SCOPED_TRACE(threads);
    TempTree tree;
    tree.file("trigger");
    tree.file("keep/k.txt");
    std::vector<std::string> gone{"bad-\xff"};
    for (int k = 0; k < 12; ++k) gone.push_back("gone-" + std::to_string(k));
    for (const auto& name : gone) tree.file(name + "/x.txt");
    tree.file("swapped/x.txt");
    MeddlingWalker walker(threads, [&](std::string_view file) {
      if (file != "trigger") return;
      for (const auto& name : gone) std::filesystem::remove_all(tree.path(name));
      std::filesystem::remove_all(tree.path("swapped"));
      tree.file("swapped");
    });
    ResultList list(paths::PathStyle::Posix);
    std::atomic<bool> stop{false};
    const std::u16string root = platform::decodeName(tree.root());
    EXPECT_TRUE(walkInto(list, rootFromText(root), walker, stop));
    std::multiset<std::u16string> listed;
    for (std::size_t i = 0; i < list.count(); ++i) listed.insert(list.at(i));
    EXPECT_EQ(listed, (std::multiset<std::u16string>{root + u"/trigger", root + u"/keep/k.txt"}));
    EXPECT_EQ(list.unreadableFolders(), gone.size() + 1);
    EXPECT_EQ(list.firstUnreadableFolder(), root + u"/bad-\uFFFD/");
  }
}

TEST(Walk, PatternsLeaveOutFilesAndFoldersAndAnExcludedFolderIsNeverOpened) {
  // "gone" and "sub/gone" are removed while the root is read, before any
  // folder is opened: walked, they would be unreadable folders. Excluded,
  // neither is opened, and nothing below them is seen or counted.
  const std::vector<std::u16string> exclude{u"GONE", u"*.o", u"keep/skip/"};
  const std::vector<std::u16string> include{u"*.c", u"*.O", u"skip"};
  const NameFilter filter(exclude, include, paths::PathStyle::Posix);
  for (const unsigned threads : {1u, 6u}) {
    SCOPED_TRACE(threads);
    TempTree tree;
    tree.file("trigger");
    tree.file("a.c");
    tree.file("a.h");
    tree.file("b.o");
    tree.file("gone/x.c");
    tree.file("sub/gone/x.c");
    tree.file("sub/Ä.C");
    tree.file("keep/skip/x.c");    // a folder pattern by path
    tree.file("other/skip/x.c");   // elsewhere that path is walked
    tree.file("other/skip/skip");  // a file named as the folder pattern
    for (int k = 0; k < 20; ++k) tree.file("many/d" + std::to_string(k) + "/f.c");
    MeddlingWalker walker(threads, [&](std::string_view file) {
      if (file != "trigger") return;
      std::filesystem::remove_all(tree.path("gone"));
      std::filesystem::remove_all(tree.path("sub/gone"));
    });
    ResultList list(paths::PathStyle::Posix);
    std::atomic<bool> stop{false};
    const std::u16string root = platform::decodeName(tree.root());
    std::size_t leftOut = 99;
    WalkOptions options;
    options.names = &filter;
    EXPECT_TRUE(walkInto(list, rootFromText(root), walker, stop, nullptr, options, &leftOut));
    std::multiset<std::u16string> listed;
    for (std::size_t i = 0; i < list.count(); ++i) listed.insert(list.at(i).substr(root.size()));
    std::multiset<std::u16string> expected{u"/a.c", u"/sub/Ä.C", u"/other/skip/x.c",
                                           u"/other/skip/skip"};
    for (int k = 0; k < 20; ++k) {
      expected.insert(platform::decodeName("/many/d" + std::to_string(k) + "/f.c"));
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(list.unreadableFolders(), 0u) << platform::encodePath(list.firstUnreadableFolder());
    EXPECT_EQ(leftOut, 3u);  // trigger, a.h, b.o
  }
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

TEST(Walk, StopFromInsideOnSeveralThreadsLeavesEveryFolderEntered) {
  // The first file any thread reports stops the walk: every thread ends
  // within one more entry, the idle ones included, and leaves every folder
  // it entered.
  TempTree tree;
  for (int a = 0; a < 8; ++a) {
    for (int f = 0; f < 50; ++f) {
      tree.file(
          std::string("d").append(std::to_string(a)).append("/e/f").append(std::to_string(f)));
    }
  }
  struct Stopping final : platform::TreeVisitor {
    std::atomic<bool>* stop = nullptr;
    int files = 0, open = 0;
    void startAt(std::span<const std::string_view>) override { open = 0; }
    void enterFolder(std::string_view) override { ++open; }
    void leaveFolder() override { --open; }
    void file(std::string_view) override {
      ++files;
      *stop = true;
    }
  };
  std::atomic<bool> stop{false};
  std::vector<Stopping> visitors(6);
  std::vector<platform::TreeVisitor*> pointers;
  for (auto& visitor : visitors) {
    visitor.stop = &stop;
    pointers.push_back(&visitor);
  }
  const auto walker = platform::makeNativeWalker(6);
  EXPECT_TRUE(walker->walk(tree.root(), {}, pointers, stop));
  int files = 0;
  for (const auto& visitor : visitors) {
    EXPECT_EQ(visitor.open, 0);
    EXPECT_LE(visitor.files, 1);
    files += visitor.files;
  }
  EXPECT_GE(files, 1);
}

TEST(DescriptorBudget, ThreadsAndSharesFromTheFreeDescriptors) {
  // By the rules: an eighth of what is free (at most 16) is kept back; a
  // further thread needs 9 of what is left; one descriptor per thread for
  // folders handed over; each thread's frames share the rest less 2, at
  // least 2 (3 on several threads), at most 64 in all (8 each at least).
  const struct {
    unsigned wanted;
    std::size_t free;
    unsigned threads;
    std::size_t perThread;
    int handOver;
  } cases[] = {
      {8, 1024, 8, 8, 8}, {1, 1024, 1, 64, 0}, {8, 40, 3, 8, 3}, {2, 20, 2, 6, 2},
      {2, 19, 1, 15, 0},  {8, 2, 1, 2, 0},     {4, 0, 1, 2, 0},  {0, 100, 1, 64, 0},
  };
  for (const auto& c : cases) {
    const platform::DescriptorBudget budget(c.wanted, c.free);
    EXPECT_EQ(budget.threads(), c.threads) << c.wanted << " threads, " << c.free << " free";
    EXPECT_EQ(budget.perThread(), c.perThread) << c.wanted << " threads, " << c.free << " free";
    EXPECT_EQ(budget.forHandOver(), c.handOver) << c.wanted << " threads, " << c.free << " free";
  }
}

TEST(Walk, ListsWhatTheReferenceListerLists) {
  // bfs -L follows links as we do; links that loop among themselves aside.
  const std::string bfs = testing::findProgram("bfs");
  if (bfs.empty()) GTEST_SKIP() << "bfs is not installed";
  TempTree scratch;
  TempTree tree;
  tree.file("a/b/c.txt");
  tree.file("a/.d");
  tree.file("e f/g'h-i.txt");
  tree.link("a", "link-a");
  tree.link("a/b/c.txt", "a/link-c");
  tree.link("gone", "a/b/broken");
  tree.link("..", "a/b/up");
  testing::ChildOptions inTree;
  inTree.cwd = tree.root();
  const auto listed =
      testing::runCaptured({bfs, "-L", ".", "!", "-type", "d"}, scratch.root(), inTree);
  ASSERT_TRUE(listed.exited);
  std::multiset<std::string> reference;
  std::istringstream lines(listed.out);
  for (std::string entry; std::getline(lines, entry);) {
    reference.insert(entry.substr(2));  // "./"
  }
  EXPECT_EQ(walked(tree.root()), reference);
}

// Open descriptors of this process below the first 1,024 numbers, found
// without opening any.
int descriptorsOpen() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// What a walk of root, a chosen root, lists relative to the text it was
// chosen by.
std::multiset<std::string> walkedFrom(const ScanRoot& root, unsigned threads, bool& opened) {
  ResultList list(paths::PathStyle::Posix);
  const std::atomic<bool> stop{false};
  opened = walkInto(list, root, *platform::makeNativeWalker(threads), stop);
  std::multiset<std::string> out;
  for (std::size_t i = 0; i < list.count(); ++i) {
    const std::u16string full = list.at(i);
    EXPECT_TRUE(full.starts_with(root.text)) << platform::encodePath(full);
    out.insert(platform::encodePath(full.substr(root.text.size())));
  }
  return out;
}

TEST(Walk, ChosenFolderIsWalkedAsCheckedWhateverHappensToItsPathMeanwhile) {
  // The folder is opened once, when it is chosen, and walked from there:
  // a rename between the check and the walk cannot make it vanish or put
  // another folder in its place. Its descriptor is closed by the walk.
  const auto moveAway = [](const TempTree& t, const char* from, const char* to) {
    ASSERT_EQ(::rename(t.path(from).c_str(), t.path(to).c_str()), 0) << std::strerror(errno);
  };
  const std::multiset<std::string> all{"f1", "sub/f2", "sub/deeper/f3"};
  const struct {
    const char* change;
    std::function<void(const TempTree&)> make;
    std::multiset<std::string> listed;
  } cases[] = {
      {"nothing", [](const TempTree&) {}, all},
      {"its parent renamed", [&](const TempTree& t) { moveAway(t, "p", "q"); }, all},
      {"itself renamed", [&](const TempTree& t) { moveAway(t, "p/x", "p/y"); }, all},
      {"another folder put in its place",
       [&](const TempTree& t) {
         moveAway(t, "p/x", "p/old");
         t.file("p/x/other");
       },
       all},
      {"a file put in its place",
       [&](const TempTree& t) {
         moveAway(t, "p/x", "p/old");
         t.file("p/x");
       },
       all},
      {"removed", [](const TempTree& t) { std::filesystem::remove_all(t.path("p/x")); }, {}},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.change) + " on " + std::to_string(threads) + " thread(s)");
      TempTree tree;
      for (const auto& file : all) tree.file("p/x/" + file);
      const int before = descriptorsOpen();
      {
        const ChosenRoot chosen = chooseRoot(tree.path("p/x"));
        ASSERT_EQ(chosen.problem, RootProblem::None);
        EXPECT_TRUE(chosen.root.folder.held());
        c.make(tree);
        bool opened = false;
        EXPECT_EQ(walkedFrom(chosen.root, threads, opened), c.listed);
        EXPECT_TRUE(opened);
        EXPECT_FALSE(chosen.root.folder.held()) << "the walk did not take the folder over";
        EXPECT_EQ(descriptorsOpen(), before) << "the walk left the chosen folder open";
      }
    }
  }
}

TEST(Walk, ChosenFolderIsClosedOnceWhetherOrNotItIsWalked) {
  // Copies share the one descriptor: the first walk takes it, a later walk
  // of a copy opens the path again, and a root never walked is closed with
  // its last copy.
  TempTree tree;
  tree.file("x/f");
  const int before = descriptorsOpen();
  {
    const ChosenRoot chosen = chooseRoot(tree.path("x"));
    ASSERT_EQ(chosen.problem, RootProblem::None);
    const ScanRoot copy = chosen.root;
    EXPECT_EQ(descriptorsOpen(), before + 1);
    bool opened = false;
    EXPECT_EQ(walkedFrom(copy, 1, opened), std::multiset<std::string>{"f"});
    EXPECT_FALSE(chosen.root.folder.held());
    EXPECT_EQ(walkedFrom(chosen.root, 1, opened), std::multiset<std::string>{"f"});
    EXPECT_TRUE(opened);
  }
  EXPECT_EQ(descriptorsOpen(), before);
  {
    const ChosenRoot unwalked = chooseRoot(tree.path("x"));
    const ScanRoot copy = unwalked.root;
    EXPECT_EQ(descriptorsOpen(), before + 1);
  }
  EXPECT_EQ(descriptorsOpen(), before);
}

TEST(DescriptorBudget, CountsEveryOpenDescriptorBeyondTheFirstThousands) {
  // A process that holds thousands of descriptors, close to its limit,
  // plans from the few really left and walks with them.
  constexpr rlim_t kLimit = 4200;
  constexpr int kLeft = 24;
  rlimit hard{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &hard), 0);
  if (hard.rlim_max < kLimit) GTEST_SKIP() << "the hard descriptor limit is below " << kLimit;
  TempTree tree;
  std::multiset<std::string> all;
  for (int k = 0; k < 30; ++k) {
    const std::string file = "d" + std::to_string(k % 6) + "/e" + std::to_string(k) + "/f";
    tree.file(file);
    all.insert(file);
  }
  const testing::DescriptorLimit limit(kLimit);
  std::vector<int> held;
  // Up to the numbers beyond the first 4,096, leaving kLeft free below the limit.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  for (int k = 0; k < kLeft && !held.empty(); ++k) {
    ::close(held.back());
    held.pop_back();
  }
  std::size_t reallyFree = 0;
  for (rlim_t fd = 0; fd < kLimit; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) == -1) ++reallyFree;
  }
  EXPECT_EQ(reallyFree, static_cast<std::size_t>(kLeft));
  EXPECT_EQ(platform::DescriptorBudget::freeDescriptors(), reallyFree);
  bool opened = false;
  std::multiset<std::string> listed;
  try {
    listed = walkedOn(platform::makeNativeWalker()->maxThreads(), tree.root(), &opened);
  } catch (const std::system_error& e) {
    ADD_FAILURE() << "the walk gave up: " << e.what();
  }
  for (const int fd : held) ::close(fd);
  EXPECT_TRUE(opened);
  EXPECT_EQ(listed, all);
}

TEST(ScanRootFromNative, AbsoluteBytesAndTheTextNamesBelowItWouldShow) {
  struct Case {
    std::string folder;
    std::string cwd;
    std::string native;
    std::u16string text;
  };
  const Case cases[] = {
      {"/w/sub/..", "/", "/w", u"/w/"},
      {"/w/.", "/", "/w", u"/w/"},
      {"//w//x/", "/", "/w/x", u"/w/x/"},
      {"/", "/", "/", u"/"},
      {"x", "/home/me", "/home/me/x", u"/home/me/x/"},
      {"/w/a\nb", "/", "/w/a\nb", u"/w/a\u240Ab"},
      {"/w/a\tb/\x7F", "/", "/w/a\tb/\x7F", u"/w/a\u2409b/\u2421"},
      {"/w/\xFF\xFE", "/", "/w/\xFF\xFE", u"/w/\uFFFD\uFFFD"},
      {"/w/&/<b>", "/", "/w/&/<b>", u"/w/&/<b>/"},
  };
  for (const Case& c : cases) {
    const ScanRoot root = rootFromNative(c.folder, c.cwd);
    EXPECT_EQ(root.native, c.native) << c.folder;
    EXPECT_EQ(root.text, c.text.back() == u'/' ? c.text : c.text + u"/") << c.folder;
  }
}

// ---- names that show as the same text ----

// Files whose names decode alike: "a" + each byte 0x80..0xFF, a TAB next to
// its picture, and folders "dir" + 0xFF, "dir" + 0xFE and a real "dir\uFFFD"
// holding the same names. Returns their native paths below the root.
std::multiset<std::string> makeLookAlikes(const TempTree& tree) {
  std::multiset<std::string> made;
  const auto file = [&](const std::string& relative) {
    tree.file(relative);
    made.insert(relative);
  };
  for (int byte = 0x80; byte <= 0xFF; ++byte) file(std::string{'a', static_cast<char>(byte)});
  file("c\t");
  file("c\xE2\x90\x89");
  for (const char* folder : {"dir\xFF", "dir\xFE", "dir\xEF\xBF\xBD"}) {
    for (const char* name : {"/f1", "/f2", "/f\x01", "/f\xE2\x90\x81"}) {
      file(std::string(folder) + name);
    }
  }
  return made;
}

// The sorted list of a walk on `threads` threads, as native paths below root.
std::vector<std::string> sortedNatives(const std::string& root, unsigned threads,
                                       std::vector<std::u16string>* texts = nullptr) {
  ResultList list(paths::PathStyle::Posix);
  std::atomic<bool> stop{false};
  EXPECT_TRUE(walkInto(list, rootFromNative(root), *platform::makeNativeWalker(threads), stop));
  EXPECT_TRUE(list.sort(*platform::Collator::forLocale("")));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.count(); ++i) {
    out.push_back(list.nativeOf(i).substr(root.size() + 1));
    if (texts != nullptr) texts->push_back(list.at(i));
  }
  return out;
}

TEST(LookAlikeNames, EveryFileIsListedOnceInOneOrderOfItsBytes) {
  TempTree tree;
  const auto made = makeLookAlikes(tree);
  std::vector<std::u16string> texts;
  const auto single = sortedNatives(tree.root(), 1, &texts);
  EXPECT_EQ(std::multiset<std::string>(single.begin(), single.end()), made);
  EXPECT_EQ(sortedNatives(tree.root(), 6), single);
  // 128 names show as "a\uFFFD", so do their folders' names; each such run
  // is in the order of the bytes.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), platform::decodeName(tree.root()) + u"/a\uFFFD"),
            128);
  for (std::size_t i = 1; i < single.size(); ++i) {
    if (texts[i - 1] == texts[i]) {
      EXPECT_LT(single[i - 1], single[i]) << i;
    }
  }
}

// treeclip-cli with the root order on one folder; its standard output.
std::string cliListing(const TempTree& scratch, const std::vector<std::string>& args,
                       int* status = nullptr, std::string* err = nullptr,
                       std::vector<std::string> prefix = {}) {
  prefix.push_back(TREECLIP_CLI_PATH);
  prefix.insert(prefix.end(), args.begin(), args.end());
  const auto ran = testing::runCaptured(prefix, scratch.root());
  EXPECT_TRUE(ran.exited) << "killed by signal " << -ran.status;
  if (status != nullptr) *status = ran.status;
  if (err != nullptr) *err = ran.err;
  return ran.out;
}

TEST(LookAlikeNames, CommandLineToolListsEachOneInTheSameOrderEveryTime) {
  TempTree scratch;
  TempTree tree;
  const auto made = makeLookAlikes(tree);
  std::vector<std::u16string> texts;
  sortedNatives(tree.root(), 1, &texts);
  std::string expected;
  for (const auto& text : texts) expected += platform::encodePath(text) + "\n";
  int status = -1;
  const std::string first =
      cliListing(scratch, {"--location=full", "--columns=1", tree.root()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(static_cast<std::size_t>(std::count(first.begin(), first.end(), '\n')), made.size());
  EXPECT_EQ(first, expected);
  EXPECT_EQ(cliListing(scratch, {"--location=full", "--columns=1", tree.root()}), first);
}

TEST(Walk, AFailedWalkOnSeveralThreadsKeepsWhatEachThreadFound) {
  // Each visitor is given files and a folder left out, then the walk fails:
  // the list must hold them all, and the walk's own error must come out.
  class FailingWalker final : public platform::TreeWalker {
   public:
    FailingWalker() : TreeWalker(4) {}
    bool walk(const std::string&, const platform::HeldFolder&,
              std::span<platform::TreeVisitor* const> visitors, const std::atomic<bool>&) override {
      for (std::size_t k = 0; k < visitors.size(); ++k) {
        visitors[k]->enterFolder("d\xFF" + std::to_string(k));
        visitors[k]->file("f");
        visitors[k]->unreadableFolder("u");
        visitors[k]->leaveFolder();
      }
      throw std::system_error(EMFILE, std::generic_category(), "walk");
    }
  } walker;
  ResultList list(paths::PathStyle::Posix);
  std::atomic<bool> stop{false};
  EXPECT_THROW(walkInto(list, rootFromNative("/r"), walker, stop), std::system_error);
  ASSERT_EQ(list.count(), 4u);
  EXPECT_EQ(list.unreadableFolders(), 4u);
  EXPECT_EQ(list.firstUnreadableFolder(), u"/r/d\uFFFD0/u/");
  std::multiset<std::string> natives;
  for (std::size_t i = 0; i < list.count(); ++i) natives.insert(list.nativeOf(i));
  EXPECT_EQ(natives, (std::multiset<std::string>{"/r/d\xFF"
                                                 "0/f",
                                                 "/r/d\xFF"
                                                 "1/f",
                                                 "/r/d\xFF"
                                                 "2/f",
                                                 "/r/d\xFF"
                                                 "3/f"}));
}

// A walker that makes the calls it is given on the visitors, then returns.
class ScriptedWalker final : public platform::TreeWalker {
 public:
  using Script = std::function<void(std::span<platform::TreeVisitor* const>)>;
  explicit ScriptedWalker(Script script) : TreeWalker(2), script_(std::move(script)) {}
  bool walk(const std::string&, const platform::HeldFolder&,
            std::span<platform::TreeVisitor* const> visitors, const std::atomic<bool>&) override {
    script_(visitors);
    return true;
  }

 private:
  Script script_;
};

TEST(Walk, UnreadableFoldersAreKeptByTheirTextFromEveryThread) {
  // Each is kept as the list keeps folders (decoded, with the separator at
  // its end), whichever thread's list it went to; the first by code units.
  using Visitors = std::span<platform::TreeVisitor* const>;
  const auto byName = [](Visitors v) { v[0]->unreadableFolder("b"); };
  const auto readPartWay = [](Visitors v) {
    v[0]->enterFolder("a\xff");
    v[0]->unreadableFolder("");
    v[0]->leaveFolder();
  };
  const auto elsewhere = [](Visitors v) {
    const std::string_view names[] = {"x"};
    v[1]->startAt(names);
    v[1]->unreadableFolder("\x01");
  };
  const struct {
    const char* what;
    ScriptedWalker::Script script;
    std::size_t count;
    std::u16string first;
  } cases[] = {
      {"a sub-folder by its name", byName, 1, u"/r/b/"},
      {"the current folder, read part-way", readPartWay, 1, u"/r/a\uFFFD/"},
      {"on a thread that started elsewhere", elsewhere, 1, u"/r/x/\u2401/"},
      {"all of them",
       [&](Visitors v) {
         elsewhere(v);
         byName(v);
         readPartWay(v);
       },
       3, u"/r/a\uFFFD/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedWalker walker(c.script);
    ResultList list(paths::PathStyle::Posix);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(walkInto(list, rootFromNative("/r"), walker, stop));
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.folderCount(), 0u);
    EXPECT_EQ(list.unreadableFolders(), c.count);
    EXPECT_EQ(list.firstUnreadableFolder(), c.first);
  }
}

// ---- the walk's invariants, in builds with checks ----

#if defined(TREECLIP_CHECKS) && TREECLIP_CHECKS

TEST(WalkChecks, AWalkerOutOfStepWithTheListsFolderStackStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using Visitors = std::span<platform::TreeVisitor* const>;
  const struct {
    const char* what;
    ScriptedWalker::Script script;
    const char* broken;  // the check that fires
  } cases[] = {
      {"leaves a folder it never entered",
       [](Visitors v) {
         v[0]->enterFolder("d");
         v[0]->leaveFolder();
         v[0]->leaveFolder();
       },
       "lengths_.empty"},
      {"returns while inside a folder",
       [](Visitors v) {
         v[1]->startAt({});
         v[1]->enterFolder("d");
         v[1]->file("f");
       },
       "atStart"},
      {"starts a thread's next folder before leaving the last",
       [](Visitors v) {
         const std::string_view names[] = {"e"};
         v[1]->startAt({});
         v[1]->enterFolder("d");
         v[1]->startAt(names);
       },
       "lengths_.empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedWalker walker(c.script);
    ResultList list(paths::PathStyle::Posix);
    std::atomic<bool> stop{false};
    EXPECT_DEATH(walkInto(list, rootFromNative("/r"), walker, stop),
                 std::string("broken invariant: .*") + c.broken);
  }
}

TEST(WalkChecks, AVisitorWhoseFolderStackGoesWrongStopsTheWalk) {
  // The walker compares the visitor's depth with its own frames at every
  // call, so a visitor that forgets to leave is caught at the next call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class ForgetsToLeave final : public platform::TreeVisitor {
   public:
    void startAt(std::span<const std::string_view>) override { depth_ = 0; }
    void enterFolder(std::string_view) override { ++depth_; }
    void leaveFolder() override {}
    void file(std::string_view) override {}
    std::size_t depth() const override { return depth_; }

   private:
    std::size_t depth_ = 0;
  };
  // A forgotten leave shows at the visitor's next call within the same
  // task, so some thread must walk a folder with two sub-folders itself.
  // With four threads a lone folder may be handed over level by level and
  // never entered; of 64 waiting at the top, no thread is idle for most.
  TempTree tree;
  for (int k = 0; k < 64; ++k) {
    for (const char* sub : {"/x/1", "/y/2"})
      tree.file(std::string("d").append(std::to_string(k)).append(sub));
  }
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<ForgetsToLeave> visitors(threads);
    std::vector<platform::TreeVisitor*> pointers;
    for (auto& visitor : visitors) pointers.push_back(&visitor);
    const auto walker = platform::makeNativeWalker(threads);
    const std::atomic<bool> stop{false};
    EXPECT_DEATH(walker->walk(tree.root(), {}, pointers, stop), "broken invariant: .*depth");
  }
}

#endif

// ---- memory running out ----

TEST(OutOfMemory, CommandLineToolFailsWithOneLineAndNeverAborts) {
  // Links lead to one tree many times over, so the list outgrows the limit
  // wherever it happens to be: in the walk's threads, the joining of their
  // lists, the sort or the output. Every run either lists everything or
  // says so in one line with status 3.
  if (!kAddressSpaceLimitWorks)
    GTEST_SKIP() << "address-space limits do not apply under a sanitizer";
  TempTree scratch;
  TempTree tree;
  tree.folder("t");
  for (int d = 0; d < 10; ++d) {
    for (int f = 0; f < 1000; ++f) {
      const std::string path = tree.path("t/d" + std::to_string(d) + "-" + std::to_string(f));
      ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
  }
  for (int l = 0; l < 30; ++l) tree.link("t", "l" + std::to_string(l));
  const std::size_t all = 10000 * 31;
  int failures = 0;
  for (int megabytes = 100; megabytes <= 1600; megabytes += 150) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    int status = -1;
    std::string err;
    const std::string out =
        cliListing(scratch, {"--columns=1", tree.root()}, &status, &err,
                   {"/usr/bin/prlimit", "--as=" + std::to_string(std::size_t(megabytes) << 20)});
    if (status == 0) {
      EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), all);
      EXPECT_EQ(err, "");
    } else {
      ++failures;
      EXPECT_EQ(status, 3);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(err.rfind("treeclip-cli: ", 0), 0u) << err;
    }
  }
  EXPECT_GT(failures, 0) << "no limit was low enough to be felt";
}

}  // namespace
}  // namespace treeclip::scan
