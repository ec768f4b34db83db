// Whole-process trace of 20 threads parked 50 frames deep: the module's zelTraceProcess
// against dbghelp walking and naming the same threads, in alternating rounds.
//
// A: zelTraceProcess, the whole report into a block: header, one section per thread (each
//    stack scanned slot by slot, return addresses confirmed by decoding their calls, every
//    line named with module, unit, line and procedure), modules and processes.
// B: for every thread of the process, StackWalk64 over the unwind tables, and each frame
//    named by SymFromAddr + SymGetLineFromAddr64 into one text line.
// Both list and name every thread's frames; A also writes the report's header, module and
// process lists, and finds frames without unwind tables.
#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>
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

std::vector<DWORD> ProcessThreadIds() {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 te;
  te.dwSize = sizeof te;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(te.th32ThreadID);
  CloseHandle(snap);
  return ids;
}

// One thread's frames walked and named by dbghelp into text lines.
size_t g_lined = 0;  // frames that dbghelp gave a line

size_t WalkAndName(HANDLE thread, CONTEXT& c, std::string& text) {
  HANDLE process = GetCurrentProcess();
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
  f.AddrPC.Mode = f.AddrStack.Mode = f.AddrFrame.Mode = AddrModeFlat;
  char symBuffer[sizeof(SYMBOL_INFO) + 256];
  SYMBOL_INFO* sym = reinterpret_cast<SYMBOL_INFO*>(symBuffer);
  size_t frames = 0;
  while (frames < 10000 &&
         StackWalk64(machine, process, thread, &f, &c, nullptr, SymFunctionTableAccess64, SymGetModuleBase64,
                     nullptr) &&
         f.AddrPC.Offset) {
    ++frames;
    const DWORD64 a = f.AddrPC.Offset;
    char line[600];
    IMAGEHLP_MODULE64 mod;
    mod.SizeOfStruct = sizeof mod;
    const char* modName = SymGetModuleInfo64(process, a, &mod) ? mod.ModuleName : "???";
    sym->SizeOfStruct = sizeof(SYMBOL_INFO);
    sym->MaxNameLen = 255;
    DWORD64 displacement = 0;
    const bool named = SymFromAddr(process, a, &displacement, sym);
    IMAGEHLP_LINE64 l;
    l.SizeOfStruct = sizeof l;
    DWORD lineDisplacement = 0;
    const bool lined = SymGetLineFromAddr64(process, a, &lineDisplacement, &l);
    g_lined += lined;
    snprintf(line, sizeof line, "%016llx +%llx %s %s %lu %s\r\n", (unsigned long long)a,
             (unsigned long long)displacement, modName, lined ? l.FileName : "", lined ? l.LineNumber : 0ul,
             named ? sym->Name : "");
    text += line;
  }
  return frames;
}

// Every thread of the process, the calling one included, walked and named.
size_t WalkAll(std::string& text) {
  text.clear();
  size_t frames = 0;
  for (DWORD id : ProcessThreadIds()) {
    CONTEXT c;
    memset(&c, 0, sizeof c);
    c.ContextFlags = CONTEXT_FULL;
    text += "thread\r\n";
    if (id == GetCurrentThreadId()) {
      RtlCaptureContext(&c);
      frames += WalkAndName(GetCurrentThread(), c, text);
      continue;
    }
    HANDLE t = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, id);
    if (!t) continue;
    if (SuspendThread(t) != DWORD(-1)) {
      if (GetThreadContext(t, &c)) frames += WalkAndName(t, c, text);
      ResumeThread(t);
    }
    CloseHandle(t);
  }
  return frames;
}

}  // namespace

int main() {
  const int kThreads = 20;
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
  SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
  SymInitialize(GetCurrentProcess(), nullptr, TRUE);

  // The first run of each side reads the debug information: timed apart from the rounds.
  double t0 = bench::Now();
  trace(size);
  const double firstA = bench::Now() - t0;
  std::string walked;
  g_lined = 0;
  t0 = bench::Now();
  size_t frames = WalkAll(walked);
  const double firstB = bench::Now() - t0;
  const size_t reportBytes = strlen(view);

  printf("%d threads parked 50 frames deep, and the calling thread.\n"
         "A = zelTraceProcess: whole report into a block (header, every thread's stack scanned, confirmed\n"
         "    and named with module, unit, line and procedure, module and process lists): %zu bytes\n"
         "B = dbghelp: every thread suspended, walked by StackWalk64 over the unwind tables, each frame\n"
         "    named by SymFromAddr + SymGetLineFromAddr64: %zu frames (%zu with a line), %zu bytes of text\n"
         "first run (reads the debug information): A %.1f ms, B %.1f ms\n",
         kThreads, reportBytes, frames, g_lined, walked.size(), firstA * 1e3, firstB * 1e3);
  bench::Comparison c = bench::Compare([&] { trace(size); }, [&] { frames = WalkAll(walked); }, 9);
  bench::Print("whole-process trace", "A", "B", c);

  SymCleanup(GetCurrentProcess());
  SetEvent(g_release);
  WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);
  UnmapViewOfFile(view);
  CloseHandle(map);
  FreeLibrary(module);
  return 0;
}
