// Stand-ins for the window's outside world in the Qt tests: a folder picker
// and a save dialog that answer from a script, a clipboard that records or
// fails, a walker that holds the worker inside the walk, and a helper that
// answers the next modal box. Everything but the walker runs on the UI (test) thread.
// Including it keeps the test's settings out of the user's (config_home.h).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/clipboard.h"
#include "app/folder_picker.h"
#include "app/main_window.h"
#include "app/save_picker.h"
#include "config_home.h"
#include "export/encoded_text.h"
#include "platform/tree_walker.h"
#include "scan/result_list.h"

namespace treeclip::testing {

class FakePicker final : public app::FolderPicker {
 public:
  std::optional<QString> pickFolder(QWidget*) override {
    ++calls;
    if (answers.empty()) return std::nullopt;
    // Copied as a QString: GCC 12 takes a copied std::optional<QString> for
    // uninitialised at -O3.
    const bool cancel = !answers.front().has_value();
    QString answer = answers.front().value_or(QString());
    answers.pop_front();
    if (cancel) return std::nullopt;
    return answer;
  }
  std::deque<std::optional<QString>> answers;  // nullopt: cancel
  int calls = 0;
};

// Records where each save dialog was to start, and answers from a script.
class FakeSaver final : public app::SavePicker {
 public:
  std::optional<app::SaveChoice> pickSaveFile(QWidget*, const app::SaveStart& start) override {
    starts.push_back(start);
    if (answers.empty()) return std::nullopt;
    const bool cancel = !answers.front().has_value();
    app::SaveChoice answer = answers.front().value_or(app::SaveChoice());
    answers.pop_front();
    if (cancel) return std::nullopt;
    return answer;
  }
  std::deque<std::optional<app::SaveChoice>> answers;  // nullopt: cancel
  std::vector<app::SaveStart> starts;
};

class FakeClipboard final : public app::Clipboard {
 public:
  app::ClipboardResult setText(const QString& text) override {
    texts.push_back(text);
    return result;
  }
  app::ClipboardResult result;
  std::vector<QString> texts;
};

// Reports `files` names directly in the root, then holds the walk until it
// is released, or until the stop request when it honours stops.
class GatedWalker final : public platform::TreeWalker {
 public:
  explicit GatedWalker(int fileCount, bool honoursStop = true)
      : files_(fileCount), honoursStop_(honoursStop) {}

  bool walk(const std::string&, const platform::HeldFolder&,
            std::span<platform::TreeVisitor* const> visitors,
            const std::atomic<bool>& stop) override {
    platform::TreeVisitor& visitor = *visitors.front();
    for (int i = 0; i < files_; ++i) {
      visitor.file(std::string("f").append(std::to_string(1000 + i)).append(".txt"));
    }
    entered = true;
    while (!released && !(honoursStop_ && stop.load())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};

 private:
  int files_;
  bool honoursStop_;
};

struct BoxSeen {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QRect geometry;  // on the screen, frame included
};

// Watches for the next modal message box, records it, and presses its first
// button. Install before the call that shows the box.
inline void answerNextBox(BoxSeen& seen) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    seen.geometry = box->frameGeometry();
    box->buttons().front()->click();
    poll->deleteLater();
    poll->stop();
  });
  poll->start();
}

// Whether the box seen is the standard error box (the application's title,
// the error icon) with text; what differs is logged. For QVERIFY.
inline bool isErrorBox(const BoxSeen& box, const QString& text) {
  if (box.shown && box.title == QStringLiteral("treeclip") && box.icon == QMessageBox::Critical &&
      box.text == text) {
    return true;
  }
  qWarning("expected the error box \"%s\", saw %s: title \"%s\", icon %d, text \"%s\"",
           qUtf8Printable(text), box.shown ? "one" : "none", qUtf8Printable(box.title),
           int(box.icon), qUtf8Printable(box.text));
  return false;
}

// Whether the box seen stood centred over the window, give or take the
// rounding of a half; what differs is logged. For QVERIFY.
inline bool isCentredOver(const BoxSeen& box, const QWidget& window) {
  const QPoint off = box.geometry.center() - window.frameGeometry().center();
  if (box.shown && off.manhattanLength() <= 2) return true;
  qWarning("the box at (%d, %d) %dx%d is not centred over the window at (%d, %d) %dx%d",
           box.geometry.x(), box.geometry.y(), box.geometry.width(), box.geometry.height(),
           window.frameGeometry().x(), window.frameGeometry().y(), window.frameGeometry().width(),
           window.frameGeometry().height());
  return false;
}

// What a test window is given: the fake picker, the clipboard given (Qt's
// own when null), the worker's services (the real walker and collator
// unless they say otherwise) and the save dialog given (Qt's own when null).
inline app::WindowServices windowServices(FakePicker& picker, app::Clipboard* clipboard,
                                          scan::TFileThread::Services worker = {},
                                          app::SavePicker* saver = nullptr) {
  app::WindowServices services;
  services.picker = &picker;
  services.saver = saver;
  services.clipboard = clipboard;
  services.worker = std::move(worker);
  return services;
}

}  // namespace treeclip::testing
