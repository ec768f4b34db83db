#include "zelStartup.h"

#include "zelCentral.h"
#include "zelFreeze.h"
#include "zelHandlers.h"
#include "zelHooks.h"
#include "zelPatch.h"
#include "zelReportText.h"
#include "zelSettings.h"
#include "zelThreads.h"

namespace zel {

namespace {

bool g_active = false;
DWORD g_loadingThread = 0;
UINT_PTR g_timer = 0;
volatile LONG g_deferredDone = 0;

void CALLBACK DeferredTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  try {
    RunDeferredStartup();
  } catch (...) {
  }
}

#pragma pack(push, 4)
struct RestartMapping {
  DWORD oldProcessId;
  HANDLE mapping;
  int64_t times[10];
};
#pragma pack(pop)

const char* g_pendingError = nullptr;

void CALLBACK PendingErrorProc(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const char* text = g_pendingError;
  g_pendingError = nullptr;
  if (text) ShowInternalError(text);
}

}  // namespace

void ShowInternalErrorLater(const char* text) {
  g_pendingError = text;
  SetTimer(nullptr, 0, 0, PendingErrorProc);
}

bool ProcessIsExiting() {
  using ShutdownQuery = BOOLEAN(WINAPI*)();
  static ShutdownQuery query = reinterpret_cast<ShutdownQuery>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
  return query && query();
}

HANDLE CreateOwnThread(LPTHREAD_START_ROUTINE routine, DWORD* threadId) {
  using Routine = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);
  static Routine create = reinterpret_cast<Routine>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateThread")));
  if (!create) return nullptr;
  return create(nullptr, 0, routine, nullptr, CREATE_SUSPENDED, threadId);
}

// Whether the calling thread holds the loader lock (runs inside an entry point).
static bool LoaderLockOwnedHere() {
  const unsigned char* peb = nullptr;
#if defined(_WIN64)
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
  const size_t loaderLockAt = 0x110;
#else
  __asm__("movl %%fs:0x30, %0" : "=r"(peb));
  const size_t loaderLockAt = 0xA0;
#endif
  if (!peb) return false;
  auto* lock = *reinterpret_cast<CRITICAL_SECTION* const*>(peb + loaderLockAt);
  return lock && reinterpret_cast<DWORD_PTR>(lock->OwningThread) == GetCurrentThreadId();
}

void StopOwnThread(HANDLE thread, HANDLE left, DWORD limitMs) {
  if (!thread) return;
  HANDLE both[2] = {thread, left};
  WaitForMultipleObjects(left ? 2 : 1, both, FALSE, limitMs);
  if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return;
  const bool hasLeft = left && WaitForSingleObject(left, 0) == WAIT_OBJECT_0;
  // A thread that has left its routine is ending: its end runs the entry points of the
  // loaded modules under the loader lock and must not be cut short there. Only when this
  // thread holds that lock itself can the other one not get on, and is ended here.
  if (hasLeft && !LoaderLockOwnedHere() && WaitForSingleObject(thread, kThreadEndLimitMs) == WAIT_OBJECT_0)
    return;
  TerminateThread(thread, 0);
  WaitForSingleObject(thread, 500);
}

void ReceiveRestartState() {
  const std::string name = ProcessObjectName("zelExceptRestart");
  HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (!map) return;
  auto* view = static_cast<const RestartMapping*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, sizeof(RestartMapping)));
  if (view) {
    if (view->mapping && view->mapping != map) CloseHandle(view->mapping);
    if (HANDLE old = OpenProcess(SYNCHRONIZE, FALSE, view->oldProcessId)) {
      WaitForSingleObject(old, kRestartWaitMs);
      CloseHandle(old);
    }
    int64_t* times = RestartTimes();
    for (int i = 0; i < 10; ++i) times[i] = view->times[i];
    UnmapViewOfFile(view);
  }
  CloseHandle(map);
}

void InitExceptionCatching() {
  ZRef<IZEModuleSettings> settings = ProcessSettings();
  if (!settings || !settings->Enabled()) return;
  g_active = true;
  RelocateRuntimeEntries(ReporterModule());
  PatchRuntimeRoutines();
  g_loadingThread = GetCurrentThreadId();
  g_deferredDone = 0;
  // Threads and windows wait for the loading thread's next message.
  g_timer = SetTimer(nullptr, 0, 0, DeferredTimerProc);
}

void RunDeferredStartup() {
  if (!g_active || GetCurrentThreadId() != g_loadingThread) return;
  if (InterlockedExchange(&g_deferredDone, 1)) return;
  if (g_timer) {
    KillTimer(nullptr, g_timer);
    g_timer = 0;
  }
  if (IsLoaderLockHeld(0)) {
    // Still inside an entry point: try again at the next message.
    g_deferredDone = 0;
    g_timer = SetTimer(nullptr, 0, 10, DeferredTimerProc);
    return;
  }
  ZRef<IZEModuleSettings> settings = ProcessSettings();
  if (!settings) return;
  StartExceptionWorker();
  StartHandlerDispatch();
  HookThreadCreation(settings.get());
  if (settings->CheckFreeze()) StartAntiFreezeThread(settings->FreezeTimeout());
  ReserveEmergencyMemory();
}

void DoneExceptionCatching() {
  if (!g_active) return;
  if (g_timer && GetCurrentThreadId() == g_loadingThread) KillTimer(nullptr, g_timer);
  g_timer = 0;
  UndoCodePatches();
  UnpatchRuntimeRoutines();
  StopAntiFreezeThread();
  UnhookMessagePumps();
  UnhookThreadCreation();
  StopHandlerDispatch();
  StopExceptionWorker();
  DoneThreadHolding();
  ReleaseEmergencyMemory();
  g_active = false;
  g_deferredDone = 0;
}

bool ExceptionCatchingActive() { return g_active; }

}  // namespace zel
