// Debug files in published layouts: JDBG (".jdbg") and TD32 (in the image or ".tds").
// Both readers fill a TMapFile's tables; every offset, length and name number they read
// is checked against the size of the data before it is used.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

class TMapFile;

// True when the JDBG file was read.
bool LoadJdbgFile(TMapFile& map, const std::string& fileName);
// True when TD32 data with a valid signature was read. module: the loaded image whose
// headers and debug directory are looked at, or null.
bool LoadTdsFile(TMapFile& map, int firstDataSegment, uintptr_t codeOffset, HMODULE module);

// The same readers over data in memory (size bytes at data), as a file's contents.
bool LoadJdbgData(TMapFile& map, const uint8_t* data, size_t size);
bool LoadTdsData(TMapFile& map, const uint8_t* data, size_t size, int firstDataSegment,
                 uintptr_t codeOffset);

// The header facts of a PE32 or PE32+ image (in memory or in a file view).
struct PeImageView {
  std::vector<IMAGE_SECTION_HEADER> sections;
  int sectionCount = 0;
  bool pe32plus = false;
  uint32_t baseOfCode = 0;
  uint32_t sizeOfCode = 0;
  // PE32: BaseOfData. PE32+ has no such field: the first section holding data and no code.
  uint32_t baseOfData = 0;
  uint32_t sizeOfInitializedData = 0;
  uint32_t sizeOfUninitializedData = 0;
  uint32_t sizeOfImage = 0;
  uint32_t debugDirectory = 0;  // RVA of data directory 6, 0 when none
  uint32_t debugDirectorySize = 0;
};

// Reads the headers of an image whose first size bytes are readable at base.
bool ReadPeView(const void* base, size_t size, PeImageView* view);
// The same for a loaded module (the readable range comes from the memory manager).
bool ReadImageView(HMODULE module, PeImageView* view);

// JDBG names: an offset of 0 or less is the empty name.
std::string DecodeJdbgName(const uint8_t* file, size_t fileSize, uint32_t nameArea,
                           int32_t nameOffset);

}  // namespace zel
