// Function walker: follows every path of a function from its entry with the instruction
// decoder and returns its code areas, the calls and jumps that leave it, and the branches
// whose targets stay open.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zelDisAsm.h"

namespace zel {

// ---------------------------------------------------------------------------------------
// Image headers read through the guarded reader (PE32 and PE32+ alike, so that the 64-bit
// build can look at i686 images too).

struct TImageSection {
  char name[9];
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t characteristics;
};

struct TImageInfo {
  bool ok = false;
  bool pe32plus = false;
  uintptr_t base = 0;
  uintptr_t imageBase = 0;  // preferred base from the header
  uint32_t sizeOfImage = 0;
  uint32_t baseOfCode = 0, sizeOfCode = 0;
  uint32_t baseOfData = 0;  // PE32 only
  uint32_t sizeOfInitializedData = 0, sizeOfUninitializedData = 0;
  uint32_t dirRva[16] = {}, dirSize[16] = {};
  std::vector<TImageSection> sections;
};

// Headers of the image that starts at base ("MZ", then "PE\0\0" at the offset in 0x3C).
TImageInfo ReadImageInfo(uintptr_t base, const TDATryRead* map = nullptr);
// Allocation base of the region that holds address (0 when not committed or reserved).
uintptr_t AllocationBaseOf(uintptr_t address);
// True when the module image that holds address lists it in its export address table.
bool IsExportedAddress(uintptr_t address, const TDATryRead* map = nullptr);

// The function around an address as the module's unwind tables describe it (.pdata of
// x86-64 images, the DWARF call-frame records of .eh_frame in i686 images), with the
// landing pads that the C++ run time enters when an exception unwinds through it.
struct TUnwindRange {
  uintptr_t begin = 0, end = 0;  // end exclusive
  uintptr_t lsda = 0;            // language-specific data, 0 when none
};
bool FindUnwindRange(uintptr_t address, TCodeMode mode, TUnwindRange& range,
                     const TDATryRead* map = nullptr);
std::vector<uintptr_t> LandingPads(const TUnwindRange& range, TCodeMode mode,
                                   const TDATryRead* map = nullptr);

// ---------------------------------------------------------------------------------------
// Walker

constexpr uint32_t kWalkErrorNotCommitted = 87;
constexpr uint32_t kWalkErrorInvalidCode = 0x770001;

struct TCodeArea {
  uintptr_t first;
  uintptr_t last;       // 0 while the area is still open
  uint8_t dataArea;
  uint8_t tableArea;
  uintptr_t caller;     // the instruction whose branch led here (0: fall-through)
  TRegisterTrack regs;  // tracked registers at the area's start
};

struct TCallOut {
  uint8_t isCall;
  uintptr_t address;
  uintptr_t next;
  uintptr_t target;
  uint8_t relative;
  uintptr_t codePtr;
  uintptr_t cellPtr;
};

struct TOpenTarget {
  uint8_t isCall;
  uintptr_t address;
  uintptr_t next;
};

struct TFunctionInfo {
  uint8_t valid = 0;
  uintptr_t entry = 0;
  uintptr_t lowest = 0;
  uintptr_t length = 0;  // highest code address - lowest + 1
  uintptr_t errorAddress = 0;
  uint32_t errorCode = 0;
  std::string errorText;
  std::vector<TCodeArea> areas;
  std::vector<TCallOut> calls;
  std::vector<TOpenTarget> openTargets;
  uint8_t patchable = 0;
  uint8_t walked = 0;     // set on entry to the walk
  uint32_t copySize = 0;  // length + 4, + 4 for every call or jump through a cell
};

// The run-time routines the walker knows by address. A routine given as 0 is this module's
// own (ModuleRuntimeRoutines) when the code is of this build's width.
// - exceptionEntry: code goes on after a call of it;
// - exceptionTable: a table follows the call: a 32-bit count and that many entries of two
//   pointers (class, handler); each handler is code;
// - exceptionNoted: a call of it is only noted;
// - handleFinally: code goes on; a jump after it to a place preceded by a push of a code
//   address makes that address code;
// - halt0: never returns.
// - noReturn: further routines that never return (sorted): the C++ run time's exits,
//   aborts and throws; a call of one ends the area like a call of halt0.
// A routine entered through a jump stub is recognised either way.
struct TRuntimeRoutines {
  uintptr_t exceptionEntry = 0;
  uintptr_t exceptionTable = 0;
  uintptr_t exceptionNoted = 0;
  uintptr_t handleFinally = 0;
  uintptr_t halt0 = 0;
  std::shared_ptr<const std::vector<uintptr_t>> noReturn;
};

// The routines of this module: no exception-handling entries (the compiler's exceptions
// are table driven), the process exit as the routine that never returns, and the exits of
// the thread and of the C run-time libraries loaded in the process as further ones.
TRuntimeRoutines ModuleRuntimeRoutines();

bool WalkFunctionCode(uintptr_t entry, TFunctionInfo& info, const TDATryRead* map,
                      const TRuntimeRoutines& routines, TCodeMode mode = kNativeCodeMode);
bool WalkFunction(uintptr_t entry, TFunctionInfo& info, const TDATryRead* map = nullptr);

// On the old Windows family: the real address behind an exported function's stub (a push
// of the address outside any image with exports); elsewhere the address itself.
uintptr_t ResolveJumpStub(uintptr_t address);

}  // namespace zel
