// How the full tracer confirms a return address and the fault of a hardware exception, on
// small module images built in memory: code written byte by byte, names only in the export
// table, a stack laid out by hand. Each trace runs on fresh module and routine tables unless
// a test keeps them from one trace to the next.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zelStackTrace.h"

using namespace zel;

namespace {

// Memory below 4 GB, so that 32-bit code and stacks can lie in it too.
class LowMemory {
 public:
  explicit LowMemory(size_t size) {
    for (uintptr_t at = 0x30000000; at < 0x7f000000 && !mem_; at += 0x01000000)
      mem_ = static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(at), size,
                                                MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  ~LowMemory() {
    if (mem_) VirtualFree(mem_, 0, MEM_RELEASE);
  }
  LowMemory(const LowMemory&) = delete;
  LowMemory& operator=(const LowMemory&) = delete;
  uint8_t* data() { return mem_; }
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(mem_); }

 private:
  uint8_t* mem_ = nullptr;
};

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A module image with one code section at offset 0x1000 and an export table: headers,
// the given code bytes and the exports (name, offset into the code).
class CodeImage {
 public:
  static constexpr uint32_t kCode = 0x1000, kExports = 0x2000, kSize = 0x3000;
  CodeImage() : mem_(kSize) {}
  bool ok() { return mem_.data() != nullptr; }
  uintptr_t code() const { return mem_.address() + kCode; }

  void Build(const std::vector<uint8_t>& code,
             const std::vector<std::pair<std::string, uint32_t>>& exports) {
    uint8_t* b = mem_.data();
    std::memset(b, 0, kSize);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b + 0x3C, 0x80);
    uint8_t* nt = b + 0x80;
    std::memcpy(nt, "PE\0\0", 4);
    Put16(nt + 4, 0x14C);     // machine
    Put16(nt + 6, 1);         // sections
    Put16(nt + 20, 0xE0);     // optional header size
    uint8_t* opt = nt + 24;
    Put16(opt, 0x10B);
    Put32(opt + 4, 0x1000);   // size of code
    Put32(opt + 20, kCode);   // base of code
    Put32(opt + 28, uint32_t(mem_.address()));
    Put32(opt + 32, 0x1000);
    Put32(opt + 36, 0x200);
    Put32(opt + 56, kSize);
    Put32(opt + 60, 0x400);
    Put32(opt + 92, 16);
    Put32(opt + 96, kExports);
    Put32(opt + 100, 0x400);
    uint8_t* sec = opt + 0xE0;
    std::memcpy(sec, ".text", 5);
    Put32(sec + 8, 0x1000);
    Put32(sec + 12, kCode);
    Put32(sec + 36, IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ);
    std::memset(b + kCode, 0xCC, 0x1000);
    std::memcpy(b + kCode, code.data(), code.size());
    // Export directory, then its tables and names.
    uint8_t* dir = b + kExports;
    const uint32_t n = uint32_t(exports.size());
    const uint32_t funcs = kExports + 40, names = funcs + 4 * n, ords = names + 4 * n;
    uint32_t text = ords + 2 * n;
    auto addText = [&](const std::string& s) {
      std::memcpy(b + text, s.c_str(), s.size() + 1);
      const uint32_t at = text;
      text += uint32_t(s.size()) + 1;
      return at;
    };
    Put32(dir + 12, addText("synth.dll"));
    Put32(dir + 16, 1);
    Put32(dir + 20, n);
    Put32(dir + 24, n);
    Put32(dir + 28, funcs);
    Put32(dir + 32, names);
    Put32(dir + 36, ords);
    for (uint32_t i = 0; i < n; ++i) {
      Put32(b + funcs + 4 * i, kCode + exports[i].second);
      Put32(b + names + 4 * i, addText(exports[i].first));
      Put16(b + ords + 2 * i, uint16_t(i));
    }
  }

 private:
  LowMemory mem_;
};

// A stack of 16 slots of the trace's width, all 0 (never a candidate) until set.
class HandStack {
 public:
  explicit HandStack(const TTraceWidth& w) : w_(w), mem_(4096) {}
  bool ok() { return mem_.data() != nullptr; }
  void Set(int slot, uintptr_t value) {
    if (w_.slot == 4)
      Put32(mem_.data() + 4 * slot, uint32_t(value));
    else
      std::memcpy(mem_.data() + 8 * size_t(slot), &value, sizeof value);
  }
  uintptr_t bottom() const { return mem_.address(); }
  uintptr_t top() const { return mem_.address() + 16 * w_.slot; }

 private:
  TTraceWidth w_;
  LowMemory mem_;
};

// One trace over the hand-made stack on fresh tables.
TStackTrace Trace(const TTraceWidth& w, const HandStack& stack, uintptr_t start, bool hardware,
                  std::string* text) {
  StackTraceStartup();
  TTraceRequest r;
  r.width = w;
  r.startAddr = start;
  r.startValid = true;
  r.hardwareException = hardware;
  r.stackBottom = stack.bottom();
  r.stackTop = stack.top();
  TStackTrace result;
  r.result = &result;
  *text = TraceThreadStack(r);
  StackTraceShutdown();
  return result;
}

const std::pair<const char*, TTraceWidth> kWidths[] = {{"32-bit", kTraceWidth32},
                                                       {"native", kNativeTraceWidth}};

// The return address V = code + 9 lies inside an instruction of Outer, the routine that the
// exports name for it, so Outer's walk holds it but does not confirm it. The call that
// returns to V belongs to code entered in the middle of Outer's first instruction: the helper
// at code + 4, which only a call reaches. The same bytes decode alike as 32-bit and x86-64
// code:
//   +00 B8 90 90 90 E8   mov eax,E8909090h    helper (+04): E8 10 00 00 00  call Inner
//   +05 10 00            adc [eax],al
//   +07 00 00            add [eax],al
//   +09 E8 F6 FF FF FF   call helper          (or five nops: Outer does not call it)
//   +0E C3               ret
//   +19 Inner: E8 12 00 00 00 call Deeper; +1E C3      +30 Deeper: C3
// The stack holds V and, newer, the start address: the return into Inner from Deeper.
TEST(StackTraceConfirm, ReturnIntoCodeOnlyACallReaches) {
  struct Case {
    bool outerCallsHelper;
    size_t lines;
  } cases[] = {
      {true, 2},   // the helper, named in Outer's calls, confirms V
      {false, 1},  // no routine in the table confirms V: it is dropped
  };
  for (const auto& width : kWidths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(width.first) + (c.outerCallsHelper ? ", called" : ", not called"));
      CodeImage image;
      ASSERT_TRUE(image.ok());
      std::vector<uint8_t> code = {0xB8, 0x90, 0x90, 0x90, 0xE8, 0x10, 0x00, 0x00, 0x00,
                                   0xE8, 0xF6, 0xFF, 0xFF, 0xFF, 0xC3};
      if (!c.outerCallsHelper)
        for (size_t k = 9; k < 14; ++k) code[k] = 0x90;
      code.resize(0x19, 0xCC);
      for (uint8_t byte : {0xE8, 0x12, 0x00, 0x00, 0x00, 0xC3}) code.push_back(byte);
      code.resize(0x30, 0xCC);
      code.push_back(0xC3);
      image.Build(code, {{"Outer", 0}, {"Inner", 0x19}, {"Deeper", 0x30}});
      const uintptr_t v = image.code() + 9, start = image.code() + 0x1E;
      ASSERT_TRUE(IsAfterCall(v, width.second.mode));

      HandStack stack(width.second);
      ASSERT_TRUE(stack.ok());
      stack.Set(5, v);
      stack.Set(2, start);
      std::string text;
      const TStackTrace result = Trace(width.second, stack, start, false, &text);
      ASSERT_EQ(result.size(), c.lines) << text;
      // Linked to the older item, the start is reported by its call into Deeper.
      EXPECT_EQ(result[0].Addr, c.lines == 2 ? image.code() + 0x19 : start) << text;
      EXPECT_EQ(result[0].ProcName, "Inner") << text;
      EXPECT_EQ(result[0].ModuleName, "synth.dll") << text;
      if (c.lines == 2) {
        EXPECT_EQ(result[1].ProcName, "Outer") << text;
        EXPECT_EQ(result[1].Addr, v) << text;  // the oldest item: no link toward an older one
      }
    }
  }
}

// A hardware exception faults in the routine that Outer calls:
//   +00 Outer: E8 0B 00 00 00 call the routine; +05 C3
//   +10 the routine: 8B 00 mov eax,[eax]; +12 C3
// The stack holds only the return into Outer. The call is taken as the one beneath which
// the exception was raised, and so links Outer to the fault, when the fault starts one of
// the routine's instructions and the routine's name does not mark it as a routine that
// raises software exceptions or reports run-time errors.
TEST(StackTraceConfirm, RaisingCallOfAHardwareException) {
  struct Case {
    const char* routine;
    uint32_t faultOffset;  // from the routine's entry
    bool linked;
  } cases[] = {
      {"Fault", 0, true},
      {"error", 0, true},  // names are compared with regard to case
      {"RaiseExcept", 0, true},
      {"@RaiseExcept", 0, false},
      {"System.@RaiseExcept", 0, false},
      {"Error", 0, false},
      {"RaiseLastOSError", 0, false},
      {"ErrorAt", 0, false},
      {"Fault", 1, false},  // inside the instruction: not a boundary
  };
  for (const auto& width : kWidths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(width.first) + ", " + c.routine + " +" + std::to_string(c.faultOffset));
      CodeImage image;
      ASSERT_TRUE(image.ok());
      std::vector<uint8_t> code = {0xE8, 0x0B, 0x00, 0x00, 0x00, 0xC3};
      code.resize(0x10, 0xCC);
      for (uint8_t byte : {0x8B, 0x00, 0xC3}) code.push_back(byte);
      image.Build(code, {{"Outer", 0}, {c.routine, 0x10}});
      HandStack stack(width.second);
      ASSERT_TRUE(stack.ok());
      stack.Set(4, image.code() + 5);
      const uintptr_t fault = image.code() + 0x10 + c.faultOffset;
      std::string text;
      const TStackTrace result = Trace(width.second, stack, fault, true, &text);
      ASSERT_EQ(result.size(), c.linked ? 2u : 1u) << text;
      EXPECT_EQ(result[0].Addr, fault) << text;
      EXPECT_EQ(result[0].ProcName, c.routine) << text;
      if (c.linked) {
        EXPECT_EQ(result[1].ProcName, "Outer") << text;
      }
    }
  }
}

// Two routines share the call that returns to V: P and R, an entry inside P's code.
//   +00 Outer1: E8 1B 00 00 00 call P;  +05 C3
//   +10 Outer2: E8 0D 00 00 00 call R;  +15 C3
//   +20 P: 90 90 nop nop;  +22 R: E8 09 00 00 00 call Deeper;  +27 C3 (V = +27)
//   +30 Deeper: C3
// With the return into Outer2 above the one into Outer1, V is linked through R first and P
// is rejected for V. That rejection belongs to that trace: a later trace of a stack that
// holds only the return into Outer1 links V through P, as it does on fresh tables.
TEST(StackTraceConfirm, RejectionOfARoutineHoldsForOneTrace) {
  for (const auto& width : kWidths) {
    SCOPED_TRACE(width.first);
    CodeImage image;
    ASSERT_TRUE(image.ok());
    std::vector<uint8_t> code = {0xE8, 0x1B, 0x00, 0x00, 0x00, 0xC3};
    code.resize(0x10, 0xCC);
    for (uint8_t byte : {0xE8, 0x0D, 0x00, 0x00, 0x00, 0xC3}) code.push_back(byte);
    code.resize(0x20, 0xCC);
    for (uint8_t byte : {0x90, 0x90, 0xE8, 0x09, 0x00, 0x00, 0x00, 0xC3}) code.push_back(byte);
    code.resize(0x30, 0xCC);
    code.push_back(0xC3);
    image.Build(code, {{"Outer1", 0}, {"Outer2", 0x10}, {"Deeper", 0x30}});
    const uintptr_t v = image.code() + 0x27;
    HandStack both(width.second), one(width.second);
    ASSERT_TRUE(both.ok() && one.ok());
    both.Set(10, image.code() + 0x15);
    both.Set(5, image.code() + 0x05);
    one.Set(5, image.code() + 0x05);

    std::string fresh, first, later;
    const TStackTrace alone = Trace(width.second, one, v, false, &fresh);
    ASSERT_EQ(alone.size(), 2u) << fresh;
    EXPECT_EQ(alone[0].Addr, image.code() + 0x22) << fresh;  // V by the call in P
    EXPECT_EQ(alone[1].ProcName, "Outer1") << fresh;

    StackTraceStartup();  // the tables stay from one trace to the next
    const TStackTrace throughR = Trace(width.second, both, v, false, &first);
    ASSERT_GE(throughR.size(), 2u) << first;
    EXPECT_EQ(throughR[0].Addr, image.code() + 0x22) << first;
    const TStackTrace again = Trace(width.second, one, v, false, &later);
    StackTraceShutdown();
    EXPECT_EQ(later, fresh);
    ASSERT_EQ(again.size(), alone.size()) << later;
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].Addr, alone[i].Addr) << later;
  }
}

}  // namespace
