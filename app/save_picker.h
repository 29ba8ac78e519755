// The save dialog behind a small interface, so tests answer it with a path
// and a type, or a cancel. The window keeps what the dialog should start
// with; the dialog only asks. UI thread only; owned by whoever creates the
// window.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "export/encoded_text.h"

class QWidget;

namespace treeclip::app {

// Where the dialog opens, the name it offers and the type it has chosen.
struct SaveStart {
  QString folder;
  QString fileName;
  exporter::TextEncoding encoding = exporter::TextEncoding::Utf8;
};

// The file the user chose, in native form, and the encoding its type names.
struct SaveChoice {
  QString path;
  exporter::TextEncoding encoding = exporter::TextEncoding::Utf8;
};

class SavePicker {
 public:
  virtual ~SavePicker() = default;
  // Modal. Nothing when the user cancels.
  virtual std::optional<SaveChoice> pickSaveFile(QWidget* parent, const SaveStart& start) = 0;
};

// The dialog's file types in the window's language, in the order of
// exporter::TextEncoding: the type chosen is the encoding.
QStringList saveTypeNames();

// Qt's own save dialog (never the desktop's, so it speaks the window's
// language as the folder dialog does), in the system's look: the file types
// of saveTypeNames(), ".txt" added to a name typed without a suffix, and a
// question before an existing file is replaced.
class QtSavePicker : public SavePicker {
 public:
  std::optional<SaveChoice> pickSaveFile(QWidget* parent, const SaveStart& start) override;
};

}  // namespace treeclip::app
