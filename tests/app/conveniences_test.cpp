// What the window offers beyond its controls, on the real window: a folder
// given as the command line gives it, a folder dropped from a file manager,
// the live count of files found and the search's duration, the list's
// context menu and the desktop's opener. The fixtures
// are small trees; a gated walker holds the worker inside the walk where a
// test must act while it searches.
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/desktop.h"
#include "app/main_window.h"
#include "app/result_list_view.h"
#include "fakes.h"
#include "platform/tree_walker.h"
#include "scan/result_list.h"
#include "scan/walk.h"

using treeclip::app::TForm1;
using treeclip::app::WindowServices;
using namespace treeclip::testing;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Answers as the desktop does, once the window is back in its event loop.
class FakeOpener final : public treeclip::app::DesktopOpener {
 public:
  void open(const QUrl& url, Done done) override {
    urls.push_back(url);
    QTimer::singleShot(0, qApp, [done = std::move(done), opens = succeeds] { done(opens); });
  }
  std::vector<QUrl> urls;
  bool succeeds = true;
};

const QString kSearching = QStringLiteral("検索中");

QString status(const TForm1& form) { return form.StatusBar1->currentMessage(); }

QString countText(std::size_t count) {
  return QStringLiteral("%1 ファイル").arg(QLocale().toString(static_cast<qulonglong>(count)));
}

std::string bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool touch(const std::string& path) { return static_cast<bool>(std::ofstream(path)); }

// Runs `act` on the next popup menu once it is open, then lets it go.
void onNextMenu(std::function<void(QMenu*)> act) {
  auto* poll = new QTimer(qApp);
  poll->setObjectName(QStringLiteral("menuPoll"));
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(menu);
  });
  poll->start();
}

QAction* actionNamed(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Clicks the menu's item as a person would; records what it offered.
struct MenuSeen {
  bool shown = false;
  QStringList enabled;
};
void clickInNextMenu(const QString& text, MenuSeen& seen) {
  onNextMenu([text, &seen](QMenu* menu) {
    seen.shown = true;
    for (QAction* action : menu->actions()) {
      if (action->isEnabled()) seen.enabled << action->text();
    }
    QAction* action = actionNamed(menu, text);
    if (action == nullptr || !action->isEnabled()) {
      menu->close();
      return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  });
}

// Reports `perFolder` files in each of `folders` folders, then holds the
// walk until it is released.
class FoldersThenHold final : public treeclip::platform::TreeWalker {
 public:
  FoldersThenHold(int folders, int perFolder) : folders_(folders), perFolder_(perFolder) {}

  bool walk(const std::string&, const treeclip::platform::HeldFolder&,
            std::span<treeclip::platform::TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    treeclip::platform::TreeVisitor& visitor = *visitors.front();
    for (int d = 0; d < folders_; ++d) {
      visitor.enterFolder(std::string("d").append(std::to_string(d)));
      for (int i = 0; i < perFolder_; ++i) visitor.file(std::string("f").append(std::to_string(i)));
      visitor.leaveFolder();
    }
    entered = true;
    while (!released && !stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};

 private:
  int folders_;
  int perFolder_;
};

QMimeData* urlsData(const QList<QUrl>& urls) {
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

}  // namespace

class ConveniencesTest : public QObject {
  Q_OBJECT

  FakePicker picker;
  FakeClipboard clipboard;
  FakeOpener opener;

  // A window with the fake opener, or with its own when realOpener is set.
  std::unique_ptr<TForm1> makeForm(treeclip::scan::TFileThread::Services worker = {},
                                   bool realOpener = false) {
    WindowServices services = windowServices(picker, &clipboard, std::move(worker));
    if (!realOpener) services.opener = &opener;
    auto form = std::make_unique<TForm1>(std::move(services));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("the window was not exposed");
    return form;
  }

  // a.txt, "b c#1.txt" and sub/d.txt; a name whose bytes are no UTF-8 is
  // added by the test that needs one.
  QTemporaryDir tree;
  QString file;  // a plain file of the tree

  void searchAndWait(TForm1& form, const QString& folder) {
    picker.answers.push_back(folder);
    QTest::mouseClick(form.B_SelectFolder, Qt::LeftButton);
    QTRY_COMPARE(form.searchState(), TForm1::Idle);
    QTRY_VERIFY(!form.hasWorker());
  }

 private slots:
  void initTestCase() {
    QVERIFY(tree.isValid());
    QVERIFY(QDir(tree.path()).mkdir(QStringLiteral("sub")));
    file = tree.filePath(QStringLiteral("a.txt"));
    for (const QString& name :
         {QStringLiteral("a.txt"), QStringLiteral("b c#1.txt"), QStringLiteral("sub/d.txt")}) {
      QVERIFY(touch(bytes(tree.filePath(name))));
    }
  }

  // A poll a failed test left waiting must not act on the next test's menu.
  void cleanup() {
    for (QTimer* poll : qApp->findChildren<QTimer*>(QStringLiteral("menuPoll"))) delete poll;
  }

  void init() {
    picker = FakePicker();
    clipboard = FakeClipboard();
    opener = FakeOpener();
  }

  void folderArgumentsAreAtMostOneFolder() {
    struct Case {
      std::vector<const char*> args;  // after Qt has taken its own
      bool valid;
      const char* folder;  // null: none
    };
    const Case cases[] = {
        {{}, true, nullptr},          {{"/tmp"}, true, "/tmp"},     {{"rel/dir"}, true, "rel/dir"},
        {{"-"}, true, "-"},           {{"--", "-x"}, true, "-x"},   {{"--"}, true, nullptr},
        {{"a", "b"}, false, nullptr}, {{"--help"}, false, nullptr}, {{"-x", "a"}, false, nullptr},
        {{""}, false, nullptr},
    };
    for (const Case& c : cases) {
      std::vector<const char*> argv{"treeclip"};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const auto got = treeclip::app::folderArgument(static_cast<int>(argv.size()), argv.data());
      QCOMPARE(got.valid, c.valid);
      QCOMPARE(got.folder.has_value(), c.folder != nullptr);
      if (c.folder != nullptr) QCOMPARE(*got.folder, std::string(c.folder));
    }
  }

  // The program itself: Qt's options are Qt's, a second folder is refused
  // before any window opens.
  void programRefusesTwoFolders() {
    if (kThreadSanitizer) QSKIP("the thread sanitizer cannot start a process from threads");
    QProcess program;
    program.start(
        QStringLiteral(TREECLIP_WINDOW_BINARY),
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), tree.path(), tree.path()});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(QString::fromLocal8Bit(program.readAllStandardError()).contains(u"treeclip"));
  }

  // A relative FOLDER means the same folder, and the same root, as the
  // picker's answer for it.
  void folderArgumentSearchesAsIfPicked() {
    auto picked = makeForm();
    searchAndWait(*picked, tree.path());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tree.path() + QStringLiteral("/sub")));
    auto given = makeForm();
    given->searchFolder("../sub/..");
    QCOMPARE(given->searchState(), TForm1::Searching);
    QCOMPARE(status(*given), kSearching);
    QTRY_COMPARE(given->searchState(), TForm1::Idle);
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(given->fullPath(), picked->fullPath());
    QCOMPARE(given->parentFullPath(), picked->parentFullPath());
    QCOMPARE(status(*given), status(*picked));
    QCOMPARE(given->resultList().count(), std::size_t{3});
    QCOMPARE(given->ListView1->rowCount(), 3);
    QCOMPARE(picker.calls, 1);
  }

  void notAFolderShowsTheErrorBoxAndStaysIdle() {
    struct Case {
      QString path;
      QString message;
    };
    const QString missing = tree.filePath(QStringLiteral("gone"));
    // A name longer than the file system takes cannot even be looked for.
    const QString tooLong = tree.filePath(QString(300, u'n'));
    const Case cases[] = {
        {missing, QStringLiteral("フォルダ %1 が見つかりません.").arg(missing)},
        {file, QStringLiteral("%1 はフォルダではありません.").arg(file)},
        // Below a file there is no folder to find either.
        {file + QStringLiteral("/x"), QStringLiteral("フォルダ %1/x が見つかりません.").arg(file)},
        {tooLong,
         QStringLiteral("フォルダ %1 を開けません: %2.")
             .arg(tooLong, QString::fromLocal8Bit(std::generic_category().message(ENAMETOOLONG)))},
    };
    for (const Case& c : cases) {
      auto form = makeForm();
      BoxSeen box;
      answerNextBox(box);
      form->searchFolder(bytes(c.path));
      QVERIFY(isErrorBox(box, c.message));
      QCOMPARE(form->searchState(), TForm1::Idle);
      QVERIFY(!form->hasWorker());
      QCOMPARE(status(*form), QString());
      QCOMPARE(form->fullPath(), QString());
    }
  }

  // Drag-enter, drag-move and drop, as Qt hands a file manager's drag to
  // the window: one local folder is taken, as a copy (never a move, which
  // would have the file manager delete it); anything else is refused at
  // every step, and dropping it starts nothing.
  void droppedFolderIsSearched() {
    struct Case {
      const char* what;
      QList<QUrl> urls;
      Qt::DropActions offered;
      Qt::DropAction taken;  // IgnoreAction: refused
    };
    const QUrl folder = QUrl::fromLocalFile(tree.path());
    const QUrl sub = QUrl::fromLocalFile(tree.filePath(QStringLiteral("sub")));
    const Case cases[] = {
        {"a folder", {folder}, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {"a folder, link only", {folder}, Qt::LinkAction, Qt::LinkAction},
        {"a folder, move only", {folder}, Qt::MoveAction, Qt::IgnoreAction},
        {"a file", {QUrl::fromLocalFile(file)}, Qt::CopyAction, Qt::IgnoreAction},
        {"two folders", {folder, sub}, Qt::CopyAction, Qt::IgnoreAction},
        {"a missing folder",
         {QUrl::fromLocalFile(tree.filePath(QStringLiteral("gone")))},
         Qt::CopyAction,
         Qt::IgnoreAction},
        {"a web address",
         {QUrl(QStringLiteral("https://example.org/"))},
         Qt::CopyAction,
         Qt::IgnoreAction},
        {"no address", {}, Qt::CopyAction, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
      auto form = makeForm();
      const std::unique_ptr<QMimeData> data(urlsData(c.urls));
      const QPoint at = form->ListView1->geometry().center();
      const bool takes = c.taken != Qt::IgnoreAction;
      QDragEnterEvent enter(at, c.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &enter);
      QVERIFY2(enter.isAccepted() == takes, c.what);
      QVERIFY2(enter.dropAction() == c.taken, c.what);
      QDragMoveEvent move(at + QPoint(5, 5), c.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &move);
      QVERIFY2(move.isAccepted() == takes, c.what);
      // A refused move is told by the event left unaccepted.
      if (takes) QVERIFY2(move.dropAction() == c.taken, c.what);
      QDropEvent drop(QPointF(at), c.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &drop);
      QVERIFY2(drop.isAccepted() == takes, c.what);
      if (takes) {
        QTRY_COMPARE(form->searchState(), TForm1::Searching);
        QTRY_COMPARE(form->searchState(), TForm1::Idle);
        QCOMPARE(form->fullPath(), QDir::toNativeSeparators(tree.path()) + u'/');
        QCOMPARE(form->ListView1->rowCount(), 3);
      } else {
        QTest::qWait(20);
        QVERIFY2(form->searchState() == TForm1::Idle, c.what);
        QVERIFY2(!form->hasWorker(), c.what);
        QVERIFY2(form->fullPath().isEmpty(), c.what);
      }
      QCOMPARE(picker.calls, 0);
    }
  }

  // While a search runs, even a folder is refused: the drop starts no
  // second search.
  void dropWhileSearchingIsRefused() {
    GatedWalker walker(2);
    treeclip::scan::TFileThread::Services worker;
    worker.walker = &walker;
    auto form = makeForm(worker);
    picker.answers.push_back(tree.filePath(QStringLiteral("sub")));
    QTest::mouseClick(form->B_SelectFolder, Qt::LeftButton);
    QTRY_VERIFY(walker.entered.load());
    const std::unique_ptr<QMimeData> data(urlsData({QUrl::fromLocalFile(tree.path())}));
    const QPoint at = form->ListView1->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QVERIFY(!enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::IgnoreAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    QVERIFY(!drop.isAccepted());
    walker.released = true;
    QTRY_COMPARE(form->searchState(), TForm1::Idle);
    QTest::qWait(20);
    QCOMPARE(form->searchState(), TForm1::Idle);
    QCOMPARE(form->fullPath(),
             QDir::toNativeSeparators(tree.filePath(QStringLiteral("sub"))) + u'/');
  }

  // The right end of the status bar: the live count while the walk is held,
  // with the status text left as it is; once the search has completed, how
  // long it took from the start to the end, by the test's own clock, and
  // not the count again, which the status text gives. A new search starts
  // counting again from 0.
  void statusBarsRightEndCountsThenTimes() {
    FoldersThenHold walker(3, 500);
    treeclip::scan::TFileThread::Services worker;
    worker.walker = &walker;
    auto form = makeForm(worker);
    QCOMPARE(form->L_FoundCount->text(), QString());
    QVERIFY(form->L_Elapsed->isHidden());
    QVERIFY(form->StatusBar1->isAncestorOf(form->L_FoundCount));
    QVERIFY(form->L_FoundCount->geometry().right() > form->StatusBar1->width() / 2);
    picker.answers.push_back(tree.path());
    QElapsedTimer outside;
    outside.start();
    QTest::mouseClick(form->B_SelectFolder, Qt::LeftButton);
    QElapsedTimer inside;
    inside.start();
    QTRY_VERIFY(walker.entered.load());
    QTRY_COMPARE(form->L_FoundCount->text(), countText(1500));
    QCOMPARE(status(*form), kSearching);
    QCOMPARE(form->searchState(), TForm1::Searching);
    QVERIFY(form->L_Elapsed->isHidden());
    QTest::qWait(300);
    const double atLeast = static_cast<double>(inside.elapsed()) / 1000;
    walker.released = true;
    QTRY_COMPARE(form->searchState(), TForm1::Idle);
    const double atMost = static_cast<double>(outside.elapsed()) / 1000;
    QCOMPARE(status(*form), QStringLiteral("検索完了：1500ファイル"));
    QCOMPARE(form->L_FoundCount->text(), QString());
    QVERIFY(form->L_Elapsed->isVisible());
    const QRegularExpressionMatch took =
        QRegularExpression(QStringLiteral(R"(^(\d+\.\d\d) 秒$)")).match(form->L_Elapsed->text());
    QVERIFY2(took.hasMatch(), qPrintable(form->L_Elapsed->text()));
    const double seconds = took.captured(1).toDouble();
    QVERIFY2(
        seconds >= atLeast - 0.01 && seconds <= atMost + 0.01,
        qPrintable(
            QStringLiteral("%1 s, not within [%2, %3]").arg(seconds).arg(atLeast).arg(atMost)));
    QVERIFY(form->L_Elapsed->geometry().left() >= form->L_FoundCount->geometry().right());
    QTest::qWait(250);
    QCOMPARE(form->L_Elapsed->text(), took.captured(0));

    // A second search in the same window: from 0 again, and no time until
    // its end.
    walker.entered = false;
    picker.answers.push_back(tree.path());
    QTest::mouseClick(form->B_SelectFolder, Qt::LeftButton);
    QCOMPARE(form->L_FoundCount->text(), countText(0));
    QVERIFY(form->L_Elapsed->isHidden());
    QTRY_COMPARE(form->searchState(), TForm1::Idle);
    QVERIFY(form->L_Elapsed->isVisible());
  }

  // The walk's count against the list it fills, on the native walker (its
  // threads share the counter) and a tree with a folder larger than one
  // report, and a stopped walk counting what it kept.
  void walkCountsWhatItAdds() {
    QTemporaryDir big;
    QVERIFY(big.isValid());
    for (int d = 0; d < 12; ++d) {
      const QString folder = big.filePath(QStringLiteral("d%1").arg(d));
      QVERIFY(QDir().mkpath(folder + QStringLiteral("/deeper")));
      const int files = d == 0 ? 2500 : d;
      for (int f = 0; f < files; ++f) {
        QVERIFY(touch(bytes(folder + QStringLiteral("/f%1").arg(f))));
        if (f % 3 == 0) QVERIFY(touch(bytes(folder + QStringLiteral("/deeper/g%1").arg(f))));
      }
    }
    const std::unique_ptr<treeclip::platform::TreeWalker> walker =
        treeclip::platform::makeNativeWalker();
    treeclip::scan::ResultList list;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> found{0};
    const treeclip::scan::ScanRoot root = treeclip::scan::rootFromNative(bytes(big.path()));
    QVERIFY(treeclip::scan::walkInto(list, root, *walker, stop, &found));
    QVERIFY(list.count() > 3000);
    QCOMPARE(found.load(), list.count());
  }

  // Right click on a row: the menu opens the row's file and its folder with
  // the desktop, each by its file: address.
  void contextMenuOpensFileAndFolder() {
    auto form = makeForm();
    searchAndWait(*form, tree.path());
    QTRY_COMPARE(form->ListView1->rowCount(), 3);
    struct Case {
      QString item;
      int row;
      bool folder;
    };
    const Case cases[] = {
        {QStringLiteral("ファイルを開く"), 0, false},
        {QStringLiteral("ファイルを開く"), 1, false},
        {QStringLiteral("フォルダを開く"), 1, true},
        {QStringLiteral("フォルダを開く"), 2, true},
    };
    for (const Case& c : cases) {
      opener.urls.clear();
      const std::string native = form->resultList().nativeOf(static_cast<std::size_t>(c.row));
      const QString path = QFile::decodeName(QByteArray::fromStdString(native));
      const QUrl want = QUrl::fromLocalFile(c.folder ? QFileInfo(path).path() : path);
      rightClickRow(*form, c.row, c.item);
      QCOMPARE(opener.urls.size(), std::size_t{1});
      QCOMPARE(opener.urls.front(), want);
    }
  }

  // "コピー" copies exactly what the copy key copies; the menu key opens the
  // menu at the current row, and the keyboard chooses in it.
  void contextMenuCopiesAsTheCopyKey() {
    auto form = makeForm();
    searchAndWait(*form, tree.path());
    QTRY_COMPARE(form->ListView1->rowCount(), 3);
    QWidget* viewport = form->ListView1->viewport();
    const QRect first = form->ListView1->visualRect(form->ListView1->model()->index(0, 0));
    const QRect third = form->ListView1->visualRect(form->ListView1->model()->index(2, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, first.center());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, third.center());
    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard.texts.size(), std::size_t{1});

    MenuSeen seen;
    clickInNextMenu(QStringLiteral("コピー"), seen);
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, third.center(),
                              viewport->mapToGlobal(third.center()));
    QApplication::sendEvent(viewport, &byMouse);
    QVERIFY(seen.shown);
    QCOMPARE(clipboard.texts.size(), std::size_t{2});
    QCOMPARE(clipboard.texts[1], clipboard.texts[0]);
    QCOMPARE(form->ListView1->selectedRowSpans().size(), std::size_t{2});

    // The menu key, and Shift+F10 as keyboards without one have it, each
    // then Return on the first item.
    for (const bool menuKey : {true, false}) {
      bool keyed = false;
      onNextMenu([&keyed](QMenu* menu) {
        keyed = true;
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
      });
      form->ListView1->setCurrentIndex(form->ListView1->model()->index(2, 0));
      form->ListView1->selectionModel()->select(
          form->ListView1->model()->index(0, 0),
          QItemSelectionModel::Select | QItemSelectionModel::Rows);
      QCOMPARE(form->ListView1->selectedRowSpans().size(), std::size_t{2});
      QApplication::setActiveWindow(form.get());
      form->ListView1->setFocus();
      const std::size_t before = clipboard.texts.size();
      if (menuKey) {
        // The platform turns the menu key into a keyboard context-menu event
        // for the window, which hands it to the focused view at its current
        // cell.
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(form->windowHandle(), &byKey);
      } else {
        QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
      }
      QTRY_VERIFY2(keyed, menuKey ? "menu key" : "Shift+F10");
      QTRY_COMPARE(clipboard.texts.size(), before + 1);
      QCOMPARE(clipboard.texts.back(), clipboard.texts[0]);
    }

    // Nothing selected: copy is offered disabled, opening still is.
    form->ListView1->clearSelection();
    MenuSeen none;
    clickInNextMenu(QStringLiteral("コピー"), none);
    QContextMenuEvent again(QContextMenuEvent::Mouse, first.center(),
                            viewport->mapToGlobal(first.center()));
    QApplication::sendEvent(viewport, &again);
    QVERIFY(none.shown);
    QCOMPARE(none.enabled,
             QStringList({QStringLiteral("ファイルを開く"), QStringLiteral("フォルダを開く")}));
    QCOMPARE(clipboard.texts.size(), std::size_t{4});
  }

  // A name whose bytes are no UTF-8 reaches the desktop as those bytes; a
  // desktop that cannot open it is told in the status bar.
  void contextMenuKeepsTheBytesOfAName() {
    QTemporaryDir odd;
    QVERIFY(odd.isValid());
    const std::string name = bytes(odd.path()) + "/caf\xe9 #?%.txt";
    QVERIFY(touch(name));
    // QTemporaryDir cannot remove a name that is no UTF-8.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &name, [](const std::string* path) { std::remove(path->c_str()); });
    auto form = makeForm();
    searchAndWait(*form, odd.path());
    QTRY_COMPARE(form->ListView1->rowCount(), 1);
    rightClickRow(*form, 0, QStringLiteral("ファイルを開く"));
    QCOMPARE(opener.urls.size(), std::size_t{1});
    const QUrl url = opener.urls.front();
    QVERIFY(url.isLocalFile());
    QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(),
             name);
    // The folder's part of the address is the plain one.
    QVERIFY(url.toString(QUrl::FullyEncoded)
                .startsWith(QUrl::fromLocalFile(odd.path()).toString(QUrl::FullyEncoded) + u'/'));

    opener.succeeds = false;
    rightClickRow(*form, 0, QStringLiteral("フォルダを開く"));
    QTRY_COMPARE(status(*form), QStringLiteral("%1 を開けません").arg(odd.path()));
  }

  // The window's own opener: the desktop's xdg-open from PATH, whose exit
  // status says whether anything opened the address (3: no handler found),
  // and none on PATH at all. The window goes on handling events meanwhile.
  void theDesktopsOpenerIsHeardOut() {
    if (kThreadSanitizer) QSKIP("the thread sanitizer cannot start a process from threads");
    struct Case {
      const char* what;
      const char* exit;  // null: no xdg-open on PATH
      bool opens;
    };
    const Case cases[] = {
        {"no handler", "exit 3", false},
        {"opened", "exit 0", true},
        {"no opener", nullptr, false},
    };
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
    for (const Case& c : cases) {
      QTemporaryDir bin;
      QVERIFY(bin.isValid());
      const QString asked = bin.filePath(QStringLiteral("asked"));
      if (c.exit != nullptr) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" > '%1'\n%2\n")
                         .arg(asked, QString::fromLatin1(c.exit))
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
      }
      qputenv("PATH", QFile::encodeName(bin.path()));
      auto form = makeForm({}, true);
      searchAndWait(*form, tree.path());
      QTRY_COMPARE(form->ListView1->rowCount(), 3);
      const QString shown = status(*form);
      rightClickRow(*form, 0, QStringLiteral("ファイルを開く"));
      const std::string native = form->resultList().nativeOf(0);
      const QString name = QFile::decodeName(QByteArray::fromStdString(native));
      if (c.opens) {
        QTRY_VERIFY2(QFile::exists(asked), c.what);
        QTest::qWait(200);
        QCOMPARE(status(*form), shown);
      } else {
        QTRY_COMPARE(status(*form), QStringLiteral("%1 を開けません").arg(name));
      }
      if (c.exit != nullptr) {
        QFile args(asked);
        QVERIFY2(args.open(QIODevice::ReadOnly), c.what);
        QCOMPARE(QString::fromUtf8(args.readAll()).trimmed(),
                 QUrl::fromLocalFile(name).toString(QUrl::FullyEncoded));
      }
    }
  }

 private:
  // A right click on the row's first cell, then the menu's item.
  void rightClickRow(TForm1& form, int row, const QString& item) {
    QWidget* viewport = form.ListView1->viewport();
    const QPoint at = form.ListView1->visualRect(form.ListView1->model()->index(row, 0)).center();
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    MenuSeen seen;
    clickInNextMenu(item, seen);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QVERIFY(seen.shown);
  }
};

QTEST_MAIN(ConveniencesTest)
#include "conveniences_test.moc"
