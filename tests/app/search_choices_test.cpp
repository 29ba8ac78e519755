// The search's choices in the window: the patterns, the number order and
// the size and time columns as typed and ticked by the user, the list and
// every copy and save against treeclip-cli's text for the same choices,
// the cells against stat(), what a pattern that is not valid does, the
// status after a change, the words for the files left out, and the
// choices remembered between runs.
#include <sys/stat.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/radio_group.h"
#include "app/result_list_view.h"
#include "cli_text.h"
#include "fakes.h"

using treeclip::app::TForm1;
using namespace treeclip::testing;

namespace {

QString status(const TForm1& form) { return form.StatusBar1->currentMessage(); }

QString cell(const TForm1& form, int row, int column) {
  const QAbstractItemModel* model = form.ListView1->model();
  return model->data(model->index(row, column)).toString();
}

QStringList headers(const TForm1& form) {
  QStringList shown;
  const QAbstractItemModel* model = form.ListView1->model();
  for (int i = 0; i < model->columnCount(); ++i) {
    shown << model->headerData(i, Qt::Horizontal).toString();
  }
  return shown;
}

bool write(const QString& path, qsizetype bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

// The local time of a file's last write as stat() and strftime() give it.
QString statTime(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("(no stat)");
  std::tm local{};
  char text[32];
  if (::localtime_r(&st.st_mtime, &local) == nullptr) return {};
  return QString::fromLatin1(text, qsizetype(std::strftime(text, sizeof text, "%F %T", &local)));
}

QStringList splitText(bool value, const char* option) {
  return value ? QStringList{QString::fromLatin1(option)} : QStringList{};
}

// The gated walker's search of "/", held inside the walk.
treeclip::scan::TFileThread::Services withWalker(treeclip::platform::TreeWalker& walker) {
  treeclip::scan::TFileThread::Services services;
  services.walker = &walker;
  return services;
}

}  // namespace

class SearchChoicesTest : public QObject {
  Q_OBJECT

  FakePicker picker;
  FakeClipboard clipboard;
  FakeSaver saver;
  QTemporaryDir tree;

  std::unique_ptr<TForm1> makeForm(treeclip::scan::TFileThread::Services worker = {}) {
    auto form =
        std::make_unique<TForm1>(windowServices(picker, &clipboard, std::move(worker), &saver));
    form->show();
    return form;
  }

  // Types into a field as the user does, replacing what it held.
  // Types into a field as the user does, replacing what it held (text
  // beyond ASCII, which has no key here, as an input method would).
  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClicks(field, QString(c));
      } else {
        field->insert(QString(c));
      }
    }
  }

  static void tick(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    QCOMPARE(box->isChecked(), checked);
  }

  void searchTree(TForm1& form) {
    picker.answers.push_back(tree.path());
    QTest::mouseClick(form.B_SelectFolder, Qt::LeftButton);
    QTRY_VERIFY(form.searchState() == TForm1::Idle);
  }

 private slots:
  void initTestCase() {
    // Both sides sort in the root order and write the same local time.
    qputenv("LC_ALL", "C");
    QVERIFY(tree.isValid());
    const QDir root(tree.path());
    for (const char* folder : {".git", "node_modules/lib", "sub", "pics"}) {
      QVERIFY(root.mkpath(QString::fromLatin1(folder)));
    }
    const std::pair<const char*, qsizetype> files[] = {
        {"a10.txt", 3},
        {"a2.txt", 12345},
        {"b.jpg", 0},
        {".git/config", 7},
        {"node_modules/lib/x.js", 1},
        {"sub/c.jpg", 1234567},
        {"sub/d.png", 20},
        {"pics/e.JPG", 2},
    };
    for (const auto& [name, bytes] : files) {
      QVERIFY(write(root.filePath(QString::fromLatin1(name)), bytes));
    }
    // One time far from now, in the winter, and one in the summer.
    QFile b(root.filePath(QStringLiteral("b.jpg")));
    QVERIFY(b.open(QIODevice::ReadWrite));
    QVERIFY(
        b.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFile::FileModificationTime));
    QFile d(root.filePath(QStringLiteral("sub/d.png")));
    QVERIFY(d.open(QIODevice::ReadWrite));
    QVERIFY(d.setFileTime(QDateTime(QDate(2024, 7, 31), QTime(23, 59, 59)),
                          QFile::FileModificationTime));
  }

  void init() {
    picker = FakePicker();
    clipboard = FakeClipboard();
    saver = FakeSaver();
    forgetRememberedChoices();
  }

  void theListAndTheCopyAreThoseOfTheCommandLineTool_data() {
    QTest::addColumn<QString>("include");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<bool>("size");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("leftOut");  // files seen and left out; -1: no patterns, no suffix
    QTest::newRow("nothing") << ""
                             << "" << false << false << false << -1;
    QTest::newRow("include, spaces, case") << "*.jpg; *.png;"
                                           << "" << false << false << false << 4;
    QTest::newRow("exclude folders") << ""
                                     << ".git;node_modules" << false << false << false << 0;
    QTest::newRow("path patterns") << "sub/*.jpg;*.txt"
                                   << "pics/" << false << false << false << 4;
    QTest::newRow("numbers by value") << "*.txt"
                                      << "" << true << false << false << 6;
    QTest::newRow("size") << ""
                          << ".git" << false << true << false << 0;
    QTest::newRow("modified") << ""
                              << "" << false << false << true << -1;
    QTest::newRow("everything") << "*.jpg;*.txt"
                                << "node_modules" << true << true << true << 2;
  }

  void theListAndTheCopyAreThoseOfTheCommandLineTool() {
    QFETCH(QString, include);
    QFETCH(QString, exclude);
    QFETCH(bool, numeric);
    QFETCH(bool, size);
    QFETCH(bool, modified);
    QFETCH(int, leftOut);
    auto form = makeForm();
    type(form->E_Include, include);
    type(form->E_Exclude, exclude);
    tick(form->CB_Numeric, numeric);
    tick(form->CB_Size, size);
    tick(form->CB_Modified, modified);
    searchTree(*form);

    QStringList options{QStringLiteral("--location=without-folder"),
                        QStringLiteral("--separator=slash")};
    for (const QString& pattern : include.split(u';', Qt::SkipEmptyParts)) {
      options << QStringLiteral("--include") << pattern.trimmed();
    }
    for (const QString& pattern : exclude.split(u';', Qt::SkipEmptyParts)) {
      options << QStringLiteral("--exclude") << pattern.trimmed();
    }
    options << splitText(numeric, "--numeric") << splitText(size, "--size")
            << splitText(modified, "--modified");
    QStringList expectedHeaders{QStringLiteral("フォルダ"), QStringLiteral("ファイル")};
    if (size) expectedHeaders << QStringLiteral("サイズ");
    if (modified) expectedHeaders << QStringLiteral("更新日時");
    QCOMPARE(headers(*form), expectedHeaders);
    QString done = QStringLiteral("検索完了：%1ファイル").arg(form->ListView1->rowCount());
    if (leftOut >= 0) done += QStringLiteral("（パターンで除外 %1）").arg(leftOut);
    QCOMPARE(status(*form), done);

    const QByteArray folder = QFile::encodeName(tree.path());
    for (const char* columns : {"2", "1"}) {
      const QByteArray expected =
          cliText(folder, QStringList(options) << QStringLiteral("--columns=") + columns);
      QVERIFY(!expected.isEmpty());
      const int lines = int(expected.count("\r\n"));
      QCOMPARE(form->ListView1->rowCount(), lines);
      form->rg_isfullpath->setItemIndex(columns[0] == '2' ? 1 : 0);
      form->B_Clip->click();
      QVERIFY(!clipboard.texts.empty());
      QCOMPARE(clipboard.texts.back().toUtf8(), expected);
    }
  }

  // Each size and time cell says what stat() says of its file: the size in
  // the user's grouping, right-aligned, the time in local time; the folder
  // and file columns share what the two leave of the width.
  void theCellsAreThoseOfStat() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    auto form = makeForm();
    tick(form->CB_Size, true);
    tick(form->CB_Modified, true);
    searchTree(*form);
    QCOMPARE(form->ListView1->rowCount(), 8);
    const QAbstractItemModel* model = form->ListView1->model();
    QStringList sizes;
    for (int row = 0; row < form->ListView1->rowCount(); ++row) {
      const QString path = cell(*form, row, 0) + cell(*form, row, 1);
      QCOMPARE(cell(*form, row, 2), QLocale().toString(QFileInfo(path).size()));
      QCOMPARE(cell(*form, row, 3), statTime(path));
      QCOMPARE(model->data(model->index(row, 2), Qt::TextAlignmentRole).toInt(),
               int(Qt::AlignRight | Qt::AlignVCenter));
      QVERIFY(!model->data(model->index(row, 3), Qt::TextAlignmentRole).isValid());
      sizes << cell(*form, row, 2);
    }
    QVERIFY2(
        sizes.contains(QStringLiteral("12,345")) && sizes.contains(QStringLiteral("1,234,567")),
        qPrintable(sizes.join(u' ')));
    QVERIFY(statTime(tree.filePath(QStringLiteral("b.jpg"))).startsWith(u"2001-02-0"));
    QCOMPARE(model->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));

    const QHeaderView* header = form->ListView1->horizontalHeader();
    const int client = form->ListView1->viewport()->width();
    const int rest = client - header->sectionSize(2) - header->sectionSize(3);
    QCOMPARE(header->sectionSize(0), (rest + 1) / 2);
    QCOMPARE(header->sectionSize(1), rest / 2);
    for (int column : {2, 3}) {
      QVERIFY(header->sectionSize(column) >=
              form->ListView1->fontMetrics().horizontalAdvance(cell(*form, 0, column)));
    }
  }

  // A pattern that cannot be compiled: the error box naming it, no folder
  // asked for, no search, the list shown before kept, from the button and
  // from a folder given on the command line alike.
  void aBadPatternShowsTheBoxAndStartsNoSearch_data() {
    QTest::addColumn<QString>("include");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("named");
    QTest::newRow("unclosed set") << "*.txt; [ab"
                                  << ""
                                  << "[ab";
    QTest::newRow("range out of order") << ""
                                        << "[z-a]"
                                        << "[z-a]";
    QTest::newRow("folder pattern to include") << "sub/"
                                               << ""
                                               << "sub/";
    QTest::newRow("exclude's before include's") << "[x"
                                                << "[y"
                                                << "[y";
  }

  void aBadPatternShowsTheBoxAndStartsNoSearch() {
    QFETCH(QString, include);
    QFETCH(QString, exclude);
    QFETCH(QString, named);
    auto form = makeForm();
    searchTree(*form);
    QCOMPARE(form->ListView1->rowCount(), 8);
    const int asked = picker.calls;
    type(form->E_Include, include);
    type(form->E_Exclude, exclude);
    for (const bool fromTheButton : {true, false}) {
      BoxSeen box;
      answerNextBox(box);
      if (fromTheButton) {
        form->B_SelectFolderClick();
      } else {
        form->searchFolder(QFile::encodeName(tree.path()).toStdString());
      }
      QVERIFY(isErrorBox(box, QStringLiteral("パターン %1 は正しくありません.").arg(named)));
      QCOMPARE(picker.calls, asked);
      QCOMPARE(form->searchState(), TForm1::Idle);
      QCOMPARE(form->ListView1->rowCount(), 8);
    }
  }

  // While a search runs the five choices are disabled and Tab passes them
  // by; the search's end gives them back.
  void theChoicesWaitWhileASearchRuns() {
    GatedWalker walker(2);
    auto form = makeForm(withWalker(walker));
    const QList<QWidget*> choices{form->E_Include, form->E_Exclude, form->CB_Numeric, form->CB_Size,
                                  form->CB_Modified};
    picker.answers.push_back(QStringLiteral("/"));
    form->B_SelectFolderClick();
    QTRY_VERIFY(walker.entered.load());
    for (QWidget* choice : choices)
      QVERIFY2(!choice->isEnabled(), qPrintable(choice->objectName()));
    QVERIFY(form->rg_isfullpath->isEnabled());
    form->B_SelectFolder->setFocus();
    for (int i = 0; i < 12; ++i) {
      QTest::keyClick(form.get(), Qt::Key_Tab);
      QVERIFY(!choices.contains(QApplication::focusWidget()));
    }
    walker.released = true;
    QTRY_VERIFY(form->searchState() == TForm1::Idle);
    for (QWidget* choice : choices) QVERIFY2(choice->isEnabled(), qPrintable(choice->objectName()));
  }

  // A change of the choices once a list is shown asks for a new search; the
  // list, the copy and the save go on with the shown list's own columns.
  void aChangeAsksForANewSearchAndTheShownListStays() {
    auto form = makeForm();
    type(form->E_Include, QStringLiteral("x*"));  // no list yet: nothing to say
    tick(form->CB_Numeric, true);
    QVERIFY(status(*form).isEmpty());
    type(form->E_Include, QStringLiteral("*.jpg"));
    tick(form->CB_Size, true);
    searchTree(*form);
    const QString done = status(*form);
    const QByteArray expected =
        cliText(QFile::encodeName(tree.path()),
                {QStringLiteral("--location=without-folder"), QStringLiteral("--separator=slash"),
                 QStringLiteral("--columns=2"), QStringLiteral("--include=*.jpg"),
                 QStringLiteral("--numeric"), QStringLiteral("--size")});
    const QString changed = QStringLiteral("条件が変わりました。もう一度検索してください");

    const std::function<void()> changes[] = {
        [&] { QTest::keyClick(form->E_Include, Qt::Key_Backspace); },
        [&] { type(form->E_Exclude, QStringLiteral("sub")); },
        [&] { tick(form->CB_Numeric, false); },
        [&] { tick(form->CB_Size, false); },
        [&] { tick(form->CB_Modified, true); },
    };
    for (const auto& change : changes) {
      form->StatusBar1->showMessage(done);
      change();
      QCOMPARE(status(*form), changed);
      QCOMPARE(headers(*form).size(), 3);
      form->B_Clip->click();
      QCOMPARE(clipboard.texts.back().toUtf8(), expected);
    }
    const QString saved =
        QDir(tree.path() + QStringLiteral("/.."))
            .absoluteFilePath(QFileInfo(tree.path()).fileName() + QStringLiteral(".saved"));
    saver.answers.push_back(
        treeclip::app::SaveChoice{saved, treeclip::exporter::TextEncoding::Utf8});
    form->B_Save->click();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    QVERIFY(QFile::remove(saved));
  }

  // The files the patterns left out, after the search's words and the
  // unreadable folders; only when the search had patterns, and also at 0.
  void theFinalStatusTellsTheFilesLeftOut_data() {
    QTest::addColumn<bool>("completed");
    QTest::addColumn<bool>("patterns");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no patterns") << true << false << 0 << 0 << "検索完了：12ファイル";
    QTest::newRow("none left out")
        << true << true << 0 << 0 << "検索完了：12ファイル（パターンで除外 0）";
    QTest::newRow("after unreadable")
        << true << true << 1234 << 2
        << "検索完了：12ファイル（読めないフォルダ 2）（パターンで除外 1234）";
    QTest::newRow("stopped") << false << true << 5 << 0 << "検索停止（パターンで除外 5）";
  }

  void theFinalStatusTellsTheFilesLeftOut() {
    QFETCH(bool, completed);
    QFETCH(bool, patterns);
    QFETCH(int, leftOut);
    QFETCH(int, unreadable);
    QFETCH(QString, shown);
    auto form = makeForm();
    treeclip::session::Outcome outcome;
    outcome.ending = completed ? treeclip::session::Outcome::Ending::Completed
                               : treeclip::session::Outcome::Ending::Stopped;
    outcome.count = 12;
    outcome.patternsGiven = patterns;
    outcome.filesLeftOut = std::size_t(leftOut);
    outcome.unreadableFolders = std::size_t(unreadable);
    form->ThreadTerminate(outcome);
    QCOMPARE(status(*form), shown);
  }

  // What the user left in the choices comes back at the next start, from
  // the settings file of the config home (this test's own); a restored
  // choice is no change to speak of.
  void theChoicesAreRememberedBetweenRuns() {
    {
      auto form = makeForm();
      type(form->E_Include, QStringLiteral("*.jpg; 写真*"));
      type(form->E_Exclude, QStringLiteral(".git;node_modules"));
      tick(form->CB_Numeric, true);
      tick(form->CB_Modified, true);
      form->close();
    }
    const QString file =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/treeclip/treeclip.conf");
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    const QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("include")).toString(), QStringLiteral("*.jpg; 写真*"));
    QCOMPARE(settings.value(QStringLiteral("size")).toBool(), false);
    QCOMPARE(settings.value(QStringLiteral("modified")).toBool(), true);

    auto form = makeForm();
    QCOMPARE(form->E_Include->text(), QStringLiteral("*.jpg; 写真*"));
    QCOMPARE(form->E_Exclude->text(), QStringLiteral(".git;node_modules"));
    QVERIFY(form->CB_Numeric->isChecked());
    QVERIFY(!form->CB_Size->isChecked());
    QVERIFY(form->CB_Modified->isChecked());
    QVERIFY(status(*form).isEmpty());
    // And they make the next search.
    type(form->E_Include, QStringLiteral("*.png"));
    searchTree(*form);
    QCOMPARE(headers(*form).size(), 3);
    QCOMPARE(form->ListView1->rowCount(), 1);
    QCOMPARE(cell(*form, 0, 1), QStringLiteral("d.png"));
    QCOMPARE(cell(*form, 0, 2), statTime(tree.filePath(QStringLiteral("sub/d.png"))));
  }
};

QTEST_MAIN(SearchChoicesTest)
#include "search_choices_test.moc"
