#include "app/button_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace treeclip::app {

namespace {

class ReturnPresses final : public QObject {
 public:
  explicit ReturnPresses(QAbstractButton* button) : QObject(button), button_(button) {}

 protected:
  // The press clicks at once, on the key going down. A held key repeats
  // nothing, as a held Space does not: one search is not started and
  // stopped again by the repeat.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != button_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!key->isAutoRepeat() && button_->isEnabled()) button_->click();
    return true;
  }

 private:
  QAbstractButton* button_;
};

}  // namespace

void pressOnReturn(QAbstractButton* button) {
  button->installEventFilter(new ReturnPresses(button));
}

}  // namespace treeclip::app
