/*
 * Asks the X11 clipboard manager to save the clipboard and keeps an event loop running until it
 * answers or falls silent. The request goes out on Qt's own connection from a private window; the
 * manager then fetches the data through Qt, which still owns the clipboard, while ManagerAnswer
 * watches the same events for the reply. The early returns all come before that window exists, so
 * they have nothing to undo.
 */
#include "app/clipboard_handover.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace treeclip::app {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The 0 lets the server create a missing atom, so XCB_ATOM_NONE here means that the request
// failed. The caller owns xcb replies, hence the free().
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Ends the wait at the manager's answer to our window. Every request and
// chunk in between is progress, so the wait is for silence, not for the
// whole of a large transfer.
class ManagerAnswer final : public QAbstractNativeEventFilter {
 public:
  ManagerAnswer(xcb_window_t window, QEventLoop& loop, QTimer& silence)
      : window_(window), loop_(loop), silence_(silence) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as this answer is: 31 arrives as 159, and
    // the mask gives 31 back.
    const int kind = event->response_type & 0x7f;
    if (kind == XCB_SELECTION_NOTIFY &&
        reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor == window_) {
      // A refusal ends the wait too, since the answer's property field is not read.
      loop_.quit();
      return true;
    }
    // start() on a running timer begins its interval afresh. Returning false leaves the event to
    // Qt, which has to serve the request.
    if (kind == XCB_SELECTION_REQUEST || kind == XCB_PROPERTY_NOTIFY) silence_.start();
    return false;
  }

 private:
  xcb_window_t window_;
  QEventLoop& loop_;
  QTimer& silence_;
};

}  // namespace

void handClipboardToManager() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || !QGuiApplication::clipboard()->ownsClipboard()) return;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t manager = internAtom(connection, "CLIPBOARD_MANAGER");
  const xcb_atom_t saveTargets = internAtom(connection, "SAVE_TARGETS");
  const xcb_atom_t property = internAtom(connection, "TREECLIP_SAVE_TARGETS");
  if (manager == XCB_ATOM_NONE || saveTargets == XCB_ATOM_NONE || property == XCB_ATOM_NONE) {
    return;
  }
  const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager),
                                    nullptr));
  if (!owner || owner->owner == XCB_NONE) return;

  // The answer comes to a window of our own, so that Qt, which waits for
  // its own answers on its windows, takes no notice of it.
  const xcb_window_t window = xcb_generate_id(connection);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);

  QEventLoop loop;
  QTimer silence;
  silence.setSingleShot(true);
  silence.setInterval(5000);
  QObject::connect(&silence, &QTimer::timeout, &loop, &QEventLoop::quit);
  ManagerAnswer answer(window, loop, silence);
  QCoreApplication::instance()->installNativeEventFilter(&answer);
  xcb_convert_selection(connection, window, manager, saveTargets, property, XCB_CURRENT_TIME);
  // xcb only queues requests; without the flush this one might still be unsent when the wait
  // begins.
  xcb_flush(connection);
  silence.start();
  loop.exec();
  QCoreApplication::instance()->removeNativeEventFilter(&answer);
  xcb_destroy_window(connection, window);
  xcb_flush(connection);
}

}  // namespace treeclip::app
