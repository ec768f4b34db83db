/*
 * Turns an address in a loaded module into a unit, a procedure and a line number. A TMapFile is
 * filled from the first source that works: a packed map in the module's resources, TD32 data, then
 * files beside the module. Its segments, publics and lines are searched by bisection, so each
 * table has to be in order before it is searched. Finished maps are kept in a process-wide cache
 * by path and module handle, and one is rebuilt when the module file's time stamp has changed.
 * Callers hold maps through shared pointers, so a map dropped from the cache lives on while in
 * use.
 */
#include "zelMapFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zelCrypt.h"
#include "zelByteOrder.h"
#include "zelDebugFiles.h"
#include "zelPeImage.h"
#include "zelScoped.h"
#include "zelStrings.h"
#include "zelThreads.h"
#include "zelTools.h"
#include "zelZip.h"

namespace zel {

// 14 characters and the closing zero; LoadPackedMap compares the 14 characters only.
const char kPackedMapSignature[15] = "ZEL PACKED MAP";

namespace {

// ---- Array growth: below 8 entries the capacity becomes 16, otherwise it grows by half.
template <class T>
void Grow(std::vector<T>& v) {
  // Nothing to do while a free slot is left, so calling this before each push_back or insert is
  // cheap.
  if (v.size() < v.capacity()) return;
  size_t cap = v.capacity();
  // From an empty vector the capacities asked for run 16, 24, 36, 54.
  v.reserve(cap < 8 ? 16 : cap + cap / 2);
}

bool SegmentBefore(const TMfSegment& a, const TMfSegment& b) {
  // SegmentIndex bisects by this very order; a change here needs the same change in its probe.
  if (a.isCode != b.isCode) return a.isCode > b.isCode;  // code first
  if (a.start != b.start) return a.start < b.start;
  return a.length > b.length;  // at equal start the longer first
}

// The bisection shared by the lookups. probe(i) answers -1 (move down), 0 (found) or
// +1 (move up). Returns the index found or -1.
template <class Probe>
int Bisect(int n, Probe probe) {
  // The table must be ordered in the sense of probe, or entries are missed. The step is halved
  // with rounding up, so it ends at 1 and never becomes 0. With n = 10 the first probe is at 5
  // with step 3, then the steps are 2 and 1: entry 3 is reached by way of 5, 2, 4 and 3.
  if (n <= 0) return -1;
  int i = n / 2;
  int step = (i + 2) / 2;
  bool lastProbe = false;
  for (;;) {
    int r = probe(i);
    if (r == 0) return i;
    i += r * step;
    // A rounded-up step can overshoot either end. With n = 10, moving up from 8 by 2 gives 10,
    // which is pulled back to 9.
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    if (step == 1) {
      // Step 1 is used for two probes, because the rounding can leave the search one entry beside
      // its target. Only when the second one fails too is the address given up.
      if (lastProbe) return -1;
      lastProbe = true;
    } else {
      step = (step + 1) / 2;
    }
  }
}

// "C:\app\prog.exe" gives "C:\app\prog", while "C:\app.d\prog" comes back unchanged.
std::string BaseNameWithoutExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of("\\/");
  // Only a dot of the file name itself starts the extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string FileNameOnly(const std::string& path) {
  // The colon counts as a separator too, so "C:prog.exe" gives "prog.exe".
  size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Map text helpers ---------------------------------------------------------------

int32_t Hex(const std::string& s, size_t from, size_t count) {
  // from counts from 0. A field behind the end of the line reads as 0 and one cut off by it is
  // shortened, so callers may ask for fixed columns of short lines.
  if (from >= s.size()) return 0;
  if (from + count > s.size()) count = s.size() - from;
  return HexTextToInt(true, s.data() + from, int(count));
}

// column counts from 1, unlike the offsets given to Hex: in "0001:00001000" the colon is At column
// 5, and the digits behind it start at Hex offset 5.
bool At(const std::string& s, size_t column, char c) {
  return column >= 1 && column <= s.size() && s[column - 1] == c;
}

std::string SkipLeadingBlanks(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The carriage return goes as well, since ParseMapText splits its text at line feeds only.
void TrimTrailingBlanks(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
}

// The state of ParseMapText: which table the current line belongs to. Under None, lines are
// skipped until a known heading comes.
enum class Section { None, SegmentTable, DetailedSegments, Publics, Lines };

}  // namespace

// ==== TMiniStream ======================================================================

TMiniStream::~TMiniStream() {
  if (capacity_ != 0) free(buffer_);
}

void TMiniStream::SetSize(int32_t n) {
  // A negative size counts as 0, and a position behind the new end is moved back to it.
  if (n < 0) n = 0;
  size_ = n;
  if (position_ > n) position_ = n;
  // The capacity goes in blocks of 8192 bytes: a size of 1 takes 8192, a size of 8193 takes 16384.
  // Size changes within the same block do not touch the memory.
  int32_t capacity = n > 0 ? int32_t((int64_t(n) + 8191) / 8192 * 8192) : n;
  if (capacity == capacity_) return;
  if (capacity == 0) {
    free(buffer_);
    buffer_ = nullptr;
  } else {
    char* p = static_cast<char*>(realloc(buffer_, size_t(capacity)));
    if (!p) {  // keep the old buffer: the size shrinks to what it holds
      size_ = std::min(size_, capacity_);
      position_ = std::min(position_, size_);
      return;
    }
    buffer_ = p;
  }
  capacity_ = capacity;
}

// Copies what is left when count asks for more and returns the number of bytes copied. The rest of
// the caller's buffer stays as it was, so callers preset it or compare the result.
int32_t TMiniStream::Read(void* buffer, int32_t count) {
  if (position_ < 0 || count < 0) return 0;
  int32_t available = size_ - position_;
  if (available < 1) return 0;
  int32_t n = std::min(count, available);
  memcpy(buffer, buffer_ + position_, size_t(n));
  position_ += n;
  return n;
}

int32_t TMiniStream::ReadPackedInt() {
  int8_t b = 0;
  Read(&b, 1);
  // A value from -127 to 127 takes one byte; -128 announces a full 4-byte value. The byte 05 is 5,
  // and 80 2C 01 00 00 is 300. At the end of the data b keeps its 0, so a missing delta changes
  // nothing.
  if (b != -128) return b;
  return ReadInt32();
}

int32_t TMiniStream::ReadInt32() {
  // Zeroed first, so that a value cut off by the end of the data has zeros for its missing high
  // bytes.
  char bytes[4] = {0, 0, 0, 0};
  Read(bytes, 4);
  return int32_t(GetLE32(bytes));
}

std::string TMiniStream::ReadShortString() {
  uint8_t length = 0;
  if (Read(&length, 1) != 1) return std::string();
  // A name said to be longer than the data left is read as empty; only its length byte has been
  // consumed then.
  if (Remaining() < int32_t(length)) return std::string();
  std::string s(length, '\0');
  Read(&s[0], length);
  return s;
}

// ==== TMapFile =========================================================================

TMapFile::TMapFile(uintptr_t codeStart, uintptr_t codeEnd, uintptr_t dataStart,
                   uintptr_t dataEnd, const std::string& path)
    : dataStart_(dataStart), dataEnd_(dataEnd), codeStart_(codeStart), codeEnd_(codeEnd),
      fileName_(path) {}

// With load false only the path is stored and no source is tried, which is how InvalidMap gets its
// map.
TMapFile::TMapFile(bool load, HMODULE module, const std::string& path) : fileName_(path) {
  if (!load) return;
  module_ = module;
  int firstDataSegment = 2;
  uintptr_t codeOffset = 0;
  bool headers = false;
  // Must run before any source is read: the tables store absolute addresses, made by adding
  // codeStart_ or dataStart_ to the offsets in the debug data.
  if (module) ReadImageRanges(&firstDataSegment, &codeOffset, &headers);
  bool ok = false;
  if (headers) moduleName_ = path;
  // Each source in turn; one that fails (or runs out of memory) leaves nothing behind.
  auto attempt = [this](auto&& load) {
    bool done = false;
    try {
      done = load();
    } catch (...) {
      done = false;
    }
    // Clears half-filled tables, because the readers append and the next source would otherwise
    // add to the remains of this one.
    if (!done) Finish(false);
    return done;
  };
  if (headers) {
    ok = attempt([&] {
      std::string resource = ResourceToString(module, "ZEL", "EXCEPT");
      return !resource.empty() && LoadPackedMap(resource);
    });
    if (!ok) ok = attempt([&] { return LoadTdsFile(*this, firstDataSegment, codeOffset, module); });
    if (!ok) ok = attempt([&] { return LoadModuleMap(false); });
  } else {
    // Without readable headers there is no image to look into, so the defaults stand: one code
    // segment, data in segment 2, no second code part.
    ok = attempt([&] { return LoadTdsFile(*this, 2, 0, nullptr); });
    if (!ok) ok = attempt([&] { return LoadModuleMap(false); });
  }
  Finish(ok);
}

void TMapFile::ReadImageRanges(int* firstDataSegment, uintptr_t* codeOffset, bool* headersRead) {
  PeImageView view;
  // On failure the ranges and the caller's defaults stay as they are.
  if (!ReadImageView(module_, &view)) return;
  *headersRead = true;
  const uintptr_t base = reinterpret_cast<uintptr_t>(module_);
  const std::vector<IMAGE_SECTION_HEADER>& sec = view.sections;
  if (view.sectionCount >= 1 && (sec[0].Characteristics & IMAGE_SCN_CNT_CODE)) {
    codeStart_ = base + sec[0].VirtualAddress;
    codeEnd_ = codeStart_ + sec[0].Misc.VirtualSize;
    // A second code section right behind the first belongs to the code range and moves the data to
    // segment 3. With sections at 0x1000 and 0x5000, the second 0x200 long, the code ends at base
    // + 0x5200 and codeOffset is 0x4000.
    if (view.sectionCount >= 2 && (sec[1].Characteristics & IMAGE_SCN_CNT_CODE)) {
      codeEnd_ = base + sec[1].VirtualAddress + sec[1].Misc.VirtualSize;
      *firstDataSegment = 3;
      *codeOffset = sec[1].VirtualAddress - sec[0].VirtualAddress;
    }
  } else {
    // The first section is not marked as code, so the optional header's own figures give the
    // range.
    codeStart_ = base + view.baseOfCode;
    codeEnd_ = codeStart_ + view.sizeOfCode;
  }
  // PE32 names the start of its data; PE32+ has no such field, so the first section that
  // holds data (and no code) stands for it.
  dataStart_ = base + view.baseOfData;
  dataEnd_ = dataStart_ + view.sizeOfInitializedData + view.sizeOfUninitializedData;
}

// The last step of loading, for success and failure alike. Lines are sorted here because map text
// and packed deltas may go back to lower addresses, and FindHolder needs ascending ones. The sort
// is stable, so of several lines at one address the last one read is the one found.
void TMapFile::Finish(bool ok) {
  valid_ = ok;
  if (!ok) {
    segments_.clear();
    publics_.clear();
    lines_.clear();
    entryPoint_ = 0;
    return;
  }
  if (!lines_.empty())
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const TMfLine& a, const TMfLine& b) { return a.address < b.address; });
}

// packedOnly is set when a reduced map looks for its full counterpart; then only the ".zel" file
// counts.
bool TMapFile::LoadModuleMap(bool packedOnly) {
  const std::string base = BaseNameWithoutExtension(fileName_);
  std::string data;
  // A readable ".map" file decides the matter: the others are not tried after it, even if it held
  // no tables.
  if (!packedOnly && ReadWholeFile(base + ".map", &data)) return ParseMapText(data);
  // LoadPackedMap gives up before it adds entries, or clears what a nested attempt added, so the
  // JDBG reader behind it starts with empty tables.
  if (ReadWholeFile(base + ".zel", &data) && LoadPackedMap(data)) return true;
  if (!packedOnly) return LoadJdbgFile(*this, base + ".jdbg");
  return false;
}

// ---- Packed map ---------------------------------------------------------------------

std::string PackedMapKey(uint32_t bodyLength) {
  std::string key = "zMapK7" + PadText(IntToHexText(bodyLength), 8, '0') +
                    UIntToTextPadded(bodyLength, 10, '0');
  std::string schedule = key;
  EncryptStr(key, schedule);
  return key;
}

namespace {

// The value of the string property name in a settings resource (its name byte-counted,
// then the long-string type 12 and a 4-byte length); empty when absent.
std::string SettingsStringProperty(const std::string& res, const std::string& name) {
  // For "MinDebugInfo", 12 letters long, the pattern is the byte 12, the name and the type byte
  // 12. The 4-byte length follows 14 bytes behind the match.
  std::string pattern = std::string(1, char(name.size())) + name + '\x0C';
  size_t at = res.find(pattern);
  if (at == std::string::npos) return std::string();
  size_t p = at + pattern.size();
  if (p + 4 > res.size()) return std::string();
  uint32_t length = GetLE32(res.data() + p);
  p += 4;
  // Compared with the bytes left rather than by adding to p, so a huge length cannot wrap around.
  if (length > res.size() - p) return std::string();
  return res.substr(p, length);
}

}  // namespace

// Layout: signature at 0, body length at 14, version at 18. In version 2 the body starts at 22;
// version 3 puts two ids at 22 and 26 and flags at 30 before a body at 34. Returns true once the
// body is unpacked, even if the tables in it are cut short.
bool TMapFile::LoadPackedMap(const std::string& data) {
  const size_t kSig = 14;
  if (data.size() <= 22) return false;
  if (memcmp(data.data(), kPackedMapSignature, kSig) != 0) return false;
  const uint32_t bodyLength = GetLE32(data.data() + 14);
  const uint32_t version = GetLE32(data.data() + 18);
  if (version != 2 && version != 3) return false;
  const size_t bodyAt = version == 2 ? 22 : 34;
  // Has to come before the ids and flags are read: the first size check covers only the 22 bytes
  // of a version 2 header.
  if (data.size() < bodyAt || bodyLength > data.size() - bodyAt) return false;
  const uint32_t id1 = version == 3 ? GetLE32(data.data() + 22) : 0;
  const uint32_t id2 = version == 3 ? GetLE32(data.data() + 26) : 0;
  const uint32_t flags = version == 3 ? GetLE32(data.data() + 30) : 0;

  // An id is set while the full map of a reduced one is wanted. A file of 0x1234 bytes with the
  // ids 1 and 2 gives "00001234, 00000001, 00000002"; a file that does not match belongs to
  // another build and is refused.
  if (!fullMapId_.empty()) {
    std::string id = IntToHexPadded(uint32_t(data.size()), 8, '0') + ", " +
                     IntToHexPadded(id1, 8, '0') + ", " + IntToHexPadded(id2, 8, '0');
    if (id != fullMapId_) return false;
  }
  const bool reduced = (flags & 1) != 0;
  if (reduced) {
    // Loading the full map comes back into this method through LoadModuleMap. The flag lets that
    // happen once, so a reduced ".zel" file cannot send the search round in circles.
    if (!followedReduced_) {
      followedReduced_ = true;
      std::string settings = module_ ? ResourceToString(module_, MAKEINTRESOURCEA(10), "TZELEXCEPT")
                                     : std::string();
      std::string id = SettingsStringProperty(settings, "MinDebugInfo");
      if (id.size() > 31) id.resize(31);
      if (!id.empty()) {
        fullMapId_ = id;
        if (LoadModuleMap(true)) return true;
        // Whatever the attempt left behind goes: the reduced map is read afresh.
        segments_.clear();
        publics_.clear();
        lines_.clear();
        entryPoint_ = 0;
      }
    }
  } else {
    fullMapId_.clear();
  }

  std::string body = data.substr(bodyAt, bodyLength);
  DecryptStr(body, PackedMapKey(bodyLength));
  std::string plain = UncompressChecked(body);
  // TMiniStream counts in signed 32-bit numbers, which sets the upper limit.
  if (plain.empty() || plain.size() > 0x7FFFFFFF) return false;

  TMiniStream s;
  s.SetSize(int32_t(plain.size()));
  // SetSize reports no failure; a size smaller than asked for is the sign that memory ran out, and
  // the copy below would overrun the buffer.
  if (s.Size() != int32_t(plain.size())) return false;
  memcpy(s.Memory(), plain.data(), plain.size());

  // Segments. Every loop below stops where the data ends, whatever the counts say.
  int32_t count = s.ReadInt32();
  // 9 bytes is the smallest record: start, length and one byte that is either the flag of a
  // reduced map or the length of a name.
  for (int32_t i = 0; i < count && s.Remaining() >= 9; ++i) {
    uint32_t start = uint32_t(s.ReadInt32());
    uint32_t length = uint32_t(s.ReadInt32());
    std::string name;
    uint8_t elsewhere = 0;
    // A reduced map carries no names. Entries get numbered ones such as "segment%3", and
    // AddressToProcText takes the percent sign as the cue to add the module's file name.
    if (reduced) {
      s.Read(&elsewhere, 1);
      name = "segment%" + IntToText(i);
    } else {
      name = s.ReadShortString();
    }
    // Appended without sorting, so the data must hold its segments in ascending order for
    // SegmentIndex. It also makes back() the new entry in the next line.
    AddSegment(true, true, start, false, false, name, length);
    segments_.back().linesElsewhere = elsewhere;
  }
  // Publics.
  count = s.ReadInt32();
  uintptr_t address = codeStart_;
  for (int32_t i = 0; i < count && s.Remaining() >= 1; ++i) {
    std::string name = reduced ? "public%" + IntToText(i) : s.ReadShortString();
    // Only the first public has a full offset from the code start; the others are distances from
    // the one before. An offset of 0x1000 followed by the byte 0x20 gives codeStart_ + 0x1000 and
    // codeStart_ + 0x1020.
    if (i == 0) address = codeStart_ + uint32_t(s.ReadInt32());
    else address += intptr_t(s.ReadPackedInt());
    Grow(publics_);
    TMfPublic p;
    p.valid = 1;
    p.isCode = 1;
    p.name = name;
    p.address = address;
    publics_.push_back(std::move(p));
  }
  // Lines.
  count = s.ReadInt32();
  if (count > 0 && s.Remaining() >= 8) {
    int32_t line = s.ReadInt32();
    uintptr_t at = codeStart_ + uint32_t(s.ReadInt32());
    AddLine(line, at, false);
    for (int32_t i = 1; i < count && s.Remaining() >= 2; ++i) {
      line += s.ReadPackedInt();
      at += intptr_t(s.ReadPackedInt());
      AddLine(line, at, false);
    }
  }
  // The entry point is optional and is taken only when exactly its 4 bytes are left.
  if (s.Remaining() == 4) entryPoint_ = codeStart_ + uint32_t(s.ReadInt32());
  return true;
}

// ---- Linker map text ------------------------------------------------------------------

bool TMapFile::ParseMapText(const std::string& text) {
  int firstDataSegment = 2;
  uintptr_t codeOffset = 0;
  Section section = Section::None;
  bool sectionStarted = false;  // a non-empty line of the section has been seen
  bool firstLineOfBlock = false;

  size_t pos = 0;
  // A text that ends with a line feed yields one more empty line, which closes a segment list
  // still open at the end.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string raw = text.substr(pos, eol - pos);
    pos = eol + 1;
    TrimTrailingBlanks(raw);
    // The column checks below count from the first non-blank character.
    const std::string s = SkipLeadingBlanks(raw);

    // Headings.
    if (s.find("Start         Length     Name                   Class") != std::string::npos) {
      section = Section::SegmentTable;
      continue;
    }
    if (s.find("Detailed map of segments") != std::string::npos) {
      section = Section::DetailedSegments;
      // The blank line between the heading and the first row must not end the section, so a row
      // has to be seen first.
      sectionStarted = false;
      continue;
    }
    if (s.find("Publics by Value") != std::string::npos) {
      section = Section::Publics;
      continue;
    }
    if (s.find("Publics by Name") != std::string::npos) {
      // This list is skipped: reading it as well would add the publics again, and out of the
      // address order FindHolder relies on.
      section = Section::None;
      continue;
    }
    if (s.find("Line numbers for ") != std::string::npos && s.find('(') != std::string::npos &&
        s.find(')') != std::string::npos) {
      section = Section::Lines;
      firstLineOfBlock = true;
      continue;
    }
    if (s.find("Program entry point at ") != std::string::npos) {
      // The heading text takes 23 characters and the segment number four, which puts the colon in
      // column 28.
      if (s.size() > 34 && At(s, 28, ':')) entryPoint_ = codeStart_ + uint32_t(Hex(s, 28, 8));
      section = Section::None;
      continue;
    }

    try {
    switch (section) {
      case Section::None:
        break;
      case Section::SegmentTable: {
        if (s.empty()) {
          section = Section::None;
          break;
        }
        // The class name field: the first word behind column 24.
        std::string name = s.size() > 24 ? s.substr(24) : std::string();
        name = name.substr(0, name.find(' '));
        if (name == ".text" && At(s, 5, ':') && At(s, 14, ' ') && At(s, 23, 'H')) {
          // The length of .text rounded up to whole pages of 0x1000 is taken as the distance to
          // the second code segment: 0x1234 becomes 0x2000.
          codeOffset = (uint32_t(Hex(s, 14, 8)) + 0xFFF) & ~uintptr_t(0xFFF);
        } else if (s.find(".data") != std::string::npos) {
          // Segments below this number are read as code, the one with this number as data, and
          // higher ones are ignored. Segment 1 is thus code in any case, and a number outside 2 to
          // 9 falls back to 2.
          firstDataSegment = Hex(s, 0, 4);
          if (firstDataSegment < 2 || firstDataSegment > 9) firstDataSegment = 2;
        }
        break;
      }
      case Section::DetailedSegments: {
        if (s.empty()) {
          if (sectionStarted) {
            // Must happen before the publics are read, because naming them calls FindSegment,
            // which bisects the segments.
            SortSegments();
            section = Section::None;
          }
          break;
        }
        sectionStarted = true;
        if (s.size() <= 72 || !At(s, 5, ':') || !At(s, 14, ' ') || !At(s, 23, ' ') ||
            !At(s, 24, 'C') || !At(s, 25, '='))
          break;
        int seg = Hex(s, 0, 4);
        if (seg < 1 || seg > firstDataSegment) break;
        uintptr_t start = uint32_t(Hex(s, 5, 8));
        // Offsets in the map count from the start of their own segment. With a codeOffset of
        // 0x2000, offset 0x10 in segment 2 lies 0x2010 behind the code start.
        if (seg > 1 && seg < firstDataSegment) start += codeOffset;
        uint32_t length = uint32_t(Hex(s, 14, 8));
        // Drops the last field, then keeps what follows the last "=", backslash or bar: "...
        // M=..\lib\Unit1.obj ACBP=A9" gives "Unit1.obj".
        std::string module = s.substr(0, s.rfind(' '));
        TrimTrailingBlanks(module);
        size_t mark = module.find_last_of("=\\|");
        std::string name = mark == std::string::npos ? module : module.substr(mark + 1);
        AddSegment(seg < firstDataSegment, true, start, false, false, name, length);
        break;
      }
      case Section::Publics: {
        if (s.size() < 14 || !At(s, 5, ':')) break;
        int seg = Hex(s, 0, 4);
        if (seg < 1 || seg > firstDataSegment) break;
        uintptr_t offset = uint32_t(Hex(s, 5, 8));
        if (seg > 1 && seg < firstDataSegment) offset += codeOffset;
        std::string rest = s;
        // A parameter list goes first, since the name is taken from behind the last blank:
        // "Foo(int, char)" would otherwise end up as "char)". The 13 characters of the address
        // field are left alone.
        if (!rest.empty() && rest.back() == ')') {
          size_t open = rest.rfind('(');
          if (open != std::string::npos && open >= 13) rest.resize(open);
          TrimTrailingBlanks(rest);
        }
        size_t blank = rest.rfind(' ');
        if (blank == std::string::npos || blank < 13) break;
        std::string name = rest.substr(blank + 1);
        if (name.empty()) break;
        const bool isCode = seg < firstDataSegment;
        // With two code segments, the unit's name is cut from the front of the public's:
        // "Unit1.Foo" in unit "Unit1" becomes "Foo". The minimum keeps substr from throwing when
        // nothing follows the unit's name.
        if (firstDataSegment > 2) {
          TMfSegment unit = FindSegment(this, isCode, (isCode ? codeStart_ : dataStart_) + offset);
          if (unit.valid && !unit.name.empty() && StartsWithNoCase(unit.name, name))
            name = name.substr(std::min(name.size(), unit.name.size() + 1));
        }
        AddPublic(isCode, name, offset, false);
        break;
      }
      case Section::Lines: {
        if (s.empty()) break;
        // Groups: decimal line, blank, "ssss:oooooooo".
        size_t p = 0;
        while (p < s.size()) {
          while (p < s.size() && s[p] == ' ') ++p;
          size_t lineStart = p;
          while (p < s.size() && s[p] != ' ') ++p;
          std::string lineText = s.substr(lineStart, p - lineStart);
          while (p < s.size() && s[p] == ' ') ++p;
          size_t addrStart = p;
          while (p < s.size() && s[p] != ' ') ++p;
          std::string addr = s.substr(addrStart, p - addrStart);
          // p has already moved past the pair, so a malformed one is skipped and the loop still
          // reaches its end.
          if (lineText.empty() || addr.size() < 6 || addr[4] != ':') continue;
          int seg = Hex(addr, 0, 4);
          // Line numbers are kept for code segments only.
          if (seg < 1 || seg >= firstDataSegment) continue;
          uintptr_t at = codeStart_ + uint32_t(Hex(addr, 5, 8));
          if (seg > 1) at += codeOffset;
          // The first text line of a block is taken whole, as a unit may lie below the one listed
          // before it. On later text lines, a pair whose address does not rise above the last
          // entry is dropped.
          AddLine(HexTextToInt(false, lineText), at, !firstLineOfBlock);
        }
        firstLineOfBlock = false;
        break;
      }
    }
    } catch (...) {
      // A line that cannot be read is left out.
    }
  }
  return true;
}

// ---- Table building -------------------------------------------------------------------

void TMapFile::AddSegment(bool isCode, bool relative, uintptr_t start, bool mergeWithLast,
                          bool sortedInsert, std::string name, uint32_t length) {
  Grow(segments_);
  // "Unit1.pas" is stored as "Unit1", but "Unit1.cpp" keeps its ending, which is why
  // FindProcAddress tries C and C++ endings as well.
  if (name.size() >= 4 && name[name.size() - 4] == '.') {
    std::string ext = name.substr(name.size() - 3);
    if (EqualTextNoCase(ext, "pas") || EqualTextNoCase(ext, "dpr")) name.resize(name.size() - 4);
  }
  if (relative) start += isCode ? codeStart_ : dataStart_;
  TMfSegment seg;
  seg.valid = 1;
  seg.isCode = isCode;
  seg.start = start;
  seg.length = length;
  seg.name = std::move(name);
  size_t index = segments_.size();
  if (mergeWithLast) {
    // lastSegment_ remembers the latest entry per kind, 1 for code and 0 for data. The index is
    // checked before use because the table may have shrunk since.
    int last = lastSegment_[isCode ? 1 : 0];
    if (last >= 0 && size_t(last) < segments_.size()) {
      TMfSegment& prev = segments_[size_t(last)];
      // A piece of the same unit that starts up to 2 bytes behind the previous end is joined to
      // it. A segment at 0x100 of length 0x20 ends at 0x120; a piece at 0x121 of length 0x10 makes
      // its length 0x31.
      if (prev.name == seg.name && start >= prev.start && start <= prev.start + prev.length + 2) {
        prev.length = uint32_t(start + length - prev.start);
        return;
      }
    }
    if (sortedInsert && !segments_.empty()) {
      while (index > 0 && SegmentBefore(seg, segments_[index - 1])) --index;
    }
    // The other kind's remembered entry moves up with the entries behind the new one.
    int& other = lastSegment_[isCode ? 0 : 1];
    if (other >= int(index)) ++other;
    lastSegment_[isCode ? 1 : 0] = int(index);
  }
  segments_.insert(segments_.begin() + std::ptrdiff_t(index), std::move(seg));
}

void TMapFile::AddPublic(bool isCode, std::string name, uintptr_t offset, bool deriveSegments) {
  // Names of the form "@$x?$...", with any character at the question mark, are not recorded.
  if (name.size() > 5 && name[0] == '@' && name[1] == '$' && name[2] == 'x' && name[4] == '$')
    return;
  std::string unitPart;
  UnmangleName(name, unitPart);
  const uintptr_t address = offset + (isCode ? codeStart_ : dataStart_);
  TMfSegment unit = FindSegment(this, isCode, address);
  if (unit.valid) {
    // A public named like its unit would read as "Unit1.Unit1"; it becomes "Unit1.initialization".
    // One whose unit differs from the segment's keeps its own unit in front.
    if (name == unit.name) name = "initialization";
    else if (!unitPart.empty() && !EqualTextNoCase(unitPart, unit.name))
      name = unitPart + "." + name;
  }
  Grow(publics_);
  TMfPublic p;
  p.valid = 1;
  p.isCode = isCode;
  p.name = std::move(name);
  p.address = address;
  publics_.push_back(std::move(p));

  // The rest is for sources that give publics but no segment lengths; segments then grow from the
  // publics.
  if (!deriveSegments) return;
  int last = lastSegment_[isCode ? 1 : 0];
  if (last >= 0 && size_t(last) < segments_.size()) {
    TMfSegment& seg = segments_[size_t(last)];
    if (address == seg.start) return;
    // The remembered segment is stretched just far enough to hold the address: from start 0x100, a
    // public at 0x150 gives length 0x51. A following segment at 0x140 cuts that back to 0x40.
    if (address >= seg.start + seg.length) {
      seg.length = uint32_t(address - seg.start + 1);
      size_t next = size_t(last) + 1;
      if (next < segments_.size() && segments_[next].isCode == seg.isCode &&
          segments_[next].start > seg.start && segments_[next].start < seg.start + seg.length)
        seg.length = uint32_t(segments_[next].start - seg.start);
    }
  }
  // unit was looked up before the stretching above. An address that no segment held opens a new
  // one of length 1, unless the remembered segment already bears this unit's name; later publics
  // then widen it.
  if (!unit.valid) {
    last = lastSegment_[isCode ? 1 : 0];
    if (last < 0 || size_t(last) >= segments_.size() ||
        !EqualTextNoCase(segments_[size_t(last)].name, unitPart))
      AddSegment(isCode, false, address, true, true, unitPart, 1);
  }
}

void TMapFile::AddLine(int32_t line, uintptr_t address, bool onlyAscending) {
  // Equal addresses are refused too, so the first line given for an address wins here.
  if (onlyAscending && !lines_.empty() && address <= lines_.back().address) return;
  Grow(lines_);
  // Line numbers come from files that may be damaged (packed deltas, counted values): one
  // below 1 names no line. The entry stays, so that its address still ends the line before.
  lines_.push_back(TMfLine{line < 0 ? 0 : line, address});
}

void TMapFile::SortSegments() {
  std::stable_sort(segments_.begin(), segments_.end(), SegmentBefore);
  // Sorting moves the entries, so the remembered indices no longer point at the right ones.
  lastSegment_[0] = lastSegment_[1] = -1;
}

// Finish sorts lines but not publics, so a reader that collects publics out of order has to call
// this before a lookup.
void TMapFile::SortPublics() {
  std::stable_sort(publics_.begin(), publics_.end(),
                   [](const TMfPublic& a, const TMfPublic& b) { return a.address < b.address; });
}

// Expects sorted segments. Packs the table in place: cur is the last entry kept, j the next one
// looked at.
void TMapFile::CleanSegments(bool onlyOverlaps) {
  if (segments_.empty()) return;
  size_t cur = 0;
  for (size_t j = 1; j < segments_.size(); ++j) {
    TMfSegment& c = segments_[cur];
    TMfSegment& later = segments_[j];
    // An empty segment gives way to its successor, and of two with the same start the later one
    // stays.
    if (c.length == 0 || c.start == later.start) {
      c = later;
    } else if (c.isCode == later.isCode && (!onlyOverlaps || later.start <= c.start + c.length)) {
      // The earlier segment ends where the later one starts. With onlyOverlaps false this closes
      // gaps too: 0x100 of length 0x20 before 0x140 grows to length 0x40. With it true, segments
      // with a gap between them stay as they are.
      c.length = uint32_t(later.start - c.start);
      if (EqualTextNoCase(c.name, later.name)) {
        // Both belong to one unit, so the later one is absorbed and cur stays where it is.
        c.length += later.length;
      } else {
        ++cur;
        if (cur != j) segments_[cur] = later;
      }
    } else {
      ++cur;
      if (cur != j) segments_[cur] = later;
    }
  }
  segments_.resize(cur + 1);
  lastSegment_[0] = lastSegment_[1] = -1;
}

// ==== Lookups ==========================================================================

namespace {

// Index of the segment of the kind that holds the address, -1 when none.
int SegmentIndex(const TMapFile* map, bool isCode, uintptr_t address) {
  const std::vector<TMfSegment>& v = map->segments();
  return Bisect(int(v.size()), [&](int k) {
    const TMfSegment& s = v[size_t(k)];
    // Code entries come first, so a search for code that lands on data moves down, and one for
    // data that lands on code moves up.
    if (isCode && !s.isCode) return -1;
    // Subtracting the start first avoids a sum that could wrap at the top of the address space.
    if (bool(s.isCode) == isCode && address >= s.start && address - s.start < s.length) return 0;
    if (bool(s.isCode) != isCode || address >= s.start) return 1;
    return -1;
  });
}

// The entry of an address-ordered table that holds the address: the last entry whose
// address is not above it, up to the next entry (or codeEnd for the last one).
template <class T>
int FindHolder(const std::vector<T>& v, uintptr_t codeEnd, uintptr_t address) {
  const int n = int(v.size());
  return Bisect(n, [&](int k) {
    const T& e = v[size_t(k)];
    if (e.address > address) return -1;
    // The entry holds the address only if the next one lies above it. With entries at 0x1000 and
    // 0x1020, 0x1010 belongs to the first and 0x1020 to the second; of several at one address, the
    // last is found.
    if (k + 1 < n) return v[size_t(k) + 1].address > address ? 0 : 1;
    // Nothing bounds the last entry but the end of the code; a codeEnd of 0 means the end is not
    // known, and then the entry reaches upwards without limit.
    return codeEnd == 0 || codeEnd > address ? 0 : 1;
  });
}

// The line of the address, given the index of its code segment (-1: none).
int32_t LineOfAddress(const TMapFile* map, uintptr_t address, int unit, uintptr_t* nextLineAddress) {
  // With no following entry the answer is vouched for only at this one address, which keeps
  // FindLineCached from reusing it for others.
  uintptr_t next = address + 1;
  int32_t line = 0;
  const std::vector<TMfLine>& v = map->lines();
  const TMfSegment* seg = unit >= 0 ? &map->segments()[size_t(unit)] : nullptr;
  if (!v.empty()) {
    // Unlike the publics' search, this one also runs for a table of a single entry.
    int i = FindHolder(v, map->codeEnd(), address);
    if (i >= 0) {
      const TMfLine& e = v[size_t(i)];
      // The entry must lie in the same segment as the address. Otherwise a unit without line
      // numbers would be given the last line of the unit before it.
      if (seg && e.address >= seg->start && e.address - seg->start <= seg->length) line = e.line;
      if (size_t(i) + 1 < v.size()) next = v[size_t(i) + 1].address;
    }
  } else if (seg && seg->linesElsewhere) {
    // -1 tells "the map has no lines, but the segment is marked as having them elsewhere" from a
    // plain 0; GetAddressInfo and FindLineCached turn it into 0.
    line = -1;
  }
  if (nextLineAddress) *nextLineAddress = next;
  return line;
}

}  // namespace

// Hands back a copy, or a default entry when the map is null or no segment fits; callers check its
// valid field.
TMfSegment FindSegment(const TMapFile* map, bool isCode, uintptr_t address) {
  if (!map) return TMfSegment();
  const int i = SegmentIndex(map, isCode, address);
  return i < 0 ? TMfSegment() : map->segments()[size_t(i)];
}

TMfPublic FindMapItem(const TMapFile* map, uintptr_t address) {
  if (!map) return TMfPublic();
  int i = FindHolder(map->publics(), map->codeEnd(), address);
  return i < 0 ? TMfPublic() : map->publics()[size_t(i)];
}

int32_t FindLineOfAddress(const TMapFile* map, uintptr_t address, uintptr_t* nextLineAddress) {
  if (!map) {
    if (nextLineAddress) *nextLineAddress = address + 1;
    return 0;
  }
  return LineOfAddress(map, address, SegmentIndex(map, true, address), nextLineAddress);
}

uintptr_t FindProcAddress(const TMapFile* map, bool isCode, const std::string& unitName,
                          bool exactCase, const std::string& procName) {
  if (!map) return 0;
  uintptr_t result = 0;
  // The break leaves only the inner loop, so when several segments bear the unit's name, a match
  // in a later one replaces the earlier.
  for (const TMfSegment& seg : map->segments()) {
    if (bool(seg.isCode) != isCode || !EqualTextNoCase(seg.name, unitName)) continue;
    for (const TMfPublic& p : map->publics()) {
      if (bool(p.isCode) != isCode || p.address < seg.start || p.address - seg.start > seg.length)
        continue;
      if (exactCase ? p.name == procName : EqualTextNoCase(p.name, procName)) {
        result = p.address;
        break;
      }
    }
  }
  // "Unit1" is tried again as "Unit1.cpp", "Unit1.h" and "Unit1.c". Those names contain a dot, so
  // the recursion goes one level deep.
  if (result == 0 && unitName.find('.') == std::string::npos) {
    for (const char* ext : {".cpp", ".h", ".c"}) {
      result = FindProcAddress(map, isCode, unitName + ext, exactCase, procName);
      if (result) break;
    }
  }
  return result;
}

// ==== The module cache =================================================================

namespace {

// An entry is identified by path and handle together, since a handle can be used again for another
// module after an unload.
struct CacheEntry {
  std::string path;
  HMODULE module;
  DWORD stamp;
  std::shared_ptr<TMapFile> map;
  LONGLONG checkedAt;  // tick count of the last look at the file's time stamp
};

// How long a look at a module file's time stamp holds for the quick look-ups.
constexpr ULONGLONG kStampCheckMs = 1000;

ZLock g_cacheLock{ZLockLife::Process};
// Made when the first map is stored and deleted by MapFileShutdown; code that reads it must treat
// null as an empty cache.
std::vector<CacheEntry>* g_cache = nullptr;  // under g_cacheLock
LONG g_unitStarts = 0;

// The module file's last write as DOS date and time. Asked for the file's attributes in
// one call rather than through a directory search: this runs on every cache hit.
DWORD FileStamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA fd;
  // 0 stands for a stamp that could not be read.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fd)) return 0;
  WORD date = 0, time = 0;
  if (!FileTimeToDosDateTime(&fd.ftLastWriteTime, &date, &time)) return 0;
  return DWORD(date) << 16 | time;
}

// Callers get a map object even on failure, so they test valid() and need no null check.
MapFilePtr InvalidMap() {
  return std::make_shared<TMapFile>(false, nullptr, std::string());
}

// Index of the cache entry of the module, or -1.
int FindCached(const std::string& path, HMODULE module) {
  // The caller must hold g_cacheLock, and the index is good only until the lock is released or an
  // entry is dropped.
  if (!g_cache) return -1;
  for (size_t i = 0; i < g_cache->size(); ++i) {
    const CacheEntry& e = (*g_cache)[i];
    if (e.module == module && EqualTextNoCase(e.path, path)) return int(i);
  }
  return -1;
}

void DropCached(size_t i) {
  std::vector<CacheEntry>& c = *g_cache;
  // The last entry fills the hole, so the order changes and other indices may become stale. The
  // test avoids moving an entry onto itself.
  if (i + 1 != c.size()) c[i] = std::move(c.back());
  c.pop_back();
}

}  // namespace

MapFilePtr MapFileOfAddress(uintptr_t address) {
  // Address 0 asks for the module that contains this very code.
  if (address == 0) address = reinterpret_cast<uintptr_t>(&MapFileOfAddress);
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<void*>(address), &mbi, sizeof(mbi)) != sizeof(mbi) ||
      mbi.State != MEM_COMMIT || !mbi.AllocationBase)
    return InvalidMap();
  // For an image mapped by the loader, the allocation base is the module handle. Other memory
  // yields no file name and ends in an invalid map.
  HMODULE module = static_cast<HMODULE>(mbi.AllocationBase);
  const std::string path = ModuleFileName(module);
  if (path.empty()) return InvalidMap();
  // Read before the map is built: if the file changes meanwhile, the stored stamp is the old one
  // and the next comparison leads to a rebuild.
  const DWORD stamp = FileStamp(path);

  const LONGLONG now = LONGLONG(GetTickCount64());
  {
    ZLockGuard lock(g_cacheLock);
    int i = FindCached(path, module);
    if (i >= 0 && (*g_cache)[size_t(i)].stamp == stamp) {
      // Renews the period in which QuickMapOfAddress may skip the look at the file.
      InterlockedExchange64(&(*g_cache)[size_t(i)].checkedAt, now);
      return (*g_cache)[size_t(i)].map;
    }
  }
  // Built outside the lock: reading a module's information may take a while.
  std::shared_ptr<TMapFile> map;
  try {
    map = std::make_shared<TMapFile>(true, module, path);
  } catch (...) {
    return InvalidMap();
  }
  // Failures are not cached, so the next call for this module tries its sources again.
  if (!map->valid()) return map;
  ZLockGuard lock(g_cacheLock);
  if (!g_cache) g_cache = new std::vector<CacheEntry>();
  // Looked up again because the lock was free during the build, and another thread may have stored
  // or replaced the entry.
  int i = FindCached(path, module);
  if (i >= 0) {
    CacheEntry& e = (*g_cache)[size_t(i)];
    if (e.stamp == stamp) return e.map;  // another thread was quicker
    DropCached(size_t(i));  // holders of the old map keep it alive
  }
  g_cache->push_back(CacheEntry{path, module, stamp, map, now});
  return map;
}

namespace {

// The map of the module that holds the address, for look-ups that come in numbers (a stack
// trace names every item): the module is found by the loader, and the module file's time
// stamp is looked at again only when the last look is older than a second. A module that
// was unloaded and replaced meanwhile has another file name, or the same file and a look
// at its time stamp.
MapFilePtr QuickMapOfAddress(uintptr_t address) {
  HMODULE module = nullptr;
  std::string path;
  // The flag leaves the module's reference count alone, so there is no handle to free afterwards.
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(address), &module) &&
      module)
    path = ModuleFileName(module);
  if (!path.empty()) {
    const ULONGLONG now = GetTickCount64();
    ZLockGuard lock(g_cacheLock);
    if (g_cache) {
      for (CacheEntry& e : *g_cache) {
        if (e.module != module || e.path.size() != path.size() || !EqualTextNoCase(e.path, path)) continue;
        // The exchange of 0 for 0 is an atomic read. If another thread has set a later tick
        // meanwhile, the unsigned difference wraps to a huge number and the full check below runs.
        if (now - ULONGLONG(InterlockedCompareExchange64(&e.checkedAt, 0, 0)) < kStampCheckMs) return e.map;
        break;
      }
    }
  }
  // Reached with the lock already released, as MapFileOfAddress takes it itself.
  return MapFileOfAddress(address);
}

}  // namespace

size_t CachedMapCount() {
  ZLockGuard lock(g_cacheLock);
  return g_cache ? g_cache->size() : 0;
}

void MapFileStartup() {
  InterlockedIncrement(&g_unitStarts);
}

void MapFileShutdown() {
  // Startups and shutdowns are counted in pairs; only the last shutdown frees the cache.
  if (InterlockedDecrement(&g_unitStarts) > 0) return;
  std::vector<CacheEntry>* old = nullptr;
  {
    ZLockGuard lock(g_cacheLock);
    // The pointer is detached under the lock and deleted outside it, so the maps are destroyed
    // without holding up other threads. Maps still held elsewhere survive.
    old = g_cache;
    g_cache = nullptr;
  }
  delete old;
}

bool __attribute__((noinline)) GetAddressInfo(uintptr_t address, std::string* moduleName,
                                              std::string* unitName, int32_t* line,
                                              uintptr_t* procAddress, std::string* procName) {
  // Address 0 means the caller's own position, which is why this function must not be inlined. The
  // return address may already belong to the next statement; one byte less lies within the call.
  if (address == 0) address = reinterpret_cast<uintptr_t>(__builtin_return_address(0)) - 1;
  MapFilePtr map = QuickMapOfAddress(address);
  // On false the caller's variables are left untouched.
  if (!map->valid()) return false;
  const TMapFile* m = map.get();
  // The indices are found once and used for names, address and line, which saves copying entries
  // and searching the segments twice.
  const int unit = SegmentIndex(m, true, address);
  const int item = FindHolder(m->publics(), m->codeEnd(), address);
  const int32_t l = LineOfAddress(m, address, unit, nullptr);
  if (moduleName) *moduleName = m->moduleName();
  if (unitName) {
    if (unit >= 0) *unitName = m->segments()[size_t(unit)].name;
    else unitName->clear();
  }
  if (procName) {
    if (item >= 0) *procName = m->publics()[size_t(item)].name;
    else procName->clear();
  }
  if (procAddress) *procAddress = item >= 0 ? m->publics()[size_t(item)].address : 0;
  if (line) *line = l < 0 ? 0 : l;
  return true;
}

std::string AddressToProcText(uintptr_t address) {
  MapFilePtr map = MapFileOfAddress(address);
  if (!map->valid()) return std::string();
  TMfPublic item = FindMapItem(map.get(), address);
  // Only the exact start of a procedure gets a text; an address inside one gives an empty string.
  if (!item.valid || item.address != address) return std::string();
  TMfSegment unit = FindSegment(map.get(), true, address);
  std::string text = unit.name.empty() ? item.name : unit.name + "." + item.name;
  // Numbered names from a reduced map mean something only together with their module, as in
  // "segment%3.public%12 (app.exe)".
  if (text.find('%') != std::string::npos) text += " (" + FileNameOnly(map->fileName()) + ")";
  return text;
}

// The three variables are the caller's one-entry cache: a known line holds from *lineAddress up
// to, but not including, *nextAddress. *lineAddress becomes the address asked for, not the start
// of the line, so a lower address in the same line is looked up again.
void FindLineCached(uintptr_t address, int32_t* line, uintptr_t* lineAddress,
                    uintptr_t* nextAddress) {
  if (address == 0) return;
  if (*line != 0 && *lineAddress <= address && address < *nextAddress) return;
  MapFilePtr map = QuickMapOfAddress(address);
  // Without a valid map the caller's variables keep their earlier values.
  if (!map->valid()) return;
  uintptr_t next = 0;
  int32_t l = FindLineOfAddress(map.get(), address, &next);
  *line = l < 0 ? 0 : l;
  *nextAddress = next;
  *lineAddress = address;
}

}  // namespace zel
