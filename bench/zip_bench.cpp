// Zip archive from files: our writer (WriteZipArchive) against a peer built on zlib that
// does the same work in the plainest way: each file read whole into memory, zlib's
// crc32 and raw deflate (same level, window and memory settings) over it, then the local
// header, the name and the data written in order, and the central directory and its end
// record after the last entry. Both sides write the same archive, byte for byte (checked
// after the rounds). Rounds alternate between the two after a warm-up.
// Run: $WINE64 build/win64/bin/zip_bench.exe [files] [megabytes in all] [rounds]
#include <windows.h>

#include "benchClock.h"
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zelByteOrder.h"
#include "zelZip.h"

namespace {

// Report-like text (lines of words, hexadecimal numbers), with some stretches of noise
// that deflate cannot shrink, so that the engine has real work of both kinds.
std::string MakeData(size_t size, unsigned seed) {
  static const char* kWords[] = {"thread ", "stack ", "module ", "report ", "\r\n", "0x7c80",
                                 "exception ", "main ", "$1f4 ", "access violation "};
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(size + 32);
  while (s.size() < size) {
    // Of the 64 values, 0 adds 256 noise bytes, 1 to 7 add a hexadecimal number and the other 56
    // add a word from the list.
    const unsigned r = gen() % 64;
    if (r == 0) {
      for (int i = 0; i < 256; ++i) s += char(gen());
    } else if (r < 8) {
      char hex[16];
      snprintf(hex, sizeof(hex), "%08x ", unsigned(gen()));
      s += hex;
    } else {
      s += kWords[gen() % 10];
    }
  }
  // The last piece can run past the wanted size, so the text is cut back to it exactly.
  s.resize(size);
  return s;
}

// Repeats WriteFile until everything is written, because one call takes a 32-bit count and may
// write less than asked; pieces are at most 1 GB. A call that writes nothing counts as a failure,
// so the loop can't spin. Size 0 succeeds without a call.
bool WriteAll(HANDLE h, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    DWORD n = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
    if (!WriteFile(h, p, chunk, &n, nullptr) || n == 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

// The peer: zlib over whole files, headers written in order.
bool PeerWriteZip(const std::string& archive, const std::vector<std::string>& files) {
  HANDLE out = CreateFileA(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  // The central directory is gathered in memory while the entries are written, since each record
  // needs the offset and packed size of its entry.
  std::string directory;
  // The position is the number of bytes written so far, and so the offset of the next local
  // header.
  uint32_t position = 0, entries = 0;
  bool ok = true;
  std::vector<unsigned char> data, packed;
  for (const std::string& path : files) {
    HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that can't be opened, read in full or packed is skipped before anything of it is
    // written, so the offsets of the other entries still hold.
    if (in == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size = {};
    FILETIME written = {}, local = {};
    SYSTEMTIME st = {};
    GetFileSizeEx(in, &size);
    GetFileTime(in, nullptr, nullptr, &written);
    data.resize(size_t(size.QuadPart));
    DWORD got = 0;
    const bool read = ReadFile(in, data.data(), DWORD(data.size()), &got, nullptr) &&
                      got == data.size();
    CloseHandle(in);
    if (!read) continue;
    FileTimeToLocalFileTime(&written, &local);
    FileTimeToSystemTime(&local, &st);
    const uint32_t dosDate = ((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay;
    // DOS time keeps seconds in five bits, in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 | 15
    // = 0x6DAF.
    const uint32_t dosTime = (st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2);
    const uint32_t crc = uint32_t(crc32_z(0, data.data(), data.size()));
    z_stream zs;
    // Zeroed allocator fields make zlib use its own default allocation functions.
    std::memset(&zs, 0, sizeof zs);
    // Negative window bits ask for raw deflate, without the zlib header and Adler-32 that a zip
    // entry must not contain.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings above, so it is asked for after the init. With that much
    // room a single Z_FINISH call can end the stream; any result but Z_STREAM_END drops the file.
    packed.resize(deflateBound(&zs, uLong(data.size())));
    zs.next_in = data.data();
    zs.avail_in = uInt(data.size());
    zs.next_out = packed.data();
    zs.avail_out = uInt(packed.size());
    const int rc = deflate(&zs, Z_FINISH);
    const uint32_t packedSize = uint32_t(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) continue;

    const size_t slash = path.find_last_of('\\');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // These 24 bytes stand in the same order in the local header and in the central record, so
    // they are built once and used in both. The zero flags mean that CRC and sizes are in the
    // header itself, which is why packing comes before writing.
    std::string fields;  // version needed .. name length
    zel::AppendLE16(fields, 20);
    zel::AppendLE16(fields, 0);
    zel::AppendLE16(fields, 8);
    zel::AppendLE16(fields, dosTime);
    zel::AppendLE16(fields, dosDate);
    zel::AppendLE32(fields, crc);
    zel::AppendLE32(fields, packedSize);
    zel::AppendLE32(fields, uint32_t(data.size()));
    zel::AppendLE16(fields, uint32_t(name.size()));
    std::string header;
    zel::AppendLE32(header, 0x04034B50);
    header += fields;
    zel::AppendLE16(header, 0);
    header += name;
    // A failed write leaves the archive at an unknown length, so the later offsets would be wrong
    // and the loop stops.
    if (!WriteAll(out, header.data(), header.size()) || !WriteAll(out, packed.data(), packedSize)) {
      ok = false;
      break;
    }
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) attributes = 0;
    zel::AppendLE32(directory, 0x02014B50);
    zel::AppendLE16(directory, 20);
    directory += fields;
    for (int i = 0; i < 4; ++i) zel::AppendLE16(directory, 0);  // extra, comment, disk, internal
    zel::AppendLE32(directory, attributes);
    // This must still be the start of this entry's local header; the position moves on only
    // afterwards. For "report0.txt" the header takes 30 + 11 = 41 bytes, so the second entry
    // starts at 41 plus the packed size.
    zel::AppendLE32(directory, position);
    directory += name;
    position += uint32_t(header.size()) + packedSize;
    ++entries;
  }
  // With no entries no end record is written, and the function returns false.
  if (ok && entries) {
    std::string end;
    zel::AppendLE32(end, 0x06054B50);
    zel::AppendLE16(end, 0);
    zel::AppendLE16(end, 0);
    zel::AppendLE16(end, entries);
    zel::AppendLE16(end, entries);
    // The directory's size is taken before the end record is appended to the same string, and the
    // position now gives the directory's own start.
    zel::AppendLE32(end, uint32_t(directory.size()));
    zel::AppendLE32(end, position);
    zel::AppendLE16(end, 0);
    directory += end;
    ok = WriteAll(out, directory.data(), directory.size());
  }
  CloseHandle(out);
  return ok && entries;
}

// Gives an empty string when the file can't be opened; main checks for that, so two missing
// archives don't count as equal.
std::string ReadFileBytes(const std::string& path) {
  std::string s;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? atoi(argv[1]) : 24;
  const size_t megabytes = argc > 2 ? size_t(atoi(argv[2])) : 48;
  const int rounds = argc > 3 ? atoi(argv[3]) : 9;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "zip_bench." + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);

  // Files of growing size (the largest a few megabytes), megabytes in all.
  std::vector<std::string> files;
  size_t total = 0;
  // File i gets i + 1 units, so the units add up to count * (count + 1) / 2. With the defaults
  // that is 300 units of 160,000 bytes, and the largest file has 24 * 160,000 + 17 * 23 =
  // 3,840,391 bytes.
  const size_t unit = megabytes * 1000000 / (size_t(count) * (count + 1) / 2);
  for (int i = 0; i < count; ++i) {
    const std::string path = dir + "\\report" + std::to_string(i) + ".txt";
    const std::string data = MakeData(unit * (i + 1) + 17 * i, 1000 + i);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    WriteAll(h, data.data(), data.size());
    CloseHandle(h);
    files.push_back(path);
    total += data.size();
  }
  const std::string ours = dir + "\\ours.zip", peer = dir + "\\peer.zip";
  printf("%d files, %zu bytes in all, into one archive per side; %d rounds after a warm-up\n",
         count, total, rounds);
  printf("both: crc-32 and raw deflate (zlib, level 6, 32 KB window, memLevel 8) of every file,\n"
         "  the same headers, names, times and attributes; the archives must be equal\n");
  printf("what differs: ours streams each file through its 1 MB I/O windows (VirtualAlloc'd\n"
         "  buffers, its own CRC-32 table) and writes the data first, then seeks back for the\n"
         "  local header; the peer reads each file whole and uses zlib's crc32\n"
         "ratio: our time over the peer's time (below 1: ours is faster)\n");

  bool okOurs = true, okPeer = true;
  // The call stands before the flag, so a round does its full work even after an earlier failure,
  // and the flag stays false once it has been cleared.
  const bench::Comparison c = bench::Compare(
      [&] { okOurs = zel::WriteZipArchive(ours, files) && okOurs; },
      [&] { okPeer = PeerWriteZip(peer, files) && okPeer; }, rounds);
  const double mb = double(total) / 1e6;
  bench::Print("zip archive from files", "ours", "zlib peer", c);
  printf("throughput (median): ours %.1f MB/s, zlib peer %.1f MB/s\n", mb / c.MedianA(),
         mb / c.MedianB());
  const std::string a = ReadFileBytes(ours), b = ReadFileBytes(peer);
  const bool same = okOurs && okPeer && !a.empty() && a == b;
  printf("archive %zu bytes; archives equal: %s\n", a.size(), same ? "yes" : "NO");

  // RemoveDirectoryA removes only an empty directory, so the inputs and both archives go first.
  for (const std::string& f : files) DeleteFileA(f.c_str());
  DeleteFileA(ours.c_str());
  DeleteFileA(peer.c_str());
  RemoveDirectoryA(dir.c_str());
  return same ? 0 : 1;
}
