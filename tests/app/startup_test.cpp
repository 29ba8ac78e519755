// Start-up of the window program: the program itself started as a child
// without a display (and on Qt's display-less platforms), Qt's Japanese texts
// and the system look of the folder dialog, where it opens, the dialog on
// /proc, and the check for a font that can draw the captions.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/folder_picker.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/style_manager.h"
#include "config_home.h"

using namespace treeclip::app;

extern char** environ;

namespace {

struct Run {
  bool started = false;
  bool finished = false;  // on its own, within the wait
  bool exited = false;    // by exit(), not by a signal
  int code = -1;
  QString err;
};

// The program with the environment less the display variables, plus `set`;
// killed when it has not ended within waitMs. Started by fork and exec rather
// than QProcess, whose vfork-like start the thread sanitizer takes for a fork
// of the test itself.
Run runWindow(const QStringList& args, const QList<QPair<QString, QString>>& set, int waitMs) {
  static const char* const kDropped[] = {
      "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_SESSION_TYPE="};
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const bool dropped = std::any_of(std::begin(kDropped), std::end(kDropped), [e](const char* d) {
      return std::strncmp(*e, d, std::strlen(d)) == 0;
    });
    if (!dropped) envStore.emplace_back(*e);
  }
  for (const auto& [name, value] : set) envStore.push_back((name + u'=' + value).toStdString());
  std::vector<std::string> argStore{TREECLIP_WINDOW_BINARY};
  for (const QString& arg : args) argStore.push_back(arg.toStdString());
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  Run run;
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::dup2(err[1], STDERR_FILENO) < 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  if (pid < 0) {
    ::close(err[0]);
    return run;
  }
  run.started = true;
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  QByteArray said;
  const auto drain = [&] {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(err[0], chunk, sizeof chunk)) > 0) said.append(chunk, n);
  };
  QElapsedTimer waited;
  waited.start();
  int wstatus = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &wstatus, WNOHANG)) == 0 && waited.elapsed() < waitMs) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.finished = ended == pid;
  if (!run.finished) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
  }
  drain();
  ::close(err[0]);
  run.exited = run.finished && WIFEXITED(wstatus);
  run.code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.err = QString::fromLocal8Bit(said);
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
    QVERIFY(installTranslations(*qApp, Language::Japanese));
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
      QVERIFY2(run.exited, c.name);  // no abort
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

  // Within one run the dialog opens where the folder last chosen in it is,
  // with that folder selected, so choosing it again is one press.
  void theFolderDialogOpensAtTheLastChosenFolder() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString chosen = root.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen + QStringLiteral("/inner")));
    QtFolderPicker picker;
    QString openedIn;
    QStringList selected;
    // Each time: note where the dialog opened, then press its button inside
    // `choose`, or on what it selected itself when empty.
    const auto answerWith = [&](const QString& choose) {
      auto* poll = new QTimer(qApp);
      poll->setInterval(10);
      QObject::connect(poll, &QTimer::timeout, poll, [&, poll, choose] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        openedIn = dialog->directory().absolutePath();
        selected = dialog->selectedFiles();
        if (!choose.isEmpty()) dialog->setDirectory(choose);
        // Pressed once the dialog has listed the folder it shows, as a person
        // would: Qt's own lister is left no work to race with.
        const auto* files = dialog->findChild<QFileSystemModel*>();
        const QString in = dialog->directory().absolutePath();
        const bool listed = files != nullptr && QTest::qWaitFor([files, in] {
                              return files->rowCount(files->index(in)) > 0;
                            });
        if (!listed) qWarning("the dialog did not list %s", qPrintable(in));
        static_cast<QDialog*>(dialog)->accept();  // as its button does
      });
      poll->start();
    };
    answerWith(chosen);
    QCOMPARE(picker.pickFolder(nullptr), std::optional<QString>(chosen));
    answerWith(QString());
    QCOMPARE(picker.pickFolder(nullptr), std::optional<QString>(chosen));
    QCOMPARE(openedIn, root.path());
    QCOMPARE(selected, QStringList{chosen});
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
    QVERIFY(line.contains(QStringLiteral("apt-get install fonts-noto-cjk")));
    QVERIFY(!line.contains(u'\n'));
    const QString all =
        missingFontLine(captions, form.font(), [](const QFont&, char32_t) { return true; });
    QVERIFY(all.isEmpty());

    // The installed fonts, as the test machine has them: a Japanese font is
    // there, and the check is not blind to what no font has. The minimal
    // platform (the thread-sanitizer run) has no real font database.
    if (QGuiApplication::platformName() == QStringLiteral("minimal")) return;
    const GlyphCheck installed = installedFonts();
    QVERIFY2(missingFontLine(captions, form.font(), installed).isEmpty(),
             qPrintable(missingFontLine(captions, form.font(), installed)));
    QVERIFY(installed(form.font(), U'検'));
    QVERIFY(!installed(form.font(), char32_t(0x10FFFD)));
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
