// The chosen folder in the window: however the picker spells it (with "."
// and ".." left in, doubled separators, control characters or markup in its
// own name), the label shows it as the names below it are shown and every
// copy equals treeclip-cli's text for the same folder, byte for byte. Also
// how a search that fails reaches the user: the error box, the rows found.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/radio_group.h"
#include "app/result_list_view.h"
#include "cli_text.h"
#include "fakes.h"

using treeclip::app::TForm1;
using namespace treeclip::testing;

namespace {

QString status(const TForm1& form) { return form.StatusBar1->currentMessage(); }

bool touch(const QByteArray& nativePath) {
  QFile file(QFile::decodeName(nativePath));
  return file.open(QIODevice::WriteOnly);
}

// Reports two files in the root, then fails the way the walker does.
class FailingWalker final : public treeclip::platform::TreeWalker {
 public:
  explicit FailingWalker(bool outOfMemory) : outOfMemory_(outOfMemory) {}
  bool walk(const std::string&, const treeclip::platform::HeldFolder&,
            std::span<treeclip::platform::TreeVisitor* const> visitors,
            const std::atomic<bool>&) override {
    visitors.front()->file("b.txt");
    visitors.front()->file("a.txt");
    if (outOfMemory_) throw std::bad_alloc();
    throw std::system_error(EMFILE, std::generic_category(), "cannot open /gated/sub");
  }

 private:
  bool outOfMemory_;
};

}  // namespace

class ChosenFolderTest : public QObject {
  Q_OBJECT

  FakePicker picker;
  FakeClipboard clipboard;
  QTemporaryDir base;

  std::unique_ptr<TForm1> makeForm(treeclip::scan::TFileThread::Services worker = {}) {
    auto form = std::make_unique<TForm1>(windowServices(picker, &clipboard, std::move(worker)));
    form->show();
    return form;
  }

  // A folder of the base holding a.txt, B.txt and sub/c.txt.
  QByteArray fixture(const QByteArray& name) {
    const QByteArray folder = QFile::encodeName(base.path()) + '/' + name;
    if (!QDir().mkpath(QFile::decodeName(folder + "/sub"))) return {};
    for (const char* file : {"/a.txt", "/B.txt", "/sub/c.txt"}) {
      if (!touch(folder + file)) return {};
    }
    return folder;
  }

 private slots:
  void initTestCase() {
    // Both sides sort in the root order.
    qputenv("LC_ALL", "C");
    QVERIFY(base.isValid());
  }

  void init() {
    picker = FakePicker();
    clipboard = FakeClipboard();
  }

  void copiesWhatTheCommandLineToolPrints_data() {
    QTest::addColumn<QByteArray>("folderName");  // made below the base
    QTest::addColumn<QByteArray>("chosen");      // what the picker answers, below the base
    QTest::addColumn<QString>("shown");          // the label, below the base
    QTest::newRow("..") << QByteArray("up") << QByteArray("up/sub/..") << QStringLiteral("up/*");
    QTest::newRow(".") << QByteArray("dot") << QByteArray("dot/.") << QStringLiteral("dot/*");
    QTest::newRow("//") << QByteArray("x/y") << QByteArray("/x//y//") << QStringLiteral("x/y/*");
    QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("a\nb") << QStringLiteral("a\u240Ab/*");
    QTest::newRow("TAB") << QByteArray("a\tb") << QByteArray("a\tb")
                         << QStringLiteral("a\u2409b/*");
    QTest::newRow("DEL") << QByteArray(
                                "a\x7f"
                                "b")
                         << QByteArray(
                                "a\x7f"
                                "b")
                         << QStringLiteral("a\u2421b/*");
    QTest::newRow("&") << QByteArray("a&b") << QByteArray("a&b") << QStringLiteral("a&b/*");
    QTest::newRow("<b>") << QByteArray("<b>x") << QByteArray("<b>x") << QStringLiteral("<b>x/*");
  }

  void copiesWhatTheCommandLineToolPrints() {
    QFETCH(QByteArray, folderName);
    QFETCH(QByteArray, chosen);
    QFETCH(QString, shown);
    QVERIFY(!fixture(folderName).isEmpty());
    const QByteArray picked = QFile::encodeName(base.path()) + '/' + chosen;
    auto form = makeForm();
    picker.answers.push_back(QFile::decodeName(picked));
    QTest::mouseClick(form->B_SelectFolder, Qt::LeftButton);
    QCOMPARE(form->L_SelectPath->text(), base.path() + u'/' + shown);
    QTRY_COMPARE(status(*form), QStringLiteral("検索完了：3ファイル"));
    QCOMPARE(form->ListView1->rowCount(), 3);

    const char* const locations[] = {"full", "with-folder", "without-folder"};
    const char* const separators[] = {"backslash", "slash"};
    const char* const columns[] = {"1", "2"};
    for (int l = 0; l < 3; ++l) {
      for (int s = 0; s < 2; ++s) {
        for (int c = 0; c < 2; ++c) {
          // On the button's mark: a short caption leaves the middle of a
          // wide item blank, and a click there selects nothing.
          for (auto [group, index] : {std::pair{form->rg_location, l},
                                      {form->rg_separator, s},
                                      {form->rg_isfullpath, c}}) {
            QRadioButton* item = group->item(index);
            QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
            QCOMPARE(group->itemIndex(), index);
          }
          const QString form_ =
              QStringLiteral("%1 %2 %3").arg(locations[l], separators[s], columns[c]);
          QTest::mouseClick(form->B_Clip, Qt::LeftButton);
          QVERIFY2(!clipboard.texts.empty(), qPrintable(form_));
          const QByteArray expected =
              cliText(picked, {QStringLiteral("--location=") + QLatin1String(locations[l]),
                               QStringLiteral("--separator=") + QLatin1String(separators[s]),
                               QStringLiteral("--columns=") + QLatin1String(columns[c])});
          QVERIFY2(!expected.isEmpty(), qPrintable(form_));
          QCOMPARE(clipboard.texts.back().toUtf8(), expected);
          // One line per file, whatever the folder's own name holds.
          QCOMPARE(expected.count("\r\n"), 3);
          QCOMPARE(expected.count('\n'), 3);
        }
      }
    }
  }

  // Names that show as the same text are separate files in the window too,
  // in the command-line tool's order.
  void lookAlikeNamesAreEachListedAndCopied() {
    const QByteArray folder = QFile::encodeName(base.path()) + "/look";
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    const char* const names[] = {"/a\xff", "/a\xfe", "/a\xef\xbf\xbd", "/c\t", "/c\xe2\x90\x89"};
    // Qt's own removal goes by text, which cannot name the invalid bytes.
    struct Remove {
      const QByteArray& folder;
      const char* const (&names)[5];
      ~Remove() {
        for (const char* name : names) ::unlink((folder + name).constData());
      }
    } remove{folder, names};
    for (const char* name : names) {
      const int fd = ::open((folder + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      QVERIFY(fd >= 0);
      ::close(fd);
    }
    auto form = makeForm();
    picker.answers.push_back(QFile::decodeName(folder));
    QTest::mouseClick(form->B_SelectFolder, Qt::LeftButton);
    QTRY_COMPARE(status(*form), QStringLiteral("検索完了：5ファイル"));
    QCOMPARE(form->ListView1->rowCount(), 5);
    QTest::mouseClick(form->B_Clip, Qt::LeftButton);
    QCOMPARE(clipboard.texts.size(), std::size_t(1));
    const QByteArray expected = cliText(folder, {});
    QCOMPARE(clipboard.texts[0].toUtf8(), expected);
    QCOMPARE(expected.count("\r\n"), 5);
  }

  void aFailedSearchShowsTheErrorBoxAndKeepsTheRowsFound_data() {
    QTest::addColumn<bool>("outOfMemory");
    QTest::addColumn<QString>("message");
    QTest::newRow("system error")
        << false
        << QStringLiteral("検索を最後まで行えませんでした: cannot open /gated/sub: ") +
               QString::fromStdString(std::generic_category().message(EMFILE)) + u'.';
    QTest::newRow("out of memory")
        << true << QStringLiteral("メモリが不足したため、検索を最後まで行えませんでした.");
  }

  void aFailedSearchShowsTheErrorBoxAndKeepsTheRowsFound() {
    QFETCH(bool, outOfMemory);
    QFETCH(QString, message);
    FailingWalker walker(outOfMemory);
    treeclip::scan::TFileThread::Services worker;
    worker.walker = &walker;
    auto form = makeForm(worker);
    picker.answers.push_back(QStringLiteral("/"));
    BoxSeen box;
    answerNextBox(box);
    QTest::mouseClick(form->B_SelectFolder, Qt::LeftButton);
    QTRY_VERIFY(box.shown);
    QVERIFY(isErrorBox(box, message));
    QCOMPARE(status(*form), QStringLiteral("検索完了：2ファイル"));
    QCOMPARE(form->searchState(), TForm1::Idle);
    QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("ファイル検索"));
    QCOMPARE(form->ListView1->rowCount(), 2);  // sorted and shown
    QCOMPARE(form->ListView1->model()->data(form->ListView1->model()->index(0, 1)).toString(),
             QStringLiteral("a.txt"));
    QVERIFY(form->ListView1->updatesEnabled());

    // The window goes on: the rows copy, and a later search runs.
    QTest::mouseClick(form->B_Clip, Qt::LeftButton);
    QCOMPARE(clipboard.texts.size(), std::size_t(1));
    QCOMPARE(clipboard.texts[0], QStringLiteral("/\ta.txt\r\n/\tb.txt\r\n"));
    GatedWalker fine(1);
    fine.released = true;
    form.reset();
    worker.walker = &fine;
    form = makeForm(worker);
    picker.answers.push_back(QStringLiteral("/"));
    QTest::mouseClick(form->B_SelectFolder, Qt::LeftButton);
    QTRY_COMPARE(status(*form), QStringLiteral("検索完了：1ファイル"));
  }
};

QTEST_MAIN(ChosenFolderTest)
#include "chosen_folder_test.moc"
