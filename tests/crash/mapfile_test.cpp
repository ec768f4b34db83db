// The debug information reader: its stream, the lookups and their bisection, the linker
// map text, the packed map (written here by a small packer of our own), the module's own
// embedded map, the per-module cache with its time-stamp check, and mutated inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mapPromises.h"
#include "packedMapWriter.h"
#include "testSupport.h"
#include "zelByteOrder.h"
#include "zelCrypt.h"
#include "zelMapFile.h"
#include "zelStackTrace.h"
#include "zelStrings.h"
#include "zelZip.h"

namespace {

using testsupport::Env;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;
using zel::TMapFile;

// The base that the synthetic maps count from. Nothing is loaded at this address: the lookups on
// these maps only compare numbers, so an expected result is always written as kCode plus an
// offset.
const uintptr_t kCode = 0x401000;

// An empty map with code at kCode (0x10000 bytes) and data at 0x500000.
std::unique_ptr<TMapFile> EmptyMap(uintptr_t codeEnd = kCode + 0x10000) {
  // Neither end is part of its range, and a code end of 0 means no upper limit at all, as the last
  // case of PublicsAndCodeEnd shows. The segments and publics that tests add by hand are given as
  // offsets from these starts, while lines take full addresses.
  return std::unique_ptr<TMapFile>(new TMapFile(kCode, codeEnd, 0x500000, 0x510000, "C:\\x\\probe.dll"));
}

// Finish comes after the last entry has been added and before the first lookup. Its argument says
// whether the map is to count as valid; the text parser reports no failure here, so it is always
// true.
std::unique_ptr<TMapFile> MapFromText(const std::string& text, uintptr_t codeEnd = kCode + 0x10000) {
  auto map = EmptyMap(codeEnd);
  map->ParseMapText(text);
  map->Finish(true);
  return map;
}

// The loader's answer goes straight into Finish, so data that was refused ends as a map with
// valid() false and not as a null pointer. Callers that must tell the two apart pass `ok`; the
// others may leave it null.
std::unique_ptr<TMapFile> MapFromPacked(const std::string& data, bool* ok = nullptr) {
  auto map = EmptyMap();
  bool loaded = map->LoadPackedMap(data);
  map->Finish(loaded);
  if (ok) *ok = loaded;
  return map;
}

// Map text in the linker's layout.
std::string SegmentTable(uint32_t textLength, int dataSegment) {
  // The address column repeats kCode and the data start of EmptyMap. The number of the data
  // segment can be chosen because the parser decides by it which segments count as code. The blank
  // line at the end closes the table.
  char buf[200];
  std::string t = "\r\n Start         Length     Name                   Class\r\n";
  snprintf(buf, sizeof(buf), " 0001:00401000 %08XH .text                   CODE\r\n", textLength);
  t += buf;
  snprintf(buf, sizeof(buf), " %04X:00500000 00001000H .data                   DATA\r\n\r\n", dataSegment);
  return t + buf;
}

// The reader ignores a line of this section that is not longer than 72 characters. Padding the
// unit to 15 places keeps this layout at 84 characters without its line end, so even a one-letter
// unit is read; dropping the padding or the ACBP column could make units vanish silently.
std::string DetailLine(int seg, uint32_t start, uint32_t length, const std::string& unit) {
  char buf[300];
  snprintf(buf, sizeof(buf),
           " %04X:%08X %08X C=CODE     S=.text    G=(none)   M=%-15s   ACBP=A9\r\n", seg, start,
           length, unit.c_str());
  return buf;
}

// The heading is what switches the reader to the lines of unit ranges, so DetailLine output has to
// be wrapped in it.
std::string Detailed(const std::string& lines) {
  return "\r\nDetailed map of segments\r\n\r\n" + lines + "\r\n";
}

// The offset counts from the start of the segment and not from the module: 1 and 0x10 stand for
// kCode + 0x10, 2 and 0x20 for 0x500020.
std::string PublicLine(int seg, uint32_t offset, const std::string& name) {
  char buf[300];
  snprintf(buf, sizeof(buf), " %04X:%08X       %s\r\n", seg, offset, name.c_str());
  return buf;
}

std::string Publics(const std::string& lines) {
  return "\r\n  Address         Publics by Value\r\n\r\n" + lines + "\r\n";
}

// ---- The read stream ------------------------------------------------------------------------

TEST(MiniStream, SizeReadsAndPackedValues) {
  // Ten bytes serve every read here: a length byte 5, "abc", then 0x80 with the four bytes of
  // 10000 (0x2710, low byte first), then 0xFF. The literal is split after \x05 because a
  // hexadecimal escape would otherwise swallow the letters a, b and c as further digits.
  zel::TMiniStream s;
  s.SetSize(10);
  const std::string bytes("\x05" "abc" "\x80\x10\x27\x00\x00" "\xFF", 10);
  memcpy(s.Memory(), bytes.data(), 10);
  char buf[16];
  // A negative count reads nothing and leaves the position alone, which the next line relies on:
  // it still finds the first byte, 5.
  EXPECT_EQ(s.Read(buf, -1), 0);
  EXPECT_EQ(s.ReadPackedInt(), 5);
  s.SetPosition(0);
  // The length byte is followed by five raw bytes, so the string runs on into 0x80 0x10; no byte
  // value ends it early.
  EXPECT_EQ(s.ReadShortString(), std::string("abc\x80\x10", 5));
  s.SetPosition(0);
  s.SetSize(4);  // now only 3 bytes follow the length byte 5
  EXPECT_EQ(s.ReadShortString(), "");
  EXPECT_EQ(s.Position(), 1);  // stays behind the length byte
  s.SetSize(10);
  s.SetPosition(4);
  // A packed number takes one byte when it is small. The byte 0x80 announces a full 32-bit value
  // behind it, so this read moves the position from 4 to 9, and the single byte 0xFF there reads
  // as -1.
  EXPECT_EQ(s.ReadPackedInt(), 10000);
  EXPECT_EQ(s.ReadPackedInt(), -1);
  EXPECT_EQ(s.Read(buf, 4), 0);  // at the end
  EXPECT_EQ(s.ReadInt32(), 0);
  s.SetPosition(8);
  // A read past the end is cut to what is left: from position 8 of 10 bytes, 100 wanted gives 2.
  EXPECT_EQ(s.Read(buf, 100), 2);
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);  // clipped to the new size
  s.SetSize(0);
  EXPECT_EQ(s.Memory(), nullptr);
}

// ---- Lookups --------------------------------------------------------------------------------

TEST(MapLookups, BisectionAgreesWithLinearSearch) {
  std::mt19937 gen(testsupport::TestSeed());
  // Each table size from 1 to 70 is tried, since a bisection tends to go wrong at its ends and at
  // particular sizes, such as a table of one entry or one just past a power of two.
  for (int n = 1; n <= 70; ++n) {
    auto map = EmptyMap(0);
    uint32_t at = 0, gap = 0;
    for (int i = 0; i < n; ++i) {
      at += gap;
      gap = 4 + gen() % 40;  // units do not overlap; some leave holes
      // The gap is 4 to 43 bytes and the unit takes 0 to 3 bytes less, so a hole of up to 3 bytes
      // may follow it. The public sits 3 bytes behind the unit's start: addresses before the first
      // one must find no public, and the publics stay strictly ascending because no gap is below
      // 4.
      map->AddSegment(true, true, at, false, false, "u" + std::to_string(i), gap - gen() % 4);
      map->AddPublic(true, "p" + std::to_string(i), at + 3, false);
      map->AddLine(100 + i, kCode + at + 3, false);
    }
    // Data segments are 8 bytes long and start 16 apart, so each is followed by a hole of 8. With
    // fewer than three units there are none, which leaves the search for data without a single
    // entry.
    for (int i = 0; i < n / 3; ++i) map->AddSegment(false, true, 16 * uint32_t(i), false, false, "d", 8);
    // A bisection needs its table in order, so the segments are sorted once all of them are in and
    // before the first lookup.
    map->SortSegments();
    map->Finish(true);
    const auto& segs = map->segments();
    const auto& pubs = map->publics();
    // `at` is the start of the last unit, which is at most 43 bytes long, so 50 more bytes carry
    // the check over its end and into addresses that no unit holds.
    for (uint32_t off = 0; off < at + 50; ++off) {
      const uintptr_t a = kCode + off;
      // The expected name comes from a plain scan of the same table. When no unit holds the
      // address it stays empty, which is also the name of the segment a failed lookup returns.
      std::string expectSeg;
      for (const auto& s : segs)
        if (s.isCode && a >= s.start && a < s.start + s.length) expectSeg = s.name;
      EXPECT_EQ(zel::FindSegment(map.get(), true, a).name, expectSeg) << n << " " << off;
      std::string expectPub;
      // Publics have no length: the last one at or below the address is the answer, however far
      // away it is. The scan can simply overwrite its result because the table is in ascending
      // order.
      for (size_t i = 0; i < pubs.size(); ++i)
        if (pubs[i].address <= a) expectPub = pubs[i].name;
      EXPECT_EQ(zel::FindMapItem(map.get(), a).name, expectPub) << n << " " << off;
    }
    for (uint32_t k = 0; k < uint32_t(n / 3); ++k) {
      // Offset 7 is the last byte of an 8-byte segment and offset 8 the first byte of the hole, so
      // the pair pins the end as not included.
      EXPECT_EQ(zel::FindSegment(map.get(), false, 0x500000 + 16 * k + 7).name, "d");
      EXPECT_FALSE(zel::FindSegment(map.get(), false, 0x500000 + 16 * k + 8).valid);
    }
  }
}

// An address at the code end has no public although "second" starts below it: with an end of
// 0x3000, 0x2FFF answers and 0x3000 does not. An address below the first public has none either,
// and an end of 0 lifts the upper limit.
TEST(MapLookups, PublicsAndCodeEnd) {
  struct Case {
    uintptr_t codeEnd, address;
    const char* expected;
  } cases[] = {
      {0x3000, 0x2FFF, "second"}, {0x3000, 0x3000, ""}, {0x3000, 0x0FFF, ""},
      {0x3000, 0x1000, "first"},  {0x3000, 0x1FFF, "first"}, {0, 0x7FFFFFFF, "second"},
  };
  for (const Case& c : cases) {
    // With the code starting at 0, the offsets given to AddPublic are the addresses themselves.
    TMapFile map(0, c.codeEnd, 0, 0);
    map.AddPublic(true, "first", 0x1000, false);
    map.AddPublic(true, "second", 0x2000, false);
    map.Finish(true);
    zel::TMfPublic p = zel::FindMapItem(&map, c.address);
    EXPECT_EQ(p.name, c.expected) << std::hex << c.address;
    EXPECT_EQ(p.valid, *c.expected ? 1 : 0);
  }
}

// A line entry reaches up to the next entry, but only inside its own unit. `next` is the address
// of the following entry, or the address asked for plus 1 when none follows: 0x0F gives 0x10, the
// entry's own place, while 0x50 behind the last entry gives 0x51. So `next` is above the address
// in every case.
TEST(MapLookups, LinesCountInsideTheirUnit) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> lines;  // line, offset
    uint32_t offset;
    int32_t line;
    uint32_t next;  // offset of the next entry
  } cases[] = {
      // A table of exactly one entry finds its line.
      {{{42, 0x10}}, 0x10, 42, 0x11},
      {{{42, 0x10}}, 0x0F, 0, 0x10},
      {{{42, 0x10}}, 0x50, 42, 0x51},
      {{{10, 0x10}, {11, 0x20}}, 0x1F, 10, 0x20},
      {{{10, 0x10}, {11, 0x20}}, 0x20, 11, 0x21},
      // The unit ends at 0x80: an address behind it has no unit and so no line.
      {{{10, 0x10}, {11, 0x20}}, 0x90, 0, 0x91},
      // The entry lies in another unit than the address.
      {{{10, 0x10}, {11, 0x7F}}, 0x85, 0, 0x86},
  };
  for (const Case& c : cases) {
    auto map = EmptyMap();
    map->AddSegment(true, true, 0x00, false, false, "a", 0x80);
    map->AddSegment(true, true, 0x84, false, false, "b", 0x10);
    for (auto& l : c.lines) map->AddLine(l.first, kCode + l.second, false);
    map->Finish(true);
    uintptr_t next = 0;
    EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + c.offset, &next), c.line) << c.offset;
    EXPECT_EQ(next, kCode + c.next) << c.offset;
  }
}

// Units compare without regard to case; the `exact` flag governs only the routine's name. A public
// counts for a unit by its address: "Find" at 0x10 lies in the first unit and is therefore not
// found in "Other". "Other" has two ranges, each holding a "Proc", and the one at 0x310 wins over
// the one at 0x110.
TEST(MapLookups, FindProcAddressByUnitAndName) {
  auto map = MapFromText(SegmentTable(0x1000, 2) +
                         Detailed(DetailLine(1, 0x000, 0x100, "zelMapFile.cpp") +
                                  DetailLine(1, 0x100, 0x100, "Other") +
                                  DetailLine(1, 0x300, 0x100, "Other")) +
                         Publics(PublicLine(1, 0x10, "Find") + PublicLine(1, 0x110, "Proc") +
                                 PublicLine(1, 0x310, "Proc") + PublicLine(1, 0x320, "proc")));
  struct Case {
    const char* unit;
    bool exact;
    const char* proc;
    uintptr_t expected;
  } cases[] = {
      {"zelMapFile.cpp", true, "Find", kCode + 0x10},
      {"ZELMAPFILE.CPP", true, "Find", kCode + 0x10},
      {"zelMapFile", true, "Find", kCode + 0x10},  // ".cpp" tried after the bare name
      {"zelMapFile", true, "find", 0},
      {"zelMapFile", false, "find", kCode + 0x10},
      {"Other", true, "Proc", kCode + 0x310},  // the last matching unit's answer stands
      {"Other", true, "proc", kCode + 0x320},
      {"Other", true, "Find", 0},
      {"Missing.pas", false, "Find", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zel::FindProcAddress(map.get(), true, c.unit, c.exact, c.proc), c.expected)
        << c.unit << " " << c.proc;
}

// ---- Map text ----------------------------------------------------------------------------------

TEST(MapText, CodeOffsetAndFirstDataSegment) {
  // A unit in segment 2 is placed behind .text, whose length is first rounded up to a multiple of
  // 0x1000: 0x1234 becomes 0x2000, 1 becomes 0x1000, and 0x1000 stays. The unit's own offset 0x10
  // is then added. The data segment's number decides whether segment 2 is code at all.
  struct Case {
    uint32_t textLength;
    int dataSegment;
    bool itextLine;
    uintptr_t expectedStart;  // of the unit in segment 2; 0: not taken
  } cases[] = {
      {0x1234, 3, false, kCode + 0x2000 + 0x10},
      {0x1000, 3, false, kCode + 0x1000 + 0x10},
      {0x0001, 3, false, kCode + 0x1000 + 0x10},
      // An ".itext" line does not stand for ".text".
      {0x1234, 3, true, kCode + 0x2000 + 0x10},
      // Segment 2 holds data when the data segment number is 2, or out of 2..9.
      {0x1234, 2, false, 0},
      {0x1234, 10, false, 0},
      {0x1234, 1, false, 0},
  };
  for (const Case& c : cases) {
    std::string table = SegmentTable(c.textLength, c.dataSegment);
    if (c.itextLine)
      table.insert(table.find(" 0002") == std::string::npos ? table.rfind("\r\n\r\n") : table.find(" 0002"),
                   " 0002:00403000 00000100H .itext                  ICODE\r\n");
    // "First" in segment 1 is there so that "Second" is entry 1 of the table in the data cases,
    // where it is read by its index.
    auto map = MapFromText(table + Detailed(DetailLine(1, 0, 0x100, "First") +
                                            DetailLine(2, 0x10, 0x20, "Second")));
    zel::TMfSegment s = c.expectedStart ? zel::FindSegment(map.get(), true, c.expectedStart)
                                        : zel::TMfSegment();
    if (c.expectedStart) {
      EXPECT_EQ(s.name, "Second") << std::hex << c.textLength;
      EXPECT_EQ(s.start, c.expectedStart);
    } else {
      // Segment 2 is the data segment: stored as data, relative to the data start.
      ASSERT_EQ(map->segments().size(), 2u);
      EXPECT_EQ(map->segments()[1].isCode, 0);
      EXPECT_EQ(map->segments()[1].start, 0x500010u);
    }
  }
}

// Only the endings .pas and .dpr are cut from a unit's name, in any case; .cpp and near misses
// such as .pass stay. What stands before a backslash or a bar is dropped. A line is ignored when
// its segment is 0 or above the data segment, here 2.
TEST(MapText, SegmentLinesAndUnitNames) {
  struct Case {
    std::string line;
    const char* unit;  // nullptr: the line is ignored
  } cases[] = {
      {DetailLine(1, 0, 0x10, "System.pas"), "System"},
      {DetailLine(1, 0, 0x10, "Main.DPR"), "Main"},
      {DetailLine(1, 0, 0x10, "Unit.PaS"), "Unit"},
      {DetailLine(1, 0, 0x10, "Unit.pa"), "Unit.pa"},
      {DetailLine(1, 0, 0x10, "Unit.pass"), "Unit.pass"},
      {DetailLine(1, 0, 0x10, "zelMapFile.cpp"), "zelMapFile.cpp"},
      {DetailLine(1, 0, 0x10, "C:\\src\\Deep.pas"), "Deep"},
      {DetailLine(1, 0, 0x10, "lib|Piped"), "Piped"},
      {DetailLine(0, 0, 0x10, "Zero"), nullptr},
      {DetailLine(3, 0, 0x10, "AboveData"), nullptr},
      {" 0001:00000000 00000010 C=CODE S=.text M=Short\r\n", nullptr},  // not longer than 72
  };
  for (const Case& c : cases) {
    auto map = MapFromText(SegmentTable(0x1000, 2) + Detailed(c.line));
    if (!c.unit) {
      EXPECT_TRUE(map->segments().empty()) << c.line;
      continue;
    }
    ASSERT_EQ(map->segments().size(), 1u) << c.line;
    EXPECT_EQ(map->segments()[0].name, c.unit);
    EXPECT_EQ(map->segments()[0].start, kCode);
    EXPECT_EQ(map->segments()[0].length, 0x10u);
  }
}

TEST(MapText, PublicsLinesAndEntryPoint) {
  // The text holds one example of each rule: a public named like its unit, one with a
  // parenthesised tail, one in the data segment, one in segment 3 above it, and line entries that
  // repeat an address or step back.
  std::string text = SegmentTable(0x1000, 2) +
                     Detailed(DetailLine(1, 0, 0x100, "Alpha.pas") + DetailLine(1, 0x100, 0x100, "Beta")) +
                     Publics(PublicLine(1, 0x000, "Alpha") + PublicLine(1, 0x010, "Alpha.Run (x)") +
                             PublicLine(1, 0x100, "Beta.Go") + PublicLine(2, 0x020, "DataThing") +
                             PublicLine(3, 0x000, "Ignored")) +
                     "\r\nLine numbers for Alpha(Alpha.pas) segment .text\r\n\r\n"
                     "    10 0001:00000000    11 0001:00000008    12 0001:00000010\r\n"
                     "    13 0001:00000010    14 0001:00000004    15 0001:00000020\r\n"
                     "\r\nLine numbers for Beta(Beta.pas) segment .text\r\n\r\n"
                     "    30 0001:00000100    31 0001:00000104\r\n"
                     "\r\nProgram entry point at 0001:00000010\r\n";
  auto map = MapFromText(text);
  ASSERT_EQ(map->publics().size(), 4u);
  EXPECT_EQ(map->publics()[0].name, "initialization");  // named like its unit
  EXPECT_EQ(map->publics()[1].name, "Alpha.Run");       // trailing parenthesised part cut
  EXPECT_EQ(map->publics()[2].name, "Beta.Go");
  EXPECT_EQ(map->publics()[3].name, "DataThing");
  EXPECT_EQ(map->publics()[3].isCode, 0);
  EXPECT_EQ(map->publics()[3].address, 0x500020u);
  // On the second line of a block only entries above the last stored one are taken.
  std::vector<std::pair<int32_t, uintptr_t>> lines;
  for (const auto& l : map->lines()) lines.emplace_back(l.line, l.address - kCode);
  std::vector<std::pair<int32_t, uintptr_t>> expected = {
      {10, 0}, {11, 8}, {12, 0x10}, {15, 0x20}, {30, 0x100}, {31, 0x104}};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(map->entryPoint(), kCode + 0x10);
  EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x105, nullptr), 31);
  // Windows line ends or plain line feeds read alike.
  std::string lf = text;
  // Each pass finds a pair and erases one character, the carriage return, so the line feed stays
  // and the loop ends when no pair is left.
  for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  auto map2 = MapFromText(lf);
  EXPECT_EQ(map2->lines().size(), map->lines().size());
  EXPECT_EQ(map2->publics().size(), map->publics().size());
}

// ---- Packed map -----------------------------------------------------------------------------

PlainMap SamplePlain() {
  // The distances between the publics are chosen for the packing: 0x10 fits one byte, while 0x120
  // and 0x200 need the long form. The last field of a segment marks a unit whose lines are kept
  // elsewhere; it takes effect only in a reduced map, so in a full one "beta.cpp" reads back with
  // linesElsewhere 0.
  PlainMap m;
  m.segments = {{0x000, 0x100, "alpha.cpp", 0}, {0x100, 0x300, "beta.cpp", 1}};
  m.publics = {{"Alpha", 0x10}, {"Beta::Near", 0x130}, {"Beta::Far", 0x330}};
  m.lines = {{5, 0x10}, {6, 0x14}, {400, 0x130}, {401, 0x2FF}};
  m.entry = 0x10;
  return m;
}

TEST(PackedMap, ReadsWhatThePackerWrites) {
  // Versions 2 and 3 are the accepted ones and must read alike; RejectsDamagedData holds the
  // neighbours 1 and 4 against them.
  for (uint32_t version : {2u, 3u}) {
    bool ok = false;
    auto map = MapFromPacked(PackedMapData(PlainBody(SamplePlain()), version), &ok);
    ASSERT_TRUE(ok) << version;
    ASSERT_EQ(map->segments().size(), 2u);
    EXPECT_EQ(map->segments()[1].name, "beta.cpp");
    EXPECT_EQ(map->segments()[1].start, kCode + 0x100);
    EXPECT_EQ(map->segments()[1].linesElsewhere, 0);
    ASSERT_EQ(map->publics().size(), 3u);
    EXPECT_EQ(map->publics()[2].address, kCode + 0x330);  // delta of 0x200 in five bytes
    // 0x200 lies between the publics at 0x130 and 0x330 and between the line entries at 0x130 and
    // 0x2FF, so both lookups must go back to 0x130.
    EXPECT_EQ(zel::FindMapItem(map.get(), kCode + 0x200).name, "Beta::Near");
    EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x200, nullptr), 400);
    EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x2FF, nullptr), 401);
    EXPECT_EQ(map->entryPoint(), kCode + 0x10);
    EXPECT_TRUE(map->fullMapId().empty());
  }
}

TEST(PackedMap, RejectsDamagedData) {
  // The cases cut this string by its layout: a signature of 14 bytes, the body length at 14, the
  // version at 18, both 32 bits with the low byte first, and the enciphered body from 22 on. The
  // first case, 22 bytes, is thus a header with no body at all.
  const std::string good = PackedMapData(PlainBody(SamplePlain()));
  auto damaged = [&](size_t at, char x) {
    std::string d = good;
    d[at] = char(d[at] ^ x);
    return d;
  };
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"22 bytes", good.substr(0, 22)},
      {"signature", damaged(3, 1)},
      {"version 4", good.substr(0, 18) + LE32(4) + good.substr(22)},
      {"version 1", good.substr(0, 18) + LE32(1) + good.substr(22)},
      {"body cut short", good.substr(0, good.size() - 1)},
      {"body length beyond the data", good.substr(0, 14) + LE32(0x7FFFFFF0) + good.substr(18)},
      {"enciphered body", damaged(good.size() - 3, 0x40)},
      {"empty body", PackedMapData("")},
  };
  for (const Case& c : cases) {
    bool ok = true;
    auto map = MapFromPacked(c.data, &ok);
    EXPECT_FALSE(ok) << c.what;
    // A refusal is complete: the map is invalid and its three tables are empty, so no lookup can
    // answer from a half-read body.
    EXPECT_FALSE(map->valid());
    EXPECT_TRUE(map->segments().empty() && map->publics().empty() && map->lines().empty());
  }
  // A body of the wrong CRC: the packed string is intact but its check fails.
  std::string body = PackString(PlainBody(SamplePlain()));
  // The byte is changed before enciphering, so that deciphering gives back the packed string with
  // just this byte wrong. The key is derived from the body's length, which the change leaves as it
  // was. The header is put together by hand because PackedMapData would pack a sound body.
  body[8] = char(body[8] ^ 1);
  zel::EncryptStr(body, zel::PackedMapKey(uint32_t(body.size())));
  std::string wrongCrc = std::string(zel::kPackedMapSignature, 14) + LE32(uint32_t(body.size())) + LE32(2) + body;
  bool ok = true;
  MapFromPacked(wrongCrc, &ok);
  EXPECT_FALSE(ok);
}

TEST(PackedMap, ReducedMapWithoutItsFullMap) {
  // A reduced map keeps the addresses but carries no names: units and publics are called by their
  // index in the table, from 0 on, as in "segment%1" and "public%2".
  PlainMap m = SamplePlain();
  m.reduced = true;
  bool ok = false;
  auto map = MapFromPacked(PackedMapData(PlainBody(m), 3, 1), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(map->segments().size(), 2u);
  EXPECT_EQ(map->segments()[0].name, "segment%0");
  EXPECT_EQ(map->segments()[1].name, "segment%1");
  EXPECT_EQ(map->publics()[2].name, "public%2");
  EXPECT_EQ(map->publics()[2].address, kCode + 0x330);
  // The reduced map carries lines here; a unit whose lines are elsewhere answers -1 only
  // when the map has no line entries at all.
  EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x130, nullptr), 400);
  // With no entries left, the mark of the unit decides. Offset 0x130 lies in the second unit,
  // which is marked, and gives -1 for lines not loaded; offset 0x10 lies in the first, which is
  // not, and gives 0 for no line.
  m.lines.clear();
  map = MapFromPacked(PackedMapData(PlainBody(m), 3, 1), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x130, nullptr), -1);
  EXPECT_EQ(zel::FindLineOfAddress(map.get(), kCode + 0x10, nullptr), 0);
}

// ---- Real modules -------------------------------------------------------------------------

std::string BinaryDir() {
  // The variable may use forward slashes, while the paths appended here use backslashes, so it is
  // brought to one form ending in a backslash. An unset variable stays empty and does not turn
  // into the root folder.
  std::string dir = Env("ZEL_BINARY_DIR");
  for (char& c : dir)
    if (c == '/') c = '\\';
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// Loads a library for the life of the object.
struct Library {
  // A failed load leaves `h` null, which the destructor allows for; each user asserts on `h`
  // before taking addresses from it.
  explicit Library(const std::string& path) : h(LoadLibraryA(path.c_str())) {}
  ~Library() {
    if (h) FreeLibrary(h);
  }
  HMODULE h;
};

TEST(ModuleMaps, OwnModuleCarriesItsPackedMap) {
  Library mod(testsupport::ProgramFolder() + "vtxmod.dll");
  ASSERT_TRUE(mod.h);
  const uintptr_t proc = reinterpret_cast<uintptr_t>(GetProcAddress(mod.h, "zelTraceProcess"));
  ASSERT_NE(proc, 0u);
  zel::MapFilePtr map = zel::MapFileOfAddress(proc);
  ASSERT_TRUE(map->valid());
  EXPECT_EQ(map->module(), mod.h);
  EXPECT_GT(map->publics().size(), 500u);
  EXPECT_GT(map->lines().size(), 5000u);
  EXPECT_NE(map->entryPoint(), 0u);
  // The same object, and not just an equal one, must come back for another address of the module:
  // the cache goes by module and not by address.
  EXPECT_EQ(zel::MapFileOfAddress(proc + 1).get(), map.get());  // cached
  std::string module, unit, name;
  // -5 is no value that a lookup returns, so a line left unwritten would fail the check below.
  int32_t line = -5;
  uintptr_t start = 0;
  ASSERT_TRUE(zel::GetAddressInfo(proc + 2, &module, &unit, &line, &start, &name));
  EXPECT_EQ(module, testsupport::ProgramFolder() + "vtxmod.dll");
  EXPECT_EQ(unit, "module.cpp");
  EXPECT_EQ(name, "zelTraceProcess");
  EXPECT_EQ(start, proc);
  EXPECT_GT(line, 0);
  // This text is given only for the very start of a routine, so one byte further on it is empty,
  // whereas GetAddressInfo above accepts an address inside the routine and reports its start.
  EXPECT_EQ(zel::AddressToProcText(proc), "module.cpp.zelTraceProcess");
  EXPECT_EQ(zel::AddressToProcText(proc + 1), "");
  EXPECT_EQ(zel::FindProcAddress(map.get(), true, "module", true, "zelTraceProcess"), proc);
  // Line address and next address are the caller's cache and bound the range for which the line
  // holds. Both start at 0, an empty range, so the first call has to look the line up.
  int32_t cachedLine = 0;
  uintptr_t lineAddress = 0, next = 0;
  zel::FindLineCached(proc + 2, &cachedLine, &lineAddress, &next);
  EXPECT_EQ(cachedLine, line);
  EXPECT_EQ(lineAddress, proc + 2);
  EXPECT_GT(next, proc + 2);
  cachedLine = 77;  // kept while the address stays in range
  zel::FindLineCached(proc + 2, &cachedLine, &lineAddress, &next);
  EXPECT_EQ(cachedLine, 77);
}

TEST(ModuleMaps, MapTextAgreesWithPackedMap) {
  Library mod(testsupport::ProgramFolder() + "vtxmod.dll");
  ASSERT_TRUE(mod.h);
  zel::MapFilePtr packed = zel::MapFileOfAddress(reinterpret_cast<uintptr_t>(mod.h) + 0x1000);
  ASSERT_TRUE(packed->valid());
  std::string text = ReadFileBytes(BinaryDir() + "module\\vtxmod.map");
  ASSERT_FALSE(text.empty());
  // The text map takes over the packed map's ranges, so both count their offsets from the same
  // loaded addresses and can be asked about the same ones.
  TMapFile fromText(packed->codeStart(), packed->codeEnd(), packed->dataStart(), packed->dataEnd());
  fromText.ParseMapText(text);
  fromText.Finish(true);
  ASSERT_EQ(fromText.segments().size(), packed->segments().size());
  ASSERT_EQ(fromText.lines().size(), packed->lines().size());
  EXPECT_EQ(fromText.entryPoint(), packed->entryPoint());
  EXPECT_GT(fromText.publics().size(), packed->publics().size());  // and the data publics
  int compared = 0;
  // Steps of 3 bytes cover the code in reasonable time and still land at varying places within
  // routines. ASSERT ends the test at the first difference instead of reporting thousands, and the
  // count afterwards makes sure that the range was not nearly empty.
  for (uintptr_t a = packed->codeStart(); a < packed->codeEnd(); a += 3, ++compared) {
    uintptr_t n1 = 0, n2 = 0;
    ASSERT_EQ(zel::FindSegment(&fromText, true, a).name, zel::FindSegment(packed.get(), true, a).name);
    ASSERT_EQ(zel::FindMapItem(&fromText, a).name, zel::FindMapItem(packed.get(), a).name);
    ASSERT_EQ(zel::FindLineOfAddress(&fromText, a, &n1), zel::FindLineOfAddress(packed.get(), a, &n2));
    ASSERT_EQ(n1, n2);
  }
  EXPECT_GT(compared, 10000);
}

TEST(ModuleMaps, AddressesOutsideModules) {
  // Four kinds of address without a module: reserved memory that cannot be read, readable memory
  // that belongs to no image, and places near both ends of the address space. Each gives an
  // invalid map, never a null pointer, and leaves the caller's variables as they were.
  void* reserved = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_NOACCESS);
  void* heap = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  for (uintptr_t a : {reinterpret_cast<uintptr_t>(reserved), reinterpret_cast<uintptr_t>(heap),
                      uintptr_t(0x10), ~uintptr_t(0) - 0x100}) {
    EXPECT_FALSE(zel::MapFileOfAddress(a)->valid());
    std::string unit = "untouched";
    int32_t line = 9;
    EXPECT_FALSE(zel::GetAddressInfo(a, nullptr, &unit, &line, nullptr, nullptr));
    EXPECT_EQ(unit, "untouched");
    EXPECT_EQ(line, 9);
    EXPECT_EQ(zel::AddressToProcText(a), "");
  }
  VirtualFree(reserved, 0, MEM_RELEASE);
  VirtualFree(heap, 0, MEM_RELEASE);
  // Address 0: the reader's own module (here the test program).
  zel::MapFilePtr own = zel::MapFileOfAddress(0);
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_EQ(own->fileName(), path);
}

// A copy of the module without an embedded map, with debug files of our making beside it.
class ProbeModule {
 public:
  // Debug files go beside the copy under base() plus ".map" or ".zel", and must be there before
  // the first lookup. Declare the folder before the probe: locals are destroyed in reverse order,
  // so the DLL is unloaded before its folder goes.
  ProbeModule(const TempFolder& dir, const std::string& name) : path_(dir.path() + name + ".dll") {
    base_ = dir.path() + name;
    CopyFileA((BinaryDir() + "module\\unmapped\\vtxmod.dll").c_str(), path_.c_str(), FALSE);
  }
  ~ProbeModule() { Unload(); }
  const std::string& path() const { return path_; }
  const std::string& base() const { return base_; }
  // The object holds one handle, so Unload has to come before another Load. A copy that failed
  // shows up here as a null handle.
  HMODULE Load() { return h_ = LoadLibraryA(path_.c_str()); }
  void Unload() {
    if (h_) FreeLibrary(h_);
    // Clearing the handle makes a second Unload harmless, which the destructor needs after a test
    // has unloaded the module itself.
    h_ = nullptr;
  }
  // Moves the module file's last write to a later day.
  bool Touch(int days) {
    // The module is usually loaded while its time is changed. Asking only for the right to write
    // attributes, and sharing everything, lets the open succeed on a file that is mapped as an
    // image.
    HANDLE f = CreateFileA(path_.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
    // File times count steps of 100 ns; a day has 86400 seconds of 10,000,000 steps, hence
    // 864000000000. The sum is made in 64 bits so that a carry reaches the high half.
    t.QuadPart += uint64_t(days) * 864000000000ull;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    bool ok = SetFileTime(f, nullptr, nullptr, &ft);
    CloseHandle(f);
    return ok;
  }
  // The first section of the module, its code, begins 0x1000 above the load address. The value
  // follows the current load and means nothing while the module is unloaded.
  uintptr_t Code() const { return reinterpret_cast<uintptr_t>(h_) + 0x1000; }
  // Gives the (not yet loaded) module file another link time stamp in its header.
  bool SetLinkStamp(uint32_t stamp) {
    std::string f = ReadFileBytes(path_);
    if (f.size() < 0x40) return false;
    uint32_t nt;
    // The four bytes at 0x3C give the place of the PE header. The link stamp lies 8 bytes into it,
    // behind the signature (4), the machine (2) and the section count (2), so the file must reach
    // at least to header + 12.
    std::memcpy(&nt, &f[0x3C], 4);
    if (nt + 12 > f.size()) return false;
    std::memcpy(&f[nt + 8], &stamp, 4);
    return WriteFileBytes(path_, f);
  }

 private:
  std::string path_, base_;
  HMODULE h_ = nullptr;
};

// The unit covers the first 0x1000 bytes of code. "Start" is at 0 and "Later" at 0x10, so an
// address such as code + 0x20 belongs to "Later".
std::string OneUnitMap(const std::string& unit) {
  return SegmentTable(0x10000, 2) + Detailed(DetailLine(1, 0, 0x1000, unit)) +
         Publics(PublicLine(1, 0, "Start") + PublicLine(1, 0x10, "Later"));
}

TEST(ModuleMaps, ReloadAfterTheModuleFileChanges) {
  TempFolder dir;
  ProbeModule probe(dir, "probe");
  ASSERT_TRUE(WriteFileBytes(probe.base() + ".map", OneUnitMap("First")));
  ASSERT_TRUE(probe.Load());
  zel::MapFilePtr first = zel::MapFileOfAddress(probe.Code());
  ASSERT_TRUE(first->valid());
  EXPECT_EQ(zel::FindSegment(first.get(), true, probe.Code() + 5).name, "First");
  // The count is taken after the first map is in, so an equal count later shows that the new map
  // took the old one's place.
  const size_t cached = zel::CachedMapCount();

  ASSERT_TRUE(WriteFileBytes(probe.base() + ".map", OneUnitMap("Second")));
  // Rewriting the map file alone goes unnoticed: what is compared is the time of the module file,
  // and only Touch changes that.
  EXPECT_EQ(zel::MapFileOfAddress(probe.Code()).get(), first.get());  // same module file time
  ASSERT_TRUE(probe.Touch(1));
  zel::MapFilePtr second = zel::MapFileOfAddress(probe.Code());
  ASSERT_TRUE(second->valid());
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(zel::FindSegment(second.get(), true, probe.Code() + 5).name, "Second");
  EXPECT_EQ(zel::CachedMapCount(), cached);  // replaced, not added
  // The replaced map stays readable for whoever still holds it.
  EXPECT_EQ(zel::FindSegment(first.get(), true, probe.Code() + 5).name, "First");
  EXPECT_EQ(zel::AddressToProcText(probe.Code() + 0x10), "Second.Later");
}

// Look-ups that come in numbers reuse the module's map without looking at its file each
// time; a module unloaded and replaced by another at the same address is still told apart.
TEST(ModuleMaps, AddressInfoFollowsAModuleReplacedAtTheSameAddress) {
  TempFolder dir;
  // Both files are copies of one DLL and differ in nothing but their path and the map beside them.
  // They share the preferred base too, which lets the second take the first one's address.
  ProbeModule first(dir, "firstprobe"), second(dir, "secondprobe");
  ASSERT_TRUE(WriteFileBytes(first.base() + ".map", OneUnitMap("FirstUnit")));
  ASSERT_TRUE(WriteFileBytes(second.base() + ".map", OneUnitMap("SecondUnit")));
  std::string unit, proc;
  int32_t line = 0;
  ASSERT_TRUE(first.Load());
  const uintptr_t code = first.Code();
  // The repeats make the later rounds run on a map that is already known, so that the module is
  // swapped under a warm cache.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(zel::GetAddressInfo(code + 0x20, nullptr, &unit, &line, nullptr, &proc));
    EXPECT_EQ(unit, "FirstUnit");
    EXPECT_EQ(proc, "Later");
  }
  first.Unload();
  ASSERT_TRUE(second.Load());
  // Without the same address the test would prove nothing, so this is a condition and not an
  // expectation.
  ASSERT_EQ(second.Code(), code);  // the same preferred base, free again
  ASSERT_TRUE(zel::GetAddressInfo(code + 0x20, nullptr, &unit, &line, nullptr, &proc));
  EXPECT_EQ(unit, "SecondUnit");
  second.Unload();
  EXPECT_FALSE(zel::GetAddressInfo(code + 0x20, nullptr, &unit, &line, nullptr, &proc));
}

// A module of the original development tool chain names its exception and program-end
// routines in its unit System: the tracer walks that module's routines with them, and the
// process's own end still counts as never returning.
TEST(ModuleMaps, TheSystemUnitsRunTimeRoutinesOfAModule) {
  TempFolder dir;
  ProbeModule probe(dir, "withsystem");
  // Each name of the unit System feeds one field of the result. "@Halt0Twin" in "Main" begins like
  // a wanted name and must not be taken for it.
  const std::string map =
      SegmentTable(0x10000, 2) + Detailed(DetailLine(1, 0, 0x1000, "System") + DetailLine(1, 0x1000, 0x1000, "Main")) +
      Publics(PublicLine(1, 0x20, "@Halt0") + PublicLine(1, 0x30, "@HandleFinally") +
              PublicLine(1, 0x40, "@HandleAnyException") + PublicLine(1, 0x50, "@HandleOnException") +
              PublicLine(1, 0x60, "@HandleAutoException") + PublicLine(1, 0x1000, "@Halt0Twin"));
  ASSERT_TRUE(WriteFileBytes(probe.base() + ".map", map));
  ASSERT_TRUE(probe.Load());
  const uintptr_t code = probe.Code();
  // The address asked about lies in "Main", not in "System": the routines belong to the module as
  // a whole and are found from any code in it.
  const zel::TRuntimeRoutines rt = zel::TraceRuntimeRoutines(code + 0x1005);
  EXPECT_EQ(rt.halt0, code + 0x20);
  EXPECT_EQ(rt.handleFinally, code + 0x30);
  EXPECT_EQ(rt.exceptionEntry, code + 0x40);
  EXPECT_EQ(rt.exceptionTable, code + 0x50);
  EXPECT_EQ(rt.exceptionNoted, code + 0x60);
  const uintptr_t exitProcess =
      reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ExitProcess")));
  ASSERT_TRUE(rt.noReturn);
  // The list of routines that never return must be sorted, as a binary search requires.
  // ExitProcess stays on it although the module brings its own "@Halt0".
  EXPECT_TRUE(std::binary_search(rt.noReturn->begin(), rt.noReturn->end(), exitProcess));

  // The same names outside the unit System are not the run-time's.
  ProbeModule other(dir, "withoutsystem");
  const std::string elsewhere = SegmentTable(0x10000, 2) + Detailed(DetailLine(1, 0, 0x1000, "Main")) +
                                Publics(PublicLine(1, 0x20, "@Halt0") + PublicLine(1, 0x30, "@HandleFinally"));
  ASSERT_TRUE(WriteFileBytes(other.base() + ".map", elsewhere));
  // The stamp is written into the file, so this has to happen before Load. It also makes the
  // header of this copy differ from that of the first probe.
  ASSERT_TRUE(other.SetLinkStamp(0x12345678));
  ASSERT_TRUE(other.Load());
  const zel::TRuntimeRoutines plain = zel::TraceRuntimeRoutines(other.Code() + 5);
  // With no "@Halt0" in a unit System, the process's ExitProcess stands in as the program's end,
  // while a missing handler is simply 0.
  EXPECT_EQ(plain.halt0, exitProcess);
  EXPECT_EQ(plain.handleFinally, 0u);

  // A module unloaded and another loaded at its base: the tracer reads the new one.
  other.Unload();
  // Until here both modules were loaded, so the second could not have the preferred base. Once
  // both are gone, each in turn gets the address at which the tracer has already seen the other.
  probe.Unload();
  ASSERT_TRUE(other.Load());
  ASSERT_EQ(other.Code(), code) << "the same preferred base, free again";
  EXPECT_EQ(zel::TraceRuntimeRoutines(other.Code() + 5).handleFinally, 0u);
  other.Unload();
  ASSERT_TRUE(probe.Load());
  EXPECT_EQ(zel::TraceRuntimeRoutines(probe.Code() + 5).handleFinally, code + 0x30);
}

TEST(ModuleMaps, ReducedPackedFileNamesTheModule) {
  TempFolder dir;
  ProbeModule probe(dir, "reduced");
  PlainMap m = SamplePlain();
  m.reduced = true;
  m.lines.clear();
  // A packed map is looked for beside the module under the ending ".zel", just as a map text is
  // under ".map".
  ASSERT_TRUE(WriteFileBytes(probe.base() + ".zel", PackedMapData(PlainBody(m), 3, 1)));
  ASSERT_TRUE(probe.Load());
  const uintptr_t code = probe.Code();
  // Index names say nothing about their origin, so the text adds the module's file name; with real
  // names, as in "Second.Later", it is left off.
  EXPECT_EQ(zel::AddressToProcText(code + 0x130), "segment%1.public%1 (reduced.dll)");
  std::string unit, proc;
  int32_t line = 5;
  ASSERT_TRUE(zel::GetAddressInfo(code + 0x140, nullptr, &unit, &line, nullptr, &proc));
  EXPECT_EQ(unit, "segment%1");
  EXPECT_EQ(proc, "public%1");
  EXPECT_EQ(line, 0);  // -1 (lines elsewhere) is reported as 0
  EXPECT_EQ(zel::FindLineOfAddress(zel::MapFileOfAddress(code).get(), code + 0x140, nullptr), -1);
}

TEST(ModuleMaps, CacheSharedByThreadsWhileMapsAreReplaced) {
  TempFolder dir;
  ProbeModule probe(dir, "shared");
  ASSERT_TRUE(WriteFileBytes(probe.base() + ".map", OneUnitMap("Shared")));
  ASSERT_TRUE(probe.Load());
  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0}, wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        // Each reader holds its own reference, so the map it searches below stays alive even when
        // the cache replaces it in the meantime.
        zel::MapFilePtr map = zel::MapFileOfAddress(probe.Code() + 0x20);
        std::string unit;
        int32_t line = 0;
        if (!zel::GetAddressInfo(probe.Code() + 0x20, nullptr, &unit, &line, nullptr, nullptr) ||
            unit != "Shared" || zel::FindMapItem(map.get(), probe.Code() + 0x20).name != "Later")
          ++wrong;
        ++lookups;
      }
    });
  for (int i = 0; i < 40; ++i) {
    // Alternating between two and three days ahead gives the file a clearly different time in
    // every round.
    probe.Touch(i % 2 ? 2 : 3);  // every change of the module time forces a rebuild
    const int before = lookups;
    // The wait ties each change to at least one finished lookup. Without it the forty changes
    // could pass before a reader had run, and the replacement would go untested.
    testsupport::WaitUntil([&] { return lookups > before; }, 2000);  // read at least once after it
  }
  // The readers use the probe and the counters by reference, so they must be stopped and joined
  // before these go out of scope.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lookups, 40);
}

// The test program's own map text: one unit over its code, a public at its start and one
// at the function that asks for address 0 (its caller's return address less 1).
__attribute__((noinline)) bool AskForOwnAddress(std::string* unit, std::string* proc, uintptr_t* start) {
  // Not being inlined gives this function a return address of its own to be found: the one that
  // GetAddressInfo returns to, which lies inside this function and so under the public "Caller".
  int32_t line = 0;
  return zel::GetAddressInfo(0, nullptr, unit, &line, start, proc);
}

TEST(ModuleMaps, AddressZeroIsTheCallersReturnAddress) {
  HMODULE self = GetModuleHandleA(nullptr);
  char path[MAX_PATH];
  std::string exe(path, GetModuleFileNameA(self, path, MAX_PATH));
  const std::string mapPath = exe.substr(0, exe.rfind('.')) + ".map";
  const uintptr_t code = reinterpret_cast<uintptr_t>(self) + 0x1000;  // the first section
  const uintptr_t caller = reinterpret_cast<uintptr_t>(&AskForOwnAddress);
  // The map must exist before the question is asked. A unit length of 0x00FFFFFF makes "SelfUnit"
  // span the program's code wherever the function was placed, and its public is written as the
  // distance from the code's start.
  ASSERT_TRUE(WriteFileBytes(mapPath, SegmentTable(0x10000, 2) + Detailed(DetailLine(1, 0, 0x00FFFFFF, "SelfUnit")) +
                                          Publics(PublicLine(1, 0, "SelfStart") +
                                                  PublicLine(1, uint32_t(caller - code), "Caller"))));
  std::string unit, proc;
  uintptr_t start = 0;
  const bool ok = AskForOwnAddress(&unit, &proc, &start);
  // The file is removed before the first check that can leave the test, so a failure leaves no map
  // beside the test program to mislead later lookups.
  DeleteFileA(mapPath.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(unit, "SelfUnit");
  EXPECT_EQ(proc, "Caller");
  EXPECT_EQ(start, caller);
}

// A copy of the module whose embedded map is a reduced one, pointing by its identity text
// (setting "MinDebugInfo" of its settings resource) to a full packed map file beside it.
TEST(ModuleMaps, ReducedMapFollowsItsFullMap) {
  struct Case {
    const char* what;
    bool writeFull;
    uint32_t claimedId1;
    const char* unit;
    const char* proc;
  } cases[] = {
      {"identity matches", true, 0xA1B2C3D4, "beta.cpp", "Beta::Near"},
      {"identity differs", true, 0x0BADF00D, "segment%1", "public%1"},
      {"full map missing", false, 0xA1B2C3D4, "segment%1", "public%1"},
  };
  TempFolder dir;
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case gives a fresh copy of the module, so neither an embedded map nor a
    // cached one carries over from the case before.
    ProbeModule probe(dir, "withreduced" + std::to_string(n++));
    PlainMap reduced = SamplePlain();
    reduced.reduced = true;
    const std::string full = PackedMapData(PlainBody(SamplePlain()), 3, 0, 0xA1B2C3D4, 0x00000042);
    // The full map is always written with the identity 0xA1B2C3D4 and 0x42; only the identity that
    // the module claims varies. A file of the right name but another identity is passed over, and
    // the index names of the reduced map remain.
    const std::string id = FullMapIdentity(full, c.claimedId1, 0x42);
    ASSERT_EQ(id.size(), 31u);
    ASSERT_TRUE(EmbedDebugMap(probe.path(), PackedMapData(PlainBody(reduced), 3, 1), id));
    if (c.writeFull) {
      ASSERT_TRUE(WriteFileBytes(probe.base() + ".zel", full));
    }
    ASSERT_TRUE(probe.Load()) << c.what;
    zel::MapFilePtr map = zel::MapFileOfAddress(probe.Code());
    ASSERT_TRUE(map->valid()) << c.what;
    EXPECT_EQ(zel::FindSegment(map.get(), true, probe.Code() + 0x140).name, c.unit) << c.what;
    EXPECT_EQ(zel::FindMapItem(map.get(), probe.Code() + 0x140).name, c.proc) << c.what;
  }
}

// ---- Lookups over a module file for the host check against addr2line --------------------------

// Lays a PE image file out as the loader would (headers and sections at their addresses),
// without running or relocating it: any width, any process.
struct ImageCopy {
  uint8_t* base = nullptr;
  ~ImageCopy() {
    if (base) VirtualFree(base, 0, MEM_RELEASE);
  }
  bool Load(const std::string& path) {
    std::string f = ReadFileBytes(path);
    if (f.size() < 0x200) return false;
    auto u16 = [&](size_t o) { return uint32_t(zel::GetLE16(&f[o])); };
    auto u32 = [&](size_t o) { return zel::GetLE32(&f[o]); };
    // The optional header starts 24 bytes behind the PE header: 4 for the signature and 20 for the
    // file header. The image size at 56 and the header size at 60 lie at the same place in PE32
    // and PE32+, so one reading serves both widths.
    const size_t nt = u32(0x3C), opt = nt + 24;
    const uint32_t sizeOfImage = u32(opt + 56), sizeOfHeaders = u32(opt + 60);
    base = static_cast<uint8_t*>(VirtualAlloc(nullptr, sizeOfImage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!base) return false;
    memcpy(base, f.data(), std::min<size_t>(sizeOfHeaders, f.size()));
    const size_t sections = opt + u16(nt + 20);
    for (uint32_t i = 0; i < u16(nt + 6); ++i) {
      const size_t s = sections + 40 * i;
      const uint32_t va = u32(s + 12), raw = u32(s + 16), ptr = u32(s + 20);
      // A section without a place in the file, such as uninitialized data, is skipped and stays
      // zero because VirtualAlloc hands out cleared pages. The copy ends at the file's end when
      // the section claims more than the file holds.
      if (ptr && ptr < f.size()) memcpy(base + va, f.data() + ptr, std::min<size_t>(raw, f.size() - ptr));
    }
    return true;
  }
};

// Code and data ranges of both builds of the module, from their headers: PE32 names the
// start of its data (BaseOfData); PE32+ has no such field, so its ".data" section counts.
TEST(ModuleMaps, CodeAndDataRangesOfBothBuilds) {
  int checked = 0;
  for (const char* width : {"win64", "win32"}) {
    const std::string path = BinaryDir() + "..\\" + width + "\\bin\\vtxmod.dll";
    const std::string file = ReadFileBytes(path);
    // Only one of the two builds may be present, so a missing file is passed over; the count at
    // the end demands that at least one was checked.
    if (file.empty()) continue;
    ImageCopy copy;
    ASSERT_TRUE(copy.Load(path));
    const uintptr_t base = reinterpret_cast<uintptr_t>(copy.base);
    TMapFile map(true, reinterpret_cast<HMODULE>(copy.base), path);
    ASSERT_TRUE(map.valid()) << width;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
    // The 32-bit layout is used for both builds, which holds only for fields at the same offset in
    // each. The section headers are therefore reached through SizeOfOptionalHeader, and BaseOfData
    // is read for PE32 alone.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file.data() + dos->e_lfanew);
    const bool plus = nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    EXPECT_EQ(plus, std::string(width) == "win64");
    const auto* sec = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(sec[0].Name), 5), ".text");
    EXPECT_EQ(map.codeStart(), base + sec[0].VirtualAddress);
    EXPECT_EQ(map.codeEnd(), base + sec[0].VirtualAddress + sec[0].Misc.VirtualSize);
    uint32_t dataRva = 0;
    if (plus) {
      for (int i = 0; i < nt->FileHeader.NumberOfSections && !dataRva; ++i)
        if (std::string(reinterpret_cast<const char*>(sec[i].Name), 5) == ".data") dataRva = sec[i].VirtualAddress;
    } else {
      dataRva = nt->OptionalHeader.BaseOfData;
    }
    ASSERT_NE(dataRva, 0u);
    const uint32_t initialized = nt->OptionalHeader.SizeOfInitializedData;  // same place in both layouts
    const uint32_t uninitialized = nt->OptionalHeader.SizeOfUninitializedData;
    EXPECT_EQ(map.dataStart(), base + dataRva) << width;
    EXPECT_EQ(map.dataEnd(), base + dataRva + initialized + uninitialized) << width;
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

TEST(ModuleMapLookup, AnswersForTheHostCheck) {
  const std::string image = Env("ZEL_MAP_LOOKUP_IMAGE");
  if (image.empty()) GTEST_SKIP() << "run by tests/host/mapfile_addr2line_check.sh";
  ImageCopy copy;
  ASSERT_TRUE(copy.Load(image));
  HMODULE module = reinterpret_cast<HMODULE>(copy.base);
  TMapFile packed(true, module, image);  // the embedded resource
  ASSERT_TRUE(packed.valid());
  ASSERT_GT(packed.lines().size(), 1000u);
  TMapFile text(packed.codeStart(), packed.codeEnd(), packed.dataStart(), packed.dataEnd());
  text.ParseMapText(ReadFileBytes(Env("ZEL_MAP_LOOKUP_MAP")));
  text.Finish(true);
  ASSERT_GT(text.lines().size(), 1000u);
  std::string in = ReadFileBytes(Env("ZEL_MAP_LOOKUP_IN"));
  std::string out;
  for (size_t p = 0; p < in.size();) {
    size_t e = in.find('\n', p);
    if (e == std::string::npos) e = in.size();
    // An input line starts with a hexadecimal offset into the image, ended by a tab where strtoull
    // stops. Adding the copy's base makes it an address that both maps know.
    const uintptr_t a = reinterpret_cast<uintptr_t>(copy.base) + strtoull(in.substr(p, e - p).c_str(), nullptr, 16);
    // Each input line gives one output line: address, unit, routine and line from the packed map,
    // then the same four from the map text. The answer -1 is written as 0, so a line not loaded
    // looks like none.
    for (const TMapFile* m : {static_cast<const TMapFile*>(&packed), static_cast<const TMapFile*>(&text)}) {
      out += in.substr(p, in.find('\t', p) - p) + "\t" + zel::FindSegment(m, true, a).name + "\t" +
             zel::FindMapItem(m, a).name + "\t" + std::to_string(std::max(0, zel::FindLineOfAddress(m, a, nullptr))) +
             (m == &packed ? "\t" : "\n");
    }
    p = e + 1;
  }
  ASSERT_TRUE(WriteFileBytes(Env("ZEL_MAP_LOOKUP_OUT"), out));
}

// ---- Mutated inputs -----------------------------------------------------------------------------

std::string Mutate(std::string data, std::mt19937& gen) {
  // One to eight edits are applied in turn, each to the result of the last. Cutting at position 0
  // can leave nothing, which ends the loop before `gen() % data.size()` would divide by zero.
  const int edits = 1 + int(gen() % 8);
  for (int i = 0; i < edits && !data.empty(); ++i) {
    const size_t at = gen() % data.size();
    switch (gen() % 6) {
      case 0: data[at] = char(gen()); break;
      case 1: data[at] = char(data[at] ^ (1 << (gen() % 8))); break;
      case 2: data.erase(at, 1 + gen() % 16); break;
      case 3: data.insert(at, std::string(1 + gen() % 8, char(gen()))); break;
      case 4: data.resize(at); break;
      // Puts a 32-bit value over four bytes, half the time the largest positive one, to strike
      // counts and lengths. Near the end fewer than four bytes are replaced, so the data may grow
      // a little.
      case 5: data.replace(at, std::min<size_t>(4, data.size() - at), LE32(gen() % 2 ? 0x7FFFFFFF : gen())); break;
    }
  }
  return data;
}

TEST(MapFuzz, MutatedMapTextsAndPackedMaps) {
  std::mt19937 gen(testsupport::TestSeed());
  std::string text = ReadFileBytes(BinaryDir() + "module\\vtxmod.map");
  ASSERT_FALSE(text.empty());
  // Pieces from the beginning, the middle and the end bring the various sections of the map into
  // 18000 bytes, small enough for 1500 rounds.
  text = text.substr(0, 6000) + text.substr(text.size() / 2, 6000) + text.substr(text.size() - 6000);
  const std::string plain = PlainBody(SamplePlain());
  PlainMap reduced = SamplePlain();
  reduced.reduced = true;
  const std::string reducedPlain = PlainBody(reduced);
  const std::string packed = PackedMapData(plain);
  int loaded = 0;
  std::string broken;
  for (int round = 0; round < 1500; ++round) {
    auto a = MapFromText(Mutate(text, gen));
    for (int k = 0; k < 20; ++k) {
      // The addresses reach to 0x30000 while the code ends at 0x10000, so about two thirds of them
      // test the answers beyond the code.
      const uintptr_t at = kCode + gen() % 0x30000;
      NoteFirst(&broken, BrokenLookupPromise(a.get(), at));
    }
    bool ok = false;
    MapFromPacked(Mutate(packed, gen), &ok);  // mostly stopped by the CRC check
    // The tables behind a sound CRC: counts, names and deltas mutated.
    auto b = MapFromPacked(PackedMapData(Mutate(round % 2 ? plain : reducedPlain, gen), 3, round % 2 ? 0 : 1), &ok);
    // `ok` now tells of the second map, the one packed after its mutation. Its lookups are checked
    // even when loading failed, because an invalid map has to keep the same promises.
    loaded += ok;
    for (int k = 0; k < 20; ++k) {
      const uintptr_t at = kCode + gen() % 0x1000;
      NoteFirst(&broken, BrokenLookupPromise(b.get(), at));
    }
  }
  EXPECT_EQ(broken, "");
  // Enough mutated bodies must really load; if nearly all were refused, the lookups above would
  // have run on empty maps and shown little.
  EXPECT_GT(loaded, 100);
}

}  // namespace
