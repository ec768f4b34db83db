// The replacement of thread creation: a thread started through it runs its routine through
// the reporter's wrapper, whichever calling convention the routine was declared with.
#include <windows.h>

#include <gtest/gtest.h>

#include "zelHooks.h"

using namespace zel;

namespace {

DWORD WINAPI StdcallRoutine(void* parameter) { return 1000 + DWORD(reinterpret_cast<uintptr_t>(parameter)); }
// A routine that leaves its parameter on the stack for the caller to remove (the 64-bit
// build has one calling convention).
#if defined(_WIN64)
#define ZEL_CDECL
#else
#define ZEL_CDECL __attribute__((cdecl))
#endif
extern "C" ZEL_CDECL __attribute__((noinline)) DWORD CdeclRoutine(void* parameter) {
  return 2000 + DWORD(reinterpret_cast<uintptr_t>(parameter));
}

TEST(ThreadCreationHook, ARoutineOfEitherCallingConventionReturnsItsResultThroughTheWrapper) {
  const struct {
    const char* name;
    LPTHREAD_START_ROUTINE routine;
    DWORD expected;
  } cases[] = {
      {"removes its parameter", StdcallRoutine, 1007},
      {"leaves its parameter", reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(&CdeclRoutine)),
       2007},
  };
  CreateThreadRoutine create = HookedCreateThreadRoutine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 20; ++i) {
      DWORD id = 0;
      HANDLE thread = create(nullptr, 0, c.routine, reinterpret_cast<void*>(uintptr_t(7)), 0, &id);
      ASSERT_NE(nullptr, thread);
      EXPECT_NE(0u, id);
      ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeThread(thread, &code));
      EXPECT_EQ(c.expected, code);
      CloseHandle(thread);
    }
  }
}

}  // namespace
