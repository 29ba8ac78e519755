#include "app/desktop.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QList>
#include <QMimeData>
#include <string_view>

namespace treeclip::app {

bool QtDesktopOpener::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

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
