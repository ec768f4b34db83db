// JDBG and TD32 debug files, written here by small writers of our own in the published
// layouts: what the readers take from them, what they refuse, and mutated files read
// from memory that ends at an inaccessible page (any read past the end faults).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mapPromises.h"
#include "testSupport.h"
#include "zelByteOrder.h"
#include "zelDebugFiles.h"
#include "zelMapFile.h"

namespace {

using testsupport::TempFolder;
using testsupport::WriteFileBytes;
using zel::TMapFile;

// Start address of the code in maps that EmptyMap makes. The files hold offsets, so tests that use
// such a map look up kCode plus an offset.
const uintptr_t kCode = 0x401000;

// Numbers written at a byte offset; the string grows to hold them.
void Put16(std::string& s, size_t at, uint32_t v) {
  // Only grows, with zero bytes in any gap. A write inside the present size overwrites in place,
  // which is how fields are filled in after later parts are known.
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  zel::PutLE16(&s[at], uint16_t(v));
}

void Put32(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  zel::PutLE32(&s[at], v);
}

std::string U16(uint32_t v) {
  std::string s;
  Put16(s, 0, v);
  return s;
}

std::string U32(uint32_t v) {
  std::string s;
  Put32(s, 0, v);
  return s;
}

// ---- JDBG writer ----------------------------------------------------------------------------

std::string JdbgValue(uint32_t v) {
  // Seven bits per byte, lowest first, with the high bit set on each byte but the last. 0x200
  // becomes 80 04. The do loop runs once even for 0, so 0 takes one zero byte, and a wrapped
  // negative difference takes five bytes.
  std::string s;
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    s += char(b);
  } while (v);
  return s;
}

// A name in the name area: XOR-ed text (form 1) or 6-bit packed (optionally "@" first).
std::string JdbgName(const std::string& name, bool packed) {
  if (!packed) {
    std::string s = "\x01";
    // A character equal to the XOR value would turn into 0 and end the name early, so it is stored
    // unchanged.
    for (char c : name) s += char(uint8_t(c) == 0xAA ? c : char(c ^ 0xAA));
    return s + '\0';
  }
  std::string s;
  std::string text = name;
  // "@" has no 6-bit code of its own. Only a leading one is kept, as a marker byte ahead of the
  // packed text; anywhere else it becomes code 63.
  if (!text.empty() && text[0] == '@') {
    s += '\x02';
    text.erase(0, 1);
  }
  uint32_t bits = 0;
  int count = 0;
  auto push = [&](uint32_t code) {
    // Codes are joined from the low bits up and leave as whole bytes. "AB" is 11 and 12: 11 | 12
    // << 6 is 0x30B, so 0B goes out and 3 stays with 4 bits pending. The closing 0 code then gives
    // 03 and a last 00.
    bits |= code << count;
    count += 6;
    while (count >= 8) {
      s += char(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  for (char c : text) {
    // Digits take 1 to 10, capitals 11 to 36 and small letters 37 to 62. Everything else shares
    // 63, so "." and "\" can't be told apart after packing, and the tests expect "_" for both.
    if (c >= '0' && c <= '9') push(uint32_t(c - '0' + 1));
    else if (c >= 'A' && c <= 'Z') push(uint32_t(c - 'A' + 11));
    else if (c >= 'a' && c <= 'z') push(uint32_t(c - 'a' + 37));
    else push(63);
  }
  // Code 0 ends the name, which is why the digits start at 1. The bits still pending are then
  // written as a last byte padded with zeros.
  push(0);
  if (count > 0) s += char(bits & 0xFF);
  return s;
}

struct JdbgSymbol {
  uint32_t offset;
  std::string first, second;
};

struct JdbgSpec {
  std::vector<std::pair<uint32_t, std::string>> units;  // offset, name
  std::vector<JdbgSymbol> symbols;
  std::vector<std::pair<uint32_t, int32_t>> lines;  // offset, line
  bool packedNames = false;
  // Goes into the header as a flag. When it is false the reader must not test the checksum, so a
  // changed file can still reach the table readers.
  bool checksumValid = true;
};

std::string JdbgFile(const JdbgSpec& spec) {
  std::string names;
  auto addName = [&](const std::string& n) -> uint32_t {
    // A name number is its offset in the name area plus 1, which leaves 0 free for "no name".
    // Equal names are stored again each time.
    if (n.empty()) return 0;
    uint32_t at = uint32_t(names.size()) + 1;
    names += JdbgName(n, spec.packedNames);
    return at;
  };
  std::string units, symbols, lines;
  uint32_t prevOffset = 0, prevName = 0;
  for (const auto& u : spec.units) {
    uint32_t name = addName(u.second);
    // Both numbers are differences from the entry before. Entries need not be sorted: going from
    // 0x200 to 0x100 writes 0xFFFFFF00, and adding that in 32 bits gives 0x100 again.
    units += JdbgValue(u.first - prevOffset) + JdbgValue(name - prevName);
    prevOffset = u.first;
    prevName = name;
  }
  // This value in place of an offset difference ends the table. The symbol and line tables close
  // the same way.
  units += JdbgValue(0x7FFFFFFF);
  prevOffset = 0;
  uint32_t prevFirst = 0, prevSecond = 0;
  for (const JdbgSymbol& s : spec.symbols) {
    // The first name is stored before the second one. Without a second name the running value goes
    // back to 0 by a wrapped difference, so the second name of the symbol before isn't inherited.
    uint32_t first = addName(s.first), second = s.second.empty() ? prevSecond : addName(s.second);
    if (s.second.empty() && prevSecond) second = 0;  // a running value of 0: no second name
    symbols += JdbgValue(s.offset - prevOffset) + JdbgValue(first - prevFirst) + JdbgValue(second - prevSecond);
    prevOffset = s.offset;
    prevFirst = first;
    prevSecond = second;
  }
  symbols += JdbgValue(0x7FFFFFFF);
  prevOffset = 0;
  int32_t prevLine = 0;
  for (const auto& l : spec.lines) {
    // Line numbers may go down, as from 40 to 7 in the sample. The difference of -33 is written as
    // its unsigned 32-bit value.
    lines += JdbgValue(l.first - prevOffset) + JdbgValue(uint32_t(l.second - prevLine));
    prevOffset = l.first;
    prevLine = l.second;
  }
  lines += JdbgValue(0x7FFFFFFF);

  // The header takes 36 bytes and the tables follow it. Each table's offset is put into the header
  // just before the table is appended, while the size of the string still equals the table's
  // start.
  std::string f(36, '\0');
  Put32(f, 0, 0x4742444A);
  f[4] = 1;
  Put32(f, 9, uint32_t(f.size()));
  f += units;
  Put32(f, 13, uint32_t(f.size()));
  f += symbols;
  Put32(f, 17, uint32_t(f.size()));
  f += lines;
  Put32(f, 21, uint32_t(f.size()));
  f += names;
  // The checksum is a sum of whole 32-bit words, and the reader refuses a size that is not a
  // multiple of 4.
  f.resize((f.size() + 3) / 4 * 4, '\0');
  // Must be set before the sum is taken, because this byte is part of the summed words. Only the
  // checksum field at 29 to 32 may still be 0 then.
  f[33] = spec.checksumValid ? 1 : 0;
  // With the checksum bytes at 0 the word sum W gives the checksum: W itself.
  uint32_t sum = 0;
  for (size_t i = 0; i < f.size(); i += 4) sum += zel::GetLE32(&f[i]);
  Put32(f, 29, sum);
  return f;
}

// The units are out of order on purpose, one symbol has a second name, and one name starts with
// "@". The test that reads the tables back relies on all three.
JdbgSpec SampleJdbg() {
  JdbgSpec s;
  s.units = {{0x000, "Lib\\Alpha"}, {0x200, "Beta"}, {0x100, "Gamma"}};
  s.symbols = {{0x010, "Alpha.Start", ""}, {0x120, "Gamma", "Run"}, {0x210, "@Beta_Init", ""}};
  s.lines = {{0x010, 10}, {0x018, 11}, {0x120, 40}, {0x210, 7}};
  return s;
}

// Code runs from kCode to kCode + 0x400 unless told otherwise, and data starts at 0x500000. The
// code end matters because it closes the last unit: Beta from 0x200 gets the length 0x200.
std::unique_ptr<TMapFile> EmptyMap(uintptr_t codeEnd = kCode + 0x400) {
  return std::unique_ptr<TMapFile>(new TMapFile(kCode, codeEnd, 0x500000, 0x510000));
}

bool LoadJdbg(TMapFile& map, const std::string& data) {
  bool ok = zel::LoadJdbgData(map, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // Finish gets the loader's answer and runs after a refused file as well. The lookups in the
  // tests come only after it.
  map.Finish(ok);
  return ok;
}

TEST(JdbgFiles, UnitsSymbolsAndLines) {
  // Both name forms are read with the same tables. The expected names differ only where packing
  // has lost a "\" or a ".".
  for (bool packed : {false, true}) {
    JdbgSpec spec = SampleJdbg();
    spec.packedNames = packed;
    auto map = EmptyMap();
    ASSERT_TRUE(LoadJdbg(*map, JdbgFile(spec))) << packed;
    // Sorted, each unit reaching the next one's start, the last one up to the code end.
    ASSERT_EQ(map->segments().size(), 3u);
    const char* names[] = {"Alpha", "Gamma", "Beta"};
    const uint32_t starts[] = {0, 0x100, 0x200}, lengths[] = {0x100, 0x100, 0x200};
    for (int i = 0; i < 3; ++i) {
      // In plain form the path before "\" is cut. Packed, the "\" has become "_", so nothing marks
      // a path and the whole name stays.
      EXPECT_EQ(map->segments()[size_t(i)].name, packed && i == 0 ? "Lib_Alpha" : names[i]);
      EXPECT_EQ(map->segments()[size_t(i)].start, kCode + starts[i]);
      EXPECT_EQ(map->segments()[size_t(i)].length, lengths[i]);
    }
    ASSERT_EQ(map->publics().size(), 3u);
    // The unit name and the character behind it are cut; a second name joins with ".".
    EXPECT_EQ(map->publics()[0].name, packed ? "Alpha_Start" : "Start");
    // The two names join to "Gamma.Run", and then the name of the unit Gamma that holds the
    // address is cut off again.
    EXPECT_EQ(map->publics()[1].name, "Run");
    EXPECT_EQ(map->publics()[2].name, packed ? "@Beta_Init" : "@Beta_Init");
    EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x1C, nullptr), 11);
    EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x3FF, nullptr), 7);
    EXPECT_EQ(zel::FindMapItem(map.get(), kCode + 0x3FF).name, "@Beta_Init");
  }
}

TEST(JdbgFiles, RefusedFiles) {
  const std::string good = JdbgFile(SampleJdbg());
  // Changes one byte in a fresh copy, so the cases don't affect each other. Byte 30 is inside the
  // checksum field, and byte 40 is inside the unit table that starts at 36. The short case has 32
  // bytes, a multiple of 4, so its length alone must get it refused.
  auto with = [&](size_t at, char v) {
    std::string d = good;
    d[at] = v;
    return d;
  };
  JdbgSpec unchecked = SampleJdbg();
  unchecked.checksumValid = false;
  std::string noCheck = JdbgFile(unchecked);
  noCheck[30] = char(noCheck[30] ^ 0x55);  // a wrong checksum that is not looked at
  struct Case {
    const char* what;
    std::string data;
    bool ok;
  } cases[] = {
      {"good", good, true},
      {"size not a multiple of 4", good + '\0', false},
      {"checksum does not match", with(30, char(good[30] ^ 1)), false},
      {"content changed under the checksum", with(40, char(good[40] ^ 1)), false},
      {"checksum not valid: not tested", noCheck, true},
      {"signature", with(0, 'X'), false},
      {"version 2", with(4, 2), false},
      {"shorter than 35 bytes", good.substr(0, 32), false},
  };
  for (const Case& c : cases) {
    auto map = EmptyMap();
    EXPECT_EQ(LoadJdbg(*map, c.data), c.ok) << c.what;
  }
}

TEST(JdbgFiles, FoundBesideTheModuleFile) {
  TempFolder dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "host.jdbg", JdbgFile(SampleJdbg())));
  // No "host.exe" is written: only its name leads to the debug file. The lookups below use plain
  // offsets without kCode, as no module address is given.
  TMapFile map(true, nullptr, dir.path() + "host.exe");
  ASSERT_TRUE(map.valid());
  EXPECT_EQ(zel::FindSegment(&map, true, 0x150).name, "Gamma");
  EXPECT_EQ(zel::FindMapItem(&map, 0x125).name, "Run");
  // A map text of the same name comes first.
  ASSERT_TRUE(WriteFileBytes(dir.path() + "host.map",
                             "\r\nDetailed map of segments\r\n\r\n"
                             " 0001:00000000 00000400 C=CODE     S=.text    G=(none)   M=FromText        ACBP=A9\r\n\r\n"));
  // A new object for the same module name, because the map text was written after the first one
  // had been read.
  TMapFile map2(true, nullptr, dir.path() + "host.exe");
  ASSERT_TRUE(map2.valid());
  EXPECT_EQ(zel::FindSegment(&map2, true, 0x150).name, "FromText");
  // Nothing at all: an invalid map.
  TMapFile none(true, nullptr, dir.path() + "other.exe");
  EXPECT_FALSE(none.valid());
}

// ---- TD32 writer ---------------------------------------------------------------------------

struct Td32Module {
  std::string name;
  std::vector<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>> segments;  // seg, flags, offset, size
};
struct Td32Symbol {
  uint16_t kind;
  std::string name;
  uint32_t offset;
};
struct Td32Spec {
  std::string signature = "FB09";
  std::vector<std::string> names;  // numbered from 1
  std::vector<Td32Module> modules;
  std::vector<std::tuple<uint16_t, uint32_t, uint16_t>> lines;  // seg, offset, line
  std::vector<Td32Symbol> symbols;
  // The directory id under which the symbol records are filed. The records themselves are the same
  // for both values.
  uint16_t symbolKind = 0x129;  // global symbols; 0x125 for aligned symbols
};

// Gives the number of a name and appends the name when it is new, so equal names share one number.
// The sample's module names get 1 and 2, and "src.pas" gets 3.
uint32_t NameNumber(Td32Spec& spec, const std::string& name) {
  for (size_t i = 0; i < spec.names.size(); ++i)
    if (spec.names[i] == name) return uint32_t(i + 1);
  spec.names.push_back(name);
  return uint32_t(spec.names.size());
}

// Takes the spec by value because NameNumber adds names to it, and the caller's copy must stay as
// it was.
std::string Td32Data(Td32Spec spec) {
  struct Sub {
    uint16_t id;
    std::string bytes;
  };
  std::vector<Sub> subs;
  for (const Td32Module& m : spec.modules) {
    // A module record has 28 header bytes and 12 for each segment, so Alpha with three segments
    // takes 64.
    std::string s(28, '\0');
    Put16(s, 4, uint32_t(m.segments.size()));
    Put32(s, 8, NameNumber(spec, m.name));
    for (const auto& seg : m.segments)
      s += U16(std::get<0>(seg)) + U16(std::get<1>(seg)) + U32(std::get<2>(seg)) + U32(std::get<3>(seg));
    subs.push_back({0x120, s});
  }
  if (!spec.lines.empty()) {
    // One file with one line block per segment number.
    std::string s = U16(1) + U16(1) + U32(8);
    const uint32_t file = uint32_t(s.size());
    // The segment numbers in order of first use; the sample gives 1, 2, 3.
    std::vector<uint16_t> segs;
    for (const auto& l : spec.lines)
      if (std::find(segs.begin(), segs.end(), std::get<0>(l)) == segs.end()) segs.push_back(std::get<0>(l));
    s += U16(uint32_t(segs.size())) + U32(NameNumber(spec, "src.pas"));
    const size_t table = s.size();
    // Room for one offset per segment. Each is filled in below when its block begins, counted from
    // the start of this subsection.
    s.resize(table + 4 * segs.size());
    for (size_t k = 0; k < segs.size(); ++k) {
      Put32(s, table + 4 * k, uint32_t(s.size()));
      // A block holds all offsets first and then all line numbers, so they are gathered apart.
      // Three lines take 4 + 12 + 6 bytes.
      std::string offsets, numbers;
      uint16_t count = 0;
      for (const auto& l : spec.lines)
        if (std::get<0>(l) == segs[k]) {
          offsets += U32(std::get<1>(l));
          numbers += U16(std::get<2>(l));
          ++count;
        }
      s += U16(segs[k]) + U16(count) + offsets + numbers;
    }
    (void)file;
    subs.push_back({0x127, s});
  }
  std::string sym;
  for (const Td32Symbol& y : spec.symbols) {
    std::string r;
    // Number 0 stands for a nameless symbol; the sample has one to show that the reader leaves it
    // out.
    uint32_t number = y.name.empty() ? 0 : NameNumber(spec, y.name);
    // The position of offset and name depends on the kind of record. An unknown kind gets 12 bytes
    // with neither, so the reader can only step over it by its length.
    switch (y.kind) {
      case 0x204: case 0x205: r.assign(46, '\0'); Put32(r, 28, y.offset); Put32(r, 40, number); break;
      case 0x201: case 0x202: r.assign(22, '\0'); Put32(r, 4, y.offset); Put32(r, 16, number); break;
      case 0x20: r.assign(28, '\0'); Put32(r, 20, y.offset); Put32(r, 12, number); break;
      case 0x21: r.assign(26, '\0'); Put32(r, 20, y.offset); Put32(r, 12, number); break;
      default: r.assign(12, '\0'); break;
    }
    // The length doesn't count its own two bytes: a record of 46 bytes says 44.
    Put16(r, 0, uint32_t(r.size() - 2));
    Put16(r, 2, y.kind);
    sym += r;
  }
  if (!sym.empty()) subs.push_back({spec.symbolKind, sym});
  // Built only after modules, lines and symbols, since each of them may have added names. The
  // length is a single byte, so a name may have at most 255 characters.
  std::string names = U32(uint32_t(spec.names.size()));
  for (const std::string& n : spec.names) names += char(n.size()) + n + '\0';
  // Written last but placed first, so the name table also leads the directory.
  subs.insert(subs.begin(), {0x130, names});

  std::string data = spec.signature + U32(0);
  std::vector<uint32_t> offsets;
  for (const Sub& s : subs) {
    offsets.push_back(uint32_t(data.size()));
    data += s.bytes;
  }
  // The directory comes after all subsections, so its offset in the header can be filled in only
  // now. Offsets count from the signature.
  Put32(data, 4, uint32_t(data.size()));
  data += U16(16) + U16(12) + U32(uint32_t(subs.size())) + U32(0) + U32(0);
  for (size_t i = 0; i < subs.size(); ++i)
    data += U16(subs[i].id) + U16(1) + U32(offsets[i]) + U32(uint32_t(subs[i].bytes.size()));
  return data;
}

// Covers what the reader must sort out: a second data segment in Alpha, an empty code segment in
// Beta, lines of a segment past the first data segment, a record of unknown kind and a symbol
// without a name.
Td32Spec SampleTd32() {
  Td32Spec s;
  s.modules = {{"C:\\src\\Alpha.pas", {{1, 1, 0x000, 0x100}, {2, 0, 0x000, 0x40}, {2, 0, 0x40, 0x10}}},
               {"Beta", {{1, 1, 0x100, 0x80}, {1, 0, 0x200, 0}}}};
  s.lines = {{1, 0x010, 12}, {1, 0x020, 13}, {1, 0x110, 30}, {2, 0x4, 99}, {3, 0x8, 77}};
  s.symbols = {{0x205, "Alpha.Go", 0x10}, {0x204, "Beta.Run", 0x110}, {0x201, "Counter", 0x20},
               {0x20, "Alpha.Side", 0x40}, {0x21, "Table", 0x30}, {0x999, "Skipped", 0x50},
               {0x205, "", 0x60}};
  return s;
}

bool LoadTd32(TMapFile& map, const std::string& data, int firstDataSegment = 2) {
  bool ok = zel::LoadTdsData(map, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                             firstDataSegment, 0);
  map.Finish(ok);
  return ok;
}

TEST(Td32Files, ModulesLinesAndSymbols) {
  for (uint16_t kind : {uint16_t(0x129), uint16_t(0x125)}) {
    Td32Spec spec = SampleTd32();
    spec.symbolKind = kind;
    auto map = EmptyMap();
    ASSERT_TRUE(LoadTd32(*map, Td32Data(spec)));
    // Code segments of both modules; only the first data segment of Alpha.
    std::vector<std::string> units;
    for (const auto& s : map->segments()) units.push_back(std::string(s.isCode ? "code:" : "data:") + s.name);
    // Beta's segment at 0x200 has size 0 and must give no unit.
    EXPECT_EQ(units, (std::vector<std::string>{"code:Alpha", "code:Beta", "data:Alpha"}));
    EXPECT_EQ(zel::FindSegment(map.get(), true, kCode + 0x17F).name, "Beta");
    EXPECT_EQ(zel::FindSegment(map.get(), false, 0x500000 + 0x3F).name, "Alpha");
    // Lines of segments 1 and 2 (the first data segment), not 3.
    std::vector<int32_t> lines;
    for (const auto& l : map->lines()) lines.push_back(l.line);
    // 99 comes first although it is written fourth, because its offset 4 is the lowest among the
    // kept lines.
    EXPECT_EQ(lines, (std::vector<int32_t>{99, 12, 13, 30}));
    // The kept symbol kinds, with their code or data start.
    std::vector<std::string> publics;
    // Takes off the start of the symbol's own area, so the text shows the file's offset in
    // decimal: 0x110 gives 272. Sorting then makes the check independent of the map's order.
    for (const auto& p : map->publics()) publics.push_back(p.name + "@" + std::to_string(p.address - (p.isCode ? kCode : 0x500000)));
    std::sort(publics.begin(), publics.end());
    EXPECT_EQ(publics, (std::vector<std::string>{"Alpha.Go@16", "Alpha.Side@64", "Beta.Run@272", "Counter@32", "Table@48"}));
    EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x115, nullptr), 30);
  }
}

TEST(Td32Files, SignatureAndDirectoryChain) {
  struct Case {
    const char* signature;
    bool ok;
  } cases[] = {{"FB09", true}, {"FB0A", true}, {"FB08", false}, {"NB09", false}};
  for (const Case& c : cases) {
    Td32Spec spec = SampleTd32();
    spec.signature = c.signature;
    auto map = EmptyMap();
    EXPECT_EQ(LoadTd32(*map, Td32Data(spec)), c.ok) << c.signature;
  }
  // A directory that points to itself is read once.
  std::string data = Td32Data(SampleTd32());
  // The low half of the directory offset is enough, as the sample is far shorter than 64 KB.
  const uint32_t dir = zel::GetLE16(&data[4]);
  // The word at 8 in the directory header links to the next directory. Pointing it at itself must
  // neither loop nor change the three units.
  Put32(data, dir + 8, dir);
  auto map = EmptyMap();
  ASSERT_TRUE(LoadTd32(*map, data));
  EXPECT_EQ(map->segments().size(), 3u);
}

void SetWriteTime(const std::string& path, int daysAgo) {
  HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
  // File times count steps of 100 ns, 864000000000 to a day. The two 32-bit halves go through a
  // 64-bit number so that the subtraction borrows correctly.
  t.QuadPart -= uint64_t(daysAgo) * 864000000000ull;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  SetFileTime(f, nullptr, nullptr, &ft);
  CloseHandle(f);
}

TEST(Td32Files, TdsFileBesideTheModuleAndTheMapDayRule) {
  TempFolder dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "prog.tds", Td32Data(SampleTd32())));
  TMapFile fromTds(true, nullptr, dir.path() + "prog.exe");
  ASSERT_TRUE(fromTds.valid());
  EXPECT_EQ(zel::FindSegment(&fromTds, true, 0x120).name, "Beta");
  // The ".tds" named directly.
  TMapFile direct(true, nullptr, dir.path() + "prog.tds");
  EXPECT_TRUE(direct.valid());

  ASSERT_TRUE(WriteFileBytes(dir.path() + "prog.map",
                             "\r\nDetailed map of segments\r\n\r\n"
                             " 0001:00000000 00000400 C=CODE     S=.text    G=(none)   M=FromMap         ACBP=A9\r\n\r\n"));
  struct Case {
    int tdsDaysAgo, mapDaysAgo;
    const char* unit;
  } cases[] = {
      {3, 1, "FromMap"},  // the ".tds" is from an earlier day: skipped for the map
      {1, 1, "Beta"},     // the same day: the ".tds" is read
      {1, 3, "Beta"},
  };
  for (const Case& c : cases) {
    // Both times are set in each round, so no case depends on the one before.
    SetWriteTime(dir.path() + "prog.tds", c.tdsDaysAgo);
    SetWriteTime(dir.path() + "prog.map", c.mapDaysAgo);
    TMapFile map(true, nullptr, dir.path() + "prog.exe");
    ASSERT_TRUE(map.valid());
    EXPECT_EQ(zel::FindSegment(&map, true, 0x120).name, c.unit) << c.tdsDaysAgo << " " << c.mapDaysAgo;
  }
}

// ---- Mutated files read from memory that ends at an inaccessible page ------------------------

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t capacity) {
    // Rounds up to whole pages and reserves one page more that is never committed. Reading the
    // byte after the last committed one therefore faults at once.
    pages_ = (capacity + 4095) / 4096 * 4096;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages_ + 4096, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(base_, pages_, MEM_COMMIT, PAGE_READWRITE);
  }
  ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  // The data placed so that its last byte is the last readable byte.
  const uint8_t* Place(const std::string& data) {
    // The data must fit in the committed pages. The next call overwrites it, so the pointer serves
    // only until then.
    uint8_t* at = base_ + pages_ - data.size();
    memcpy(at, data.data(), data.size());
    return at;
  }

 private:
  uint8_t* base_;
  size_t pages_;
};

std::string Mutate(std::string data, std::mt19937& gen) {
  const int edits = 1 + int(gen() % 6);
  // A cut at position 0 leaves nothing, and the remainder by a size of 0 below would be undefined,
  // so the edits stop there.
  for (int i = 0; i < edits && !data.empty(); ++i) {
    const size_t at = gen() % data.size();
    switch (gen() % 6) {
      case 0: data[at] = char(gen()); break;
      case 1: data[at] = char(data[at] ^ (1 << (gen() % 8))); break;
      case 2: data.erase(at, 1 + gen() % 8); break;
      case 3: data.resize(at); break;
      // Near the end fewer than four bytes are replaced by four, so the file can also grow: at the
      // last byte by three.
      case 4: data.replace(at, std::min<size_t>(4, data.size() - at), U32(gen() % 2 ? 0xFFFFFFF0 : gen() % 0x10000)); break;
      case 5: data.replace(at, std::min<size_t>(2, data.size() - at), U16(0xFFFF)); break;
    }
  }
  return data;
}

TEST(DebugFileFuzz, MutatedJdbgAndTd32Files) {
  std::mt19937 gen(testsupport::TestSeed());
  JdbgSpec unchecked = SampleJdbg();
  unchecked.checksumValid = false;  // so that mutations reach the tables
  JdbgSpec packedNames = unchecked;
  packedNames.packedNames = true;
  const std::string jdbg[] = {JdbgFile(unchecked), JdbgFile(packedNames)};
  const std::string td32 = Td32Data(SampleTd32());
  GuardedBuffer buffer(64 * 1024);
  int read = 0;
  std::string broken;
  for (int round = 0; round < 2500; ++round) {
    std::string j = Mutate(jdbg[round % 2], gen);
    // The reader refuses sizes that are not a multiple of 4. Trimming half of those files lets
    // more of them get past that test.
    if (j.size() % 4 && gen() % 2) j.resize(j.size() / 4 * 4);
    auto a = EmptyMap();
    const uint8_t* p = buffer.Place(j);
    bool ok = zel::LoadJdbgData(*a, p, j.size());
    a->Finish(ok);
    read += ok;
    std::string t = Mutate(td32, gen);
    auto b = EmptyMap();
    p = buffer.Place(t);
    // Varies the first data segment between 2 and 3, so segment 2 of the sample counts once as
    // data and once as code.
    ok = zel::LoadTdsData(*b, p, t.size(), 2 + int(gen() % 2), 0x1000);
    b->Finish(ok);
    read += ok;
    for (int k = 0; k < 10; ++k) {
      // Goes up to 0x5FF, beyond the code end at 0x400, so addresses outside the map are asked
      // too. Map a is asked only after the TD32 bytes have replaced its file in the buffer.
      const uintptr_t at = kCode + gen() % 0x600;
      for (TMapFile* m : {a.get(), b.get()})
        NoteFirst(&broken, BrokenLookupPromise(m, at));
    }
  }
  EXPECT_EQ(broken, "");
  // Of 5000 loads more than 1000 must succeed; otherwise the rounds would mostly test refusals and
  // hardly any lookups.
  EXPECT_GT(read, 1000);
  // Names at the very end of the data.
  const std::string tail = "\x01" "ab";
  const uint8_t* p = buffer.Place(tail);
  // Name 1 starts at offset 0, and "a" and "b" XOR 0xAA are CB and C8. Name 4 would start at
  // offset 3, just past the data.
  EXPECT_EQ(zel::DecodeJdbgName(p, tail.size(), 0, 1), "\xCB\xC8");
  EXPECT_EQ(zel::DecodeJdbgName(p, tail.size(), 0, 4), "");
  // 0xFFFFFFFF plus 2 would wrap in 32 bits to 1, inside the data. The reader must see it as out
  // of range instead.
  EXPECT_EQ(zel::DecodeJdbgName(p, tail.size(), 0xFFFFFFFF, 3), "");
  EXPECT_EQ(zel::DecodeJdbgName(p, tail.size(), 0, 0), "");
}

}  // namespace
