#include "app/folder_picker.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>
#include <QWindow>

namespace treeclip::app {

namespace {

// Qt's own provider guesses a file's type by reading its first bytes, which
// on /proc blocks for good (/proc/kmsg) and on a slow share blocks for long,
// on the UI thread. Folders and files here get one fixed icon each; names and
// file-system facts are all the dialog reads.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
 public:
  NameOnlyIconProvider()
      : folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
        file_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
        drive_(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon)) {}

  QIcon icon(IconType type) const override {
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
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return drive_;
    return info.isDir() ? folder_ : file_;
  }
  // The base class names a file's type from its contents too, and asks for
  // its words in a context of its own, which Qt's translations of this
  // version do not hold: they hold them in the dialog's context.
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return QApplication::translate("QFileDialog", "Drive");
    if (info.isFile()) return QApplication::translate("QFileDialog", "File");
    if (info.isDir()) return QApplication::translate("QFileDialog", "Folder");
    if (info.isSymLink()) return QApplication::translate("QFileDialog", "Shortcut");
    return QApplication::translate("QFileDialog", "Unknown");
  }

 private:
  QIcon folder_;
  QIcon file_;
  QIcon drive_;
};

}  // namespace

std::optional<QString> QtFolderPicker::pickFolder(QWidget* parent) {
  // The dialog keeps the system's look: it is not the main window's child, so
  // the window's style sheet and palette do not reach it. Modal over the whole
  // application and tied to the window as its transient parent instead.
  NameOnlyIconProvider icons;  // outlives the dialog, which only points at it
  QFileDialog dialog;
  dialog.setWindowModality(Qt::ApplicationModal);
  if (parent != nullptr) {
    dialog.winId();
    if (QWindow* owner = parent->window()->windowHandle()) {
      dialog.windowHandle()->setTransientParent(owner);
    }
  }
  dialog.setIconProvider(&icons);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                    QFileDialog::DontUseCustomDirectoryIcons);
  dialog.setFilter(QDir::AllDirs | QDir::Drives | QDir::Hidden | QDir::NoDotAndDotDot);
  // Where the last chosen folder is, with that folder selected: choosing it
  // again, or one beside it, takes one step.
  if (!lastChosen_.isEmpty() && QFileInfo(lastChosen_).isDir()) {
    const QFileInfo last(lastChosen_);
    dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.size() != 1 || chosen.front().isEmpty()) return std::nullopt;
  lastChosen_ = chosen.front();
  return QDir::toNativeSeparators(chosen.front());
}

}  // namespace treeclip::app
