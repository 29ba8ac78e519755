// treeclip-bench-window DIR [--screenshot FILE.png]: drives the real window
// through one search of DIR and one copy, and prints how long the search
// took from the folder being confirmed to the completion message, the
// longest gap of a 1 ms timer on the UI thread during it (the longest stall),
// and the time to copy every entry to the clipboard, as markdown lines for
// bench/run's report. With TREECLIP_BENCH_CLI_MEAN (seconds, treeclip-cli's
// mean on the same tree) in the environment it also prints the ratio. Run it
// with a display, under xvfb-run, or with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/clipboard.h"
#include "app/folder_picker.h"
#include "app/main_window.h"
#include "app/result_list_view.h"
#include "app/style_manager.h"
#include "export/clip_text.h"

namespace {

using treeclip::app::FolderPicker;

// Answers the picker with DIR and notes when the folder was confirmed.
class ScriptedPicker : public FolderPicker {
 public:
  ScriptedPicker(QString dir, QElapsedTimer& clock) : dir_(std::move(dir)), clock_(clock) {}
  std::optional<QString> pickFolder(QWidget*) override {
    confirmedNs = clock_.nsecsElapsed();
    return dir_;
  }
  qint64 confirmedNs = 0;

 private:
  QString dir_;
  QElapsedTimer& clock_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: treeclip-bench-window DIR [--screenshot FILE.png]\n");
    return 2;
  }
  const QString dir = args[1];
  const qsizetype shotAt = args.indexOf(QStringLiteral("--screenshot"));
  const QString screenshot = shotAt > 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString();

  treeclip::app::StyleManager styles;
  styles.trySetStyle(QStringLiteral("Aqua Light Slate"));
  QElapsedTimer clock;
  clock.start();
  ScriptedPicker picker(dir, clock);
  treeclip::app::WindowServices services;
  services.picker = &picker;
  treeclip::app::TForm1 window(services);
  window.show();

  qint64 lastTick = 0;
  qint64 longestGap = 0;
  bool measuring = false;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (measuring) longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
  });

  qint64 doneNs = 0;
  QObject::connect(window.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
    if (!text.startsWith(QStringLiteral("検索完了")) && text != QStringLiteral("検索停止")) return;
    doneNs = clock.nsecsElapsed();
    measuring = false;
    QTimer::singleShot(0, &app, [&] {
      QElapsedTimer copy;
      copy.start();
      window.B_ClipClick();
      const double copySeconds = static_cast<double>(copy.nsecsElapsed()) / 1e9;
      // The share of the copy that is the core's text alone.
      QElapsedTimer build;
      build.start();
      const std::u16string built =
          treeclip::exporter::buildClipText(window.resultList(), window.fullPath().toStdU16String(),
                                            window.parentFullPath().toStdU16String(), {});
      const double buildSeconds = static_cast<double>(build.nsecsElapsed()) / 1e9;
      const double searchSeconds = static_cast<double>(doneNs - picker.confirmedNs) / 1e9;
      const double stallMs = static_cast<double>(longestGap) / 1e6;
      std::printf("| what | figure | target |\n| --- | --- | --- |\n");
      std::printf("| files listed | %zu | |\n", window.resultList().count());
      std::printf("| folder confirmed to completion message | %.3f s | |\n", searchSeconds);
      bool cliMeanOk = false;
      const double cliMean = qEnvironmentVariable("TREECLIP_BENCH_CLI_MEAN").toDouble(&cliMeanOk);
      if (cliMeanOk && cliMean > 0) {
        std::printf("| window search / treeclip-cli | %.2f | <= 1.3 |\n", searchSeconds / cliMean);
      }
      std::printf("| longest UI-thread stall during the search | %.1f ms | <= 50 ms |\n", stallMs);
      std::printf("| copy of all entries to the clipboard | %.3f s | <= 0.3 s |\n", copySeconds);
      std::printf("| of which building the text (%zu code units) | %.3f s | |\n", built.size(),
                  buildSeconds);
      std::printf("| status after the copy | %s | |\n",
                  qPrintable(window.StatusBar1->currentMessage()));
      std::fflush(stdout);
      if (!screenshot.isEmpty()) {
        window.ListView1->setFocus();
        window.ListView1->selectRow(0);
        QApplication::processEvents();
        window.grab().save(screenshot);
      }
      QApplication::quit();
    });
  });

  QTimer::singleShot(300, &app, [&] {
    ticker.start();
    lastTick = clock.nsecsElapsed();
    measuring = true;
    window.B_SelectFolderClick();
  });
  return app.exec();
}
