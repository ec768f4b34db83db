// Demo host: creates the trace block, loads the module, parks a few threads, calls
// zelTraceProcess from a worker thread and prints the report it wrote.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

typedef int(__stdcall* TraceFn)(int);

HANDLE g_stop;
TraceFn g_trace;
const int kBlockSize = 1 << 20;

DWORD WINAPI Parked(LPVOID) {
  WaitForSingleObject(g_stop, INFINITE);
  return 0;
}

DWORD WINAPI Tracer(LPVOID) {
  return DWORD(g_trace(kBlockSize));
}

}  // namespace

int main(int argc, char** argv) {
  const char* dll = argc > 1 ? argv[1] : "vtxmod.dll";
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize,
                                  "zelTraceProcessMap");
  if (!map) {
    fprintf(stderr, "tracehost: cannot create the trace block (error %lu)\n", GetLastError());
    return 1;
  }
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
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
  Sleep(50);

  HANDLE tracer = CreateThread(nullptr, 0, Tracer, nullptr, 0, nullptr);
  WaitForSingleObject(tracer, INFINITE);
  CloseHandle(tracer);

  fwrite(view, 1, strlen(view), stdout);
  fputs("\r\n", stdout);

  SetEvent(g_stop);
  WaitForMultipleObjects(3, parked, TRUE, INFINITE);
  for (HANDLE h : parked) CloseHandle(h);
  FreeLibrary(mod);
  UnmapViewOfFile(view);
  CloseHandle(map);
  return 0;
}
