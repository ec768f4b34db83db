// Function walker on hand-made 32-bit and 64-bit code in pages below 4 GB.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "codeImage.h"
#include "testSupport.h"
#include "zelFuncWalk.h"

using namespace zel;

namespace {

// A code page below 4 GB with a small assembler: bytes at offsets, relative and absolute
// operands computed from offsets.
class CodePage {
 public:
  CodePage() {
    for (uintptr_t a = 0x20000000; a < 0x7FFF0000 && !p_; a += 0x10000)
      p_ = static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(a), 0x2000,
                                              MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (p_) std::memset(p_, 0xCC, 0x2000);
  }
  ~CodePage() {
    if (p_) VirtualFree(p_, 0, MEM_RELEASE);
  }
  bool ok() const { return p_ != nullptr; }
  uintptr_t at(size_t off) const { return reinterpret_cast<uintptr_t>(p_) + off; }
  // Writes bytes at off; returns the offset after them.
  size_t Put(size_t off, std::initializer_list<int> bytes) {
    for (int b : bytes) p_[off++] = static_cast<uint8_t>(b);
    return off;
  }
  size_t Imm32(size_t off, uint32_t v) {
    std::memcpy(p_ + off, &v, 4);
    return off + 4;
  }
  // A branch opcode (one or two bytes) with a 32-bit displacement to target.
  size_t Rel32(size_t off, std::initializer_list<int> opcode, uintptr_t target) {
    off = Put(off, opcode);
    return Imm32(off, static_cast<uint32_t>(target - (at(off) + 4)));
  }
  size_t Abs32(size_t off, size_t targetOff) { return Imm32(off, static_cast<uint32_t>(at(targetOff))); }

 private:
  uint8_t* p_ = nullptr;
};

const TCodeArea* AreaAt(const TFunctionInfo& f, uintptr_t first) {
  for (const TCodeArea& a : f.areas)
    if (a.first == first) return &a;
  return nullptr;
}

TRuntimeRoutines NoRoutines() { return TRuntimeRoutines(); }

TEST(FunctionWalker, UncommittedEntryFailsWith87) {
  void* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
  TFunctionInfo f;
  EXPECT_FALSE(WalkFunctionCode(reinterpret_cast<uintptr_t>(reserved), f, nullptr, NoRoutines()));
  EXPECT_FALSE(f.valid);
  EXPECT_EQ(f.errorCode, 87u);
  EXPECT_FALSE(f.errorText.empty());
  EXPECT_EQ(f.errorAddress, reinterpret_cast<uintptr_t>(reserved));
  EXPECT_TRUE(f.walked);
  VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST(FunctionWalker, StraightLineCodeIsOneArea) {
  for (TCodeMode mode : {TCodeMode::x86, TCodeMode::x64}) {
    CodePage c;
    ASSERT_TRUE(c.ok());
    // push ebp; mov ebp,esp; mov eax,[ebp+8]; add eax,ecx; pop ebp; ret
    const size_t end = c.Put(0, {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x01, 0xC8, 0x5D, 0xC3});
    TFunctionInfo f;
    ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), mode));
    ASSERT_EQ(f.areas.size(), 1u);
    EXPECT_EQ(f.areas[0].first, c.at(0));
    EXPECT_EQ(f.areas[0].last, c.at(end - 1));
    EXPECT_EQ(f.lowest, c.at(0));
    EXPECT_EQ(f.length, end);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(f.openTargets.empty());
    EXPECT_TRUE(f.patchable);
    EXPECT_EQ(f.copySize, end + 4);
  }
}

TEST(FunctionWalker, Halt0EndsTheArea) {
  CodePage c;
  ASSERT_TRUE(c.ok());
  c.Put(0x100, {0xC3});  // the routine that never returns
  size_t off = c.Put(0, {0x6A, 0x00});
  off = c.Rel32(off, {0xE8}, c.at(0x100));
  c.Put(off, {0xFF, 0xFF});  // not code
  TRuntimeRoutines rt;
  rt.halt0 = c.at(0x100);
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, rt, TCodeMode::x86));
  ASSERT_EQ(f.areas.size(), 1u);
  EXPECT_EQ(f.areas[0].last, c.at(off - 1));
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_TRUE(f.calls[0].isCall);
  EXPECT_EQ(f.calls[0].target, c.at(0x100));
  // Without it the walk goes on into the bytes after the call.
  TFunctionInfo g;
  EXPECT_FALSE(WalkFunctionCode(c.at(0), g, nullptr, NoRoutines(), TCodeMode::x86));
  EXPECT_EQ(g.errorCode, 0x770001u);
  EXPECT_EQ(g.errorText, "Invalid code!");
  EXPECT_EQ(g.errorAddress, c.at(off + 2));
}

// Routines given as 0 are this module's own: a call of the process exit through its cell
// ends the area in code of this build's width.
TEST(FunctionWalker, ProcessExitIsTheDefaultHalt0) {
  CodePage c;
  ASSERT_TRUE(c.ok());
  const uintptr_t exitProcess = ModuleRuntimeRoutines().halt0;
  ASSERT_NE(exitProcess, 0u);
  std::memcpy(reinterpret_cast<void*>(c.at(0x100)), &exitProcess, sizeof exitProcess);
  size_t off = c.Put(0, {0xFF, 0x15});  // call [cell]
  off = kNativeCodeMode == TCodeMode::x64 ? c.Imm32(off, static_cast<uint32_t>(0x100 - (off + 4)))
                                          : c.Abs32(off, 0x100);
  c.Put(off, {0xFF, 0xFF});  // not code
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), kNativeCodeMode));
  ASSERT_EQ(f.areas.size(), 1u);
  EXPECT_EQ(f.areas[0].last, c.at(off - 1));
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].target, exitProcess);
}

// The further no-return routines end the area like halt0, whether the list names the
// routine or its jump stub, and whether the call goes to the routine or through the stub.
TEST(FunctionWalker, NoReturnRoutinesEndTheArea) {
  struct Case {
    const char* what;
    bool callStub, listStub;
  } cases[] = {{"direct call, routine listed", false, false},
               {"call through the stub, routine listed", true, false},
               {"call through the stub, stub listed", true, true}};
  for (const Case& k : cases) {
    for (TCodeMode mode : {TCodeMode::x86, TCodeMode::x64}) {
      CodePage c;
      ASSERT_TRUE(c.ok());
      c.Put(0x200, {0xC3});                 // the routine that never returns
      c.Rel32(0x100, {0xE9}, c.at(0x200));  // its jump stub
      size_t off = c.Put(0, {0x6A, 0x00});
      off = c.Rel32(off, {0xE8}, c.at(k.callStub ? 0x100 : 0x200));
      c.Put(off, {0xFF, 0xFF});  // not code
      TRuntimeRoutines rt;
      rt.noReturn = std::make_shared<const std::vector<uintptr_t>>(
          std::vector<uintptr_t>{c.at(0x80), c.at(k.listStub ? 0x100 : 0x200), c.at(0x300)});
      TFunctionInfo f;
      ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, rt, mode)) << k.what;
      ASSERT_EQ(f.areas.size(), 1u) << k.what;
      EXPECT_EQ(f.areas[0].last, c.at(off - 1)) << k.what;
      ASSERT_EQ(f.calls.size(), 1u) << k.what;
      EXPECT_EQ(f.calls[0].next, c.at(off)) << k.what << ": the return address stays confirmable";
      rt.noReturn = std::make_shared<const std::vector<uintptr_t>>(std::vector<uintptr_t>{c.at(0x300)});
      EXPECT_FALSE(WalkFunctionCode(c.at(0), f, nullptr, rt, mode)) << k.what << ": not listed";
    }
  }
}

#if defined(_WIN64)
// Lookups that go back and forth between more modules than are kept at once give the same
// ranges as the first lookups.
TEST(FunctionWalker, UnwindRangesAcrossManyModules) {
  const char* const dlls[] = {"kernel32.dll", "ntdll.dll", "user32.dll", "gdi32.dll", "advapi32.dll",
                              "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "comctl32.dll",
                              "version.dll", "ws2_32.dll", "rpcrt4.dll", "crypt32.dll", "winmm.dll",
                              "imm32.dll", "iphlpapi.dll", "wininet.dll", "dbghelp.dll", "msvcrt.dll"};
  const char* const names[] = {"GetProcAddress", "RtlLookupFunctionEntry", "CreateWindowExA", "CreateFontA",
                               "RegOpenKeyExA", "CoInitializeEx", "SysAllocString", "ShellExecuteA",
                               "PathFindFileNameA", "InitCommonControlsEx", "GetFileVersionInfoA", "WSAStartup",
                               "UuidCreate", "CertOpenStore", "timeGetTime", "ImmGetContext", "GetNetworkParams",
                               "InternetOpenA", "StackWalk64", "qsort"};
  std::vector<uintptr_t> fns = {reinterpret_cast<uintptr_t>(&WalkFunctionCode)};
  for (size_t i = 0; i < sizeof dlls / sizeof dlls[0]; ++i) {
    HMODULE m = LoadLibraryA(dlls[i]);
    if (!m) continue;
    if (FARPROC p = GetProcAddress(m, names[i])) fns.push_back(reinterpret_cast<uintptr_t>(p));
  }
  ASSERT_GT(fns.size(), 17u);
  std::vector<TUnwindRange> first(fns.size());
  std::vector<bool> found(fns.size());
  for (size_t i = 0; i < fns.size(); ++i) {
    found[i] = FindUnwindRange(fns[i], kNativeCodeMode, first[i]);
    if (found[i]) {
      EXPECT_TRUE(first[i].begin <= fns[i] && fns[i] < first[i].end) << i;
    }
  }
  EXPECT_TRUE(found[0]);
  for (int round = 0; round < 3; ++round) {
    for (size_t k = 0; k < fns.size(); ++k) {
      const size_t i = round % 2 ? fns.size() - 1 - k : (k * 7) % fns.size();
      TUnwindRange again;
      ASSERT_EQ(FindUnwindRange(fns[i], kNativeCodeMode, again), bool(found[i])) << i;
      if (found[i]) {
        EXPECT_EQ(again.begin, first[i].begin) << i;
        EXPECT_EQ(again.end, first[i].end) << i;
      }
    }
  }
}
#endif

TEST(FunctionWalker, TryBlockHandlerBecomesCode) {
  struct Variant {
    const char* name;
    std::initializer_list<int> chainPush;
  } variants[] = {{"through a register", {0x64, 0xFF, 0x30}},
                  {"through address 0", {0x64, 0xFF, 0x35, 0, 0, 0, 0}}};
  for (const Variant& v : variants) {
    CodePage c;
    ASSERT_TRUE(c.ok());
    size_t off = c.Put(0, {0x31, 0xC0, 0x55, 0x68});      // xor eax,eax; push ebp; push imm32
    off = c.Abs32(off, 0x80);                             // ... the handler
    off = c.Put(off, v.chainPush);                        // push dword fs:[...]
    off = c.Put(off, {0x64, 0x89, 0x20, 0x5D, 0xC3});     // mov fs:[eax],esp; pop ebp; ret
    c.Put(0x80, {0x31, 0xC0, 0xC3});                      // handler
    TFunctionInfo f;
    ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x86)) << v.name;
    const TCodeArea* h = AreaAt(f, c.at(0x80));
    ASSERT_NE(h, nullptr) << v.name;
    EXPECT_EQ(h->last, c.at(0x82));
    EXPECT_EQ(f.lowest + f.length, c.at(0x83));
  }
}

TEST(FunctionWalker, JumpTableEntriesBecomeCode) {
  CodePage c;
  ASSERT_TRUE(c.ok());
  // cmp eax,2; ja default; jmp [eax*4 + table]; table of 3 entries right after.
  size_t off = c.Put(0, {0x83, 0xF8, 0x02, 0x77, 0x50});  // ja +0x50 -> 0x55
  off = c.Put(off, {0xFF, 0x24, 0x85});
  const size_t table = off + 4;
  off = c.Abs32(off, table);
  c.Abs32(table, 0x40);
  c.Abs32(table + 4, 0x44);
  c.Abs32(table + 8, 0x48);
  c.Put(0x40, {0x40, 0xC3});
  c.Put(0x44, {0x41, 0xC3});
  c.Put(0x48, {0x42, 0xC3});
  c.Put(0x55, {0x31, 0xC0, 0xC3});
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x86));
  for (size_t entry : {0x40, 0x44, 0x48, 0x55}) EXPECT_NE(AreaAt(f, c.at(entry)), nullptr) << entry;
  const TCodeArea* t = AreaAt(f, c.at(table));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->tableArea);
  EXPECT_EQ(t->last, c.at(table + 11));
  EXPECT_EQ(f.lowest + f.length, c.at(0x58));
}

TEST(FunctionWalker, ExceptionHandlerTableAfterTheRoutine) {
  CodePage c;
  ASSERT_TRUE(c.ok());
  c.Put(0x100, {0xC3});
  size_t off = c.Rel32(0, {0xE8}, c.at(0x100));
  off = c.Imm32(off, 1);          // one entry: class, handler
  off = c.Imm32(off, 0x12345678);
  off = c.Abs32(off, 0x60);
  c.Put(0x60, {0x31, 0xC0, 0xC3});
  TRuntimeRoutines rt;
  rt.exceptionTable = c.at(0x100);
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, rt, TCodeMode::x86));
  ASSERT_NE(AreaAt(f, c.at(0x60)), nullptr);
  const TCodeArea* data = AreaAt(f, c.at(5));
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->dataArea);
  EXPECT_EQ(data->last, c.at(5 + 12 - 1));
}

TEST(FunctionWalker, BranchIntoAWalkedAreaSplitsIt) {
  CodePage c;
  ASSERT_TRUE(c.ok());
  // 0: inc eax; 1: inc ecx; 2: test eax,eax; 4: jne 1; 6: ret
  c.Put(0, {0x40, 0x41, 0x85, 0xC0, 0x75, 0xFB, 0xC3});
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x86));
  ASSERT_EQ(f.areas.size(), 2u);
  EXPECT_EQ(f.areas[0].first, c.at(0));
  EXPECT_EQ(f.areas[0].last, c.at(0));
  EXPECT_EQ(f.areas[1].first, c.at(1));
  EXPECT_EQ(f.areas[1].last, c.at(6));
  EXPECT_EQ(f.areas[1].caller, c.at(4));
  EXPECT_EQ(f.length, 7u);
  // A branch into the middle of an instruction is invalid code.
  CodePage d;
  ASSERT_TRUE(d.ok());
  d.Put(0, {0x05, 0xC3, 0x90, 0x90, 0x90, 0x75, 0xFA, 0xC3});  // add eax,imm32; jne 1; ret
  TFunctionInfo g;
  EXPECT_FALSE(WalkFunctionCode(d.at(0), g, nullptr, NoRoutines(), TCodeMode::x86));
  EXPECT_EQ(g.errorText, "Invalid code!");
}

TEST(FunctionWalker, CallsJumpsOutAndOpenTargets) {
  CodePage c, other;
  ASSERT_TRUE(c.ok() && other.ok());
  other.Put(0, {0xC3});
  c.Put(0x200, {0x90, 0xC3});
  c.Rel32(0x100, {0xE9}, c.at(0x200));  // a jump stub inside the region
  uint32_t cell = static_cast<uint32_t>(c.at(0x300));
  c.Imm32(0x300, static_cast<uint32_t>(other.at(0)));
  size_t off = c.Rel32(0, {0xE8}, c.at(0x100));       // call through the stub
  off = c.Put(off, {0xFF, 0x15});                     // call [cell]
  off = c.Imm32(off, cell);
  off = c.Put(off, {0xFF, 0xD0});                     // call eax: open
  const size_t jcc = off;
  off = c.Rel32(off, {0x0F, 0x84}, c.at(0x40));       // je 0x40: inside
  off = c.Rel32(off, {0xE9}, other.at(0));            // tail jump out
  c.Put(0x40, {0xC3});
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x86));
  ASSERT_EQ(f.calls.size(), 3u);
  EXPECT_TRUE(f.calls[0].isCall);
  EXPECT_EQ(f.calls[0].target, c.at(0x200));  // the stub's target
  EXPECT_TRUE(f.calls[0].relative);
  EXPECT_EQ(f.calls[0].codePtr, c.at(1));
  EXPECT_EQ(f.calls[1].target, other.at(0));
  EXPECT_EQ(f.calls[1].cellPtr, c.at(7));
  EXPECT_FALSE(f.calls[2].isCall);
  EXPECT_EQ(f.calls[2].target, other.at(0));
  ASSERT_EQ(f.openTargets.size(), 1u);
  EXPECT_TRUE(f.openTargets[0].isCall);
  EXPECT_EQ(f.openTargets[0].address, c.at(11));
  EXPECT_NE(AreaAt(f, c.at(0x40)), nullptr);
  EXPECT_EQ(f.areas.front().last, c.at(off - 1));
  EXPECT_EQ(f.copySize, f.length + 4 + 4);
  (void)jcc;
}

TEST(FunctionWalker, TrackedRegisterOpensAnAreaAndResolves) {
  CodePage c, other;
  ASSERT_TRUE(c.ok() && other.ok());
  other.Put(0, {0xC3});
  // mov eax, imm32 (the target); call eax; ret
  size_t off = c.Put(0, {0xB8});
  off = c.Imm32(off, static_cast<uint32_t>(other.at(0)));
  off = c.Put(off, {0xFF, 0xD0, 0xC3});
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x86));
  ASSERT_EQ(f.areas.size(), 2u);  // a new area starts where the registers changed
  EXPECT_EQ(f.areas[1].first, c.at(5));
  EXPECT_EQ(f.areas[1].regs.value[0], c.at(1));
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].target, other.at(0));
  EXPECT_EQ(f.calls[0].codePtr, c.at(1));
  EXPECT_TRUE(f.openTargets.empty());
}

TEST(FunctionWalker, Patchable) {
  struct Case {
    const char* name;
    std::initializer_list<int> code;
    bool patchable;
  } cases[] = {
      {"long enough", {0x55, 0x89, 0xE5, 0x5D, 0x31, 0xC0, 0xC3}, true},
      {"too short", {0x31, 0xC0, 0xC3}, false},
      {"loop in the first bytes", {0x90, 0xE2, 0xFD, 0x90, 0x90, 0x90, 0xC3}, false},
      {"short jump can be widened", {0x85, 0xC0, 0x74, 0x03, 0x90, 0x90, 0x90, 0xC3}, true},
      {"open call in the first bytes", {0x90, 0xFF, 0xD0, 0x90, 0x90, 0x90, 0xC3}, false},
  };
  for (const Case& k : cases) {
    CodePage c;
    ASSERT_TRUE(c.ok());
    c.Put(0, k.code);
    TFunctionInfo f;
    ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x86)) << k.name;
    EXPECT_EQ(f.patchable != 0, k.patchable) << k.name;
  }
  // A call through a register loaded in the first bytes has its target, as in the walk.
  CodePage c, other;
  ASSERT_TRUE(c.ok() && other.ok());
  other.Put(0, {0xC3});
  size_t off = c.Put(0, {0xB8});
  off = c.Imm32(off, static_cast<uint32_t>(other.at(0)));
  c.Put(off, {0xFF, 0xD0, 0x90, 0xC3});
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x86));
  EXPECT_TRUE(f.openTargets.empty());
  EXPECT_TRUE(f.patchable);
}

TEST(FunctionWalker, RipRelativeCallIsACallOut) {
  CodePage c;
  ASSERT_TRUE(c.ok());
  const uint64_t target = 0x123456789A;
  std::memcpy(reinterpret_cast<void*>(c.at(0x100)), &target, 8);
  size_t off = c.Put(0, {0x48, 0x83, 0xEC, 0x28, 0xFF, 0x15});  // sub rsp,40; call [rip+d]
  off = c.Imm32(off, static_cast<uint32_t>(0x100 - (off + 4)));
  off = c.Put(off, {0x48, 0x83, 0xC4, 0x28, 0xC3});
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), TCodeMode::x64));
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].target, static_cast<uintptr_t>(target));
  EXPECT_EQ(f.calls[0].cellPtr, c.at(6));
  EXPECT_EQ(f.length, off);
}

TEST(FunctionWalker, ThisModulesOwnFunctions) {
  // A function of this very program, walked with the default routines.
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunction(reinterpret_cast<uintptr_t>(&AllocationBaseOf), f));
  EXPECT_EQ(f.lowest, reinterpret_cast<uintptr_t>(&AllocationBaseOf));
  EXPECT_GT(f.length, 5u);
  EXPECT_FALSE(f.calls.empty());
  TUnwindRange r;
  ASSERT_TRUE(FindUnwindRange(f.entry, kNativeCodeMode, r));
  EXPECT_EQ(r.begin, f.entry);
  EXPECT_LE(f.lowest + f.length, r.end);
}

// A switch that the compiler turns into a jump table among the read-only data, apart from
// the code (an absolute table in 32-bit code, a table of offsets in 64-bit code). Exported,
// so that the 64-bit run finds it in the 32-bit build of this program.
extern "C" __declspec(dllexport) __attribute__((noinline)) int SwitchOfNine(int k, int x) {
  switch (k) {
    case 0: return x * 3;
    case 1: return x + 7;
    case 2: return x ^ 0x55;
    case 3: return x - 11;
    case 4: return x * x;
    case 5: return x / 3;
    case 6: return x << 2;
    case 7: return ~x;
    case 8: return x % 7;
    default: return -1;
  }
}
int (*volatile g_switch)(int, int) = &SwitchOfNine;

TEST(FunctionWalker, CompilerJumpTableEntriesBecomeCode) {
  EXPECT_EQ(g_switch(1, 1), 8);
  const uintptr_t entry = reinterpret_cast<uintptr_t>(&SwitchOfNine);
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunction(entry, f));
  TUnwindRange r;
  ASSERT_TRUE(FindUnwindRange(entry, kNativeCodeMode, r));
  EXPECT_TRUE(f.openTargets.empty());  // the table jump is resolved
  EXPECT_GE(f.areas.size(), 9u);       // a case per area at least
  for (const TCodeArea& a : f.areas) {
    EXPECT_GE(a.first, r.begin);
    EXPECT_LT(a.last, r.end);
    EXPECT_FALSE(a.dataArea || a.tableArea);  // the table is not the function's
  }
}

// The jump tables of unoptimized code, with the table apart from the code in a read-only
// page and no unwind tables to bound the function: the compare before the jump gives the
// count of entries. Each form dispatches on the first argument to nine cases at 0x40 + 8 i
// (add eax,i; jmp exit), the default at 0x110, the exit at 0x100; the table holds one
// more code address (0x180) past its nine entries, which is not the table's.
constexpr size_t kCaseAt = 0x40, kExitAt = 0x100, kDefaultAt = 0x110, kStrayAt = 0x180;
constexpr uint32_t kCases = 9;

struct UnoptimizedForm {
  const char* name;
  TCodeMode mode;
  // Writes the function's start up to its table jump; table: the table's address.
  void (*emit)(CodePage& c, uintptr_t table);
};

const UnoptimizedForm kUnoptimizedForms[] = {
    {"32-bit gcc -O0: shl, add eax,table, mov eax,[eax], jmp eax", TCodeMode::x86,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x89, 0xE5, 0x53, 0x83, 0x7D, 0x08, 0x08});  // cmp [ebp+8],8
       off = c.Rel32(off, {0x0F, 0x87}, c.at(kDefaultAt));                      // ja default
       off = c.Put(off, {0x8B, 0x45, 0x08, 0xC1, 0xE0, 0x02, 0x05});            // mov; shl; add
       off = c.Imm32(off, static_cast<uint32_t>(table));
       c.Put(off, {0x8B, 0x00, 0xFF, 0xE0});                                    // mov eax,[eax]; jmp eax
     }},
    {"32-bit gcc -O0 with a shifted index: mov eax,[eax*4+table]; jmp eax", TCodeMode::x86,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xE8, 0x0A,  // sub eax,10
                              0x83, 0xF8, 0x08});                                    // cmp eax,8
       off = c.Rel32(off, {0x0F, 0x87}, c.at(kDefaultAt));
       off = c.Put(off, {0x8B, 0x04, 0x85});
       off = c.Imm32(off, static_cast<uint32_t>(table));
       c.Put(off, {0xFF, 0xE0});
     }},
    {"32-bit, other registers: shl edx, add edx,table, mov ecx,[edx], jmp ecx", TCodeMode::x86,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x89, 0xE5, 0x8B, 0x55, 0x08, 0x83, 0xFA, 0x08});
       off = c.Rel32(off, {0x0F, 0x87}, c.at(kDefaultAt));
       off = c.Put(off, {0xC1, 0xE2, 0x02, 0x81, 0xC2});
       off = c.Imm32(off, static_cast<uint32_t>(table));
       c.Put(off, {0x8B, 0x0A, 0xFF, 0xE1});
     }},
    {"32-bit: lea ebx,[eax*4+table]; jmp [ebx]", TCodeMode::x86,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xF8, 0x08});
       off = c.Rel32(off, {0x0F, 0x87}, c.at(kDefaultAt));
       off = c.Put(off, {0x8D, 0x1C, 0x85});
       off = c.Imm32(off, static_cast<uint32_t>(table));
       c.Put(off, {0xFF, 0x23});
     }},
    {"32-bit: lea edx,[eax*4]; mov eax,[edx+table]; jmp eax", TCodeMode::x86,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xF8, 0x08});
       off = c.Rel32(off, {0x0F, 0x87}, c.at(kDefaultAt));
       off = c.Put(off, {0x8D, 0x14, 0x85, 0, 0, 0, 0, 0x8B, 0x82});
       off = c.Imm32(off, static_cast<uint32_t>(table));
       c.Put(off, {0xFF, 0xE0});
     }},
    {"32-bit: mov ecx,table; mov eax,[ecx+eax*4]; jmp eax", TCodeMode::x86,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xF8, 0x08});
       off = c.Rel32(off, {0x0F, 0x87}, c.at(kDefaultAt));
       off = c.Put(off, {0xB9});
       off = c.Imm32(off, static_cast<uint32_t>(table));
       c.Put(off, {0x8B, 0x04, 0x81, 0xFF, 0xE0});
     }},
    {"32-bit, jae: mov edx,table; shl eax,2; add eax,edx; mov ebx,eax; mov ebx,[ebx]; jmp ebx",
     TCodeMode::x86,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xF8, 0x09});  // cmp eax,9
       off = c.Rel32(off, {0x0F, 0x83}, c.at(kDefaultAt));                           // jae
       off = c.Put(off, {0xBA});
       off = c.Imm32(off, static_cast<uint32_t>(table));
       c.Put(off, {0xC1, 0xE0, 0x02, 0x01, 0xD0, 0x89, 0xC3, 0x8B, 0x1B, 0xFF, 0xE3});
     }},
    {"64-bit gcc -O0: lea rdx,[rax*4]; lea rax,[rip+table]; mov eax,[rdx+rax]; cdqe; "
     "lea rdx,[rip+table]; add rax,rdx; jmp rax",
     TCodeMode::x64,
     [](CodePage& c, uintptr_t table) {
       size_t off = c.Put(0, {0x55, 0x48, 0x89, 0xE5, 0x89, 0x4D, 0x10, 0x83, 0x7D, 0x10, 0x08});
       off = c.Rel32(off, {0x0F, 0x87}, c.at(kDefaultAt));
       off = c.Put(off, {0x8B, 0x45, 0x10, 0x48, 0x8D, 0x14, 0x85, 0, 0, 0, 0});
       off = c.Rel32(off, {0x48, 0x8D, 0x05}, table);
       off = c.Put(off, {0x8B, 0x04, 0x02, 0x48, 0x98});
       off = c.Rel32(off, {0x48, 0x8D, 0x15}, table);
       c.Put(off, {0x48, 0x01, 0xD0, 0xFF, 0xE0});
     }},
};

TEST(FunctionWalker, UnoptimizedJumpTablesApartFromTheCode) {
  for (const UnoptimizedForm& form : kUnoptimizedForms) {
    CodePage c, data;
    ASSERT_TRUE(c.ok() && data.ok());
    const uintptr_t table = data.at(0x100);
    form.emit(c, table);
    for (uint32_t i = 0; i < kCases; ++i) {
      const size_t at = kCaseAt + 8 * i;
      c.Rel32(c.Put(at, {0x83, 0xC0, static_cast<int>(i)}), {0xE9}, c.at(kExitAt));
    }
    c.Put(kExitAt, {0x5D, 0xC3});
    c.Rel32(c.Put(kDefaultAt, {0x83, 0xC8, 0xFF}), {0xE9}, c.at(kExitAt));
    c.Put(kStrayAt, {0xC3});
    for (uint32_t i = 0; i <= kCases; ++i) {
      const uintptr_t target = c.at(i < kCases ? kCaseAt + 8 * i : kStrayAt);
      data.Imm32(0x100 + 4 * i, static_cast<uint32_t>(form.mode == TCodeMode::x86 ? target : target - table));
    }
    DWORD old;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(data.at(0)), 0x2000, PAGE_READONLY, &old));

    TFunctionInfo f;
    ASSERT_TRUE(WalkFunctionCode(c.at(0), f, nullptr, NoRoutines(), form.mode)) << form.name;
    EXPECT_TRUE(f.openTargets.empty()) << form.name;
    for (uint32_t i = 0; i < kCases; ++i)
      EXPECT_NE(AreaAt(f, c.at(kCaseAt + 8 * i)), nullptr) << form.name << ": case " << i;
    EXPECT_NE(AreaAt(f, c.at(kDefaultAt)), nullptr) << form.name;
    EXPECT_NE(AreaAt(f, c.at(kExitAt)), nullptr) << form.name;
    EXPECT_EQ(AreaAt(f, c.at(kStrayAt)), nullptr) << form.name << ": past the table's count";
    for (const TCodeArea& a : f.areas) {
      EXPECT_FALSE(a.dataArea || a.tableArea) << form.name;  // the table is not the function's
      EXPECT_TRUE(a.first >= c.at(0) && a.last < c.at(kStrayAt)) << form.name;
    }
    EXPECT_EQ(f.lowest + f.length, c.at(kDefaultAt + 8)) << form.name;
  }
}

// The same switch in the 32-bit build of this program, which is compiled without
// optimizing as this one is: mapped as data below 4 GB (relocated where its preferred base
// is taken) and walked as 32-bit code, the unwind tables giving the function's extent.
TEST(FunctionWalker, UnoptimizedSwitchOfThe32BitBuild) {
  if (kNativeCodeMode == TCodeMode::x86) GTEST_SKIP() << "the 32-bit run walks its own switch";
  const std::string bin = testsupport::Env("ZEL_BINARY_DIR");
  std::string path = bin + "/../win32/bin/crash_funcwalk_test.exe";
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  if (bin.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "the win32 test programs are not built beside this build";
  MappedImage image;
  std::string why;
  ASSERT_TRUE(image.Map(path, &why, true)) << why;
  const uintptr_t entry = image.Export("SwitchOfNine");
  ASSERT_NE(entry, 0u);
  TFunctionInfo f;
  ASSERT_TRUE(WalkFunctionCode(entry, f, nullptr, NoRoutines(), TCodeMode::x86)) << f.errorText;
  TUnwindRange r;
  ASSERT_TRUE(FindUnwindRange(entry, TCodeMode::x86, r));
  EXPECT_TRUE(f.openTargets.empty());  // the table jump is resolved
  EXPECT_GE(f.areas.size(), 9u);
  for (const TCodeArea& a : f.areas) {
    EXPECT_GE(a.first, r.begin);
    EXPECT_LT(a.last, r.end);
    EXPECT_FALSE(a.dataArea || a.tableArea);
  }
}

TEST(FunctionWalker, OldWindowsStubsAreLeftAlone) {
  CodePage c;
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(ResolveJumpStub(c.at(0)), c.at(0));
}

}  // namespace
