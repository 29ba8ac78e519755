// What the window's file dialogs share: Qt's own dialog, modal over the whole
// application, tied to the window as its transient parent but not its child
// (so the window's style sheet and palette do not reach it and it keeps the
// system's look), and icons that never read a file's contents. UI thread
// only.
#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>

class QFileDialog;
class QWidget;

namespace treeclip::app {

// Qt's own provider guesses a file's type by reading its first bytes, which
// on /proc blocks for good (/proc/kmsg) and on a slow share blocks for long,
// on the UI thread. Folders and files here get one fixed icon each; names and
// file-system facts are all a dialog reads.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
 public:
  NameOnlyIconProvider();
  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;
  // The base class names a file's type from its contents too, and asks for
  // its words in a context of its own, which Qt's translations of this
  // version do not hold: they hold them in the dialog's context.
  QString type(const QFileInfo& info) const override;

 private:
  QIcon folder_;
  QIcon file_;
  QIcon drive_;
};

// Makes dialog modal over the application, parent's window its transient
// parent, and icons (which must outlive it) its icon provider.
void prepareFileDialog(QFileDialog& dialog, QWidget* parent, NameOnlyIconProvider& icons);

}  // namespace treeclip::app
