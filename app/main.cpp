// treeclip: start-up of the window. Qt's platform options are Qt's; what
// is left of the command line is at most one FOLDER, searched at once as if
// it had been picked (a desktop entry's "Exec=treeclip %f"). Reads no
// environment or settings of its own; the language is the system's as Qt
// reads it.
#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/clipboard_handover.h"
#include "app/desktop.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/style_manager.h"
#include "platform/allocator.h"

int main(int argc, char** argv) {
  treeclip::platform::keepLargeBlocksApart();
  const std::unique_ptr<QApplication> app = treeclip::app::startApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("treeclip"));
  // Wayland desktops find the window's desktop entry, and so its icon and
  // name, by this id.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.treeclip.Treeclip"));
  treeclip::app::installTranslations(
      *app, treeclip::app::windowLanguage(QLocale::system().uiLanguages()));
  // QApplication has taken its own options out of argv by now.
  const treeclip::app::FolderArgument argument = treeclip::app::folderArgument(argc, argv);
  if (!argument.valid) {
    std::fprintf(
        stderr, "%s\n",
        QCoreApplication::translate("main", "使い方: treeclip [Qt のオプション] [フォルダ]")
            .toLocal8Bit()
            .constData());
    return 2;
  }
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
  // Once the window is up, so an error box has the window under it.
  if (argument.folder) {
    QTimer::singleShot(0, &Form1,
                       [&Form1, folder = *argument.folder] { Form1.searchFolder(folder); });
  }
  const int status = QApplication::exec();
  treeclip::app::handClipboardToManager();
  return status;
}
