// The stack tracer on this process's own threads (native width).
// ZEL_TEST_NEEDS_MAP: the build writes a linker map text beside this program, so that
// its own functions are named in stack lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zelStackTrace.h"
#include "zelThreadSections.h"

using namespace zel;

namespace {

// Parks a thread three calls deep in a wait and prints the stack text the tracer gives for it from
// another thread. The thread runs NChainFirst, NChainSecond and NParkHere, which raises g_parked
// and then blocks on g_release. The test polls that count, reads the thread's stack range, traces
// it and sets the event so that the chain unwinds. The event must exist before the thread starts.
HANDLE g_release = nullptr;
volatile LONG g_parked = 0;

// Work after a call keeps it from becoming a tail jump, which would leave no return address here.
#define KEEP_FRAME() asm volatile("" ::: "memory")

extern "C" __attribute__((noinline)) DWORD NParkHere(int depth) {
  InterlockedIncrement(&g_parked);
  DWORD r = WaitForSingleObject(g_release, INFINITE);
  KEEP_FRAME();
  return r + DWORD(depth);
}
extern "C" __attribute__((noinline)) DWORD NChainSecond(int d) {
  DWORD r = NParkHere(d + 1);
  KEEP_FRAME();
  return r + 1;
}
extern "C" __attribute__((noinline)) DWORD NChainFirst(int d) {
  DWORD r = NChainSecond(d + 1);
  KEEP_FRAME();
  return r + 1;
}
DWORD WINAPI NChainThread(LPVOID) { return NChainFirst(0); }

TEST(StackTraceNative, ParkedThread) {
  g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id;
  HANDLE h = CreateThread(nullptr, 0, NChainThread, nullptr, 0, &id);
  while (!g_parked) Sleep(5);
  // g_parked rises before the wait begins, so the thread gets time to enter it.
  Sleep(50);
  StackRange range;
  ASSERT_TRUE(ThreadStackRange(id, &range));
  TTraceRequest r;
  r.startValid = true;
  r.noStartItem = true;
  r.relAddrs = true;
  r.stackBottom = range.stackPointer;
  r.stackTop = range.stackEnd;
  r.framePointer = range.framePointer;
  DWORD t0 = GetTickCount();
  std::string text = TraceThreadStack(r);
  DWORD t1 = GetTickCount();
  printf("%s\n(%lu ms) sp %llx end %llx\n", text.c_str(), t1 - t0, (unsigned long long)range.stackPointer, (unsigned long long)range.stackEnd);
  printf("NParkHere %p NChainSecond %p NChainFirst %p\n", (void*)NParkHere, (void*)NChainSecond, (void*)NChainFirst);
  SetEvent(g_release);
  WaitForSingleObject(h, INFINITE);
}

}  // namespace
