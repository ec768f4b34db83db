// Text routines of the crash reporter, on 8-bit strings.
#pragma once
#include <cstdint>
#include <string>

namespace zel {

std::string IntToText(int32_t value);
std::string IntToHexText(uint32_t value);
std::string Int64ToHexText(uint64_t value);
// "$" followed by lower-case hexadecimal digits; the "$" never counts toward the width.
std::string IntToHexPadded(uint32_t value, int width, char fill);
std::string Int64ToHexPadded(uint64_t value, int width, char fill);
std::string PadText(const std::string& s, int width, char fill);

}  // namespace zel
