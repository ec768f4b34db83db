// PE images, PE32 and PE32+ alike (so that the 64-bit build can look at i686 images too):
// headers, sections, data directories and export tables, read from an image loaded in this
// process (through the guarded reader: damaged or foreign memory gives a failed read, never
// a fault) or from the bytes of an image file; the file name of a loaded module and the
// version of a file.
//
// Failures are reported by an empty result, 0, nullptr or false; nothing here throws.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

// ---- Sources: the bytes of an image by offset ----

class PeSource {
 public:
  virtual ~PeSource() = default;
  virtual bool Read(size_t offset, void* out, size_t count) const = 0;
};

// An image loaded in this process, read through the process-memory read service. Offsets
// stop at the limit (SetLimit with SizeOfImage once the headers are known).
class PeMemorySource : public PeSource {
 public:
  explicit PeMemorySource(const void* base) : base_(static_cast<const uint8_t*>(base)) {}
  void SetLimit(size_t limit) { limit_ = limit; }
  bool Read(size_t offset, void* out, size_t count) const override;

 private:
  const uint8_t* base_;
  size_t limit_ = 0x10000000;
};

// Bytes in hand: a view of an image file, or a copy of an image's first bytes.
class PeBytesSource : public PeSource {
 public:
  PeBytesSource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  bool Read(size_t offset, void* out, size_t count) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Copies count bytes at address of this process into out; false, and no fault, when any of
// them cannot be read.
bool ReadProcessBytes(const void* address, void* out, size_t count);

// ---- Headers ----

struct PeHeaders {
  uint32_t ntOffset = 0;  // of "PE\0\0", from the DOS header's field at 0x3C
  bool pe32plus = false;
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint16_t optionalHeaderSize = 0;
  uint16_t subsystem = 0;
  uint64_t imageBase = 0;  // the preferred base
  uint32_t entryPoint = 0;  // RVA, 0 when none
  uint32_t sizeOfImage = 0;
  uint32_t baseOfCode = 0, sizeOfCode = 0;
  uint32_t baseOfData = 0;  // PE32 only
  uint32_t sizeOfInitializedData = 0, sizeOfUninitializedData = 0;
  uint32_t dirCount = 0;  // data directories present (at most 16)
  IMAGE_DATA_DIRECTORY dirs[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {};
  std::vector<IMAGE_SECTION_HEADER> sections;  // with withSections only
};

// "MZ", "PE\0\0" at the offset in 0x3C, the file header and an optional header of either
// magic that holds at least the fields up to the count of data directories.
bool ReadPeHeaders(const PeSource& source, PeHeaders& headers, bool withSections);

// The contents of data directory index (address and size), false when it is absent or empty.
bool PeDirectory(const PeHeaders& headers, unsigned index, uint32_t& rva, uint32_t& size);

// An image read by RVA: in memory an RVA is the offset; in a file it goes through the
// section table (open a file image with its sections).
class PeImage {
 public:
  PeImage(const PeSource& source, bool isFile) : source_(source), isFile_(isFile) {}
  bool Open() { return ReadPeHeaders(source_, headers_, isFile_); }
  const PeHeaders& Headers() const { return headers_; }
  bool ReadRva(uint32_t rva, void* out, size_t count) const;
  // The zero-ended text at rva (at most 4096 characters).
  std::string ReadString(uint32_t rva) const;

 private:
  bool RvaToOffset(uint32_t rva, size_t& offset) const;

  const PeSource& source_;
  bool isFile_;
  PeHeaders headers_;
};

// The export directory of an image, its tables copied out.
class PeExportTable {
 public:
  bool Load(const PeImage& image);
  // Index into the function table of the export with that name, or -1.
  long FindName(const std::string& name) const;
  bool FunctionRva(size_t index, uint32_t& rva) const;
  long IndexOfRva(uint32_t rva) const;
  // The name of the function at index ("" when it has none).
  std::string NameOfIndex(size_t index) const;
  uint32_t Base() const { return dir_.Base; }
  // A function RVA inside the directory is a forwarder text ("module.function").
  bool IsForwarder(uint32_t rva) const { return rva >= dirRva_ && rva - dirRva_ < dirSize_; }
  std::string String(uint32_t rva) const;

 private:
  bool NameIs(uint32_t rva, const std::string& name) const;

  const PeImage* image_ = nullptr;
  uint32_t dirRva_ = 0, dirSize_ = 0;
  IMAGE_EXPORT_DIRECTORY dir_{};
  std::vector<uint32_t> functions_, names_;
  std::vector<uint16_t> ordinals_;
  std::string dirBytes_;
};

// ---- Loaded images by address ----

// The NT headers of an image in memory, or nullptr. Signature and file header are common to
// PE32 and PE32+; read the optional header by its magic (IMAGE_NT_OPTIONAL_HDR32_MAGIC /
// 64_MAGIC).
const IMAGE_NT_HEADERS* ImageNtHeaders(const void* image);
// Contents of a data directory (and its size), or nullptr.
const void* ImageDataDirectory(const void* image, unsigned index, uint32_t* size = nullptr);
const IMAGE_EXPORT_DIRECTORY* ImageExportDirectory(const void* image, uint32_t* size = nullptr);
// SizeOfImage of the optional header (0 when the headers are bad).
uint32_t ImageSizeOfImage(const void* image);

// Whether the system is of the Windows 9x family.
bool IsWin9xFamily();

// ---- Module file names ----

// The full file name of a loaded module (nullptr: the program), however long; "" when the
// module is not loaded. The 8-bit name is in the ANSI code page, as every 8-bit text of the
// system; the wide name is the loader's own.
std::wstring ModuleFileNameWide(HMODULE module);
std::string ModuleFileName(HMODULE module);
std::string ExeFileName();
// The allocation base of the memory that holds address, and its module file name.
bool ModuleFileNameOfAddress(const void* address, HMODULE& module, std::string& fileName);

// ---- File versions ----

// The fixed file version of a file's version resource: dwFileVersionMS in the high half,
// dwFileVersionLS in the low. False when the file has no version resource.
bool ReadFileVersion(const std::string& fileName, uint64_t& version);
// The same, 0 without a version.
uint64_t GetFileVersionNumber(const std::string& fileName);

}  // namespace zel
