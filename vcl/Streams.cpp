/*
 * Implements byte streams whose sizing, exact-count transfers and copying are all built on three
 * primitives: Read, Write and Seek. Memory streams keep their bytes in a string with a position
 * beside it, while handle streams use the operating system's file pointer and keep no position of
 * their own. A primitive reports a short transfer through its return value; ReadBuffer and
 * WriteBuffer turn a short count into an exception, and the copy, load and save routines go
 * through them. A file stream adds the opening and closing of the handle.
 */
#include "Streams.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vcl {

namespace {
const char* const kReadError = "Erro de leitura do fluxo";
const char* const kWriteError = "Erro de grava\xE7\xE3o do fluxo";
const char* const kCreateError = "N\xE3o \xE9 poss\xEDvel criar o arquivo %s";
const char* const kOpenError = "N\xE3o \xE9 poss\xEDvel abrir o arquivo %s";
const char* const kSizeError = "N\xE3o \xE9 poss\xEDvel mudar o tamanho do fluxo";
const char* const kMemoryStreamError = "Sem mem\xF3ria ao expandir o fluxo de mem\xF3ria";
}  // namespace

void RaiseReadError() { throw EReadError(kReadError); }
void RaiseMemoryStreamError() { throw EStreamError(kMemoryStreamError); }

// Measures by seeking to the end and back, so the position moves for a moment and is restored
// before the return.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(kSizeError); }

// A zero count never reaches Read. On a short read the exception comes after the bytes that were
// found have been stored and the position has moved.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Zero stands for the whole source, which is rewound first; the bytes still land at this
  // stream's current position. A caller with a computed count of 0 therefore copies everything,
  // not nothing.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t left = count;
  char buf[65536];
  while (left > 0) {
    // 150000 bytes go as blocks of 65536, 65536 and 18928. If the source runs short, ReadBuffer
    // throws with the earlier blocks already written.
    int64_t n = std::min<int64_t>(left, sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return count;
}

std::string TStream::ReadString(int64_t count) {
  std::string s(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
  int64_t n = s.empty() ? 0 : Read(&s[0], count);
  // Cuts the string to what was really read, so asking for more than remains is allowed.
  s.resize(static_cast<size_t>(n));
  return s;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // Seek may leave the position past the end, which makes this negative; that reads as end of
  // data.
  int64_t avail = static_cast<int64_t>(data_.size()) - pos_;
  if (count <= 0 || avail <= 0) return 0;
  int64_t n = std::min(count, avail);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

// Positions before the start are clamped to 0, but those past the end are kept: a later Write
// fills the gap.
int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: pos_ = offset; break;
    case soCurrent: pos_ += offset; break;
    case soEnd: pos_ = static_cast<int64_t>(data_.size()) + offset; break;
  }
  if (pos_ < 0) pos_ = 0;
  return pos_;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t end = static_cast<size_t>(pos_ + count);
  // Writing 4 bytes at position 15 of a 10-byte stream grows it to 19, with bytes 10 to 14 zero. A
  // write inside the data overwrites without shortening it.
  if (end > data_.size()) data_.resize(end, '\0');
  std::memcpy(&data_[static_cast<size_t>(pos_)], buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

// Replaces the contents with the whole source, wherever the source's position was, and leaves this
// stream at its start.
void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  int64_t n = stream.Size();
  data_.assign(static_cast<size_t>(n), '\0');
  if (n) stream.ReadBuffer(&data_[0], n);
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // Denying writers keeps the length stable between measuring the file and reading it.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  int64_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    // ReadFile takes a 32-bit count, so larger requests are split into pieces of at most 1 GiB.
    // The loop also joins short reads, and ends at a failure or at zero bytes, the end of the
    // file.
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count, 0x40000000));
    DWORD got = 0;
    if (!ReadFile(handle_, p, chunk, &got, nullptr) || got == 0) break;
    total += got;
    p += got;
    count -= got;
  }
  return total;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  int64_t total = 0;
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count, 0x40000000));
    DWORD put = 0;
    if (!WriteFile(handle_, p, chunk, &put, nullptr) || put == 0) break;
    total += put;
    p += put;
    count -= put;
  }
  return total;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER d, out;
  d.QuadPart = offset;
  // The origin is passed on as a number: TSeekOrigin's values must stay equal to FILE_BEGIN,
  // FILE_CURRENT and FILE_END.
  if (!SetFilePointerEx(handle_, d, &out, static_cast<DWORD>(origin))) return -1;
  return out.QuadPart;
}

void THandleStream::SetSize(int64_t size) {
  // SetEndOfFile cuts or extends the file at the file pointer, so the seek must come first; the
  // position stays at the new end.
  Seek(size, soBeginning);
  if (!SetEndOfFile(handle_)) throw EStreamError(kSizeError);
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : THandleStream(INVALID_HANDLE_VALUE), fileName_(fileName) {
  // Must be tested before the mode is split into bits, since fmCreate has the access and share
  // bits set as well.
  if (mode == fmCreate) {
    handle_ = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw EFCreateError(Fmt(kCreateError, fileName.c_str()));
    return;
  }
  static const DWORD access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  static const DWORD share[] = {FILE_SHARE_READ | FILE_SHARE_WRITE, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE};
  // The low two bits index the access table and the next hex digit the share table: fmOpenRead |
  // fmShareDenyWrite is 0x20, giving GENERIC_READ and FILE_SHARE_READ. Values outside a table fall
  // back to its first entry.
  unsigned a = mode & 3, s = (mode & 0xF0) >> 4;
  handle_ = CreateFileA(fileName.c_str(), access[a < 3 ? a : 0], share[s < 5 ? s : 0], nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) throw EFOpenError(Fmt(kOpenError, fileName.c_str()));
}

TFileStream::~TFileStream() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

}  // namespace vcl
