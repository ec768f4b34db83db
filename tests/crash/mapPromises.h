// What a lookup in a map promises however damaged the information it was read from: a
// code segment found holds the address, the public found starts at or below it, and the
// next line entry begins above it, and a line is a line number, 0 (none) or -1 (not loaded).
// The fuzz tests of the map readers check it everywhere.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>

#include "zelMapFile.h"

// The first promise the lookups of the address break, empty when they keep them all.
inline std::string BrokenLookupPromise(const zel::TMapFile* map, uintptr_t at) {
  std::ostringstream out;
  out << std::hex << "at " << at << ": ";
  const zel::TMfSegment seg = zel::FindSegment(map, true, at);
  if (seg.length && (!seg.isCode || at < seg.start || at - seg.start >= seg.length))
    out << "segment " << seg.name << " " << seg.start << "+" << seg.length << " does not hold it";
  else if (zel::FindMapItem(map, at).address > at)
    out << "public " << zel::FindMapItem(map, at).name << " starts above it";
  else {
    uintptr_t next = 0;
    const int32_t line = zel::FindLineOfAddress(map, at, &next);
    if (next <= at) out << "next line at " << next << " is not above it";
    else if (line < -1) out << "line " << std::dec << line;
    else return std::string();
  }
  return out.str();
}

// Keeps the first of the broken promises.
inline void NoteFirst(std::string* first, const std::string& broken) {
  if (first->empty()) *first = broken;
}
