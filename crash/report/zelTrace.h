// The exported whole-process trace.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

namespace zel {

// Where a caller of the trace stands: its stack pointer right after the call returned
// (the return address lies in the slot just below it) and its frame pointer.
struct TraceCaller {
  uintptr_t stackPointer = 0;
  uintptr_t framePointer = 0;
};

// The caller of the routine that calls this one, seen from that routine's stack position
// (the value of __builtin_dwarf_cfa() there): the routine's frame begins with the saved
// frame pointer just below its return address.
TraceCaller TraceCallerAt(uintptr_t callFrameAddress);

// The export's body: report of the whole process into the caller's named mapping
// (size >= 1) or onto the clipboard (size < 1). Always returns 0. The calling thread's
// stack in the report starts at the caller of the routine whose stack position
// (__builtin_dwarf_cfa()) is callFrame; none given: at the caller of this routine.
int TraceProcess(int bufferSize, uintptr_t callFrame = 0);

// The full bug report of the whole process, with no exception. The calling thread's stack
// starts at caller (none given: at the caller of this routine).
std::string TraceProcessReport(TraceCaller caller = TraceCaller());

// True while at least one trace of this module runs (a count, so that concurrent
// traces do not clear each other's mark).
bool TracingProcess();

// Writes text (cut to size - 1 characters) and a zero byte into the caller's mapping;
// false when no mapping of either name opens.
bool WriteTraceBlock(const std::string& text, int bufferSize);

}  // namespace zel
