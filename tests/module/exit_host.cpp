// A host as the desktop application is one: loads the module, calls zelTraceProcess from
// four threads at once and then from three threads in turn, and returns from main, with
// the module still loaded or after FreeLibrary.
//
//   exit_host <module> <mapping name> stay|free [event name]
//
// With an event name, the host sets that event as main returns, so that a caller can tell
// the time the host's work took from the time its exit took.
//
// Exit codes: 0 done; 2 the module does not load or export; 3 a trace wrote nothing;
// 4 the module is still loaded after FreeLibrary.
#include <windows.h>

#include <cstring>

namespace {

typedef int(__stdcall* TraceFn)(int);

constexpr int kBlockSize = 1 << 20;
TraceFn g_trace;
char* g_view;
volatile LONG g_empty = 0;

DWORD WINAPI Trace(LPVOID) {
  g_trace(kBlockSize);
  if (!g_view[0]) InterlockedIncrement(&g_empty);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, argv[2]);
  g_view = map ? static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
  if (!g_view) return 1;
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) return 2;
  g_trace = reinterpret_cast<TraceFn>(reinterpret_cast<void*>(GetProcAddress(module, "zelTraceProcess")));
  if (!g_trace) return 2;

  HANDLE together[4];
  for (HANDLE& h : together) h = CreateThread(nullptr, 0, Trace, nullptr, 0, nullptr);
  WaitForMultipleObjects(4, together, TRUE, INFINITE);
  for (HANDLE h : together) CloseHandle(h);
  for (int i = 0; i < 3; ++i) {
    HANDLE h = CreateThread(nullptr, 0, Trace, nullptr, 0, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  if (g_empty) return 3;

  if (std::strcmp(argv[3], "free") == 0) {
    FreeLibrary(module);
    if (GetModuleHandleA(argv[1])) return 4;
  }
  if (argc > 4) {
    if (HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4])) SetEvent(done);
  }
  return 0;
}
