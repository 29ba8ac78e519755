#include "app/radio_group.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace treeclip::app {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 2, 1, 2);  // room for the longest item at 11 px
  layout->setSpacing(0);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    buttons_.addButton(button, i);
    layout->addWidget(button);
    button->installEventFilter(this);
  }
}

QRadioButton* RadioGroup::focusItem() const {
  const int index = itemIndex();
  return item(index >= 0 ? index : 0);
}

// Qt moves among grouped buttons by their position on screen and stops at
// the ends; a group is stepped through in item order here, round the ends,
// Up and Left backwards, Down and Right forwards.
bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QGroupBox::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  int step = 0;
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      step = -1;
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      step = 1;
      break;
    default:
      return false;
  }
  const int count = itemCount();
  const int from = buttons_.id(qobject_cast<QAbstractButton*>(watched));
  if (count == 0 || from < 0) return false;
  const int to = (from + step + count) % count;
  setItemIndex(to);
  item(to)->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

void RadioGroup::setItemIndex(int index) {
  if (QAbstractButton* button = buttons_.button(index)) button->setChecked(true);
}

void RadioGroup::fitItems() {
  const int room = contentsRect().width() - layout()->contentsMargins().left() -
                   layout()->contentsMargins().right();
  for (QAbstractButton* button : buttons_.buttons()) {
    QFont font = button->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    button->setFont(font);
    // A quarter pixel a letter at a time, never more than a pixel and a half:
    // CJK glyphs carry that much of their own side bearing, Latin ones less.
    for (qreal tighten = 0.25; button->sizeHint().width() > room && tighten <= 1.5;
         tighten += 0.25) {
      font.setLetterSpacing(QFont::AbsoluteSpacing, -tighten);
      button->setFont(font);
    }
  }
}

QRadioButton* RadioGroup::item(int index) const {
  return static_cast<QRadioButton*>(buttons_.button(index));
}

}  // namespace treeclip::app
