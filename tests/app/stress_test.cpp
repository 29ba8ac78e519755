// Stop and close at any moment: many searches of a 100,000-file tree, each
// ended by a stop click or by closing the window at a moment drawn at random
// from every phase of a search (before the thread begins, in the walk, in
// the sort, while rows are published, right after the last row). Each time
// the termination handler must run exactly once (or, after a close, the
// window must go without a hang), and the window must end idle with the
// text that fits the moment. Each act also notes the phase it found the
// search in, and most acts aimed at a phase must find it there, so the test
// cannot pass while its stops miss what they aim at. Run under the
// sanitizers it also shows that nothing leaks and nothing races.
//
// The searches come in rounds of one per moment, and rounds run until a
// time budget is spent (TREECLIP_STRESS_SECONDS, default 30), so a build
// under a sanitizer or a machine of two cores runs fewer of them rather than
// running out of time; at least 20 rounds and at most 200 run, and the shares
// are checked over the rounds that ran. TREECLIP_STRESS_SEARCHES sets a
// fixed number of searches instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "app/main_window.h"
#include "app/result_list_view.h"
#include "app/ui_thread_qt.h"
#include "fakes.h"
#include "platform/collation.h"

using treeclip::app::TForm1;
using treeclip::app::WindowServices;
using namespace treeclip;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kFiles = kFolders * kFilesPerFolder;

enum class Moment { BeforeThread, Walk, Sort, Publish, AfterLastRow };
constexpr int kMoments = 5;

// Calls `act` once, on the UI thread, when a moment reaches its count. Worker
// threads report; the act is queued to the test's own UI queue (the same
// kind the window uses), so it never runs inside a step of the window it
// may destroy.
class Trigger {
 public:
  void arm(Moment moment, long long at, app::QtUiThread* ui, std::function<void()> act) {
    moment_ = moment;
    at_ = at;
    ui_ = ui;
    act_ = std::move(act);
    fired_ = false;
  }
  void reach(Moment moment, long long count) {
    if (moment != moment_ || count < at_ || fired_.exchange(true)) return;
    ui_->post(act_);
  }
  bool fired() const { return fired_; }

 private:
  Moment moment_ = Moment::Walk;
  long long at_ = 0;
  app::QtUiThread* ui_ = nullptr;
  std::function<void()> act_;
  std::atomic<bool> fired_{false};
};

// The native walker, counting the files it reports.
class CountingWalker final : public platform::TreeWalker {
 public:
  explicit CountingWalker(Trigger& trigger)
      : CountingWalker(trigger, platform::makeNativeWalker()) {}

  bool walk(const std::string& root, const platform::HeldFolder& opened,
            std::span<platform::TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    std::vector<std::unique_ptr<Counting>> counting;
    std::vector<platform::TreeVisitor*> wrapped;
    for (auto* visitor : visitors) {
      counting.push_back(std::make_unique<Counting>(*visitor, *this));
      wrapped.push_back(counting.back().get());
    }
    const Walking during(*this);
    return native_->walk(root, opened, wrapped, stop);
  }
  std::atomic<long long> files{0};
  std::atomic<bool> started{false};  // the walk has begun
  std::atomic<bool> walking{false};  // ... and has not returned yet

 private:
  CountingWalker(Trigger& trigger, std::unique_ptr<platform::TreeWalker> native)
      : TreeWalker(native->maxThreads()), trigger_(trigger), native_(std::move(native)) {}

  struct Walking {
    explicit Walking(CountingWalker& owner) : owner_(owner) {
      owner_.walking = true;
      owner_.started = true;
    }
    ~Walking() { owner_.walking = false; }
    CountingWalker& owner_;
  };
  class Counting final : public platform::TreeVisitor {
   public:
    Counting(platform::TreeVisitor& inner, CountingWalker& owner) : inner_(inner), owner_(owner) {}
    void startAt(std::span<const std::string_view> names) override { inner_.startAt(names); }
    void enterFolder(std::string_view name) override { inner_.enterFolder(name); }
    void leaveFolder() override { inner_.leaveFolder(); }
    void file(std::string_view name) override {
      inner_.file(name);
      owner_.trigger_.reach(Moment::Walk, ++owner_.files);
    }
    std::size_t depth() const override { return inner_.depth(); }

   private:
    platform::TreeVisitor& inner_;
    CountingWalker& owner_;
  };
  Trigger& trigger_;
  std::unique_ptr<platform::TreeWalker> native_;
};

// The user's collation, counting the keys it makes (all clones together).
class CountingCollator final : public platform::Collator {
 public:
  CountingCollator(Trigger& trigger, std::atomic<long long>& keys)
      : trigger_(trigger), keys_(keys), inner_(platform::Collator::forLocale("en_US.UTF-8")) {}
  CountingCollator(Trigger& trigger, std::atomic<long long>& keys,
                   std::unique_ptr<platform::Collator> inner)
      : trigger_(trigger), keys_(keys), inner_(std::move(inner)) {}
  std::unique_ptr<platform::Collator> clone() const override {
    return std::make_unique<CountingCollator>(trigger_, keys_, inner_->clone());
  }
  std::size_t sortKey(std::u16string_view text, std::uint8_t* buf,
                      std::size_t capacity) const override {
    const std::size_t length = inner_->sortKey(text, buf, capacity);
    if (length <= capacity) trigger_.reach(Moment::Sort, ++keys_);
    return length;
  }

 private:
  Trigger& trigger_;
  std::atomic<long long>& keys_;
  std::unique_ptr<platform::Collator> inner_;
};

int positiveFromEnvironment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  const int n = value != nullptr ? std::atoi(value) : 0;
  return n > 0 ? n : otherwise;
}

// How many searches to run: a fixed number, or whole rounds (one search per
// moment) until the time is spent, between a floor that keeps the shares
// meaningful and a ceiling.
class Budget {
 public:
  Budget()
      : fixedSearches_(positiveFromEnvironment("TREECLIP_STRESS_SEARCHES", 0)),
        milliseconds_(1000LL * positiveFromEnvironment("TREECLIP_STRESS_SECONDS", 30)) {
    running_.start();
  }
  bool spent(int searches) const {
    if (fixedSearches_ > 0) return searches >= fixedSearches_;
    if (searches % kMoments != 0) return false;
    const int rounds = searches / kMoments;
    return rounds >= kMaxRounds || (rounds >= kMinRounds && running_.elapsed() >= milliseconds_);
  }

 private:
  static constexpr int kMinRounds = 20;
  static constexpr int kMaxRounds = 200;
  int fixedSearches_;
  qint64 milliseconds_;
  QElapsedTimer running_;
};

}  // namespace

class StressTest : public QObject {
  Q_OBJECT

  QTemporaryDir tree;
  testing::FakePicker picker;
  testing::FakeClipboard clipboard;
  Trigger trigger;
  std::atomic<long long> keys{0};
  app::QtUiThread ui;  // acts are queued here, never to the window

 private slots:
  void initTestCase() {
    QVERIFY(tree.isValid());
    const QByteArray root = QFile::encodeName(tree.path());
    for (int f = 0; f < kFolders; ++f) {
      const QByteArray folder = root + "/d" + QByteArray::number(f);
      QVERIFY(::mkdir(folder.constData(), 0755) == 0);
      const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
      QVERIFY(dir >= 0);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const QByteArray name = "file-" + QByteArray::number(i) + ".txt";
        ::close(::openat(dir, name.constData(), O_CREAT | O_WRONLY, 0644));
      }
      ::close(dir);
    }
  }

  void stopOrCloseAtAnyMoment() {
    std::mt19937 random(20261222);
    const Budget budget;
    int closes = 0;
    int seen[kMoments] = {};
    // landed[aimed][found]: where the stops and closes aimed at a moment found
    // the search when they came.
    int landed[kMoments][kMoments] = {};
    int search = 0;
    for (; !budget.spent(search); ++search) {
      const auto moment = static_cast<Moment>(search % kMoments);
      const bool close = (random() % 3) == 0;
      ++seen[static_cast<int>(moment)];

      CountingWalker walker(trigger);
      keys = 0;
      CountingCollator collator(trigger, keys);
      WindowServices services;
      services.picker = &picker;
      services.clipboard = &clipboard;
      services.worker.walker = &walker;
      services.worker.collator = &collator;
      // Before the thread begins: the new thread waits until the act is
      // done, so the stop (or the close) is there before its body starts.
      std::atomic<bool> acted{false};
      if (moment == Moment::BeforeThread) {
        services.worker.spawn = [this, &acted](std::function<void()> body) {
          trigger.reach(Moment::BeforeThread, 0);
          return std::thread([&acted, body = std::move(body)] {
            while (!acted) std::this_thread::sleep_for(std::chrono::microseconds(100));
            body();
          });
        };
      }
      auto form = std::make_unique<TForm1>(std::move(services));
      form->show();

      int terminalTexts = 0;
      QString lastTerminal;
      QObject::connect(form->StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
        if (text == QStringLiteral("検索停止") || text.startsWith(QStringLiteral("検索完了"))) {
          ++terminalTexts;
          lastTerminal = text;
        }
      });
      bool clickedStop = false;
      bool closedWindow = false;
      std::optional<Moment> found;
      // The phase the search is in as the act comes, from what the walker,
      // the collator and the list show of it.
      const auto phaseNow = [&] {
        if (!walker.started) return Moment::BeforeThread;
        if (walker.walking) return Moment::Walk;
        const int rows = form->ListView1->model()->rowCount();
        if (rows == 0) return Moment::Sort;  // walked, nothing shown yet
        return rows < kFiles ? Moment::Publish : Moment::AfterLastRow;
      };
      const auto act = [&] {
        if (closedWindow) return;
        found = phaseNow();
        if (close) {
          closedWindow = true;
          acted = true;
          form->close();
          if (random() % 2 == 0) QApplication::processEvents();
          form.reset();  // as at the end of the program's event loop
          return;
        }
        if (form->searchState() == TForm1::Searching) {
          form->B_SelectFolder->click();
          clickedStop = true;
        }
        acted = true;
      };

      const long long drawn = static_cast<long long>(random() % kFiles) + 1;
      const long long at = moment == Moment::BeforeThread   ? 0
                           : moment == Moment::AfterLastRow ? kFiles
                                                            : drawn;
      trigger.arm(moment, at, &ui, act);
      if (moment == Moment::Publish || moment == Moment::AfterLastRow) {
        QObject::connect(form->ListView1->model(), &QAbstractItemModel::rowsInserted,
                         [&, m = moment] {
                           if (form) trigger.reach(m, form->ListView1->model()->rowCount());
                         });
      }

      picker.answers.push_back(tree.path());
      form->B_SelectFolder->click();

      QElapsedTimer waited;
      waited.start();
      while (!closedWindow && !(form->searchState() == TForm1::Idle && !form->hasWorker())) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (waited.elapsed() > 60000)
          QFAIL(qPrintable(QStringLiteral("search %1 hung").arg(search)));
      }
      // An act still queued for this search runs now, while what it refers
      // to is alive; it must not reach the next search.
      QApplication::processEvents();
      QVERIFY2(trigger.fired() && found.has_value(),
               qPrintable(QStringLiteral("search %1: its moment never came").arg(search)));
      trigger.arm(moment, LLONG_MAX, &ui, [] {});
      ++landed[static_cast<int>(moment)][static_cast<int>(*found)];
      if (closedWindow) {
        ++closes;
        continue;
      }
      // A stop that came in time ends as a stopped search; one that came
      // after the handler found the window idle and was never clicked.
      QCOMPARE(terminalTexts, 1);
      if (clickedStop) {
        QCOMPARE(lastTerminal, QStringLiteral("検索停止"));
      } else {
        QCOMPARE(lastTerminal, QStringLiteral("検索完了：%1ファイル").arg(kFiles));
      }
      QCOMPARE(form->B_SelectFolder->text(), QStringLiteral("ファイル検索"));
      QVERIFY(form->B_Clip->isEnabled());
    }
    const int searches = search;
    qInfo("%d searches, %d ended by closing the window", searches, closes);
    // Each moment is aimed at often enough, and most acts aimed at it come
    // while the search is in it: the walk and the sort are over in tens of
    // milliseconds, so an act drawn late in them may find the next phase.
    static const char* const kNames[kMoments] = {"before the thread", "walk", "sort", "publishing",
                                                 "after the last row"};
    const double kMinShare[kMoments] = {1.0, 0.5, 0.5, 0.5, 1.0};
    for (int m = 0; m < kMoments; ++m) {
      QString counts;
      for (int f = 0; f < kMoments; ++f) counts += QStringLiteral(" %1").arg(landed[m][f]);
      qInfo("aimed at %s (%d): found%s", kNames[m], seen[m], qPrintable(counts));
      QVERIFY(seen[m] >= searches / kMoments);
      QVERIFY2(landed[m][m] >= kMinShare[m] * seen[m], kNames[m]);
    }
  }
};

QTEST_MAIN(StressTest)
#include "stress_test.moc"
