// The folder picker behind a small interface, so tests answer it with a path
// or a cancel. UI thread only; owned by whoever creates the window.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace treeclip::app {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Modal. The chosen folder's path in native form (with or without a
  // trailing separator), or nothing when the user cancels.
  virtual std::optional<QString> pickFolder(QWidget* parent) = 0;
};

// Qt's folder dialog: folders only, links not resolved, hidden folders shown;
// the title is the dialog's own, and so is the first start folder; after
// that it opens where the folder last chosen in it is, that folder selected.
// It keeps the system's look (none of the window's style), speaks the
// window's language throughout (its type column too), and never reads a
// file's contents, so no folder can hang it.
class QtFolderPicker : public FolderPicker {
 public:
  std::optional<QString> pickFolder(QWidget* parent) override;

 private:
  QString lastChosen_;  // as the dialog gave it; empty before the first choice
};

}  // namespace treeclip::app
