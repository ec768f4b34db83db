/*
 * Turns a processor context into report text: a list of registers and a hex dump of the stack.
 * Register values go through a name and value table and are joined with line breaks, so the text
 * does not end in one. The stack functions choose a start address and an address width, then all
 * reach DumpText, which reads only through SafeReadMemory, so an unreadable stack pointer gives an
 * empty text.
 */
#include "zelCpuSections.h"

#include "zelDisAsm.h"
#include "zelStrings.h"

namespace zel {

namespace {

constexpr int kDigits = sizeof(void*) * 2;

std::string Hex(uint64_t value, int digits) {
  std::string s = LowerCaseLatin1(Int64ToHexPadded(value, digits, '0'));
  if (!s.empty() && s[0] == '$') s.erase(0, 1);
  return s;
}

// The nine general registers of 32-bit code, at 8 digits.
template <class Context>
std::string Registers32Text(const Context& c) {
  const struct {
    const char* name;
    DWORD value;
  } regs[] = {{"eax", c.Eax}, {"ebx", c.Ebx}, {"ecx", c.Ecx}, {"edx", c.Edx}, {"esi", c.Esi},
              {"edi", c.Edi}, {"eip", c.Eip}, {"esp", c.Esp}, {"ebp", c.Ebp}};
  std::string text;
  for (const auto& r : regs) {
    if (!text.empty()) text += "\r\n";
    text += std::string(r.name) + " = " + Hex(r.value, 8);
  }
  return text;
}

// Declared ahead because the 32-bit thread overload below calls it before its definition.
std::string DumpText(uintptr_t start, uintptr_t end, int digits);

}  // namespace

#if defined(_WIN64)
std::string CpuRegistersText(const WOW64_CONTEXT& c) { return Registers32Text(c); }
std::string StackDumpText(const WOW64_CONTEXT& c) { return DumpText(c.Esp, 0, 8); }
#endif

std::string CpuRegistersText(const CONTEXT& c) {
#if !defined(_WIN64)
  return Registers32Text(c);
#else
  const struct {
    const char* name;
    DWORD64 value;
  } regs[] = {{"rax", c.Rax}, {"rbx", c.Rbx}, {"rcx", c.Rcx}, {"rdx", c.Rdx}, {"rsi", c.Rsi},
              {"rdi", c.Rdi}, {"rip", c.Rip}, {"rsp", c.Rsp}, {"rbp", c.Rbp}, {"r8 ", c.R8},
              {"r9 ", c.R9},  {"r10", c.R10}, {"r11", c.R11}, {"r12", c.R12}, {"r13", c.R13},
              {"r14", c.R14}, {"r15", c.R15}};
  std::string text;
  for (const auto& r : regs) {
    if (!text.empty()) text += "\r\n";
    text += std::string(r.name) + " = " + Hex(r.value, kDigits);
  }
  return text;
#endif
}

std::string StackDumpTextAt(uintptr_t start, uintptr_t end) { return DumpText(start, end, kDigits); }

namespace {

std::string DumpText(uintptr_t start, uintptr_t end, int digits) {
  // An end of 0 stands for the end of the region holding start. If the query fails, the limit is
  // the highest address and the reads decide where the dump stops.
  if (!end) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(start), &mbi, sizeof mbi) == sizeof mbi)
      end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    else
      end = ~uintptr_t(0);
  }
  std::string text;
  for (int lineNo = 0; lineNo < 20; ++lineNo) {
    const uintptr_t at = start + uintptr_t(lineNo) * 16;
    // The first test catches an address that wrapped past the top of memory; the second keeps end
    // - at from underflowing.
    if (at < start || at >= end) break;
    uint8_t bytes[16];
    unsigned have = 0;
    const uintptr_t room = end - at;
    // With start 0x1000 and end 0x1018, the second line has room for 8 bytes, so it is short and
    // becomes the last.
    const unsigned want = room < 16 ? unsigned(room) : 16;
    if (SafeReadMemory(at, bytes, want)) {
      have = want;
    } else {
      // The first byte that cannot be read ends the dump.
      while (have < want && SafeReadMemory(at + have, &bytes[have], 1)) ++have;
      end = at + have;
      if (!have) break;
    }
    std::string line = Hex(at, digits) + "  ";
    for (unsigned i = 0; i < 16; ++i) {
      // Missing bytes are replaced by blanks of equal width, which keeps the character column
      // aligned on a short line.
      if (i == 8) line += i < have ? "- " : "  ";
      line += i < have ? Hex(bytes[i], 2) + " " : "   ";
    }
    line += ' ';
    for (unsigned i = 0; i < have; ++i) line += bytes[i] >= 33 && bytes[i] <= 126 ? char(bytes[i]) : '.';
    if (!text.empty()) text += "\r\n";
    text += line;
    if (have < 16) break;
  }
  return text;
}

}  // namespace

std::string StackDumpText(const CONTEXT& c) { return StackDumpTextAt(ContextStackPointer(c), 0); }

uintptr_t ContextStackPointer(const CONTEXT& c) {
#if defined(_WIN64)
  return c.Rsp;
#else
  return c.Esp;
#endif
}

uintptr_t ContextFramePointer(const CONTEXT& c) {
#if defined(_WIN64)
  return c.Rbp;
#else
  return c.Ebp;
#endif
}

}  // namespace zel
