#include "zelStartup.h"

#include <cstddef>
#include <cstring>

#include "zelCentral.h"
#include "zelDelivery.h"
#include "zelFreeze.h"
#include "zelHandlers.h"
#include "zelHooks.h"
#include "zelPatch.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSettings.h"
#include "zelStrings.h"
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
  // The entry point has returned: what start-up noted is shown now, then this.
  DeferInternalErrors(false);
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

// The ids of the reporter's threads while they run their routines (0 = a free place). A
// thread that finds no free place is not listed.
constexpr int kOwnThreadPlaces = 64;
volatile LONG g_ownThreadIds[kOwnThreadPlaces] = {};

static volatile LONG* ListOwnThread(DWORD id) {
  for (volatile LONG& place : g_ownThreadIds)
    if (InterlockedCompareExchange(&place, LONG(id), 0) == 0) return &place;
  return nullptr;
}

bool IsReporterThread(DWORD id) {
  for (const volatile LONG& place : g_ownThreadIds)
    if (DWORD(place) == id) return true;
  return false;
}

}  // namespace zel

// The body of every thread of the reporter: notes that the routine has begun, runs it and
// hands its start the record, whose first two handles the start then passes on.
extern "C" __attribute__((used)) zel::OwnThread* zelOwnThreadBody(zel::OwnThread* thread) {
  volatile LONG* listed = zel::ListOwnThread(GetCurrentThreadId());
  SetEvent(thread->entered);
  try {
    thread->routine(nullptr);
  } catch (...) {
  }
  if (listed) InterlockedExchange(listed, 0);
  return thread;
}
static_assert(offsetof(zel::OwnThread, left) == 0 && offsetof(zel::OwnThread, release) == sizeof(HANDLE),
              "the start reads the two handles at these places");

// The start of every thread of the reporter. After the body it jumps into
// SignalObjectAndWait(left, release, INFINITE, FALSE), as a tail call: the wait returns, if
// ever, to the system's thread start, which called this one. No instruction of the module
// runs after `left` is set, and the thread waits there holding no lock of ours or of the
// system: the one place where it may be ended by force (by FreeLibrary, which holds the
// loader lock that its own end would need).
extern "C" DWORD WINAPI zelOwnThreadStart(void* thread);
#if defined(_WIN64)
__asm__(R"(
  .text
  .globl zelOwnThreadStart
  .def zelOwnThreadStart; .scl 2; .type 32; .endef
  .p2align 4
  .seh_proc zelOwnThreadStart
zelOwnThreadStart:
  subq $40, %rsp
  .seh_stackalloc 40
  .seh_endprologue
  call zelOwnThreadBody
  movq (%rax), %rcx
  movq 8(%rax), %rdx
  movl $-1, %r8d
  xorl %r9d, %r9d
  addq $40, %rsp
  jmp *__imp_SignalObjectAndWait(%rip)
  .seh_endproc
)");
#else
// stdcall: the caller pushed one argument and the wait takes four. The return address moves
// 12 bytes down, the four arguments follow it, the last in the place of ours: the wait
// removes 16 bytes, and the caller finds its stack as after a routine that removed 4.
__asm__(R"(
  .text
  .globl _zelOwnThreadStart@4
  .def _zelOwnThreadStart@4; .scl 2; .type 32; .endef
  .p2align 4
_zelOwnThreadStart@4:
  pushl 4(%esp)
  call _zelOwnThreadBody
  addl $4, %esp
  movl (%esp), %ecx
  subl $12, %esp
  movl %ecx, (%esp)
  movl (%eax), %ecx
  movl %ecx, 4(%esp)
  movl 4(%eax), %ecx
  movl %ecx, 8(%esp)
  movl $-1, 12(%esp)
  movl $0, 16(%esp)
  jmp *__imp__SignalObjectAndWait@16
)");
#endif

namespace zel {

void CloseOwnThread(OwnThread* thread) {
  for (HANDLE h : {thread->handle, thread->left, thread->release, thread->entered})
    if (h) CloseHandle(h);
  *thread = OwnThread();
}

bool CreateOwnThread(OwnThread* thread, LPTHREAD_START_ROUTINE routine) {
  using Routine = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);
  static Routine create = reinterpret_cast<Routine>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateThread")));
  *thread = OwnThread();
  thread->routine = routine;
  thread->left = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread->release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread->entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (create && routine && thread->left && thread->release && thread->entered)
    thread->handle = create(nullptr, 0, zelOwnThreadStart, thread, CREATE_SUSPENDED, &thread->id);
  if (thread->handle) return true;
  CloseOwnThread(thread);
  return false;
}

bool ResumeOwnThread(OwnThread* thread) {
  if (!thread->handle) return false;
  ResumeThread(thread->handle);
  // Under the loader lock the thread cannot get past the entry points: it enters later.
  if (LoaderLockOwnedHere()) return WaitForSingleObject(thread->entered, 0) == WAIT_OBJECT_0;
  HANDLE both[2] = {thread->entered, thread->handle};
  return WaitForMultipleObjects(2, both, FALSE, kThreadEndLimitMs) == WAIT_OBJECT_0;
}

void StopOwnThread(OwnThread* thread, DWORD limitMs) {
  if (!thread->handle) return;
  HANDLE both[2] = {thread->left, thread->handle};
  const DWORD r = WaitForMultipleObjects(2, both, FALSE, limitMs);
  auto endByForce = [thread] {
    TerminateThread(thread->handle, 0);
    WaitForSingleObject(thread->handle, kThreadEndLimitMs);
  };
  if (r == WAIT_OBJECT_0 + 1) {
    // Ended already.
  } else if (r == WAIT_OBJECT_0 && !LoaderLockOwnedHere()) {
    // Waiting in the system: released, it returns to the system's thread start and ends.
    // Past the limit it is left to end by itself (the loader lock is busy elsewhere): it runs
    // nothing of ours any more.
    SetEvent(thread->release);
    WaitForSingleObject(thread->handle, kThreadEndLimitMs);
  } else if (r == WAIT_OBJECT_0) {
    // Under the loader lock (FreeLibrary) a released thread would wait for that lock in the
    // system's thread end, and end only after FreeLibrary, while the host goes on or ends
    // the process. It is ended here, in the wait for its release, where it holds nothing.
    // Ended anywhere in the system's own code, it could leave a lock of the system taken, or
    // a waiter counted that never comes (on Wine: the loader lock, the locks of the wait
    // queues). The thread-detach calls of the other modules do not run for it.
    endByForce();
  } else {
    // Still in our code past the limit, or never got to it (its start waited in vain for the
    // loader lock): the module must not go with it running, or about to run, our code.
    endByForce();
  }
  CloseOwnThread(thread);
}

void ReceiveRestartState(DWORD limitMs) {
  const std::string name = ProcessObjectName("zelExceptRestart");
  const ZHandle map(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
  if (!map) return;
  auto* view =
      static_cast<const RestartMapping*>(MapViewOfFile(map.get(), FILE_MAP_READ, 0, 0, sizeof(RestartMapping)));
  if (view) {
    if (view->mapping && view->mapping != map.get()) CloseHandle(view->mapping);
    if (const ZHandle old{OpenProcess(SYNCHRONIZE, FALSE, view->oldProcessId)}) WaitForSingleObject(old.get(), limitMs);
    int64_t* times = RestartTimes();
    for (int i = 0; i < 10; ++i) times[i] = view->times[i];
    UnmapViewOfFile(view);
  }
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
  HookProcessEnd();
  if (settings->CheckFreeze()) StartAntiFreezeThread(settings->FreezeTimeout());
  ReserveEmergencyMemory();
}

void DoneExceptionCatching() {
  // A report still being sent is sent or kept before the module goes.
  StopBackgroundSends(kThreadEndLimitMs);
  if (!g_active) return;
  if (g_timer && GetCurrentThreadId() == g_loadingThread) KillTimer(nullptr, g_timer);
  g_timer = 0;
  UndoCodePatches();
  UnpatchRuntimeRoutines();
  StopAntiFreezeThread();
  UnhookMessagePumps();
  UnhookThreadCreation();
  UnhookProcessEnd();
  StopHandlerDispatch();
  StopExceptionWorker();
  DoneThreadHolding();
  ReleaseEmergencyMemory();
  g_active = false;
  g_deferredDone = 0;
}

bool ExceptionCatchingActive() { return g_active; }

namespace {
// The data label that the reporter's own calibration counts from.
volatile const uint32_t g_calibrationDataLabel = 0x5A454C43;
}  // namespace

uintptr_t CalibrationCodeLabel() { return reinterpret_cast<uintptr_t>(&CalibrationFromResource); }
uintptr_t CalibrationDataLabel() { return reinterpret_cast<uintptr_t>(&g_calibrationDataLabel); }

bool CalibrationFromResource(const void* data, size_t size, uintptr_t moduleBase, bool reporterModule,
                             Calibration* values) {
  if (!data || size != 20 || !values) return false;
  uint32_t v[5];
  memcpy(v, data, sizeof v);
  const bool topBit = (v[0] & 0x80000000u) != 0;
  if (topBit == reporterModule) return false;
  if (reporterModule) {
    values->baseOfCode = uint32_t(CalibrationCodeLabel() - v[0] - moduleBase);
    values->baseOfData = uint32_t(CalibrationDataLabel() - v[1] - moduleBase);
  } else {
    values->baseOfCode = v[0] & 0x7FFFFFFFu;
    values->baseOfData = v[1] & 0x7FFFFFFFu;
  }
  values->sizeOfCode = v[2];
  values->sizeOfInitializedData = v[3];
  values->sizeOfUninitializedData = v[4];
  return true;
}

bool ModuleCalibration(HMODULE module, Calibration* values) {
  if (!module) return false;
  HRSRC found = FindResourceA(module, "CALIBRATE", "ZEL");
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return data && CalibrationFromResource(data, SizeofResource(module, found), reinterpret_cast<uintptr_t>(module),
                                         module == ReporterModule(), values);
}

bool WriteCalibration(HMODULE module, const Calibration& values) {
#if defined(_WIN64)
  (void)module;
  (void)values;
  return false;
#else
  auto* base = reinterpret_cast<unsigned char*>(module);
  if (!base) return false;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return false;
  IMAGE_OPTIONAL_HEADER32* header = &nt->OptionalHeader;
  DWORD old = 0;
  if (!VirtualProtect(header, 224, PAGE_READWRITE, &old)) return false;
  header->BaseOfCode = values.baseOfCode;
  header->BaseOfData = values.baseOfData;
  header->SizeOfCode = values.sizeOfCode;
  header->SizeOfInitializedData = values.sizeOfInitializedData;
  header->SizeOfUninitializedData = values.sizeOfUninitializedData;
  DWORD ignored = 0;
  VirtualProtect(header, 224, old, &ignored);
  return true;
#endif
}

void ApplyCalibrations() {
  auto apply = [](HMODULE module) {
    Calibration values;
    if (ModuleCalibration(module, &values)) WriteCalibration(module, values);
  };
  HMODULE exe = GetModuleHandleA(nullptr);
  apply(exe);
  if (ReporterModule() != exe) apply(ReporterModule());
  for (const LoadedModule& m : LoadedModules()) {
    const std::string name = LowerCaseLatin1(m.fileName);
    if (m.handle != exe && m.handle != ReporterModule() && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".bpl") == 0)
      apply(m.handle);
  }
}

}  // namespace zel
