// The Windows walker on real trees, made with the system's own calls in the
// temporary folder. Under Wine some things cannot be made from a Windows
// program (symbolic links: CreateSymbolicLinkW reports success and makes
// nothing; junctions; folders a process may not read): links are then made
// as Unix links with the host's ln, which Wine starts like any program, and
// what cannot be made at all is skipped with a message saying so.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <winioctl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_walker.h"
#include "platform/wide_windows.h"
#include "windows_support.h"

namespace treeclip::platform {
namespace {

// The host's path of a Windows path, under Wine; empty elsewhere.
std::string unixPath(const std::wstring& path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  char* unix = convert(path.c_str());
  if (unix == nullptr) return {};
  std::string out = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return out;
}

// Starts a host program under Wine; false if it could not. Wine gives no
// handle to wait on for a host process, so callers wait for its effect.
bool runHost(const wchar_t* program, std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!testing::startProcess(program, commandLine.data(), false, nullptr, startup, process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

std::wstring wide(std::string_view utf8) { return wideFromNative(utf8); }

bool exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits up to ten seconds for path to come to exist (or to be gone).
bool appears(const std::wstring& path, bool there) {
  for (int wait = 0; wait < 1000; ++wait) {
    if (exists(path) == there) return true;
    ::Sleep(10);
  }
  return false;
}

// A fresh folder in the temporary folder, removed with all below it
// (links removed, never followed). Paths are relative, "/" between names.
class WinTree {
 public:
  WinTree() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, length);
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    for (unsigned n = ::GetCurrentProcessId();; ++n) {
      root_ = base;
      root_.append(L"treeclip-walk-").append(std::to_wstring(n));
      if (::CreateDirectoryW(long_(root_).c_str(), nullptr)) break;
      if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temporary folder");
    }
  }
  ~WinTree() {
    const std::string unix = unixPath(root_);
    if (!unix.empty()) {
      std::wstring command = L"rm -rf -- ";
      command.append(wide(unix));
      if (runHost(L"Z:\\bin\\rm", command)) appears(long_(root_), false);
    } else {
      remove(long_(root_));
    }
  }
  WinTree(const WinTree&) = delete;
  WinTree& operator=(const WinTree&) = delete;

  // The root as a program is given it: plain, no long-path prefix.
  const std::wstring& root() const { return root_; }
  std::wstring path(std::string_view relative) const {
    std::wstring out = root_;
    out += L'\\';
    for (wchar_t c : wide(relative)) out += c == L'/' ? L'\\' : c;
    return out;
  }
  static std::wstring long_(const std::wstring& path) { return L"\\\\?\\" + path; }

  void folder(std::string_view relative) const {
    // Most folders are made below one already there: one call, not one a level.
    if (::CreateDirectoryW(long_(path(relative)).c_str(), nullptr) ||
        ::GetLastError() == ERROR_ALREADY_EXISTS) {
      return;
    }
    for (std::size_t slash = 0; slash != std::string_view::npos;) {
      slash = relative.find('/', slash + 1);
      const std::wstring partial = long_(path(relative.substr(0, slash)));
      if (!::CreateDirectoryW(partial.c_str(), nullptr) &&
          ::GetLastError() != ERROR_ALREADY_EXISTS) {
        throw std::runtime_error("CreateDirectoryW failed");
      }
    }
  }
  void file(std::string_view relative, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const {
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string_view::npos) folder(relative.substr(0, slash));
    const HANDLE handle = ::CreateFileW(long_(path(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW failed");
    ::CloseHandle(handle);
  }

  // A symbolic link at relative to target ("/" between names, relative to
  // the link's folder). False when neither the system nor the host could
  // make it; a link to nothing cannot be told from no link under Wine, which
  // lists no such entry, so mustSee is false for those.
  bool link(std::string_view relative, std::string_view target, bool toFolder,
            bool mustSee = true) const {
    const std::wstring at = long_(path(relative));
    std::wstring windowsTarget;
    for (wchar_t c : wide(target)) windowsTarget += c == L'/' ? L'\\' : c;
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (toFolder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (::CreateSymbolicLinkW(at.c_str(), windowsTarget.c_str(), flags) && isLink(at)) return true;
    const std::string unix = unixPath(path(relative));
    if (unix.empty()) return false;
    std::wstring command = L"ln -s -- ";
    command.append(wide(target)).append(L" ").append(wide(unix));
    if (!runHost(L"Z:\\bin\\ln", command)) return false;
    return !mustSee || appears(at, true);
  }

  // A junction at relative to the folder target (relative to the root).
  bool junction(std::string_view relative, std::string_view target) const {
    folder(relative);
    const std::wstring at = long_(path(relative));
    const HANDLE handle =
        ::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + path(target);
    const std::size_t bytes = substitute.size() * sizeof(wchar_t);
    // REPARSE_DATA_BUFFER of a mount point, which MinGW leaves to the DDK.
    std::vector<unsigned char> buffer(8 + 8 + bytes + 2 * sizeof(wchar_t));
    const auto put16 = [&](std::size_t offset, std::size_t value) {
      buffer[offset] = static_cast<unsigned char>(value);
      buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    put16(4, buffer.size() - 8);  // ReparseDataLength
    put16(8, 0);                  // SubstituteNameOffset
    put16(10, bytes);             // SubstituteNameLength
    put16(12, bytes + 2);         // PrintNameOffset
    put16(14, 0);                 // PrintNameLength
    std::memcpy(buffer.data() + 16, substitute.data(), bytes);
    DWORD returned = 0;
    const bool made =
        ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                          static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    ::CloseHandle(handle);
    return made && isLink(at);
  }

  // Removes what is at relative, with everything below it.
  void erase(std::string_view relative) const { remove(long_(path(relative))); }

  // Takes every right to read the folder from everyone; false when the
  // system does not then refuse to list it (Wine does not check rights).
  bool denyReading(std::string_view relative) const {
    std::wstring at = long_(path(relative));
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = FILE_LIST_DIRECTORY | FILE_TRAVERSE | GENERIC_READ;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    wchar_t everyone[] = L"EVERYONE";
    deny.Trustee.ptstrName = everyone;
    PACL acl = nullptr;
    if (::SetEntriesInAclW(1, &deny, nullptr, &acl) != ERROR_SUCCESS) return false;
    const DWORD set = ::SetNamedSecurityInfoW(at.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, acl, nullptr);
    ::LocalFree(acl);
    if (set != ERROR_SUCCESS) return false;
    WIN32_FIND_DATAW data;
    const HANDLE search = ::FindFirstFileW((at + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
      denied_.push_back(at);
      return true;
    }
    ::FindClose(search);
    return false;
  }

 private:
  static bool isLink(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  // Depth first on an explicit list: the trees here are deeper than a test
  // should recurse. Rights taken away are given back first.
  void remove(const std::wstring& top) const {
    for (const std::wstring& folder : denied_) {
      std::wstring at = folder;
      ::SetNamedSecurityInfoW(at.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<std::wstring> folders{top};
    std::vector<std::wstring> emptied;
    while (!folders.empty()) {
      const std::wstring folder = folders.back();
      folders.pop_back();
      emptied.push_back(folder);
      WIN32_FIND_DATAW data;
      const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
      if (search == INVALID_HANDLE_VALUE) continue;
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring at = folder + L"\\" + name;
        ::SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_NORMAL);
        const DWORD attributes = data.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          ::DeleteFileW(at.c_str());
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          ::RemoveDirectoryW(at.c_str());  // the link, not what it leads to
        } else {
          folders.push_back(at);
        }
      } while (::FindNextFileW(search, &data));
      ::FindClose(search);
    }
    for (auto it = emptied.rbegin(); it != emptied.rend(); ++it) ::RemoveDirectoryW(it->c_str());
  }

  std::wstring root_;
  mutable std::vector<std::wstring> denied_;
};

// Records each file as its names from the root joined by "/", and holds
// the walker to the visitor's contract: startAt only on several threads,
// enterFolder and leaveFolder in step. Folders left out go to leftOut, by
// their names from the root with a "/" after each; before runs on every
// file first.
class Recorder final : public TreeVisitor {
 public:
  explicit Recorder(std::multiset<std::string>& files,
                    std::multiset<std::string>* leftOut = nullptr,
                    const std::function<void(std::string_view)>* before = nullptr)
      : files_(files), leftOut_(leftOut), before_(before) {}
  // A task of its own begins: what came before was all left again.
  void startAt(std::span<const std::string_view> names) override {
    EXPECT_EQ(folders_.size(), base_);
    folders_.assign(names.begin(), names.end());
    base_ = folders_.size();
  }
  void enterFolder(std::string_view name) override { folders_.emplace_back(name); }
  void leaveFolder() override {
    ASSERT_GT(folders_.size(), base_);
    folders_.pop_back();
  }
  void file(std::string_view name) override {
    if (before_ != nullptr) (*before_)(name);
    files_.insert(current().append(name));
  }
  void unreadableFolder(std::string_view name) override {
    std::string path = current();
    if (!name.empty()) path.append(name).append("/");
    if (leftOut_ != nullptr) {
      static std::mutex shared;  // the recorders of one walk share leftOut
      const std::lock_guard lock(shared);
      leftOut_->insert(path);
    } else {
      ADD_FAILURE() << "left out: " << path;
    }
  }
  std::size_t depth() const override { return folders_.size() - base_; }

 private:
  std::string current() const {
    std::string path;
    for (const auto& folder : folders_) path.append(folder).append("/");
    return path;
  }

  std::multiset<std::string>& files_;
  std::multiset<std::string>* leftOut_;
  const std::function<void(std::string_view)>* before_;
  std::vector<std::string> folders_;
  std::size_t base_ = 0;
};

// Every file below root, walked on the given number of threads; the folders
// left out go to leftOut (none are expected without it).
std::multiset<std::string> walkedOn(unsigned threads, const std::wstring& root,
                                    bool* opened = nullptr,
                                    std::multiset<std::string>* leftOut = nullptr,
                                    const std::function<void(std::string_view)>* before = nullptr) {
  const auto walker = makeNativeWalker(threads);
  std::vector<std::multiset<std::string>> found(threads);
  std::vector<Recorder> recorders;
  recorders.reserve(threads);
  std::vector<TreeVisitor*> visitors;
  for (auto& files : found) visitors.push_back(&recorders.emplace_back(files, leftOut, before));
  std::atomic<bool> stop{false};
  const bool ok = walker->walk(nativeFromWide(root), {}, visitors, stop);
  if (opened != nullptr) *opened = ok;
  std::multiset<std::string> all;
  for (const auto& files : found) all.insert(files.begin(), files.end());
  return all;
}

// The same on one thread and on several: both must list the same files.
std::multiset<std::string> walked(const std::wstring& root, bool* opened = nullptr) {
  const auto single = walkedOn(1, root, opened);
  EXPECT_EQ(walkedOn(4, root), single);
  return single;
}

using Files = std::multiset<std::string>;

TEST(WindowsWalk, ListsEveryFileHiddenAndSystemIncludedAndNoFolder) {
  WinTree tree;
  tree.file("a.txt");
  tree.file(".dot");
  tree.file("hidden", FILE_ATTRIBUTE_HIDDEN);
  tree.file("system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  tree.file("read-only", FILE_ATTRIBUTE_READONLY);
  tree.file("sub/b.txt");
  tree.folder("hidden-folder");
  tree.file("hidden-folder/c.txt", FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(tree.path("hidden-folder").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  tree.folder("empty/also-empty");

  EXPECT_EQ(walked(tree.root()), (Files{"a.txt", ".dot", "hidden", "system", "read-only",
                                        "sub/b.txt", "hidden-folder/c.txt"}));
}

TEST(WindowsWalk, NamesComeBackAsTheSystemListsThem) {
  WinTree tree;
  const std::wstring names[] = {L"caf\u00e9.txt", L"\u65e5\u672c\u8a9e", L"\U0001F600.txt",
                                L"a b.txt", L"UPPER.TXT"};
  for (const auto& name : names) tree.file(nativeFromWide(name));
  // The oracle: the system's own listing of the folder, through the same
  // conversion the program uses for every native name.
  Files expected;
  WIN32_FIND_DATAW data;
  const HANDLE search = ::FindFirstFileW((tree.root() + L"\\*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (std::wstring_view(data.cFileName) != L"." && std::wstring_view(data.cFileName) != L"..") {
      expected.insert(nativeFromWide(data.cFileName));
    }
  } while (::FindNextFileW(search, &data));
  ::FindClose(search);
  ASSERT_EQ(expected.size(), std::size(names));
  EXPECT_EQ(walked(tree.root()), expected);
}

TEST(WindowsWalk, PathsFarBeyondMaxPath) {
  WinTree tree;
  const std::string name(100, 'n');
  std::string deep;
  Files expected;
  for (int level = 0; level < 12; ++level) {
    deep.append(deep.empty() ? "" : "/").append(name);
    if (level % 4 == 3) {
      tree.file(deep + "/f");
      expected.insert(deep + "/f");
    }
  }
  const std::string longName = std::string(200, 'x') + ".txt";
  tree.file(deep + "/" + longName);
  expected.insert(deep + "/" + longName);
  ASSERT_GT(tree.path(deep).size(), 1200u);
  EXPECT_EQ(walked(tree.root()), expected);
}

// 300 levels: every open under Wine costs in proportion to the path's
// length, so a chain of 300 is walked in 0.55 s and one of 1,000 in 13 s.
TEST(WindowsWalk, DeepChainOnAFixedStack) {
  WinTree tree;
  std::string deep;
  Files expected;
  for (int level = 0; level < 300; ++level) {
    deep.append(deep.empty() ? "d" : "/d");
    tree.folder(deep);
    if (level % 50 == 49) {
      tree.file(deep + "/f");
      expected.insert(deep + "/f");
    }
  }
  EXPECT_EQ(walked(tree.root()), expected);
}

TEST(WindowsWalk, ManyFoldersSpreadOverThreads) {
  WinTree tree;
  Files expected;
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 6; ++b) {
      for (int c = 0; c < 3; ++c) {
        std::string file = "a" + std::to_string(a);
        file.append("/b").append(std::to_string(b)).append("/f").append(std::to_string(c));
        tree.file(file);
        expected.insert(file);
      }
    }
  }
  EXPECT_EQ(walked(tree.root()), expected);
  EXPECT_EQ(walkedOn(2, tree.root()), expected);
}

TEST(WindowsWalk, ChosenFolderInAnyOfItsForms) {
  WinTree tree;
  tree.file("sub/a.txt");
  const Files expected{"a.txt"};
  std::wstring slashes = tree.path("sub");
  for (wchar_t& c : slashes) c = c == L'\\' ? L'/' : c;
  for (const std::wstring& root :
       {tree.path("sub"), tree.path("sub") + L"\\", WinTree::long_(tree.path("sub")), slashes}) {
    bool opened = false;
    EXPECT_EQ(walkedOn(1, root, &opened), expected) << nativeFromWide(root);
    EXPECT_TRUE(opened);
  }
}

TEST(WindowsWalk, AChosenFolderThatCannotBeListedIsReported) {
  WinTree tree;
  tree.file("a-file");
  tree.folder("empty");
  const struct {
    std::wstring root;
    bool opened;
  } cases[] = {
      {tree.path("missing"), false},
      {tree.path("a-file"), false},
      {tree.path("empty"), true},
  };
  for (const auto& c : cases) {
    bool opened = !c.opened;
    EXPECT_EQ(walkedOn(1, c.root, &opened), Files{}) << nativeFromWide(c.root);
    EXPECT_EQ(opened, c.opened) << nativeFromWide(c.root);
  }
}

TEST(WindowsWalk, LinksToFilesAreFilesAndLinksToFoldersAreEnteredUnlessTheyLeadBack) {
  WinTree tree;
  tree.file("dir/in-dir.txt");
  tree.file("plain.txt");
  tree.file("walked/own.txt");
  const struct {
    const char* at;
    const char* target;
    bool toFolder;
  } links[] = {
      {"walked/to-file", "../plain.txt", false},
      {"walked/to-dir", "../dir", true},
      {"walked/to-self", ".", true},
      {"walked/to-walked", "../walked", true},
      {"walked/deeper/to-root", "../..", true},
  };
  for (const auto& l : links) {
    if (std::string_view(l.at).starts_with("walked/deeper/")) tree.folder("walked/deeper");
    if (!tree.link(l.at, l.target, l.toFolder)) {
      GTEST_SKIP() << "this system makes no symbolic links for this process (on Windows they "
                      "need developer mode or the right to make them; under Wine the host's ln)";
    }
  }
  // to-root leads to the walked folder's parent, which is above it, so it
  // is entered; inside it, the way back to the walked folder is not.
  EXPECT_EQ(walked(tree.path("walked")),
            (Files{"own.txt", "to-file", "to-dir/in-dir.txt", "deeper/to-root/plain.txt",
                   "deeper/to-root/dir/in-dir.txt"}));
}

TEST(WindowsWalk, LinksThatLeadNowhereAreFiles) {
  WinTree tree;
  tree.file("own.txt");
  if (!tree.link("gone", "nothing-here", true, false) ||
      !tree.link("loop-a", "loop-b", true, false) || !tree.link("loop-b", "loop-a", true, false)) {
    GTEST_SKIP() << "this system makes no symbolic links for this process";
  }
  if (!exists(WinTree::long_(tree.path("gone")))) {
    GTEST_SKIP() << "the system lists no link that leads nowhere (Wine leaves them out of every "
                    "folder listing), so the walk cannot see them";
  }
  EXPECT_EQ(walked(tree.root()), (Files{"own.txt", "gone", "loop-a", "loop-b"}));
}

TEST(WindowsWalk, JunctionsAreEnteredUnlessTheyLeadBack) {
  WinTree tree;
  tree.file("walked/own.txt");
  tree.file("elsewhere/there.txt");
  if (!tree.junction("walked/to-elsewhere", "elsewhere") ||
      !tree.junction("walked/to-walked", "walked")) {
    GTEST_SKIP() << "this system makes no junctions (Wine has no reparse points)";
  }
  EXPECT_EQ(walked(tree.path("walked")), (Files{"own.txt", "to-elsewhere/there.txt"}));
}

TEST(WindowsWalk, UnreadableFoldersAreSkippedAndTheirSiblingsListed) {
  WinTree tree;
  tree.file("a/readable.txt");
  tree.file("b/secret.txt");
  tree.file("c/readable.txt");
  if (!tree.denyReading("b")) {
    GTEST_SKIP() << "the system still lists a folder nobody may read (Wine keeps no access "
                    "rights on its files)";
  }
  EXPECT_EQ(walked(tree.root()), (Files{"a/readable.txt", "c/readable.txt"}));
}

TEST(WindowsWalk, FoldersGoneOrNoFolderAnyMoreWhenOpenedAreLeftOutAndTold) {
  // A small folder is read whole in one go, so what its file "trigger" does
  // as it is reported, its sub-folders meet when they are opened: handed to
  // idle threads or walked by the one that found them.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WinTree tree;
    tree.file("trigger");
    tree.file("keep/k.txt");
    std::multiset<std::string> expected{"swapped/"};
    for (int k = 0; k < 8; ++k) {
      tree.file("gone-" + std::to_string(k) + "/x.txt");
      expected.insert("gone-" + std::to_string(k) + "/");
    }
    tree.file("swapped/x.txt");
    const std::function<void(std::string_view)> before = [&](std::string_view file) {
      if (file != "trigger") return;
      for (int k = 0; k < 8; ++k) tree.erase("gone-" + std::to_string(k));
      tree.erase("swapped");
      tree.file("swapped");
    };
    std::multiset<std::string> leftOut;
    bool opened = false;
    EXPECT_EQ(walkedOn(threads, tree.root(), &opened, &leftOut, &before),
              (Files{"trigger", "keep/k.txt"}));
    EXPECT_TRUE(opened);
    EXPECT_EQ(leftOut, expected);
  }
}

TEST(WindowsWalk, AFolderWhosePathGrewTooLongIsLeftOutAndTold) {
  // A chain made just within the longest path the system takes (under Wine
  // the host's 4,096 bytes, else 32,767 units), then its top folder renamed
  // to a longer name: the folders near the bottom can no longer be reached.
  WinTree tree;
  const bool underWine = !unixPath(tree.root()).empty();
  const auto length = [&](const std::wstring& path) {
    return underWine ? unixPath(path).size() : WinTree::long_(path).size();
  };
  const std::size_t limit = underWine ? 4096 : 32767;
  const std::string step(200, 's');
  tree.file("t/top.txt");
  std::string chain = "t";
  while (length(tree.path(chain + "/" + step)) + 20 < limit) {
    chain += "/" + step;
    tree.folder(chain);
  }
  tree.file(chain + "/bottom.txt");
  ASSERT_TRUE(::MoveFileW(WinTree::long_(tree.path("t")).c_str(),
                          WinTree::long_(tree.path(std::string(250, 't'))).c_str()));
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::multiset<std::string> leftOut;
    EXPECT_EQ(walkedOn(threads, tree.root(), nullptr, &leftOut),
              (Files{std::string(250, 't') + "/top.txt"}));
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_TRUE((std::string(250, 't') + chain.substr(1) + "/").starts_with(*leftOut.begin()))
        << *leftOut.begin();
  }
}

TEST(WindowsWalk, StopEndsTheWalkAtOnceWithTheFoldersLeft) {
  WinTree tree;
  for (int i = 0; i < 20; ++i) tree.file("sub" + std::to_string(i % 4) + "/f" + std::to_string(i));
  const auto walker = makeNativeWalker(1);

  std::atomic<bool> stop{true};
  Files files;
  Recorder before(files);
  TreeVisitor* visitors[] = {&before};
  EXPECT_TRUE(walker->walk(nativeFromWide(tree.root()), {}, visitors, stop));
  EXPECT_TRUE(files.empty());

  // A stop asked for from inside the walk takes effect at the next entry,
  // and every folder entered is left.
  struct StopAtFirst final : TreeVisitor {
    std::atomic<bool>& stop;
    int files = 0, open = 0;
    explicit StopAtFirst(std::atomic<bool>& s) : stop(s) {}
    void startAt(std::span<const std::string_view>) override {}
    void enterFolder(std::string_view) override { ++open; }
    void leaveFolder() override { --open; }
    void file(std::string_view) override {
      ++files;
      stop = true;
    }
  };
  stop = false;
  StopAtFirst stopping(stop);
  TreeVisitor* stoppingVisitors[] = {&stopping};
  EXPECT_TRUE(walker->walk(nativeFromWide(tree.root()), {}, stoppingVisitors, stop));
  EXPECT_EQ(stopping.files, 1);
  EXPECT_EQ(stopping.open, 0);
}

}  // namespace
}  // namespace treeclip::platform

namespace treeclip::platform {
namespace {

// Each file's facts by its path from the root, "/" between names.
class FactsRecorder final : public TreeVisitor {
 public:
  explicit FactsRecorder(std::map<std::string, FileFacts>& facts) : facts_(facts) {}
  void startAt(std::span<const std::string_view> names) override {
    folders_.assign(names.begin(), names.end());
  }
  void enterFolder(std::string_view name) override { folders_.emplace_back(name); }
  void leaveFolder() override { folders_.pop_back(); }
  void file(std::string_view name) override { ADD_FAILURE() << "no facts for " << name; }
  bool wantsFileFacts() const override { return true; }
  void fileWithFacts(std::string_view name, const FileFacts& facts) override {
    std::string path;
    for (const auto& folder : folders_) path.append(folder).append("/");
    static std::mutex shared;  // the recorders of one walk share facts_
    const std::lock_guard lock(shared);
    facts_[path.append(name)] = facts;
  }

 private:
  std::map<std::string, FileFacts>& facts_;
  std::vector<std::string> folders_;
};

// What GetFileAttributesExW says of path: its size, and its time in whole
// seconds since 1970.
FileFacts attributesOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
  ULARGE_INTEGER time;
  time.LowPart = data.ftLastWriteTime.dwLowDateTime;
  time.HighPart = data.ftLastWriteTime.dwHighDateTime;
  const auto seconds = static_cast<std::int64_t>(time.QuadPart / 10000000ULL) - 11644473600LL;
  return FileFacts{(std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, seconds};
}

void writeFile(const WinTree& tree, std::string_view relative, std::size_t bytes,
               std::uint64_t ticks) {
  tree.file(relative);
  const HANDLE handle = ::CreateFileW(WinTree::long_(tree.path(relative)).c_str(), GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const std::string content(bytes, 'x');
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(handle, content.data(), static_cast<DWORD>(bytes), &written, nullptr));
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &time));
  ::CloseHandle(handle);
}

TEST(WindowsWalk, SizesAndTimesAreWhatTheSystemSaysOfEachFileOnAnyThreads) {
  WinTree tree;
  std::vector<std::string> files;
  for (int k = 0; k < 12; ++k) {
    for (int j = 0; j < 3; ++j) {
      const std::string file = "d" + std::to_string(k) + "/f" + std::to_string(j);
      // Times a second and a half apart from 2020 on: the fraction is dropped.
      writeFile(tree, file, 5 * k + j, 132'223'104'000'000'000ULL + 15'000'000ULL * (3 * k + j));
      files.push_back(file);
    }
  }
  writeFile(tree, "target", 77, 132'223'104'000'000'000ULL);
  const bool linked = tree.link("d0/to-target", "../target", false);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::map<std::string, FileFacts> facts;
    std::vector<FactsRecorder> recorders;
    recorders.reserve(threads);
    std::vector<TreeVisitor*> visitors;
    for (unsigned k = 0; k < threads; ++k) visitors.push_back(&recorders.emplace_back(facts));
    std::atomic<bool> stop{false};
    ASSERT_TRUE(makeNativeWalker(threads)->walk(nativeFromWide(tree.root()), {}, visitors, stop));
    EXPECT_EQ(facts.size(), files.size() + 1 + (linked ? 1 : 0));
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const FileFacts expected = attributesOf(WinTree::long_(tree.path(file)));
      ASSERT_TRUE(expected.known());
      EXPECT_EQ(facts[file].size, expected.size);
      EXPECT_EQ(facts[file].modified, expected.modified);
    }
    if (linked) {
      const FileFacts target = attributesOf(WinTree::long_(tree.path("target")));
      EXPECT_EQ(facts["d0/to-target"].size, 77u);
      EXPECT_EQ(facts["d0/to-target"].modified, target.modified);
    }
  }
  if (!linked) GTEST_SKIP() << "this system makes no symbolic links for this process";
}

}  // namespace
}  // namespace treeclip::platform
