// A temporary folder tree for the tests that exercise the real walk and the
// tools: made fresh per use, traversable by everyone (so that a tool run
// without root's rights still reaches it), and removed afterwards with
// everything below it, whatever it holds: folders made unreadable, and
// chains deeper than any path limit, which std::filesystem cannot remove
// and rm can. Called from the test thread only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace treeclip::testing {

class TempTree {
 public:
  // `what` goes into the folder's name, to tell the trees of one test apart.
  explicit TempTree(const char* what = "tree") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") +
                          "/treeclip-test-" + what + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
  }
  ~TempTree() {
    if (::geteuid() != 0) run({"/bin/chmod", "-R", "u+rwx", "--", root_});
    run({"/bin/rm", "-rf", "--", root_});
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void folder(const std::string& relative) const {
    std::string partial;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
      partial += (partial.empty() ? "" : "/") + part;
      if (::mkdir(path(partial).c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("mkdir failed: " + partial);
      }
    }
  }
  // An empty file, with the folders on its way.
  void file(const std::string& relative) const {
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos) folder(relative.substr(0, slash));
    const int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create failed: " + relative);
    ::close(fd);
  }
  void link(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), path(relative).c_str()) != 0) {
      throw std::runtime_error("symlink failed: " + relative);
    }
  }

 private:
  // The remover's output goes nowhere, so it never lands in the tree.
  static void run(std::vector<std::string> args) {
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0 || err < 0) {
      if (out >= 0) ::close(out);
      if (err >= 0) ::close(err);
      return;
    }
    runChild(std::move(args), out, err);
  }

  std::string root_;
};

}  // namespace treeclip::testing
