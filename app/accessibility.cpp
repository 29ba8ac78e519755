/*
 * Gives Qt its accessible interfaces through one factory function that picks by class name.
 * Whether the indicator is busy is stored nowhere here: state() asks the widget at each query, and
 * announceBusy only signals a change.
 */
#include "app/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "app/activity_indicator.h"
#include "app/main_window.h"

namespace treeclip::app {

namespace {

class IndicatorInterface final : public QAccessibleWidget {
 public:
  explicit IndicatorInterface(ActivityIndicator* indicator)
      : QAccessibleWidget(indicator, QAccessible::Animation) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = static_cast<const ActivityIndicator*>(widget())->isAnimating();
    return state;
  }
};

QAccessibleInterface* windowInterface(const QString& key, QObject* object) {
  if (key == QLatin1String(TForm1::staticMetaObject.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  if (key == QLatin1String(ActivityIndicator::staticMetaObject.className())) {
    return new IndicatorInterface(static_cast<ActivityIndicator*>(object));
  }
  // Null says this factory has nothing for the class, so Qt goes on looking elsewhere.
  return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(windowInterface);
}

void announceBusy(ActivityIndicator& indicator) {
  QAccessible::State changed;
  // A set bit means that busy has changed, not that it is now true, so one event serves both start
  // and stop.
  changed.busy = true;
  QAccessibleStateChangeEvent event(&indicator, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace treeclip::app
