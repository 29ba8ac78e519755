/*
 * Supplies what the file dialogs have in common: an icon provider that answers from three icons
 * fetched once from the application style, and a setup step that ties a dialog to its owner
 * window.
 */
#include "app/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>
#include <QWindow>

namespace treeclip::app {

NameOnlyIconProvider::NameOnlyIconProvider()
    : folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      file_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      drive_(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon)) {}

QIcon NameOnlyIconProvider::icon(IconType type) const {
  switch (type) {
    case Computer:
    case Drive:
      return drive_;
    case File:
      return file_;
    default:
      return folder_;
  }
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
  // A root is a directory too, so it has to be tested first.
  if (info.isRoot()) return drive_;
  return info.isDir() ? folder_ : file_;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
  if (info.isRoot()) return QApplication::translate("QFileDialog", "Drive");
  // isFile() and isDir() follow links, so a link to a folder gives "Folder"; broken links and
  // links to special files get as far as isSymLink().
  if (info.isFile()) return QApplication::translate("QFileDialog", "File");
  if (info.isDir()) return QApplication::translate("QFileDialog", "Folder");
  if (info.isSymLink()) return QApplication::translate("QFileDialog", "Shortcut");
  return QApplication::translate("QFileDialog", "Unknown");
}

void prepareFileDialog(QFileDialog& dialog, QWidget* parent, NameOnlyIconProvider& icons) {
  dialog.setWindowModality(Qt::ApplicationModal);
  if (parent != nullptr) {
    // winId() makes the native window; until then windowHandle() is null and could not take a
    // parent.
    dialog.winId();
    if (QWindow* owner = parent->window()->windowHandle()) {
      dialog.windowHandle()->setTransientParent(owner);
    }
  }
  dialog.setIconProvider(&icons);
}

}  // namespace treeclip::app
