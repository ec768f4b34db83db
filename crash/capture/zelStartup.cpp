/*
 * Switches exception catching on in two steps and off again, and overwrites code and data sizes in
 * module headers from an embedded resource. InitExceptionCatching patches routines at once and
 * arms a thread timer; RunDeferredStartup, reached through that timer or a direct call, then
 * starts the worker, the dispatch and the hooks; DoneExceptionCatching takes all this down. Four
 * globals carry the state between them, and the deferred steps do nothing unless g_active was set
 * first. ApplyCalibrations leaves that state alone and pairs ModuleCalibration with
 * WriteCalibration.
 */
#include "zelStartup.h"

#include <cstddef>
#include <cstring>

#include "zelCentral.h"
#include "zelDelivery.h"
#include "zelFreeze.h"
#include "zelHandlers.h"
#include "zelHooks.h"
#include "zelPatch.h"
#include "zelPeImage.h"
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
// Becomes 1 in the call that claims the deferred steps; goes back to 0 for a retry under the
// loader lock and at shut-down, so that a later start can run them again.
volatile LONG g_deferredDone = 0;

// Whatever is thrown ends here, because a C++ exception must not unwind through the system's
// message dispatch.
void CALLBACK DeferredTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  try {
    RunDeferredStartup();
  } catch (...) {
  }
}

#pragma pack(push, 4)
// The packing is part of a layout shared between two processes: times begins at offset 8 in 32-bit
// code, and at 12 instead of 16 in 64-bit code.
struct RestartMapping {
  DWORD oldProcessId;
  HANDLE mapping;
  int64_t times[10];
};
#pragma pack(pop)

}  // namespace

bool ProcessIsExiting() {
  using ShutdownQuery = BOOLEAN(WINAPI*)();
  static ShutdownQuery query = reinterpret_cast<ShutdownQuery>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
  return query && query();
}

void ReceiveRestartState(DWORD limitMs) {
  const std::string name = ProcessObjectName("zelExceptRestart");
  const ZHandle map(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
  if (!map) return;
  auto* view =
      static_cast<const RestartMapping*>(MapViewOfFile(map.get(), FILE_MAP_READ, 0, 0, sizeof(RestartMapping)));
  if (view) {
    if (view->mapping != map.get()) ZHandle(view->mapping).reset();
    // The wait precedes the copy, so that a process which ends in time can no longer change the
    // record. If it is already gone, or the limit passes, the copy goes ahead anyway.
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
  // The stored entries are bare offsets until the module base is added, so this has to come before
  // the patching.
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
  // A timer without a window belongs to the thread that set it; any other thread can only forget
  // its id.
  if (g_timer && GetCurrentThreadId() == g_loadingThread) KillTimer(nullptr, g_timer);
  g_timer = 0;
  // Patches and hooks come off before the dispatch and the worker stop, so that intercepted calls
  // cease before the parts that serve them are gone.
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
    // With the module at 0x400000 and the code label at 0x405000, a stored 0x4000 gives 0x405000 -
    // 0x4000 - 0x400000 = 0x1000. In another module a stored 0x80001000 gives the same 0x1000.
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
  PeHeaders h;
  if (!module || !ReadPeHeaders(PeMemorySource(module), h, false) || h.pe32plus) return false;
  // The optional header follows the 4-byte signature and the 20-byte file header: with ntOffset
  // 0xF8 it lies at 0x110.
  auto* header = reinterpret_cast<IMAGE_OPTIONAL_HEADER32*>(reinterpret_cast<unsigned char*>(module) + h.ntOffset + 4 +
                                                            sizeof(IMAGE_FILE_HEADER));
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
    // The executable and the reporter were handled above and are left out here, even if their own
    // names end in ".bpl".
    if (m.handle != exe && m.handle != ReporterModule() && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".bpl") == 0)
      apply(m.handle);
  }
}

}  // namespace zel
