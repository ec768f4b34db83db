/*
 * Moves data through zlib's raw deflate and inflate and builds zip archives on top of that.
 * RunEngine is the shared loop: it pulls input windows from a ZipSource, lets zlib write straight
 * into the space a ZipSink offers through Room, reports the bytes with Commit and ends with Flush.
 * A sink that cannot go on throws, and Guarded turns that into false so the zlib state is still
 * released. WriteZipArchive runs one deflate pass per file, keeps the directory records in memory
 * and writes them after the last entry's data.
 */
#include "zelZip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "zelByteOrder.h"
#include "zelScoped.h"
#include "zelThreads.h"

namespace zel {

namespace {

// Rounds a position down to a multiple of 1 MB, because a view may only start at a multiple of the
// system's allocation granularity: 0x2345678 becomes 0x2300000.
constexpr uint64_t kWindowMask = ~uint64_t(kZipWindow - 1);
constexpr uint64_t kStringStep = 0x10000;  // a string sink's first step

void* MapWindow(HANDLE mapping, DWORD access, uint64_t base, uint64_t size) {
  return MapViewOfFile(mapping, access, DWORD(base >> 32), DWORD(base), SIZE_T(size));
}

bool SeekTo(HANDLE file, uint64_t position) {
  LARGE_INTEGER li;
  li.QuadPart = LONGLONG(position);
  return SetFilePointerEx(file, li, nullptr, FILE_BEGIN) != 0;
}

// Chunks of at most 1 MB keep each count within a DWORD. A short write counts as failure and is
// not continued.
bool WriteAll(HANDLE file, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size) {
    const DWORD chunk = DWORD(std::min<size_t>(size, kZipWindow));
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr) || written != chunk) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace

// Calls can be chained by passing the last result back in. The early return keeps the register
// unchanged for a null buffer, for which zlib would return its start value instead.
uint32_t UpdateCrc32(uint32_t crc, const void* buffer, size_t length) {
  if (!buffer || !length) return crc;
  // zlib's routine inverts on entry and exit; undo both to get the bare register.
  return ~uint32_t(crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), length));
}

// ---------------------------------------------------------------------------------------
// Sources

ZipSource::ZipSource(Kind kind, HANDLE handle, const void* data, uint64_t offset, uint64_t size)
    : kind_(kind), handle_(handle), data_(static_cast<const uint8_t*>(data)), offset_(offset),
      size_(size) {}

// Null data gets size 0, so Next reports the end at once and never reads through the pointer.
ZipSource ZipSource::Memory(const void* data, uint64_t size) {
  return ZipSource(Kind::Memory, nullptr, data, 0, data ? size : 0);
}

ZipSource ZipSource::Mapping(HANDLE mapping, uint64_t offset, uint64_t size) {
  return ZipSource(Kind::Mapping, mapping, nullptr, offset, size);
}

ZipSource ZipSource::File(HANDLE file, uint64_t offset, uint64_t size) {
  return ZipSource(Kind::File, file, nullptr, offset, size);
}

ZipSource::~ZipSource() {
  Release();
  if (buffer_) VirtualFree(buffer_, 0, MEM_RELEASE);
}

void ZipSource::Release() {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
}

// The returned pointer is good only until the next call, which unmaps the view or refills the
// buffer. 0 means either the end or a failure, and ReadFailed tells them apart. After a failure
// each further call returns 0.
size_t ZipSource::Next(const uint8_t** data) {
  *data = nullptr;
  if (readFailed_ || done_ >= size_) return 0;
  const uint8_t* p = nullptr;
  size_t n = 0;
  switch (kind_) {
    case Kind::Memory:
      p = data_ + done_;
      n = size_t(std::min<uint64_t>(size_ - done_, kZipWindow));
      break;
    case Kind::Mapping: {
      Release();
      const uint64_t at = offset_ + done_;
      // The view starts on a 1 MB boundary, but the data may start inside it. With offset 0x180000
      // and size 0x200000 the first view starts at 0x100000 and yields 0x80000 bytes from its
      // middle; the next yields a full 0x100000 and the last the remaining 0x80000.
      const uint64_t base = at & kWindowMask;
      const uint64_t end = std::min(base + kZipWindow, offset_ + size_);
      view_ = MapWindow(handle_, FILE_MAP_READ, base, end - base);
      if (!view_) break;
      p = static_cast<const uint8_t*>(view_) + (at - base);
      n = size_t(end - at);
      break;
    }
    case Kind::File: {
      if (!buffer_) {
        buffer_ = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, kZipWindow, MEM_COMMIT, PAGE_READWRITE));
        // The seek is done once, when the buffer is made. Later reads continue from the handle's
        // own file position, so nothing else may move it while the source is in use.
        if (!buffer_ || !SeekTo(handle_, offset_)) break;
      }
      const DWORD want = DWORD(std::min<uint64_t>(size_ - done_, kZipWindow));
      DWORD got = 0;
      if (!ReadFile(handle_, buffer_, want, &got, nullptr)) break;
      p = buffer_;
      n = got;
      if (got < want) readFailed_ = true;  // what came is used; the input ends after it
      break;
    }
  }
  // Reached when a view, the buffer, the seek or the read failed. The flag makes the failure
  // final, so a half-prepared state is not tried again.
  if (!p) {
    readFailed_ = true;
    return 0;
  }
  if (trackCrc_) crc_ = UpdateCrc32(crc_, p, n);
  done_ += n;
  *data = p;
  return n;
}

// ---------------------------------------------------------------------------------------
// Sinks

ZipSink::ZipSink(Kind kind, HANDLE handle, void* data, uint64_t offset, uint64_t capacity,
                 std::string* text)
    : kind_(kind), handle_(handle), data_(static_cast<uint8_t*>(data)), text_(text), offset_(offset),
      capacity_(capacity) {}

ZipSink ZipSink::Memory(void* data, uint64_t capacity) {
  return ZipSink(Kind::Memory, nullptr, data, 0, data ? capacity : 0);
}

ZipSink ZipSink::Mapping(HANDLE mapping, uint64_t offset, uint64_t capacity) {
  return ZipSink(Kind::Mapping, mapping, nullptr, offset, capacity);
}

ZipSink ZipSink::File(HANDLE file, uint64_t offset) {
  return ZipSink(Kind::File, file, nullptr, offset, UINT64_MAX);
}

// The present length of the text becomes the offset, so sink position 0 is the first byte after
// the existing content. A null text gives capacity 0 and is never touched.
ZipSink ZipSink::String(std::string* text, uint64_t capacity) {
  return ZipSink(Kind::String, nullptr, nullptr, text ? text->size() : 0, text ? capacity : 0, text);
}

// Bytes still in the file buffer are dropped here, not written. Only Flush writes them, and
// RunEngine calls it once the stream has ended.
ZipSink::~ZipSink() {
  Release();
  if (buffer_) VirtualFree(buffer_, 0, MEM_RELEASE);
}

void ZipSink::Release() {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  viewSize_ = 0;
}

// The flag is set before the throw because Guarded swallows the exception; afterwards WriteFailed
// is what still tells a sink failure from an engine failure.
void ZipSink::Overflow() {
  writeFailed_ = true;
  throw StreamWriteError();
}

// A full sink returns nullptr and does not throw, since the engine may be able to finish without
// more space. Failing to get a view or a buffer does throw.
uint8_t* ZipSink::Room(size_t* size) {
  *size = 0;
  const uint64_t at = header_ + done_;  // position within the sink
  switch (kind_) {
    case Kind::Memory:
      if (at >= capacity_) return nullptr;
      *size = size_t(std::min<uint64_t>(capacity_ - at, kZipWindow));
      return data_ + at;
    case Kind::Mapping: {
      if (at >= capacity_) return nullptr;
      // The current view serves until the position passes its end; only then is the next window
      // mapped.
      if (!view_ || at >= viewBase_ + viewSize_) {
        Release();
        const uint64_t abs = offset_ + at;
        const uint64_t base = abs & kWindowMask;
        const uint64_t end = std::min(base + kZipWindow, offset_ + capacity_);
        view_ = MapWindow(handle_, FILE_MAP_ALL_ACCESS, base, end - base);
        if (!view_) Overflow();
        // May wrap below zero, which is intended. With offset_ 0x180000 and base 0x100000 it is
        // -0x80000 in unsigned arithmetic; adding viewSize_ 0x100000 gives an end of 0x80000, and
        // at - viewBase_ for position 0 gives 0x80000, the right place in the view.
        viewBase_ = base - offset_;
        viewSize_ = end - base;
      }
      *size = size_t(viewBase_ + viewSize_ - at);
      return static_cast<uint8_t*>(view_) + (at - viewBase_);
    }
    case Kind::File:
      if (!buffer_) {
        buffer_ = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, kZipWindow, MEM_COMMIT, PAGE_READWRITE));
        if (!buffer_) Overflow();
      }
      // Empties a full buffer first, so a file sink always has room to offer.
      if (buffered_ == kZipWindow) Flush();
      *size = kZipWindow - buffered_;
      return buffer_ + buffered_;
    case Kind::String: {
      if (at >= capacity_) return nullptr;
      const size_t end = size_t(offset_ + at);
      if (text_->size() <= end) {
        // Steps that keep pace with the output (64 KB, then half of what is written), so
        // that only memory the engine fills is touched.
        const uint64_t step = std::min<uint64_t>(capacity_ - at, std::max<uint64_t>(kStringStep, at / 2));
        // At position 0 this adds 64 KB, at 256 KB it adds 128 KB, and never more than the
        // capacity left. Growing may move the string's memory, so a pointer from an earlier Room
        // call is dead after this.
        text_->resize(end + size_t(step));
      }
      *size = std::min<size_t>(text_->size() - end, kZipWindow);
      return reinterpret_cast<uint8_t*>(&(*text_)[end]);
    }
  }
  return nullptr;
}

// n must not exceed the room last offered, and no other Room call may come between. The checksum
// is taken before done_ and buffered_ advance, because both are needed to find where the new bytes
// start.
void ZipSink::Commit(size_t n) {
  if (!n) return;
  if (trackCrc_) {
    const uint8_t* p = nullptr;
    const uint64_t at = header_ + done_;
    switch (kind_) {
      case Kind::Memory: p = data_ + at; break;
      case Kind::Mapping: p = static_cast<uint8_t*>(view_) + (at - viewBase_); break;
      case Kind::File: p = buffer_ + buffered_; break;
      case Kind::String: p = reinterpret_cast<const uint8_t*>(text_->data()) + offset_ + at; break;
    }
    crc_ = UpdateCrc32(crc_, p, n);
  }
  done_ += n;
  if (kind_ == Kind::File) buffered_ += n;
}

// Needed for files and strings only; memory and mapping sinks are written in place. Without it a
// string would keep the unused tail of its last growth step.
void ZipSink::Flush() {
  if (kind_ == Kind::String) {
    text_->resize(size_t(offset_ + header_ + done_));
    return;
  }
  if (kind_ != Kind::File || buffered_ == 0) return;
  // done_ already counts the buffered bytes, so they are subtracted to find where the buffer
  // belongs. With offset 0, a 40-byte header and the first full 1 MB buffer this gives 40.
  const uint64_t at = offset_ + header_ + done_ - buffered_;
  if (!SeekTo(handle_, at) || !WriteAll(handle_, buffer_, buffered_)) Overflow();
  buffered_ = 0;
}

// ---------------------------------------------------------------------------------------
// Engines

namespace {

// Feeds the engine from the source and drains it into the sink until the stream ends.
bool RunEngine(z_stream& zs, ZipSource& in, ZipSink& out, bool compress) {
  bool inputEnded = false;
  uint8_t* dst = nullptr;
  size_t room = 0;
  // zlib rejects a null output pointer even when no space is offered, so a full sink passes this
  // byte with a length of 0. It is never written.
  uint8_t spare = 0;
  for (;;) {
    // New input is fetched only when the old is used up, since Next invalidates the window that
    // next_in points into.
    if (zs.avail_in == 0 && !inputEnded) {
      const uint8_t* p = nullptr;
      const size_t n = in.Next(&p);
      if (n == 0) {
        inputEnded = true;
      } else {
        zs.next_in = const_cast<Bytef*>(p);
        zs.avail_in = uInt(n);
      }
    }
    if (room == 0) dst = out.Room(&room);
    zs.next_out = room ? dst : &spare;
    zs.avail_out = uInt(room);
    // Once the input has ended, deflate must be given Z_FINISH on each call until it reports the
    // stream end; inputEnded never goes back to false, which ensures that.
    const int rc = compress ? deflate(&zs, inputEnded ? Z_FINISH : Z_NO_FLUSH)
                            : inflate(&zs, Z_NO_FLUSH);
    const size_t made = room - zs.avail_out;
    // Output is taken over before the result code is judged, because the call that ends the stream
    // can also deliver its last bytes.
    if (made) {
      out.Commit(made);
      dst += made;
      room -= made;
    }
    if (rc == Z_STREAM_END) break;
    // Not fatal in itself: zlib could make no progress with what it had. The loop goes on if more
    // input or room can still come.
    if (rc == Z_BUF_ERROR) {
      if (room == 0) out.Overflow();                               // output has no room
      if (inputEnded && zs.avail_in == 0) return false;            // input cut short
      continue;
    }
    if (rc != Z_OK) return false;
  }
  out.Flush();
  return true;
}

// Exceptions stop here so that the callers always reach deflateEnd or inflateEnd, which free
// zlib's memory.
template <class Run>
bool Guarded(Run run) {
  try {
    return run();
  } catch (const StreamWriteError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool DeflateStream(ZipSource& in, ZipSink& out) {
  z_stream zs;
  // Zeroed allocator fields make zlib use its own allocation routines. Negative window bits select
  // raw data without header or checksum, and both directions must agree on that.
  std::memset(&zs, 0, sizeof(zs));
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return false;
  const bool ok = Guarded([&] { return RunEngine(zs, in, out, true); });
  deflateEnd(&zs);
  return ok;
}

bool InflateStream(ZipSource& in, ZipSink& out) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  const bool ok = Guarded([&] { return RunEngine(zs, in, out, false); });
  inflateEnd(&zs);
  return ok;
}

size_t CompressBuffer(const void* source, void* destination, size_t sourceLength,
                      size_t destinationCapacity) {
  ZipSource in = ZipSource::Memory(source, sourceLength);
  ZipSink out = ZipSink::Memory(destination, destinationCapacity);
  return DeflateStream(in, out) ? size_t(out.Written()) : 0;
}

// source must not point into *text, whose memory may move as it grows.
size_t CompressAppend(const void* source, size_t sourceLength, std::string* text,
                      size_t destinationCapacity) {
  if (!text) return 0;
  const size_t length = text->size();
  ZipSource in = ZipSource::Memory(source, sourceLength);
  ZipSink out = ZipSink::String(text, destinationCapacity);
  if (DeflateStream(in, out)) return size_t(out.Written());
  // A failed run skips Flush, so the string may hold partial output and unused growth; both are
  // cut off here.
  text->resize(length);
  return 0;
}

// Valid data that inflates to nothing also returns 0, so the result alone does not tell it from a
// failure.
size_t UncompressBuffer(const void* source, void* destination, size_t sourceLength,
                        size_t destinationCapacity) {
  ZipSource in = ZipSource::Memory(source, sourceLength);
  ZipSink out = ZipSink::Memory(destination, destinationCapacity);
  return InflateStream(in, out) ? size_t(out.Written()) : 0;
}

std::string UncompressChecked(const std::string& packed) {
  if (packed.size() <= kPackedHeaderSize) return std::string();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(packed.data());
  const uint32_t length = GetLE32(p);
  const uint32_t crc = GetLE32(p + 8);
  // Deflate cannot expand more than 1032 to 1: a larger stored length is damage, and
  // must not become a huge allocation.
  const uint64_t data = packed.size() - kPackedHeaderSize;
  // Ten data bytes, for example, allow a stored length of up to 10 * 1032 + 64 = 10384.
  if (length == 0 || uint64_t(length) > data * 1032 + 64) return std::string();
  std::string out;
  try {
    out.resize(length);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
  // The destination is exactly the stored length, so data that inflates to more fails. Data that
  // inflates to less is cut to n below and left to the CRC to judge.
  const size_t n = UncompressBuffer(p + kPackedHeaderSize, &out[0], size_t(data), length);
  if (n == 0) return std::string();
  out.resize(n);
  if (~UpdateCrc32(0xFFFFFFFF, out.data(), out.size()) != crc) return std::string();
  return out;
}

// ---------------------------------------------------------------------------------------
// Zip archive writer

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kCentralHeaderSig = 0x02014B50;
constexpr uint32_t kEndOfCentralSig = 0x06054B50;
constexpr uint16_t kZipVersion = 20;
constexpr uint16_t kMethodDeflate = 8;
// These sizes must match the bytes appended in WriteEntry. The shared fields take 24 bytes: 4 + 24
// + 2 make the local header, and 4 + 2 + 24 + 8 + 4 + 4 the central one. A wrong local size would
// leave a gap before the data or overwrite its start.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndOfCentralSize = 22;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

struct ZipEntry {
  std::string name;
  std::string central;  // the 46-byte central directory header
};

// Folds ASCII letters only; other bytes are compared as they are.
std::string FoldCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The name itself when no entry has it yet, else "stem (n).ext" with the first free n.
std::string UniqueName(const std::string& name, const std::vector<ZipEntry>& entries) {
  auto taken = [&](const std::string& candidate) {
    const std::string folded = FoldCase(candidate);
    for (const ZipEntry& e : entries)
      if (FoldCase(e.name) == folded) return true;
    return false;
  };
  if (!taken(name)) return name;
  const size_t folder = name.find_last_of("\\/");
  size_t dot = name.find_last_of('.');
  // The dot counts as an extension only inside the last path part and not at its start. "a.tar.gz"
  // becomes "a.tar (2).gz", while "a.b/file" and ".profile" get the number at their end.
  if (dot == std::string::npos || (folder != std::string::npos && dot < folder) || dot == 0 ||
      (folder != std::string::npos && dot == folder + 1))
    dot = name.size();
  for (int n = 2;; ++n) {
    std::string candidate = name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
    if (!taken(candidate)) return candidate;
  }
}

// Also leaves the file position at the cut, where the next write belongs.
bool TruncateAt(HANDLE file, uint64_t position) {
  return SeekTo(file, position) && SetEndOfFile(file);
}

// Skipped leaves the archive usable, without this file; Failed means the archive itself can no
// longer be relied on and the whole run ends.
enum class EntryResult { Written, Skipped, Failed };

// Writes one entry at position: data first (behind a reserved header), then the local
// header and name in front of it.
EntryResult WriteEntry(HANDLE archive, uint64_t position, const std::string& path,
                       const std::string& name, ZipEntry* entry, uint64_t* next) {
  if (position > kMax32) return EntryResult::Skipped;  // its offset would not fit
  const ZHandle source(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!source) return EntryResult::Skipped;
  HANDLE file = source.get();
  LARGE_INTEGER size = {};
  FILETIME written = {}, local = {};
  WORD dosDate = 0, dosTime = 0;
  if (!GetFileSizeEx(file, &size) || uint64_t(size.QuadPart) > kMax32) return EntryResult::Skipped;
  // DOS date and time of the local last-write time; a time that they cannot show (before
  // 1980, after 2107) becomes 1980-01-01 00:00.
  SYSTEMTIME st = {};
  if (GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local) &&
      FileTimeToSystemTime(&local, &st) && st.wYear >= 1980 && st.wYear <= 2107) {
    dosDate = WORD(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    // Seconds are kept in steps of two to fit 5 bits: 13:45:30 gives (13 << 11) | (45 << 5) | 15 =
    // 28079.
    dosTime = WORD((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
  } else {
    dosDate = (1 << 5) | 1;
    dosTime = 0;
  }
  const uint64_t length = uint64_t(size.QuadPart);
  const uint64_t headerSize = kLocalHeaderSize + name.size();
  ZipSource in = ZipSource::File(file, 0, length);
  in.TrackCrc();
  ZipSink out = ZipSink::File(archive, position);
  // The CRC and packed size are known only after the data has passed, so space is left for the
  // header. For a 10-character name at position 0 the data starts at 40.
  out.ReserveHeader(headerSize);
  const bool packed = DeflateStream(in, out);
  // Tested first, because a failed write is a fault of the archive and not of this input.
  if (out.WriteFailed()) return EntryResult::Failed;
  // Deflate closes a valid stream over whatever input arrived, so success alone does not prove the
  // file was read whole. A file that shrank meanwhile is caught here, and the bytes it left in the
  // archive are cut off.
  if (!packed || in.ReadFailed() || in.Total() != length || out.Written() > kMax32)
    return TruncateAt(archive, position) ? EntryResult::Skipped : EntryResult::Failed;

  std::string fields;  // version needed .. name length: shared by both headers
  AppendLE16(fields, kZipVersion);
  // No flag bits are set: CRC and sizes stand in the header, so no data descriptor follows the
  // data.
  AppendLE16(fields, 0);
  AppendLE16(fields, kMethodDeflate);
  AppendLE16(fields, dosTime);
  AppendLE16(fields, dosDate);
  AppendLE32(fields, in.Crc());
  AppendLE32(fields, uint32_t(out.Written()));
  AppendLE32(fields, uint32_t(length));
  AppendLE16(fields, uint32_t(name.size()));

  std::string local_header;
  AppendLE32(local_header, kLocalHeaderSig);
  local_header += fields;
  AppendLE16(local_header, 0);  // extra length
  local_header += name;
  if (!SeekTo(archive, position) || !WriteAll(archive, local_header.data(), local_header.size()))
    return EntryResult::Failed;

  DWORD attributes = GetFileAttributesA(path.c_str());
  // Unreadable attributes are recorded as 0; the entry is kept.
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = 0;
  entry->name = name;
  entry->central.clear();
  entry->central.reserve(kCentralHeaderSize);
  AppendLE32(entry->central, kCentralHeaderSig);
  AppendLE16(entry->central, kZipVersion);
  entry->central += fields;
  AppendLE16(entry->central, 0);  // extra length
  AppendLE16(entry->central, 0);  // comment length
  AppendLE16(entry->central, 0);  // disk number
  AppendLE16(entry->central, 0);  // internal attributes
  AppendLE32(entry->central, attributes);
  AppendLE32(entry->central, uint32_t(position));
  *next = position + headerSize + out.Written();
  // Writing the local header left the file position at the start of the data. It must return to
  // the end, because the central directory is later written at the current position without a
  // seek.
  return SeekTo(archive, *next) ? EntryResult::Written : EntryResult::Failed;
}

}  // namespace

// An existing archive is emptied on opening. If opening fails, nothing is deleted.
bool WriteZipArchive(const std::string& archive, const std::vector<std::string>& files,
                     const std::vector<std::string>& names) {
  HANDLE h = CreateFileA(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<ZipEntry> entries;
  uint64_t position = 0;
  bool ok = true;
  try {
    for (size_t i = 0; i < files.size() && ok; ++i) {
      // Files beyond 65535 entries are left out without making the result false.
      if (entries.size() == 0xFFFF) break;  // the entry counts are 16-bit
      std::string name = i < names.size() && !names[i].empty() ? names[i]
                                                                : ExtractFileName(files[i]);
      // The 16 bytes held back leave space for the number UniqueName may add, so the final length
      // still fits its 16-bit field.
      if (name.empty() || name.size() > 0xFFFF - 16) continue;
      name = UniqueName(name, entries);
      ZipEntry entry;
      // A skipped file leaves position unchanged, so the next one takes its place.
      switch (WriteEntry(h, position, files[i], name, &entry, &position)) {
        case EntryResult::Written: entries.push_back(std::move(entry)); break;
        case EntryResult::Skipped: break;
        case EntryResult::Failed: ok = false; break;
      }
    }
    // position is now the directory's offset, which has to fit 32 bits as well.
    ok = ok && !entries.empty() && position <= kMax32;
    if (ok) {
      std::string directory;
      for (const ZipEntry& e : entries) directory += e.central + e.name;
      std::string end;
      AppendLE32(end, kEndOfCentralSig);
      AppendLE16(end, 0);
      AppendLE16(end, 0);
      AppendLE16(end, uint32_t(entries.size()));
      AppendLE16(end, uint32_t(entries.size()));
      AppendLE32(end, uint32_t(directory.size()));
      AppendLE32(end, uint32_t(position));
      AppendLE16(end, 0);
      directory += end;
      // The end record is already appended, so its 22 bytes are taken off before the directory
      // size is checked against its 32-bit field.
      ok = directory.size() - kEndOfCentralSize <= kMax32 &&
           WriteAll(h, directory.data(), directory.size());
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // The handle was opened without sharing, so it must be closed before the file can be deleted.
  if (!CloseHandle(h)) ok = false;
  if (!ok) DeleteFileA(archive.c_str());
  return ok;
}

}  // namespace zel
