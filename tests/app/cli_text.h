// treeclip-cli's text, the oracle of the window's copies; for a test built
// with TREECLIP_CLI_PATH.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <string>
#include <vector>

namespace treeclip::testing {

// The command-line tool's text for a folder given as native bytes. Started
// with fork and exec alone, not QProcess: the thread sanitizer stops a
// child of a threaded program that starts threads of its own before exec.
inline QByteArray cliText(const QByteArray& folder, const QStringList& options) {
  QTemporaryFile out;
  if (!out.open()) return {};
  std::vector<std::string> store{TREECLIP_CLI_PATH};
  for (const QString& option : options) store.push_back(option.toStdString());
  for (const char* fixed : {"--eol", "crlf", "--"}) store.emplace_back(fixed);
  store.push_back(folder.toStdString());
  std::vector<char*> argv;
  for (std::string& arg : store) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(out.handle(), STDOUT_FILENO) < 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = -1;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    qWarning() << "treeclip-cli failed with status" << status;
    return {};
  }
  QFile result(out.fileName());
  return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

}  // namespace treeclip::testing
