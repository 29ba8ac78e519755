// The style manager on the program's own style resource, the box for a
// style that is missing, the radio items' marks on a light and a dark
// desktop, the list's focus frame, and the activity indicator's frames.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/activity_indicator.h"
#include "app/main_window.h"
#include "app/radio_group.h"
#include "app/style_manager.h"
#include "fakes.h"

using treeclip::app::ActivityIndicator;
using treeclip::app::RadioGroup;
using treeclip::app::StyleManager;
using treeclip::testing::answerNextBox;
using treeclip::testing::BoxSeen;

namespace {

bool paintsSomething(ActivityIndicator& indicator) {
  QImage image(indicator.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  indicator.render(&image, {}, {}, QWidget::DrawChildren);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) return true;
    }
  }
  return false;
}

// The relative luminance of a colour, and the contrast ratio of two (1 to
// 21), as the web's accessibility guidelines define them.
double luminance(QRgb rgb) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The indicator of a radio item as it is drawn on the screen.
QImage indicatorOf(QRadioButton* item) {
  QStyleOptionButton option;
  option.initFrom(item);
  const QRect rect = item->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, item);
  return item->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
}

// A dark desktop's palette, as a dark colour scheme sets it for every
// application before its first window.
QPalette darkPalette() {
  QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::AlternateBase, QColor(0x2d, 0x2d, 0x2d));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                         QPalette::BrightText, QPalette::ToolTipText}) {
    dark.setColor(role, QColor(0xe8, 0xe8, 0xe8));
  }
  dark.setColor(QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
  dark.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  return dark;
}

}  // namespace

class StyleTest : public QObject {
  Q_OBJECT
 private slots:
  void theProgramCarriesItsStyleUnderItsOwnName() {
    StyleManager styles;
    QCOMPARE(styles.styles().size(), 1);
    QCOMPARE(styles.styles().front().name, QStringLiteral("Aqua Light Slate"));
    QVERIFY(styles.find(QStringLiteral("aqua LIGHT slate")) != nullptr);
    QVERIFY(styles.find(QStringLiteral("Aqua Light")) == nullptr);
    QCOMPARE(StyleManager::declaredName(QStringLiteral("  /* Style:  Deep Sea */\nQWidget {}")),
             QStringLiteral("Deep Sea"));
    QVERIFY(StyleManager::declaredName(QStringLiteral("QWidget {} /* Style: Late */")).isEmpty());
  }

  // Runs first of the two that touch the application: nothing is applied.
  void aMissingStyleShowsItsBoxAndLeavesTheSystemLook() {
    StyleManager styles;
    const QString before = QApplication::style()->name();
    QWidget window;
    const QPalette palette = window.palette();
    BoxSeen box;
    answerNextBox(box);
    QVERIFY(!styles.trySetStyle(QStringLiteral("No Such Style"), window));
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("エラー"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("スタイル 'No Such Style' が見つかりません"));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("閉じる(&C)")});
    QVERIFY(qApp->styleSheet().isEmpty());
    QVERIFY(window.styleSheet().isEmpty());
    QCOMPARE(window.palette(), palette);
    QCOMPARE(QApplication::style()->name(), before);
  }

  // The window and its controls take the style; the application, and so
  // every other window such as the folder dialog, keeps its own look.
  void theFoundStyleIsAppliedToTheWindowOnly() {
    StyleManager styles;
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("x"), &window);
    QWidget other;
    const QColor otherWindow = other.palette().color(QPalette::Window);
    QVERIFY(styles.trySetStyle(QStringLiteral("AQUA LIGHT SLATE"), window));
    QVERIFY(window.styleSheet().contains(QStringLiteral("QPushButton")));
    QCOMPARE(window.palette().color(QPalette::Window), QColor(0xe6, 0xeb, 0xf0));
    QCOMPARE(button->palette().color(QPalette::Window), QColor(0xe6, 0xeb, 0xf0));
    button->ensurePolished();
    QVERIFY(button->testAttribute(Qt::WA_StyleSheet));
    QVERIFY(qApp->styleSheet().isEmpty());
    QVERIFY(QApplication::palette().color(QPalette::Window) != QColor(0xe6, 0xeb, 0xf0));
    QCOMPARE(other.palette().color(QPalette::Window), otherWindow);
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
  }

  // On the designed palette and on a dark one set before the window, the
  // checked item's indicator stands out from the unchecked ones at its
  // centre, where the mark is, and the unchecked ones are alike; a focused
  // item and a disabled group keep the mark.
  void theCheckedItemStandsOutOnAnyPalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("designed palette") << false;
    QTest::newRow("dark palette") << true;
  }

  void theCheckedItemStandsOutOnAnyPalette() {
    QFETCH(bool, dark);
    const QPalette system = QApplication::palette();
    if (dark) QApplication::setPalette(darkPalette());
    const auto restore = qScopeGuard([&system] { QApplication::setPalette(system); });
    treeclip::testing::FakePicker picker;
    treeclip::testing::FakeClipboard clipboard;
    treeclip::app::TForm1 form(treeclip::testing::windowServices(picker, &clipboard));
    StyleManager styles;
    QVERIFY(styles.trySetStyle(QStringLiteral("Aqua Light Slate"), form));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    RadioGroup* group = form.rg_location;  // item 2 checked
    QCOMPARE(group->itemIndex(), 2);

    struct Moment {
      const char* what;
      std::function<void()> set;
    };
    const Moment moments[] = {
        {"plain", [] {}},
        {"focused", [group] { group->item(2)->setFocus(); }},
        {"disabled", [group] { group->setEnabled(false); }},
    };
    for (const Moment& moment : moments) {
      moment.set();
      QApplication::processEvents();
      const QImage checked = indicatorOf(group->item(2));
      const QImage unchecked = indicatorOf(group->item(0));
      const QImage other = indicatorOf(group->item(1));
      QVERIFY(!checked.isNull() && checked.size() == unchecked.size());
      const QPoint centre(checked.width() / 2, checked.height() / 2);
      const double mark = contrast(checked.pixel(centre), unchecked.pixel(centre));
      QVERIFY2(mark >= 3.0, qPrintable(QStringLiteral("%1: the mark's contrast is %2 (%3 on %4)")
                                           .arg(QString::fromLatin1(moment.what))
                                           .arg(mark)
                                           .arg(QColor(checked.pixel(centre)).name(),
                                                QColor(unchecked.pixel(centre)).name())));
      QCOMPARE(unchecked, other);
    }
  }

  // The list's frame marks its focus: against the panel around it, as
  // plainly as a control's outline must stand out, and unlike its frame
  // without focus.
  void theListsFocusFrameIsVisible() {
    treeclip::testing::FakePicker picker;
    treeclip::testing::FakeClipboard clipboard;
    treeclip::app::TForm1 form(treeclip::testing::windowServices(picker, &clipboard));
    StyleManager styles;
    QVERIFY(styles.trySetStyle(QStringLiteral("Aqua Light Slate"), form));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const auto frameAt = [&form] {
      return form.ListView1->grab().toImage().pixel(0, form.ListView1->height() / 2);
    };
    form.B_SelectFolder->setFocus();
    QApplication::processEvents();
    const QRgb unfocused = frameAt();
    form.ListView1->setFocus();
    QApplication::processEvents();
    QVERIFY(form.ListView1->hasFocus());
    const QRgb focused = frameAt();
    const QRgb panel = form.Panel1->grab().toImage().pixel(3, 3);
    QVERIFY2(
        contrast(focused, panel) >= 3.0,
        qPrintable(QStringLiteral("%1 on %2").arg(QColor(focused).name(), QColor(panel).name())));
    QVERIFY(contrast(focused, unfocused) >= 1.5);
  }

  void indicatorLoopsThroughItsFramesAndRestartsAtTheFirst() {
    ActivityIndicator indicator;
    indicator.resize(32, 32);
    QVERIFY(!indicator.isAnimating());
    QVERIFY(!paintsSomething(indicator));

    indicator.start();
    QVERIFY(indicator.isAnimating());
    QCOMPARE(indicator.frame(), 0);
    QVERIFY(paintsSomething(indicator));
    QTRY_VERIFY(indicator.frame() >= 2);
    indicator.stop();
    QVERIFY(!paintsSomething(indicator));
    const int stoppedAt = indicator.frame();
    QTest::qWait(120);
    QCOMPARE(indicator.frame(), stoppedAt);

    indicator.start();
    QCOMPARE(indicator.frame(), 0);
    QCOMPARE(ActivityIndicator::kFrameCount, 75);
  }
};

QTEST_MAIN(StyleTest)
#include "style_test.moc"
