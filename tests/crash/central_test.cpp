// The central handler's last tasks for a report: a send that runs in the background is let
// finish before the application closes or restarts, and is left running when it goes on.
// The freeze watcher's interval and its stop; the test of a thread that may be held; the
// jump to a source position in a development environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "zelCentral.h"
#include "zelExceptObj.h"
#include "zelFreeze.h"
#include "zelHandlers.h"
#include "zelHooks.h"
#include "zelThreads.h"

using namespace zel;

namespace {

volatile LONG g_sent = 0;

DWORD WINAPI SlowSend(void*) {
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
    for (int i = 0; i < 200 && FreezeInterval() == 0; ++i) Sleep(10);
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
