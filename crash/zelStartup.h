// The reporter's start-up and shut-down of exception catching, and the helpers its own
// threads share.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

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

// Where users are asked to report the reporter's own internal errors.
#define ZEL_SUPPORT_MAIL "suporte@vortaxa.com.br"

// Shows the internal-error box once the loading thread has left the entry point.
void ShowInternalErrorLater(const char* text);

// Whether the process is ending (the entry point runs for process exit): nothing may wait.
bool ProcessIsExiting();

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

// Takes over a restart in progress: the record of the latest exception times, after the
// old process has ended (waiting at most limitMs).
void ReceiveRestartState(DWORD limitMs = 30000);

// A module's calibration resource ("ZEL", "CALIBRATE", five 32-bit values) gives its true
// base of code, base of data (both relative to the module base), size of code, of
// initialised and of uninitialised data.
struct Calibration {
  uint32_t baseOfCode, baseOfData, sizeOfCode, sizeOfInitializedData, sizeOfUninitializedData;
};
// The values a resource gives. For the reporter's own module the first two values are the
// distances back from two fixed labels of the reporter, and the top bit of the first value is
// clear; for any other module it is set and the bases are the values without their top bits.
// False for a resource that is not 20 bytes long or whose top bit does not fit the module.
bool CalibrationFromResource(const void* data, size_t size, uintptr_t moduleBase, bool reporterModule,
                             Calibration* values);
// The fixed labels: one in the reporter's code, one in its data.
uintptr_t CalibrationCodeLabel();
uintptr_t CalibrationDataLabel();
// The values of a loaded module's resource (false without a valid one).
bool ModuleCalibration(HMODULE module, Calibration* values);
// Writes the values into the module's header in memory. Only the 32-bit header has the
// base of data: elsewhere nothing is written and the result is false.
bool WriteCalibration(HMODULE module, const Calibration& values);
// Applies the resources of the host executable, of the reporter's own module and of every
// loaded module whose file name ends in ".bpl".
void ApplyCalibrations();

}  // namespace zel
