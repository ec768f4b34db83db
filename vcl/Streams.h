// Byte streams: the abstract stream, memory, string and file streams.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "SysUtils.h"

namespace vcl {

// Raise the library's stream errors: EReadError for a read that finds fewer bytes than a
// stream's own data says it holds, EStreamError for a memory stream that cannot grow.
[[noreturn]] void RaiseReadError();
[[noreturn]] void RaiseMemoryStreamError();

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File stream modes (combinable like the library's): an access mode or'ed with a share mode,
// or fmCreate.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;
constexpr unsigned fmCreate = 0xFFFF;

class TStream : public TObject {
  VCL_CLASS(TStream, TObject)
 public:
  // Reads up to count bytes; returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  // Raise EReadError / EWriteError when not every byte moves.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (0: the whole source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
  // The bytes from the current position to the end.
  std::string ReadString(int64_t count);
  void WriteString(const std::string& s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Hands on what the stream still holds back (a dataset's blob stream: the field's new
  // value); raises when that fails. Nothing for a stream that holds nothing back.
  virtual void Flush() {}
};

class TCustomMemoryStream : public TStream {
  VCL_CLASS(TCustomMemoryStream, TStream)
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  const char* Memory() const { return data_.data(); }
  char* Memory() { return data_.data(); }
  const std::string& Bytes() const { return data_; }
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& fileName) const;

 protected:
  std::string data_;
  int64_t pos_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
  VCL_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;
  void Clear();
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
};

// A memory stream over a string, with the string readable as DataString.
class TStringStream : public TMemoryStream {
  VCL_CLASS(TStringStream, TMemoryStream)
 public:
  explicit TStringStream(const std::string& s = std::string()) { data_ = s; }
  const std::string& DataString() const { return data_; }
};

class THandleStream : public TStream {
  VCL_CLASS(THandleStream, TStream)
 public:
  explicit THandleStream(void* handle) : handle_(handle) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  void* Handle() const { return handle_; }

 protected:
  void* handle_;
};

// A file on disk. fmCreate creates or truncates; otherwise the file must exist.
// Raises EFCreateError / EFOpenError with the file name.
class TFileStream : public THandleStream {
  VCL_CLASS(TFileStream, THandleStream)
 public:
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

}  // namespace vcl
