#include "scan/file_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/checks.h"
#include "platform/collation.h"
#include "platform/names.h"
#include "platform/tree_walker.h"
#include "scan/walk.h"

namespace treeclip::scan {

namespace {

// Thrown inside the body when the owner has abandoned the worker: a step it
// queued will never be waited for, so the body ends at once.
struct Abandoned {};

// A UI step moves only from Pending: to Running and then Done when the UI
// thread runs it, or to Dropped when the search is abandoned before it
// began. Moved under Shared::mutex.
enum class StepStatus { Pending, Running, Done, Dropped };

void advance(StepStatus& status, StepStatus next) {
  TREECLIP_CHECK((status == StepStatus::Pending &&
                  (next == StepStatus::Running || next == StepStatus::Dropped)) ||
                 (status == StepStatus::Running && next == StepStatus::Done));
  status = next;
}

}  // namespace

// What the worker and the steps it queued share. Steps hold it by
// shared_ptr, so a step that runs after the worker object is gone finds it
// still there and does nothing.
struct TFileThread::Shared {
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> found{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool abandoned = false;
};

TFileThread::TFileThread(ScanRoot path, ResultList& stl, RowSink& listView, UiThread& ui,
                         Services services, SearchOptions options)
    : fpath(std::move(path)),
      fstl(stl),
      flv(listView),
      ui_(ui),
      services_(std::move(services)),
      options_(std::move(options)),
      shared_(std::make_shared<Shared>()) {}

void TFileThread::releaseOnWorker(std::unique_ptr<ResultList> old) {
  if (old != nullptr) discarded_.push_back(std::move(old));
}

TFileThread::~TFileThread() { abandon(); }

void TFileThread::setOnTerminate(std::function<void()> handler) {
  onTerminate_ = std::move(handler);
}

void TFileThread::start() {
  auto body = [this] { execute(); };
  thread_ = services_.spawn ? services_.spawn(std::move(body)) : std::thread(std::move(body));
}

void TFileThread::terminate() { shared_->stop.store(true); }

bool TFileThread::terminated() const { return shared_->stop.load(); }

std::size_t TFileThread::filesFound() const {
  return shared_->found.load(std::memory_order_relaxed);
}

void TFileThread::abandon() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
  }
  shared_->stop.store(true);
  shared_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TFileThread::runOnUi(std::function<void()> step) {
  struct StepState {
    StepStatus status = StepStatus::Pending;
    std::exception_ptr error;
  };
  auto state = std::make_shared<StepState>();
  ui_.post([shared = shared_, state, step = std::move(step)] {
    {
      std::lock_guard lock(shared->mutex);
      if (state->status != StepStatus::Pending) return;
      advance(state->status, StepStatus::Running);
    }
    std::exception_ptr error;
    try {
      step();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(shared->mutex);
      state->error = error;
      advance(state->status, StepStatus::Done);
    }
    shared->changed.notify_all();
  });
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] {
    return state->status == StepStatus::Done ||
           (shared_->abandoned && state->status == StepStatus::Pending);
  });
  if (state->status != StepStatus::Done) {
    advance(state->status, StepStatus::Dropped);
    throw Abandoned{};
  }
  if (state->error) std::rethrow_exception(state->error);
}

// The steps without which the window would be left frozen or searching for
// good: when memory is short they are tried again for a while, since the
// worker's own memory may be handed back meanwhile (a sort's keys, a
// shard), rather than given up at the first refusal.
namespace {
constexpr int kAttempts = 200;
constexpr auto kPause = std::chrono::milliseconds(10);
}  // namespace

void TFileThread::runOnUiSurely(const std::function<void()>& step) {
  for (int attempt = 1;; ++attempt) {
    try {
      runOnUi(step);
      return;
    } catch (const std::bad_alloc&) {
      if (attempt == kAttempts) throw;
      std::this_thread::sleep_for(kPause);
    }
  }
}

void TFileThread::postSurely(std::function<void()> step) {
  for (int attempt = 1;; ++attempt) {
    try {
      ui_.post(step);
      return;
    } catch (const std::bad_alloc&) {
      if (attempt == kAttempts) return;  // nothing is left to tell the window with
      {
        std::lock_guard lock(shared_->mutex);
        if (shared_->abandoned) return;  // the step would do nothing anyway
      }
      std::this_thread::sleep_for(kPause);
    }
  }
}

void TFileThread::noteFailure() {
  if (!failure_) failure_ = std::current_exception();
}

std::optional<SearchFailure> TFileThread::failure() const {
  if (!failure_) return std::nullopt;
  SearchFailure failure;
  try {
    std::rethrow_exception(failure_);
  } catch (const std::bad_alloc&) {
    failure.outOfMemory = true;
  } catch (const std::exception& error) {
    failure.description = platform::decodeName(error.what());
  } catch (...) {
    failure.description = u"unknown error";
  }
  return failure;
}

// A failed walk keeps what it found: that is still sorted and shown.
void TFileThread::walk() {
  try {
    std::unique_ptr<platform::TreeWalker> ownWalker;
    platform::TreeWalker* walker = services_.walker;
    if (walker == nullptr) {
      ownWalker = platform::makeNativeWalker(0, options_.walk.fileFacts);
      walker = ownWalker.get();
    }
    scan::WalkOptions walkOptions = options_.walk;
    walkOptions.names = options_.names.get();
    walkInto(fstl, fpath, *walker, shared_->stop, &shared_->found, walkOptions, &leftOut_);
  } catch (...) {
    noteFailure();
  }
}

// A sort that fails (its keys find no room, most often after a walk that ran
// out) leaves the entries in the walk's order, folder by folder, and they
// are shown so: an order that costs no memory and no time, where a second
// sort might run out again.
void TFileThread::sort(const platform::Collator* collator) {
  if (terminated() || collator == nullptr) return;
  try {
    fstl.sort(*collator, &shared_->stop);
  } catch (...) {
    noteFailure();
  }
}

// Repainting must resume even when a later step fails, or the view would
// stay frozen; a step refused because the owner is gone is the one case
// where nothing may touch the view any more.
void TFileThread::publish() {
  bool began = false;
  try {
    began = true;
    runOnUi([this] { flv.beginUpdate(); });
    const std::size_t total = terminated() ? 0 : fstl.count();
    const std::size_t first = std::max<std::size_t>(1, services_.batchRows);
    const std::size_t most = std::max(first, services_.maxBatchRows);
    for (std::size_t published = 0; published < total && !terminated();) {
      const std::size_t batch = std::clamp(published / 4, first, most);
      const std::size_t rows = std::min(batch, total - published);
      runOnUi([this, rows] { flv.addRows(rows); });
      published += rows;
    }
    began = false;
    runOnUiSurely([this] { flv.endUpdate(); });
  } catch (const Abandoned&) {
    throw;
  } catch (...) {
    noteFailure();
    if (began) runOnUiSurely([this] { flv.endUpdate(); });
  }
}

void TFileThread::execute() {
  discarded_.clear();
  try {
    if (!terminated()) {
      // The collator is opened before the walk: a walk that runs out leaves
      // no room to open one, and ICU does not always fail cleanly then.
      std::unique_ptr<platform::Collator> ownCollator;
      const platform::Collator* collator = services_.collator;
      if (collator == nullptr) {
        try {
          ownCollator = platform::Collator::forUserLocale(nullptr, {.numeric = options_.numeric});
          collator = ownCollator.get();
        } catch (...) {
          noteFailure();  // the entries are shown in the walk's order
        }
      }
      walk();
      sort(collator);
      publish();
    }
  } catch (const Abandoned&) {
    // The owner is gone: the handler below finds it so and does nothing.
  } catch (...) {
    noteFailure();
  }
  if (onTerminate_) {
    postSurely([shared = shared_, handler = onTerminate_] {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->abandoned) return;
      }
      handler();
    });
  }
}

}  // namespace treeclip::scan
