#include "app/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace treeclip::app {

ClipboardResult QtClipboard::setText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    return {ClipboardResult::Status::CannotOpen, QStringLiteral("(no clipboard)")};
  }
  // setText replaces every format the clipboard held with this one text.
  clipboard->setText(text, QClipboard::Clipboard);
  return {};
}

}  // namespace treeclip::app
