// The window end to end: TForm1 with the real worker and walker on small
// trees (or a gated walker where a test must act inside the walk), a
// scripted folder picker, and the in-process clipboard of the offscreen
// platform or a fake one.
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <memory>
#include <system_error>

#include "app/activity_indicator.h"
#include "app/main_window.h"
#include "app/radio_group.h"
#include "app/result_list_view.h"
#include "fakes.h"

using treeclip::app::TForm1;
using namespace treeclip::testing;

namespace {

// Points the worker at a test's own walker, by address only, so the walker must outlive the
// window. Tests declare the walker before the form for this reason: locals are destroyed in
// reverse order, so the form goes first.
treeclip::scan::TFileThread::Services withWalker(treeclip::platform::TreeWalker& walker,
                                                 std::size_t batchRows = 4096) {
  treeclip::scan::TFileThread::Services services;
  services.walker = &walker;
  services.batchRows = batchRows;
  services.maxBatchRows = batchRows;  // fixed batches: the tests count them
  return services;
}

// Reads the status bar's current message, so a test can plant its own text with showMessage and
// see whether something overwrites it. Where a test fetches a data column also called status, the
// local hides this function and it is called as ::status.
QString status(const TForm1& form) { return form.StatusBar1->currentMessage(); }

// Asks the model and not the view, so a text the column is too narrow to paint still compares
// whole.
QString cell(const TForm1& form, int row, int column) {
  const QAbstractItemModel* model = form.ListView1->model();
  return model->data(model->index(row, column)).toString();
}

// Creates the file empty, or empties one that is there. It does not create folders: the parent has
// to exist already, or the open fails and this returns false.
bool touch(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly);
}

// Two files in the root, two sub-folders it cannot open, and a failure
// part-way through the root itself.
class UnreadableWalker final : public treeclip::platform::TreeWalker {
 public:
  // Ignores the path, the held folder and the stop flag, and reports the same five events on each
  // call. Only the first visitor is told, so the span must not be empty. Returning true lets the
  // search end as completed in spite of the failures.
  bool walk(const std::string&, const treeclip::platform::HeldFolder&,
            std::span<treeclip::platform::TreeVisitor* const> visitors,
            const std::atomic<bool>&) override {
    treeclip::platform::TreeVisitor& visitor = *visitors.front();
    visitor.file("a.txt");
    visitor.unreadableFolder("locked");
    visitor.file("b.txt");
    visitor.unreadableFolder("gone");
    // The empty name stands for the root itself. It counts like the two sub-folders, which makes
    // three unreadable folders, and the two files reported before it are kept.
    visitor.unreadableFolder("");
    return true;
  }
};

}  // namespace

// Each test builds a window of its own and lets it go at the end; the two fakes and the fixture
// tree are shared members. A slot whose name ends in _data supplies rows, and the test of the same
// name then runs once for each row.
class WindowTest : public QObject {
  Q_OBJECT

  FakePicker picker;
  // The window gets this object's address, so a test can change the result it answers with, or
  // read the texts it received, after the window has been made.
  FakeClipboard fakeClipboard;

  // A window on the real clipboard (or the fake one) and the real walker
  // unless the worker services say otherwise.
  std::unique_ptr<TForm1> makeForm(bool realClipboard,
                                   treeclip::scan::TFileThread::Services worker = {}) {
    // A null clipboard here leaves the window on the real one; otherwise the fake records what
    // would have been copied. The worker services are moved in, as they may carry a spawn
    // function.
    auto form = std::make_unique<TForm1>(
        windowServices(picker, realClipboard ? nullptr : &fakeClipboard, std::move(worker)));
    // Shown before any test touches it, since the checks on geometry, focus and visibility mean
    // little for a window that was never shown.
    form->show();
    return form;
  }

  // A fixture tree with a.txt and sub/b.txt; its name holds an "&".
  QTemporaryDir tree{QDir::tempPath() + QStringLiteral("/tc&XXXXXX")};

 private slots:
  // Runs before every test and every data row. Assigning fresh fakes drops unused picker answers,
  // the call count, the recorded texts and a failure result left by the test before, while the
  // objects stay at the same address.
  void init() {
    picker = FakePicker();
    fakeClipboard = FakeClipboard();
  }

  // Runs once, before the first init. Several tests expect exactly two files from this tree, so
  // another file added here changes their status texts and row counts. The sub-folder must be made
  // before the file inside it.
  void initTestCase() {
    QVERIFY(tree.isValid());
    QVERIFY(QDir(tree.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(touch(tree.filePath(QStringLiteral("a.txt"))));
    QVERIFY(touch(tree.filePath(QStringLiteral("sub/b.txt"))));
  }

  // The groups keep their designed widths; every item must still read in
  // full in whatever font the system gives (CJK fonts run wide).
  void radioItemsReadInFull() {
    auto form = makeForm(false);
    // Lets pending layout and resize events run, so the widths compared below are the final ones.
    QApplication::processEvents();
    for (treeclip::app::RadioGroup* group :
         {form->rg_isfullpath, form->rg_separator, form->rg_location}) {
      for (int i = 0; i < group->itemCount(); ++i) {
        QRadioButton* item = group->item(i);
        // The size hint is the width the item needs for its text in the current font; a larger
        // hint than the actual width means the caption is cut. The failure message gives both
        // numbers.
        QVERIFY2(item->sizeHint().width() <= item->width(),
                 qPrintable(QStringLiteral("%1: %2 > %3 (%4)")
                                .arg(item->text())
                                .arg(item->sizeHint().width())
                                .arg(item->width())
                                .arg(item->font().letterSpacing())));
      }
    }
  }

  void freshStartShowsTheInitialWindow() {
    auto form = makeForm(false);
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("指定フォルダのファイル一覧を作成する"));
    QCOMPARE(form->size(), QSize(584, 471));
    QCOMPARE(form->font().pixelSize(), 11);

    struct Placed {
      QWidget* widget;
      const char* name;
      QRect geometry;
    };
    // Rectangles are in the coordinates of each widget's parent, which is why B_SelectFolder and
    // B_Clip can both lie near (7, 4). The stack adds up: 255 + 197 + 19 = 471, the window's
    // height, and inside Panel1 the panels follow on at 1, 1 + 68 = 69 and 69 + 125 = 194.
    const Placed placed[] = {
        {form->Panel1, "Panel1", {0, 0, 584, 255}},
        {form->Panel2, "Panel2", {1, 1, 582, 68}},
        {form->Panel3, "Panel3", {1, 69, 582, 125}},
        {form->B_SelectFolder, "B_SelectFolder", {7, 4, 83, 25}},
        {form->ActivityIndicator1, "ActivityIndicator1", {96, 4, 32, 32}},
        {form->rg_isfullpath, "rg_isfullpath", {295, 6, 201, 57}},
        {form->rg_separator, "rg_separator", {295, 67, 171, 50}},
        {form->rg_location, "rg_location", {6, 39, 283, 81}},
        {form->B_Clip, "B_Clip", {6, 8, 147, 25}},
        {form->B_Save, "B_Save", {159, 8, 130, 25}},
        {form->Panel4, "Panel4", {1, 194, 582, 60}},
        {form->E_Include, "E_Include", {60, 4, 230, 23}},
        {form->E_Exclude, "E_Exclude", {60, 30, 230, 23}},
        {form->CB_Numeric, "CB_Numeric", {300, 6, 180, 22}},
        {form->CB_Size, "CB_Size", {300, 32, 90, 22}},
        {form->CB_Modified, "CB_Modified", {400, 32, 97, 22}},
        {form->ListView1, "ListView1", {0, 255, 584, 197}},
        {form->StatusBar1, "StatusBar1", {0, 452, 584, 19}},
    };
    // The minimal platform (the thread-sanitizer run) measures text with no
    // real fonts, so what grows to fit its text may grow there.
    const bool realFonts = QGuiApplication::platformName() != QStringLiteral("minimal");
    // Widgets in this list skip only the geometry check, and only on the minimal platform; their
    // names and their lookup by name are checked everywhere. The panels and rg_location are held
    // to their exact places on every platform.
    const QList<QWidget*> fittedToText{
        form->B_SelectFolder, form->ActivityIndicator1, form->B_Clip,        form->B_Save,
        form->ListView1,      form->StatusBar1,         form->rg_isfullpath, form->rg_separator,
        form->E_Include,      form->E_Exclude,          form->CB_Numeric,    form->CB_Size,
        form->CB_Modified};
    for (const Placed& p : placed) {
      QCOMPARE(p.widget->objectName(), QString::fromLatin1(p.name));
      if (realFonts || !fittedToText.contains(p.widget)) QCOMPARE(p.widget->geometry(), p.geometry);
      // The lookup by name must lead back to the same object as the member, so the name belongs to
      // this widget within the form.
      QCOMPARE(form->findChild<QWidget*>(QString::fromLatin1(p.name)), p.widget);
    }
    QCOMPARE(form->L_SelectPath->pos(), QPoint(7, 43));
    QCOMPARE(form->L_Include->pos(), QPoint(6, 8));
    QCOMPARE(form->L_Exclude->pos(), QPoint(6, 34));
    QCOMPARE(form->L_Include->buddy(), form->E_Include);
    QCOMPARE(form->L_Exclude->buddy(), form->E_Exclude);

    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("ファイル検索"));
    QCOMPARE(form->B_Clip->text(), QStringLiteral("クリップボードにコピー"));
    QVERIFY(!form->B_Clip->isEnabled());
    QCOMPARE(form->B_Save->text(), QStringLiteral("ファイルに保存..."));
    QVERIFY(!form->B_Save->isEnabled());
    QCOMPARE(form->rg_isfullpath->title(), QStringLiteral("ファイル名とフォルダ名"));
    QCOMPARE(form->rg_separator->title(), QStringLiteral("セパレーター"));
    QCOMPARE(form->rg_location->title(),
             QStringLiteral("どのフォルダからクリップボードに入れるか"));
    // Indices count from zero. These starting choices also decide the form of the text that
    // roadOfOneSearch expects on the clipboard, since that test leaves the groups untouched.
    QCOMPARE(form->rg_isfullpath->itemIndex(), 1);
    QCOMPARE(form->rg_separator->itemIndex(), 1);
    QCOMPARE(form->rg_location->itemIndex(), 2);
    QCOMPARE(form->rg_separator->item(0)->text(), QStringLiteral("\\のまま"));
    QCOMPARE(form->rg_location->item(1)->text(),
             QStringLiteral("指定したフォルダから（指定したフォルダを含む）"));
    // The search's choices start empty and unticked, and enabled.
    const std::pair<QWidget*, QString> choices[] = {
        {form->L_Include, QStringLiteral("対象")},
        {form->L_Exclude, QStringLiteral("除外")},
        {form->CB_Numeric, QStringLiteral("数字を数値順に")},
        {form->CB_Size, QStringLiteral("サイズ")},
        {form->CB_Modified, QStringLiteral("更新日時")},
    };
    for (const auto& [widget, caption] : choices) {
      const auto* label = qobject_cast<QLabel*>(widget);
      // A widget that is no label is taken to be a check box without a further test, so an entry
      // added to the choices must be one of the two, or the second cast gives null.
      QCOMPARE(label ? label->text() : qobject_cast<QCheckBox*>(widget)->text(), caption);
    }
    for (QCheckBox* box : {form->CB_Numeric, form->CB_Size, form->CB_Modified}) {
      QVERIFY(!box->isChecked());
      QVERIFY(box->isEnabled());
    }
    QCOMPARE(form->E_Include->placeholderText(), QStringLiteral("*.jpg;*.png"));
    QCOMPARE(form->E_Exclude->placeholderText(), QStringLiteral(".git;node_modules"));
    QVERIFY(form->E_Include->text().isEmpty() && form->E_Exclude->text().isEmpty());
    QVERIFY(form->E_Include->isEnabled() && form->E_Exclude->isEnabled());
    QCOMPARE(form->ListView1->rowCount(), 0);
    QCOMPARE(form->ListView1->model()->columnCount(), 2);
    QCOMPARE(form->ListView1->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("フォルダ"));
    QCOMPARE(form->ListView1->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("ファイル"));
    QVERIFY(status(*form).isEmpty());
    QVERIFY(form->L_SelectPath->text().isEmpty());
    QVERIFY(!form->ActivityIndicator1->isAnimating());
    QVERIFY(form->StatusBar1->isSizeGripEnabled());
    QCOMPARE(form->focusWidget(), form->B_SelectFolder);
    QCOMPARE(form->searchState(), TForm1::Idle);

    // Holds every radio item and the two buttons still disabled at the start: the focus chain
    // contains widgets whatever their enabled or checked state, even though pressing Tab would
    // pass over some of them.
    QList<QWidget*> expectedTabs{form->B_SelectFolder};
    for (auto* group : {form->rg_isfullpath, form->rg_separator, form->rg_location}) {
      for (int i = 0; i < group->itemCount(); ++i) expectedTabs << group->item(i);
    }
    expectedTabs << form->B_Clip << form->B_Save << form->E_Include << form->E_Exclude
                 << form->CB_Numeric << form->CB_Size << form->CB_Modified << form->ListView1;
    QList<QWidget*> tabs;
    // The focus chain is a ring, so the walk stops once it has as many widgets as expected and not
    // at an end. A widget out of place, or one too many in between, shifts the list and fails the
    // comparison.
    for (QWidget* w = form->B_SelectFolder; tabs.size() < expectedTabs.size();
         w = w->nextInFocusChain()) {
      // Tests the Tab bit alone, as a strong focus policy has it along with others. Panels, labels
      // and other members of the chain that do not take Tab are passed over.
      if ((w->focusPolicy() & Qt::TabFocus) != 0) tabs << w;
    }
    QCOMPARE(tabs, expectedTabs);
  }

  void resizeKeepsThePanelAndDividesTheColumns() {
    auto form = makeForm(false);
    // Goes wider, with an odd width, then smaller, then back to the designed size, so a layout
    // that drifts with each resize would show in the last round.
    for (const QSize size : {QSize(801, 600), QSize(300, 310), QSize(584, 471)}) {
      form->resize(size);
      QApplication::processEvents();
      QCOMPARE(form->Panel1->geometry(), QRect(0, 0, size.width(), 255));
      QCOMPARE(form->StatusBar1->geometry(), QRect(0, size.height() - 19, size.width(), 19));
      // The list takes what the others leave: 274 is the panel's 255 plus the status bar's 19. At
      // the designed height that is 471 - 274 = 197.
      QCOMPARE(form->ListView1->geometry(), QRect(0, 255, size.width(), size.height() - 274));
      QCOMPARE(form->B_Clip->geometry(), QRect(6, 8, 147, 25));
      QCOMPARE(form->B_Save->geometry(), QRect(159, 8, 130, 25));
      const int client = form->ListView1->viewport()->width();
      const QHeaderView* header = form->ListView1->horizontalHeader();
      // The first column gets the odd pixel, so the two always add up to the viewport: a width of
      // 801 gives 401 and 400, a width of 300 gives 150 and 150.
      QCOMPARE(header->sectionSize(0), (client + 1) / 2);
      QCOMPARE(header->sectionSize(1), client / 2);
    }
  }

  // Buttons grown for what their captions need push what stands to their
  // right: B_Save beside B_Clip, the two groups beside B_Save, each with the
  // designed gap, none over another, and every caption fits.
  void grownButtonsPushWhatIsRightOfThem() {
    auto form = makeForm(false);
    form->setStyleSheet(QStringLiteral("QPushButton { padding: 0 90px; }"));
    form->hide();
    form->show();  // the window fits its controls each time it is shown
    QApplication::processEvents();
    QWidget* const clip = form->B_Clip;
    QWidget* const save = form->B_Save;
    // Makes sure the padding really widened both buttons; otherwise the checks below would pass on
    // the designed layout and show nothing.
    QVERIFY2(clip->width() > 147 && save->width() > 130,
             qPrintable(QStringLiteral("%1, %2").arg(clip->width()).arg(save->width())));
    for (QPushButton* button : {form->B_Clip, form->B_Save}) {
      QVERIFY(button->sizeHint().width() <= button->width());
      QCOMPARE(button->y(), 8);
    }
    // QRect's right() is the last pixel inside, so one more is the first free one, and 6 is the
    // designed gap: B_Clip ends at 6 + 147 = 153 and B_Save starts at 159. The groups keep the
    // same gap, 159 + 130 + 6 = 295.
    QCOMPARE(save->x(), clip->geometry().right() + 1 + 6);
    for (QWidget* group : {form->rg_isfullpath, form->rg_separator}) {
      QCOMPARE(group->x(), save->geometry().right() + 1 + 6);
    }
    QCOMPARE(form->rg_isfullpath->y(), 6);
    QCOMPARE(form->rg_separator->y(), 67);
    // This group stands below the buttons, not to their right (they end at 8 + 25 = 33, it starts
    // at 39), so it must not move.
    QCOMPARE(form->rg_location->pos(), QPoint(6, 39));
    const QList<QWidget*> parts{clip, save, form->rg_isfullpath, form->rg_separator,
                                form->rg_location};
    // geometry() is relative to the parent, so the rectangles can be compared only between
    // siblings; keep widgets from other panels out of this list.
    for (QWidget* a : parts) {
      for (QWidget* b : parts) {
        QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                 qPrintable(a->objectName() + QStringLiteral(" over ") + b->objectName()));
      }
    }
  }

  // Labels and check boxes widened by their captions push what stands to
  // their right: the fields right of the wider label, the check boxes right
  // of the fields, CB_Modified right of CB_Size; none over another.
  void grownChoicesPushWhatIsRightOfThem() {
    auto form = makeForm(false);
    // Only L_Exclude is widened, so the two labels differ and it can be seen that both fields line
    // up with the wider one, not each with its own label.
    form->setStyleSheet(QStringLiteral(
        "QLabel#L_Exclude { padding-right: 70px; } QCheckBox { padding-right: 90px; }"));
    form->hide();
    form->show();
    QApplication::processEvents();
    QVERIFY(form->L_Exclude->width() > form->L_Include->width());
    for (QLineEdit* edit : {form->E_Include, form->E_Exclude}) {
      QCOMPARE(edit->x(), form->L_Exclude->geometry().right() + 1 + 6);
      // The fields are pushed along, not squeezed: they keep their designed width.
      QCOMPARE(edit->width(), 230);
    }
    for (QCheckBox* box : {form->CB_Numeric, form->CB_Size, form->CB_Modified}) {
      QVERIFY(box->sizeHint().width() <= box->width());
    }
    // The designed gap here is 10: the fields end at 60 + 230 = 290 and CB_Numeric starts at 300.
    // CB_Modified keeps the same gap from CB_Size, 300 + 90 + 10 = 400.
    QCOMPARE(form->CB_Numeric->x(), form->E_Include->geometry().right() + 1 + 10);
    QCOMPARE(form->CB_Size->x(), form->CB_Numeric->x());
    QCOMPARE(form->CB_Modified->x(), form->CB_Size->geometry().right() + 1 + 10);
    QCOMPARE(form->CB_Modified->y(), 32);
    const QList<QWidget*> parts{form->L_Include,  form->L_Exclude,  form->E_Include,
                                form->E_Exclude,  form->CB_Numeric, form->CB_Size,
                                form->CB_Modified};
    for (QWidget* a : parts) {
      for (QWidget* b : parts) {
        QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                 qPrintable(a->objectName() + QStringLiteral(" over ") + b->objectName()));
      }
    }
  }

  // The final status counts the folders the walk had to leave out, after a
  // completed and after a stopped search, and only when there were some.
  void theFinalStatusCountsUnreadableFolders_data() {
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QString>("shown");
    QTest::newRow("completed, none") << true << 0 << QStringLiteral("検索完了：1234ファイル");
    QTest::newRow("completed, one")
        << true << 1 << QStringLiteral("検索完了：1234ファイル（読めないフォルダ 1）");
    QTest::newRow("completed, three")
        << true << 3 << QStringLiteral("検索完了：1234ファイル（読めないフォルダ 3）");
    QTest::newRow("stopped, none") << false << 0 << QStringLiteral("検索停止");
    QTest::newRow("stopped, two") << false << 2 << QStringLiteral("検索停止（読めないフォルダ 2）");
  }

  void theFinalStatusCountsUnreadableFolders() {
    QFETCH(bool, completed);
    QFETCH(int, unreadable);
    QFETCH(QString, shown);
    auto form = makeForm(false);
    treeclip::session::Outcome outcome;
    outcome.ending = completed ? treeclip::session::Outcome::Ending::Completed
                               : treeclip::session::Outcome::Ending::Stopped;
    outcome.count = 1234;
    outcome.unreadableFolders = std::size_t(unreadable);
    // Set in every row, also in those with no unreadable folder, so the count alone must decide
    // whether the addition in brackets appears.
    outcome.firstUnreadable = u"/locked/";
    // The closing step is called directly, with no search before it, so the status can come from
    // this outcome alone. The 1234 shows only in the completed rows; a stopped search gives no
    // file count.
    form->ThreadTerminate(outcome);
    QCOMPARE(status(*form), shown);
  }

  // The same count from a walk that meets unreadable folders: two below
  // the root, and the root itself, whose reading failed part-way.
  void theWalksUnreadableFoldersReachTheStatus() {
    UnreadableWalker walker;
    auto form = makeForm(false, withWalker(walker));
    picker.answers.push_back(QStringLiteral("/"));
    form->B_SelectFolderClick();
    // The worker's results reach the window through the event loop. The QTRY macros keep handling
    // events until the value fits or the time is up, where a plain comparison would see the search
    // still running.
    QTRY_COMPARE(form->searchState(), TForm1::Idle);
    QCOMPARE(form->resultList().unreadableFolders(), std::size_t(3));
    QCOMPARE(status(*form), QStringLiteral("検索完了：2ファイル（読めないフォルダ 3）"));
  }

  void roadOfOneSearch() {
    auto form = makeForm(true);
    const QString chosen = QDir::toNativeSeparators(tree.path());
    picker.answers.push_back(chosen);
    const QString folder = chosen + QDir::separator();

    form->B_SelectFolder->click();
    // This and the checks down to fullPath() come before the test waits on the event loop, so they
    // see the window while it is still searching.
    QCOMPARE(status(*form), QStringLiteral("検索中"));
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("検索停止"));
    QCOMPARE(form->L_SelectPath->text(), folder + u'*');  // the "&" shown as it is
    QCOMPARE(form->L_SelectPath->textFormat(), Qt::PlainText);
    QVERIFY(form->ActivityIndicator1->isAnimating());
    QCOMPARE(form->searchState(), TForm1::Searching);
    QCOMPARE(form->fullPath(), folder);

    QTRY_COMPARE(status(*form), QStringLiteral("検索完了：2ファイル"));
    QCOMPARE(form->ListView1->rowCount(), 2);
    QCOMPARE(cell(*form, 0, 0), folder);
    QCOMPARE(cell(*form, 0, 1), QStringLiteral("a.txt"));
    QCOMPARE(cell(*form, 1, 0), folder + QStringLiteral("sub") + QDir::separator());
    QCOMPARE(cell(*form, 1, 1), QStringLiteral("b.txt"));
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("ファイル検索"));
    QVERIFY(form->B_Clip->isEnabled());
    QVERIFY(form->B_Save->isEnabled());
    QVERIFY(!form->ActivityIndicator1->isAnimating());
    QVERIFY(!form->hasWorker());
    QCOMPARE(form->searchState(), TForm1::Idle);

    form->B_Clip->click();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
    // With the radio groups at their starting choices, a folder is written from the chosen one
    // down, itself shown as a bare slash, then a tab, the file name and CR LF. The last line is
    // ended too.
    QCOMPARE(data->text(), QStringLiteral("/\ta.txt\r\n/sub/\tb.txt\r\n"));
    QCOMPARE(status(*form), QStringLiteral("クリップボードにコピーしました"));
  }

  void cancelInThePickerChangesNothing() {
    auto form = makeForm(false);
    // The first answer makes a full search, so there are rows, a path and a status that a cancel
    // could spoil; the empty second answer is the cancel.
    picker.answers = {QDir::toNativeSeparators(tree.path()), std::nullopt};
    form->B_SelectFolderClick();
    QTRY_COMPARE(status(*form), QStringLiteral("検索完了：2ファイル"));
    const QString path = form->L_SelectPath->text();

    form->B_SelectFolderClick();
    QCOMPARE(picker.calls, 2);
    QCOMPARE(form->searchState(), TForm1::Idle);
    QVERIFY(!form->hasWorker());
    QCOMPARE(status(*form), QStringLiteral("検索完了：2ファイル"));
    QCOMPARE(form->ListView1->rowCount(), 2);
    QCOMPARE(form->resultList().count(), std::size_t(2));
    QCOMPARE(form->L_SelectPath->text(), path);
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("ファイル検索"));
  }

  void folderWithoutFilesCompletesWithZero() {
    QTemporaryDir empty;
    QVERIFY(QDir(empty.path()).mkpath(QStringLiteral("x/y")));
    auto form = makeForm(false);
    picker.answers.push_back(empty.path());
    form->B_SelectFolderClick();
    QTRY_COMPARE(status(*form), QStringLiteral("検索完了：0ファイル"));
    QVERIFY(form->B_Clip->isEnabled());
    form->B_ClipClick();  // no rows: nothing at all
    QVERIFY(fakeClipboard.texts.empty());
    QCOMPARE(status(*form), QStringLiteral("検索完了：0ファイル"));
  }

  void stopDuringTheWalk() {
    GatedWalker walker(5);
    auto form = makeForm(false, withWalker(walker));
    picker.answers.push_back(QStringLiteral("/"));
    form->B_SelectFolderClick();
    // Waits until the worker is inside the walk. Without this the stop could come before the walk
    // began, which is a different case with a test of its own below.
    QTRY_VERIFY(walker.entered.load());

    form->B_SelectFolderClick();
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("検索停止中..."));
    QCOMPARE(status(*form), QStringLiteral("検索停止中・・・"));
    QCOMPARE(form->searchState(), TForm1::Stopping);

    QTRY_COMPARE(status(*form), QStringLiteral("検索停止"));
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("ファイル検索"));
    QVERIFY(form->B_Clip->isEnabled());  // also after a stopped first search
    QVERIFY(form->B_Save->isEnabled());
    QVERIFY(!form->ActivityIndicator1->isAnimating());
    QCOMPARE(form->ListView1->rowCount(), 0);
    // The five entries found before the stop stay in the result list although none became a row.
    // That the copy button then does nothing shows that it goes by the rows when deciding whether
    // there is something to copy.
    QCOMPARE(form->resultList().count(), std::size_t(5));
    // The count beside the list is the list's, and the time is given too.
    QCOMPARE(form->L_FoundCount->text(), QStringLiteral("0 ファイル"));
    QVERIFY(form->L_Elapsed->isVisible());
    QVERIFY(form->L_Elapsed->text().endsWith(QStringLiteral(" 秒")));

    form->B_Clip->click();  // no rows, though the list holds entries
    QVERIFY(fakeClipboard.texts.empty());
    QCOMPARE(status(*form), QStringLiteral("検索停止"));
  }

  void clicksWhileStoppingDoNothing() {
    // With false the walk goes on in spite of the stop until released is set, which holds the
    // window in its stopping state for as long as the test needs.
    GatedWalker walker(3, false);
    auto form = makeForm(false, withWalker(walker));
    // Only one answer should be used. The second is there so that a click that opened the picker
    // again would show as a second call.
    picker.answers = {QStringLiteral("/"), QStringLiteral("/")};
    form->B_SelectFolderClick();
    QTRY_VERIFY(walker.entered.load());
    form->B_SelectFolderClick();
    // Overwrites the stopping text, so any status written by the two clicks that follow would be
    // noticed, even the same text again.
    form->StatusBar1->showMessage(QStringLiteral("marker"));

    form->B_SelectFolderClick();
    form->B_SelectFolderClick();
    QCOMPARE(picker.calls, 1);
    QCOMPARE(form->searchState(), TForm1::Stopping);
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("検索停止中..."));
    QCOMPARE(status(*form), QStringLiteral("marker"));
    QVERIFY(form->hasWorker());

    walker.released = true;
    QTRY_COMPARE(status(*form), QStringLiteral("検索停止"));
    QCOMPARE(form->searchState(), TForm1::Idle);
  }

  void stopDuringPublishingKeepsTheRowsShownAndCopiesAll() {
    GatedWalker walker(100);
    // The gate is open from the start, so the walk runs through its 100 entries and the stop falls
    // into the publishing, in batches of 10.
    walker.released = true;
    auto form = makeForm(false, withWalker(walker, 10));
    picker.answers.push_back(QStringLiteral("/"));
    // The stop is clicked inside the first batch, so exactly one is shown.
    bool clicked = false;
    connect(&form->ListView1->listModel(), &QAbstractItemModel::rowsInserted, form.get(), [&] {
      // The handler clicks once only: a second click from here would no longer be the single stop
      // this test is about.
      if (clicked) return;
      clicked = true;
      form->B_SelectFolderClick();
    });
    form->B_SelectFolderClick();
    QTRY_COMPARE(status(*form), QStringLiteral("検索停止"));
    // One batch of 10 was shown, but the list keeps all 100, and the copy below writes one CR LF
    // for each of the 100. The copy therefore takes its text from the list and not from the rows.
    QCOMPARE(form->ListView1->rowCount(), 10);
    QCOMPARE(form->resultList().count(), std::size_t(100));
    QCOMPARE(form->L_FoundCount->text(), QStringLiteral("10 ファイル"));
    // A stop in the middle of publishing must not leave the view with its painting switched off.
    QVERIFY(form->ListView1->updatesEnabled());

    form->B_ClipClick();
    QCOMPARE(fakeClipboard.texts.size(), std::size_t(1));
    QCOMPARE(fakeClipboard.texts[0].count(QStringLiteral("\r\n")), 100);
    QVERIFY(fakeClipboard.texts[0].startsWith(QStringLiteral("/\tf1000.txt\r\n")));
    QCOMPARE(status(*form), QStringLiteral("クリップボードにコピーしました"));
  }

  void clipboardFailuresShowTheErrorBox_data() {
    // The status travels as an int, which a test column can hold without registering the enum, and
    // is cast back where the fake's result is set. Both rows give the fake the same system
    // message; only the first message quotes it.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("cannot open") << int(treeclip::app::ClipboardResult::Status::CannotOpen)
                                 << QStringLiteral("クリップボード Access is denied を開けません.");
    QTest::newRow("refused") << int(treeclip::app::ClipboardResult::Status::Refused)
                             << QStringLiteral("システム リソース不足です.");
  }

  void clipboardFailuresShowTheErrorBox() {
    QFETCH(int, status);
    QFETCH(QString, message);
    auto form = makeForm(false);
    picker.answers.push_back(tree.path());
    form->B_SelectFolderClick();
    QTRY_COMPARE(::status(*form), QStringLiteral("検索完了：2ファイル"));

    fakeClipboard.result = {treeclip::app::ClipboardResult::Status(status),
                            QStringLiteral("Access is denied")};
    BoxSeen box;
    // Has to be arranged before the click: the error box appears within B_ClipClick, before the
    // test's next line can run.
    answerNextBox(box);
    form->B_ClipClick();
    QVERIFY(isErrorBox(box, message));
    // The minimal platform's screen is smaller than the window.
    if (QGuiApplication::platformName() != QStringLiteral("minimal")) {
      QVERIFY(isCentredOver(box, *form));
    }
    QCOMPARE(::status(*form), QStringLiteral("検索完了：2ファイル"));

    fakeClipboard.result = {};  // the clipboard is free again: a later copy works
    form->B_ClipClick();
    // Two texts, because the fake also records the one it was told to fail; the second is the copy
    // that succeeded.
    QCOMPARE(fakeClipboard.texts.size(), std::size_t(2));
    QCOMPARE(::status(*form), QStringLiteral("クリップボードにコピーしました"));
  }

  void workerThatCannotBeCreatedReturnsToIdle_data() {
    QTest::addColumn<bool>("outOfMemory");
    QTest::addColumn<QString>("cause");
    // The expected cause is built at run time from the same error code, since its wording comes
    // from the system's library and can differ with platform and locale.
    QTest::newRow("no thread")
        << false
        << QString::fromLocal8Bit(
               std::make_error_code(std::errc::resource_unavailable_try_again).message());
    QTest::newRow("no memory") << true
                               << QString::fromLocal8Bit(
                                      std::make_error_code(std::errc::not_enough_memory).message());
  }

  void workerThatCannotBeCreatedReturnsToIdle() {
    QFETCH(bool, outOfMemory);
    QFETCH(QString, cause);
    treeclip::scan::TFileThread::Services worker;
    // Throws where a thread would be returned, so no thread ever exists. The bad_alloc carries no
    // error code; the window is expected to show the system's not-enough-memory text for it all
    // the same.
    worker.spawn = [outOfMemory](std::function<void()>) -> std::thread {
      if (outOfMemory) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    auto form = makeForm(false, std::move(worker));
    picker.answers.push_back(tree.path());
    BoxSeen box;
    answerNextBox(box);
    form->B_SelectFolderClick();
    QVERIFY(isErrorBox(box, QStringLiteral("スレッド作成エラー: ") + cause + u'.'));
    QCOMPARE(form->searchState(), TForm1::Idle);
    QVERIFY(!form->hasWorker());
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("ファイル検索"));
    QVERIFY(!form->ActivityIndicator1->isAnimating());
    QCOMPARE(status(*form), QStringLiteral("検索停止"));
    // No search ran: the copy and save buttons stay as they were.
    QVERIFY(!form->B_Clip->isEnabled());
    QVERIFY(!form->B_Save->isEnabled());
  }

  // A stop clicked while pending events are handled, before the worker
  // exists, is handed to the worker: the search ends as a stopped one.
  void stopClickedBeforeTheWorkerExistsStopsIt() {
    auto form = makeForm(false);
    picker.answers.push_back(tree.path());
    // Queued first, so it is waiting when the direct call below handles pending events. By then a
    // search has begun, and this nested click counts as its stop. That is why one picker answer is
    // enough for two clicks.
    QMetaObject::invokeMethod(
        form.get(), [&] { form->B_SelectFolderClick(); }, Qt::QueuedConnection);
    form->B_SelectFolderClick();
    QCOMPARE(form->searchState(), TForm1::Stopping);
    QVERIFY(form->hasWorker());
    QTRY_COMPARE(status(*form), QStringLiteral("検索停止"));
    QCOMPARE(form->resultList().count(), std::size_t(0));
    QCOMPARE(form->ListView1->rowCount(), 0);
    QVERIFY(form->B_Clip->isEnabled());
  }

  // A cell whose text the column cuts shows it whole as its tooltip, as
  // plain text (this name looks like markup); a cell that fits shows none.
  void aCutCellShowsItsWholeTextAsItsTooltip() {
    if (QGuiApplication::platformName() == QStringLiteral("minimal")) QSKIP("no real fonts");
    QTemporaryDir wide;
    QVERIFY(wide.isValid());
    // 67 characters, far wider than a column of about half the 584 pixel window. If the tooltip
    // took it as markup, the leading tag would vanish from the text read back.
    const QString longName = QStringLiteral("<b>%1.txt").arg(QString(60, u'w'));
    QVERIFY(touch(wide.filePath(longName)));
    QVERIFY(QDir(wide.path()).mkdir(QStringLiteral("s")));
    QVERIFY(touch(wide.filePath(QStringLiteral("s/x"))));
    auto form = makeForm(false);
    picker.answers.push_back(wide.path());
    form->B_SelectFolderClick();
    QTRY_COMPARE(form->ListView1->rowCount(), 2);
    QCOMPARE(cell(*form, 0, 1), longName);
    QCOMPARE(cell(*form, 1, 1), QStringLiteral("x"));

    // Sends the tooltip event straight to the viewport, without moving a real pointer. visualRect
    // is in viewport coordinates, as the event's local position must be, and sendEvent returns
    // only once the event has been handled.
    const auto hoverCell = [&form](int row, int column) {
      QWidget* viewport = form->ListView1->viewport();
      const QModelIndex index = form->ListView1->model()->index(row, column);
      const QPoint at = form->ListView1->visualRect(index).center();
      QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
      QApplication::sendEvent(viewport, &help);
    };
    // What the tooltip reads, as a person reads it; empty once none is shown
    // (Qt takes a moment to hide one).
    const auto tip = [] {
      // Reads the tooltip as Qt would render it: escaped markup comes back as the literal
      // characters, unescaped markup would be lost, and either way the result can be compared with
      // the file name.
      return QToolTip::isVisible() ? QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText()
                                   : QString();
    };
    hoverCell(0, 1);
    QCOMPARE(tip(), longName);
    hoverCell(1, 1);
    QTRY_COMPARE(tip(), QString());
    form->resize(3000, form->height());  // now the name fits too
    QApplication::processEvents();
    hoverCell(0, 1);
    // Gives a tooltip time to settle before the check that there is none; a waiting comparison
    // could succeed at once, before a wrong one appeared.
    QTest::qWait(50);
    QCOMPARE(tip(), QString());
  }

  // What a screen reader finds: the window as a window named by its title,
  // the list and the busy indicator by their names and roles, the indicator
  // busy while the search runs, and the status text and the count as the
  // names of the status bar and of its count field, read live.
  void screenReadersFindNamesAndRoles() {
    GatedWalker walker(4);
    auto form = makeForm(false, withWalker(walker));
    // Qt caches and owns these interfaces, so the pointers are not deleted here and can be asked
    // again later, while their widgets live. The checks during and after the search rely on that
    // to show that names and states are read live.
    const auto read = [](QObject* object) { return QAccessible::queryAccessibleInterface(object); };
    QAccessibleInterface* window = read(form.get());
    QVERIFY(window != nullptr);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), form->windowTitle());
    QAccessibleInterface* list = read(form->ListView1);
    QCOMPARE(list->role(), QAccessible::Table);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("見つかったファイル"));
    QAccessibleInterface* indicator = read(form->ActivityIndicator1);
    QCOMPARE(indicator->role(), QAccessible::Animation);
    QCOMPARE(indicator->text(QAccessible::Name), QStringLiteral("検索の進み具合"));
    QVERIFY(!indicator->state().busy);
    QAccessibleInterface* statusBar = read(form->StatusBar1);
    QCOMPARE(statusBar->role(), QAccessible::StatusBar);
    // The buttons by their captions.
    for (QPushButton* button : {form->B_SelectFolder, form->B_Clip, form->B_Save}) {
      QCOMPARE(read(button)->role(), QAccessible::PushButton);
      QCOMPARE(read(button)->text(QAccessible::Name), button->text());
    }
    // Each is reached from the window, as a reader walks the tree.
    for (QAccessibleInterface* part : {list, statusBar}) {
      // indexOfChild gives -1 for anything that is not a direct child of the window.
      QVERIFY(window->indexOfChild(part) >= 0);
    }

    picker.answers.push_back(QStringLiteral("/"));
    form->B_SelectFolderClick();
    QTRY_VERIFY(walker.entered.load());
    QVERIFY(indicator->state().busy);
    QCOMPARE(statusBar->text(QAccessible::Name), QStringLiteral("検索中"));
    QCOMPARE(read(form->L_FoundCount)->text(QAccessible::Name), QStringLiteral("0 ファイル"));
    walker.released = true;
    QTRY_COMPARE(statusBar->text(QAccessible::Name), QStringLiteral("検索完了：4ファイル"));
    QVERIFY(!indicator->state().busy);
    QCOMPARE(read(form->L_Elapsed)->text(QAccessible::Name), form->L_Elapsed->text());
  }

  void closeDuringASearch_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("walking") << QStringLiteral("walking");
    QTest::newRow("between walk and rows") << QStringLiteral("between");
    QTest::newRow("publishing") << QStringLiteral("publishing");
  }

  void closeDuringASearch() {
    QFETCH(QString, moment);
    // With 2000 entries and batches of one row, publishing takes so many steps that the close
    // lands well before the last, which the final check on the row count confirms.
    GatedWalker walker(2000);
    walker.released = moment != QStringLiteral("walking");
    auto form = makeForm(false, withWalker(walker, 1));
    picker.answers.push_back(QStringLiteral("/"));
    // Stays -1 if the closing lambda never ran. The rows are counted before the form is destroyed,
    // as they cannot be read afterwards.
    int shownAtClose = -1;
    // Closing stops and joins the worker and drops its queued steps.
    auto close = [&] {
      shownAtClose = form->ListView1->rowCount();
      form->close();
      form.reset();
    };
    if (moment == QStringLiteral("publishing")) {
      // The close is put off to the event loop because it destroys the form, and with it the model
      // whose signal is being handled. Its context is the application, not the form, and the
      // connection fires once only, since a second close would find no form.
      connect(
          &form->ListView1->listModel(), &QAbstractItemModel::rowsInserted, form.get(),
          [&] { QTimer::singleShot(0, qApp, close); }, Qt::SingleShotConnection);
    }
    form->B_SelectFolderClick();
    QTRY_VERIFY(walker.entered.load());
    if (moment == QStringLiteral("between")) {
      // The sleep keeps this thread from handling events, so the worker can finish the walk but
      // none of its rows can arrive. The close must then end a worker that is waiting on this very
      // thread.
      QTest::qSleep(50);  // no events handled: the worker waits for its first step
      close();
    } else if (moment == QStringLiteral("walking")) {
      close();
    }
    // In the publishing case the close happens inside this wait; in the other two the form is
    // already gone.
    QTRY_VERIFY(!form);
    QVERIFY(shownAtClose >= 0 && shownAtClose < 2000);
    // Handles events once more, so a step left in the queue for the destroyed window would run
    // here, within this test, and not in a later one.
    QTest::qWait(20);
  }
};

// Creates a full QApplication, which the widgets need, before the tests run. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
