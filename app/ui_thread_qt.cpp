#include "app/ui_thread_qt.h"

#include <QMetaObject>

namespace treeclip::app {

void QtUiThread::post(std::function<void()> step) {
  QMetaObject::invokeMethod(&context_, std::move(step), Qt::QueuedConnection);
}

}  // namespace treeclip::app
