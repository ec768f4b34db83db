/*
 * Keeps per-group lists of exception handlers and runs those that match an exception's phase,
 * first on the reporting thread and then, if still needed, on the thread that called
 * StartHandlerDispatch. The second round travels as a message to that thread's hidden window, with
 * a pointer to a request on the sender's stack. The same code parks other threads while a report
 * is shown: they are not suspended but stop themselves in WaitIfHeld, which the message pump hooks
 * and the dispatch handler call. StartHandlerDispatch must have run before handlers can be carried
 * over. The registry and the held list each have their own lock.
 */
#include "zelHandlers.h"

#include <algorithm>
#include <vector>

#include "zelAssistForms.h"
#include "zelHooks.h"
#include "zelScoped.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

namespace {

// Exactly one of proc and code is set. An entry's identity is proc, code and object; mode and
// phase do not count towards it.
struct HandlerEntry {
  uint8_t mode;
  uint8_t phase;
  ExceptionHandlerProc proc;     // procedure handler, or nullptr
  ExceptionHandlerMethod code;   // method handler
  void* object;
};

// One round of handler calls. It lives on the stack of FireExceptionHandlers, and the main thread
// writes handled straight into it, so the sender has to wait for the answer.
struct DispatchRequest {
  uint8_t group;
  uint8_t action;
  IZEException* exception;
  bool handled;
  bool onMainThread;
  bool fallback;
};

ZLock g_registryLock{ZLockLife::Process};
// Lets lookups and removals return without touching the lock while nothing was ever registered.
bool g_registryMade = false;  // a handler was ever registered
std::vector<HandlerEntry> g_handlers[3];  // per group; method entries carry code
volatile bool g_inMainHandlers = false;

// Null while no dispatch runs; the two values below are meaningful only when this is set.
HWND g_dispatchWindow = nullptr;
UINT g_dispatchMessage = 0;
DWORD g_dispatchThread = 0;

// Thread holding.
ZLock g_holdLock{ZLockLife::Process};
bool g_holdMade = false;  // threads were ever held
std::vector<DWORD> g_held;
HANDLE g_mainEvent = nullptr;
HANDLE g_otherEvent = nullptr;

bool AddEntry(uint8_t group, const HandlerEntry& entry) {
  if (group > 2) return false;
  bool present = false;
  {
    ZLockGuard lock(g_registryLock);
    g_registryMade = true;
    auto& list = g_handlers[group];
    // Registering the same handler again with another mode or phase is refused and leaves the old
    // entry as it was.
    present = std::any_of(list.begin(), list.end(), [&](const HandlerEntry& e) {
      return e.proc == entry.proc && e.code == entry.code && e.object == entry.object;
    });
    if (!present) list.push_back(entry);
  }
  // Called after the registry lock is released: the update takes its own lock and then this one
  // through HasExceptionHandlers, so calling it from inside would take the two in opposite orders.
  if (group == kHandlerGroupHandled) UpdateHandledExceptionWatch();
  return !present;
}

bool RemoveEntry(uint8_t group, ExceptionHandlerProc proc, ExceptionHandlerMethod code, void* object) {
  if (group > 2 || !g_registryMade) return false;
  bool removed = false;
  {
    ZLockGuard lock(g_registryLock);
    auto& list = g_handlers[group];
    const size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const HandlerEntry& e) {
                                return e.proc == proc && e.code == code && e.object == object;
                              }),
               list.end());
    removed = list.size() != before;
  }
  if (group == kHandlerGroupHandled) UpdateHandledExceptionWatch();
  return removed;
}

// Hands out a copy so that handlers run without the lock and may register or unregister; such
// changes show from the next round on.
std::vector<HandlerEntry> CopyGroup(uint8_t group) {
  std::vector<HandlerEntry> copy;
  if (group > 2 || !g_registryMade) return copy;
  {
    ZLockGuard lock(g_registryLock);
    copy = g_handlers[group];
  }
  // Method handlers are asked before procedure handlers.
  std::stable_partition(copy.begin(), copy.end(), [](const HandlerEntry& e) { return e.proc == nullptr; });
  return copy;
}

bool RunHandlers(DispatchRequest& request) {
  const bool onMain = GetCurrentThreadId() == MainThreadId();
  if (onMain) g_inMainHandlers = true;
  bool called = false;
  try {
    for (const HandlerEntry& e : CopyGroup(request.group)) {
      // Read anew for each entry, so a phase that changes during the round decides which later
      // entries match.
      const uint8_t phase = request.exception->Phase();
      if (e.phase != phase) continue;
      // The reporting thread's round takes mode 0 only, the main thread's round modes 1 and 2; a
      // fallback narrows the latter to mode 2.
      if ((e.mode > 0) != request.onMainThread) continue;
      if (request.fallback && e.mode != 2) continue;
      called = true;
      if (e.proc) e.proc(request.exception, request.handled);
      else e.code(e.object, request.exception, request.handled);
      // Below phase 3 the first handler that sets handled ends the round; from phase 3 on, all
      // matching handlers run.
      if (request.exception->Phase() < 3 && request.handled) break;
    }
  } catch (...) {
    // A handler that throws ends the round; the reporter goes on.
  }
  if (onMain) g_inMainHandlers = false;
  return called;
}

bool HandlersWantMainThread(uint8_t group, IZEException* exception) {
  const uint8_t phase = exception->Phase();
  for (const HandlerEntry& e : CopyGroup(group))
    if (e.mode > 0 && e.phase == phase) return true;
  return false;
}

// With wParam 1 the message is only a probe or wake-up: the thread parks here if held, then
// answers. With wParam 0 lParam carries the request. The fixed answer tells the sender that this
// handler really ran.
void DispatchHandler(HWND, UINT, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  WaitIfHeld();
  if (wParam == 0 && lParam) RunHandlers(*reinterpret_cast<DispatchRequest*>(lParam));
  result = kHandlerAnswer;
}

// Brings a thread that sits idle in its message loop into DispatchHandler, where it notices that
// it is held.
void PostWake() {
  if (g_dispatchWindow && g_dispatchMessage) PostMessageA(g_dispatchWindow, g_dispatchMessage, 1, 0);
}

bool IsHeld(DWORD threadId) {
  if (!g_holdMade) return false;
  ZLockGuard lock(g_holdLock);
  return std::find(g_held.begin(), g_held.end(), threadId) != g_held.end();
}

// A held thread waits in bounded steps until it is released or holding ends.
void WaitOn(HANDLE event) {
  while (event && WaitForSingleObject(event, 1000) == WAIT_TIMEOUT) {
    if (!g_holdMade) break;
  }
}

}  // namespace

bool RegisterExceptionHandler(uint8_t group, ExceptionHandlerProc proc, uint8_t mode, uint8_t phase) {
  if (!proc) return false;
  return AddEntry(group, HandlerEntry{mode, phase, proc, nullptr, nullptr});
}

bool RegisterExceptionHandler(uint8_t group, ExceptionHandlerMethod code, void* object, uint8_t mode,
                              uint8_t phase) {
  if (!code) return false;
  return AddEntry(group, HandlerEntry{mode, phase, nullptr, code, object});
}

bool UnregisterExceptionHandler(uint8_t group, ExceptionHandlerProc proc) {
  return RemoveEntry(group, proc, nullptr, nullptr);
}

bool UnregisterExceptionHandler(uint8_t group, ExceptionHandlerMethod code, void* object) {
  return RemoveEntry(group, nullptr, code, object);
}

bool HasExceptionHandlers(uint8_t group, int mode) {
  if (group > 2 || !g_registryMade) return false;
  ZLockGuard lock(g_registryLock);
  bool any = false;
  for (const HandlerEntry& e : g_handlers[group])
    if (mode < 0 || e.mode == mode) any = true;
  return any;
}

bool InMainThreadHandlers() { return g_inMainHandlers; }

// Handlers run here first. A main-thread round follows unless a handler ran and set handled; if
// that round cannot be delivered, mode 2 handlers run on this thread. An action's follow-up is its
// number plus 3, so save (1) leads to save done (4), which is past kActionPrint and ends the
// recursion.
void FireExceptionHandlers(HWND window, uint8_t group, uint8_t action, bool& handled, IZEException* exception) {
  if (!exception) return;
  if (group == kHandlerGroupAction && (action == kActionRestart || action == kActionClose) &&
      exception->HasFlaggedCallbacks())
    exception->GetBugReport(true);
  if (exception->CallHandlers() && HasExceptionHandlers(group)) {
    DispatchRequest request{group, action, exception, handled, false, false};
    const bool ran = RunHandlers(request);
    if ((!request.handled || !ran) && g_dispatchWindow &&
        (HandlersWantMainThread(0, exception) || HandlersWantMainThread(1, exception) ||
         HandlersWantMainThread(2, exception))) {
      request.onMainThread = true;
      bool done = false;
      // A frozen main thread would not answer, so that case goes directly to the fallback.
      if (exception->ExceptType() != kExceptTypeFrozen && GetCurrentThreadId() != g_dispatchThread) {
        // A held main thread could not answer the message; released remembers whether it has to be
        // held again afterwards.
        const bool released = exception->PauseThreads() && ReleaseMainThread();
        DWORD_PTR answer = 0;
        // The probe finds out within 1.5 seconds whether the main thread answers. Only then is the
        // request sent, with a limit of about 24 days, because a handler may take long and the
        // request must outlive it.
        if (SendMessageTimeoutA(g_dispatchWindow, g_dispatchMessage, 1, 0, SMTO_NORMAL, 1500, &answer) &&
            answer == DWORD_PTR(kHandlerAnswer)) {
          answer = 0;
          if (SendMessageTimeoutA(g_dispatchWindow, g_dispatchMessage, 0, reinterpret_cast<LPARAM>(&request),
                                  SMTO_NORMAL, 2147483646u, &answer) &&
              answer == DWORD_PTR(kHandlerAnswer))
            done = true;
        }
        if (released) HoldMainThreadAgain();
      } else if (exception->ExceptType() != kExceptTypeFrozen) {
        // Already on the main thread: its handlers run here.
        RunHandlers(request);
        done = true;
      }
      if (!done) {
        request.fallback = true;
        RunHandlers(request);
      }
    }
    handled = request.handled;
  }
  // The send, save and print actions show their assistant; its OK goes on with the
  // action's follow-up, any other end cancels the action.
  if (!handled && group == kHandlerGroupAction && window && action <= kActionPrint &&
      RunActionAssistant(window, action, exception, &handled) && !handled)
    FireExceptionHandlers(window, group, uint8_t(action + 3), handled, exception);
}

bool StartHandlerDispatch() {
  if (g_dispatchWindow) return true;
  HWND window = ThreadMessageWindow();
  if (!window) return false;
  UINT message = AddMessageHandler(DispatchHandler, 0);
  if (!message) return false;
  g_dispatchMessage = message;
  g_dispatchThread = GetCurrentThreadId();
  // Set last, since other code takes a non-null window to mean that message and thread are valid.
  g_dispatchWindow = window;
  return true;
}

void StopHandlerDispatch() {
  if (!g_dispatchWindow) return;
  RemoveMessageHandler(DispatchHandler, g_dispatchMessage, g_dispatchThread);
  g_dispatchWindow = nullptr;
  g_dispatchMessage = 0;
  g_dispatchThread = 0;
}

// A thread qualifies if it is in the shared thread list, its start address was noted by the thread
// creation hook, and the module holding that address carries the marker resource. Any failed step,
// including a 50 ms wait for the list, means no.
bool ThreadCanBeHeld(DWORD threadId) {
  ThreadNameBuffer* block = ThreadNameBlock();
  if (!block) return false;
  const DWORD wait = WaitForSingleObject(block->mutexB, 50);
  // An abandoned mutex is still acquired, so it counts as success and is released below.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return false;
  bool listed = false;
  for (ThreadInfoRecord* r = block->head; r && !listed; r = r->next) listed = r->threadId == threadId;
  ReleaseMutex(block->mutexB);
  const uintptr_t start = listed ? HookedThreadStart(threadId) : 0;
  if (!start) return false;
  HMODULE module = nullptr;
  std::string file;
  if (!ModuleFileNameOfAddress(reinterpret_cast<void*>(start), module, file)) return false;
  return FindResourceA(module, "EXCEPT", "ZEL") != nullptr;
}

void HoldOtherThreads(bool hold, DWORD crashedThreadId) {
  if (hold) {
    bool first = !g_holdMade;
    g_holdMade = true;
    if (first) HookMessagePumps();
    {
      ZLockGuard lock(g_holdLock);
      g_held.clear();
      // Manual reset, initially unsignalled: one SetEvent lets every waiter through and the gate
      // stays open until the next hold resets it.
      if (!g_mainEvent) g_mainEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      else ResetEvent(g_mainEvent);
      if (!g_otherEvent) g_otherEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      else ResetEvent(g_otherEvent);
    }
    const DWORD self = GetCurrentThreadId();
    for (DWORD id : GetProcessThreadIds()) {
      // The main thread is left out of the list because it waits on its own event, which lets it
      // be released alone.
      if (id == self || id == MainThreadId() || id == crashedThreadId || !ThreadCanBeHeld(id)) continue;
      ZLockGuard lock(g_holdLock);
      g_held.push_back(id);
    }
  } else if (g_holdMade) {
    ZLockGuard lock(g_holdLock);
    if (g_mainEvent) SetEvent(g_mainEvent);
    if (g_otherEvent) SetEvent(g_otherEvent);
  }
  PostWake();
}

// The last error is restored because this runs ahead of the application's own message calls, which
// must not see it changed.
void WaitIfHeld() {
  if (!g_holdMade) return;
  const DWORD error = GetLastError();
  const DWORD self = GetCurrentThreadId();
  if (self != MainThreadId()) {
    if (IsHeld(self)) WaitOn(g_otherEvent);
  } else {
    WaitOn(g_mainEvent);
  }
  SetLastError(error);
}

// True only if this call opened the gate, so a caller does not hold again a main thread that was
// already running.
bool ReleaseMainThread() {
  if (!g_mainEvent || WaitForSingleObject(g_mainEvent, 0) == WAIT_OBJECT_0) return false;
  SetEvent(g_mainEvent);
  return true;
}

void HoldMainThreadAgain() {
  if (g_mainEvent) ResetEvent(g_mainEvent);
  PostWake();
}

// The events are taken out of the globals under the lock, then signalled so that parked threads
// leave; the local handles close them on return.
void DoneThreadHolding() {
  if (!g_holdMade) return;
  ZHandle events[2];
  {
    ZLockGuard lock(g_holdLock);
    events[0].reset(g_mainEvent);
    events[1].reset(g_otherEvent);
    g_mainEvent = g_otherEvent = nullptr;
    g_held.clear();
  }
  for (ZHandle& e : events)
    if (e) SetEvent(e.get());
}

void DoneHandlerRegistry() {
  if (!g_registryMade) return;
  {
    ZLockGuard lock(g_registryLock);
    for (auto& list : g_handlers) list.clear();
  }
  UpdateHandledExceptionWatch();
}

}  // namespace zel
