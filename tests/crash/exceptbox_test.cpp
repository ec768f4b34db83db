// The exception box under a real display: sizes, buttons, countdown, keys sent with
// SendInput, the details view, the actions' routines; the console text and the HTML page.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "exceptBoxRun.h"
#include "testSupport.h"
#include "zelExceptBox.h"
#include "zelExceptObj.h"
#include "zelExceptPages.h"
#include "zelHandlers.h"
#include "zelNVBitmap.h"
#include "zelStackTrace.h"
#include "zelThreads.h"

using namespace zel;

namespace {

using boxtest::BoxRun;

ExceptInfoPtr Info(const std::string& message) {
  auto info = std::make_shared<ExceptInfo>();
  info->object = info.get();
  info->classChain = {"EBoxTest", "Exception"};
  info->message = message;
  return info;
}

ZRef<IZEException> MakeException(const std::string& message = "the test failed", uint8_t type = 0,
                                 bool canContinue = true) {
  ZRef<IZEException> e = NewException(type, Info(message), 0, canContinue, GetCurrentThreadId(), 0, 0, nullptr,
                                      GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
  e->SetBugReport("date/time : 2026-12-12\r\nexception message : " + message + "\r\n\r\nmain thread:\r\n.");
  e->SetPlWaitBox(false);
  e->SetAutoDelay(0);
  return e;
}

// Counters of the routines the box calls.
std::atomic<int> g_beeps{0}, g_help{0}, g_saves{0};
std::atomic<HWND> g_freezeBox{nullptr};

struct Routines {
  Routines() {
    g_beeps = g_help = g_saves = 0;
    ExceptionBoxRoutines r;
    r.beep = [](UINT) { ++g_beeps; };
    r.fireHandlers = [](IZEException*, HWND, int action) {
      if (action == kActHelp) ++g_help;
      return false;
    };
    r.saveBugReportFile = [](IZEException*, const std::string&, HWND) {
      ++g_saves;
      return true;
    };
    r.notifyFreezeWatcher = [](HWND box) { g_freezeBox = box; };
    SetExceptionBoxRoutines(r);
  }
  ~Routines() { SetExceptionBoxRoutines(ExceptionBoxRoutines()); }
};

std::vector<HWND> Buttons(HWND box) {
  std::vector<HWND> list;
  for (int id = 1000; id < 1007; ++id)
    if (HWND b = GetDlgItem(box, id)) list.push_back(b);
  return list;
}

std::string Text(HWND w) {
  char buf[256] = {};
  GetWindowTextA(w, buf, sizeof(buf));
  return buf;
}

int CaptionWidth(const std::string& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT f = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ old = SelectObject(dc, f);
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);  // "&" marks the access key
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
  return r.right - r.left;
}

void Keys(std::initializer_list<WORD> down) {
  testsupport::PressKeys(down);
}

// The box as it looks, kept as a test artifact.
void Screenshot(HWND box, const char* name) { testsupport::KeepWindowPicture(box, name); }

class Box : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThreadId(GetCurrentThreadId()); }
  Routines routines_;
};

TEST_F(Box, SizesButtonsAndHeights) {
  struct Case {
    const char* name;
    int kind;
    bool details, ugly, canContinue;
    int height;
  } cases[] = {
      {"full", 0, false, false, true, 22},
      {"full-ugly", 0, false, true, false, 26},
      {"small-2", 2, false, false, true, 23},
      {"small-3", 3, false, false, true, 23},
      {"details", 0, true, false, true, 22},
  };
  int fullWidth = 0, fullHeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZRef<IZEException> e = MakeException("the test failed", 0, c.canContinue);
    e->SetUglyBtns(c.ugly);
    e->SetAutoShowBugRep(c.details);
    std::vector<std::string> want;
    if (c.kind == 2) want.push_back(e->DetailsBtnTxt());
    if (c.kind != 0) want.push_back(e->OkBtnTxt());
    if (c.kind == 0) {
      if (e->SendBtnVis()) want.push_back(e->SendBtnTxt());
      if (e->SaveBtnVis()) want.push_back(e->SaveBtnTxt());
      if (e->PrintBtnVis()) want.push_back(e->PrintBtnTxt());
      if (e->ShowBtnVis() && !c.details) want.push_back(e->ShowBtnTxt());
      if (e->ContinueBtnVis()) want.push_back(e->ContinueBtnTxt());
      if (e->RestartBtnVis()) want.push_back(e->RestartBtnTxt());
      if (e->CloseBtnVis()) want.push_back(e->CloseBtnTxt());
    }
    BoxRun run(e.get(), c.kind);
    HWND box = run.Window();
    ASSERT_NE(box, nullptr) << "needs a display: run under Xvfb";
    ASSERT_TRUE(testsupport::WaitSettled(box));
    Screenshot(box, c.name);
    const std::vector<HWND> buttons = Buttons(box);
    ASSERT_EQ(buttons.size(), want.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
      RECT r;
      GetWindowRect(buttons[i], &r);
      EXPECT_EQ(Text(buttons[i]), want[i]);
      EXPECT_EQ(r.right - r.left, CaptionWidth(want[i]) + 39) << want[i];
      EXPECT_EQ(r.bottom - r.top, c.height) << want[i];
      const bool isContinue = GetDlgCtrlID(buttons[i]) == 1004;
      EXPECT_EQ(IsWindowEnabled(buttons[i]) != FALSE, !isContinue || c.canContinue) << want[i];
    }
    RECT wr;
    GetWindowRect(box, &wr);
    if (std::string(c.name) == "full") {
      fullWidth = wr.right - wr.left;
      fullHeight = wr.bottom - wr.top;
    }
    HWND tab = FindWindowExA(box, nullptr, WC_TABCONTROLA, nullptr);
    EXPECT_EQ(tab != nullptr, c.details);
    if (c.details) {
      const int cap = GetSystemMetrics(SM_CYCAPTION);
      EXPECT_EQ(wr.right - wr.left, std::min(std::max(fullWidth, 664), GetSystemMetrics(SM_CXSCREEN) - 5 * cap));
      // The full box without the show button is as tall as with it.
      EXPECT_EQ(wr.bottom - wr.top, std::min(fullHeight + 474, GetSystemMetrics(SM_CYSCREEN) - 5 * cap));
      ASSERT_NE(tab, nullptr);
      char title[64];
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = title;
      item.cchTextMax = sizeof(title);
      ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMA, 0, LPARAM(&item)));
      EXPECT_STREQ(title, "general");
      EXPECT_GE(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 1);
    }
    PostMessageA(box, WM_NULL, 777, 777);
    ASSERT_TRUE(run.Wait(5000));
  }
}

TEST_F(Box, TabTitlesFollowTheSections) {
  ZRef<IZEException> e = MakeException();
  e->SetAutoShowBugRep(true);
  ZRef<IZEFields> sections = e->BugReportSections();
  std::vector<std::string> want{"general"};
  int threads = 0;
  std::vector<std::string> others;
  for (int i = 0; i < sections->Count(); ++i) {
    const std::string t = sections->Name(i);
    if (t.find("thread") != std::string::npos) ++threads;
    else others.push_back(t == "cpu registers" ? "cpu regs" : t == "disassembling" ? "disasm" : t);
  }
  if (threads) want.push_back(threads > 1 ? "call stacks" : "call stack");
  for (auto& o : others) want.push_back(o);
  BoxRun run(e.get(), 0);
  HWND box = run.Window();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(testsupport::WaitSettled(box));
  Screenshot(box, "details");
  HWND tab = FindWindowExA(box, nullptr, WC_TABCONTROLA, nullptr);
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(int(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0)), int(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    char title[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = sizeof(title);
    SendMessageA(tab, TCM_GETITEMA, WPARAM(i), LPARAM(&item));
    EXPECT_EQ(std::string(title), want[i]);
  }
  PostMessageA(box, WM_NULL, 777, 777);
  ASSERT_TRUE(run.Wait(5000));
}

TEST_F(Box, EscapeTakesTheFocusedChoiceElseContinue) {
  struct Case {
    const char* what;
    bool canContinue, closeVis, restartVis;
    int autoClose;
    int want;
  } cases[] = {
      {"continue possible", true, true, true, 0, kActContinue},
      {"cannot continue: close", false, true, true, 0, kActClose},
      {"cannot continue, no close: restart", false, false, true, 0, kActRestart},
      {"nothing to leave by: close", false, false, false, 0, kActClose},
      {"close focused by AutoClose", true, true, true, 1, kActClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRef<IZEException> e = MakeException("the test failed", 0, c.canContinue);
    e->SetCloseBtnVis(c.closeVis);
    e->SetRestartBtnVis(c.restartVis);
    e->SetAutoClose(c.autoClose);
    BoxRun run(e.get(), 0);
    HWND box = run.InFront();
    ASSERT_NE(box, nullptr);
    Keys({VK_ESCAPE});
    ASSERT_TRUE(run.Wait(5000)) << "Esc did not close";
    EXPECT_EQ(run.Choice(), c.want);
  }
}

// The window that has the keyboard focus on the box's thread.
HWND FocusOf(const BoxRun& run) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(run.ThreadId(), &info) ? info.hwndFocus : nullptr;
}

// Waits until the control of that id has the focus on the box's thread; its id, or the id
// of the control that has it at the limit (0 for none).
int FocusedId(const BoxRun& run, HWND box, int id) {
  testsupport::WaitUntil([&] { return FocusOf(run) == GetDlgItem(box, id); });
  HWND f = FocusOf(run);
  return f ? GetDlgCtrlID(f) : 0;
}

constexpr int kLeave = -100;  // the exception's focused button is not set by the case

TEST_F(Box, FocusedButtonTakesTheFocusAndLeadsEscape) {
  // The button the exception names (its settings', a handler's value) has the focus when it
  // is continue, restart or close, shown and enabled, else continue, else the first one; an
  // automatic choice that is due names its own button, and the exception keeps that. Esc
  // takes the named choice.
  struct Case {
    const char* what;
    int focused;  // set on the exception before the box (as a handler does)
    bool canContinue, closeVis;
    int autoClose, autoRestart;
    bool autoContinue;
    int wantFocusId, wantFocused, wantAction;
  } cases[] = {
      {"default: continue", kLeave, true, true, 0, 0, false, 1004, 0, kActContinue},
      {"send named: continue", kBtnSend, true, true, 0, 0, false, 1004, kBtnSend, kActContinue},
      {"close named", kBtnClose, true, true, 0, 0, false, 1006, kBtnClose, kActClose},
      {"restart named", kBtnRestart, true, true, 0, 0, false, 1005, kBtnRestart, kActRestart},
      {"close named but hidden", kBtnClose, true, false, 0, 0, false, 1004, kBtnClose, kActClose},
      {"continue named but disabled", kBtnContinue, false, true, 0, 0, false, 1000, kBtnContinue, kActClose},
      {"print named but hidden", kBtnPrint, true, true, 0, 0, false, 1004, kBtnPrint, kActContinue},
      {"out of range", 9, true, true, 0, 0, false, 1004, 9, kActContinue},
      {"negative", -1, true, true, 0, 0, false, 1004, -1, kActContinue},
      {"AutoClose due", kBtnContinue, true, true, 1, 0, false, 1006, kBtnClose, kActClose},
      {"AutoClose due, close hidden: AutoRestart", kBtnSend, true, false, 1, 1, false, 1005, kBtnRestart,
       kActRestart},
      {"AutoContinue", kBtnClose, true, true, 0, 0, true, 1004, kBtnContinue, kActContinue},
      {"AutoContinue, cannot continue: the name stands", kBtnRestart, false, true, 0, 0, true, 1005,
       kBtnRestart, kActRestart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRef<IZEException> e = MakeException("the test failed", 0, c.canContinue);
    if (c.focused != kLeave) e->SetFocusedBtn(c.focused);
    e->SetCloseBtnVis(c.closeVis);
    e->SetAutoClose(c.autoClose);
    e->SetAutoRestart(c.autoRestart);
    e->SetAutoContinue(c.autoContinue);
    BoxRun run(e.get(), 0);
    HWND box = run.InFront();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(FocusedId(run, box, c.wantFocusId), c.wantFocusId);
    EXPECT_EQ(e->FocusedBtn(), c.wantFocused);
    Keys({VK_ESCAPE});
    ASSERT_TRUE(run.Wait(5000)) << "Esc did not close";
    EXPECT_EQ(run.Choice(), c.wantAction);
    EXPECT_EQ(e->FocusedBtn(), c.wantFocused);
  }
}

// Clicks the button of the box with the mouse (SetCursorPos and SendInput).
void ClickButton(HWND button) {
  RECT r;
  GetWindowRect(button, &r);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  const int w = GetSystemMetrics(SM_CXSCREEN) - 1, h = GetSystemMetrics(SM_CYSCREEN) - 1;
  INPUT in[3] = {};
  const DWORD flags[3] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    in[i].type = INPUT_MOUSE;
    in[i].mi.dx = LONG(p.x * 65535 / w);
    in[i].mi.dy = LONG(p.y * 65535 / h);
    in[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  testsupport::SendInputTaken(in, 3, 5000, &p);
}

TEST_F(Box, DetailsKeepsTheFocusedButtonForEscape) {
  // The small box names the button; the full box that "Details" opens keeps that name for
  // its focus and for Esc, though its automatic choices are off.
  struct Case {
    const char* what;
    int focused;
    int autoClose, autoRestart;
    bool autoContinue;
    int wantFocusId, wantAction;
  } cases[] = {
      {"AutoClose due", kLeave, 1, 0, false, 1006, kActClose},
      {"AutoRestart due", kLeave, 0, 1, false, 1005, kActRestart},
      {"close named", kBtnClose, 0, 0, false, 1006, kActClose},
      {"AutoContinue", kBtnClose, 0, 0, true, 1004, kActContinue},
      {"nothing named", kLeave, 0, 0, false, 1004, kActContinue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRef<IZEException> e = MakeException();
    if (c.focused != kLeave) e->SetFocusedBtn(c.focused);
    e->SetAutoClose(c.autoClose);
    e->SetAutoRestart(c.autoRestart);
    e->SetAutoContinue(c.autoContinue);
    BoxRun run(e.get(), 2);
    HWND small = run.InFront();
    ASSERT_NE(small, nullptr);
    HWND details = GetDlgItem(small, 1003);
    ASSERT_NE(details, nullptr);
    ClickButton(details);
    HWND full = run.After(small);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(FindWindowExA(full, nullptr, WC_TABCONTROLA, nullptr), nullptr);
    ASSERT_TRUE(testsupport::WaitInFront(full));
    EXPECT_EQ(FocusedId(run, full, c.wantFocusId), c.wantFocusId);
    Keys({VK_ESCAPE});
    ASSERT_TRUE(run.Wait(5000)) << "Esc did not close";
    EXPECT_EQ(run.Choice(), c.wantAction);
  }
}

TEST_F(Box, CtrlCCopiesTheShortTextAndF1AsksForHelp) {
  ZRef<IZEException> e = MakeException("copy me, please");
  BoxRun run(e.get(), 0);
  HWND box = run.InFront();
  ASSERT_NE(box, nullptr);
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  Keys({VK_CONTROL, 'C'});
  Keys({VK_F1});
  // The keys come in order: once help was asked for, the copy is done too.
  EXPECT_TRUE(testsupport::WaitUntil([] { return g_help > 0; }));
  testsupport::WaitSettled(box);
  EXPECT_FALSE(run.Done()) << "Ctrl+C or F1 reached a button";
  std::string clip;
  if (OpenClipboard(nullptr)) {
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
      clip = static_cast<const char*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
  }
  EXPECT_EQ(clip, e->ExceptMessage());
  EXPECT_EQ(g_help.load(), 1);
  PostMessageA(box, WM_NULL, 777, 777);
  ASSERT_TRUE(run.Wait(5000));
  EXPECT_EQ(run.Choice(), -1);
}

// Right end of the countdown bar inside the button (0 when none is drawn).
int BarEnd(HWND button) {
  RECT r;
  GetWindowRect(button, &r);
  HDC screen = GetDC(nullptr);
  int end = 0;
  for (int x = 0; x < r.right - r.left; ++x)
    if (GetPixel(screen, r.left + x, r.bottom - 4) == RGB(0x33, 0x99, 0xFF)) end = x + 1;
  ReleaseDC(nullptr, screen);
  return end;
}

TEST_F(Box, CountdownBarPressesTheButton) {
  // Half-way through a 2-second countdown the bar is where the formula puts it.
  {
    ZRef<IZEException> e = MakeException();
    e->SetAutoContinue(true);
    e->SetAutoDelay(2);
    const DWORD before = GetTickCount();
    BoxRun run(e.get(), 0);
    HWND box = run.Window();
    ASSERT_NE(box, nullptr);
    HWND cont = GetDlgItem(box, 1004);
    RECT r;
    GetClientRect(cont, &r);
    const int64_t W = r.right;
    auto bar = [&](int64_t t) { return int((t * W + 2 * 500) / 2000); };
    // Half-way through: the time that passes is what the bar shows.
    while (int(GetTickCount() - before) < 1000) Sleep(10);
    // The countdown started after `before`; a probe runs between t0 and t1. A busy display
    // may paint the bar late, never early: the bar never runs ahead of the formula, and some
    // probe before the end finds it within 400 ms of it.
    int end = 0;
    bool onTime = false;
    testsupport::WaitUntil(
        [&] {
          const DWORD t0 = GetTickCount();
          end = BarEnd(cont);
          const DWORD t1 = GetTickCount();
          EXPECT_LE(end, bar(int64_t(t1 - before)) + 1);
          onTime = end > 0 && end >= bar(int64_t(t0 - before) - 400) - 1;
          return onTime;
        },
        1800 - std::min<DWORD>(GetTickCount() - before, 1800), testsupport::Messages::Pump, 50);
    Screenshot(box, "countdown");
    EXPECT_TRUE(onTime) << "the bar ended at " << end << " of " << W;
    ASSERT_TRUE(run.Wait(4000)) << "the countdown did not press continue";
    EXPECT_EQ(run.Choice(), kActContinue);
  }
  // AutoDelay 1 presses within a second or so; AutoDelay 0 never; Tab stops it.
  struct Case {
    const char* what;
    int delay;
    bool tab;
    bool pressed;
  } cases[] = {{"delay 1", 1, false, true}, {"delay 0", 0, false, false}, {"Tab", 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRef<IZEException> e = MakeException();
    e->SetAutoContinue(true);
    e->SetAutoDelay(c.delay);
    BoxRun run(e.get(), 0);
    HWND box = run.Window();
    ASSERT_NE(box, nullptr);
    if (c.tab) {
      // The key goes to the foreground: the box must be there before it is sent.
      ASSERT_TRUE(testsupport::WaitInFront(box));
      Keys({VK_TAB});
    }
    // Pressed after a second; closing the window takes the display a while.
    EXPECT_EQ(run.Wait(c.pressed ? 8000 : 2500), c.pressed);
    if (c.pressed) {
      EXPECT_EQ(run.Choice(), kActContinue);
    }
    if (!c.pressed) PostMessageA(box, WM_NULL, 777, 777);
    ASSERT_TRUE(run.Wait(5000));
  }
}

TEST_F(Box, FocusGoingToAnotherButtonStopsTheCountdown) {
  // The mouse pressed on a button, moved off it and let go: no click, but the focus went to
  // that button. Another button's focus stops the countdown (its bar goes); the counting
  // button's own goes on counting.
  struct Case {
    const char* what;
    int pressedId;
    bool stops;
  } cases[] = {{"close pressed", 1006, true}, {"send pressed", 1000, true}, {"continue pressed", 1004, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRef<IZEException> e = MakeException();
    e->SetAutoContinue(true);
    e->SetAutoDelay(30);
    BoxRun run(e.get(), 0);
    HWND box = run.InFront();
    ASSERT_NE(box, nullptr);
    HWND cont = GetDlgItem(box, 1004), pressed = GetDlgItem(box, c.pressedId);
    ASSERT_TRUE(cont && pressed);
    ASSERT_EQ(FocusedId(run, box, 1004), 1004);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return BarEnd(cont) > 0; }, 5000, testsupport::Messages::Pump, 50))
        << "no countdown";
    // Down on the button, off it to the message, up there.
    RECT r, m;
    GetWindowRect(pressed, &r);
    GetWindowRect(box, &m);
    const POINT on{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const POINT off{(r.left + r.right) / 2, r.top - 20};
    ASSERT_GT(off.y, m.top + GetSystemMetrics(SM_CYCAPTION));
    const int w = GetSystemMetrics(SM_CXSCREEN) - 1, h = GetSystemMetrics(SM_CYSCREEN) - 1;
    const POINT at[4] = {on, on, off, off};
    const DWORD flags[4] = {0, MOUSEEVENTF_LEFTDOWN, 0, MOUSEEVENTF_LEFTUP};
    INPUT in[4] = {};
    for (int i = 0; i < 4; ++i) {
      in[i].type = INPUT_MOUSE;
      in[i].mi.dx = LONG(at[i].x * 65535 / w);
      in[i].mi.dy = LONG(at[i].y * 65535 / h);
      in[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    ASSERT_TRUE(testsupport::SendInputTaken(in, 4, 5000, &on));
    EXPECT_EQ(FocusedId(run, box, c.pressedId), c.pressedId);
    if (c.stops) {
      EXPECT_TRUE(testsupport::WaitUntil([&] { return BarEnd(cont) == 0; }, 3000, testsupport::Messages::Pump, 50))
          << "the countdown went on";
    } else {
      const int end = BarEnd(cont);
      EXPECT_TRUE(testsupport::WaitUntil([&] { return BarEnd(cont) > end; }, 5000, testsupport::Messages::Pump, 50))
          << "the countdown stopped";
    }
    EXPECT_FALSE(run.Done()) << "the box closed";
    PostMessageA(box, WM_NULL, 777, 777);
    ASSERT_TRUE(run.Wait(5000));
    EXPECT_EQ(run.Choice(), -1);
  }
}

TEST_F(Box, DetailsReopensFullWithoutBeepOrCountdown) {
  ZRef<IZEException> e = MakeException();
  e->SetAutoContinue(true);
  e->SetAutoDelay(1);
  BoxRun run(e.get(), 2);
  HWND small = run.Window();
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(g_beeps.load(), 1);
  HWND details = GetDlgItem(small, 1003);
  ASSERT_NE(details, nullptr);
  PostMessageA(small, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), LPARAM(details));
  HWND full = run.After(small);
  ASSERT_NE(full, nullptr);
  EXPECT_NE(FindWindowExA(full, nullptr, WC_TABCONTROLA, nullptr), nullptr);
  EXPECT_EQ(g_beeps.load(), 1) << "the reopened box beeped";
  EXPECT_FALSE(run.Wait(1800)) << "the reopened box counted down";
  PostMessageA(full, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run.Wait(5000));
  EXPECT_EQ(run.Choice(), kActContinue);
}

TEST_F(Box, FreezeBoxClosesWhenTheMainThreadAnswers) {
  g_freezeBox = nullptr;
  ZRef<IZEException> e = MakeException("frozen", kExceptTypeFrozen);
  BoxRun run(e.get(), 0);
  HWND box = run.Window();
  ASSERT_NE(box, nullptr);
  // The watcher is told once the box is up.
  testsupport::WaitUntil([] { return g_freezeBox.load() != nullptr; });
  EXPECT_EQ(g_freezeBox.load(), box) << "the freeze watcher was not told";
  // The watcher's hidden window answers as the main thread runs again.
  PostMessageA(g_freezeBox, WM_NULL, 777, 777);
  ASSERT_TRUE(run.Wait(5000));
  EXPECT_EQ(run.Choice(), -1);
}

TEST_F(Box, SavingToAnAbsolutePathRemovesTheSaveButton) {
  struct Case {
    const char* file;
    bool kept;
  } cases[] = {{"C:\\reports\\bug.txt", false}, {"\\\\server\\bug.txt", false}, {"bug.txt", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ZRef<IZEException> e = MakeException();
    e->SetSaveBtnVis(true);
    e->SetBugRepFile(c.file);
    BoxRun run(e.get(), 0);
    HWND box = run.Window();
    ASSERT_NE(box, nullptr);
    HWND save = GetDlgItem(box, 1001);
    ASSERT_NE(save, nullptr);
    const int saves = g_saves;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), LPARAM(save));
    // Saved, and the box has done what it does after saving.
    testsupport::WaitUntil([&] { return g_saves != saves; });
    testsupport::WaitSettled(box);
    EXPECT_EQ(g_saves, saves + 1);
    EXPECT_EQ(GetDlgItem(box, 1001) != nullptr, c.kept);
    EXPECT_FALSE(run.Done());
    PostMessageA(box, WM_NULL, 777, 777);
    ASSERT_TRUE(run.Wait(5000));
  }
}

// ---------------------------------------------------------------------------------------
// Details pages: the sections as column lists.

// A thread's trace as the stack tracer writes it: three calls, newest first.
std::string TraceText() {
  std::vector<TTextItem> items(3);
  const char* procs[] = {"WinMain", "TForm1.Button1Click", "TForm1.Crash"};
  for (int i = 0; i < 3; ++i) {
    TTextItem& it = items[size_t(i)];
    it.addr = 0x401000 + uintptr_t(i) * 0x1234;
    it.procStart = it.addr - 0x10 * uintptr_t(i + 1);
    it.moduleName = i == 1 ? "vtxmod.dll" : "host.exe";
    it.unitName = "Unit1";
    it.line = 100 + i * 7;
    it.relLine = i + 1;
    it.procName = procs[i];
    it.anchored = true;
  }
  TTextRequest r;
  r.relAddrs = r.relLines = true;
  return StackTraceText(items, r);
}

// A box showing the report, with its sections replaced by the given ones.
ZRef<IZEException> PagesException(const std::vector<std::pair<std::string, std::string>>& sectionList) {
  ZRef<IZEException> e = MakeException();
  e->SetAutoShowBugRep(true);
  e->GetBugReport(true);  // the calculation of its own sections is over
  ZRef<IZEFields> sections = e->BugReportSections();
  while (sections->Count()) sections->Delete(0);
  for (const auto& s : sectionList) sections->Insert(sections->Count(), s.first, s.second);
  return e;
}

// Selects a tab as a click does; returns the page's list (null when it shows text).
HWND ShowPage(HWND box, int index) {
  HWND tab = FindWindowExA(box, nullptr, WC_TABCONTROLA, nullptr);
  if (!tab) return nullptr;
  SendMessageA(tab, TCM_SETCURSEL, WPARAM(index), 0);
  NMHDR nm{tab, UINT_PTR(GetDlgCtrlID(tab)), UINT(TCN_SELCHANGE)};
  SendMessageA(box, WM_NOTIFY, 0, LPARAM(&nm));
  HWND list = FindWindowExA(tab, nullptr, WC_LISTVIEWA, nullptr);
  if (list) UpdateWindow(list);
  return list;
}

struct ListColumn {
  std::string title;
  bool right;
};

std::vector<ListColumn> ListColumns(HWND list) {
  std::vector<ListColumn> cols;
  for (int i = 0;; ++i) {
    char buf[128] = {};
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_FMT;
    c.pszText = buf;
    c.cchTextMax = sizeof(buf);
    if (!SendMessageA(list, LVM_GETCOLUMNA, WPARAM(i), LPARAM(&c))) break;
    cols.push_back({buf, (c.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT});
  }
  return cols;
}

std::vector<std::string> ListRow(HWND list, int row, size_t columns) {
  std::vector<std::string> cells;
  for (size_t c = 0; c < columns; ++c) {
    char buf[512] = {};
    LVITEMA it{};
    it.iSubItem = int(c);
    it.pszText = buf;
    it.cchTextMax = sizeof(buf);
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&it));
    cells.push_back(buf);
  }
  return cells;
}

RECT RowRect(HWND list, int row) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageA(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
  return r;
}

// 0x00RRGGBB of a COLORREF, as pictures hold it.
uint32_t Rgb(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

TEST_F(Box, PagesListTheSectionsInColumns) {
  const std::string trace = TraceText();
  ZRef<IZEException> e = PagesException({{"main thread ($1)", trace},
                                         {"worker thread ($2)", ">> stack not accessible"},
                                         {"cpu registers", "eax = 00000001\r\nebx = 0012ff00\r\necx = 00000000"},
                                         {"notes", "just one line of notes"}});
  BoxRun run(e.get(), 0);
  HWND box = run.Window();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(testsupport::WaitSettled(box));
  HWND tab = FindWindowExA(box, nullptr, WC_TABCONTROLA, nullptr);
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 4);  // general, call stacks, cpu regs, notes

  // The general page: the header's facts.
  HWND list = ShowPage(box, 0);
  ASSERT_NE(list, nullptr);
  std::vector<ListColumn> cols = ListColumns(list);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].title, "description");
  EXPECT_EQ(cols[1].title, "value");
  ZRef<IZEFields> header = e->BugReportHeader();
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), header->Count());
  if (header->Count() > 0) {
    EXPECT_EQ(ListRow(list, 0, 1)[0], header->Name(0));
  }

  // The call stacks: each thread's title, then its calls in the columns they fill.
  list = ShowPage(box, 1);
  ASSERT_NE(list, nullptr);
  cols = ListColumns(list);
  const std::vector<std::string> titles{"address", "rel.", "module", "unit", "line", "rel.", "function"};
  ASSERT_EQ(cols.size(), titles.size());
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(cols[i].title, titles[i]);
    EXPECT_EQ(cols[i].right, i < 2) << titles[i];
  }
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 6);
  EXPECT_EQ(ListRow(list, 0, 1)[0], "main thread ($1):");
  std::vector<std::string> newest = ListRow(list, 1, 7);
  EXPECT_EQ(newest[0].size(), size_t(kAddrDigits));
  EXPECT_EQ(std::vector<std::string>(newest.begin() + 1, newest.end()),
            (std::vector<std::string>{"+30", "host.exe", "Unit1", "114", "+3", "TForm1.Crash"}));
  EXPECT_EQ(ListRow(list, 3, 7)[6], "WinMain");
  EXPECT_EQ(ListRow(list, 4, 1)[0], "worker thread ($2):");
  EXPECT_EQ(ListRow(list, 5, 7), (std::vector<std::string>{"stack not accessible", "", "", "", "", "", ""}));
  // Painted: the right-aligned relative address ends at its column's right edge, the
  // module starts at its column's left edge.
  testsupport::Picture shot = testsupport::KeepWindowPicture(list, "callstack", true);
  ASSERT_FALSE(shot.empty());
  const RECT row = RowRect(list, 1);
  const int relLeft = row.left + int(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
  const int relRight = relLeft + int(SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0));
  const int modRight = relRight + int(SendMessageA(list, LVM_GETCOLUMNWIDTH, 2, 0));
  auto ink = [&](int from, int to) {  // leftmost and rightmost dark pixel along the row
    int first = -1, last = -1;
    for (int x = std::max(from, 0); x < std::min(to, shot.width); ++x)
      for (int y = row.top; y < row.bottom && y < shot.height; ++y) {
        const uint32_t p = shot.At(x, y);
        if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 300) {
          if (first < 0) first = x;
          last = x;
        }
      }
    return std::make_pair(first, last);
  };
  const auto rel = ink(relLeft, relRight), mod = ink(relRight, modRight);
  ASSERT_GE(rel.first, 0);
  ASSERT_GE(mod.first, 0);
  EXPECT_GE(rel.second, relRight - 8) << "right-aligned";
  EXPECT_GT(rel.first, relLeft + 4);
  EXPECT_LE(mod.first, relRight + 8) << "left-aligned";
  EXPECT_LT(mod.second, modRight - 4);

  // The registers: two columns; the one-line notes: plain text.
  list = ShowPage(box, 2);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(ListColumns(list).size(), 2u);
  EXPECT_EQ(ListColumns(list)[0].title, "reg.");
  EXPECT_EQ(ListRow(list, 1, 2), (std::vector<std::string>{"ebx", "0012ff00"}));
  EXPECT_EQ(ShowPage(box, 3), nullptr);
  HWND edit = FindWindowExA(tab, nullptr, "Edit", nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Text(edit), "just one line of notes");

  // A changed report rebuilds the tabs and keeps the page shown.
  ZRef<IZEFields> sections = e->BugReportSections();
  sections->Delete("notes");
  SendMessageA(box, kBoxReportChanged, 1357, 2468);
  ASSERT_TRUE(testsupport::WaitSettled(box));
  EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  // "call stacks" becoming "call stack" keeps its page shown.
  ShowPage(box, 1);
  sections->Delete("worker thread ($2)");
  SendMessageA(box, kBoxReportChanged, 1357, 2468);
  // The exception posts its own report-changed message too: the page may be made anew.
  ASSERT_TRUE(testsupport::WaitSettled(box));
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  list = FindWindowExA(tab, nullptr, WC_LISTVIEWA, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 4);
  PostMessageA(box, WM_NULL, 777, 777);
  ASSERT_TRUE(run.Wait(5000));
}

TEST_F(Box, CalculatedCallStacksShowAsAList) {
  // The reporter's own thread sections, once calculated.
  ZRef<IZEException> e = MakeException();
  e->SetAutoShowBugRep(true);
  e->GetBugReport(true);
  BoxRun run(e.get(), 0);
  HWND box = run.Window();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(testsupport::WaitSettled(box));
  HWND list = ShowPage(box, 1);
  ASSERT_NE(list, nullptr);
  Screenshot(box, "calculated");
  const std::vector<ListColumn> cols = ListColumns(list);
  ASSERT_FALSE(cols.empty());
  EXPECT_EQ(cols[0].title, "address");
  EXPECT_GE(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
  // The sections' titles end in ":" already.
  const std::string title = ListRow(list, 0, 1)[0];
  EXPECT_NE(title.find("thread"), std::string::npos);
  EXPECT_EQ(title.find("::"), std::string::npos) << title;
  PostMessageA(box, WM_NULL, 777, 777);
  ASSERT_TRUE(run.Wait(5000));
}

TEST_F(Box, TreeRowsArePaintedInTheirColours) {
  // A tree: "!" and "+" rows on their colours, the others shaded every second row.
  ZRef<IZEException> e = PagesException(
      {{"tree", "!marked\r\n+ node\r\n  - leaf\r\n+ node 2\r\n  - leaf 2\r\n  - leaf 3"}});
  BoxRun run(e.get(), 0);
  HWND box = run.Window();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(testsupport::WaitSettled(box));
  HWND list = ShowPage(box, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 6);
  EXPECT_EQ(ListRow(list, 2, 1)[0], "\xA0\xA0- leaf");  // the indent kept
  // Row 2 selected: darker.
  LVITEMA sel{};
  sel.stateMask = LVIS_SELECTED;
  sel.state = LVIS_SELECTED;
  SendMessageA(list, LVM_SETITEMSTATE, 2, LPARAM(&sel));
  ASSERT_TRUE(testsupport::WaitSettled(box));
  testsupport::Picture shot = testsupport::KeepWindowPicture(list, "tree", true);
  ASSERT_FALSE(shot.empty());
  const uint32_t white = 0xFFFFFF, shaded = 0xF2F2F2;
  const uint32_t want[] = {Rgb(kTreeMarkColour), Rgb(kTreeNodeColour), 0xBFBFBF /* white, darker */,
                           Rgb(kTreeNodeColour), white, shaded};
  for (int row = 0; row < 6; ++row) {
    const RECT r = RowRect(list, row);
    const int x = std::min<int>(r.right, shot.width) - 2, y = (r.top + r.bottom) / 2;
    ASSERT_GT(x, 0);
    ASSERT_LT(y, shot.height);
    EXPECT_EQ(shot.At(x, y), want[row]) << "row " << row;
    // Text on the row: some pixel darker than its ground.
    bool text = false;
    for (int px = r.left; px < std::min<int>(r.right, shot.width) && !text; ++px)
      text = shot.At(px, y) != want[row];
    EXPECT_TRUE(text) << "row " << row << " has no text";
  }
  PostMessageA(box, WM_NULL, 777, 777);
  ASSERT_TRUE(run.Wait(5000));
}

// The development environment as the jump looks for it: its main window and its tools
// window, on this thread.
std::atomic<int> g_jumps{0};
std::string g_jumpText;
WPARAM g_jumpProcess = 0;

LRESULT CALLBACK ToolsProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == RegisterWindowMessageA("zelExceptIdeJumpCommand")) {
    g_jumpText = reinterpret_cast<const char*>(lp);
    g_jumpProcess = wp;
    ++g_jumps;
    return 1;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// A double click on the row, sent once the list and the row have stopped moving (the box
// may still be placing itself, and the list laying out its rows, on a busy machine) and the
// list is what the pointer will hit.
void DoubleClick(HWND list, int index) {
  RECT was = RowRect(list, index);
  POINT p{};
  for (int i = 0; i < 30; ++i) {
    // Steady means: the same place after the list's thread has taken what came meanwhile.
    testsupport::WaitSettled(list, 100);
    testsupport::PumpFor(20);
    RECT row = RowRect(list, index);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    OffsetRect(&row, origin.x, origin.y);
    p = POINT{row.left + 20, (row.top + row.bottom) / 2};
    const bool steady = EqualRect(&row, &was);
    was = row;
    if (steady && WindowFromPoint(p) == list) break;
    SetForegroundWindow(GetAncestor(list, GA_ROOT));
  }
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  std::vector<INPUT> in(5);
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    i.mi.dx = LONG(p.x * 65535 / (w - 1));
    i.mi.dy = LONG(p.y * 65535 / (h - 1));
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = in[3].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = in[4].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

TEST_F(Box, DoubleClickedRowGoesToTheDevelopmentEnvironment) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TAppBuilder";
  RegisterClassA(&wc);
  char tools[64];
  std::snprintf(tools, sizeof(tools), "ZELTOOLSMSGHANDLERWINDOW$%lx", GetCurrentProcessId());
  wc.lpfnWndProc = ToolsProc;
  wc.lpszClassName = tools;
  RegisterClassA(&wc);
  HWND ide = CreateWindowExA(0, "TAppBuilder", "IDE", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  HWND toolsWnd = CreateWindowExA(0, tools, "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(ide && toolsWnd);
  g_jumps = 0;
  ZRef<IZEException> e = PagesException({{"main thread ($1)", TraceText()}});
  BoxRun run(e.get(), 0);
  HWND box = run.Window();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(testsupport::WaitSettled(box));
  HWND list = ShowPage(box, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(testsupport::WaitInFront(box));
  // The first row (the thread's title) names no source line: nothing is sent. The click has
  // come once the row is selected; a jump it made late would count against the next row's.
  DoubleClick(list, 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == 0; }));
  testsupport::WaitSettled(box);
  EXPECT_EQ(g_jumps.load(), 0);
  // A call's row: selected, and its cells go to the environment joined by blanks.
  DoubleClick(list, 2);
  testsupport::WaitUntil([] { return g_jumps != 0; });
  ASSERT_EQ(g_jumps.load(), 1);
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 2);
  std::string want;
  for (const std::string& cell : ListRow(list, 2, 7)) want += (want.empty() ? "" : " ") + cell;
  EXPECT_EQ(g_jumpText, want);
  EXPECT_NE(g_jumpText.find("vtxmod.dll Unit1 107 +2 TForm1.Button1Click"), std::string::npos) << g_jumpText;
  EXPECT_EQ(g_jumpProcess, WPARAM(GetCurrentProcessId()));
  // The box makes way for the environment.
  EXPECT_FALSE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
  Screenshot(box, "jumped");
  PostMessageA(box, WM_NULL, 777, 777);
  ASSERT_TRUE(run.Wait(5000));
  DestroyWindow(toolsWnd);
  DestroyWindow(ide);
  // Without the environment the jump does nothing.
  JumpToIde("nobody listens");
  EXPECT_EQ(g_jumps.load(), 1);
}

// ---------------------------------------------------------------------------------------
// Console text and HTML page.

TEST(BoxText, ConsoleHelper) {
  if (testsupport::Env("ZEL_BOX_CONSOLE").empty()) GTEST_SKIP() << "helper of the console test";
  SetMainThreadId(GetCurrentThreadId());
  ZRef<IZEException> e = MakeException("disk full");
  e->SetExceptMsg("An error occurred: %exceptMsg%");
  e->SetShowBtnVis(true);
  e->SetBugReport("line 1\r\nline 2");
  ::testing::internal::CaptureStdout();  // keeps gtest's own lines out of the way
  const std::string gtest = ::testing::internal::GetCapturedStdout();
  (void)gtest;
  std::fflush(stdout);
  ShowBugReport(e.get());
  ExitProcess(0);
}

TEST(BoxText, ConsoleOutputIsExact) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  SetEnvironmentVariableA("ZEL_BOX_CONSOLE", "1");
  std::string out;
  const int code = testsupport::RunProcess(std::string("\"") + self + "\" --gtest_filter=BoxText.ConsoleHelper", &out);
  SetEnvironmentVariableA("ZEL_BOX_CONSOLE", nullptr);
  EXPECT_EQ(code, 0);
  const std::string want = "An error occurred: disk full\r\n\r\nline 1\r\nline 2\r\n";
  ASSERT_GE(out.size(), want.size()) << out;
  EXPECT_EQ(out.substr(out.size() - want.size()), want) << out;
}

TEST(BoxText, HtmlPageIsExactAndEscaped) {
  SetMainThreadId(GetCurrentThreadId());
  ZRef<IZEException> e = MakeException();
  e->SetTitleBar("Error & <crash>");
  e->SetExceptMsg("Sorry.%LF%Message: %exceptMsg%");
  e->SetContinueBtnVis(true);
  e->SetContinueBtnTxt("Go on");
  e->SetShowBtnVis(true);
  e->SetShowBtnTxt("Show \"it\"");
  e->SetAutoShowBugRep(false);
  const std::string report = "date/time : 1\r\nexception message : a<b & \"c\"\r\n</textarea><script>";
  const std::string want =
      "<html><head><title>Error &amp; &lt;crash&gt;</title></head><body>\r\n"
      "<table border=\"0\" width=\"100%\" height=\"100%\">\r\n"
      "<tr><td colspan=4 style=\"height:2pt;\"></td></tr>\r\n"
      "<tr><td colspan=4 valign=\"top\"><p style=\"font-family:Tahoma,'MS Sans Serif';font-size:13pt;"
      "margin-left:4px;\">Sorry.<br>\r\nMessage: a&lt;b &amp; &quot;c&quot;</p></td></tr>\r\n"
      "<tr><td colspan=4 style=\"height:8pt;\"></td></tr>\r\n"
      "<tr><td><button onClick=\"history.back();\" style=\"height:19.5pt;\">&nbsp;Go on&nbsp;</button></td>\r\n"
      "<td><p>&nbsp;&nbsp;</p></td>\r\n"
      "<td><button onClick=\"document.getElementById('bugReport').style.visibility='visible';"
      "this.style.visibility='hidden';\" style=\"height:19.5pt;\">&nbsp;Show &quot;it&quot;&nbsp;</button></td>\r\n"
      "<td width=\"100%\"></td></tr>\r\n"
      "<tr><td colspan=4 height=\"100%\">\r\n"
      "<textarea readonly id=\"bugReport\" cols=\"80\" rows=\"20\" style=\"width:100%;height:100%;"
      "visibility:hidden;\">date/time : 1\r\nexception message : a&lt;b &amp; &quot;c&quot;\r\n"
      "&lt;/textarea&gt;&lt;script&gt;\r\n"
      "</textarea></td></tr></table></body></html>";
  EXPECT_EQ(BugReportToHtml(report, e.get()), want);
  // Report shown at once: no show button, the text area visible; continue hidden.
  e->SetAutoShowBugRep(true);
  e->SetContinueBtnVis(false);
  const std::string page = BugReportToHtml(report, e.get());
  EXPECT_NE(page.find("&nbsp;continue application&nbsp;"), std::string::npos);
  EXPECT_NE(page.find("<td>&nbsp;</td>"), std::string::npos);
  EXPECT_NE(page.find("style=\"width:100%;height:100%;\">"), std::string::npos);
}

TEST(BoxText, BadReportsStillGiveABox) {
  SetMainThreadId(GetCurrentThreadId());
  Routines routines;
  std::string huge;
  for (int i = 0; i < 100000; ++i) huge += "\tline\r" + std::to_string(i) + "\n";
  for (const std::string& report : {std::string(), huge}) {
    ZRef<IZEException> e = MakeException();
    e->SetBugReport(report);
    e->SetAutoShowBugRep(true);
    // The same text as a section of its own, shown on its page.
    ZRef<IZEFields> sections = e->BugReportSections();
    sections->Insert(sections->Count(), "odd section", report);
    BoxRun run(e.get(), 0);
    HWND box = run.Window(20000);
    ASSERT_NE(box, nullptr) << report.size();
    HWND tab = FindWindowExA(box, nullptr, WC_TABCONTROLA, nullptr);
    ASSERT_NE(tab, nullptr);
    if (report.empty()) {  // an empty section is no section
      PostMessageA(box, WM_NULL, 777, 777);
      ASSERT_TRUE(run.Wait(20000));
      continue;
    }
    const int last = int(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0)) - 1;
    char title[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = sizeof(title);
    SendMessageA(tab, TCM_GETITEMA, WPARAM(last), LPARAM(&item));
    EXPECT_STREQ(title, "odd section");
    // Its page: selected through the tab control as a click would.
    SendMessageA(tab, TCM_SETCURSEL, WPARAM(last), 0);
    NMHDR nm{tab, UINT_PTR(GetDlgCtrlID(tab)), UINT(TCN_SELCHANGE)};
    SendMessageA(box, WM_NOTIFY, 0, LPARAM(&nm));
    // Short TAB-separated lines: a list of every line (lone CRs and LFs end lines too).
    HWND page = FindWindowExA(tab, nullptr, WC_LISTVIEWA, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SendMessageA(page, LVM_GETITEMCOUNT, 0, 0), 200000) << "the page lost lines";
    // The same report told again keeps the page as it stands: its rows and scroll place.
    SendMessageA(page, LVM_ENSUREVISIBLE, 150000, FALSE);
    const LRESULT top = SendMessageA(page, LVM_GETTOPINDEX, 0, 0);
    EXPECT_GT(top, 0);
    e->SetBugReport(report);
    // A mark posted behind the box's note of the change: once it shows, the note was read.
    PostMessageA(page, LVM_SETCOLUMNWIDTH, 0, 77);
    testsupport::WaitUntil([&] { return !IsWindow(page) || SendMessageA(page, LVM_GETCOLUMNWIDTH, 0, 0) == 77; },
                           20000);
    ASSERT_TRUE(IsWindow(page)) << "the page was made anew";
    EXPECT_EQ(SendMessageA(page, LVM_GETTOPINDEX, 0, 0), top);
    PostMessageA(box, WM_NULL, 777, 777);
    ASSERT_TRUE(run.Wait(20000));
  }
}

}  // namespace
