// Numbers stored in bytes in a fixed order, whatever the order of the machine: little-endian
// (PE images, zip archives, debug maps, the engine's filter blocks) and big-endian (PNG
// chunks, cipher blocks, DNS messages). The pointers need no alignment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

namespace byteorder {

template <typename T>
T Load(const void* at, bool bigEndian) {
  const uint8_t* b = static_cast<const uint8_t*>(at);
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = T(T(v << 8) | b[bigEndian ? i : sizeof(T) - 1 - i]);
  return v;
}

template <typename T>
void Store(void* at, T v, bool bigEndian) {
  uint8_t* b = static_cast<uint8_t*>(at);
  for (size_t i = 0; i < sizeof(T); ++i) b[bigEndian ? sizeof(T) - 1 - i : i] = uint8_t(v >> (8 * i));
}

template <typename T>
void Append(std::string& s, T v, bool bigEndian) {
  char b[sizeof(T)];
  Store(b, v, bigEndian);
  s.append(b, sizeof b);
}

}  // namespace byteorder

inline uint16_t GetLE16(const void* at) { return byteorder::Load<uint16_t>(at, false); }
inline uint32_t GetLE32(const void* at) { return byteorder::Load<uint32_t>(at, false); }
inline uint64_t GetLE64(const void* at) { return byteorder::Load<uint64_t>(at, false); }
inline uint16_t GetBE16(const void* at) { return byteorder::Load<uint16_t>(at, true); }
inline uint32_t GetBE32(const void* at) { return byteorder::Load<uint32_t>(at, true); }

inline void PutLE16(void* at, uint16_t v) { byteorder::Store(at, v, false); }
inline void PutLE32(void* at, uint32_t v) { byteorder::Store(at, v, false); }
inline void PutLE64(void* at, uint64_t v) { byteorder::Store(at, v, false); }
inline void PutBE16(void* at, uint16_t v) { byteorder::Store(at, v, true); }
inline void PutBE32(void* at, uint32_t v) { byteorder::Store(at, v, true); }

// The value's bytes added at the end of s.
inline void AppendLE16(std::string& s, uint16_t v) { byteorder::Append(s, v, false); }
inline void AppendLE32(std::string& s, uint32_t v) { byteorder::Append(s, v, false); }
inline void AppendBE16(std::string& s, uint16_t v) { byteorder::Append(s, v, true); }
inline void AppendBE32(std::string& s, uint32_t v) { byteorder::Append(s, v, true); }

}  // namespace zel
