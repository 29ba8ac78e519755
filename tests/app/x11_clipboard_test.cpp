// The copied text reaches the real X11 clipboard: another process reads it
// back with xclip. Under ctest (offscreen) the test starts itself again
// under `xvfb-run -a` on the xcb platform, where the work is done.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "fakes.h"

using treeclip::app::TForm1;

// Runs in one of two processes, told apart by the platform name. Away from xcb, the slot just
// starts this executable again under a virtual X server and takes the child's exit code as its
// result. On xcb it builds a small tree, has the window search and copy it, and compares what
// xclip prints with the expected text.
class X11ClipboardTest : public QObject {
  Q_OBJECT
 private slots:
  void anotherProcessReadsTheCopiedText() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
      runUnderXvfb();
      return;
    }
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(QDir(tree.path()).mkdir(QStringLiteral("サブ")));
    // The temporary QFile closes at the end of the statement, leaving an empty file behind.
    QVERIFY(QFile(tree.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly));
    QVERIFY(QFile(tree.filePath(QStringLiteral("サブ/ファイル.txt"))).open(QIODevice::WriteOnly));

    treeclip::testing::FakePicker picker;
    picker.answers.push_back(tree.path());
    treeclip::app::WindowServices services;
    services.picker = &picker;
    TForm1 form(services);
    form.show();
    form.B_SelectFolder->click();
    // The search must have ended before the copy is clicked, so this keeps handling events until
    // the final count appears.
    QTRY_COMPARE(form.StatusBar1->currentMessage(), QStringLiteral("検索完了：2ファイル"));
    form.B_Clip->click();
    // Compared without waiting: the message must already be there when click() returns.
    QCOMPARE(form.StatusBar1->currentMessage(), QStringLiteral("クリップボードにコピーしました"));

    // Asynchronous, so this process keeps serving the selection meanwhile.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    QVERIFY(xclip.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000);
    QCOMPARE(xclip.exitCode(), 0);
    // Each line is the folder relative to the chosen one, a tab, the name and CRLF; files directly
    // in the chosen folder get "/".
    QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()),
             QStringLiteral("/\ta.txt\r\n/サブ/\tファイル.txt\r\n"));
  }

 private:
  // A failed check or a skip in here leaves just this helper, so the caller has to return straight
  // after it.
  void runUnderXvfb() {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xvfbRun.isEmpty() || xclip.isEmpty()) {
      QSKIP("xvfb-run or xclip is not installed: the X11 clipboard is not checked");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Naming the slot limits the child to that one test function.
    child.start(xvfbRun, {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("anotherProcessReadsTheCopiedText")});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // Printed before the comparison below, which would return on a mismatch and lose the child's
    // own report.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
      qWarning("%s", output.constData());
    }
    QCOMPARE(child.exitCode(), 0);
  }
};

QTEST_MAIN(X11ClipboardTest)
#include "x11_clipboard_test.moc"
