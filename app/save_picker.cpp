/*
 * Runs the modal save dialog and turns its answer into a path and an encoding. A name's position
 * in kTypeNames carries the encoding both ways: it picks the filter shown first, and is looked up
 * again once the user accepts.
 */
#include "app/save_picker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <array>

#include "app/file_dialogs.h"

namespace treeclip::app {

namespace {

// In the window's context: the Win32 window's string table holds the same
// texts under the same names.
constexpr std::array<const char*, 4> kTypeNames{
    QT_TRANSLATE_NOOP("treeclip::app::TForm1", "UTF-8 (*.txt)"),
    QT_TRANSLATE_NOOP("treeclip::app::TForm1", "UTF-8 BOM 付き (*.txt)"),
    QT_TRANSLATE_NOOP("treeclip::app::TForm1", "UTF-16 LE BOM 付き (*.txt)"),
    QT_TRANSLATE_NOOP("treeclip::app::TForm1", "Shift_JIS (*.txt)"),
};
// Checks the length only: two names swapped would still compile, and files would be saved in the
// wrong encoding.
static_assert(kTypeNames.size() == static_cast<std::size_t>(exporter::TextEncoding::Cp932) + 1);

}  // namespace

QStringList saveTypeNames() {
  QStringList names;
  for (const char* name : kTypeNames) {
    // Translated on each call, so the names follow the translators installed at that moment.
    names << QCoreApplication::translate("treeclip::app::TForm1", name);
  }
  return names;
}

std::optional<SaveChoice> QtSavePicker::pickSaveFile(QWidget* parent, const SaveStart& start) {
  NameOnlyIconProvider icons;  // outlives the dialog, which only points at it
  QFileDialog dialog;
  prepareFileDialog(dialog, parent, icons);
  // Replaces the whole option set, and comes before the other properties because they act on the
  // dialog implementation chosen here.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList types = saveTypeNames();
  dialog.setNameFilters(types);
  dialog.selectNameFilter(types.at(static_cast<qsizetype>(start.encoding)));
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setDirectory(start.folder);
  dialog.selectFile(start.fileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.size() != 1 || chosen.front().isEmpty()) return std::nullopt;
  // Exact text match against the list given to the dialog: the second name gives 1, and -1 leaves
  // the Utf8 default.
  const qsizetype type = types.indexOf(dialog.selectedNameFilter());
  SaveChoice choice;
  choice.path = QDir::toNativeSeparators(chosen.front());
  if (type >= 0) choice.encoding = static_cast<exporter::TextEncoding>(type);
  return choice;
}

}  // namespace treeclip::app
