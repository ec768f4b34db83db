// Per-thread objects in the module's own TLS slot: one per thread and kind, made on first
// use, freed by the thread's release or by the release of all.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "testSupport.h"
#include "zelThreadSlot.h"

using namespace zel;

namespace {

LONG g_made = 0, g_freed = 0;

struct Counted {
  Counted() { InterlockedIncrement(&g_made); }
  ~Counted() { InterlockedIncrement(&g_freed); }
  int value = 0;
};

TThreadSlot<Counted> g_first;
TThreadSlot<Counted> g_second;

struct Worker {
  bool release;
  Counted* first = nullptr;
  Counted* second = nullptr;
  bool own = false;  // the same objects again, holding what this thread put in
};

LONG g_arrived = 0;
HANDLE g_go = nullptr;

DWORD WINAPI Work(LPVOID p) {
  auto* w = static_cast<Worker*>(p);
  const int me = int(GetCurrentThreadId());
  w->first = g_first.Get();
  w->second = g_second.Get();
  w->first->value = me;
  w->second->value = -me;
  // All workers hold their objects at once before any checks or releases.
  InterlockedIncrement(&g_arrived);
  WaitForSingleObject(g_go, 10000);
  w->own = g_first.Get() == w->first && g_second.Get() == w->second && w->first->value == me &&
           w->second->value == -me;
  if (w->release) ReleaseThreadSlots();
  return 0;
}

TEST(ThreadSlots, OnePerThreadAndKindFreedByTheThreadOrByTheReleaseOfAll) {
  ReleaseAllThreadSlots();
  g_made = g_freed = 0;
  Worker workers[] = {{true}, {true}, {false}, {false}};
  g_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i) threads[i] = CreateThread(nullptr, 0, Work, &workers[i], 0, nullptr);
  testsupport::WaitUntil([] { return g_arrived >= 4; }, 10000);
  std::set<Counted*> distinct;
  for (const Worker& w : workers) distinct.insert({w.first, w.second});
  EXPECT_EQ(distinct.size(), 8u);  // while all four live
  SetEvent(g_go);
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 10000), WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  CloseHandle(g_go);
  for (const Worker& w : workers) EXPECT_TRUE(w.own);
  EXPECT_EQ(g_made, 8);
  EXPECT_EQ(g_freed, 4);  // the two threads that released
  EXPECT_EQ(ThreadSlotHolders(), 2);

  Counted* mine = g_first.Get();
  ASSERT_NE(mine, nullptr);
  mine->value = 7;
  ReleaseAllThreadSlots();  // the threads that ended without releasing, and this one
  EXPECT_EQ(g_freed, 9);
  EXPECT_EQ(ThreadSlotHolders(), 0);
  EXPECT_EQ(g_first.Get()->value, 0);  // made anew after the release of all
  ReleaseThreadSlots();
  EXPECT_EQ(g_made, g_freed);
}

}  // namespace
