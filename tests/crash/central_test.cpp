// The central handler's last tasks for a report: a send that runs in the background is let
// finish before the application closes or restarts, and is left running when it goes on.
// The freeze watcher's interval and its stop.
#include <windows.h>

#include <gtest/gtest.h>

#include "zelCentral.h"
#include "zelExceptObj.h"
#include "zelFreeze.h"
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

}  // namespace
