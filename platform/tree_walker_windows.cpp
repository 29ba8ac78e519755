// A plain walker on FindFirstFileExW: depth-first on an explicit stack, one
// thread, every entry that is no folder reported. Links are not looked at
// and the stop flag is checked once per entry.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/tree_walker.h"
#include "platform/wide_windows.h"

namespace treeclip::platform {

namespace {

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  FindHandle(FindHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool isDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

HANDLE openSearch(const std::wstring& folder, WIN32_FIND_DATAW& data) {
  std::wstring pattern = folder;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
}

class PlainWalker final : public TreeWalker {
 public:
  PlainWalker() : TreeWalker(1) {}

  bool walk(const std::string& root, std::span<TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    TreeVisitor& visitor = *visitors[0];
    struct Frame {
      FindHandle search;
      std::wstring path;
      WIN32_FIND_DATAW data;
      bool first = true;
    };
    std::vector<Frame> stack;
    WIN32_FIND_DATAW data;
    std::wstring rootPath = systemPath(root);
    HANDLE first = openSearch(rootPath, data);
    if (first == INVALID_HANDLE_VALUE) return false;
    stack.push_back(Frame{FindHandle(first), std::move(rootPath), data, true});
    std::string name;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (stop.load(std::memory_order_relaxed)) {
        // The visitor's folders are left as they were entered.
        for (std::size_t k = 1; k < stack.size(); ++k) visitor.leaveFolder();
        return true;
      }
      if (!top.first && !::FindNextFileW(top.search.get(), &top.data)) {
        stack.pop_back();
        if (!stack.empty()) visitor.leaveFolder();
        continue;
      }
      top.first = false;
      if (isDots(top.data.cFileName)) continue;
      name = nativeFromWide(top.data.cFileName);
      if (!(top.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        visitor.file(name);
        continue;
      }
      std::wstring child = top.path;
      if (child.back() != L'\\') child += L'\\';
      child += top.data.cFileName;
      HANDLE search = openSearch(child, data);
      if (search == INVALID_HANDLE_VALUE) continue;
      visitor.enterFolder(name);
      stack.push_back(Frame{FindHandle(search), std::move(child), data, true});
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<TreeWalker> makeNativeWalker(unsigned /*threads*/) {
  return std::make_unique<PlainWalker>();
}

}  // namespace treeclip::platform
