// Test helper: packed debug maps of our own making (the reader's layout: header, body
// deflated with its CRC-32 and enciphered), and a module file that carries a reduced one
// pointing to its full map by the setting "MinDebugInfo" of its settings resource.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelCrypt.h"
#include "zelMapFile.h"
#include "zelStrings.h"
#include "zelZip.h"

inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

inline std::string PackedInt(int32_t v) {
  if (v >= -127 && v <= 127) return std::string(1, char(int8_t(v)));
  return "\x80" + LE32(uint32_t(v));
}

inline std::string ShortStr(const std::string& s) {
  return std::string(1, char(s.size())) + s;
}

struct PlainSegment {
  uint32_t start, length;
  std::string name;
  uint8_t elsewhere;
};
struct PlainPublic {
  std::string name;
  uint32_t offset;
};
struct PlainLine {
  int32_t line;
  uint32_t offset;
};
struct PlainMap {
  std::vector<PlainSegment> segments;
  std::vector<PlainPublic> publics;
  std::vector<PlainLine> lines;
  bool reduced = false;
  int64_t entry = -1;
};

// The decoded body of a packed map: segments, publics and lines, offsets from code start.
inline std::string PlainBody(const PlainMap& m) {
  std::string b = LE32(uint32_t(m.segments.size()));
  for (const PlainSegment& s : m.segments) {
    b += LE32(s.start) + LE32(s.length);
    b += m.reduced ? std::string(1, char(s.elsewhere)) : ShortStr(s.name);
  }
  b += LE32(uint32_t(m.publics.size()));
  for (size_t i = 0; i < m.publics.size(); ++i) {
    if (!m.reduced) b += ShortStr(m.publics[i].name);
    b += i == 0 ? LE32(m.publics[i].offset)
                : PackedInt(int32_t(m.publics[i].offset - m.publics[i - 1].offset));
  }
  b += LE32(uint32_t(m.lines.size()));
  for (size_t i = 0; i < m.lines.size(); ++i) {
    if (i == 0) b += LE32(uint32_t(m.lines[0].line)) + LE32(m.lines[0].offset);
    else
      b += PackedInt(m.lines[i].line - m.lines[i - 1].line) +
           PackedInt(int32_t(m.lines[i].offset - m.lines[i - 1].offset));
  }
  if (m.entry >= 0) b += LE32(uint32_t(m.entry));
  return b;
}

// Length, a word not examined, CRC-32, raw deflate data.
inline std::string PackString(const std::string& plain) {
  std::string out(plain.size() * 11 / 10 + 64, '\0');
  size_t n = zel::CompressBuffer(plain.data(), &out[0], plain.size(), out.size());
  out.resize(n);
  return LE32(uint32_t(plain.size())) + LE32(0) +
         LE32(~zel::UpdateCrc32(0xFFFFFFFF, plain.data(), plain.size())) + out;
}

inline std::string PackedMapData(const std::string& plainBody, uint32_t version = 3, uint32_t flags = 0,
                          uint32_t id1 = 0x11223344, uint32_t id2 = 0x55667788) {
  std::string body = PackString(plainBody);
  zel::EncryptStr(body, zel::PackedMapKey(uint32_t(body.size())));
  std::string head = std::string(zel::kPackedMapSignature, 14) + LE32(uint32_t(body.size())) + LE32(version);
  if (version == 3) head += LE32(id1) + LE32(id2) + LE32(flags);
  return head + body;
}

// The identity text by which a reduced map names its full map: the full map's size and
// its two identity words.
inline std::string FullMapIdentity(const std::string& fullData, uint32_t id1, uint32_t id2) {
  return zel::IntToHexPadded(uint32_t(fullData.size()), 8, '0') + ", " + zel::IntToHexPadded(id1, 8, '0') + ", " +
         zel::IntToHexPadded(id2, 8, '0');
}

// Writes into a module file its embedded map (type "ZEL", name "EXCEPT") and a settings
// resource whose "MinDebugInfo" is the identity given.
inline bool EmbedDebugMap(const std::string& modulePath, const std::string& embedded, const std::string& identity) {
  const std::string settings =
      "TPF0\x0CMinDebugInfo\x0C" + LE32(uint32_t(identity.size())) + identity + "\x07Enabled\x08";
  HANDLE update = BeginUpdateResourceA(modulePath.c_str(), FALSE);
  if (!update) return false;
  bool ok = UpdateResourceA(update, "ZEL", "EXCEPT", 0, const_cast<char*>(embedded.data()), DWORD(embedded.size())) &&
            UpdateResourceA(update, MAKEINTRESOURCEA(10), "TZELEXCEPT", 0, const_cast<char*>(settings.data()),
                            DWORD(settings.size()));
  return EndUpdateResourceA(update, !ok) && ok;
}
