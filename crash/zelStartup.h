// The reporter's start-up and shut-down of exception catching, and the helpers its own
// threads share.
#pragma once
#include <windows.h>

namespace zel {

// Steps of start-up that run under the loader lock: settings, shared blocks, patches.
void InitExceptionCatching();
// The steps that start threads and make windows: they run on the loading thread after its
// entry point has returned (a timer message of that thread, or its first call into the
// module). Safe to call at any time and from any thread: only the loading thread, and only
// once, runs them.
void RunDeferredStartup();
void DoneExceptionCatching();
// Whether the reporter catches exceptions (a settings resource with `Enabled` on).
bool ExceptionCatchingActive();

// Shows the internal-error box once the loading thread has left the entry point.
void ShowInternalErrorLater(const char* text);

// Whether the process is ending (the entry point runs for process exit): nothing may wait.
bool ProcessIsExiting();
// Starts a thread of the reporter, suspended, with the system's thread creation itself: the
// reporter's own threads never run through the hooked one, so that nothing of the module
// runs after they have left their routine.
HANDLE CreateOwnThread(LPTHREAD_START_ROUTINE routine, DWORD* threadId);
// Ends a thread of the reporter: waits up to the limit until it has left its routine (its
// `left` event) or ended, then makes sure it is gone. No lock of the reporter is held by a
// thread that has left its routine.
void StopOwnThread(HANDLE thread, HANDLE left, DWORD limitMs);
constexpr DWORD kThreadEndLimitMs = 10000;

// Takes over a restart in progress: the record of the latest exception times, after the
// old process has ended (waiting at most kRestartWaitMs).
void ReceiveRestartState();
constexpr DWORD kRestartWaitMs = 30000;

}  // namespace zel
