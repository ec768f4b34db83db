// The "cpu registers" and "stack dump" sections of a report with a processor context.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace zel {

// Stack and frame pointer of a context, at the build's width.
uintptr_t ContextStackPointer(const CONTEXT& context);
uintptr_t ContextFramePointer(const CONTEXT& context);

// The general registers, one "name = value" line each (8 hex digits in the 32-bit build,
// the 64-bit registers at 16 digits in the 64-bit build).
std::string CpuRegistersText(const CONTEXT& context);

#if defined(_WIN64)
// The same two texts for the context of a 32-bit thread: its nine registers and addresses
// at 8 digits.
std::string CpuRegistersText(const WOW64_CONTEXT& context);
std::string StackDumpText(const WOW64_CONTEXT& context);
#endif

// At most 20 lines of 16 bytes from the stack pointer up to the end of its memory region,
// read through the guarded reader: the dump ends at the first byte that cannot be read.
std::string StackDumpText(const CONTEXT& context);
// The same from a given address to an end (exclusive; 0: the end of its memory region).
std::string StackDumpTextAt(uintptr_t start, uintptr_t end);

}  // namespace zel
