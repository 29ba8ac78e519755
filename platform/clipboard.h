// The system clipboard of Windows, for the native window: Unicode text only,
// made its only content in one go. The text is built in place in memory the
// clipboard can take over, so a list of a million entries is written once.
// Windows only. UI thread: the thread that owns the window given as owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace treeclip::platform {

struct ClipboardResult {
  enum class Status {
    Ok,
    CannotOpen,  // another program holds the clipboard open; it is unchanged
    Refused,     // the system did not take the data; the clipboard was emptied
  };
  Status status = Status::Ok;
  std::string description;  // the system's text (UTF-8) for CannotOpen
};

class ClipboardText {
 public:
  ClipboardText() = default;
  ClipboardText(const ClipboardText&) = delete;
  ClipboardText& operator=(const ClipboardText&) = delete;
  ~ClipboardText();  // frees the memory unless the clipboard took it

  // Room for length UTF-16 code units and the NUL the system wants after
  // them (written here). Throws std::bad_alloc when there is no room.
  char16_t* allocate(std::size_t length);

  // Opens the clipboard for owner (an HWND), empties it, hands it the text
  // as CF_UNICODETEXT and closes it again, also when a step fails. Once,
  // after allocate().
  ClipboardResult put(std::uintptr_t owner);

 private:
  void* memory_ = nullptr;  // an HGLOBAL
};

}  // namespace treeclip::platform
