#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <iterator>
#include <new>
#include <optional>

#include "app/accessibility.h"
#include "app/activity_indicator.h"
#include "app/button_keys.h"
#include "app/clipboard.h"
#include "app/desktop.h"
#include "app/error_box.h"
#include "app/folder_picker.h"
#include "app/radio_group.h"
#include "app/result_list_view.h"
#include "app/save_picker.h"
#include "app/text.h"
#include "export/clip_text.h"
#include "paths/path_rules.h"
#include "platform/names.h"
#include "scan/name_filter.h"
#include "session/patterns.h"

namespace treeclip::app {

namespace {

// Translated where they are shown, in TForm1's context.
const char* const kSearchCaption = QT_TRANSLATE_NOOP("treeclip::app::TForm1", "ファイル検索");
const char* const kStopCaption = QT_TRANSLATE_NOOP("treeclip::app::TForm1", "検索停止");
const char* const kStoppingCaption = QT_TRANSLATE_NOOP("treeclip::app::TForm1", "検索停止中...");

QFrame* makePanel(const char* name, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  return panel;
}

// The folder above a file's absolute native path.
std::string folderOfNative(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : native.substr(0, slash);
}

// The live count is read this often: ten times a second is as fast as
// anyone reads a number, and a timer this slow costs the walk nothing.
constexpr int kFoundRefreshMs = 100;

// The heights and widths the layout was drawn for; a control grows past
// them only when its text in the fonts in use would not fit.
constexpr int kStatusBarHeight = 19;
constexpr int kStatusBarSpacing = 5;  // Qt's status bar: 3 px above its line, 2 below
constexpr QSize kSearchButtonSize(83, 25);
constexpr QSize kClipButtonSize(147, 25);
constexpr QSize kSaveButtonSize(130, 25);
constexpr int kSaveButtonLeft = 159;
constexpr int kGroupsLeft = 295;  // rg_isfullpath and rg_separator, right of the buttons
constexpr int kButtonGap = 6;     // from the copy button to the save button, and on to the groups
constexpr int kIndicatorGap = 6;  // from the search button to the indicator
constexpr int kFieldsLeft = 60;   // E_Include and E_Exclude, right of their labels
constexpr int kLabelGap = 6;      // from a label to its field
constexpr QSize kFieldSize(230, 23);
constexpr int kChecksLeft = 300;  // CB_Numeric and CB_Size, right of the fields
constexpr int kChecksGap = 10;    // from the fields to the check boxes, and between two
constexpr int kModifiedLeft = 400;
constexpr QSize kNumericCheckSize(180, 22);
constexpr QSize kSizeCheckSize(90, 22);
constexpr QSize kModifiedCheckSize(97, 22);

// Where the choices of a search are remembered between runs, and their keys.
QSettings rememberedChoices() {
  return QSettings(QStringLiteral("treeclip"), QStringLiteral("treeclip"));
}

// The count as the window shows it, grouped in the locale's way; the
// translation's plural form follows it, past what an int holds too.
int pluralOf(std::size_t count) { return static_cast<int>(std::min<std::size_t>(count, INT_MAX)); }

template <typename Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

TForm1::TForm1(WindowServices services, QWidget* parent)
    : QWidget(parent), session_(ui_, *this, std::move(services.worker)) {
  installAccessibleInterfaces();
  if (services.picker == nullptr) {
    ownPicker_ = std::make_unique<QtFolderPicker>();
    services.picker = ownPicker_.get();
  }
  if (services.saver == nullptr) {
    ownSaver_ = std::make_unique<QtSavePicker>();
    services.saver = ownSaver_.get();
  }
  if (services.clipboard == nullptr) {
    ownClipboard_ = std::make_unique<QtClipboard>();
    services.clipboard = ownClipboard_.get();
  }
  if (services.opener == nullptr) {
    ownOpener_ = std::make_unique<XdgDesktopOpener>();
    services.opener = ownOpener_.get();
  }
  picker_ = services.picker;
  saver_ = services.saver;
  clipboard_ = services.clipboard;
  opener_ = services.opener;
  buildControls();
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::buildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(tr("指定フォルダのファイル一覧を作成する"));
  // The layout is in pixels; an 11-pixel font keeps every caption inside
  // its control. Tahoma where the system has it, the system's family else.
  QFont font = QApplication::font();
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
    font.setFamily(QStringLiteral("Tahoma"));
  }
  // Japanese text from Noto Sans CJK where it is installed, ahead of the
  // system's fallback: a backslash next to kana is drawn by the Japanese
  // font, and some (IPA Gothic) draw it as a yen sign, which would turn the
  // caption about keeping "\" into one about "¥".
  font.setFamilies({QFontInfo(font).family(), QStringLiteral("Noto Sans CJK JP")});
  font.setPixelSize(11);
  windowFont_ = font;
  setFont(font);
  resize(584, 471);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);  // the window has no size limits

  Panel1 = makePanel("Panel1", this);
  Panel1->setFixedHeight(255);
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(0, 0, 0, 0);  // inside the panel's edge
  panel1Layout->setSpacing(0);
  Panel2 = makePanel("Panel2", Panel1);
  Panel2->setFixedHeight(68);
  Panel3 = makePanel("Panel3", Panel1);
  Panel4 = makePanel("Panel4", Panel1);
  Panel4->setFixedHeight(60);
  panel1Layout->addWidget(Panel2);
  panel1Layout->addWidget(Panel3, 1);
  panel1Layout->addWidget(Panel4);
  buildSearchRow();
  buildCopyOptions();
  buildSearchChoices();

  ListView1 = named(new ResultListView(session_.resultList(), this), "ListView1");
  session_.showRowsIn(*ListView1);
  ListView1->setMinimumSize(1, 1);  // gives way before Panel1 does when the window shrinks
  ListView1->setAccessibleName(tr("見つかったファイル"));
  StatusBar1 = named(new QStatusBar(this), "StatusBar1");
  StatusBar1->setFixedHeight(kStatusBarHeight);
  StatusBar1->setSizeGripEnabled(true);
  StatusBar1->setFont(QApplication::font("QStatusBar"));
  L_FoundCount = named(new QLabel(StatusBar1), "L_FoundCount");
  L_FoundCount->setTextFormat(Qt::PlainText);
  StatusBar1->addPermanentWidget(L_FoundCount);
  L_Elapsed = named(new QLabel(StatusBar1), "L_Elapsed");
  L_Elapsed->setTextFormat(Qt::PlainText);
  StatusBar1->addPermanentWidget(L_Elapsed);
  L_Elapsed->hide();  // shown with a search's duration
  foundTimer_ = new QTimer(this);
  foundTimer_->setInterval(kFoundRefreshMs);
  layout->addWidget(Panel1);
  layout->addWidget(ListView1, 1);
  layout->addWidget(StatusBar1);
  setInitialState();
}

void TForm1::buildSearchRow() {
  B_SelectFolder = named(new QPushButton(tr(kSearchCaption), Panel2), "B_SelectFolder");
  B_SelectFolder->setGeometry(QRect(QPoint(7, 4), kSearchButtonSize));
  ActivityIndicator1 = named(new ActivityIndicator(Panel2), "ActivityIndicator1");
  ActivityIndicator1->setGeometry(7 + kSearchButtonSize.width() + kIndicatorGap, 4, 32, 32);
  ActivityIndicator1->setAccessibleName(tr("検索の進み具合"));
  L_SelectPath = named(new QLabel(Panel2), "L_SelectPath");
  L_SelectPath->setTextFormat(Qt::PlainText);  // a path is shown as it is, "&" and "<" too
  L_SelectPath->move(7, 43);
  L_SelectPath->adjustSize();
}

void TForm1::buildCopyOptions() {
  rg_isfullpath = named(
      new RadioGroup(tr("ファイル名とフォルダ名"),
                     {tr("フォルダ名とファイル名を1列"), tr("フォルダ名とファイル名を別々で2列")},
                     Panel3),
      "rg_isfullpath");
  rg_isfullpath->setGeometry(kGroupsLeft, 6, 201, 57);
  rg_separator = named(new RadioGroup(tr("セパレーター"), {tr("\\のまま"), tr("/に変換")}, Panel3),
                       "rg_separator");
  rg_separator->setGeometry(kGroupsLeft, 67, 171, 50);
  rg_location = named(new RadioGroup(tr("どのフォルダからクリップボードに入れるか"),
                                     {tr("ルートフォルダからフルパス"),
                                      tr("指定したフォルダから（指定したフォルダを含む）"),
                                      tr("指定したフォルダから（指定したフォルダを含まない）")},
                                     Panel3),
                      "rg_location");
  rg_location->setGeometry(6, 39, 283, 81);
  B_Clip = named(new QPushButton(tr("クリップボードにコピー"), Panel3), "B_Clip");
  B_Clip->setGeometry(QRect(QPoint(6, 8), kClipButtonSize));
  B_Save = named(new QPushButton(tr("ファイルに保存..."), Panel3), "B_Save");
  B_Save->setGeometry(QRect(QPoint(kSaveButtonLeft, 8), kSaveButtonSize));
}

void TForm1::buildSearchChoices() {
  const auto field = [this](const char* name, int top, const QString& placeholder) {
    auto* edit = named(new QLineEdit(Panel4), name);
    edit->setGeometry(QRect(QPoint(kFieldsLeft, top), kFieldSize));
    edit->setPlaceholderText(placeholder);
    return edit;
  };
  const auto label = [this](const char* name, const QString& caption, int top, QWidget* buddy) {
    auto* text = named(new QLabel(caption, Panel4), name);
    text->setBuddy(buddy);
    text->move(6, top);
    text->adjustSize();
    return text;
  };
  E_Include = field("E_Include", 4, tr("*.jpg;*.png"));
  E_Exclude = field("E_Exclude", 30, tr(".git;node_modules"));
  L_Include = label("L_Include", tr("対象"), 8, E_Include);
  L_Exclude = label("L_Exclude", tr("除外"), 34, E_Exclude);
  E_Include->setAccessibleName(L_Include->text());
  E_Exclude->setAccessibleName(L_Exclude->text());
  CB_Numeric = named(new QCheckBox(tr("数字を数値順に"), Panel4), "CB_Numeric");
  CB_Numeric->setGeometry(QRect(QPoint(kChecksLeft, 6), kNumericCheckSize));
  CB_Size = named(new QCheckBox(tr("サイズ"), Panel4), "CB_Size");
  CB_Size->setGeometry(QRect(QPoint(kChecksLeft, 32), kSizeCheckSize));
  CB_Modified = named(new QCheckBox(tr("更新日時"), Panel4), "CB_Modified");
  CB_Modified->setGeometry(QRect(QPoint(kModifiedLeft, 32), kModifiedCheckSize));
}

void TForm1::setInitialState() {
  // Tab order: the search button, the three groups, the copy and save
  // buttons, the search's choices, the list.
  QList<QWidget*> tabOrder{B_SelectFolder};
  for (RadioGroup* group : {rg_isfullpath, rg_separator, rg_location}) {
    for (int i = 0; i < group->itemCount(); ++i) tabOrder << group->item(i);
  }
  tabOrder << B_Clip << B_Save << E_Include << E_Exclude << CB_Numeric << CB_Size << CB_Modified
           << ListView1;
  for (qsizetype i = 1; i < tabOrder.size(); ++i)
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // The groups' items are in the order of the form's enum values.
  const exporter::ClipForm& initial = exporter::kDefaultClipForm;
  rg_isfullpath->setItemIndex(static_cast<int>(initial.columns));
  rg_separator->setItemIndex(static_cast<int>(initial.separator));
  rg_location->setItemIndex(static_cast<int>(initial.location));
  setCopyCommandsEnabled(false);
  B_SelectFolder->setFocus();
  restoreChoices();

  pressOnReturn(B_SelectFolder);
  pressOnReturn(B_Clip);
  pressOnReturn(B_Save);
  connect(B_SelectFolder, &QPushButton::clicked, this, &TForm1::B_SelectFolderClick);
  connect(B_Clip, &QPushButton::clicked, this, &TForm1::B_ClipClick);
  connect(B_Save, &QPushButton::clicked, this, &TForm1::B_SaveClick);
  connect(ListView1, &ResultListView::copyRequested, this, &TForm1::ListView1Copy);
  for (QLineEdit* edit : {E_Include, E_Exclude}) {
    connect(edit, &QLineEdit::textChanged, this, &TForm1::choicesChanged);
  }
  for (QCheckBox* box : {CB_Numeric, CB_Size, CB_Modified}) {
    connect(box, &QCheckBox::toggled, this, &TForm1::choicesChanged);
  }
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this, &TForm1::showListMenu);
  connect(foundTimer_, &QTimer::timeout, this, [this] { session_.pollCount(); });
  // A screen reader reads the status as the status bar's name, and hears
  // each new one through the name's change.
  connect(StatusBar1, &QStatusBar::messageChanged, StatusBar1,
          [this](const QString& message) { StatusBar1->setAccessibleName(message); });
  setAcceptDrops(true);

  // Escape stops a search as the stop button does; the context-menu key of
  // keyboards without a menu key; Ctrl+Q, the quit key of Linux desktops,
  // closes the window whatever the platform's own key scheme says.
  auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(stop, &QShortcut::activated, this, [this] {
    if (session_.state() == session::SearchState::Searching) session_.requestStop();
  });
  auto* menu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menu, &QShortcut::activated, this, &TForm1::openListMenuByKey);
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(quit, &QShortcut::activated, this, &QWidget::close);
  // Ctrl+S saves as the save button does, and only while it could be pressed.
  auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  connect(save, &QShortcut::activated, this, [this] {
    if (B_Save->isEnabled()) B_SaveClick();
  });
}

void TForm1::setChoicesEnabled(bool enabled) {
  for (QWidget* choice :
       std::initializer_list<QWidget*>{E_Include, E_Exclude, CB_Numeric, CB_Size, CB_Modified}) {
    choice->setEnabled(enabled);
  }
}

// The shown list stays what it was searched with until the next search.
void TForm1::choicesChanged() {
  if (session_.state() != session::SearchState::Idle || session_.rowsShown() == 0) return;
  StatusBar1->showMessage(tr("条件が変わりました。もう一度検索してください"));
}

void TForm1::restoreChoices() {
  const QSettings settings = rememberedChoices();
  E_Include->setText(settings.value(QStringLiteral("include")).toString());
  E_Exclude->setText(settings.value(QStringLiteral("exclude")).toString());
  CB_Numeric->setChecked(settings.value(QStringLiteral("numeric"), false).toBool());
  CB_Size->setChecked(settings.value(QStringLiteral("size"), false).toBool());
  CB_Modified->setChecked(settings.value(QStringLiteral("modified"), false).toBool());
}

void TForm1::rememberChoices() const {
  QSettings settings = rememberedChoices();
  settings.setValue(QStringLiteral("include"), E_Include->text());
  settings.setValue(QStringLiteral("exclude"), E_Exclude->text());
  settings.setValue(QStringLiteral("numeric"), CB_Numeric->isChecked());
  settings.setValue(QStringLiteral("size"), CB_Size->isChecked());
  settings.setValue(QStringLiteral("modified"), CB_Modified->isChecked());
}

void TForm1::setCopyCommandsEnabled(bool enabled) {
  B_Clip->setEnabled(enabled);
  B_Save->setEnabled(enabled);
}

// The very event the platform sends for the menu key: the focused control
// opens its menu at its current item.
void TForm1::openListMenuByKey() {
  if (windowHandle() == nullptr) return;
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
  QCoreApplication::sendEvent(windowHandle(), &event);
}

void TForm1::FormCreate() {}

// The rows go first; the session, a member, then joins its worker before it
// releases the list they showed.
void TForm1::FormDestroy() { ListView1->clear(); }

// The window's style sheet polishes each child with a font of its own
// choosing, so the window's font is handed to every control once they are
// polished; the status bar keeps the system's status-bar font.
void TForm1::applyWindowFont() {
  const QFont statusFont = QApplication::font("QStatusBar");
  setFont(windowFont_);
  for (QWidget* child : findChildren<QWidget*>()) {
    const bool inStatusBar = child == StatusBar1 || StatusBar1->isAncestorOf(child);
    child->setFont(inStatusBar ? statusFont : windowFont_);
  }
  for (RadioGroup* group : {rg_isfullpath, rg_separator, rg_location}) group->fitItems();
  fitToFonts();
}

// At the designed fonts everything keeps its designed size; a larger
// desktop font (the status bar's) or a wider fallback font (the buttons')
// grows what it would cut, downwards and to the right, and what stands to
// the right of a grown button moves with it.
void TForm1::fitToFonts() {
  const int line =
      std::max({StatusBar1->fontMetrics().height(), L_FoundCount->fontMetrics().height(),
                L_Elapsed->fontMetrics().height()});
  StatusBar1->setFixedHeight(std::max(kStatusBarHeight, line + kStatusBarSpacing));
  const auto fit = [](QPushButton* button, QSize designed, const QStringList& captions) {
    const QString shown = button->text();
    QSize needs = designed;
    for (const QString& caption : captions) {
      button->setText(caption);
      needs = needs.expandedTo(button->sizeHint());
    }
    button->setText(shown);
    button->resize(needs);
  };
  fit(B_SelectFolder, kSearchButtonSize,
      {tr(kSearchCaption), tr(kStopCaption), tr(kStoppingCaption)});
  fit(B_Clip, kClipButtonSize, {B_Clip->text()});
  B_Save->move(std::max(kSaveButtonLeft, B_Clip->geometry().right() + 1 + kButtonGap), B_Save->y());
  fit(B_Save, kSaveButtonSize, {B_Save->text()});
  const int groupsLeft = std::max(kGroupsLeft, B_Save->geometry().right() + 1 + kButtonGap);
  for (RadioGroup* group : {rg_isfullpath, rg_separator}) group->move(groupsLeft, group->y());
  ActivityIndicator1->move(B_SelectFolder->geometry().right() + 1 + kIndicatorGap,
                           ActivityIndicator1->y());

  // Panel4: the fields stand right of the wider label, the check boxes right
  // of the fields, CB_Modified right of CB_Size.
  for (QLabel* label : {L_Include, L_Exclude}) label->adjustSize();
  const int fieldsLeft = std::max({kFieldsLeft, L_Include->geometry().right() + 1 + kLabelGap,
                                   L_Exclude->geometry().right() + 1 + kLabelGap});
  for (QLineEdit* edit : {E_Include, E_Exclude}) {
    edit->setGeometry(fieldsLeft, edit->y(), kFieldSize.width(),
                      std::max(kFieldSize.height(), edit->sizeHint().height()));
  }
  const auto fitCheck = [](QCheckBox* box, QSize designed, int left) {
    box->setGeometry(QRect(QPoint(left, box->y()), designed.expandedTo(box->sizeHint())));
  };
  const int checksLeft = std::max(kChecksLeft, E_Include->geometry().right() + 1 + kChecksGap);
  fitCheck(CB_Numeric, kNumericCheckSize, checksLeft);
  fitCheck(CB_Size, kSizeCheckSize, checksLeft);
  fitCheck(CB_Modified, kModifiedCheckSize,
           std::max(kModifiedLeft + checksLeft - kChecksLeft,
                    CB_Size->geometry().right() + 1 + kChecksGap));
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyWindowFont();
}

void TForm1::closeEvent(QCloseEvent* event) {
  session_.close();
  rememberChoices();
  QWidget::closeEvent(event);
}

// The focus chain keeps every group item (Qt's own order), but a group is
// one stop here, entered at its selected item; the list view gives Tab back
// to the window rather than walking its cells.
bool TForm1::focusNextPrevChild(bool next) {
  QWidget* const stops[] = {B_SelectFolder, rg_isfullpath, rg_separator, rg_location,
                            B_Clip,         B_Save,        E_Include,    E_Exclude,
                            CB_Numeric,     CB_Size,       CB_Modified,  ListView1};
  const int count = static_cast<int>(std::size(stops));
  const QWidget* focused = focusWidget();
  int at = -1;
  for (int i = 0; i < count && focused != nullptr; ++i) {
    if (stops[i] == focused || stops[i]->isAncestorOf(focused)) at = i;
  }
  if (at < 0) {
    if (focused != nullptr && isAncestorOf(focused)) return QWidget::focusNextPrevChild(next);
    at = next ? count - 1 : 0;  // from nowhere: the first stop, or the last one
  }
  for (int step = 1; step <= count; ++step) {
    const int i = (at + (next ? step : count - step)) % count;
    QWidget* stop = stops[i];
    if (auto* group = qobject_cast<RadioGroup*>(stop)) stop = group->focusItem();
    if (stop == nullptr || !stop->isEnabled() || !stop->isVisible()) continue;
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return false;
}

QString TForm1::fullPath() const { return toQString(session_.fullPath()); }
QString TForm1::parentFullPath() const { return toQString(session_.parentPath()); }

std::u16string TForm1::GetParentPath(std::u16string_view path) const {
  return paths::parentPath(path, session_.resultList().style());
}

void TForm1::B_SelectFolderClick() {
  switch (session_.state()) {
    case session::SearchState::Searching:
      session_.requestStop();
      return;
    case session::SearchState::Stopping:
      return;
    case session::SearchState::Idle:
      break;
  }
  // A pattern that is not valid is told before the user picks a folder for
  // nothing.
  std::optional<scan::SearchOptions> options = searchOptions();
  if (!options) return;
  const std::optional<QString> chosen = picker_->pickFolder(this);
  if (!chosen) return;
  // The picker's text goes back to the file system's bytes, and the root is
  // made from those as for any chosen folder.
  searchChosen(QFile::encodeName(*chosen).toStdString(), std::move(*options));
}

void TForm1::searchFolder(const std::string& native) {
  if (session_.state() != session::SearchState::Idle) return;
  std::optional<scan::SearchOptions> options = searchOptions();
  if (!options) return;
  searchChosen(native, std::move(*options));
}

std::optional<scan::SearchOptions> TForm1::searchOptions() {
  scan::SearchOptions options;
  try {
    options.names = session::compilePatterns(E_Include->text().toStdU16String(),
                                             E_Exclude->text().toStdU16String());
  } catch (const scan::BadPattern& bad) {
    showErrorBox(this, tr("パターン %1 は正しくありません").arg(toQString(bad.pattern())));
    return std::nullopt;
  }
  options.numeric = CB_Numeric->isChecked();
  options.walk.fileFacts = CB_Size->isChecked() || CB_Modified->isChecked();
  return options;
}

void TForm1::searchChosen(const std::string& native, scan::SearchOptions options) {
  const scan::ChosenRoot chosen = scan::chooseRoot(native);
  if (chosen.problem == scan::RootProblem::None) {
    shownColumns_ = {CB_Size->isChecked(), CB_Modified->isChecked()};
    session_.start(chosen.root, std::move(options));
    return;
  }
  const QString name = toQString(scan::nameInMessages(chosen, native));
  const QString reason = QString::fromStdString(chosen.errorText);
  QString message;
  switch (chosen.problem) {
    case scan::RootProblem::NotAFolder:
      message = tr("%1 はフォルダではありません").arg(name);
      break;
    case scan::RootProblem::Missing:
      message = tr("フォルダ %1 が見つかりません").arg(name);
      break;
    case scan::RootProblem::NoCurrentFolder:
    case scan::RootProblem::CannotOpen:
    case scan::RootProblem::None:
      message = tr("フォルダ %1 を開けません: %2").arg(name, reason);
      break;
  }
  showErrorBox(this, message);
}

void TForm1::stateChanged(session::SearchState state) {
  switch (state) {
    case session::SearchState::Searching:
      searchClock_.start();
      L_Elapsed->clear();
      L_Elapsed->hide();
      ListView1->clear();
      ListView1->setFactColumns(shownColumns_);
      setChoicesEnabled(false);
      ActivityIndicator1->start();
      B_SelectFolder->setText(tr(kStopCaption));
      StatusBar1->showMessage(tr("検索中"));
      L_SelectPath->setText(toQString(session_.fullPath()) + u'*');
      L_SelectPath->adjustSize();
      foundTimer_->start();
      break;
    case session::SearchState::Stopping:
      B_SelectFolder->setText(tr(kStoppingCaption));
      StatusBar1->showMessage(tr("検索停止中・・・"));
      break;
    case session::SearchState::Idle:
      foundTimer_->stop();
      setChoicesEnabled(true);
      B_SelectFolder->setText(tr(kSearchCaption));
      ActivityIndicator1->stop();
      break;
  }
}

void TForm1::countChanged(std::size_t count) {
  L_FoundCount->setText(tr("%1 ファイル", nullptr, pluralOf(count))
                            .arg(QLocale().toString(static_cast<qulonglong>(count))));
}

void TForm1::beforeWorker() { QCoreApplication::processEvents(); }

void TForm1::finished(const session::Outcome& outcome) { ThreadTerminate(outcome); }

void TForm1::ThreadTerminate(const session::Outcome& outcome) {
  using Outcome = session::Outcome;
  const double seconds = static_cast<double>(searchClock_.nsecsElapsed()) / 1e9;
  L_Elapsed->setText(tr("%1 秒").arg(QLocale().toString(seconds, 'f', 2)));
  L_Elapsed->show();
  // Folders left out are told after the search's own words, only when
  // there were some.
  const QString unreadable =
      outcome.unreadableFolders == 0
          ? QString()
          : tr("（読めないフォルダ %1）", nullptr, pluralOf(outcome.unreadableFolders))
                .arg(outcome.unreadableFolders);
  // And the files the patterns left out, whenever there were patterns.
  const QString leftOut = outcome.patternsGiven
                              ? tr("（パターンで除外 %1）", nullptr, pluralOf(outcome.filesLeftOut))
                                    .arg(outcome.filesLeftOut)
                              : QString();
  if (outcome.ending == Outcome::Ending::Completed) {
    StatusBar1->showMessage(
        tr("検索完了：%1ファイル", nullptr, pluralOf(outcome.count)).arg(outcome.count) +
        unreadable + leftOut);
    L_FoundCount->clear();  // the status text says it
  } else {
    StatusBar1->showMessage(tr("検索停止", "status: the search was stopped") + unreadable +
                            leftOut);
    // The rows the list shows: a stop during the walk shows none of the
    // files the walk had found.
    countChanged(session_.rowsShown());
  }
  // A search that never had a worker leaves the copy button as it was.
  if (outcome.ending != Outcome::Ending::NotStarted) setCopyCommandsEnabled(true);
  // Last, once the window is idle again: the box waits for the user, and
  // the rows found so far stay to be looked at and copied. Where memory is
  // too short even for the box, its words go to the status bar instead.
  QString message;
  try {
    switch (outcome.failure) {
      case Outcome::Failure::None:
        return;
      case Outcome::Failure::OutOfMemory:
        message = tr("メモリが不足したため、検索を最後まで行えませんでした");
        break;
      case Outcome::Failure::CannotGoOn:
        message = tr("検索を最後まで行えませんでした: %1").arg(toQString(outcome.detail));
        break;
      case Outcome::Failure::ThreadNotCreated:
        message = tr("スレッド作成エラー: %1").arg(toQString(outcome.detail));
        break;
    }
    if (showErrorBox(this, message)) return;
    StatusBar1->showMessage(message);
  } catch (const std::bad_alloc&) {
    // Not even the words found room; the window is idle, and its rows stay.
  }
}

namespace {

// Where the session writes a copied text: a QString of its exact length, so
// a million entries need no second text-sized copy.
std::function<char16_t*(std::size_t)> writeInto(QString& text) {
  return [&text](std::size_t length) {
    text = QString(static_cast<qsizetype>(length), Qt::Uninitialized);
    return reinterpret_cast<char16_t*>(text.data());
  };
}

}  // namespace

// The form of the three groups (their items are in the order of its enums'
// values) with the columns of the shown list.
exporter::ClipForm TForm1::clipForm() const {
  exporter::ClipForm form;
  form.location = static_cast<exporter::Location>(rg_location->itemIndex());
  form.separator = static_cast<exporter::Separator>(rg_separator->itemIndex());
  form.columns = static_cast<exporter::Columns>(rg_isfullpath->itemIndex());
  form.sizeColumn = shownColumns_.size;
  form.modifiedColumn = shownColumns_.modified;
  return form;
}

void TForm1::B_ClipClick() {
  QString text;
  const exporter::ClipForm form = clipForm();
  if (session_.copyAllText(form, writeInto(text)) == session::SearchSession::CopyResult::Built) {
    putOnClipboard(text);
  }
}

// The chosen folder's name, as the list shows it, for the file's name.
QString TForm1::saveFileName() const {
  const char16_t separator = paths::separator(session_.resultList().style());
  std::u16string_view folder = session_.fullPath();
  while (!folder.empty() && folder.back() == separator) folder.remove_suffix(1);
  const std::size_t cut = folder.rfind(separator);
  const QString name =
      toQString(cut == std::u16string_view::npos ? folder : folder.substr(cut + 1));
  return name.isEmpty() ? QString() : name + QStringLiteral(".txt");
}

void TForm1::B_SaveClick() {
  if (session_.rowsShown() == 0) return;
  SaveStart start;
  start.folder = saveFolder_;
  if (start.folder.isEmpty()) {
    start.folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (start.folder.isEmpty() || !QFileInfo(start.folder).isDir()) start.folder = QDir::homePath();
  }
  start.fileName = saveFileName();
  start.encoding = saveEncoding_;
  const std::optional<SaveChoice> choice = saver_->pickSaveFile(this, start);
  if (!choice) return;
  // Kept whatever the save's outcome: after a refusal the user tries again
  // in the same place.
  saveFolder_ = QFileInfo(choice->path).absolutePath();
  saveEncoding_ = choice->encoding;

  const exporter::ClipForm form = clipForm();
  session::SearchSession::SaveResult result;
  {
    // The save holds the UI thread, as the copy does; the cursor says so.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    const std::u16string path = choice->path.toStdU16String();
    result = session_.saveAllText(form, choice->encoding, path);
  }
  using Kind = session::SearchSession::SaveResult::Kind;
  switch (result.kind) {
    case Kind::Saved:
      StatusBar1->showMessage(tr("ファイルに保存しました"));
      break;
    case Kind::NothingToSave:
      break;
    case Kind::Failed:
      showErrorBox(
          this, tr("ファイル %1 に保存できません: %2").arg(choice->path, toQString(result.detail)));
      break;
    case Kind::Unencodable: {
      const std::size_t lines = result.unencodable.lines;
      showErrorBox(this, tr("Shift_JIS で書けないパスが %1 個あります（最初のもの: %2）。UTF-8 "
                            "で保存してください",
                            nullptr, pluralOf(lines))
                             .arg(QString::number(lines), toQString(result.unencodable.first)));
      break;
    }
  }
}

void TForm1::ListView1Copy() {
  const std::vector<ResultListView::RowSpan> rows = ListView1->selectedRowSpans();
  if (rows.empty()) return;
  copyRows(rows);
}

void TForm1::copyRows(const std::vector<ResultListView::RowSpan>& rows) {
  QString text;
  const exporter::ClipForm form = clipForm();
  if (session_.copyText(form, rows, writeInto(text)) == session::SearchSession::CopyResult::Built) {
    putOnClipboard(text);
  }
}

void TForm1::putOnClipboard(const QString& text) {
  const ClipboardResult result = clipboard_->setText(text);
  switch (result.status) {
    case ClipboardResult::Status::Ok:
      StatusBar1->showMessage(tr("クリップボードにコピーしました"));
      break;
    case ClipboardResult::Status::CannotOpen:
      showErrorBox(this, tr("クリップボード %1 を開けません").arg(result.description));
      break;
    case ClipboardResult::Status::Refused:
      showErrorBox(this, tr("システム リソース不足です"));
      break;
  }
}

// The menu is for the row under the pointer, or under the keyboard's
// current cell when the menu key opened it; copying takes the selection, as
// the copy key does.
void TForm1::showListMenu(const QPoint& pos) {
  QModelIndex at = ListView1->indexAt(pos);
  if (!at.isValid() && !ListView1->viewport()->rect().contains(pos)) {
    at = ListView1->currentIndex();
  }
  // The paths are taken now: the list does not change while rows are shown,
  // and nothing below reads it once the menu has closed.
  std::optional<std::string> file;
  if (at.isValid() && at.row() < ListView1->rowCount()) {
    file = session_.resultList().nativeOf(static_cast<std::size_t>(at.row()));
  }
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("コピー"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(!ListView1->selectedRowSpans().empty());
  QAction* openFile = menu.addAction(tr("ファイルを開く"));
  QAction* openFolder = menu.addAction(tr("フォルダを開く"));
  openFile->setEnabled(file.has_value());
  openFolder->setEnabled(file.has_value());
  const QAction* chosen = menu.exec(ListView1->viewport()->mapToGlobal(pos));
  if (chosen == copy) {
    ListView1Copy();
  } else if (chosen == openFile && file) {
    openWithDesktop(*file);
  } else if (chosen == openFolder && file) {
    openWithDesktop(folderOfNative(*file));
  }
}

// The answer comes later, from the desktop: the window goes on meanwhile,
// and hears of a failure in the status bar only if it is still there.
void TForm1::openWithDesktop(const std::string& native) {
  const QString name = toQString(platform::decodeName(native));
  opener_->open(fileUrl(native), [window = QPointer<TForm1>(this), name](bool opened) {
    if (opened || window == nullptr) return;
    window->StatusBar1->showMessage(tr("%1 を開けません").arg(name));
  });
}

// Only reading is offered to the file manager: a drop accepted as a move
// would tell it to delete what it dragged.
bool TForm1::acceptsDrag(QDropEvent* event) {
  if (session_.state() == session::SearchState::Idle && dragged_) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
      if ((event->possibleActions() & action) != 0) {
        event->setDropAction(action);
        event->accept();
        return true;
      }
    }
  }
  event->setDropAction(Qt::IgnoreAction);
  event->ignore();
  return false;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Looked at once per drag, not at every move of the pointer.
  dragged_.reset();
  if (std::optional<std::string> item = droppedItem(event->mimeData())) {
    if (scan::chooseRoot(*item).problem == scan::RootProblem::None) dragged_ = std::move(item);
  }
  acceptsDrag(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) { acceptsDrag(event); }

void TForm1::dragLeaveEvent(QDragLeaveEvent* event) {
  dragged_.reset();
  QWidget::dragLeaveEvent(event);
}

void TForm1::dropEvent(QDropEvent* event) {
  if (!acceptsDrag(event)) {
    dragged_.reset();
    return;
  }
  // The search starts once the drop has been answered, so the file manager
  // is not kept waiting for it.
  QTimer::singleShot(0, this, [this, folder = *dragged_] { searchFolder(folder); });
  dragged_.reset();
}

}  // namespace treeclip::app
