// The 32-bit tracer on a constructed 32-bit stack over the i686 module, mapped as data at
// its preferred base: the chain of calls found through the frame-pointer chain and the
// decoded calls, with noise between the frames.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "codeImage.h"
#include "testSupport.h"
#include "zelFuncWalk.h"
#include "zelStackTrace.h"

using namespace zel;

namespace {

std::string Win32Module() {
  const std::string bin = testsupport::Env("ZEL_BINARY_DIR");
  if (bin.empty()) return std::string();
  std::string path = bin + "/../win32/bin/vtxmod.dll";
  for (char& c : path)
    if (c == '/') c = '\\';
  return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : path;
}

// A direct call of the function at entry to another function of the image that itself
// makes a direct call.
bool InnerCall(uintptr_t entry, const MappedImage& image, TCallOut* call) {
  TFunctionInfo info;
  WalkFunctionCode(entry, info, nullptr, TRuntimeRoutines(), TCodeMode::x86);
  for (const TCallOut& c : info.calls) {
    if (!c.isCall || !c.relative || c.target - image.base() >= image.size()) continue;
    TFunctionInfo callee;
    WalkFunctionCode(c.target, callee, nullptr, TRuntimeRoutines(), TCodeMode::x86);
    for (const TCallOut& d : callee.calls) {
      if (d.isCall && d.relative && d.target - image.base() < image.size()) {
        *call = c;
        return true;
      }
    }
  }
  return false;
}

// A 32-bit stack below 4 GB.
class LowStack {
 public:
  LowStack() {
    for (uintptr_t at = 0x20000000; at < 0x7f000000 && !mem_; at += 0x01000000)
      mem_ = static_cast<uint32_t*>(VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  ~LowStack() {
    if (mem_) VirtualFree(mem_, 0, MEM_RELEASE);
  }
  uint32_t* slots() { return mem_; }
  uint32_t Address(int slot) const { return uint32_t(reinterpret_cast<uintptr_t>(mem_ + slot)); }

 private:
  uint32_t* mem_ = nullptr;
};

TEST(StackTrace32, ConstructedStackOverTheWin32Module) {
  if (kNativeCodeMode == TCodeMode::x86) GTEST_SKIP() << "a 32-bit process traces its own live stacks instead";
  const std::string dll = Win32Module();
  if (dll.empty()) GTEST_SKIP() << "the win32 module is not built beside this build";
  MappedImage image;
  std::string why;
  ASSERT_TRUE(image.Map(dll, &why)) << why;
  const uintptr_t outer = image.Export("zelTraceProcess");
  ASSERT_NE(outer, 0u);
  TCallOut first, second;
  ASSERT_TRUE(InnerCall(outer, image, &first));
  ASSERT_TRUE(InnerCall(first.target, image, &second));
  TFunctionInfo innermost;
  ASSERT_TRUE(WalkFunctionCode(second.target, innermost, nullptr, TRuntimeRoutines(), TCodeMode::x86));

  LowStack stack;
  ASSERT_NE(stack.slots(), nullptr);
  ASSERT_LT(uint64_t(reinterpret_cast<uintptr_t>(stack.slots())), uint64_t(1) << 32);
  uint32_t* s = stack.slots();
  // Slots from the stack pointer upwards: noise, frame of the innermost function's caller
  // (saved frame pointer, return into it), noise, the next frame, the end of the chain.
  const int kSlots = 64;
  for (int i = 0; i < kSlots; ++i) s[i] = 0x11110000u + uint32_t(i);
  s[0] = 5;                               // a small value: never a candidate
  s[1] = 7;
  s[2] = uint32_t(second.next);           // a stale copy of the newer return address
  s[4] = stack.Address(10);               // frame 1: saved frame pointer
  s[5] = uint32_t(second.next);           // return into the first callee
  s[6] = uint32_t(image.base() + 0x10);   // points into the header: not code
  s[10] = stack.Address(20);              // frame 2
  s[11] = uint32_t(first.next);           // return into zelTraceProcess
  s[20] = 0;                              // end of the chain
  s[21] = 0;

  TTraceRequest r;
  r.width = kTraceWidth32;
  r.startAddr = innermost.entry;          // an exception inside the innermost function
  r.startValid = true;
  r.hardwareException = true;
  r.stackBottom = stack.Address(0);
  r.stackTop = stack.Address(kSlots);
  r.framePointer = stack.Address(4);
  r.relAddrs = true;
  TStackTrace result;
  r.result = &result;
  uint32_t crc1 = 0, crc2 = 0;
  bool lines = false;
  r.crcFirst = &crc1;
  r.crcChain = &crc2;
  r.hasLineNumbers = &lines;
  const std::string text = TraceThreadStack(r);
  ASSERT_EQ(result.size(), 3u) << text;
  EXPECT_EQ(result[0].Addr, innermost.entry) << text;
  EXPECT_EQ(result[1].Addr, second.address) << text;
  EXPECT_EQ(result[2].Addr, first.address) << text;
  for (const TStackItem& i : result) EXPECT_EQ(i.ModuleName, "vtxmod.dll") << text;

  // The same stack traced again gives the same fingerprints.
  uint32_t again1 = 0, again2 = 0;
  r.crcFirst = &again1;
  r.crcChain = &again2;
  EXPECT_EQ(TraceThreadStack(r), text);
  EXPECT_EQ(again1, crc1);
  EXPECT_EQ(again2, crc2);
  EXPECT_NE(crc1, crc2);

  // The quick tracer over the same stack, handed to the full trace, gives the same chain.
  TDAPreStackItem pre;
  const int n = TraceStackQuick(stack.Address(4), stack.Address(kSlots), stack.Address(0), pre, false, 0, kTraceWidth32);
  ASSERT_GE(n, 2);
  pre[0].addr = uintptr_t(n);
  EXPECT_TRUE(pre[size_t(n)].addr == second.next || pre[size_t(n - 1)].addr == second.next);
  r.preCollected = pre.data();
  r.crcFirst = r.crcChain = nullptr;
  TStackTrace quick;
  r.result = &quick;
  TraceThreadStack(r);
  ASSERT_EQ(quick.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(quick[i].Addr, result[i].Addr);
}

}  // namespace
