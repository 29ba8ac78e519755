// The window when a search runs out of memory: a copy of this test runs one
// search in a child process under a lowered address-space limit, with a
// walker that lists files until the list has taken all the room there is,
// and tells on its standard output what it showed. From outside, the test
// checks that the child ended normally (no abort, no uncaught exception),
// that the error box came with its text, and that rows were shown, all of
// those found where the view had room for them.
#include <sched.h>
#include <sys/resource.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QThreadPool>
#include <chrono>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "app/result_list_view.h"
#include "fakes.h"
#include "platform/tree_walker.h"
#include "tests/core/sanitizer_support.h"

using treeclip::app::TForm1;
using namespace treeclip::testing;

namespace {

// The child's part is chosen by this variable: the address space it may use
// beyond what it holds once the window is up, in MiB.
constexpr const char* kHeadroomVariable = "TREECLIP_TEST_MEMORY_HEADROOM_MIB";

// Folders of a hundred files each, until the list has no room left: the
// walk then fails, as a real one does, with the list holding the memory.
class FillingWalker final : public treeclip::platform::TreeWalker {
 public:
  bool walk(const std::string&, const treeclip::platform::HeldFolder&,
            std::span<treeclip::platform::TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    treeclip::platform::TreeVisitor& visitor = *visitors.front();
    char folder[32];
    char file[48];
    for (unsigned long k = 0; !stop; ++k) {
      std::snprintf(folder, sizeof folder, "folder-%08lu", k);
      visitor.enterFolder(folder);
      for (int f = 0; f < 100; ++f) {
        std::snprintf(file, sizeof file, "a-file-name-of-some-length-%03d.txt", f);
        visitor.file(file);
      }
      visitor.leaveFolder();
    }
    return true;
  }
};

// One search under the limit; prints "box", its text, the rows shown, the
// entries of the list and the state, one a line, once the limit is lifted.
int runChild(std::size_t headroomMiB) {
  // Qt's thread pools (its own painting's too) start threads as work comes
  // and wait for good on one that cannot start under the limit. On one core
  // each pool holds one thread, and the warming below starts them all
  // before the limit.
  cpu_set_t cores;
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (!CPU_ISSET(core, &cores)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      ::sched_setaffinity(0, sizeof one, &one);
      break;
    }
  }
  int argc = 1;
  char name[] = "memory_limit_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  FakePicker picker;
  picker.answers.push_back(QDir::tempPath());
  FillingWalker walker;
  treeclip::scan::TFileThread::Services worker;
  worker.walker = &walker;
  TForm1 form(windowServices(picker, nullptr, worker));
  // Qt paints with pooled threads, and waits for good for one it cannot
  // start: all of them are started now and kept, so none need starting
  // under the limit.
  QThreadPool& pool = *QThreadPool::globalInstance();
  pool.setExpiryTimeout(-1);
  std::latch allStarted(pool.maxThreadCount());
  for (int k = 0; k < pool.maxThreadCount(); ++k) {
    pool.start([&allStarted] { allStarted.arrive_and_wait(); });
  }
  pool.waitForDone();
  // Qt's raster painting fills large areas on threads of a pool of its own
  // and waits for good when one cannot start: a large fill before the limit
  // starts them all, and they outlive the test.
  QImage warm(2048, 2048, QImage::Format_ARGB32_Premultiplied);
  for (int round = 0; round < 3; ++round) {
    QPainter painter(&warm);
    painter.fillRect(warm.rect(), QColor(round * 60, 90, 120, 200));
  }
  form.show();
  QCoreApplication::processEvents();
  BoxSeen box;
  answerNextBox(box);

  rlimit original{};
  ::getrlimit(RLIMIT_AS, &original);
  rlimit lowered = original;
  lowered.rlim_cur = addressSpaceInUse() + (headroomMiB << 20);
  if (::setrlimit(RLIMIT_AS, &lowered) != 0) return 3;
  form.B_SelectFolderClick();
  // The box is answered inside the handler, so idle with no worker means
  // the search and its box are over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  while (form.searchState() != TForm1::Idle || form.hasWorker()) {
    if (std::chrono::steady_clock::now() > deadline) return 5;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QCoreApplication::processEvents();
  ::setrlimit(RLIMIT_AS, &original);

  std::printf("box %d\n%s\nrows %d\nlist %zu\nstatus %s\n", box.shown ? 1 : 0,
              qUtf8Printable(box.text), form.ListView1->rowCount(), form.resultList().count(),
              qUtf8Printable(form.StatusBar1->currentMessage()));
  std::fflush(stdout);
  return 0;
}

}  // namespace

class MemoryLimitTest : public QObject {
  Q_OBJECT
 private slots:
  void outOfMemoryShowsTheBoxAndTheRows_data() {
    QTest::addColumn<int>("headroomMiB");
    // Where the list runs out differs with the room: the names' blocks, the
    // entries' array doubling, the folders.
    for (const int mib : {48, 96, 160}) QTest::newRow(qPrintable(QString::number(mib))) << mib;
  }
  void outOfMemoryShowsTheBoxAndTheRows() {
    if (!kAddressSpaceLimitWorks) QSKIP("address-space limits do not apply under a sanitizer");
    QFETCH(int, headroomMiB);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHeadroomVariable), QString::number(headroomMiB));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(err));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("box 1"));
    QCOMPARE(lines[1], QStringLiteral("メモリが不足したため、検索を最後まで行えませんでした."));
    const qulonglong rows = lines[2].section(u' ', 1).toULongLong();
    const qulonglong found = lines[3].section(u' ', 1).toULongLong();
    // Every row found where the view had room for them; never none.
    QVERIFY2(rows > 0 && rows <= found, qPrintable(lines.join(u"; ")));
    QCOMPARE(lines[4], QStringLiteral("status 検索完了：%1ファイル").arg(found));
  }
};

int main(int argc, char** argv) {
  const QByteArray headroom = qgetenv(kHeadroomVariable);
  if (!headroom.isEmpty()) return runChild(headroom.toULongLong());
  QCoreApplication app(argc, argv);
  MemoryLimitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "memory_limit_test.moc"
