// treeclip: start-up of the window. Reads no arguments, environment or
// settings of its own; Qt's platform options are Qt's.
#include <QApplication>

#include "app/main_window.h"
#include "app/style_manager.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("treeclip"));
  // A top-level Qt window has its own taskbar button: the main window is on
  // the taskbar with nothing more to ask for.
  treeclip::app::StyleManager styles;
  styles.trySetStyle(QStringLiteral("Aqua Light Slate"));
  treeclip::app::TForm1 Form1;
  Form1.show();
  return app.exec();
}
