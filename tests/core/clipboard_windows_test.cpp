// The Windows clipboard and the shell's open, against the system's own
// clipboard calls under Wine: what put() leaves is read back with
// GetClipboardData, unit for unit, and a clipboard held by another thread
// must fail the put and keep what it held.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/shell_open.h"

namespace treeclip::platform {
namespace {

using Status = ClipboardResult::Status;

// A window of this thread to own the clipboard, as the form does.
class Owner {
 public:
  Owner()
      : window_(::CreateWindowExW(0, L"STATIC", L"clipboard owner", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr)) {}
  ~Owner() {
    if (window_ != nullptr) ::DestroyWindow(window_);
  }
  std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(window_); }
  HWND window() const { return window_; }

 private:
  HWND window_;
};

ClipboardResult putText(const std::u16string& text, const Owner& owner) {
  ClipboardText clip;
  char16_t* units = clip.allocate(text.size());
  // Filled after allocate(), as the session writes: the NUL must already be there.
  EXPECT_EQ(units[text.size()], u'\0');
  std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
  return clip.put(owner.id());
}

struct Held {
  std::u16string text;      // the CF_UNICODETEXT units up to the block's first NUL
  bool terminated = false;  // a NUL within the block
  std::vector<UINT> formats;
};

Held readClipboard(HWND window) {
  Held held;
  if (!::OpenClipboard(window)) {
    ADD_FAILURE() << "the test cannot open the clipboard: " << ::GetLastError();
    return held;
  }
  for (UINT format = ::EnumClipboardFormats(0); format != 0;
       format = ::EnumClipboardFormats(format)) {
    held.formats.push_back(format);
  }
  if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    const std::size_t units = ::GlobalSize(data) / sizeof(char16_t);
    if (const auto* text = static_cast<const char16_t*>(::GlobalLock(data))) {
      std::size_t length = 0;
      while (length < units && text[length] != u'\0') ++length;
      held.text.assign(text, length);
      held.terminated = length < units;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return held;
}

// The formats the system derives from Unicode text by itself.
bool derivedFromText(UINT format) {
  return format == CF_TEXT || format == CF_OEMTEXT || format == CF_LOCALE;
}

TEST(WindowsClipboard, TextReadBackExactlyAsTheOnlyContent) {
  std::u16string large;
  for (int line = 0; large.size() < (1u << 20); ++line)
    large += u"C:\\folder " + std::u16string(1, static_cast<char16_t>(u'a' + line % 26)) + u"\r\n";
  const std::u16string cases[] = {
      u"",   u"a", u"C:\\a b\\c.txt\r\nC:\\a b\\d.txt\r\n", u"\\日本語\\ファイル.txt\t😀 & more\r\n",
      large,
  };
  Owner owner;
  ASSERT_NE(owner.window(), nullptr);
  const UINT other = ::RegisterClipboardFormatW(L"treeclip test format");
  for (const std::u16string& text : cases) {
    SCOPED_TRACE(text.size() > 80 ? "large text" : std::string(text.begin(), text.end()));
    // Something else first, which the put must take away.
    ASSERT_TRUE(::OpenClipboard(owner.window()));
    ::EmptyClipboard();
    const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(::SetClipboardData(other, block), nullptr);
    ::CloseClipboard();

    const ClipboardResult result = putText(text, owner);
    ASSERT_EQ(result.status, Status::Ok) << result.description;
    const Held held = readClipboard(owner.window());
    EXPECT_TRUE(held.text == text)
        << "read back " << held.text.size() << " units of " << text.size();
    EXPECT_TRUE(held.terminated);
    bool hasText = false;
    for (const UINT format : held.formats) {
      hasText = hasText || format == CF_UNICODETEXT;
      EXPECT_TRUE(format == CF_UNICODETEXT || derivedFromText(format)) << "format " << format;
    }
    EXPECT_TRUE(hasText);
  }
}

TEST(WindowsClipboard, ASecondPutReplacesTheFirst) {
  Owner owner;
  ASSERT_EQ(putText(u"first, and longer than the second\r\n", owner).status, Status::Ok);
  ASSERT_EQ(putText(u"second\r\n", owner).status, Status::Ok);
  EXPECT_TRUE(readClipboard(owner.window()).text == u"second\r\n");
}

TEST(WindowsClipboard, CannotOpenWhileAnotherThreadHoldsItAndItStaysUnchanged) {
  Owner owner;
  ASSERT_EQ(putText(u"old\r\n", owner).status, Status::Ok);
  const HANDLE opened = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool held = false;
  std::thread holder([&] {
    held = ::OpenClipboard(nullptr) != FALSE;
    ::SetEvent(opened);
    ::WaitForSingleObject(release, 60000);
    if (held) ::CloseClipboard();
  });
  ::WaitForSingleObject(opened, 60000);
  ClipboardResult result;
  if (held) result = putText(u"new\r\n", owner);
  ::SetEvent(release);
  holder.join();
  ::CloseHandle(opened);
  ::CloseHandle(release);
  ASSERT_TRUE(held) << "the holding thread could not open the clipboard";

  EXPECT_EQ(result.status, Status::CannotOpen);
  EXPECT_FALSE(result.description.empty());
  EXPECT_TRUE(readClipboard(owner.window()).text == u"old\r\n");
  // Once it is free again the next copy goes through.
  EXPECT_EQ(putText(u"new\r\n", owner).status, Status::Ok);
  EXPECT_TRUE(readClipboard(owner.window()).text == u"new\r\n");
}

TEST(WindowsShellOpen, WhatIsMissingGivesTheSystemsDescription) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  std::string base;
  for (const wchar_t* unit = temp; *unit != L'\0'; ++unit) base += static_cast<char>(*unit);
  for (const std::string& path : {base + "treeclip missing\\file.txt", base + "treeclip missing",
                                  base + "treeclip missing\\日本語.txt"}) {
    SCOPED_TRACE(path);
    const auto failure = openWithShell(path, 0);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
  }
}

}  // namespace
}  // namespace treeclip::platform
