// The replacement of thread creation: a thread started through it runs its routine through
// the reporter's wrapper, whichever calling convention the routine was declared with.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zelHooks.h"

using namespace zel;

namespace {

DWORD WINAPI StdcallRoutine(void* parameter) { return 1000 + DWORD(reinterpret_cast<uintptr_t>(parameter)); }
// A routine that leaves its parameter on the stack for the caller to remove (the 64-bit
// build has one calling convention).
#if defined(_WIN64)
#define ZEL_CDECL
#else
#define ZEL_CDECL __attribute__((cdecl))
#endif
extern "C" ZEL_CDECL __attribute__((noinline)) DWORD CdeclRoutine(void* parameter) {
  return 2000 + DWORD(reinterpret_cast<uintptr_t>(parameter));
}

TEST(ThreadCreationHook, ARoutineOfEitherCallingConventionReturnsItsResultThroughTheWrapper) {
  const struct {
    const char* name;
    LPTHREAD_START_ROUTINE routine;
    DWORD expected;
  } cases[] = {
      {"removes its parameter", StdcallRoutine, 1007},
      {"leaves its parameter", reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(&CdeclRoutine)),
       2007},
  };
  CreateThreadRoutine create = HookedCreateThreadRoutine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 20; ++i) {
      DWORD id = 0;
      HANDLE thread = create(nullptr, 0, c.routine, reinterpret_cast<void*>(uintptr_t(7)), 0, &id);
      ASSERT_NE(nullptr, thread);
      EXPECT_NE(0u, id);
      ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeThread(thread, &code));
      EXPECT_EQ(c.expected, code);
      CloseHandle(thread);
    }
  }
}

// i686 code laid out as data below 4 GB, where its 32-bit addresses are the real ones: an
// import slot holding the unwinder's raise, a jump stub through it, and the code that ends
// at the return looked at.
class LowCode {
 public:
  LowCode() {
    for (uintptr_t at = 0x10000000; !base_ && at < 0x7FF00000; at += 0x100000)
      base_ = static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(at), 0x1000, MEM_RESERVE | MEM_COMMIT,
                                                 PAGE_READWRITE));
  }
  ~LowCode() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  bool ok() const { return base_ != nullptr; }
  uint32_t At(uint32_t offset) const { return uint32_t(reinterpret_cast<uintptr_t>(base_) + offset); }
  void Put32(uint32_t offset, uint32_t v) { std::memcpy(base_ + offset, &v, 4); }
  void Put(uint32_t offset, const std::vector<uint8_t>& bytes) { std::memcpy(base_ + offset, bytes.data(), bytes.size()); }

 private:
  uint8_t* base_ = nullptr;
};

// The bytes of a call at `from` to `to`.
std::vector<uint8_t> CallTo(uint32_t from, uint32_t to) {
  const uint32_t rel = to - (from + 5);
  return {0xE8, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24)};
}
std::vector<uint8_t> Indirect(uint8_t op, uint32_t slot) {
  return {0xFF, op, uint8_t(slot), uint8_t(slot >> 8), uint8_t(slot >> 16), uint8_t(slot >> 24)};
}

// The C++ run time's throw ends in terminate only when the unwinder's raise came back: its
// return from terminate follows a call of the raise, whichever way that call goes. Any
// other return is not such an end.
TEST(UncaughtThrow, TheThrowsReturnFromTerminateFollowsTheCallOfTheRaise) {
  LowCode low;
  ASSERT_TRUE(low.ok());
  enum : uint32_t { kSlot = 0x000, kOtherSlot = 0x004, kStub = 0x010, kOtherStub = 0x020, kRaise = 0x800,
                    kOther = 0x900, kCode = 0x100 };
  low.Put32(kSlot, low.At(kRaise));
  low.Put32(kOtherSlot, low.At(kOther));
  low.Put(kStub, Indirect(0x25, low.At(kSlot)));
  low.Put(kOtherStub, Indirect(0x25, low.At(kOtherSlot)));
  const uint8_t kMovEbxToArgument[] = {0x89, 0x1C, 0x24};
  // Each piece is a call to the target (the raise through the stub, the slot, or at once;
  // another routine), a few plain bytes, or the indirect call through a slot.
  struct Piece {
    enum Kind { kCall, kSlotCall, kBytes } kind;
    uint32_t target;
    size_t count;  // plain bytes: how many
  };
  const struct {
    const char* name;
    std::vector<Piece> code;
    bool expected;
  } cases[] = {
      {"raise through a jump stub, then begin-catch and terminate",
       {{Piece::kCall, kStub, 0}, {Piece::kBytes, 0, 3}, {Piece::kCall, kOther, 0}, {Piece::kCall, kOther, 0}},
       true},
      {"raise through its import slot",
       {{Piece::kSlotCall, kSlot, 0}, {Piece::kBytes, 0, 3}, {Piece::kCall, kOther, 0}, {Piece::kCall, kOther, 0}},
       true},
      {"raise called at once", {{Piece::kCall, kRaise, 0}, {Piece::kCall, kOther, 0}}, true},
      {"terminate called through a slot", {{Piece::kCall, kStub, 0}, {Piece::kSlotCall, kOtherSlot, 0}}, true},
      {"another routine through a stub", {{Piece::kCall, kOtherStub, 0}, {Piece::kBytes, 0, 3}, {Piece::kCall, kOther, 0}},
       false},
      {"the raise too far before", {{Piece::kCall, kStub, 0}, {Piece::kBytes, 0, 36}, {Piece::kCall, kOther, 0}},
       false},
      {"the return follows no call", {{Piece::kCall, kStub, 0}, {Piece::kBytes, 0, 8}}, false},
      {"the return is the raise's own (still running)", {{Piece::kBytes, 0, 8}, {Piece::kCall, kStub, 0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Plain bytes in front, so that the window before the return is all readable code.
    uint32_t at = kCode;
    low.Put(at, std::vector<uint8_t>(48, 0x90));
    at += 48;
    for (const Piece& piece : c.code) {
      if (piece.kind == Piece::kCall) {
        low.Put(at, CallTo(low.At(at), low.At(piece.target)));
        at += 5;
      } else if (piece.kind == Piece::kSlotCall) {
        low.Put(at, Indirect(0x15, low.At(piece.target)));
        at += 6;
      } else {
        std::vector<uint8_t> bytes(piece.count, 0x90);
        for (size_t i = 0; i < bytes.size() && i < sizeof kMovEbxToArgument; ++i) bytes[i] = kMovEbxToArgument[i];
        low.Put(at, bytes);
        at += uint32_t(piece.count);
      }
    }
    const uintptr_t raises[] = {0, low.At(kRaise)};
    EXPECT_EQ(c.expected, ReturnFollowsFailedRaise(low.At(at), raises, 2));
    // Without the raise among the routines, no return is such an end.
    EXPECT_FALSE(ReturnFollowsFailedRaise(low.At(at), raises, 1));
  }
  // A return into memory that cannot be read.
  const uintptr_t raises[] = {low.At(kRaise)};
  EXPECT_FALSE(ReturnFollowsFailedRaise(0x50, raises, 1));
}

UINT WINAPI FakeOEMCP() { return 4242; }

// A routine hooked by name with an import stub of its own: the stub's slot gets the
// replacement (and says so), and the counterpart gives the slot its routine back. A stub
// that is no indirect jump, or none at all, is not written.
TEST(ImportHooks, TheOwnStubsSlotIsPatchedAndRestored) {
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(page, nullptr);
  std::memset(page, 0xCC, 0x1000);
  const uintptr_t real =
      reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetOEMCP")));
  std::memcpy(page + 0x100, &real, sizeof real);
#if defined(_WIN64)
  const uint8_t stub[] = {0xFF, 0x25, 0xFA, 0x00, 0x00, 0x00};  // jmp [rip+0xFA] -> 0x100
  std::memcpy(page, stub, sizeof stub);
#else
  const uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page + 0x100));
  page[0] = 0xFF;
  page[1] = 0x25;
  std::memcpy(page + 2, &slot, 4);
#endif
  DWORD old;
  VirtualProtect(page, 0x1000, PAGE_EXECUTE_READ, &old);
  auto viaStub = reinterpret_cast<UINT(WINAPI*)()>(page);
  const UINT before = viaStub();
  ASSERT_NE(before, 4242u);
  auto slotValue = [&] {
    uintptr_t v;
    std::memcpy(&v, page + 0x100, sizeof v);
    return v;
  };

  void* previous = nullptr;
  void* fake = reinterpret_cast<void*>(&FakeOEMCP);
  EXPECT_TRUE(PatchApiInAllModules("kernel32.dll", "GetOEMCP", page, fake, &previous));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(previous), real);
  EXPECT_EQ(viaStub(), 4242u);
  UnpatchApiInAllModules(page, previous, fake);
  EXPECT_EQ(slotValue(), real);
  EXPECT_EQ(viaStub(), before);

  // No stub, or bytes that are no indirect jump: the import tables alone.
  EXPECT_FALSE(PatchApiInAllModules("kernel32.dll", "GetOEMCP", nullptr, fake, &previous));
  UnpatchApiInAllModules(nullptr, previous, fake);
  EXPECT_FALSE(PatchApiInAllModules("kernel32.dll", "GetOEMCP", page + 0x80, fake, &previous));
  UnpatchApiInAllModules(page + 0x80, previous, fake);
  EXPECT_EQ(slotValue(), real);
  // A routine the named module does not export: nothing is written.
  void* none = nullptr;
  EXPECT_FALSE(PatchApiInAllModules("kernel32.dll", "NoSuchRoutineAnywhere", page, fake, &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(slotValue(), real);
  VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace
