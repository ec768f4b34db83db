// Test helper: a module file mapped as data at its preferred base (sections placed by
// hand, no imports, no relocations), so that its code can be decoded where objdump says
// it lies. Works for PE32 and PE32+ files alike, inside the 64-bit test process. Also
// used by the decoder benchmark. Where the preferred base is taken, Map with relocate
// places the image elsewhere below 4 GB and applies its base relocations.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Lays out a module file in memory by virtual address, so that its code can be read at the
// addresses the file itself states. Map reads the whole file, takes memory for the image, copies
// the headers and sections, adjusts addresses if the image had to move, and only then
// write-protects and records the executable sections. Export and codeSections read what Map left
// behind, so Map has to come first. The object owns the memory until its destructor releases it,
// which is why it cannot be copied.
class MappedImage {
 public:
  MappedImage() = default;
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;
  ~MappedImage() {
    if (base_) VirtualFree(reinterpret_cast<void*>(base_), 0, MEM_RELEASE);
  }
  uintptr_t base() const { return base_; }
  size_t size() const { return size_; }
  struct Section {
    uintptr_t start;
    size_t size;
  };
  const std::vector<Section>& codeSections() const { return code_; }
  // The address of the export of that name (0 when there is none).
  uintptr_t Export(const char* name) const {
    if (!base_) return 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(base_);
    // A read that would pass the end of the image gives 0 instead of faulting, and memcpy allows
    // fields at unaligned offsets.
    auto u16 = [&](size_t o) { uint16_t v = 0; if (o + 2 <= size_) std::memcpy(&v, b + o, 2); return v; };
    auto u32 = [&](size_t o) { uint32_t v = 0; if (o + 4 <= size_) std::memcpy(&v, b + o, 4); return v; };
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const size_t opt = u32(0x3C) + 24;
    // The data directories start 112 bytes into a PE32+ optional header and 96 bytes into a PE32
    // one. The first entry is the export directory.
    const size_t dirs = opt + (u16(opt) == 0x20B ? 112 : 96);
    const size_t dir = u32(dirs);
    if (!dir || !u32(dirs + 4)) return 0;
    const uint32_t names = u32(dir + 24), funcs = u32(dir + 28), nameTable = u32(dir + 32),
                   ordTable = u32(dir + 36);
    for (uint32_t i = 0; i < names; ++i) {
      const size_t np = u32(nameTable + 4 * i);
      // The limit size_ - np stops the comparison at the image's end, even if the name there has
      // no terminator.
      if (np >= size_ || std::strncmp(reinterpret_cast<const char*>(b + np), name, size_ - np) != 0)
        continue;
      // A name's index selects a 16-bit entry in the ordinal table, and that entry is the index
      // into the function table. If name 2 holds 5 there, the address is read at funcs + 20.
      const uint32_t rva = u32(funcs + 4 * size_t(u16(ordTable + 2 * i)));
      return rva && rva < size_ ? base_ + rva : 0;
    }
    return 0;
  }

  // On failure the reason goes to why, unless that is null. A file that cannot be opened reads as
  // empty and fails the first size test.
  bool Map(const std::string& path, std::string* why, bool relocate = false) {
    const std::string f = ReadAll(path);
    auto u16 = [&](size_t o) { uint16_t v = 0; if (o + 2 <= f.size()) std::memcpy(&v, &f[o], 2); return v; };
    auto u32 = [&](size_t o) { uint32_t v = 0; if (o + 4 <= f.size()) std::memcpy(&v, &f[o], 4); return v; };
    auto u64 = [&](size_t o) { uint64_t v = 0; if (o + 8 <= f.size()) std::memcpy(&v, &f[o], 8); return v; };
    if (f.size() < 0x200 || u16(0) != 0x5A4D) return Fail(why, "not a module file");
    const size_t nt = u32(0x3C);
    if (u32(nt) != 0x4550) return Fail(why, "no PE signature");
    const size_t fileHeader = nt + 4, opt = nt + 24;
    const unsigned sections = u16(fileHeader + 2);
    const size_t sectionTable = opt + u16(fileHeader + 16);
    const uint16_t magic = u16(opt);
    uint64_t imageBase;
    // PE32 keeps a 32-bit image base at offset 28, PE32+ a 64-bit one at 24. The two size fields
    // read next lie at the same offsets in both.
    if (magic == 0x10B) imageBase = u32(opt + 28);
    else if (magic == 0x20B) imageBase = u64(opt + 24);
    else return Fail(why, "unknown optional header");
    const size_t sizeOfImage = u32(opt + 56), sizeOfHeaders = u32(opt + 60);
    void* p = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(imageBase)),
                           sizeOfImage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    // VirtualAlloc rounds the requested address down, and picks one itself when asked for 0, so
    // success alone does not prove that the image lies at its base.
    if (p && reinterpret_cast<uintptr_t>(p) != imageBase) {
      VirtualFree(p, 0, MEM_RELEASE);
      p = nullptr;
    }
    // Tries addresses 1 MB apart, all starting below 2 GB so that the new base still fits the
    // 32-bit cells of a PE32 image.
    for (uintptr_t at = 0x10000000; relocate && !p && at < 0x7FF00000; at += 0x100000)
      p = VirtualAlloc(reinterpret_cast<void*>(at), sizeOfImage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) return Fail(why, "preferred base is taken");
    base_ = reinterpret_cast<uintptr_t>(p);
    size_ = sizeOfImage;
    std::memcpy(p, f.data(), sizeOfHeaders < f.size() ? sizeOfHeaders : f.size());
    for (unsigned i = 0; i < sections; ++i) {
      const size_t s = sectionTable + 40 * i;
      const size_t va = u32(s + 12), raw = u32(s + 16), ptr = u32(s + 20);
      // A section whose bytes would leave the file or the image is not copied. Where the virtual
      // size exceeds the raw size, the rest keeps the zeros of fresh pages.
      if (raw && ptr + raw <= f.size() && va + raw <= sizeOfImage)
        std::memcpy(static_cast<char*>(p) + va, &f[ptr], raw);
    }
    if (base_ != imageBase && !Relocate(u32(opt + (magic == 0x20B ? 112 : 96) + 5 * 8),
                                        u32(opt + (magic == 0x20B ? 112 : 96) + 5 * 8 + 4),
                                        base_ - static_cast<uintptr_t>(imageBase)))
      return Fail(why, "bad base relocations");
    // This needs a second pass: the copying and relocating above write into code pages, which are
    // no longer writable after this.
    for (unsigned i = 0; i < sections; ++i) {
      const size_t s = sectionTable + 40 * i;
      const size_t vsize = u32(s + 8), va = u32(s + 12);
      if (u32(s + 36) & IMAGE_SCN_MEM_EXECUTE) {
        code_.push_back({base_ + va, vsize});
        DWORD old;
        VirtualProtect(static_cast<char*>(p) + va, vsize, PAGE_EXECUTE_READ, &old);
      }
    }
    return true;
  }

 private:
  // Applies the base relocation blocks at rva (32-bit and 64-bit cells) for a move by delta.
  bool Relocate(size_t rva, size_t size, uintptr_t delta) {
    uint8_t* b = reinterpret_cast<uint8_t*>(base_);
    // An rva of 0 means the file carries no relocations, so the image cannot be moved.
    if (!rva || rva + size > size_) return false;
    for (size_t at = rva; at + 8 <= rva + size;) {
      uint32_t page, block;
      std::memcpy(&page, b + at, 4);
      std::memcpy(&block, b + at + 4, 4);
      // The block size counts its own 8-byte header. A smaller value would leave the loop stuck or
      // step it into the header.
      if (block < 8 || at + block > rva + size) return false;
      for (size_t e = at + 8; e + 2 <= at + block; e += 2) {
        uint16_t entry;
        std::memcpy(&entry, b + e, 2);
        // The low 12 bits are the offset in the page and the high 4 the type: entry 0x3A10 on page
        // 0x1000 is type 3 at cell 0x1A10.
        const size_t cell = size_t(page) + (entry & 0xFFF);
        const int type = entry >> 12;
        if (type == IMAGE_REL_BASED_HIGHLOW && cell + 4 <= size_) {
          uint32_t v;
          std::memcpy(&v, b + cell, 4);
          // Unsigned wrap-around makes a move downwards work too. Moving from 0x400000 to
          // 0x10000000 turns 0x401000 into 0x10001000.
          v += static_cast<uint32_t>(delta);
          std::memcpy(b + cell, &v, 4);
        } else if (type == IMAGE_REL_BASED_DIR64 && cell + 8 <= size_) {
          uint64_t v;
          std::memcpy(&v, b + cell, 8);
          v += delta;
          std::memcpy(b + cell, &v, 8);
        } else if (type != IMAGE_REL_BASED_ABSOLUTE) {
          // Reached by unknown types and by cells outside the image; ABSOLUTE entries are mere
          // padding and are passed over.
          return false;
        }
      }
      at += block;
    }
    return true;
  }
  static std::string ReadAll(const std::string& path) {
    std::string out;
    if (FILE* fp = fopen(path.c_str(), "rb")) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
      fclose(fp);
    }
    return out;
  }
  static bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
  }
  uintptr_t base_ = 0;
  size_t size_ = 0;
  std::vector<Section> code_;
};
