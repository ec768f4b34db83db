/*
 * Parses PE images through a PeSource, so the same readers serve loaded modules and file bytes.
 * ReadPeHeaders fills a PeHeaders, PeImage uses its sections to turn an RVA into an offset, and
 * PeExportTable copies the export tables out through a PeImage. The image must be opened before
 * the table is loaded and must outlive it, because texts may still be read through it later. The
 * functions for loaded modules use the same guarded reads, or ask the system for names and
 * versions.
 */
#include "zelPeImage.h"

#include <algorithm>
#include <cstring>

#include "zelByteOrder.h"
#include "zelMemRead.h"

namespace zel {

bool ReadProcessBytes(const void* address, void* out, size_t count) {
  return address && SafeReadMemory(address, out, count);
}

bool PeMemorySource::Read(size_t offset, void* out, size_t count) const {
  // The count is compared with what is left and not added to the offset, so a huge value cannot
  // wrap: limit 0x1000 and offset 0xFF0 leave 0x10, and a count of 0x20 fails.
  if (offset > limit_ || count > limit_ - offset) return false;
  return ReadProcessBytes(base_ + offset, out, count);
}

bool PeBytesSource::Read(size_t offset, void* out, size_t count) const {
  if (!data_ || offset > size_ || count > size_ - offset) return false;
  std::memcpy(out, data_ + offset, count);
  return true;
}

// ==== Headers ====

namespace {

// Small enough that adding the header sizes to it cannot overflow a 32-bit size_t.
constexpr uint32_t kMaxNtOffset = 0x10000000;
// The optional header's fields up to NumberOfRvaAndSizes of PE32 (the least we read).
constexpr size_t kOptionalMinimum = 96;

}  // namespace

bool ReadPeHeaders(const PeSource& src, PeHeaders& h, bool withSections) {
  // The fields are filled as the checks pass, so after a false result some of them may be set;
  // rely on them only after true.
  h = PeHeaders();
  uint8_t dos[0x40];
  if (!src.Read(0, dos, sizeof dos) || GetLE16(dos) != IMAGE_DOS_SIGNATURE) return false;
  const uint32_t nt = GetLE32(dos + 0x3C);
  if (nt == 0 || nt > kMaxNtOffset) return false;
  // Signature and file header come in one read, so the file header's own offsets are shifted by 4
  // below: SizeOfOptionalHeader, at 16, is read at 20.
  uint8_t file[4 + sizeof(IMAGE_FILE_HEADER)];
  if (!src.Read(nt, file, sizeof file) || GetLE32(file) != IMAGE_NT_SIGNATURE) return false;
  h.ntOffset = nt;
  h.machine = GetLE16(file + 4);
  const uint16_t sectionCount = GetLE16(file + 6);
  h.optionalHeaderSize = GetLE16(file + 20);
  h.characteristics = GetLE16(file + 22);

  uint8_t opt[sizeof(IMAGE_OPTIONAL_HEADER64)] = {};
  const size_t optAt = nt + sizeof file;
  // A header longer than the structure is cut to it, and one below the minimum is refused, so the
  // fixed offsets used below lie inside the bytes read.
  const size_t have = std::min<size_t>(h.optionalHeaderSize, sizeof opt);
  if (have < kOptionalMinimum || !src.Read(optAt, opt, have)) return false;
  const uint16_t magic = GetLE16(opt);
  size_t dirsAt;
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    h.baseOfData = GetLE32(opt + 24);
    h.imageBase = GetLE32(opt + 28);
    dirsAt = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    h.pe32plus = true;
    // PE32+ has no BaseOfData: its 8-byte ImageBase starts where PE32 keeps that field.
    h.imageBase = GetLE64(opt + 24);
    dirsAt = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  } else {
    return false;
  }
  // From here to the subsystem the offsets are the same in both formats.
  h.sizeOfCode = GetLE32(opt + 4);
  h.sizeOfInitializedData = GetLE32(opt + 8);
  h.sizeOfUninitializedData = GetLE32(opt + 12);
  h.entryPoint = GetLE32(opt + 16);
  h.baseOfCode = GetLE32(opt + 20);
  h.sizeOfImage = GetLE32(opt + 56);
  h.subsystem = GetLE16(opt + 68);
  if (have >= dirsAt) {
    // The count sits in the 4 bytes before the directories. It is held to the entries really read:
    // a PE32 header of 120 bytes that declares 16 gives (120 - 96) / 8 = 3.
    const uint32_t declared = GetLE32(opt + dirsAt - 4);
    h.dirCount = std::min<uint32_t>({declared, uint32_t((have - dirsAt) / sizeof(IMAGE_DATA_DIRECTORY)),
                                     IMAGE_NUMBEROF_DIRECTORY_ENTRIES});
    for (uint32_t i = 0; i < h.dirCount; ++i) {
      h.dirs[i].VirtualAddress = GetLE32(opt + dirsAt + 8 * i);
      h.dirs[i].Size = GetLE32(opt + dirsAt + 8 * i + 4);
    }
  }
  if (withSections && sectionCount) {
    h.sections.resize(sectionCount);
    // The table follows the declared optional header, which may be longer than the part copied
    // into opt.
    if (!src.Read(optAt + h.optionalHeaderSize, h.sections.data(), h.sections.size() * sizeof(IMAGE_SECTION_HEADER)))
      return false;
  }
  return true;
}

bool PeDirectory(const PeHeaders& h, unsigned index, uint32_t& rva, uint32_t& size) {
  rva = size = 0;
  // A zero address marks the entry as absent; the size is handed on unchecked, so Load tests it
  // itself.
  if (index >= h.dirCount || !h.dirs[index].VirtualAddress) return false;
  rva = h.dirs[index].VirtualAddress;
  size = h.dirs[index].Size;
  return true;
}

// ==== Reads by RVA ====

bool PeImage::ReadRva(uint32_t rva, void* out, size_t n) const {
  // Only the first byte's RVA is translated; the rest is read contiguously from that offset.
  size_t offset;
  return RvaToOffset(rva, offset) && source_.Read(offset, out, n);
}

std::string PeImage::ReadString(uint32_t rva) const {
  // Reading byte by byte keeps the text in front of an unreadable spot: a failed read ends it just
  // as a zero does.
  std::string s;
  char c;
  while (s.size() < 4096 && ReadRva(uint32_t(rva + s.size()), &c, 1) && c) s += c;
  return s;
}

bool PeImage::RvaToOffset(uint32_t rva, size_t& offset) const {
  const std::vector<IMAGE_SECTION_HEADER>& sections = headers_.sections;
  if (!isFile_ || sections.empty()) {
    offset = rva;
    return true;
  }
  // The loop does not stop at a match, so where sections overlap the later one wins.
  const IMAGE_SECTION_HEADER* hit = nullptr;
  for (const IMAGE_SECTION_HEADER& s : sections)
    if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData)) hit = &s;
  // Above every section: the last one takes it.
  if (!hit && rva >= sections.back().VirtualAddress) hit = &sections.back();
  // RVAs before the first section are headers, which keep their offset in the file; a gap between
  // sections fails.
  if (!hit) {
    offset = rva;  // the headers
    return rva < sections.front().VirtualAddress;
  }
  // With a section at RVA 0x1000 and raw data at 0x400, RVA 0x1234 gives 0x234 + 0x400 = 0x634.
  offset = size_t(rva - hit->VirtualAddress) + hit->PointerToRawData;
  return true;
}

// ==== Exports ====

bool PeExportTable::Load(const PeImage& img) {
  image_ = &img;
  if (!PeDirectory(img.Headers(), IMAGE_DIRECTORY_ENTRY_EXPORT, dirRva_, dirSize_)) return false;
  if (dirSize_ < sizeof dir_ || !img.ReadRva(dirRva_, &dir_, sizeof dir_)) return false;
  // Sane bounds against damaged tables.
  if (dir_.NumberOfFunctions > 0x100000 || dir_.NumberOfNames > dir_.NumberOfFunctions * 4 + 16) return false;
  functions_.resize(dir_.NumberOfFunctions);
  names_.resize(dir_.NumberOfNames);
  ordinals_.resize(dir_.NumberOfNames);
  // An empty table is not read, so its address does not matter.
  if (!functions_.empty() && !img.ReadRva(dir_.AddressOfFunctions, functions_.data(), functions_.size() * 4))
    return false;
  if (!names_.empty() && (!img.ReadRva(dir_.AddressOfNames, names_.data(), names_.size() * 4) ||
                          !img.ReadRva(dir_.AddressOfNameOrdinals, ordinals_.data(), ordinals_.size() * 2)))
    return false;
  // A failed copy of the directory is no error: with dirBytes_ empty, String and NameIs read
  // through the image.
  dirBytes_.resize(dirSize_);
  if (!img.ReadRva(dirRva_, &dirBytes_[0], dirSize_)) dirBytes_.clear();
  return true;
}

long PeExportTable::FindName(const std::string& name) const {
  // A linear search does not depend on the names being sorted. The result is an index without
  // Base() added, and a match whose ordinal lies outside the function table gives -1.
  for (size_t i = 0; i < names_.size(); ++i)
    if (NameIs(names_[i], name)) return ordinals_[i] < functions_.size() ? long(ordinals_[i]) : -1;
  return -1;
}

bool PeExportTable::FunctionRva(size_t index, uint32_t& rva) const {
  // A zero entry is an unused ordinal.
  if (index >= functions_.size() || !functions_[index]) return false;
  rva = functions_[index];
  return true;
}

long PeExportTable::IndexOfRva(uint32_t rva) const {
  // Exports that share an address give the lowest index.
  for (size_t i = 0; i < functions_.size(); ++i)
    if (functions_[i] == rva) return long(i);
  return -1;
}

std::string PeExportTable::NameOfIndex(size_t index) const {
  for (size_t i = 0; i < ordinals_.size(); ++i)
    if (ordinals_[i] == index) return String(names_[i]);
  return std::string();
}

std::string PeExportTable::String(uint32_t rva) const {
  // The test serves here for any text inside the directory, export names included; strnlen stops
  // at the copy's end if the zero is missing.
  if (IsForwarder(rva) && !dirBytes_.empty()) {
    const char* p = dirBytes_.data() + (rva - dirRva_);
    return std::string(p, strnlen(p, dirBytes_.size() - (rva - dirRva_)));
  }
  return image_->ReadString(rva);
}

bool PeExportTable::NameIs(uint32_t rva, const std::string& name) const {
  if (IsForwarder(rva) && !dirBytes_.empty()) {
    size_t at = rva - dirRva_;
    // The ending zero is compared too, so "Foo" does not match "FooBar", and the size test leaves
    // room for it.
    return dirBytes_.size() - at > name.size() && std::memcmp(dirBytes_.data() + at, name.c_str(), name.size() + 1) == 0;
  }
  return image_->ReadString(rva) == name;
}

// ==== Loaded images by address ====

const IMAGE_NT_HEADERS* ImageNtHeaders(const void* image) {
  const uint8_t* base = static_cast<const uint8_t*>(image);
  uint16_t mz = 0;
  int32_t lfanew = 0;
  uint32_t signature = 0;
  if (!ReadProcessBytes(base, &mz, 2) || mz != IMAGE_DOS_SIGNATURE || !ReadProcessBytes(base + 0x3C, &lfanew, 4) ||
      lfanew <= 0 || !ReadProcessBytes(base + lfanew, &signature, 4) || signature != IMAGE_NT_SIGNATURE)
    return nullptr;
  // This points into the image itself; of what lies behind it, only the signature has been read
  // here.
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + lfanew);
}

const void* ImageDataDirectory(const void* image, unsigned index, uint32_t* size) {
  // Cleared first, so that a nullptr result comes with size 0.
  if (size) *size = 0;
  if (!image) return nullptr;
  PeHeaders h;
  uint32_t rva, length;
  if (!ReadPeHeaders(PeMemorySource(image), h, false) || !PeDirectory(h, index, rva, length)) return nullptr;
  if (size) *size = length;
  return static_cast<const uint8_t*>(image) + rva;
}

const IMAGE_EXPORT_DIRECTORY* ImageExportDirectory(const void* image, uint32_t* size) {
  return static_cast<const IMAGE_EXPORT_DIRECTORY*>(ImageDataDirectory(image, IMAGE_DIRECTORY_ENTRY_EXPORT, size));
}

uint32_t ImageSizeOfImage(const void* image) {
  if (!image) return 0;
  PeHeaders h;
  return ReadPeHeaders(PeMemorySource(image), h, false) ? h.sizeOfImage : 0;
}

// ==== Module file names ====

namespace {

// The longest name the system knows (in characters, with the "\\?\" form).
constexpr DWORD kLongestPath = 32768;

// Asks get(buffer, capacity) with a buffer that grows until the whole name fits.
template <typename Char, typename Get>
std::basic_string<Char> WholeName(Get get) {
  std::basic_string<Char> name(MAX_PATH, Char(0));
  for (;;) {
    const DWORD n = get(&name[0], DWORD(name.size()));
    if (n == 0) return std::basic_string<Char>();
    // A result equal to the capacity means a cut name. The buffer doubles from 260 up to 33280,
    // the first size past the limit, and after that try the search gives up.
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    // The name was cut to the buffer: ask again with more room.
    if (name.size() >= kLongestPath) return std::basic_string<Char>();
    name.resize(name.size() * 2);
  }
}

}  // namespace

// GetVersion sets its top bit on the 9x family and leaves it clear on NT systems.
bool IsWin9xFamily() { return (GetVersion() & 0x80000000u) != 0; }

std::wstring ModuleFileNameWide(HMODULE module) {
  return WholeName<wchar_t>([module](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); });
}

std::string ModuleFileName(HMODULE module) {
  // The 9x family has no wide names; its own 8-bit ones are in the ANSI code page already.
  if (IsWin9xFamily())
    return WholeName<char>([module](char* buffer, DWORD size) { return GetModuleFileNameA(module, buffer, size); });
  const std::wstring wide = ModuleFileNameWide(module);
  if (wide.empty()) return std::string();
  // The first call only measures. The length is passed explicitly, so no ending zero is counted;
  // characters the code page lacks are replaced.
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string name(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), &name[0], n, nullptr, nullptr);
  return name;
}

std::string ExeFileName() { return ModuleFileName(nullptr); }

bool ModuleFileNameOfAddress(const void* address, HMODULE& module, std::string& fileName) {
  module = nullptr;
  fileName.clear();
  MEMORY_BASIC_INFORMATION mbi{};
  if (VirtualQuery(address, &mbi, sizeof mbi) != sizeof mbi || mbi.State != MEM_COMMIT || !mbi.AllocationBase)
    return false;
  // For a mapped image the allocation base is the module handle. Other memory yields no file name
  // and fails below, with module still null.
  HMODULE m = static_cast<HMODULE>(mbi.AllocationBase);
  fileName = ModuleFileName(m);
  if (fileName.empty()) return false;
  module = m;
  return true;
}

// ==== File versions ====

bool ReadFileVersion(const std::string& fileName, uint64_t& version) {
  version = 0;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &handle);
  if (!size) return false;
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(fileName.c_str(), 0, size, &data[0])) return false;
  void* p = nullptr;
  UINT len = 0;
  // The root block is the fixed version information; p points into data and is not freed
  // separately.
  if (!VerQueryValueA(&data[0], "\\", &p, &len) || !p || len < sizeof(VS_FIXEDFILEINFO)) return false;
  const VS_FIXEDFILEINFO* fi = static_cast<const VS_FIXEDFILEINFO*>(p);
  if (fi->dwSignature != 0xFEEF04BD) return false;
  version = (uint64_t(fi->dwFileVersionMS) << 32) | fi->dwFileVersionLS;
  return true;
}

uint64_t GetFileVersionNumber(const std::string& fileName) {
  uint64_t version;
  return ReadFileVersion(fileName, version) ? version : 0;
}

}  // namespace zel
