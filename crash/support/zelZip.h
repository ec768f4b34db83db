// CRC-32, raw deflate and inflate through zlib, and the zip archive writer.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "zelException.h"

namespace zel {

// The reflected CRC-32 of zip and PNG (polynomial 0xEDB88320), without any inversion:
// callers start with 0xFFFFFFFF and invert the end value.
uint32_t UpdateCrc32(uint32_t crc, const void* buffer, size_t length);

// Raw deflate data (no zlib header, no checksum) from memory to memory. Returns the
// number of bytes written, 0 when the destination is too small.
size_t CompressBuffer(const void* source, void* destination, size_t sourceLength,
                      size_t destinationCapacity);
// The same raw deflate data added at the end of *text, which grows as the engine writes
// (no buffer of the whole capacity is made). Returns the number of bytes added, 0 (text as
// it was) when deflate fails or needs more than destinationCapacity bytes.
size_t CompressAppend(const void* source, size_t sourceLength, std::string* text,
                      size_t destinationCapacity);
// Inflates raw deflate data. Returns the number of bytes inflated, 0 when the data is
// damaged or cut short or does not fit the destination.
size_t UncompressBuffer(const void* source, void* destination, size_t sourceLength,
                        size_t destinationCapacity);

// Packed string: 4 bytes uncompressed length (little-endian), 4 bytes not examined, the
// CRC-32 of the uncompressed data, then raw deflate data. Returns the unpacked text, or
// the empty text on any fault (12 bytes or less, nothing inflated, a stored length that
// the data cannot hold, a CRC that differs).
std::string UncompressChecked(const std::string& packed);
constexpr size_t kPackedHeaderSize = 12;

// Writes a zip archive of the files, in order. An entry's name is names[i] when names has
// a non-empty entry i, else the file name without its folder; names already taken in the
// archive (compared without regard to case) get " (2)", " (3)"... before their extension.
// Inputs that cannot be opened or read whole, or whose sizes do not fit the archive's
// 32-bit fields, are skipped. Returns true when the archive holds at least one entry and
// every write succeeded; otherwise the archive file is removed.
bool WriteZipArchive(const std::string& archive, const std::vector<std::string>& files,
                     const std::vector<std::string>& names = {});

// Raised by a sink that cannot take the bytes the engine writes.
class StreamWriteError : public ZelException {
 public:
  StreamWriteError() : ZelException("Stream write error.") {}
};

// The I/O layer of the engines: sources and sinks over a memory buffer, a file mapping or
// a file handle, worked through in windows of 1 MB, and a sink that adds to a string. A
// mapping is viewed one window at a time; a file handle is served through one 1 MB buffer.
constexpr size_t kZipWindow = 0x100000;

class ZipSource {
 public:
  static ZipSource Memory(const void* data, uint64_t size);
  // size bytes of the mapping from offset on.
  static ZipSource Mapping(HANDLE mapping, uint64_t offset, uint64_t size);
  // At most size bytes of the file from offset on.
  static ZipSource File(HANDLE file, uint64_t offset, uint64_t size);
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;
  ~ZipSource();

  // Updates a CRC-32 over every byte handed out from now on.
  void TrackCrc() { trackCrc_ = true; }
  // The finished (inverted) CRC-32 of the bytes handed out.
  uint32_t Crc() const { return ~crc_; }
  uint64_t Total() const { return done_; }
  // True when a read failed or came back short before the end.
  bool ReadFailed() const { return readFailed_; }
  // The next window of input; returns its length, 0 at the end of the input.
  size_t Next(const uint8_t** data);

 private:
  enum class Kind { Memory, Mapping, File };
  ZipSource(Kind kind, HANDLE handle, const void* data, uint64_t offset, uint64_t size);
  void Release();

  Kind kind_;
  HANDLE handle_;
  const uint8_t* data_;
  uint64_t offset_;
  uint64_t size_;
  uint64_t done_ = 0;
  void* view_ = nullptr;   // current mapped view
  uint8_t* buffer_ = nullptr;  // file buffer
  bool trackCrc_ = false;
  bool readFailed_ = false;
  uint32_t crc_ = 0xFFFFFFFF;
};

class ZipSink {
 public:
  static ZipSink Memory(void* data, uint64_t capacity);
  // capacity bytes of the mapping from offset on.
  static ZipSink Mapping(HANDLE mapping, uint64_t offset, uint64_t capacity);
  // The file from offset on, without limit.
  static ZipSink File(HANDLE file, uint64_t offset);
  // At most capacity bytes added at the end of *text: the string grows in steps as the
  // engine writes, and Flush cuts it to what was written.
  static ZipSink String(std::string* text, uint64_t capacity);
  ZipSink(const ZipSink&) = delete;
  ZipSink& operator=(const ZipSink&) = delete;
  ~ZipSink();

  // Leaves size bytes free at the start of the sink for a header that the caller writes
  // itself; call before the first write.
  void ReserveHeader(uint64_t size) { header_ = size; }
  void TrackCrc() { trackCrc_ = true; }
  uint32_t Crc() const { return ~crc_; }
  // Bytes written after the header.
  uint64_t Written() const { return done_; }
  // True once the sink raised StreamWriteError.
  bool WriteFailed() const { return writeFailed_; }

  // Room to write into at the current position: its length in *size (0 when the sink
  // is full). For a file, a full buffer is written out first.
  uint8_t* Room(size_t* size);
  // Takes n bytes written into the room.
  void Commit(size_t n);
  // Writes out what the file buffer holds; a string is cut to what was written.
  void Flush();
  // Raises StreamWriteError: the engine has bytes the sink cannot take.
  [[noreturn]] void Overflow();

 private:
  enum class Kind { Memory, Mapping, File, String };
  ZipSink(Kind kind, HANDLE handle, void* data, uint64_t offset, uint64_t capacity,
          std::string* text = nullptr);
  void Release();

  Kind kind_;
  HANDLE handle_;
  uint8_t* data_;
  std::string* text_;
  uint64_t offset_;  // of a string: its length when the sink was made
  uint64_t capacity_;
  uint64_t header_ = 0;
  uint64_t done_ = 0;
  void* view_ = nullptr;
  uint64_t viewBase_ = 0;  // sink position of the view's first byte
  uint64_t viewSize_ = 0;
  uint8_t* buffer_ = nullptr;
  size_t buffered_ = 0;
  bool trackCrc_ = false;
  bool writeFailed_ = false;
  uint32_t crc_ = 0xFFFFFFFF;
};

// The engines: raw deflate / inflate from a source to a sink. Both return false when the
// engine fails, the input is damaged or cut short, or the sink runs short (the sink's
// StreamWriteError is caught here and left in its WriteFailed flag).
bool DeflateStream(ZipSource& in, ZipSink& out);
bool InflateStream(ZipSource& in, ZipSink& out);

}  // namespace zel
