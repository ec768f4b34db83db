// The central handler's last tasks for a report: a send that runs in the background is let
// finish before the application closes or restarts, and is left running when it goes on.
#include <windows.h>

#include <gtest/gtest.h>

#include "zelCentral.h"
#include "zelExceptObj.h"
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

}  // namespace
