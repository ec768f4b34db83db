// The guarded memory reader: copies memory that may be damaged or foreign without ever
// faulting, and the map of the process's readable pages it can check against.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel {

struct TDATryReadRec {
  uintptr_t start;   // first address of the run
  uintptr_t end;     // exclusive
  uint8_t readable;
};
#if !defined(_WIN64)
static_assert(sizeof(TDATryReadRec) == 12, "memory map record layout");
#endif
using TDATryRead = std::vector<TDATryReadRec>;

// Runs of pages of the user range (the lower 2 GB in the 32-bit build, the whole user range
// in the 64-bit build), neighbouring runs with the same flag merged.
void BuildMemoryMap(TDATryRead& map);
void FreeMemoryMap(TDATryRead& map);
bool IsReadableAddress(const TDATryRead& map, uintptr_t address);

// Whether pages of that protection can be read (committed pages only).
bool ReadableProtection(unsigned long protect);

// Copies count bytes from source; true only when every byte was read. With a map the
// source must lie in one of its readable runs. Never faults.
bool SafeReadMemory(uintptr_t source, void* dest, size_t count, const TDATryRead* map = nullptr);
inline bool SafeReadMemory(const void* source, void* dest, size_t count,
                           const TDATryRead* map = nullptr) {
  return SafeReadMemory(reinterpret_cast<uintptr_t>(source), dest, count, map);
}

// The value with which the old Windows family scrambles process and thread identifiers
// (0 elsewhere), and whether its first form applies.
uintptr_t Win9xIdObfuscator();
bool Win9xIdObfuscatorFirstForm();

}  // namespace zel
