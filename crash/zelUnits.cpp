#include "zelUnits.h"

#include <windows.h>

#include "zelConnect.h"
#include "zelExceptObj.h"
#include "zelHandlers.h"
#include "zelStartup.h"
#include "zelMapFile.h"
#include "zelSettings.h"
#include "zelStackTrace.h"
#include "zelThreadSections.h"
#include "zelThreadSlot.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

namespace {
// The block is there but cannot be mapped: the user is asked to tell the maker.
const char kMapFailedText[] = "internal error. please notify " ZEL_SUPPORT_MAIL;

int g_startups = 0;
bool g_blocksOpen = false;

void NoteMainThreadFromList() {
  std::vector<DWORD> ids = GetProcessThreadIds();
  SetMainThreadId(ids.empty() ? GetCurrentThreadId() : ids.front());
}

// The main thread as the module that made the thread-name block named it: the oldest
// record, the last of the list.
void NoteMainThreadFromBlock() {
  ThreadNameBuffer* block = ThreadNameBlock();
  DWORD main = 0;
  if (LockThreadList(block, kThreadListWaitMs)) {
    for (ThreadInfoRecord* r = block->head; r; r = r->next) main = r->threadId;
    ReleaseMutex(block->mutexB);
  }
  if (main) SetMainThreadId(main);
  else NoteMainThreadFromList();
}
}  // namespace

void StartupUnits() {
  if (g_startups++) return;
  // Start-up runs inside the module's entry point, under the loader lock: an internal error
  // it meets waits there until the loading thread has left the entry point (ShowInternalError).
  StartupToolsUnit();
  MapFileStartup();
  StackTraceStartup();
  InstallStackTextRoutines();
  ConnectReporterParts();
  ReceiveRestartState();
  // The previous run's report folder goes (after a restart, once the old process ended).
  ClearTempReportFolder();
  LARGE_INTEGER count, frequency;
  if (QueryPerformanceCounter(&count) && QueryPerformanceFrequency(&frequency) && frequency.QuadPart >= 1000)
    SetReporterStartTime(count.QuadPart / (frequency.QuadPart / 1000));
  SetReporterIsRuntimePackage(IsReporterRuntimePackage(ReporterModule()));
  ApplyCalibrations();
  ZRef<IZEModuleSettings> settings = GetModuleSettings(ReporterModule());
  if (!settings->Found()) {
    // Dormant: no settings resource anywhere. Only the main thread is noted.
    NoteMainThreadFromList();
    return;
  }
  SetProcessSettings(settings);
  g_blocksOpen = true;
  bool mapFailed = false;
  if (OpenOrCreateThreadNameBlock(&mapFailed)) {
    NoteMainThreadFromList();
    NameThread(MainThreadId(), "main thread");
  } else if (ThreadNameBlock()) {
    NoteMainThreadFromBlock();
  } else {
    // Without the block the reporter stays dormant; the message waits until the entry
    // point has returned.
    SetProcessSettings(ZRef<IZEModuleSettings>());
    g_blocksOpen = false;
    NoteMainThreadFromList();
    ShowInternalError(mapFailed ? kMapFailedText : "internal error (opening global buffer)");
    return;
  }
  // With `Enabled` off the reporter stays passive: the blocks stay open, nothing more runs.
  InitExceptionCatching();
}

void ShutdownUnits() {
  if (g_startups == 0 || --g_startups) return;
  // Errors still waiting are not lost with the module (under the loader lock they go to
  // the debugger's output).
  ReleaseNotedInternalErrors();
  if (g_blocksOpen) DoneExceptionCatching();
  DoneHandlerRegistry();
  StackTraceShutdown();
  if (g_blocksOpen) {
    // The last user of the block frees every record with it.
    CloseThreadNameBlock();
    g_blocksOpen = false;
  }
  SetProcessSettings(ZRef<IZEModuleSettings>());
  MapFileShutdown();
  ShutdownToolsUnit();
  ReleaseAllThreadSlots();
}

}  // namespace zel
