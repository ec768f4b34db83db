// The central exception handler: every reporting path hands its request to the exception
// worker, which builds the exception object, runs the handlers, saves, sends and shows the
// report and decides whether the application goes on, restarts or closes.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "zelExcept.h"

namespace zel {

// The request that crosses the worker's pipe as one block.
struct ExceptionRequest {
  HANDLE event;                  // signalled when done; 0 = stop the worker
  DWORD threadId;                // the requesting thread
  uint8_t kind;                  // 0 exception, 1 frozen application, 2 handled by the program
  const ExceptInfoPtr* object;   // the requester's exception facts (may be null)
  uintptr_t address;
  uint8_t canContinue;
  uintptr_t stackPointer;
  uintptr_t framePointer;
  const CONTEXT* context;
  std::string* reportText;       // receives the report in the hand-back mode
  uint8_t source;
  uintptr_t value1;
  uintptr_t value2;
  const void* raiseData;
};
#if !defined(_WIN64)
static_assert(sizeof(ExceptionRequest) == 56, "exception request layout");
#endif

int HandleExceptionCore(uint8_t kind, ExceptInfoPtr object, uintptr_t address, bool canContinue,
                        uintptr_t stackPointer, uintptr_t framePointer, const CONTEXT* context, uint8_t source,
                        uintptr_t value1, uintptr_t value2, std::string* reportText);
void ProcessException(const ExceptionRequest& request);

bool StartExceptionWorker();
// Sends the stop request and waits up to 500 ms for the worker to end; a worker that has
// not ended by then is ended. True when it ended by the request in time.
bool StopExceptionWorker();
// How the last stop went (true: the worker ended by the request in time).
bool LastWorkerStopInTime();
// A requester waits for its report as long as the worker lives and works or answers
// through its windows; it gives up on a worker that has shown no such sign of life for
// this long (default 10 minutes; 0 sets the default again).
void SetSilentWorkerLimit(DWORD ms);

// Ends the process at once with exit code 1.
[[noreturn]] void CloseApplication();
void AfterExceptionTasks(IZEException* exception, bool wait);
// With after send and `AutoSaveIfNotSent`, a report that is sent, or whose send still runs in
// the background, is not saved here.
void AutoSaveBugReport(IZEException* exception, bool afterSend);
// A send that did not send the report: saved unless `AutoSaveIfNotSent` finds it sent after
// all (once per report, as every automatic save).
void AutoSaveUnsentReport(IZEException* exception);

// The memory reserve that a report gives back first.
void ReserveEmergencyMemory();
void ReleaseEmergencyMemory();

// Steps that other parts of the reporter provide; unset, nothing is shown, sent or
// restarted (a restart then closes the application).
struct CentralRoutines {
  void (*showBugReport)(IZEException* exception) = nullptr;
  // A send in the background hands its thread's handle to *thread.
  bool (*sendBugReport)(IZEException* exception, const std::string& report, HANDLE* thread) = nullptr;
  void (*restartApplication)(IZEException* exception) = nullptr;
  // Whether the process is a console program (default: the executable's subsystem); see
  // IsConsoleProgram.
  bool (*isConsoleProgram)() = nullptr;
};
void SetCentralRoutines(const CentralRoutines& routines);
const CentralRoutines& GetCentralRoutines();

}  // namespace zel
