// Running a program to its end from a test: its standard output and error
// go to the descriptors given, it sorts in the root order (LC_ALL=C), and a
// minute's guard turns a hang into a failure. How fast a program ends is
// measured in bench/, never here.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace treeclip::testing {

struct ChildOptions {
  std::string cwd;             // empty: the test's own
  bool asNobody = false;       // give up root's rights first (where there are any)
  rlim_t descriptorLimit = 0;  // 0: the test's own
};

struct ChildExit {
  bool exited = false;  // false: killed by a signal, or never ran
  int status = -1;      // exit status, or minus the signal
};

// A sanitizer's options without its suppressions file: the file covers
// libraries the children never load, and a child that runs as nobody may not
// be able to read it (the runtime would then refuse to start).
inline std::string withoutSuppressions(const std::string& variable) {
  const std::size_t equals = variable.find('=');
  if (equals == std::string::npos || variable.find("SAN_OPTIONS") == std::string::npos ||
      variable.find("SAN_OPTIONS") > equals) {
    return variable;
  }
  std::string kept = variable.substr(0, equals + 1);
  std::size_t pos = equals + 1;
  bool first = true;
  while (pos <= variable.size()) {
    const std::size_t colon = std::min(variable.find(':', pos), variable.size());
    const std::string option = variable.substr(pos, colon - pos);
    if (!option.empty() && option.rfind("suppressions=", 0) != 0) {
      if (!first) kept += ':';
      kept += option;
      first = false;
    }
    pos = colon + 1;
  }
  return kept;
}

// Closes outFd and errFd in the caller once the child has them.
inline ChildExit runChild(std::vector<std::string> args, int outFd, int errFd,
                          const ChildOptions& options = {}) {
  ChildExit result;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore{"LC_ALL=C"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) envStore.push_back(withoutSuppressions(*e));
  }
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const rlimit limit{options.descriptorLimit, options.descriptorLimit};

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0) ::_exit(126);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.descriptorLimit != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    if (options.asNobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outFd);
  ::close(errFd);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << args[0] << " did not end within 60 s (hang)";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.exited = WIFEXITED(wstatus);
  result.status = result.exited ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  return result;
}

// A copy of program in folder (which must be open to everyone) that any
// user may run: the build tree may sit below a folder only its owner can
// enter, and a test that gives up root's rights must still start the tool.
inline std::string reachableCopy(const std::string& program, const std::string& folder) {
  const std::string copy = folder + "/" + std::filesystem::path(program).filename().string();
  std::error_code error;
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) ADD_FAILURE() << "cannot copy " << program << ": " << error.message();
  ::chmod(copy.c_str(), 0755);
  return copy;
}

inline std::string readWhole(const std::string& path) {
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace treeclip::testing
