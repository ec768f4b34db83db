#include "zelMemRead.h"

#include "zelStrings.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace zel {

// =======================================================================================
// Guarded reader

namespace {

using ReadMemoryFn = BOOL(WINAPI*)(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T*);

// The process-memory read service, resolved by name at first use and kept; its names are
// stored scrambled.
ReadMemoryFn ReadService() {
  static ReadMemoryFn fn = [] {
    static constexpr ScrambledText kLibrary("kernel32.dll");
    static constexpr ScrambledText kService("ReadProcessMemory");
    HMODULE k = GetModuleHandleA(kLibrary.Text().c_str());
    return k ? reinterpret_cast<ReadMemoryFn>(reinterpret_cast<void*>(
                   GetProcAddress(k, kService.Text().c_str())))
             : nullptr;
  }();
  return fn;
}


// Every page of the range committed and readable. The read service alone is not enough:
// where it reads through the system's view of the process (as under Wine) it also reads
// reserved, no-access and guard pages.
bool RangeReadable(uintptr_t source, size_t count) {
  const uintptr_t last = source + count - 1;
  if (last < source) return false;
  uintptr_t at = source;
  for (;;) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi) != sizeof mbi) return false;
    if (mbi.State != MEM_COMMIT || !ReadableProtection(mbi.Protect)) return false;
    const uintptr_t end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    if (end == 0 || end > last) return true;
    at = end;
  }
}

}  // namespace

// Committed pages whose protection lets them be read. Copy-on-write pages (module data
// not yet written) are as readable as any other.
bool ReadableProtection(unsigned long protect) {
  switch (protect) {
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
      return true;
    default:
      return false;
  }
}

void BuildMemoryMap(TDATryRead& map) {
  map.clear();
  map.reserve(64);
  // All that the process can address: beyond the lower 2 GB for a 32-bit program marked
  // large-address aware on a 64-bit system, whose stacks and code can lie up there.
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const uintptr_t limit = reinterpret_cast<uintptr_t>(si.lpMaximumApplicationAddress) + 1;
  uintptr_t address = 0;
  while (address < limit) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(address), &mbi, sizeof mbi) != sizeof mbi) break;
    uintptr_t end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    if (end <= address) break;
    if (end > limit) end = limit;
    const uint8_t readable = mbi.State == MEM_COMMIT && ReadableProtection(mbi.Protect);
    if (!map.empty() && map.back().readable == readable && map.back().end == address) {
      map.back().end = end;
    } else {
      if (map.size() == map.capacity()) map.reserve(map.capacity() + map.capacity() / 2);
      map.push_back({address, end, readable});
    }
    address = end;
  }
  map.shrink_to_fit();
}

void FreeMemoryMap(TDATryRead& map) { TDATryRead().swap(map); }

bool IsReadableAddress(const TDATryRead& map, uintptr_t address) {
  auto it = std::upper_bound(map.begin(), map.end(), address,
                             [](uintptr_t a, const TDATryReadRec& r) { return a < r.end; });
  return it != map.end() && it->start <= address && it->readable;
}

bool SafeReadMemory(uintptr_t source, void* dest, size_t count, const TDATryRead* map) {
  if (count == 0) return true;
  if (map && !IsReadableAddress(*map, source)) return false;
  ReadMemoryFn read = ReadService();
  if (!read || !dest || !RangeReadable(source, count)) return false;
  SIZE_T done = 0;
  if (!read(GetCurrentProcess(), reinterpret_cast<LPCVOID>(source), dest, count, &done))
    return false;
  return done == count;
}

// ---------------------------------------------------------------------------------------
// Identifier scrambling of the old Windows family

namespace {

struct Obfuscator {
  uintptr_t value = 0;
  bool firstForm = false;
};

uint32_t ReadU32(uintptr_t address, bool* ok) {
  uint32_t v = 0;
  *ok = SafeReadMemory(address, &v, 4);
  return v;
}

uintptr_t ThreadBlock() {
#if defined(_WIN64)
  uintptr_t teb;
  __asm__("movq %%gs:0x30, %0" : "=r"(teb));
  return teb;
#else
  uintptr_t teb;
  __asm__("movl %%fs:0x18, %0" : "=r"(teb));
  return teb;
#endif
}

const Obfuscator& ComputeObfuscator() {
  static const Obfuscator result = [] {
    Obfuscator o;
    const uintptr_t teb = ThreadBlock();
    const uintptr_t tid = GetCurrentThreadId();
    const uintptr_t pid = GetCurrentProcessId();
    bool ok = false;
    // First form: the block's self-pointer minus 16, XOR the thread id.
    uintptr_t self = 0;
    if (SafeReadMemory(teb + 6 * sizeof(void*), &self, sizeof self)) {
      uintptr_t x = (self - 16) ^ tid;
      uint32_t v = ReadU32((tid ^ x) + 8, &ok);
      if (ok && x != 0 && v == static_cast<uint32_t>(pid ^ x)) {
        o.value = x;
        o.firstForm = true;
        return o;
      }
    }
    // Second form: the block's value at offset 48 XOR the process id.
    uint32_t at48 = ReadU32(teb + 48, &ok);
    if (ok) {
      uintptr_t x = at48 ^ pid;
      uint32_t v = ReadU32((tid ^ x) + 56, &ok);
      if (ok && x != 0 && v == static_cast<uint32_t>(pid ^ x)) o.value = x;
    }
    return o;
  }();
  return result;
}

}  // namespace

uintptr_t Win9xIdObfuscator() { return ComputeObfuscator().value; }
bool Win9xIdObfuscatorFirstForm() { return ComputeObfuscator().firstForm; }

}  // namespace zel
