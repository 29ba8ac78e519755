#include "app/radio_group.h"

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
  }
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
