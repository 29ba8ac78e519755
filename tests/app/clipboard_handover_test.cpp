// The copied text outlives the window on X11 when a clipboard manager runs:
// under Xvfb, the test's own manager (clipboard_manager) owns
// CLIPBOARD_MANAGER; a window in a child process searches, copies and is
// closed as a person closes it; afterwards xclip still reads the text. With
// no manager, the text goes with the window.
//
// Under ctest the test starts itself again under `xvfb-run -a`; the child
// that copies is this program again, in the "copier" role.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/clipboard_handover.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "fakes.h"

#if defined(__SANITIZE_THREAD__)
#define TREECLIP_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TREECLIP_UNDER_TSAN 1
#endif
#endif

namespace {

const char kRole[] = "TREECLIP_HANDOVER_ROLE";
const char kTree[] = "TREECLIP_HANDOVER_TREE";
const char kUnderXvfb[] = "TREECLIP_HANDOVER_UNDER_XVFB";

// The copier: started as the program starts, its window searches the tree,
// copies with the initial selections and is closed; then, as at the end of
// the program's main(), the clipboard is handed over and the application
// object goes.
int copyAndClose(int argc, char** argv) {
  const std::unique_ptr<QApplication> app = treeclip::app::startApplication(argc, argv);
  treeclip::testing::FakePicker picker;
  picker.answers.push_back(qEnvironmentVariable(kTree));
  treeclip::app::WindowServices services;
  services.picker = &picker;
  treeclip::app::TForm1 form(services);
  form.show();
  QTimer::singleShot(0, &form, [&] {
    QTest::mouseClick(form.B_SelectFolder, Qt::LeftButton);
    const bool found = QTest::qWaitFor(
        [&] { return form.StatusBar1->currentMessage().startsWith(u"検索完了"); }, 30000);
    if (!found) {
      std::fprintf(stderr, "copier: the search did not complete\n");
      QCoreApplication::exit(2);
      return;
    }
    QTest::mouseClick(form.B_Clip, Qt::LeftButton);
    if (form.StatusBar1->currentMessage() != QStringLiteral("クリップボードにコピーしました")) {
      std::fprintf(stderr, "copier: the copy was not confirmed\n");
      QCoreApplication::exit(3);
      return;
    }
    std::printf("copied\n");
    std::fflush(stdout);
    form.close();
  });
  const int status = QApplication::exec();
  treeclip::app::handClipboardToManager();
  return status;
}

}  // namespace

class ClipboardHandoverTest : public QObject {
  Q_OBJECT
 private slots:
  void textOutlivesTheWindow_data() {
    QTest::addColumn<bool>("managerRuns");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<int>("nameLength");
    if (qEnvironmentVariableIsEmpty(kUnderXvfb)) {
      // Outside Xvfb the one row starts this test again under it.
      QTest::newRow("under Xvfb") << false << 0 << 0;
      return;
    }
    QTest::newRow("a manager takes the text") << true << 3 << 8;
    // About 17 MB, more than one X request holds: Qt itself would send it at
    // exit in one piece or not at all, so the handover must send it in
    // pieces while the event loop still runs.
    QTest::newRow("a manager takes a text larger than one X request") << true << 70000 << 250;
    QTest::newRow("no manager: the text goes with the window") << false << 3 << 8;
  }

  void textOutlivesTheWindow() {
    if (qEnvironmentVariableIsEmpty(kUnderXvfb)) {
      runUnderXvfb();
      return;
    }
    QFETCH(bool, managerRuns);
    QFETCH(int, fileCount);
    QFETCH(int, nameLength);

    // Names that sort as they are numbered, so the copied text is known
    // without the program's own rules.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QByteArray expected;
    for (int i = 0; i < fileCount; ++i) {
      QString name = QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'));
      name = name.leftJustified(nameLength - 4, u'x') + QStringLiteral(".txt");
      QVERIFY(QFile(tree.filePath(name)).open(QIODevice::WriteOnly));
      expected += "/\t" + name.toUtf8() + "\r\n";
    }

    // The manager also writes what it saved here, since it serves xclip
    // only texts that fit one X request.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString savedPath = scratch.filePath(QStringLiteral("saved"));
    QProcess manager;
    if (managerRuns) {
      manager.start(QStringLiteral(TREECLIP_CLIPBOARD_MANAGER), {savedPath});
      QVERIFY(manager.waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(manager.canReadLine() || manager.state() != QProcess::Running,
                               10000);
      QCOMPARE(manager.readLine(), QByteArray("ready\n"));
    }

    QProcess copier;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), QStringLiteral("copier"));
    env.insert(QString::fromLatin1(kTree), tree.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    copier.setProcessEnvironment(env);
    copier.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(copier.waitForStarted());
    QVERIFY(copier.waitForFinished(60000));
    const QByteArray said = copier.readAllStandardError();
    QCOMPARE(copier.exitStatus(), QProcess::NormalExit);
    QVERIFY2(copier.exitCode() == 0, said.constData());
    QCOMPARE(copier.readAllStandardOutput(), QByteArray("copied\n"));
    // Qt's word for a manager that did not take the text in time.
    QVERIFY2(!said.contains("clipboard manager"), said.constData());

    if (managerRuns) {
      QFile saved(savedPath);
      QVERIFY(saved.open(QIODevice::ReadOnly));
      const QByteArray text = saved.readAll();
      QCOMPARE(text.size(), expected.size());
      QVERIFY(text == expected);
      if (expected.size() > 16 * 1024 * 1024) {
        manager.kill();
        QVERIFY(manager.waitForFinished(10000));
        return;
      }
    }

    // The window is gone: whatever xclip reads now, the manager serves.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    QVERIFY(xclip.waitForStarted());
    QVERIFY(xclip.waitForFinished(10000));
    const QByteArray text = xclip.readAllStandardOutput();
    if (managerRuns) {
      QCOMPARE(xclip.exitCode(), 0);
      QCOMPARE(text.size(), expected.size());
      QVERIFY(text == expected);
      manager.kill();
      QVERIFY(manager.waitForFinished(10000));
      QVERIFY(manager.readAllStandardError().contains("saved "));
    } else {
      QVERIFY(xclip.exitCode() != 0);
      QVERIFY(text.isEmpty());
    }
  }

 private:
  void runUnderXvfb() {
#ifdef TREECLIP_UNDER_TSAN
    // The copier runs on Qt's xcb platform, whose event thread the sanitizer
    // cannot follow through an uninstrumented Qt and libxcb: it reports their
    // own hand-overs as races.
    QSKIP("Qt's xcb platform is not instrumented for the thread sanitizer");
#endif
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xvfbRun.isEmpty() || xclip.isEmpty()) {
      QSKIP("xvfb-run or xclip is not installed: the clipboard's handover is not checked");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kUnderXvfb), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("textOutlivesTheWindow")});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
      qWarning("%s", output.constData());
    }
    QCOMPARE(child.exitCode(), 0);
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariable(kRole) == QStringLiteral("copier")) return copyAndClose(argc, argv);
  QApplication app(argc, argv);
  ClipboardHandoverTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "clipboard_handover_test.moc"
