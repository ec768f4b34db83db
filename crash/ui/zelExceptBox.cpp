/*
 * Shows a report to the user: as a window with buttons and an optional tabbed report view, or as
 * text or HTML for console programs. ShowBugReport picks the form, and ShowExceptionBox creates a
 * TExceptionBox on its stack and runs a message loop until the window is gone. The two window
 * procedures find the box through the window's user data. Button presses, a countdown that ran out
 * and the close message all end in DoAction, which calls the routines registered in g_routines.
 * When the report changes, a posted message makes the box rebuild its tabs on its own thread.
 */
#include "zelExceptBox.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zelExceptPages.h"
#include "zelPeImage.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelTools.h"
#include "zelSettings.h"
#include "zelThreads.h"

namespace zel {

namespace {

// Shared by all boxes. Each member may be null, and callers test it before the call.
ExceptionBoxRoutines g_routines;

const char kBoxClass[] = "zelExceptWndClass";
constexpr UINT_PTR kCountdownTimer = 777;
constexpr int kButtonIdBase = 1000;
constexpr int kMargin = 11;
constexpr int kButtonGap = 6;
constexpr COLORREF kCountdownColour = RGB(0x33, 0x99, 0xFF);

HMODULE ReporterHome() { return ReporterModule(); }

// "C:\Apps\my.app.exe" gives "my.app": the folder goes, then what follows the last dot.
std::string ExeBaseName() {
  std::string name = ExeFileName();
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Line breaks after the sentences of a long message (not near its ends).
std::string BreakSentences(const std::string& text) {
  if (text.size() < 30) return text;
  std::string out;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    out += text[i];
    if (text[i] == '.' && i + 1 < n && text[i + 1] == ' ' && i + 1 >= 20 && i + 1 < n - 10) {
      out += "\r\n";
      ++i;
    }
  }
  return out;
}

// The text is taken by value because the placeholders are replaced in place.
std::string Expanded(std::string text, const std::string& shortText) {
  ExpandPlaceholders(ReporterHome(), text, &shortText, nullptr);
  return text;
}

// Works character by character, so the "&" of an entity it has just written is not escaped again.
std::string HtmlEscape(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// Writes at most 64 KB at a time and goes on after a partial write. An error or a write of nothing
// ends it silently; otherwise a closed pipe could keep the loop running for ever.
void WriteAll(HANDLE out, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    DWORD written = 0;
    const DWORD chunk = DWORD(s.size() - at > 65536 ? 65536 : s.size() - at);
    if (!WriteFile(out, s.data() + at, chunk, &written, nullptr) || written == 0) return;
    at += written;
  }
}

class TExceptionBox;
LRESULT CALLBACK BoxWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK TabWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

// One open box, living on the stack of ShowExceptionBox. It holds a reference to the exception and
// owns the window, fonts, brush, bitmap and image list. It outlives its window: after CloseBox the
// handles of window and tab are null, but the object still finishes the action and gives its
// choice to the loop.
class TExceptionBox {
 public:
  TExceptionBox(IZEException* exception, bool small, bool withDetails, bool beep);
  ~TExceptionBox();

  HWND Handle() const { return wnd_; }
  // The user moves the focus between the buttons: the countdown stops.
  void FocusMovedByUser() { StopCountdown(); }
  HWND TabControl() const { return tab_; }
  bool ShowAgain() const { return showAgain_; }
  int Choice() const { return choice_; }
  // Lets the message loop tell Enter on one of the box's buttons from Enter in the report view.
  bool IsBoxButton(HWND w) const {
    for (HWND b : buttons_)
      if (b && b == w) return true;
    return false;
  }

  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT TabProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  bool Shown(int b) const { return buttons_[b] != nullptr; }
  void CreateButtons();
  void Layout();
  void BuildTabs();
  void FillPage();
  void PlacePage();
  void DrawRow(const DRAWITEMSTRUCT& di);
  bool PageNotify(const NMHDR& nm, LRESULT& result);
  void StopCountdown();
  void OnTimer();
  void OnCommand(int button);
  void AnimatePress(HWND button);
  void OnCloseMessage();
  void DoAction(int button);
  void CloseBox(int choice);
  void DrawButton(const DRAWITEMSTRUCT& di);
  void DrawIcon(const DRAWITEMSTRUCT& di);
  static void ReportChanged(void* data, bool complete, const std::string& report, IZEException* e);

  ZRef<IZEException> exception_;
  HDC memDC_ = nullptr;
  HFONT fonts_[4] = {};
  HBITMAP iconBitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HWND wnd_ = nullptr;
  HWND tab_ = nullptr;
  // Indexed by button number; null for a button that is not shown, and for the save button once it
  // has been removed.
  HWND buttons_[kBoxButtons] = {};
  std::string captions_[kBoxButtons];
  // The button the countdown will press. It stays set after the time has run out, so
  // countdownStart_ tells whether a countdown is running.
  HWND countdownBtn_ = nullptr;
  // Tick count at the start; 0 means no countdown.
  DWORD countdownStart_ = 0;
  // Right edge of the progress bar in pixels, as last computed by OnTimer and drawn by DrawButton.
  int lastCountdownWidth_ = -1;
  int buttonHeight_ = 22;
  bool small_ = false;
  bool withDetails_ = false;
  bool showAgain_ = false;
  // Set before the window is destroyed, so that messages arriving meanwhile neither lay out the
  // tabs nor start another action.
  bool closing_ = false;
  // The box button that had the focus last. It gets the focus back when the window is activated
  // and decides whether a focus change stops the countdown.
  HWND lastFocus_ = nullptr;
  HWND iconCtl_ = nullptr;
  HWND messageCtl_ = nullptr;
  WNDPROC prevTabProc_ = nullptr;
  HWND page_ = nullptr;
  int currentPage_ = -1;
  // The action that ended the box; -1 when it was left without one.
  int choice_ = -1;
  bool ugly_ = false;
  std::string message_;
  SIZE messageSize_{0, 0};
  // One text per tab, in tab order. The call stack tab has an empty entry, which keeps the indices
  // aligned; its data is in threadSections_.
  std::vector<std::string> pageTexts_;
  std::vector<PageKind> pageKinds_;
  std::vector<std::pair<std::string, std::string>> threadSections_;
  ReportPage pageData_;  // what the list of the current page shows
  HIMAGELIST images_ = nullptr;
  HBRUSH white_ = nullptr;
  // A copy of the window handle for unregistering: wnd_ is already null by then when the user
  // closed the box, and the callback has to be removed with the value it was registered with.
  HWND callbackWnd_ = nullptr;
  HWND animButton_ = nullptr;  // the button being redrawn by the press animation
  COLORREF animFace_ = 0;
};

// Builds the whole window hidden and at a dummy size, lays it out, and shows it at the end. It
// also changes the exception itself: the show button is turned off when the report is visible
// anyway, and the focused button may be replaced.
TExceptionBox::TExceptionBox(IZEException* exception, bool small, bool withDetails, bool beep)
    : exception_(exception), small_(small), withDetails_(withDetails) {
  IZEException* e = exception;
  images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
  if (!small_ && e->AutoShowBugRep()) e->SetShowBtnVis(false);
  const bool canContinue = e->CanContinue();
  // The button an automatic choice is due on takes the focus; otherwise the exception's
  // own value stands (the settings', a handler's, or a box's before this one).
  if (IsAutoActionDue(e->AutoClose()) && e->CloseBtnVis()) e->SetFocusedBtn(kBtnClose);
  else if (IsAutoActionDue(e->AutoRestart()) && e->RestartBtnVis()) e->SetFocusedBtn(kBtnRestart);
  else if (e->AutoContinue() && e->ContinueBtnVis() && canContinue) e->SetFocusedBtn(kBtnContinue);

  const std::string shortText = BreakSentences(e->ExceptMessage());
  const bool frozen = e->ExceptType() == kExceptTypeFrozen;
  std::string caption;
  if (small_) {
    // The small box shows the bare message; the settings' message text with its placeholders is
    // used here for a frozen program only.
    message_ = frozen ? Expanded(e->GetSettingRawText("FrozenMsg"), shortText) : shortText;
    caption = ExeBaseName();
  } else {
    message_ = Expanded(e->GetSettingRawText(frozen ? "FrozenMsg" : "ExceptMsg"), shortText);
    caption = Expanded(e->GetSettingRawText("TitleBar"), shortText);
  }
  const bool showReport = !small_ && e->AutoShowBugRep();
  ugly_ = e->UglyBtns();
  buttonHeight_ = small_ ? 23 : ugly_ ? 26 : 22;

  WNDCLASSA wc{};
  // Boxes share one window class, so it is registered when no earlier box has left it in place.
  if (!GetClassInfoA(CodeInstance(), kBoxClass, &wc)) {
    wc.lpfnWndProc = BoxWndProc;
    wc.hInstance = CodeInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kBoxClass;
    RegisterClassA(&wc);
  }
  DWORD style = WS_CAPTION | WS_SYSMENU;
  if (showReport) style |= WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
  wnd_ = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kBoxClass, caption.c_str(), style, 0, 0, 100, 100,
                         nullptr, nullptr, CodeInstance(), nullptr);
  // Without a window Handle() is null, the message loop does not start and the caller gets -1.
  if (!wnd_) return;
  // From here on messages reach WindowProc. Those sent during the creation found no box and got
  // the default handling.
  SetWindowLongPtrA(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // A box without the report has a fixed size, so the commands that would resize it leave the
  // system menu.
  if (!showReport) {
    if (HMENU menu = GetSystemMenu(wnd_, FALSE)) {
      DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
      DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
      DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
      DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    }
  }
  fonts_[0] = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  fonts_[1] = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  fonts_[2] = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New");
  fonts_[3] = CreateFontA(-8, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Small Fonts");
  // A DC for measuring text. It has to hold the font the message and the buttons use, or the sizes
  // computed from it would not fit them.
  memDC_ = CreateCompatibleDC(nullptr);
  if (memDC_) {
    SetBkMode(memDC_, TRANSPARENT);
    SelectObject(memDC_, fonts_[0] ? fonts_[0] : fonts_[1]);
  }
  white_ = CreateSolidBrush(RGB(255, 255, 255));

  CreateButtons();
  // The big icon: the picture "ZEIBIG" of the settings' module.
  iconBitmap_ = static_cast<HBITMAP>(LoadImageA(ReporterHome(), "ZEIBIG", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!iconBitmap_)
    iconBitmap_ = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), "ZEIBIG", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (iconBitmap_) {
    iconCtl_ = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, kMargin, kMargin,
                               32, 32, wnd_, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  messageCtl_ = CreateWindowExA(0, "Static", message_.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 10, 10, wnd_,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  SendMessageA(messageCtl_, WM_SETFONT, WPARAM(fonts_[0]), 0);
  // The message wraps at 480 pixels. The measured width can be smaller for short texts, or larger
  // when a single word is wider than that.
  RECT r{0, 0, 480, 0};
  if (memDC_) DrawTextA(memDC_, message_.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  messageSize_ = SIZE{r.right - r.left, r.bottom - r.top};
  if (showReport) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    tab_ = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, 10, 10,
                           wnd_, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (tab_) {
      SendMessageA(tab_, WM_SETFONT, WPARAM(fonts_[0]), 0);
      // The box pointer goes in before the procedure is replaced, because TabWndProc looks the box
      // up there.
      SetWindowLongPtrA(tab_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      prevTabProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(tab_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TabWndProc)));
    }
  }
  // The layout comes before the tabs: the first page takes its place from the size of the tab
  // control.
  Layout();
  if (tab_) BuildTabs();
  // Focus: the button the exception names when it is one of the three that end the box (the
  // choices Esc takes, too) and it is shown and enabled, else continue, else the first one.
  // The setting's default names none of them, so a box starts on continue, not on sending.
  const int named = e->FocusedBtn();
  // The number is used as an index, so the range test also keeps out values that name no button.
  HWND focus = named >= kBtnContinue && named <= kBtnClose ? buttons_[named] : nullptr;
  if (focus && !IsWindowEnabled(focus)) focus = nullptr;
  if (!focus && buttons_[kBtnContinue] && IsWindowEnabled(buttons_[kBtnContinue])) focus = buttons_[kBtnContinue];
  for (int b = 0; b < kBoxButtons && !focus; ++b)
    if (buttons_[b] && IsWindowEnabled(buttons_[b])) focus = buttons_[b];
  // Set before the window is shown, so that the first BN_SETFOCUS is for the button already known
  // and does not stop the countdown.
  lastFocus_ = focus;

  // Small boxes never count down. The button must also exist: an automatic choice on a hidden
  // button starts nothing.
  if (!small_) {
    if (IsAutoActionDue(e->AutoClose()) && Shown(kBtnClose)) countdownBtn_ = buttons_[kBtnClose];
    else if (IsAutoActionDue(e->AutoRestart()) && Shown(kBtnRestart)) countdownBtn_ = buttons_[kBtnRestart];
    else if (e->AutoContinue() && Shown(kBtnContinue) && canContinue) countdownBtn_ = buttons_[kBtnContinue];
  }
  if (countdownBtn_) {
    countdownStart_ = GetTickCount();
    SetTimer(wnd_, kCountdownTimer, 10, nullptr);
  }
  if (beep) {
    if (g_routines.beep) g_routines.beep(MB_ICONHAND);
    else MessageBeep(MB_ICONHAND);
  }
  ShowWindow(wnd_, SW_SHOWNORMAL);
  if (IsIconic(wnd_)) ShowWindow(wnd_, SW_RESTORE);
  BringWindowToTop(wnd_);
  SetForegroundWindow(wnd_);
  if (focus) SetFocus(focus);
  if (frozen && g_routines.notifyFreezeWatcher) g_routines.notifyFreezeWatcher(wnd_);
  // The callback knows the window only: a late call after the box is gone posts nowhere.
  callbackWnd_ = wnd_;
  e->RegisterBugReportCallback(ReportChanged, callbackWnd_, false);
}

// The callback goes first, so that no change is reported during the teardown. The windows go
// before the fonts and the brush they use, and the DC before the font selected into it, since a
// selected font can't be deleted.
TExceptionBox::~TExceptionBox() {
  if (callbackWnd_) exception_->UnregisterBugReportCallback(ReportChanged, callbackWnd_);
  if (wnd_ && IsWindow(wnd_)) {
    // Reached when the loop ended while the window was still there, for instance on a quit
    // message.
    closing_ = true;
    DestroyWindow(wnd_);
  }
  if (iconBitmap_) DeleteObject(iconBitmap_);
  if (memDC_) DeleteDC(memDC_);
  for (HFONT f : fonts_)
    if (f) DeleteObject(f);
  if (white_) DeleteObject(white_);
  if (images_) ImageList_Destroy(images_);
}

// Posts and returns, so the tabs are rebuilt in the box's own message loop whatever thread the
// change came from. The two numbers mark the message as ours; WindowProc checks both.
void TExceptionBox::ReportChanged(void* data, bool, const std::string&, IZEException*) {
  PostMessageA(static_cast<HWND>(data), kBoxReportChanged, 1357, 2468);
}

// A button not wanted keeps a null handle, which the rest of the class takes as "not shown". The
// small box has just continue, labelled with the OK text, and the details button when asked for.
void TExceptionBox::CreateButtons() {
  IZEException* e = exception_.get();
  const bool full = !small_;
  // The order must match the button numbers, as the array is indexed by them.
  bool show[kBoxButtons] = {
      full && e->SendBtnVis(),  full && e->SaveBtnVis(), full && e->PrintBtnVis(),
      (full && e->ShowBtnVis()) || (small_ && withDetails_),
      small_ || e->ContinueBtnVis(), full && e->RestartBtnVis(), full && e->CloseBtnVis()};
  captions_[kBtnSend] = e->SendBtnTxt();
  captions_[kBtnSave] = e->SaveBtnTxt();
  captions_[kBtnPrint] = e->PrintBtnTxt();
  captions_[kBtnShow] = full ? e->ShowBtnTxt() : e->DetailsBtnTxt();
  captions_[kBtnContinue] = full ? e->ContinueBtnTxt() : e->OkBtnTxt();
  captions_[kBtnRestart] = e->RestartBtnTxt();
  captions_[kBtnClose] = e->CloseBtnTxt();
  for (int b = 0; b < kBoxButtons; ++b) {
    if (!show[b]) continue;
    // BS_NOTIFY is what makes a button report BN_SETFOCUS; without it moving the focus would not
    // stop the countdown.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW | BS_NOTIFY;
    // Shown but disabled when the program can't go on, so the user sees that the choice exists.
    if (b == kBtnContinue && !e->CanContinue()) style |= WS_DISABLED;
    buttons_[b] = CreateWindowExA(0, "Button", captions_[b].c_str(), style, 0, 0, 10, 10, wnd_,
                                  reinterpret_cast<HMENU>(INT_PTR(kButtonIdBase + b)), GetModuleHandleA(nullptr), nullptr);
    if (buttons_[b]) SendMessageA(buttons_[b], WM_SETFONT, WPARAM(fonts_[0]), 0);
  }
}

// Measures the button row and the message, takes the wider as client width, and centres the window
// on the screen. Buttons of 100 and 120 pixels make a row of 226 and with margins 248; a message
// 150 wide beside the icon needs 55 + 150 + 11 = 216, so the client area becomes 248 wide. The
// minimum is 240.
void TExceptionBox::Layout() {
  // Button widths: caption + 39.
  int widths[kBoxButtons] = {};
  int row = 0, count = 0;
  for (int b = 0; b < kBoxButtons; ++b) {
    if (!buttons_[b]) continue;
    // The caption as shown ("&" marks the access key).
    RECT tr{0, 0, 0, 0};
    if (memDC_) DrawTextA(memDC_, captions_[b].c_str(), -1, &tr, DT_CALCRECT | DT_SINGLELINE);
    widths[b] = int(tr.right - tr.left) + 39;
    row += widths[b];
    ++count;
  }
  if (count > 1) row += (count - 1) * kButtonGap;
  const int textX = iconCtl_ ? kMargin + 32 + 12 : kMargin;
  int clientW = textX + messageSize_.cx + kMargin;
  if (row + 2 * kMargin > clientW) clientW = row + 2 * kMargin;
  if (clientW < 240) clientW = 240;
  // The row of icon and message is as high as the taller of the two; without an icon the message
  // alone counts.
  const int top = kMargin + (messageSize_.cy > 32 || !iconCtl_ ? messageSize_.cy : 32);
  const int buttonsY = top + 14;
  int clientH = buttonsY + buttonHeight_ + kMargin;
  // A message lower than the 32 pixels of the icon is centred beside it.
  MoveWindow(messageCtl_, textX, kMargin + (iconCtl_ && messageSize_.cy < 32 ? (32 - messageSize_.cy) / 2 : 0),
             messageSize_.cx, messageSize_.cy, FALSE);
  // The buttons centred in their row.
  int x = (clientW - row) / 2;
  for (int b = 0; b < kBoxButtons; ++b) {
    if (!buttons_[b]) continue;
    MoveWindow(buttons_[b], x, buttonsY, widths[b], buttonHeight_, FALSE);
    x += widths[b] + kButtonGap;
  }
  // The size of the box without the report; the report adds to it.
  RECT wr{0, 0, clientW, clientH};
  AdjustWindowRectEx(&wr, WS_CAPTION | WS_SYSMENU, FALSE, DWORD(GetWindowLongPtrA(wnd_, GWL_EXSTYLE)));
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  if (tab_) {
    // With the report the box is 664 pixels wide (wider when its buttons need it) and
    // 474 pixels taller; never larger than the screen less five caption heights.
    if (w < 664) w = 664;
    h += 474;
    const int cap = GetSystemMetrics(SM_CYCAPTION);
    const int maxW = GetSystemMetrics(SM_CXSCREEN) - 5 * cap, maxH = GetSystemMetrics(SM_CYSCREEN) - 5 * cap;
    if (w > maxW) w = maxW;
    if (h > maxH) h = maxH;
  }
  // With the report this already sends WM_SIZE, whose handler also places buttons and tab. The
  // block below sets the final places from the real client area.
  SetWindowPos(wnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h,
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (tab_) {
    RECT c;
    GetClientRect(wnd_, &c);
    // The buttons move to the bottom-right of the bigger box; the details fill the rest.
    const int by = c.bottom - kMargin - buttonHeight_;
    int bx = (c.right - row) / 2;
    for (int b = 0; b < kBoxButtons; ++b) {
      if (!buttons_[b]) continue;
      MoveWindow(buttons_[b], bx, by, widths[b], buttonHeight_, FALSE);
      bx += widths[b] + kButtonGap;
    }
    MoveWindow(tab_, kMargin, top + 8, c.right - 2 * kMargin, by - 8 - (top + 8), FALSE);
  }
}

// Collects the page texts from the exception and brings the tab control in line with them. Runs
// once from the constructor and again for each reported change, so it tries to disturb neither the
// selected tab nor the page the user is reading.
void TExceptionBox::BuildTabs() {
  if (!tab_) return;
  std::vector<std::string> titles{"general"};
  std::vector<std::string> texts;
  ZRef<IZEFields> header = exception_->BugReportHeader();
  std::string general;
  // One line per header field, name and value separated by a tab.
  if (header)
    for (int i = 0; i < header->Count(); ++i) general += header->Name(i) + "\t" + HeaderValueLine(header->ValueAt(i)) + "\r\n";
  texts.push_back(general);
  ZRef<IZEFields> sections = exception_->BugReportSections();
  std::vector<std::pair<std::string, std::string>> threads;
  std::vector<std::pair<std::string, std::string>> others;
  if (sections) {
    for (int i = 0; i < sections->Count(); ++i) {
      std::string title = sections->Name(i);
      const std::string text = sections->ValueAt(i);
      // All thread sections share one tab, however many there are, and it comes right after the
      // general one.
      if (title.find("thread") != std::string::npos) {
        threads.push_back({title, text});
        continue;
      }
      // Shorter titles for the tabs. PageKindOf gets these, not the names of the sections.
      if (title == "cpu registers") title = "cpu regs";
      else if (title == "disassembling") title = "disasm";
      others.push_back({title, text});
    }
  }
  if (!threads.empty()) {
    titles.push_back(threads.size() > 1 ? "call stacks" : "call stack");
    // A placeholder: the page is built from threadSections_, but the texts must stay parallel to
    // the titles.
    texts.push_back(std::string());
  }
  for (auto& o : others) {
    titles.push_back(o.first);
    texts.push_back(o.second);
  }
  // A report that did not change (the callback answers its registration at once) keeps
  // the page as it is: its rows, scroll place and selection. The tabs are compared below.
  const bool sameReport = texts == pageTexts_ && threads == threadSections_;
  pageTexts_ = texts;
  threadSections_ = threads;
  pageKinds_.clear();
  for (const std::string& t : titles) pageKinds_.push_back(PageKindOf(t));
  // Tabs brought in line with the sections: the ones gone are removed, new ones inserted.
  std::vector<std::string> have;
  for (int i = 0, n = int(SendMessageA(tab_, TCM_GETITEMCOUNT, 0, 0)); i < n; ++i) {
    char buf[256] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    item.cchTextMax = sizeof(buf);
    SendMessageA(tab_, TCM_GETITEMA, WPARAM(i), LPARAM(&item));
    have.push_back(buf);
  }
  const bool sameTabs = have == titles;
  // The tab shown selected is the one to keep (a selection not yet answered by a page too).
  const int shown = int(SendMessageA(tab_, TCM_GETCURSEL, 0, 0));
  std::string selected = shown >= 0 && shown < int(have.size()) ? have[size_t(shown)] : "";
  // Backwards, so that a removal does not shift the indices still to be visited.
  for (int i = int(have.size()) - 1; i >= 0; --i) {
    if (std::find(titles.begin(), titles.end(), have[size_t(i)]) != titles.end()) continue;
    SendMessageA(tab_, TCM_DELETEITEM, WPARAM(i), 0);
    have.erase(have.begin() + i);
  }
  // With tabs "general, modules" and titles "general, call stack, modules", index 1 differs and
  // "modules" is still needed later, so "call stack" is inserted before it. A tab no later title
  // needs is renamed instead.
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i < have.size() && have[i] == titles[i]) continue;
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(titles[i].c_str());
    if (i < have.size() && std::find(titles.begin() + long(i) + 1, titles.end(), have[i]) == titles.end()) {
      SendMessageA(tab_, TCM_SETITEMA, WPARAM(i), LPARAM(&item));
      have[i] = titles[i];
    } else {
      SendMessageA(tab_, TCM_INSERTITEMA, WPARAM(i), LPARAM(&item));
      have.insert(have.begin() + long(i), titles[i]);
    }
  }
  // Tabs beyond the last title are left over from moved ones: "a, b" turned into "b, a" has become
  // "b, a, b" by now.
  for (int i = int(have.size()) - 1; i >= int(titles.size()); --i) SendMessageA(tab_, TCM_DELETEITEM, WPARAM(i), 0);
  // The page shown stays, by its title, else by its place ("call stack" becoming "call
  // stacks" when a thread appears).
  const int before = currentPage_;
  currentPage_ = -1;
  for (size_t i = 0; i < titles.size() && currentPage_ < 0; ++i)
    if (titles[i] == selected) currentPage_ = int(i);
  if (currentPage_ < 0) currentPage_ = shown >= 0 && shown < int(titles.size()) ? shown : 0;
  // Setting the selection by message sends no TCN_SELCHANGE, so the page has to be filled
  // explicitly below.
  SendMessageA(tab_, TCM_SETCURSEL, WPARAM(currentPage_), 0);
  if (sameReport && sameTabs && page_ && currentPage_ == before) return;
  FillPage();
}

namespace {
// Lines of the report end in CR LF; lone CRs and LFs are made whole for the edit.
std::string EditText(const std::string& t) {
  std::string text;
  text.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      text += "\r\n";
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else if (t[i] == '\n') {
      text += "\r\n";
    } else {
      text += t[i];
    }
  }
  return text;
}

constexpr int kCellPad = 4;        // left and right of a cell's text
constexpr int kLeadingIndent = 6;  // more for a column marked with a leading blank
constexpr COLORREF kShadedRow = RGB(0xF2, 0xF2, 0xF2);
constexpr COLORREF kRemarkText = RGB(0x60, 0x60, 0x60);

// Three quarters of each channel: 242 becomes 181.
COLORREF Darker(COLORREF c) {
  return RGB(GetRValue(c) * 3 / 4, GetGValue(c) * 3 / 4, GetBValue(c) * 3 / 4);
}
}  // namespace

// Replaces the page window by one for the selected tab: a read-only edit for plain text, or a
// virtual list that asks PageNotify and DrawRow for its content in pageData_.
void TExceptionBox::FillPage() {
  if (!tab_) return;
  const int sel = int(SendMessageA(tab_, TCM_GETCURSEL, 0, 0));
  currentPage_ = sel < 0 ? 0 : sel;
  if (page_) {
    // page_ is cleared before the old window is destroyed, so that messages it still sends are not
    // taken for those of a current page.
    HWND old = page_;
    page_ = nullptr;
    DestroyWindow(old);
  }
  // Emptied after the old list is gone, since the list draws from these rows.
  pageData_ = ReportPage();
  if (currentPage_ >= int(pageTexts_.size())) return;
  const PageKind kind = pageKinds_[size_t(currentPage_)];
  pageData_ = kind == kPageCallStack ? BuildCallStackPage(threadSections_)
                                     : BuildReportPage(kind, pageTexts_[size_t(currentPage_)]);
  // Text is also the fallback for a page that came out without columns; it then shows the section
  // as it stands.
  if (pageData_.asText || pageData_.columns.empty()) {
    page_ = CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                            0, 0, 10, 10, tab_, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (page_) {
      SendMessageA(page_, WM_SETFONT, WPARAM(fonts_[2]), 0);
      // The edit's own limit (32 KB) would cut long sections.
      SendMessageA(page_, EM_LIMITTEXT, 0, 0);
      SetWindowTextA(page_, EditText(pageData_.asText ? pageData_.text : pageTexts_[size_t(currentPage_)]).c_str());
    }
    pageData_.rows.clear();
    PlacePage();
    return;
  }
  // OWNERDATA makes the list ask for cells when needed and store none. SHAREIMAGELISTS keeps
  // images_ alive when a page is destroyed; the next page uses it again.
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_OWNERDRAWFIXED |
                LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_SHAREIMAGELISTS;
  if (!pageData_.headerShown) style |= LVS_NOCOLUMNHEADER;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  page_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", style, 0, 0, 10, 10, tab_, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  if (!page_) return;
  HFONT font = pageData_.fixedFont ? fonts_[2] : fonts_[0];
  SendMessageA(page_, WM_SETFONT, WPARAM(font), 0);
  SendMessageA(page_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  if (images_) SendMessageA(page_, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images_));
  // Column widths from the widest cell (remark rows span the row and do not count).
  std::vector<int> widths(pageData_.columns.size(), 0);
  ZWindowDC pageDC(page_);
  HDC dc = pageDC.get();
  ZSelectObject fontSelected(dc, font);
  auto textWidth = [&](const std::string& t) {
    SIZE sz{0, 0};
    if (dc && !t.empty()) GetTextExtentPoint32A(dc, t.c_str(), int(t.size()), &sz);
    return int(sz.cx);
  };
  for (size_t c = 0; c < widths.size(); ++c)
    if (pageData_.headerShown) widths[c] = textWidth(pageData_.columns[c].title);
  // Only the first 3000 rows are measured, which bounds the time for long tables. A wider cell
  // further down is cut with an ellipsis when drawn.
  const size_t measured = std::min<size_t>(pageData_.rows.size(), 3000);
  for (size_t r = 0; r < measured; ++r) {
    const PageRow& row = pageData_.rows[r];
    if (row.remark) continue;
    for (size_t c = 0; c < widths.size() && c < row.cells.size(); ++c)
      widths[c] = std::max(widths[c], textWidth(row.cells[c]));
  }
  // The font has to leave the DC before the DC is given back.
  fontSelected.Restore();
  pageDC.reset();
  for (size_t c = 0; c < widths.size(); ++c) {
    const PageColumn& col = pageData_.columns[c];
    LVCOLUMNA lc{};
    lc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    lc.fmt = col.rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
    // A widest cell of 100 pixels gives 100 + 8 + 8 = 116, or 122 with the leading indent. No
    // column starts wider than 2000.
    lc.cx = std::min(widths[c] + 2 * kCellPad + (col.leadingSpace ? kLeadingIndent : 0) + 8, 2000);
    lc.pszText = const_cast<char*>(col.title.c_str());
    SendMessageA(page_, LVM_INSERTCOLUMNA, WPARAM(c), LPARAM(&lc));
  }
  // A virtual list learns just the number of rows; it must match pageData_.rows.
  SendMessageA(page_, LVM_SETITEMCOUNT, WPARAM(pageData_.rows.size()), 0);
  PlacePage();
}

// Turns the tab control's client area into the display area below the tabs and leaves 3 pixels on
// each side. Called after a new page and after each resize.
void TExceptionBox::PlacePage() {
  if (!tab_ || !page_) return;
  RECT r;
  GetClientRect(tab_, &r);
  SendMessageA(tab_, TCM_ADJUSTRECT, FALSE, LPARAM(&r));
  InflateRect(&r, -3, -3);
  MoveWindow(page_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Draws one row of the owner-drawn list. The row number is checked first, because a paint may ask
// for a row that the data no longer has.
void TExceptionBox::DrawRow(const DRAWITEMSTRUCT& di) {
  const int index = int(di.itemID);
  if (index < 0 || size_t(index) >= pageData_.rows.size()) return;
  const PageRow& row = pageData_.rows[size_t(index)];
  HDC dc = di.hDC;
  RECT r = di.rcItem;
  if (row.remark) {
    // A remark spans the row across all columns, as far as the list shows.
    RECT client;
    GetClientRect(page_, &client);
    r.right = std::max(r.right, client.right);
  }
  // A row's own colour wins over the alternating shade of odd rows. Selection darkens whichever it
  // is, so coloured rows stay recognisable.
  COLORREF back = row.colour != kNoRowColour ? row.colour : (index & 1) ? kShadedRow : RGB(255, 255, 255);
  if (di.itemState & ODS_SELECTED) back = Darker(back);
  FillRect(dc, &r, ZBrush(CreateSolidBrush(back)).get());
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, pageData_.fixedFont ? fonts_[2] : fonts_[0]);
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (row.remark) {
    SetTextColor(dc, kRemarkText);
    RECT tr{r.left + kCellPad, r.top, r.right - kCellPad, r.bottom};
    DrawTextA(dc, row.cells.empty() ? "" : row.cells[0].c_str(), -1, &tr, flags);
  } else {
    SetTextColor(dc, RGB(0, 0, 0));
    int x = r.left;
    for (size_t c = 0; c < pageData_.columns.size(); ++c) {
      // Asked for each time, as the user can drag the columns to other widths.
      const int w = int(SendMessageA(page_, LVM_GETCOLUMNWIDTH, WPARAM(c), 0));
      const PageColumn& col = pageData_.columns[c];
      RECT tr{x + kCellPad + (col.leadingSpace ? kLeadingIndent : 0), r.top, x + w - kCellPad, r.bottom};
      // A row may have fewer cells than there are columns; the rest stay blank.
      if (c < row.cells.size())
        DrawTextA(dc, row.cells[c].c_str(), -1, &tr, flags | (col.rightAligned ? DT_RIGHT : DT_LEFT));
      x += w;
    }
  }
  SelectObject(dc, oldFont);
  if ((di.itemState & ODS_FOCUS) && GetFocus() == page_) DrawFocusRect(dc, &r);
}

// Handles what the current list reports to its parent, the tab control. Returns false for other
// windows and codes, so the tab's own procedure gets them.
bool TExceptionBox::PageNotify(const NMHDR& nm, LRESULT& result) {
  if (!page_ || nm.hwndFrom != page_) return false;
  switch (nm.code) {
    // The list may ask in either character form, so both are answered. The structures have the
    // same layout apart from the type of the text pointer.
    case LVN_GETDISPINFOA:
    case LVN_GETDISPINFOW: {
      const bool wide = nm.code == UINT(LVN_GETDISPINFOW);
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(&nm));
      LVITEMA& item = info->item;
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        std::string text;
        if (item.iItem >= 0 && size_t(item.iItem) < pageData_.rows.size()) {
          const PageRow& row = pageData_.rows[size_t(item.iItem)];
          if (item.iSubItem >= 0 && size_t(item.iSubItem) < row.cells.size()) text = row.cells[size_t(item.iSubItem)];
        }
        if (wide) {
          auto* w = reinterpret_cast<wchar_t*>(item.pszText);
          const int n = MultiByteToWideChar(1252, 0, text.c_str(), -1, w, item.cchTextMax);
          // The conversion returns 0 when the buffer is too small. The text is then cut and ended
          // at the last place.
          if (n == 0) w[item.cchTextMax - 1] = 0;
        } else {
          lstrcpynA(item.pszText, text.c_str(), item.cchTextMax);
        }
      }
      // No row has a picture.
      if (item.mask & LVIF_IMAGE) item.iImage = -1;
      result = 0;
      return true;
    }
    case NM_DBLCLK: {
      const auto* act = reinterpret_cast<const NMITEMACTIVATE*>(&nm);
      const int index = act->iItem;
      // Any row but the first names a source position for the development environment.
      if (index > 0 && size_t(index) < pageData_.rows.size()) {
        const std::string text = RowJumpText(pageData_.rows[size_t(index)]);
        // The box is topmost and would stay in front of the development environment, so it gives
        // up that place first. It does not take it back.
        SetWindowPos(wnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (g_routines.jumpToIde) g_routines.jumpToIde(text);
        else JumpToIde(text);
      }
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

// Ends the countdown without pressing the button and redraws it without its bar. Does nothing when
// none is running, so callers need not ask.
void TExceptionBox::StopCountdown() {
  if (!countdownStart_) return;
  KillTimer(wnd_, kCountdownTimer);
  countdownStart_ = 0;
  HWND b = countdownBtn_;
  countdownBtn_ = nullptr;
  if (b) InvalidateRect(b, nullptr, TRUE);
}

// Advances the bar and presses the button at the end. With a delay of 5 seconds and a plain button
// 100 pixels wide, 2500 ms give (250000 + 2500) / 5000 = 50 pixels; the added half divisor rounds.
// The press comes once the width exceeds 100, at about 5025 ms.
void TExceptionBox::OnTimer() {
  if (!countdownStart_ || !countdownBtn_) return;
  const int64_t delay = exception_->AutoDelay();
  // Read on every tick, so a change by a handler takes effect. Without a positive delay there is
  // nothing to divide by and the box just waits.
  if (delay <= 0) return;
  RECT r;
  GetClientRect(countdownBtn_, &r);
  const int64_t W = r.right - r.left;
  // The unsigned difference stays right when the tick count wraps around to 0.
  const int64_t t = int64_t(GetTickCount() - countdownStart_);
  int64_t width;
  // The thicker frame of these buttons takes 5 pixels on the left and 6 on the right, so the bar
  // runs between them.
  if (ugly_) width = (t * (W - 11) + delay * 500) / (delay * 1000) + 5;
  else width = (t * W + delay * 500) / (delay * 1000);
  // The timer fires far more often than the bar grows by a pixel; redrawing just on a change
  // avoids flicker.
  if (int(width) != lastCountdownWidth_) {
    lastCountdownWidth_ = int(width);
    InvalidateRect(countdownBtn_, nullptr, FALSE);
  }
  if (width > (ugly_ ? W - 6 : W)) {
    HWND b = countdownBtn_;
    KillTimer(wnd_, kCountdownTimer);
    // Cleared before the press is posted, so that a tick already waiting can't post a second one.
    countdownStart_ = 0;
    // Sent as a normal click, so the countdown takes the same way as the user, through OnCommand.
    PostMessageA(wnd_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(b), BN_CLICKED), LPARAM(b));
  }
}

// Records the result and destroys the window. The message loop ends when it finds the window gone;
// the object itself is still valid, so DoAction may go on after this call.
void TExceptionBox::CloseBox(int choice) {
  choice_ = choice;
  closing_ = true;
  KillTimer(wnd_, kCountdownTimer);
  if (page_) {
    DestroyWindow(page_);
    page_ = nullptr;
  }
  DestroyWindow(wnd_);
}

// Carries out one button's action. For send, save, print, restart and close a handler that returns
// true replaces the built-in action, and the box stays open. For show and continue the handlers
// are told, but their answer is not used.
void TExceptionBox::DoAction(int button) {
  IZEException* e = exception_.get();
  auto fire = [&](int action) { return g_routines.fireHandlers && g_routines.fireHandlers(e, wnd_, action); };
  switch (button) {
    case kBtnSend:
      if (fire(kActSend)) return;
      if (g_routines.sendBugReport) g_routines.sendBugReport(e, e->GetBugReport(true), wnd_);
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      return;
    case kBtnSave: {
      if (fire(kActSave)) return;
      // The report is fetched just now, after the handlers ran.
      if (g_routines.saveBugReportFile && g_routines.saveBugReportFile(e, e->GetBugReport(true), wnd_)) {
        const std::string file = e->BugRepFile();
        // Absolute are names beginning with two backslashes or with a colon in second place:
        // "D:\bug.txt" is, "bug.txt" is not. After saving to such a fixed place the save button
        // goes away.
        const bool absolute = file.compare(0, 2, "\\\\") == 0 || (file.size() > 1 && file[1] == ':');
        if (absolute && buttons_[kBtnSave]) {
          // The focus moves before its button is destroyed; otherwise no control would have it and
          // the keyboard would be dead.
          if (GetFocus() == buttons_[kBtnSave] && buttons_[kBtnContinue]) SetFocus(buttons_[kBtnContinue]);
          DestroyWindow(buttons_[kBtnSave]);
          buttons_[kBtnSave] = nullptr;
        }
      }
      return;
    }
    case kBtnPrint:
      if (fire(kActPrint)) return;
      if (g_routines.printBugReport) g_routines.printBugReport(e, e->GetBugReport(true), wnd_);
      return;
    case kBtnShow:
      fire(kActShow);
      // Tells ShowExceptionBox to open a second box with the report visible.
      showAgain_ = true;
      CloseBox(kActShow);
      return;
    case kBtnContinue:
      fire(kActContinue);
      CloseBox(kActContinue);
      return;
    case kBtnRestart:
      if (fire(kActRestart)) return;
      // The box closes before the tasks and the restart, so that no window is left on the screen
      // while they run.
      CloseBox(kActRestart);
      if (g_routines.afterExceptionTasks) g_routines.afterExceptionTasks(e, true);
      if (g_routines.restartApplication) g_routines.restartApplication();
      return;
    case kBtnClose:
      if (fire(kActClose)) return;
      CloseBox(kActClose);
      if (g_routines.afterExceptionTasks) g_routines.afterExceptionTasks(e, true);
      if (g_routines.closeApplication) g_routines.closeApplication(e);
      return;
    default:
      return;
  }
}

namespace {
// Per-channel saturating addition of a signed step.
COLORREF Shift(COLORREF c, int step) {
  auto ch = [step](int v) {
    v += step;
    return v < 0 ? 0 : v > 255 ? 255 : v;
  };
  return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}
}  // namespace

// Fades the button's face in eight steps of 10 ms, blocking the thread for that time. For a face
// value of 240 the ends are 192 and 248: the first step gives (7 * 192 + 248) / 8 = 199, the last
// one 248. A final redraw brings back the normal face.
void TExceptionBox::AnimatePress(HWND button) {
  const int depth = [] {
    const ZWindowDC screen(nullptr);
    return screen ? GetDeviceCaps(screen.get(), BITSPIXEL) * GetDeviceCaps(screen.get(), PLANES) : 0;
  }();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // From a darker face back to the face; without enough colours both are the face.
  const COLORREF first = depth >= 15 ? Shift(face, -48) : face;
  const COLORREF second = depth >= 15 ? Shift(face, 8) : face;
  for (int k = 7; k >= 0; --k) {
    animFace_ = RGB((k * GetRValue(first) + (8 - k) * GetRValue(second)) / 8,
                    (k * GetGValue(first) + (8 - k) * GetGValue(second)) / 8,
                    (k * GetBValue(first) + (8 - k) * GetBValue(second)) / 8);
    // DrawButton paints this button with animFace_ while it is set.
    animButton_ = button;
    // UPDATENOW paints at once; otherwise the steps would merge into one paint after the loop.
    RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(10);
  }
  animButton_ = nullptr;
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Entry for clicks, Enter and the expired countdown. The countdown stops first, so it can't press
// another button while an action shows its own windows.
void TExceptionBox::OnCommand(int button) {
  StopCountdown();
  if (!small_ && !ugly_ && buttons_[button]) AnimatePress(buttons_[button]);
  // The program may have lost the ability to continue since the button was created; closing is
  // then the choice left.
  if (button == kBtnContinue && !exception_->CanContinue()) button = kBtnClose;
  DoAction(button);
}

// Finds the action for Esc and the window's close button. The button the exception names decides
// when it is continue, restart or close; otherwise the first of continue, close and restart that
// is available. There is no press animation here.
void TExceptionBox::OnCloseMessage() {
  const bool canContinue = exception_->CanContinue();
  const int focused = exception_->FocusedBtn();
  int action = -1;
  if (focused == kBtnContinue) action = kBtnContinue;
  else if (focused == kBtnRestart) action = kBtnRestart;
  else if (focused == kBtnClose) action = kBtnClose;
  else if (Shown(kBtnContinue) && canContinue) action = kBtnContinue;
  else if (Shown(kBtnClose)) action = kBtnClose;
  else if (Shown(kBtnRestart)) action = kBtnRestart;
  // Without continue, close or restart, the close message closes the application: a box
  // that could not be left at all would hang the reporting thread for good.
  else action = kBtnClose;
  StopCountdown();
  if (action == kBtnContinue && !canContinue) action = kBtnClose;
  DoAction(action);
}

// Paints face, edge, countdown bar, caption and focus frame, in that order, so that the caption
// lies over the bar.
void TExceptionBox::DrawButton(const DRAWITEMSTRUCT& di) {
  HDC dc = di.hDC;
  RECT r = di.rcItem;
  const bool disabled = (di.itemState & ODS_DISABLED) != 0;
  const bool pressed = (di.itemState & ODS_SELECTED) != 0;
  if (di.hwndItem == animButton_) {
    FillRect(dc, &r, ZBrush(CreateSolidBrush(animFace_)).get());
  } else {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  }
  DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  if (di.hwndItem == countdownBtn_ && countdownStart_ && lastCountdownWidth_ > 0) {
    const int from = ugly_ ? 5 : 0;
    // A strip 3 pixels high near the lower edge. Its right end is the width OnTimer computed,
    // limited to the button.
    RECT bar{from, r.bottom - 5, lastCountdownWidth_, r.bottom - 2};
    if (bar.right > r.right) bar.right = r.right;
    FillRect(dc, &bar, ZBrush(CreateSolidBrush(kCountdownColour)).get());
  }
  char text[256] = {};
  GetWindowTextA(di.hwndItem, text, sizeof(text));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, fonts_[0]);
  RECT tr = r;
  if (pressed) OffsetRect(&tr, 1, 1);
  // Disabled text is drawn twice: highlight colour one pixel lower right, then grey on top, which
  // gives the engraved look.
  if (disabled) {
    OffsetRect(&tr, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    OffsetRect(&tr, -1, -1);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  }
  DrawTextA(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old);
  if ((di.itemState & ODS_FOCUS) && !disabled) {
    RECT f = r;
    InflateRect(&f, -4, -4);
    DrawFocusRect(dc, &f);
  }
}

// The bitmap is selected through a guard declared after the DC, so it is deselected before the DC
// goes.
void TExceptionBox::DrawIcon(const DRAWITEMSTRUCT& di) {
  if (!iconBitmap_) return;
  const ZMemoryDC memDC(CreateCompatibleDC(di.hDC));
  if (!memDC) return;
  HDC mem = memDC.get();
  const ZSelectObject selected(mem, iconBitmap_);
  BITMAP bm{};
  GetObjectA(iconBitmap_, sizeof(bm), &bm);
  // Pixels with alpha 0 show the face.
  FillRect(di.hDC, &di.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Blending with per-pixel alpha needs a 32-bit bitmap. When it fails, the picture is copied as
  // it is.
  if (!GdiAlphaBlend(di.hDC, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, bf))
    BitBlt(di.hDC, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
}

// Handles the messages of the box window. What it breaks out of goes on to the default procedure.
LRESULT TExceptionBox::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (!closing_) OnCloseMessage();
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      const int code = HIWORD(wp);
      if (id >= kButtonIdBase && id < kButtonIdBase + kBoxButtons) {
        const int b = id - kButtonIdBase;
        if (code == BN_CLICKED) {
          // Posted clicks from the countdown or Enter may arrive after the button was removed or
          // disabled, so it is checked again here.
          if (buttons_[b] && IsWindowEnabled(buttons_[b])) OnCommand(b);
          return 0;
        }
        if (code == BN_SETFOCUS) {
          // The focus going over to another button stops the countdown; the box's own
          // first focus, and the focus coming back to the same button, do not.
          if (buttons_[b] != lastFocus_) StopCountdown();
          lastFocus_ = buttons_[b];
          return 0;
        }
      }
      break;
    }
    case WM_TIMER:
      if (wp == kCountdownTimer) {
        OnTimer();
        return 0;
      }
      break;
    case WM_NULL:
      // An agreed signal to leave the box without running any action; the result is -1.
      if (wp == 777 && lp == 777) {
        CloseBox(-1);
        return 0;
      }
      break;
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(lp);
      if (nm && nm->hwndFrom == tab_ && nm->code == UINT(TCN_SELCHANGE)) {
        FillPage();
        return 0;
      }
      break;
    }
    case kBoxReportChanged:
      if (wp == 1357 && lp == 2468) {
        BuildTabs();
        return 0;
      }
      break;
    // Sent for the buttons and the icon. Rows of the report list are drawn through TabProc,
    // because the list is a child of the tab control.
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (di && di->hwndItem == iconCtl_) DrawIcon(*di);
      else if (di) DrawButton(*di);
      return TRUE;
    }
    case WM_ACTIVATE:
      // Returning here keeps the default handling from giving the focus to the window itself,
      // where the keys for the buttons would be lost.
      if (LOWORD(wp) != WA_INACTIVE && lastFocus_ && IsWindow(lastFocus_)) {
        SetFocus(lastFocus_);
        return 0;
      }
      break;
    case WM_SIZE:
      // Keeps the buttons centred at the bottom and gives the rest to the tab, whose top stays
      // where Layout put it. Without a tab the size is fixed and Layout's places hold.
      if (tab_ && !closing_) {
        RECT c;
        GetClientRect(wnd_, &c);
        RECT tr;
        GetWindowRect(tab_, &tr);
        MapWindowPoints(nullptr, wnd_, reinterpret_cast<POINT*>(&tr), 2);
        int row = 0;
        // The widths are read back from the windows, since Layout does not store them. Every
        // button adds a gap, so one is taken off after the loop.
        for (HWND b : buttons_)
          if (b) {
            RECT br;
            GetWindowRect(b, &br);
            row += br.right - br.left + kButtonGap;
          }
        row -= kButtonGap;
        const int by = c.bottom - kMargin - buttonHeight_;
        int bx = (c.right - row) / 2;
        for (HWND b : buttons_)
          if (b) {
            RECT br;
            GetWindowRect(b, &br);
            MoveWindow(b, bx, by, br.right - br.left, buttonHeight_, TRUE);
            bx += br.right - br.left + kButtonGap;
          }
        MoveWindow(tab_, kMargin, tr.top, c.right - 2 * kMargin, by - 8 - tr.top, TRUE);
        PlacePage();
      }
      break;
    case WM_GETMINMAXINFO:
      if (tab_) {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        mm->ptMinTrackSize.x = 400;
        mm->ptMinTrackSize.y = 300;
        return 0;
      }
      break;
    case WM_NCDESTROY:
      // Cuts the link to the box, so a late message finds no object. The cleared handles tell the
      // destructor that there is nothing left to destroy.
      SetWindowLongPtrA(wnd_, GWLP_USERDATA, 0);
      wnd_ = nullptr;
      tab_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcA(wnd_, msg, wp, lp);
}

// Stands in front of the tab control's own procedure, because the page is its child and sends its
// notifications and drawing requests there.
LRESULT TExceptionBox::TabProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // A read-only edit asks for its colours as a static control and would be grey. The brush
    // returned must stay alive, so the box owns it.
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lp) == page_) {
        SetBkColor(HDC(wp), RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(white_);
      }
      break;
    case WM_NOTIFYFORMAT:
      if (page_ && reinterpret_cast<HWND>(wp) == page_) return NFR_ANSI;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      const auto* nm = reinterpret_cast<const NMHDR*>(lp);
      if (nm && PageNotify(*nm, result)) return result;
      break;
    }
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      // Tested by type and not by window: the list sends this while it is being created, before
      // page_ is set.
      if (mi && mi->CtlType == ODT_LISTVIEW) {
        TEXTMETRICA tm{};
        {
          const ZWindowDC dc(wnd);
          const ZSelectObject font(dc.get(), fonts_[2]);
          GetTextMetricsA(dc.get(), &tm);
        }
        // The height comes from the fixed-width font whatever font the page uses, plus 4 pixels,
        // but is at least 16.
        mi->itemHeight = UINT(std::max<LONG>(tm.tmHeight + 4, 16));
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (di && di->CtlType == ODT_LISTVIEW && di->hwndItem == page_) {
        DrawRow(*di);
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return CallWindowProcA(prevTabProc_, wnd, msg, wp, lp);
}

// An exception must not pass through the system code that calls this, so it ends here and the
// message gets the default handling.
LRESULT CALLBACK BoxWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    auto* box = reinterpret_cast<TExceptionBox*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (box) return box->WindowProc(msg, wp, lp);
  } catch (...) {
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

// Same guard against exceptions as BoxWndProc.
LRESULT CALLBACK TabWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    auto* box = reinterpret_cast<TExceptionBox*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (box) return box->TabProc(wnd, msg, wp, lp);
  } catch (...) {
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

}  // namespace

namespace {

// Carries the wanted class name into the enumeration and the window found back out.
struct ToolsWindowSearch {
  std::string className;
  HWND found = nullptr;
};

// Returning FALSE ends the enumeration at the first match. The comparison ignores case, as window
// class names do.
BOOL CALLBACK FindToolsWindow(HWND window, LPARAM param) {
  try {
    auto* search = reinterpret_cast<ToolsWindowSearch*>(param);
    char name[256];
    const int n = GetClassNameA(window, name, sizeof name);
    if (n > 0 && lstrcmpiA(name, search->className.c_str()) == 0) {
      search->found = window;
      return FALSE;
    }
  } catch (...) {
  }
  return TRUE;
}

}  // namespace

// Hands a source position to the helper window that belongs to the running development
// environment. Does nothing when either is not there.
void JumpToIde(const std::string& text) {
  HWND ide = FindWindowA("TAppBuilder", nullptr);
  if (!ide) return;
  DWORD ideProcess = 0;
  GetWindowThreadProcessId(ide, &ideProcess);
  ToolsWindowSearch search;
  // The name is formed with the environment's process id, so the window found belongs to that very
  // process.
  search.className = ProcessObjectName("zelToolsMsgHandlerWindow", ideProcess);
  EnumWindows(FindToolsWindow, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return;
  const UINT message = RegisterWindowMessageA("zelExceptIdeJumpCommand");
  DWORD_PTR answer = 0;
  // The message carries our process id and an address in our memory, so the receiver has to read
  // the text before it answers: the pointer is good for the duration of this call. A receiver that
  // hangs costs at most about a second.
  SendMessageTimeoutA(search.found, message, GetCurrentProcessId(), reinterpret_cast<LPARAM>(text.c_str()),
                      SMTO_ABORTIFHUNG, 1000, &answer);
}

// Replaces the whole set. To change one routine, take the current set, alter it and pass it back.
void SetExceptionBoxRoutines(const ExceptionBoxRoutines& routines) { g_routines = routines; }
const ExceptionBoxRoutines& GetExceptionBoxRoutines() { return g_routines; }

// Kind 0 is the full box, 2 the small one with a details button, any other the small one without
// it. Returns the action that ended the box, or -1.
int ShowExceptionBox(IZEException* exception, int kind, bool beep) {
  if (!exception) return -1;
  bool reopen = false;
  int choice = -1;
  {
    // The inner scope ends the box before the class is unregistered and before a second box is
    // opened.
    TExceptionBox box(exception, kind != 0, kind == 2, beep);
    HWND wnd = box.Handle();
    MSG msg;
    while (wnd && IsWindow(wnd)) {
      // Without a window filter, so that all windows of this thread stay served. A quit message or
      // an error leaves the loop.
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) break;
      if (msg.message == WM_KEYDOWN) {
        // Esc is rewritten into a close message for the box, whichever control has the focus, and
        // is dispatched a few lines below.
        if (msg.wParam == VK_ESCAPE) {
          msg.hwnd = wnd;
          msg.message = WM_CLOSE;
          msg.wParam = 0;
          msg.lParam = 0;
        } else if (msg.wParam == VK_F1) {
          if (GetExceptionBoxRoutines().fireHandlers) GetExceptionBoxRoutines().fireHandlers(exception, wnd, kActHelp);
          continue;
        } else if (msg.wParam == 'C' && (GetKeyState(VK_CONTROL) & 0x8000)) {
          msg.wParam = 0;
          // Copies the original message, without the line breaks BreakSentences puts in for
          // display.
          CopyTextToClipboard(exception->ExceptMessage());
          continue;
        } else if (msg.wParam == VK_TAB || (msg.wParam >= VK_LEFT && msg.wParam <= VK_DOWN)) {
          box.FocusMovedByUser();
        } else if (msg.wParam == VK_RETURN && box.IsBoxButton(msg.hwnd)) {
          if (IsWindowEnabled(msg.hwnd))
            PostMessageA(wnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(msg.hwnd), BN_CLICKED), LPARAM(msg.hwnd));
          continue;
        }
      }
      if (msg.message == WM_CLOSE && msg.hwnd == wnd) {
        DispatchMessageA(&msg);
        continue;
      }
      // Messages for the tab control itself go around the dialog keyboard handling.
      if (msg.hwnd == box.TabControl() || !IsDialogMessageA(wnd, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    // Read while the box still exists; both values are gone after the scope.
    reopen = (kind == 0 || kind == 2) && box.ShowAgain();
    choice = box.Choice();
  }
  // No class of ours stays behind when the module unloads (fails while other boxes live).
  UnregisterClassA(kBoxClass, CodeInstance());
  // The second box shows the report at once and has the automatic choices switched off, because
  // the user is reading now. With the report shown, the constructor hides the show button, so the
  // second box offers no further reopening.
  if (reopen) {
    exception->SetAutoShowBugRep(true);
    exception->SetAutoContinue(false);
    exception->SetAutoRestart(0);
    exception->SetAutoClose(0);
    return ShowExceptionBox(exception, 0, false);
  }
  return choice;
}

// Prints the message and, when the report is shown or could be asked for in a window, the full
// report after it, since a console has no button to ask with.
void WriteConsoleReport(IZEException* e, HANDLE out) {
  const std::string shortText = e->ExceptMessage();
  const bool frozen = e->ExceptType() == kExceptTypeFrozen;
  std::string text = Expanded(e->GetSettingRawText(frozen ? "FrozenMsg" : "ExceptMsg"), shortText);
  WriteAll(out, text + "\r\n");
  if (e->AutoShowBugRep() || e->ShowBtnVis()) {
    e->SetPlWaitBox(false);
    WriteAll(out, "\r\n" + e->GetBugReport(true) + "\r\n");
  }
}

// Builds a page like the box: message, a button back, and the report in a text area. The message
// is taken from the report text, so both agree.
std::string BugReportToHtml(const std::string& report, IZEException* e) {
  // The message of the report's own "exception message" line.
  std::string message;
  const size_t at = report.find("\r\nexception message ");
  if (at != std::string::npos) {
    // The search starts behind the match's own CR LF, which would otherwise be found as the end of
    // the line.
    size_t end = report.find("\r\n", at + 10);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at + 2, end - at - 2);
    // The first colon separates name and value, so "exception message : Error: x" gives "Error: x"
    // with its own colon kept.
    const size_t colon = line.find(':');
    message = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    const size_t b = message.find_first_not_of(" \t");
    const size_t l = message.find_last_not_of(" \t");
    message = b == std::string::npos ? std::string() : message.substr(b, l - b + 1);
  }
  std::string raw = e->GetSettingRawText("ExceptMsg");
  std::string body;
  size_t from = 0;
  // Splits at the "%LF%" marks first and escapes each piece after its placeholders are filled in.
  // So the inserted message is escaped too, while the breaks added in between stay markup:
  // "A%LF%B" becomes two lines.
  while (true) {
    const size_t lf = raw.find("%LF%", from);
    std::string piece = raw.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
    ExpandPlaceholders(ReporterHome(), piece, &message, nullptr);
    body += HtmlEscape(piece);
    if (lf == std::string::npos) break;
    body += "<br>\r\n";
    // 4 is the length of "%LF%".
    from = lf + 4;
  }
  std::string title = e->GetSettingRawText("TitleBar");
  ExpandPlaceholders(ReporterHome(), title, &message, nullptr);
  const bool autoShow = e->AutoShowBugRep();
  std::vector<std::string> rows;
  rows.push_back("<html><head><title>" + HtmlEscape(title) + "</title></head><body>");
  rows.push_back("<table border=\"0\" width=\"100%\" height=\"100%\">");
  rows.push_back("<tr><td colspan=4 style=\"height:2pt;\"></td></tr>");
  rows.push_back("<tr><td colspan=4 valign=\"top\">"
                 "<p style=\"font-family:Tahoma,'MS Sans Serif';font-size:13pt;margin-left:4px;\">" +
                 body + "</p></td></tr>");
  rows.push_back("<tr><td colspan=4 style=\"height:8pt;\"></td></tr>");
  rows.push_back("<tr><td><button onClick=\"history.back();\" style=\"height:19.5pt;\">&nbsp;" +
                 HtmlEscape(e->ContinueBtnVis() ? e->ContinueBtnTxt() : std::string("continue application")) +
                 "&nbsp;</button></td>");
  rows.push_back("<td><p>&nbsp;&nbsp;</p></td>");
  std::string show = "&nbsp;";
  // The button exists when the report starts hidden and may be shown; a script makes the text area
  // visible and hides the button.
  if (!autoShow && e->ShowBtnVis())
    show = "<button onClick=\"document.getElementById('bugReport').style.visibility='visible';"
           "this.style.visibility='hidden';\" style=\"height:19.5pt;\">&nbsp;" +
           HtmlEscape(e->ShowBtnTxt()) + "&nbsp;</button>";
  rows.push_back("<td>" + show + "</td>");
  rows.push_back("<td width=\"100%\"></td></tr>");
  rows.push_back("<tr><td colspan=4 height=\"100%\">");
  rows.push_back(std::string("<textarea readonly id=\"bugReport\" cols=\"80\" rows=\"20\" style=\"width:100%;height:100%;") +
                 (autoShow ? "" : "visibility:hidden;") + "\">" + HtmlEscape(report));
  rows.push_back("</textarea></td></tr></table></body></html>");
  std::string page;
  // CR LF between the rows, none after the last.
  for (size_t i = 0; i < rows.size(); ++i) page += (i ? "\r\n" : "") + rows[i];
  return page;
}

// Console programs get text or, when the routine says so, an HTML answer with its content header,
// and no window. Others go by the show setting; a value outside 0 to 3 shows nothing.
void ShowBugReport(IZEException* e) {
  if (!e) return;
  if (IsConsoleProgram()) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (g_routines.htmlConsole && g_routines.htmlConsole()) {
      WriteAll(out, "Content-Type: text/html\r\n\r\n" + BugReportToHtml(e->GetBugReport(true), e) + "\r\n");
    } else {
      WriteConsoleReport(e, out);
    }
    return;
  }
  switch (e->ShowSetting()) {
    case 0:
      ShowExceptionBox(e, 0, true);
      break;
    case 1:
      // Without an assistant routine, or when the named assistant can't be built, the full box
      // takes its place, so the error does not go unseen.
      if (!g_routines.runAssistant || !g_routines.runAssistant(e, e->Assistant())) ShowExceptionBox(e, 0, true);
      break;
    case 2:
      ShowExceptionBox(e, 2, true);
      break;
    case 3:
      ShowExceptionBox(e, 3, true);
      break;
    default:
      break;
  }
}

}  // namespace zel
