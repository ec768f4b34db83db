// Exception hooks: the run-time exception points that the reporter redirects to its own
// targets, the unhandled-exception filter and terminate handler, and the import-table hooks
// of thread creation, of the message pumps and of the process's end.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "zelExcept.h"

namespace zel {

constexpr int kRuntimeSlotCount = 15;
enum RuntimeSlot : int {
  kSlotHandleException = 1,   // the application's HandleException(sender)
  kSlotShowException = 2,     // the application's ShowException(exception)
  kSlotHandleExceptionClx = 3,
  kSlotShowExceptionClx = 4,
  kSlotShowExceptionFree = 5, // the free ShowException(object, address)
};

// The stored entry points: offsets from the reporter's module base (0 = unknown). Filled
// before the reporter starts; start-up adds the module base.
void SetRuntimeEntryOffset(int slot, uint32_t offset);
// The relocated address of a slot (0 when unknown or not yet relocated).
uintptr_t RuntimeEntry(int slot);
void RelocateRuntimeEntries(HMODULE module);
// The body wrapper of the class library's thread class: the routine called inside the
// catch block that ends a thread body by an exception (offset from the module base).
void SetThreadBodyHookOffset(uint32_t offset);

// Patches the known runtime routines; installs the unhandled-exception filter and the
// terminate handler.
void PatchRuntimeRoutines();
// Puts the filter and the terminate handler back (the code patches are undone by the
// patch list).
void UnpatchRuntimeRoutines();

// Replaces an imported function in the import tables (every module when the reporter is
// the host executable, else the reporter's own) and in the own import stub's slot.
bool PatchApiInAllModules(const char* dll, const char* function, void* ownStub, void* replacement,
                          void** previous);
void UnpatchApiInAllModules(void* ownStub, void* previous, void* replacement);

void HookThreadCreation(IZESettings* settings);
void UnhookThreadCreation();
// While the capture runs, the process's end through ExitProcess (the executable's call,
// the shared C run time's exit, the reporter's own) first waits, within the limit, for the
// reports still being sent in the background, and keeps the report of a send still running
// then. Unhooking gives the import slots back the system's routine.
void HookProcessEnd();
void UnhookProcessEnd();
void HookMessagePumps();
void UnhookMessagePumps();

// The raise-time capture: notes, in the raising thread's data, the object that the class
// library's raise routine is about to throw, its address and the raising code's registers,
// with the raising stack's return-address candidates. Works while the runtime routines are
// patched.
void NoteRaiseTime(const void* object, uintptr_t address, const CONTEXT& registers);

// The end of the handling of an exception that the program handled itself (its catch has
// completed): reported as such, on the thread that handled it.
void HandledExceptionTarget(ExceptInfoPtr object, uintptr_t address);
// The class library reports the exceptions that the program handled itself only while the
// runtime routines are patched and handlers for such exceptions are registered: a program
// that registers none pays nothing. Called whenever one of the two changes.
void UpdateHandledExceptionWatch();

// Whether the call that returns to `ret` (i686 code) comes right after a call of one of the
// unwinder's raise routines: the C++ run time's throw, which goes on to terminate only when
// the raise came back, that is when no handler took the exception. The raise is called
// directly, through its import slot or through a jump stub, at most a few instructions
// before. Reads through the guarded reader.
bool ReturnFollowsFailedRaise(uintptr_t ret, const uintptr_t* raises, size_t count);

// The start routine of a thread made through the hooked thread creation (0 when unknown).
uintptr_t HookedThreadStart(DWORD threadId);

// The previous CreateThread while hooked (the system's otherwise).
using CreateThreadRoutine = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                            DWORD, LPDWORD);
// The replacement routine that the import tables point to while hooked.
CreateThreadRoutine HookedCreateThreadRoutine();

}  // namespace zel
