// Thread sections of the bug report and the calling thread's stack text.
//
// The report lists its threads at once (title, marks, the exception location) and takes a
// quick copy of each stack's return-address candidates; the full traces run later in the
// section calculation. The same machinery gives the database log the calling thread's
// stack as text.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelExcept.h"

namespace zel {

struct PendingThread;

// A thread's registers and stack region.
struct StackRange {
  uintptr_t stackPointer = 0, stackEnd = 0, instructionPointer = 0, framePointer = 0;
  int priority = 0;
  bool suspended = false;
};

// Held while a report's threads are traced: their traces share one map of the process's
// readable pages, made as the first of them begins.
class ThreadTracesMapShare {
 public:
  ThreadTracesMapShare();
  ~ThreadTracesMapShare();
  ThreadTracesMapShare(const ThreadTracesMapShare&) = delete;
  ThreadTracesMapShare& operator=(const ThreadTracesMapShare&) = delete;
};

// True when the thread's registers and stack region were read. The calling thread's own
// registers are captured where they stand (a running thread's cannot be read).
bool ThreadStackRange(DWORD threadId, StackRange* range);
// True when the thread's suspend count is above 0; false for the calling thread.
bool IsThreadSuspended(DWORD threadId, HANDLE thread);

// Takes the quick copy of a listed thread's return-address candidates (stopping at the
// exception address for the crashed thread); kept in the record for the full trace.
void CaptureThreadCandidates(PendingThread& thread);

// The full trace of a listed thread (installed as the report's thread trace routine); the
// modules whose reduced debug maps name a full map go to fullMaps (may be null).
std::string TraceThreadText(PendingThread& thread, bool hideUgly, bool relAddrs, bool relLines,
                            volatile bool* terminate, uint32_t* crc1, uint32_t* crc2,
                            bool* countsForCrc, std::vector<std::string>* fullMaps);

// The calling thread's call stack as text. outermost: an address that becomes the oldest
// line (0: none); noStartItem: do not add the caller's own position when the scan does not
// meet it. The four pointers may be null.
std::string CurrentThreadStackText(bool hideUgly, bool relAddrs, bool relLines, uintptr_t outermost,
                                   IProgressAlert* progress, bool noStartItem, uint32_t* crc1,
                                   uint32_t* crc2, bool* countsForCrc,
                                   std::vector<std::string>* fullMaps);

// Installs the stack text, thread trace, register and stack dump routines of the report.
void InstallStackTextRoutines();

}  // namespace zel
