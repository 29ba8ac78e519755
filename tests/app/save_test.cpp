// The save command end to end: TForm1 with the real worker and walker on a
// small tree, a scripted save dialog (and Qt's own, driven from the test),
// and the file on disk read back. The copy text B_Clip gives in the same
// form, encoded by Qt's UTF converters and ICU's table of code page 932, is
// what the file must hold.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/radio_group.h"
#include "app/save_picker.h"
#include "export/encoded_text.h"
#include "fakes.h"

using treeclip::app::SaveChoice;
using treeclip::app::TForm1;
using treeclip::exporter::TextEncoding;
using namespace treeclip::testing;

namespace {

const QString kSaved = QStringLiteral("ファイルに保存しました");

QString status(const TForm1& form) { return form.StatusBar1->currentMessage(); }

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Code page 932 as ICU's converter for Windows' table has it, with no
// fallbacks and a stop at the first character it cannot hold.
std::optional<QByteArray> encodeCp932(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-31j", &status);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setFallback(converter, false);
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  QByteArray bytes(text.size() * 2 + 16, '\0');
  const auto* source = reinterpret_cast<const UChar*>(text.utf16());
  const int32_t length =
      ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), source,
                      static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The bytes a file of text must hold in encoding, from converters of our own
// choosing; nothing where the encoding cannot hold the text.
std::optional<QByteArray> oracle(const QString& text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return QStringEncoder(QStringConverter::Utf8).encode(text);
    case TextEncoding::Utf8Bom:
      return QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::WriteBom).encode(text);
    case TextEncoding::Utf16Le:
      return QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
          .encode(text);
    case TextEncoding::Cp932:
      return encodeCp932(text);
  }
  return std::nullopt;
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

class SaveTest : public QObject {
  Q_OBJECT

  FakePicker picker;
  FakeClipboard clipboard;
  FakeSaver saver;
  QTemporaryDir out;  // where the files are saved

  std::unique_ptr<TForm1> makeForm(treeclip::scan::TFileThread::Services worker = {}) {
    auto form =
        std::make_unique<TForm1>(windowServices(picker, &clipboard, std::move(worker), &saver));
    form->show();
    return form;
  }

  // A window that has searched folder: idle, its rows shown.
  std::unique_ptr<TForm1> searched(const QString& folder) {
    auto form = makeForm();
    picker.answers.push_back(folder);
    form->B_SelectFolderClick();
    if (!QTest::qWaitFor([&] { return status(*form).startsWith(QStringLiteral("検索完了")); })) {
      return nullptr;
    }
    return form;
  }

  // What B_Clip copies in the form the groups show now.
  QString copied(TForm1& form) {
    clipboard.texts.clear();
    form.B_ClipClick();
    return clipboard.texts.size() == 1 ? clipboard.texts.front() : QStringLiteral("(no copy)");
  }

  // Names code page 932 holds, among them "～" U+FF5E, which Windows'
  // table maps and JIS X 0208's does not, and half-width kana.
  QTemporaryDir tree;
  // The same with a name in a folder ("sub/é.txt") and one in another
  // ("zz/😀.txt") that it cannot hold.
  QTemporaryDir mixed;

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    for (const QTemporaryDir* dir : {&out, &tree, &mixed}) QVERIFY(dir->isValid());
    for (const QTemporaryDir* dir : {&tree, &mixed}) {
      QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("sub")));
      for (const char* file : {"日本語.txt", "波～.txt", "sub/ｶﾅ.txt"}) {
        QVERIFY(writeFile(dir->filePath(QString::fromUtf8(file)), {}));
      }
    }
    QVERIFY(QDir(mixed.path()).mkpath(QStringLiteral("zz")));
    for (const char* file : {"sub/é.txt", "zz/😀.txt"}) {
      QVERIFY(writeFile(mixed.filePath(QString::fromUtf8(file)), {}));
    }
  }

  void init() {
    picker = FakePicker();
    clipboard = FakeClipboard();
    saver = FakeSaver();
  }

  // Each type of the dialog, in the default form and in another one: the
  // file holds the copy's text in that encoding, the old file replaced.
  void theFileHoldsTheCopiedTextEncoded_data() {
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QList<int>>("form");  // rg_isfullpath, rg_separator, rg_location
    const char* names[] = {"UTF-8", "UTF-8 BOM", "UTF-16 LE", "Shift_JIS"};
    for (int encoding = 0; encoding < 4; ++encoding) {
      QTest::addRow("%s, default form", names[encoding]) << encoding << QList<int>{1, 1, 2};
      QTest::addRow("%s, full paths with \\ in one column", names[encoding])
          << encoding << QList<int>{0, 0, 0};
    }
  }

  void theFileHoldsTheCopiedTextEncoded() {
    QFETCH(int, encoding);
    QFETCH(QList<int>, form);
    auto window = searched(tree.path());
    QVERIFY(window);
    window->rg_isfullpath->setItemIndex(form[0]);
    window->rg_separator->setItemIndex(form[1]);
    window->rg_location->setItemIndex(form[2]);
    const QString text = copied(*window);
    QCOMPARE(text.count(QStringLiteral("\r\n")), 3);
    const std::optional<QByteArray> expected = oracle(text, TextEncoding(encoding));
    QVERIFY(expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFile(path, "an older and longer file than the list"));
    saver.answers.push_back(SaveChoice{path, TextEncoding(encoding)});
    window->StatusBar1->showMessage(QStringLiteral("marker"));
    QTest::mouseClick(window->B_Save, Qt::LeftButton);
    QCOMPARE(saver.starts.size(), std::size_t(1));
    QCOMPARE(status(*window), kSaved);
    QCOMPARE(readFile(path), *expected);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Nothing else is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("list.txt")});
  }

  // The first dialog starts in the user's folders with UTF-8 and the chosen
  // folder's name; later ones where the last one ended, with its type. A
  // cancel leaves the file, the status and that memory alone.
  void theDialogStartsWhereTheLastOneEnded() {
    auto form = searched(tree.path());
    QVERIFY(form);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString path = elsewhere.filePath(QStringLiteral("first.txt"));
    saver.answers = {std::nullopt, SaveChoice{path, TextEncoding::Utf8Bom}, std::nullopt};
    form->StatusBar1->showMessage(QStringLiteral("marker"));

    form->B_SaveClick();  // cancelled
    QCOMPARE(saver.starts.size(), std::size_t(1));
    const treeclip::app::SaveStart first = saver.starts[0];
    const QStringList home{QDir::homePath(),
                           QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
    QVERIFY2(home.contains(first.folder), qPrintable(first.folder));
    QVERIFY(QFileInfo(first.folder).isDir());
    QCOMPARE(first.fileName, QDir(tree.path()).dirName() + QStringLiteral(".txt"));
    QCOMPARE(first.encoding, TextEncoding::Utf8);
    QCOMPARE(status(*form), QStringLiteral("marker"));
    QVERIFY(QDir(elsewhere.path()).isEmpty());

    form->B_SaveClick();  // saved, in UTF-8 with BOM
    QCOMPARE(saver.starts[1].folder, first.folder);
    QCOMPARE(saver.starts[1].encoding, TextEncoding::Utf8);
    QCOMPARE(status(*form), kSaved);
    QVERIFY(readFile(path).startsWith("\xEF\xBB\xBF"));

    form->StatusBar1->showMessage(QStringLiteral("marker"));
    form->B_SaveClick();  // cancelled again
    QCOMPARE(saver.starts.size(), std::size_t(3));
    QCOMPARE(saver.starts[2].folder, elsewhere.path());
    QCOMPARE(saver.starts[2].fileName, first.fileName);
    QCOMPARE(saver.starts[2].encoding, TextEncoding::Utf8Bom);
    QCOMPARE(status(*form), QStringLiteral("marker"));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("first.txt")});
  }

  // No dialog while no row is shown: before any search, and after a
  // search that found nothing.
  void nothingToSaveAsksForNoFile() {
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    auto form = makeForm();
    form->B_SaveClick();
    picker.answers.push_back(empty.path());
    form->B_SelectFolderClick();
    QTRY_COMPARE(status(*form), QStringLiteral("検索完了：0ファイル"));
    QVERIFY(form->B_Save->isEnabled());
    form->B_SaveClick();
    QVERIFY(saver.starts.empty());
    QCOMPARE(status(*form), QStringLiteral("検索完了：0ファイル"));
  }

  // The system's refusal in the standard error box, with the path as the
  // user chose it (a "%1" in it stays as it is); the status and what was
  // there stay.
  void aRefusedSaveShowsTheErrorBox_data() {
    QTest::addColumn<QString>("target");  // under the output folder
    QTest::addColumn<QString>("reason");  // empty: any text of the system's
    QTest::newRow("missing folder") << QStringLiteral("missing%1/list.txt") << systemReason(ENOENT);
    QTest::newRow("a folder as the target") << QStringLiteral("a folder") << QString();
  }

  void aRefusedSaveShowsTheErrorBox() {
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QVERIFY(QDir(out.path()).mkpath(QStringLiteral("a folder")));
    auto form = searched(tree.path());
    QVERIFY(form);
    const QString path = out.filePath(target);
    saver.answers.push_back(SaveChoice{path, TextEncoding::Utf8});
    BoxSeen box;
    answerNextBox(box);
    form->B_SaveClick();
    QVERIFY(box.shown);
    const QString prefix = QStringLiteral("ファイル %1 に保存できません: ").arg(path);
    if (reason.isEmpty()) {
      QVERIFY2(box.text.startsWith(prefix) && box.text.size() > prefix.size() + 1,
               qPrintable(box.text));
      QVERIFY(isErrorBox(box, box.text));
    } else {
      QVERIFY(isErrorBox(box, prefix + reason + u'.'));
    }
    QCOMPARE(status(*form), QStringLiteral("検索完了：3ファイル"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!QFileInfo(out.filePath(QStringLiteral("missing%1"))).exists());
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("a folder"))).isDir());
    QVERIFY(QDir(out.filePath(QStringLiteral("a folder"))).isEmpty());
  }

  // Paths code page 932 cannot hold: the count and the first of them in
  // the box, nothing written, the old file as it was, the status kept; the
  // same list saves in UTF-8.
  void pathsShiftJisCannotHoldRefuseTheSave() {
    auto form = searched(mixed.path());
    QVERIFY(form);
    const QString text = copied(*form);
    QStringList refused;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
      if (!encodeCp932(line)) refused << line;
    }
    QCOMPARE(refused.size(), 2);
    const QString path = out.filePath(QStringLiteral("mixed.txt"));
    QVERIFY(writeFile(path, "old"));
    const QString before = status(*form);
    saver.answers = {SaveChoice{path, TextEncoding::Cp932}, SaveChoice{path, TextEncoding::Utf8}};
    BoxSeen box;
    answerNextBox(box);
    form->B_SaveClick();
    QVERIFY(isErrorBox(box, QStringLiteral("Shift_JIS で書けないパスが 2 個あります（最初のもの: "
                                           "%1）。UTF-8 で保存してください.")
                                .arg(refused.front())));
    QCOMPARE(readFile(path), QByteArray("old"));
    QCOMPARE(QDir(out.path()).entryList({QStringLiteral("*mixed*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("mixed.txt")});
    QCOMPARE(status(*form), before);

    form->B_SaveClick();
    QCOMPARE(saver.starts[1].encoding, TextEncoding::Cp932);  // the type chosen, kept
    QCOMPARE(status(*form), kSaved);
    QCOMPARE(readFile(path), text.toUtf8());
  }

  // Qt's own dialog as the window opens it: a save dialog of Qt's, the four
  // types in order with the one asked for chosen, the folder and the name
  // offered, ".txt" added where none is typed, and the type chosen as the
  // encoding; cancel gives nothing.
  void qtsSaveDialogAsksForAFileAndAType_data() {
    QTest::addColumn<QString>("typed");  // empty: cancel
    QTest::addColumn<int>("startType");
    QTest::addColumn<int>("chosenType");
    QTest::addColumn<QString>("saved");
    QTest::newRow("offered name and type") << QStringLiteral("") << 0 << 0 << QString();
    QTest::newRow("a name without suffix, Shift_JIS")
        << QStringLiteral("list") << 1 << 3 << QStringLiteral("list.txt");
    QTest::newRow("a suffix of its own, UTF-16")
        << QStringLiteral("list.csv") << 3 << 2 << QStringLiteral("list.csv");
    QTest::newRow("cancel") << QString() << 2 << 2 << QString();
  }

  void qtsSaveDialogAsksForAFileAndAType() {
    QFETCH(QString, typed);
    QFETCH(int, startType);
    QFETCH(int, chosenType);
    QFETCH(QString, saved);
    const QStringList types{
        QStringLiteral("UTF-8 (*.txt)"), QStringLiteral("UTF-8 BOM 付き (*.txt)"),
        QStringLiteral("UTF-16 LE BOM 付き (*.txt)"), QStringLiteral("Shift_JIS (*.txt)")};
    QCOMPARE(treeclip::app::saveTypeNames(), types);
    const QString folder = QDir(out.path()).canonicalPath();
    treeclip::app::SaveStart start{folder, QStringLiteral("offered.txt"), TextEncoding(startType)};

    struct Seen {
      bool shown = false;
      QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
      bool native = true;
      bool confirms = false;
      QStringList filters;
      QString filter;
      QString directory;
      QString name;
      QString suffix;
    } seen;
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, poll, [&, poll] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      seen.shown = true;
      seen.mode = dialog->acceptMode();
      seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
      seen.confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      seen.filters = dialog->nameFilters();
      seen.filter = dialog->selectedNameFilter();
      seen.directory = dialog->directory().path();
      if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        seen.name = edit->text();
      }
      seen.suffix = dialog->defaultSuffix();
      if (saved.isEmpty() && typed.isNull()) {
        dialog->reject();
        return;
      }
      // The type first, then the name, as a person fills the dialog in: the
      // dialog gives a typed suffix the type's own when the type changes.
      dialog->selectNameFilter(types[chosenType]);
      if (!typed.isEmpty()) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        edit->clear();
        QTest::keyClicks(edit, typed);
      }
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own, through the base
    });
    poll->start();
    QWidget window;
    window.show();
    treeclip::app::QtSavePicker dialog;
    const std::optional<SaveChoice> choice = dialog.pickSaveFile(&window, start);

    QVERIFY(seen.shown);
    QCOMPARE(seen.mode, QFileDialog::AcceptSave);
    QVERIFY(!seen.native);
    QVERIFY(seen.confirms);
    QCOMPARE(seen.filters, types);
    QCOMPARE(seen.filter, types[startType]);
    QCOMPARE(seen.directory, folder);
    QCOMPARE(seen.name, QStringLiteral("offered.txt"));
    QCOMPARE(seen.suffix, QStringLiteral("txt"));
    if (typed.isNull()) {
      QVERIFY(!choice);
      return;
    }
    QVERIFY(choice);
    QCOMPARE(choice->path,
             folder + u'/' + (saved.isEmpty() ? QStringLiteral("offered.txt") : saved));
    QCOMPARE(choice->encoding, TextEncoding(chosenType));
  }

  // Qt's dialog asks before it replaces a file; "No" keeps it open.
  void qtsSaveDialogAsksBeforeReplacing() {
    const QString folder = QDir(out.path()).canonicalPath();
    QVERIFY(writeFile(folder + QStringLiteral("/taken.txt"), "kept"));
    BoxSeen question;
    bool stillOpen = false;
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, poll, [&, poll] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      // The question is modal inside accept(): answered by its first button
      // ("Yes" in Qt's order is not first on every style, so by name).
      auto* answer = new QTimer(qApp);
      answer->setInterval(10);
      connect(answer, &QTimer::timeout, answer, [&, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        answer->stop();
        answer->deleteLater();
        question.shown = true;
        question.text = box->text();
        box->button(QMessageBox::No)->click();
      });
      answer->start();
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own, through the base
      stillOpen = dialog->isVisible();
      dialog->reject();
    });
    poll->start();
    treeclip::app::QtSavePicker dialog;
    const auto choice =
        dialog.pickSaveFile(nullptr, {folder, QStringLiteral("taken.txt"), TextEncoding::Utf8});
    QVERIFY(question.shown);
    QVERIFY2(question.text.contains(QStringLiteral("taken.txt")), qPrintable(question.text));
    QVERIFY(stillOpen);
    QVERIFY(!choice);
    QCOMPARE(readFile(folder + QStringLiteral("/taken.txt")), QByteArray("kept"));
  }
};

QTEST_MAIN(SaveTest)
#include "save_test.moc"
