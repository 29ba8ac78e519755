// The text lives in a movable global block from the start, so the clipboard
// takes over the very memory the session wrote into: no copy of a large list.
#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/checks.h"
#include "platform/clipboard.h"
#include "platform/errors.h"

namespace treeclip::platform {
namespace {

ClipboardResult handOver(HGLOBAL block, HWND owner) {
  ClipboardResult result;
  if (!::OpenClipboard(owner)) {
    result.status = ClipboardResult::Status::CannotOpen;
    result.description = errorText(static_cast<int>(::GetLastError()));
    return result;
  }
  if (!::EmptyClipboard() || ::SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    result.status = ClipboardResult::Status::Refused;
  }
  ::CloseClipboard();
  return result;
}

}  // namespace

ClipboardText::~ClipboardText() {
  if (memory_ != nullptr) ::GlobalFree(static_cast<HGLOBAL>(memory_));
}

char16_t* ClipboardText::allocate(std::size_t length) {
  if (length >= SIZE_MAX / sizeof(char16_t)) throw std::bad_alloc();
  const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(char16_t));
  if (block == nullptr) throw std::bad_alloc();
  // A movable block stays locked while the caller writes into it; put()
  // unlocks it before the clipboard takes it.
  auto* text = static_cast<char16_t*>(::GlobalLock(block));
  if (text == nullptr) {
    ::GlobalFree(block);
    throw std::bad_alloc();
  }
  if (memory_ != nullptr) ::GlobalFree(static_cast<HGLOBAL>(memory_));
  memory_ = block;
  text[length] = u'\0';
  return text;
}

ClipboardResult ClipboardText::put(std::uintptr_t owner) {
  // Without a block SetClipboardData would promise the text for later.
  TREECLIP_CHECK(memory_ != nullptr);
  const auto block = static_cast<HGLOBAL>(memory_);
  ::GlobalUnlock(block);
  ClipboardResult result = handOver(block, reinterpret_cast<HWND>(owner));
  // Once the clipboard holds the block it is the system's to free.
  if (result.status == ClipboardResult::Status::Ok) memory_ = nullptr;
  return result;
}

}  // namespace treeclip::platform
