/*
 * Fills a TMapFile with units, symbols and line numbers from two debug formats, JDBG and TD32, and
 * reads the PE header values needed to find the latter. LoadJdbgData walks three delta-coded
 * tables; Td32Reader first collects a directory of subsections and then reads them in the order in
 * which they depend on each other. LoadTdsFile chooses the source, a loaded module's debug
 * directory or a file on disk, and hands a Span of it to the reader. Offsets found in the data are
 * checked against its size before use. Both formats' signatures are tested before the map is
 * changed.
 */
#include "zelDebugFiles.h"

#include <cstring>
#include <set>
#include <vector>

#include "zelByteOrder.h"
#include "zelMapFile.h"
#include "zelPeImage.h"
#include "zelScoped.h"
#include "zelStrings.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

namespace {

// A byte range with bounded reads: every read outside gives 0.
struct Span {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool Has(size_t offset, size_t count) const {
    // Written as a subtraction because offset + count could wrap around and pass the test with a
    // huge value from a damaged file.
    return offset <= size && count <= size - offset;
  }
  uint16_t U16(size_t offset) const { return Has(offset, 2) ? GetLE16(data + offset) : 0; }
  uint32_t U32(size_t offset) const { return Has(offset, 4) ? GetLE32(data + offset) : 0; }
  Span Sub(size_t offset, size_t count) const {
    Span s;
    // An offset beyond the end gives an empty span, and a count that is too long is cut to what is
    // left, so a part never reaches outside its parent.
    if (offset > size) return s;
    s.data = data + offset;
    s.size = count < size - offset ? count : size - offset;
    return s;
  }
};

// A file mapped read-only for the life of the object.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    file_.reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return;
    LARGE_INTEGER size;
    // An empty file cannot be mapped, and the upper limit keeps the size within size_t in 32-bit
    // code. Every early return leaves span_ empty, which is what ok() reports.
    if (!GetFileSizeEx(file_.get(), &size) || size.QuadPart <= 0 || uint64_t(size.QuadPart) > SIZE_MAX / 2)
      return;
    mapping_.reset(CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_) return;
    view_ = MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0);
    if (view_) span_ = Span{static_cast<const uint8_t*>(view_), size_t(size.QuadPart)};
  }
  ~MappedFile() {
    // The destructor's body runs before the members are destroyed, so the view is released before
    // the mapping and file handles close.
    if (view_) UnmapViewOfFile(view_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const Span& span() const { return span_; }
  bool ok() const { return span_.data != nullptr; }

 private:
  ZHandle file_;
  ZHandle mapping_;
  void* view_ = nullptr;
  Span span_;
};

// Gives the last write time as a count of whole days: the file time counts units of 100 ns, so
// 10000000 of them make a second. Two files written on the same UTC day compare as equal.
bool LastWriteDay(const std::string& path, uint64_t* day) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return false;
  uint64_t t = uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32 | a.ftLastWriteTime.dwLowDateTime;
  *day = t / 10000000 / 60 / 60 / 24;
  return true;
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of("\\/");
  // A dot before the last slash belongs to a folder: "C:\a.b\prog" becomes "C:\a.b\prog.tds", not
  // "C:\a.tds".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}

// With '\\' as the separator, "a\b\c" gives "b\c" here and "c" in AfterLast; both return a text
// without the separator unchanged.
std::string AfterFirst(const std::string& s, char c) {
  size_t p = s.find(c);
  return p == std::string::npos ? s : s.substr(p + 1);
}

std::string AfterLast(const std::string& s, char c) {
  size_t p = s.rfind(c);
  return p == std::string::npos ? s : s.substr(p + 1);
}

// Cuts the unit's name and the character behind it from the front of a symbol name.
void StripUnitPrefix(const TMapFile& map, bool isCode, uintptr_t address, std::string& name) {
  TMfSegment unit = FindSegment(&map, isCode, address);
  // In a unit "Main", "Main.Run" becomes "Run". A name that is no longer than the unit's name plus
  // one character ends up empty; the size test keeps substr from throwing.
  if (unit.valid && !unit.name.empty() && StartsWithNoCase(unit.name, name))
    name = name.substr(unit.name.size() + 1 <= name.size() ? unit.name.size() + 1 : name.size());
}

// ---- JDBG -----------------------------------------------------------------------------

const uint32_t kJdbgEnd = 0x7FFFFFFF;

// 7 bits per byte, low bits first; a set top bit means another byte follows. The end
// of the file (or a value longer than five bytes) ends the table.
uint32_t ReadJdbgValue(const Span& file, size_t* pos) {
  // The bytes 0x85 0x01 give 5 + (1 << 7) = 133 and move pos on by two. Five bytes can fill all 32
  // bits, so FF FF FF FF 0F gives 0xFFFFFFFF, which the line table uses as -1.
  uint32_t value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (*pos >= file.size) return kJdbgEnd;
    uint8_t b = file.data[(*pos)++];
    value |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return value;
  }
  return kJdbgEnd;
}

}  // namespace

std::string DecodeJdbgName(const uint8_t* file, size_t fileSize, uint32_t nameArea,
                           int32_t nameOffset) {
  if (nameOffset <= 0) return std::string();
  // Name offsets count from 1, so offset 1 is the first byte of the name area; 0 and negative
  // offsets mean no name. The 64-bit sum cannot wrap before it is compared with the file size.
  uint64_t at = uint64_t(nameArea) + uint64_t(nameOffset) - 1;
  if (at >= fileSize) return std::string();
  const uint8_t* p = file + at;
  const uint8_t* end = file + fileSize;
  std::string name;
  if (*p == 1) {
    // Text stored byte by byte, XORed with 0xAA and ended by a zero byte. A stored 0xAA is kept as
    // it is, since the XOR would turn it into a zero character.
    for (++p; p < end && *p != 0 && name.size() < 255; ++p)
      name += char(*p == 0xAA ? *p : *p ^ 0xAA);
    return name;
  }
  if (*p == 2) {
    name = "@";
    ++p;
  }
  // Other names are packed in 6-bit codes, low bits first, with code 0 as the end. For 8B 09 00
  // the first code is 0x8B & 63 = 11, 'A'; the two bits left over plus 9 << 2 give 38, 'b'; the
  // next code is 0, so the name is "Ab".
  uint32_t bits = 0;
  int bitCount = 0;
  while (name.size() < 255) {
    if (bitCount < 6) {
      if (p >= end) break;
      bits |= uint32_t(*p++) << bitCount;
      bitCount += 8;
    }
    uint32_t code = bits & 63;
    bits >>= 6;
    bitCount -= 6;
    if (code == 0) break;
    if (code <= 10) name += char('0' + code - 1);
    else if (code <= 36) name += char('A' + code - 11);
    else if (code <= 62) name += char('a' + code - 37);
    else name += '_';
  }
  return name;
}

bool LoadJdbgFile(TMapFile& map, const std::string& fileName) {
  MappedFile mf(fileName);
  return mf.ok() && LoadJdbgData(map, mf.span().data, mf.span().size);
}

bool LoadJdbgData(TMapFile& map, const uint8_t* data, size_t size) {
  const Span f{data, size};
  // The size test comes first because the header fields are read directly up to byte 33, and the
  // checksum loop needs whole 32-bit words.
  if (f.size < 35 || f.size % 4 != 0 || f.U32(0) != 0x4742444A || f.data[4] != 1) return false;
  if (f.data[33] != 0) {
    uint32_t sum = 0;
    for (size_t i = 0; i < f.size; i += 4) sum += GetLE32(f.data + i);
    // The checksum field at byte 29 straddles two words, so the word sum contains it rotated left
    // by 8 bits. Taking the field off once and rotating right by 8 gives the field back exactly
    // when the sum of all words, counted with the field as zero, equals it.
    sum -= f.U32(29);
    sum = (sum >> 8) | (sum << 24);
    if (sum != f.U32(29)) return false;
  }
  const uint32_t unitTable = f.U32(9), symbolTable = f.U32(13), lineTable = f.U32(17);
  const uint32_t nameArea = f.U32(21);
  auto name = [&](uint32_t offset) { return DecodeJdbgName(f.data, f.size, nameArea, int32_t(offset)); };

  // Units.
  size_t pos = unitTable;
  // Address and name offset are running totals of the deltas, in all three tables: address deltas
  // 0x10 and 0x20 give 0x10 and 0x30. Each table starts again from zero.
  uint32_t address = 0, nameOffset = 0;
  for (;;) {
    uint32_t d = ReadJdbgValue(f, &pos);
    if (d == kJdbgEnd) break;
    uint32_t n = ReadJdbgValue(f, &pos);
    if (n == kJdbgEnd) break;
    address += d;
    nameOffset += n;
    map.AddSegment(true, true, address, false, false, AfterFirst(name(nameOffset), '\\'), 1);
  }
  map.SortSegments();
  map.CleanSegments(false);
  // The table holds no lengths, so units are added with length 1. The last one has no successor to
  // bound it and is stretched to the end of the code.
  if (map.codeEnd() != 0 && !map.segments().empty()) {
    const TMfSegment& last = map.segments().back();
    if (last.isCode && map.codeEnd() > last.start)
      map.SetSegmentLength(map.segments().size() - 1, uint32_t(map.codeEnd() - last.start));
  }

  // Symbols.
  pos = symbolTable;
  address = 0;
  uint32_t first = 0, second = 0;
  for (;;) {
    uint32_t d = ReadJdbgValue(f, &pos);
    if (d == kJdbgEnd) break;
    uint32_t n1 = ReadJdbgValue(f, &pos);
    uint32_t n2 = ReadJdbgValue(f, &pos);
    if (n1 == kJdbgEnd || n2 == kJdbgEnd) break;
    address += d;
    first += n1;
    second += n2;
    std::string symbol = name(first);
    // The second name is optional and counts as absent while its running total is not positive;
    // with names "TForm" and "Show" the symbol becomes "TForm.Show".
    if (int32_t(second) > 0) symbol += "." + name(second);
    // The unit lookup needs the sorted segments from the first table, which is why units are
    // loaded before symbols. It takes an address with codeStart added, whereas AddPublic gets the
    // bare offset.
    StripUnitPrefix(map, true, map.codeStart() + address, symbol);
    map.AddPublic(true, symbol, address, false);
  }

  // Lines.
  pos = lineTable;
  address = 0;
  int32_t line = 0;
  for (;;) {
    uint32_t d = ReadJdbgValue(f, &pos);
    if (d == kJdbgEnd) break;
    uint32_t l = ReadJdbgValue(f, &pos);
    if (l == kJdbgEnd) break;
    address += d;
    // The cast makes the delta signed, so line numbers can go down as well as up while addresses
    // advance.
    line += int32_t(l);
    map.AddLine(line, map.codeStart() + address, false);
  }
  return true;
}

// ---- PE headers -------------------------------------------------------------------------

namespace {

bool ViewOfHeaders(const PeSource& source, PeImageView* view) {
  PeHeaders h;
  if (!ReadPeHeaders(source, h, true)) return false;
  *view = PeImageView();
  view->pe32plus = h.pe32plus;
  view->sizeOfCode = h.sizeOfCode;
  view->sizeOfInitializedData = h.sizeOfInitializedData;
  view->sizeOfUninitializedData = h.sizeOfUninitializedData;
  view->baseOfCode = h.baseOfCode;
  view->sizeOfImage = h.sizeOfImage;
  PeDirectory(h, IMAGE_DIRECTORY_ENTRY_DEBUG, view->debugDirectory, view->debugDirectorySize);
  view->sections = std::move(h.sections);
  view->sectionCount = int(view->sections.size());
  view->baseOfData = h.baseOfData;
  // The 64-bit optional header has no base of data, so the first section that holds data and no
  // code stands in for it.
  if (view->pe32plus) {
    for (const IMAGE_SECTION_HEADER& s : view->sections) {
      const DWORD c = s.Characteristics;
      if (!(c & IMAGE_SCN_CNT_CODE) && (c & (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_CNT_UNINITIALIZED_DATA))) {
        view->baseOfData = s.VirtualAddress;
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool ReadPeView(const void* base, size_t size, PeImageView* view) {
  return base && ViewOfHeaders(PeBytesSource(base, size), view);
}

bool ReadImageView(HMODULE module, PeImageView* view) {
  return module && ViewOfHeaders(PeMemorySource(module), view);
}

// ---- TD32 -------------------------------------------------------------------------------

namespace {

// Walks the range region by region, since protection can change in the middle. Guard pages count
// as unreadable: touching one would raise an exception.
bool IsCommitted(const void* p, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  const uint8_t* end = at + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(at, &mbi, sizeof(mbi)) != sizeof(mbi) || mbi.State != MEM_COMMIT ||
        (mbi.Protect & (PAGE_NOACCESS | PAGE_GUARD)))
      return false;
    at = static_cast<const uint8_t*>(mbi.BaseAddress) + mbi.RegionSize;
  }
  return true;
}

struct Subsection {
  uint16_t id;
  uint16_t module;
  uint32_t offset;
  uint32_t size;
};

class Td32Reader {
 public:
  Td32Reader(TMapFile& map, const Span& data, int firstDataSegment, uintptr_t codeOffset)
      : map_(map), data_(data), firstDataSegment_(firstDataSegment), codeOffset_(codeOffset) {}

  bool Read() {
    if (!data_.Has(0, 8)) return false;
    // The only failures are here and on the line above, before the map is touched, so after a
    // false result the caller can try other data with the same map.
    if (memcmp(data_.data, "FB09", 4) != 0 && memcmp(data_.data, "FB0A", 4) != 0) return false;
    ReadDirectories();
    map_.ResetLastSegments();
    // Names come first because modules and symbols refer to them by number. Modules follow, so
    // that their segments exist before they are sorted and cleaned below.
    for (const Subsection& s : subs_)
      if (s.id == 0x130) ReadNames(Part(s));
    for (const Subsection& s : subs_)
      if (s.id == 0x120) ReadModule(Part(s));
    for (const Subsection& s : subs_)
      if (s.id == 0x127) ReadSourceLines(Part(s));
    map_.SortSegments();
    map_.CleanSegments(true);
    // Symbols of the 0x125 subsections are read only when there is no 0x129 subsection at all; an
    // empty 0x129 still suppresses them.
    bool global = false;
    for (const Subsection& s : subs_)
      if (s.id == 0x129) {
        global = true;
        ReadSymbols(Part(s));
      }
    if (!global)
      for (const Subsection& s : subs_)
        if (s.id == 0x125) ReadSymbols(Part(s));
    if (!map_.publics().empty()) map_.SortPublics();
    map_.CleanSegments(false);
    return true;
  }

 private:
  Span Part(const Subsection& s) const { return data_.Sub(s.offset, s.size); }

  void ReadDirectories() {
    std::set<uint32_t> seen;
    uint32_t dir = data_.U32(4);
    // Directories form a chain through the offset at byte 8. Remembering the visited offsets ends
    // the loop when damaged data links back to an earlier one.
    while (dir != 0 && seen.insert(dir).second && data_.Has(dir, 12)) {
      const uint16_t headerSize = data_.U16(dir);
      uint16_t entrySize = data_.U16(dir + 2);
      // An entry size below 12 would make entries overlap, and 0 would read the same entry count
      // times.
      if (entrySize < 12) entrySize = 12;
      const uint32_t count = data_.U32(dir + 4);
      size_t at = size_t(dir) + (headerSize < 12 ? 12 : headerSize);
      for (uint32_t i = 0; i < count && data_.Has(at, 12); ++i, at += entrySize)
        subs_.push_back(Subsection{data_.U16(at), data_.U16(at + 2), data_.U32(at + 4), data_.U32(at + 8)});
      dir = data_.U32(dir + 8);
    }
  }

  std::string Name(uint32_t number) const {
    // Numbers count from 1; 0 or a number past the table gives an empty name, which ReadSymbols
    // takes as a reason to skip the symbol.
    return number >= 1 && number <= names_.size() ? names_[number - 1] : std::string();
  }

  void ReadNames(const Span& s) {
    const uint32_t count = s.U32(0);
    size_t at = 4;
    for (uint32_t i = 0; i < count && s.Has(at, 1); ++i) {
      const uint8_t length = s.data[at];
      if (!s.Has(at + 1, length)) break;
      names_.emplace_back(reinterpret_cast<const char*>(s.data + at + 1), length);
      // Steps over the length byte, the text and one closing byte: a name of 3 characters takes 5
      // bytes.
      at += 1 + size_t(length) + 1;
    }
  }

  void ReadModule(const Span& s) {
    const std::string name = AfterLast(Name(s.U32(8)), '\\');
    const uint16_t count = s.U16(4);
    bool firstData = true;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = 28 + size_t(i) * 12;
      if (!s.Has(at, 12)) break;
      const uint16_t flags = s.U16(at + 2);
      const uint32_t offset = s.U32(at + 4), size = s.U32(at + 8);
      // Skipped before firstData is looked at, so an empty data segment does not use up the
      // module's single data entry.
      if (size == 0) continue;
      if (flags == 1) {
        map_.AddSegment(true, true, offset, true, false, name, size);
      } else if (firstData) {
        map_.AddSegment(false, true, offset, true, false, name, size);
      }
      if (flags != 1) firstData = false;
    }
  }

  // File count, segment count, then the offsets of the file blocks.
  void ReadSourceLines(const Span& s) {
    const uint16_t files = s.U16(0);
    for (uint32_t f = 0; f < files; ++f) {
      const uint32_t fileAt = s.U32(4 + size_t(f) * 4);
      // The read above gives 0 outside the subsection, so this test is what tells a truncated
      // table, which ends the loop, from a stored 0, which skips one file.
      if (!s.Has(4 + size_t(f) * 4, 4)) break;
      if (fileAt == 0 || !s.Has(fileAt, 6)) continue;
      const uint16_t blocks = s.U16(fileAt);
      for (uint32_t b = 0; b < blocks; ++b) {
        const size_t entry = size_t(fileAt) + 6 + size_t(b) * 4;
        if (!s.Has(entry, 4)) break;
        ReadLineBlock(s, s.U32(entry));
      }
    }
  }

  void ReadLineBlock(const Span& s, uint32_t at) {
    if (!s.Has(at, 4)) return;
    const int seg = s.U16(at);
    const uint16_t count = s.U16(at + 2);
    if (seg < 1 || seg > firstDataSegment_) return;
    // All offsets come first, then all line numbers: with a count of 3 the offsets start at at +
    // 4, the lines at at + 16, and the block ends at at + 22.
    const size_t offsets = size_t(at) + 4, lines = offsets + size_t(count) * 4;
    if (!s.Has(offsets, size_t(count) * 6)) return;
    for (uint32_t i = 0; i < count; ++i) {
      uintptr_t address = map_.codeStart() + s.U32(offsets + size_t(i) * 4);
      // Offsets count from the start of their own segment. A code segment after the first, such as
      // segment 2 when data starts at 3, needs its distance from the first one added.
      if (seg > 1 && seg < firstDataSegment_) address += codeOffset_;
      map_.AddLine(s.U16(lines + size_t(i) * 2), address, false);
    }
  }

  void ReadSymbols(const Span& s) {
    size_t at = 0;
    while (s.Has(at, 4)) {
      const uint16_t length = s.U16(at);
      if (length == 0) break;
      const uint16_t kind = s.U16(at + 2);
      // Byte positions within the record, counted from its length field. Kinds not listed keep
      // minimum at 0 and are stepped over.
      size_t minimum = 0, addressField = 0, nameField = 0;
      bool isCode = true;
      switch (kind) {
        case 0x204: case 0x205: minimum = 44; addressField = 28; nameField = 40; break;
        case 0x201: case 0x202: minimum = 20; addressField = 4; nameField = 16; isCode = false; break;
        case 0x20: minimum = 26; addressField = 20; nameField = 12; break;
        case 0x21: minimum = 24; addressField = 20; nameField = 12; isCode = false; break;
        default: break;
      }
      // The record's fields must lie inside the record and the subsection.
      if (minimum && length >= minimum && s.Has(at, size_t(length) + 2) &&
          nameField + 4 <= size_t(length) + 2 && addressField + 4 <= size_t(length) + 2) {
        const uint32_t number = s.U32(at + nameField);
        const std::string name = Name(number);
        if (number != 0 && !name.empty())
          map_.AddPublic(isCode, name, s.U32(at + addressField), true);
      }
      // The length does not include its own two bytes, so a record of length 44 takes 46 bytes.
      at += size_t(length) + 2;
    }
  }

  TMapFile& map_;
  Span data_;
  int firstDataSegment_;
  uintptr_t codeOffset_;
  std::vector<Subsection> subs_;
  std::vector<std::string> names_;
};

}  // namespace

bool LoadTdsData(TMapFile& map, const uint8_t* data, size_t size, int firstDataSegment,
                 uintptr_t codeOffset) {
  Td32Reader reader(map, Span{data, size}, firstDataSegment, codeOffset);
  return reader.Read();
}

namespace {

bool IsTdsName(const std::string& path) {
  return path.size() >= 4 && EqualTextNoCase(path.substr(path.size() - 4), ".tds");
}

}  // namespace

bool LoadTdsFile(TMapFile& map, int firstDataSegment, uintptr_t codeOffset, HMODULE module) {
  PeImageView image;
  // A module with a debug directory is decided here alone: if none of its entries can be read, the
  // files on disk are not tried.
  if (module && ReadImageView(module, &image) && image.debugDirectory != 0) {
    // TD32 data of the loaded image, as its debug directory describes it.
    if (firstDataSegment != 2) return false;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
    const uint32_t count = image.debugDirectorySize / sizeof(IMAGE_DEBUG_DIRECTORY);
    // The sum is made in 64 bits so that it cannot wrap, and the pages are checked before the copy
    // because a loaded image may have parts that are not readable.
    if (uint64_t(image.debugDirectory) + uint64_t(count) * sizeof(IMAGE_DEBUG_DIRECTORY) > image.sizeOfImage ||
        !IsCommitted(base + image.debugDirectory, count * sizeof(IMAGE_DEBUG_DIRECTORY)))
      return false;
    for (uint32_t i = 0; i < count; ++i) {
      IMAGE_DEBUG_DIRECTORY d;
      memcpy(&d, base + image.debugDirectory + i * sizeof(d), sizeof(d));
      // In a loaded image the data is found by its address relative to the module, not by its file
      // position. An unusable entry is skipped and the next one tried.
      if (d.AddressOfRawData == 0 || d.SizeOfData < 8 ||
          uint64_t(d.AddressOfRawData) + d.SizeOfData > image.sizeOfImage ||
          !IsCommitted(base + d.AddressOfRawData, d.SizeOfData))
        continue;
      Span data{base + d.AddressOfRawData, d.SizeOfData};
      Td32Reader reader(map, data, firstDataSegment, codeOffset);
      if (reader.Read()) return true;
    }
    return false;
  }

  const std::string& fileName = map.fileName();
  if (fileName.empty()) return false;
  std::string candidate = fileName;
  if (!IsTdsName(fileName)) {
    // A ".tds" file beside the named file is preferred; without one, the named file itself is
    // searched for embedded data.
    candidate = ReplaceExtension(fileName, ".tds");
    if (!FileExists(candidate)) candidate = fileName;
  }
  if (!FileExists(candidate)) return false;
  if (IsTdsName(candidate)) {
    uint64_t tdsDay = 0, mapDay = 0;
    const std::string mapName = ReplaceExtension(candidate, ".map");
    // A ".tds" from an earlier day than the ".map" beside it is refused as out of date. One from
    // the same day passes, and so does one whose ".map" is absent or has an unreadable date.
    if (FileExists(mapName) && LastWriteDay(candidate, &tdsDay) && LastWriteDay(mapName, &mapDay) &&
        tdsDay < mapDay)
      return false;
  }
  MappedFile mf(candidate);
  if (!mf.ok()) return false;
  PeImageView pe;
  if (!ReadPeView(mf.span().data, mf.span().size, &pe)) {
    // A file without valid PE headers is taken as bare TD32 data that starts at its first byte.
    if (firstDataSegment != 2) return false;
    Td32Reader reader(map, mf.span(), firstDataSegment, codeOffset);
    return reader.Read();
  }
  if (pe.sectionCount >= 2 && (pe.sections[0].Characteristics & IMAGE_SCN_CNT_CODE) &&
      (pe.sections[1].Characteristics & IMAGE_SCN_CNT_CODE)) {
    firstDataSegment = 3;
    codeOffset = pe.sections[1].VirtualAddress - pe.sections[0].VirtualAddress;
  }
  if (firstDataSegment != 2 || pe.sectionCount < 1) return false;
  // Embedded data is accepted only as the last section, and only if the debug directory starts
  // exactly where that section does. The file is mapped as plain bytes, so the section is located
  // by its raw file position.
  const IMAGE_SECTION_HEADER& last = pe.sections[pe.sectionCount - 1];
  if (last.SizeOfRawData == 0 || last.PointerToRawData == 0 ||
      last.VirtualAddress != pe.debugDirectory)
    return false;
  Span data = mf.span().Sub(last.PointerToRawData, last.SizeOfRawData);
  Td32Reader reader(map, data, firstDataSegment, codeOffset);
  return reader.Read();
}

}  // namespace zel
