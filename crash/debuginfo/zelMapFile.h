// Debug information of a module: code addresses to unit, procedure and line.
//
// A TMapFile holds one module's segments (units), publics (procedures) and line numbers,
// read from the first source that the module has: the packed map resource "ZEL"/"EXCEPT",
// TD32 data (image or ".tds"), a linker map text ".map", a packed map file ".zel", or a
// JDBG file ".jdbg". Maps of loaded modules are cached per module for the process.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {

// Read stream over a memory buffer it owns. Reads never go past the size.
class TMiniStream {
 public:
  TMiniStream() = default;
  TMiniStream(const TMiniStream&) = delete;
  TMiniStream& operator=(const TMiniStream&) = delete;
  ~TMiniStream();

  // size := n; the position is clipped to n; the capacity is n rounded up to 8 KB.
  void SetSize(int32_t n);
  // Copies up to count bytes from the position; returns the number copied.
  int32_t Read(void* buffer, int32_t count);
  // One signed byte, or, after the byte -128, a 4-byte little-endian value.
  int32_t ReadPackedInt();
  // A 4-byte little-endian value; the bytes that are missing read as 0.
  int32_t ReadInt32();
  // A length byte and that many characters; empty (position behind the length byte)
  // when fewer remain.
  std::string ReadShortString();

  char* Memory() { return buffer_; }
  int32_t Size() const { return size_; }
  int32_t Position() const { return position_; }
  int32_t Remaining() const { return size_ > position_ ? size_ - position_ : 0; }
  void SetPosition(int32_t p) { position_ = p < 0 ? 0 : (p > size_ ? size_ : p); }

 private:
  char* buffer_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
  int32_t capacity_ = 0;
};

// One unit or segment. valid is 0 only in the empty record of a failed lookup.
struct TMfSegment {
  uint8_t valid = 0;
  uint8_t isCode = 0;
  uintptr_t start = 0;   // absolute address
  uint32_t length = 0;   // covers start <= address < start + length
  std::string name;      // unit name
  uint8_t linesElsewhere = 0;  // the unit has lines this information does not carry
};

// One public symbol, usually a procedure.
struct TMfPublic {
  uint8_t valid = 0;
  uint8_t isCode = 0;
  std::string name;
  uintptr_t address = 0;
};

struct TMfLine {
  int32_t line = 0;
  uintptr_t address = 0;
};

class TMapFile {
 public:
  // With load, reads the debug information of the module (image base) whose file is
  // path; without load the map stays empty and invalid. module may be null: then only
  // the files beside path are tried, with code and data starting at 0.
  TMapFile(bool load, HMODULE module, const std::string& path);
  // An empty, not yet loaded map with the given ranges; the sources are then read by
  // the Load and Parse routines and finished with Finish (readers of other formats and
  // tests use this).
  TMapFile(uintptr_t codeStart, uintptr_t codeEnd, uintptr_t dataStart, uintptr_t dataEnd,
           const std::string& path = std::string());
  TMapFile(const TMapFile&) = delete;
  TMapFile& operator=(const TMapFile&) = delete;

  bool valid() const { return valid_; }
  HMODULE module() const { return module_; }
  uintptr_t codeStart() const { return codeStart_; }
  uintptr_t codeEnd() const { return codeEnd_; }
  uintptr_t dataStart() const { return dataStart_; }
  uintptr_t dataEnd() const { return dataEnd_; }
  uintptr_t entryPoint() const { return entryPoint_; }
  const std::string& moduleName() const { return moduleName_; }
  const std::string& fileName() const { return fileName_; }
  const std::string& fullMapId() const { return fullMapId_; }
  const std::vector<TMfSegment>& segments() const { return segments_; }
  const std::vector<TMfPublic>& publics() const { return publics_; }
  const std::vector<TMfLine>& lines() const { return lines_; }

  // --- Loading (used while the map is being filled) ---------------------------------
  // Sets valid and sorts the lines by address.
  void Finish(bool ok);
  // The base name + ".map", ".zel" and ".jdbg" in turn (only ".zel" with packedOnly).
  bool LoadModuleMap(bool packedOnly);
  // A packed map (resource or ".zel" file contents).
  bool LoadPackedMap(const std::string& data);
  // A linker map text.
  bool ParseMapText(const std::string& text);

  void AddSegment(bool isCode, bool relative, uintptr_t start, bool mergeWithLast,
                  bool sortedInsert, std::string name, uint32_t length);
  void AddPublic(bool isCode, std::string name, uintptr_t offset, bool deriveSegments);
  void AddLine(int32_t line, uintptr_t address, bool onlyAscending);
  void CleanSegments(bool onlyOverlaps);
  void SortSegments();
  void SortPublics();
  // Forgets which segment was added last (start of a TD32 load).
  void ResetLastSegments() { lastSegment_[0] = lastSegment_[1] = -1; }
  void SetCodeEnd(uintptr_t end) { codeEnd_ = end; }
  void SetFullMapId(const std::string& id) { fullMapId_ = id; }
  // Changes the length of a stored segment (readers stretching the last unit).
  void SetSegmentLength(size_t index, uint32_t length) { segments_[index].length = length; }

 private:
  void ReadImageRanges(int* firstDataSegment, uintptr_t* codeOffset, bool* headersRead);

  std::vector<TMfSegment> segments_;
  std::vector<TMfPublic> publics_;
  std::vector<TMfLine> lines_;
  uintptr_t entryPoint_ = 0;
  uintptr_t dataStart_ = 0;
  uintptr_t dataEnd_ = 0;
  HMODULE module_ = nullptr;
  bool valid_ = false;
  uintptr_t codeStart_ = 0;
  uintptr_t codeEnd_ = 0;
  std::string moduleName_;
  std::string fileName_;
  std::string fullMapId_;
  bool followedReduced_ = false;
  int lastSegment_[2] = {-1, -1};  // [isCode]
};

using MapFilePtr = std::shared_ptr<const TMapFile>;

// The map of the module that holds the address (0: this module). Valid maps are cached
// per module; a map that is not valid belongs to the caller alone. The shared pointer
// keeps a map alive for its holder even when the cache replaces it meanwhile. Never null.
MapFilePtr MapFileOfAddress(uintptr_t address);

// Lookups; a null map answers "not found".
TMfSegment FindSegment(const TMapFile* map, bool isCode, uintptr_t address);
TMfPublic FindMapItem(const TMapFile* map, uintptr_t address);
// Line number of the address (0: none; -1: the unit has lines that are not loaded) and
// the address where the next line entry begins.
int32_t FindLineOfAddress(const TMapFile* map, uintptr_t address, uintptr_t* nextLineAddress);
// Address of the public procName inside the unit unitName, or 0.
uintptr_t FindProcAddress(const TMapFile* map, bool isCode, const std::string& unitName,
                          bool exactCase, const std::string& procName);

// Fills the outputs for the address (0: the caller's return address less 1) and returns
// true when the module's debug information is valid; false leaves the outputs alone.
bool GetAddressInfo(uintptr_t address, std::string* moduleName, std::string* unitName,
                    int32_t* line, uintptr_t* procAddress, std::string* procName);
// "unit.procedure" for an address that starts a public (with the module file name in
// parentheses for names of a reduced map); empty otherwise.
std::string AddressToProcText(uintptr_t address);
// Line of the address, kept while lineAddress <= address < nextAddress.
void FindLineCached(uintptr_t address, int32_t* line, uintptr_t* lineAddress,
                    uintptr_t* nextAddress);

// Reference-counted unit start-up and shut-down: the last shut-down empties the cache.
void MapFileStartup();
void MapFileShutdown();
// Number of maps in the cache.
size_t CachedMapCount();

// The key that enciphers the body of a packed map of the given body length.
std::string PackedMapKey(uint32_t bodyLength);
// The 14-character signature at the start of every packed map.
extern const char kPackedMapSignature[15];

}  // namespace zel
