/*
 * Detects a thread that has stopped handling its messages. A watcher thread posts a message to a
 * window of the thread that called the start, and the handler there posts 777/777 back. Ten time
 * slices in a row without an answer lead to a frozen-application report through
 * HandleExceptionCore. A nested pause count, with an event that mirrors it, suspends the watch
 * while other reports are made. Start must run on the thread to be watched, since the window and
 * handler belong to it.
 */
#include "zelFreeze.h"

#include "zelCentral.h"
#include "zelExceptObj.h"
#include "zelScoped.h"
#include "zelStartup.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

namespace {

constexpr int kMissesForReport = 10;

HWND g_window = nullptr;
UINT g_answerMessage = 0;
DWORD g_windowThread = 0;
OwnThread g_thread;
DWORD g_threadId = 0;
volatile LONG g_misses = 0;
// -1 means not paused; 0 and above mean paused, with one level per nested pause.
volatile LONG g_pauseCount = -1;
ZHandle g_running;  // signalled while the watch is not paused; one for the watcher's life
ZHandle g_stop;
DWORD g_timeoutMs = 60000;
volatile LONG g_interval = 0;

void AnswerHandler(HWND, UINT, WPARAM wParam, LPARAM, LRESULT& result) {
  // A nonzero wParam is the window that wants the answer; zero sends it to the watcher thread.
  if (wParam) PostMessageA(reinterpret_cast<HWND>(wParam), 0, 777, 777);
  else if (g_threadId) PostThreadMessageA(g_threadId, 0, 777, 777);
  result = kHandlerAnswer;
}

// False when the watcher is told to stop.
bool WaitStopOr(HANDLE other, DWORD ms) {
  HANDLE both[2] = {g_stop.get(), other};
  const DWORD r = WaitForMultipleObjects(other ? 2 : 1, both, FALSE, ms);
  // The stop event comes first in the array, so it wins when both are signalled; a timeout also
  // gives true.
  return r != WAIT_OBJECT_0;
}

DWORD WINAPI AntiFreezeLoop(void*) {
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  ThreadNameBuffer* block = ThreadNameBlock();
  HANDLE mutexA = block ? block->mutexA : nullptr;
  bool owns = false;
  // One watcher works per process: the first takes mutex A for its whole life.
  while (mutexA && !owns) {
    HANDLE both[2] = {g_stop.get(), mutexA};
    const DWORD r = WaitForMultipleObjects(2, both, FALSE, 1000);
    if (r == WAIT_OBJECT_0) break;
    // An abandoned mutex still passes to this thread, so a watcher that ended without releasing it
    // does not block its successor.
    if (r == WAIT_OBJECT_0 + 1 || r == WAIT_ABANDONED_0 + 1) owns = true;
    else if (r == WAIT_FAILED) break;
  }
  if (owns) {
    // One slice is a tenth of the timeout: 60000 ms gives 6000 ms, and ten misses make up the full
    // minute.
    g_interval = LONG(g_timeoutMs / 10);
    for (;;) {
      // Paused: wait until resumed (checking for the stop in bounded steps).
      bool stop = false;
      while (WaitForSingleObject(g_running.get(), 0) == WAIT_TIMEOUT) {
        if (!WaitStopOr(g_running.get(), 1000)) {
          stop = true;
          break;
        }
      }
      if (stop || WaitForSingleObject(g_stop.get(), 0) == WAIT_OBJECT_0) break;
      PostMessageA(g_window, g_answerMessage, 0, 0);
      if (!WaitStopOr(nullptr, DWORD(g_interval))) break;
      bool answered = false;
      // The queue is emptied completely, so late answers to earlier posts are not left over for
      // the next slice.
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!msg.hwnd && msg.message == 0 && msg.wParam == 777 && msg.lParam == 777) answered = true;
      // A pause that began during the slice excuses the missing answer.
      if (answered || WaitForSingleObject(g_running.get(), 0) == WAIT_TIMEOUT) {
        if (answered) g_interval = LONG(g_timeoutMs / 10);
        InterlockedExchange(&g_misses, 0);
        continue;
      }
      if (InterlockedIncrement(&g_misses) < kMissesForReport) continue;
      try {
        HandleExceptionCore(kExceptTypeFrozen, nullptr, 0, true, 0, 0, nullptr, 1, 0, 0, nullptr);
      } catch (...) {
      }
      InterlockedExchange(&g_misses, 0);
      // Slices grow by half after a report, from 6000 to 9000 ms, so the next one comes after 90 s
      // instead of 60; an answer restores the base.
      g_interval = g_interval + g_interval / 2;
    }
    ReleaseMutex(mutexA);
  }
  return 0;
}

}  // namespace

bool StartAntiFreezeThread(int timeoutSeconds) {
  // While a watch is set up, a further call changes nothing, not even the timeout.
  if (g_window) return true;
  if (timeoutSeconds < 1) timeoutSeconds = 1;
  g_timeoutMs = DWORD(timeoutSeconds) * 1000;
  HWND window = ThreadMessageWindow();
  if (!window) return false;
  UINT message = AddMessageHandler(AnswerHandler, 0);
  if (!message) return false;
  g_window = window;
  g_answerMessage = message;
  g_windowThread = GetCurrentThreadId();
  g_running.reset(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  g_stop.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  g_pauseCount = -1;
  g_misses = 0;
  if (!g_running || !g_stop || !CreateOwnThread(&g_thread, AntiFreezeLoop)) {
    StopAntiFreezeThread();
    return false;
  }
  const DWORD id = g_thread.id;
  // Set before the thread is resumed, so that the handler knows where to post and PauseFreezeCheck
  // recognises the watcher.
  g_threadId = id;
  SetAntiFreezeThreadId(id);
  SetThreadInfo(id, g_thread.handle, "-", "", 0, 0);
  SetThreadPriority(g_thread.handle, THREAD_PRIORITY_HIGHEST);
  ResumeOwnThread(&g_thread);
  return true;
}

void StopAntiFreezeThread() {
  const bool exiting = ProcessIsExiting();
  if (g_window) RemoveMessageHandler(AnswerHandler, g_answerMessage, g_windowThread);
  if (g_thread.handle && !exiting) {
    SetEvent(g_stop.get());
    StopOwnThread(&g_thread, 500);
    SetThreadInfo(g_threadId, nullptr, "", "", 0, 0);
  }
  CloseOwnThread(&g_thread);
  g_running.reset();
  g_stop.reset();
  g_threadId = 0;
  SetAntiFreezeThreadId(0);
  g_window = nullptr;
  g_answerMessage = 0;
  g_windowThread = 0;
  g_pauseCount = -1;
  g_interval = 0;
}

void PauseFreezeCheck(bool pause) {
  // The watcher's own report passes through here too and must not pause its own loop.
  if (!g_thread.handle || GetCurrentThreadId() == g_threadId) return;
  if (pause) {
    InterlockedExchange(&g_misses, 0);
    if (InterlockedIncrement(&g_pauseCount) == 0) ResetEvent(g_running.get());
  } else {
    // After two pauses the count is 1; the first resume gives 0 and stays paused, the second gives
    // -1 and sets the event. A surplus resume is put back to -1.
    if (InterlockedDecrement(&g_pauseCount) < 0) {
      InterlockedExchange(&g_pauseCount, -1);
      SetEvent(g_running.get());
    }
    InterlockedExchange(&g_misses, 0);
  }
}

void ResetFreezeMisses() { InterlockedExchange(&g_misses, 0); }

// Zero until the watcher owns mutex A, and again after a stop.
DWORD FreezeInterval() { return DWORD(g_interval); }

bool FreezeWatchRunning() { return g_thread.handle != nullptr; }

}  // namespace zel

namespace zel {

HANDLE FreezeRunningEvent() { return g_thread.handle ? g_running.get() : nullptr; }

void PostFreezeAnswer() {
  if (g_window && g_answerMessage) PostMessageA(g_window, g_answerMessage, 1, 0);
}

void AnswerBoxWhenMainThreadRuns(HWND box) {
  // The box gets its 777/777 only once the watched thread handles messages again, because the
  // handler posts it from there.
  if (g_window && g_answerMessage && box) PostMessageA(g_window, g_answerMessage, reinterpret_cast<WPARAM>(box), 0);
}

}  // namespace zel
