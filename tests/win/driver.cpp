// treeclip-win-driver: drives the native window from outside, as a user and
// the system would, for the window's tests, the installer's and the bench.
// One command a run (see usage()); output in UTF-8; exits 0 when done, 1 when
// the command failed, 2 on a wrong command line and 3 when a wait ran out.
// Controls are found by their identifiers (win/control_ids.h) below the
// TForm1 window; what another process cannot take as a pointer goes through
// memory in the window's process (remote_buffer.h).
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/win/remote_buffer.h"
#include "win/control_ids.h"

namespace treeclip::windriver {
namespace {

using win::Control;

// These values leave the process as main's return value. kDone comes from main alone, once run
// returns; the other three travel inside a Failure, so a new way to fail needs a throw and no
// return path of its own.
enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kTimedOut = 3 };

// Thrown by value from any depth below run and caught in main, which prints the message to
// standard error and returns exit. It does not derive from std::exception, so a handler for that
// type would not see it.
struct Failure {
  Exit exit;
  std::string message;
};

// For what goes wrong while a command runs. A wrong command line and a wait that ran out throw
// Failure themselves, because they need their own exit codes.
[[noreturn]] void fail(std::string message) { throw Failure{kFailed, std::move(message)}; }

// Converts in two calls: the first, with no buffer, only answers the number of bytes, the second
// fills a string of that size. The length is passed explicitly, so no terminator is counted. One
// unit such as U+00E9 asks for 2 bytes. Empty text returns early because WideCharToMultiByte
// treats a length of 0 as an error.
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

// Straight to the handle: no console code page between the text and the caller.
void print(std::string_view text) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
// The line ends in a single LF byte, since WriteFile does no text-mode translation to CR LF. The
// narrow overload below writes its bytes as they are, so its text must already be UTF-8.
void printLine(std::wstring_view text) { print(utf8(text) + "\n"); }
void printLine(const std::string& text) { print(text + "\n"); }

// A fixed point on the steady clock and not a span: one Deadline handed through several waits
// bounds them together, and a change of the system's time does not move it. With 0 milliseconds it
// has passed as soon as it is made.
class Deadline {
 public:
  explicit Deadline(int ms)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Polls until found returns a value; a wait that runs out exits with kTimedOut.
template <typename Find>
auto waitFor(const Deadline& deadline, const std::string& what, Find find) {
  for (;;) {
    // The search runs before the deadline is looked at, so even an expired deadline gets one try.
    // The test asks whether the optional holds a value, not what the value is: a find that returns
    // optional<bool> must answer nullopt to go on waiting, as a held false would end the wait.
    if (auto found = find()) return *found;
    if (deadline.passed()) throw Failure{kTimedOut, "timed out waiting for " + what};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits for the window's answer, at most 10 seconds and less if the system takes the window for
// hung. That limit is apart from the command's Deadline. The answer arrives through result and
// success through the return value, so a message answered with 0 is not mistaken for a failure.
LRESULT send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 10000, &result))
    fail("the window does not answer message " + std::to_string(message));
  return static_cast<LRESULT>(result);
}

// Returns once the message is queued, before the window has handled it. Clicks and dialog buttons
// go this way because their handler may open a modal dialog, and a send would then stay blocked
// until that dialog closed. The caller has to wait for the effect itself.
void post(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  if (!::PostMessageW(window, message, wparam, lparam))
    fail("cannot post message " + std::to_string(message));
}

// --- Names ------------------------------------------------------------------

struct Named {
  std::wstring_view name;
  Control control;
};

// Read in both directions: idOfName goes from name to identifier, nameOfId back. A control left
// out here cannot be named on the command line, and focus reports the nearest named parent in its
// place.
constexpr Named kNamed[] = {
    {L"Panel1", Control::Panel1},
    {L"Panel2", Control::Panel2},
    {L"Panel3", Control::Panel3},
    {L"Panel4", Control::Panel4},
    {L"B_SelectFolder", Control::B_SelectFolder},
    {L"ActivityIndicator1", Control::ActivityIndicator1},
    {L"L_SelectPath", Control::L_SelectPath},
    {L"rg_isfullpath", Control::rg_isfullpath},
    {L"rg_separator", Control::rg_separator},
    {L"rg_location", Control::rg_location},
    {L"B_Clip", Control::B_Clip},
    {L"B_Save", Control::B_Save},
    {L"L_Include", Control::L_Include},
    {L"E_Include", Control::E_Include},
    {L"L_Exclude", Control::L_Exclude},
    {L"E_Exclude", Control::E_Exclude},
    {L"CB_Numeric", Control::CB_Numeric},
    {L"CB_Size", Control::CB_Size},
    {L"CB_Modified", Control::CB_Modified},
    {L"ListView1", Control::ListView1},
    {L"StatusBar1", Control::StatusBar1},
};

// Bounds the scans in nameOfId and in the selected command; a larger group would have its later
// items overlooked by both.
constexpr int kRadioItems = 3;  // no group has more
// The groups whose items nameOfId can recognise. Each of them must also stand in kNamed, because
// the item's name is built from the group's name there.
constexpr Control kGroups[] = {Control::rg_isfullpath, Control::rg_separator, Control::rg_location};

// "NAME", or "GROUP.INDEX" for a radio item; 0 for the form itself.
int idOfName(std::wstring_view name) {
  // 0 is the mark that control() turns back into the form's own handle.
  if (name == L"Form1") return 0;
  const std::size_t dot = name.find(L'.');
  // Without a dot, substr(0, npos) is the whole name. "rg_location.1" gives the base "rg_location"
  // and, further down, the index 1, from which win::radioItem makes the identifier.
  const std::wstring_view base = name.substr(0, dot);
  for (const Named& named : kNamed) {
    if (named.name != base) continue;
    if (dot == std::wstring_view::npos) return win::controlId(named.control);
    const int index = _wtoi(std::wstring(name.substr(dot + 1)).c_str());
    return win::radioItem(named.control, index);
  }
  // An unknown name is a mistake on the command line, hence kUsage; a known name whose window is
  // absent is reported by control() as kFailed.
  throw Failure{kUsage, "no control is named " + utf8(name)};
}

// Tries the plain controls first, then each possible radio item of each group. An identifier that
// fits neither gives nullopt, which focusName takes as the sign to climb to the parent window.
std::optional<std::wstring> nameOfId(int id) {
  for (const Named& named : kNamed) {
    if (win::controlId(named.control) == id) return std::wstring(named.name);
  }
  for (const Control group : kGroups) {
    for (int i = 0; i < kRadioItems; ++i) {
      // The recursive call asks for the group's own identifier, which the first loop finds, since
      // every member of kGroups is in kNamed; the dereference therefore has a value.
      if (win::radioItem(group, i) == id)
        return *nameOfId(win::controlId(group)) + L"." + std::to_wstring(i);
    }
  }
  return std::nullopt;
}

// --- Windows ----------------------------------------------------------------

std::optional<HWND> visibleForm() {
  // FindWindowW searches by class over all processes. A form that exists but is still hidden
  // counts as not there yet, so waitForm keeps polling. To tie the search to one process, use
  // formOfProcess.
  const HWND form = ::FindWindowW(win::kFormClass, nullptr);
  if (form != nullptr && ::IsWindowVisible(form)) return form;
  return std::nullopt;
}

HWND waitForm(const Deadline& deadline) {
  return waitFor(deadline, "a visible TForm1 window", visibleForm);
}

// EnumChildWindows visits descendants at every depth, so a control inside a panel is found, which
// GetDlgItem, limited to direct children, would not do. The callback cannot capture, so the wanted
// identifier goes in and the match comes out through one struct; returning FALSE stops at the
// first match. Null means no match.
HWND findChild(HWND parent, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  ::EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (::GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND control(HWND form, std::wstring_view name) {
  const int id = idOfName(name);
  if (id == 0) return form;
  const HWND found = findChild(form, id);
  if (found == nullptr) fail("the window has no control " + utf8(name));
  return found;
}

std::wstring className(HWND window) {
  wchar_t name[256];
  const int length = ::GetClassNameW(window, name, 256);
  // A failed call gives length 0 and so an empty name, which equals no class compared here. A
  // window destroyed in the middle of an enumeration is thus passed over.
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// WM_GETTEXT is carried between processes by the system, so a local buffer will do and no
// RemoteBuffer is needed. Sending the message also reaches the text of an edit in another process,
// which GetWindowTextW does not return.
std::wstring windowText(HWND window) {
  const auto length = static_cast<std::size_t>(send(window, WM_GETTEXTLENGTH));
  std::wstring text(length + 1, L'\0');
  const auto got = static_cast<std::size_t>(
      send(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
  // The reported length can be larger than the text, and the text can change between the two
  // messages. Taking the smaller of the two also drops the terminator that the extra unit made
  // room for.
  text.resize(got < length ? got : length);
  return text;
}

DWORD threadOf(HWND window) { return ::GetWindowThreadProcessId(window, nullptr); }

DWORD processOf(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  return process;
}

// GetFocus knows only the calling thread's windows, so the form's thread is asked instead. The
// result is null when no window of that thread holds the focus: focusName then answers "none" and
// postKey fails.
HWND focused(HWND form) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(threadOf(form), &info)) fail("no thread information for the form");
  return info.hwndFocus;
}

// The named control holding the focus, or the control that holds the
// window that does (an edit inside a control).
std::wstring focusName(HWND form) {
  for (HWND window = focused(form); window != nullptr; window = ::GetParent(window)) {
    // Tested before the identifier, so the climb ends at the form and never goes on to a window
    // above it.
    if (window == form) return L"Form1";
    if (auto name = nameOfId(::GetDlgCtrlID(window))) return *name;
  }
  return L"none";
}

// For the form itself the answer is its client area, whose left and top are 0. For a control it is
// the outer rectangle, borders included, turned from screen into client coordinates; the RECT is
// handed over as two points, its opposite corners.
RECT rectInForm(HWND form, HWND window) {
  RECT rect{};
  if (window == form) {
    ::GetClientRect(form, &rect);
    return rect;
  }
  ::GetWindowRect(window, &rect);
  ::MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// --- Captions that fit --------------------------------------------------------

// The text a caption shows: "&&" is one "&", a lone "&" marks the access key.
std::wstring shownCaption(std::wstring_view caption, bool prefixes) {
  std::wstring shown;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Skipping the ampersand and then appending whatever follows covers both cases: "A&&B" becomes
    // "A&B" and "&Save" becomes "Save". An ampersand at the very end has nothing after it and is
    // kept.
    if (prefixes && caption[i] == L'&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

UINT dpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time because older Windows versions do not export GetDpiForWindow, and
  // linking to it would keep the driver from starting there. Without it, or when it answers 0, 96
  // is used, which stands for a scale of 100%.
  const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = getDpi != nullptr ? getDpi(window) : 0;
  return dpi != 0 ? dpi : 96;
}

// The system's message font at the window's DPI, which the form's controls
// are drawn in: the width of a caption in it.
int captionWidth(HWND window, std::wstring_view text) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  // Scales the height by DPI over 96, keeping its sign: -12 becomes -18 at 144 DPI.
  font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(dpiOf(window)), 96);
  const HFONT handle = ::CreateFontIndirectW(&font);
  const HDC dc = ::CreateCompatibleDC(nullptr);
  // The former object is kept so that it can be selected again before the clean-up: a font still
  // selected into a device context must not be deleted.
  const HGDIOBJ old = ::SelectObject(dc, handle);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(handle);
  return size.cx;
}

// Buttons say what they need themselves (BCM_GETIDEALSIZE, in their own
// font, the check mark's room included); for others the caption is measured.
bool fits(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const auto style = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
  const bool button = className(window) == L"Button";
  // A group box has the window class Button too, but is measured by its caption like the static
  // texts, so it is told apart here by its type bits.
  if (button && (style & BS_TYPEMASK) != BS_GROUPBOX) {
    RemoteBuffer buffer(window, sizeof(SIZE));
    // The size is also an input of BCM_GETIDEALSIZE: a width other than 0 asks for the height that
    // goes with that width. Writing zeros first makes the button answer with the width it would
    // like.
    const SIZE none{0, 0};
    SIZE ideal{};
    // The steps depend on each other and run in this order. If the memory cannot be had or the
    // button answers FALSE, the code falls through to measuring the caption.
    if (buffer.ok() && buffer.write(&none, sizeof none) &&
        send(window, BCM_GETIDEALSIZE, 0, buffer.address()) && buffer.read(&ideal, sizeof ideal))
      return ideal.cx <= width;
  }
  // The class is checked along with the bit because the low style bits mean something different in
  // each window class; SS_NOPREFIX is only meaningful on a Static.
  const bool prefixes = !(className(window) == L"Static" && (style & SS_NOPREFIX));
  const int text = captionWidth(window, shownCaption(windowText(window), prefixes));
  // A group box draws its caption inset from both ends, by about a character.
  const int inset = button ? 2 * captionWidth(window, L"x") + 4 : 0;
  return text + inset <= width;
}

// --- Status bar and list --------------------------------------------------------

// The text may change between asking its length and reading it: the room
// is ample, and the length is the one SB_GETTEXTW answers with.
std::wstring statusPart(HWND form, int part) {
  const HWND bar = control(form, L"StatusBar1");
  // The status bar answers with the length in the low word and the way the part is drawn in the
  // high word, so the high word has to be cut off, here and for SB_GETTEXTW.
  const auto asked = static_cast<std::size_t>(LOWORD(send(bar, SB_GETTEXTLENGTHW, part)));
  const std::size_t room = asked + 4096;
  RemoteBuffer buffer(bar, room * sizeof(wchar_t));
  if (!buffer.ok()) fail("no memory in the window's process");
  // Capped at room - 1, so that the read below stays inside the buffer whatever length the bar
  // answers.
  const auto length = std::min<std::size_t>(
      LOWORD(send(bar, SB_GETTEXTW, static_cast<WPARAM>(part), buffer.address())), room - 1);
  std::wstring text(length, L'\0');
  if (!buffer.read(text.data(), length * sizeof(wchar_t))) fail("cannot read the status text");
  return text;
}

// Every status text from now until it is final, each once, in order. A
// message sent to the window is answered before the messages posted to it,
// so asking without pause sees a status that lasts only until the window's
// next posted step.
void watchStatus(HWND form, const std::wstring& final, const Deadline& deadline) {
  const HWND bar = control(form, L"StatusBar1");
  RemoteBuffer buffer(bar, 4096 * sizeof(wchar_t));
  if (!buffer.ok()) fail("no memory in the window's process");
  // Holds nothing at first, and an empty optional differs from every string, so the status found
  // on entry is printed even when it is the empty text.
  std::optional<std::wstring> shown;
  for (;;) {
    // The buffer has 4096 units, one of them for the terminator, which leaves 4095 as the longest
    // text to read back.
    const auto length = std::min<std::size_t>(
        LOWORD(send(bar, SB_GETTEXTW, win::kStatusPart, buffer.address())), 4095);
    std::wstring text(length, L'\0');
    buffer.read(text.data(), length * sizeof(wchar_t));
    // Compared with the last printed text only, so a status that comes back after a different one
    // is printed a second time.
    if (text != shown) {
      printLine(text);
      shown = text;
    }
    // Tested after printing, so the final status is the last line of the output. If the bar
    // already shows it on entry, the function prints it and returns at once.
    if (text == final) return;
    if (deadline.passed())
      throw Failure{kTimedOut, "timed out waiting for the status " + utf8(final)};
  }
}

std::wstring itemText(HWND list, int row, int column) {
  // One block in the window's process holds the LVITEMW and, right behind it, room for the text.
  // pszText has to be an address in that process, because the list writes through it there. The
  // struct crosses as raw bytes, so the driver and the window must agree on its layout and on the
  // size of a pointer.
  for (std::size_t room = 1024;; room *= 4) {
    RemoteBuffer buffer(list, sizeof(LVITEMW) + room * sizeof(wchar_t));
    if (!buffer.ok()) fail("no memory in the window's process");
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<LPWSTR>(buffer.address(sizeof item));
    item.cchTextMax = static_cast<int>(room);
    buffer.write(&item, sizeof item);
    const auto length =
        static_cast<std::size_t>(send(list, LVM_GETITEMTEXTW, row, buffer.address()));
    // An answer that fills the room may have been cut short, so it is asked again with four times
    // as much: 1023 units in a room of 1024 lead to a second try with 4096. At 1048576 units the
    // growth stops and the text is taken as it came.
    if (length + 1 >= room && room < (1u << 20)) continue;
    std::wstring text(length, L'\0');
    // Reads from just behind the LVITEMW, where pszText pointed.
    if (!buffer.read(text.data(), length * sizeof(wchar_t), sizeof item))
      fail("cannot read the row");
    return text;
  }
}

// Each column's caption and alignment ("left", "right"), one a line.
void printColumns(HWND list) {
  constexpr std::size_t kRoom = 256;
  RemoteBuffer buffer(list, sizeof(LVCOLUMNW) + kRoom * sizeof(wchar_t));
  if (!buffer.ok()) fail("no memory in the window's process");
  for (int column = 0;; ++column) {
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_FMT;
    info.pszText = reinterpret_cast<LPWSTR>(buffer.address(sizeof info));
    info.cchTextMax = static_cast<int>(kRoom);
    // Written anew for every column, since the list puts its answer into the same struct.
    buffer.write(&info, sizeof info);
    // The number of columns is not asked for: LVM_GETCOLUMNW answers FALSE for the first index
    // past the last column, and that ends the loop.
    if (!send(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), buffer.address())) return;
    buffer.read(&info, sizeof info);
    std::wstring caption(kRoom, L'\0');
    buffer.read(caption.data(), kRoom * sizeof(wchar_t), sizeof info);
    // The whole room was copied back, so the caption is cut at its first null. At most 255 units
    // of it can arrive.
    caption.resize(std::wcslen(caption.c_str()));
    const int align = info.fmt & LVCFMT_JUSTIFYMASK;
    // There are two words only: whatever is not right-aligned, a centred column included, is
    // printed as "left".
    printLine(caption + (align == LVCFMT_RIGHT ? L"\tright" : L"\tleft"));
  }
}

// A file's size in bytes and its last write in local time, as the system
// tells them: size<TAB>YYYY-MM-DD HH:MM:SS.
void printFacts(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    fail("no attributes of " + utf8(path));
  // The size comes as two 32-bit halves, and the high one must be widened before the shift. High 1
  // and low 0 give 4294967296, which is 4 GiB.
  const unsigned long long size =
      (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  SYSTEMTIME utc{}, local{};
  // Goes through SYSTEMTIME because SystemTimeToTzSpecificLocalTime applies the daylight saving
  // rule of the date in question; FileTimeToLocalFileTime would use today's, and a summer file
  // could be an hour off in winter. The null argument means the current time zone.
  if (!::FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    fail("no local time for " + utf8(path));
  char text[64];
  std::snprintf(text, sizeof text, "%llu\t%04u-%02u-%02u %02u:%02u:%02u", size, local.wYear,
                local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
  printLine(std::string(text));
}

// Changes only the state bits named in mask and leaves the others alone. A row of -1 applies the
// change to all rows. The buffer is the caller's and can be used again at once, because send
// returns after the list has read it.
void setItemState(HWND list, RemoteBuffer& buffer, int row, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  buffer.write(&item, sizeof item);
  send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), buffer.address());
}

// --- Clipboard ---------------------------------------------------------------------

bool openClipboard(const Deadline& deadline) {
  // Only one opener can have the clipboard at a time, so a refusal is taken as a reason to try
  // again. The result is true whenever the function returns, a timeout being thrown; from then on
  // the caller owes a CloseClipboard.
  return waitFor(deadline, "the clipboard to be free", []() -> std::optional<bool> {
    if (::OpenClipboard(nullptr)) return true;
    return std::nullopt;
  });
}

std::string formatName(UINT format) {
  // Predefined formats have no registered name to ask for, so the text formats are spelled out
  // here. Another predefined one, such as CF_BITMAP, ends up as its number, "2", and a registered
  // one as its name.
  switch (format) {
    case CF_TEXT:
      return "CF_TEXT";
    case CF_OEMTEXT:
      return "CF_OEMTEXT";
    case CF_UNICODETEXT:
      return "CF_UNICODETEXT";
    case CF_LOCALE:
      return "CF_LOCALE";
    default:
      break;
  }
  wchar_t name[256];
  const int length = ::GetClipboardFormatNameW(format, name, 256);
  if (length > 0) return utf8(std::wstring_view(name, static_cast<std::size_t>(length)));
  return std::to_string(format);
}

void writeFile(const std::wstring& path, const void* data, std::size_t size) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot write " + utf8(path));
  DWORD written = 0;
  // With nothing to write, CREATE_ALWAYS has already left an empty file, and both sides of the
  // size check below are 0. The check also catches a write that stored only a part.
  const bool ok = size == 0 || ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  ::CloseHandle(file);
  if (!ok || written != size) fail("cannot write " + utf8(path));
}

void readClipboard(const std::wstring& path, const Deadline& deadline) {
  openClipboard(deadline);
  std::string formats = "formats:";
  // Each call takes the format before it and 0 starts the walk; it works only while this process
  // keeps the clipboard open. Formats the system can convert to are listed as well as those put
  // there.
  for (UINT format = ::EnumClipboardFormats(0); format != 0;
       format = ::EnumClipboardFormats(format)) {
    formats.append(" ").append(formatName(format));
  }
  std::wstring text;
  if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    // The block can be larger than was asked for, so its size is only the upper bound: the text
    // ends at the first null, or at the end of the block when there is none. The handle stays the
    // clipboard's and is not freed here.
    const std::size_t units = ::GlobalSize(data) / sizeof(wchar_t);
    if (const auto* locked = static_cast<const wchar_t*>(::GlobalLock(data))) {
      std::size_t length = 0;
      while (length < units && locked[length] != L'\0') ++length;
      text.assign(locked, length);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  // Written after the clipboard is closed, so other programs are not kept from it by the file.
  // With no Unicode text on the clipboard the file is still made, empty.
  writeFile(path, text.data(), text.size() * sizeof(wchar_t));
  printLine(formats);
}

// --- Dialogs -------------------------------------------------------------------------

struct Dialogs {
  DWORD process;
  HWND owner;  // nullptr: any of the process
  std::vector<HWND> found;
};

std::vector<HWND> dialogsOf(DWORD process, HWND owner) {
  Dialogs dialogs{process, owner, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* d = reinterpret_cast<Dialogs*>(data);
        // "#32770" is the window class of the system's dialogs, message boxes and file dialogs
        // alike; the callers tell the two apart with messageText.
        if (!::IsWindowVisible(window) || className(window) != L"#32770") return TRUE;
        if (processOf(window) != d->process) return TRUE;
        // Ownership separates a dialog of the form from a box that the dialog itself has opened:
        // pickInDialog looks for the latter by passing the dialog as owner.
        if (d->owner != nullptr && ::GetWindow(window, GW_OWNER) != d->owner) return TRUE;
        d->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&dialogs));
  return dialogs.found;
}

// A message box holds its text in a static control of identifier 0xFFFF.
HWND messageText(HWND dialog) {
  // Also serves as the test for a message box: null means the dialog is of another kind.
  // waitPicker relies on that to skip boxes, the box command to find them.
  const HWND text = ::GetDlgItem(dialog, 0xFFFF);
  return text != nullptr && className(text) == L"Static" ? text : nullptr;
}

HWND waitPicker(HWND form, const Deadline& deadline) {
  return waitFor(deadline, "a dialog of the form", [&]() -> std::optional<HWND> {
    for (const HWND dialog : dialogsOf(processOf(form), form)) {
      if (messageText(dialog) == nullptr) return dialog;
    }
    return std::nullopt;
  });
}

void waitGone(HWND window, const Deadline& deadline, const std::string& what) {
  waitFor(deadline, what + " to close", [&]() -> std::optional<bool> {
    // A hidden window counts as gone, since a dialog may be hidden a little before it is
    // destroyed.
    if (!::IsWindow(window) || !::IsWindowVisible(window)) return true;
    return std::nullopt;
  });
}

// The dialog's file name field: the first visible, enabled edit in it.
HWND nameEdit(HWND dialog) {
  // Null while the dialog has no such edit yet, so the callers poll. The search goes through all
  // depths, because the edit can sit inside a combo box.
  struct Search {
    HWND found;
  } search{nullptr};
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        if (className(child) != L"Edit" || !::IsWindowVisible(child) || !::IsWindowEnabled(child))
          return TRUE;
        reinterpret_cast<Search*>(data)->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void pressDialogButton(HWND dialog, int id) {
  const HWND button = ::GetDlgItem(dialog, id);
  // Sends the dialog the notice a clicked button would send, without touching the button. It is
  // posted because OK may open a further box, and this process has to stay free to answer it.
  post(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The dialog may still be filling its fields when it shows, and take a name
// typed too early for a place to go to: the name is typed again until the
// field holds it and the dialog closes on OK. A box of the dialog's own (a
// name it refuses) ends the answer as a failure, but for the question
// whether to replace a file, which replace answers with Yes.
void pickInDialog(HWND dialog, const std::wstring& path, const Deadline& deadline,
                  bool replace = false) {
  for (;;) {
    // Looked up again on every pass, so that a handle from before the dialog rebuilt its fields is
    // not used.
    const HWND edit = waitFor(deadline, "the dialog's name field", [&]() -> std::optional<HWND> {
      if (const HWND found = nameEdit(dialog)) return found;
      return std::nullopt;
    });
    send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    // OK is pressed only when the field reads back exactly as typed; otherwise the pass ends and
    // the name is typed again after 100 ms.
    if (windowText(edit) == path) {
      pressDialogButton(dialog, IDOK);
      // Each press of OK gets up to 2 seconds to close the dialog or bring up a box. The overall
      // deadline is looked at between passes, so the command can outlast it by about that much.
      const Deadline retry(2000);
      while (!retry.passed() && ::IsWindow(dialog) && ::IsWindowVisible(dialog)) {
        // The dialog's own box: it would not take the name.
        for (const HWND box : dialogsOf(processOf(dialog), dialog)) {
          if (const HWND text = messageText(box)) {
            // Read before a button is pressed, as the text is gone once the box closes.
            const std::wstring words = windowText(text);
            // A Yes button marks the box as a question. Without replace the same question is
            // handled like a refusal, and its text becomes the failure's message.
            if (replace && ::GetDlgItem(box, IDYES) != nullptr) {
              pressDialogButton(box, IDYES);
              waitGone(dialog, deadline, "the save dialog");
              return;
            }
            // The box is dismissed before the failure is thrown, so it does not stay in the way of
            // the next command; the dialog below it remains open.
            pressDialogButton(box, IDOK);
            fail("the dialog did not take the name: " + utf8(words));
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!::IsWindow(dialog) || !::IsWindowVisible(dialog)) return;
    }
    if (deadline.passed()) throw Failure{kTimedOut, "timed out waiting for the dialog to close"};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The save dialog's file types: its one drop-down list.
HWND typeList(HWND dialog) {
  struct Search {
    HWND found;
  } search{nullptr};
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        if (className(child) != L"ComboBox" || !::IsWindowVisible(child)) return TRUE;
        const auto style = static_cast<DWORD>(::GetWindowLongW(child, GWL_STYLE));
        // The two low style bits hold the kind of combo box: 1 simple, 2 with an editable field, 3
        // a plain drop-down list. Comparing both bits leaves out the editable kind, which a test
        // of one bit would let through.
        if ((style & 3) != CBS_DROPDOWNLIST) return TRUE;
        reinterpret_cast<Search*>(data)->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The type names the save dialog offers, one a line, the selected one
// marked with "*" before it.
void printTypes(HWND dialog) {
  const HWND list = typeList(dialog);
  if (list == nullptr) fail("the save dialog has no list of file types");
  const auto count = static_cast<int>(send(list, CB_GETCOUNT));
  // -1 when nothing is selected, and then no line gets the mark.
  const auto selected = static_cast<int>(send(list, CB_GETCURSEL));
  for (int i = 0; i < count; ++i) {
    const auto length = static_cast<std::size_t>(send(list, CB_GETLBTEXTLEN, i));
    std::wstring text(length + 1, L'\0');
    // The combo box messages, like WM_GETTEXT, are carried between processes by the system, so the
    // address of a local string is enough. The extra unit above is for the terminator.
    send(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    printLine((i == selected ? L"*" : L" ") + text);
  }
}

// Selects type INDEX (0-based) as a user would: the list's selection, then
// the notice of it to the dialog.
void chooseType(HWND dialog, int index) {
  const HWND list = typeList(dialog);
  if (list == nullptr) fail("the save dialog has no list of file types");
  if (index < 0 || index >= send(list, CB_GETCOUNT)) fail("the save dialog has no such type");
  send(list, CB_SETCURSEL, static_cast<WPARAM>(index));
  // CB_SETCURSEL changes the selection without notifying anyone, so without this message the
  // dialog would go on with the old type. It goes to the list's direct parent, which need not be
  // the dialog itself.
  send(::GetParent(list), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), CBN_SELCHANGE),
       reinterpret_cast<LPARAM>(list));
  // Asked again after the notice, since the dialog's handler has run by then and may have put the
  // selection back.
  if (send(list, CB_GETCURSEL) != index) fail("the save dialog did not take the type");
}

// The file name field's text and the folder the dialog shows, for what the
// dialog was opened with.
void printDialogState(HWND dialog, const Deadline& deadline) {
  // The dialog can be visible before its field exists, hence the wait.
  const HWND edit = waitFor(deadline, "the dialog's name field", [&]() -> std::optional<HWND> {
    if (const HWND found = nameEdit(dialog)) return found;
    return std::nullopt;
  });
  printLine(windowText(edit));
}

// --- Keys ----------------------------------------------------------------------------

struct KeyName {
  std::wstring_view name;
  UINT key;
};

constexpr KeyName kKeys[] = {
    {L"TAB", VK_TAB},   {L"RETURN", VK_RETURN}, {L"ESCAPE", VK_ESCAPE}, {L"SPACE", VK_SPACE},
    {L"LEFT", VK_LEFT}, {L"RIGHT", VK_RIGHT},   {L"UP", VK_UP},         {L"DOWN", VK_DOWN},
    {L"HOME", VK_HOME}, {L"END", VK_END},       {L"APPS", VK_APPS},     {L"F10", VK_F10},
};

// Tried in order: a name from the table, one capital letter or digit, then a number. The virtual
// key codes of A to Z and 0 to 9 are their character codes, so "5" means the digit key and not
// code 5. Base 0 also admits hexadecimal: "0x70" is 112. A lower-case letter fits none of these
// and is a usage error.
UINT keyOf(std::wstring_view name) {
  for (const KeyName& key : kKeys) {
    if (key.name == name) return key.key;
  }
  if (name.size() == 1 &&
      ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'0' && name[0] <= L'9')))
    return name[0];
  wchar_t* end = nullptr;
  const std::wstring text(name);
  const unsigned long number = std::wcstoul(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != L'\0' || number == 0 || number > 0xFE)
    throw Failure{kUsage, "no key is named " + utf8(name)};
  return static_cast<UINT>(number);
}

// Lets the window's thread take every message posted to it so far: a message
// sent to it is handled between two posted ones, so a few in a row outlast
// the posted keys and what they post in turn.
void letThreadCatchUp(HWND form) {
  for (int i = 0; i < 6; ++i) {
    // WM_NULL does nothing in the window, but its answer shows that the thread is taking messages
    // again. The pauses give it time for the posted ones; the six rounds take at least 60 ms
    // together.
    send(form, WM_NULL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Posted keys leave the thread's key state alone, and the window reads Ctrl
// and Shift from it (GetKeyState): the driver shares the window thread's
// input state for the keys' time and holds the modifiers down in it.
template <typename AfterPost>
void postKey(HWND form, UINT key, bool ctrl, bool shift, AfterPost afterPost) {
  // The message must go to the focused window itself, as posting bypasses the system's own routing
  // of the keyboard.
  const HWND target = focused(form);
  if (target == nullptr) fail("nothing has the focus");
  const DWORD self = ::GetCurrentThreadId();
  const DWORD theirs = threadOf(form);
  const bool modifiers = ctrl || shift;
  BYTE saved[256]{};
  if (modifiers) {
    // Each thread has its own key state; once attached, SetKeyboardState here also changes what
    // GetKeyState answers in the window's thread. The state saved next is put back before the two
    // are detached.
    if (!::AttachThreadInput(self, theirs, TRUE)) fail("cannot share the window's input state");
    ::GetKeyboardState(saved);
    BYTE held[256];
    std::copy(std::begin(saved), std::end(saved), held);
    // 0x80 is the bit for a key that is down. The general and the left-hand key are both set, as
    // they would be for a real press, so either one may be asked for.
    if (ctrl) held[VK_CONTROL] = held[VK_LCONTROL] = 0x80;
    if (shift) held[VK_SHIFT] = held[VK_LSHIFT] = 0x80;
    ::SetKeyboardState(held);
  }
  const UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  // Bit 0 is a repeat count of 1 and the scan code starts at bit 16. The release adds bit 30, the
  // key was down before, and bit 31, it is going up. For Tab with scan code 0x0F that is
  // 0x000F0001 and 0xC00F0001.
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  post(target, WM_KEYDOWN, key, down);
  post(target, WM_KEYUP, key, up);
  // Must run before the key state is restored: the window looks at the modifiers when it handles
  // the key, not when it is posted, so an early restore would turn Ctrl+A into a plain A.
  afterPost();
  if (modifiers) {
    ::SetKeyboardState(saved);
    ::AttachThreadInput(self, theirs, FALSE);
  }
}

// --- Commands --------------------------------------------------------------------------

constexpr char kUsageText[] =
    "usage: treeclip-win-driver COMMAND [ARGS] [--timeout MS]\n"
    "  wait-window                 waits for a visible TForm1; prints its HWND\n"
    "  text NAME|Form1             the window text of a control or of the form\n"
    "  enabled NAME | checked NAME 1 or 0\n"
    "  selected GROUP              the index of the group's checked item, -1 for none\n"
    "  focus                       the name of the focused control\n"
    "  rect NAME|Form1             x y w h in the form's client coordinates\n"
    "  fits NAME                   1 when the caption fits the control's width\n"
    "  click NAME [--watch TEXT]   posts BM_CLICK; --watch prints every status text\n"
    "                              from then on until the status is TEXT\n"
    "  check GROUP INDEX           clicks item INDEX of the group, until it is checked\n"
    "  key VK [ctrl] [shift] [--watch TEXT]\n"
    "                              posts the key to the focused control\n"
    "  status | count | duration   the status bar's three parts\n"
    "  wait-status PREFIX          until the status text starts with PREFIX\n"
    "  rows | row N                the list's row count; folder<TAB>file of row N\n"
    "  cell N COLUMN               the text of row N in column COLUMN (0-based)\n"
    "  columns                     each column's caption<TAB>left|right, one a line\n"
    "  tick NAME 0|1               clicks the check box until it is unchecked or checked\n"
    "  set-text NAME TEXT          sets the edit's text\n"
    "  facts PATH                  size<TAB>local last write time of the file\n"
    "  select FIRST LAST           selects rows FIRST to LAST, nothing else\n"
    "  clipboard FILE              CF_UNICODETEXT as UTF-16LE to FILE; prints the formats\n"
    "  hold-clipboard MS           holds the clipboard open (prints \"held\" once it does)\n"
    "  hold-file PATH MS           holds the file open, shared with no one (prints \"held\")\n"
    "  pick PATH | cancel-picker   answers the folder dialog owned by the form\n"
    "  save-dialog [PATH [TYPE] [--replace]] | cancel-save\n"
    "                              the save dialog owned by the form: with no PATH\n"
    "                              prints its name field and its types (\"*\" before the\n"
    "                              selected one) and leaves it open; with one, chooses\n"
    "                              type TYPE (0-based) if given and saves to PATH,\n"
    "                              with --replace answering Yes to replacing it\n"
    "  box [--title]               waits for a message box of the form's process,\n"
    "                              prints its text (after its title), presses its button\n"
    "  close                       closes the form and waits until it is gone\n"
    "  launch shown|exit|status TEXT -- EXE [ARGS...]\n"
    "                              starts EXE; prints the milliseconds until its form is\n"
    "                              shown and painted, it has exited (and its exit code),\n"
    "                              or the status is TEXT\n"
    "  elapsed COMMAND...          runs COMMAND, then prints its milliseconds\n"
    "NAME as in win/control_ids.h; a radio item is GROUP.INDEX. Radio items are\n"
    "named so by focus too.\n";

// The count includes the command word, so a command with one argument expects 2.
void expectArgs(const std::vector<std::wstring>& args, std::size_t count) {
  if (args.size() != count) throw Failure{kUsage, kUsageText};
}

// The whole text must be a decimal number: "12x" and the empty text are refused. A minus sign is
// accepted, so callers that need a range check it themselves.
int number(const std::wstring& text) {
  wchar_t* end = nullptr;
  const long value = std::wcstol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != L'\0') throw Failure{kUsage, "not a number: " + utf8(text)};
  return static_cast<int>(value);
}

// --- Timing, for the bench ----------------------------------------------------------

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
  // An argument without blanks or quotes passes unchanged, backslashes included. An empty one
  // needs the quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t unit : arg) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: there n of them become 2n + 1, the last
    // one escaping the quote, and elsewhere they stay as they are. One backslash before a quote
    // therefore comes out as three, then the quote.
    out.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += unit;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

bool paintPending(HWND window) {
  // Only asks whether a part of the window is still marked for painting; the FALSE keeps the
  // question from erasing the background. The children are looked at too, because each has an
  // update region of its own.
  if (::GetUpdateRect(window, nullptr, FALSE)) return true;
  bool pending = false;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        if (!::IsWindowVisible(child) || !::GetUpdateRect(child, nullptr, FALSE)) return TRUE;
        *reinterpret_cast<bool*>(data) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&pending));
  return pending;
}

std::optional<HWND> formOfProcess(DWORD process) {
  HWND form = nullptr;
  // Passing the last window found continues the search behind it, so forms of other running copies
  // are stepped over. If that window is destroyed meanwhile the search ends early, and the polling
  // caller starts afresh.
  while ((form = ::FindWindowExW(nullptr, form, win::kFormClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(form, &owner);
    if (owner == process && ::IsWindowVisible(form)) return form;
  }
  return std::nullopt;
}

// launch shown|exit|status TEXT -- EXE [ARGS...]: starts EXE (its standard
// output to NUL) and prints the milliseconds from its start until its form is
// shown with nothing left to paint, until it has exited (its exit code
// after), or until the status is TEXT. The clock starts at CreateProcessW, so
// the driver's own start does not count.
void launch(const std::vector<std::wstring>& args, const Deadline& deadline) {
  std::size_t at = 1;
  if (at >= args.size()) throw Failure{kUsage, kUsageText};
  const std::wstring until = args[at++];
  std::wstring status;
  if (until == L"status") {
    if (at >= args.size()) throw Failure{kUsage, kUsageText};
    status = args[at++];
  } else if (until != L"shown" && until != L"exit") {
    throw Failure{kUsage, kUsageText};
  }
  // The order of the tests matters: there is a word, it is "--", and another follows it.
  // Afterwards at stands on EXE, the first word of the new command line.
  if (at >= args.size() || args[at++] != L"--" || at >= args.size())
    throw Failure{kUsage, kUsageText};
  std::wstring commandLine;
  for (std::size_t i = at; i < args.size(); ++i) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += quoted(args[i]);
  }
  // The last member makes the handle inheritable. Without it the child could not use the NUL
  // handle given as its standard output, even with inheritance switched on in CreateProcessW.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = nul;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const auto started = std::chrono::steady_clock::now();
  // With no program name given, the system takes the first word of the command line as the
  // program. The buffer must be writable, as CreateProcessW may change it, hence data() on a
  // string of its own.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    fail("cannot start " + utf8(args[at]));
  }
  ::CloseHandle(nul);
  ::CloseHandle(process.hThread);
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
  };
  if (until == L"exit") {
    // Returns as soon as the process ends; the 1 ms limit only gives the deadline a turn in
    // between.
    while (::WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
      if (deadline.passed()) throw Failure{kTimedOut, "timed out waiting for the program's end"};
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    printLine(std::to_string(elapsed()) + " " + std::to_string(code));
  } else {
    // Polled at once and without sleeping: the figure is milliseconds.
    HWND form = nullptr;
    for (;;) {
      if (auto found = formOfProcess(process.dwProcessId)) {
        form = *found;
        // For a status the form only has to be visible, as the wait for the text follows below;
        // for "shown" the loop goes on until nothing is left to paint.
        if (until == L"status" || !paintPending(form)) break;
      }
      if (deadline.passed()) throw Failure{kTimedOut, "timed out waiting for the form"};
    }
    if (until == L"status") {
      for (;;) {
        if (statusPart(form, win::kStatusPart) == status) break;
        if (deadline.passed()) throw Failure{kTimedOut, "timed out waiting for the status"};
      }
    }
    // The time is taken before the line is written. The started program goes on running: closing
    // its handle does not end it.
    printLine(std::to_string(elapsed()));
  }
  ::CloseHandle(process.hProcess);
}

// Commands that need no form come first and return by themselves. All others wait for a visible
// form before anything else, even before their argument count is checked, so a wrong count without
// a window shows up as a timeout.
void run(const std::vector<std::wstring>& args, int timeoutMs) {
  if (args.empty()) throw Failure{kUsage, kUsageText};
  const std::wstring& command = args[0];
  // One deadline covers the whole command, the search for the form included.
  const Deadline deadline(timeoutMs);

  if (command == L"hold-clipboard") {
    expectArgs(args, 2);
    openClipboard(deadline);
    // Printed only once the clipboard is open, so a caller that has read the line can rely on it
    // being held.
    printLine(std::string("held"));
    std::this_thread::sleep_for(std::chrono::milliseconds(number(args[1])));
    ::CloseClipboard();
    return;
  }
  if (command == L"hold-file") {
    expectArgs(args, 3);
    // No sharing: neither opened nor replaced by anyone else meanwhile.
    const HANDLE file = ::CreateFileW(args[1].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open " + utf8(args[1]));
    printLine(std::string("held"));
    std::this_thread::sleep_for(std::chrono::milliseconds(number(args[2])));
    ::CloseHandle(file);
    return;
  }
  if (command == L"launch") {
    launch(args, deadline);
    return;
  }
  if (command == L"elapsed") {
    const auto started = std::chrono::steady_clock::now();
    // Runs the remaining words as a command of their own, with a fresh deadline. The time includes
    // its wait for the form, and its output comes before the figure. If it fails, the exception
    // passes through and no time is printed.
    run({args.begin() + 1, args.end()}, timeoutMs);
    printLine(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count()));
    return;
  }
  if (command == L"facts") {
    expectArgs(args, 2);
    printFacts(args[1]);
    return;
  }
  if (command == L"clipboard") {
    expectArgs(args, 2);
    readClipboard(args[1], deadline);
    return;
  }

  const HWND form = waitForm(deadline);
  if (command == L"wait-window") {
    expectArgs(args, 1);
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(form)));
    printLine(std::string(text));
  } else if (command == L"text") {
    expectArgs(args, 2);
    printLine(windowText(control(form, args[1])));
  } else if (command == L"enabled") {
    expectArgs(args, 2);
    printLine(std::string(::IsWindowEnabled(control(form, args[1])) ? "1" : "0"));
  } else if (command == L"checked") {
    expectArgs(args, 2);
    printLine(std::string(send(control(form, args[1]), BM_GETCHECK) == BST_CHECKED ? "1" : "0"));
  } else if (command == L"selected") {
    expectArgs(args, 2);
    const int group = idOfName(args[1]);
    int selected = -1;
    for (int i = 0; i < kRadioItems; ++i) {
      // Takes the items' identifiers to follow the group's directly: group + 1 is item 0. This has
      // to agree with win::radioItem, which idOfName uses. A group with fewer items simply yields
      // no window for the rest.
      const HWND item = findChild(form, group + 1 + i);
      if (item != nullptr && send(item, BM_GETCHECK) == BST_CHECKED) selected = i;
    }
    printLine(std::to_string(selected));
  } else if (command == L"focus") {
    expectArgs(args, 1);
    printLine(focusName(form));
  } else if (command == L"rect") {
    expectArgs(args, 2);
    const RECT r = rectInForm(form, control(form, args[1]));
    printLine(std::to_string(r.left) + " " + std::to_string(r.top) + " " +
              std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
  } else if (command == L"fits") {
    expectArgs(args, 2);
    printLine(std::string(fits(control(form, args[1])) ? "1" : "0"));
  } else if (command == L"click") {
    if (args.size() == 4 && args[2] == L"--watch") {
      // Posted, so the watch begins while the window may still be at work on the click; a send
      // would return after the handler and miss the statuses in between.
      post(control(form, args[1]), BM_CLICK);
      watchStatus(form, args[3], deadline);
      return;
    }
    expectArgs(args, 2);
    post(control(form, args[1]), BM_CLICK);
  } else if (command == L"check") {
    expectArgs(args, 3);
    const HWND item = control(form, args[1] + L"." + args[2]);
    post(item, BM_CLICK);
    waitFor(deadline, "the item to be checked", [&]() -> std::optional<bool> {
      if (send(item, BM_GETCHECK) == BST_CHECKED) return true;
      return std::nullopt;
    });
  } else if (command == L"tick") {
    // Clicks a check box until it is checked (1) or not (0), as a user's
    // click would, with the notice to the window.
    expectArgs(args, 3);
    const HWND box = control(form, args[1]);
    // Any number other than 0 asks for the checked state.
    const LRESULT wanted = number(args[2]) != 0 ? BST_CHECKED : BST_UNCHECKED;
    // At most one click, and none when the box is already as wanted, since a further click would
    // turn it back.
    if (send(box, BM_GETCHECK) != wanted) post(box, BM_CLICK);
    waitFor(deadline, "the box to be " + utf8(args[2]), [&]() -> std::optional<bool> {
      if (send(box, BM_GETCHECK) == wanted) return true;
      return std::nullopt;
    });
    letThreadCatchUp(form);
  } else if (command == L"set-text") {
    // The edit's text replaced whole; the edit tells the window (EN_CHANGE).
    expectArgs(args, 3);
    const HWND edit = control(form, args[1]);
    send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[2].c_str()));
    // Read back because an edit may shorten or alter what it is given, for instance at its length
    // limit.
    if (windowText(edit) != args[2]) fail("the edit did not take the text");
  } else if (command == L"columns") {
    expectArgs(args, 1);
    printColumns(control(form, L"ListView1"));
  } else if (command == L"cell") {
    expectArgs(args, 3);
    const HWND list = control(form, L"ListView1");
    const int row = number(args[1]);
    // Checked beforehand because a row that does not exist would answer with length 0 and look
    // like an empty cell.
    if (row < 0 || row >= send(list, LVM_GETITEMCOUNT)) fail("no row " + utf8(args[1]));
    printLine(itemText(list, row, number(args[2])));
  } else if (command == L"key") {
    if (args.size() < 2) throw Failure{kUsage, kUsageText};
    bool ctrl = false, shift = false;
    std::optional<std::wstring> watch;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == L"ctrl") {
        ctrl = true;
      } else if (args[i] == L"shift") {
        shift = true;
      } else if (args[i] == L"--watch" && i + 1 < args.size()) {
        watch = args[++i];
      } else {
        throw Failure{kUsage, kUsageText};
      }
    }
    // The function passed in runs inside postKey, while the modifiers are still held: either the
    // status is watched to its end or the window gets time to take the keys.
    postKey(form, keyOf(args[1]), ctrl, shift, [&] {
      if (watch) {
        watchStatus(form, *watch, deadline);
      } else {
        letThreadCatchUp(form);
      }
    });
  } else if (command == L"status" || command == L"count" || command == L"duration") {
    expectArgs(args, 1);
    printLine(statusPart(form, command == L"status"  ? win::kStatusPart
                               : command == L"count" ? win::kCountPart
                                                     : win::kElapsedPart));
  } else if (command == L"wait-status") {
    expectArgs(args, 2);
    const std::wstring& prefix = args[1];
    printLine(waitFor(deadline, "a status beginning with " + utf8(prefix),
                      [&]() -> std::optional<std::wstring> {
                        std::wstring status = statusPart(form, win::kStatusPart);
                        // compare cuts the range to the text's length, so a status shorter than
                        // the prefix is unequal and not an error. An empty prefix matches the
                        // first status read. The whole status is printed, not only the prefix.
                        if (status.compare(0, prefix.size(), prefix) == 0) return status;
                        return std::nullopt;
                      }));
  } else if (command == L"rows") {
    expectArgs(args, 1);
    printLine(std::to_string(send(control(form, L"ListView1"), LVM_GETITEMCOUNT)));
  } else if (command == L"row") {
    expectArgs(args, 2);
    const HWND list = control(form, L"ListView1");
    const int row = number(args[1]);
    if (row < 0 || row >= send(list, LVM_GETITEMCOUNT)) fail("no row " + utf8(args[1]));
    printLine(itemText(list, row, 0) + L"\t" + itemText(list, row, 1));
  } else if (command == L"select") {
    expectArgs(args, 3);
    const HWND list = control(form, L"ListView1");
    const int first = number(args[1]), last = number(args[2]);
    if (first < 0 || last < first || last >= send(list, LVM_GETITEMCOUNT))
      fail("no rows " + utf8(args[1]) + " to " + utf8(args[2]));
    RemoteBuffer buffer(list, sizeof(LVITEMW));
    if (!buffer.ok()) fail("no memory in the window's process");
    // Clears selection and focus on all rows first, so nothing from an earlier selection remains.
    // The first row then gets the focus as well as the selection.
    setItemState(list, buffer, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int row = first; row <= last; ++row) {
      const UINT state = row == first ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED;
      setItemState(list, buffer, row, state, state);
    }
  } else if (command == L"pick" || command == L"cancel-picker") {
    expectArgs(args, command == L"pick" ? 2 : 1);
    const HWND dialog = waitPicker(form, deadline);
    if (command == L"pick") {
      pickInDialog(dialog, args[1], deadline);
    } else {
      pressDialogButton(dialog, IDCANCEL);
      waitGone(dialog, deadline, "the folder dialog");
    }
  } else if (command == L"save-dialog" || command == L"cancel-save") {
    std::vector<std::wstring> given(args.begin() + 1, args.end());
    // The flag may stand anywhere after the command. It is removed from the copy, so that the path
    // is always given[0] and the type given[1].
    const auto flag = std::find(given.begin(), given.end(), L"--replace");
    const bool replace = flag != given.end();
    if (replace) given.erase(flag);
    if (command == L"cancel-save" ? args.size() != 1 : given.size() > 2)
      throw Failure{kUsage, kUsageText};
    const HWND dialog = waitPicker(form, deadline);
    if (command == L"cancel-save") {
      pressDialogButton(dialog, IDCANCEL);
      waitGone(dialog, deadline, "the save dialog");
    } else if (given.empty()) {
      printDialogState(dialog, deadline);
      printTypes(dialog);
    } else {
      // The type is set before the name is typed: the dialog may adjust the name's extension when
      // the type changes, and the typed path should be what stands when OK is pressed.
      if (given.size() == 2) chooseType(dialog, number(given[1]));
      pickInDialog(dialog, given[0], deadline, replace);
    }
  } else if (command == L"box") {
    if (args.size() > 2 || (args.size() == 2 && args[1] != L"--title"))
      throw Failure{kUsage, kUsageText};
    const HWND box = waitFor(deadline, "a message box", [&]() -> std::optional<HWND> {
      // No owner is asked for, so a box opened by a dialog of the form is found as well as one
      // opened by the form.
      for (const HWND dialog : dialogsOf(processOf(form), nullptr)) {
        if (messageText(dialog) != nullptr) return dialog;
      }
      return std::nullopt;
    });
    if (args.size() == 2) printLine(windowText(box));
    printLine(windowText(messageText(box)));
    // An error box has one button, OK (IDOK), which Escape presses too.
    pressDialogButton(box, ::GetDlgItem(box, IDOK) != nullptr ? IDOK : IDCANCEL);
    waitGone(box, deadline, "the message box");
  } else if (command == L"close") {
    expectArgs(args, 1);
    post(form, WM_CLOSE);
    waitFor(deadline, "the form to close", [&]() -> std::optional<bool> {
      // Waits for the window to be destroyed, hidden is not enough here. The process itself may
      // still be running for a moment afterwards.
      if (!::IsWindow(form)) return true;
      return std::nullopt;
    });
  } else {
    throw Failure{kUsage, kUsageText};
  }
}

// Window positions in the window's own pixels, whatever its DPI.
void becomeDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  // Looked up at run time, as older Windows versions lack the function; there the process keeps
  // the DPI mode it started with.
  const auto setContext = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (setContext != nullptr) setContext(reinterpret_cast<HANDLE>(-4));  // per monitor, v2
}

}  // namespace
}  // namespace treeclip::windriver

int main() {
  using namespace treeclip::windriver;
  int count = 0;
  // Takes the arguments from the wide command line, since those given to a plain main pass through
  // the ANSI code page and could lose characters of a path.
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  int timeoutMs = 20000;
  for (int i = 1; i < count; ++i) {
    // Taken out wherever it stands, the words after launch's "--" included, so the commands never
    // see it. As the last word, with no value behind it, it stays an ordinary argument.
    if (std::wstring_view(argv[i]) == L"--timeout" && i + 1 < count) {
      timeoutMs = _wtoi(argv[++i]);
    } else {
      args.emplace_back(argv[i]);
    }
  }
  ::LocalFree(argv);
  // Comes before run, because the system scales the coordinates it reports to a process that has
  // not declared itself aware of DPI.
  becomeDpiAware();
  try {
    run(args, timeoutMs);
    return kDone;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "treeclip-win-driver: %s\n", failure.message.c_str());
    return failure.exit;
  }
}
