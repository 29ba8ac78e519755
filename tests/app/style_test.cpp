// The style manager on the program's own style resource, the box for a
// style that is missing, and the activity indicator's frames.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "app/activity_indicator.h"
#include "app/style_manager.h"
#include "fakes.h"

using treeclip::app::ActivityIndicator;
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
