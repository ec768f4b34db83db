// The exception-handler registry: handlers the application registers for exceptions
// (group 0), button actions (group 1) and exceptions the program handled itself (group 2),
// called on the reporting thread or carried over to the main thread; and the holding of
// the other threads while a report is shown.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "zelExcept.h"

namespace zel {

// Handler groups and the actions of group 1.
enum : uint8_t { kHandlerGroupException = 0, kHandlerGroupAction = 1, kHandlerGroupHandled = 2 };
enum : uint8_t {
  kActionSend = 0, kActionSave = 1, kActionPrint = 2, kActionSendDone = 3, kActionSaveDone = 4,
  kActionPrintDone = 5, kActionShowBugReport = 6, kActionHelp = 7, kActionContinue = 8,
  kActionRestart = 9, kActionClose = 10
};

// Mode 0: any thread; 1: the main thread only; 2: the main thread, or the reporting thread
// when the main thread cannot be reached. Phase: the exception's phase the handler runs in.
using ExceptionHandlerProc = void (*)(IZEException* exception, bool& handled);
using ExceptionHandlerMethod = void (*)(void* object, IZEException* exception, bool& handled);

bool RegisterExceptionHandler(uint8_t group, ExceptionHandlerProc proc, uint8_t mode, uint8_t phase);
bool RegisterExceptionHandler(uint8_t group, ExceptionHandlerMethod code, void* object, uint8_t mode,
                              uint8_t phase);
bool UnregisterExceptionHandler(uint8_t group, ExceptionHandlerProc proc);
bool UnregisterExceptionHandler(uint8_t group, ExceptionHandlerMethod code, void* object);
// Whether the group has any entry (with mode < 0: any mode).
bool HasExceptionHandlers(uint8_t group, int mode = -1);

// Calls the group's handlers for the exception (see the registry above); window is the
// box's window or 0.
void FireExceptionHandlers(HWND window, uint8_t group, uint8_t action, bool& handled, IZEException* exception);

// The dispatch handler on the calling thread's hidden message window.
bool StartHandlerDispatch();
void StopHandlerDispatch();

// Holding of the other threads while a report is shown.
void HoldOtherThreads(bool hold, DWORD crashedThreadId);
void WaitIfHeld();
bool ReleaseMainThread();
void HoldMainThreadAgain();
bool ThreadCanBeHeld(DWORD threadId);
// Signals and closes the holding events; deletes the holding lock.
void DoneThreadHolding();
// Empties the handler lists and deletes the registry's lock.
void DoneHandlerRegistry();

// True while handlers run on the main thread through the registry.
bool InMainThreadHandlers();

}  // namespace zel
