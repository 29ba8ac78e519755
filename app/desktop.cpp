#include "app/desktop.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <string_view>

namespace treeclip::app {

struct XdgDesktopOpener::Running {
  std::unique_ptr<QProcess> process;
  Done done;
};

XdgDesktopOpener::XdgDesktopOpener() = default;

XdgDesktopOpener::~XdgDesktopOpener() {
  // Quietly: ending a process here must not call back into a window that
  // is going away.
  for (const std::unique_ptr<Running>& run : running_) run->process->disconnect();
}

void XdgDesktopOpener::open(const QUrl& url, Done done) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) {
    done(false);
    return;
  }
  auto run = std::make_unique<Running>();
  run->process = std::make_unique<QProcess>();
  run->done = std::move(done);
  QProcess* process = run->process.get();
  // What the handler writes is the desktop's business, not the window's.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process,
                   [this, process](int code, QProcess::ExitStatus status) {
                     finish(process, status == QProcess::NormalExit && code == 0);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [this, process](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) finish(process, false);
                   });
  running_.push_back(std::move(run));
  process->start(program, {url.toString(QUrl::FullyEncoded)});
}

// Called from the process's own signal: its object is released once that
// signal has returned.
void XdgDesktopOpener::finish(QProcess* process, bool opened) {
  const auto at = std::find_if(running_.begin(), running_.end(), [process](const auto& run) {
    return run->process.get() == process;
  });
  if (at == running_.end()) return;
  std::unique_ptr<Running> run = std::move(*at);
  running_.erase(at);
  run->process->disconnect();
  run->process.release()->deleteLater();
  run->done(opened);
}

QUrl fileUrl(const std::string& native) {
  const QByteArray bytes(native.data(), static_cast<qsizetype>(native.size()));
  QUrl url;
  url.setScheme(QStringLiteral("file"));
  // Percent-encoded, QUrl decodes back what is UTF-8 and keeps the rest as
  // the bytes' escapes; "%" "#" "?" in a name stay parts of the name.
  url.setPath(QString::fromLatin1(bytes.toPercentEncoding("/")), QUrl::TolerantMode);
  return url;
}

std::optional<std::string> droppedItem(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  // The bytes of the path as the file manager encoded them, not
  // toLocalFile()'s text, which would lose a name that is no valid UTF-8.
  const QByteArray path =
      QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

FolderArgument folderArgument(int argc, const char* const* argv) {
  FolderArgument result;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if ((options && arg.size() > 1 && arg.front() == '-') || result.folder || arg.empty()) {
      result.valid = false;
      result.folder.reset();
      return result;
    }
    result.folder = std::string(arg);
  }
  return result;
}

}  // namespace treeclip::app
