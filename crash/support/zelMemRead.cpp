#include "zelMemRead.h"

#include "zelStrings.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace zel {

// =======================================================================================
// Guarded reader

// The copy of the guarded reader within the process: a word at a time, then the bytes
// left, from source to dest; 1 when every byte was copied. A fault on the way (memory
// freed or protected between the look at its pages and the copy) goes on at
// zelGuardedCopyFailed, which returns 0: the fault handler below moves it there. Nothing
// here uses the stack between the start and the failure exit but the saved registers.
extern "C" int zelGuardedCopy(void* dest, const void* source, size_t count);
extern "C" char zelGuardedCopyFailed[];
#if defined(_WIN64)
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl zelGuardedCopy\n"
    ".def zelGuardedCopy; .scl 2; .type 32; .endef\n"
    "zelGuardedCopy:\n"  // rcx dest, rdx source, r8 count
    "  cmp $8, %r8\n"
    "  jb 3f\n"
    "4:\n"
    "  mov (%rdx), %rax\n"
    "  mov %rax, (%rcx)\n"
    "  add $8, %rdx\n"
    "  add $8, %rcx\n"
    "  sub $8, %r8\n"
    "  cmp $8, %r8\n"
    "  jae 4b\n"
    "3:\n"
    "  test %r8, %r8\n"
    "  jz 2f\n"
    "1:\n"
    "  movzbl (%rdx), %eax\n"
    "  movb %al, (%rcx)\n"
    "  inc %rdx\n"
    "  inc %rcx\n"
    "  dec %r8\n"
    "  jnz 1b\n"
    "2:\n"
    "  mov $1, %eax\n"
    "  ret\n"
    ".globl zelGuardedCopyFailed\n"
    "zelGuardedCopyFailed:\n"
    "  xor %eax, %eax\n"
    "  ret\n");
#else
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl _zelGuardedCopy\n"
    ".def _zelGuardedCopy; .scl 2; .type 32; .endef\n"
    "_zelGuardedCopy:\n"
    "  push %esi\n"
    "  push %edi\n"
    "  mov 12(%esp), %edi\n"  // dest
    "  mov 16(%esp), %esi\n"  // source
    "  mov 20(%esp), %ecx\n"  // count
    "  cmp $4, %ecx\n"
    "  jb 3f\n"
    "4:\n"
    "  mov (%esi), %eax\n"
    "  mov %eax, (%edi)\n"
    "  add $4, %esi\n"
    "  add $4, %edi\n"
    "  sub $4, %ecx\n"
    "  cmp $4, %ecx\n"
    "  jae 4b\n"
    "3:\n"
    "  test %ecx, %ecx\n"
    "  jz 2f\n"
    "1:\n"
    "  movb (%esi), %al\n"
    "  movb %al, (%edi)\n"
    "  inc %esi\n"
    "  inc %edi\n"
    "  dec %ecx\n"
    "  jnz 1b\n"
    "2:\n"
    "  mov $1, %eax\n"
    "  pop %edi\n"
    "  pop %esi\n"
    "  ret\n"
    ".globl _zelGuardedCopyFailed\n"
    "_zelGuardedCopyFailed:\n"
    "  xor %eax, %eax\n"
    "  pop %edi\n"
    "  pop %esi\n"
    "  ret\n");
#endif

namespace {

// A fault inside the guarded copy ends the copy with a failure; any other fault is left to
// the handlers behind this one.
LONG CALLBACK GuardedCopyFault(EXCEPTION_POINTERS* e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_GUARD_PAGE && code != EXCEPTION_IN_PAGE_ERROR)
    return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t start = reinterpret_cast<uintptr_t>(&zelGuardedCopy);
  const uintptr_t failed = reinterpret_cast<uintptr_t>(zelGuardedCopyFailed);
#if defined(_WIN64)
  DWORD64& ip = e->ContextRecord->Rip;
#else
  DWORD& ip = e->ContextRecord->Eip;
#endif
  if (ip < start || ip >= failed) return EXCEPTION_CONTINUE_SEARCH;
  ip = failed;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The fault handler of the guarded copy, added at the first read and removed when the
// module goes (a handler left behind would point into unmapped code). At process exit it
// simply stays: the process goes with it.
class CopyFaultHandler {
 public:
  CopyFaultHandler() : handle_(AddVectoredExceptionHandler(1, GuardedCopyFault)) {}
  ~CopyFaultHandler() {
    void* handle = handle_;
    handle_ = nullptr;  // a read after this one goes through the system's read service
    if (handle) RemoveVectoredExceptionHandler(handle);
  }
  bool active() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

bool CopyGuardedReady() {
  static CopyFaultHandler handler;
  return handler.active();
}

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
#if defined(_WIN64)
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const uintptr_t limit = reinterpret_cast<uintptr_t>(si.lpMaximumApplicationAddress) + 1;
#else
  const uintptr_t limit = 0x80000000u;
#endif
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

bool CopyMemoryGuarded(uintptr_t source, void* dest, size_t count) {
  if (count == 0) return true;
  if (!dest) return false;
  // Copied in the process itself, which costs no call of the system; without the fault
  // handler the system's read service copies.
  if (CopyGuardedReady()) return zelGuardedCopy(dest, reinterpret_cast<const void*>(source), count) != 0;
  ReadMemoryFn read = ReadService();
  if (!read) return false;
  SIZE_T done = 0;
  if (!read(GetCurrentProcess(), reinterpret_cast<LPCVOID>(source), dest, count, &done))
    return false;
  return done == count;
}

bool SafeReadMemory(uintptr_t source, void* dest, size_t count, const TDATryRead* map) {
  if (count == 0) return true;
  if (map && !IsReadableAddress(*map, source)) return false;
  if (!dest || !RangeReadable(source, count)) return false;
  return CopyMemoryGuarded(source, dest, count);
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
