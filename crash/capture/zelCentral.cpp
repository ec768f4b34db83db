#include "zelCentral.h"

#include "zelBugFile.h"
#include "zelDelivery.h"
#include "zelExceptObj.h"
#include "zelFreeze.h"
#include "zelHandlers.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSettings.h"
#include "zelStartup.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

namespace {

DWORD g_workerId = 0xFFFFFFFF;
OwnThread g_workerThread;
HANDLE g_worker = nullptr;  // the worker thread's handle while it runs
ZHandle g_readPipe;
ZHandle g_writePipe;
void* g_reserve[8] = {};
CentralRoutines g_routines;
bool g_handBack = false;
bool g_lastStopInTime = false;

constexpr DWORD kStopWaitMs = 500;
// The longest the application's end waits for a send in the background.
constexpr DWORD kBackgroundSendWaitMs = 600000;
// How long a requester waits for a worker that gives no sign of life; 0 = the default.
constexpr DWORD kSilentWorkerLimitMs = 600000;
DWORD g_silentWorkerLimitMs = kSilentWorkerLimitMs;
// The longest a window of the worker may take to answer the requester's call.
constexpr DWORD kAnswerWaitMs = 500;

bool ReadAll(HANDLE pipe, void* data, DWORD size) {
  DWORD done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(pipe, static_cast<char*>(data) + done, size - done, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

DWORD WINAPI ExceptionWorkerLoop(void*) {
  for (;;) {
    ExceptionRequest request;
    if (!ReadAll(g_readPipe.get(), &request, sizeof request) || !request.event) break;
    try {
      ProcessException(request);
    } catch (...) {
    }
    SetEvent(request.event);
    PostThreadMessageA(request.threadId, 0, 0, 0);
  }
  return 0;
}

uint64_t ThreadProcessorTime(HANDLE thread) {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
  return (uint64_t(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
         (uint64_t(user.dwHighDateTime) << 32 | user.dwLowDateTime);
}

BOOL CALLBACK WindowAnswers(HWND window, LPARAM answered) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerWaitMs, &result)) return TRUE;
  *reinterpret_cast<bool*>(answered) = true;
  return FALSE;
}

// Watches the worker while a requester waits for its report. The worker lives as long as
// it works (its processor time grows) or its windows answer (the box or an assistant that it
// shows keeps its messages moving, however long the user leaves it open). Only a worker
// that gives no such sign for the limit has stopped answering.
class WorkerWatch {
 public:
  WorkerWatch(HANDLE worker, DWORD workerId)
      : worker_(worker), workerId_(workerId), time_(worker ? ThreadProcessorTime(worker) : 0),
        lastSign_(GetTickCount()), lastLook_(lastSign_) {}

  bool Ended() const { return worker_ && WaitForSingleObject(worker_, 0) != WAIT_TIMEOUT; }

  // True when the worker has given no sign of life for longer than the limit. It is looked
  // at once a step, however many messages the waiting thread handles meanwhile.
  bool Silent() {
    if (!worker_) return false;
    if (TicksSince(lastLook_) < Step()) return TicksSince(lastSign_) > g_silentWorkerLimitMs;
    lastLook_ = GetTickCount();
    const uint64_t time = ThreadProcessorTime(worker_);
    bool sign = time != time_;
    time_ = time;
    if (!sign) EnumThreadWindows(workerId_, WindowAnswers, reinterpret_cast<LPARAM>(&sign));
    if (sign) lastSign_ = GetTickCount();
    return TicksSince(lastSign_) > g_silentWorkerLimitMs;
  }

  // How long one step of the wait lasts between two looks at the worker.
  static DWORD Step() {
    const DWORD step = g_silentWorkerLimitMs / 4;
    return step < 50 ? 50 : step > 1000 ? 1000 : step;
  }

 private:
  HANDLE worker_;
  DWORD workerId_;
  uint64_t time_;
  DWORD lastSign_;
  DWORD lastLook_;
};

// Waits for a report as long as the worker making it lives and answers, while the main
// thread keeps its messages moving.
void WaitForReport(HANDLE event) {
  WorkerWatch watch(g_worker, g_workerId);
  if (GetCurrentThreadId() == MainThreadId()) {
    while (WaitForSingleObject(event, 0) == WAIT_TIMEOUT) {
      if (watch.Ended() || watch.Silent()) break;
      if (MsgWaitForMultipleObjects(1, &event, FALSE, WorkerWatch::Step(), QS_ALLINPUT) != WAIT_OBJECT_0 + 1)
        continue;
      MSG msg;
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) {
        PostQuitMessage(int(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  } else {
    HANDLE both[2] = {event, g_worker};
    while (WaitForMultipleObjects(g_worker ? 2 : 1, both, FALSE, WorkerWatch::Step()) == WAIT_TIMEOUT) {
      if (watch.Silent()) break;
    }
  }
}

void AutoActionsCallback(void*, bool complete, const std::string& report, IZEException* exception) {
  if (!complete || !exception || !exception->FirstCaller(1)) return;
  if (exception->AutoSend()) {
    bool handled = false;
    FireExceptionHandlers(nullptr, kHandlerGroupAction, kActionSend, handled, exception);
    if (!handled && g_routines.sendBugReport) {
      // The handle of a send left from before is not waited for any more.
      HANDLE* thread = exception->EventHandleField();
      if (*thread) CloseHandle(*thread);
      *thread = nullptr;
      // The report counts as sent once the send itself says so (a send in the background
      // marks it when it is done), not when its thread was started.
      g_routines.sendBugReport(exception, report, thread);
    }
  }
  if (exception->AutoClip()) CopyTextToClipboard(report);
  else exception->UnregisterBugReportCallback(AutoActionsCallback, nullptr);
}

}  // namespace

void SetSilentWorkerLimit(DWORD ms) { g_silentWorkerLimitMs = ms ? ms : kSilentWorkerLimitMs; }

void SetCentralRoutines(const CentralRoutines& routines) {
  g_routines = routines;
  SetConsoleProgramQuery(routines.isConsoleProgram);
}
const CentralRoutines& GetCentralRoutines() { return g_routines; }

void CloseApplication() {
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);
}

void ReleaseEmergencyMemory() {
  for (void*& block : g_reserve) {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
    block = nullptr;
  }
}

void ReserveEmergencyMemory() {
  for (int i = 0; i < 4; ++i) {
    if (!g_reserve[i]) g_reserve[i] = VirtualAlloc(nullptr, 4194304, MEM_RESERVE, PAGE_NOACCESS);
    if (!g_reserve[i + 4]) g_reserve[i + 4] = VirtualAlloc(nullptr, 524288, MEM_COMMIT, PAGE_NOACCESS);
  }
}

int HandleExceptionCore(uint8_t kind, ExceptInfoPtr object, uintptr_t address, bool canContinue,
                        uintptr_t stackPointer, uintptr_t framePointer, const CONTEXT* context, uint8_t source,
                        uintptr_t value1, uintptr_t value2, std::string* reportText) {
  const DWORD self = GetCurrentThreadId();
  if (self == g_workerId) return 0;
  if (InMainThreadHandlers() && self == MainThreadId()) return 0;
  ReleaseEmergencyMemory();
  CONTEXT raised;
  bool hasRaised = false;
  GetCurrentExceptionInfo(object, address, &raised, &hasRaised);
  if (!context && hasRaised) context = &raised;
  // The raising thread's raise-time data goes along when its marks are this exception's.
  const RaiseTimeData* raiseTime = object ? MatchRaiseTimeMarks(object->object, address) : nullptr;
  const ClassLibraryHooks& hooks = GetClassLibraryHooks();
  if (object && IsClassByName(object.get(), "EAbort")) {
    ClearRaiseTimeMarks();
    if (!canContinue) CloseApplication();
    ReserveEmergencyMemory();
    return 0;
  }
  // An object that was reported once is not reported again as handled by the program.
  if (kind == kExceptTypeThird && object && object->object && hooks.isReported &&
      hooks.isReported(object->object)) {
    ReserveEmergencyMemory();
    return 0;
  }
  if (!stackPointer) stackPointer = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (!framePointer) framePointer = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (context) {
#if defined(_WIN64)
    const uintptr_t ip = context->Rip, sp = context->Rsp, fp = context->Rbp;
#else
    const uintptr_t ip = context->Eip, sp = context->Esp, fp = context->Ebp;
#endif
    if (ip <= address && address - ip <= 4) {
      stackPointer = sp;
      framePointer = fp;
    }
  }
  ExceptionRequest request = {};
  request.threadId = self;
  request.kind = kind;
  request.object = &object;
  request.address = address;
  request.canContinue = canContinue;
  request.stackPointer = stackPointer;
  request.framePointer = framePointer;
  request.context = context;
  request.reportText = reportText;
  request.source = source;
  request.value1 = value1;
  request.value2 = value2;
  request.raiseData = raiseTime;

  ZHandle event;
  if (g_writePipe && !IsLoaderLockHeld(250)) event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  PauseFreezeCheck(true);
  try {
    bool ranHere = true;
    if (event) {
      request.event = event.get();
      DWORD wrote = 0;
      if (WriteFile(g_writePipe.get(), &request, sizeof request, &wrote, nullptr) && wrote == sizeof request) {
        WaitForReport(event.get());
        ranHere = false;
      }
      event.reset();
    }
    // Without the worker (a held loader lock, a failed write) the report runs here.
    if (ranHere) ProcessException(request);
  } catch (...) {
  }
  PauseFreezeCheck(false);
  ClearRaiseTimeMarks();
  if (object && object->object && hooks.markReported && HasExceptionHandlers(kHandlerGroupHandled) &&
      (IsClassByName(object.get(), "ZelException") || IsClassByName(object.get(), "Exception")))
    hooks.markReported(object->object);
  ReserveEmergencyMemory();
  return 0;
}

void ProcessException(const ExceptionRequest& request) {
  ClearTempReportFolder();
  ExceptInfoPtr object = request.object ? *request.object : ExceptInfoPtr();
  if (object && object->object && GetCurrentThreadId() != request.threadId) {
    // Checked on the requesting thread already; on this thread only its facts count.
    auto facts = std::make_shared<ExceptInfo>(*object);
    facts->object = nullptr;
    object = facts;
  }
  uintptr_t address = request.address;
  AdjustExceptionAddress(object.get(), address);
  ZRef<IZESettings> moduleSettings(SettingsOfAddress(reinterpret_cast<void*>(address)).get());
  ZRef<IZEException> exception =
      NewException(request.kind, object, address, request.canContinue != 0, request.threadId,
                   request.stackPointer, request.framePointer, request.context, moduleSettings, request.source,
                   request.value1, request.value2, request.raiseData, false);
  if (!exception) return;
  IZEException* e = exception.get();
  e->SetPhase(1);
  bool handled = false;
  if (request.kind == kExceptTypeThird) {
    handled = true;
    FireExceptionHandlers(nullptr, kHandlerGroupHandled, 0, handled, e);
  } else {
    int64_t* times = RestartTimes();
    for (int i = 9; i > 0; --i) times[i] = times[i - 1];
    times[0] = UtcSeconds();
  }
  if (!handled) FireExceptionHandlers(nullptr, kHandlerGroupException, 0, handled, e);
  e->SetPhase(2);
  const bool frozen = request.kind == kExceptTypeFrozen;
  const bool holds = !frozen && e->PauseThreads() &&
                     (GetModuleHandleA(nullptr) == ReporterModule() || ReporterIsRuntimePackage());
  bool held = false;
  if (!handled) {
    if (holds) {
      HoldOtherThreads(true, e->CalculationThreadId());
      held = true;
    }
    // The picture shows the application as the exception left it, before any box of ours.
    if (e->CreateScreenShot()) e->ScreenShot();
    if (e->CreateBugReport()) e->GetBugReport(false);
    if (!handled) FireExceptionHandlers(nullptr, kHandlerGroupException, 0, handled, e);
  }
  e->SetPhase(3);
  if (!handled) FireExceptionHandlers(nullptr, kHandlerGroupException, 0, handled, e);
  const bool canContinue = e->CanContinue();
  if (!(handled && canContinue)) {
    bool decided = false;
    if (!handled) {
      if (e->AutoSave() || e->AutoSend() || e->AutoClip())
        e->RegisterBugReportCallback(AutoActionsCallback, nullptr, true);
      const bool console = IsConsoleProgram();
      if (!g_handBack && !console) {
        if (g_routines.showBugReport) g_routines.showBugReport(e);
      } else if (e->ShowSetting() != 4) {
        if (!g_handBack) {
          if (g_routines.showBugReport) g_routines.showBugReport(e);
        } else if (request.reportText) {
          *request.reportText = e->GetBugReport(true);
        }
      }
      if (canContinue && e->ShowSetting() != 4 && !g_handBack && !console) {
        AfterExceptionTasks(e, false);
        decided = true;
      }
    }
    if (!decided) {
      if (IsAutoActionDue(e->AutoClose())) {
        bool fresh = false;
        FireExceptionHandlers(nullptr, kHandlerGroupAction, kActionClose, fresh, e);
        AfterExceptionTasks(e, true);
        CloseApplication();
      } else if (e->CanContinue() || IsAutoActionDue(e->AutoRestart())) {
        bool fresh = false;
        if (IsAutoActionDue(e->AutoRestart())) {
          FireExceptionHandlers(nullptr, kHandlerGroupAction, kActionRestart, fresh, e);
          AfterExceptionTasks(e, true);
          if (g_routines.restartApplication) g_routines.restartApplication(e);
          CloseApplication();
        }
        FireExceptionHandlers(nullptr, kHandlerGroupAction, kActionContinue, fresh, e);
      } else {
        bool fresh = false;
        FireExceptionHandlers(nullptr, kHandlerGroupAction, kActionClose, fresh, e);
        AfterExceptionTasks(e, true);
        CloseApplication();
      }
      if (!handled) AfterExceptionTasks(e, false);
    }
  }
  ResetFreezeMisses();
  if (held) HoldOtherThreads(false, 0);
}

void AfterExceptionTasks(IZEException* exception, bool wait) {
  if (exception->HasFlaggedCallbacks() || (HasExceptionHandlers(kHandlerGroupException, 4) && exception->CallHandlers()))
    exception->GetBugReport(true);
  AutoSaveBugReport(exception, true);
  // Before the application closes or restarts, a send in the background is let finish.
  HANDLE* thread = exception->EventHandleField();
  if (wait && *thread) {
    WaitForSingleObject(*thread, kBackgroundSendWaitMs);
    CloseHandle(*thread);
    *thread = nullptr;
  }
}

namespace {
void SaveOnce(IZEException* exception) {
  if (!exception->FirstCaller(0)) return;
  bool handled = false;
  FireExceptionHandlers(nullptr, kHandlerGroupAction, kActionSave, handled, exception);
  if (!handled) SaveBugReportFile("", exception->GetBugReport(true), nullptr, exception, true);
}
}  // namespace

void AutoSaveBugReport(IZEException* exception, bool afterSend) {
  if (!exception->AutoSave()) return;
  if (exception->AutoSaveIfNotSent() && afterSend) {
    if (exception->ExtraByte(0)) return;
    // A send still running saves the report itself when it does not send it.
    if (BackgroundSendRunning(exception)) return;
  }
  SaveOnce(exception);
}

void AutoSaveUnsentReport(IZEException* exception) {
  if (!exception->AutoSave()) return;
  if (exception->AutoSaveIfNotSent() && exception->ExtraByte(0)) return;
  SaveOnce(exception);
}

bool StartExceptionWorker() {
  if (g_worker) return true;
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return false;
  g_readPipe.reset(read);
  g_writePipe.reset(write);
  if (!CreateOwnThread(&g_workerThread, ExceptionWorkerLoop)) {
    g_readPipe.reset();
    g_writePipe.reset();
    return false;
  }
  g_worker = g_workerThread.handle;
  const DWORD id = g_workerThread.id;
  g_workerId = id;
  SetExceptionWorkerThreadId(id);
  SetThreadInfo(id, g_worker, "-", "", 0, 0);
  SetThreadPriority(g_worker, THREAD_PRIORITY_HIGHEST);
  ResumeOwnThread(&g_workerThread);
  return true;
}

bool StopExceptionWorker() {
  if (!g_worker) return false;
  ResumeThread(g_worker);
  const bool exiting = ProcessIsExiting();
  if (!exiting && !IsLoaderLockHeld(0)) {
    ExceptionRequest stop = {};
    DWORD wrote = 0;
    WriteFile(g_writePipe.get(), &stop, sizeof stop, &wrote, nullptr);
  }
  g_writePipe.reset();
  bool inTime = false;
  if (!exiting) {
    // The stop request, or the closed pipe, ends the worker's loop.
    HANDLE both[2] = {g_workerThread.handle, g_workerThread.left};
    inTime = WaitForMultipleObjects(2, both, FALSE, kStopWaitMs) < WAIT_OBJECT_0 + 2;
    StopOwnThread(&g_workerThread, 0);
  }
  CloseOwnThread(&g_workerThread);
  g_readPipe.reset();
  if (!exiting) SetThreadInfo(g_workerId, nullptr, "", "", 0, 0);
  g_worker = nullptr;
  g_workerId = 0xFFFFFFFF;
  SetExceptionWorkerThreadId(0);
  g_lastStopInTime = inTime;
  return inTime;
}

bool LastWorkerStopInTime() { return g_lastStopInTime; }

}  // namespace zel
