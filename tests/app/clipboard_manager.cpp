// A minimal X11 clipboard manager for the tests, as desktops run one: it
// owns the CLIPBOARD_MANAGER selection; asked to SAVE_TARGETS, it fetches
// the clipboard's UTF8_STRING from its owner (INCR transfers included),
// becomes the clipboard's owner itself and answers the request; then it
// serves that text to whoever asks, until it is killed.
//
// Prints "ready" on standard output once it owns CLIPBOARD_MANAGER, and one
// line "saved N bytes" per save on standard error; with a file name as its
// argument, it also writes each saved text there (it serves only texts that
// fit one X request). Single-threaded.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* connection = nullptr;
xcb_window_t window = XCB_NONE;

xcb_atom_t atom(const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr));
  if (!reply) {
    std::fprintf(stderr, "clipboard_manager: cannot intern %s\n", name);
    std::exit(1);
  }
  return reply->atom;
}

xcb_atom_t CLIPBOARD, CLIPBOARD_MANAGER, SAVE_TARGETS, TARGETS, UTF8_STRING, INCR, ATOM,
    MANAGER_DATA;

Reply<xcb_generic_event_t> nextEvent() {
  Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection));
  if (!event) {
    std::fprintf(stderr, "clipboard_manager: the X connection is gone\n");
    std::exit(1);
  }
  return event;
}

// Events that arrive while a fetch waits for its own are kept for the main
// loop: a request to the manager must not be lost.
std::vector<Reply<xcb_generic_event_t>> postponed;

template <typename Match>
Reply<xcb_generic_event_t> waitFor(Match match) {
  for (;;) {
    Reply<xcb_generic_event_t> event = nextEvent();
    if (match(event.get())) return event;
    postponed.push_back(std::move(event));
  }
}

int typeOf(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

// Reads and deletes MANAGER_DATA on our window.
bool takeProperty(xcb_atom_t* type, std::string* bytes) {
  const Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 1, window, MANAGER_DATA,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                             nullptr));
  if (!reply) return false;
  *type = reply->type;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  bytes->assign(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  xcb_flush(connection);
  return true;
}

// One conversion of the clipboard into MANAGER_DATA, INCR followed through.
bool fetch(xcb_atom_t target, xcb_atom_t* type, std::string* bytes) {
  xcb_convert_selection(connection, window, CLIPBOARD, target, MANAGER_DATA, XCB_CURRENT_TIME);
  xcb_flush(connection);
  const Reply<xcb_generic_event_t> notify = waitFor(
      [](const xcb_generic_event_t* event) { return typeOf(event) == XCB_SELECTION_NOTIFY; });
  if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE)
    return false;
  if (!takeProperty(type, bytes)) return false;
  if (*type != INCR) return true;
  // INCR: each chunk is announced by a new value of the property, deleting
  // it asks for the next, an empty chunk ends the transfer.
  std::string all;
  for (;;) {
    waitFor([](const xcb_generic_event_t* event) {
      if (typeOf(event) != XCB_PROPERTY_NOTIFY) return false;
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      return p->window == window && p->atom == MANAGER_DATA && p->state == XCB_PROPERTY_NEW_VALUE;
    });
    std::string chunk;
    if (!takeProperty(type, &chunk)) return false;
    if (chunk.empty()) break;
    all += chunk;
  }
  *bytes = std::move(all);
  return true;
}

std::string saved;
const char* savedPath = nullptr;

void notifyRequestor(const xcb_selection_request_event_t& request, xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(connection);
}

void save(const xcb_selection_request_event_t& request) {
  xcb_atom_t type = XCB_NONE;
  std::string targets;
  bool ok = fetch(TARGETS, &type, &targets);
  bool hasText = false;
  for (std::size_t i = 0; ok && i + sizeof(xcb_atom_t) <= targets.size(); i += sizeof(xcb_atom_t)) {
    xcb_atom_t offered;
    std::memcpy(&offered, targets.data() + i, sizeof offered);
    hasText = hasText || offered == UTF8_STRING;
  }
  std::string text;
  ok = ok && hasText && fetch(UTF8_STRING, &type, &text);
  if (ok) {
    saved = std::move(text);
    xcb_set_selection_owner(connection, window, CLIPBOARD, XCB_CURRENT_TIME);
    std::fprintf(stderr, "saved %zu bytes\n", saved.size());
    if (savedPath != nullptr) {
      FILE* file = std::fopen(savedPath, "wb");
      if (file == nullptr || std::fwrite(saved.data(), 1, saved.size(), file) != saved.size() ||
          std::fclose(file) != 0) {
        std::fprintf(stderr, "clipboard_manager: cannot write %s\n", savedPath);
        std::exit(1);
      }
    }
  } else {
    std::fprintf(stderr, "clipboard_manager: nothing could be saved\n");
  }
  notifyRequestor(request, ok ? request.property : XCB_NONE);
}

void serve(const xcb_selection_request_event_t& request) {
  xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  if (request.target == TARGETS) {
    const xcb_atom_t offered[] = {TARGETS, UTF8_STRING};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, ATOM, 32, 2,
                        offered);
  } else if (request.target == UTF8_STRING) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, UTF8_STRING,
                        8, static_cast<uint32_t>(saved.size()), saved.data());
  } else {
    property = XCB_NONE;
  }
  notifyRequestor(request, property);
}

void handle(const xcb_generic_event_t* event) {
  if (typeOf(event) != XCB_SELECTION_REQUEST) return;
  const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
  if (request.selection == CLIPBOARD_MANAGER && request.target == SAVE_TARGETS) {
    save(request);
  } else if (request.selection == CLIPBOARD) {
    serve(request);
  } else {
    notifyRequestor(request, XCB_NONE);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) savedPath = argv[1];
  int screenNumber = 0;
  connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "clipboard_manager: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  window = xcb_generate_id(connection);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK,
                    &mask);
  CLIPBOARD = atom("CLIPBOARD");
  CLIPBOARD_MANAGER = atom("CLIPBOARD_MANAGER");
  SAVE_TARGETS = atom("SAVE_TARGETS");
  TARGETS = atom("TARGETS");
  UTF8_STRING = atom("UTF8_STRING");
  INCR = atom("INCR");
  ATOM = atom("ATOM");
  MANAGER_DATA = atom("TREECLIP_TEST_MANAGER_DATA");

  xcb_set_selection_owner(connection, window, CLIPBOARD_MANAGER, XCB_CURRENT_TIME);
  const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, CLIPBOARD_MANAGER), nullptr));
  if (!owner || owner->owner != window) {
    std::fprintf(stderr, "clipboard_manager: could not take CLIPBOARD_MANAGER\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    while (!postponed.empty()) {
      const Reply<xcb_generic_event_t> event = std::move(postponed.front());
      postponed.erase(postponed.begin());
      handle(event.get());
    }
    const Reply<xcb_generic_event_t> event = nextEvent();
    handle(event.get());
  }
}
