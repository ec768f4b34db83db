// Whole-process trace of 20 threads parked 50 frames deep: the module's zelTraceProcess
// against dbghelp's StackWalk64 walking the same threads, median of several runs each.
#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchClock.h"

namespace {

HANDLE g_release = nullptr;
volatile LONG g_parked = 0;

template <int N>
__attribute__((noinline)) DWORD Depth(int v) {
  DWORD r = Depth<N - 1>(v + 1);
  asm volatile("" ::: "memory");
  return r + 1;
}
template <>
__attribute__((noinline)) DWORD Depth<0>(int v) {
  InterlockedIncrement(&g_parked);
  DWORD r = WaitForSingleObject(g_release, INFINITE);
  asm volatile("" ::: "memory");
  return r + DWORD(v);
}

DWORD WINAPI Worker(LPVOID) { return Depth<50>(0); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Frames of every thread through dbghelp; returns the number of frames walked.
size_t WalkAll(const std::vector<HANDLE>& threads) {
  size_t frames = 0;
  for (HANDLE t : threads) {
    SuspendThread(t);
    CONTEXT c;
    memset(&c, 0, sizeof c);
    c.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(t, &c)) {
      STACKFRAME64 f;
      memset(&f, 0, sizeof f);
#if defined(_WIN64)
      const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
      f.AddrPC.Offset = c.Rip;
      f.AddrStack.Offset = c.Rsp;
      f.AddrFrame.Offset = c.Rbp;
#else
      const DWORD machine = IMAGE_FILE_MACHINE_I386;
      f.AddrPC.Offset = c.Eip;
      f.AddrStack.Offset = c.Esp;
      f.AddrFrame.Offset = c.Ebp;
#endif
      f.AddrPC.Mode = AddrModeFlat;
      f.AddrStack.Mode = AddrModeFlat;
      f.AddrFrame.Mode = AddrModeFlat;
      while (frames < 1000000 &&
             StackWalk64(machine, GetCurrentProcess(), t, &f, &c, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr) &&
             f.AddrPC.Offset)
        ++frames;
    }
    ResumeThread(t);
  }
  return frames;
}

}  // namespace

int main() {
  const int kThreads = 20, kRuns = 5;
  g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) threads.push_back(CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr));
  while (g_parked < kThreads) Sleep(5);
  Sleep(100);

  HMODULE module = LoadLibraryA("vtxmod.dll");
  auto trace = reinterpret_cast<int(__stdcall*)(int)>(reinterpret_cast<void*>(GetProcAddress(module, "zelTraceProcess")));
  const int size = 8 << 20;
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, "zelTraceProcessMap");
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!trace || !view) {
    printf("module or block missing\n");
    return 1;
  }
  SymInitialize(GetCurrentProcess(), nullptr, TRUE);

  std::vector<double> ours, theirs;
  size_t reportBytes = 0, frames = 0;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = bench::Now() * 1000.0;
    trace(size);
    ours.push_back(bench::Now() * 1000.0 - t0);
    reportBytes = strlen(view);
    t0 = bench::Now() * 1000.0;
    frames = WalkAll(threads);
    theirs.push_back(bench::Now() * 1000.0 - t0);
  }
  printf("%d threads, 50 frames deep, %d runs each\n", kThreads, kRuns);
  printf("zelTraceProcess (whole report, %zu bytes): first %.1f ms, median %.1f ms\n", reportBytes, ours[0], Median(ours));
  printf("dbghelp StackWalk64 (%zu frames):          first %.1f ms, median %.1f ms\n", frames, theirs[0], Median(theirs));
  printf("median ratio zelTraceProcess / StackWalk64: %.2f\n", Median(ours) / Median(theirs));

  SymCleanup(GetCurrentProcess());
  SetEvent(g_release);
  WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);
  UnmapViewOfFile(view);
  CloseHandle(map);
  FreeLibrary(module);
  return 0;
}
