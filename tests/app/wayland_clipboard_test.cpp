// The copied text reaches the real Wayland clipboard: the program itself
// (`treeclip FOLDER`) runs on Qt's Wayland platform under Weston, nested in
// Xvfb through Weston's X11 backend, which gives it a seat and so a
// clipboard. B_Clip is pressed from the keyboard as a person presses it,
// through Weston's X window (xdotool); wl-paste, another Wayland client,
// reads the text back, byte for byte treeclip-cli's for the same folder.
// Also what is left of the text once the window is closed.
//
// Every wait is bounded; each test has a Weston of its own, in a runtime
// folder of its own.
#include <fcntl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <utility>

#include "config_home.h"

#if defined(__SANITIZE_THREAD__)
#define TREECLIP_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TREECLIP_UNDER_TSAN 1
#endif
#endif

namespace {

// Weston's output, and so its X window and the Xvfb screen, which it fills:
// the X pointer cannot leave Weston's window.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

QByteArray outputOf(QProcess& process) {
  return process.readAllStandardOutput() + process.readAllStandardError();
}

// Runs a short command to its end; false when it did not end in time.
bool runToEnd(QProcess& process, const QString& program, const QStringList& args, int waitMs) {
  process.start(program, args);
  if (!process.waitForStarted(waitMs)) return false;
  if (process.waitForFinished(waitMs)) return true;
  process.kill();
  process.waitForFinished(waitMs);
  return false;
}

const char kNotUtf8[] = "bad\xff.txt";

// A fixture with what can go wrong on the way through the clipboard:
// non-ASCII names, a space, a TAB (shown as its picture), a name that is not
// valid UTF-8, a hidden file, a sub-folder.
struct Tree {
  QTemporaryDir dir;
  // QTemporaryDir cannot remove a name that is no UTF-8.
  ~Tree() { ::unlink((QFile::encodeName(dir.path()) + '/' + kNotUtf8).constData()); }
};

bool makeTree(const QString& root) {
  const QDir dir(root);
  if (!dir.mkpath(QStringLiteral("サブ")) || !dir.mkpath(QStringLiteral("sub dir"))) return false;
  const QByteArray names[] = {"a.txt",           "B.txt",         ".hidden", "サブ/ファイル.txt",
                              "sub dir/x y.txt", "tab\tname.txt", kNotUtf8};
  // By their bytes: a QString cannot carry the invalid one.
  for (const QByteArray& name : names) {
    const int fd = ::open((QFile::encodeName(root) + '/' + name).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  return true;
}

}  // namespace

class WaylandClipboardTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
#ifdef TREECLIP_UNDER_TSAN
    // The window runs on Qt's Wayland platform, whose event thread the
    // sanitizer cannot follow through an uninstrumented Qt.
    QSKIP("Qt's Wayland platform is not instrumented for the thread sanitizer");
#endif
    for (const char* tool : {"Xvfb", "weston", "wl-paste", "xdotool"}) {
      const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
      if (path.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("%1 is not installed: the Wayland clipboard is not checked")
                             .arg(QString::fromLatin1(tool))));
      }
      tools_[QString::fromLatin1(tool)] = path;
    }
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    if (platforms.entryList({QStringLiteral("libqwayland-*.so")}).isEmpty()) {
      QSKIP("Qt's Wayland platform is not installed: the Wayland clipboard is not checked");
    }
  }

  void init() { startWeston(); }

  void cleanup() {
    for (QProcess* process : {window_.get(), &weston_, &xvfb_}) {
      if (process == nullptr || process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(10000);
      }
    }
    if (QTest::currentTestFailed() && runtime_) {
      qWarning("weston said:\n%s", readFile(QStringLiteral("weston.log")).constData());
      qWarning("the window said, last:\n%s",
               readFile(QStringLiteral("window.log")).right(4000).constData());
    }
  }

  void anotherProcessReadsTheCopiedText() {
    copyFromTheWindow();
    if (QTest::currentTestFailed()) return;
    // The window offers both text types; a reader may ask for either.
    for (const char* type : {"text/plain;charset=utf-8", "text/plain"}) {
      QCOMPARE(paste(QString::fromLatin1(type)), expected_);
    }
  }

  // The window hands its text to no one when it goes: on Wayland what is
  // left is the compositor's to decide. Weston keeps the last text it was
  // given, in the first type offered.
  void textAfterTheWindowCloses() {
    copyFromTheWindow();
    if (QTest::currentTestFailed()) return;

    // The window goes as the end of a desktop session takes it: the
    // compositor sees its client leave as at any close. Not a click on the
    // title bar Qt draws, which a busy Weston can miss by taking the
    // pointer's steps late.
    window_->terminate();
    QVERIFY2(window_->waitForFinished(30000), "the window did not end");

    QCOMPARE(paste(), expected_);
    QCOMPARE(paste(QStringLiteral("text/plain")), expected_);
    QCOMPARE(paste(QStringLiteral("text/plain;charset=utf-8")), QByteArray());
  }

 private:
  // A window searching a fresh fixture, and its copy made from the keyboard
  // and read back: treeclip-cli's text for the same folder, kept in expected_.
  void copyFromTheWindow() {
    tree_ = std::make_unique<Tree>();
    QVERIFY(tree_->dir.isValid());
    QVERIFY(makeTree(tree_->dir.path()));
    expected_ = cliText(tree_->dir.path());
    QVERIFY(!expected_.isEmpty());
    startWindow(tree_->dir.path());
    if (QTest::currentTestFailed()) return;
    QCOMPARE(copyWithTheKeyboard(), expected_);
  }

  QProcessEnvironment baseEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_DEBUG", "XDG_SESSION_TYPE"}) {
      env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    return env;
  }

  // The X display (on a free number, told by Xvfb itself) and Weston on it.
  void startWeston() {
    runtime_ = std::make_unique<QTemporaryDir>();  // mode 0700, as Wayland wants it
    QVERIFY(runtime_->isValid());

    xvfb_.setProgram(tools_.value(QStringLiteral("Xvfb")));
    xvfb_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight)});
    xvfb_.setStandardErrorFile(runtime_->filePath(QStringLiteral("xvfb.log")));
    xvfb_.start();
    QVERIFY(xvfb_.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(xvfb_.canReadLine() || xvfb_.state() != QProcess::Running, 30000);
    const QByteArray number = xvfb_.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), readFile(QStringLiteral("xvfb.log")).constData());
    display_ = QStringLiteral(":") + QString::fromLatin1(number);

    // No panel, so a maximized window starts at the output's top left.
    const QString config = runtime_->filePath(QStringLiteral("weston.ini"));
    QFile ini(config);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[shell]\npanel-position=none\n");
    ini.close();

    QProcessEnvironment env = baseEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    weston_.setProcessEnvironment(env);
    // Logs go to files: a pipe left unread would fill and stop the writer.
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    weston_.setStandardOutputFile(runtime_->filePath(QStringLiteral("weston.log")));
    weston_.start(
        tools_.value(QStringLiteral("weston")),
        {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--config=") + config,
         QStringLiteral("--socket=wayland-test"), QStringLiteral("--idle-time=0"),
         QStringLiteral("--width=%1").arg(kWidth), QStringLiteral("--height=%1").arg(kHeight)});
    QVERIFY(weston_.waitForStarted(10000));
    // The socket comes once the backend's output is up.
    const QString socket = runtime_->filePath(QStringLiteral("wayland-test"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket) || weston_.state() != QProcess::Running, 30000);
    QVERIFY(weston_.state() == QProcess::Running);
  }

  QProcessEnvironment waylandEnvironment() const {
    QProcessEnvironment env = baseEnvironment();
    env.remove(QStringLiteral("DISPLAY"));  // no way back to X11
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
    return env;
  }

  // The window searching `folder`, maximized, so that the places clicked are
  // known; the client's own protocol log tells when Weston has given it the
  // keyboard and the maximized size.
  void startWindow(const QString& folder) {
    window_ = std::make_unique<QProcess>();
    QFile::remove(runtime_->filePath(QStringLiteral("window.log")));
    QProcessEnvironment env = waylandEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    // Qt's Wayland platform leaves objects of its own at exit (the display's
    // proxies, the clipboard's data), some from the plugin it has unloaded
    // by then, so no suppression can name them.
    if (env.contains(QStringLiteral("ASAN_OPTIONS"))) {
      env.insert(QStringLiteral("ASAN_OPTIONS"),
                 env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    }
    window_->setProcessEnvironment(env);
    window_->setStandardErrorFile(runtime_->filePath(QStringLiteral("window.log")));
    window_->start(QStringLiteral(TREECLIP_WINDOW_BINARY), {folder});
    QVERIFY(window_->waitForStarted(10000));
    QVERIFY2(waitForLog(QRegularExpression(QStringLiteral(R"(wl_keyboard@\d+\.enter\()"))),
             "the window never had the keyboard");
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")}));
    QVERIFY2(
        waitForLog(QRegularExpression(
            QStringLiteral(R"(xdg_toplevel@\d+\.configure\(%1, %2,)").arg(kWidth).arg(kHeight))),
        "the window was not maximized");
  }

  bool waitForLog(const QRegularExpression& pattern) {
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && window_->state() == QProcess::Running) {
      if (pattern.match(QString::fromUtf8(readFile(QStringLiteral("window.log")))).hasMatch()) {
        return true;
      }
      QTest::qWait(100);
    }
    return false;
  }

  QByteArray readFile(const QString& name) const {
    QFile file(runtime_->filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // A click into the list, which takes the focus, then Shift+Tab seven
  // times to the copy button, past the search's five choices and the save
  // button, and Return. Again until some
  // text arrives: the copy button stays disabled until the search has
  // completed. Empty when none came.
  QByteArray copyWithTheKeyboard() {
    const QDeadlineTimer deadline(30000);
    QByteArray text;
    while (text.isEmpty() && !deadline.hasExpired()) {
      QStringList keys = pointerAt(kWidth / 2, kHeight * 3 / 4)
                         << QStringLiteral("click") << QStringLiteral("1")
                         << QStringLiteral("sleep") << QStringLiteral("0.1")
                         << QStringLiteral("key");
      for (int i = 0; i < 7; ++i) keys << QStringLiteral("shift+Tab");
      keys << QStringLiteral("Return");
      if (!xdotool(keys)) return {};
      text = paste();
      if (text.isEmpty()) QTest::qWait(200);
    }
    return text;
  }

  // Weston's X11 backend moves its pointer by the X pointer's steps, from
  // where its own pointer was: a long step to the top left pins it to the
  // output's corner, and the next step places it at (x, y).
  static QStringList pointerAt(int x, int y) {
    const std::pair<int, int> steps[] = {{kWidth - 1, kHeight - 1}, {0, 0}, {x, y}};
    QStringList args;
    for (const auto& [toX, toY] : steps) {
      args << QStringLiteral("mousemove") << QString::number(toX) << QString::number(toY)
           << QStringLiteral("sleep") << QStringLiteral("0.05");
    }
    return args;
  }

  bool xdotool(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = baseEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    process.setProcessEnvironment(env);
    if (!runToEnd(process, tools_.value(QStringLiteral("xdotool")), args, 10000)) return false;
    return process.exitCode() == 0;
  }

  // What another Wayland client reads from the clipboard, as `type` or as
  // the text type wl-paste picks; empty when nothing is there.
  QByteArray paste(const QString& type = {}) {
    QStringList args{QStringLiteral("--no-newline")};
    if (!type.isEmpty()) args << QStringLiteral("--type") << type;
    QProcess process;
    process.setProcessEnvironment(waylandEnvironment());
    if (!runToEnd(process, tools_.value(QStringLiteral("wl-paste")), args, 10000)) return {};
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
  }

  static QByteArray cliText(const QString& folder) {
    QProcess cli;
    if (!runToEnd(cli, QStringLiteral(TREECLIP_CLI_PATH),
                  {QStringLiteral("--eol"), QStringLiteral("crlf"), folder}, 30000) ||
        cli.exitCode() != 0) {
      qWarning("treeclip-cli: %s", outputOf(cli).constData());
      return {};
    }
    return cli.readAllStandardOutput();
  }

  QHash<QString, QString> tools_;
  std::unique_ptr<QTemporaryDir> runtime_;
  QProcess xvfb_;
  QProcess weston_;
  QString display_;
  std::unique_ptr<QProcess> window_;
  std::unique_ptr<Tree> tree_;
  QByteArray expected_;
};

QTEST_GUILESS_MAIN(WaylandClipboardTest)
#include "wayland_clipboard_test.moc"
