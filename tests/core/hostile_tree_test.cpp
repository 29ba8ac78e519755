// Hostile trees, made at run time: loops of links, chains deeper and paths
// longer than any system limit, a folder of 200,000 files, names no text
// can hold as they are, special files, unreadable folders and a tree that
// changes while it is walked. Each is listed by the walk (on one thread and
// on several) and by treeclip-cli, within a limit of 256 descriptors and on
// the default stack, and compared with `bfs -L DIR ! -type d` as a multiset
// after mapping bfs's byte names to text the way the walk maps them.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hostile_support.h"
#include "platform/names.h"

namespace treeclip::testing {
namespace {

constexpr unsigned kSeveralThreads = 4;

#define REQUIRE_BFS(bfs)                                                                  \
  const std::string bfs = findProgram("bfs");                                             \
  if (bfs.empty()) {                                                                      \
    GTEST_SKIP() << "bfs is not installed: the hostile trees are checked against bfs -L"; \
  }

std::u16string text(const std::string& native) { return platform::decodeName(native); }

// The folders a walk of a tree must count as left out: how many, and the
// first of them by code units (its native path, no separator at its end).
struct LeftOut {
  std::size_t count = 0;
  std::string first;
};

// The line treeclip-cli ends with on standard error for them; none for none.
std::string leftOutLine(const LeftOut& leftOut) {
  if (leftOut.count == 0) return {};
  return "treeclip-cli: " + std::to_string(leftOut.count) +
         (leftOut.count == 1 ? " folder" : " folders") +
         " could not be read, the first: " + utf8(text(leftOut.first)) + "\n";
}

// Lists root with bfs, with the walk on one thread and on several, and with
// treeclip-cli, and expects the same files from all of them, and the same
// folders counted as left out. onlyOurs are native paths we list and bfs
// leaves out by design (links that loop among links, and links whose target
// cannot be looked at: both are files to us); bfs must name each of them in
// an error, so that the exception is not a cover for a real loss. Returns
// the expected listing.
Listing expectListedLikeBfs(const std::string& bfs, const std::string& root,
                            const std::vector<std::string>& onlyOurs = {},
                            const Runner& runner = {}, const LeftOut& leftOut = {}) {
  Reference reference = listWithBfs(bfs, root, runner);
  for (const std::string& path : onlyOurs) {
    EXPECT_EQ(reference.entries.count(text(path)), 0u) << "bfs lists " << path << " after all";
    EXPECT_NE(reference.err.find(path + ":"), std::string::npos)
        << "bfs says nothing about " << path << ":\n"
        << reference.err.substr(0, 2000);
    reference.entries.insert(text(path));
  }
  for (const unsigned threads : {1u, kSeveralThreads}) {
    SCOPED_TRACE("the walk on " + std::to_string(threads) + " thread(s)");
    std::string skipReason;
    const WalkOutcome walked =
        runner.asNobody ? walkTreeAsNobody(root, threads, skipReason) : walkTree(root, threads);
    EXPECT_EQ(skipReason, "");
    EXPECT_TRUE(walked.opened);
    EXPECT_EQ(walked.leakedDescriptors, 0);
    EXPECT_EQ(difference(reference.entries, walked.entries), "");
    EXPECT_EQ(walked.unreadableFolders, leftOut.count);
    EXPECT_EQ(utf8(walked.firstUnreadable),
              leftOut.count == 0 ? "" : utf8(text(leftOut.first + "/")));
  }
  const CliListing cli = listWithCli(root, runner);
  EXPECT_EQ(cli.ran.status, 0) << cli.ran.err;
  EXPECT_EQ(cli.ran.err, leftOutLine(leftOut));
  // The sorted list keeps every file, identical texts included.
  EXPECT_EQ(difference(reference.entries, cli.lines), "") << "treeclip-cli";
  return reference.entries;
}

// A chain of `depth` folders below root, made relative to each parent so
// that no path is ever long. Level k continues into next(k). Every
// sideEvery levels a side folder stands next to the way on (every level when
// 1), and every fileEvery levels it holds a file; the bottom holds `bottom`.
// Side and way on are made in turns in either order, so that in directory
// order (hash or creation order) the side folder comes sometimes before the
// way on and sometimes after it: the walk then has folders waiting at some
// depths and not at others, and must give descriptors up and find them
// again. Returns the native paths of the files, relative to root.
struct Chain {
  int depth;
  std::string (*next)(int level);
  std::string side;
  int sideEvery;
  int fileEvery;
  std::string bottom;
};

std::vector<std::string> makeChain(const std::string& root, const Chain& chain) {
  std::vector<std::string> files;
  std::string relative;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < chain.depth && fd >= 0; ++level) {
    const std::string name = chain.next(level);
    const bool sideHere = level % chain.sideEvery == 0;
    if (level % 2 == 1) {
      EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << std::strerror(errno);
    }
    if (sideHere) {
      EXPECT_EQ(::mkdirat(fd, chain.side.c_str(), 0755), 0) << std::strerror(errno);
    }
    if (sideHere && level % chain.fileEvery == 0) {
      const int sideFd = ::openat(fd, chain.side.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(::openat(sideFd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      ::close(sideFd);
      files.push_back(relative + chain.side + "/f");
    }
    if (level % 2 == 0) {
      EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << std::strerror(errno);
    }
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = child;
    relative += name + "/";
  }
  EXPECT_GE(fd, 0);
  ::close(::openat(fd, chain.bottom.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  ::close(fd);
  files.push_back(relative + chain.bottom);
  return files;
}

Listing fullPaths(const std::string& root, const std::vector<std::string>& relative) {
  Listing out;
  for (const auto& r : relative) out.insert(text(root + "/" + r));
  return out;
}

TEST(HostileTree, LinksLoopingBackOutAndAmongThemselves) {
  REQUIRE_BFS(bfs);
  TempTree outside("outside");
  outside.file("o.txt");
  outside.file("sub/o2.txt");
  TempTree tree;
  outside.link(tree.path("real"), "back-in");  // into the tree, not to an ancestor: entered
  outside.link(tree.root(), "back-to-root");   // the chosen folder again: not entered

  tree.file("real/r.txt");
  tree.file("real/inner/i.txt");
  tree.link("..", "real/up");              // a folder link to its parent
  tree.link("..", "real/inner/up");        // ... two levels below the chosen folder
  tree.link(".", "real/self");             // to itself
  tree.link(tree.root(), "real/to-root");  // to the chosen folder, absolute
  tree.link("../..", "real/inner/to-root-relative");
  tree.file("x/y/f.txt");  // x/y and z link to each other
  tree.file("z/g.txt");
  tree.link("../../z", "x/y/to-z");
  tree.link("../x", "z/to-x");
  tree.link("loop-b", "loop-a");  // two links pointing at each other
  tree.link("loop-a", "loop-b");
  tree.link("selfish", "selfish");  // a link pointing at itself
  tree.link("real/r.txt", "to-file");
  tree.link("does-not-exist", "broken");
  tree.link("/nonexistent-treeclip-dir/x", "broken-absolute");
  tree.link(outside.root(), "to-outside");
  tree.link("real", "hop-2");  // a link to a link to a folder
  tree.link("hop-2", "hop-1");

  const Listing listed = expectListedLikeBfs(
      bfs, tree.root(), {tree.path("loop-a"), tree.path("loop-b"), tree.path("selfish")});
  // The oracle's answer, stated too, for where it matters most.
  for (const char* entry :
       {"to-file", "broken", "broken-absolute", "to-outside/o.txt", "to-outside/sub/o2.txt",
        "to-outside/back-in/r.txt", "x/y/to-z/g.txt", "z/to-x/y/f.txt", "hop-1/inner/i.txt"}) {
    EXPECT_EQ(listed.count(text(tree.path(entry))), 1u) << entry;
  }
  EXPECT_EQ(listed.size(), 20u);
}

std::string shortName(int level) { return "c" + std::to_string(level % 10); }

// 255-byte names; the last byte differs by level, so the order in which a
// folder's entries come back varies down the chain.
std::string longName(int level) {
  return std::string(254, 'n') + static_cast<char>('a' + level % 26);
}

TEST(HostileTree, ChainsTenThousandFoldersDeep) {
  REQUIRE_BFS(bfs);
  struct Case {
    const char* what;
    int sideEvery;
  };
  const Case cases[] = {
      {"a side folder every 1,000 levels", 1000},
      // Some levels still have a side folder waiting when the walk goes
      // deeper and some not, so the descriptors given up to the budget must
      // be found again level by level on the way back up, not from the root
      // each time.
      {"a side folder beside every level", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const auto files = makeChain(tree.root(), {10000, shortName, "s", c.sideEvery, 1000, "bottom"});
    ASSERT_EQ(files.size(), 11u);
    EXPECT_EQ(expectListedLikeBfs(bfs, tree.root()), fullPaths(tree.root(), files));
  }
}

TEST(HostileTree, PathLongerThanSixtyFourKilobytes) {
  REQUIRE_BFS(bfs);
  TempTree tree;
  const std::string bottom(255, 'z');
  const auto files = makeChain(tree.root(), {260, longName, std::string(255, 's'), 1, 50, bottom});
  ASSERT_EQ(files.size(), 7u);
  ASSERT_GT(files.back().size(), 65536u);
  EXPECT_EQ(expectListedLikeBfs(bfs, tree.root()), fullPaths(tree.root(), files));
}

TEST(HostileTree, TwoHundredThousandFilesInOneFolder) {
  REQUIRE_BFS(bfs);
  TempTree tree;
  tree.folder("many");
  const int fd = ::open(tree.path("many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<std::string> files;
  char name[32];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(name, sizeof name, "file-%06d", i);
    ASSERT_EQ(::mknodat(fd, name, S_IFREG | 0644, 0), 0) << std::strerror(errno);
    files.push_back(std::string("many/") + name);
  }
  ::close(fd);
  EXPECT_EQ(expectListedLikeBfs(bfs, tree.root()), fullPaths(tree.root(), files));
}

TEST(HostileTree, OnlyEmptyFoldersListNothing) {
  REQUIRE_BFS(bfs);
  TempTree outside("outside");
  outside.folder("hollow/deeper");
  TempTree tree;
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      tree.folder(
          std::string("e").append(std::to_string(a)).append("/f").append(std::to_string(b)));
    }
  }
  tree.folder(".hidden-empty");
  tree.link("../../e1", "e0/f0/to-sibling");
  tree.link(outside.path("hollow"), "to-outside-empty");
  EXPECT_EQ(expectListedLikeBfs(bfs, tree.root()).size(), 0u);
}

TEST(HostileTree, NamesNoTextHoldsAsTheyAre) {
  REQUIRE_BFS(bfs);
  TempTree tree;
  std::vector<std::string> names = {
      // Invalid UTF-8: a lone byte, a cut sequence, an encoded surrogate,
      // past U+10FFFF, an overlong form, a lone continuation, cut at the end.
      "bad-\xff", "bad-\xc3(", "bad-\xed\xa0\x80", "bad-\xf4\x90\x80\x80", "bad-\xc0\xaf",
      "bad-\x80", "bad-\xe6\x97",
      // Characters the Windows style, shells and printf treat specially.
      "back\\slash", "co:lon", "star*", "what?", "and&", "%s%n%x", "\"double\"", "'single'",
      "`tick`", "$(echo x)", "-dash", " leading space", "trailing space ", "...", "a|b<c>d",
      // Letter case, and é precomposed and decomposed.
      "Case.txt", "case.txt", "CASE.txt", "caf\xc3\xa9", "cafe\xcc\x81",
      // 255 bytes each: ASCII, three-byte characters, invalid bytes, controls.
      std::string(255, 'a'),
      [] {
        std::string s;
        for (int i = 0; i < 85; ++i) s += "\xe6\x97\xa5";
        return s;
      }(),
      std::string(255, '\xfe'), std::string(255, '\x1b'),
      // A control picture written out, next to the control it stands for.
      "pic-\xe2\x90\x89", "pic-\t"};
  // Every C0 control and DEL, every C1 control, the line and paragraph
  // separators, and U+009B (which opens a terminal sequence) beside its
  // look-alike.
  for (int c = 1; c < 0x20; ++c) names.push_back("ctl-" + std::to_string(c) + "-" + char(c));
  names.push_back("ctl-del-\x7f");
  for (int c = 0x80; c < 0xA0; ++c) {
    names.push_back("c1-" + std::to_string(c) + "-\xc2" + char(c) + "end");
  }
  names.insert(names.end(), {"sep-\xe2\x80\xa8-line", "sep-\xe2\x80\xa9-paragraph",
                             "csi-\xc2\x9b[2J", "csi-\xef\xbf\xbd[2J"});
  for (const auto& name : names) tree.file(name);
  // The same kinds of names as folders, each holding a file with one.
  const std::vector<std::string> folders = {
      "dir-\xff\xfe",     "dir-\x1b[31m", "dir-new\nline", "dir-\xc2\x9b[31m",
      "dir-\xe2\x80\xa8", "Dir",          "dir",           std::string(255, 'd')};
  for (const auto& folder : folders) tree.file(folder + "/inner-\x07-" + std::string(200, 'i'));

  const Listing listed = expectListedLikeBfs(bfs, tree.root());
  EXPECT_EQ(listed.size(), names.size() + folders.size());
  // Different bytes, the same text: "pic-\t" and the picture written out
  // beside it, three invalid sequences that each become one U+FFFD, and
  // U+009B beside a real U+FFFD. The walk keeps every one of them, and so
  // does the CLI's sorted list.
  EXPECT_EQ(listed.count(text(tree.path("pic-\t"))), 2u);
  EXPECT_EQ(listed.count(text(tree.path("bad-\xff"))), 3u);
  EXPECT_EQ(listed.count(text(tree.path("csi-\xc2\x9b[2J"))), 2u);
  for (const auto& entry : listed) {
    for (const char16_t unit : entry) {
      ASSERT_FALSE(unit < 0x20 || (unit >= 0x7f && unit < 0xa0) || unit == 0x2028 || unit == 0x2029)
          << "a control or separator in " << shown(entry);
    }
  }
  // The listing split as readers split text into lines (the boundaries of
  // Python's str.splitlines, in the UTF-8 the CLI writes): one line a file.
  const CliListing cli = listWithCli(tree.root(), {});
  const std::string_view out = cli.ran.out;
  std::size_t lines = 0;
  for (const std::string_view boundary : {"\n", "\v", "\f", "\r", "\x1c", "\x1d", "\x1e",
                                          "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    for (std::size_t at = out.find(boundary); at != out.npos; at = out.find(boundary, at + 1)) {
      ++lines;
    }
  }
  EXPECT_EQ(lines, listed.size());
}

TEST(HostileTree, SpecialFilesAreFilesAndNothingBlocksOnThem) {
  REQUIRE_BFS(bfs);
  TempTree tree;
  tree.folder("kinds");
  ASSERT_EQ(::mkfifo(tree.path("kinds/fifo").c_str(), 0644), 0);
  tree.link("fifo", "kinds/to-fifo");
  const std::string socketPath = tree.path("kinds/sock");
  sockaddr_un address{};
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path))
      << "the scratch folder's path is too long for a socket";
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::listen(sock, 1);  // a live socket, to be sure nothing connects to it
  tree.link("sock", "kinds/to-sock");
  const Listing listed = expectListedLikeBfs(bfs, tree.root());
  ::close(sock);
  EXPECT_EQ(listed.size(), 4u);
}

TEST(HostileTree, DeviceNodesAreListed) {
  REQUIRE_BFS(bfs);
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes can only be made as root";
  TempTree tree;
  tree.folder("dev");
  if (::mknod(tree.path("dev/char").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod refused here (" << std::strerror(errno) << "): no device nodes";
  }
  ASSERT_EQ(::mknod(tree.path("dev/block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  tree.link("char", "dev/to-char");
  tree.link("/dev/null", "dev/to-dev-null");
  EXPECT_EQ(expectListedLikeBfs(bfs, tree.root()).size(), 4u);
}

// Permissions do not hold for root, so as root the tools run as nobody:
// the walk in a child that drops its rights, bfs and the CLI through setpriv.
struct Unprivileged {
  Runner runner;
  std::string skipReason;
};

Unprivileged unprivileged() {
  Unprivileged u;
  if (::geteuid() != 0) return u;  // permissions already apply
  u.runner.asNobody = true;
  u.runner.setpriv = findProgram("setpriv");
  if (u.runner.setpriv.empty()) {
    u.skipReason = "running as root and setpriv (util-linux) is missing: cannot drop root rights";
    return u;
  }
  TempTree outputs("probe");
  const Ran probe = runProcess(u.runner.command({findProgram("true")}), outputs.root());
  if (probe.status != 0) {
    u.skipReason = "running as root and setpriv cannot change to nobody here: " + probe.err;
  }
  return u;
}

TEST(HostileTree, UnreadableFoldersContributeNothingAndSiblingsGoOn) {
  REQUIRE_BFS(bfs);
  const Unprivileged u = unprivileged();
  if (!u.skipReason.empty()) GTEST_SKIP() << u.skipReason;
  TempTree tree;
  tree.file("a/ok.txt");
  tree.file("locked/hidden.txt");
  tree.file("locked/sub/deeper.txt");
  tree.file("listable-only/seen.txt");  // readable, not searchable
  tree.folder("listable-only/sub");
  tree.link("../a", "listable-only/link");
  tree.file("search-only/unseen.txt");  // searchable, not readable
  tree.file("z/after.txt");
  tree.link("locked", "to-locked");
  ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(tree.path("listable-only").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(tree.path("search-only").c_str(), 0111), 0);

  // A link in a folder that cannot be searched cannot be looked at: to us
  // a link whose target cannot be resolved, so a file; bfs leaves it out.
  // Left out and counted: what cannot be opened (locked, search-only, the
  // link to locked, whose target is a folder) and a folder that cannot be
  // reached in a folder that cannot be searched (listable-only/sub).
  const Listing listed = expectListedLikeBfs(bfs, tree.root(), {tree.path("listable-only/link")},
                                             u.runner, {4, tree.path("listable-only/sub")});
  EXPECT_EQ(listed, fullPaths(tree.root(), {"a/ok.txt", "listable-only/seen.txt",
                                            "listable-only/link", "z/after.txt"}));
}

TEST(HostileTree, UnreadableChosenFolderListsNothingAndFailsOnce) {
  const Unprivileged u = unprivileged();
  if (!u.skipReason.empty()) GTEST_SKIP() << u.skipReason;
  TempTree tree;
  tree.file("chosen/inside.txt");
  const std::string chosen = tree.path("chosen");
  ASSERT_EQ(::chmod(chosen.c_str(), 0), 0);

  for (const unsigned threads : {1u, kSeveralThreads}) {
    SCOPED_TRACE("the walk on " + std::to_string(threads) + " thread(s)");
    std::string skipReason;
    const WalkOutcome walked = u.runner.asNobody ? walkTreeAsNobody(chosen, threads, skipReason)
                                                 : walkTree(chosen, threads);
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    EXPECT_FALSE(walked.opened);
    EXPECT_EQ(walked.entries.size(), 0u);
    EXPECT_EQ(walked.leakedDescriptors, 0);
  }
  const CliListing cli = listWithCli(chosen, u.runner);
  EXPECT_EQ(cli.ran.status, 2);
  EXPECT_EQ(cli.ran.out, "");
  EXPECT_EQ(std::count(cli.ran.err.begin(), cli.ran.err.end(), '\n'), 1) << cli.ran.err;
  EXPECT_EQ(cli.ran.err.rfind("treeclip-cli: " + chosen + ": ", 0), 0u) << cli.ran.err;
  EXPECT_NE(cli.ran.err.find("Permission denied"), std::string::npos) << cli.ran.err;
}

TEST(HostileTree, TreeChangingDuringTheWalk) {
  TempTree tree;
  constexpr int kFolders = 40;
  constexpr int kFilesEach = 100;
  std::vector<std::string> stable;
  for (int k = 0; k < kFolders; ++k) {
    const std::string folder = "stable-" + std::to_string(k);
    for (int j = 0; j < kFilesEach; ++j) stable.push_back(folder + "/keep-" + std::to_string(j));
    stable.push_back(folder + "/deep/er/keep");
  }
  stable.push_back("target/t1");
  stable.push_back("keep-root");
  for (const auto& file : stable) tree.file(file);
  const Listing stableListing = fullPaths(tree.root(), stable);

  // Each round makes the churn of round i in every folder, then removes the
  // churn of round i - 1: files, folders with a file, a folder that turns
  // into a file, a link looping back and a link out to `target`. So some
  // churn exists at every moment, and every walk runs into it.
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  const int before = openDescriptorCount();
  std::thread churn([&] {
    const auto names = [&](int k, int i) {
      const std::string base = tree.path("stable-" + std::to_string(k) + "/churn-");
      const std::string n = std::to_string(i);
      return std::vector<std::string>{base + "file-" + n,       base + "dir-" + n,
                                      base + "dir-" + n + "/x", base + "swap-" + n,
                                      base + "loop-" + n,       base + "hop-" + n};
    };
    for (int i = 0; !done.load(); ++i) {
      for (int k = 0; k < kFolders; ++k) {
        const auto p = names(k, i);
        ::close(::open(p[0].c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        ::mkdir(p[1].c_str(), 0755);
        ::close(::open(p[2].c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        ::mkdir(p[3].c_str(), 0755);
        ::symlink(".", p[4].c_str());
        ::symlink("../target", p[5].c_str());
      }
      for (int k = 0; k < kFolders; ++k) {
        const auto p = names(k, i);
        ::rmdir(p[3].c_str());  // the folder becomes a file of the same name
        ::close(::open(p[3].c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        if (i == 0) continue;
        const auto old = names(k, i - 1);
        ::unlink(old[0].c_str());
        ::unlink(old[2].c_str());
        ::rmdir(old[1].c_str());
        ::unlink(old[3].c_str());
        ::unlink(old[4].c_str());
        ::unlink(old[5].c_str());
      }
      rounds.store(i + 1);
    }
  });
  while (rounds.load() < 2) std::this_thread::yield();

  std::size_t churnSeen = 0;
  // What exists throughout is listed; anything else came from the churn.
  // A folder read while it changes may give a name twice (design), so
  // duplicates are not counted against the walk here.
  const auto check = [&](const Listing& listed, const char* who) {
    for (const auto& entry : stableListing) {
      EXPECT_TRUE(listed.contains(entry)) << who << " misses " << shown(entry);
    }
    for (const auto& entry : listed) {
      if (stableListing.contains(entry)) continue;
      ++churnSeen;
      EXPECT_NE(entry.find(u"/churn-"), std::u16string::npos) << who << ": " << shown(entry);
    }
  };
  // Churn folders may go, or turn into files, between being listed and
  // being opened: those alone are counted as left out.
  const std::string leftOutStart = "could not be read, the first: " + tree.root() + "/stable-";
  for (int round = 0; round < 10; ++round) {
    for (const unsigned threads : {1u, kSeveralThreads}) {
      const WalkOutcome walked = walkTree(tree.root(), threads, false);
      EXPECT_TRUE(walked.opened);
      check(walked.entries, threads == 1 ? "walk on 1 thread" : "walk on several threads");
      if (walked.unreadableFolders != 0) {
        EXPECT_NE(walked.firstUnreadable.find(u"/churn-"), std::u16string::npos)
            << shown(walked.firstUnreadable);
      }
    }
  }
  for (int round = 0; round < 2; ++round) {
    const CliListing cli = listWithCli(tree.root(), Runner{});
    EXPECT_EQ(cli.ran.status, 0) << cli.ran.err;
    if (!cli.ran.err.empty()) {
      EXPECT_EQ(std::count(cli.ran.err.begin(), cli.ran.err.end(), '\n'), 1) << cli.ran.err;
      EXPECT_NE(cli.ran.err.find(leftOutStart), std::string::npos) << cli.ran.err;
      EXPECT_NE(cli.ran.err.find("/churn-"), std::string::npos) << cli.ran.err;
    }
    check(cli.lines, "treeclip-cli");
  }
  done.store(true);
  churn.join();
  EXPECT_EQ(openDescriptorCount(), before) << "descriptors left open";
  EXPECT_GT(churnSeen, 0u) << "the walks never met the changes they were meant to meet";
  EXPECT_GE(rounds.load(), 2);
}

// Folders side by side (so that threads hand work over), a chain deeper
// than any budget with a folder waiting beside every level (so that
// descriptors are given up and found again) and a link into the tree.
// Returns what bfs lists of it.
Listing makeBudgetTree(const std::string& bfs, const TempTree& tree) {
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      for (int f = 0; f < 8; ++f) {
        tree.file(std::string("t")
                      .append(std::to_string(a))
                      .append("/u")
                      .append(std::to_string(b))
                      .append("/f")
                      .append(std::to_string(f)));
      }
    }
  }
  tree.folder("deep");
  makeChain(tree.path("deep"), {40, shortName, "s", 1, 5, "bottom"});
  tree.link("../t1", "t0/to-t1");
  const Reference reference = listWithBfs(bfs, tree.root(), Runner{});
  EXPECT_EQ(reference.entries.size(), 6u * 6u * 8u + 6u * 8u + 9u);
  return reference.entries;
}

// Whether every entry of part is in whole, as many times at most.
bool within(const Listing& part, const Listing& whole) {
  std::unordered_map<std::u16string_view, long> balance;
  for (const auto& entry : whole) ++balance[entry];
  for (const auto& entry : part) {
    if (--balance[entry] < 0) return false;
  }
  return true;
}

TEST(HostileTree, WalkUnderEveryDescriptorLimitListsAllOrThrows) {
  // From no descriptor to spare upwards: two are enough for one thread;
  // below that the walk throws, keeping what it found, and never passes a
  // partial list off as the whole one. More threads only ever take what
  // the limit leaves them.
  REQUIRE_BFS(bfs);
  TempTree tree;
  const Listing expected = makeBudgetTree(bfs, tree);
  for (const unsigned threads : {1u, kSeveralThreads}) {
    for (const int spare : {0, 1, 2, 3, 4, 5, 6, 8, 10, 13, 16, 24, 40, 80}) {
      if (spare < kLeastSpareChecked) continue;
      SCOPED_TRACE(std::to_string(threads) + " thread(s), " + std::to_string(spare) +
                   " descriptors to spare");
      const LimitedWalk walked = walkUnderLimit(tree.root(), threads, spare);
      ASSERT_TRUE(walked.ran);
      if (spare < 2) {
        EXPECT_FALSE(walked.returned);
        EXPECT_EQ(walked.error, EMFILE);
        EXPECT_EQ(walked.what,
                  "cannot go on reading folders: " + std::string(std::strerror(EMFILE)));
        EXPECT_TRUE(within(walked.entries, expected));
      } else {
        EXPECT_TRUE(walked.returned) << walked.what;
        EXPECT_TRUE(walked.opened);
        EXPECT_EQ(difference(expected, walked.entries), "");
      }
    }
  }
}

// The descriptor limit at which a child started by runChild has exactly
// `spare` descriptor numbers free: it has standard input, output and error
// and whatever this process leaves open across exec.
rlim_t childLimitWithSpare(int spare) {
  const auto usedInChild = [](int fd) {
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO) return true;
    const int flags = ::fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) == 0;
  };
  int limit = 0;
  for (int free = 0;; ++limit) {
    if (!usedInChild(limit) && ++free > spare) break;
  }
  return static_cast<rlim_t>(limit);
}

TEST(HostileTree, CliUnderEveryDescriptorLimitListsAllOrFailsWithStatusThree) {
  // With one descriptor to spare the tool starts (the loader needs one for
  // a moment) but cannot walk, and says so; from two upwards it lists it
  // all. It never prints a partial list with success.
  REQUIRE_BFS(bfs);
  TempTree tree;
  const Listing expected = withoutIdenticalTexts(makeBudgetTree(bfs, tree));
  for (const int spare : {1, 2, 3, 4, 5, 7, 9, 13, 17, 21, 29, 45, 61, 97}) {
    if (spare < kLeastSpareChecked) continue;
    const rlim_t limit = childLimitWithSpare(spare);
    SCOPED_TRACE(std::to_string(spare) + " to spare (limit " + std::to_string(limit) + ")");
    const CliListing cli = listWithCli(tree.root(), Runner{}, limit);
    ASSERT_TRUE(cli.ran.exited) << "killed by signal " << -cli.ran.status;
    if (spare < 2) {
      EXPECT_EQ(cli.ran.status, 3);
      EXPECT_EQ(cli.ran.out, "");
      EXPECT_EQ(cli.ran.err, "treeclip-cli: " + tree.root() +
                                 ": cannot go on reading folders: Too many open files\n");
    } else {
      EXPECT_EQ(cli.ran.status, 0) << cli.ran.err;
      EXPECT_EQ(cli.ran.err, "");
      EXPECT_EQ(difference(expected, cli.lines), "");
    }
  }
}

// What the threads of a walk report, as paths relative to the root, with
// hooks that run on the walk's threads: when a thread starts at a folder
// and at every file (given how many files were reported before it).
struct Recorder {
  std::function<void(std::span<const std::string_view>)> onStart = [](auto) {};
  std::function<void(std::size_t)> onFile = [](std::size_t) {};
  // Before a folder, named so, is left.
  std::function<void(std::string_view)> onLeave = [](std::string_view) {};
  std::mutex mutex;
  Listing listed;
  std::atomic<std::size_t> files{0};
};

class RecordingVisitor final : public platform::TreeVisitor {
 public:
  explicit RecordingVisitor(Recorder& recorder) : recorder_(recorder) {}

  void startAt(std::span<const std::string_view> namesFromRoot) override {
    folders_.assign(namesFromRoot.begin(), namesFromRoot.end());
    start_ = folders_.size();
    recorder_.onStart(namesFromRoot);
  }
  void enterFolder(std::string_view name) override { folders_.emplace_back(name); }
  void leaveFolder() override {
    recorder_.onLeave(folders_.back());
    folders_.pop_back();
  }
  void file(std::string_view name) override {
    recorder_.onFile(recorder_.files.fetch_add(1));
    std::string path;
    for (const auto& folder : folders_) path += folder + "/";
    path += name;
    std::lock_guard lock(recorder_.mutex);
    recorder_.listed.insert(platform::decodeName(path));
  }
  // Lets the walker check in builds with checks that it keeps in step.
  std::size_t depth() const override { return folders_.size() - start_; }

 private:
  Recorder& recorder_;
  std::vector<std::string> folders_;
  std::size_t start_ = 0;  // folders_ the walk started at
};

// The walk of root on `threads` threads into recorder; throws what the
// walk throws.
bool walkRecorded(const std::string& root, unsigned threads, Recorder& recorder) {
  std::vector<std::unique_ptr<RecordingVisitor>> visitors;
  std::vector<platform::TreeVisitor*> pointers;
  for (unsigned k = 0; k < threads; ++k) {
    visitors.push_back(std::make_unique<RecordingVisitor>(recorder));
    pointers.push_back(visitors.back().get());
  }
  const auto walker = platform::makeNativeWalker(threads);
  const std::atomic<bool> stop{false};
  HangGuard guard("the recorded walk of " + root, std::chrono::seconds(60));
  return walker->walk(root, {}, pointers, stop);
}

Listing relativeTo(const std::string& root, const Listing& full) {
  Listing out;
  const std::u16string prefix = text(root + "/");
  for (const auto& entry : full) out.insert(entry.substr(prefix.size()));
  return out;
}

TEST(HostileTree, RenameAboveFoldersHandedOverLosesNothing) {
  // ren holds many folders; once they are handed to other threads, ren is
  // renamed. The takers open them relative to ren, which they hold open,
  // so they are all listed under the names the walk found them by.
  TempTree tree;
  Listing expected;
  tree.file("first");
  expected.insert(u"first");
  for (int k = 0; k < 32; ++k) {
    const std::string folder = "ren/s" + std::to_string(k);
    for (int f = 0; f < 20; ++f) {
      tree.file(folder + "/f" + std::to_string(f));
      expected.insert(text(folder + "/f" + std::to_string(f)));
    }
    tree.file(folder + "/deeper/g");
    expected.insert(text(folder + "/deeper/g"));
  }
  Recorder recorder;
  std::atomic<bool> renamed{false};
  recorder.onStart = [&](std::span<const std::string_view> names) {
    // A thread starts two levels down: folders below ren were handed over.
    if (names.size() >= 2 && !renamed.exchange(true)) {
      EXPECT_EQ(::rename(tree.path("ren").c_str(), tree.path("ren2").c_str()), 0)
          << std::strerror(errno);
    }
  };
  recorder.onFile = [](std::size_t before) {
    // Time for the other threads to start and go idle, so that the
    // folders found next are handed over.
    if (before == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  EXPECT_TRUE(walkRecorded(tree.root(), kSeveralThreads, recorder));
  ASSERT_TRUE(renamed.load()) << "no folder two levels down was handed over";
  EXPECT_EQ(difference(expected, recorder.listed), "");
}

TEST(HostileTree, RenameAboveAFolderLinkAsItIsLeftLosesNothingSilently) {
  // x/a holds a link into a chain deeper than any budget, and folders that
  // wait beside the link. As the walk leaves the link, a folder above it is
  // renamed, just when the walk needs x/a again. It kept x/a open (and x,
  // the first frame), so nothing is lost; when the limit leaves it no
  // descriptor to keep them, it must open them again by their names, and
  // where those are gone the walk fails rather than lose the waiting
  // folders.
  constexpr int kWaiting = 40;
  constexpr int kDepth = 70;
  const struct {
    const char* renamed;
    const char* from;
    const char* to;
    int spare;  // descriptors the limit leaves; 0: the usual limit
    bool lost;  // the walk cannot find x/a again
  } cases[] = {
      {"nothing", nullptr, nullptr, 0, false},
      {"the chosen folder's parent", "p", "q", 0, false},
      {"the chosen folder", "p/x", "p/y", 0, false},
      {"the folder the link is in", "p/x/a", "p/x/b", 0, false},
      {"nothing, with no descriptor to keep", nullptr, nullptr, 2, false},
      {"the chosen folder's parent, with no descriptor to keep", "p", "q", 2, true},
      {"the folder the link is in, with no descriptor to keep", "p/x/a", "p/x/b", 2, true},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {1u, kSeveralThreads}) {
      if (c.spare != 0 && (threads > 1 || c.spare < kLeastSpareChecked)) continue;
      SCOPED_TRACE(std::string(c.renamed) + " renamed, " + std::to_string(threads) + " thread(s)");
      TempTree tree;
      Listing expected;
      for (int k = 0; k < kWaiting; ++k) {
        const std::string file = "a/s" + std::to_string(k) + "/file";
        tree.file("p/x/" + file);
        expected.insert(text(file));
      }
      std::string chain = "deep";
      for (int level = 1; level <= kDepth; ++level) chain += "/l" + std::to_string(level);
      tree.file("p/x/" + chain + "/end");
      expected.insert(text(chain + "/end"));
      expected.insert(text("a/lnk" + chain.substr(4) + "/end"));
      // Made last, so that where a folder lists its newest entry first the
      // link is walked before the folders beside it.
      tree.link("../deep", "p/x/a/lnk");

      Recorder recorder;
      std::size_t waitingAtLeave = 0;
      bool left = false;
      recorder.onLeave = [&](std::string_view name) {
        if (name != "lnk" || left) return;
        left = true;
        {
          std::lock_guard lock(recorder.mutex);
          waitingAtLeave = kWaiting - std::count_if(recorder.listed.begin(), recorder.listed.end(),
                                                    [](const std::u16string& entry) {
                                                      return entry.starts_with(u"a/s");
                                                    });
        }
        if (c.from != nullptr) {
          EXPECT_EQ(::rename(tree.path(c.from).c_str(), tree.path(c.to).c_str()), 0)
              << std::strerror(errno);
        }
      };
      bool returned = false;
      int error = 0;
      std::string what;
      {
        std::optional<DescriptorLimit> limit;
        if (c.spare != 0) {
          rlim_t numbers = 0;
          for (int free = 0; free <= c.spare; ++numbers) {
            if (::fcntl(static_cast<int>(numbers), F_GETFD) == -1 && ++free > c.spare) break;
          }
          limit.emplace(numbers);
        }
        try {
          returned = walkRecorded(tree.path("p/x"), threads, recorder);
        } catch (const std::system_error& e) {
          error = e.code().value();
          what = e.what();
        }
      }
      // On several threads the link may be walked by a thread it was handed
      // to, which starts there and never leaves it.
      if (threads == 1) {
        ASSERT_TRUE(left) << "the link was never left";
        EXPECT_GT(waitingAtLeave, 0u) << "no folder waited beside the link";
      }
      if (c.lost) {
        EXPECT_FALSE(returned);
        EXPECT_EQ(error, ENOENT);
        EXPECT_EQ(what,
                  "cannot find a folder being walked again: " + std::string(std::strerror(ENOENT)));
        EXPECT_TRUE(within(recorder.listed, expected));
      } else {
        EXPECT_TRUE(returned) << what;
        EXPECT_EQ(difference(expected, recorder.listed), "");
      }
    }
  }
}

TEST(HostileTree, DescriptorsTakenAwayDuringTheWalkLoseNothingSilently) {
  // Part-way through, the visitor takes every free descriptor but `left`
  // for the rest of the walk, as other code in the process might. The walk
  // gives back its own and goes on, or, when it cannot, throws; it never
  // skips folders as if they could not be read. One thread with two of its
  // own always goes on.
  REQUIRE_BFS(bfs);
  if (kLeastSpareChecked > 0) {
    GTEST_SKIP() << "the sanitizers' runtime fails on its own when no descriptor is free";
  }
  TempTree tree;
  const Listing expected = relativeTo(tree.root(), makeBudgetTree(bfs, tree));
  for (const unsigned threads : {1u, kSeveralThreads}) {
    for (const int left : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(threads) + " thread(s), " + std::to_string(left) + " left");
      const int before = openDescriptorCount();
      std::vector<int> taken;
      Recorder recorder;
      recorder.onFile = [&](std::size_t reported) {
        if (reported != 100) return;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        for (int k = 0; k < left && !taken.empty(); ++k) {
          ::close(taken.back());
          taken.pop_back();
        }
      };
      bool returned = false;
      int error = 0;
      {
        const DescriptorLimit limit(kDescriptorLimit);
        try {
          returned = walkRecorded(tree.root(), threads, recorder);
        } catch (const std::system_error& e) {
          error = e.code().value();
        }
        for (const int fd : taken) ::close(fd);
      }
      EXPECT_FALSE(taken.empty()) << "the descriptors were never taken";
      EXPECT_EQ(openDescriptorCount(), before) << "descriptors left open";
      if (returned) {
        EXPECT_EQ(difference(expected, recorder.listed), "");
      } else {
        EXPECT_EQ(error, EMFILE);
        EXPECT_TRUE(within(recorder.listed, expected));
        EXPECT_FALSE(threads == 1 && left >= 2) << "one thread with two descriptors gave up";
      }
    }
  }
}

TEST(HostileTree, LoopsBelowFoldersHandedOverStopUnderASmallBudget) {
  // The root is top/a/b. Down a chain deeper than a thread keeps descriptors
  // for, links lead back to a folder of the chain, to the root, to a link to
  // the root, and above the root, below which the root comes again as a
  // plain folder. Folders of the chain are handed to other threads on the
  // way down, so a taker must know every folder above its task, and frames
  // that gave their descriptors up must still be known.
  REQUIRE_BFS(bfs);
  TempTree top("top");
  top.file("a/a-file");
  top.folder("a/b");
  const std::string root = top.path("a/b");
  constexpr int kDepth = 40;
  makeChain(root, {kDepth, shortName, "s", 1, 3, "bottom"});
  std::vector<std::string> levels;  // levels[k]: the chain's folder k + 1 down, in top
  for (std::string level = "a/b"; levels.size() < kDepth;) {
    level += "/" + shortName(static_cast<int>(levels.size()));
    levels.push_back(level);
  }
  top.link(top.path(levels[10]), levels[25] + "/to-level-10");
  top.link(root, levels[30] + "/to-root");
  top.link(top.path(levels[30] + "/to-root"), levels[20] + "/hop-to-root");
  top.link(top.root(), levels[kDepth - 1] + "/to-top");

  const Listing expected = expectListedLikeBfs(bfs, root);
  EXPECT_EQ(expected.count(text(root + "/" + levels[kDepth - 1].substr(4) + "/to-top/a/a-file")),
            1u);
  const Listing relative = relativeTo(root, expected);
  // Until a task starts below the first link that loops (hand-over depends
  // on timing): each walk has to list the same.
  std::size_t deepest = 0;
  for (int attempt = 0; attempt < 8 && deepest <= 12; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Recorder recorder;
    std::mutex mutex;
    recorder.onStart = [&](std::span<const std::string_view> names) {
      std::lock_guard lock(mutex);
      deepest = std::max(deepest, names.size());
    };
    // Slow files keep the finder busy while the others go idle and take.
    recorder.onFile = [](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    {
      const DescriptorLimit limit(kDescriptorLimit);
      EXPECT_TRUE(walkRecorded(root, kSeveralThreads, recorder));
    }
    EXPECT_EQ(difference(relative, recorder.listed), "");
  }
  EXPECT_GT(deepest, 12u) << "no folder below the first loop was handed over";
}

}  // namespace
}  // namespace treeclip::testing
