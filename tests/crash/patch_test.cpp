// Code patching: writes with undo, jumps at entries (near and, in 64-bit code, far), call
// targets and import tables; each patch is called, undone and called again.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "zelPatch.h"

using namespace zel;

namespace {

extern "C" __attribute__((noinline, noclone)) int PatchedRoutine(int x) {
  volatile int k = x;
  return k * 3 + 1;
}
extern "C" __attribute__((noinline, noclone)) int HookRoutine(int x) {
  volatile int k = x;
  return k + 1000;
}
int (*volatile g_patched)(int) = &PatchedRoutine;

// Pages of machine code made here: near this program, or as far from it as the system
// allows (64-bit: beyond the reach of a 32-bit displacement).
struct Page {
  uint8_t* p = nullptr;
  explicit Page(bool distant) {
    p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000,
                                           MEM_RESERVE | MEM_COMMIT | (distant ? MEM_TOP_DOWN : 0),
                                           PAGE_EXECUTE_READWRITE));
    if (p) std::memset(p, 0xCC, 0x1000);
  }
  ~Page() {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
  }
  uintptr_t at(size_t off) const { return reinterpret_cast<uintptr_t>(p) + off; }
  void Put(size_t off, const std::vector<uint8_t>& bytes) {
    std::memcpy(p + off, bytes.data(), bytes.size());
  }
  void ReadOnly() {
    DWORD old;
    VirtualProtect(p, 0x1000, PAGE_EXECUTE_READ, &old);
  }
};

// x * 3 + 1 in machine code of this build's width.
#if defined(_WIN64)
const std::vector<uint8_t> kTimesThreePlusOne = {0x8D, 0x44, 0x49, 0x01, 0xC3};
#else
const std::vector<uint8_t> kTimesThreePlusOne = {0x8B, 0x44, 0x24, 0x04, 0x8D, 0x44, 0x40, 0x01, 0xC3};
#endif

class Patching : public ::testing::Test {
 protected:
  void TearDown() override { UndoCodePatches(); }
};

TEST_F(Patching, WriteAndUndo) {
  Page page(false);
  ASSERT_NE(page.p, nullptr);
  page.Put(0, {0x90, 0x90, 0x90, 0x90});
  page.ReadOnly();
  const uint8_t bytes[] = {0x11, 0x22, 0x33};
  EXPECT_TRUE(WriteCodeBytes(page.at(1), bytes, 3));
  EXPECT_EQ(std::memcmp(page.p + 1, bytes, 3), 0);
  MEMORY_BASIC_INFORMATION mbi;
  VirtualQuery(page.p, &mbi, sizeof mbi);
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));  // protection restored
  // The same bytes again: success, and still one undo entry.
  EXPECT_TRUE(WriteCodeBytes(page.at(1), bytes, 3));
  std::vector<TCodePatch> list = CodePatches();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].address, page.at(1));
  EXPECT_EQ(list[0].previous, std::string(3, '\x90'));
  EXPECT_EQ(list[0].written, "\x11\x22\x33");
  UndoCodePatches();
  EXPECT_EQ(page.p[1], 0x90);
  EXPECT_EQ(page.p[3], 0x90);
  EXPECT_TRUE(CodePatches().empty());
  // Writes that cannot be made.
  void* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
  EXPECT_FALSE(WriteCodeBytes(reinterpret_cast<uintptr_t>(reserved), bytes, 3));
  EXPECT_FALSE(WriteCodeBytes(0, bytes, 3));
  EXPECT_TRUE(CodePatches().empty());
  VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST_F(Patching, UndoUnwindsStackedPatchesAndKeepsOthersBytes) {
  Page page(false);
  ASSERT_NE(page.p, nullptr);
  page.Put(0, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  const uint8_t a[] = {0xAA, 0xAA}, b[] = {0xBB, 0xBB};
  // Two patches over each other at 0 go back to the original bytes.
  EXPECT_TRUE(WriteCodeBytes(page.at(0), a, 2));
  EXPECT_TRUE(WriteCodeBytes(page.at(0), b, 2));
  // At 4, another component writes over our patch after us.
  EXPECT_TRUE(WriteCodeBytes(page.at(4), a, 2));
  page.p[4] = 0xEE;
  page.p[5] = 0xEE;
  UndoCodePatches();
  EXPECT_EQ(page.p[0], 0x90);
  EXPECT_EQ(page.p[1], 0x90);
  EXPECT_EQ(page.p[4], 0xEE);
  EXPECT_EQ(page.p[5], 0xEE);
}

TEST_F(Patching, JumpAtEntryReachesTheHookAndUndoRestores) {
  const uintptr_t routine = reinterpret_cast<uintptr_t>(&PatchedRoutine);
  const uintptr_t hook = reinterpret_cast<uintptr_t>(&HookRoutine);
  EXPECT_EQ(g_patched(5), 16);
  EXPECT_EQ(JumpPatchSize(routine, hook), 5u);
  ASSERT_TRUE(PatchJumpTo(routine, hook));
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(routine), 0xE9);
  EXPECT_EQ(g_patched(5), 1005);
  EXPECT_TRUE(PatchJumpTo(routine, hook));  // already in place
  EXPECT_EQ(CodePatches().size(), 1u);
  UndoCodePatches();
  EXPECT_EQ(g_patched(5), 16);
}

TEST_F(Patching, FarJumpAndImportSlotJump) {
  Page distant(true), stubs(false);
  ASSERT_NE(distant.p, nullptr);
  ASSERT_NE(stubs.p, nullptr);
  distant.Put(0, kTimesThreePlusOne);
  distant.ReadOnly();
  auto fn = reinterpret_cast<int (*)(int)>(distant.p);
  const uintptr_t hook = reinterpret_cast<uintptr_t>(&HookRoutine);
  // A stub that jumps through a slot holding the routine: the routine is patched.
  const uintptr_t routine = distant.at(0);
  std::memcpy(stubs.p + 0x100, &routine, sizeof routine);
#if defined(_WIN64)
  stubs.Put(0, {0xFF, 0x25, 0xFA, 0x00, 0x00, 0x00});  // jmp [rip+0xFA] -> 0x100
  const size_t expectSize = reinterpret_cast<uintptr_t>(distant.p) - hook > 0x7FFFFFF0u ? 14u : 5u;
#else
  const uint32_t slot = static_cast<uint32_t>(stubs.at(0x100));
  stubs.Put(0, {0xFF, 0x25});
  std::memcpy(stubs.p + 2, &slot, 4);
  const size_t expectSize = 5;
#endif
  auto viaStub = reinterpret_cast<int (*)(int)>(stubs.p);
  EXPECT_EQ(viaStub(7), 22);
  EXPECT_EQ(JumpPatchSize(routine, hook), expectSize);
  ASSERT_TRUE(PatchJumpTo(stubs.at(0), hook));
  EXPECT_EQ(stubs.p[0], 0xFF);  // the stub itself is unchanged
  EXPECT_EQ(fn(7), 1007);
  EXPECT_EQ(viaStub(7), 1007);
  std::vector<TCodePatch> list = CodePatches();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].address, routine);
  EXPECT_EQ(list[0].written.size(), expectSize);
  UndoCodePatches();
  EXPECT_EQ(fn(7), 22);
}

TEST_F(Patching, CallTarget) {
  Page page(false);
  ASSERT_NE(page.p, nullptr);
  // 0: call 0x20; ret    0x20: return 1    0x30: return 2
  page.Put(0, {0xE8, 0x1B, 0x00, 0x00, 0x00, 0xC3});
  page.Put(0x20, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  page.Put(0x30, {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
  page.ReadOnly();
  auto fn = reinterpret_cast<int (*)()>(page.p);
  EXPECT_EQ(fn(), 1);
  ASSERT_TRUE(PatchCallTarget(page.at(1), 0x30 - 5));
  EXPECT_EQ(fn(), 2);
  UndoCodePatches();
  EXPECT_EQ(fn(), 1);
}

UINT WINAPI FakeOEMCP() { return 4242; }
// Each call reads the import slot afresh (the compiler may keep it in a register within
// one function).
__attribute__((noinline)) UINT CallOEMCP() { return GetOEMCP(); }

TEST_F(Patching, ImportTableRedirectsAndRestores) {
  HMODULE self = GetModuleHandleA(nullptr);
  const uintptr_t real = reinterpret_cast<uintptr_t>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetOEMCP")));
  const uintptr_t fake = reinterpret_cast<uintptr_t>(&FakeOEMCP);
  const UINT before = CallOEMCP();
  ASSERT_NE(before, 4242u);
  const std::vector<LoadedModule> modules = {{self, "self"}};
  const int n = PatchImportTables(modules, real, fake);
  EXPECT_GE(n, 1);
  EXPECT_EQ(CallOEMCP(), 4242u);
  EXPECT_EQ(PatchImportTable(self, fake, real), n);
  EXPECT_EQ(CallOEMCP(), before);
  EXPECT_EQ(PatchImportTable(self, fake, real), 0);
  EXPECT_EQ(PatchImportTable(nullptr, real, fake), 0);
}

// A made-up image whose address tables lie apart from the descriptors, one of them beyond
// the image: the others are still patched.
TEST_F(Patching, ImportTablesApartFromTheDescriptors) {
  const size_t size = 0x2000;
  uint8_t* img = static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT,
                                                    PAGE_READWRITE));
  ASSERT_NE(img, nullptr);
  auto put16 = [&](size_t o, uint16_t v) { std::memcpy(img + o, &v, 2); };
  auto put32 = [&](size_t o, uint32_t v) { std::memcpy(img + o, &v, 4); };
  auto putPtr = [&](size_t o, uintptr_t v) { std::memcpy(img + o, &v, sizeof v); };
  put16(0, 0x5A4D);
  put32(0x3C, 0x80);
  put32(0x80, 0x4550);
  const bool wide = sizeof(void*) == 8;
  put16(0x84, wide ? 0x8664 : 0x14C);
  put16(0x84 + 16, wide ? 240 : 224);
  const size_t opt = 0x98;
  put16(opt, wide ? 0x20B : 0x10B);
  put32(opt + 56, size);
  const size_t dirs = opt + (wide ? 112 : 96);
  put32(dirs - 4, 16);
  put32(dirs + 8, 0x400);  // import directory: two descriptors' worth
  put32(dirs + 12, 40);
  std::memcpy(img + 0x500, "fake.dll", 9);
  const size_t desc[] = {0x400, 0x414, 0x428};
  const uint32_t thunks[] = {0x1000, 0x3000, 0x1100};
  for (int i = 0; i < 3; ++i) {
    put32(desc[i] + 12, 0x500);
    put32(desc[i] + 16, thunks[i]);
  }
  const uintptr_t oldAddr = 0x11112222, newAddr = 0x33334444;
  putPtr(0x1000, oldAddr);
  putPtr(0x1000 + sizeof(void*), 0x55556666);
  putPtr(0x1100, oldAddr);
  EXPECT_EQ(PatchImportTable(reinterpret_cast<HMODULE>(img), oldAddr, newAddr), 2);
  uintptr_t v;
  std::memcpy(&v, img + 0x1000, sizeof v);
  EXPECT_EQ(v, newAddr);
  std::memcpy(&v, img + 0x1000 + sizeof(void*), sizeof v);
  EXPECT_EQ(v, 0x55556666u);
  std::memcpy(&v, img + 0x1100, sizeof v);
  EXPECT_EQ(v, newAddr);
  VirtualFree(img, 0, MEM_RELEASE);
}

}  // namespace

// A write across a page boundary: each page is given back its own protection, whatever
// the pair, and so is each page when the write is undone.
TEST_F(Patching, WriteAcrossPagesRestoresEachPagesProtection) {
  const struct {
    DWORD first, second;
  } kCases[] = {
      {PAGE_EXECUTE_READ, PAGE_READONLY},
      {PAGE_READONLY, PAGE_EXECUTE_READ},
      {PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_READ},
      {PAGE_EXECUTE_READ, PAGE_READWRITE},
  };
  auto protection = [](const uint8_t* p) {
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery(p, &mbi, sizeof mbi);
    return mbi.Protect;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
    auto* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x90, 0x2000);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(p, 0x1000, c.first, &old));
    ASSERT_TRUE(VirtualProtect(p + 0x1000, 0x1000, c.second, &old));
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    ASSERT_TRUE(WriteCodeBytes(reinterpret_cast<uintptr_t>(p + 0x1000 - 3), bytes, sizeof bytes));
    EXPECT_EQ(std::memcmp(p + 0x1000 - 3, bytes, sizeof bytes), 0);
    EXPECT_EQ(protection(p), c.first);
    EXPECT_EQ(protection(p + 0x1000), c.second);
    UndoCodePatches();
    EXPECT_EQ(p[0x1000 - 3], 0x90);
    EXPECT_EQ(p[0x1000 + 2], 0x90);
    EXPECT_EQ(protection(p), c.first);
    EXPECT_EQ(protection(p + 0x1000), c.second);
    VirtualFree(p, 0, MEM_RELEASE);
  }
}
