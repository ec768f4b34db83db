#include "zelPatch.h"

#include <cstring>

#include "zelDisAsm.h"
#include "zelFuncWalk.h"
#include "zelScoped.h"

namespace zel {

namespace {

ZLock g_patchLock{ZLockLife::Process};
std::vector<TCodePatch>& UndoList() {
  static std::vector<TCodePatch> list;
  return list;
}

// Copies bytes into memory that may be read-only code: each page of the range writable
// for the copy, then given back its own protection, the instruction cache flushed. A range
// whose protection cannot be restored gets its old bytes back and counts as not written.
bool WriteProtected(uintptr_t address, const void* bytes, size_t count) {
  constexpr uintptr_t kPage = 0x1000;
  const uintptr_t first = address & ~(kPage - 1);
  const uintptr_t last = (address + count - 1) & ~(kPage - 1);
  const size_t pages = (last - first) / kPage + 1;
  std::vector<DWORD> old(pages, 0);
  auto unprotect = [&]() {
    size_t made = 0;
    for (DWORD was; made < pages; ++made) {
      if (!VirtualProtect(reinterpret_cast<void*>(first + made * kPage), 1, PAGE_EXECUTE_READWRITE, &was)) break;
      if (!old[made]) old[made] = was;  // the first round's protection is the page's own
    }
    return made;
  };
  auto restore = [&](size_t made) {
    bool all = true;
    for (size_t i = 0; i < made; ++i) {
      DWORD ignored;
      if (!VirtualProtect(reinterpret_cast<void*>(first + i * kPage), 1, old[i], &ignored)) all = false;
    }
    return all;
  };
  size_t made = unprotect();
  if (made < pages) {
    restore(made);
    return false;
  }
  const std::string previous(reinterpret_cast<const char*>(address), count);
  std::memcpy(reinterpret_cast<void*>(address), bytes, count);
  const bool written = restore(pages);
  if (!written) {
    // A page kept the write access: the old bytes go back, so that nothing stays half done.
    made = unprotect();
    if (made == pages) std::memcpy(reinterpret_cast<void*>(address), previous.data(), count);
    restore(made);
  }
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(address), count);
  return written;
}

HMODULE OwnModule() {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnModule), &m);
  return m;
}

}  // namespace

bool WriteCodeBytes(uintptr_t address, const void* bytes, size_t count) {
  if (!address || !bytes || !count) return false;
  ZLockGuard lock(g_patchLock);
  std::string previous(count, '\0');
  if (!SafeReadMemory(address, &previous[0], count)) return false;
  const std::string written(static_cast<const char*>(bytes), count);
  if (previous == written) return true;  // already in place: nothing to write or record
  if (!WriteProtected(address, bytes, count)) return false;
  UndoList().push_back({address, previous, written});
  return true;
}

void UndoCodePatches() {
  ZLockGuard lock(g_patchLock);
  std::vector<TCodePatch>& list = UndoList();
  // Newest first, so that patches over patches unwind back to the original bytes.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    std::string current(it->written.size(), '\0');
    if (!SafeReadMemory(it->address, &current[0], current.size())) continue;
    if (current != it->written) continue;  // someone else's bytes now: leave them
    WriteProtected(it->address, it->previous.data(), it->previous.size());
  }
  list.clear();
}

std::vector<TCodePatch> CodePatches() {
  ZLockGuard lock(g_patchLock);
  return UndoList();
}

namespace {

// Whether a jump at from - 5 reaches to with a 32-bit displacement. In 32-bit code it
// always does: the displacement wraps around the address space.
bool FitsRel32(uintptr_t from, uintptr_t to) {
#if defined(_WIN64)
  const int64_t d = static_cast<int64_t>(to - from);
  return d >= INT32_MIN && d <= INT32_MAX;
#else
  (void)from;
  (void)to;
  return true;
#endif
}

// The routine behind an indirect jump through an import slot, else the routine itself.
uintptr_t FollowImportJump(uintptr_t routine) {
  const uintptr_t slot = ImportJumpSlot(routine);
  uintptr_t target = 0;
  return slot && SafeReadMemory(slot, &target, sizeof target) && target ? target : routine;
}

}  // namespace

uintptr_t ImportJumpSlot(uintptr_t stub) {
  uint8_t head[6];
  if (!stub || !SafeReadMemory(stub, head, sizeof head) || head[0] != 0xFF || head[1] != 0x25) return 0;
  int32_t disp;
  std::memcpy(&disp, head + 2, 4);
#if defined(_WIN64)
  return stub + 6 + static_cast<intptr_t>(disp);
#else
  return static_cast<uint32_t>(disp);
#endif
}

bool ReplaceSlotValue(uintptr_t slot, uintptr_t expected, uintptr_t value) {
  uintptr_t now = 0;
  if (!slot || !SafeReadMemory(slot, &now, sizeof now) || now != expected) return false;
  return WriteProtected(slot, &value, sizeof value);
}

size_t JumpPatchSize(uintptr_t routine, uintptr_t replacement) {
#if defined(_WIN64)
  return FitsRel32(routine + 5, replacement) ? 5 : 14;
#else
  (void)routine;
  (void)replacement;
  return 5;
#endif
}

bool PatchJumpTo(uintptr_t routine, uintptr_t replacement) {
  if (!routine || !replacement) return false;
  routine = FollowImportJump(routine);
  uint8_t code[14];
  size_t n;
  if (FitsRel32(routine + 5, replacement)) {
    const int32_t rel = static_cast<int32_t>(replacement - (routine + 5));
    code[0] = 0xE9;
    std::memcpy(code + 1, &rel, 4);
    n = 5;
  } else {
    // jmp [rip+0] followed by the 8-byte address.
    const uint8_t head[6] = {0xFF, 0x25, 0, 0, 0, 0};
    const uint64_t target = replacement;
    std::memcpy(code, head, 6);
    std::memcpy(code + 6, &target, 8);
    n = 14;
  }
  return WriteCodeBytes(routine, code, n);
}

bool PatchCallTarget(uintptr_t displacementAddress, int32_t newDisplacement) {
  return WriteCodeBytes(displacementAddress, &newDisplacement, 4);
}

int PatchImportTable(HMODULE module, uintptr_t oldAddress, uintptr_t newAddress) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(module);
  const TImageInfo img = ReadImageInfo(base);
  bool walked = img.ok;
  int replaced = 0;
  if (img.ok && img.dirRva[1]) {
    const size_t slotSize = img.pe32plus ? 8 : 4;
    if (slotSize != sizeof(void*)) return 0;  // not an image of this process's width
    uintptr_t desc = base + img.dirRva[1];
    for (int n = 0; n < 4096; ++n, desc += 20) {
      if (desc + 20 - base > img.sizeOfImage) {
        walked = false;
        break;
      }
      uint32_t d[5];
      if (!SafeReadMemory(desc, d, sizeof d)) {
        walked = false;
        break;
      }
      if (d[3] == 0) break;  // no name: the end of the descriptors
      // The address table may lie anywhere in the image, apart from the descriptors.
      const uint32_t thunks = d[4];
      if (thunks == 0 || thunks >= img.sizeOfImage) continue;
      for (uintptr_t slot = base + thunks; slot + slotSize - base <= img.sizeOfImage;
           slot += slotSize) {
        uintptr_t value = 0;
        if (!SafeReadMemory(slot, &value, slotSize) || value == 0) break;
        if (value == oldAddress && WriteProtected(slot, &newAddress, slotSize)) ++replaced;
      }
    }
  }
  if (!walked && module == OwnModule() && IsDebuggerPresent()) {
    MessageBoxA(nullptr,
                "The import table is invalid.\r\n\r\nThis way zelExcept can't install the "
                "thread hooks.",
                ExtractFileName(ModuleFileName(module)).c_str(), MB_OK | MB_ICONERROR);
  }
  return replaced;
}

int PatchImportTables(const std::vector<LoadedModule>& modules, uintptr_t oldAddress,
                      uintptr_t newAddress) {
  const bool oldFamily = (GetVersion() & 0x80000000u) != 0;
  int replaced = 0;
  for (const LoadedModule& m : modules) {
    if (oldFamily && reinterpret_cast<uintptr_t>(m.handle) >= 0x80000000u) continue;
    replaced += PatchImportTable(m.handle, oldAddress, newAddress);
  }
  return replaced;
}

}  // namespace zel
