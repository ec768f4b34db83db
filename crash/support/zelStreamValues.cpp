/*
 * Decodes tagged values from a byte buffer into StreamValue: a type byte, then the payload that
 * type calls for. ReadValue notes the start and hands over to ReadValueAt, which picks the layout
 * and calls itself for list elements, while ReadInt and ReadName fetch the parts. They share one
 * position and test the remaining size before touching bytes. Failures run through Fail, after
 * which ReadValue puts the position back to the start of the whole value.
 */
#include "zelStreamValues.h"

#include <windows.h>

#include <cstring>

namespace zel {

bool StreamValue::IsInteger() const {
  return type == svInt8 || type == svInt16 || type == svInt32 || type == svInt64Tool || type == svInt64;
}

bool StreamValue::IsText() const {
  return type == svString || type == svLString || type == svWString;
}

std::string StreamValue::Text() const {
  if (IsInteger()) return std::to_string(static_cast<long long>(integer));
  if (type == svFalse) return "0";
  if (type == svTrue) return "1";
  if (IsText() || type == svIdent) return text;
  return std::string();
}

StreamValueReader::StreamValueReader(const void* data, size_t size, size_t pos, uint32_t knownTypes,
                                     unsigned textCodePage)
    : p_(static_cast<const uint8_t*>(data)),
      size_(data ? size : 0),
      pos_(pos),
      known_(knownTypes),
      codePage_(textCodePage) {}

// Returns false so that callers can fail in one statement. An outer call replaces what an inner
// one recorded, and a later success does not clear it, so the error means something only after a
// read returned false.
bool StreamValueReader::Fail(StreamError error, size_t at) {
  error_ = error;
  errorAt_ = at;
  pos_ = at;
  return false;
}

bool StreamValueReader::PeekByte(uint8_t* b) {
  if (!Have(1)) return Fail(StreamError::truncated, pos_);
  *b = p_[pos_];
  return true;
}

bool StreamValueReader::ReadByte(uint8_t* b) {
  if (!PeekByte(b)) return false;
  ++pos_;
  return true;
}

bool StreamValueReader::ReadInt(size_t bytes, int64_t* v) {
  if (!Have(bytes)) return Fail(StreamError::truncated, pos_);
  uint64_t u = 0;
  for (size_t i = 0; i < bytes; ++i) u |= static_cast<uint64_t>(p_[pos_ + i]) << (8 * i);
  pos_ += bytes;
  // Sign extension: the byte 0xFE becomes 0x7E after the XOR and -2 after subtracting 0x80. Eight
  // bytes already fill the integer.
  if (bytes < 8) {
    const uint64_t sign = uint64_t(1) << (8 * bytes - 1);
    u = (u ^ sign) - sign;
  }
  *v = static_cast<int64_t>(u);
  return true;
}

bool StreamValueReader::ReadName(std::string* name) {
  const size_t at = pos_;
  uint8_t n = 0;
  if (!ReadByte(&n)) return false;
  if (!Have(n)) return Fail(StreamError::truncated, at);
  name->assign(reinterpret_cast<const char*>(p_ + pos_), n);
  pos_ += n;
  return true;
}

bool StreamValueReader::ReadValue(StreamValue* value) {
  *value = StreamValue();
  const size_t start = pos_;
  if (ReadValueAt(value, 0)) return true;
  pos_ = start;
  return false;
}

bool StreamValueReader::ReadValueAt(StreamValue* v, int depth) {
  const size_t at = pos_;
  uint8_t type = 0;
  if (!ReadByte(&type)) return false;
  v->type = type;
  // The range test comes first because shifting a 32-bit one by 32 or more is undefined.
  if (type >= 32 || !(known_ & (1u << type))) {
    errorType_ = type;
    return Fail(StreamError::unknownType, at);
  }
  switch (type) {
    case svInt8:
    case svInt16:
    case svInt32:
    case svInt64Tool:
    case svInt64: {
      const size_t bytes = type == svInt8 ? 1 : type == svInt16 ? 2 : type == svInt32 ? 4 : 8;
      if (!ReadInt(bytes, &v->integer)) return Fail(StreamError::truncated, at);
      return true;
    }
    case svFalse:
    case svTrue:
      v->integer = type == svTrue;
      return true;
    case svNil:
    case svNull:
      return true;
    case svIdent:
      if (!ReadName(&v->text)) return Fail(StreamError::truncated, at);
      return true;
    case svString:
    case svLString:
    case svBinary: {
      int64_t n = 0;
      if (!ReadInt(type == svString ? 1 : 4, &n)) return Fail(StreamError::truncated, at);
      // ReadInt sign-extends, so a length byte of 200 arrives as -56 and the mask restores 200.
      // Four-byte lengths keep their sign, and a negative one is refused.
      if (type == svString) n &= 0xFF;
      if (n < 0) return Fail(StreamError::badLength, at);
      if (!Have(static_cast<size_t>(n))) return Fail(StreamError::truncated, at);
      v->text.assign(reinterpret_cast<const char*>(p_ + pos_), static_cast<size_t>(n));
      pos_ += static_cast<size_t>(n);
      return true;
    }
    case svWString: {
      int64_t n = 0;
      if (!ReadInt(4, &n)) return Fail(StreamError::truncated, at);
      // The cap keeps chars * 2 below 2^31, so the product cannot wrap a 32-bit size_t.
      if (n < 0 || n > 0x3FFFFFFF) return Fail(StreamError::badLength, at);
      const size_t chars = static_cast<size_t>(n);
      if (!Have(chars * 2)) return Fail(StreamError::truncated, at);
      if (chars) {
        std::wstring w(chars, L'\0');
        memcpy(&w[0], p_ + pos_, chars * 2);
        // This call only measures; the next one converts. If it gives 0, the text stays empty but
        // the value still counts as read.
        const int m = WideCharToMultiByte(codePage_, 0, w.data(), static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
        if (m > 0) {
          v->text.assign(static_cast<size_t>(m), '\0');
          WideCharToMultiByte(codePage_, 0, w.data(), static_cast<int>(chars), &v->text[0], m, nullptr, nullptr);
        }
      }
      pos_ += chars * 2;
      return true;
    }
    case svSet:
      for (;;) {
        std::string name;
        if (!ReadName(&name)) return Fail(StreamError::truncated, at);
        if (name.empty()) return true;
        v->names.push_back(name);
      }
    case svList:
      if (depth + 1 > kMaxListDepth) return Fail(StreamError::tooDeep, at);
      for (;;) {
        uint8_t next = 0;
        if (!PeekByte(&next)) return Fail(StreamError::truncated, at);
        // The end mark is tested before ReadValueAt, so a list can end even for a reader that does
        // not know svNull.
        if (next == svNull) {
          ++pos_;
          return true;
        }
        StreamValue item;
        // Returns without Fail, which keeps the offset and type recorded for the inner element.
        if (!ReadValueAt(&item, depth + 1)) return false;
        v->items.push_back(std::move(item));
      }
    default:
      errorType_ = type;
      return Fail(StreamError::unknownType, at);
  }
}

}  // namespace zel
