#include "session/search_session.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "paths/path_rules.h"
#include "platform/checks.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/replacing_file.h"

namespace treeclip::session {

namespace {
// Room for what a front end builds at the end of a search, where memory may
// have run out: the view's bookkeeping of the rows (a GUI toolkit may not
// survive an allocation that fails there), then its texts and the error box.
// Only address space while held, as the blocks are never touched.
constexpr std::size_t kRowsReserveBytes = 32u << 20;
constexpr std::size_t kEndReserveBytes = 16u << 20;
}  // namespace

// The front end's rows as the worker sees them, counted on the way, so the
// copy command knows whether any row is shown without asking the view.
class SearchSession::Rows final : public scan::RowSink {
 public:
  explicit Rows(SearchSession& session) : session_(session) {}
  void beginUpdate() override {
    session_.rowsReserve_.release();
    session_.rows_->beginUpdate();
  }
  void addRows(std::size_t count) override {
    session_.rows_->addRows(count);
    session_.rowsShown_ += count;
  }
  void endUpdate() override { session_.rows_->endUpdate(); }

 private:
  SearchSession& session_;
};

SearchSession::SearchSession(scan::UiThread& ui, SessionListener& listener,
                             scan::FileThreadServices services)
    : ui_(ui),
      listener_(listener),
      services_(std::move(services)),
      counter_(std::make_unique<Rows>(*this)),
      rowsReserve_(kRowsReserveBytes),
      endReserve_(kEndReserveBytes) {}

SearchSession::~SearchSession() {
  // The worker is stopped and joined (its pending steps dropped) before the
  // list it fills is released.
  worker_.reset();
}

void SearchSession::retakeReserves() {
  rowsReserve_.retake();
  endReserve_.retake();
}

void SearchSession::enter(SearchState state) {
  state_ = state;
  listener_.stateChanged(state);
}

bool SearchSession::start(scan::ScanRoot root, scan::SearchOptions options) {
  TREECLIP_CHECK(rows_ != nullptr);
  if (state_ != SearchState::Idle) return false;
  root_ = std::move(root);
  options_ = std::move(options);
  parentPath_ = paths::parentPath(root_.text, list_.style());
  rowsShown_ = 0;
  lastCount_ = 0;
  enter(SearchState::Searching);
  // Emptied at once, now that no row shows it; the memory of a large list
  // is given back on the worker's thread, not in this click.
  discarded_ = list_.release();
  retakeReserves();
  listener_.countChanged(0);
  listener_.beforeWorker();
  startWorker();
  return true;
}

void SearchSession::startWorker() {
  if (closed_) {
    // Closed while the waiting events ran: no search.
    endWithoutWorker(Outcome::Failure::None, {});
    return;
  }
  try {
    worker_ =
        std::make_unique<scan::TFileThread>(root_, list_, *counter_, ui_, services_, options_);
    worker_->setOnTerminate([this] { workerEnded(); });
    worker_->releaseOnWorker(std::move(discarded_));
    if (state_ == SearchState::Stopping) worker_->terminate();
    worker_->start();
  } catch (const std::system_error& error) {
    worker_.reset();
    endWithoutWorker(Outcome::Failure::ThreadNotCreated,
                     platform::decodeName(error.code().message()));
  } catch (const std::bad_alloc&) {
    worker_.reset();
    endWithoutWorker(
        Outcome::Failure::ThreadNotCreated,
        platform::decodeName(std::make_error_code(std::errc::not_enough_memory).message()));
  }
}

void SearchSession::endWithoutWorker(Outcome::Failure failure, std::u16string detail) {
  endReserve_.release();
  Outcome outcome;
  outcome.ending = Outcome::Ending::NotStarted;
  outcome.count = list_.count();
  outcome.failure = failure;
  outcome.detail = std::move(detail);
  enter(SearchState::Idle);
  listener_.finished(outcome);
}

void SearchSession::requestStop() {
  if (state_ != SearchState::Searching) return;
  enter(SearchState::Stopping);
  // A request handled while the worker is being created finds none here;
  // startWorker() passes it on.
  if (worker_) worker_->terminate();
}

void SearchSession::close() {
  closed_ = true;
  if (worker_) worker_->terminate();
}

void SearchSession::pollCount() {
  if (!worker_) return;
  const std::size_t found = worker_->filesFound();
  if (found == lastCount_) return;
  lastCount_ = found;
  listener_.countChanged(found);
}

void SearchSession::workerEnded() {
  // Given back whatever the outcome, before anything is built for it: only a
  // failed search would need it, and finding out allocates already.
  endReserve_.release();
  Outcome outcome;
  outcome.ending =
      state_ == SearchState::Stopping ? Outcome::Ending::Stopped : Outcome::Ending::Completed;
  outcome.count = list_.count();
  outcome.unreadableFolders = list_.unreadableFolders();
  outcome.firstUnreadable = list_.firstUnreadableFolder();
  outcome.patternsGiven = options_.names != nullptr;
  outcome.filesLeftOut = worker_->filesLeftOut();
  if (const std::optional<scan::SearchFailure> failure = worker_->failure()) {
    outcome.failure =
        failure->outOfMemory ? Outcome::Failure::OutOfMemory : Outcome::Failure::CannotGoOn;
    outcome.detail = failure->description;
  }
  worker_.reset();  // the body has returned: the join is immediate
  lastCount_ = outcome.count;
  listener_.countChanged(outcome.count);
  enter(SearchState::Idle);
  listener_.finished(outcome);
}

SearchSession::CopyResult SearchSession::copyText(
    const exporter::ClipForm& form, std::span<const RowSpan> rows,
    const std::function<char16_t*(std::size_t)>& allocate) const {
  if (rows.empty()) return CopyResult::NothingToCopy;
  // Built in slices through a small reused buffer, so a million entries
  // need no second text-sized copy.
  constexpr std::size_t kSlice = 16384;
  const exporter::ClipTextBuilder builder(list_, root_.text, parentPath_, form);
  std::size_t length = 0;
  for (const RowSpan& span : rows) length += builder.length(span.first, span.last);
  char16_t* out = allocate(length);
  std::u16string slice;
  for (const RowSpan& span : rows) {
    for (std::size_t first = span.first; first < span.last; first += kSlice) {
      slice.clear();
      builder.append(first, std::min(span.last, first + kSlice), slice);
      out = std::copy(slice.begin(), slice.end(), out);
    }
  }
  return CopyResult::Built;
}

SearchSession::CopyResult SearchSession::copyAllText(
    const exporter::ClipForm& form, const std::function<char16_t*(std::size_t)>& allocate) const {
  if (rowsShown_ == 0) return CopyResult::NothingToCopy;
  const RowSpan all{0, list_.count()};
  return copyText(form, {&all, 1}, allocate);
}

SearchSession::SaveResult SearchSession::saveAllText(const exporter::ClipForm& form,
                                                     exporter::TextEncoding encoding,
                                                     std::u16string_view path) const {
  SaveResult result;
  if (rowsShown_ == 0) {
    result.kind = SaveResult::Kind::NothingToSave;
    return result;
  }
  const exporter::ClipTextBuilder builder(list_, root_.text, parentPath_, form);
  try {
    std::optional<platform::ReplacingFile> file;
    const auto unencodable =
        exporter::writeEncoded(builder, 0, list_.count(), encoding, [&](std::string_view bytes) {
          if (!file) file.emplace(platform::encodePath(path));
          file->write(bytes);
        });
    if (unencodable) {
      result.kind = SaveResult::Kind::Unencodable;
      result.unencodable = *unencodable;
      return result;
    }
    if (!file) file.emplace(platform::encodePath(path));
    file->commit();
  } catch (const std::system_error& error) {
    result.kind = SaveResult::Kind::Failed;
    // Some of the system's texts run over lines; an error box or a status
    // line shows one.
    std::string text = platform::errorText(error.code().value());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::replace(text.begin(), text.end(), '\n', ' ');
    result.detail = platform::decodeName(text);
  }
  return result;
}

}  // namespace treeclip::session
