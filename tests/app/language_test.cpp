// The window's language as the program chooses it from the system's: the
// choice itself over a table of UI-language lists, then the real window
// started under the language the test is run in (ctest runs this test once
// under LANG=en_US.UTF-8 and once under LANG=C, and says in
// TREECLIP_TEST_LANGUAGE which language that run must see): its captions, its
// status texts through a search driven by mouse clicks, the copy
// confirmation, the folder dialog's buttons and type column and the style
// box's buttons, and every caption fitting its control at the window's
// designed sizes, at the designed font and a large one.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/main_window.h"
#include "app/radio_group.h"
#include "app/result_list_view.h"
#include "app/save_picker.h"
#include "app/startup.h"
#include "app/style_manager.h"
#include "fakes.h"

using namespace treeclip::app;
using treeclip::exporter::TextEncoding;
using namespace treeclip::testing;

namespace {

bool expectEnglish() { return qEnvironmentVariable("TREECLIP_TEST_LANGUAGE") == u"en"; }

// Japanese text, or English where this run speaks English.
QString expected(const char* japanese, const char* english) {
  return expectEnglish() ? QString::fromUtf8(english) : QString::fromUtf8(japanese);
}

bool hasKana(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3040; });
}

treeclip::scan::TFileThread::Services withWalker(treeclip::platform::TreeWalker& walker) {
  treeclip::scan::TFileThread::Services services;
  services.walker = &walker;
  return services;
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// Reports the names given, as files of the root.
class NamesWalker final : public treeclip::platform::TreeWalker {
 public:
  explicit NamesWalker(QStringList names) : names_(std::move(names)) {}
  bool walk(const std::string&, const treeclip::platform::HeldFolder&,
            std::span<treeclip::platform::TreeVisitor* const> visitors,
            const std::atomic<bool>&) override {
    for (const QString& name : names_) visitors.front()->file(name.toStdString());
    return true;
  }

 private:
  QStringList names_;
};

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

  FakePicker picker;
  FakeClipboard clipboard;

  // The window as the program makes it: translations first, then the
  // window, its style, shown.
  std::unique_ptr<TForm1> makeForm(treeclip::scan::TFileThread::Services worker = {}) {
    auto form = std::make_unique<TForm1>(windowServices(picker, &clipboard, std::move(worker)));
    StyleManager styles;
    if (!styles.trySetStyle(QStringLiteral("Aqua Light Slate"), *form)) return nullptr;
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    QApplication::processEvents();
    return form;
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);  // the folder dialog's memory stays out of the user's
    QVERIFY2(qEnvironmentVariableIsSet("TREECLIP_TEST_LANGUAGE"),
             "run by ctest, which sets the language");
    const Language language = windowLanguage(QLocale::system().uiLanguages());
    QCOMPARE(language, expectEnglish() ? Language::English : Language::Japanese);
    QVERIFY(installTranslations(*qApp, language));
  }

  void init() {
    picker = FakePicker();
    clipboard = FakeClipboard();
    forgetRememberedChoices();
  }

  void theFirstUiLanguageChoosesEnglishOrJapanese() {
    struct Case {
      QStringList languages;
      Language speaks;
    };
    const Case cases[] = {
        {{QStringLiteral("en")}, Language::English},
        {{QStringLiteral("en-US"), QStringLiteral("en")}, Language::English},
        {{QStringLiteral("en_GB")}, Language::English},
        {{QStringLiteral("EN-au")}, Language::English},
        {{QStringLiteral("C")}, Language::Japanese},
        {{QStringLiteral("POSIX")}, Language::Japanese},
        {{}, Language::Japanese},
        {{QStringLiteral("ja-JP"), QStringLiteral("en")}, Language::Japanese},
        {{QStringLiteral("de-DE"), QStringLiteral("en-US")}, Language::Japanese},
        {{QStringLiteral("eo")}, Language::Japanese},
        {{QStringLiteral("enx")}, Language::Japanese},
    };
    for (const Case& c : cases) {
      QVERIFY2(windowLanguage(c.languages) == c.speaks, qPrintable(c.languages.join(u',')));
    }
    // Qt's own reading of the locales that matter.
    QCOMPARE(windowLanguage(QLocale(QStringLiteral("en_US")).uiLanguages()), Language::English);
    QCOMPARE(windowLanguage(QLocale::c().uiLanguages()), Language::Japanese);
    QCOMPARE(windowLanguage(QLocale(QStringLiteral("ja_JP")).uiLanguages()), Language::Japanese);
  }

  void captionsSpeakTheSystemsLanguage() {
    auto form = makeForm();
    QVERIFY(form);
    struct Caption {
      QString shown;
      const char* japanese;
      const char* english;
    };
    const QAbstractItemModel* model = form->ListView1->model();
    const Caption captions[] = {
        {form->windowTitle(), "指定フォルダのファイル一覧を作成する", "List the files of a folder"},
        {form->B_SelectFolder->text(), "ファイル検索", "Find Files"},
        {form->B_Clip->text(), "クリップボードにコピー", "Copy to Clipboard"},
        {form->B_Save->text(), "ファイルに保存...", "Save..."},
        {form->rg_isfullpath->title(), "ファイル名とフォルダ名", "Folder and file names"},
        {form->rg_isfullpath->item(0)->text(), "フォルダ名とファイル名を1列",
         "Folder and file in one column"},
        {form->rg_isfullpath->item(1)->text(), "フォルダ名とファイル名を別々で2列",
         "Folder and file in two columns"},
        {form->rg_separator->title(), "セパレーター", "Separator"},
        {form->rg_separator->item(0)->text(), "\\のまま", "Keep \\"},
        {form->rg_separator->item(1)->text(), "/に変換", "Change to /"},
        {form->rg_location->title(), "どのフォルダからクリップボードに入れるか",
         "Where the copied paths start"},
        {form->rg_location->item(0)->text(), "ルートフォルダからフルパス",
         "Full path from the root"},
        {form->rg_location->item(1)->text(), "指定したフォルダから（指定したフォルダを含む）",
         "From the chosen folder, with its name"},
        {form->rg_location->item(2)->text(), "指定したフォルダから（指定したフォルダを含まない）",
         "From the chosen folder, without its name"},
        {model->headerData(0, Qt::Horizontal).toString(), "フォルダ", "Folder"},
        {model->headerData(1, Qt::Horizontal).toString(), "ファイル", "File"},
        {form->L_Include->text(), "対象", "Include"},
        {form->L_Exclude->text(), "除外", "Exclude"},
        {form->CB_Numeric->text(), "数字を数値順に", "Numbers by value"},
        {form->CB_Size->text(), "サイズ", "Size"},
        {form->CB_Modified->text(), "更新日時", "Modified"},
    };
    for (const Caption& c : captions) QCOMPARE(c.shown, expected(c.japanese, c.english));
  }

  void statusTextsThroughASearchAStopAndACopy() {
    GatedWalker walker(3);
    auto form = makeForm(withWalker(walker));
    QVERIFY(form);
    picker.answers = {QStringLiteral("/"), QStringLiteral("/")};

    click(form->B_SelectFolder);
    QCOMPARE(form->StatusBar1->currentMessage(), expected("検索中", "Searching"));
    QCOMPARE(form->B_SelectFolder->text(), expected("検索停止", "Stop Search"));
    QTRY_VERIFY(walker.entered.load());
    click(form->B_SelectFolder);
    QCOMPARE(form->StatusBar1->currentMessage(),
             expected("検索停止中・・・", "Stopping search..."));
    QCOMPARE(form->B_SelectFolder->text(), expected("検索停止中...", "Stopping..."));
    QTRY_COMPARE(form->StatusBar1->currentMessage(), expected("検索停止", "Search stopped"));
    QCOMPARE(form->B_SelectFolder->text(), expected("ファイル検索", "Find Files"));

    walker.entered = false;
    walker.released = true;
    click(form->B_SelectFolder);
    QTRY_COMPARE(form->StatusBar1->currentMessage(),
                 expected("検索完了：3ファイル", "Search complete: 3 files"));
    click(form->B_Clip);
    QCOMPARE(clipboard.texts.size(), std::size_t(1));
    QCOMPARE(form->StatusBar1->currentMessage(),
             expected("クリップボードにコピーしました", "Copied to the clipboard"));
  }

  void theCompletionCountsOneFileAndNoneInTheRightForm() {
    struct Case {
      int files;
      const char* japanese;
      const char* english;
    };
    const Case cases[] = {{1, "検索完了：1ファイル", "Search complete: 1 file"},
                          {0, "検索完了：0ファイル", "Search complete: 0 files"}};
    for (const Case& c : cases) {
      GatedWalker walker(c.files);
      walker.released = true;
      auto form = makeForm(withWalker(walker));
      QVERIFY(form);
      picker.answers = {QStringLiteral("/")};
      click(form->B_SelectFolder);
      QTRY_COMPARE(form->StatusBar1->currentMessage(), expected(c.japanese, c.english));
    }
  }

  // The save dialog's types, the save's status and error boxes (the
  // refusal of code page 932 in both numbers), and the count of unreadable
  // folders after the search's own words.
  void saveAndUnreadableFolderTexts() {
    QCOMPARE(saveTypeNames(),
             (QStringList{
                 QStringLiteral("UTF-8 (*.txt)"),
                 expected("UTF-8 BOM 付き (*.txt)", "UTF-8 with BOM (*.txt)"),
                 expected("UTF-16 LE BOM 付き (*.txt)", "UTF-16 LE with BOM (*.txt)"),
                 QStringLiteral("Shift_JIS (*.txt)"),
             }));

    struct Ending {
      treeclip::session::Outcome::Ending ending;
      std::size_t unreadable;
      const char* japanese;
      const char* english;
    };
    using Outcome = treeclip::session::Outcome;
    const Ending endings[] = {
        {Outcome::Ending::Completed, 1, "検索完了：1234ファイル（読めないフォルダ 1）",
         "Search complete: 1234 files (1 unreadable folder)"},
        {Outcome::Ending::Completed, 3, "検索完了：1234ファイル（読めないフォルダ 3）",
         "Search complete: 1234 files (3 unreadable folders)"},
        {Outcome::Ending::Stopped, 2, "検索停止（読めないフォルダ 2）",
         "Search stopped (2 unreadable folders)"},
    };
    for (const Ending& e : endings) {
      auto form = makeForm();
      QVERIFY(form);
      Outcome outcome;
      outcome.ending = e.ending;
      outcome.count = 1234;
      outcome.unreadableFolders = e.unreadable;
      form->ThreadTerminate(outcome);
      QCOMPARE(form->StatusBar1->currentMessage(), expected(e.japanese, e.english));
    }

    QTemporaryDir out;
    QVERIFY(out.isValid());
    FakeSaver saver;
    // The status after the save, or the text of the box it shows.
    const auto saveFrom = [&](const QStringList& names, const SaveChoice& choice,
                              bool showsBox = true) -> QString {
      NamesWalker walker(names);
      auto form =
          std::make_unique<TForm1>(windowServices(picker, &clipboard, withWalker(walker), &saver));
      form->show();
      picker.answers = {QStringLiteral("/")};
      form->B_SelectFolderClick();
      if (!QTest::qWaitFor([&] { return form->searchState() == TForm1::Idle; })) return {};
      saver.answers = {choice};
      BoxSeen box;
      if (showsBox) answerNextBox(box);
      form->B_SaveClick();
      return showsBox ? box.text : form->StatusBar1->currentMessage();
    };
    const QString saved = out.filePath(QStringLiteral("list.txt"));
    QCOMPARE(saveFrom({QStringLiteral("a.txt")}, {saved, TextEncoding::Utf8}, false),
             expected("ファイルに保存しました", "Saved to the file"));
    const QString missing = out.filePath(QStringLiteral("missing/list.txt"));
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    QCOMPARE(saveFrom({QStringLiteral("a.txt")}, {missing, TextEncoding::Utf8}),
             (expectEnglish() ? QStringLiteral("Cannot save file %1: %2.")
                              : QStringLiteral("ファイル %1 に保存できません: %2."))
                 .arg(missing, reason));

    QCOMPARE(
        saveFrom({QStringLiteral("a.txt"), QStringLiteral("b😀.txt")}, {saved, TextEncoding::Cp932}),
        expected("Shift_JIS で書けないパスが 1 個あります（最初のもの: /\tb😀.txt）。UTF-8 "
                 "で保存してください.",
                 "1 path cannot be written in Shift_JIS (/\tb😀.txt). Save as UTF-8 instead."));
    QCOMPARE(saveFrom({QStringLiteral("a😀.txt"), QStringLiteral("b😀.txt")},
                      {saved, TextEncoding::Cp932}),
             expected("Shift_JIS で書けないパスが 2 個あります（最初のもの: /\ta😀.txt）。UTF-8 "
                      "で保存してください.",
                      "2 paths cannot be written in Shift_JIS (the first: /\ta😀.txt). Save as "
                      "UTF-8 instead."));
  }

  // The words of the search's choices: the list's two new headers, the box
  // of a pattern that is not valid, the status after a change of the
  // choices, and the files the patterns left out, by their count.
  void searchChoiceTexts() {
    NamesWalker walker({QStringLiteral("a.txt"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    auto form = makeForm(withWalker(walker));
    QVERIFY(form);
    form->E_Include->setText(QStringLiteral("[a"));
    BoxSeen box;
    answerNextBox(box);
    picker.answers = {QStringLiteral("/")};
    form->B_SelectFolderClick();
    QVERIFY(isErrorBox(
        box, expected("パターン [a は正しくありません.", "The pattern [a is not valid.")));

    struct Case {
      const char* include;
      const char* japanese;
      const char* english;
    };
    const Case cases[] = {
        {"*.jpg", "検索完了：2ファイル（パターンで除外 1）",
         "Search complete: 2 files (1 file left out by the patterns)"},
        {"*.txt", "検索完了：1ファイル（パターンで除外 2）",
         "Search complete: 1 file (2 files left out by the patterns)"},
        {"*", "検索完了：3ファイル（パターンで除外 0）",
         "Search complete: 3 files (0 files left out by the patterns)"},
    };
    form->CB_Size->setChecked(true);
    form->CB_Modified->setChecked(true);
    for (const Case& c : cases) {
      form->E_Include->setText(QString::fromUtf8(c.include));
      picker.answers = {QStringLiteral("/")};
      form->B_SelectFolderClick();
      QTRY_COMPARE(form->StatusBar1->currentMessage(), expected(c.japanese, c.english));
    }
    const QAbstractItemModel* model = form->ListView1->model();
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), expected("サイズ", "Size"));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), expected("更新日時", "Modified"));
    form->CB_Numeric->setChecked(true);
    QCOMPARE(form->StatusBar1->currentMessage(),
             expected("条件が変わりました。もう一度検索してください",
                      "The choices have changed: search again to apply them"));
  }

  // Buttons, radio items, group titles, column headers and the status bar's
  // texts, in the style and the font the window has, at its designed sizes;
  // the search button in each of its three captions. Also with the
  // desktop's font at 14 pt, where the status bar, drawn in it, must grow.
  void everyCaptionFitsItsControl_data() {
    QTest::addColumn<int>("desktopPoints");  // 0: the desktop's font as it is
    QTest::newRow("designed font") << 0;
    QTest::newRow("14 pt desktop font") << 14;
  }

  void everyCaptionFitsItsControl() {
    QFETCH(int, desktopPoints);
    // The minimal platform (the thread-sanitizer run) measures with no real
    // fonts: sizes there say nothing about the screen.
    if (QGuiApplication::platformName() == QStringLiteral("minimal")) QSKIP("no real fonts");
    const QFont desktop = QApplication::font();
    const auto restore = qScopeGuard([&desktop] { QApplication::setFont(desktop); });
    if (desktopPoints > 0) {
      QFont large = desktop;
      large.setPointSize(desktopPoints);
      QApplication::setFont(large);
    }
    GatedWalker walker(1);
    auto form = makeForm(withWalker(walker));
    QVERIFY(form);
    // The size and time columns shown, to measure their headers too.
    form->CB_Size->setChecked(true);
    form->CB_Modified->setChecked(true);
    if (desktopPoints > 0) QCOMPARE(form->StatusBar1->font().pointSize(), desktopPoints);
    QStringList misfits;
    const auto fits = [&misfits](const QString& what, int needs, int has) {
      if (needs > has) misfits << QStringLiteral("%1: %2 > %3").arg(what).arg(needs).arg(has);
    };
    const auto buttonFits = [&fits](const QPushButton* button) {
      fits(button->text(), button->sizeHint().width(), button->width());
    };
    buttonFits(form->B_Clip);
    buttonFits(form->B_Save);
    buttonFits(form->B_SelectFolder);
    picker.answers = {QStringLiteral("/")};
    click(form->B_SelectFolder);
    QApplication::processEvents();
    buttonFits(form->B_SelectFolder);  // the stop caption
    QTRY_VERIFY(walker.entered.load());
    click(form->B_SelectFolder);
    buttonFits(form->B_SelectFolder);  // the stopping caption
    walker.released = true;
    QTRY_VERIFY(form->searchState() == TForm1::Idle);

    for (RadioGroup* group : {form->rg_isfullpath, form->rg_separator, form->rg_location}) {
      for (int i = 0; i < group->itemCount(); ++i) {
        const QRadioButton* item = group->item(i);
        fits(item->text(), item->sizeHint().width(), item->width());
      }
      // The title is drawn from the group's left inset to its right edge.
      QStyleOptionGroupBox option;
      option.initFrom(group);
      option.text = group->title();
      option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, group);
      fits(group->title(), label.left() + group->fontMetrics().horizontalAdvance(group->title()),
           group->width());
    }

    // The status bar's line: the status text and the count and time beside
    // it, each a whole line high and as wide as its text.
    const QStatusBar* bar = form->StatusBar1;
    // Their last texts came with the search's end; the bar lays them out
    // when the events posted then have run.
    QApplication::processEvents();
    for (const QLabel* label : {form->L_FoundCount, form->L_Elapsed}) {
      QVERIFY(label->isVisible());
      fits(label->text(), label->sizeHint().width(), label->width());
      fits(label->text() + QStringLiteral(" (height)"), label->fontMetrics().height(),
           label->height());
    }
    QApplication::processEvents();
    QVERIFY(desktopPoints > 0 || bar->height() == 19);

    // The labels and check boxes of the search's choices, and nothing of
    // that row over another.
    const QList<QWidget*> choices{form->L_Include,  form->L_Exclude,  form->E_Include,
                                  form->E_Exclude,  form->CB_Numeric, form->CB_Size,
                                  form->CB_Modified};
    for (QWidget* choice : choices) {
      const auto* box = qobject_cast<QCheckBox*>(choice);
      const auto* label = qobject_cast<QLabel*>(choice);
      if (box != nullptr) fits(box->text(), box->sizeHint().width(), box->width());
      if (label != nullptr) fits(label->text(), label->sizeHint().width(), label->width());
      fits(choice->objectName() + QStringLiteral(" (right edge)"), choice->geometry().right() + 1,
           form->Panel4->contentsRect().right() + 1);
      for (QWidget* other : choices) {
        if (other != choice && choice->geometry().intersects(other->geometry())) {
          misfits << choice->objectName() + QStringLiteral(" over ") + other->objectName();
        }
      }
    }

    QHeaderView* header = form->ListView1->horizontalHeader();
    QCOMPARE(header->count(), 4);
    for (int section = 0; section < header->count(); ++section) {
      QStyleOptionHeader option;
      option.initFrom(header);
      option.section = section;
      option.text = header->model()->headerData(section, Qt::Horizontal).toString();
      const QSize text(header->fontMetrics().horizontalAdvance(option.text),
                       header->fontMetrics().height());
      const QSize needs =
          header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, text, header);
      fits(option.text, needs.width(), header->sectionSize(section));
    }
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
  }

  // Qt's own dialogs follow the window: Qt's Japanese for Japanese, its
  // built-in English for English.
  void qtsDialogsSpeakTheSameLanguage() {
    QTemporaryDir shown;
    QVERIFY(shown.isValid());
    QVERIFY(QDir(shown.path()).mkdir(QStringLiteral("sub")));
    QStringList buttons;
    QString type;  // the folder dialog's type column for "sub"
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, poll, [poll, &buttons, &type, &shown] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      for (auto* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
      }
      dialog->setDirectory(shown.path());
      if (const auto* files = dialog->findChild<QFileSystemModel*>()) {
        const QModelIndex sub = files->index(shown.filePath(QStringLiteral("sub")), 2);
        const bool listed = QTest::qWaitFor([&] { return !files->data(sub).toString().isEmpty(); });
        if (listed) type = files->data(sub).toString();
      }
      dialog->reject();
    });
    poll->start();
    QtFolderPicker folders;
    QVERIFY(!folders.pickFolder(nullptr).has_value());
    QCOMPARE(buttons.size(), 2);
    if (expectEnglish()) {
      buttons.sort();
      QCOMPARE(buttons, (QStringList{QStringLiteral("&Choose"), QStringLiteral("Cancel")}));
    } else {
      for (const QString& text : buttons) QVERIFY2(hasKana(text), qPrintable(text));
    }
    QCOMPARE(type, expected("フォルダ", "Folder"));

    StyleManager styles;
    QWidget window;
    BoxSeen box;
    answerNextBox(box);
    QVERIFY(!styles.trySetStyle(QStringLiteral("No Such Style"), window));
    QCOMPARE(box.title, expected("エラー", "Error"));
    QCOMPARE(box.text, expected("スタイル 'No Such Style' が見つかりません",
                                "Style 'No Such Style' not found"));
    QCOMPARE(box.buttons, QStringList{expected("閉じる(&C)", "&Close")});
  }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
