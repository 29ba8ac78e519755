// RadioGroup: a captioned group of exclusive radio buttons read by index, the
// way the copy command reads its three path-form choices. It is one stop of
// the window's tab order: Tab lands on the selected item (focusItem()), and
// the arrow keys move the selection from item to item, wrapping at either
// end, so focus and selection stay together. Owned by its parent widget; UI
// thread only.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QRadioButton;

namespace treeclip::app {

class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  int itemIndex() const { return buttons_.checkedId(); }
  void setItemIndex(int index);
  QRadioButton* item(int index) const;
  int itemCount() const { return static_cast<int>(buttons_.buttons().size()); }

  // Where Tab into the group lands: the selected item, the first one while
  // none is selected.
  QRadioButton* focusItem() const;

  // Tightens the letter spacing of items whose text would not fit the group's
  // fixed width in the current font (CJK fonts are wider than the layout's
  // own), so that every item reads in full. Called once fonts are set.
  void fitItems();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QButtonGroup buttons_;
};

}  // namespace treeclip::app
