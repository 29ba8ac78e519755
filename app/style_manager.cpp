#include "app/style_manager.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>

namespace treeclip::app {

StyleManager::StyleManager(const QString& resourceDir) {
  QDirIterator files(resourceDir, QDir::Files);
  while (files.hasNext()) {
    QFile file(files.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString sheet = QString::fromUtf8(file.readAll());
    const QString name = declaredName(sheet);
    if (!name.isEmpty()) styles_.append({name, sheet});
  }
}

QString StyleManager::declaredName(const QString& sheet) {
  static const QRegularExpression header(QStringLiteral(R"(^\s*/\*\s*Style:\s*(.*?)\s*\*/)"));
  const QRegularExpressionMatch match = header.match(sheet);
  return match.hasMatch() ? match.captured(1) : QString();
}

const StyleManager::Style* StyleManager::find(const QString& name) const {
  for (const Style& style : styles_) {
    if (style.name.compare(name, Qt::CaseInsensitive) == 0) return &style;
  }
  return nullptr;
}

bool StyleManager::trySetStyle(const QString& name, QWidget& window, QWidget* boxParent) const {
  const Style* style = find(name);
  if (style == nullptr) {
    QMessageBox box(
        QMessageBox::Critical, QCoreApplication::translate("treeclip::app::StyleManager", "エラー"),
        QCoreApplication::translate("treeclip::app::StyleManager", "スタイル '%1' が見つかりません")
            .arg(name),
        QMessageBox::NoButton, boxParent);
    box.setTextFormat(Qt::PlainText);
    box.addButton(QCoreApplication::translate("treeclip::app::StyleManager", "閉じる(&C)"),
                  QMessageBox::RejectRole);
    box.exec();
    return false;
  }
  // Fusion draws every control from the palette and the sheet alone, so the
  // look is the same whatever the desktop's own style is.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(fusion);
  }
  // A whole palette of the style's own, every role derived from its button
  // and window colours, so nothing of a dark desktop's palette shows through
  // where the sheet does not reach (frames, scroll bars, focus marks).
  QPalette palette(QColor(0xdc, 0xe3, 0xea), QColor(0xe6, 0xeb, 0xf0));
  palette.setColor(QPalette::Base, QColor(0xfb, 0xfc, 0xfd));
  palette.setColor(QPalette::AlternateBase, QColor(0xee, 0xf2, 0xf6));
  palette.setColor(QPalette::Highlight, QColor(0x5b, 0x7c, 0x99));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::WindowText, QColor(0x1e, 0x28, 0x32));
  palette.setColor(QPalette::ButtonText, QColor(0x1e, 0x28, 0x32));
  palette.setColor(QPalette::Text, QColor(0x1e, 0x28, 0x32));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8a, 0x96, 0xa3));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8a, 0x96, 0xa3));
  // Every role set, so that each one reaches the window's controls and none
  // is taken from the application's palette.
  for (int group = 0; group < QPalette::NColorGroups; ++group) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto g = static_cast<QPalette::ColorGroup>(group);
      const auto r = static_cast<QPalette::ColorRole>(role);
      palette.setBrush(g, r, palette.brush(g, r));
    }
  }
  window.setPalette(palette);
  window.setStyleSheet(style->sheet);
  return true;
}

}  // namespace treeclip::app
