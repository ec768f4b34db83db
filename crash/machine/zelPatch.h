// Code and import table patching: bytes written into code with an undo list, a jump at a
// routine's entry, a call-target patch, and the replacement of one address in the import
// tables of loaded modules.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelThreads.h"

namespace zel {

// One write into code: the bytes that were there and the bytes written (equal lengths).
struct TCodePatch {
  uintptr_t address;
  std::string previous;
  std::string written;
};

// Writes count bytes at address (made writable for the write, protection restored, the
// instruction cache flushed) and records the write for undo. True when the bytes are in
// place afterwards: bytes that are already there count as written and are not recorded
// a second time.
bool WriteCodeBytes(uintptr_t address, const void* bytes, size_t count);
// Restores the recorded writes, newest first, each only where its bytes are still there
// (a write that another component has replaced since is left alone); clears the list.
void UndoCodePatches();
// A copy of the undo list.
std::vector<TCodePatch> CodePatches();

// Bytes that PatchJumpTo writes at routine: 5 for a relative jump, 14 in 64-bit code when
// the replacement lies beyond the reach of a 32-bit displacement.
size_t JumpPatchSize(uintptr_t routine, uintptr_t replacement);
// Redirects routine to replacement with a jump at its entry. A routine that starts with an
// indirect jump through an import slot (FF 25) is followed to the routine in the slot.
bool PatchJumpTo(uintptr_t routine, uintptr_t replacement);
// Writes a new 32-bit displacement into the call at displacementAddress.
bool PatchCallTarget(uintptr_t displacementAddress, int32_t newDisplacement);

// The import slot that the indirect jump at stub (FF 25) goes through; 0 when stub is no
// such jump or cannot be read.
uintptr_t ImportJumpSlot(uintptr_t stub);
// Writes value into the pointer-sized slot when it still holds expected (the slot made
// writable for the write and given back its protection). True when written.
bool ReplaceSlotValue(uintptr_t slot, uintptr_t expected, uintptr_t value);

// Replaces every import address table entry of module that holds oldAddress by
// newAddress; returns the number of entries replaced.
int PatchImportTable(HMODULE module, uintptr_t oldAddress, uintptr_t newAddress);
// PatchImportTable for each module (on the old Windows family only below 0x80000000).
int PatchImportTables(const std::vector<LoadedModule>& modules, uintptr_t oldAddress,
                      uintptr_t newAddress);

}  // namespace zel
