// The reporter's own threads: made with the system's thread creation, they leave the
// module through the system, so that the module's end can always stop them.
#pragma once
#include <windows.h>

namespace zel {

// A thread of the reporter. It runs its routine through our own start, which sets `entered`
// as the routine begins and leaves the module through the system: its last step in our code
// is a jump into SignalObjectAndWait, which sets `left` and waits for `release` in one step.
// Once `left` is set the thread runs no instruction of the module any more and holds no
// lock: it waits inside the system until it is released, and then returns straight into the
// system's thread start, which ends it.
struct OwnThread {
  HANDLE left = nullptr;     // (read by the start's machine code at offset 0)
  HANDLE release = nullptr;  // (at the next pointer)
  HANDLE entered = nullptr;
  HANDLE handle = nullptr;
  DWORD id = 0;
  LPTHREAD_START_ROUTINE routine = nullptr;
};
// Makes a thread of the reporter, suspended, with the system's thread creation itself: the
// reporter's own threads never run through the hooked one, whose wrapper would run code of
// the module after the routine. The routine gets no parameter.
bool CreateOwnThread(OwnThread* thread, LPTHREAD_START_ROUTINE routine);
// Lets the thread run and waits (up to kThreadEndLimitMs) until it has entered its routine:
// a thread that starts passes the entry points of the loaded modules under the loader lock,
// and one still there when FreeLibrary holds that lock could only enter its routine after
// the module is gone. Returns whether it entered.
bool ResumeOwnThread(OwnThread* thread);
// Ends a thread of the reporter that has been told to stop, and waits (bounded) for its end:
// waits up to the limit until it has left its routine, then releases it. Under the loader
// lock (FreeLibrary) a released thread could not end (its end runs the entry points under
// that lock): there the thread is ended by force in the wait it left our code for, where it
// holds nothing. Only a thread that stays in our code past the limit, or one that never got
// to it, is ended by force anywhere else. Closes the handles and clears the record.
void StopOwnThread(OwnThread* thread, DWORD limitMs);
// Closes the handles and clears the record without waiting: at process exit, where the
// thread is gone with the process.
void CloseOwnThread(OwnThread* thread);
constexpr DWORD kThreadEndLimitMs = 10000;
// Whether the thread is one of the reporter's, running its routine.
bool IsReporterThread(DWORD id);

// Whether the calling thread holds the loader lock (runs inside an entry point).
bool LoaderLockOwnedHere();

}  // namespace zel
