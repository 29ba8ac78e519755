// RadioGroup: a captioned group of exclusive radio buttons read by index, the
// way the copy command reads its three path-form choices. Owned by its parent
// widget; UI thread only.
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

  // Tightens the letter spacing of items whose text would not fit the group's
  // fixed width in the current font (CJK fonts are wider than the layout's
  // own), so that every item reads in full. Called once fonts are set.
  void fitItems();

 private:
  QButtonGroup buttons_;
};

}  // namespace treeclip::app
