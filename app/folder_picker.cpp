#include "app/folder_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "app/file_dialogs.h"

namespace treeclip::app {

std::optional<QString> QtFolderPicker::pickFolder(QWidget* parent) {
  NameOnlyIconProvider icons;  // outlives the dialog, which only points at it
  QFileDialog dialog;
  prepareFileDialog(dialog, parent, icons);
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
