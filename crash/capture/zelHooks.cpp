#include "zelHooks.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <unordered_map>

#include "zelCentral.h"
#include "zelDelivery.h"
#include "zelHandlers.h"
#include "zelMemRead.h"
#include "zelPatch.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSettings.h"
#include "zelStackTrace.h"
#include "zelStartup.h"
#include "zelThreads.h"
#include "zelTools.h"
#include "zelExceptObj.h"

#if defined(_WIN64)
#define ZEL_THISCALL
#else
#define ZEL_THISCALL __attribute__((thiscall))
#endif

namespace zel {

namespace {

uint32_t g_offsets[kRuntimeSlotCount + 1] = {};
uintptr_t g_entries[kRuntimeSlotCount + 1] = {};
uint32_t g_threadBodyOffset = 0;
uintptr_t g_threadBody = 0;

volatile LONG g_raiseCapture = 0;
bool g_handledWatchAllowed = false;  // the class library's exception points are patched
ZLock g_handledWatchLock{ZLockLife::Process};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
bool g_filterInstalled = false;
std::terminate_handler g_previousTerminate = nullptr;
bool g_terminateInstalled = false;
using SignalHandler = void (*)(int);
SignalHandler g_previousAbort = SIG_DFL;
bool g_abortInstalled = false;

uintptr_t CallerStackPointer() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// ---- hook targets ----

// The application's HandleException(sender): the exception is the one being handled.
void ZEL_THISCALL HandleExceptionTarget(void* /*application*/, void* sender) {
  HandleExceptionCore(kExceptTypeException, nullptr, 0, true, CallerStackPointer(),
                      reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), nullptr, 5,
                      reinterpret_cast<uintptr_t>(sender), 0, nullptr);
}

ExceptInfoPtr InfoOfObject(const void* object) {
  ExceptInfoPtr info;
  const ClassLibraryHooks& hooks = GetClassLibraryHooks();
  if (object && hooks.objectInfo) hooks.objectInfo(object, &info);
  return info;
}

// The application's ShowException(exception).
void ZEL_THISCALL ShowExceptionTarget(void* /*application*/, const void* exception) {
  HandleExceptionCore(kExceptTypeException, InfoOfObject(exception), 0, true, CallerStackPointer(),
                      reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), nullptr, 4, 0, 0, nullptr);
}

// The free ShowException(object, address).
void FreeShowExceptionTarget(const void* object, void* address) {
  HandleExceptionCore(kExceptTypeException, InfoOfObject(object), reinterpret_cast<uintptr_t>(address), true,
                      CallerStackPointer(), reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), nullptr, 3,
                      0, 0, nullptr);
}

// The end of a thread body by an exception: reported, then the thread finishes normally.
void ThreadBodyTarget(void* thread) {
  HandleExceptionCore(kExceptTypeException, nullptr, 0, true, CallerStackPointer(),
                      reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), nullptr, 17,
                      reinterpret_cast<uintptr_t>(thread), 0, nullptr);
}

// Reports an exception that nothing handled (sources 13 and 14): true when it came on a
// thread other than the main thread, which then ends.
bool ReportUnhandled(EXCEPTION_RECORD* record, CONTEXT* context) {
  const bool mainThread = GetCurrentThreadId() == MainThreadId();
  ExceptInfoPtr from;
  const ClassLibraryHooks& hooks = GetClassLibraryHooks();
  const bool mapped = hooks.exceptionFromRecord && hooks.exceptionFromRecord(record, &from) && from;
  ExceptInfoPtr info = ExceptionObjectFromRecord(record, context);
  uintptr_t sp = 0;
#if defined(_WIN64)
  if (context) sp = context->Rsp;
#else
  if (context) sp = context->Esp;
#endif
  HandleExceptionCore(kExceptTypeException, info, reinterpret_cast<uintptr_t>(record->ExceptionAddress),
                      !mainThread, sp, 0, context, mapped ? 13 : 14, 0, 0, nullptr);
  return !mainThread;
}

// A thread whose exception nothing handled ends once it is reported; its record goes first.
[[noreturn]] void EndReportedThread() {
  SetThreadInfo(GetCurrentThreadId(), nullptr, "", "", 0, 0);
  ExitThread(0);
}

// ---- C++ exceptions that no handler takes ----
//
// The i686 tool chain's unwinder raises no system exception: when no handler takes a C++
// exception, the run time's throw finds its call of the unwinder's raise come back and
// calls terminate, whose default ends in abort. The throwing frames are all still on the
// thread's stack then, the throw's own among them, stopped in its call of terminate just
// after the raise. That return tells such an end apart from any other abort, and the thread
// is reported and ended as the 64-bit build's unwinder has it, whose raise is a system
// exception that reaches the unhandled-exception filter.

// How far before the throw's call of terminate its call of the raise may lie.
constexpr uintptr_t kRaiseCallWindow = 40;

#if !defined(_WIN64)
constexpr DWORD kGccThrowCode = 0x20474343;                      // the 64-bit unwinder's code
constexpr uint64_t kGccExceptionClass = 0x474E5543432B2B00ull;  // "GNUCC++\0"
// How far up from the terminating code the throw's frame is looked for.
constexpr uintptr_t kThrowSearchBytes = 32 * 1024;

struct UncaughtThrow {
  uintptr_t at = 0;      // the throw's call of terminate
  uintptr_t sp = 0;      // its stack pointer after the return from there
  uintptr_t header = 0;  // the exception's unwinder header (0 when not confirmed)
};

// The raise routines of the tool chain's shared unwinder, when it is loaded.
size_t UnwinderRaises(uintptr_t (&raises)[4]) {
  static const struct {
    const char* module;
    const char* routines[2];
  } unwinders[] = {
      {"libgcc_s_dw2-1.dll", {"_Unwind_RaiseException", "_Unwind_Resume_or_Rethrow"}},
      {"libgcc_s_sjlj-1.dll", {"_Unwind_SjLj_RaiseException", "_Unwind_SjLj_Resume_or_Rethrow"}},
  };
  size_t n = 0;
  for (const auto& u : unwinders) {
    HMODULE m = GetModuleHandleA(u.module);
    if (!m) continue;
    for (const char* r : u.routines)
      if (FARPROC f = GetProcAddress(m, r)) raises[n++] = reinterpret_cast<uintptr_t>(f);
  }
  return n;
}

bool FindUncaughtThrow(uintptr_t from, UncaughtThrow* out) {
  uintptr_t raises[4] = {};
  const size_t n = UnwinderRaises(raises);
  if (!n) return false;
  uintptr_t top;  // the stack's upper end, from the thread's information block
  __asm__("movl %%fs:4, %0" : "=r"(top));
  const uintptr_t end = top - from > kThrowSearchBytes ? from + kThrowSearchBytes : top;
  for (uintptr_t p = from & ~uintptr_t(3); p + 4 <= end; p += 4) {
    uint32_t word = 0;
    if (!SafeReadMemory(p, &word, 4)) break;
    if (word < 0x10000 || !ReturnFollowsFailedRaise(word, raises, n)) continue;
    uint8_t call = 0;
    out->at = SafeReadMemory(word - 5, &call, 1) && call == 0xE8 ? word - 5 : word - 6;
    out->sp = p + 4;
    // The throw's argument slot still holds the exception's header.
    uint32_t header = 0;
    uint64_t kind = 0;
    if (SafeReadMemory(p + 4, &header, 4) && SafeReadMemory(header, &kind, 8) && kind == kGccExceptionClass)
      out->header = header;
    return true;
  }
  return false;
}

// The first frame of the frame-pointer chain from `frame` that lies at or above `sp`: the
// frame of the code that called the throw (the throw keeps none of its own). The given
// frame when the chain breaks first.
uintptr_t FrameAbove(uintptr_t frame, uintptr_t sp) {
  uintptr_t f = frame;
  for (int i = 0; i < 64 && f && f < sp; ++i) {
    uint32_t next = 0;
    if (!SafeReadMemory(f, &next, 4) || next <= f) return frame;
    f = next;
  }
  return f >= sp ? f : frame;
}
#endif

// Reports the C++ exception that no handler took when the calling thread's end comes from
// one, as the 64-bit build's unwinder would have raised it. A thread other than the main
// thread ends here; on the main thread the report decides the end. False when the end has
// no such cause (and always in the 64-bit build, whose unwinder raises a system exception).
bool ReportUncaughtThrow() {
#if defined(_WIN64)
  return false;
#else
  CONTEXT context{};
  context.ContextFlags = CONTEXT_FULL;
  RtlCaptureContext(&context);
  UncaughtThrow t;
  if (!FindUncaughtThrow(context.Esp, &t)) return false;
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kGccThrowCode;
  record.ExceptionAddress = reinterpret_cast<void*>(t.at);
  record.NumberParameters = 1;
  record.ExceptionInformation[0] = t.header;
  // The registers as they were when the throw called terminate. The code after that call
  // never runs: the position is the call's own, inside the throw's code.
  context.Eip = DWORD(t.at);
  context.Ebp = DWORD(FrameAbove(context.Ebp, t.sp));
  context.Esp = DWORD(t.sp);
  if (ReportUnhandled(&record, &context)) EndReportedThread();
  return true;
#endif
}

// The C++ run time's terminate handler: the process cannot go on, unless the end is that of
// a thread other than the main thread by a C++ exception that no handler took.
void TerminateTarget() {
  if (GetCurrentThreadId() != MainThreadId()) ReportUncaughtThrow();
  static volatile LONG entered = 0;
  if (InterlockedExchange(&entered, 1) == 0) {
    ExceptInfoPtr info;
    uintptr_t address = 0;
    const ClassLibraryHooks& hooks = GetClassLibraryHooks();
    if (!(hooks.currentException && hooks.currentException(&info, &address) && info)) {
      std::string text = "Abnormal program termination";
      try {
        if (std::exception_ptr p = std::current_exception()) std::rethrow_exception(p);
      } catch (const std::exception& e) {
        text = e.what();
      } catch (...) {
      }
      info = ZelExceptionInfo(text);
      address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    }
    HandleExceptionCore(kExceptTypeException, info, address, false, 0, 0, nullptr, 11, 0, 0, nullptr);
  }
  CloseApplication();
}

// The C run time's abort signal, on the aborting thread. The run time is shared by every
// module of the process: a C++ exception that a thread of another module never catches
// ends there when its unwinder raises no system exception (the i686 tool chain's). That
// one is reported as an exception that nothing handled; any other abort ends the process.
void __cdecl AbortSignalTarget(int number) {
  // The run time puts the default back before it calls: a process that goes on keeps this.
  if (g_abortInstalled) {
    const SignalHandler now = std::signal(SIGABRT, AbortSignalTarget);
    if (now != SIG_DFL && now != AbortSignalTarget && now != SIG_ERR) std::signal(SIGABRT, now);
  }
  static volatile LONG entered = 0;
  if (!ReportUncaughtThrow() && InterlockedExchange(&entered, 1) == 0) {
    HandleExceptionCore(kExceptTypeException, ZelExceptionInfo("Abnormal program termination"),
                        reinterpret_cast<uintptr_t>(__builtin_return_address(0)), false, 0, 0, nullptr, 11, 0,
                        0, nullptr);
  }
  const SignalHandler previous = g_previousAbort;
  if (previous != SIG_DFL && previous != SIG_IGN && previous != SIG_ERR && previous != AbortSignalTarget)
    previous(number);
}

// Operating-system exceptions that nothing handled (sources 13 and 14).
LONG WINAPI UnhandledFilter(EXCEPTION_POINTERS* pointers) {
  EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  if (!record || (record->ExceptionFlags & (2 | 4))) {
    return g_previousFilter ? g_previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
  }
  if (ReportUnhandled(record, pointers->ContextRecord)) EndReportedThread();
  return g_previousFilter ? g_previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

// ---- thread creation ----

struct ThreadStartRecord {
  LPTHREAD_START_ROUTINE start;
  void* parameter;
};

CreateThreadRoutine g_previousCreateThread = nullptr;
using QueueWorkRoutine = BOOL(WINAPI*)(LPTHREAD_START_ROUTINE, PVOID, ULONG);
QueueWorkRoutine g_previousQueueWork = nullptr;
bool g_threadsHooked = false;

ZLock g_startsLock{ZLockLife::Process};
std::unordered_map<DWORD, uintptr_t>* g_starts = nullptr;

void NoteStart(DWORD id, uintptr_t start) {
  ZLockGuard lock(g_startsLock);
  try {
    if (!g_starts) g_starts = new std::unordered_map<DWORD, uintptr_t>();
    if (start) (*g_starts)[id] = start;
    else g_starts->erase(id);
  } catch (...) {
  }
}

// Calls a thread or work routine with its parameter whether the routine removes the
// parameter from the stack itself (stdcall) or leaves that to its caller (cdecl).
DWORD CallStartRoutine(LPTHREAD_START_ROUTINE start, void* parameter) {
#if defined(_WIN64)
  return start(parameter);
#else
  DWORD result;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "pushl %2\n\t"
      "call *%1\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result)
      : "r"(start), "r"(parameter)
      : "ecx", "edx", "esi", "memory", "cc");
  return result;
#endif
}

DWORD WINAPI ThreadWrapper(void* parameter) {
  ThreadStartRecord record = *static_cast<ThreadStartRecord*>(parameter);
  HeapFree(GetProcessHeap(), 0, parameter);
  const DWORD result = CallStartRoutine(record.start, record.parameter);
  const DWORD self = GetCurrentThreadId();
  SetThreadInfo(self, nullptr, "", "", 0, 0);
  NoteStart(self, 0);
  return result;
}

// At most this many return-address candidates of a creator are kept with its thread.
constexpr int kCreationStackItems = 256;

// The calling thread's return-address candidates from the return into the creator
// outwards, as a creation stack block (0 when none could be made). Only the addresses are
// taken here; they are named when a report lists the thread.
uintptr_t __attribute__((noinline)) CaptureCreationStack(uintptr_t creatorReturn) {
  TPreStackItem list[kCreationStackItems + 1];
  const int n = TraceCreatorQuick(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), creatorReturn, list,
                                  kCreationStackItems + 1);
  list[0].addr = uintptr_t(n > 0 ? n : 0);
  list[0].linked = 0;
  return MakeCreationStack(list, size_t(n > 0 ? n + 1 : 1) * sizeof(TPreStackItem));
}

HANDLE WINAPI __attribute__((noinline)) CreateThreadReplacement(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                                      LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                      LPDWORD threadId) {
  CreateThreadRoutine previous = g_previousCreateThread ? g_previousCreateThread : CreateThread;
  auto* record = static_cast<ThreadStartRecord*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStartRecord)));
  if (!record || !start) {
    if (record) HeapFree(GetProcessHeap(), 0, record);
    return previous(security, stackSize, start, parameter, flags, threadId);
  }
  record->start = start;
  record->parameter = parameter;
  DWORD id = 0;
  // Suspended until its record is listed, so that a short thread cannot end first.
  HANDLE thread = previous(security, stackSize, ThreadWrapper, record, flags | CREATE_SUSPENDED, &id);
  if (!thread) {
    HeapFree(GetProcessHeap(), 0, record);
    return nullptr;
  }
  if (threadId) *threadId = id;
  NoteStart(id, reinterpret_cast<uintptr_t>(start));
  // The record carries the creator's call stack; a record needs some creation data.
  uintptr_t creation = CaptureCreationStack(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  SetThreadInfo(id, thread, "", "", creation ? creation : reinterpret_cast<uintptr_t>(start), GetCurrentThreadId());
  if (!(flags & CREATE_SUSPENDED)) ResumeThread(thread);
  return thread;
}

struct WorkRecord {
  LPTHREAD_START_ROUTINE start;
  void* parameter;
};

DWORD WINAPI WorkWrapper(void* parameter) {
  WorkRecord record = *static_cast<WorkRecord*>(parameter);
  HeapFree(GetProcessHeap(), 0, parameter);
  return CallStartRoutine(record.start, record.parameter);
}

BOOL WINAPI QueueUserWorkItemReplacement(LPTHREAD_START_ROUTINE start, PVOID parameter, ULONG flags) {
  QueueWorkRoutine previous = g_previousQueueWork ? g_previousQueueWork : QueueUserWorkItem;
  auto* record = static_cast<WorkRecord*>(HeapAlloc(GetProcessHeap(), 0, sizeof(WorkRecord)));
  if (!record || !start) {
    if (record) HeapFree(GetProcessHeap(), 0, record);
    return previous(start, parameter, flags);
  }
  record->start = start;
  record->parameter = parameter;
  if (previous(WorkWrapper, record, flags)) return TRUE;
  HeapFree(GetProcessHeap(), 0, record);
  return FALSE;
}

// ---- message pumps ----

using GetMessageRoutine = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT);
using PeekMessageRoutine = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT, UINT);
GetMessageRoutine g_getA = nullptr, g_getW = nullptr;
PeekMessageRoutine g_peekA = nullptr, g_peekW = nullptr;
bool g_pumpsHooked = false;

BOOL WINAPI GetMessageAReplacement(LPMSG m, HWND w, UINT a, UINT b) {
  WaitIfHeld();
  return (g_getA ? g_getA : GetMessageA)(m, w, a, b);
}
BOOL WINAPI GetMessageWReplacement(LPMSG m, HWND w, UINT a, UINT b) {
  WaitIfHeld();
  return (g_getW ? g_getW : GetMessageW)(m, w, a, b);
}
BOOL WINAPI PeekMessageAReplacement(LPMSG m, HWND w, UINT a, UINT b, UINT r) {
  WaitIfHeld();
  return (g_peekA ? g_peekA : PeekMessageA)(m, w, a, b, r);
}
BOOL WINAPI PeekMessageWReplacement(LPMSG m, HWND w, UINT a, UINT b, UINT r) {
  WaitIfHeld();
  return (g_peekW ? g_peekW : PeekMessageW)(m, w, a, b, r);
}

// ---- the process's end ----

// Windows ends every other thread of the process at once when it ends, before any entry
// point runs: a report whose send still runs in the background would go with its thread.
// The process's own roads to its end (the executable's call, the shared C run time's exit
// and ours) are taken through their import slots: a send still running is waited for within
// the limit, and the report of one still running then is kept, before the process ends.
using ExitProcessRoutine = void(WINAPI*)(UINT);
ExitProcessRoutine g_previousExitProcess = nullptr;
bool g_processEndHooked = false;

void WINAPI ExitProcessReplacement(UINT code) {
  const ExitProcessRoutine previous = g_previousExitProcess ? g_previousExitProcess : ExitProcess;
  // A thread of the reporter that ends the process does not wait for the others (a send
  // would wait for itself).
  if (!IsReporterThread(GetCurrentThreadId())) {
    try {
      StopBackgroundSends(kThreadEndLimitMs);
    } catch (...) {
    }
  }
  previous(code);
}

// The modules whose import slots lead to the process's end: the executable, the shared C
// run times (their exit ends the process) and the reporter's own module.
std::vector<HMODULE> ProcessEndModules() {
  std::vector<HMODULE> list;
  for (HMODULE m : {GetModuleHandleA(nullptr), GetModuleHandleA("msvcrt.dll"), GetModuleHandleA("ucrtbase.dll"),
                    ReporterModule()})
    if (m && std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
  return list;
}

bool ReporterIsMainModule() {
  return ReporterModule() == GetModuleHandleA(nullptr) || ReporterIsRuntimePackage();
}

template <class T>
void* AsPointer(T routine) {
  return reinterpret_cast<void*>(routine);
}

}  // namespace

void SetRuntimeEntryOffset(int slot, uint32_t offset) {
  if (slot >= 1 && slot <= kRuntimeSlotCount) g_offsets[slot] = offset;
}

uintptr_t RuntimeEntry(int slot) {
  return slot >= 1 && slot <= kRuntimeSlotCount ? g_entries[slot] : 0;
}

void SetThreadBodyHookOffset(uint32_t offset) { g_threadBodyOffset = offset; }

void RelocateRuntimeEntries(HMODULE module) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(module);
  for (int i = 1; i <= kRuntimeSlotCount; ++i) g_entries[i] = g_offsets[i] ? base + g_offsets[i] : 0;
  g_threadBody = g_threadBodyOffset ? base + g_threadBodyOffset : 0;
}

void PatchRuntimeRoutines() {
  if (uintptr_t r = RuntimeEntry(kSlotHandleException)) PatchJumpTo(r, reinterpret_cast<uintptr_t>(&HandleExceptionTarget));
  if (uintptr_t r = RuntimeEntry(kSlotHandleExceptionClx)) PatchJumpTo(r, reinterpret_cast<uintptr_t>(&HandleExceptionTarget));
  if (uintptr_t r = RuntimeEntry(kSlotShowException)) PatchJumpTo(r, reinterpret_cast<uintptr_t>(&ShowExceptionTarget));
  if (uintptr_t r = RuntimeEntry(kSlotShowExceptionClx)) PatchJumpTo(r, reinterpret_cast<uintptr_t>(&ShowExceptionTarget));
  if (uintptr_t r = RuntimeEntry(kSlotShowExceptionFree)) PatchJumpTo(r, reinterpret_cast<uintptr_t>(&FreeShowExceptionTarget));
  if (g_threadBody) PatchJumpTo(g_threadBody, reinterpret_cast<uintptr_t>(&ThreadBodyTarget));
  if (!g_filterInstalled) {
    g_previousFilter = SetUnhandledExceptionFilter(UnhandledFilter);
    g_filterInstalled = true;
  }
  if (!g_terminateInstalled && RuntimeEntry(kSlotHandleException)) {
    g_previousTerminate = std::set_terminate(TerminateTarget);
    g_terminateInstalled = true;
  }
  if (RuntimeEntry(kSlotHandleException)) {
    InterlockedExchange(&g_raiseCapture, 1);
    {
      ZLockGuard lock(g_handledWatchLock);
      g_handledWatchAllowed = true;
    }
    UpdateHandledExceptionWatch();
  }
  if (!g_abortInstalled) {
    const SignalHandler previous = std::signal(SIGABRT, AbortSignalTarget);
    if (previous != SIG_ERR) {
      g_previousAbort = previous;
      g_abortInstalled = true;
    }
  }
}

void UnpatchRuntimeRoutines() {
  InterlockedExchange(&g_raiseCapture, 0);
  {
    ZLockGuard lock(g_handledWatchLock);
    g_handledWatchAllowed = false;
  }
  UpdateHandledExceptionWatch();
  if (g_abortInstalled) {
    // Only when nobody put a handler of their own after ours.
    const SignalHandler current = std::signal(SIGABRT, g_previousAbort);
    if (current != AbortSignalTarget && current != SIG_ERR) std::signal(SIGABRT, current);
    g_abortInstalled = false;
  }
  if (g_terminateInstalled) {
    std::set_terminate(g_previousTerminate);
    g_terminateInstalled = false;
  }
  if (g_filterInstalled) {
    // Only when nobody chained in after us.
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(g_previousFilter);
    if (current != UnhandledFilter) SetUnhandledExceptionFilter(current);
    g_filterInstalled = false;
  }
}

// The import tables an import hook goes into: every loaded module's when the reporter is
// the host executable, else the reporter's own.
static void ReplaceInHookedImports(uintptr_t old, uintptr_t now) {
  if (ReporterIsMainModule()) PatchImportTables(LoadedModules(), old, now);
  else PatchImportTable(ReporterModule(), old, now);
}

bool PatchApiInAllModules(const char* dll, const char* function, void* ownStub, void* replacement,
                          void** previous) {
  if (!*previous) {
    HMODULE module = GetModuleHandleA(dll);
    if (!module) return false;
    *previous = ImageExportAddress(module, function);
    if (!*previous) *previous = reinterpret_cast<void*>(GetProcAddress(module, function));
    if (!*previous) return false;
  }
  // The own stub's slot is noted before the import tables change: a slot that lies in one
  // of them is then already written, and is not written twice.
  const uintptr_t slot = ImportJumpSlot(reinterpret_cast<uintptr_t>(ownStub));
  uintptr_t noted = 0;
  const bool haveSlot = slot && SafeReadMemory(slot, &noted, sizeof noted);
  const uintptr_t old = reinterpret_cast<uintptr_t>(*previous);
  const uintptr_t now = reinterpret_cast<uintptr_t>(replacement);
  ReplaceInHookedImports(old, now);
  return haveSlot && ReplaceSlotValue(slot, noted, now);
}

void UnpatchApiInAllModules(void* ownStub, void* previous, void* replacement) {
  if (!previous || !replacement) return;
  const uintptr_t old = reinterpret_cast<uintptr_t>(replacement);
  const uintptr_t now = reinterpret_cast<uintptr_t>(previous);
  ReplaceInHookedImports(old, now);
  ReplaceSlotValue(ImportJumpSlot(reinterpret_cast<uintptr_t>(ownStub)), old, now);
}

namespace {
// The routine of kernel32.dll that a hook replaces, as the system exports it.
void* HookedKernelRoutine(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return nullptr;
  void* routine = ImageExportAddress(kernel, name);
  return routine ? routine : reinterpret_cast<void*>(GetProcAddress(kernel, name));
}
}  // namespace

void HookThreadCreation(IZESettings*) {
  if (g_threadsHooked) return;
  g_threadsHooked = true;
  // Another thread may start a thread the moment the first import slot leads to the
  // replacement, while the other slots are still being written: the routine it passes the
  // call on to is known before that.
  if (!g_previousCreateThread)
    g_previousCreateThread = reinterpret_cast<CreateThreadRoutine>(HookedKernelRoutine("CreateThread"));
  if (!g_previousQueueWork)
    g_previousQueueWork = reinterpret_cast<QueueWorkRoutine>(HookedKernelRoutine("QueueUserWorkItem"));
  void* previous = AsPointer(g_previousCreateThread);
  if (previous)
    PatchApiInAllModules("kernel32.dll", "CreateThread", nullptr, AsPointer(&CreateThreadReplacement), &previous);
  previous = AsPointer(g_previousQueueWork);
  if (previous)
    PatchApiInAllModules("kernel32.dll", "QueueUserWorkItem", nullptr, AsPointer(&QueueUserWorkItemReplacement),
                         &previous);
}

void UnhookThreadCreation() {
  if (!g_threadsHooked) return;
  UnpatchApiInAllModules(nullptr, AsPointer(g_previousCreateThread), AsPointer(&CreateThreadReplacement));
  UnpatchApiInAllModules(nullptr, AsPointer(g_previousQueueWork), AsPointer(&QueueUserWorkItemReplacement));
  g_threadsHooked = false;
}

void HookProcessEnd() {
  if (g_processEndHooked) return;
  if (!g_previousExitProcess) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    void* routine = kernel ? ImageExportAddress(kernel, "ExitProcess") : nullptr;
    if (!routine && kernel) routine = reinterpret_cast<void*>(GetProcAddress(kernel, "ExitProcess"));
    g_previousExitProcess = reinterpret_cast<ExitProcessRoutine>(routine);
  }
  if (!g_previousExitProcess) return;
  g_processEndHooked = true;
  for (HMODULE m : ProcessEndModules())
    PatchImportTable(m, reinterpret_cast<uintptr_t>(g_previousExitProcess),
                     reinterpret_cast<uintptr_t>(&ExitProcessReplacement));
}

void UnhookProcessEnd() {
  if (!g_processEndHooked) return;
  for (HMODULE m : ProcessEndModules())
    PatchImportTable(m, reinterpret_cast<uintptr_t>(&ExitProcessReplacement),
                     reinterpret_cast<uintptr_t>(g_previousExitProcess));
  g_processEndHooked = false;
}

void HookMessagePumps() {
  if (g_pumpsHooked) return;
  g_pumpsHooked = true;
  void* p = nullptr;
  PatchApiInAllModules("user32.dll", "GetMessageA", nullptr, AsPointer(&GetMessageAReplacement), &p);
  g_getA = reinterpret_cast<GetMessageRoutine>(p);
  p = nullptr;
  PatchApiInAllModules("user32.dll", "PeekMessageA", nullptr, AsPointer(&PeekMessageAReplacement), &p);
  g_peekA = reinterpret_cast<PeekMessageRoutine>(p);
  p = nullptr;
  PatchApiInAllModules("user32.dll", "GetMessageW", nullptr, AsPointer(&GetMessageWReplacement), &p);
  g_getW = reinterpret_cast<GetMessageRoutine>(p);
  p = nullptr;
  PatchApiInAllModules("user32.dll", "PeekMessageW", nullptr, AsPointer(&PeekMessageWReplacement), &p);
  g_peekW = reinterpret_cast<PeekMessageRoutine>(p);
}

void UnhookMessagePumps() {
  if (!g_pumpsHooked) return;
  UnpatchApiInAllModules(nullptr, AsPointer(g_getA), AsPointer(&GetMessageAReplacement));
  UnpatchApiInAllModules(nullptr, AsPointer(g_peekA), AsPointer(&PeekMessageAReplacement));
  UnpatchApiInAllModules(nullptr, AsPointer(g_getW), AsPointer(&GetMessageWReplacement));
  UnpatchApiInAllModules(nullptr, AsPointer(g_peekW), AsPointer(&PeekMessageWReplacement));
  g_pumpsHooked = false;
}

void NoteRaiseTime(const void* object, uintptr_t address, const CONTEXT& registers) {
  if (!g_raiseCapture) return;
  RaiseTimeData* data = ThreadRaiseTimeData();
  if (!data) return;
  data->object = nullptr;
  data->address = 0;
  try {
#if defined(_WIN64)
    const uintptr_t sp = registers.Rsp, fp = registers.Rbp;
#else
    const uintptr_t sp = registers.Esp, fp = registers.Ebp;
#endif
    TDAPreStackItem list;
    const int n = TraceStackQuick(fp, 0, sp, list, false, 0);
    if (n <= 0) {
      data->stack.clear();
    } else {
      list[0].addr = uintptr_t(n);
      const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
      data->stack.assign(bytes, bytes + list.size() * sizeof(TPreStackItem));
    }
    data->registers = registers;
    data->object = object;
    data->address = address;
  } catch (...) {
    data->stack.clear();
  }
}

void HandledExceptionTarget(ExceptInfoPtr object, uintptr_t address) {
  HandleExceptionCore(kExceptTypeThird, std::move(object), address, true, CallerStackPointer(),
                      reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), nullptr, 15, 0, 0, nullptr);
}

void UpdateHandledExceptionWatch() {
  ZLockGuard lock(g_handledWatchLock);
  const bool on = g_handledWatchAllowed && HasExceptionHandlers(kHandlerGroupHandled);
  const ClassLibraryHooks& hooks = GetClassLibraryHooks();
  if (hooks.watchHandled) hooks.watchHandled(on);
}

bool ReturnFollowsFailedRaise(uintptr_t ret, const uintptr_t* raises, size_t count) {
  if (!count || ret < kRaiseCallWindow) return false;
  const uintptr_t base = ret - kRaiseCallWindow;
  uint8_t code[kRaiseCallWindow];
  if (!SafeReadMemory(base, code, sizeof code)) return false;
  auto byte = [&](uintptr_t a) { return code[a - base]; };
  auto word = [&](uintptr_t a) {
    uint32_t v;
    std::memcpy(&v, &code[a - base], 4);
    return v;
  };
  // The return is that of a call, direct or through an import slot.
  uintptr_t lastCall;
  if (byte(ret - 5) == 0xE8) lastCall = ret - 5;
  else if (byte(ret - 6) == 0xFF && byte(ret - 5) == 0x15) lastCall = ret - 6;
  else return false;
  auto isRaise = [&](uintptr_t target) {
    for (size_t i = 0; i < count; ++i)
      if (raises[i] && target == raises[i]) return true;
    return false;
  };
  auto slotHoldsRaise = [&](uintptr_t slot) {
    uint32_t v = 0;
    return SafeReadMemory(slot, &v, 4) && isRaise(v);
  };
  for (uintptr_t p = base; p + 5 <= lastCall; ++p) {
    if (byte(p) == 0xE8) {
      const uintptr_t target = uint32_t(p + 5 + word(p + 1));
      if (isRaise(target)) return true;
      // A jump stub: jmp dword ptr [slot].
      uint8_t stub[6];
      uint32_t slot;
      if (SafeReadMemory(target, stub, sizeof stub) && stub[0] == 0xFF && stub[1] == 0x25) {
        std::memcpy(&slot, stub + 2, 4);
        if (slotHoldsRaise(slot)) return true;
      }
    } else if (byte(p) == 0xFF && p + 6 <= lastCall && byte(p + 1) == 0x15 && slotHoldsRaise(word(p + 2))) {
      return true;
    }
  }
  return false;
}

uintptr_t HookedThreadStart(DWORD threadId) {
  ZLockGuard lock(g_startsLock);
  if (g_starts) {
    auto it = g_starts->find(threadId);
    if (it != g_starts->end()) return it->second;
  }
  return 0;
}

CreateThreadRoutine HookedCreateThreadRoutine() { return &CreateThreadReplacement; }

}  // namespace zel
