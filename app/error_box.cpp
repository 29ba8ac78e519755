/*
 * Shows a message in a modal critical box and turns running out of memory into a false return.
 */
#include "app/error_box.h"

#include <QMessageBox>
#include <new>

namespace treeclip::app {

QString withFullStop(const QString& message) {
  return message.endsWith(u'.') ? message : message + u'.';
}

bool showErrorBox(QWidget* parent, const QString& message) {
  try {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                    withFullStop(message), QMessageBox::Ok, parent);
    // Keeps Qt from reading a message that contains angle brackets as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace treeclip::app
