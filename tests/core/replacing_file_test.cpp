// The atomic write on real folders: whatever fails, the old file stays byte
// for byte and no new file is left beside it; what succeeds keeps the old
// file's permissions. A full disk is a small tmpfs in a mount namespace of
// a child's own; a file size limit makes writes fail where no namespace can
// be had.
#include "platform/replacing_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "child_process.h"
#include "platform/errors.h"
#include "temp_tree.h"

namespace treeclip::platform {
namespace {

using testing::readWhole;
using testing::runInChild;
using testing::TempTree;

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

mode_t modeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// The error number a replacement of target with bytes ends in (0: none), at
// whichever step the system refuses it.
int replace(const std::string& target, const std::string& bytes) {
  try {
    ReplacingFile file(target);
    file.write(bytes);
    file.commit();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.what(), errorText(error.code().value()));
    return error.code().value();
  }
  return 0;
}

const std::string kOld = "old\ncontent\n";
const std::string kNew(100000, 'n');  // more than one write's worth on a small disk

TEST(ReplacingFile, ReplacesWholeAndKeepsTheOldFilesMode) {
  TempTree tree("replace");
  const std::string target = tree.path("list.txt");
  writeFile(target, kOld, 0640);
  ASSERT_EQ(replace(target, kNew), 0);
  EXPECT_EQ(readWhole(target), kNew);
  EXPECT_EQ(modeOf(target), S_IFREG | 0640);
  EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"list.txt"}));

  // Written in pieces, as the save writes.
  {
    ReplacingFile file(target);
    file.write("a");
    file.write("");
    file.write("bc");
    file.commit();
  }
  EXPECT_EQ(readWhole(target), "abc");
}

TEST(ReplacingFile, ANewFileGetsWhatTheUmaskLeaves) {
  TempTree tree("new");
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t before = ::umask(mask);
    const std::string target = tree.path("new-" + std::to_string(mask));
    const int error = replace(target, kOld);
    ::umask(before);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(readWhole(target), kOld);
    EXPECT_EQ(modeOf(target), S_IFREG | (0666 & ~mask)) << "umask " << mask;
  }
}

TEST(ReplacingFile, WithoutCommitNothingChanges) {
  TempTree tree("abandon");
  const std::string target = tree.path("list.txt");
  writeFile(target, kOld);
  {
    ReplacingFile file(target);
    file.write(kNew);
    EXPECT_EQ(namesIn(tree.root()).size(), 2u);  // the new file stands beside it
  }
  EXPECT_EQ(readWhole(target), kOld);
  EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"list.txt"}));
}

// A link is followed, at any length of chain and relative to its own
// folder; the links stay as they were.
TEST(ReplacingFile, ALinkedTargetReplacesTheFileAtTheEndOfTheLinks) {
  TempTree tree("link");
  tree.folder("real");
  tree.folder("links");
  writeFile(tree.path("real/list.txt"), kOld, 0600);
  tree.link("../real/list.txt", "links/one");
  tree.link("one", "links/two");
  tree.link("../real/later.txt", "links/dangling");

  ASSERT_EQ(replace(tree.path("links/two"), kNew), 0);
  EXPECT_EQ(readWhole(tree.path("real/list.txt")), kNew);
  EXPECT_EQ(modeOf(tree.path("real/list.txt")), S_IFREG | 0600);
  EXPECT_TRUE(S_ISLNK(modeOf(tree.path("links/one"))));
  EXPECT_TRUE(S_ISLNK(modeOf(tree.path("links/two"))));

  ASSERT_EQ(replace(tree.path("links/dangling"), kOld), 0);
  EXPECT_EQ(readWhole(tree.path("real/later.txt")), kOld);
  EXPECT_TRUE(S_ISLNK(modeOf(tree.path("links/dangling"))));
  EXPECT_EQ(namesIn(tree.path("real")), (std::set<std::string>{"list.txt", "later.txt"}));
  EXPECT_EQ(namesIn(tree.path("links")), (std::set<std::string>{"one", "two", "dangling"}));

  tree.link("loop-b", "links/loop-a");
  tree.link("loop-a", "links/loop-b");
  EXPECT_EQ(replace(tree.path("links/loop-a"), kOld), ELOOP);
}

// A device takes the bytes as it is: renaming over it would destroy it.
TEST(ReplacingFile, ADeviceIsWrittenNotReplaced) {
  ASSERT_EQ(replace("/dev/null", kNew), 0);
  EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
}

TEST(ReplacingFile, RefusalsLeaveTheOldFileAndNoNewOne) {
  struct Case {
    const char* what;
    std::string target;  // relative to the tree
    int error;
  };
  TempTree tree("refused");
  tree.folder("folder");
  writeFile(tree.path("folder/list.txt"), kOld);
  writeFile(tree.path("read-only.txt"), kOld, 0444);
  const Case cases[] = {
      {"a read-only file, also for the superuser", "read-only.txt", EACCES},
      {"a missing folder", "missing/list.txt", ENOENT},
      {"a folder", "folder", EISDIR},
      {"a folder named with a slash", "folder/", EISDIR},
      {"a file taken for a folder", "read-only.txt/list.txt", ENOTDIR},
  };
  const std::set<std::string> before = namesIn(tree.root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(replace(tree.path(c.target), kNew), c.error);
    EXPECT_EQ(readWhole(tree.path("read-only.txt")), kOld);
    EXPECT_EQ(modeOf(tree.path("read-only.txt")), S_IFREG | 0444);
    EXPECT_EQ(readWhole(tree.path("folder/list.txt")), kOld);
    EXPECT_EQ(namesIn(tree.root()), before);
    EXPECT_EQ(namesIn(tree.path("folder")), (std::set<std::string>{"list.txt"}));
  }
}

// The folder's permission applies to a user without root's rights: a
// writable file in a folder it may not write stays as it was.
TEST(ReplacingFile, AReadOnlyFolderLeavesItsFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the folder away and drop rights";
  TempTree tree("read-only-folder");
  tree.folder("locked");
  const std::string target = tree.path("locked/list.txt");
  writeFile(target, kOld, 0666);
  ::chmod(tree.path("locked").c_str(), 0555);
  const testing::ChildAnswer answer = runInChild("the unprivileged save", [&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    return std::to_string(replace(target, kNew));
  });
  ASSERT_TRUE(answer.exit.exited && answer.exit.status == 0) << "status " << answer.exit.status;
  EXPECT_EQ(answer.bytes, std::to_string(EACCES));
  EXPECT_EQ(readWhole(target), kOld);
  EXPECT_EQ(namesIn(tree.path("locked")), (std::set<std::string>{"list.txt"}));
}

// The write of the new file fails part-way (a file size limit makes the
// system refuse it as a full disk would); the old file is what it was.
TEST(ReplacingFile, AWriteThatFailsPartWayLeavesTheOldFile) {
  TempTree tree("file-size-limit");
  const std::string target = tree.path("list.txt");
  writeFile(target, kOld);
  const testing::ChildAnswer answer = runInChild("the limited save", [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    return std::to_string(replace(target, kNew));
  });
  ASSERT_TRUE(answer.exit.exited && answer.exit.status == 0) << "status " << answer.exit.status;
  EXPECT_EQ(answer.bytes, std::to_string(EFBIG));
  EXPECT_EQ(readWhole(target), kOld);
  EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"list.txt"}));
}

// A file system of 64 KiB, mounted in a mount namespace of a child's own
// (as root, or as the root of a user namespace of its own where the system
// lets a user make one), so no one else sees it and it goes with the child.
TEST(ReplacingFile, AFullDiskLeavesTheOldFile) {
  TempTree tree("full-disk");
  tree.folder("disk");
  const std::string disk = tree.path("disk");
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const testing::ChildAnswer answer = runInChild("the save to a full disk", [&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(3);
      const auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool ok =
            fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      if (!put("/proc/self/setgroups", "deny") ||
          !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        ::_exit(3);
      }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(3);
    }
    const std::string target = disk + "/list.txt";
    writeFile(target, kOld);
    const int error = replace(target, kNew);
    std::string names;
    for (const std::string& name : namesIn(disk)) names += "/" + name;
    return std::to_string(error) + " " + readWhole(target) + names;
  });
  if (answer.exit.exited && answer.exit.status == 3) {
    GTEST_SKIP() << "no mount namespace here (neither as root nor as a user namespace's)";
  }
  ASSERT_TRUE(answer.exit.exited && answer.exit.status == 0) << "status " << answer.exit.status;
  EXPECT_EQ(answer.bytes, std::to_string(ENOSPC) + " " + kOld + "/list.txt");
}

}  // namespace
}  // namespace treeclip::platform
