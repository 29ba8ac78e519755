// treeclip-bench-window DIR [--screenshot FILE.png] [--stop-at MOMENT[,MOMENT...]]
//
// Drives the real window through one search of DIR and one copy, and prints
// as markdown lines for bench/run's report: how long the search took from the
// folder being confirmed to the completion message, where that time went
// (walk, joining the walkers' lists, sort keys, sorting, publishing rows), the
// longest gap of a 1 ms timer on the UI thread (the longest stall), the time
// to copy every entry to the clipboard and to save them to a UTF-8 file
// (B_Save, the dialog answered with a file in the temporary folder, removed
// afterwards), and the process's peak memory (max RSS) per file after the
// search, after the copy and after the save. With
// TREECLIP_BENCH_CLI_MEAN (seconds, treeclip-cli's mean on the same tree) in
// the environment it also prints the ratio, against TREECLIP_BENCH_RATIO_TARGET
// (default 1.3).
//
// --stop-at then runs one more search per MOMENT and clicks the search button
// (the stop) at that moment: "walk", "join", "keys", "sort" or "publish" for
// the middle of that stretch of the first search, "PHASE@F" for the fraction
// F of it, "random" for a moment drawn (fixed seed) over the whole first
// search, or a number of milliseconds after the folder is confirmed. For each
// it prints where the stop landed, the time from the click to the status
// "検索停止" (the stop latency) and the longest UI stall, apart for the click
// that began that search (which clears the previous search's list and rows)
// and for the rest of it.
//
// The stretches are seen through the worker's seams: the native walker and
// the user's collator are handed in wrapped, the wrappers only noting times.
// The collator is then opened once, not once per search. Run it with a
// display, under xvfb-run, or with QT_QPA_PLATFORM=offscreen.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "app/folder_picker.h"
#include "app/main_window.h"
#include "app/result_list_view.h"
#include "app/save_picker.h"
#include "app/style_manager.h"
#include "export/clip_text.h"
#include "platform/allocator.h"
#include "platform/collation.h"
#include "platform/tree_walker.h"

namespace {

using treeclip::app::FolderPicker;
using treeclip::platform::Collator;
using treeclip::platform::HeldFolder;
using treeclip::platform::TreeVisitor;
using treeclip::platform::TreeWalker;

// One clock for the UI thread and the worker's threads.
std::int64_t nowNs() {
  static const auto origin = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              origin)
      .count();
}

// When each stretch of one search began; 0 while it has not. Written by the
// worker's threads, read on the UI thread once the search has ended.
struct Marks {
  std::atomic<std::int64_t> walkStart{0};
  std::atomic<std::int64_t> walkEnd{0};
  std::atomic<std::int64_t> keysStart{0};
  std::atomic<std::int64_t> keysEnd{0};  // the last key-building thread done
  std::int64_t firstRows = 0;            // UI thread only

  void reset() {
    walkStart = walkEnd = keysStart = keysEnd = 0;
    firstRows = 0;
  }
};

class MarkingWalker : public TreeWalker {
 public:
  MarkingWalker(std::unique_ptr<TreeWalker> inner, Marks& marks)
      : TreeWalker(inner->maxThreads()), inner_(std::move(inner)), marks_(marks) {}
  bool walk(const std::string& root, const HeldFolder& opened,
            std::span<TreeVisitor* const> visitors, const std::atomic<bool>& stop) override {
    marks_.walkStart = nowNs();
    const bool walked = inner_->walk(root, opened, visitors, stop);
    marks_.walkEnd = nowNs();
    return walked;
  }

 private:
  std::unique_ptr<TreeWalker> inner_;
  Marks& marks_;
};

// The sort builds keys on clones, one per thread, each released when its
// slice is done.
class MarkingCollator : public Collator {
 public:
  MarkingCollator(std::unique_ptr<Collator> inner, Marks& marks, bool isClone)
      : inner_(std::move(inner)), marks_(marks), isClone_(isClone) {}
  ~MarkingCollator() override {
    if (!isClone_ || !used_) return;
    const std::int64_t now = nowNs();
    std::int64_t last = marks_.keysEnd.load();
    while (last < now && !marks_.keysEnd.compare_exchange_weak(last, now)) {
    }
  }
  std::unique_ptr<Collator> clone() const override {
    return std::make_unique<MarkingCollator>(inner_->clone(), marks_, true);
  }
  std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                      std::size_t capacity) const override {
    markUsed();
    return inner_->sortKey(text, buf, capacity);
  }
  // The sort's cheaper keys go through here too; without them it would key
  // every whole path, and the window would be measured on a slower sort
  // than the one it runs.
  std::size_t primaryKey(std::u16string_view text, std::uint8_t* buf,
                         std::size_t capacity) const override {
    markUsed();
    return inner_->primaryKey(text, buf, capacity);
  }
  bool primaryKeysJoinAfter(char16_t last) const override {
    return inner_->primaryKeysJoinAfter(last);
  }

 private:
  void markUsed() const {
    if (used_) return;
    used_ = true;
    std::int64_t unset = 0;
    marks_.keysStart.compare_exchange_strong(unset, nowNs());
  }

  std::unique_ptr<Collator> inner_;
  Marks& marks_;
  bool isClone_;
  mutable bool used_ = false;  // one thread per instance
};

class ScriptedPicker : public FolderPicker {
 public:
  explicit ScriptedPicker(QString dir) : dir_(std::move(dir)) {}
  std::optional<QString> pickFolder(QWidget*) override {
    confirmedNs = nowNs();
    return dir_;
  }
  std::int64_t confirmedNs = 0;

 private:
  QString dir_;
};

// Answers the save dialog with one file, in UTF-8.
class ScriptedSaver : public treeclip::app::SavePicker {
 public:
  explicit ScriptedSaver(QString path) : path_(std::move(path)) {}
  std::optional<treeclip::app::SaveChoice> pickSaveFile(QWidget*,
                                                        const treeclip::app::SaveStart&) override {
    return treeclip::app::SaveChoice{path_, treeclip::exporter::TextEncoding::Utf8};
  }

 private:
  QString path_;
};

double kibOfPeak() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);  // KiB on Linux
}

const char* const kPhases[] = {"walk", "join", "keys", "sort", "publish"};

// The stretches of one search as offsets from the folder being confirmed;
// a stretch that never began is cut short by the end of the search.
struct Timeline {
  std::int64_t start[5] = {};  // walk, join, keys, sort, publish
  std::int64_t end = 0;

  static Timeline of(const Marks& marks, std::int64_t confirmed, std::int64_t ended) {
    const std::int64_t at[5] = {marks.walkStart, marks.walkEnd, marks.keysStart, marks.keysEnd,
                                marks.firstRows};
    Timeline t;
    t.end = ended - confirmed;
    std::int64_t previous = 0;
    for (int i = 0; i < 5; ++i) {
      previous = at[i] == 0 ? t.end : std::max(previous, at[i] - confirmed);
      t.start[i] = previous;
    }
    return t;
  }
  std::int64_t phaseEnd(int i) const { return i + 1 < 5 ? start[i + 1] : end; }
  const char* phaseAt(std::int64_t offset) const {
    if (offset < start[0]) return "before the walk";
    for (int i = 4; i >= 0; --i) {
      if (offset >= start[i] && offset < phaseEnd(i)) return kPhases[i];
    }
    return "after the search";
  }
};

struct StopPlan {
  std::string label;
  std::int64_t offsetNs = 0;  // after the folder is confirmed
};

struct StopResult {
  StopPlan plan;
  const char* landed = "";
  bool stopped = false;  // false: the search had ended before the click
  double latencyMs = 0;
  double stallMs = 0;
  double startStallMs = 0;
  std::size_t rows = 0;
  std::size_t entries = 0;
};

std::optional<StopPlan> planStop(const std::string& moment, const Timeline& first,
                                 std::mt19937_64& random) {
  if (moment == "random") {
    std::uniform_int_distribution<std::int64_t> pick(0, std::max<std::int64_t>(first.end - 1, 0));
    const std::int64_t at = pick(random);
    return StopPlan{"random (" + std::to_string(at / 1000000) + " ms)", at};
  }
  const auto atSign = moment.find('@');
  const std::string phase = moment.substr(0, atSign);
  for (int i = 0; i < 5; ++i) {
    if (phase != kPhases[i]) continue;
    double fraction = 0.5;
    if (atSign != std::string::npos) {
      try {
        fraction = std::stod(moment.substr(atSign + 1));
      } catch (const std::exception&) {
        return std::nullopt;
      }
      if (fraction < 0 || fraction > 1) return std::nullopt;
    }
    const auto at =
        first.start[i] + static_cast<std::int64_t>(
                             fraction * static_cast<double>(first.phaseEnd(i) - first.start[i]));
    char label[64];
    std::snprintf(label, sizeof label, "%s @ %.2f (%lld ms)", kPhases[i], fraction,
                  static_cast<long long>(at / 1000000));
    return StopPlan{label, at};
  }
  try {
    std::size_t used = 0;
    const double ms = std::stod(moment, &used);
    if (used != moment.size() || ms < 0) return std::nullopt;
    return StopPlan{moment + " ms", static_cast<std::int64_t>(ms * 1e6)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As the window itself starts.
  treeclip::platform::keepLargeBlocksApart();
  // The window restores the user's remembered search choices; the bench
  // measures the plain search, so it starts from a config home of its own.
  const QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: treeclip-bench-window DIR [--screenshot FILE.png]\n"
                 "                             [--stop-at MOMENT[,MOMENT...]]\n"
                 "  MOMENT: walk|join|keys|sort|publish[@FRACTION], random, or milliseconds\n");
    return 2;
  };
  if (args.size() < 2 || args[1].startsWith(QStringLiteral("--"))) return usage();
  const QString dir = args[1];
  QString screenshot;
  std::vector<std::string> moments;
  for (qsizetype i = 2; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return usage();
    if (args[i] == QStringLiteral("--screenshot")) {
      screenshot = args[++i];
    } else if (args[i] == QStringLiteral("--stop-at")) {
      for (const QString& moment : args[++i].split(u',', Qt::SkipEmptyParts)) {
        moments.push_back(moment.toStdString());
      }
    } else {
      return usage();
    }
  }

  Marks marks;
  MarkingWalker walker(treeclip::platform::makeNativeWalker(), marks);
  MarkingCollator collator(Collator::forUserLocale(), marks, false);

  ScriptedPicker picker(dir);
  treeclip::app::WindowServices services;
  services.picker = &picker;
  const QString savePath = QDir::temp().filePath(
      QStringLiteral("treeclip-bench-save-%1.txt").arg(QCoreApplication::applicationPid()));
  ScriptedSaver saver(savePath);
  services.saver = &saver;
  services.worker.walker = &walker;
  services.worker.collator = &collator;
  treeclip::app::TForm1 window(services);
  treeclip::app::StyleManager styles;
  styles.trySetStyle(QStringLiteral("Aqua Light Slate"), window);
  window.show();

  QObject::connect(&window.ListView1->listModel(), &QAbstractItemModel::rowsInserted, [&] {
    if (marks.firstRows == 0) marks.firstRows = nowNs();
  });

  // Stall measurement and the stop click share one 1 ms timer, so a click is
  // late by exactly as much as the UI thread is.
  std::int64_t lastTick = 0;
  std::int64_t longestGap = 0;       // after the click that began the search returned
  std::int64_t longestStartGap = 0;  // overlapping that click
  std::int64_t startReturned = 0;    // 0 while that click is being handled
  bool measuring = false;
  std::int64_t clickAt = -1;  // absolute; -1: no click planned
  std::int64_t clickedNs = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const std::int64_t now = nowNs();
    if (measuring) {
      const bool overlapsStart = startReturned == 0 || lastTick < startReturned;
      std::int64_t& gap = overlapsStart ? longestStartGap : longestGap;
      gap = std::max(gap, now - lastTick);
    }
    lastTick = now;
    if (clickAt >= 0 && now >= clickAt &&
        window.searchState() == treeclip::app::TForm1::Searching) {
      clickAt = -1;
      clickedNs = nowNs();
      window.B_SelectFolder->click();
    }
  });
  const auto beginSearch = [&] {
    marks.reset();
    clickedNs = 0;
    longestGap = 0;
    longestStartGap = 0;
    startReturned = 0;
    lastTick = nowNs();
    measuring = true;
    window.B_SelectFolderClick();
    startReturned = nowNs();
  };

  Timeline first;
  const std::size_t expected = qEnvironmentVariableIntValue("TREECLIP_BENCH_FILES");
  std::mt19937_64 random(1);
  std::vector<StopResult> stops;
  std::size_t nextMoment = 0;
  bool inFirst = true;

  const auto printStops = [&] {
    if (stops.empty()) return;
    std::printf("\nStops (the search button clicked during a search):\n\n");
    std::printf(
        "| stop planned at | landed in | stop latency | longest UI stall | starting the search | "
        "rows shown | entries found |\n| --- | --- | --- | --- | --- | --- | --- |\n");
    double worstLatency = 0;
    double worstStall = 0;
    double worstStartStall = 0;
    for (const StopResult& s : stops) {
      if (s.stopped) {
        std::printf("| %s | %s | %.1f ms | %.1f ms | %.1f ms | %zu | %zu |\n", s.plan.label.c_str(),
                    s.landed, s.latencyMs, s.stallMs, s.startStallMs, s.rows, s.entries);
        worstLatency = std::max(worstLatency, s.latencyMs);
      } else {
        std::printf("| %s | search ended first | | %.1f ms | %.1f ms | %zu | %zu |\n",
                    s.plan.label.c_str(), s.stallMs, s.startStallMs, s.rows, s.entries);
      }
      worstStall = std::max(worstStall, s.stallMs);
      worstStartStall = std::max(worstStartStall, s.startStallMs);
    }
    std::printf("\n| what | figure | target |\n| --- | --- | --- |\n");
    std::printf("| worst stop latency | %.1f ms | <= 100 ms |\n", worstLatency);
    std::printf("| longest UI stall in the stopped searches, once begun | %.1f ms | <= 50 ms |\n",
                worstStall);
    std::printf(
        "| longest UI stall starting a search (the previous list cleared) | %.1f ms | <= 50 ms |\n",
        worstStartStall);
    std::printf("| peak memory at the end (max RSS) | %.1f MiB | |\n", kibOfPeak() / 1024);
  };

  const auto nextStop = [&] {
    while (nextMoment < moments.size()) {
      const std::string& moment = moments[nextMoment++];
      const std::optional<StopPlan> plan = planStop(moment, first, random);
      if (!plan) {
        std::fprintf(stderr, "treeclip-bench-window: not a moment: %s\n", moment.c_str());
        continue;
      }
      stops.push_back(StopResult{*plan});
      QTimer::singleShot(0, &app, [&] {
        beginSearch();
        clickAt = picker.confirmedNs + stops.back().plan.offsetNs;
      });
      return;
    }
    printStops();
    std::fflush(stdout);
    QApplication::quit();
  };

  const auto reportFirst = [&](std::int64_t doneNs) {
    first = Timeline::of(marks, picker.confirmedNs, doneNs);
    const double peakSearchKib = kibOfPeak();
    const double stallMs = static_cast<double>(std::max(longestGap, longestStartGap)) / 1e6;
    const double searchSeconds = static_cast<double>(first.end) / 1e9;
    const std::size_t files = window.resultList().count();
    const auto start = std::chrono::steady_clock::now();
    window.B_ClipClick();
    const double copySeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peakCopyKib = kibOfPeak();
    const QString copiedStatus = window.StatusBar1->currentMessage();
    const auto saveStart = std::chrono::steady_clock::now();
    window.B_SaveClick();
    const double saveSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
    const QString savedStatus = window.StatusBar1->currentMessage();
    const double savedMib = static_cast<double>(QFileInfo(savePath).size()) / (1024.0 * 1024.0);
    QFile::remove(savePath);
    const double peakSaveKib = kibOfPeak();
    // The share of the copy that is the core's text alone; last, as the
    // whole text built once more would count in the peaks above.
    const auto buildStart = std::chrono::steady_clock::now();
    const std::size_t builtUnits =
        treeclip::exporter::buildClipText(window.resultList(), window.fullPath().toStdU16String(),
                                          window.parentFullPath().toStdU16String(), {})
            .size();
    const double buildSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStart).count();
    const double perFile = files == 0 ? 0 : 1024.0 / static_cast<double>(files);

    std::printf("| what | figure | target |\n| --- | --- | --- |\n");
    std::printf("| files listed | %zu | %s |\n", files,
                expected == 0 ? "" : (expected == files ? "as generated" : "DIFFERS"));
    std::printf("| folder confirmed to completion message | %.3f s | |\n", searchSeconds);
    bool cliMeanOk = false;
    const double cliMean = qEnvironmentVariable("TREECLIP_BENCH_CLI_MEAN").toDouble(&cliMeanOk);
    if (cliMeanOk && cliMean > 0) {
      // The target depends on the machine size bench/run stands for (1.3 on
      // all cores, 1.2 on two).
      bool targetOk = false;
      double target = qEnvironmentVariable("TREECLIP_BENCH_RATIO_TARGET").toDouble(&targetOk);
      if (!targetOk || target <= 0) target = 1.3;
      const double ratio = searchSeconds / cliMean;
      std::printf("| window search / treeclip-cli | %.2f | <= %.1f, %s |\n", ratio, target,
                  ratio <= target ? "met" : "MISSED");
    }
    for (int i = 0; i < 5; ++i) {
      std::printf("| of which %s | %.3f s | |\n", kPhases[i],
                  static_cast<double>(first.phaseEnd(i) - first.start[i]) / 1e9);
    }
    std::printf("| longest UI-thread stall during the search | %.1f ms | <= 50 ms |\n", stallMs);
    std::printf("| copy of all entries to the clipboard | %.3f s | <= 0.3 s (1M) |\n", copySeconds);
    std::printf("| of which building the text (%zu code units) | %.3f s | |\n", builtUnits,
                buildSeconds);
    std::printf("| status after the copy | %s | |\n", qPrintable(copiedStatus));
    std::printf("| peak memory after the search (max RSS) | %.1f MiB, %.0f B/file | |\n",
                peakSearchKib / 1024, peakSearchKib * perFile);
    std::printf("| peak memory after the copy (max RSS) | %.1f MiB, %.0f B/file | |\n",
                peakCopyKib / 1024, peakCopyKib * perFile);
    std::printf("| save of all entries to a UTF-8 file (%.1f MiB) | %.3f s | |\n", savedMib,
                saveSeconds);
    std::printf("| status after the save | %s | |\n", qPrintable(savedStatus));
    std::printf("| peak memory after the save (max RSS) | %.1f MiB, %.0f B/file | |\n",
                peakSaveKib / 1024, peakSaveKib * perFile);
    std::fflush(stdout);
    if (!screenshot.isEmpty()) {
      window.ListView1->setFocus();
      window.ListView1->selectRow(0);
      QApplication::processEvents();
      window.grab().save(screenshot);
    }
  };

  QObject::connect(window.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
    const bool completed = text.startsWith(QStringLiteral("検索完了"));
    if (!completed && text != QStringLiteral("検索停止")) return;
    const std::int64_t doneNs = nowNs();
    measuring = false;
    clickAt = -1;
    if (inFirst) {
      inFirst = false;
      QTimer::singleShot(0, &app, [&, doneNs] {
        reportFirst(doneNs);
        nextStop();
      });
      return;
    }
    StopResult& s = stops.back();
    s.stopped = !completed && clickedNs != 0;
    const Timeline t = Timeline::of(marks, picker.confirmedNs, doneNs);
    s.landed = t.phaseAt(clickedNs - picker.confirmedNs);
    s.latencyMs = static_cast<double>(doneNs - clickedNs) / 1e6;
    s.stallMs = static_cast<double>(longestGap) / 1e6;
    s.startStallMs = static_cast<double>(longestStartGap) / 1e6;
    s.rows = static_cast<std::size_t>(window.ListView1->rowCount());
    s.entries = window.resultList().count();
    QTimer::singleShot(0, &app, nextStop);
  });

  QTimer::singleShot(300, &app, [&] {
    ticker.start();
    beginSearch();
  });
  return app.exec();
}
