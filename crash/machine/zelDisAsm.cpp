#include "zelDisAsm.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "zelStrings.h"

namespace zel {

// =======================================================================================
// Opcode tables

namespace {

// Flag word bits.
constexpr uint16_t X = 0xFFFF;        // invalid opcode
constexpr uint16_t G = 1 << 3;        // group opcode: flags from the group table
constexpr uint16_t M = 2 << 3;        // ModRM byte present
constexpr uint16_t kFormMask = 0x0038;
constexpr uint16_t I8 = 1 << 10;
constexpr uint16_t I16 = 2 << 10;
constexpr uint16_t IV = 3 << 10;      // operand size
constexpr uint16_t R = 1 << 12;       // relative branch displacement
constexpr uint16_t W1 = 1 << 13;      // register field
constexpr uint16_t W2 = 2 << 13;      // register operand in register form
constexpr uint16_t W3 = 3 << 13;      // low three bits of the opcode
constexpr uint16_t W4 = 4 << 13;      // EAX
constexpr uint16_t W5 = 5 << 13;      // register field + register operand
constexpr uint16_t W6 = 6 << 13;      // EAX + register operand
constexpr uint16_t W7 = 7 << 13;      // EAX + low three bits of the opcode

// clang-format off
constexpr uint16_t kOneByte[256] = {
  // 00
  M|W2, M|W2, M|W1, M|W1, I8|W4, IV|W4, 0, 0,     M|W2, M|W2, M|W1, M|W1, I8|W4, IV|W4, 0, 0,
  // 10
  M|W2, M|W2, M|W1, M|W1, I8|W4, IV|W4, 0, 0,     M|W2, M|W2, M|W1, M|W1, I8|W4, IV|W4, 0, 0,
  // 20
  M|W2, M|W2, M|W1, M|W1, I8|W4, IV|W4, 0, W4,    M|W2, M|W2, M|W1, M|W1, I8|W4, IV|W4, 0, W4,
  // 30
  M|W2, M|W2, M|W1, M|W1, I8|W4, IV|W4, 0, W4,    M, M, M, M, I8, IV, 0, W4,
  // 40
  W3, W3, W3, W3, W3, W3, W3, W3,                 W3, W3, W3, W3, W3, W3, W3, W3,
  // 50
  0, 0, 0, 0, 0, 0, 0, 0,                         W3, W3, W3, W3, W3, W3, W3, W3,
  // 60
  0, 0, M, M|W2, 0, 0, 0, 0,                      IV, M|IV|W1, I8, M|I8|W1, 0, 0, 0, 0,
  // 70
  I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R, I8|R,
  // 80
  M|I8, M|IV, M|I8, M|I8, M, M, M|W5, M|W5,       M|W2, M|W2, M|W1, M|W1, M|W2, M|W1, M, M|W2,
  // 90
  0, W7, W7, W7, W7, W7, W7, W7,                  W4, 0, IV, 0, 0, 0, 0, W4,
  // A0
  IV|W4, IV|W4, IV, IV, 0, 0, 0, 0,               I8, IV, 0, 0, W4, W4, 0, 0,
  // B0
  I8|W3, I8|W3, I8|W3, I8|W3, I8|W3, I8|W3, I8|W3, I8|W3,
  IV|W3, IV|W3, IV|W3, IV|W3, IV|W3, IV|W3, IV|W3, IV|W3,
  // C0
  M|I8|W2, M|I8|W2, I16, 0, M|W1, M|W1, M|I8|W2, M|IV|W2, 0, 0, I16, 0, 0, I8, 0, 0,
  // D0
  M|W2, M|W2, M|W2, M|W2, I8|W4, I8|W4, W4, W4,   G, G, G, G, G, G, G, G,
  // E0
  I8|R, I8|R, I8|R, I8|R, I8|W4, I8|W4, I8, I8,   IV|R, IV|R, IV, I8|R, W4, W4, 0, 0,
  // F0
  0, 0, 0, 0, 0, 0, G, G,                         0, 0, 0, 0, 0, 0, M|W2, M,
};

constexpr uint16_t kTwoByte[256] = {
  // 0F 00
  M, M, M|W1, M|W1, X, 0, 0, 0,                   0, 0, X, 0, X, M, 0, M|I8,
  // 0F 10
  M, M, M, M, M, M, M, M,                         M, M, M, M, M, M, M, M,
  // 0F 20
  M|W2, M|W2, M, M, X, X, X, X,                   M, M, M, M, M, M, M, M,
  // 0F 30
  0, W4, W4, W4, 0, 0, X, W4,                     M, X, M|I8, X, X, X, X, X,
  // 0F 40
  M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1, M|W1,
  // 0F 50
  M|W1, M, M, M, M, M, M, M,                      M, M, M, M, M, M, M, M,
  // 0F 60
  M, M, M, M, M, M, M, M,                         M, M, M, M, M, M, M, M,
  // 0F 70
  M|I8, M|I8, M|I8, M|I8, M, M, M, 0,             M|W2, M, X, X, M, M, M, M,
  // 0F 80
  IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R, IV|R,
  // 0F 90
  M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2, M|W2,
  // 0F A0
  0, 0, 0, M, M|I8|W2, M|W2, X, X,                0, 0, 0, M|W2, M|I8|W2, M|W2, M, M|W1,
  // 0F B0
  M|W6, M|W6, M|W1, M|W2, M|W1, M|W1, M|W1, M|W1, M|W1, M, M|I8, M|W2, M|W1, M|W1, M|W1, M|W1,
  // 0F C0
  M|W5, M|W5, M|I8, M, M|I8, M|I8|W1, M|I8, M|W4, W3, W3, W3, W3, W3, W3, W3, W3,
  // 0F D0
  M, M, M, M, M, M, M, M|W1,                      M, M, M, M, M, M, M, M,
  // 0F E0
  M, M, M, M, M, M, M, M,                         M, M, M, M, M, M, M, M,
  // 0F F0
  M, M, M, M, M, M, M, M,                         M, M, M, M, M, M, M, X,
};

// Group opcodes: the opcode, then eight flag words for the memory form and eight for the
// register form, by the ModRM register field.
struct GroupRow {
  uint16_t opcode;
  uint16_t mem[8];
  uint16_t reg[8];
};
constexpr GroupRow kGroups[10] = {
  {0xF6, {M|I8, X, M|W2, M|W2, M|W4, M|W4, M|W4, M|W4},
         {M|I8, X, M|W2, M|W2, M|W4, M|W4, M|W4, M|W4}},
  {0xF7, {M|IV, X, M|W2, M|W2, M|W4, M|W4, M|W4, M|W4},
         {M|IV, X, M|W2, M|W2, M|W4, M|W4, M|W4, M|W4}},
  {0xD8, {M, M, M, M, M, M, M, M}, {M, M, M, M, M, M, M, M}},
  {0xD9, {M, X, M, M, M, M, M, M}, {M, M, M, M, M, M, M, M}},
  {0xDA, {M, M, M, M, M, M, M, M}, {M, M, M, M, X, M, X, X}},
  {0xDB, {M, M, M, M, X, M, X, M}, {M, M, M, M, M, M, M, X}},
  {0xDC, {M, M, M, M, M, M, M, M}, {M, M, X, X, M, M, M, M}},
  {0xDD, {M, M, M, M, M, X, M, M}, {M, X, M, M, M, M, X, X}},
  {0xDE, {M, M, M, M, M, M, M, M}, {M, M, X, M, M, M, M, M}},
  {0xDF, {M, M, M, M, M, M, M, M}, {M, X, X, X, M, M, M, X}},
};
// clang-format on

// 3DNow! suffix bytes 08 to BF: bit (suffix - 8).
struct Bitmap184 {
  uint8_t bits[23] = {};
  constexpr Bitmap184(std::initializer_list<uint8_t> valid) {
    for (uint8_t v : valid) bits[(v - 8) >> 3] |= static_cast<uint8_t>(1u << ((v - 8) & 7));
  }
  constexpr bool Has(uint8_t v) const {
    return v >= 0x08 && v <= 0xBF && (bits[(v - 8) >> 3] >> ((v - 8) & 7)) & 1;
  }
};
constexpr Bitmap184 k3DNow{0x0C, 0x0D, 0x1C, 0x1D, 0x86, 0x87, 0x8A, 0x8E, 0x90, 0x94,
                           0x96, 0x97, 0x9A, 0x9E, 0xA0, 0xA4, 0xA6, 0xA7, 0xAA, 0xAE,
                           0xB0, 0xB4, 0xB6, 0xB7, 0xBB, 0xBF};

// One-byte opcodes that do not exist in 64-bit mode (40-4F are REX prefixes there; 62,
// C4 and C5 introduce EVEX and VEX).
constexpr bool Invalid64(uint8_t op) {
  switch (op) {
    case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F:
    case 0x27: case 0x2F: case 0x37: case 0x3F: case 0x60: case 0x61: case 0x82:
    case 0x9A: case 0xCE: case 0xD4: case 0xD5: case 0xD6: case 0xEA:
      return true;
    default:
      return false;
  }
}

struct OneByte64Table {
  uint16_t flags[256] = {};
  constexpr OneByte64Table() {
    for (int i = 0; i < 256; ++i) flags[i] = Invalid64(static_cast<uint8_t>(i)) ? X : kOneByte[i];
    flags[0x63] = M | W1;  // MOVSXD
  }
};
constexpr OneByte64Table kOneByte64;

// ---------------------------------------------------------------------------------------
// VEX and EVEX opcode maps 1 (0F), 2 (0F 38) and 3 (0F 3A). Each opcode of a map has the
// implied prefixes (the encoding's pp field) under which it exists, once for VEX and once
// for EVEX, and the operand forms it takes.

// Implied-prefix masks, by pp: none, 66, F3, F2.
constexpr uint8_t pN = 1, p66 = 2, pF3 = 4, pF2 = 8, pAll = 15;
// Form rules.
constexpr uint8_t kVexMemOnly = 1;     // VEX: memory form only
constexpr uint8_t kVexRegOnly = 2;     // VEX: register form only
constexpr uint8_t kEvexMemOnly = 4;    // EVEX: memory form only
constexpr uint8_t kEvexRegOnly = 8;    // EVEX: register form only
constexpr uint8_t kVsib = 16;          // vector index: memory form with a SIB byte
constexpr uint8_t kImm8 = 32;          // an immediate byte follows (map 1; map 3 always)
constexpr uint8_t kNoModRM = 64;       // no ModRM byte (VZEROUPPER, VZEROALL)

struct VexMap {
  uint8_t vex[256] = {};   // implied prefixes under VEX
  uint8_t evex[256] = {};  // implied prefixes under EVEX
  uint8_t form[256] = {};
  constexpr void Set(int from, int to, uint8_t v, uint8_t e, uint8_t f = 0) {
    for (int i = from; i <= to; ++i) {
      vex[i] = v;
      evex[i] = e;
      form[i] = f;
    }
  }
  constexpr void One(int op, uint8_t v, uint8_t e, uint8_t f = 0) { Set(op, op, v, e, f); }
};

constexpr uint8_t kMem = kVexMemOnly | kEvexMemOnly;
constexpr uint8_t kReg = kVexRegOnly | kEvexRegOnly;

struct VexMap1 : VexMap {
  constexpr VexMap1() {
    Set(0x10, 0x12, pAll, pAll);
    One(0x13, pN | p66, pN | p66, kMem);
    Set(0x14, 0x15, pN | p66, pN | p66);
    One(0x16, pN | p66 | pF3, pN | p66 | pF3);
    One(0x17, pN | p66, pN | p66, kMem);
    Set(0x28, 0x29, pN | p66, pN | p66);
    One(0x2A, pF3 | pF2, pF3 | pF2);
    One(0x2B, pN | p66, pN | p66, kMem);
    Set(0x2C, 0x2D, pF3 | pF2, pF3 | pF2);
    Set(0x2E, 0x2F, pN | p66, pN | p66);
    // Mask-register operations.
    Set(0x41, 0x42, pN | p66, 0, kVexRegOnly);
    Set(0x44, 0x47, pN | p66, 0, kVexRegOnly);
    Set(0x4A, 0x4B, pN | p66, 0, kVexRegOnly);
    One(0x50, pN | p66, 0, kVexRegOnly);
    One(0x51, pAll, pAll);
    Set(0x52, 0x53, pN | pF3, 0);
    Set(0x54, 0x57, pN | p66, pN | p66);
    Set(0x58, 0x5A, pAll, pAll);
    One(0x5B, pN | p66 | pF3, pN | p66 | pF3);
    Set(0x5C, 0x5F, pAll, pAll);
    Set(0x60, 0x6E, p66, p66);
    One(0x6F, p66 | pF3, p66 | pF3 | pF2);
    One(0x70, p66 | pF3 | pF2, p66 | pF3 | pF2, kImm8);
    Set(0x71, 0x73, p66, p66, kImm8 | kVexRegOnly);
    Set(0x74, 0x76, p66, p66);
    One(0x77, pN, 0, kNoModRM);
    Set(0x78, 0x79, 0, pAll);
    Set(0x7A, 0x7B, 0, p66 | pF3 | pF2);
    Set(0x7C, 0x7D, p66 | pF2, 0);
    One(0x7E, p66 | pF3, p66 | pF3);
    One(0x7F, p66 | pF3, p66 | pF3 | pF2);
    One(0x90, pN | p66, 0);
    One(0x91, pN | p66, 0, kVexMemOnly);
    Set(0x92, 0x93, pN | p66 | pF2, 0, kVexRegOnly);
    Set(0x98, 0x99, pN | p66, 0, kVexRegOnly);
    One(0xAE, pN, 0, kVexMemOnly);  // VLDMXCSR, VSTMXCSR: register field 2 or 3
    One(0xC2, pAll, pAll, kImm8);
    One(0xC4, p66, p66, kImm8);
    One(0xC5, p66, p66, kImm8 | kReg);
    One(0xC6, pN | p66, pN | p66, kImm8);
    One(0xD0, p66 | pF2, 0);
    Set(0xD1, 0xD6, p66, p66);
    One(0xD7, p66, 0, kVexRegOnly);
    Set(0xD8, 0xE5, p66, p66);
    One(0xE6, p66 | pF3 | pF2, p66 | pF3 | pF2);
    One(0xE7, p66, p66, kMem);
    Set(0xE8, 0xEF, p66, p66);
    One(0xF0, pF2, 0, kVexMemOnly);
    Set(0xF1, 0xF6, p66, p66);
    One(0xF7, p66, 0, kVexRegOnly);
    Set(0xF8, 0xFE, p66, p66);
  }
};

struct VexMap2 : VexMap {
  constexpr VexMap2() {
    One(0x00, p66, p66);
    Set(0x01, 0x03, p66, 0);
    One(0x04, p66, p66);
    Set(0x05, 0x0A, p66, 0);
    Set(0x0B, 0x0D, p66, p66);
    Set(0x0E, 0x0F, p66, 0);
    Set(0x10, 0x12, 0, p66 | pF3);
    One(0x13, p66, p66 | pF3);
    Set(0x14, 0x15, 0, p66 | pF3);
    One(0x16, p66, p66);
    One(0x17, p66, 0);
    Set(0x18, 0x19, p66, p66);
    One(0x1A, p66, p66, kMem);
    One(0x1B, 0, p66, kMem);
    Set(0x1C, 0x1E, p66, p66);
    One(0x1F, 0, p66);
    Set(0x20, 0x25, p66, p66 | pF3);
    Set(0x26, 0x27, 0, p66 | pF3);
    Set(0x28, 0x29, p66, p66 | pF3);
    One(0x2A, p66, p66 | pF3, kVexMemOnly);
    One(0x2B, p66, p66);
    Set(0x2C, 0x2D, p66, p66, kVexMemOnly);
    Set(0x2E, 0x2F, p66, 0, kVexMemOnly);
    Set(0x30, 0x35, p66, p66 | pF3);
    Set(0x36, 0x37, p66, p66);
    Set(0x38, 0x3A, p66, p66 | pF3);
    Set(0x3B, 0x40, p66, p66);
    One(0x41, p66, 0);
    Set(0x42, 0x44, 0, p66);
    Set(0x45, 0x47, p66, p66);
    Set(0x4C, 0x4F, 0, p66);
    Set(0x50, 0x51, p66, p66);
    Set(0x52, 0x53, p66, p66 | pF3 | pF2);
    Set(0x54, 0x55, 0, p66);
    Set(0x58, 0x59, p66, p66);
    One(0x5A, p66, p66, kMem);
    One(0x5B, 0, p66, kMem);
    Set(0x62, 0x66, 0, p66);
    One(0x68, 0, pF2);
    Set(0x70, 0x71, 0, p66);
    One(0x72, 0, p66 | pF3 | pF2);
    One(0x73, 0, p66);
    Set(0x75, 0x77, 0, p66);
    Set(0x78, 0x79, p66, p66);
    Set(0x7A, 0x7C, 0, p66, kEvexRegOnly);
    Set(0x7D, 0x7F, 0, p66);
    One(0x83, 0, p66);
    Set(0x88, 0x8B, 0, p66);
    One(0x8C, p66, 0, kVexMemOnly);
    One(0x8D, 0, p66);
    One(0x8E, p66, 0, kVexMemOnly);
    One(0x8F, 0, p66);
    Set(0x90, 0x93, p66, p66, kMem | kVsib);
    Set(0x96, 0x9F, p66, p66);
    Set(0xA0, 0xA3, 0, p66, kMem | kVsib);
    Set(0xA6, 0xAF, p66, p66);
    Set(0xB4, 0xB5, p66, p66);
    Set(0xB6, 0xBF, p66, p66);
    One(0xC4, 0, p66);
    Set(0xC6, 0xC7, 0, p66, kMem | kVsib);
    One(0xC8, 0, p66);
    Set(0xCA, 0xCD, 0, p66);
    One(0xCF, p66, p66);
    One(0xDB, p66, 0);
    Set(0xDC, 0xDF, p66, p66);
    // Bit manipulation on general registers.
    One(0xF2, pN, 0);
    One(0xF3, pN, 0);  // BLSR, BLSMSK, BLSI: register field 1 to 3
    One(0xF5, pN | pF3 | pF2, 0);
    One(0xF6, pF2, 0);
    One(0xF7, pAll, 0);
  }
};

struct VexMap3 : VexMap {
  constexpr VexMap3() {
    Set(0x00, 0x01, p66, p66);
    One(0x02, p66, 0);
    One(0x03, 0, p66);
    Set(0x04, 0x05, p66, p66);
    One(0x06, p66, 0);
    One(0x08, p66, pN | p66);
    One(0x09, p66, p66);
    One(0x0A, p66, pN | p66);
    One(0x0B, p66, p66);
    Set(0x0C, 0x0E, p66, 0);
    One(0x0F, p66, p66);
    Set(0x14, 0x19, p66, p66);
    Set(0x1A, 0x1B, 0, p66);
    One(0x1D, p66, p66);
    Set(0x1E, 0x1F, 0, p66);
    Set(0x20, 0x22, p66, p66);
    One(0x23, 0, p66);
    One(0x25, 0, p66);
    Set(0x26, 0x27, 0, pN | p66);
    Set(0x30, 0x33, p66, 0, kVexRegOnly);
    Set(0x38, 0x39, p66, p66);
    Set(0x3A, 0x3B, 0, p66);
    Set(0x3E, 0x3F, 0, p66);
    Set(0x40, 0x41, p66, 0);
    One(0x42, p66, p66);
    One(0x43, 0, p66);
    One(0x44, p66, p66);
    One(0x46, p66, 0);
    Set(0x4A, 0x4C, p66, 0);
    // FMA4 and the two-source permutes of the same family: the fourth register is in the
    // immediate byte.
    Set(0x48, 0x49, p66, 0);
    Set(0x5C, 0x5F, p66, 0);
    Set(0x68, 0x6F, p66, 0);
    Set(0x78, 0x7F, p66, 0);
    Set(0x50, 0x51, 0, p66);
    Set(0x54, 0x55, 0, p66);
    Set(0x56, 0x57, 0, pN | p66);
    Set(0x60, 0x63, p66, 0);
    Set(0x66, 0x67, 0, pN | p66);
    Set(0x70, 0x73, 0, p66);
    One(0xC2, 0, pN | pF3);
    Set(0xCE, 0xCF, p66, p66);
    One(0xDF, p66, 0);
    One(0xF0, pF2, 0);
  }
};

constexpr VexMap1 kVexMap1;
constexpr VexMap2 kVexMap2;
constexpr VexMap3 kVexMap3;

constexpr int kEAX = 0, kECX = 1, kEDX = 2, kEBX = 3, kEBP = 5, kESI = 6, kEDI = 7;

// Operand decoding state.
struct Operand {
  int mod = 0, regField = 0, rm = 0;  // raw 3-bit fields
  int reg = 0;                        // register field with REX.R
  int rmReg = 0;                      // register operand / base with REX.B
  bool regForm = false;
  bool hasBase = false, hasIndex = false, ripRelative = false;
  int base = 0;
  int dispSize = 0;      // 0, 1, 2 or 4
  size_t dispPos = 0;    // offset of the displacement in the instruction
  int64_t disp = 0;      // sign-extended
  uint32_t dispRaw = 0;
};


int64_t SignExtend(uint64_t v, int bytes) {
  switch (bytes) {
    case 1: return static_cast<int8_t>(v);
    case 2: return static_cast<int16_t>(v);
    case 4: return static_cast<int32_t>(v);
    default: return static_cast<int64_t>(v);
  }
}

// Where cells and tracked immediates are read from: the guarded reader, through a code
// reader's data window when there is one; or nowhere (length decoding).
struct DataSource {
  const TDATryRead* map;
  TCodeReader* reader;
  bool enabled;
  bool Read(uintptr_t at, void* dest, size_t n) const {
    if (!enabled) return false;
    return reader ? reader->ReadData(at, dest, n) : SafeReadMemory(at, dest, n, map);
  }
};

// Reads the immediate that a tracked register was loaded with.
bool ReadTracked(uintptr_t at, uint8_t width, const DataSource& src, uintptr_t& value) {
  if (width == kImm64) {
    uint64_t v = 0;
    if (!src.Read(at, &v, 8)) return false;
    value = static_cast<uintptr_t>(v);
    return true;
  }
  uint32_t v = 0;
  if (!src.Read(at, &v, 4)) return false;
  value = width == kImm32Signed ? static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(v)))
                                : static_cast<uintptr_t>(v);
  return true;
}

bool ReadCell(uintptr_t cell, TCodeMode mode, const DataSource& src, uintptr_t& value) {
  return ReadTracked(cell, mode == TCodeMode::x64 ? kImm64 : kImm32, src, value);
}

// Validity table for forms that do not exist.
bool ValidForm(uint16_t op, const Operand& o, uint8_t modrm, uint8_t imm8, bool opsize,
               bool rep, bool repne, TCodeMode mode) {
  const int r = o.regField;
  const bool mem = !o.regForm;
  switch (op) {
    case 0x62: case 0x8D: case 0xC4: case 0xC5: return mem;
    case 0x8C: case 0x8E: return r < 6;
    case 0xFE: return r < 2;
    case 0xFF: return r < 7 && (mem || (r != 3 && r != 5));
    case 0xD9:
      return mem || !((modrm >= 0xD1 && modrm <= 0xD7) || modrm == 0xE2 || modrm == 0xE3 ||
                      modrm == 0xE6 || modrm == 0xE7 || modrm == 0xEF);
    case 0xDA: return mem || !(modrm == 0xE8 || (modrm >= 0xEA && modrm <= 0xEF));
    case 0xDB: return mem || !(modrm >= 0xE5 && modrm <= 0xE7);
    case 0xDF: return mem || !(modrm >= 0xE1 && modrm <= 0xE7);
    case 0x0F00: return r < 6;
    case 0x0F01:
      // Register forms below 4 are the system instructions of later processors; XGETBV
      // (D0) and XSETBV (D1) are kept, as compilers emit them for feature tests.
      if (r == 5) return false;
      return mem || r > 3 || modrm == 0xD0 || modrm == 0xD1;
    case 0x0F0D: return mem && r < 2;
    case 0x0F0F: return k3DNow.Has(imm8);
    case 0x0F18:
      // Prefetch hints in memory form with field below 4; the others are hint NOPs.
      return true;
    case 0x0F20: case 0x0F21: case 0x0F22: case 0x0F23: return !mem;
    case 0x0F71: case 0x0F72: return !mem && (r == 2 || r == 4 || r == 6);
    case 0x0F73: return !mem && (r == 2 || r == 3 || r == 6 || r == 7);
    case 0x0FAE: return r == 7 || (mem && r < 4) || (!mem && r >= 5);
    case 0x0FB2: case 0x0FB4: case 0x0FB5: case 0x0FC3: return mem;
    case 0x0FC7:
      // CMPXCHG8B/16B in memory form; RDRAND and RDSEED (fields 6, 7) in register form.
      return mem || r >= 6;
    case 0x0FBA: return r >= 4;
    case 0x0F6C: case 0x0F6D: return opsize;
    case 0x0F7C: case 0x0F7D: case 0x0FD0: return opsize || repne;
    case 0x0FD6: case 0x0FE6: return opsize || repne || rep;
    case 0x0FF0: return repne;
    default: break;
  }
  (void)mode;
  return true;
}

}  // namespace

void TRegisterTrack::Clear() {
  std::memset(value, 0, sizeof value);
  std::memset(width, 0, sizeof width);
}

bool TRegisterTrack::operator==(const TRegisterTrack& o) const {
  return std::memcmp(value, o.value, sizeof value) == 0 &&
         std::memcmp(width, o.width, sizeof width) == 0;
}

// =======================================================================================
// Decoder

namespace {

// Prefix classes of the one-byte map.
enum : uint8_t { kPfxNone = 0, kPfxLock, kPfxRepne, kPfxRep, kPfxOpsize, kPfxAddrsize, kPfxSeg };
struct PrefixTable {
  uint8_t cls[256] = {};
  constexpr PrefixTable() {
    cls[0xF0] = kPfxLock;
    cls[0xF2] = kPfxRepne;
    cls[0xF3] = kPfxRep;
    cls[0x66] = kPfxOpsize;
    cls[0x67] = kPfxAddrsize;
    cls[0x26] = cls[0x2E] = cls[0x36] = cls[0x3E] = cls[0x64] = cls[0x65] = kPfxSeg;
  }
};
constexpr PrefixTable kPrefixes;

// Opcodes with a rule in the validity table (index: the byte, plus 256 for the bytes
// after 0F), so that the others skip it.
struct CheckTable {
  bool check[512] = {};
  constexpr CheckTable() {
    for (int op : {0x62, 0x8D, 0xC4, 0xC5, 0x8C, 0x8E, 0xFE, 0xFF, 0xD9, 0xDA, 0xDB, 0xDF})
      check[op] = true;
    for (int op : {0x00, 0x01, 0x0D, 0x0F, 0x18, 0x20, 0x21, 0x22, 0x23, 0x71, 0x72, 0x73, 0xAE,
                   0xB2, 0xB4, 0xB5, 0xC3, 0xC7, 0xBA, 0x6C, 0x6D, 0x7C, 0x7D, 0xD0, 0xD6, 0xE6,
                   0xF0})
      check[256 + op] = true;
  }
};
constexpr CheckTable kChecks;

// Opcodes with register writes beyond their flag word's code (index as above).
struct TrackTable {
  bool special[512] = {};
  constexpr TrackTable() {
    for (int op : {0x61, 0x80, 0x81, 0x82, 0x83, 0x99, 0xF7, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB,
                   0xAE, 0xAF, 0x6C, 0x6D, 0xAC, 0xAD, 0x6E, 0x6F, 0xC8, 0xC9, 0xE0, 0xE1, 0xE2,
                   0xDF, 0xFF})
      special[op] = true;
    for (int op : {0x00, 0x01, 0xBA, 0x7E, 0x7F, 0x2C, 0x2D, 0xA2, 0x31, 0x32, 0x33, 0xC7, 0x05})
      special[256 + op] = true;
  }
};
constexpr TrackTable kTracking;

// Memory operand of 32-bit and 64-bit addressing, by ModRM (mod and register operand):
// displacement size, whether a SIB byte follows, whether there is a base register.
struct ModRMTable {
  uint8_t disp[256] = {};
  bool sib[256] = {};
  bool noBase[256] = {};  // mod 0, register operand 5: absolute (or RIP-relative)
  constexpr ModRMTable() {
    for (int m = 0; m < 256; ++m) {
      const int mod = m >> 6, rm = m & 7;
      if (mod == 3) continue;
      sib[m] = rm == 4;
      disp[m] = mod == 1 ? 1 : mod == 2 ? 4 : (rm == 5 ? 4 : 0);
      noBase[m] = mod == 0 && rm == 5;
    }
  }
};
constexpr ModRMTable kModRM;

inline uint64_t LoadLE(const uint8_t* p, int n) {
  switch (n) {
    case 1: return p[0];
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case 8: { uint64_t v; std::memcpy(&v, p, 8); return v; }
    default: {
      uint64_t v = 0;
      for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
      return v;
    }
  }
}

// Whether a VEX or EVEX opcode exists with its map, implied prefix and operand form.
bool ValidVex(int map, uint8_t vop, int pp, bool evex, const Operand& o) {
  const VexMap* m = map == 1 ? static_cast<const VexMap*>(&kVexMap1)
                  : map == 2 ? static_cast<const VexMap*>(&kVexMap2)
                             : static_cast<const VexMap*>(&kVexMap3);
  const uint8_t prefixes = evex ? m->evex[vop] : m->vex[vop];
  if (!(prefixes & (1u << pp))) return false;
  const uint8_t f = m->form[vop];
  const bool mem = !o.regForm;
  if (f & (evex ? kEvexMemOnly : kVexMemOnly)) {
    // VMOVNTDQA and VPBROADCASTMB2Q share 2A under EVEX: the latter in register form.
    if (!mem && !(evex && map == 2 && vop == 0x2A && pp == 2)) return false;
  }
  if ((f & (evex ? kEvexRegOnly : kVexRegOnly)) && mem) return false;
  if ((f & kVsib) && (!mem || o.rm != 4)) return false;
  if (map == 1) {
    // The 66 forms of 12 and 16 (VMOVLPD, VMOVHPD) load from memory only.
    if ((vop == 0x12 || vop == 0x16) && pp == 1 && !mem) return false;
    if (vop == 0xAE && o.regField != 2 && o.regField != 3) return false;
    // Shifts by an immediate, by the register field: 71 and 72 shift words and double
    // words (2, 4, 6; under EVEX 72 also rotates: 0, 1), 73 quad words and bytes (2, 3, 6,
    // 7).
    const int r = o.regField;
    if (vop == 0x71 && r != 2 && r != 4 && r != 6) return false;
    if (vop == 0x72 && r != 2 && r != 4 && r != 6 && !(evex && r <= 1)) return false;
    if (vop == 0x73 && r != 2 && r != 3 && r != 6 && r != 7) return false;
  }
  if (map == 2 && vop == 0xF3 && (o.regField < 1 || o.regField > 3)) return false;
  if (map == 2 && evex && vop == 0x2A && pp == 2 && mem) return false;
  return true;
}

// The general registers a VEX or EVEX instruction writes; the others write vector and
// mask registers only.
enum : uint8_t { kWritesNone, kWritesReg, kWritesRm, kWritesVvvv, kWritesRegVvvv, kWritesECX };
uint8_t VexWrites(int map, uint8_t vop, int pp, bool evex) {
  switch (map) {
    case 1:
      switch (vop) {
        case 0x2C: case 0x2D:  // VCVT(T)SS2SI, VCVT(T)SD2SI
        case 0x50: case 0xC5: case 0xD7: case 0x93:  // VMOVMSKPS, VPEXTRW, VPMOVMSKB, KMOV
          return kWritesReg;
        case 0x78: case 0x79:  // VCVT(T)SS2USI, VCVT(T)SD2USI
          return evex && pp >= 2 ? kWritesReg : kWritesNone;
        case 0x7E:  // VMOVD, VMOVQ to a general register
          return pp == 1 ? kWritesRm : kWritesNone;
        default: return kWritesNone;
      }
    case 2:
      switch (vop) {
        case 0xF2: case 0xF5: case 0xF7: return kWritesReg;  // ANDN, BZHI, PDEP, PEXT, BEXTR, shifts
        case 0xF3: return kWritesVvvv;                        // BLSR, BLSMSK, BLSI
        case 0xF6: return kWritesRegVvvv;                     // MULX
        default: return kWritesNone;
      }
    case 3:
      if (vop >= 0x14 && vop <= 0x17) return kWritesRm;  // VPEXTRB/W/D/Q, VEXTRACTPS
      if (vop >= 0x60 && vop <= 0x63) return kWritesECX;  // VPCMPESTRI, VPCMPISTRI and kin
      if (vop == 0xF0) return kWritesReg;                 // RORX
      return kWritesNone;
    case 5:
      if (vop == 0x2C || vop == 0x2D || vop == 0x78 || vop == 0x79) return kWritesReg;
      if (vop == 0x7E) return kWritesRm;  // VMOVW
      return kWritesNone;
    default:
      return kWritesNone;
  }
}

uintptr_t DecodeCore(const uint8_t* code, size_t avail, uintptr_t address, TInstruction& ins,
                     const DataSource& data, bool tracking, TRegisterTrack* regs,
                     TCodeMode mode) {
  std::memset(&ins, 0, sizeof ins);
  ins.address = address;
  const bool x64 = mode == TCodeMode::x64;
  if (!regs) tracking = false;

  // At most fifteen bytes make one instruction.
  const size_t limit = avail < 15 ? avail : 15;
  size_t pos = 0;
  bool opsize16 = false, addrsize = false, rep = false, repne = false, legacyPrefix = false;
  uint8_t rex = 0;
  uint8_t b = 0;
#define ZEL_GET(v)                     \
  do {                                 \
    if (pos >= limit) goto fault;      \
    (v) = code[pos++];                 \
  } while (0)

  // Prefixes.
  for (;;) {
    ZEL_GET(b);
    const uint8_t cls = kPrefixes.cls[b];
    if (cls != kPfxNone) {
      rex = 0;
      switch (cls) {
        case kPfxLock: legacyPrefix = true; break;
        case kPfxRepne: repne = true; legacyPrefix = true; break;
        case kPfxRep: rep = true; legacyPrefix = true; break;
        case kPfxOpsize: opsize16 = true; legacyPrefix = true; break;
        case kPfxAddrsize: addrsize = true; break;
        default: break;
      }
      continue;
    }
    if (x64 && (b & 0xF0) == 0x40) {
      rex = b;
      continue;
    }
    break;
  }

  {
    const bool rexW = rex & 8;
    const int operandSize = opsize16 && !rexW ? 2 : 4;
    uint16_t op = b;
    uint16_t flags;
    bool forceModRM = false;   // escapes whose opcodes all take a ModRM byte
    int forceImm = -1;         // immediate size fixed by the map
    bool escaped = false;      // 0F 38, 0F 3A: register writes are not in the tables
    int vexMap = 0;            // 1 to 3 (and 5, 6 under EVEX) for VEX and EVEX
    bool evex = false, vexValid = true;
    int vexPP = 0, vexReg = 0;  // implied prefix; the register named by vvvv
    uint8_t vop = 0;

    if (b == 0x0F) {
      uint8_t b2;
      if (pos >= limit) {
        ins.opcode = 0x0F00;
        goto fault;
      }
      b2 = code[pos++];
      op = 0x0F00 | b2;
      if (b2 == 0x38 || b2 == 0x3A) {
        if (pos >= limit) {
          ins.opcode = op;
          goto fault;
        }
        vop = code[pos++];
        flags = M;
        forceModRM = true;
        forceImm = b2 == 0x3A ? 1 : 0;
        escaped = true;
      } else {
        flags = kTwoByte[b2];
      }
    } else if ((b == 0xC4 || b == 0xC5 || b == 0x62) &&
               (x64 || (pos < limit && code[pos] >= 0xC0))) {
      // VEX (C4 three bytes, C5 two) and EVEX (62, four). Outside 64-bit mode the same
      // bytes with a memory-form ModRM after them are LES, LDS and BOUND.
      uint8_t p0, p1 = 0, p2 = 0;
      // A legacy prefix or REX before VEX or EVEX does not exist.
      if (legacyPrefix || rex) vexValid = false;
      ZEL_GET(p0);
      if (b == 0xC5) {
        vexMap = 1;
        vexPP = p0 & 3;
        vexReg = (~p0 >> 3) & 15;
        rex = x64 ? static_cast<uint8_t>(0x40 | ((~p0 >> 5) & 4)) : 0;
      } else {
        ZEL_GET(p1);
        vexPP = p1 & 3;
        vexReg = (~p1 >> 3) & 15;
        if (b == 0xC4) {
          vexMap = p0 & 0x1F;
        } else {
          ZEL_GET(p2);  // mask, vector length, broadcast: no bearing on the length
          (void)p2;
          evex = true;
          vexMap = p0 & 7;
          // Fixed bits: P0 bit 3 clear, P1 bit 2 set.
          if ((p0 & 0x08) || !(p1 & 0x04)) vexValid = false;
        }
        if (!x64) {
          rex = 0;
        } else {
          rex = static_cast<uint8_t>(0x40 | ((~p0 >> 5) & 7) | ((p1 >> 4) & 8));
        }
      }
      if (!x64) vexReg &= 7;
      ZEL_GET(vop);
      const bool knownMap = (vexMap >= 1 && vexMap <= 3) || (evex && (vexMap == 5 || vexMap == 6));
      if (!knownMap) {
        ins.opcode = static_cast<uint16_t>(0x0F00 | vop);
        ins.next = address + pos;
        return ins.next;  // unknown map: not valid
      }
      op = vexMap == 2 ? 0x0F38 : vexMap == 3 ? 0x0F3A : static_cast<uint16_t>(0x0F00 | vop);
      flags = M;
      if (vexMap == 1) {
        const uint8_t f = kVexMap1.form[vop];
        if ((f & kNoModRM) && !evex) flags = 0;
        forceImm = (f & kImm8) ? 1 : 0;
      } else {
        forceImm = vexMap == 3 ? 1 : 0;
      }
      forceModRM = flags != 0;
    } else {
      flags = x64 ? kOneByte64.flags[b] : kOneByte[b];
    }
    ins.opcode = op;
    const bool vex = vexMap != 0;
    // Register extensions, of REX or of the VEX and EVEX bytes.
    const int rexR = (rex & 4) ? 8 : 0, rexX = (rex & 2) ? 8 : 0, rexB = (rex & 1) ? 8 : 0;

    // ModRM and memory operand.
    Operand o;
    uint8_t modrm = 0;
    const uint16_t form = flags == X ? 0 : static_cast<uint16_t>(flags & kFormMask);
    if (forceModRM || form != 0) {
      ZEL_GET(modrm);
      ins.modRM = modrm;
      o.mod = modrm >> 6;
      o.regField = (modrm >> 3) & 7;
      o.rm = modrm & 7;
      o.reg = o.regField | rexR;
      o.regForm = o.mod == 3;
      o.rmReg = o.rm | rexB;
      if (!o.regForm) {
        if (!x64 && addrsize) {
          if (o.mod == 0 && o.rm == 6) {
            o.dispSize = 2;
          } else {
            static constexpr int8_t base16[8] = {kEBX, kEBX, kEBP, kEBP, kESI, kEDI, kEBP, kEBX};
            o.hasBase = true;
            o.base = base16[o.rm];
            o.hasIndex = o.rm < 4;
            o.dispSize = o.mod == 1 ? 1 : o.mod == 2 ? 2 : 0;
          }
        } else {
          o.dispSize = kModRM.disp[modrm];
          if (kModRM.sib[modrm]) {
            uint8_t sib;
            ZEL_GET(sib);
            const int sbase = sib & 7;
            const int sindex = ((sib >> 3) & 7) | rexX;
            o.hasIndex = sindex != 4;
            if (sbase == 5 && o.mod == 0) {
              o.dispSize = 4;
            } else {
              o.hasBase = true;
              o.base = sbase | rexB;
            }
          } else if (kModRM.noBase[modrm]) {
            o.ripRelative = x64;
          } else {
            o.hasBase = true;
            o.base = o.rmReg;
          }
        }
        if (o.dispSize) {
          if (pos + o.dispSize > limit) {
            pos = limit;
            goto fault;
          }
          o.dispPos = pos;
          const uint64_t raw = LoadLE(code + pos, o.dispSize);
          pos += o.dispSize;
          o.dispRaw = static_cast<uint32_t>(raw);
          o.disp = SignExtend(raw, o.dispSize);
        }
      }
      if (form == G) {
        const GroupRow& row = kGroups[op == 0xF6 ? 0 : op == 0xF7 ? 1 : op - 0xD6];
        flags = o.regForm ? row.reg[o.regField] : row.mem[o.regField];
      }
    }

    // Immediate.
    int immSize = 0;
    if (flags != X) {
      if (forceImm >= 0) {
        immSize = forceImm;
      } else {
        switch ((flags >> 10) & 3) {
          case 1: immSize = 1; break;
          case 2: immSize = 2; break;
          case 3: immSize = operandSize; break;
          default: break;
        }
        if (op == 0x9A || op == 0xEA) immSize = operandSize + 2;
        else if (op >= 0xA0 && op <= 0xA3) immSize = x64 ? (addrsize ? 4 : 8) : (addrsize ? 2 : 4);
        else if (op == 0xC8) immSize = 3;
        if (x64) {
          if (op >= 0xB8 && op <= 0xBF && rexW) immSize = 8;
          // Near branches ignore the operand-size prefix in 64-bit mode.
          if ((flags & R) && ((flags >> 10) & 3) == 3) immSize = 4;
        }
      }
    }
    const size_t immPos = pos;
    uint64_t immRaw = 0;
    if (immSize) {
      if (pos + immSize > limit) {
        pos = limit;
        goto fault;
      }
      immRaw = LoadLE(code + pos, immSize);
      pos += immSize;
    }

    const uintptr_t next = address + pos;
    ins.next = next;

    // Validity.
    if (flags == X) return next;
    if (vex) {
      if (!vexValid) return next;
      if (vexMap <= 3 && !ValidVex(vexMap, vop, vexPP, evex, o)) return next;
    } else if (kChecks.check[op < 0x100 ? op : 256 + (op & 0xFF)] &&
               !ValidForm(op, o, modrm, static_cast<uint8_t>(immRaw), opsize16, rep, repne,
                          mode)) {
      return next;
    }
    ins.valid = 1;

    // Target resolution.
    if (flags & R) {
      const int64_t imm = SignExtend(immRaw, immSize);
      const uintptr_t addrMask = x64 ? ~static_cast<uintptr_t>(0) : 0xFFFFFFFFu;
      ins.relative = 1;
      ins.codePtr = address + immPos;
      ins.target = (next + static_cast<uintptr_t>(imm)) & addrMask;
      ins.targetSize = static_cast<uint32_t>(immSize);
      ins.widenable = !(op >= 0xE0 && op <= 0xE3);
      if (op == 0xE8) ins.isCall = 1; else ins.isJump = 1;
    } else if (op == 0xFF && o.regField >= 2 && o.regField <= 5) {
      if (o.regField <= 3) ins.isCall = 1; else ins.isJump = 1;
      if (!o.regForm && !o.hasBase && !o.hasIndex && o.dispSize == 4 && !addrsize) {
        ins.cellPtr = address + o.dispPos;
        if (o.ripRelative) {
          ins.cellRelative = 1;
          ins.cell = next + static_cast<uintptr_t>(o.disp);
        } else {
          ins.cell = x64 ? static_cast<uintptr_t>(o.disp) : o.dispRaw;
        }
        ins.targetSize = x64 ? 8 : 4;
        uintptr_t t = 0;
        if (ReadCell(ins.cell, mode, data, t)) ins.target = t;
      } else if (tracking && !o.hasIndex && o.dispSize == 0 &&
                 (o.regForm || o.hasBase)) {
        const int r = o.regForm ? o.rmReg : o.base;
        const uintptr_t at = regs->value[r];
        if (at) {
          uintptr_t v = 0;
          const uint8_t w = regs->width[r];
          if (o.regForm) {
            ins.codePtr = at;
            if (ReadTracked(at, w, data, v)) ins.target = v;
          } else {
            ins.cellPtr = at;
            if (ReadTracked(at, w, data, v)) {
              ins.cell = v;
              uintptr_t t = 0;
              if (ReadCell(v, mode, data, t)) ins.target = t;
            }
          }
          ins.targetSize = w == kImm64 ? 8 : 4;
        }
      }
    } else if (op == 0x9A) {
      ins.isCall = 1;
    } else if (op == 0xEA) {
      ins.isJump = 1;
    }

    // Register tracking.
    if (tracking) {
      TRegisterTrack& t = *regs;
      const int low3 = (op & 7) | rexB;
      const uintptr_t srcValue = t.value[o.rmReg];
      const uint8_t srcWidth = t.width[o.rmReg];
      auto dropRm = [&] { if (o.regForm) t.Drop(o.rmReg); };
      if (vex) {
        // The general registers that VEX and EVEX instructions write.
        switch (VexWrites(vexMap, vop, vexPP, evex)) {
          case kWritesReg: t.Drop(o.reg); break;
          case kWritesRm: dropRm(); break;
          case kWritesVvvv: t.Drop(vexReg); break;
          case kWritesRegVvvv: t.Drop(o.reg); t.Drop(vexReg); break;
          case kWritesECX: t.Drop(kECX); break;
          default: break;
        }
      } else {
        switch (flags >> 13) {
          case 1: t.Drop(o.reg); break;
          case 2: dropRm(); break;
          case 3: t.Drop(low3); break;
          case 4: t.Drop(kEAX); break;
          case 5: t.Drop(o.reg); dropRm(); break;
          case 6: t.Drop(kEAX); dropRm(); break;
          case 7: t.Drop(kEAX); t.Drop(low3); break;
          default: break;
        }
        if (escaped) {
          t.Drop(o.reg);
          dropRm();
          t.Drop(kEAX);
          // PCMPESTRI, PCMPISTRI give their index in ECX.
          if (op == 0x0F3A && vop >= 0x60 && vop <= 0x63) t.Drop(kECX);
        }
      }
      if (!vex && kTracking.special[op < 0x100 ? op : 256 + (op & 0xFF)]) {
        switch (op) {
          case 0x61:
            for (int i = 0; i < 8; ++i) t.Drop(i);
            break;
          case 0x80: case 0x81: case 0x82: case 0x83:
            if (o.regForm && o.regField != 7) t.Drop(o.rmReg);
            break;
          case 0x99: t.Drop(kEDX); break;
          case 0xF7: if (o.regField >= 4) t.Drop(kEDX); break;
          case 0xA4: case 0xA5: case 0xA6: case 0xA7: t.Drop(kESI); t.Drop(kEDI); break;
          case 0xAA: case 0xAB: case 0xAE: case 0xAF: case 0x6C: case 0x6D: t.Drop(kEDI); break;
          case 0xAC: case 0xAD: case 0x6E: case 0x6F: t.Drop(kESI); break;
          case 0xC8: case 0xC9: t.Drop(kEBP); break;
          case 0xE0: case 0xE1: case 0xE2: t.Drop(kECX); break;
          case 0xDF: if (modrm == 0xE0) t.Drop(kEAX); break;
          case 0xFF: if (o.regForm && o.regField <= 1) t.Drop(o.rmReg); break;
          case 0x0F00: if (o.regForm && o.regField <= 1) t.Drop(o.rmReg); break;
          case 0x0F01:
            if (o.regForm && o.regField == 4) t.Drop(o.rmReg);
            if (modrm == 0xD0) { t.Drop(kEAX); t.Drop(kEDX); }
            if (modrm == 0xF9) { t.Drop(kEAX); t.Drop(kECX); t.Drop(kEDX); }
            break;
          case 0x0FBA: if (o.regForm && o.regField >= 5) t.Drop(o.rmReg); break;
          case 0x0F7E: case 0x0F7F: if (o.regForm && !rep) t.Drop(o.rmReg); break;
          case 0x0F2C: case 0x0F2D: if (rep || repne) t.Drop(o.reg); break;
          case 0x0FA2: t.Drop(kEAX); t.Drop(kECX); t.Drop(kEDX); t.Drop(kEBX); break;
          case 0x0F31: case 0x0F32: case 0x0F33: t.Drop(kEDX); break;
          case 0x0FC7: t.Drop(kEDX); if (o.regForm) t.Drop(o.rmReg); break;
          case 0x0F05: if (x64) { t.Drop(kECX); t.Drop(11); } break;
          default: break;
        }
      }
      if ((rep || repne) && b != 0x0F) t.Drop(kECX);
      // Loads of immediates and register copies.
      if (op >= 0xB8 && op <= 0xBF && !opsize16) {
        t.value[low3] = address + immPos;
        t.width[low3] = x64 && rexW ? kImm64 : kImm32;
      } else if (op == 0xC7 && o.regForm && !opsize16 && o.regField == 0) {
        t.value[o.rmReg] = address + immPos;
        t.width[o.rmReg] = x64 && rexW ? kImm32Signed : kImm32;
      } else if (op == 0x8B && o.regForm && !opsize16) {
        if (!x64 || rexW || srcWidth != kImm64) {
          t.value[o.reg] = srcValue;
          t.width[o.reg] = srcWidth;
        }
      }
    }

    // A call or jump to the next instruction only reads the instruction pointer.
    if ((ins.isCall || ins.isJump) && ins.target == next) {
      ins.isCall = ins.isJump = ins.relative = ins.widenable = ins.cellRelative = 0;
      ins.target = ins.codePtr = ins.cellPtr = ins.cell = 0;
      ins.targetSize = 0;
    }
    return next;
  }
#undef ZEL_GET

fault:
  ins.valid = 0;
  if (ins.opcode == 0) ins.opcode = b;
  ins.next = address + (pos > 1 ? pos : 1);
  return ins.next;
}

}  // namespace

uintptr_t DecodeInstructionBytes(const uint8_t* code, size_t avail, uintptr_t address,
                                 TInstruction& ins, const TDATryRead* map, bool tracking,
                                 TRegisterTrack* regs, TCodeMode mode) {
  return DecodeCore(code, avail, address, ins, DataSource{map, nullptr, true}, tracking, regs,
                    mode);
}

uint32_t DecodeLength(const uint8_t* code, size_t avail, TCodeMode mode) {
  TInstruction ins;
  DecodeCore(code, avail, 0, ins, DataSource{nullptr, nullptr, false}, false, nullptr, mode);
  return ins.valid ? ins.Length() : 0;
}

uintptr_t DecodeInstruction(uintptr_t address, TInstruction& ins, const TDATryRead* map,
                            bool tracking, TRegisterTrack* regs, TCodeMode mode) {
  uint8_t buf[16];
  size_t avail = 0;
  // Read up to the end of the page first, then what is readable of the next one.
  const size_t toPageEnd = 0x1000 - (address & 0xFFF);
  const size_t first = std::min<size_t>(sizeof buf, toPageEnd);
  if (SafeReadMemory(address, buf, first, map)) {
    avail = first;
    if (first < sizeof buf && SafeReadMemory(address + first, buf + first, sizeof buf - first, map))
      avail = sizeof buf;
  }
  if (avail == 0) {
    std::memset(&ins, 0, sizeof ins);
    ins.address = address;
    ins.next = address + 1;
    return ins.next;
  }
  return DecodeInstructionBytes(buf, avail, address, ins, map, tracking, regs, mode);
}

uintptr_t DecodeInstructionAt(uintptr_t address, TInstruction& ins, TCodeMode mode) {
  return DecodeInstruction(address, ins, nullptr, false, nullptr, mode);
}

uintptr_t DecodeInstructionAt(uintptr_t address, TInstruction& ins, const TDATryRead* map,
                              TCodeMode mode) {
  return DecodeInstruction(address, ins, map, false, nullptr, mode);
}

// ---------------------------------------------------------------------------------------
// Code window

bool TCodeReader::Fill(Window& w, uintptr_t address, size_t want) {
  w.base = address;
  w.size = 0;
  w.cut = false;
  // How much of the window is readable: committed readable pages (and readable for the
  // map, when there is one), so that one read takes it all.
  size_t readable = 0;
  while (readable < want) {
    const uintptr_t at = address + readable;
    if (map_ && !IsReadableAddress(*map_, at)) break;
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi) != sizeof mbi ||
        mbi.State != MEM_COMMIT || !ReadableProtection(mbi.Protect))
      break;
    uintptr_t end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    if (map_) {
      // The map's run that holds the address ends no earlier than the next record.
      auto it = std::upper_bound(map_->begin(), map_->end(), at,
                                 [](uintptr_t a, const TDATryReadRec& r) { return a < r.end; });
      if (it != map_->end() && it->end < end) end = it->end;
    }
    if (end <= at) break;
    readable = std::min<size_t>(want, end - address);
  }
  w.cut = readable < want;
  if (readable == 0) return false;
  if (w.buf.size() < readable) w.buf.resize(std::max<size_t>(readable, kPage));
  if (SafeReadMemory(address, w.buf.data(), readable, map_)) {
    w.size = readable;
    return true;
  }
  // The memory changed since it was queried: page by page, up to the first that fails.
  w.cut = true;
  while (w.size < readable) {
    const uintptr_t at = address + w.size;
    const size_t chunk = std::min<size_t>(readable - w.size, kPage - (at & (kPage - 1)));
    if (!SafeReadMemory(at, w.buf.data() + w.size, chunk, map_)) break;
    w.size += chunk;
  }
  return w.size > 0;
}

bool TCodeReader::ReadData(uintptr_t address, void* dest, size_t count) {
  if (code_.Holds(address, count)) {  // the code's own bytes (immediates, patterns)
    std::memcpy(dest, code_.buf.data() + (address - code_.base), count);
    return true;
  }
  for (const Window& w : data_) {
    if (w.Holds(address, count)) {
      std::memcpy(dest, w.buf.data() + (address - w.base), count);
      return true;
    }
  }
  if (count > kPage) return SafeReadMemory(address, dest, count, map_);
  // Windows are the page that holds the address (and the next, for a value across the
  // page end), so that neighbouring cells share one; the oldest window moves.
  Window& w = data_[nextData_];
  nextData_ = (nextData_ + 1) % kDataWindows;
  const uintptr_t page = address & ~static_cast<uintptr_t>(kPage - 1);
  const size_t want = address - page + count <= kPage ? kPage : 2 * kPage;
  if (Fill(w, page, want) && w.Holds(address, count)) {
    std::memcpy(dest, w.buf.data() + (address - w.base), count);
    return true;
  }
  return false;
}

uintptr_t TCodeReader::Decode(uintptr_t address, TInstruction& ins, bool tracking,
                              TRegisterTrack* regs) {
  const uintptr_t end = code_.base + code_.size;
  const bool inside = address >= code_.base && address < end;
  // Refill unless the window holds the longest instruction or ends at unreadable memory.
  if (!inside || (end - address < 15 && !code_.cut)) {
    // Decoding that runs straight on past the window's end doubles the next window.
    if (code_.size && address >= code_.base && address <= end)
      codeWant_ = std::min(codeWant_ * 2, kMaxWindow);
    if (!Fill(code_, address, codeWant_)) {
      std::memset(&ins, 0, sizeof ins);
      ins.address = address;
      ins.next = address + 1;
      return ins.next;
    }
  }
  const size_t off = address - code_.base;
  return DecodeCore(code_.buf.data() + off, code_.size - off, address, ins,
                    DataSource{map_, this, true}, tracking, regs, mode_);
}

}  // namespace zel
