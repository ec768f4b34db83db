// The values of a form stream ("TPF0"), decoded for every reader of such streams: the
// crash reporter's settings and assistant forms, and the class library's component
// streams. Every read stays inside the given size; a reader states which value types it
// knows, and any other type stops the reading as an unknown type.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

enum StreamValueType : uint8_t {
  svNull = 0, svList = 1, svInt8 = 2, svInt16 = 3, svInt32 = 4, svExtended = 5, svString = 6,
  svIdent = 7, svFalse = 8, svTrue = 9, svBinary = 10, svSet = 11, svLString = 12, svNil = 13,
  svCollection = 14, svSingle = 15, svInt64Tool = 16, svWString = 18, svInt64 = 19
};

constexpr uint32_t StreamTypes() { return 0; }
template <class... T>
constexpr uint32_t StreamTypes(uint8_t first, T... rest) {
  return (1u << first) | StreamTypes(rest...);
}

// The types each reader takes.
constexpr uint32_t kSettingsValueTypes = StreamTypes(svInt8, svInt16, svInt32, svString, svFalse, svTrue,
                                                     svLString, svWString);
constexpr uint32_t kAssistantValueTypes = StreamTypes(svInt8, svInt16, svInt32, svString, svIdent, svFalse,
                                                      svTrue, svLString);
// The code page that 16-bit texts are turned into: the class library's component streams
// keep its texts in code page 1252; a reader may ask for another one (0: the ANSI code page).
constexpr unsigned kStreamTextCodePage = 1252;

constexpr uint32_t kComponentValueTypes =
    StreamTypes(svNull, svList, svInt8, svInt16, svInt32, svString, svIdent, svFalse, svTrue, svBinary, svSet,
                svLString, svNil, svInt64Tool, svWString, svInt64);

struct StreamValue {
  uint8_t type = svNull;          // the type byte as read
  int64_t integer = 0;            // integers; 0 or 1 for false and true
  std::string text;               // texts (16-bit ones in the reader's code page), identifiers, binary data
  std::vector<std::string> names;  // set elements
  std::vector<StreamValue> items;  // list elements

  bool IsInteger() const;
  bool IsText() const;  // types 6, 12 and 18
  // The value as text: decimal for integers ("-" in front of a negative one), "0" and "1"
  // for false and true, texts and identifiers as they are; empty for the rest.
  std::string Text() const;
};

enum class StreamError : uint8_t { none, truncated, unknownType, badLength, tooDeep };

class StreamValueReader {
 public:
  StreamValueReader(const void* data, size_t size, size_t pos = 0, uint32_t knownTypes = kComponentValueTypes,
                    unsigned textCodePage = kStreamTextCodePage);

  size_t Offset() const { return pos_; }
  size_t Size() const { return size_; }
  bool AtEnd() const { return pos_ >= size_; }
  void Seek(size_t pos) { pos_ = pos; }

  bool PeekByte(uint8_t* b);
  bool ReadByte(uint8_t* b);
  // A name: a length byte and that many bytes. An empty one (a 0 byte) ends a list.
  bool ReadName(std::string* name);
  // One value. On failure the position stays where the failing read started and the
  // error tells why (an unknown type: the offset of its type byte, and the type).
  bool ReadValue(StreamValue* value);

  StreamError Error() const { return error_; }
  size_t ErrorOffset() const { return errorAt_; }
  uint8_t ErrorType() const { return errorType_; }

  static constexpr int kMaxListDepth = 64;

 private:
  bool Have(size_t n) const { return pos_ <= size_ && size_ - pos_ >= n; }
  bool Fail(StreamError error, size_t at);
  bool ReadInt(size_t bytes, int64_t* v);
  bool ReadValueAt(StreamValue* value, int depth);

  const uint8_t* p_;
  size_t size_;
  size_t pos_;
  uint32_t known_;
  unsigned codePage_;
  StreamError error_ = StreamError::none;
  size_t errorAt_ = 0;
  uint8_t errorType_ = 0;
};

}  // namespace zel
