#include "app/folder_picker.h"

#include <QDir>
#include <QFileDialog>

namespace treeclip::app {

std::optional<QString> QtFolderPicker::pickFolder(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  dialog.setFilter(QDir::AllDirs | QDir::Drives | QDir::Hidden | QDir::NoDotAndDotDot);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.size() != 1 || chosen.front().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(chosen.front());
}

}  // namespace treeclip::app
