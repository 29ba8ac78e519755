// StyleManager: the program's visual styles. A style is a Qt style sheet in
// the program's resources whose first comment names it ("/* Style: NAME */");
// the manager registers every style resource under that name and finds the
// one asked for regardless of letter case.
//
// Used once at start-up, on the UI thread, before the main window is shown.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace treeclip::app {

class StyleManager {
 public:
  struct Style {
    QString name;
    QString sheet;
  };

  // Registers every style file under resourceDir (":/styles" holds the
  // program's own).
  explicit StyleManager(const QString& resourceDir = QStringLiteral(":/styles"));

  const QList<Style>& styles() const { return styles_; }
  const Style* find(const QString& name) const;

  // Applies the named style to `window` and the controls inside it (its
  // palette and style sheet); the application as a whole takes only the
  // Fusion style the sheet is drawn on, so the dialogs opened from the window
  // keep the system's look. When none matches, shows the style error box and
  // leaves the system's own look; returns false then.
  bool trySetStyle(const QString& name, QWidget& window, QWidget* boxParent = nullptr) const;

  // The name a style file declares, or empty text when it declares none.
  static QString declaredName(const QString& sheet);

 private:
  QList<Style> styles_;
};

}  // namespace treeclip::app
