// Stack tracer: turns the raw stack of one thread into a list of calls, each with its code
// address, module, unit, procedure and line, and that list into the text block that the
// bug report and the database log print for a thread.
//
// It needs neither frame pointers nor frame descriptions: every slot of the stack is
// scanned for values that look like return addresses, each is confirmed by the bytes in
// front of it and by decoding the call, the confirmed items are linked into the most
// plausible call chain and named from the modules' debug information. Every read of stack
// and code goes through the guarded reader, so a damaged or foreign stack never faults.
//
// Slots are as wide as the code they describe: 4 bytes for 32-bit code, 8 bytes for
// x86-64 code. The native width is the build's; the 64-bit build can also trace a 32-bit
// stack that lies below 4 GB (its tests trace the i686 module mapped as data).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zelDisAsm.h"
#include "zelInterfaces.h"
#include "zelFuncWalk.h"

namespace zel {

// One line of a finished trace.
struct TStackItem {
  uintptr_t Addr = 0;     // reported code address (the call instruction where known)
  uintptr_t RelAddr = 0;  // Addr - procedure start, 0 when unknown
  std::string ModuleName;
  std::string UnitName;
  int32_t Line = 0;     // set only when a relative line was computed
  int32_t RelLine = 0;  // line - first line of the procedure, else the plain line
  std::string ProcName;
};
using TStackTrace = std::vector<TStackItem>;

// Entry of a pre-collected candidate list: the linked flag directly followed by the code
// address. Entry 0 is reserved: its address field holds the number of entries after it.
#pragma pack(push, 1)
struct TPreStackItem {
  uint8_t linked;
  uintptr_t addr;
};
#pragma pack(pop)
#if !defined(_WIN64)
static_assert(sizeof(TPreStackItem) == 5, "packed pre-collected entry");
#endif
using TDAPreStackItem = std::vector<TPreStackItem>;

// Width of the code and stack a trace looks at.
struct TTraceWidth {
  TCodeMode mode = kNativeCodeMode;
  unsigned slot = sizeof(void*);
};
constexpr TTraceWidth kTraceWidth32{TCodeMode::x86, 4};
constexpr TTraceWidth kNativeTraceWidth{kNativeCodeMode, sizeof(void*)};

// The full trace's arguments, in the order the tracer declares them.
struct TTraceRequest {
  bool hideUnnamed = false;   // leave out items without a line number (HideUglyItems)
  bool relAddrs = false;      // ShowRelAddrs
  bool relLines = false;      // ShowRelLines
  TStackTrace* result = nullptr;
  uintptr_t startAddr = 0;    // exception address; 0 with startValid off: the caller's return
  bool startValid = false;
  bool hardwareException = false;  // EExternal: the start address is a faulting instruction
  uintptr_t stackBottom = 0;  // 0: the current stack pointer
  uintptr_t stackTop = 0;     // exclusive; 0: the calling thread's stack top
  uintptr_t outermost = 0;    // when given: item 0, the last line
  uintptr_t* newestAddr = nullptr;
  uintptr_t* procStart = nullptr;
  uintptr_t* procAddr = nullptr;
  IProgressAlert* progress = nullptr;  // positions 0 to 1000 go to this area
  int progressArea = -1;
  uintptr_t framePointer = 0;  // start of the frame-pointer chain (0: none)
  bool skipChain = false;
  bool bcbTermination = false;
  const TPreStackItem* preCollected = nullptr;  // entry 0: count; then the entries
  const volatile bool* cancel = nullptr;
  uint32_t* crcFirst = nullptr;  // written only when all three are given
  uint32_t* crcChain = nullptr;
  bool* hasLineNumbers = nullptr;
  std::vector<std::string>* fullMaps = nullptr;  // "module|full map identity"
  bool noStartItem = false;
  TTraceWidth width = kNativeTraceWidth;
};

// The full trace; returns the text (empty on an unreadable range or a cancel).
std::string TraceThreadStack(const TTraceRequest& request);

// Between these, the full traces the calling thread makes share one map of the process's
// readable pages, made by the first of them: the threads of one report are traced one
// after another, and each need not look at the whole address space again. They nest; while
// one thread shares its map, the others' traces make their own.
void BeginTraceMapShare();
void EndTraceMapShare();

// Quick tracer: the frame-pointer chain and the byte test only. The list is cleared; entry
// 0 stays free for the caller, the entries found follow. stackTop 0: the calling thread's
// stack top; stackBottom 0: the current stack position. With stopAtValue, the scan stops at
// the slot holding stopValue.
int TraceStackQuick(uintptr_t framePointer, uintptr_t stackTop, uintptr_t stackBottom,
                    TDAPreStackItem& list, bool stopAtValue, uintptr_t stopValue,
                    TTraceWidth width = kNativeTraceWidth);

// Quick trace of a thread's creator, taken on the calling thread while it creates the thread:
// the return-address candidates of its own stack from the current position outwards, as
// TraceStackQuick finds them (the frame-pointer chain from framePointer, the byte test),
// but read straight from the stack, with the bytes in front of a candidate read only where
// the system maps executable memory, and with nothing allocated. The list ends at the
// oldest slot that holds creatorReturn (what lies below it is the creation's own), and keeps
// at most capacity - 1 entries and kCreatorScanSlots slots, the newest ones. Entry 0 is left
// to the caller; returns the number of entries after it.
constexpr size_t kCreatorScanSlots = 0x10000;
int TraceCreatorQuick(uintptr_t framePointer, uintptr_t creatorReturn, TPreStackItem* list, int capacity);

// True when the bytes in front of address end in a call instruction.
bool IsAfterCall(uintptr_t address, TCodeMode mode = kNativeCodeMode,
                 const TDATryRead* map = nullptr);

// One trace line for a code address.
std::string FormatStackItem(uintptr_t address, bool relAddrs, bool relLines);

// The stack text of the working items: exported for the text step's own tests.
struct TTextItem {
  uintptr_t addr = 0;
  uintptr_t procStart = 0;
  std::string moduleName, unitName, procName;
  int32_t line = 0, relLine = 0;
  bool anchored = false;
  bool removed = false;
};
struct TTextRequest {
  bool hideUnnamed = false, relAddrs = false, relLines = false;
  uintptr_t outermost = 0;
  const volatile bool* cancel = nullptr;
  TStackTrace* result = nullptr;
  uint32_t* crcFirst = nullptr;
  uint32_t* crcChain = nullptr;
  bool* hasLineNumbers = nullptr;
  uintptr_t* procStart = nullptr;
  uintptr_t* procAddr = nullptr;
};
// Items in index order (item 0 the oldest); the text lists the newest first.
std::string StackTraceText(const std::vector<TTextItem>& items, const TTextRequest& request);

// Hex digits of a code address in trace lines: 8 in the 32-bit build, 16 in the 64-bit.
constexpr int kAddrDigits = sizeof(void*) * 2;

// Adds 2 to the power w to a link score. The flag bits 60 to 62 stay as they are; the sum
// below them saturates instead of carrying into the flags and the sign.
int64_t AddLinkScore(int64_t score, int w);

// The run-time routines the tracer hands to the function walker for the module that holds
// the address: the process-wide exits and, from the module's debug information, the C++ run
// time's routines that never return.
TRuntimeRoutines TraceRuntimeRoutines(uintptr_t address);

// Unit start-up and shut-down: a use count; the last shut-down frees the module and
// routine tables.
void StackTraceStartup();
void StackTraceShutdown();

}  // namespace zel
