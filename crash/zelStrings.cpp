/*
 * Turns integers into decimal or hexadecimal text, the padded forms being built from the plain
 * ones.
 */
#include "zelStrings.h"

namespace zel {

std::string IntToText(int32_t value) {
  return std::to_string(value);
}

std::string IntToHexText(uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  // Runs at least once, so 0 gives "0"; digits come lowest first and are reversed below.
  do {
    buf[n++] = digits[value & 15];
    value >>= 4;
  } while (value);
  std::string s;
  while (n) s += buf[--n];
  return s;
}

std::string Int64ToHexText(uint64_t value) {
  uint32_t hi = uint32_t(value >> 32), lo = uint32_t(value);
  if (!hi) return IntToHexText(lo);
  // The low half keeps its leading zeros: 0x100000002 gives "100000002", not "12".
  std::string low = IntToHexText(lo);
  return IntToHexText(hi) + std::string(8 - low.size(), '0') + low;
}

// A positive width pads on the left, a negative one on the right; longer text is never cut.
std::string PadText(const std::string& s, int width, char fill) {
  int w = width < 0 ? -width : width;
  if (int(s.size()) >= w) return s;
  std::string pad(size_t(w) - s.size(), fill);
  return width >= 1 ? pad + s : s + pad;
}

static bool IsHexDigitChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

static std::string HexPadded(const std::string& digits, int width, char fill) {
  // A space must stay outside the "$": digits 1f at width 4 give "  $1f", but "$001f" with fill 0.
  if (width >= 0 && !IsHexDigitChar(fill)) return PadText("$" + digits, width + 1, fill);
  return "$" + PadText(digits, width, fill);
}

std::string IntToHexPadded(uint32_t value, int width, char fill) {
  return HexPadded(IntToHexText(value), width, fill);
}

std::string Int64ToHexPadded(uint64_t value, int width, char fill) {
  return HexPadded(Int64ToHexText(value), width, fill);
}

}  // namespace zel
