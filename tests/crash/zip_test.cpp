// CRC-32, the deflate/inflate buffers and their I/O layer, the packed-string form and
// the zip archive writer. Compressed bytes are never compared: only round trips (through
// our inflate and through plain zlib) and the archive's structure.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testSupport.h"
#include "zelByteOrder.h"
#include "zelZip.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

// The standard fixes mt19937's output sequence, so one seed gives the same bytes on every run and
// a failure can be repeated. Such bytes hardly compress, which the tests use to get deflate output
// about as long as its input.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen() & 0xFF);
  return s;
}

// Text-like data that compresses well but not trivially.
std::string Words(size_t n, unsigned seed) {
  // The pick below is taken modulo 10, the number of words here; adding or removing one means
  // changing that divisor too.
  static const char* kWords[] = {"thread ", "stack ", "module ", "report ", "\r\n", "0x7c80 ",
                                 "exception ", "main ", "$1f4 ", "access violation "};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += kWords[gen() % 10];
  // The last word usually runs past n. The cut makes the length exact, which the callers' size
  // checks build on.
  s.resize(n);
  return s;
}

// UpdateCrc32 works on the bare register, so the all-ones start and the final inversion of
// standard CRC-32 are done here. For an empty string the register stays 0xFFFFFFFF and the result
// is 0.
uint32_t Crc(const std::string& s) {
  return ~zel::UpdateCrc32(0xFFFFFFFF, s.data(), s.size());
}

// Plain zlib, raw inflate: shows that what we write is raw deflate data.
bool ZlibRawInflate(const std::string& packed, size_t expectedSize, std::string* out) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  // Negative window bits tell zlib to expect neither header nor checksum trailer. With a positive
  // value it would look for a zlib header and refuse raw deflate data.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  // One byte more than expected keeps the output buffer from being empty when expectedSize is 0,
  // and lets data that inflates one byte too long show up as a wrong size in the caller's
  // comparison.
  out->assign(expectedSize + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = uInt(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(&(*out)[0]);
  zs.avail_out = uInt(out->size());
  // Everything has to fit in this single call: Z_STREAM_END comes back only once the final block
  // has been read in full. Bytes after that block do not count as an error.
  const int rc = inflate(&zs, Z_FINISH);
  out->resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

std::string Compress(const std::string& data) {
  // Room for the data plus a tenth plus 12 bytes covers data that grows when deflated: 0 bytes get
  // 12, 100 bytes get 122. CompressBuffer returns 0 on failure, so a failure comes back as an
  // empty string.
  std::string out(data.size() * 11 / 10 + 12, '\0');
  out.resize(zel::CompressBuffer(data.data(), &out[0], data.size(), out.size()));
  return out;
}

// ---------------------------------------------------------------------------------------
// CRC-32

TEST(Crc32, CheckValues) {
  // The 32 zero bytes test the starting value: a register started at 0 would stay 0 through them,
  // while one started at all ones does not.
  struct {
    std::string text;
    uint32_t crc;
  } const cases[] = {
      {"123456789", 0xCBF43926},
      {"abc", 0x352441C2},
      {"", 0},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(32, '\0'), 0x190A55AD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Crc(c.text), c.crc);
  }
  // The register itself is not inverted.
  EXPECT_EQ(zel::UpdateCrc32(0xFFFFFFFF, "abc", 3), ~0x352441C2u);
  // With length 0 the pointer is not read, so null is accepted and the register comes back
  // unchanged.
  EXPECT_EQ(zel::UpdateCrc32(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, MatchesTheBytewiseTableRoutine) {
  uint32_t table[256];
  // Each entry is the register after eight single-bit steps with the bit-reversed CRC-32
  // polynomial, starting from the byte value alone. The reference is thus built without any of the
  // tested code.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  // The length is deliberately uneven: 100003 leaves 3 bytes over when divided by 8, so a routine
  // that works on several bytes at a time has a tail to handle.
  const std::string data = RandomBytes(100003, 7);
  for (uint32_t start : {0xFFFFFFFFu, 0u, 0xDEADBEEFu}) {
    uint32_t expected = start;
    for (unsigned char b : data) expected = table[(expected ^ b) & 0xFF] ^ (expected >> 8);
    EXPECT_EQ(zel::UpdateCrc32(start, data.data(), data.size()), expected);
    // Updating piece by piece gives the same register.
    uint32_t pieces = start;
    // Pieces of 1, 4, 13, 40 ... bytes start at offsets 0, 1, 5, 18 ..., so they begin at odd and
    // even addresses alike. The last one starts at 44281, where min cuts the step of 88573 to the
    // 55722 bytes left.
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1)
      pieces = zel::UpdateCrc32(pieces, data.data() + at, std::min(step, data.size() - at));
    EXPECT_EQ(pieces, expected);
  }
}

// ---------------------------------------------------------------------------------------
// Buffers

// The inputs the buffer tests deflate: nothing, one byte, text, random bytes over several
// windows (and several of the string sink's steps), long zeros.
struct DeflateInput {
  const char* name;
  std::string data;
};
// The lengths include a whole number of megabytes (the zeros) and one that is 17 bytes over (the
// random bytes), so the last step is met both full and partly filled.
std::vector<DeflateInput> DeflateInputs(unsigned seed) {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"text", Words(70000, seed)},
      {"random over several windows", RandomBytes(3 * 0x100000 + 17, seed + 1)},
      {"zeros", std::string(5 * 0x100000, '\0')},
  };
}

TEST(DeflateBuffers, RoundTrip) {
  for (const auto& c : DeflateInputs(1)) {
    SCOPED_TRACE(c.name);
    const std::string packed = Compress(c.data);
    // Even empty input gives a few bytes of deflate data, namely an empty final block. A size of 0
    // can therefore stand for failure alone.
    ASSERT_GT(packed.size(), 0u);
    std::string viaZlib;
    ASSERT_TRUE(ZlibRawInflate(packed, c.data.size(), &viaZlib));
    // Comparing inside EXPECT_TRUE, here and below, keeps a mismatch from printing megabytes of
    // binary data as EXPECT_EQ would.
    EXPECT_TRUE(viaZlib == c.data);

    std::string back(c.data.size(), '\0');
    EXPECT_EQ(zel::UncompressBuffer(packed.data(), &back[0], packed.size(), back.size()),
              c.data.size());
    EXPECT_TRUE(back == c.data);
    // The guard also keeps size() - 1 from wrapping round to the largest size_t when the data is
    // empty.
    if (!c.data.empty()) {  // one byte short of room is a failure, not a cut text
      EXPECT_EQ(zel::UncompressBuffer(packed.data(), &back[0], packed.size(), back.size() - 1),
                0u);
    }
  }
}

TEST(DeflateBuffers, Faults) {
  const std::string data = Words(50000, 3);
  const std::string packed = Compress(data);
  std::string out(data.size(), '\0');
  // Destination too small for the deflate output.
  std::string small(packed.size() / 2, '\0');
  EXPECT_EQ(zel::CompressBuffer(data.data(), &small[0], data.size(), small.size()), 0u);
  EXPECT_EQ(zel::CompressBuffer(data.data(), nullptr, data.size(), 0), 0u);
  // Cut short.
  EXPECT_EQ(zel::UncompressBuffer(packed.data(), &out[0], packed.size() / 2, out.size()), 0u);
  EXPECT_EQ(zel::UncompressBuffer(packed.data(), &out[0], 0, out.size()), 0u);
  // Not deflate data at all.
  const std::string junk(64, '\xFF');
  // In deflate the first three bits of a 0xFF byte say "last block" and block type 3, which is
  // reserved, so the data is invalid from its first byte.
  EXPECT_EQ(zel::UncompressBuffer(junk.data(), &out[0], junk.size(), out.size()), 0u);
}

TEST(DeflateBuffers, AppendToText) {
  // The lead holds a byte above 0x7F, and the hex escape ends at P because P is no hex digit.
  const std::string lead = "\x89PNG and what came before";
  for (const auto& c : DeflateInputs(11)) {
    SCOPED_TRACE(c.name);
    const size_t capacity = c.data.size() * 11 / 10 + 12;
    std::string text = lead;
    // The return value counts the appended bytes alone, not the new length of the text.
    const size_t added = zel::CompressAppend(c.data.data(), c.data.size(), &text, capacity);
    ASSERT_GT(added, 0u);
    ASSERT_EQ(text.size(), lead.size() + added);
    EXPECT_EQ(text.substr(0, lead.size()), lead);
    std::string back;
    ASSERT_TRUE(ZlibRawInflate(text.substr(lead.size()), c.data.size(), &back));
    EXPECT_TRUE(back == c.data);

    // Room for one byte more than the data is enough, as for a buffer; half of it fails and
    // leaves the text as it was.
    std::string roomy = lead;
    // The capacity limits what is added, not the whole text: added + 1 is enough although the lead
    // already fills part of the string.
    EXPECT_EQ(zel::CompressAppend(c.data.data(), c.data.size(), &roomy, added + 1), added);
    EXPECT_TRUE(roomy == text);
    std::string tight = lead;
    EXPECT_EQ(zel::CompressAppend(c.data.data(), c.data.size(), &tight, added / 2), 0u);
    EXPECT_EQ(tight, lead);
  }
  // A null target is reported like any other failure, by 0.
  EXPECT_EQ(zel::CompressAppend("abc", 3, nullptr, 100), 0u);
}

std::string Packed(uint32_t length, uint32_t crc, const std::string& deflated) {
  std::string s;
  // Header words are written lowest byte first, so a length of 30000 (0x7530) becomes 30 75 00 00.
  // The middle word is the same in every case; the cases differ in length, CRC and data.
  for (uint32_t v : {length, 0xA5A5A5A5u, crc})
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s + deflated;
}

TEST(DeflateBuffers, UncompressChecked) {
  const std::string text = Words(30000, 4);
  const std::string deflated = Compress(text);
  const uint32_t size = uint32_t(text.size());
  // An empty result is the failure answer, whatever the cause. The ratio case rests on deflate's
  // limit of roughly 1032 to 1: even 30000 packed bytes could give only about 31 MB, far from the
  // 4 GB that the stored length claims.
  struct {
    const char* name;
    std::string packed;
    std::string expected;
  } const cases[] = {
      {"valid", Packed(size, Crc(text), deflated), text},
      {"stored length larger: cut to what inflates", Packed(size + 100, Crc(text), deflated), text},
      {"exactly 12 bytes", Packed(size, Crc(text), ""), ""},
      {"shorter", "abc", ""},
      {"crc differs", Packed(size, Crc(text) ^ 1, deflated), ""},
      {"stored length too small", Packed(size - 1, Crc(text), deflated), ""},
      {"stored length zero", Packed(0, 0, deflated), ""},
      {"stored length beyond any deflate ratio", Packed(0xFFFFFFFF, Crc(text), deflated), ""},
      {"damaged data", Packed(size, Crc(text), std::string(40, '\xFF')), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(zel::UncompressChecked(c.packed) == c.expected);
  }
}

// ---------------------------------------------------------------------------------------
// The I/O layer

struct Mapping {
  // Both members are owned and released in the destructor, so an object must not be copied: each
  // copy would release them again.
  HANDLE handle;
  uint8_t* view;
  // The mapping is backed by the paging file and starts out as zeros. Its size is passed as two
  // 32-bit halves. If either call fails, view stays null, which the tests check before they touch
  // the memory.
  explicit Mapping(uint64_t size) {
    handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(size >> 32),
                                DWORD(size), nullptr);
    view = handle ? static_cast<uint8_t*>(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                  : nullptr;
  }
  ~Mapping() {
    if (view) UnmapViewOfFile(view);
    if (handle) CloseHandle(handle);
  }
};

// The caller owns the handle and must compare it with INVALID_HANDLE_VALUE, not null. Sharing for
// read and write lets the file be opened a second time while this handle is open.
HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(ZipStreams, StreamWriteErrorText) {
  uint8_t byte = 0;
  zel::ZipSink sink = zel::ZipSink::Memory(&byte, 1);
  try {
    sink.Overflow();
    FAIL() << "no exception";
  } catch (const zel::ZelException& e) {  // the reporter's own exception class
    // Catching by reference keeps the object's real type, which the dynamic_cast below needs to
    // tell the derived class from its base.
    EXPECT_EQ(e.Message(), "Stream write error.");
    EXPECT_NE(dynamic_cast<const zel::StreamWriteError*>(&e), nullptr);
  }
  // The sink remembers the failure as well as throwing, so callers that swallow the exception can
  // still ask for it.
  EXPECT_TRUE(sink.WriteFailed());
}

TEST(ZipStreams, MappingSourceToFileSinkWithHeaderAndCrc) {
  TempFolder tmp;
  const std::string data = RandomBytes(0x100000 * 2 + 0x345, 5) + Words(0x100000, 6);
  // Windows maps views only at multiples of the allocation granularity (64 KB). This offset,
  // 0xFFFF9, is not one, and the data crosses the 1 MB mark after just 7 bytes.
  const uint64_t offset = 0x100000 - 7;  // views must still start on window boundaries
  Mapping map(offset + data.size());
  ASSERT_NE(map.view, nullptr);
  std::memcpy(map.view + offset, data.data(), data.size());

  const std::string path = tmp.path() + "out.bin";
  HANDLE file = OpenFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string front = "front matter";
  DWORD n = 0;
  WriteFile(file, front.data(), DWORD(front.size()), &n, nullptr);
  zel::ZipSource in = zel::ZipSource::Mapping(map.handle, offset, data.size());
  in.TrackCrc();
  zel::ZipSink out = zel::ZipSink::File(file, front.size());
  // The header gap comes after the sink's start offset and is not part of Written(). Here the
  // front text takes bytes 0 to 11, the gap 12 to 111, and deflate data begins at 112.
  out.ReserveHeader(100);
  out.TrackCrc();
  ASSERT_TRUE(zel::DeflateStream(in, out));
  // Closing the handle is the test's job, not the stream's. The totals and CRCs read afterwards
  // are held in the stream objects and need no open file.
  CloseHandle(file);

  // The source counts and sums the plain bytes it hands out, the sink the deflated bytes it
  // receives, so the two CRCs cover different data. An archive entry records the CRC of the plain
  // side.
  EXPECT_EQ(in.Total(), data.size());
  EXPECT_FALSE(in.ReadFailed());
  EXPECT_EQ(in.Crc(), Crc(data));
  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), front.size() + 100 + out.Written());
  EXPECT_EQ(bytes.substr(0, front.size()), front);
  EXPECT_EQ(bytes.substr(front.size(), 100), std::string(100, '\0'));  // left for the caller
  const std::string deflated = bytes.substr(front.size() + 100);
  EXPECT_EQ(out.Crc(), Crc(deflated));
  std::string back;
  ASSERT_TRUE(ZlibRawInflate(deflated, data.size(), &back));
  EXPECT_TRUE(back == data);
}

TEST(ZipStreams, FileSourceToMappingSink) {
  TempFolder tmp;
  const std::string data = Words(0x100000 * 3 + 99, 8);
  const std::string path = tmp.path() + "in.bin";
  const std::string lead = "skip me";
  ASSERT_TRUE(WriteFileBytes(path, lead + Compress(data) + "trailing bytes"));
  const uint64_t offset = 0x200000 + 5;
  Mapping map(offset + data.size());
  ASSERT_NE(map.view, nullptr);

  HANDLE file = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The start offset skips the lead, and the huge length means "up to the end of the file". The
  // trailing bytes are harmless because deflate data marks its own last block.
  zel::ZipSource in = zel::ZipSource::File(file, lead.size(), UINT64_MAX);
  zel::ZipSink out = zel::ZipSink::Mapping(map.handle, offset, data.size());
  out.TrackCrc();
  // Success depends on reaching the end of the deflate data, not on the source: the result is true
  // even though the source reports a failed read below.
  EXPECT_TRUE(zel::InflateStream(in, out));
  CloseHandle(file);
  EXPECT_TRUE(in.ReadFailed());  // asked for more than the file holds: the input just ends
  EXPECT_EQ(out.Written(), data.size());
  EXPECT_EQ(out.Crc(), Crc(data));
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(map.view) + offset, data.size()) == data);
}

TEST(ZipStreams, StringSinkGrowsWithHeaderAndCrc) {
  const std::string data = Words(0x100000 * 2 + 0x123, 13) + RandomBytes(0x30000, 14);
  const std::string packed = Compress(data);
  const std::string lead = "lead";
  std::string text = lead;
  zel::ZipSource in = zel::ZipSource::Memory(packed.data(), packed.size());
  // The sink appends after what the string already holds. While it runs the string may be longer
  // than the output, so its size means something only once the stream call has returned.
  zel::ZipSink out = zel::ZipSink::String(&text, UINT64_MAX);
  out.ReserveHeader(10);
  out.TrackCrc();
  ASSERT_TRUE(zel::InflateStream(in, out));
  EXPECT_EQ(out.Written(), data.size());
  EXPECT_EQ(out.Crc(), Crc(data));
  ASSERT_EQ(text.size(), lead.size() + 10 + data.size());  // cut to what was written
  EXPECT_EQ(text.substr(0, lead.size()), lead);
  EXPECT_TRUE(text.substr(lead.size() + 10) == data);
}

TEST(ZipStreams, SinksThatRunShort) {
  TempFolder tmp;
  const std::string data = RandomBytes(300000, 9);
  {  // a mapping smaller than the output
    Mapping map(0x100000);
    zel::ZipSource in = zel::ZipSource::Memory(data.data(), data.size());
    // The limit of 1000 is what runs out here; the mapping itself is 1 MB and could hold all of
    // the output. A sink has to keep to the size it was given.
    zel::ZipSink out = zel::ZipSink::Mapping(map.handle, 0, 1000);
    EXPECT_FALSE(zel::DeflateStream(in, out));
    EXPECT_TRUE(out.WriteFailed());
  }
  {  // a file handle that refuses writes
    const std::string path = tmp.path() + "readonly.bin";
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    HANDLE file = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
    zel::ZipSource in = zel::ZipSource::Memory(data.data(), data.size());
    zel::ZipSink out = zel::ZipSink::File(file, 0);
    EXPECT_FALSE(zel::DeflateStream(in, out));
    EXPECT_TRUE(out.WriteFailed());
    CloseHandle(file);
  }
  {  // a string sink with less room than the output
    std::string text = "kept";
    zel::ZipSource in = zel::ZipSource::Memory(data.data(), data.size());
    zel::ZipSink out = zel::ZipSink::String(&text, 1000);
    EXPECT_FALSE(zel::DeflateStream(in, out));
    EXPECT_TRUE(out.WriteFailed());
    EXPECT_EQ(text.substr(0, 4), "kept");
    // A failed string sink may leave part of its output behind, up to its limit. CompressAppend
    // differs: on failure it restores the text.
    EXPECT_LE(text.size(), 4u + 1000u);
  }
  {  // no string at all
    zel::ZipSource in = zel::ZipSource::Memory("abc", 3);
    zel::ZipSink out = zel::ZipSink::String(nullptr, 1000);
    EXPECT_FALSE(zel::DeflateStream(in, out));
    EXPECT_TRUE(out.WriteFailed());
  }
  {  // a memory sink whose header leaves no room
    std::string buf(16, '\0');
    zel::ZipSource in = zel::ZipSource::Memory("abc", 3);
    zel::ZipSink out = zel::ZipSink::Memory(&buf[0], buf.size());
    // The reserved header counts against a memory sink's size: 16 of 16 bytes are gone, so the
    // first byte of output already fails.
    out.ReserveHeader(16);
    EXPECT_FALSE(zel::DeflateStream(in, out));
    EXPECT_TRUE(out.WriteFailed());
  }
}

// ---------------------------------------------------------------------------------------
// Archives

uint32_t Get16(const std::string& s, size_t at) { return zel::GetLE16(&s[at]); }
uint32_t Get32(const std::string& s, size_t at) { return zel::GetLE32(&s[at]); }

struct ArchiveEntry {
  std::string name;
  // Values come from the central directory. The 16-bit ones are widened so that all compare as
  // plain unsigned numbers.
  uint32_t madeBy, needed, flags, method, time, date, crc, packedSize, size, attributes;
  std::string data;  // the entry's inflated data
};

// Reads an archive the way an extractor does and checks every structural rule the writer
// keeps: local and central headers agree, entries follow each other without gaps, the
// central directory ends in the end record, nothing is left over.
::testing::AssertionResult ParseArchive(const std::string& zip, std::vector<ArchiveEntry>* out) {
  // Clearing first lets a test reuse one vector for several archives. After a failure the vector
  // holds the entries read before the fault.
  out->clear();
  if (zip.size() < 22) return ::testing::AssertionFailure() << "too short";
  const size_t end = zip.size() - 22;
  if (Get32(zip, end) != 0x06054B50) return ::testing::AssertionFailure() << "no end record";
  const uint32_t count = Get16(zip, end + 10), dirSize = Get32(zip, end + 12),
                 dirOffset = Get32(zip, end + 16);
  // The archive comment must be empty, which is why the end record can be looked for at exactly 22
  // bytes from the end. The sum is made in 64 bits so that a bad offset and size cannot wrap round
  // to a matching value.
  if (Get16(zip, end + 4) || Get16(zip, end + 6) || Get16(zip, end + 8) != count ||
      Get16(zip, end + 20) || dirOffset + uint64_t(dirSize) != end)
    return ::testing::AssertionFailure() << "end record fields";
  // Two positions advance together: at through the central directory, local through the entries at
  // the front of the archive. The directory must list the entries in the order they are stored.
  size_t at = dirOffset, local = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 46 > end || Get32(zip, at) != 0x02014B50)
      return ::testing::AssertionFailure() << "central header " << i;
    ArchiveEntry e;
    e.madeBy = Get16(zip, at + 4);
    e.needed = Get16(zip, at + 6);
    e.flags = Get16(zip, at + 8);
    e.method = Get16(zip, at + 10);
    e.time = Get16(zip, at + 12);
    e.date = Get16(zip, at + 14);
    e.crc = Get32(zip, at + 16);
    e.packedSize = Get32(zip, at + 20);
    e.size = Get32(zip, at + 24);
    const uint32_t nameLength = Get16(zip, at + 28);
    if (Get16(zip, at + 30) || Get16(zip, at + 32) || Get16(zip, at + 34) || Get16(zip, at + 36))
      return ::testing::AssertionFailure() << "extra, comment, disk or internal attributes";
    e.attributes = Get32(zip, at + 38);
    const uint32_t offset = Get32(zip, at + 42);
    e.name = zip.substr(at + 46, nameLength);
    if (offset != local) return ::testing::AssertionFailure() << "gap before entry " << i;
    // Local bytes 4 to 27 and central bytes 6 to 29 hold the same fields in the same order, so one
    // comparison covers them. It requires the CRC and both sizes in the local header itself, not
    // in a record after the data.
    if (Get32(zip, local) != 0x04034B50 ||
        zip.compare(local + 4, 24, zip, at + 6, 24) != 0 ||  // version needed .. name length
        Get16(zip, local + 28) != 0 || zip.compare(local + 30, nameLength, e.name) != 0)
      return ::testing::AssertionFailure() << "local header of " << e.name;
    const std::string packed = zip.substr(local + 30 + nameLength, e.packedSize);
    if (!ZlibRawInflate(packed, e.size, &e.data) || e.data.size() != e.size || Crc(e.data) != e.crc)
      return ::testing::AssertionFailure() << "data of " << e.name;
    local += 30 + nameLength + e.packedSize;
    at += 46 + nameLength;
    out->push_back(e);
  }
  // For one entry named empty.log with P packed bytes, local ends at 30 + 9 + P, where the
  // directory must start, and at ends 46 + 9 bytes later, where the end record must start.
  if (local != dirOffset || at != end) return ::testing::AssertionFailure() << "left-over bytes";
  return ::testing::AssertionSuccess();
}

struct InputFile {
  std::string relative;  // under the input folder
  std::string content;
  SYSTEMTIME time;       // local time of the last write
  DWORD extraAttributes;
};

bool SetLocalWriteTime(const std::string& path, const SYSTEMTIME& local) {
  FILETIME lt, ut;
  // LocalFileTimeToFileTime applies the zone offset in force now, not the one of the given date.
  // For dates across a clock change, the archive's times match only if the writer converts back by
  // the same rule.
  if (!SystemTimeToFileTime(&local, &lt) || !LocalFileTimeToFileTime(&lt, &ut)) return false;
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The null arguments leave the creation and access times alone.
  const bool ok = SetFileTime(h, nullptr, nullptr, &ut);
  CloseHandle(h);
  return ok;
}

// Writes the inputs under folder (with trailing "\"); returns their full paths.
std::vector<std::string> MakeInputs(const std::string& folder, const std::vector<InputFile>& files) {
  std::vector<std::string> paths;
  for (const InputFile& f : files) {
    const std::string path = folder + f.relative;
    const size_t slash = path.find_last_of('\\');
    // Only one folder level is created, so the parent must exist. The call also fails when the
    // folder is already there, which is why its result is not checked.
    CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    EXPECT_TRUE(WriteFileBytes(path, f.content)) << path;
    // The time is set after the content, since writing would change it again. Attributes come
    // last, because a read-only file cannot be opened for writing.
    EXPECT_TRUE(SetLocalWriteTime(path, f.time)) << path;
    if (f.extraAttributes)
      SetFileAttributesA(path.c_str(), GetFileAttributesA(path.c_str()) | f.extraAttributes);
    paths.push_back(path);
  }
  return paths;
}

SYSTEMTIME Local(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  // Zeroing leaves the weekday at 0, which SystemTimeToFileTime ignores, and the milliseconds at
  // 0.
  SYSTEMTIME t = {};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

// The report set: two files of one name from different folders, an explicit name, an
// empty file, a read-only file and a missing one.
std::vector<InputFile> ReportInputs() {
  // All seconds are even because a DOS time stores them halved; an odd second would come back one
  // lower than the manifest for the host check says.
  return {
      {"report.txt", Words(40000, 11), Local(2024, 3, 15, 13, 45, 30), 0},
      {"thread\\report.txt", Words(1234, 12), Local(2019, 12, 31, 23, 59, 58), 0},
      {"screen.bin", RandomBytes(0x100000 * 2 + 1, 13), Local(2000, 1, 1, 0, 0, 0), 0},
      {"empty.log", "", Local(2010, 6, 7, 8, 9, 10), 0},
      {"settings.ini", "[zel]\r\nEnabled=1\r\n", Local(2023, 7, 4, 12, 0, 2), FILE_ATTRIBUTE_READONLY},
  };
}
// These run parallel to ReportInputs(). An empty string means the entry takes the file's own name
// without its folder, so thread\report.txt clashes with the first report.txt and gets a number.
const std::vector<std::string> kReportNames = {"", "", "screenshot.bin", "", ""};
const std::vector<std::string> kReportEntryNames = {"report.txt", "report (2).txt",
                                                    "screenshot.bin", "empty.log", "settings.ini"};

void ExpectEntryMatches(const ArchiveEntry& e, const std::string& path, const InputFile& f) {
  SCOPED_TRACE(e.name);
  // Version 20 stands for format 2.0, the level that deflate (method 8) needs. In madeBy the high
  // byte is 0, meaning DOS-style attributes, which fits the file attributes compared below.
  EXPECT_EQ(e.madeBy, 20u);
  EXPECT_EQ(e.needed, 20u);
  EXPECT_EQ(e.flags, 0u);
  EXPECT_EQ(e.method, 8u);
  EXPECT_EQ(e.size, f.content.size());
  EXPECT_TRUE(e.data == f.content);
  EXPECT_EQ(e.crc, Crc(f.content));
  EXPECT_EQ(e.attributes, GetFileAttributesA(path.c_str()));
  // For 2024-03-15 the date is 44 << 9 | 3 << 5 | 15 = 0x586F. For 13:45:30 the time is 13 << 11 |
  // 45 << 5 | 15 = 0x6DAF.
  EXPECT_EQ(e.date, uint32_t(((f.time.wYear - 1980) << 9) | (f.time.wMonth << 5) | f.time.wDay));
  EXPECT_EQ(e.time, uint32_t((f.time.wHour << 11) | (f.time.wMinute << 5) | (f.time.wSecond / 2)));
}

TEST(ZipArchive, WritesEveryReadableInput) {
  TempFolder tmp;
  const std::vector<InputFile> inputs = ReportInputs();
  std::vector<std::string> paths = MakeInputs(tmp.path(), inputs);
  std::vector<std::string> files = paths;
  // The missing file goes in at the same index in files and names. Inserted in one list alone, it
  // would shift screenshot.bin to a different file. As it leaves no entry, entries still line up
  // with inputs.
  files.insert(files.begin() + 2, tmp.path() + "missing.txt");  // skipped, no entry
  std::vector<std::string> names = kReportNames;
  names.insert(names.begin() + 2, "missing.txt");
  const std::string zipPath = tmp.path() + "report.zip";
  ASSERT_TRUE(zel::WriteZipArchive(zipPath, files, names));

  std::vector<ArchiveEntry> entries;
  ASSERT_TRUE(ParseArchive(ReadFileBytes(zipPath), &entries));
  ASSERT_EQ(entries.size(), inputs.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, kReportEntryNames[i]);
    ExpectEntryMatches(entries[i], paths[i], inputs[i]);
  }
  EXPECT_EQ(entries[3].crc, 0u);  // the empty file
  // An empty file is deflated like the others, so its entry holds a short deflate stream rather
  // than no bytes.
  EXPECT_EQ(entries[3].packedSize, Compress("").size());
  EXPECT_EQ(entries[4].attributes & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));

  // Writing again replaces the archive.
  ASSERT_TRUE(zel::WriteZipArchive(zipPath, {paths[3]}));
  ASSERT_TRUE(ParseArchive(ReadFileBytes(zipPath), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "empty.log");
}

TEST(ZipArchive, EntryNamesStayUnique) {
  TempFolder tmp;
  const std::string path = tmp.path() + "a.txt";
  ASSERT_TRUE(WriteFileBytes(path, "a"));
  // Names are compared without regard to case, and the number goes before the extension. So a.txt
  // finds (2) taken by "a (2).TXT" and gets (3). A leading dot, or one in a folder name, starts no
  // extension.
  const std::vector<std::string> names = {"A.txt", "a.TXT", "a.txt", "README", "readme",
                                          "dir.x\\file", "dir.x\\file", ".profile", ".profile",
                                          "a (2).TXT"};
  const std::vector<std::string> expected = {"A.txt", "a (2).TXT", "a (3).txt", "README",
                                             "readme (2)", "dir.x\\file", "dir.x\\file (2)",
                                             ".profile", ".profile (2)", "a (2) (2).TXT"};
  const std::string zipPath = tmp.path() + "names.zip";
  // All entries read the same file, so nothing but the requested names can make them differ.
  ASSERT_TRUE(zel::WriteZipArchive(zipPath, std::vector<std::string>(names.size(), path), names));
  std::vector<ArchiveEntry> entries;
  ASSERT_TRUE(ParseArchive(ReadFileBytes(zipPath), &entries));
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(entries[i].name, expected[i]);
}

TEST(ZipArchive, TimesOutsideTheDosRangeBecomeItsFirstDay) {
  TempFolder tmp;
  // The DOS year is 7 bits counted from 1980 and so ends at 2107; the two files lie on either side
  // of that range.
  const std::vector<InputFile> inputs = {{"old.txt", "old", Local(1975, 5, 6, 7, 8, 10), 0},
                                         {"late.txt", "late", Local(2110, 1, 2, 3, 4, 6), 0}};
  const std::vector<std::string> paths = MakeInputs(tmp.path(), inputs);
  const std::string zipPath = tmp.path() + "times.zip";
  ASSERT_TRUE(zel::WriteZipArchive(zipPath, paths));
  std::vector<ArchiveEntry> entries;
  ASSERT_TRUE(ParseArchive(ReadFileBytes(zipPath), &entries));
  ASSERT_EQ(entries.size(), 2u);
  for (const ArchiveEntry& e : entries) {
    EXPECT_EQ(e.date, (1u << 5) | 1u) << e.name;
    EXPECT_EQ(e.time, 0u) << e.name;
  }
}

TEST(ZipArchive, NothingToWriteLeavesNoArchive) {
  TempFolder tmp;
  const std::string zipPath = tmp.path() + "none.zip";
  // The older archive must be gone after the failed call, so that nobody takes it for the result
  // of this run.
  ASSERT_TRUE(WriteFileBytes(zipPath, "an older archive"));
  EXPECT_FALSE(zel::WriteZipArchive(zipPath, {tmp.path() + "gone1.txt", tmp.path() + "gone2.txt"}));
  EXPECT_EQ(GetFileAttributesA(zipPath.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(zel::WriteZipArchive(zipPath, {}));
  EXPECT_EQ(GetFileAttributesA(zipPath.c_str()), INVALID_FILE_ATTRIBUTES);
  // An archive that cannot be created.
  const std::string input = tmp.path() + "in.txt";
  ASSERT_TRUE(WriteFileBytes(input, "data"));
  // The writer does not create the target's folder; a missing one makes the call fail even though
  // the input is readable.
  EXPECT_FALSE(zel::WriteZipArchive(tmp.path() + "no such folder\\x.zip", {input}));
}

// Makes a file of the given size without writing its bytes (zeros), with a marker at
// both ends. False when the file system cannot hold it.
bool MakeLargeFile(const std::string& path, uint64_t size) {
  HANDLE h = OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER li;
  // Writing beyond the end extends the file and the gap reads as zeros. Starting 4 bytes early
  // makes the tail end exactly at size, which must be at least 8 to keep the two markers apart.
  li.QuadPart = LONGLONG(size - 4);
  DWORD n = 0;
  bool ok = WriteFile(h, "head", 4, &n, nullptr) && SetFilePointerEx(h, li, nullptr, FILE_BEGIN) &&
            WriteFile(h, "tail", 4, &n, nullptr) && n == 4;
  CloseHandle(h);
  return ok;
}

// The file's CRC and size read through the I/O layer.
uint32_t FileCrc(const std::string& path) {
  HANDLE h = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  zel::ZipSource in = zel::ZipSource::File(h, 0, UINT64_MAX);
  in.TrackCrc();
  const uint8_t* p;
  // The pieces themselves are not looked at: fetching them is what feeds the source's CRC.
  while (in.Next(&p)) {
  }
  CloseHandle(h);
  return in.Crc();
}

TEST(ZipArchive, LargeInputsAreStreamedNotSkipped) {
  // Larger than the whole-file buffer plus a tenth can be counted in 32 bits.
  TempFolder tmp;
  // Multiplied by 11, as in size * 11 / 10, this gives 4798283776, more than the 4294967295 that
  // 32 bits can hold.
  const uint64_t size = 0x1A000000;  // 416 MB
  const std::string big = tmp.path() + "big.dat";
  ASSERT_TRUE(MakeLargeFile(big, size));
  const std::string zipPath = tmp.path() + "big.zip";
  ASSERT_TRUE(zel::WriteZipArchive(zipPath, {big}));
  const std::string zip = ReadFileBytes(zipPath);
  // The sum is an archive with one entry and no data: local header and name, central header and
  // name, end record. The name big.dat takes 7 bytes each time. ParseArchive would inflate all 416
  // MB into a string, so the fields are read directly.
  ASSERT_GT(zip.size(), 30u + 7 + 46 + 7 + 22);
  ASSERT_EQ(Get32(zip, 0), 0x04034B50u);
  EXPECT_EQ(Get32(zip, 22), size);
  const uint32_t packedSize = Get32(zip, 18);
  EXPECT_EQ(zip.size(), 30 + 7 + packedSize + 46 + 7 + 22);
  // Inflate the entry through the I/O layer into a mapping and check its CRC.
  Mapping map(size);
  ASSERT_NE(map.handle, nullptr);
  // The entry's data starts at 37, after the 30-byte header and the 7-byte name.
  zel::ZipSource in = zel::ZipSource::Memory(zip.data() + 37, packedSize);
  zel::ZipSink out = zel::ZipSink::Mapping(map.handle, 0, size);
  out.TrackCrc();
  ASSERT_TRUE(zel::InflateStream(in, out));
  EXPECT_EQ(out.Written(), size);
  EXPECT_EQ(out.Crc(), Get32(zip, 14));
  // The header's CRC is checked twice, against the inflated data and against the file itself, so
  // an error shared by writer and inflater would still show.
  EXPECT_EQ(Get32(zip, 14), FileCrc(big));
}

TEST(ZipArchive, InputsBeyondTheFormatsSizeFieldsAreLeftOut) {
  TempFolder tmp;
  const std::string huge = tmp.path() + "huge.dat";
  // Cut to 32 bits, this size would read as 1, so the entry could not describe its file. File
  // systems with a 4 GB limit cannot hold the file, hence the skip.
  if (!MakeLargeFile(huge, 0x100000000ull + 1)) GTEST_SKIP() << "no room for a sparse 4 GB file";
  const std::string small = tmp.path() + "small.txt";
  ASSERT_TRUE(WriteFileBytes(small, "small"));
  const std::string zipPath = tmp.path() + "huge.zip";
  // With its one input left out, the call ends like one with nothing to write: false, and no
  // archive.
  EXPECT_FALSE(zel::WriteZipArchive(zipPath, {huge}));
  EXPECT_EQ(GetFileAttributesA(zipPath.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(zel::WriteZipArchive(zipPath, {huge, small}));
  std::vector<ArchiveEntry> entries;
  ASSERT_TRUE(ParseArchive(ReadFileBytes(zipPath), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "small.txt");
}

// ---------------------------------------------------------------------------------------
// Archives for the Linux-side check (tests/host/zip_check.sh): written only when it asks,
// into the folder it names, with a manifest of what each archive must hold.

std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

TEST(ZipHostArchives, WriteForTheHostCheck) {
  const std::string outEnv = testsupport::Env("ZEL_ZIP_OUTDIR");
  if (outEnv.empty()) GTEST_SKIP() << "run by tests/host/zip_check.sh";
  const std::string out = WindowsPath(outEnv);
  const std::string inputFolder = out + "inputs\\";
  // The order matters, since CreateDirectoryA makes only the last level of a path. Folders left
  // from an earlier run are kept.
  CreateDirectoryA(out.c_str(), nullptr);
  CreateDirectoryA(inputFolder.c_str(), nullptr);
  const std::vector<InputFile> inputs = ReportInputs();
  const std::vector<std::string> paths = MakeInputs(inputFolder, inputs);

  std::string manifest;
  // Adds one manifest line: archive, entry name, input file, size, attributes and local time,
  // split by bars. The index must be that of the input in ReportInputs(), because both the time
  // and the path are looked up by it.
  auto note = [&](const std::string& archive, size_t i, const std::string& name) {
    char line[512];
    const SYSTEMTIME& t = inputs[i].time;
    snprintf(line, sizeof(line), "%s|%s|%s|%u|%lu|%04u-%02u-%02u %02u:%02u:%02u\n",
             archive.c_str(), name.c_str(), inputs[i].relative.c_str(),
             unsigned(inputs[i].content.size()), GetFileAttributesA(paths[i].c_str()), t.wYear,
             t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    manifest += line;
  };
  std::vector<std::string> files = paths;
  // This sixth file has no counterpart among the five names, so the name list may be shorter than
  // the file list.
  files.push_back(inputFolder + "missing.txt");
  ASSERT_TRUE(zel::WriteZipArchive(out + "report.zip", files, kReportNames));
  for (size_t i = 0; i < inputs.size(); ++i) note("report.zip", i, kReportEntryNames[i]);

  ASSERT_TRUE(zel::WriteZipArchive(out + "single.zip", {paths[0]}, {"bugreport.txt"}));
  note("single.zip", 0, "bugreport.txt");

  ASSERT_TRUE(zel::WriteZipArchive(out + "empty-entry.zip", {paths[3]}));
  note("empty-entry.zip", 3, "empty.log");

  EXPECT_FALSE(zel::WriteZipArchive(out + "missing.zip", {inputFolder + "missing.txt"}));
  manifest += "missing.zip|absent\n";
  // The manifest is written last; if an ASSERT above fails, the test returns before it and this
  // run writes none.
  ASSERT_TRUE(WriteFileBytes(out + "manifest.txt", manifest));
}

}  // namespace
