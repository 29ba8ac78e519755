#include "win/form.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <new>
#include <utility>

#include "paths/path_rules.h"
#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/shell_open.h"
#include "platform/wide_windows.h"
#include "scan/scan_root.h"
#include "scan/search_options.h"
#include "session/patterns.h"
#include "win/colours.h"
#include "win/dpi.h"
#include "win/error_box.h"
#include "win/layout.h"
#include "win/message_loop.h"
#include "win/panel.h"
#include "win/string_ids.h"
#include "win/text.h"

namespace treeclip::win {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kCountTimer = 1;
// The live count is read this often: ten times a second is as fast as
// anyone reads a number, and a timer this slow costs the walk nothing.
constexpr UINT kCountRefreshMs = 100;

// The form at 96 dpi; each box is in its parent's client area.
constexpr int kClientWidth = 584;
constexpr int kClientHeight = 471;
constexpr int kPanel1Height = 255;
constexpr int kPanel2Height = 68;
constexpr int kPanel3Height = 125;  // Panel4 takes the rest of Panel1
// The list's size and time columns; the time's widens to its text.
constexpr int kSizeColumnWidth = 90;
constexpr int kModifiedColumnWidth = 130;
constexpr int kStatusHeight = 19;
constexpr Box kSelectFolderBox{7, 4, 83, 25};
constexpr Box kIndicatorBox{96, 4, 32, 32};
constexpr Box kSelectPathBox{7, 43, 0, 0};
constexpr Box kClipBox{6, 8, 147, 25};
constexpr Box kSaveBox{159, 8, 130, 25};
constexpr std::array<Box, 3> kGroupBoxes{{{295, 6, 201, 57}, {295, 67, 171, 50}, {6, 39, 283, 81}}};
constexpr std::array<Control, 3> kGroups{Control::rg_isfullpath, Control::rg_separator,
                                         Control::rg_location};
// The group on the left, whose growth pushes the others right.
constexpr int kLocationGroup = 2;

// The group captions and their items, in the order of the ClipForm enums.
constexpr std::array<UINT, 3> kGroupTexts{IDS_COLUMNS_GROUP, IDS_SEPARATOR_GROUP,
                                          IDS_LOCATION_GROUP};
const std::array<std::vector<UINT>, 3> kItemTexts{
    {{IDS_COLUMNS_ONE, IDS_COLUMNS_TWO},
     {IDS_SEPARATOR_BACKSLASH, IDS_SEPARATOR_SLASH},
     {IDS_LOCATION_FULL, IDS_LOCATION_WITH_FOLDER, IDS_LOCATION_WITHOUT_FOLDER}}};

enum MenuCommand : UINT { kMenuCopy = 1, kMenuOpenFile, kMenuOpenFolder };

// The form's outer size for its client area at dpi.
SIZE frameSize(int dpi, DWORD style, DWORD extendedStyle) {
  RECT frame{0, 0, scaled(kClientWidth, dpi), scaled(kClientHeight, dpi)};
  using AdjustForDpi = BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT);
  auto* adjustForDpi = reinterpret_cast<AdjustForDpi*>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjustForDpi != nullptr) {
    adjustForDpi(&frame, style, FALSE, extendedStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
  }
  return {frame.right - frame.left, frame.bottom - frame.top};
}

HMENU menuId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

void place(HWND window, const Box& box) {
  SetWindowPos(window, nullptr, box.x, box.y, box.width, box.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// The width a button asks for to show its caption (BCM_GETIDEALSIZE, in its
// own font, a radio button's mark included), and at least the caption
// measured with chrome around it.
int neededWidth(HWND button, int chrome) {
  SIZE ideal{0, 0};
  SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
  return std::max<int>(ideal.cx, textWidth(button, windowText(button)) + chrome);
}

// The folder above a file's absolute native path; a drive's root keeps its
// separator.
std::string folderOfNative(const std::string& native) {
  const std::size_t slash = native.find_last_of("\\/");
  if (slash == std::string::npos) return native;
  std::string folder = native.substr(0, slash);
  if (folder.empty() || folder.back() == ':') folder += '\\';
  return folder;
}

// Where the session writes a copied text: the clipboard's own memory.
std::function<char16_t*(std::size_t)> writeInto(platform::ClipboardText& clipboard) {
  return [&clipboard](std::size_t length) { return clipboard.allocate(length); };
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, const StringTable& texts, FormServices services)
    : instance_(instance),
      texts_(texts),
      picker_(services.picker),
      savePicker_(services.savePicker),
      background_(CreateSolidBrush(kBackground)),
      ui_(kWakeMessage),
      session_(ui_, *this, std::move(services.worker)) {
  if (picker_ == nullptr) {
    ownPicker_ = std::make_unique<SystemFolderPicker>();
    picker_ = ownPicker_.get();
  }
  if (savePicker_ == nullptr) {
    ownSavePicker_ = std::make_unique<SystemSavePicker>(std::array<std::wstring, kSaveTypes>{
        texts_(IDS_SAVE_TYPE_UTF8), texts_(IDS_SAVE_TYPE_UTF8_BOM), texts_(IDS_SAVE_TYPE_UTF16LE),
        texts_(IDS_SAVE_TYPE_CP932)});
    savePicker_ = ownSavePicker_.get();
  }
  list_ = std::make_unique<ResultListView>(session_.resultList());
  session_.showRowsIn(*list_);
}

TForm1::~TForm1() {
  if (form_ != nullptr && IsWindow(form_)) DestroyWindow(form_);
  session_.close();
  if (font_ != nullptr) DeleteObject(font_);
  if (statusFont_ != nullptr) DeleteObject(statusFont_);
  DeleteObject(background_);
}

HWND TForm1::create(int showCommand) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (!GetClassInfoExW(instance_, kFormClass, &existing)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TForm1::windowProc;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background_;
    windowClass.lpszClassName = kFormClass;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (RegisterClassExW(&windowClass) == 0) return nullptr;
  }
  // Made at its size for the screen's DPI, so the controls are laid out
  // once, at the size they are shown at; a screen of another DPI resizes it.
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  constexpr DWORD kExtendedStyle = WS_EX_CONTROLPARENT;
  const SIZE guess = frameSize(screenDpi(), kStyle, kExtendedStyle);
  form_ = CreateWindowExW(kExtendedStyle, kFormClass, texts_(IDS_FORM_CAPTION).c_str(), kStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, guess.cx, guess.cy, nullptr, nullptr,
                          instance_, this);
  if (form_ == nullptr) return nullptr;
  // The client area is the form's size at the DPI of the screen it opened on.
  const SIZE frame = frameSize(dpi_, kStyle, kExtendedStyle);
  RECT now{};
  GetWindowRect(form_, &now);
  if (now.right - now.left != frame.cx || now.bottom - now.top != frame.cy) {
    SetWindowPos(form_, nullptr, 0, 0, frame.cx, frame.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(form_, showCommand);
  SetFocus(selectFolder_);
  UpdateWindow(form_);
  return form_;
}

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* self = static_cast<TForm1*>(create->lpCreateParams);
    self->form_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT TForm1::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      dpi_ = dpiOf(form_);
      ui_.attach(form_);
      buildControls();
      applyFonts();
      layoutControls();
      DragAcceptFiles(form_, TRUE);
      return 0;
    case kWakeMessage:
      ui_.runPending();
      return 0;
    case WM_SIZE:
      // The first showing sends one at the size already laid out.
      if (!laidOutAt(form_, dpi_)) layoutControls();
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      applyFonts();
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(form_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layoutControls();
      return 0;
    }
    case WM_COMMAND:
      onCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (onNotify(*reinterpret_cast<const NMHDR*>(lParam), result)) return result;
      break;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) == list_->window()) {
        showListMenu(lParam);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kText);
      SetBkColor(dc, kBackground);
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_TIMER:
      if (wParam == kCountTimer) {
        session_.pollCount();
        return 0;
      }
      break;
    case WM_DROPFILES:
      onDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(form_, focus)) lastFocus_ = focus;
      } else {
        SetFocus(lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_ : selectFolder_);
        return 0;
      }
      break;
    case WM_NEXTDLGCTL: {
      // IsDialogMessageW moves the focus through this, as in a dialog:
      // Tab and Shift+Tab to the next or previous tab stop, the arrows to a
      // control it names.
      HWND focus = GetFocus();
      HWND next = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                      : GetNextDlgTabItem(form_, focus, wParam != 0);
      if (next != nullptr) SetFocus(next);
      return 0;
    }
    case WM_CLOSE:
      saveChoices(choices());
      session_.close();
      DestroyWindow(form_);
      return 0;
    case WM_DESTROY:
      // Steps still on their way are dropped: nothing is left to show them.
      ui_.detach();
      KillTimer(form_, kCountTimer);
      DragAcceptFiles(form_, FALSE);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(form_, message, wParam, lParam);
}

// --- Controls -------------------------------------------------------------------

HWND TForm1::addControl(HWND parent, int id, const wchar_t* className, const std::wstring& text,
                        DWORD style) {
  return CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                         parent, menuId(id), instance_, nullptr);
}

HWND TForm1::addControl(HWND parent, Control id, const wchar_t* className, const std::wstring& text,
                        DWORD style, DWORD extendedStyle) {
  return CreateWindowExW(extendedStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0,
                         0, 0, 0, parent, menuId(controlId(id)), instance_, nullptr);
}

// Created in tab order: the search button, the three groups (box, then
// items), the copy and save buttons, the search choices, the list; the
// status bar is no stop.
void TForm1::buildControls() {
  panel1_ = createPanel(instance_, form_, controlId(Control::Panel1), background_);
  panel2_ = createPanel(instance_, panel1_, controlId(Control::Panel2), background_);
  panel3_ = createPanel(instance_, panel1_, controlId(Control::Panel3), background_);
  selectFolder_ = addControl(panel2_, Control::B_SelectFolder, WC_BUTTONW, texts_(IDS_SEARCH),
                             WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON);
  indicator_.create(instance_, panel2_, controlId(Control::ActivityIndicator1), background_);
  // A path shows as it is: an "&" in it is no access key.
  selectPath_ = addControl(panel2_, Control::L_SelectPath, WC_STATICW, L"",
                           WS_GROUP | SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  for (std::size_t group = 0; group < kGroups.size(); ++group) {
    groups_[group] = addControl(panel3_, kGroups[group], WC_BUTTONW, texts_(kGroupTexts[group]),
                                WS_GROUP | WS_CLIPSIBLINGS | BS_GROUPBOX);
    for (std::size_t i = 0; i < kItemTexts[group].size(); ++i) {
      items_[group].push_back(addControl(panel3_, radioItem(kGroups[group], static_cast<int>(i)),
                                         WC_BUTTONW, texts_(kItemTexts[group][i]),
                                         BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0)));
    }
  }
  clip_ = addControl(panel3_, Control::B_Clip, WC_BUTTONW, texts_(IDS_COPY_TO_CLIPBOARD),
                     WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON);
  save_ = addControl(panel3_, Control::B_Save, WC_BUTTONW, texts_(IDS_SAVE),
                     WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON);
  // The search choices, after the copy and save buttons in tab order.
  panel4_ = createPanel(instance_, panel1_, controlId(Control::Panel4), background_);
  includeLabel_ = addControl(panel4_, Control::L_Include, WC_STATICW, texts_(IDS_INCLUDE_LABEL),
                             SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  include_ = addControl(panel4_, Control::E_Include, WC_EDITW, L"",
                        WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  excludeLabel_ = addControl(panel4_, Control::L_Exclude, WC_STATICW, texts_(IDS_EXCLUDE_LABEL),
                             SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  exclude_ = addControl(panel4_, Control::E_Exclude, WC_EDITW, L"",
                        WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  SendMessageW(include_, EM_SETCUEBANNER, FALSE,
               reinterpret_cast<LPARAM>(texts_(IDS_INCLUDE_PLACEHOLDER).c_str()));
  SendMessageW(exclude_, EM_SETCUEBANNER, FALSE,
               reinterpret_cast<LPARAM>(texts_(IDS_EXCLUDE_PLACEHOLDER).c_str()));
  numeric_ = addControl(panel4_, Control::CB_Numeric, WC_BUTTONW, texts_(IDS_NUMERIC),
                        WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX);
  size_ = addControl(panel4_, Control::CB_Size, WC_BUTTONW, texts_(IDS_SIZE),
                     WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX);
  modified_ = addControl(panel4_, Control::CB_Modified, WC_BUTTONW, texts_(IDS_MODIFIED),
                         WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX);
  // The boxes go below their items, which would be drawn over otherwise.
  // Being no tab stops, they leave the tab order as it was; each item group
  // still begins at its first item (WS_GROUP) and ends at the next.
  for (HWND box : groups_) {
    SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  list_->create(instance_, form_, controlId(Control::ListView1), texts_(IDS_FOLDER_COLUMN),
                texts_(IDS_FILE_COLUMN), texts_(IDS_SIZE_COLUMN), texts_(IDS_MODIFIED_COLUMN));
  // Neither shows its window text; a screen reader reads it as the name.
  SetWindowTextW(GetDlgItem(form_, controlId(Control::ListView1)), texts_(IDS_LIST_NAME).c_str());
  SetWindowTextW(indicator_.window(), texts_(IDS_INDICATOR_NAME).c_str());
  // Placed by the form, not by itself: 19 pixels at 96 dpi whatever its font.
  status_ = addControl(form_, Control::StatusBar1, STATUSCLASSNAMEW, L"",
                       SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER);

  // The groups' items are in the order of the form's enum values.
  const exporter::ClipForm& initial = exporter::kDefaultClipForm;
  setItemIndex(0, static_cast<int>(initial.columns));
  setItemIndex(1, static_cast<int>(initial.separator));
  setItemIndex(2, static_cast<int>(initial.location));
  enableCopyButtons(false);
  setChoices(loadChoices());
  lastFocus_ = selectFolder_;
}

void TForm1::applyFonts() {
  HFONT oldFont = font_;
  HFONT oldStatusFont = statusFont_;
  font_ = createMessageFont(dpi_);
  statusFont_ = createStatusFont(dpi_);
  for (HWND control : {selectFolder_, selectPath_, clip_, save_, includeLabel_, include_,
                       excludeLabel_, exclude_, numeric_, size_, modified_, list_->window()}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  for (std::size_t group = 0; group < groups_.size(); ++group) {
    SendMessageW(groups_[group], WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    for (HWND item : items_[group]) {
      SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
  }
  SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(statusFont_), TRUE);
  if (oldFont != nullptr) DeleteObject(oldFont);
  if (oldStatusFont != nullptr) DeleteObject(oldStatusFont);
}

// The 96-dpi layout scaled to the window's DPI, each control widened where
// its caption would not fit in its font, the groups on the right moved
// clear of a widened left column. Panel1 keeps its height; the list takes
// the room between it and the status bar.
void TForm1::layoutControls() {
  if (panel1_ == nullptr) return;
  RECT client;
  GetClientRect(form_, &client);
  const int width = client.right;
  const int height = client.bottom;
  laidOut_ = {width, height, dpi_};
  const int edge = scaled(1, dpi_);
  const int panel1Height = scaled(kPanel1Height, dpi_);
  const int panel2Height = scaled(kPanel2Height, dpi_);
  const int statusHeight = scaled(kStatusHeight, dpi_);
  const int buttonChrome = scaled(16, dpi_);
  const int radioChrome = checkMarkWidth(dpi_) + scaled(8, dpi_);
  const int groupChrome = 2 * textWidth(groups_[0], L"x") + scaled(8, dpi_);

  place(panel1_, {0, 0, width, panel1Height});
  place(panel2_, {edge, edge, std::max(0, width - 2 * edge), panel2Height});
  const Box panels = scaled(Box{1, 1 + kPanel2Height, kClientWidth - 2, kPanel3Height}, dpi_);
  place(panel3_, {edge, panels.y, std::max(0, width - 2 * edge), panels.height});
  place(panel4_, {edge, panels.y + panels.height, std::max(0, width - 2 * edge),
                  std::max(0, panel1Height - panels.y - panels.height - edge)});

  Box selectFolder = scaled(kSelectFolderBox, dpi_);
  selectFolder.width = fittedWidth(selectFolder.width, 0, neededWidth(selectFolder_, buttonChrome));
  place(selectFolder_, selectFolder);
  Box indicator = scaled(kIndicatorBox, dpi_);
  indicator.x += shiftToClear(selectFolder.right(), indicator.x, scaled(6, dpi_));
  place(indicator_.window(), indicator);
  Box selectPath = scaled(kSelectPathBox, dpi_);
  const std::wstring path = windowText(selectPath_);
  selectPath.width = textWidth(selectPath_, path) + scaled(2, dpi_);
  TEXTMETRICW metrics{};
  HDC dc = GetDC(selectPath_);
  HGDIOBJ old = SelectObject(dc, font_);
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(selectPath_, dc);
  selectPath.height = metrics.tmHeight + scaled(2, dpi_);
  place(selectPath_, selectPath);

  // The groups: each item one line of its box below the caption, each box
  // as wide as its caption and its widest item need.
  std::array<Box, 3> boxes{};
  std::array<std::vector<Box>, 3> itemBoxes;
  for (std::size_t group = 0; group < groups_.size(); ++group) {
    Box box = scaled(kGroupBoxes[group], dpi_);
    box.width =
        fittedWidth(box.width, textWidth(groups_[group], windowText(groups_[group])), groupChrome);
    const int inset = scaled(6, dpi_);
    const int top = scaled(14, dpi_);
    const int bottom = scaled(3, dpi_);
    const int count = static_cast<int>(items_[group].size());
    const int itemHeight = (box.height - top - bottom) / std::max(count, 1);
    for (int i = 0; i < count; ++i) {
      const HWND item = items_[group][static_cast<std::size_t>(i)];
      Box at{box.x + inset, box.y + top + i * itemHeight, box.width - inset - scaled(2, dpi_),
             itemHeight};
      at.width = fittedWidth(at.width, 0, neededWidth(item, radioChrome));
      box.width = std::max(box.width, at.right() + scaled(2, dpi_) - box.x);
      itemBoxes[group].push_back(at);
    }
    boxes[group] = box;
  }
  const Box buttonBoxes[] = {kClipBox, kSaveBox};
  const int buttonNeeds[] = {neededWidth(clip_, buttonChrome), neededWidth(save_, buttonChrome)};
  const std::vector<Box> buttons = buttonRow(buttonBoxes, buttonNeeds, dpi_);
  const int shift = shiftToClear(std::max(boxes[kLocationGroup].right(), buttons.back().right()),
                                 boxes[0].x, scaled(6, dpi_));
  for (std::size_t group = 0; group < groups_.size(); ++group) {
    const int by = group == kLocationGroup ? 0 : shift;
    boxes[group].x += by;
    place(groups_[group], boxes[group]);
    for (std::size_t i = 0; i < items_[group].size(); ++i) {
      itemBoxes[group][i].x += by;
      place(items_[group][i], itemBoxes[group][i]);
    }
  }
  place(clip_, buttons[0]);
  place(save_, buttons[1]);

  const int labelChrome = scaled(2, dpi_);
  const int checkChrome = radioChrome;
  ChoiceNeeds needs;
  needs.includeLabel = textWidth(includeLabel_, windowText(includeLabel_)) + labelChrome;
  needs.excludeLabel = textWidth(excludeLabel_, windowText(excludeLabel_)) + labelChrome;
  needs.numeric = neededWidth(numeric_, checkChrome);
  needs.size = neededWidth(size_, checkChrome);
  needs.modified = neededWidth(modified_, checkChrome);
  const ChoiceBoxes choices = choiceRow(needs, dpi_);
  place(includeLabel_, choices.includeLabel);
  place(include_, choices.include);
  place(excludeLabel_, choices.excludeLabel);
  place(exclude_, choices.exclude);
  place(numeric_, choices.numeric);
  place(size_, choices.size);
  place(modified_, choices.modified);

  list_->setFactWidths(
      scaled(kSizeColumnWidth, dpi_),
      std::max(scaled(kModifiedColumnWidth, dpi_),
               textWidth(list_->window(), L"0000-00-00 00:00:00") + scaled(16, dpi_)));

  place(list_->window(), {0, panel1Height, width, listHeight(height, panel1Height, statusHeight)});
  list_->divideColumns();
  place(status_, {0, std::max(panel1Height, height - statusHeight), width, statusHeight});
  layoutStatusParts();
}

bool TForm1::laidOutAt(HWND form, int dpi) const {
  RECT client;
  GetClientRect(form, &client);
  return laidOut_.width == client.right && laidOut_.height == client.bottom && laidOut_.dpi == dpi;
}

void TForm1::layoutStatusParts() {
  RECT client;
  GetClientRect(status_, &client);
  // The last part leaves room for the size grip.
  const int elapsedWidth =
      textWidth(status_, elapsedText_) + scaled(16, dpi_) + GetSystemMetrics(SM_CXVSCROLL);
  const int countWidth = textWidth(status_, countText_) + scaled(16, dpi_);
  const int elapsedAt = std::max(0, static_cast<int>(client.right) - elapsedWidth);
  const int parts[3] = {std::max(0, elapsedAt - countWidth), elapsedAt, -1};
  SendMessageW(status_, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
  SendMessageW(status_, SB_SETTEXTW, kCountPart, reinterpret_cast<LPARAM>(countText_.c_str()));
  SendMessageW(status_, SB_SETTEXTW, kElapsedPart, reinterpret_cast<LPARAM>(elapsedText_.c_str()));
}

void TForm1::setStatus(const std::wstring& text) {
  SendMessageW(status_, SB_SETTEXTW, kStatusPart, reinterpret_cast<LPARAM>(text.c_str()));
}

void TForm1::setCount(const std::wstring& text) {
  const bool wider = textWidth(status_, text) != textWidth(status_, countText_);
  countText_ = text;
  if (wider) layoutStatusParts();
  SendMessageW(status_, SB_SETTEXTW, kCountPart, reinterpret_cast<LPARAM>(countText_.c_str()));
}

void TForm1::setElapsed(const std::wstring& text) {
  elapsedText_ = text;
  layoutStatusParts();
}

void TForm1::setSelectPath(const std::wstring& text) {
  SetWindowTextW(selectPath_, text.c_str());
  layoutControls();
}

int TForm1::itemIndex(int group) const {
  const auto& items = items_[static_cast<std::size_t>(group)];
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (SendMessageW(items[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
  }
  return 0;
}

void TForm1::setItemIndex(int group, int index) {
  const auto& items = items_[static_cast<std::size_t>(group)];
  for (std::size_t i = 0; i < items.size(); ++i) {
    SendMessageW(items[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED,
                 0);
  }
  keepTabStopAtChecked(group);
}

// Tab enters a group at its selected item: that item alone is a tab stop.
void TForm1::keepTabStopAtChecked(int group) {
  const int checked = itemIndex(group);
  const auto& items = items_[static_cast<std::size_t>(group)];
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto style = static_cast<DWORD>(GetWindowLongW(items[i], GWL_STYLE));
    const DWORD wanted =
        static_cast<int>(i) == checked ? (style | WS_TABSTOP) : (style & ~DWORD{WS_TABSTOP});
    if (wanted != style) SetWindowLongW(items[i], GWL_STYLE, static_cast<LONG>(wanted));
  }
}

exporter::ClipForm TForm1::clipForm() const {
  exporter::ClipForm form;
  form.columns = static_cast<exporter::Columns>(itemIndex(0));
  form.separator = static_cast<exporter::Separator>(itemIndex(1));
  form.location = static_cast<exporter::Location>(itemIndex(2));
  form.sizeColumn = searchedSize_;
  form.modifiedColumn = searchedModified_;
  return form;
}

// --- Search choices ---------------------------------------------------------------

namespace {

bool isChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void setChecked(HWND box, bool checked) {
  SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

SearchChoices TForm1::choices() const {
  SearchChoices now;
  now.include = windowText(include_);
  now.exclude = windowText(exclude_);
  now.numeric = isChecked(numeric_);
  now.size = isChecked(size_);
  now.modified = isChecked(modified_);
  return now;
}

void TForm1::setChoices(const SearchChoices& choices) {
  SetWindowTextW(include_, choices.include.c_str());
  SetWindowTextW(exclude_, choices.exclude.c_str());
  setChecked(numeric_, choices.numeric);
  setChecked(size_, choices.size);
  setChecked(modified_, choices.modified);
}

void TForm1::enableChoices(bool enabled) {
  for (HWND control : {include_, exclude_, numeric_, size_, modified_}) {
    EnableWindow(control, enabled ? TRUE : FALSE);
  }
}

// A list is shown once a search has ended with one (the copy buttons say so).
void TForm1::choiceChanged() {
  if (session_.state() != session::SearchState::Idle || !IsWindowEnabled(clip_)) return;
  setStatus(texts_(IDS_CHOICES_CHANGED));
}

std::optional<scan::SearchOptions> TForm1::searchOptions() {
  scan::SearchOptions options;
  try {
    options.names =
        session::compilePatterns(utf16(windowText(include_)), utf16(windowText(exclude_)));
  } catch (const scan::BadPattern& bad) {
    showErrorBox(form_, formatText(texts_(IDS_BAD_PATTERN), {wide(bad.pattern())}));
    return std::nullopt;
  }
  options.numeric = isChecked(numeric_);
  options.walk.fileFacts = isChecked(size_) || isChecked(modified_);
  return options;
}

// --- Commands -------------------------------------------------------------------

void TForm1::onCommand(int id, int code) {
  switch (id) {
    case IDOK: {
      // Return: the focused button is pressed, as Space presses it.
      HWND focus = GetFocus();
      if ((focus == selectFolder_ || focus == clip_ || focus == save_) && IsWindowEnabled(focus)) {
        SendMessageW(focus, BM_CLICK, 0, 0);
      }
      return;
    }
    case IDCANCEL:
      // Escape stops a running search, as the stop click does.
      if (session_.state() == session::SearchState::Searching) session_.requestStop();
      return;
    default:
      break;
  }
  // Ctrl+S (message_loop.cpp) comes as the accelerator's code 1.
  if (id == controlId(Control::B_Save) && (code == BN_CLICKED || code == 1)) {
    if (IsWindowEnabled(save_)) B_SaveClick();
    return;
  }
  if (id == controlId(Control::E_Include) || id == controlId(Control::E_Exclude)) {
    if (code == EN_CHANGE) choiceChanged();
    return;
  }
  if (code != BN_CLICKED) return;
  if (id == controlId(Control::CB_Numeric) || id == controlId(Control::CB_Size) ||
      id == controlId(Control::CB_Modified)) {
    choiceChanged();
  } else if (id == controlId(Control::B_SelectFolder)) {
    B_SelectFolderClick();
  } else if (id == controlId(Control::B_Clip)) {
    B_ClipClick();
  } else {
    for (std::size_t group = 0; group < kGroups.size(); ++group) {
      const int first = radioItem(kGroups[group], 0);
      if (id >= first && id < first + static_cast<int>(items_[group].size())) {
        keepTabStopAtChecked(static_cast<int>(group));
      }
    }
  }
}

bool TForm1::onNotify(const NMHDR& header, LRESULT& result) {
  if (list_->notify(header, result)) return true;
  if (header.hwndFrom != list_->window() || header.code != LVN_KEYDOWN) return false;
  const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (control && key.wVKey == 'C') {
    ListView1Copy();
  } else if (control && key.wVKey == 'A') {
    LVITEMW all{};
    all.stateMask = LVIS_SELECTED;
    all.state = LVIS_SELECTED;
    SendMessageW(list_->window(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&all));
  }
  result = 0;
  return true;
}

void TForm1::B_SelectFolderClick() {
  switch (session_.state()) {
    case session::SearchState::Searching:
      session_.requestStop();
      return;
    case session::SearchState::Stopping:
      return;
    case session::SearchState::Idle:
      break;
  }
  // A pattern that is not valid is said before a folder is asked for.
  std::optional<scan::SearchOptions> options = searchOptions();
  if (!options) return;
  const std::optional<std::string> chosen = picker_->pickFolder(form_);
  if (!chosen) return;
  searchChosen(*chosen, std::move(*options));
}

void TForm1::searchFolder(const std::string& native) {
  if (session_.state() != session::SearchState::Idle) return;
  std::optional<scan::SearchOptions> options = searchOptions();
  if (!options) return;
  searchChosen(native, std::move(*options));
}

void TForm1::searchChosen(const std::string& native, scan::SearchOptions options) {
  const scan::ChosenRoot chosen = scan::chooseRoot(native);
  if (chosen.problem == scan::RootProblem::None) {
    searchedSize_ = options.walk.fileFacts && isChecked(size_);
    searchedModified_ = options.walk.fileFacts && isChecked(modified_);
    session_.start(chosen.root, std::move(options));
    return;
  }
  const std::wstring name = wide(scan::nameInMessages(chosen, native));
  const std::wstring reason = wideFromUtf8(chosen.errorText);
  std::wstring message;
  switch (chosen.problem) {
    case scan::RootProblem::NotAFolder:
      message = formatText(texts_(IDS_NOT_A_FOLDER), {name});
      break;
    case scan::RootProblem::Missing:
      message = formatText(texts_(IDS_FOLDER_MISSING), {name});
      break;
    case scan::RootProblem::NoCurrentFolder:
    case scan::RootProblem::CannotOpen:
    case scan::RootProblem::None:
      message = formatText(texts_(IDS_FOLDER_CANNOT_OPEN), {name, reason});
      break;
  }
  showErrorBox(form_, message);
}

// --- The session's news ---------------------------------------------------------

void TForm1::stateChanged(session::SearchState state) {
  switch (state) {
    case session::SearchState::Searching:
      searchStarted_ = std::chrono::steady_clock::now();
      setElapsed(L"");
      list_->clear();
      list_->showFacts(searchedSize_, searchedModified_);
      enableChoices(false);
      indicator_.start();
      SetWindowTextW(selectFolder_, texts_(IDS_STOP).c_str());
      setStatus(texts_(IDS_STATUS_SEARCHING));
      setSelectPath(wide(session_.fullPath()) + L'*');
      SetTimer(form_, kCountTimer, kCountRefreshMs, nullptr);
      break;
    case session::SearchState::Stopping:
      SetWindowTextW(selectFolder_, texts_(IDS_STOPPING).c_str());
      setStatus(texts_(IDS_STATUS_STOPPING));
      break;
    case session::SearchState::Idle:
      KillTimer(form_, kCountTimer);
      SetWindowTextW(selectFolder_, texts_(IDS_SEARCH).c_str());
      indicator_.stop();
      enableChoices(true);
      break;
  }
}

void TForm1::countChanged(std::size_t count) {
  setCount(formatText(texts_(foundCountTextId(count)), {groupedDigits(count)}));
}

void TForm1::beforeWorker() { runWaitingMessages(form_); }

void TForm1::finished(const session::Outcome& outcome) { ThreadTerminate(outcome); }

void TForm1::ThreadTerminate(const session::Outcome& outcome) {
  using Outcome = session::Outcome;
  try {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - searchStarted_;
    setElapsed(formatText(texts_(IDS_ELAPSED), {decimalSeconds(took.count())}));
    if (outcome.ending == Outcome::Ending::Completed) {
      setStatus(withFilesLeftOut(
          texts_,
          withUnreadableFolders(
              texts_,
              formatText(texts_(completionTextId(outcome.count)), {std::to_wstring(outcome.count)}),
              outcome.unreadableFolders),
          outcome.patternsGiven, outcome.filesLeftOut));
      setCount(L"");  // the status text says it
    } else {
      setStatus(withFilesLeftOut(
          texts_,
          withUnreadableFolders(texts_, texts_(IDS_STATUS_STOPPED), outcome.unreadableFolders),
          outcome.patternsGiven, outcome.filesLeftOut));
      // The rows the list shows: a stop during the walk shows none of the
      // files the walk had found.
      countChanged(session_.rowsShown());
    }
    // A search that never had a worker leaves the copy buttons as they were.
    if (outcome.ending != Outcome::Ending::NotStarted) enableCopyButtons(true);
    // Last, once the window is idle again: the box waits for the user, and
    // the rows found so far stay to be looked at and copied. Where memory
    // is too short even for the box, its words go to the status bar.
    std::wstring message;
    switch (outcome.failure) {
      case Outcome::Failure::None:
        return;
      case Outcome::Failure::OutOfMemory:
        message = texts_(IDS_OUT_OF_MEMORY);
        break;
      case Outcome::Failure::CannotGoOn:
        message = formatText(texts_(IDS_CANNOT_GO_ON), {wide(outcome.detail)});
        break;
      case Outcome::Failure::ThreadNotCreated:
        message = formatText(texts_(IDS_THREAD_NOT_CREATED), {wide(outcome.detail)});
        break;
    }
    if (showErrorBox(form_, message)) return;
    setStatus(message);
  } catch (const std::bad_alloc&) {
    // Not even the words found room; the window is idle, and its rows stay.
  }
}

// --- Copy -----------------------------------------------------------------------

void TForm1::B_ClipClick() {
  const exporter::ClipForm form = clipForm();
  putOnClipboard([this, &form](const std::function<char16_t*(std::size_t)>& allocate) {
    return session_.copyAllText(form, allocate);
  });
}

void TForm1::enableCopyButtons(bool enabled) {
  EnableWindow(clip_, enabled ? TRUE : FALSE);
  EnableWindow(save_, enabled ? TRUE : FALSE);
}

void TForm1::ListView1Copy() {
  const std::vector<session::RowSpan> rows = list_->selectedRowSpans();
  if (rows.empty()) return;
  copyRows(rows);
}

void TForm1::copyRows(const std::vector<session::RowSpan>& rows) {
  const exporter::ClipForm form = clipForm();
  putOnClipboard([this, &form, &rows](const std::function<char16_t*(std::size_t)>& allocate) {
    return session_.copyText(form, rows, allocate);
  });
}

void TForm1::putOnClipboard(const std::function<session::SearchSession::CopyResult(
                                const std::function<char16_t*(std::size_t)>&)>& build) {
  platform::ClipboardResult result;
  try {
    platform::ClipboardText clipboard;
    if (build(writeInto(clipboard)) != session::SearchSession::CopyResult::Built) return;
    result = clipboard.put(reinterpret_cast<std::uintptr_t>(form_));
  } catch (const std::bad_alloc&) {
    // No room for the text: the system's resources have run out.
    result.status = platform::ClipboardResult::Status::Refused;
  }
  switch (result.status) {
    case platform::ClipboardResult::Status::Ok:
      setStatus(texts_(IDS_STATUS_COPIED));
      break;
    case platform::ClipboardResult::Status::CannotOpen:
      showErrorBox(
          form_, formatText(texts_(IDS_CLIPBOARD_CANNOT_OPEN), {wideFromUtf8(result.description)}));
      break;
    case platform::ClipboardResult::Status::Refused:
      showErrorBox(form_, texts_(IDS_CLIPBOARD_REFUSED));
      break;
  }
}

// --- Save -----------------------------------------------------------------------

void TForm1::B_SaveClick() {
  using SaveResult = session::SearchSession::SaveResult;
  SaveRequest request;
  request.fileName = suggestedFileName(session_.fullPath());
  request.folder = saveFolder_;
  request.encoding = saveEncoding_;
  // The dialog leaves the focus on the form itself: it goes back to where it was.
  const HWND focus = GetFocus();
  const std::optional<SaveChoice> choice = savePicker_->pickSaveFile(form_, request);
  if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
  if (!choice) return;
  saveEncoding_ = choice->encoding;
  const exporter::ClipForm form = clipForm();
  SaveResult result;
  {
    // Nothing else is handled until the file is written: the pointer says so.
    const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    try {
      result = session_.saveAllText(form, choice->encoding, utf16(choice->path));
    } catch (const std::bad_alloc&) {
      result.kind = SaveResult::Kind::Failed;
      result.detail = platform::decodeName(platform::errorText(ERROR_NOT_ENOUGH_MEMORY));
    }
    SetCursor(before);
  }
  switch (result.kind) {
    case SaveResult::Kind::Saved:
      saveFolder_ = folderOfPath(choice->path);
      setStatus(texts_(IDS_STATUS_SAVED));
      break;
    case SaveResult::Kind::NothingToSave:
      break;
    case SaveResult::Kind::Unencodable: {
      const std::size_t lines = result.unencodable.lines;
      showErrorBox(form_, formatText(texts_(unencodableTextId(lines)),
                                     {std::to_wstring(lines), wide(result.unencodable.first)}));
      break;
    }
    case SaveResult::Kind::Failed:
      showErrorBox(form_, formatText(texts_(IDS_CANNOT_SAVE), {choice->path, wide(result.detail)}));
      break;
  }
}

// --- The list's menu ------------------------------------------------------------

// The menu is for the row under the pointer, or the focused row when the
// keyboard opened it; copying takes the selection, as the copy key does.
void TForm1::showListMenu(LPARAM where) {
  const HWND list = list_->window();
  POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
  int row = -1;
  if (where == -1) {
    row = list_->focusedRow();
    at = list_->menuPointOf(row);
  } else {
    POINT client = at;
    ScreenToClient(list, &client);
    row = list_->rowAt(client);
  }
  // The path is taken now: the list does not change while rows are shown,
  // and nothing below reads it once the menu has closed.
  std::optional<std::string> file;
  if (row >= 0) file = session_.resultList().nativeOf(static_cast<std::size_t>(row));
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const std::wstring copy = texts_(IDS_MENU_COPY) + L"\tCtrl+C";
  const UINT fileFlags = MF_STRING | (file ? MF_ENABLED : MF_GRAYED);
  AppendMenuW(menu, MF_STRING | (list_->selectedRowSpans().empty() ? MF_GRAYED : MF_ENABLED),
              kMenuCopy, copy.c_str());
  AppendMenuW(menu, fileFlags, kMenuOpenFile, texts_(IDS_MENU_OPEN_FILE).c_str());
  AppendMenuW(menu, fileFlags, kMenuOpenFolder, texts_(IDS_MENU_OPEN_FOLDER).c_str());
  const auto chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x,
                       at.y, form_, nullptr));
  DestroyMenu(menu);
  if (chosen == kMenuCopy) {
    ListView1Copy();
  } else if (chosen == kMenuOpenFile && file) {
    openWithShell(*file);
  } else if (chosen == kMenuOpenFolder && file) {
    openWithShell(folderOfNative(*file));
  }
}

void TForm1::openWithShell(const std::string& native) {
  if (!platform::openWithShell(native, reinterpret_cast<std::uintptr_t>(form_))) return;
  showErrorBox(form_, formatText(texts_(IDS_CANNOT_OPEN), {wide(platform::decodeName(native))}));
}

// --- Drop -----------------------------------------------------------------------

// One folder dropped while idle is searched at once; anything else (files,
// several items, a drop during a search) is let go.
void TForm1::onDrop(HDROP drop) {
  std::optional<std::string> folder;
  if (session_.state() == session::SearchState::Idle &&
      DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
    DragQueryFileW(drop, 0, path.data(), length + 1);
    path.resize(length);
    std::string native = platform::nativeFromWide(path);
    if (scan::chooseRoot(native).problem == scan::RootProblem::None) folder = std::move(native);
  }
  DragFinish(drop);
  if (folder) searchFolder(*folder);
}

}  // namespace treeclip::win
