// The window's keyboard as a person meets it: key events and mouse clicks go
// through the window's platform window to whatever has focus, on the real
// worker and walker over a small tree, with a scripted folder picker and a
// recording clipboard.
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/main_window.h"
#include "app/radio_group.h"
#include "app/result_list_view.h"
#include "fakes.h"

using treeclip::app::RadioGroup;
using treeclip::app::TForm1;
using namespace treeclip::testing;

namespace {

// Both texts are compared character for character with the status bar, so a change of wording or
// of full-width punctuation in the window has to be made here too.
const QString kCopied = QStringLiteral("クリップボードにコピーしました");
// Also the signal that a search has ended: tests wait for this text before they touch the rows.
// The 5 is the number of files initTestCase() creates, so a file added to the tree changes it.
const QString kDone = QStringLiteral("検索完了：5ファイル");

QString status(const TForm1& form) { return form.StatusBar1->currentMessage(); }

bool touch(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly);
}

// The lines of a copied text, each with its CR LF.
QStringList linesOf(const QString& text) {
  // A text that ends in CR LF splits with an empty last part: "a\r\nb\r\n" gives "a", "b", "".
  // That part is dropped before the line ends are put back, so two lines come out as two entries.
  // An empty text gives an empty list.
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (QString& line : lines) line += QStringLiteral("\r\n");
  return lines;
}

// Joins the rows in the order given, not sorted, so a caller that expects list order must name the
// rows in ascending order. Each row must exist in lines, since at() does not accept an index out
// of range.
QString pick(const QStringList& lines, const QList<int>& rows) {
  QString text;
  for (int row : rows) text += lines.at(row);
  return text;
}

}  // namespace

// The fakes are members so that they outlive the form each test makes locally, and so that a test
// can script and read them while the window uses them. The folder tree is built once and shared by
// all tests, which only read it; a test that writes files uses a directory of its own.
class KeyboardTest : public QObject {
  Q_OBJECT

  FakePicker picker;
  FakeClipboard clipboard;
  FakeSaver saver;
  // a.txt, b.txt, sub/c.txt, sub/deep/d.txt, z/e.txt: five rows in that order.
  QTemporaryDir tree;

  // Returns null when the window does not become active in time, and callers check that first.
  // Without an active window QApplication::focusWidget() is null and no focus check could hold.
  // The worker's services default to the real ones; a test passes its own to control the walk.
  std::unique_ptr<TForm1> makeForm(treeclip::scan::TFileThread::Services worker = {}) {
    auto form =
        std::make_unique<TForm1>(windowServices(picker, &clipboard, std::move(worker), &saver));
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) return nullptr;
    return form;
  }

  // A search of the fixture tree, started by a mouse click as a person would.
  static void search(TForm1& form, FakePicker& picker, const QString& folder) {
    // The answer has to be queued before the click, because the click is what asks the picker. The
    // function returns with the search possibly still running, so callers wait for the status text
    // or for the walker.
    picker.answers.push_back(folder);
    QTest::mouseClick(form.B_SelectFolder, Qt::LeftButton);
  }

  static void key(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The key is sent to the window, not to a widget, so that focus decides who receives it.
    // Naming a widget here would hide a wrong focus from the tests.
    QTest::keyClick(form.windowHandle(), key, modifiers);
  }

  static void clickRow(TForm1& form, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // visualRect() is in viewport coordinates, hence the click on the viewport and not on the list
    // itself. The row has to be in view, since nothing here scrolls to it.
    const QModelIndex index = form.ListView1->model()->index(row, 1);
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, modifiers,
                      form.ListView1->visualRect(index).center());
  }

  static void clickItem(RadioGroup* group, int index) {
    QRadioButton* item = group->item(index);
    QStyleOptionButton option;
    option.initFrom(item);
    // The click aims at the round indicator. A radio button wider than its label may ignore a
    // click beyond the label, and the default point, the centre of the widget, could fall there.
    const QRect indicator =
        item->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, item);
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, indicator.center());
  }

  // What B_Clip copies in the current form, line by line; the clipboard's
  // record is emptied again.
  QStringList clipLines(TForm1& form) {
    // The click also leaves focus on B_Clip and the copied message in the status bar; callers
    // count on the first and have to allow for the second. The clipboard's record must be empty
    // beforehand: with any number of texts other than one, the result is an empty list and the
    // record is left as it is.
    QTest::mouseClick(form.B_Clip, Qt::LeftButton);
    if (clipboard.texts.size() != 1) return {};
    const QString text = clipboard.texts.front();
    clipboard.texts.clear();
    return linesOf(text);
  }

 private slots:
  void initTestCase() {
    QVERIFY(tree.isValid());
    // mkpath() creates the parent too, so "sub" exists for c.txt as well as "sub/deep" for d.txt.
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("sub/deep")));
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("z")));
    for (const char* file : {"a.txt", "b.txt", "sub/c.txt", "sub/deep/d.txt", "z/e.txt"}) {
      QVERIFY(touch(tree.filePath(QString::fromLatin1(file))));
    }
  }

  // Runs before each test function and each data row. The fakes are assigned to in place, so their
  // addresses stay the same while answers, call counts and results from the previous row are gone.
  void init() {
    picker = FakePicker();
    clipboard = FakeClipboard();
    saver = FakeSaver();
  }

  void tabVisitsEveryStopOnceAndComesBack_data() {
    QTest::addColumn<bool>("withRows");
    QTest::addColumn<bool>("forward");
    QTest::newRow("fresh, Tab") << false << true;
    QTest::newRow("fresh, Shift+Tab") << false << false;
    QTest::newRow("rows shown, Tab") << true << true;
    QTest::newRow("rows shown, Shift+Tab") << true << false;
  }

  void tabVisitsEveryStopOnceAndComesBack() {
    QFETCH(bool, withRows);
    QFETCH(bool, forward);
    auto form = makeForm();
    QVERIFY(form);
    QCOMPARE(QApplication::focusWidget(), form->B_SelectFolder);
    if (withRows) {
      search(*form, picker, tree.path());
      QTRY_COMPARE(status(*form), kDone);
      QCOMPARE(QApplication::focusWidget(), form->B_SelectFolder);
    }
    // Each group at its selected item; B_Clip and B_Save only once they are
    // enabled; the search's choices after them.
    QList<QWidget*> stops{form->B_SelectFolder, form->rg_isfullpath->item(1),
                          form->rg_separator->item(1), form->rg_location->item(2)};
    // Tab passes over disabled widgets, so a fresh form has 10 stops and one with rows has 12.
    if (withRows) stops << form->B_Clip << form->B_Save;
    stops << form->E_Include << form->E_Exclude << form->CB_Numeric << form->CB_Size
          << form->CB_Modified << form->ListView1;
    QList<QWidget*> expected;
    // The walk starts on stops[0], so each round begins at its neighbour and ends back on it. With
    // 10 stops, forward gives indices 1, 2, ..., 9, 0 and backward gives 9, 8, ..., 0. The second
    // round shows that the first one left the order unchanged.
    for (int round = 0; round < 2; ++round) {
      for (qsizetype i = 1; i <= stops.size(); ++i) {
        expected << stops[forward ? i % stops.size() : stops.size() - i];
      }
    }

    QList<QWidget*> seen;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      // A Qt table can use Tab to step from cell to cell. The arrows give the list a current cell
      // first, so that such stepping would show up as focus staying in the list.
      if (QApplication::focusWidget() == form->ListView1 && withRows) {
        // Moving among the rows and cells keeps Tab a way out.
        key(*form, Qt::Key_Down);
        key(*form, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), form->ListView1);
      }
      // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier still set, so both are sent
      // together.
      key(*form, forward ? Qt::Key_Tab : Qt::Key_Backtab,
          forward ? Qt::NoModifier : Qt::ShiftModifier);
      seen << QApplication::focusWidget();
    }
    QCOMPARE(seen, expected);
    QVERIFY(clipboard.texts.empty());
  }

  void returnEnterAndSpacePressTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (const char* button : {"B_SelectFolder", "B_Clip", "B_Save"}) {
      QTest::addRow("%s, Return", button)
          << QString::fromLatin1(button) << int(Qt::Key_Return) << int(Qt::NoModifier);
      // The Enter of the number pad is a key code of its own in Qt and carries the keypad
      // modifier, so handling Return alone would fail this row.
      QTest::addRow("%s, keypad Enter", button)
          << QString::fromLatin1(button) << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
      QTest::addRow("%s, Space", button)
          << QString::fromLatin1(button) << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
  }

  void returnEnterAndSpacePressTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto form = makeForm();
    QVERIFY(form);
    search(*form, picker, tree.path());
    QTRY_COMPARE(status(*form), kDone);
    // Counted from B_SelectFolder, where focus still is after the search: three Tabs pass through
    // the radio groups, the fourth reaches B_Clip and the fifth B_Save.
    const int tabs = button == QStringLiteral("B_Clip")   ? 4
                     : button == QStringLiteral("B_Save") ? 5
                                                          : 0;
    // The fetched local named key hides the helper of the same name, so the helper is called with
    // its class name.
    for (int i = 0; i < tabs; ++i) KeyboardTest::key(*form, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), button);

    KeyboardTest::key(*form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (button == QStringLiteral("B_SelectFolder")) {
      // One call comes from search() and one from the key under test. The search used up the only
      // queued answer. In the other two branches the count stays at 1.
      QCOMPARE(picker.calls, 2);  // the picker was asked; it answered cancel
      QVERIFY(clipboard.texts.empty());
    } else if (button == QStringLiteral("B_Save")) {
      QCOMPARE(saver.starts.size(), std::size_t(1));  // the dialog was asked; it answered cancel
      QCOMPARE(picker.calls, 1);
      QVERIFY(clipboard.texts.empty());
    } else {
      QCOMPARE(picker.calls, 1);
      QCOMPARE(clipboard.texts.size(), std::size_t(1));
      QCOMPARE(linesOf(clipboard.texts[0]).size(), 5);
      QCOMPARE(status(*form), kCopied);
    }
  }

  // Each group is entered at its selected item; the arrows step the
  // selection round the group and focus goes with it.
  void arrowsMoveTheSelectionWithinAGroup_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("indices");
    // The same five keys serve all groups, and the expected indices include the wrap at both ends.
    // With two items starting at 1, each key flips the selection: 0, 1, 0, 1, 0. With three items
    // starting at 2, Down wraps to 0, Down gives 1, Up gives 0, Left wraps back to 2 and Right
    // wraps to 0.
    const QList<int> keys{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right};
    QTest::newRow("rg_isfullpath")
        << QStringLiteral("rg_isfullpath") << 1 << keys << QList<int>{0, 1, 0, 1, 0};
    QTest::newRow("rg_separator") << QStringLiteral("rg_separator") << 2 << keys
                                  << QList<int>{0, 1, 0, 1, 0};
    QTest::newRow("rg_location") << QStringLiteral("rg_location") << 3 << keys
                                 << QList<int>{0, 1, 0, 2, 0};
  }

  void arrowsMoveTheSelectionWithinAGroup() {
    QFETCH(QString, group);
    QFETCH(int, tabs);
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, indices);
    auto form = makeForm();
    QVERIFY(form);
    // Found by object name, so each group's object name must equal the name used in the data rows.
    auto* moved = form->findChild<RadioGroup*>(group);
    QVERIFY(moved);
    QList<RadioGroup*> others;
    for (RadioGroup* g : {form->rg_isfullpath, form->rg_separator, form->rg_location}) {
      if (g != moved) others << g;
    }
    // Taken before any key is pressed, to show afterwards that moving in one group leaves the
    // selection of the other two alone.
    const QList<int> otherIndices{others[0]->itemIndex(), others[1]->itemIndex()};

    for (int i = 0; i < tabs; ++i) key(*form, Qt::Key_Tab);
    const int initial = moved->itemIndex();
    QCOMPARE(QApplication::focusWidget(), moved->item(initial));
    key(*form, Qt::Key_Space);  // on the selected item: no change
    QCOMPARE(moved->itemIndex(), initial);

    for (qsizetype i = 0; i < keys.size(); ++i) {
      key(*form, Qt::Key(keys[i]));
      QCOMPARE(moved->itemIndex(), indices[i]);
      QCOMPARE(QApplication::focusWidget(), moved->item(indices[i]));
    }
    key(*form, Qt::Key_Space);
    QCOMPARE(moved->itemIndex(), indices.back());
    QCOMPARE((QList<int>{others[0]->itemIndex(), others[1]->itemIndex()}), otherIndices);

    // Out of the group and back in: Tab returns to the item now selected,
    // also when it was chosen with the mouse.
    key(*form, Qt::Key_Tab);
    key(*form, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), moved->item(indices.back()));
    // The arrow keys end on item 0 in all three data rows, so a click on item 1 is a real change.
    clickItem(moved, 1);
    QCOMPARE(moved->itemIndex(), 1);
    // Puts focus back at the start of the Tab order, so that the same number of Tabs leads to the
    // group again.
    form->B_SelectFolder->setFocus();
    for (int i = 0; i < tabs; ++i) key(*form, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), moved->item(1));
  }

  // A whole copy chosen and made by keys alone: full paths, "\" kept, one
  // column.
  void theCopyUsesTheSelectionMadeByKeys() {
    auto form = makeForm();
    QVERIFY(form);
    search(*form, picker, tree.path());
    QTRY_COMPARE(status(*form), kDone);
    key(*form, Qt::Key_Tab);
    key(*form, Qt::Key_Up);  // rg_isfullpath: 1 -> 0
    key(*form, Qt::Key_Tab);
    key(*form, Qt::Key_Up);  // rg_separator: 1 -> 0
    key(*form, Qt::Key_Tab);
    key(*form, Qt::Key_Down);  // rg_location: 2 -> 0
    // B_Clip is the next stop only because the finished search has enabled it.
    key(*form, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->B_Clip);
    key(*form, Qt::Key_Return);

    QString expected;
    for (const char* file : {"a.txt", "b.txt", "sub/c.txt", "sub/deep/d.txt", "z/e.txt"}) {
      // filePath() joins with "/", while separator item 0 yields "\", so the expected text is
      // converted. The files are named in list order because the whole text is compared at once.
      expected +=
          tree.filePath(QString::fromLatin1(file)).replace(u'/', u'\\') + QStringLiteral("\r\n");
    }
    QCOMPARE(clipboard.texts.size(), std::size_t(1));
    QCOMPARE(clipboard.texts[0], expected);
    QCOMPARE(status(*form), kCopied);
  }

  // Steps: "click N", "ctrl N", "shift N", "ctrlshift N" (mouse on row N), "tab" (into the
  // list from B_Clip, past B_Save), or a key: "down", "shift+down", "ctrl+down", "space",
  // "ctrl+space", "ctrl+a".
  void copyKeyCopiesTheSelectedRows_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("click") << QStringList{"click 2"} << QList<int>{2};
    QTest::newRow("click, ctrl+click") << QStringList{"click 0", "ctrl 3"} << QList<int>{0, 3};
    QTest::newRow("ctrl+click above: list order")
        << QStringList{"click 4", "ctrl 1"} << QList<int>{1, 4};
    QTest::newRow("shift+click upwards")
        << QStringList{"click 3", "shift 1"} << QList<int>{1, 2, 3};
    QTest::newRow("ctrl+click takes one out")
        << QStringList{"click 0", "shift 3", "ctrl 1"} << QList<int>{0, 2, 3};
    QTest::newRow("ctrl+click back in")
        << QStringList{"click 0", "shift 3", "ctrl 1", "ctrl 1"} << QList<int>{0, 1, 2, 3};
    // Clicking row 0 and Shift+clicking row 2 selects 0 to 2, and Ctrl+click adds 4 and makes it
    // the start of the next range. Ctrl+Shift+click on 1 then adds 1 to 4 without dropping row 0,
    // so all five rows are selected.
    QTest::newRow("ctrl+shift+click over selected rows")
        << QStringList{"click 0", "shift 2", "ctrl 4", "ctrlshift 1"} << QList<int>{0, 1, 2, 3, 4};
    // Entering the list by Tab makes row 0 current but selects nothing. Down therefore selects row
    // 1, not row 0, and Shift+Down extends to row 2. In the next case Space selects row 0 itself,
    // and Ctrl+Down moves on without selecting.
    QTest::newRow("keys: down, shift+down")
        << QStringList{"tab", "down", "shift+down"} << QList<int>{1, 2};
    QTest::newRow("keys: space, then ctrl+space further down")
        << QStringList{"tab", "space", "ctrl+down", "ctrl+down", "ctrl+space"} << QList<int>{0, 2};
    QTest::newRow("keys: ctrl+a") << QStringList{"tab", "ctrl+a"} << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("mouse and keys: ctrl+a after a click")
        << QStringList{"click 4", "ctrl+a"} << QList<int>{0, 1, 2, 3, 4};
  }

  void copyKeyCopiesTheSelectedRows() {
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, rows);
    auto form = makeForm();
    QVERIFY(form);
    search(*form, picker, tree.path());
    QTRY_COMPARE(status(*form), kDone);
    // The copy made by the button is the reference for the copy key: the expected text of each
    // case is picked from these lines.
    const QStringList all = clipLines(*form);
    QCOMPARE(all, (QStringList{"/\ta.txt\r\n", "/\tb.txt\r\n", "/sub/\tc.txt\r\n",
                               "/sub/deep/\td.txt\r\n", "/z/\te.txt\r\n"}));
    // clipLines() has just left the copied message in the status bar. Without another text in its
    // place, the last check would pass even if Ctrl+C did nothing.
    form->StatusBar1->showMessage(QStringLiteral("marker"));

    for (const QString& step : steps) {
      // Only the mouse steps contain a space and a row number. A key step such as "ctrl+a" stays
      // in one piece, so it does not match "ctrl" and parts[1] is not read for it.
      const QStringList parts = step.split(u' ');
      if (parts[0] == QStringLiteral("click")) clickRow(*form, parts[1].toInt());
      if (parts[0] == QStringLiteral("ctrl"))
        clickRow(*form, parts[1].toInt(), Qt::ControlModifier);
      if (parts[0] == QStringLiteral("shift")) clickRow(*form, parts[1].toInt(), Qt::ShiftModifier);
      if (parts[0] == QStringLiteral("ctrlshift"))
        clickRow(*form, parts[1].toInt(), Qt::ControlModifier | Qt::ShiftModifier);
      if (step == QStringLiteral("tab")) {  // focus is on B_Clip: past B_Save and the choices
        // Seven Tabs: B_Save, E_Include, E_Exclude, CB_Numeric, CB_Size, CB_Modified and then the
        // list.
        for (int i = 0; i < 7; ++i) key(*form, Qt::Key_Tab);
      }
      if (step == QStringLiteral("down")) key(*form, Qt::Key_Down);
      if (step == QStringLiteral("shift+down")) key(*form, Qt::Key_Down, Qt::ShiftModifier);
      if (step == QStringLiteral("ctrl+down")) key(*form, Qt::Key_Down, Qt::ControlModifier);
      if (step == QStringLiteral("space")) key(*form, Qt::Key_Space);
      if (step == QStringLiteral("ctrl+space")) key(*form, Qt::Key_Space, Qt::ControlModifier);
      if (step == QStringLiteral("ctrl+a")) key(*form, Qt::Key_A, Qt::ControlModifier);
    }
    QCOMPARE(QApplication::focusWidget(), form->ListView1);
    // Selecting rows, by mouse or by keys, must not copy anything or change the status; only the
    // key press that follows may.
    QVERIFY(clipboard.texts.empty());
    QCOMPARE(status(*form), QStringLiteral("marker"));

    key(*form, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard.texts.size(), std::size_t(1));
    QCOMPARE(clipboard.texts[0], pick(all, rows));
    QCOMPARE(status(*form), kCopied);
  }

  // Every one of the twelve forms, chosen with the mouse, restricted to the
  // rows selected.
  void copyKeyFollowsEveryForm() {
    auto form = makeForm();
    QVERIFY(form);
    search(*form, picker, tree.path());
    QTRY_COMPARE(status(*form), kDone);
    // The selection is made once, before the loops, and has to survive every change of form and
    // every use of B_Clip in them.
    clickRow(*form, 1);
    clickRow(*form, 3, Qt::ControlModifier);
    clickRow(*form, 4, Qt::ControlModifier);
    for (int location = 0; location < 3; ++location) {
      for (int separator = 0; separator < 2; ++separator) {
        for (int columns = 0; columns < 2; ++columns) {
          clickItem(form->rg_location, location);
          clickItem(form->rg_separator, separator);
          clickItem(form->rg_isfullpath, columns);
          QCOMPARE(form->rg_location->itemIndex(), location);
          const QStringList all = clipLines(*form);
          QCOMPARE(all.size(), 5);
          // The clicks on the radio items and on B_Clip took focus away, and the copy key needs it
          // in the list. A plain click would replace the selection of rows 1, 3 and 4, whereas two
          // Ctrl+clicks on the same row cancel out.
          clickRow(*form, 0, Qt::ControlModifier);  // focus back in the list, row 0 in
          clickRow(*form, 0, Qt::ControlModifier);  // and out again
          key(*form, Qt::Key_C, Qt::ControlModifier);
          QCOMPARE(clipboard.texts.size(), std::size_t(1));
          QCOMPARE(clipboard.texts[0], pick(all, {1, 3, 4}));
          // clipLines() expects an empty record in the next round.
          clipboard.texts.clear();
        }
      }
    }
  }

  // The clipboard is written only by the copy commands: the copy key with
  // no row selected touches neither the clipboard nor the status.
  void copyKeyWithoutSelectedRowsDoesNothing_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("before any search") << QStringLiteral("fresh");
    QTest::newRow("focus in the rows, none selected") << QStringLiteral("current");
    QTest::newRow("the last row taken out") << QStringLiteral("deselected");
    QTest::newRow("selection gone with a new search") << QStringLiteral("new search");
  }

  void copyKeyWithoutSelectedRowsDoesNothing() {
    QFETCH(QString, moment);
    auto form = makeForm();
    QVERIFY(form);
    // The system clipboard is watched besides the fake one. Qt's item views have a copy key of
    // their own that puts the current cell's text there, and such a copy would not show in the
    // fake.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    if (moment != QStringLiteral("fresh")) {
      search(*form, picker, tree.path());
      QTRY_COMPARE(status(*form), kDone);
    }
    if (moment == QStringLiteral("deselected")) {
      clickRow(*form, 2);
      // Takes the row out of the selection but leaves it current, which is the state in which a
      // copy by current row would differ from a copy by selection.
      clickRow(*form, 2, Qt::ControlModifier);
    }
    if (moment == QStringLiteral("new search")) {
      clickRow(*form, 2);
      // The list is the last stop, so Tab wraps round to B_SelectFolder. Return then starts a
      // search of "z", whose single file leaves no row 2 for the old selection.
      QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), form->B_SelectFolder);
      picker.answers.push_back(tree.filePath(QStringLiteral("z")));
      key(*form, Qt::Key_Return);
      QTRY_COMPARE(status(*form), QStringLiteral("検索完了：1ファイル"));
    }
    form->ListView1->setFocus(Qt::TabFocusReason);
    // Leaves the list and enters it again by real key presses, so that focus arrives in the rows
    // as it does for a person, with nothing selected.
    if (moment == QStringLiteral("current")) key(*form, Qt::Key_Tab, Qt::NoModifier);
    if (moment == QStringLiteral("current")) key(*form, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), form->ListView1);
    form->StatusBar1->showMessage(QStringLiteral("marker"));

    key(*form, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(clipboard.texts.empty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(status(*form), QStringLiteral("marker"));
  }

  // Ctrl+S saves as B_Save does, wherever focus is, and only while B_Save
  // is enabled: not before the first search.
  void theSaveKeySavesWhileTheSaveButtonIsEnabled() {
    auto form = makeForm();
    QVERIFY(form);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString path = out.filePath(QStringLiteral("list.txt"));
    // Queued before the first Ctrl+S on purpose: if that key did save, the answer would be used
    // and the file would exist. As it must not, the same answer serves the save after the search.
    saver.answers.push_back(
        treeclip::app::SaveChoice{path, treeclip::exporter::TextEncoding::Utf8});
    key(*form, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(saver.starts.empty());
    QVERIFY(!QFileInfo::exists(path));

    search(*form, picker, tree.path());
    QTRY_COMPARE(status(*form), kDone);
    // Taken before a row is selected, as the text the file must hold. The comparison below is byte
    // for byte, so it also shows that Utf8 writes no byte order mark.
    const QString text = clipLines(*form).join(QString());
    clickRow(*form, 2);
    QCOMPARE(QApplication::focusWidget(), form->ListView1);
    key(*form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saver.starts.size(), std::size_t(1));
    QCOMPARE(status(*form), QStringLiteral("ファイルに保存しました"));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), text.toUtf8());  // every row, not the selected one
    QVERIFY(clipboard.texts.empty());
  }

  // Escape stops a running search as the stop button does and does nothing
  // while none runs; Ctrl+Q closes the window, also during a search.
  void escapeStopsTheSearchAndTheQuitKeyCloses() {
    // Declared before the form so that it is destroyed after it: the worker uses this walker
    // through a plain pointer. The gate keeps the walk from finishing by itself, so the search is
    // still running when the keys arrive.
    GatedWalker walker(3);
    treeclip::scan::TFileThread::Services worker;
    worker.walker = &walker;
    auto form = makeForm(worker);
    QVERIFY(form);
    search(*form, picker, tree.path());
    // Escape is sent only once the worker is inside the walk.
    QTRY_VERIFY(walker.entered.load());
    key(*form, Qt::Key_Escape);
    // The state changes within the key press itself, while the final status arrives later, when
    // the worker has ended, and so is waited for.
    QCOMPARE(form->searchState(), TForm1::Stopping);
    QTRY_COMPARE(status(*form), QStringLiteral("検索停止"));
    key(*form, Qt::Key_Escape);
    QCOMPARE(form->searchState(), TForm1::Idle);
    QCOMPARE(status(*form), QStringLiteral("検索停止"));
    QVERIFY(form->isVisible());

    // Still true from the first search; without the reset the next wait would end at once, before
    // the second walk has begun.
    walker.entered = false;
    search(*form, picker, tree.path());
    QTRY_VERIFY(walker.entered.load());
    key(*form, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!form->isVisible());
    // The window hides at once, but the worker may need longer to end. The wait makes sure it is
    // gone before the form and the walker are destroyed.
    QTRY_VERIFY(!form->hasWorker());
  }

  // The copy key meets a busy clipboard as B_Clip does: the error box, the
  // status untouched, and a later copy works.
  void copyKeyOnABusyClipboardShowsTheErrorBox() {
    auto form = makeForm();
    QVERIFY(form);
    search(*form, picker, tree.path());
    QTRY_COMPARE(status(*form), kDone);
    clickRow(*form, 0);
    clipboard.result = {treeclip::app::ClipboardResult::Status::CannotOpen,
                        QStringLiteral("Access is denied")};
    BoxSeen box;
    // Set up before the key press, because the error box is modal and key() does not return until
    // the box is closed.
    answerNextBox(box);
    key(*form, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(isErrorBox(box, QStringLiteral("クリップボード Access is denied を開けません.")));
    QCOMPARE(status(*form), kDone);

    clipboard.result = {};
    // The offscreen platform has no window manager to hand activation back
    // to the window once the box is closed.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(QApplication::focusWidget(), form->ListView1);
    key(*form, Qt::Key_C, Qt::ControlModifier);
    // The fake records the refused text too, so the copy that worked is the second entry.
    QCOMPARE(clipboard.texts.size(), std::size_t(2));
    QCOMPARE(clipboard.texts[1], QStringLiteral("/\ta.txt\r\n"));
    QCOMPARE(status(*form), kCopied);
  }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The class is
// defined in a .cpp file, so its generated moc code has to be included below it.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
