#include "zelStackTrace.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>


#include "zelFuncWalk.h"
#include "zelMapFile.h"
#include "zelPeImage.h"
#include "zelScoped.h"
#include "zelStrings.h"
#include "zelZip.h"

namespace zel {

namespace {

// ---------------------------------------------------------------------------------------
// Small helpers

std::string FileNameOnly(const std::string& path) {
  const size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Lower-case hexadecimal digits, zero-filled to width, without "$".
std::string HexLower(uint64_t v, int width) {
  std::string s = Int64ToHexText(v);
  return s.size() < size_t(width) ? std::string(size_t(width) - s.size(), '0') + s : s;
}

std::string AddrText(uintptr_t a) { return HexLower(a, kAddrDigits); }

uintptr_t CurrentStackPosition();

// One page of memory copied through the guarded reader.
constexpr size_t kCachePage = 4096;
struct CachedPage {
  uint8_t bytes[kCachePage];
};
// Pages that cannot be written (code, constants), kept for all traces of one report: the
// threads of a process run the same code.
using SharedPages = std::unordered_map<uintptr_t, std::unique_ptr<CachedPage>>;

// Whether the page is committed and cannot be written: what it holds stays as it was read.
bool UnwritablePage(uintptr_t page) {
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<void*>(page), &mbi, sizeof mbi) != sizeof mbi ||
      mbi.State != MEM_COMMIT)
    return false;
  switch (mbi.Protect) {
    case PAGE_READONLY:
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
      return true;
    default:
      return false;
  }
}

// Memory read through the guarded reader a page at a time, for the many small reads of
// one trace (stack slots, the bytes in front of candidates, calls decoded backwards).
class PageCache {
 public:
  explicit PageCache(const TDATryRead* map, SharedPages* shared = nullptr)
      : map_(map), shared_(shared) {}
  bool Read(uintptr_t address, void* dest, size_t count) {
    auto* out = static_cast<uint8_t*>(dest);
    while (count) {
      const uintptr_t page = address & ~uintptr_t(kPage - 1);
      const CachedPage* p = Get(page);
      if (!p) return false;
      const size_t off = size_t(address - page);
      const size_t n = count < kPage - off ? count : kPage - off;
      std::memcpy(out, p->bytes + off, n);
      out += n;
      address += n;
      count -= n;
      if (count && address < page) return false;  // wrapped
    }
    return true;
  }
  bool Slot(uintptr_t slot, unsigned width, uintptr_t* value) {
    if (width == 4) {
      uint32_t v = 0;
      if (!Read(slot, &v, 4)) return false;
      *value = v;
      return true;
    }
    uint64_t v = 0;
    if (!Read(slot, &v, 8)) return false;
    *value = uintptr_t(v);
    return true;
  }
  bool AfterCall(uintptr_t address, TCodeMode mode);
  // Copies the whole pages of the stack from bottom to top in one guarded read where they
  // are all readable; otherwise they are left to be read one by one when asked for. Not the
  // running thread's own stack, which changes under the trace.
  void PreloadStack(uintptr_t bottom, uintptr_t top) {
    const uintptr_t first = bottom & ~uintptr_t(kPage - 1);
    const uintptr_t end = (top + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t here = CurrentStackPosition();
    if (here >= first && here < end) return;
    if (end <= first || end - first > kMaxPreload) return;
    const size_t count = (end - first) / kPage;
    std::unique_ptr<CachedPage[]> block(new CachedPage[count]);
    if (!SafeReadMemory(first, block.get(), count * kPage, map_)) return;
    for (size_t i = 0; i < count; ++i) pages_.emplace(first + i * kPage, &block[i]);
    blocks_.push_back(std::move(block));
  }

 private:
  static constexpr size_t kPage = kCachePage;
  static constexpr size_t kMaxPreload = 1024 * 1024;
  const CachedPage* Get(uintptr_t page) {
    if (page == lastPage_ && last_) return last_;
    auto it = pages_.find(page);
    if (it == pages_.end()) it = pages_.emplace(page, Fetch(page)).first;
    lastPage_ = page;
    last_ = it->second;
    return last_;
  }
  const CachedPage* Fetch(uintptr_t page) {
    const bool share = shared_ && UnwritablePage(page);
    if (share) {
      auto it = shared_->find(page);
      if (it != shared_->end())
        return !map_ || IsReadableAddress(*map_, page) ? it->second.get() : nullptr;
    }
    std::unique_ptr<CachedPage> p(new CachedPage);
    if (!SafeReadMemory(page, p->bytes, kPage, map_)) return nullptr;
    const CachedPage* got = p.get();
    if (share) {
      (*shared_)[page] = std::move(p);
    } else {
      owned_.push_back(std::move(p));
    }
    return got;
  }
  const TDATryRead* map_;
  SharedPages* shared_;
  std::unordered_map<uintptr_t, const CachedPage*> pages_;
  std::vector<std::unique_ptr<CachedPage>> owned_;
  std::vector<std::unique_ptr<CachedPage[]>> blocks_;
  uintptr_t lastPage_ = 0;
  const CachedPage* last_ = nullptr;
};

// The calling thread's stack top: the end of the committed region that holds its stack.
uintptr_t OwnStackTop() {
  volatile int here = 0;
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(const_cast<int*>(&here), &mbi, sizeof mbi) != sizeof mbi) return 0;
  return reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
}

uintptr_t __attribute__((noinline)) CurrentStackPosition() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// ---------------------------------------------------------------------------------------
// Module and routine tables (process-wide, guarded by the trace lock)

struct ModuleEntry {
  uintptr_t base = 0, size = 0;
  std::string fileName;
  uintptr_t codeStart = 0, codeEnd = 0, dataStart = 0, dataEnd = 0;
  MapFilePtr map;  // valid when the module has debug information
  bool isHost = false;
  uintptr_t entryPoint = 0;
  std::vector<std::pair<uintptr_t, std::string>> exports;  // sorted by address
  TRuntimeRoutines runtime;
  // Header fields that tell this image from another at its base: link time stamp, check
  // sum, entry point (relative), image size.
  uint32_t identity[4] = {};
  bool HasDebugInfo() const { return map && map->valid(); }
};

struct Routine {
  int module = -1;
  std::string name;
  TFunctionInfo info;
  bool realProc = false;
};

ZLock g_lock{ZLockLife::Process};
int g_useCount = 0;
std::vector<ModuleEntry>* g_modules = nullptr;
std::map<uintptr_t, std::unique_ptr<Routine>>* g_routines = nullptr;

// The map shared by the traces of the thread that holds a TraceMapShare.
struct SharedMap {
  DWORD owner = 0;  // thread id; 0: not shared
  int holders = 0;
  bool made = false;
  TDATryRead map;
  SharedPages pages;  // unwritable pages read by the traces
};
SharedMap g_shared;  // under g_lock

// Holds the tables' lock, and makes the tables on first use.
// The image's time stamp, check sum, entry point and size, read from its headers in
// memory (no loader call, so that it is safe while other threads are suspended).
bool ReadImageIdentity(uintptr_t base, uint32_t (&out)[4]) {
  uint32_t lfanew = 0;
  if (!SafeReadMemory(base + 0x3C, &lfanew, 4) || lfanew > 0x10000) return false;
  const uintptr_t nt = base + lfanew, opt = nt + 24;
  uint32_t signature = 0;
  return SafeReadMemory(nt, &signature, 4) && signature == 0x4550 && SafeReadMemory(nt + 8, &out[0], 4) &&
         SafeReadMemory(opt + 64, &out[1], 4) && SafeReadMemory(opt + 16, &out[2], 4) &&
         SafeReadMemory(opt + 56, &out[3], 4);
}

// Modules unloaded since the last trace (another image, or none, at their base) leave the
// tables: their entries no longer match an address, and their routines are walked anew.
void ForgetReplacedModules() {
  for (size_t i = 0; i < g_modules->size(); ++i) {
    ModuleEntry& m = (*g_modules)[i];
    if (!m.size) continue;
    uint32_t now[4];
    if (ReadImageIdentity(m.base, now) && std::equal(now, now + 4, m.identity)) continue;
    m.base = m.size = 0;
    for (auto it = g_routines->begin(); it != g_routines->end();)
      it = it->second->module == int(i) ? g_routines->erase(it) : std::next(it);
  }
}

class TraceLock {
 public:
  TraceLock() {
    if (!g_modules) {
      g_modules = new std::vector<ModuleEntry>();
      g_modules->reserve(16);
    }
    if (!g_routines) g_routines = new std::map<uintptr_t, std::unique_ptr<Routine>>();
    ForgetReplacedModules();
  }

 private:
  ZLockGuard guard_{g_lock};
};

void FreeTables() {
  delete g_modules;
  g_modules = nullptr;
  delete g_routines;
  g_routines = nullptr;
}

void ReadExports(ModuleEntry& m, const TImageInfo& img, const TDATryRead* map) {
  if (!img.dirRva[0] || img.dirSize[0] < 40 || img.dirSize[0] > (64u << 20)) return;
  // The directory with its tables and names, read at once.
  std::string dir(img.dirSize[0], '\0');
  if (!SafeReadMemory(m.base + img.dirRva[0], &dir[0], dir.size(), map)) return;
  const uint32_t lo = img.dirRva[0], hi = lo + img.dirSize[0];
  auto u32 = [&](uint32_t rva, uint32_t* v) {
    if (rva >= lo && rva + 4 <= hi) {
      std::memcpy(v, &dir[rva - lo], 4);
      return true;
    }
    return SafeReadMemory(m.base + rva, v, 4, map);
  };
  auto u16 = [&](uint32_t rva, uint16_t* v) {
    if (rva >= lo && rva + 2 <= hi) {
      std::memcpy(v, &dir[rva - lo], 2);
      return true;
    }
    return SafeReadMemory(m.base + rva, v, 2, map);
  };
  auto text = [&](uint32_t rva) {
    std::string s;
    if (rva >= lo && rva < hi) {
      for (uint32_t k = rva - lo; k < dir.size() && dir[k] && s.size() < 256; ++k) s += dir[k];
      return s;
    }
    char c;
    while (s.size() < 256 && SafeReadMemory(m.base + rva + s.size(), &c, 1, map) && c) s += c;
    return s;
  };
  uint32_t nameRva = 0, count = 0, names = 0, funcs = 0, nameTable = 0, ordTable = 0;
  u32(lo + 12, &nameRva);
  u32(lo + 20, &count);
  u32(lo + 24, &names);
  u32(lo + 28, &funcs);
  u32(lo + 32, &nameTable);
  u32(lo + 36, &ordTable);
  if (m.fileName.empty()) m.fileName = text(nameRva);
  if (count > 100000 || names > count) return;
  std::vector<std::string> byOrdinal(count);
  for (uint32_t i = 0; i < names; ++i) {
    uint32_t np = 0;
    uint16_t ord = 0;
    if (!u32(nameTable + 4 * i, &np) || !u16(ordTable + 2 * i, &ord) || ord >= count) continue;
    byOrdinal[ord] = text(np);
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t rva = 0;
    if (!u32(funcs + 4 * i, &rva) || !rva) continue;
    // Forwarders point into the export directory: not code.
    if (rva >= lo && rva < hi) continue;
    m.exports.emplace_back(m.base + rva, byOrdinal[i]);
  }
  std::sort(m.exports.begin(), m.exports.end());
}

// The nearest export (or the entry point) at or below address, for a module other than
// the host executable.
bool NearestExport(const ModuleEntry& m, uintptr_t address, uintptr_t* entry, std::string* name) {
  if (m.isHost) return false;
  uintptr_t best = 0;
  std::string bestName;
  auto it = std::upper_bound(m.exports.begin(), m.exports.end(), address,
                             [](uintptr_t a, const std::pair<uintptr_t, std::string>& e) { return a < e.first; });
  if (it != m.exports.begin()) {
    --it;
    best = it->first;
    bestName = it->second;
  }
  if (m.entryPoint && m.entryPoint <= address && m.entryPoint > best) {
    best = m.entryPoint;
    bestName.clear();
  }
  if (!best) return false;
  *entry = best;
  *name = bestName;
  return true;
}

bool IsCodeSection(const TImageSection& s) {
  return (s.characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE)) != 0;
}

// The run-time routines the walker knows, process-wide: the process and thread exits and
// the C run time's exits and aborts.
const TRuntimeRoutines& ProcessRoutines() {
  static const TRuntimeRoutines routines = ModuleRuntimeRoutines();
  return routines;
}

// Routines of the C++ run time that never return, by their names in the debug information.
bool IsNoReturnName(const std::string& name) {
  static const char* const names[] = {
      "abort", "exit", "_exit", "_Exit", "quick_exit", "_amsg_exit", "__stack_chk_fail",
      "__cxa_throw", "__cxa_rethrow", "_Unwind_Resume", "__cxa_bad_cast", "__cxa_bad_typeid",
      "__cxa_throw_bad_array_new_length", "__cxa_call_terminate", "__cxa_pure_virtual",
      "__cxa_deleted_virtual", "std.terminate", "std.unexpected", "std.rethrow_exception",
      "__cxxabiv1.__terminate", "__cxxabiv1.__unexpected"};
  for (const char* n : names)
    if (name == n) return true;
  return name.compare(0, 12, "std.__throw_") == 0;
}

// A module's run-time routines. A module whose debug information names the exception and
// program-end routines of its unit "System" (a module of the original development tool
// chain) is walked with those; in modules of this tool chain, the C++ run time's routines
// that never return take the place of its program end.
TRuntimeRoutines ModuleRoutines(const ModuleEntry& m) {
  TRuntimeRoutines rt = ProcessRoutines();
  if (!m.HasDebugInfo()) return rt;
  std::vector<uintptr_t> more;
  auto system = [&](const char* name) { return FindProcAddress(m.map.get(), true, "System", true, name); };
  if (uintptr_t a = system("@HandleAnyException")) rt.exceptionEntry = a;
  if (uintptr_t a = system("@HandleOnException")) rt.exceptionTable = a;
  if (uintptr_t a = system("@HandleAutoException")) rt.exceptionNoted = a;
  if (uintptr_t a = system("@HandleFinally")) rt.handleFinally = a;
  if (uintptr_t a = system("@Halt0")) {
    more.push_back(rt.halt0);  // the process's own end still never returns
    rt.halt0 = a;
  }
  for (const TMfPublic& p : m.map->publics())
    if (p.valid && p.isCode && p.address && IsNoReturnName(p.name)) more.push_back(p.address);
  more.erase(std::remove(more.begin(), more.end(), uintptr_t(0)), more.end());
  if (more.empty()) return rt;
  if (rt.noReturn) more.insert(more.end(), rt.noReturn->begin(), rt.noReturn->end());
  std::sort(more.begin(), more.end());
  more.erase(std::unique(more.begin(), more.end()), more.end());
  rt.noReturn = std::make_shared<const std::vector<uintptr_t>>(std::move(more));
  return rt;
}

// Index of the module (image with headers) that holds the address, -1 when none.
int ModuleIndexOf(uintptr_t address, const TDATryRead* map) {
  for (size_t i = 0; i < g_modules->size(); ++i) {
    const ModuleEntry& m = (*g_modules)[i];
    if (address - m.base < m.size) return int(i);
  }
  const uintptr_t base = AllocationBaseOf(address);
  if (!base) return -1;
  TImageInfo img = ReadImageInfo(base, map);
  if (!img.ok || address - base >= img.sizeOfImage) return -1;
  ModuleEntry m;
  m.base = base;
  m.size = img.sizeOfImage;
  ReadImageIdentity(base, m.identity);
  const std::string path = ModuleFileName(reinterpret_cast<HMODULE>(base));
  const bool loaded = !path.empty();
  if (loaded) m.fileName = FileNameOnly(path);
  if (!img.sections.empty() && IsCodeSection(img.sections[0])) {
    m.codeStart = base + img.sections[0].virtualAddress;
    m.codeEnd = m.codeStart + img.sections[0].virtualSize;
    if (img.sections.size() > 1 && IsCodeSection(img.sections[1]))
      m.codeEnd = base + img.sections[1].virtualAddress + img.sections[1].virtualSize;
  } else {
    m.codeStart = base + img.baseOfCode;
    m.codeEnd = m.codeStart + img.sizeOfCode;
  }
  if (img.pe32plus || !img.baseOfData) {
    // PE32+ names no data base: the image behind the code holds the data.
    m.dataStart = m.codeEnd;
    m.dataEnd = base + img.sizeOfImage;
  } else {
    m.dataStart = base + img.baseOfData;
    m.dataEnd = m.dataStart + img.sizeOfInitializedData + img.sizeOfUninitializedData;
  }
  m.entryPoint = m.identity[2] ? base + m.identity[2] : 0;
  m.isHost = base == reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  if (loaded) {
    try {
      m.map = MapFileOfAddress(m.codeStart ? m.codeStart : base);
    } catch (...) {
      m.map.reset();
    }
  }
  ReadExports(m, img, map);
  if (m.fileName.empty()) m.fileName = "???";
  m.runtime = ModuleRoutines(m);
  g_modules->push_back(std::move(m));
  return int(g_modules->size()) - 1;
}

// The routine that holds address: entry and name, from the debug information, the unwind
// tables, or the nearest export (or entry point) below it.
bool RoutineStartOf(uintptr_t address, int module, TCodeMode mode, const TDATryRead* map,
                    uintptr_t* entry, std::string* name) {
  if (module < 0) return false;
  const ModuleEntry& m = (*g_modules)[size_t(module)];
  if (m.HasDebugInfo()) {
    TMfPublic p = FindMapItem(m.map.get(), address);
    if (p.valid && p.isCode && p.address <= address) {
      *entry = p.address;
      *name = p.name;
      return true;
    }
  }
  TUnwindRange r;
  if (FindUnwindRange(address, mode, r, map) && r.begin <= address) {
    *entry = r.begin;
    name->clear();
    auto it = std::lower_bound(m.exports.begin(), m.exports.end(),
                               std::make_pair(r.begin, std::string()));
    if (it != m.exports.end() && it->first == r.begin) *name = it->second;
    return true;
  }
  return NearestExport(m, address, entry, name);
}

Routine* RoutineAt(uintptr_t entry, TCodeMode mode, const TDATryRead* map, bool named) {
  if (!entry) return nullptr;
  auto it = g_routines->find(entry);
  if (it != g_routines->end()) {
    if (named) it->second->realProc = true;
    return it->second.get();
  }
  auto r = std::make_unique<Routine>();
  r->module = ModuleIndexOf(entry, map);
  r->realProc = named;
  const TRuntimeRoutines& rt = r->module >= 0 ? (*g_modules)[size_t(r->module)].runtime
                                              : ProcessRoutines();
  WalkFunctionCode(entry, r->info, map, rt, mode);
  if (r->module >= 0) {
    const ModuleEntry& m = (*g_modules)[size_t(r->module)];
    if (m.HasDebugInfo()) {
      TMfPublic p = FindMapItem(m.map.get(), entry);
      if (p.valid && p.address == entry) r->name = p.name;
    }
    if (r->name.empty()) {
      auto e = std::lower_bound(m.exports.begin(), m.exports.end(),
                                std::make_pair(entry, std::string()));
      if (e != m.exports.end() && e->first == entry) r->name = e->second;
    }
  }
  Routine* out = r.get();
  (*g_routines)[entry] = std::move(r);
  return out;
}

// The call inside the routine whose next instruction is address.
bool RoutineConfirms(const Routine* r, uintptr_t address, uintptr_t* callAddr, uintptr_t* target) {
  if (!r || !r->info.valid) return false;
  for (const TCallOut& c : r->info.calls) {
    if (c.isCall && c.next == address) {
      *callAddr = c.address;
      *target = c.target;
      return true;
    }
  }
  for (const TOpenTarget& o : r->info.openTargets) {
    if (o.isCall && o.next == address) {
      *callAddr = o.address;
      *target = 0;
      return true;
    }
  }
  return false;
}

bool AreasHold(const Routine* r, uintptr_t address) {
  if (!r || !r->info.valid) return false;
  for (const TCodeArea& a : r->info.areas)
    if (!a.dataArea && !a.tableArea && address >= a.first && address <= a.last) return true;
  return false;
}

// Routines that raise software exceptions or report run-time errors, by name.
bool IsRaisingRoutineName(const std::string& name) {
  return name.find("@RaiseExcept") != std::string::npos || name.find("Error") != std::string::npos;
}

// ---------------------------------------------------------------------------------------
// After-call test

bool AfterCallBytes(const uint8_t b[8], TCodeMode mode) {
  // b[8 - k] is the byte at address - k.
  auto at = [&](int k) { return b[8 - k]; };
  if (at(5) == 0xE8) return true;
  for (int k : {2, 3, 4, 6, 7}) {
    if (at(k) == 0xFF && (at(k - 1) & 0x30) == 0x10) return true;
  }
  // Far calls with an immediate pointer do not exist in 64-bit code.
  return mode == TCodeMode::x86 && at(7) == 0x9A;
}

bool PageCache::AfterCall(uintptr_t address, TCodeMode mode) {
  uint8_t b[8];
  return address >= 8 && Read(address - 8, b, 8) && AfterCallBytes(b, mode);
}

// Frame-pointer chain: the return slots above each frame, sorted.
std::vector<uintptr_t> FrameChain(uintptr_t frame, uintptr_t bottom, uintptr_t top,
                                  const TTraceWidth& w, PageCache& mem) {
  std::vector<uintptr_t> slots;
  while (frame && frame >= bottom && frame + 2 * w.slot <= top) {
    uintptr_t saved = 0, ret = 0;
    if (!mem.Slot(frame, w.slot, &saved)) break;
    if (!(saved > frame && saved < top)) break;
    // In 64-bit code the frame register need not point at the saved one (the compiler
    // may set it anywhere inside the frame): follow it only while the slot above it
    // holds a return address.
    if (w.mode == TCodeMode::x64 &&
        (!mem.Slot(frame + w.slot, w.slot, &ret) || !mem.AfterCall(ret, w.mode)))
      break;
    if (frame + w.slot > bottom) slots.push_back(frame + w.slot);
    frame = saved;
    if (slots.size() > 100000) break;
  }
  std::sort(slots.begin(), slots.end());
  return slots;
}

// ---------------------------------------------------------------------------------------
// The full tracer

constexpr int64_t kBit60 = int64_t(1) << 60;
constexpr int64_t kBit61 = int64_t(1) << 61;
constexpr int64_t kBit62 = int64_t(1) << 62;
constexpr int64_t kFlagBits = kBit60 | kBit61 | kBit62;
// Items linked to an older one through a call whose target is unknown, at most.
constexpr int kUnconfirmedLinkSpan = 64;
constexpr int kMaxScoreDepth = 3000;

struct Link {
  int item = -1;
  uintptr_t caller = 0;
  uint8_t kind = 0;
  uintptr_t target = 0;
  Routine* routine = nullptr;
  int64_t score = 0;
};

struct LinkList {
  std::vector<Link> links;
  int chosen = -1;
};

struct Item {
  uintptr_t addr = 0;       // found address (a forced one: after its instruction)
  uintptr_t original = 0;   // a forced item's address before that
  bool linked = false;
  bool anchored = false;
  bool faulting = false;    // the start item of a hardware exception: original is the fault
  int module = -1;
  LinkList list[2];         // 0: toward newer items, 1: toward older items
  bool removed = false;
  bool scored[2] = {false, false};
  int64_t score[2] = {0, 0};
  // Naming
  uintptr_t reported = 0, procStart = 0;
  std::string moduleName, unitName, procName;
  int32_t line = 0, relLine = 0;
};

struct PhaseError {
  const char* phase;
  uintptr_t address;
};

class Tracer {
 public:
  explicit Tracer(const TTraceRequest& r) : req_(r), w_(r.width) {}
  std::string Run(uintptr_t callerReturn);

 private:
  bool Cancelled() const { return req_.cancel && *req_.cancel; }
  // A routine rejected for an item of this trace; the mark ends with the trace.
  bool Rejected(const Routine* r) const { return rejected_.count(r) != 0; }
  bool Confirms(const Routine* r, uintptr_t address, uintptr_t* callAddr, uintptr_t* target) const {
    return !Rejected(r) && RoutineConfirms(r, address, callAddr, target);
  }
  void Progress(int position) {
    if (req_.progress && req_.progressArea >= 0)
      req_.progress->SetAreaPosition(req_.progressArea, position < 0 ? 0 : position > 1000 ? 1000 : position);
  }
  bool TestCandidate(uintptr_t v, bool slotLinked, bool forcedFinal);
  void Collect();
  void RemoveRecursive(bool firstPass);
  void DeepChecks();
  void LinkByTarget(int x, uintptr_t target, uintptr_t callAddr, int depth);
  bool OnBoundary(const Routine* r, uintptr_t address);
  bool ConfirmsLinked(const Routine* r, const Item& y, uintptr_t* callAddr);
  Routine* ConfirmThroughTable(const Item& it, Routine* found, uintptr_t* callAddr,
                               uintptr_t* target);
  void AddLink(int x, int y, uintptr_t xCall, uintptr_t yCall, uintptr_t target, Routine* r);
  void WithdrawLinksTo(int item);
  void RejectRoutine(Routine* r);
  void Chains();
  int64_t ScoreItem(int i, int dir, int end, bool strict, int depth);
  void Realize(int a, int b);
  void Name();
  std::string Text();
  bool HasLine(int module, uintptr_t address);

  const TTraceRequest& req_;
  TTraceWidth w_;
  TDATryRead ownMap_;
  const TDATryRead* map_ = &ownMap_;  // own, or the one shared by the thread's traces
  std::unique_ptr<PageCache> mem_;
  std::vector<Item> items_;
  std::vector<uintptr_t> chain_;
  std::unordered_set<const Routine*> rejected_;
  uintptr_t start_ = 0;
  bool startValid_ = false;
  bool startIsReturn_ = false;
  uintptr_t bottom_ = 0, top_ = 0;
  int first_ = 0;  // first item of the deep checks
  uintptr_t failAddr_ = 0;
};

bool Tracer::HasLine(int module, uintptr_t address) {
  if (module < 0) return false;
  const ModuleEntry& m = (*g_modules)[size_t(module)];
  return m.HasDebugInfo() && FindLineOfAddress(m.map.get(), address, nullptr) > 0;
}

bool Tracer::TestCandidate(uintptr_t v, bool slotLinked, bool forcedFinal) {
  failAddr_ = v;
  const bool isOuter = items_.empty() && req_.outermost && v == req_.outermost && !forcedFinal;
  const bool isStart = forcedFinal || ((startValid_ || startIsReturn_) && v && v == start_);
  const bool forced = isStart || isOuter;
  const bool anchored = isStart && !isOuter;
  const uintptr_t original = v;
  // A faulting instruction is made to look like a return address: the address after it.
  // Any other start address (the return of a raising call, or the caller's position) is
  // one already, and so is an outermost address.
  bool faulting = false;
  if (forced && !isOuter && req_.hardwareException) {
    TInstruction ins;
    TCodeReader reader(map_, w_.mode);
    reader.Decode(v, ins);
    if (ins.valid) {
      v = ins.next;
      faulting = true;
    }
  }
  bool candidate = v > 7;
  if (candidate) {
    const uintptr_t page = forced ? original : v - 1;
    MEMORY_BASIC_INFORMATION mbi;
    candidate = (forced || mem_->AfterCall(v, w_.mode)) &&
                VirtualQuery(reinterpret_cast<void*>(page), &mbi, sizeof mbi) == sizeof mbi &&
                mbi.State == MEM_COMMIT && mbi.AllocationBase;
  }
  int module = -1;
  if (candidate) {
    module = ModuleIndexOf(v - 1, map_);
    if (module >= 0) {
      const ModuleEntry& m = (*g_modules)[size_t(module)];
      const bool inCode = v > m.codeStart && v <= m.codeEnd;
      const bool inData = v > m.dataStart && v <= m.dataEnd;
      candidate = inCode || inData;
    }
  }
  if (!(candidate || forced || slotLinked)) return false;
  if (module < 0 && v > 7) module = ModuleIndexOf(v - 1, map_);
  Item it;
  it.addr = v;
  it.original = forced ? original : v;
  it.linked = slotLinked;
  it.anchored = anchored;
  it.faulting = faulting && anchored;
  it.module = module;
  items_.push_back(std::move(it));
  return true;
}

void Tracer::Collect() {
  if (req_.outermost) TestCandidate(req_.outermost, false, false);
  first_ = req_.outermost ? 1 : 0;
  auto lastAnchored = [&] { return !items_.empty() && items_.back().anchored; };
  if (req_.preCollected) {
    const size_t count = req_.preCollected[0].addr;
    for (size_t i = 1; i <= count && !Cancelled(); ++i) {
      TestCandidate(req_.preCollected[i].addr, req_.preCollected[i].linked != 0, false);
      if (lastAnchored()) break;
      if ((i & 63) == 0) Progress(int(i * 25 / count));
    }
  } else {
    chain_ = FrameChain(req_.framePointer, bottom_, top_, w_, *mem_);
    const uintptr_t span = top_ - bottom_;
    size_t n = 0;
    for (uintptr_t slot = top_ - w_.slot; slot >= bottom_ && slot < top_ && !Cancelled(); slot -= w_.slot) {
      uintptr_t v = 0;
      if (!mem_->Slot(slot, w_.slot, &v)) break;
      const bool inChain = std::binary_search(chain_.begin(), chain_.end(), slot);
      if (TestCandidate(v, inChain, false)) {
        if (lastAnchored()) break;
        if (items_.back().linked && slot >= bottom_ + w_.slot) slot -= w_.slot;
      }
      if ((++n & 255) == 0 && span) Progress(int((top_ - slot) * 25 / span));
      if (slot < bottom_ + w_.slot) break;
    }
  }
  if (!lastAnchored() && !req_.noStartItem && start_ && !Cancelled())
    TestCandidate(start_, false, true);
}

void Tracer::WithdrawLinksTo(int item) {
  for (int dir = 0; dir < 2; ++dir) {
    for (const Link& l : items_[size_t(item)].list[dir].links) {
      if (l.item < 0) continue;
      auto& other = items_[size_t(l.item)].list[1 - dir].links;
      other.erase(std::remove_if(other.begin(), other.end(),
                                 [&](const Link& o) { return o.item == item && o.routine == l.routine; }),
                  other.end());
    }
    items_[size_t(item)].list[dir].links.clear();
    items_[size_t(item)].list[dir].chosen = -1;
  }
}

void Tracer::RemoveRecursive(bool firstPass) {
  const int n = int(items_.size());
  bool changed = true;
  while (changed && !Cancelled()) {
    changed = false;
    for (int i = n - 1; i >= 1 && !Cancelled(); --i) {
      if (items_[size_t(i)].removed) continue;
      failAddr_ = items_[size_t(i)].addr;
      // Nearest kept item below with the same address, and the kept items between.
      std::vector<int> between;
      int j = -1;
      for (int k = i - 1; k >= 0; --k) {
        if (items_[size_t(k)].removed) continue;
        if (items_[size_t(k)].addr == items_[size_t(i)].addr) {
          j = k;
          break;
        }
        between.push_back(k);
      }
      if (j < 0) continue;
      const int kept = int(between.size());
      if (kept > j) continue;
      bool repeat = kept == 0;
      if (!repeat) {
        // The kept items below j must repeat the ones between, address by address.
        std::vector<int> below;
        for (int k = j - 1; k >= 0 && int(below.size()) < kept; --k)
          if (!items_[size_t(k)].removed) below.push_back(k);
        repeat = int(below.size()) == kept;
        for (int k = 0; repeat && k < kept; ++k)
          repeat = items_[size_t(below[size_t(k)])].addr == items_[size_t(between[size_t(k)])].addr;
      }
      if (!repeat) continue;
      std::vector<int> drop = {i};
      drop.insert(drop.end(), between.begin(), between.end());
      for (int d : drop) {
        Item& it = items_[size_t(d)];
        if (it.anchored) continue;
        it.linked = false;
        it.removed = true;
        if (firstPass) WithdrawLinksTo(d);
        changed = true;
      }
    }
  }
}

void Tracer::AddLink(int x, int y, uintptr_t xCall, uintptr_t yCall, uintptr_t target, Routine* r) {
  for (const Link& l : items_[size_t(x)].list[0].links)
    if (l.item == y && l.routine == r) return;
  // Stored twice: toward the newer item at x, mirrored toward the older item at y; each
  // copy carries its own item's call instruction.
  items_[size_t(x)].list[0].links.push_back(Link{y, xCall, 0, target, r, 0});
  items_[size_t(y)].list[1].links.push_back(Link{x, yCall, 0, target, r, 0});
}

void Tracer::LinkByTarget(int x, uintptr_t target, uintptr_t callAddr, int depth) {
  Routine* r = target ? RoutineAt(target, w_.mode, map_, true) : nullptr;
  if (r && (!r->info.valid || Rejected(r))) r = nullptr;
  const int n = int(items_.size());
  int unconfirmed = 0;
  for (int y = x + 1; y < n; ++y) {
    Item& iy = items_[size_t(y)];
    if (iy.removed) continue;
    if (r) {
      uintptr_t yCall = 0;
      if (ConfirmsLinked(r, iy, &yCall)) {
        bool blocked = false;
        for (const Link& l : iy.list[1].links)
          if (l.routine && l.routine->realProc && l.caller && l.caller != yCall) blocked = true;
        if (!blocked) AddLink(x, y, callAddr, yCall, target, r);
      }
    } else {
      if (++unconfirmed > kUnconfirmedLinkSpan) break;
      AddLink(x, y, callAddr, 0, target, nullptr);
    }
    if (iy.linked) break;
  }
  // A routine that ends in a jump to another one: its callee frames belong to that one.
  if (r && depth < 4) {
    for (const TCallOut& c : r->info.calls)
      if (!c.isCall && c.target && c.target != target) LinkByTarget(x, c.target, callAddr, depth + 1);
  }
}

// True when address starts one of the instructions of the routine's code areas.
bool Tracer::OnBoundary(const Routine* r, uintptr_t address) {
  if (!r || !r->info.valid || Rejected(r)) return false;
  TCodeReader reader(map_, w_.mode);
  for (const TCodeArea& a : r->info.areas) {
    if (a.dataArea || a.tableArea || address < a.first || address > a.last) continue;
    uintptr_t at = a.first;
    for (int guard = 0; at < address && guard < 65536; ++guard) {
      TInstruction ins;
      const uintptr_t next = reader.Decode(at, ins);
      if (!ins.valid || next <= at) break;
      at = next;
    }
    if (at == address) return true;
  }
  return false;
}

// Whether the routine that a call enters holds the newer item y: a call inside it returns
// to y or, for the fault of a hardware exception, the faulting instruction starts one of
// its instructions, and the call into the routine is then the one beneath which the
// exception was raised. A call of a routine that raises software exceptions or reports
// run-time errors is never taken as that call.
bool Tracer::ConfirmsLinked(const Routine* r, const Item& y, uintptr_t* callAddr) {
  if (y.faulting && IsRaisingRoutineName(r->name)) return false;
  uintptr_t target = 0;
  if (Confirms(r, y.addr, callAddr, &target)) return true;
  if (y.faulting && OnBoundary(r, y.original)) {
    *callAddr = y.original;
    return true;
  }
  return false;
}

// When the routine found for an item does not confirm it: the routines named in the calls
// and jumps of the table's routines that cover the address (the routine found first, then
// every walked routine whose code holds it), tried in turn. Code that only a call reaches
// (a helper without a name of its own, a block entered in the middle of other code) is
// confirmed so. A routine reached from a named one is a real procedure itself.
Routine* Tracer::ConfirmThroughTable(const Item& it, Routine* found, uintptr_t* callAddr,
                                     uintptr_t* target) {
  if (it.module < 0 || it.addr <= 7) return nullptr;
  const uintptr_t base = (*g_modules)[size_t(it.module)].base;
  const uintptr_t size = (*g_modules)[size_t(it.module)].size;
  const uintptr_t at = it.addr - 1;
  std::vector<Routine*> covering;
  if (found && found->info.valid && !Rejected(found)) covering.push_back(found);
  for (const auto& e : *g_routines) {
    Routine* r = e.second.get();
    if (r == found || !r->info.valid || Rejected(r) || at - r->info.lowest >= r->info.length)
      continue;
    if (AreasHold(r, at)) covering.push_back(r);
  }
  std::vector<uintptr_t> tried;
  for (Routine* c : covering) {
    if (c != found && Confirms(c, it.addr, callAddr, target)) return c;
    // The walks below add routines to the table but leave this one as it is.
    for (size_t k = 0; k < c->info.calls.size() && tried.size() < 512; ++k) {
      const uintptr_t t = c->info.calls[k].target;
      if (!t || t - base >= size || t == c->info.entry) continue;
      if (std::find(tried.begin(), tried.end(), t) != tried.end()) continue;
      tried.push_back(t);
      Routine* r = RoutineAt(t, w_.mode, map_, true);
      if (r && r != found && Confirms(r, it.addr, callAddr, target)) return r;
    }
  }
  return nullptr;
}

void Tracer::RejectRoutine(Routine* r) {
  if (!rejected_.insert(r).second) return;
  for (Item& it : items_) {
    for (int dir = 0; dir < 2; ++dir) {
      auto& v = it.list[dir].links;
      v.erase(std::remove_if(v.begin(), v.end(), [&](const Link& l) { return l.routine == r; }), v.end());
    }
  }
}

void Tracer::DeepChecks() {
  const int n = int(items_.size());
  for (int i = first_; i < n && !Cancelled(); ++i) {
    Item& it = items_[size_t(i)];
    if (it.removed) continue;
    failAddr_ = it.addr;
    if ((i & 15) == 0) Progress(25 + int(int64_t(i) * 625 / n));
    Routine* real = nullptr;
    for (const Link& l : it.list[1].links)
      if (l.routine && l.routine->realProc) {
        real = l.routine;
        break;
      }
    bool decode = true;
    if (real) {
      std::vector<Routine*> others;
      for (const Link& l : it.list[1].links)
        if (l.routine && l.routine != real) others.push_back(l.routine);
      for (Routine* o : others) RejectRoutine(o);
      uintptr_t call = 0, target = 0;
      if (Confirms(real, it.addr, &call, &target) && target) {
        LinkByTarget(i, target, call, 0);
        decode = false;
      }
    } else if (it.module >= 0) {
      uintptr_t entry = 0;
      std::string name;
      if (RoutineStartOf(it.addr - 1, it.module, w_.mode, map_, &entry, &name)) {
        Routine* r = RoutineAt(entry, w_.mode, map_, true);
        if (r && r->realProc && AreasHold(r, it.addr - 1)) {
          uintptr_t call = 0, target = 0;
          if (!Confirms(r, it.addr, &call, &target) &&
              !ConfirmThroughTable(it, r, &call, &target)) {
            // A return that the frame-pointer chain itself leads to stays: the chain is
            // firmer evidence than the walk, which misses code that only a handler table
            // of another tool chain reaches.
            if (!it.anchored && !it.linked && !(i == 0 && req_.outermost)) {
              it.removed = true;
              WithdrawLinksTo(i);
            }
            continue;
          }
          if (target) {
            LinkByTarget(i, target, call, 0);
            decode = false;
          }
        }
      }
    }
    if (!decode) continue;
    // Every start position from address - 7 (- 8 in 64-bit code) to address - 2 whose
    // instruction ends at the address and is a call.
    if (it.addr <= 7) continue;
    uintptr_t runBase = 0;
    {
      auto rec = std::upper_bound(map_->begin(), map_->end(), it.addr - 1,
                                  [](uintptr_t a, const TDATryReadRec& r) { return a < r.start; });
      if (rec == map_->begin()) continue;
      --rec;
      if (!rec->readable || it.addr - 1 >= rec->end) continue;
      runBase = rec->start;
    }
    const unsigned back = w_.mode == TCodeMode::x64 ? 8 : 7;
    for (unsigned k = back; k >= 2; --k) {
      if (it.addr < k || it.addr - k < runBase) continue;
      TInstruction ins;
      uint8_t code[16];
      size_t avail = 0;
      while (avail < sizeof code && mem_->Read(it.addr - k + avail, &code[avail], 1)) ++avail;
      DecodeInstructionBytes(code, avail, it.addr - k, ins, map_, false, nullptr, w_.mode);
      if (ins.valid && ins.next == it.addr && ins.isCall) LinkByTarget(i, ins.target, ins.address, 0);
    }
  }
}

int64_t Tracer::ScoreItem(int i, int dir, int end, bool strict, int depth) {
  Item& it = items_[size_t(i)];
  if (it.scored[dir]) return it.score[dir];
  int64_t best = kBit60;
  int chosen = -1;
  auto& links = it.list[dir].links;
  for (size_t k = 0; k < links.size(); ++k) {
    if (Cancelled()) break;
    Link& l = links[k];
    const int j = l.item;
    const bool inSpan = dir == 0 ? (j > i && j <= end) : (j < i && j >= end);
    if (!inSpan) continue;
    if (l.score == 0) {
      int64_t s;
      if (j == end) {
        s = l.routine ? 7 * kBit60 : 5 * kBit60;
      } else if (depth >= kMaxScoreDepth) {
        s = kBit60;
      } else {
        s = ScoreItem(j, dir, end, strict && l.routine, depth + 1);
        if (!l.routine) s &= ~kBit61;
      }
      int w = 0;
      if (l.routine) {
        w += 14;
        if (strict || (s & kBit61)) w += 14;
        if (l.routine->realProc) w += 14;
      }
      const Item& other = items_[size_t(j)];
      if (it.module >= 0 && other.module >= 0 && (*g_modules)[size_t(it.module)].HasDebugInfo()) {
        w += 3;
        if (HasLine(it.module, it.addr - 1)) {
          w += 3;
          if (HasLine(other.module, other.addr - 1)) w += 3;
        }
      }
      l.score = AddLinkScore(s, w);
    }
    if (l.score > best) {
      best = l.score;
      chosen = int(k);
    }
  }
  it.list[dir].chosen = chosen;
  it.scored[dir] = true;
  it.score[dir] = best;
  return best;
}

void Tracer::Realize(int a, int b) {
  if (b - a < 2) {
    // Nothing lies between: the older end still picks its link toward the newer one, so
    // that it is reported by its own call instruction.
    if (a >= 0 && b - a == 1) ScoreItem(a, 0, b, true, 0);
    return;
  }
  const int64_t sa = a >= 0 ? ScoreItem(a, 0, b, true, 0) : 0;
  const int64_t sb = (sa & kBit62) ? 0 : ScoreItem(b, 1, a, true, 0);
  for (int i = a + 1; i < b; ++i) items_[size_t(i)].removed = true;
  int cur = sa > sb ? a : b;
  const int dir = sa > sb ? 0 : 1;
  const int other = sa > sb ? b : a;
  for (int guard = 0; guard < int(items_.size()) && cur >= 0; ++guard) {
    const LinkList& ll = items_[size_t(cur)].list[dir];
    if (ll.chosen < 0) break;
    const int next = ll.links[size_t(ll.chosen)].item;
    if (next == other || next < 0) break;
    items_[size_t(next)].removed = false;
    cur = next;
  }
  for (int i = a + 1; i < b; ++i)
    if (items_[size_t(i)].anchored) items_[size_t(i)].removed = false;
}

void Tracer::Chains() {
  const int n = int(items_.size());
  if (n == 0) return;
  int p = n - 1;
  for (int l = n - 2; l >= 0 && !Cancelled(); --l) {
    if (!items_[size_t(l)].linked || items_[size_t(l)].removed) continue;
    failAddr_ = items_[size_t(l)].addr;
    Realize(l, p);
    p = l;
    Progress(650 + int(int64_t(n - 1 - l) * 350 / n));
  }
  if (!Cancelled()) Realize(-1, p);
}

void Tracer::Name() {
  bool first = true;
  for (int i = int(items_.size()) - 1; i >= 0 && !Cancelled(); --i) {
    Item& it = items_[size_t(i)];
    if (it.removed) continue;
    failAddr_ = it.addr;
    const Link* use = nullptr;
    Routine* named = nullptr;
    for (const Link& l : it.list[1].links) {
      if (l.caller && l.routine && l.routine->realProc) {
        use = &l;
        named = l.routine;
        break;
      }
    }
    if (!use)
      for (const Link& l : it.list[1].links)
        if (l.caller) {
          use = &l;
          break;
        }
    if (!use && it.list[0].chosen >= 0) {
      const Link& l = it.list[0].links[size_t(it.list[0].chosen)];
      if (l.caller) use = &l;
    }
    it.reported = use ? use->caller : it.original;
    const int module = ModuleIndexOf(it.reported, map_);
    it.moduleName = module >= 0 ? (*g_modules)[size_t(module)].fileName : "???";
    int32_t line = 0;
    if (module >= 0 && (*g_modules)[size_t(module)].HasDebugInfo()) {
      const ModuleEntry& m = (*g_modules)[size_t(module)];
      TMfSegment seg = FindSegment(m.map.get(), true, it.reported);
      TMfPublic pub = FindMapItem(m.map.get(), it.reported);
      it.unitName = seg.name;
      if (pub.valid) {
        it.procName = pub.name;
        it.procStart = pub.address;
      }
      line = FindLineOfAddress(m.map.get(), it.reported, nullptr);
      if (line < 0) line = 0;
    }
    if (named && it.procName.empty() && !named->name.empty()) {
      it.procName = named->name;
      it.procStart = named->info.entry;
    }
    if (it.procName.empty() && module >= 0) {
      // No debug information: the routine's export name, where it has one.
      uintptr_t entry = 0;
      std::string name;
      if (NearestExport((*g_modules)[size_t(module)], it.reported, &entry, &name) && !name.empty()) {
        it.procName = name;
        it.procStart = entry;
      }
    }
    it.line = 0;
    it.relLine = line;
    if (req_.relLines && it.procStart && line > 0 && module >= 0) {
      const int32_t firstLine =
          FindLineOfAddress((*g_modules)[size_t(module)].map.get(), it.procStart, nullptr);
      // A line before the procedure's first one belongs to code inlined from elsewhere.
      if (firstLine > 0 && line >= firstLine) {
        it.line = line;
        it.relLine = line - firstLine;
      }
    }
    if (first) {
      if (req_.newestAddr) *req_.newestAddr = it.reported;
      first = false;
    }
    if (req_.fullMaps && module >= 0 && (*g_modules)[size_t(module)].HasDebugInfo()) {
      const std::string& id = (*g_modules)[size_t(module)].map->fullMapId();
      if (!id.empty()) {
        const std::string entry = it.moduleName + "|" + id;
        bool have = false;
        for (const std::string& s : *req_.fullMaps) have = have || EqualTextNoCase(s, entry);
        if (!have) req_.fullMaps->push_back(entry);
      }
    }
  }
}

std::string Tracer::Text() {
  std::vector<TTextItem> text;
  text.reserve(items_.size());
  for (const Item& it : items_) {
    TTextItem t;
    t.addr = it.reported;
    t.procStart = it.procStart;
    t.moduleName = it.moduleName;
    t.unitName = it.unitName;
    t.procName = it.procName;
    t.line = it.line;
    t.relLine = it.relLine;
    t.anchored = it.anchored;
    t.removed = it.removed;
    text.push_back(std::move(t));
  }
  TTextRequest r;
  r.hideUnnamed = req_.hideUnnamed;
  r.relAddrs = req_.relAddrs;
  r.relLines = req_.relLines;
  r.outermost = req_.outermost;
  r.cancel = req_.cancel;
  r.result = req_.result;
  r.crcFirst = req_.crcFirst;
  r.crcChain = req_.crcChain;
  r.hasLineNumbers = req_.hasLineNumbers;
  r.procStart = req_.procStart;
  r.procAddr = req_.procAddr;
  return StackTraceText(text, r);
}

std::string Tracer::Run(uintptr_t callerReturn) {
  if (req_.result) req_.result->clear();
  for (uintptr_t* p : {req_.newestAddr, req_.procStart, req_.procAddr})
    if (p) *p = 0;
  top_ = req_.stackTop ? req_.stackTop : OwnStackTop();
  bottom_ = req_.stackBottom ? req_.stackBottom : CurrentStackPosition();
  startValid_ = req_.startValid;
  start_ = req_.startAddr;
  if (!startValid_ && !start_) {
    start_ = callerReturn;
    startIsReturn_ = true;
  }
  // Slots are aligned to their width.
  bottom_ = (bottom_ + w_.slot - 1) & ~uintptr_t(w_.slot - 1);
  top_ &= ~uintptr_t(w_.slot - 1);
  if (top_ <= bottom_ || Cancelled()) return std::string();
  if (g_shared.owner == GetCurrentThreadId()) {
    if (!g_shared.made) BuildMemoryMap(g_shared.map);
    g_shared.made = true;
    map_ = &g_shared.map;
  } else {
    BuildMemoryMap(ownMap_);
  }
  mem_.reset(new PageCache(map_, map_ == &g_shared.map ? &g_shared.pages : nullptr));
  for (uintptr_t p = bottom_ & ~uintptr_t(4095); p < top_; p += 4096) {
    if (!IsReadableAddress(*map_, p < bottom_ ? bottom_ : p)) {
      FreeMemoryMap(ownMap_);
      return std::string();
    }
  }
  // The stack the trace scans, in one read.
  mem_->PreloadStack(bottom_, top_);
  std::string text;
  const char* phase = "CollectPossibleStackItems";
  try {
    Collect();
    Progress(25);
    phase = "RemoveRecursiveStackAreas";
    if (!Cancelled()) RemoveRecursive(true);
    phase = "InDeepChecks";
    if (!Cancelled()) DeepChecks();
    Progress(650);
    phase = "RealizeOptimalLinkChains";
    if (!req_.skipChain && !Cancelled()) Chains();
    Progress(1000);
    phase = "RemoveRecursiveStackAreas";
    if (!Cancelled()) RemoveRecursive(false);
    phase = nullptr;
    if (!Cancelled()) Name();
    if (!Cancelled()) text = Text();
  } catch (...) {
    if (phase) {
      text = std::string(">> internal error in ") + phase;
      if (failAddr_) text += ":\r\n" + FormatStackItem(failAddr_, req_.relAddrs, req_.relLines);
      if (startValid_ && req_.startAddr)
        text += "\r\n>> original exception location: \r\n" +
                FormatStackItem(req_.startAddr, req_.relAddrs, req_.relLines);
    }
  }
  mem_.reset();
  FreeMemoryMap(ownMap_);
  items_.clear();
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------

int64_t AddLinkScore(int64_t score, int w) {
  const int64_t flags = score & kFlagBits;
  int64_t sum = (score & ~kFlagBits) + (int64_t(1) << w);
  if (sum >= kBit60) sum = kBit60 - 1;
  return flags | sum;
}

bool IsAfterCall(uintptr_t address, TCodeMode mode, const TDATryRead* map) {
  if (address < 8) return false;
  uint8_t b[8];
  if (!SafeReadMemory(address - 8, b, 8, map)) return false;
  return AfterCallBytes(b, mode);
}

std::string __attribute__((noinline)) TraceThreadStack(const TTraceRequest& request) {
  const uintptr_t callerReturn = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  TraceLock lock;
  Tracer t(request);
  return t.Run(callerReturn);
}

void BeginTraceMapShare() {
  ZLockGuard lock(g_lock);
  const DWORD self = GetCurrentThreadId();
  if (g_shared.owner && g_shared.owner != self) return;
  g_shared.owner = self;
  ++g_shared.holders;
}

void EndTraceMapShare() {
  ZLockGuard lock(g_lock);
  if (g_shared.owner != GetCurrentThreadId() || --g_shared.holders > 0) return;
  g_shared.owner = 0;
  g_shared.holders = 0;
  g_shared.made = false;
  FreeMemoryMap(g_shared.map);
  SharedPages().swap(g_shared.pages);
}

int TraceStackQuick(uintptr_t framePointer, uintptr_t stackTop, uintptr_t stackBottom,
                    TDAPreStackItem& list, bool stopAtValue, uintptr_t stopValue, TTraceWidth width) {
  list.clear();
  list.reserve(64);
  list.push_back(TPreStackItem{0, 0});
  uintptr_t top = stackTop ? stackTop : OwnStackTop();
  uintptr_t bottom = stackBottom ? stackBottom : CurrentStackPosition();
  bottom = (bottom + width.slot - 1) & ~uintptr_t(width.slot - 1);
  top &= ~uintptr_t(width.slot - 1);
  if (top <= bottom) return 0;
  // On the thread that holds a TraceMapShare the code pages are shared with its other
  // traces (only that thread sets or uses them).
  const bool share = *static_cast<volatile DWORD*>(&g_shared.owner) == GetCurrentThreadId();
  PageCache mem(nullptr, share ? &g_shared.pages : nullptr);
  mem.PreloadStack(bottom, top);
  const std::vector<uintptr_t> chain = FrameChain(framePointer, bottom, top, width, mem);
  for (uintptr_t slot = top - width.slot; slot >= bottom && slot < top; slot -= width.slot) {
    uintptr_t v = 0;
    if (!mem.Slot(slot, width.slot, &v)) break;
    if (stopAtValue && v == stopValue) break;
    if (v > 7 && mem.AfterCall(v, width.mode)) {
      const bool linked = std::binary_search(chain.begin(), chain.end(), slot);
      if (list.size() == list.capacity()) list.reserve(list.capacity() * 2);
      list.push_back(TPreStackItem{uint8_t(linked ? 1 : 0), v});
      if (linked && slot >= bottom + width.slot) slot -= width.slot;
    }
    if (slot < bottom + width.slot) break;
  }
  return int(list.size()) - 1;
}

namespace {

bool ExecutableProtection(DWORD protect) {
  if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
  return (protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// The regions of the address space one quick creator trace has asked about: a few queries
// cover the code of every module on a stack. Only what the system maps as executable is read,
// straight and without the guarded reader (a loaded image's code stays until its last
// FreeLibrary); anything else does not count as code.
class CodeRegions {
 public:
  bool AfterCall(uintptr_t address) {
    if (address < 0x10000 || !Executable(address - 8) || !Executable(address - 1)) return false;
    uint8_t b[8];
    std::memcpy(b, reinterpret_cast<const void*>(address - 8), sizeof b);
    return AfterCallBytes(b, kNativeCodeMode);
  }

 private:
  struct Region {
    uintptr_t start, end;
    bool code;
  };
  static constexpr int kRegions = 16;
  bool Executable(uintptr_t address) {
    for (int i = 0; i < count_; ++i)
      if (address - regions_[i].start < regions_[i].end - regions_[i].start) return regions_[i].code;
    Region r = {address & ~uintptr_t(0xFFF), (address & ~uintptr_t(0xFFF)) + 0x1000, false};
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(address), &mbi, sizeof mbi) == sizeof mbi && mbi.RegionSize) {
      r.start = reinterpret_cast<uintptr_t>(mbi.BaseAddress);
      r.end = r.start + mbi.RegionSize;
      r.code = mbi.State == MEM_COMMIT && ExecutableProtection(mbi.Protect);
    }
    regions_[next_] = r;
    next_ = (next_ + 1) % kRegions;
    if (count_ < kRegions) ++count_;
    return r.code;
  }
  Region regions_[kRegions] = {};
  int count_ = 0, next_ = 0;
};

uintptr_t ReadOwnSlot(uintptr_t slot) {
  uintptr_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(slot), sizeof v);
  return v;
}

}  // namespace

int __attribute__((noinline)) TraceCreatorQuick(uintptr_t framePointer, uintptr_t creatorReturn,
                                                TPreStackItem* list, int capacity) {
  if (!list || capacity < 2) return 0;
  constexpr uintptr_t w = sizeof(void*);
  // The stack's top, from the thread's information block.
  uintptr_t stackBase;
#if defined(_WIN64)
  __asm__("movq %%gs:0x08, %0" : "=r"(stackBase));
#else
  __asm__("movl %%fs:0x04, %0" : "=r"(stackBase));
#endif
  const uintptr_t top = stackBase & ~(w - 1);
  const uintptr_t bottom = (CurrentStackPosition() + w - 1) & ~(w - 1);
  if (top <= bottom) return 0;
  const uintptr_t end = (top - bottom) / w > kCreatorScanSlots ? bottom + kCreatorScanSlots * w : top;
  CodeRegions code;

  // The frame-pointer chain, followed as the scan goes up: the return slot above each frame.
  uintptr_t frame = framePointer;
  auto nextLinkedSlot = [&]() -> uintptr_t {
    while (frame && frame >= bottom && frame + 2 * w <= top) {
      const uintptr_t saved = ReadOwnSlot(frame);
      if (!(saved > frame && saved < top)) break;
      // In 64-bit code the frame register need not point at the saved one: followed only
      // while the slot above it holds a return address.
      if (kNativeCodeMode == TCodeMode::x64 && !code.AfterCall(ReadOwnSlot(frame + w))) break;
      const uintptr_t slot = frame + w;
      frame = saved;
      if (slot > bottom) return slot;
    }
    frame = 0;
    return 0;
  };
  uintptr_t linkedSlot = nextLinkedSlot();

  // Newest first while scanning; list[1 + i].
  const int room = capacity - 1;
  int n = 0;
  uintptr_t lastSlot = 0;
  // The list itself may lie on this stack: its slots are not read.
  const uintptr_t listStart = reinterpret_cast<uintptr_t>(list);
  const uintptr_t listBytes = size_t(capacity) * sizeof(TPreStackItem);
  for (uintptr_t slot = bottom; slot < end; slot += w) {
    if (slot + w > listStart && slot - listStart < listBytes) continue;
    const uintptr_t v = ReadOwnSlot(slot);
    if (v - bottom < top - bottom || !code.AfterCall(v)) continue;
    while (linkedSlot && linkedSlot < slot) linkedSlot = nextLinkedSlot();
    const bool linked = linkedSlot == slot;
    // The slot under a linked return holds the saved frame pointer: no candidate of its own.
    if (linked && n > 0 && lastSlot == slot - w) --n;
    if (n == room) break;
    list[1 + n].linked = linked ? 1 : 0;
    list[1 + n].addr = v;
    lastSlot = slot;
    ++n;
  }
  // What lies below the creator's call is the creation's own (copies of the return address
  // among it included, so the oldest one is the call's).
  int first = 0;
  for (int i = n - 1; i >= 0; --i) {
    if (list[1 + i].addr == creatorReturn) {
      first = i;
      break;
    }
  }
  // Oldest first, as the tracer reads a candidate list.
  const int count = n - first;
  for (int i = 0; i < count / 2; ++i) std::swap(list[1 + first + i], list[n - i]);
  if (first) std::memmove(&list[1], &list[1 + first], size_t(count) * sizeof(TPreStackItem));
  return count;
}

std::string FormatStackItem(uintptr_t address, bool relAddrs, bool relLines) {
  std::string moduleName, unitName, procName;
  int32_t line = 0;
  uintptr_t procAddr = 0;
  bool found = false;
  if (address) {
    try {
      found = GetAddressInfo(address, &moduleName, &unitName, &line, &procAddr, &procName);
    } catch (...) {
      found = false;
    }
  }
  std::string s = AddrText(address);
  if (!found) return s + (relAddrs ? " +0" : "") + " ???";
  if (relAddrs) s += " +" + HexLower(procAddr && procAddr <= address ? address - procAddr : 0, 1);
  s += " " + FileNameOnly(moduleName) + " " + unitName + " ";
  if (line > 0) s += IntToText(line) + " ";
  if (relLines) {
    int32_t first = 0;
    uintptr_t lineAddr = 0, next = 0;
    if (procAddr) FindLineCached(procAddr, &first, &lineAddr, &next);
    s += (first > 0 && line - first >= 0) ? "+" + IntToText(line - first) + " " : "+0 ";
  }
  return s + procName;
}

std::string StackTraceText(const std::vector<TTextItem>& items, const TTextRequest& r) {
  if (r.result) r.result->clear();
  // An item has a line number when it holds one (its relative line may then be 0: a call on
  // the procedure's first line), or when no relative line was made and the relative line
  // holds the plain one. Both the hiding and the fingerprints' line flag ask this.
  auto hasLine = [](const TTextItem& it) { return it.line > 0 || it.relLine > 0; };
  auto shown = [&](int i) {
    const TTextItem& it = items[size_t(i)];
    if (it.removed) return false;
    if (it.anchored || (i == 0 && r.outermost)) return true;
    return !it.procName.empty() && (hasLine(it) || !r.hideUnnamed);
  };
  auto relAddrOf = [](const TTextItem& it) -> uintptr_t {
    return it.procStart && it.procStart <= it.addr ? it.addr - it.procStart : 0;
  };
  // First pass: column widths and the procedure out-pointers.
  uintptr_t maxRel = 0;
  size_t wModule = 1, wUnit = 1, wLine = 1, wRel = 1;
  int lines = 0;
  bool procSet = false;
  int firstWithStart = -1;
  for (int i = int(items.size()) - 1; i >= 0; --i) {
    if (!shown(i)) continue;
    const TTextItem& it = items[size_t(i)];
    ++lines;
    maxRel = std::max(maxRel, relAddrOf(it));
    wModule = std::max(wModule, it.moduleName.size() + 1);
    wUnit = std::max(wUnit, it.unitName.size() + 1);
    if (it.line) wLine = std::max(wLine, IntToText(it.line).size() + 1);
    if (it.relLine || it.line) {
      std::string rl = IntToText(it.relLine);
      if (r.relLines && it.line) rl = "+" + rl;
      wRel = std::max(wRel, rl.size() + 1);
    }
    if (it.procStart && firstWithStart < 0) firstWithStart = i;
    if (!procSet && it.procStart && it.line) {
      if (r.procStart) *r.procStart = it.procStart;
      if (r.procAddr) *r.procAddr = it.addr;
      procSet = true;
    }
  }
  if (!procSet && firstWithStart >= 0) {
    if (r.procStart) *r.procStart = items[size_t(firstWithStart)].procStart;
    if (r.procAddr) *r.procAddr = items[size_t(firstWithStart)].addr;
  }
  const size_t wRelAddr = r.relAddrs ? HexLower(maxRel, 1).size() + 2 : 0;
  // Second pass: the lines.
  std::string text;
  if (r.result) r.result->reserve(size_t(lines));
  const bool crcs = r.crcFirst && r.crcChain && r.hasLineNumbers;
  bool firstLine = true;
  bool haveLast = false;
  uintptr_t last = 0;
  for (int i = int(items.size()) - 1; i >= 0; --i) {
    if (r.cancel && *r.cancel) break;
    if (!shown(i)) continue;
    const TTextItem& it = items[size_t(i)];
    if (haveLast && it.addr == last && !text.empty()) continue;
    haveLast = true;
    last = it.addr;
    const uintptr_t rel = relAddrOf(it);
    std::string line = AddrText(it.addr) + " ";
    if (wRelAddr) line += "+" + HexLower(rel, int(wRelAddr - 2)) + " ";
    std::string col = it.moduleName;
    col.resize(wModule, ' ');
    line += col;
    col = it.unitName;
    col.resize(wUnit, ' ');
    line += col;
    {
      std::string n = it.line ? IntToText(it.line) : std::string();
      line += std::string(wLine - 1 - n.size(), ' ') + n + " ";
      n.clear();
      if (it.relLine || it.line) {
        n = IntToText(it.relLine);
        if (r.relLines && it.line) n = "+" + n;
      }
      line += std::string(wRel - 1 - n.size(), ' ') + n + " ";
    }
    line += it.procName;
    text += "\r\n" + line;
    if (r.result) {
      TStackItem s;
      s.Addr = it.addr;
      s.RelAddr = rel;
      s.ModuleName = it.moduleName;
      s.UnitName = it.unitName;
      s.Line = it.line;
      s.RelLine = it.relLine;
      s.ProcName = it.procName;
      r.result->push_back(std::move(s));
    }
    if (crcs) {
      uint32_t v;
      if (!rel || it.moduleName.empty() || it.procName.empty()) {
        v = uint32_t(it.addr);
      } else {
        v = uint32_t(rel);
        std::string m = LowerCaseLatin1(it.moduleName);
        v = UpdateCrc32(v, m.data(), m.size());
        if (!it.unitName.empty()) {
          std::string u = LowerCaseLatin1(it.unitName);
          v = UpdateCrc32(v, u.data(), u.size());
        }
        std::string p = LowerCaseLatin1(it.procName);
        v = UpdateCrc32(v, p.data(), p.size());
      }
      if (firstLine) {
        *r.crcFirst = v;
        *r.crcChain = v;
        *r.hasLineNumbers = hasLine(it);
      } else {
        *r.crcChain = UpdateCrc32(*r.crcChain, &v, 4);
        if (hasLine(it)) *r.hasLineNumbers = true;
      }
    }
    firstLine = false;
  }
  if (text.size() >= 2) text.erase(0, 2);
  return text;
}

void StackTraceStartup() {
  ZLockGuard lock(g_lock);
  ++g_useCount;
}

void StackTraceShutdown() {
  ZLockGuard lock(g_lock);
  if (g_useCount > 0 && --g_useCount == 0) FreeTables();
}

TRuntimeRoutines TraceRuntimeRoutines(uintptr_t address) {
  TraceLock lock;
  TDATryRead map;
  BuildMemoryMap(map);
  const int module = ModuleIndexOf(address, &map);
  FreeMemoryMap(map);
  return module >= 0 ? (*g_modules)[size_t(module)].runtime : ProcessRoutines();
}

}  // namespace zel
