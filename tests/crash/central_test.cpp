// The central handler's last tasks for a report: a send that runs in the background is let
// finish before the application closes or restarts, and is left running when it goes on.
// The freeze watcher's interval and its stop; the test of a thread that may be held; the
// jump to a source position in a development environment.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "loopbackPort.h"
#include "testSupport.h"
#include "zelCentral.h"
#include "zelConnect.h"
#include "zelDelivery.h"
#include "zelExceptBox.h"
#include "zelExceptObj.h"
#include "zelFreeze.h"
#include "zelHandlers.h"
#include "zelHooks.h"
#include "zelNVBitmap.h"
#include "zelStartup.h"
#include "zelThreads.h"

using namespace zel;

namespace {

volatile LONG g_sent = 0;

DWORD WINAPI SlowSend(void*) {
  // A send that takes its time: a closing end must outwait it, a continuing one must not.
  Sleep(700);
  InterlockedExchange(&g_sent, 1);
  return 0;
}

TEST(CentralHandler, AClosingOrRestartingEndWaitsForTheBackgroundSendAndAContinuingOneDoesNot) {
  SetMainThreadId(GetCurrentThreadId());
  const struct {
    const char* name;
    bool wait;
  } cases[] = {{"closing or restarting", true}, {"continuing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZRef<IZEException> e = NewException(0, nullptr, 0, true, 0, 0, 0, nullptr,
                                        GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
    ASSERT_TRUE(e);
    e->SetAutoSave(false);
    g_sent = 0;
    HANDLE* slot = e->EventHandleField();
    *slot = CreateThread(nullptr, 0, SlowSend, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, *slot);
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), *slot, GetCurrentProcess(), &thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    AfterExceptionTasks(e.get(), c.wait);
    EXPECT_EQ(c.wait ? 1 : 0, g_sent);
    EXPECT_EQ(c.wait, *slot == nullptr) << "the handle is closed and cleared once waited for";
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  }
}

using testsupport::LoopbackPort;

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits (bounded) until the file holds the text.
std::string WaitForText(const std::string& path, const std::string& text, DWORD limitMs) {
  std::string bytes;
  testsupport::WaitUntil(
      [&] { return (bytes = testsupport::ReadFileBytes(path)).find(text) != std::string::npos; }, limitMs);
  return bytes;
}

void SetAutomaticSend(IZESettings* s, const std::string& bugFile, int port) {
  s->SetSettingBool("AutoSave", true);
  s->SetSettingBool("AutoSaveIfNotSent", true);
  s->SetSettingBool("AutoSend", true);
  s->SetSettingBool("SendInBackgr", true);
  s->SetSettingBool("MailAsSmtpClient", true);
  s->SetSettingBool("MailViaMapi", false);
  s->SetSettingBool("MailViaMailto", false);
  s->SetSettingText("MailAddr", "dev@x.test");
  s->SetSettingText("SmtpServer", "127.0.0.1");
  s->SetSettingInt("SmtpPort", port);
  s->SetSettingText("BugRepFile", bugFile);
}

// What the reports of a test are given as their settings: the exception takes its settings
// from the module at its address, read afresh for each one, so a handler of the first phase
// sets them on the report itself.
struct ReportSetup {
  int show = 4;
  std::string bugFile;  // with a port: automatic send, and save if the send fails
  int port = 0;
  bool screenshot = false;
};
ReportSetup g_setup;

void SetUpReport(IZEException* e, bool&) {
  e->SetShowSetting(g_setup.show);
  e->SetSettingInt("ScrShotDepth", g_setup.screenshot ? 24 : 0);
  e->SetCreateScreenShot(g_setup.screenshot);
  e->SetSettingBool("AutoSave", false);
  e->SetSettingBool("AutoSend", false);
  if (g_setup.port) SetAutomaticSend(e, g_setup.bugFile, g_setup.port);
}

// Runs the central handler's work for a report that can continue, on this thread.
void ProcessReport(const char* message) {
  ASSERT_TRUE(RegisterExceptionHandler(kHandlerGroupException, SetUpReport, 0, 1));
  ExceptInfoPtr facts = ZelExceptionInfo(message);
  ExceptionRequest request = {};
  request.threadId = GetCurrentThreadId();
  request.object = &facts;
  request.address = reinterpret_cast<uintptr_t>(&SetAutomaticSend);
  request.canContinue = 1;
  ProcessException(request);
  UnregisterExceptionHandler(kHandlerGroupException, SetUpReport);
}

// An automatic send in the background that fails (a refused port, a server that never
// answers) leaves the report in the bug report file: the report counts as sent only once
// the send says so, and the send that fails saves it.
TEST(CentralHandler, AReportWhoseBackgroundSendFailsIsSavedOnce) {
  SetMainThreadId(GetCurrentThreadId());
  ConnectReporterParts();
  CentralRoutines central = GetCentralRoutines();
  central.isConsoleProgram = [] { return false; };
  central.showBugReport = nullptr;
  SetCentralRoutines(central);
  for (bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "a server that never answers" : "a refused port");
    LoopbackPort port(answers);
    testsupport::TempFolder temp;
    g_setup = ReportSetup();
    g_setup.bugFile = temp.path() + "bugs.txt";
    g_setup.port = port.port;
    ProcessReport("send me");
    // The send's own time limit decides when it gives up (7 s for a silent server).
    const std::string file = WaitForText(g_setup.bugFile, "send me", 60000);
    EXPECT_EQ(1, Occurrences(file, "exception message : send me")) << file;
    StopBackgroundSends(kThreadEndLimitMs);
  }
  g_setup = ReportSetup();
  SetCentralRoutines(CentralRoutines());
}

// The module's end while a send still runs: it waits within the limit, and a send still
// running then is given up with its report saved.
TEST(CentralHandler, TheModulesEndKeepsTheReportOfASendStillRunning) {
  SetMainThreadId(GetCurrentThreadId());
  ConnectReporterParts();
  LoopbackPort port(true);
  testsupport::TempFolder temp;
  const std::string bugFile = temp.path() + "bugs.txt";
  ZRef<IZEException> e = NewException(0, ZelExceptionInfo("cut short"), 0, true, 0, 0, 0, nullptr,
                                      GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
  ASSERT_TRUE(e);
  SetAutomaticSend(e.get(), bugFile, port.port);
  e->SetBugReport("exception message : cut short\r\n");
  HANDLE thread = nullptr;
  ASSERT_EQ(kSendSent, SendBugReport(e->GetBugReport(true), nullptr, nullptr, &thread, false, e.get(), true, true));
  ASSERT_NE(nullptr, thread);
  // While it runs, the save after the send waits for it.
  AutoSaveBugReport(e.get(), true);
  EXPECT_EQ("", testsupport::ReadFileBytes(bugFile));
  const DWORD start = GetTickCount();
  StopBackgroundSends(500);
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "no send is left running";
  CloseHandle(thread);
  EXPECT_EQ(1, Occurrences(testsupport::ReadFileBytes(bugFile), "exception message : cut short"));
  EXPECT_EQ(0, e->ExtraByte(0));
}

volatile LONG g_shown = 0;

// This test program is a console program (its subsystem says so, nothing else): there a
// report with show setting 4 is shown nowhere, not even on standard output, and any other
// setting goes to the display step.
TEST(CentralHandler, AConsoleProgramIsKnownByItsSubsystemAndShowSettingFourShowsNothing) {
  SetMainThreadId(GetCurrentThreadId());
  EXPECT_TRUE(IsConsoleProgram());
  CentralRoutines central;
  central.showBugReport = [](IZEException*) { InterlockedIncrement(&g_shown); };
  SetCentralRoutines(central);
  const struct {
    int show;
    LONG shown;
  } cases[] = {{4, 0}, {0, 1}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show);
    g_setup = ReportSetup();
    g_setup.show = c.show;
    g_shown = 0;
    ProcessReport("console");
    EXPECT_EQ(c.shown, g_shown);
  }
  g_setup = ReportSetup();
  SetCentralRoutines(CentralRoutines());
}

volatile LONG g_shots = 0;
volatile LONG g_shotsWhenShown = -1;

// The screenshot shows the application as the exception left it: it is taken before the
// report is shown, not when a send or the assistant first asks for it.
TEST(CentralHandler, TheScreenshotIsTakenBeforeTheReportIsShown) {
  SetMainThreadId(GetCurrentThreadId());
  ReportRoutines rr = GetReportRoutines();
  rr.takeScreenShot = [](bool) {
    InterlockedIncrement(&g_shots);
    return ZRef<INVBitmap>(TINVBitmap::Create(4, 4));
  };
  SetReportRoutines(rr);
  CentralRoutines central;
  central.showBugReport = [](IZEException*) { InterlockedExchange(&g_shotsWhenShown, g_shots); };
  SetCentralRoutines(central);
  for (bool screenshot : {true, false}) {
    SCOPED_TRACE(screenshot ? "with a screenshot" : "without");
    g_setup = ReportSetup();
    g_setup.show = 0;
    g_setup.screenshot = screenshot;
    g_shots = 0;
    g_shotsWhenShown = -1;
    ProcessReport("picture");
    EXPECT_EQ(screenshot ? 1 : 0, g_shotsWhenShown);
  }
  g_setup = ReportSetup();
  SetCentralRoutines(CentralRoutines());
  SetReportRoutines(ReportRoutines());
}

// The automatic send runs on a thread of its own even where the user's sends do not
// (`SendInBackgr` off): the report's ready callback that starts it must not wait for the
// channels, and the thread's handle is what the application's end waits for.
TEST(CentralHandler, TheAutomaticSendGoesToAThreadOfItsOwnWhateverSendInBackgrSays) {
  SetMainThreadId(GetCurrentThreadId());
  ConnectReporterParts();
  LoopbackPort port(false);
  testsupport::TempFolder temp;
  ZRef<IZEException> e = NewException(0, ZelExceptionInfo("on its own"), 0, true, 0, 0, 0, nullptr,
                                      GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
  ASSERT_TRUE(e);
  SetAutomaticSend(e.get(), temp.path() + "bugs.txt", port.port);
  e->SetSettingBool("SendInBackgr", false);
  e->SetBugReport("exception message : on its own\r\n");
  HANDLE thread = nullptr;
  ASSERT_TRUE(GetCentralRoutines().sendBugReport);
  EXPECT_TRUE(GetCentralRoutines().sendBugReport(e.get(), e->GetBugReport(true), &thread));
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
  CloseHandle(thread);
  StopBackgroundSends(kThreadEndLimitMs);
}

TEST(FreezeWatcher, ATimeOutBelowOneSecondCountsAsOneAndAStopLeavesNoWatcher) {
  SetMainThreadId(GetCurrentThreadId());
  OpenOrCreateThreadNameBlock();
  ASSERT_NE(nullptr, ThreadNameBlock());
  const struct {
    int seconds;
    DWORD interval;
  } cases[] = {{0, 100}, {-5, 100}, {1, 100}, {3, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_TRUE(StartAntiFreezeThread(c.seconds));
    // The watcher sets its interval once it holds the process's watch.
    testsupport::WaitUntil([] { return FreezeInterval() != 0; }, 2000, testsupport::Messages::Leave);
    EXPECT_EQ(c.interval, FreezeInterval());
    HANDLE watcher = OpenThread(SYNCHRONIZE, FALSE, AntiFreezeThreadId());
    ASSERT_NE(nullptr, watcher);
    StopAntiFreezeThread();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watcher, 5000));
    CloseHandle(watcher);
    EXPECT_FALSE(FreezeWatchRunning());
    EXPECT_EQ(0u, FreezeInterval());
  }
  CloseThreadNameBlock();
}

DWORD WINAPI TryListLock(void* mutex) {
  const DWORD r = WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(static_cast<HANDLE>(mutex));
  return r;
}

DWORD WINAPI WaitForRelease(void* event) {
  WaitForSingleObject(static_cast<HANDLE>(event), 10000);
  return 0;
}

TEST(ThreadHolding, EveryAnswerLeavesTheThreadListFree) {
  SetMainThreadId(GetCurrentThreadId());
  OpenOrCreateThreadNameBlock();
  ThreadNameBuffer* block = ThreadNameBlock();
  ASSERT_NE(nullptr, block);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD startedId = 0;
  HANDLE started = HookedCreateThreadRoutine()(nullptr, 0, WaitForRelease, release, 0, &startedId);
  ASSERT_NE(nullptr, started);
  const struct {
    const char* name;
    DWORD threadId;
  } cases[] = {
      {"a thread that is not listed", 0x7FFFFFF0},
      {"a listed thread without a start routine", GetCurrentThreadId()},
      {"a thread started in a module without the reporter's debug information", startedId},
  };
  NameThread(GetCurrentThreadId(), "held test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ThreadCanBeHeld(c.threadId));
    HANDLE probe = CreateThread(nullptr, 0, TryListLock, block->mutexB, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probe, 5000));
    DWORD result = WAIT_FAILED;
    GetExitCodeThread(probe, &result);
    CloseHandle(probe);
    EXPECT_EQ(WAIT_OBJECT_0, result) << "the list's mutex is free again";
  }
  NameThread(GetCurrentThreadId(), "");
  SetEvent(release);
  WaitForSingleObject(started, 10000);
  CloseHandle(started);
  CloseHandle(release);
  CloseThreadNameBlock();
}

struct JumpSeen {
  UINT message = 0;
  int count = 0;
  DWORD process = 0;
  std::string text;
} g_jump;

LRESULT CALLBACK ToolsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message && message == g_jump.message) {
    ++g_jump.count;
    g_jump.process = DWORD(wParam);
    g_jump.text = reinterpret_cast<const char*>(lParam);
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow(const std::string& className) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ToolsWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className.c_str();
  RegisterClassA(&wc);
  return CreateWindowA(className.c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

TEST(IdeJump, TheToolsWindowOfTheRunningEnvironmentGetsThisProcessAndTheText) {
  g_jump.message = RegisterWindowMessageA("zelExceptIdeJumpCommand");
  // The tools window's class is compared without regard to case.
  std::string toolsClass = ProcessObjectName("zelToolsMsgHandlerWindow");
  for (char& ch : toolsClass) ch = char(toupper(static_cast<unsigned char>(ch)));
  HWND tools = MakeWindow(toolsClass);
  ASSERT_NE(nullptr, tools);
  JumpToIde("zelStartup.cpp 10");
  EXPECT_EQ(0, g_jump.count) << "no environment runs";
  HWND ide = MakeWindow("TAppBuilder");
  ASSERT_NE(nullptr, ide);
  JumpToIde("zelStartup.cpp 12");
  EXPECT_EQ(1, g_jump.count);
  EXPECT_EQ(GetCurrentProcessId(), g_jump.process);
  EXPECT_EQ("zelStartup.cpp 12", g_jump.text);
  DestroyWindow(ide);
  DestroyWindow(tools);
  UnregisterClassA("TAppBuilder", GetModuleHandleA(nullptr));
  UnregisterClassA(toolsClass.c_str(), GetModuleHandleA(nullptr));
}

}  // namespace
