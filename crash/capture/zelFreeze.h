// The freeze watcher: a thread that pings the main thread's hidden message window and
// reports a frozen application after ten unanswered rounds.
#pragma once
#include <windows.h>

#include <cstdint>

namespace zel {

// Starts the watcher for the calling thread's window (idempotent). A time-out below one
// second counts as one.
bool StartAntiFreezeThread(int timeoutSeconds);
void StopAntiFreezeThread();
// Pause (true) or resume (false) the watch; nestable. Ignored on the watcher thread.
void PauseFreezeCheck(bool pause);
void ResetFreezeMisses();
// The watcher's interval in milliseconds (0 while stopped).
DWORD FreezeInterval();
bool FreezeWatchRunning();
// The watch's running event (signalled while not paused; null without a watcher), and the
// posting of its answer message to its window, for work that must let the watch run.
HANDLE FreezeRunningEvent();
void PostFreezeAnswer();
// Asks the main thread's window to answer a box once the main thread handles messages again
// (message 0 with both parameters 777 posted to the box).
void AnswerBoxWhenMainThreadRuns(HWND box);

}  // namespace zel
