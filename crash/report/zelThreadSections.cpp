/*
 * Turns threads into call-stack text for a crash report. A thread's registers and stack bounds are
 * read first, by stopping it briefly if it is not the caller. These, or a candidate list captured
 * earlier, fill a trace request that TraceThreadStack turns into lines. The creator's call chain
 * goes through the same tracer, but only from its stored list. InstallStackTextRoutines hooks the
 * tracing, register and dump routines into the shared tables through which other code reaches
 * them.
 */
#include "zelThreadSections.h"

#include <cstring>

#include "zelCpuSections.h"
#include "zelExceptInfo.h"
#include "zelExceptObj.h"
#include "zelMapFile.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelStackTrace.h"
#include "zelThreads.h"
#include "zelZip.h"

namespace zel {

// SuspendThread returns the suspend count from before the call, so the probe raises the count,
// reads it and puts it back: a thread suspended once yields 1 and counts as suspended, a running
// one yields 0. The calling thread is answered first, since suspending itself would leave nobody
// to resume it. A refused suspend reads as not suspended.
bool IsThreadSuspended(DWORD threadId, HANDLE thread) {
  if (threadId == GetCurrentThreadId()) return false;
  DWORD previous = SuspendThread(thread);
  if (previous == DWORD(-1)) return false;
  ResumeThread(thread);
  return previous > 0;
}

namespace {

// Reading another thread's registers stops it for a moment. Two threads doing that to each
// other at once would stop each other for good, so the probes of this module run one at a time.
ZLock g_probeLock{ZLockLife::Process};

bool ThreadStackRangeCore(DWORD threadId, StackRange* range) {
  HANDLE dup = nullptr;
  const bool self = threadId == GetCurrentThreadId();
  if (self) {
    // GetCurrentThread returns a pseudo handle, so it is duplicated into a real one that ZHandle
    // can own like an opened handle.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &dup, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  } else {
    dup = OpenThreadById(threadId, 0x4A);
    if (!dup) dup = OpenThreadById(threadId, 8);
  }
  const ZHandle thread(dup);
  if (!thread) return false;
  HANDLE h = thread.get();
  CONTEXT c;
  memset(&c, 0, sizeof(c));
  c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
  bool ok;
  // Another thread is held while its registers are read: the system need not stop it on its
  // own, and its suspend count tells whether it was suspended already.
  const DWORD previous = self ? DWORD(-1) : SuspendThread(h);
  // False for the calling thread and for a refused suspend; in both cases there must be no
  // matching ResumeThread.
  const bool held = previous != DWORD(-1);
  if (self) {
    // A running thread's context cannot be read: the calling thread captures its own.
    RtlCaptureContext(&c);
    ok = true;
  } else {
    ok = GetThreadContext(h, &c) != FALSE;
  }
  // The thread is let go whether or not its context could be read, and before any further work, so
  // a failure cannot leave it stopped.
  if (held) ResumeThread(h);
  if (ok) {
#if defined(_WIN64)
    range->stackPointer = c.Rsp;
    range->instructionPointer = c.Rip;
    range->framePointer = c.Rbp;
#else
    range->stackPointer = c.Esp;
    range->instructionPointer = c.Eip;
    range->framePointer = c.Ebp;
#endif
    MEMORY_BASIC_INFORMATION mbi;
    ok = VirtualQuery(reinterpret_cast<void*>(range->stackPointer), &mbi, sizeof(mbi)) == sizeof(mbi);
    // The stack grows downwards, so the end of the region holding the stack pointer is the upper
    // bound, itself outside the region: base 0x12F000 with size 0x1000 gives 0x130000.
    if (ok) range->stackEnd = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
  }
  int p = GetThreadPriority(h);
  range->priority = p == THREAD_PRIORITY_ERROR_RETURN ? 0 : p;
  // The count from the hold above already answers this; a second probe runs only where there was
  // no hold. Priority and suspension are filled in even when the result is false.
  range->suspended = held ? previous > 0 : IsThreadSuspended(threadId, h);
  return ok;
}

}  // namespace

bool ThreadStackRange(DWORD threadId, StackRange* range) {
  // The calling thread captures its own registers and suspends nobody, so it needs no turn at the
  // probe lock.
  if (threadId == GetCurrentThreadId()) return ThreadStackRangeCore(threadId, range);
  ZLockGuard lock(g_probeLock);
  return ThreadStackRangeCore(threadId, range);
}

ThreadTracesMapShare::ThreadTracesMapShare() { BeginTraceMapShare(); }

ThreadTracesMapShare::~ThreadTracesMapShare() { EndTraceMapShare(); }

void CaptureThreadCandidates(PendingThread& t) {
  TDAPreStackItem list;
  const bool stop = t.isCrashedThread && t.exceptAddr;
  const int n = TraceStackQuick(t.framePointer, t.stackEnd, t.stackPointer, list, stop, t.exceptAddr);
  if (n <= 0) return;
  // Record 0 is a header, not a candidate: its address field carries the number of candidates that
  // follow.
  list[0].addr = uintptr_t(n);
  const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
  t.capturedStack.assign(bytes, bytes + list.size() * sizeof(TPreStackItem));
  t.capturedData = nullptr;
}

// The creator's call chain of a thread, from the candidate list taken when it was created;
// its stack is not read again (the creator may be gone).
static std::string CreatorChainText(const PendingThread& t, bool hideUgly, bool relAddrs, bool relLines,
                                    volatile bool* terminate, std::vector<std::string>* fullMaps) {
  // A usable list needs the header and at least one candidate.
  if (t.creatorStack.size() < 2 * sizeof(TPreStackItem)) return std::string();
  std::vector<TPreStackItem> list(t.creatorStack.size() / sizeof(TPreStackItem));
  memcpy(list.data(), t.creatorStack.data(), list.size() * sizeof(TPreStackItem));
  // The header count must lie between 1 and the number of records after it. With 5 records, a
  // header of 0 or 9 becomes 4, which keeps the tracer inside the list. The correction is made on
  // the copy, leaving the stored bytes alone.
  if (list[0].addr == 0 || list[0].addr >= list.size()) list[0].addr = list.size() - 1;
  TTraceRequest r;
  r.hideUnnamed = hideUgly;
  r.relAddrs = relAddrs;
  r.relLines = relLines;
  r.startValid = true;  // no start address: every line comes from the list
  r.noStartItem = true;
  r.preCollected = list.data();
  r.cancel = terminate;
  r.fullMaps = fullMaps;
  std::string text = TraceThreadStack(r);
  return text.compare(0, 2, ">>") == 0 ? std::string() : text;
}

std::string TraceThreadText(PendingThread& t, bool hideUgly, bool relAddrs, bool relLines,
                            volatile bool* terminate, uint32_t* crc1, uint32_t* crc2,
                            bool* countsForCrc, std::vector<std::string>* fullMaps) {
  TTraceRequest r;
  r.hideUnnamed = hideUgly;
  r.relAddrs = relAddrs;
  r.relLines = relLines;
  // A thread that is neither the crashed one nor has an address is a plain thread: no
  // start address of its own.
  r.startAddr = t.exceptAddr;
  r.startValid = true;
  r.noStartItem = !t.isCrashedThread && !t.exceptAddr;
  r.hardwareException = t.isEExternal;
  r.bcbTermination = t.isBcbTermination;
  r.stackBottom = t.stackPointer;
  r.stackTop = t.stackEnd;
  r.framePointer = t.framePointer;
  // The request points into capturedStack without copying it, so that buffer must stay unchanged
  // until TraceThreadStack returns.
  if (t.capturedStack.size() >= sizeof(TPreStackItem))
    r.preCollected = reinterpret_cast<const TPreStackItem*>(t.capturedStack.data());
  r.progress = t.progress;
  r.progressArea = t.progressArea;
  r.cancel = terminate;
  r.crcFirst = crc1;
  r.crcChain = crc2;
  r.hasLineNumbers = countsForCrc;
  r.fullMaps = fullMaps;
  // Without both stack bounds nothing is traced, even if candidates were captured, and creatorText
  // keeps its former value.
  if (!t.stackPointer || !t.stackEnd) return std::string();
  std::string text = TraceThreadStack(r);
  t.creatorText = CreatorChainText(t, hideUgly, relAddrs, relLines, terminate, fullMaps);
  return text;
}

// Must not be inlined: the return address and frame address taken below have to belong to this
// routine's own frame, or the trace would start at the wrong call.
std::string __attribute__((noinline))
CurrentThreadStackText(bool hideUgly, bool relAddrs, bool relLines, uintptr_t outermost,
                       IProgressAlert* progress, bool noStartItem, uint32_t* crc1, uint32_t* crc2,
                       bool* countsForCrc, std::vector<std::string>* fullMaps) {
  StackRange range;
  if (!ThreadStackRange(GetCurrentThreadId(), &range)) return std::string();
  ExceptInfoPtr object;
  uintptr_t address = 0;
  CONTEXT saved;
  bool hasSaved = false;
  GetCurrentExceptionInfo(object, address, &saved, &hasSaved);
  AdjustExceptionAddress(object.get(), address);
  TTraceRequest r;
  r.hideUnnamed = hideUgly;
  r.relAddrs = relAddrs;
  r.relLines = relLines;
  r.startAddr = address;
  r.startValid = address != 0;
  if (!address) {
    // No exception: the trace starts at this routine's caller.
    r.startAddr = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    r.startValid = true;
  }
  r.hardwareException = IsClassByName(object.get(), "EExternal");
  r.bcbTermination = IsClassByName(object.get(), "BcbTermination");
  r.stackTop = range.stackEnd;
  // With a saved exception context, the walk uses the stack and frame pointers of that moment.
  // Otherwise it uses this routine's live frame; range.stackPointer is not used, as it was
  // captured in a deeper call that has since returned.
  if (hasSaved) {
    r.stackBottom = ContextStackPointer(saved);
    r.framePointer = ContextFramePointer(saved);
  } else {
    r.framePointer = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  }
  r.outermost = outermost;
  r.progress = progress;
  r.progressArea = progress ? progress->AddArea(std::string(), 100) : -1;
  r.noStartItem = noStartItem;
  r.crcFirst = crc1;
  r.crcChain = crc2;
  r.hasLineNumbers = countsForCrc;
  r.fullMaps = fullMaps;
  std::string text = TraceThreadStack(r);
  if (progress && r.progressArea >= 0) progress->FinishArea(r.progressArea);
  return text;
}

namespace {

// Gives two answers: hasDebugInfo tells whether a valid map covers the address, the result whether
// a line number above 0 was found. An address with a map but no line gives true and false; an
// exception counts as no line.
bool IsCodePosition(uintptr_t address, bool* hasDebugInfo) {
  *hasDebugInfo = false;
  try {
    MapFilePtr map = MapFileOfAddress(address);
    if (!map->valid()) return false;
    *hasDebugInfo = true;
    return FindLineOfAddress(map.get(), address, nullptr) > 0;
  } catch (...) {
    return false;
  }
}

uint32_t FoldCrc(uint32_t crc, const void* data, size_t size) { return UpdateCrc32(crc, data, size); }

std::string StackDumpOfContext(const CONTEXT& context, uintptr_t stackPointer) {
  (void)context;
  return StackDumpTextAt(stackPointer, 0);
}

}  // namespace

void InstallStackTextRoutines() {
  // Each table is fetched, changed and stored back whole, so entries not set here keep their
  // values.
  StackTextRoutines st = GetStackTextRoutines();
  st.formatStackItem = FormatStackItem;
  st.traceThread = TraceThreadText;
  st.isCodePosition = IsCodePosition;
  SetStackTextRoutines(st);
  ReportRoutines rr = GetReportRoutines();
  rr.cpuRegistersText = CpuRegistersText;
  rr.stackDumpText = StackDumpOfContext;
  // A checksum routine that is already installed stays in place.
  if (!rr.foldCrc) rr.foldCrc = FoldCrc;
  SetReportRoutines(rr);
}

}  // namespace zel
