// treeclip: start-up of the window. Reads no arguments, environment or
// settings of its own; Qt's platform options are Qt's, and the language is the
// system's as Qt reads it.
#include <QApplication>
#include <QLocale>
#include <cstdio>

#include "app/clipboard_handover.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/style_manager.h"

int main(int argc, char** argv) {
  const std::unique_ptr<QApplication> app = treeclip::app::startApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("treeclip"));
  // Wayland desktops find the window's desktop entry, and so its icon and
  // name, by this id.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.treeclip.Treeclip"));
  treeclip::app::installTranslations(
      *app, treeclip::app::windowLanguage(QLocale::system().uiLanguages()));
  // A top-level Qt window has its own taskbar button: the main window is on
  // the taskbar with nothing more to ask for.
  treeclip::app::TForm1 Form1;
  // The style's error box, when there is one, still comes before the window.
  treeclip::app::StyleManager styles;
  styles.trySetStyle(QStringLiteral("Aqua Light Slate"), Form1);
  const QString noFont = treeclip::app::missingFontLine(
      treeclip::app::captionsOf(Form1), Form1.font(), treeclip::app::installedFonts());
  if (!noFont.isEmpty()) std::fprintf(stderr, "%s\n", noFont.toLocal8Bit().constData());
  Form1.show();
  const int status = QApplication::exec();
  treeclip::app::handClipboardToManager();
  return status;
}
