// Child processes of a test, the one way the tests start them: a program run
// to its end (runChild, runCaptured; it sorts in the root order, LC_ALL=C) or
// a function of the test run in a forked copy of it (runInChild), each under
// a minute's guard that turns a hang into a failure. How fast a child ends is
// measured in bench/, never here. Test thread only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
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

constexpr std::chrono::seconds kChildGuard{60};

// Reaps the child, killing it first if it is still running at the deadline.
inline ChildExit awaitChild(pid_t pid, std::chrono::steady_clock::time_point deadline,
                            const std::string& what) {
  ChildExit result;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << what << " did not end within " << kChildGuard.count() << " s (hang)";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.exited = WIFEXITED(wstatus);
  result.status = result.exited ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  return result;
}

// A program on PATH, or empty.
inline std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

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
  return awaitChild(pid, std::chrono::steady_clock::now() + kChildGuard, args[0]);
}

// A copy of program in folder (which must be open to everyone) that any
// user may run: the build tree may sit below a folder only its owner can
// enter, and a test that gives up root's rights must still start the tool.
// Made once per folder: a copy just run may still be busy for a moment.
inline std::string reachableCopy(const std::string& program, const std::string& folder) {
  const std::string copy = folder + "/" + std::filesystem::path(program).filename().string();
  std::error_code error;
  if (std::filesystem::exists(copy, error)) return copy;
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

// A program's run with its standard output and error captured.
struct CapturedRun {
  bool exited = false;  // false: killed by a signal, or never ran
  int status = -1;
  std::string out;
  std::string err;
};

// Runs args with its output in folder/stdout and folder/stderr, read back
// when it has ended. outFd, when given, is its standard output instead (out
// then stays empty); it is closed here.
inline CapturedRun runCaptured(std::vector<std::string> args, const std::string& folder,
                               const ChildOptions& options = {}, int outFd = -1) {
  CapturedRun run;
  const std::string outPath = folder + "/stdout";
  const std::string errPath = folder + "/stderr";
  const bool captureOut = outFd < 0;
  if (captureOut) outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (outFd < 0 || errFd < 0) {
    ADD_FAILURE() << "cannot capture the output: " << std::strerror(errno);
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    return run;
  }
  const ChildExit exit = runChild(std::move(args), outFd, errFd, options);
  run.exited = exit.exited;
  run.status = exit.status;
  if (captureOut) run.out = readWhole(outPath);
  run.err = readWhole(errPath);
  return run;
}

// What a function run in a child sent back, and how the child ended.
struct ChildAnswer {
  ChildExit exit;
  std::string bytes;
};

// Runs body in a forked copy of this process (for what must not touch the
// test's own: its user, its descriptor limit) and hands back the bytes it
// returned; the child then ends with status 0, 4 when the pipe broke, 6
// when body threw (a copy of the test must not go on running tests). body
// may end the child itself with another status to say why it could not run. Nothing of the child's
// is released in the parent: it ends with _exit.
template <class Body>
ChildAnswer runInChild(const std::string& what, Body body) {
  ChildAnswer answer;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return answer;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string bytes;
    try {
      bytes = body();
    } catch (...) {
      ::_exit(6);
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(fds[1], rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(4);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return answer;
  }
  // Read as it comes, so a child with much to say never waits on a full pipe.
  const auto deadline = std::chrono::steady_clock::now() + kChildGuard;
  char chunk[65536];
  for (pollfd ready{fds[0], POLLIN, 0}; std::chrono::steady_clock::now() <= deadline;) {
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  answer.exit = awaitChild(pid, deadline, what);
  return answer;
}

}  // namespace treeclip::testing
