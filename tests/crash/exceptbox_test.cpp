// The exception box under a real display: sizes, buttons, countdown, keys sent with
// SendInput, the details view, the actions' routines; the console text and the HTML page.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testSupport.h"
#include "zelExceptBox.h"
#include "zelExceptObj.h"
#include "zelNVBitmap.h"
#include "zelThreads.h"

using namespace zel;

namespace {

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

// Runs a box on a thread of its own, as the reporter's worker does.
class BoxRun {
 public:
  BoxRun(IZEException* e, int kind, bool beep = true) : e_(e) {
    thread_ = std::thread([this, kind, beep] {
      threadId_ = GetCurrentThreadId();
      choice_ = ShowExceptionBox(e_, kind, beep);
      done_ = true;
    });
  }
  ~BoxRun() {
    if (!done_) {
      HWND w = Window(0);
      if (w) PostMessageA(w, WM_NULL, 777, 777);
    }
    thread_.join();
  }
  // The box window of the thread (waits up to ms for it to appear).
  HWND Window(DWORD ms = 5000) {
    const DWORD end = GetTickCount() + ms;
    do {
      HWND found = nullptr;
      EnumThreadWindows(threadId_, [](HWND w, LPARAM lp) WINAPI -> BOOL {
        char cls[64] = {};
        GetClassNameA(w, cls, sizeof(cls));
        if (std::string(cls) == "zelExceptWndClass" && IsWindowVisible(w)) {
          *reinterpret_cast<HWND*>(lp) = w;
          return FALSE;
        }
        return TRUE;
      }, LPARAM(&found));
      if (found) return found;
      Sleep(20);
    } while (int(end - GetTickCount()) > 0);
    return nullptr;
  }
  bool Wait(DWORD ms) {
    for (DWORD i = 0; i < ms / 20 && !done_; ++i) Sleep(20);
    return done_;
  }
  int Choice() const { return choice_; }
  bool Done() const { return done_; }

 private:
  IZEException* e_;
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> done_{false};
  std::atomic<int> choice_{-2};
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
  std::vector<INPUT> in;
  for (WORD k : down) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    in.push_back(i);
  }
  for (auto it = down.end(); it != down.begin();) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *--it;
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

void Screenshot(const char* name) {
  const std::string dir = testsupport::Env("ZEL_PNG_OUT");
  if (dir.empty()) return;
  ZRef<TINVBitmap> shot;
  if (CaptureScreen(true, &shot)) shot->SavePng(dir + "\\" + name + ".png", 0);
}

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
    Sleep(300);
    Screenshot(c.name);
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
  Sleep(300);
  Screenshot("details");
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
    HWND box = run.Window();
    ASSERT_NE(box, nullptr);
    Sleep(200);
    SetForegroundWindow(box);
    Sleep(100);
    Keys({VK_ESCAPE});
    ASSERT_TRUE(run.Wait(5000)) << "Esc did not close";
    EXPECT_EQ(run.Choice(), c.want);
  }
}

TEST_F(Box, CtrlCCopiesTheShortTextAndF1AsksForHelp) {
  ZRef<IZEException> e = MakeException("copy me, please");
  BoxRun run(e.get(), 0);
  HWND box = run.Window();
  ASSERT_NE(box, nullptr);
  Sleep(200);
  SetForegroundWindow(box);
  Sleep(100);
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  Keys({VK_CONTROL, 'C'});
  Keys({VK_F1});
  Sleep(400);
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
    while (int(GetTickCount() - before) < 1000) Sleep(10);
    const DWORD t0 = GetTickCount();
    const int end = BarEnd(cont);
    const DWORD t1 = GetTickCount();
    Screenshot("countdown");
    RECT r;
    GetClientRect(cont, &r);
    const int64_t W = r.right;
    auto bar = [&](int64_t t) { return int((t * W + 2 * 500) / 2000); };
    // The countdown started after `before`; the probe ran between t0 and t1.
    EXPECT_GE(end, bar(int64_t(t0 - before) - 400) - 1);
    EXPECT_LE(end, bar(int64_t(t1 - before)) + 1);
    EXPECT_GT(end, 0);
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
      SetForegroundWindow(box);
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
  HWND full = nullptr;
  for (int i = 0; i < 100 && (!full || full == small); ++i) {
    Sleep(30);
    full = IsWindow(small) ? nullptr : run.Window(100);
  }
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
  for (int i = 0; i < 250 && !g_freezeBox; ++i) Sleep(20);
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
    for (int i = 0; i < 50 && g_saves == saves; ++i) Sleep(20);
    Sleep(100);
    EXPECT_EQ(g_saves, saves + 1);
    EXPECT_EQ(GetDlgItem(box, 1001) != nullptr, c.kept);
    EXPECT_FALSE(run.Done());
    PostMessageA(box, WM_NULL, 777, 777);
    ASSERT_TRUE(run.Wait(5000));
  }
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
    HWND page = FindWindowExA(tab, nullptr, "Edit", nullptr);
    ASSERT_NE(page, nullptr);
    // Trimmed as a section, lone CRs and LFs made CR LF: never shorter than the text.
    EXPECT_GE(GetWindowTextLengthA(page), int(report.size()) - 2) << "the page lost text";
    PostMessageA(box, WM_NULL, 777, 777);
    ASSERT_TRUE(run.Wait(20000));
  }
}

}  // namespace
