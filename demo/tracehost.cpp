// Demo host: creates the trace block, loads the module, parks a few threads in chains of
// its own functions, calls zelTraceProcess from a worker thread and prints the report it
// wrote.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

typedef int(__stdcall* TraceFn)(int);

HANDLE g_stop;
TraceFn g_trace;
volatile LONG g_parked;
const int kBlockSize = 1 << 20;
const DWORD kWaitLimit = 60000;  // ms; no wait of the host is without a limit

#define KEEP_FRAME() asm volatile("" ::: "memory")

// Each parked thread waits three calls deep, so that the report shows a chain of the
// host's own functions above the wait.
extern "C" __attribute__((noinline)) DWORD WaitForTheEnd(int depth) {
  InterlockedIncrement(&g_parked);
  DWORD r = WaitForSingleObject(g_stop, kWaitLimit);
  KEEP_FRAME();
  return r + DWORD(depth);
}
extern "C" __attribute__((noinline)) DWORD HandleOrder(int depth) {
  DWORD r = WaitForTheEnd(depth + 1);
  KEEP_FRAME();
  return r + 1;
}
extern "C" __attribute__((noinline)) DWORD ServeOrders(int depth) {
  DWORD r = HandleOrder(depth + 1);
  KEEP_FRAME();
  return r + 1;
}

DWORD WINAPI Parked(LPVOID) { return ServeOrders(0); }

DWORD WINAPI Tracer(LPVOID) { return DWORD(g_trace(kBlockSize)); }

}  // namespace

int main(int argc, char** argv) {
  // The report's lines end in CR LF already: standard output writes its bytes as they are.
  _setmode(_fileno(stdout), _O_BINARY);
  const char* dll = argc > 1 ? argv[1] : "vtxmod.dll";
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize,
                                  "zelTraceProcessMap");
  if (!map) {
    fprintf(stderr, "tracehost: cannot create the trace block (error %lu)\n", GetLastError());
    return 1;
  }
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!view) {
    fprintf(stderr, "tracehost: cannot map the trace block (error %lu)\n", GetLastError());
    return 1;
  }
  HMODULE mod = LoadLibraryA(dll);
  if (!mod) {
    fprintf(stderr, "tracehost: cannot load %s (error %lu)\n", dll, GetLastError());
    return 1;
  }
  g_trace = reinterpret_cast<TraceFn>(reinterpret_cast<void*>(GetProcAddress(mod, "zelTraceProcess")));
  if (!g_trace) {
    fprintf(stderr, "tracehost: %s exports no zelTraceProcess\n", dll);
    return 1;
  }
  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE parked[3];
  for (HANDLE& h : parked) h = CreateThread(nullptr, 0, Parked, nullptr, 0, nullptr);
  for (int i = 0; i < 500 && g_parked < 3; ++i) Sleep(10);
  Sleep(50);

  HANDLE tracer = CreateThread(nullptr, 0, Tracer, nullptr, 0, nullptr);
  const bool traced = WaitForSingleObject(tracer, kWaitLimit) == WAIT_OBJECT_0;
  CloseHandle(tracer);
  if (!traced) {
    fprintf(stderr, "tracehost: the trace did not end within %lu s\n", kWaitLimit / 1000);
    return 1;
  }

  fwrite(view, 1, strnlen(view, kBlockSize), stdout);
  fputs("\r\n", stdout);
  fflush(stdout);

  SetEvent(g_stop);
  WaitForMultipleObjects(3, parked, TRUE, kWaitLimit);
  for (HANDLE h : parked) CloseHandle(h);
  FreeLibrary(mod);
  UnmapViewOfFile(view);
  CloseHandle(map);
  return 0;
}
