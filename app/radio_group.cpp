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
    const int excess = button->sizeHint().width() - room;
    const auto letters = static_cast<int>(button->text().size());
    if (excess <= 0 || letters == 0) continue;
    // Never more than a pixel a letter: beyond that a text stops reading well.
    const qreal tighten = std::min(1.0, (excess + 1.0) / letters);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -tighten);
    button->setFont(font);
  }
}

QRadioButton* RadioGroup::item(int index) const {
  return static_cast<QRadioButton*>(buttons_.button(index));
}

}  // namespace treeclip::app
