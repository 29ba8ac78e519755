// A temporary folder tree for the tests that exercise the real walk. Made
// fresh per test and removed afterwards, whatever it holds.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace treeclip::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "treeclip-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() {
    // Folders made unreadable by a test must be opened up again to go.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        ::chmod(it->path().c_str(), 0700);
      }
    }
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void folder(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
  }
  void file(const std::string& relative) const {
    const auto full = std::filesystem::path(path(relative));
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full).put('x');
  }
  void link(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), path(relative).c_str()) != 0) {
      throw std::runtime_error("symlink failed: " + relative);
    }
  }

 private:
  std::string root_;
};

}  // namespace treeclip::testing
