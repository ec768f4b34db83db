#include "zelFuncWalk.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "zelByteOrder.h"
#include "zelPeImage.h"
#include "zelStrings.h"
#include "zelThreadSlot.h"

namespace zel {

// =======================================================================================
// Image headers

namespace {

// A loaded image through the guarded reader. The headers lie in the first page: one guarded
// read, the rest served from the copy.
class GuardedImageSource : public PeSource {
 public:
  GuardedImageSource(uintptr_t base, const TDATryRead* map) : base_(base), map_(map) {
    if (!SafeReadMemory(base, page_, have_, map)) have_ = 0;
  }
  bool Read(size_t offset, void* out, size_t count) const override {
    if (offset < have_ && count <= have_ - offset) {
      std::memcpy(out, page_ + offset, count);
      return true;
    }
    return SafeReadMemory(base_ + offset, out, count, map_);
  }

 private:
  uintptr_t base_;
  const TDATryRead* map_;
  uint8_t page_[0x1000];
  size_t have_ = sizeof page_;
};

constexpr size_t kMaxImageSections = 96;

}  // namespace

TImageInfo ReadImageInfo(uintptr_t base, const TDATryRead* map) {
  TImageInfo info;
  if (!base) return info;
  PeHeaders h;
  if (!ReadPeHeaders(GuardedImageSource(base, map), h, true)) return info;
  info.pe32plus = h.pe32plus;
  info.imageBase = static_cast<uintptr_t>(h.imageBase);
  info.baseOfData = h.baseOfData;
  info.sizeOfCode = h.sizeOfCode;
  info.sizeOfInitializedData = h.sizeOfInitializedData;
  info.sizeOfUninitializedData = h.sizeOfUninitializedData;
  info.baseOfCode = h.baseOfCode;
  info.sizeOfImage = h.sizeOfImage;
  for (uint32_t i = 0; i < h.dirCount; ++i) {
    info.dirRva[i] = h.dirs[i].VirtualAddress;
    info.dirSize[i] = h.dirs[i].Size;
  }
  for (size_t i = 0; i < std::min(h.sections.size(), kMaxImageSections); ++i) {
    const IMAGE_SECTION_HEADER& s = h.sections[i];
    TImageSection sec{};
    std::memcpy(sec.name, s.Name, 8);
    sec.virtualAddress = s.VirtualAddress;
    sec.virtualSize = s.Misc.VirtualSize;
    sec.characteristics = s.Characteristics;
    info.sections.push_back(sec);
  }
  info.base = base;
  info.ok = true;
  return info;
}

uintptr_t AllocationBaseOf(uintptr_t address) {
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<void*>(address), &mbi, sizeof mbi) != sizeof mbi ||
      mbi.State == MEM_FREE)
    return 0;
  return reinterpret_cast<uintptr_t>(mbi.AllocationBase);
}

bool IsExportedAddress(uintptr_t address, const TDATryRead* map) {
  const uintptr_t base = AllocationBaseOf(address);
  const TImageInfo img = ReadImageInfo(base, map);
  if (!img.ok || !img.dirRva[0] || address - base >= img.sizeOfImage) return false;
  // The export address table of the last module asked about, sorted, kept per thread.
  struct ExportCache {
    uintptr_t base = 0;
    uint32_t sizeOfImage = 0, dirRva = 0;
    std::vector<uint32_t> rvas;
  };
  static TThreadSlot<ExportCache> cacheSlot;
  ExportCache local;
  ExportCache* kept = cacheSlot.Get();
  ExportCache& cache = kept ? *kept : local;
  if (cache.base != base || cache.sizeOfImage != img.sizeOfImage || cache.dirRva != img.dirRva[0]) {
    cache.base = 0;
    cache.rvas.clear();
    uint8_t dir[40];
    if (!SafeReadMemory(base + img.dirRva[0], dir, sizeof dir, map)) return false;
    const uint32_t count = std::min<uint32_t>(GetLE32(dir + 20), 0x10000);
    const uint32_t functions = GetLE32(dir + 28);
    if (!count || functions >= img.sizeOfImage) return false;
    std::vector<uint32_t> rvas(count);
    if (!SafeReadMemory(base + functions, rvas.data(), count * 4, map)) return false;
    std::sort(rvas.begin(), rvas.end());
    cache.rvas.swap(rvas);
    cache.base = base;
    cache.sizeOfImage = img.sizeOfImage;
    cache.dirRva = img.dirRva[0];
  }
  return std::binary_search(cache.rvas.begin(), cache.rvas.end(),
                            static_cast<uint32_t>(address - base));
}

// =======================================================================================
// Unwind tables

namespace {

// Encoded pointers of the DWARF exception tables.
struct EhReader {
  const uint8_t* data;
  size_t size;
  uintptr_t address;  // of data[0]
  size_t pos = 0;
  bool ok = true;
  bool Has(size_t n) {
    if (pos + n > size) ok = false;
    return ok;
  }
  uint64_t Fixed(size_t n) {
    uint64_t v = 0;
    if (!Has(n)) return 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
    pos += n;
    return v;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Fixed(1)); }
  uint64_t Uleb() {
    uint64_t v = 0;
    for (int shift = 0; ok; shift += 7) {
      const uint8_t b = Byte();
      if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return v;
  }
  int64_t Sleb() {
    int64_t v = 0;
    int shift = 0;
    uint8_t b = 0;
    do {
      b = Byte();
      if (shift < 64) v |= static_cast<int64_t>(b & 0x7F) << shift;
      shift += 7;
    } while (ok && (b & 0x80));
    if (shift < 64 && (b & 0x40)) v |= -(static_cast<int64_t>(1) << shift);
    return v;
  }
  // applyBase false: the value alone (the range length of a record).
  uintptr_t Encoded(uint8_t enc, size_t ptrSize, bool applyBase = true) {
    if (enc == 0xFF) return 0;
    const uintptr_t field = address + pos;
    uint64_t v = 0;
    switch (enc & 0x0F) {
      case 0x00: v = Fixed(ptrSize); break;
      case 0x01: v = Uleb(); break;
      case 0x02: v = Fixed(2); break;
      case 0x03: v = Fixed(4); break;
      case 0x04: v = Fixed(8); break;
      case 0x09: v = static_cast<uint64_t>(Sleb()); break;
      case 0x0A: v = static_cast<uint64_t>(static_cast<int16_t>(Fixed(2))); break;
      case 0x0B: v = static_cast<uint64_t>(static_cast<int32_t>(Fixed(4))); break;
      case 0x0C: v = Fixed(8); break;
      default: ok = false; return 0;
    }
    if (applyBase && (enc & 0x70) == 0x10) v += field;
    if (ptrSize == 4) v &= 0xFFFFFFFFu;
    return static_cast<uintptr_t>(v);
  }
};

struct UnwindTable {
  uintptr_t base = 0;
  uint32_t sizeOfImage = 0;
  TCodeMode mode = kNativeCodeMode;
  std::vector<TUnwindRange> ranges;  // sorted by begin
};

void ParseEhFrame(const std::vector<uint8_t>& bytes, uintptr_t address,
                  std::vector<TUnwindRange>& out) {
  struct Cie {
    uint8_t fdeEnc = 0, lsdaEnc = 0xFF;
    bool z = false;
  };
  std::vector<std::pair<size_t, Cie>> cies;
  EhReader r{bytes.data(), bytes.size(), address};
  while (r.ok && r.pos + 8 <= bytes.size()) {
    const size_t at = r.pos;
    const uint32_t len = static_cast<uint32_t>(r.Fixed(4));
    if (len == 0 || len == 0xFFFFFFFFu) break;
    const size_t start = r.pos, end = start + len;
    if (end > bytes.size()) break;
    const uint32_t id = static_cast<uint32_t>(r.Fixed(4));
    if (id == 0) {
      Cie c;
      const uint8_t version = r.Byte();
      std::string aug;
      while (r.ok && r.pos < end) {
        const char ch = static_cast<char>(r.Byte());
        if (!ch) break;
        aug += ch;
      }
      if (aug.find("eh") != std::string::npos) r.Fixed(4);
      r.Uleb();
      r.Sleb();
      if (version == 1) r.Byte(); else r.Uleb();
      if (!aug.empty() && aug[0] == 'z') {
        c.z = true;
        r.Uleb();
        for (size_t i = 1; i < aug.size() && r.ok; ++i) {
          if (aug[i] == 'R') c.fdeEnc = r.Byte();
          else if (aug[i] == 'L') c.lsdaEnc = r.Byte();
          else if (aug[i] == 'P') r.Encoded(r.Byte(), 4);
        }
      }
      cies.push_back({at, c});
    } else if (id <= start) {
      const size_t ciePos = start - id;
      const Cie* c = nullptr;
      for (const auto& e : cies)
        if (e.first == ciePos) c = &e.second;
      if (c) {
        TUnwindRange u;
        u.begin = r.Encoded(c->fdeEnc, 4);
        u.end = u.begin + r.Encoded(c->fdeEnc & 0x0F, 4, false);
        if (c->z) {
          const uint64_t augLen = r.Uleb();
          if (augLen && c->lsdaEnc != 0xFF) u.lsda = r.Encoded(c->lsdaEnc, 4);
        }
        if (r.ok && u.end > u.begin) out.push_back(u);
      }
    }
    r.pos = end;
  }
}

void ParsePdata(uintptr_t base, const TImageInfo& img, const TDATryRead* map,
                std::vector<TUnwindRange>& out) {
  const uint32_t rva = img.dirRva[3], size = img.dirSize[3];
  if (!rva || !size || rva + size > img.sizeOfImage) return;
  std::vector<uint32_t> rf(size / 4);
  if (!SafeReadMemory(base + rva, rf.data(), rf.size() * 4, map)) return;
  TCodeReader unwindInfo(map, TCodeMode::x64);  // the records lie together: page windows
  for (size_t i = 0; i + 2 < rf.size(); i += 3) {
    TUnwindRange u;
    u.begin = base + rf[i];
    u.end = base + rf[i + 1];
    // UNWIND_INFO: version and flags, prolog size, code count, frame register, the codes
    // (rounded up to an even count), then with a handler its address and its data, which
    // for the C++ run time is the language-specific data itself.
    uint8_t head[4];
    const uintptr_t info = base + (rf[i + 2] & ~1u);
    if (unwindInfo.ReadData(info, head, 4) && (head[0] >> 3) & 3)
      u.lsda = info + 4 + ((head[2] + 1u) & ~1u) * 2 + 4;
    if (u.end > u.begin) out.push_back(u);
  }
}

const UnwindTable* TableFor(uintptr_t address, TCodeMode mode, const TDATryRead* map) {
  // The tables of the modules used last: a stack trace goes back and forth between a few.
  constexpr size_t kTables = 16;
  struct Recent {
    std::vector<UnwindTable> tables;
    size_t next = 0;
  };
  static TThreadSlot<Recent> recentSlot;
  Recent* recent = recentSlot.Get();
  if (!recent) return nullptr;
  std::vector<UnwindTable>& tables = recent->tables;
  size_t& next = recent->next;
  const uintptr_t base = AllocationBaseOf(address);
  const TImageInfo img = ReadImageInfo(base, map);
  if (!img.ok) return nullptr;
  for (UnwindTable& t : tables)
    if (t.base == base && t.sizeOfImage == img.sizeOfImage && t.mode == mode) return &t;
  if (tables.capacity() < kTables) tables.reserve(kTables);  // entries never move
  UnwindTable* slot;
  if (tables.size() < kTables) {
    tables.emplace_back();
    slot = &tables.back();
  } else {
    slot = &tables[next++ % kTables];
  }
  UnwindTable& cache = *slot;
  cache = UnwindTable();
  cache.mode = mode;
  cache.base = base;
  cache.sizeOfImage = img.sizeOfImage;
  if (mode == TCodeMode::x64 && img.pe32plus) {
    ParsePdata(base, img, map, cache.ranges);
  } else {
    for (const TImageSection& s : img.sections) {
      // The name is cut to eight characters, or replaced by "/n" (an offset into a
      // string table that is not loaded): take such sections that parse as call-frame
      // records.
      if (std::strcmp(s.name, ".eh_fram") != 0 && s.name[0] != '/') continue;
      if (s.characteristics & IMAGE_SCN_CNT_CODE) continue;
      std::vector<uint8_t> bytes(s.virtualSize);
      if (s.virtualAddress + s.virtualSize <= img.sizeOfImage &&
          SafeReadMemory(base + s.virtualAddress, bytes.data(), bytes.size(), map))
        ParseEhFrame(bytes, base + s.virtualAddress, cache.ranges);
    }
  }
  std::sort(cache.ranges.begin(), cache.ranges.end(),
            [](const TUnwindRange& a, const TUnwindRange& b) { return a.begin < b.begin; });
  return &cache;
}

}  // namespace

bool FindUnwindRange(uintptr_t address, TCodeMode mode, TUnwindRange& range,
                     const TDATryRead* map) {
  const UnwindTable* t = TableFor(address, mode, map);
  if (!t) return false;
  auto it = std::upper_bound(t->ranges.begin(), t->ranges.end(), address,
                             [](uintptr_t a, const TUnwindRange& r) { return a < r.begin; });
  if (it == t->ranges.begin()) return false;
  --it;
  if (address >= it->end) return false;
  range = *it;
  return true;
}

std::vector<uintptr_t> LandingPads(const TUnwindRange& range, TCodeMode mode,
                                   const TDATryRead* map) {
  std::vector<uintptr_t> pads;
  if (!range.lsda) return pads;
  std::vector<uint8_t> bytes(4096);
  size_t got = bytes.size();
  // The data may end near the end of its section: read less until it fits.
  while (got >= 64 && !SafeReadMemory(range.lsda, bytes.data(), got, map)) got /= 2;
  if (got < 64) return pads;
  bytes.resize(got);
  const size_t ptr = mode == TCodeMode::x64 ? 8 : 4;
  EhReader r{bytes.data(), bytes.size(), range.lsda};
  const uint8_t lpStartEnc = r.Byte();
  const uintptr_t lpStart = lpStartEnc == 0xFF ? range.begin : r.Encoded(lpStartEnc, ptr);
  if (r.Byte() != 0xFF) r.Uleb();
  const uint8_t csEnc = r.Byte();
  const size_t csEnd = r.pos + static_cast<size_t>(r.Uleb());
  while (r.ok && r.pos < csEnd) {
    r.Encoded(csEnc & 0x0F, ptr, false);
    r.Encoded(csEnc & 0x0F, ptr, false);
    const uintptr_t lp = r.Encoded(csEnc & 0x0F, ptr, false);
    r.Uleb();
    if (r.ok && lp && std::find(pads.begin(), pads.end(), lpStart + lp) == pads.end())
      pads.push_back(lpStart + lp);
  }
  return pads;
}

// =======================================================================================
// Walker

namespace {

constexpr size_t kMaxAreas = 20000;
constexpr size_t kMaxInstructions = 1000000;

bool IsReturn(uint16_t op) {
  return op == 0xC2 || op == 0xC3 || op == 0xCA || op == 0xCB || op == 0xCF;
}

bool IsUnconditionalJump(const TInstruction& ins) {
  if (ins.opcode == 0xE9 || ins.opcode == 0xEA || ins.opcode == 0xEB) return true;
  const int r = (ins.modRM >> 3) & 7;
  return ins.opcode == 0xFF && (r == 4 || r == 5);
}

class Walker {
 public:
  Walker(TFunctionInfo& f, const TDATryRead* map, const TRuntimeRoutines& rt, TCodeMode mode)
      : f_(f), map_(map), rt_(rt), mode_(mode), reader_(map, mode), stubReader_(map, mode) {}

  bool Run(uintptr_t entry);

 private:
  enum Routine { kNone, kEntry, kTable, kNoted, kFinally, kHalt };

  void Fail(uintptr_t at) {
    f_.valid = 0;
    f_.errorAddress = at;
    f_.errorCode = kWalkErrorInvalidCode;
    f_.errorText = "Invalid code!";
    failed_ = true;
  }
  void Bounds(uintptr_t entry);
  bool InBounds(uintptr_t t) const { return t >= lo_ && t < hi_; }
  // Outside the function: its unwind range when the module describes it, else the bounds.
  bool LeavesFunction(uintptr_t t) const {
    return funcKnown_ ? t < funcLo_ || t >= funcHi_ : !InBounds(t);
  }
  int AreaStartingAt(uintptr_t t) const {
    for (size_t i = 0; i < f_.areas.size(); ++i)
      if (f_.areas[i].first == t) return static_cast<int>(i);
    return -1;
  }
  int WalkedAreaHolding(uintptr_t t) const {
    for (size_t i = 0; i < f_.areas.size(); ++i) {
      const TCodeArea& a = f_.areas[i];
      if (a.last && a.first <= t && t <= a.last) return static_cast<int>(i);
    }
    return -1;
  }
  bool AreaStartsInside(uintptr_t from, uintptr_t to) const {  // (from, to)
    for (const TCodeArea& a : f_.areas)
      if (a.first > from && a.first < to) return true;
    return false;
  }
  uintptr_t FollowStub(uintptr_t t);
  Routine RoutineOf(uintptr_t t) const;
  void AddCallOut(const TInstruction& ins, uintptr_t target);
  bool AddTarget(uintptr_t t, const TRegisterTrack& regs, uintptr_t caller, uintptr_t failAt);
  void AddDataArea(uintptr_t first, uintptr_t last, bool table);
  bool RegistersAt(const TCodeArea& a, uintptr_t t, TRegisterTrack& regs);
  bool WalkArea(size_t index);
  bool Branch(const TInstruction& ins, const TRegisterTrack& regs, bool& endArea);
  bool RecheckOpenTargets(bool& opened);
  void Finish();

  TFunctionInfo& f_;
  const TDATryRead* map_;
  TRuntimeRoutines rt_;
  TRuntimeRoutines rtResolved_;
  TCodeMode mode_;
  TCodeReader reader_;
  TCodeReader stubReader_;  // targets looked at, apart from the walk's own window
  uintptr_t lo_ = 0, hi_ = 0;
  bool funcKnown_ = false;
  uintptr_t funcLo_ = 0, funcHi_ = 0;
  size_t cur_ = 0;
  size_t instructions_ = 0;
  bool failed_ = false;
  // Pattern state.
  uintptr_t pushedHandler_ = 0;
  int cmpReg_ = -1;
  uint32_t cmpCount_ = 0;
  int tableReg_ = -1;
  uint32_t tableCount_ = 0;
  // The compiler's own jump tables, followed along one path of straight-line code.
  // What a register holds on the way from a switch index to the target (32-bit code):
  // the index times 4, the address of the table entry, or the entry itself.
  enum class TableStep : uint8_t { kNone, kScaled, kEntryAddress, kEntry };
  struct TableRegister {
    TableStep step = TableStep::kNone;
    uintptr_t table = 0;
  };
  struct PathState {
    // 64-bit code: the table address last loaded into each register with a RIP-relative
    // LEA, and the previous instruction.
    uintptr_t ripLea[kTrackedRegisters] = {};
    uintptr_t prevAt = 0, prevNext = 0;
    // Entries of the next table from a compare with an immediate directly followed by an
    // unsigned conditional jump (0: unknown).
    bool cmpPending = false;
    uint32_t cmpImm = 0;
    uint32_t tableEntries = 0;
    TableRegister tableRegs[8];
  };
  PathState path_;
  // The path state at the start of an area that was opened because the registers changed:
  // the same straight-line code goes on there.
  std::vector<std::pair<uintptr_t, PathState>> carried_;
  void NoteCompare(const TInstruction& ins);
  void NoteTableLoad(const TInstruction& ins, const TRegisterTrack& before);
  uintptr_t TrackedImmediate(const TRegisterTrack& regs, int reg);
  bool InFunction(uintptr_t t) const { return funcKnown_ ? t >= funcLo_ && t < funcHi_ : InBounds(t); }

  bool TableTargets(uintptr_t table, uint32_t limit, bool relative, std::vector<uintptr_t>& out);
  bool CompilerJumpTable(const TInstruction& ins, int countReg, uint32_t count,
                         const TRegisterTrack& regs, bool& handled);
};

void Walker::Bounds(uintptr_t entry) {
  const uintptr_t base = AllocationBaseOf(entry);
  const TImageInfo img = ReadImageInfo(base, map_);
  if (img.ok && !img.sections.empty()) {
    const TImageSection& s0 = img.sections[0];
    if (s0.characteristics & IMAGE_SCN_CNT_CODE) {
      lo_ = base + s0.virtualAddress;
      hi_ = lo_ + s0.virtualSize;
    } else {
      lo_ = base + img.baseOfCode;
      hi_ = lo_ + img.sizeOfCode;
    }
    for (size_t i = 1; i < img.sections.size(); ++i) {
      const TImageSection& s = img.sections[i];
      if (s.characteristics & IMAGE_SCN_CNT_CODE) {
        lo_ = std::min<uintptr_t>(lo_, base + s.virtualAddress);
        hi_ = std::max<uintptr_t>(hi_, base + s.virtualAddress + s.virtualSize);
        break;
      }
    }
    if (!img.pe32plus && img.baseOfData && img.sizeOfInitializedData) {
      lo_ = std::min<uintptr_t>(lo_, base + img.baseOfData);
      hi_ = std::max<uintptr_t>(hi_, base + img.baseOfData + img.sizeOfInitializedData);
    }
    return;
  }
  // No image: the allocation region of the entry.
  lo_ = hi_ = base;
  MEMORY_BASIC_INFORMATION mbi;
  uintptr_t at = base;
  while (VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi) == sizeof mbi &&
         reinterpret_cast<uintptr_t>(mbi.AllocationBase) == base && mbi.State != MEM_FREE) {
    hi_ = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    if (hi_ <= at) break;
    at = hi_;
  }
}

uintptr_t Walker::FollowStub(uintptr_t t) {
  if (!t) return t;
  TInstruction stub;
  stubReader_.Decode(t, stub);
  if (stub.opcode != 0xE9 && stub.opcode != 0xEB && stub.opcode != 0xFF) return t;
  if (!stub.valid || !stub.isJump || !stub.target) return t;
  if (IsExportedAddress(t, map_)) return t;
  return stub.target;
}

Walker::Routine Walker::RoutineOf(uintptr_t t) const {
  if (!t) return kNone;
  const std::pair<Routine, uintptr_t> byKind[] = {
      {kEntry, rt_.exceptionEntry}, {kTable, rt_.exceptionTable},
      {kNoted, rt_.exceptionNoted}, {kFinally, rt_.handleFinally}, {kHalt, rt_.halt0}};
  const uintptr_t resolved[] = {rtResolved_.exceptionEntry, rtResolved_.exceptionTable,
                                rtResolved_.exceptionNoted, rtResolved_.handleFinally,
                                rtResolved_.halt0};
  for (size_t i = 0; i < 5; ++i)
    if (byKind[i].second && (t == byKind[i].second || t == resolved[i])) return byKind[i].first;
  if (rt_.noReturn && std::binary_search(rt_.noReturn->begin(), rt_.noReturn->end(), t)) return kHalt;
  return kNone;
}

void Walker::AddCallOut(const TInstruction& ins, uintptr_t target) {
  for (const TCallOut& c : f_.calls)
    if (c.address == ins.address && c.next == ins.next) return;
  f_.calls.push_back({ins.isCall, ins.address, ins.next, target, ins.relative, ins.codePtr,
                      ins.cellPtr});
}

// Register values at t inside a walked area, by decoding it again from its start; false
// when t is not the start of one of its instructions.
bool Walker::RegistersAt(const TCodeArea& a, uintptr_t t, TRegisterTrack& regs) {
  regs = a.regs;
  uintptr_t at = a.first;
  TInstruction ins;
  while (at < t) {
    at = reader_.Decode(at, ins, true, &regs);
    if (!ins.valid) return false;
  }
  return at == t;
}

// Makes t code. A branch into the middle of a walked area splits it there, so that each
// area still starts with known registers; a branch into the middle of an instruction is
// invalid code.
bool Walker::AddTarget(uintptr_t t, const TRegisterTrack& regs, uintptr_t caller,
                       uintptr_t failAt) {
  if (AreaStartingAt(t) >= 0) return true;
  const int holder = WalkedAreaHolding(t);
  if (holder >= 0) {
    TCodeArea& a = f_.areas[holder];
    if (a.dataArea || a.tableArea) {
      Fail(failAt);
      return false;
    }
    TRegisterTrack fall;
    if (!RegistersAt(a, t, fall)) {
      Fail(failAt);
      return false;
    }
    TCodeArea b = a;
    b.first = t;
    b.caller = caller;
    // Where the two paths disagree on a register its value is unknown.
    for (int r = 0; r < kTrackedRegisters; ++r)
      if (fall.value[r] != regs.value[r] || fall.width[r] != regs.width[r]) fall.Drop(r);
    b.regs = fall;
    a.last = t - 1;
    f_.areas.push_back(b);
    if (static_cast<size_t>(holder) == cur_) cur_ = f_.areas.size() - 1;
    return true;
  }
  if (f_.areas.size() >= kMaxAreas) {
    Fail(failAt);
    return false;
  }
  TCodeArea n{};
  n.first = t;
  n.caller = caller;
  n.regs = regs;
  f_.areas.push_back(n);
  return true;
}

void Walker::AddDataArea(uintptr_t first, uintptr_t last, bool table) {
  TCodeArea d{};
  d.first = first;
  d.last = last;
  d.dataArea = !table;
  d.tableArea = table;
  d.regs.Clear();
  f_.areas.push_back(d);
}

// A call or jump with a target: the run-time routines, the list of calls and jumps out,
// or a new area.
bool Walker::Branch(const TInstruction& ins, const TRegisterTrack& regs, bool& endArea) {
  if (!ins.codePtr && !ins.cellPtr) {
    f_.openTargets.push_back({ins.isCall, ins.address, ins.next});
    return true;
  }
  uintptr_t target = ins.target;
  const bool wide = ins.targetSize >= 4;
  if (wide) target = FollowStub(target);
  Routine routine = ins.isCall ? RoutineOf(target) : kNone;
  // A no-return routine may be named by its stub as well as by what the stub jumps to.
  if (ins.isCall && routine == kNone && target != ins.target && RoutineOf(ins.target) == kHalt)
    routine = kHalt;
  switch (routine) {
    case kHalt:
      endArea = true;
      break;
    case kFinally: {
      TInstruction after;
      DecodeInstruction(ins.next, after, map_, false, nullptr, mode_);
      if (after.valid && after.isJump && after.relative && InBounds(after.target)) {
        uint8_t push[5];
        if (SafeReadMemory(after.target - 5, push, 5, map_) && push[0] == 0x68) {
          const uintptr_t handler = GetLE32(push + 1);
          if (InBounds(handler) && !AddTarget(handler, regs, ins.address, ins.next)) return false;
        }
      }
      break;
    }
    case kTable: {
      uint32_t count = 0;
      if (!SafeReadMemory(ins.next, &count, 4, map_) || count > 4096) {
        Fail(ins.next);
        return false;
      }
      const size_t ptr = mode_ == TCodeMode::x64 ? 8 : 4;
      const uintptr_t entries = ins.next + 4;
      for (uint32_t i = 0; i < count; ++i) {
        uintptr_t handler = 0;
        if (!SafeReadMemory(entries + i * 2 * ptr + ptr, &handler, ptr, map_)) {
          Fail(ins.next);
          return false;
        }
        TRegisterTrack none;
        none.Clear();
        if (!AddTarget(handler, none, ins.address, ins.next)) return false;
      }
      AddDataArea(ins.next, entries + count * 2 * ptr - 1, false);
      endArea = true;
      break;
    }
    default:
      break;
  }
  if ((wide || funcKnown_) && (ins.isCall || LeavesFunction(target) || routine != kNone)) {
    AddCallOut(ins, target);
    return true;
  }
  if (ins.isCall) return true;  // a call through a short form: nothing to follow
  return AddTarget(target, regs, ins.address, ins.next);
}

bool Walker::WalkArea(size_t index) {
  cur_ = index;
  TRegisterTrack regs = f_.areas[index].regs;
  uintptr_t at = f_.areas[index].first;
  const bool x86 = mode_ == TCodeMode::x86;
  path_ = PathState();
  for (auto it = carried_.begin(); it != carried_.end(); ++it) {
    if (it->first == at) {
      path_ = it->second;
      carried_.erase(it);
      break;
    }
  }
  for (;;) {
    if (++instructions_ > kMaxInstructions) {
      Fail(at);
      return false;
    }
    const TRegisterTrack before = regs;
    TInstruction ins;
    const uintptr_t next = reader_.Decode(at, ins, true, &regs);
    if (!ins.valid || AreaStartsInside(at, next)) {
      Fail(next);
      return false;
    }
    f_.areas[cur_].last = next - 1;
    bool endArea = false;
    const uint16_t op = ins.opcode;

    // Patterns of the run-time library and the compiler (32-bit code).
    const int countReg = tableReg_;
    const uint32_t count = tableCount_;
    if (x86) {
      uint8_t raw[8] = {};
      if (op == 0x68 && ins.Length() == 5) {
        uint8_t following = 0;
        reader_.ReadData(next, &following, 1);
        if (following == 0x64 && reader_.ReadData(at, raw, 5)) pushedHandler_ = GetLE32(raw + 1);
      } else if (op == 0xFF && ((ins.modRM >> 3) & 7) == 6 && pushedHandler_ &&
                 reader_.ReadData(at, raw, std::min<uint32_t>(ins.Length(), 8)) &&
                 raw[0] == 0x64) {
        const int mod = ins.modRM >> 6, rm = ins.modRM & 7;
        const bool viaZeroRegister = ins.Length() == 3 && mod == 0 && rm != 4 && rm != 5 &&
                                     before.value[rm] == 0;
        const bool viaAbsoluteZero = ins.Length() == 7 && ins.modRM == 0x35 && GetLE32(raw + 3) == 0;
        if (viaZeroRegister || viaAbsoluteZero) {
          const uintptr_t handler = pushedHandler_;
          pushedHandler_ = 0;
          if (!AddTarget(handler, regs, at, next)) return false;
        }
      }
      // Jump tables: cmp reg, imm8; ja/jg/jae/jge; jmp [reg*4 + table] with the table
      // right after the jump.
      if (op == 0x83 && ins.modRM >= 0xF8) {
        int8_t imm = 0;
        reader_.ReadData(at + ins.Length() - 1, &imm, 1);
        cmpReg_ = ins.modRM & 7;
        cmpCount_ = static_cast<uint8_t>(imm);
        tableReg_ = -1;
      } else if (cmpReg_ >= 0 && (op == 0x77 || op == 0x7F || op == 0x0F87 || op == 0x0F8F)) {
        tableReg_ = cmpReg_, tableCount_ = cmpCount_ + 1, cmpReg_ = -1;
      } else if (cmpReg_ >= 0 && (op == 0x73 || op == 0x7D || op == 0x0F83 || op == 0x0F8D)) {
        tableReg_ = cmpReg_, tableCount_ = cmpCount_, cmpReg_ = -1;
      } else if (tableReg_ >= 0 && op == 0xFF && ins.modRM == 0x24 && ins.Length() == 7) {
        reader_.ReadData(at, raw, 7);
        const uintptr_t table = GetLE32(raw + 3);
        if (raw[2] == (0x85 | (tableReg_ << 3)) && table == next && tableCount_ > 0) {
          std::vector<uint32_t> entries(tableCount_);
          if (!SafeReadMemory(table, entries.data(), entries.size() * 4, map_)) {
            Fail(next);
            return false;
          }
          for (uint32_t e : entries)
            if (!AddTarget(e, regs, at, next)) return false;
          AddDataArea(table, table + entries.size() * 4 - 1, true);
          tableReg_ = -1;
          return true;
        }
        tableReg_ = -1;
      } else {
        cmpReg_ = -1;
        tableReg_ = -1;
      }
    }
    if (!x86 && op == 0x8D && (ins.modRM & 0xC7) == 0x05 && ins.Length() >= 6 &&
        ins.Length() <= 15) {  // lea reg,[rip+disp32]
      uint8_t raw[16];
      const size_t o = ins.Length() - 6;  // the opcode: ModRM and disp32 follow it
      if (reader_.ReadData(at, raw, ins.Length()) && raw[o] == 0x8D) {
        int r = (ins.modRM >> 3) & 7;
        if (o > 0 && (raw[o - 1] & 0xF0) == 0x40 && (raw[o - 1] & 4)) r |= 8;
        path_.ripLea[r] = next + static_cast<uintptr_t>(static_cast<intptr_t>(
                                static_cast<int32_t>(GetLE32(raw + o + 2))));
      }
    }
    NoteCompare(ins);
    if (x86) NoteTableLoad(ins, before);
    bool handled = false;
    if (!CompilerJumpTable(ins, countReg, count, regs, handled)) return false;
    if (handled) return true;
    path_.prevAt = at;
    path_.prevNext = next;

    if (ins.isCall || ins.isJump) {
      if (!Branch(ins, regs, endArea)) return false;
    }
    if (IsReturn(op) || IsUnconditionalJump(ins) || endArea) return true;
    if (AreaStartingAt(next) >= 0) return true;
    if (funcKnown_ && next >= funcHi_) return true;  // the next function starts here
    if (regs != before) {
      TCodeArea n{};
      n.first = next;
      n.regs = regs;
      f_.areas.push_back(n);
      carried_.emplace_back(next, path_);
      return true;
    }
    at = next;
  }
}

// Entries of a jump table that lies apart from the code, up to limit or the first one
// that is not inside the function (or, where its extent is not known, the bounds of
// plausible targets): absolute addresses, or (relative) 32-bit offsets from the table's
// start.
bool Walker::TableTargets(uintptr_t table, uint32_t limit, bool relative,
                          std::vector<uintptr_t>& out) {
  out.clear();
  // Inside the code: not this shape.
  if ((funcKnown_ && InFunction(table)) || WalkedAreaHolding(table) >= 0) return false;
  for (uint32_t i = 0; i < limit; ++i) {
    uint32_t e = 0;
    if (!reader_.ReadData(table + 4 * i, &e, 4)) break;
    const uintptr_t t = relative ? table + static_cast<uintptr_t>(static_cast<intptr_t>(
                                           static_cast<int32_t>(e)))
                                 : static_cast<uintptr_t>(e);
    if (!InFunction(t)) break;
    out.push_back(t);
  }
  return !out.empty();
}

// cmp with an immediate (3C, 3D, or 80, 81, 83 with register field 7), then ja/jbe (the
// table has immediate + 1 entries) or jae/jb (immediate entries).
void Walker::NoteCompare(const TInstruction& ins) {
  const uint16_t op = ins.opcode;
  const bool wasPending = path_.cmpPending;
  path_.cmpPending = false;
  const int field = (ins.modRM >> 3) & 7;
  const bool cmpImm = op == 0x3C || op == 0x3D ||
                      ((op == 0x80 || op == 0x81 || op == 0x83) && field == 7);
  if (cmpImm) {
    uint8_t raw[16] = {};
    const uint32_t len = ins.Length();
    if (len > sizeof raw || !reader_.ReadData(ins.address, raw, len)) return;
    bool opsize16 = false;
    for (uint32_t i = 0; i < len; ++i) {
      if (raw[i] == 0x66) opsize16 = true;
      if (raw[i] == op) break;
    }
    int32_t imm;
    if (op == 0x3C || op == 0x80 || op == 0x83) {
      imm = static_cast<int8_t>(raw[len - 1]);
    } else if (opsize16) {
      int16_t v;
      std::memcpy(&v, raw + len - 2, 2);
      imm = v;
    } else {
      std::memcpy(&imm, raw + len - 4, 4);
    }
    path_.cmpPending = imm >= 0 && imm < 4096;
    path_.cmpImm = static_cast<uint32_t>(imm);
    return;
  }
  if (!wasPending) return;
  if (op == 0x77 || op == 0x0F87 || op == 0x76 || op == 0x0F86)
    path_.tableEntries = path_.cmpImm + 1;
  else if (op == 0x73 || op == 0x0F83 || op == 0x72 || op == 0x0F82)
    path_.tableEntries = path_.cmpImm;
}

namespace {

// The operand of a 32-bit ModRM byte (no address-size prefix): a register, or memory at
// base + index * scale + displacement.
struct X86Operand {
  bool ok = false;
  bool isRegister = false;
  int field = 0;  // the register field
  int reg = 0;    // register form: the register operand
  int base = -1, index = -1, scale = 1;
  int32_t disp = 0;
};

// modRM points at the ModRM byte, avail bytes from it on.
X86Operand ParseX86Operand(const uint8_t* modRM, size_t avail) {
  X86Operand o;
  if (avail < 1) return o;
  const int mod = modRM[0] >> 6, rm = modRM[0] & 7;
  o.field = (modRM[0] >> 3) & 7;
  if (mod == 3) {
    o.isRegister = true;
    o.reg = rm;
    o.ok = true;
    return o;
  }
  size_t at = 1;
  bool noBase = false;
  if (rm == 4) {
    if (avail < 2) return o;
    const uint8_t sib = modRM[1];
    at = 2;
    o.base = sib & 7;
    const int index = (sib >> 3) & 7;
    if (index != 4) {
      o.index = index;
      o.scale = 1 << (sib >> 6);
    }
    noBase = mod == 0 && o.base == 5;
  } else {
    o.base = rm;
    noBase = mod == 0 && rm == 5;
  }
  if (noBase) o.base = -1;
  const size_t dispSize = mod == 1 ? 1 : (mod == 2 || noBase) ? 4 : 0;
  if (avail < at + dispSize) return o;
  if (dispSize == 1) o.disp = static_cast<int8_t>(modRM[at]);
  if (dispSize == 4) o.disp = static_cast<int32_t>(GetLE32(modRM + at));
  o.ok = true;
  return o;
}

}  // namespace

// The 32-bit value that the register was last loaded with as an immediate (0: none).
uintptr_t Walker::TrackedImmediate(const TRegisterTrack& regs, int reg) {
  uint32_t v = 0;
  if (reg < 0 || !regs.value[reg] || !reader_.ReadData(regs.value[reg], &v, 4)) return 0;
  return v;
}

// The steps from a switch index to its jump target as the compiler writes them without
// optimizing, in 32-bit code (the table an absolute address, its entries absolute
// addresses):
//   shl rI,2 | lea rI,[rX*4]           the index times 4
//   add rI,table | add rI,rT (rT = table) | lea rE,[rX*4 + table]
//                                      the address of the entry
//   mov rE,[rI] | mov rE,[rX*4 + table] | mov rE,[rI + table] | mov rE,[rT + rX*4]
//                                      the entry itself
// and copies between registers; then jmp rE, or jmp [rI] on the entry's address. Any other
// instruction ends the steps.
void Walker::NoteTableLoad(const TInstruction& ins, const TRegisterTrack& before) {
  TableRegister* r = path_.tableRegs;
  uint8_t raw[16] = {};
  const uint32_t len = ins.Length();
  const uint16_t op = ins.opcode;
  auto reset = [&] { std::fill(r, r + 8, TableRegister()); };
  if (op > 0xFF || len > sizeof raw || !reader_.ReadData(ins.address, raw, len) || raw[0] != op) {
    reset();
    return;
  }
  const X86Operand m = ParseX86Operand(raw + 1, len - 1);
  auto set = [&](int reg, TableStep step, uintptr_t table) { r[reg] = {step, table}; };
  auto scaledIndex = [&](const X86Operand& o) { return o.index >= 0 && o.scale == 4; };
  switch (op) {
    case 0xC1:  // shl r,2
      if (m.ok && m.isRegister && m.field == 4 && len == 3 && raw[2] == 2) {
        set(m.reg, TableStep::kScaled, 0);
        return;
      }
      break;
    case 0x05:  // add eax,imm32
    case 0x81:  // add r,imm32
    {
      const bool eax = op == 0x05 && len == 5;
      const bool reg = op == 0x81 && len == 6 && m.ok && m.isRegister && m.field == 0;
      if (!eax && !reg) break;
      const int dst = eax ? 0 : m.reg;
      const uintptr_t imm = GetLE32(raw + len - 4);
      if (r[dst].step == TableStep::kScaled && imm)
        set(dst, TableStep::kEntryAddress, imm);
      else
        set(dst, TableStep::kNone, 0);
      return;
    }
    case 0x01:  // add r/m,r
    case 0x03:  // add r,r/m
      if (m.ok && m.isRegister) {
        const int dst = op == 0x01 ? m.reg : m.field, src = op == 0x01 ? m.field : m.reg;
        const uintptr_t table = TrackedImmediate(before, src);
        if (r[dst].step == TableStep::kScaled && table)
          set(dst, TableStep::kEntryAddress, table);
        else
          set(dst, TableStep::kNone, 0);
        return;
      }
      break;
    case 0x8D:  // lea
      if (m.ok && !m.isRegister) {
        if (m.base < 0 && scaledIndex(m))
          set(m.field, m.disp ? TableStep::kEntryAddress : TableStep::kScaled,
              static_cast<uint32_t>(m.disp));
        else if (m.base >= 0 && m.index < 0 && m.disp && r[m.base].step == TableStep::kScaled)
          set(m.field, TableStep::kEntryAddress, static_cast<uint32_t>(m.disp));
        else
          set(m.field, TableStep::kNone, 0);
        return;
      }
      break;
    case 0x89:  // mov r/m,r
      if (m.ok && m.isRegister) {
        r[m.reg] = r[m.field];
        return;
      }
      break;
    case 0x8B:  // mov r,r/m
      if (!m.ok) break;
      if (m.isRegister) {
        r[m.field] = r[m.reg];
        return;
      }
      if (m.index < 0 && m.base >= 0 && !m.disp && r[m.base].step == TableStep::kEntryAddress)
        set(m.field, TableStep::kEntry, r[m.base].table);
      else if (m.index < 0 && m.base >= 0 && m.disp && r[m.base].step == TableStep::kScaled)
        set(m.field, TableStep::kEntry, static_cast<uint32_t>(m.disp));
      else if (m.base < 0 && scaledIndex(m) && m.disp)
        set(m.field, TableStep::kEntry, static_cast<uint32_t>(m.disp));
      else if (m.base >= 0 && scaledIndex(m) && !m.disp && TrackedImmediate(before, m.base))
        set(m.field, TableStep::kEntry, TrackedImmediate(before, m.base));
      else
        set(m.field, TableStep::kNone, 0);
      return;
    default:
      break;
  }
  // A jump through a register keeps what the registers hold, so that the jump can use it.
  if (op == 0xFF && m.ok && m.field == 4) return;
  reset();
}

// Jump tables as this build's compiler lays them out, with the table among the read-only
// data rather than after the jump. The entries are bounded by the function's extent where
// the unwind tables give it, and by the count of the compare before the jump, which is
// needed where they do not:
// - 32-bit code: jmp [reg*4 + table] (FF 24, SIB of scale 4 and no base), and the steps
//   of unoptimized code that NoteTableLoad follows, ending in jmp reg or jmp [reg];
// - 64-bit code: lea rT,[rip+table]; ...; add rX,rT; jmp rX, the entries 32-bit offsets
//   from the table.
// Each entry opens an area and the area ends at the jump.
bool Walker::CompilerJumpTable(const TInstruction& ins, int countReg, uint32_t count,
                               const TRegisterTrack& regs, bool& handled) {
  handled = false;
  if (ins.opcode != 0xFF || (!funcKnown_ && !path_.tableEntries)) return true;
  uint8_t raw[16] = {};
  const uint32_t len = ins.Length();
  if (len > sizeof raw || !reader_.ReadData(ins.address, raw, len)) return true;
  std::vector<uintptr_t> targets;
  if (mode_ == TCodeMode::x86) {
    if (raw[0] != 0xFF || ins.cellPtr || ins.codePtr) return true;
    const X86Operand m = ParseX86Operand(raw + 1, len - 1);
    if (!m.ok || m.field != 4) return true;
    const TableRegister* r = path_.tableRegs;
    uintptr_t table = 0;
    int index = -1;
    if (m.isRegister && r[m.reg].step == TableStep::kEntry) {
      table = r[m.reg].table;  // jmp rE
    } else if (!m.isRegister && m.base >= 0 && m.index < 0 && !m.disp &&
               r[m.base].step == TableStep::kEntryAddress) {
      table = r[m.base].table;  // jmp [rI]
    } else if (!m.isRegister && m.base < 0 && m.index >= 0 && m.scale == 4 && m.disp) {
      table = static_cast<uint32_t>(m.disp);  // jmp [rX*4 + table]
      index = m.index;
    } else {
      return true;
    }
    const uint32_t limit = path_.tableEntries ? path_.tableEntries
                           : countReg >= 0 && countReg == index && count ? count
                                                                          : 1024;
    if (!TableTargets(table, limit, false, targets)) return true;
  } else {
    // jmp rX: FF E0+r, with REX.B for r8-r15.
    if ((ins.modRM & 0xF8) != 0xE0 || ins.cellPtr || ins.codePtr) return true;
    const int x = (ins.modRM & 7) | (len == 3 && (raw[0] & 1) ? 8 : 0);
    // The instruction before: add rX,rT (REX.W 01 /r or 03 /r, register form).
    if (path_.prevNext != ins.address || path_.prevNext - path_.prevAt != 3) return true;
    uint8_t add[3];
    if (!reader_.ReadData(path_.prevAt, add, 3) || (add[0] & 0xFA) != 0x48 ||
        (add[1] != 0x01 && add[1] != 0x03) || (add[2] & 0xC0) != 0xC0)
      return true;
    const int rm = (add[2] & 7) | (add[0] & 1 ? 8 : 0);
    const int field = ((add[2] >> 3) & 7) | (add[0] & 4 ? 8 : 0);
    const int dst = add[1] == 0x01 ? rm : field, src = add[1] == 0x01 ? field : rm;
    // Offsets from the table's start: without the count, the end of the table is not
    // known (the next table's offsets count from another start).
    if (dst != x || !path_.ripLea[src] || !path_.tableEntries) return true;
    if (!TableTargets(path_.ripLea[src], path_.tableEntries, true, targets)) return true;
  }
  path_.tableEntries = 0;
  for (uintptr_t t : targets)
    if (!AddTarget(t, regs, ins.address, ins.next)) return false;
  handled = true;
  return true;
}

// Open targets inside walked areas, decoded again with the area's registers.
bool Walker::RecheckOpenTargets(bool& opened) {
  opened = false;
  std::vector<TOpenTarget> still;
  for (const TOpenTarget& o : f_.openTargets) {
    const int holder = WalkedAreaHolding(o.address);
    TRegisterTrack regs;
    TInstruction ins{};
    if (holder >= 0 && RegistersAt(f_.areas[holder], o.address, regs)) {
      reader_.Decode(o.address, ins, true, &regs);
    }
    if (ins.valid && (ins.codePtr || ins.cellPtr) && ins.target) {
      const size_t before = f_.areas.size();
      bool endArea = false;
      if (!Branch(ins, regs, endArea)) return false;
      opened = opened || f_.areas.size() != before;
    } else {
      still.push_back(o);
    }
  }
  f_.openTargets.swap(still);
  return true;
}

void Walker::Finish() {
  uintptr_t lo = ~static_cast<uintptr_t>(0), hi = 0;
  for (const TCodeArea& a : f_.areas) {
    lo = std::min(lo, a.first);
    hi = std::max(hi, a.last);
  }
  f_.lowest = lo;
  f_.length = hi - lo + 1;
  uint32_t cells = 0;
  for (const TCallOut& c : f_.calls)
    if (c.cellPtr) ++cells;
  f_.copySize = static_cast<uint32_t>(f_.length + 4 + 4 * cells);
  // Patchable: the areas that follow each other from the entry cover more than 5 bytes,
  // and no instruction in the first 6 bytes is a branch that could not be moved.
  uintptr_t end = f_.entry;
  for (;;) {
    const int i = AreaStartingAt(end);
    if (i < 0) break;
    const TCodeArea& a = f_.areas[i];
    if (a.dataArea || a.tableArea || (a.caller && a.first != f_.entry)) break;
    end = a.last + 1;
  }
  f_.patchable = end - f_.entry > 5;
  // Decoded as the walk decoded them, the registers followed from the entry: a call
  // through a register loaded just before has its target.
  uintptr_t at = f_.entry;
  TRegisterTrack regs;
  regs.Clear();
  while (f_.patchable && at < f_.entry + 6) {
    TInstruction ins;
    at = reader_.Decode(at, ins, true, &regs);
    if (!ins.valid) f_.patchable = 0;
    if (ins.isCall || ins.isJump) {
      if (!ins.codePtr && !ins.cellPtr) f_.patchable = 0;
      if (ins.relative && ins.targetSize < 4 && !ins.widenable) f_.patchable = 0;
    }
  }
}

bool Walker::Run(uintptr_t entry) {
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<void*>(entry), &mbi, sizeof mbi) != sizeof mbi ||
      mbi.State != MEM_COMMIT) {
    f_.valid = 0;
    f_.errorCode = kWalkErrorNotCommitted;
    f_.errorText = ErrorCodeToText(kWalkErrorNotCommitted);
    f_.errorAddress = entry;
    return false;
  }
  Bounds(entry);
  rtResolved_.exceptionEntry = FollowStub(rt_.exceptionEntry);
  rtResolved_.exceptionTable = FollowStub(rt_.exceptionTable);
  rtResolved_.exceptionNoted = FollowStub(rt_.exceptionNoted);
  rtResolved_.handleFinally = FollowStub(rt_.handleFinally);
  rtResolved_.halt0 = FollowStub(rt_.halt0);
  TCodeArea first{};
  first.first = entry;
  first.regs.Clear();
  f_.areas.push_back(first);
  // Where the module's unwind tables describe the function: its extent, and the landing
  // pads that only the run time's unwinder enters.
  TUnwindRange range;
  if (FindUnwindRange(entry, mode_, range, map_)) {
    funcKnown_ = true;
    funcLo_ = range.begin;
    funcHi_ = range.end;
    TRegisterTrack none;
    none.Clear();
    for (uintptr_t pad : LandingPads(range, mode_, map_))
      if (pad >= funcLo_ && pad < funcHi_ && !AddTarget(pad, none, entry, entry)) return false;
  }
  for (;;) {
    for (;;) {
      size_t open = f_.areas.size();
      for (size_t i = 0; i < f_.areas.size(); ++i) {
        if (!f_.areas[i].last) {
          open = i;
          break;
        }
      }
      if (open == f_.areas.size()) break;
      if (!WalkArea(open)) return false;
    }
    bool opened = false;
    if (!RecheckOpenTargets(opened)) return false;
    if (failed_) return false;
    if (!opened) break;
  }
  std::sort(f_.areas.begin(), f_.areas.end(),
            [](const TCodeArea& a, const TCodeArea& b) { return a.first < b.first; });
  Finish();
  f_.valid = 1;
  return true;
}

}  // namespace

TRuntimeRoutines ModuleRuntimeRoutines() {
  TRuntimeRoutines rt;
  auto proc = [](HMODULE m, const char* name) {
    return m ? reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(GetProcAddress(m, name))) : 0;
  };
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  rt.halt0 = proc(kernel, "ExitProcess");
  auto more = std::make_shared<std::vector<uintptr_t>>();
  if (uintptr_t a = proc(kernel, "ExitThread")) more->push_back(a);
  // The C run-time libraries that are loaded: their exits and aborts.
  for (const char* lib : {"msvcrt.dll", "ucrtbase.dll", "api-ms-win-crt-runtime-l1-1-0.dll"}) {
    const HMODULE m = GetModuleHandleA(lib);
    if (!m) continue;
    for (const char* name : {"abort", "exit", "_exit", "_amsg_exit", "quick_exit", "_Exit"})
      if (uintptr_t a = proc(m, name)) more->push_back(a);
  }
  std::sort(more->begin(), more->end());
  more->erase(std::unique(more->begin(), more->end()), more->end());
  rt.noReturn = std::move(more);
  return rt;
}

bool WalkFunctionCode(uintptr_t entry, TFunctionInfo& info, const TDATryRead* map,
                      const TRuntimeRoutines& routines, TCodeMode mode) {
  info = TFunctionInfo();
  info.entry = entry;
  info.walked = 1;
  // A routine given as 0 is the one of this module; code of the other width cannot call
  // this module's routines.
  TRuntimeRoutines rt = routines;
  if (mode == kNativeCodeMode) {
    static const TRuntimeRoutines own = ModuleRuntimeRoutines();
    for (auto field : {&TRuntimeRoutines::exceptionEntry, &TRuntimeRoutines::exceptionTable,
                       &TRuntimeRoutines::exceptionNoted, &TRuntimeRoutines::handleFinally,
                       &TRuntimeRoutines::halt0})
      if (!(rt.*field)) rt.*field = own.*field;
  }
  Walker w(info, map, rt, mode);
  if (!w.Run(entry)) {
    info.valid = 0;
    return false;
  }
  return true;
}

bool WalkFunction(uintptr_t entry, TFunctionInfo& info, const TDATryRead* map) {
  return WalkFunctionCode(entry, info, map, TRuntimeRoutines(), kNativeCodeMode);
}

uintptr_t ResolveJumpStub(uintptr_t address) {
  if (!(GetVersion() & 0x80000000u)) return address;
  const uintptr_t base = AllocationBaseOf(address);
  const TImageInfo img = ReadImageInfo(base);
  if (img.ok && img.dirRva[0]) return address;
  uint8_t push[5];
  if (!SafeReadMemory(address, push, 5) || push[0] != 0x68) return address;
  const uintptr_t pushed = GetLE32(push + 1);
  return IsExportedAddress(pushed) ? pushed : address;
}

}  // namespace zel
