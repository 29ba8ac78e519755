// Start-up of the window program: the program itself started as a child
// without a display (and on Qt's display-less platforms), Qt's Japanese texts
// and the system look of the folder dialog, the dialog on /proc, and the
// check for a font that can draw the captions.
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "app/folder_picker.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/style_manager.h"

using namespace treeclip::app;

namespace {

struct Run {
  bool started = false;
  bool finished = false;  // on its own, within the wait
  QProcess::ExitStatus status = QProcess::CrashExit;
  int code = -1;
  QString err;
};

// The program with the environment less the display variables, plus `set`.
Run runWindow(const QStringList& args, const QList<QPair<QString, QString>>& set, int waitMs) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
    env.remove(QString::fromLatin1(name));
  }
  for (const auto& [name, value] : set) env.insert(name, value);
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QStringLiteral(TREECLIP_WINDOW_BINARY), args);
  Run run;
  run.started = child.waitForStarted(10000);
  run.finished = child.waitForFinished(waitMs);
  if (!run.finished) {
    child.kill();
    child.waitForFinished(10000);
  }
  run.status = child.exitStatus();
  run.code = child.exitCode();
  run.err = QString::fromLocal8Bit(child.readAllStandardError());
  return run;
}

// Calls `inspect` on the folder dialog once it is the modal window, then
// closes it; returns what the picker returned and how long it was open.
std::optional<QString> withOpenDialog(const std::function<void(QFileDialog&)>& inspect,
                                      QWidget* parent, bool* inspected) {
  *inspected = false;
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect, inspected] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    inspect(*dialog);
    *inspected = true;
    dialog->reject();
  });
  poll->start();
  QtFolderPicker picker;
  return picker.pickFolder(parent);
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The dialog remembers the last folder in Qt's settings: keep the test's
    // visit of /proc out of the user's.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(installQtTranslations(*qApp));
  }

  void withoutADisplayItSaysWhatIsMissingInOneLineAndExitsWithOne() {
    struct Case {
      const char* name;
      QList<QPair<QString, QString>> env;
      QString says;
    };
    const Case cases[] = {
        {"no display set", {}, QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")},
        {"a display that is not there",
         {{QStringLiteral("DISPLAY"), QStringLiteral(":9471")}},
         QStringLiteral("the display DISPLAY=:9471 cannot be opened")},
        {"no such platform plugin",
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform")}},
         QStringLiteral("no usable Qt platform plugin for 'nosuchplatform'")},
    };
    for (const Case& c : cases) {
      const Run run = runWindow({}, c.env, 30000);
      QVERIFY2(run.started && run.finished, c.name);
      QVERIFY2(run.status == QProcess::NormalExit, c.name);  // no abort
      QCOMPARE(run.code, 1);
      const QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
      QVERIFY2(lines.size() == 1, qPrintable(QStringLiteral("%1: %2").arg(c.name, run.err)));
      QVERIFY2(lines.front().contains(c.says), qPrintable(run.err));
      QVERIFY2(lines.front().endsWith(QStringLiteral("xvfb-run -a treeclip")), qPrintable(run.err));
    }
  }

  void qtsOwnPlatformsWithoutADisplayStillStart() {
    struct Case {
      const char* name;
      QStringList args;
      QList<QPair<QString, QString>> env;
    };
    const Case cases[] = {
        {"offscreen by variable",
         {},
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}},
        {"minimal by option", {QStringLiteral("-platform"), QStringLiteral("minimal")}, {}},
    };
    for (const Case& c : cases) {
      const Run run = runWindow(c.args, c.env, 1500);
      QVERIFY2(run.started, c.name);
      QVERIFY2(!run.finished, qPrintable(QStringLiteral("%1: %2").arg(c.name, run.err)));
      QVERIFY2(!run.err.contains(QStringLiteral("treeclip:")), qPrintable(run.err));
    }
  }

  void theFolderDialogSpeaksJapaneseAndKeepsTheSystemLook() {
    QWidget window;
    window.setObjectName(QStringLiteral("Form1"));
    StyleManager styles;
    QVERIFY(styles.trySetStyle(QStringLiteral("Aqua Light Slate"), window));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList buttons;
    QString title;
    bool ours = false;
    bool ourColours = false;
    bool inspected = false;
    const auto answer = withOpenDialog(
        [&](QFileDialog& dialog) {
          title = dialog.windowTitle();
          for (auto* box : dialog.findChildren<QDialogButtonBox*>()) {
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
          }
          for (QWidget* w = &dialog; w != nullptr; w = w->parentWidget()) {
            ours = ours || !w->styleSheet().isEmpty();
          }
          for (QWidget* child : dialog.findChildren<QWidget*>()) {
            ours = ours || child->testAttribute(Qt::WA_StyleSheet);
          }
          ourColours = dialog.palette().color(QPalette::Window) == QColor(0xe6, 0xeb, 0xf0);
        },
        &window, &inspected);
    QVERIFY(inspected);
    QVERIFY(!answer.has_value());
    QCOMPARE(buttons.size(), 2);
    for (const QString& text : buttons + QStringList{title}) {
      // Japanese: kana or kanji in every text, none of Qt's English ones.
      QVERIFY2(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3040; }),
               qPrintable(text));
    }
    QVERIFY(!ours);
    QVERIFY(qApp->styleSheet().isEmpty());
    QVERIFY(!ourColours);
    // The window itself has the style.
    QCOMPARE(window.palette().color(QPalette::Window), QColor(0xe6, 0xeb, 0xf0));
  }

  // Opened on /proc as root, Qt's own icon provider reads /proc/kmsg and the
  // dialog never comes back.
  void theFolderDialogOnProcComesBack() {
    if (geteuid() != 0) qInfo("not root: /proc/kmsg cannot be opened, so this cannot hang");
    bool inspected = false;
    int shown = 0;
    QElapsedTimer open;
    const auto answer = withOpenDialog(
        [&](QFileDialog& dialog) {
          open.start();
          dialog.setDirectory(QStringLiteral("/proc"));
          // Let it list /proc and draw its rows with their icons and types.
          QTest::qWait(1500);
          dialog.repaint();
          if (auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"))) {
            shown = list->model()->rowCount(list->rootIndex());
            list->repaint();
          }
          if (auto* tree = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"))) {
            tree->repaint();
          }
        },
        nullptr, &inspected);
    QVERIFY(inspected);
    QVERIFY(!answer.has_value());
    QVERIFY2(shown > 10, qPrintable(QString::number(shown)));  // it did list /proc
  }

  void aMissingJapaneseFontIsReportedOnceNamingThePackage() {
    TForm1 form;
    const QString captions = captionsOf(form);
    QVERIFY(captions.contains(QStringLiteral("指定フォルダのファイル一覧を作成する")));
    QVERIFY(captions.contains(form.B_SelectFolder->text()));

    int asked = 0;
    const GlyphCheck latinOnly = [&asked](const QFont&, char32_t c) {
      ++asked;
      return c < 0x3000;
    };
    const QString line = missingFontLine(captions, form.font(), latinOnly);
    QVERIFY(line.contains(QStringLiteral("apt-get install fonts-ipafont-gothic")));
    QVERIFY(!line.contains(u'\n'));
    const QString all =
        missingFontLine(captions, form.font(), [](const QFont&, char32_t) { return true; });
    QVERIFY(all.isEmpty());

    // The installed fonts, as the test machine has them: a Japanese font is
    // there, and the check is not blind to what no font has.
    const GlyphCheck installed = installedFonts();
    QVERIFY2(missingFontLine(captions, form.font(), installed).isEmpty(),
             qPrintable(missingFontLine(captions, form.font(), installed)));
    QVERIFY(installed(form.font(), U'検'));
    QVERIFY(!installed(form.font(), char32_t(0x10FFFD)));
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
