#include "app/error_box.h"

#include <QMessageBox>

namespace treeclip::app {

QString withFullStop(const QString& message) {
  return message.endsWith(u'.') ? message : message + u'.';
}

void showErrorBox(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                  withFullStop(message), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace treeclip::app
