// Instruction decoder and guarded reader: edge cases by table, the memory map, and the
// whole-binary check against objdump (run by tests/host/disasm_binary_check.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codeImage.h"
#include "testSupport.h"
#include "zelDisAsm.h"
#include "zelFuncWalk.h"

using namespace zel;

namespace {

// ---------------------------------------------------------------------------------------
// Decoder edge cases

constexpr int kCell = 0x100;  // in a byte list: the 4-byte address of the test cell
// Far enough behind the code at the start of the page not to touch it. The x86-64 cases reach it
// relative to the next instruction: 6 + 0x7FA is 0x800.
constexpr uintptr_t kCellOffset = 0x800;
// Written as eight bytes with a zero upper half, so a 4-byte and an 8-byte read of the cell give
// the same number.
constexpr uint32_t kCellValue = 0x12345678;

// One row of the table: the bytes to decode and what the record of the last decoded instruction
// must say. Earlier instructions in a row only prepare the tracked registers.
struct DecodeCase {
  const char* name;
  TCodeMode mode;
  // Holds int and not bytes, so that kCell (0x100) can't be mistaken for a code byte.
  std::vector<int> bytes;
  // Whether the decoder may use register values seen in earlier instructions to find the target of
  // an indirect call or jump.
  bool tracking;
  int steps;            // instructions decoded in a row; the last one is checked
  int length;           // of the last one
  bool valid, call, jump;
  int64_t target;       // absolute, or relative to the page when targetRel
  bool targetRel;
  // Where the target value or the cell's address stands in the code. With tracking this can be in
  // an earlier instruction: for B8 imm32 followed by FF D0 it is 1, the immediate of the move, not
  // a place in the call.
  int codePtr, cellPtr; // offsets from the page, -1: zero
};

const TCodeMode x86 = TCodeMode::x86, x64 = TCodeMode::x64;

// Relative targets count from the end of the instruction: 0F 84 with 0x100 is 6 bytes long, so its
// target is 0x106 and its codePtr 2, behind the two opcode bytes. In multi-step rows the length is
// that of the last instruction alone, such as 2 for FF D0. A target of 0 with both pointers at -1
// means that no target is known, which is also what a row expects after a tracked register has
// been overwritten. Rows marked invalid still give a length.
std::vector<DecodeCase> DecodeCases() {
  return {
    // Call-to-next reads the instruction pointer: neither call nor jump.
    {"call to next", x86, {0xE8, 0, 0, 0, 0}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"call rel32", x86, {0xE8, 0x10, 0, 0, 0}, false, 1, 5, true, true, false, 0x15, true, 1, -1},
    {"jmp rel8 back", x86, {0xEB, 0xFE}, false, 1, 2, true, false, true, 0, true, 1, -1},
    {"jcc rel32", x86, {0x0F, 0x84, 0x00, 0x01, 0, 0}, false, 1, 6, true, false, true, 0x106, true, 2, -1},
    {"loop", x86, {0xE2, 0xFE}, false, 1, 2, true, false, true, 0, true, 1, -1},
    // Indirect through an absolute cell.
    {"FF 15 cell", x86, {0xFF, 0x15, kCell}, false, 1, 6, true, true, false, kCellValue, false, -1, 2},
    {"FF 25 cell", x86, {0xFF, 0x25, kCell}, false, 1, 6, true, false, true, kCellValue, false, -1, 2},
    // Register tracking.
    {"B8 + FF D0 tracked", x86, {0xB8, 0x00, 0x10, 0x40, 0x00, 0xFF, 0xD0}, true, 2, 2, true, true, false, 0x401000, false, 1, -1},
    {"B8 + FF D0 untracked", x86, {0xB8, 0x00, 0x10, 0x40, 0x00, 0xFF, 0xD0}, false, 2, 2, true, true, false, 0, false, -1, -1},
    {"B8 cell + FF 10", x86, {0xB8, kCell, 0xFF, 0x10}, true, 2, 2, true, true, false, kCellValue, false, -1, 1},
    {"copy through 8B", x86, {0xB8, 0x00, 0x10, 0x40, 0x00, 0x8B, 0xC8, 0xFF, 0xD1}, true, 3, 2, true, true, false, 0x401000, false, 1, -1},
    {"xor drops", x86, {0xB8, 0x00, 0x10, 0x40, 0x00, 0x31, 0xC0, 0xFF, 0xD0}, true, 3, 2, true, true, false, 0, false, -1, -1},
    {"C7 register form", x86, {0xC7, 0xC0, 0x00, 0x10, 0x40, 0x00, 0xFF, 0xE0}, true, 2, 2, true, false, true, 0x401000, false, 2, -1},
    {"rep drops ECX", x86, {0xB9, 0x00, 0x10, 0x40, 0x00, 0xF3, 0xA4, 0xFF, 0xD1}, true, 3, 2, true, true, false, 0, false, -1, -1},
    // Operand-size and address-size prefixes.
    {"66 C7 mem", x86, {0x66, 0xC7, 0x00, 0x34, 0x12}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"C7 mem", x86, {0xC7, 0x00, 0x78, 0x56, 0x34, 0x12}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"66 81", x86, {0x66, 0x81, 0xC0, 0x34, 0x12}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"81", x86, {0x81, 0xC0, 0x78, 0x56, 0x34, 0x12}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"67 bp+disp8", x86, {0x67, 0x8B, 0x46, 0x08}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"67 absolute", x86, {0x67, 0x8B, 0x06, 0x34, 0x12}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"67 disp16", x86, {0x67, 0x8B, 0x87, 0x34, 0x12}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"absolute", x86, {0x8B, 0x05, 0x78, 0x56, 0x34, 0x12}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"sib", x86, {0x8B, 0x44, 0x24, 0x08}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"sib no base", x86, {0x8B, 0x04, 0x85, 0, 0, 0, 0}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"67 A1", x86, {0x67, 0xA1, 0x34, 0x12}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"A1", x86, {0xA1, 0x78, 0x56, 0x34, 0x12}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"enter", x86, {0xC8, 0x10, 0x00, 0x00}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"far call", x86, {0x9A, 1, 2, 3, 4, 5, 6}, false, 1, 7, true, true, false, 0, false, -1, -1},
    {"F6 test imm8", x86, {0xF6, 0xC0, 0x01}, false, 1, 3, true, false, false, 0, false, -1, -1},
    {"F7 test imm32", x86, {0xF7, 0xC0, 1, 2, 3, 4}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"F7 not", x86, {0xF7, 0xD0}, false, 1, 2, true, false, false, 0, false, -1, -1},
    // 3DNow! suffix.
    {"3DNow valid", x86, {0x0F, 0x0F, 0xC1, 0x0D}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"3DNow bad suffix", x86, {0x0F, 0x0F, 0xC1, 0xFF}, false, 1, 4, false, false, false, 0, false, -1, -1},
    {"3DNow bad suffix 0E", x86, {0x0F, 0x0F, 0xC1, 0x0E}, false, 1, 4, false, false, false, 0, false, -1, -1},
    // Forms that do not exist.
    {"D9 D1", x86, {0xD9, 0xD1}, false, 1, 2, false, false, false, 0, false, -1, -1},
    {"FF /7", x86, {0xFF, 0xFF}, false, 1, 2, false, false, false, 0, false, -1, -1},
    {"far call reg", x86, {0xFF, 0xD8}, false, 1, 2, false, false, false, 0, false, -1, -1},
    {"lea reg", x86, {0x8D, 0xC0}, false, 1, 2, false, false, false, 0, false, -1, -1},
    {"FE /2", x86, {0xFE, 0xD0}, false, 1, 2, false, false, false, 0, false, -1, -1},
    {"mov cr mem", x86, {0x0F, 0x20, 0x00}, false, 1, 3, false, false, false, 0, false, -1, -1},
    {"0F 04", x86, {0x0F, 0x04}, false, 1, 2, false, false, false, 0, false, -1, -1},
    {"ud2", x86, {0x0F, 0x0B}, false, 1, 2, true, false, false, 0, false, -1, -1},
    // Code compilers emit today.
    {"nopl", x86, {0x0F, 0x1F, 0x44, 0x00, 0x00}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"nopw sib disp32", x86, {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0, 0, 0, 0, 0}, false, 1, 10, true, false, false, 0, false, -1, -1},
    {"hint nop 0F 19", x86, {0x0F, 0x19, 0xC0}, false, 1, 3, true, false, false, 0, false, -1, -1},
    {"endbr32", x86, {0xF3, 0x0F, 0x1E, 0xFB}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"pshufb", x86, {0x66, 0x0F, 0x38, 0x00, 0xC1}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"palignr", x86, {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"vzeroupper", x86, {0xC5, 0xF8, 0x77}, false, 1, 3, true, false, false, 0, false, -1, -1},
    {"vbroadcastss abs", x86, {0xC4, 0xE2, 0x79, 0x18, 0x05, 0, 0, 0, 0}, false, 1, 9, true, false, false, 0, false, -1, -1},
    {"les is not VEX", x86, {0xC4, 0x05, 0, 0, 0, 0}, false, 1, 6, true, false, false, 0, false, -1, -1},
    // VEX by map and implied prefix (pp), 32-bit mode.
    {"vex map 2 fma", x86, {0xC4, 0xE2, 0x71, 0xB8, 0xC2}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex map 2 fma disp8", x86, {0xC4, 0xE2, 0x75, 0xB8, 0x40, 0x10}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"vex map 2 fma without 66", x86, {0xC4, 0xE2, 0x70, 0xB8, 0xC2}, false, 1, 5, false, false, false, 0, false, -1, -1},
    {"vex map 2 vpmovsx memory", x86, {0xC4, 0xE2, 0x79, 0x20, 0x00}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex map 2 gather", x86, {0xC4, 0xE2, 0x69, 0x90, 0x04, 0x88}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"vex map 2 gather register form", x86, {0xC4, 0xE2, 0x69, 0x90, 0xC1}, false, 1, 5, false, false, false, 0, false, -1, -1},
    {"vex andn pp none", x86, {0xC4, 0xE2, 0x68, 0xF2, 0xC1}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex andn pp 66", x86, {0xC4, 0xE2, 0x69, 0xF2, 0xC1}, false, 1, 5, false, false, false, 0, false, -1, -1},
    {"vex pext pp F3", x86, {0xC4, 0xE2, 0x6A, 0xF5, 0xC1}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex pdep pp F2", x86, {0xC4, 0xE2, 0x6B, 0xF5, 0xC1}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex bzhi pp 66", x86, {0xC4, 0xE2, 0x69, 0xF5, 0xC1}, false, 1, 5, false, false, false, 0, false, -1, -1},
    {"vex shrx pp F2", x86, {0xC4, 0xE2, 0x73, 0xF7, 0xC2}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex blsr field 1", x86, {0xC4, 0xE2, 0x78, 0xF3, 0xC9}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex F3 group field 4", x86, {0xC4, 0xE2, 0x78, 0xF3, 0xE1}, false, 1, 5, false, false, false, 0, false, -1, -1},
    {"vex map 3 vpermq", x86, {0xC4, 0xE3, 0xFD, 0x00, 0xC1, 0x4E}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"vex map 3 sib imm8", x86, {0xC4, 0xE3, 0x75, 0x02, 0x04, 0x91, 0x03}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"vex map 3 disp8 imm8", x86, {0xC4, 0xE3, 0x75, 0x18, 0x45, 0x10, 0x01}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"vex map 3 rorx pp F2", x86, {0xC4, 0xE3, 0x7B, 0xF0, 0xC1, 0x05}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"vex map 3 rorx pp none", x86, {0xC4, 0xE3, 0x78, 0xF0, 0xC1, 0x05}, false, 1, 6, false, false, false, 0, false, -1, -1},
    {"vex map 3 absolute imm8", x86, {0xC4, 0xE3, 0x79, 0x16, 0x05, 0x78, 0x56, 0x34, 0x12, 0x01}, false, 1, 10, true, false, false, 0, false, -1, -1},
    {"vex map 4 does not exist", x86, {0xC4, 0xE4, 0x79, 0x00, 0xC1}, false, 1, 4, false, false, false, 0, false, -1, -1},
    {"vex map 1 vhaddps pp F2", x86, {0xC5, 0xF3, 0x7C, 0xC2}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"vex map 1 7C pp F3", x86, {0xC5, 0xF2, 0x7C, 0xC2}, false, 1, 4, false, false, false, 0, false, -1, -1},
    {"vex map 1 vpshufd imm8", x86, {0xC5, 0xF9, 0x70, 0xC1, 0x1B}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex map 1 vcmpps imm8", x86, {0xC5, 0xF0, 0xC2, 0xC2, 0x01}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex map 1 mov cr opcode", x86, {0xC5, 0xF9, 0x20, 0x00}, false, 1, 4, false, false, false, 0, false, -1, -1},
    {"vex map 1 vpsrld imm8", x86, {0xC5, 0xF1, 0x72, 0xD0, 0x04}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"vex map 1 72 field 0", x86, {0xC5, 0xF1, 0x72, 0xC0, 0x04}, false, 1, 5, false, false, false, 0, false, -1, -1},
    {"evex 32 vprold field 1", x86, {0x62, 0xF1, 0x75, 0x48, 0x72, 0xC8, 0x04}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"vex map 1 kmovw", x86, {0xC5, 0xF8, 0x93, 0xC1}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"66 before vex", x86, {0x66, 0xC5, 0xF9, 0x70, 0xC1, 0x1B}, false, 1, 6, false, false, false, 0, false, -1, -1},
    // EVEX in 32-bit mode: 62 with a register-form byte after it; disp8*N keeps the
    // one-byte displacement.
    {"evex 32 register", x86, {0x62, 0xF1, 0x74, 0x48, 0x58, 0xC2}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"evex 32 disp8", x86, {0x62, 0xF1, 0x74, 0x48, 0x58, 0x40, 0x01}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"evex 32 map 3 imm8", x86, {0x62, 0xF3, 0x75, 0x48, 0x25, 0xC2, 0xFF}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"evex 32 map 2 sib disp8", x86, {0x62, 0xF2, 0x75, 0x48, 0x7E, 0x44, 0x88, 0x04}, false, 1, 8, true, false, false, 0, false, -1, -1},
    {"evex 32 sib disp32 masked", x86, {0x62, 0xF1, 0x74, 0xC9, 0x58, 0x04, 0x85, 0x78, 0x56, 0x34, 0x12}, false, 1, 11, true, false, false, 0, false, -1, -1},
    {"evex 32 vmovdqu8 pp F2", x86, {0x62, 0xF1, 0x7F, 0x48, 0x7F, 0x44, 0x24, 0x02}, false, 1, 8, true, false, false, 0, false, -1, -1},
    {"evex 32 fixed bit clear", x86, {0x62, 0xF1, 0x70, 0x48, 0x58, 0xC2}, false, 1, 6, false, false, false, 0, false, -1, -1},
    {"evex 32 VEX-only opcode", x86, {0x62, 0xF1, 0x7C, 0x48, 0x77, 0xC0}, false, 1, 6, false, false, false, 0, false, -1, -1},
    {"bound is not EVEX", x86, {0x62, 0x02}, false, 1, 2, true, false, false, 0, false, -1, -1},
    // What VEX instructions write drops the tracked value.
    {"vmovd to eax drops", x86, {0xB8, 0x00, 0x10, 0x40, 0x00, 0xC5, 0xF9, 0x7E, 0xC0, 0xFF, 0xD0}, true, 3, 2, true, true, false, 0, false, -1, -1},
    {"blsr to vvvv drops", x86, {0xB8, 0x00, 0x10, 0x40, 0x00, 0xC4, 0xE2, 0x78, 0xF3, 0xC9, 0xFF, 0xD0}, true, 3, 2, true, true, false, 0, false, -1, -1},
    {"vex keeps other registers", x86, {0xB8, 0x00, 0x10, 0x40, 0x00, 0xC5, 0xF9, 0x7E, 0xC1, 0xFF, 0xD0}, true, 3, 2, true, true, false, 0x401000, false, 1, -1},
    {"pcmpistri drops ECX", x86, {0xB9, 0x00, 0x10, 0x40, 0x00, 0x66, 0x0F, 0x3A, 0x63, 0xC2, 0x00, 0xFF, 0xD1}, true, 3, 2, true, true, false, 0, false, -1, -1},
    // x86-64.
    {"64 REX nop", x64, {0x40, 0x90}, false, 1, 2, true, false, false, 0, false, -1, -1},
    {"64 inc is REX", x64, {0x48, 0xFF, 0xC0}, false, 1, 3, true, false, false, 0, false, -1, -1},
    {"64 push es", x64, {0x06}, false, 1, 1, false, false, false, 0, false, -1, -1},
    {"64 movsxd", x64, {0x48, 0x63, 0xC1}, false, 1, 3, true, false, false, 0, false, -1, -1},
    {"64 movabs", x64, {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, false, 1, 10, true, false, false, 0, false, -1, -1},
    {"64 moffs", x64, {0x48, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, false, 1, 10, true, false, false, 0, false, -1, -1},
    {"64 REX.W C7", x64, {0x48, 0xC7, 0xC0, 1, 2, 3, 4}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"64 66 REX.W 81", x64, {0x66, 0x48, 0x81, 0xC0, 1, 2, 3, 4}, false, 1, 8, true, false, false, 0, false, -1, -1},
    {"64 call rel32", x64, {0xE8, 0x10, 0, 0, 0}, false, 1, 5, true, true, false, 0x15, true, 1, -1},
    {"64 FF 15 rip", x64, {0xFF, 0x15, 0xFA, 0x07, 0, 0}, false, 1, 6, true, true, false, kCellValue, false, -1, 2},
    {"64 FF 25 rip", x64, {0xFF, 0x25, 0xFA, 0x07, 0, 0}, false, 1, 6, true, false, true, kCellValue, false, -1, 2},
    {"64 rip lea", x64, {0x48, 0x8D, 0x05, 0, 0, 0, 0}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"64 movabs + call rax", x64, {0x48, 0xB8, 0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0xFF, 0xD0}, true, 2, 2, true, true, false, 0x123456789A, false, 2, -1},
    {"64 mov r11d + call r11", x64, {0x41, 0xBB, 0x00, 0x10, 0x40, 0x00, 0x41, 0xFF, 0xD3}, true, 2, 3, true, true, false, 0x401000, false, 2, -1},
    {"64 call r12", x64, {0x41, 0xFF, 0xD4}, false, 1, 3, true, true, false, 0, false, -1, -1},
    {"64 endbr64", x64, {0xF3, 0x0F, 0x1E, 0xFA}, false, 1, 4, true, false, false, 0, false, -1, -1},
    {"64 vex movups", x64, {0xC5, 0xF8, 0x10, 0x44, 0x24, 0x08}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"64 evex", x64, {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x44, 0x24, 0x01}, false, 1, 8, true, false, false, 0, false, -1, -1},
    {"64 vex map 3 REX bits", x64, {0xC4, 0x43, 0x05, 0x38, 0x08, 0x01}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"64 evex map 3 rip imm8", x64, {0x62, 0xF3, 0xF5, 0x48, 0x25, 0x15, 0x00, 0x01, 0x00, 0x00, 0x96}, false, 1, 11, true, false, false, 0, false, -1, -1},
    {"64 evex map 2 high registers", x64, {0x62, 0x02, 0xF5, 0x40, 0xB8, 0xF1}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"64 vex gather", x64, {0xC4, 0x02, 0xED, 0x91, 0x54, 0xE9, 0x08}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"64 evex sib", x64, {0x62, 0x01, 0xFE, 0x48, 0x6F, 0x3C, 0xEC}, false, 1, 7, true, false, false, 0, false, -1, -1},
    {"64 evex broadcast from register", x64, {0x62, 0xF2, 0xFD, 0x48, 0x7C, 0xE8}, false, 1, 6, true, false, false, 0, false, -1, -1},
    {"64 vex mulx", x64, {0xC4, 0xE2, 0xEB, 0xF6, 0xC1}, false, 1, 5, true, false, false, 0, false, -1, -1},
    {"64 REX before vex", x64, {0x48, 0xC5, 0xF8, 0x10, 0xC1}, false, 1, 5, false, false, false, 0, false, -1, -1},
    {"64 vpextrq to r10 drops", x64, {0x41, 0xBA, 0x00, 0x10, 0x40, 0x00, 0xC4, 0xC3, 0xF9, 0x16, 0xC2, 0x01, 0x41, 0xFF, 0xD2}, true, 3, 3, true, true, false, 0, false, -1, -1},
    {"64 legacy prefix cancels REX", x64, {0x48, 0x66, 0xB8, 0x34, 0x12}, false, 1, 5, true, false, false, 0, false, -1, -1},
  };
}

// A page below 4 GB, so that 32-bit code can name it.
uint8_t* AllocLowPage() {
  // Steps by 64 KB, the granularity at which Windows places reservations, and takes the first free
  // spot. The range ends below 2 GB, so the address fits the 4-byte fields in the test code.
  for (uintptr_t a = 0x10000000; a < 0x7FFF0000; a += 0x10000) {
    // Two pages, so that a test can take the second one away and have an unreadable address right
    // behind the first.
    void* p = VirtualAlloc(reinterpret_cast<void*>(a), 0x2000, MEM_RESERVE | MEM_COMMIT,
                           PAGE_EXECUTE_READWRITE);
    if (p) return static_cast<uint8_t*>(p);
  }
  // The callers check for null before they use the page.
  return nullptr;
}

// All cases share one low page, allocated once for the suite. No case may count on its content, as
// each test fills it anew.
class DecoderCases : public ::testing::TestWithParam<DecodeCase> {
 protected:
  static void SetUpTestSuite() { page_ = AllocLowPage(); }
  static void TearDownTestSuite() {
    if (page_) VirtualFree(page_, 0, MEM_RELEASE);
  }
  static uint8_t* page_;
};
uint8_t* DecoderCases::page_ = nullptr;

TEST_P(DecoderCases, Decodes) {
  const DecodeCase& c = GetParam();
  // The suite's setup doesn't check the allocation, so each case does before it writes.
  ASSERT_NE(page_, nullptr);
  const uintptr_t base = reinterpret_cast<uintptr_t>(page_);
  // Clears away the bytes of the case before, so that a decoder reading too far can't find
  // leftovers that happen to fit. This must come before the cell is written, because it covers the
  // cell as well.
  std::memset(page_, 0xCC, 0x1000);
  const uint64_t cellValue = kCellValue;
  std::memcpy(page_ + kCellOffset, &cellValue, 8);
  size_t n = 0;
  for (int b : c.bytes) {
    // The marker grows into four bytes, so later offsets in a row count it as four: FF 15 with a
    // cell is 6 bytes long.
    if (b == kCell) {
      const uint32_t cell = static_cast<uint32_t>(base + kCellOffset);
      std::memcpy(page_ + n, &cell, 4);
      n += 4;
    } else {
      page_[n++] = static_cast<uint8_t>(b);
    }
  }
  // Starts with no known registers and is then kept over all steps of the case, so a value loaded
  // in step 1 can still be found in step 3.
  TRegisterTrack regs;
  regs.Clear();
  TInstruction ins{};
  uintptr_t at = base;
  // Each step starts where the one before ended. The record is overwritten each time, so only the
  // last instruction is left to check.
  for (int i = 0; i < c.steps; ++i)
    at = DecodeInstruction(at, ins, nullptr, c.tracking, &regs, c.mode);
  EXPECT_EQ(ins.Length(), static_cast<uint32_t>(c.length));
  EXPECT_EQ(ins.valid != 0, c.valid);
  EXPECT_EQ(ins.isCall != 0, c.call);
  EXPECT_EQ(ins.isJump != 0, c.jump);
  // A relative target moves with the page, and the others are plain numbers. In a 32-bit build the
  // cast cuts a longer target to pointer size, so 0x123456789A is compared as 0x3456789A.
  const uintptr_t want = c.targetRel ? base + static_cast<uintptr_t>(c.target)
                                     : static_cast<uintptr_t>(c.target);
  EXPECT_EQ(ins.target, want);
  // An expected -1 means that the field must be 0, not that it is left unchecked.
  EXPECT_EQ(ins.codePtr, c.codePtr < 0 ? 0 : base + c.codePtr);
  EXPECT_EQ(ins.cellPtr, c.cellPtr < 0 ? 0 : base + c.cellPtr);
  // Only a single call or jump through the cell is checked further. In the tracked rows the cell's
  // address comes from an earlier instruction.
  if (c.cellPtr >= 0 && ins.isCall + ins.isJump && c.steps == 1) {
    EXPECT_EQ(ins.cell, base + kCellOffset);
    // The cell holds a full pointer, so its size follows the decoded mode and not the width of the
    // test program. Only the 64-bit form names the cell relative to the instruction pointer.
    EXPECT_EQ(ins.targetSize, c.mode == x64 ? 8u : 4u);
    EXPECT_EQ(ins.cellRelative != 0, c.mode == x64);
  }
  if (ins.relative) {
    // Opcodes E0 to E3 (the loop forms and jump if ECX is zero) exist only with an 8-bit
    // displacement, so they can't be rewritten with a longer one.
    EXPECT_EQ(ins.widenable != 0, !(ins.opcode >= 0xE0 && ins.opcode <= 0xE3));
    // The displacement is the last part of a relative branch, so its size is what lies between
    // codePtr and the next instruction: 1 for EB, 4 for E8.
    EXPECT_EQ(ins.targetSize, ins.next - ins.codePtr);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecoderCases, ::testing::ValuesIn(DecodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so every other character becomes "_". Two case names must
                           // therefore differ in more than punctuation.
                           std::string s;
                           for (const char* p = i.param.name; *p; ++p)
                             s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return s;
                         });

// The bytes lie in a local array while the address passed is 0x401000. All fields must be worked
// out from that address: the next one is 0x401006, and adding 0x10 gives the target 0x401016.
TEST(Decoder, FieldsOfARelativeBranch) {
  const uint8_t code[] = {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00};
  TInstruction ins;
  const uintptr_t next = DecodeInstructionBytes(code, sizeof code, 0x401000, ins, nullptr,
                                                false, nullptr, x86);
  EXPECT_EQ(next, 0x401006u);
  // A two-byte opcode is given with its escape byte in the upper half.
  EXPECT_EQ(ins.opcode, 0x0F85);
  EXPECT_TRUE(ins.relative);
  EXPECT_TRUE(ins.widenable);
  EXPECT_EQ(ins.target, 0x401016u);
  EXPECT_EQ(ins.codePtr, 0x401002u);
  EXPECT_EQ(ins.targetSize, 4u);
  EXPECT_EQ(ins.address, 0x401000u);
  // 32-bit targets wrap at 4 GB.
  const uint8_t wrap[] = {0xE9, 0x00, 0x00, 0x00, 0x80};
  DecodeInstructionBytes(wrap, sizeof wrap, 0x90000000u, ins, nullptr, false, nullptr, x86);
  // 0x90000005 plus 0x80000000 is 0x110000005, and a 32-bit target keeps only the low 32 bits of
  // it.
  EXPECT_EQ(ins.target, 0x10000005u);
}

TEST(Decoder, RunningOutOfBytesIsAFault) {
  struct Short {
    std::vector<uint8_t> bytes;
    // The opcode as far as it could be read. An escape with nothing behind it gives 0x0F00, and a
    // run of prefixes gives the prefix itself.
    uint16_t opcode;
  } cases[] = {{{0x0F}, 0x0F00}, {{0xE8, 1, 2}, 0xE8}, {{0x8B, 0x84, 0x24}, 0x8B},
               {{0x66, 0x66}, 0x66}, {{0x0F, 0x38}, 0x0F38}};
  for (const Short& s : cases) {
    TInstruction ins;
    DecodeInstructionBytes(s.bytes.data(), s.bytes.size(), 0x1000, ins, nullptr, false,
                           nullptr, x86);
    EXPECT_FALSE(ins.valid);
    EXPECT_EQ(ins.opcode, s.opcode);
    // Even a failed decode must move on by at least one byte, or a loop that follows the next
    // address would stand still.
    EXPECT_GT(ins.next, ins.address);
  }
  // Fifteen bytes is the limit of one instruction.
  std::vector<uint8_t> prefixes(16, 0x66);
  TInstruction ins;
  DecodeInstructionBytes(prefixes.data(), prefixes.size(), 0x1000, ins, nullptr, false,
                         nullptr, x86);
  EXPECT_FALSE(ins.valid);
}

// Random bytes that end where readable memory ends: the decoder reads none of the bytes
// beyond those it was given, and every record it gives has a length of 1 to 15.
TEST(Decoder, NeverReadsPastTheBytesGiven) {
  // Two pages are reserved and only the first is committed, so the byte after the first page
  // faults when read.
  uint8_t* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(VirtualAlloc(p, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
  uint32_t seed = testsupport::TestSeed();
  // A simple generator whose state is the test seed, so a failing run can be repeated with the
  // same seed.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  // Prefixes, escapes and VEX/EVEX lead bytes often, so that long forms come up.
  static const uint8_t kLead[] = {0x66, 0x67, 0xF2, 0xF3, 0x0F, 0x38, 0x3A, 0xC4, 0xC5,
                                  0x62, 0x48, 0x41, 0xFF, 0x8B, 0xE8, 0xF7};
  for (int round = 0; round < 20000; ++round) {
    // One to fifteen bytes, placed so that the last of them is the last readable byte of the page.
    const size_t n = 1 + next() % 15;
    uint8_t* code = p + 0x1000 - n;
    for (size_t i = 0; i < n; ++i)
      code[i] = next() % 3 ? kLead[next() % sizeof kLead] : static_cast<uint8_t>(next() >> 16);
    // Both modes get the same bytes, as many of them mean different things: 0x48 is an instruction
    // of its own in 32-bit code and a prefix in 64-bit code.
    for (TCodeMode mode : {TCodeMode::x86, TCodeMode::x64}) {
      TInstruction ins;
      TRegisterTrack regs;
      regs.Clear();
      const uintptr_t at = 0x401000;
      DecodeInstructionBytes(code, n, at, ins, nullptr, false, &regs, mode);
      ASSERT_GT(ins.next, at);
      ASSERT_LE(ins.next - at, 15u);
      // A valid instruction must lie wholly in the bytes given. An invalid one only has to keep to
      // the length of 1 to 15 checked above.
      if (ins.valid) {
        ASSERT_LE(ins.next - at, n);
      }
      // The length function has the tighter rule: whatever the bytes are, it may not answer with
      // more than it was given.
      const uint32_t len = DecodeLength(code, n, mode);
      ASSERT_LE(len, n);
    }
  }
  VirtualFree(p, 0, MEM_RELEASE);
}

// ---------------------------------------------------------------------------------------
// Guarded reader and memory map

struct Region {
  // Three reserved pages of which at most the first is committed, so offset 0x1000 is always
  // unreadable. With commit false the protection is ignored. A Region must not be copied, since
  // each copy would release the same pages.
  uint8_t* p;
  explicit Region(DWORD commitProtect, bool commit = true) {
    p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x3000, MEM_RESERVE, PAGE_NOACCESS));
    // Committed writable first; the wanted protection is set afterwards.
    if (commit) VirtualAlloc(p, 0x1000, MEM_COMMIT, PAGE_READWRITE);
    if (commit && commitProtect != PAGE_READWRITE) {
      // VirtualProtect fails without a place for the old protection, even if nobody wants to know
      // it.
      DWORD old;
      VirtualProtect(p, 0x1000, commitProtect, &old);
    }
  }
  ~Region() { VirtualFree(p, 0, MEM_RELEASE); }
  uintptr_t at(size_t off) const { return reinterpret_cast<uintptr_t>(p) + off; }
};

TEST(GuardedReader, ReadsOnlyWhatIsThere) {
  // One region for each reason a read can fail: access denied, a guard page and memory that is
  // only reserved. A guard page raises an exception on its first touch although it is otherwise
  // readable.
  Region rw(PAGE_READWRITE), noaccess(PAGE_NOACCESS), guard(PAGE_READWRITE | PAGE_GUARD),
      reserved(0, false);
  std::memset(rw.p, 0x5A, 0x1000);
  uint8_t buf[32];
  // Pairs that differ little show where the limit is: 16 bytes ending exactly at the page end
  // succeed, while 16 bytes starting 8 before it must fail as a whole. A read of 0 bytes succeeds
  // even at an unreadable address.
  struct Read {
    const char* what;
    uintptr_t src;
    size_t n;
    bool ok;
  } reads[] = {
      {"committed", rw.at(0), 16, true},
      {"last bytes of the page", rw.at(0x1000 - 16), 16, true},
      {"across into reserved", rw.at(0x1000 - 8), 16, false},
      {"reserved", reserved.at(0), 4, false},
      {"no access", noaccess.at(0), 4, false},
      {"guard page", guard.at(0), 4, false},
      {"null", 0, 4, false},
      {"kernel range", ~static_cast<uintptr_t>(0) - 64, 4, false},
      {"nothing asked", reserved.at(0), 0, true},
  };
  for (const Read& r : reads) EXPECT_EQ(SafeReadMemory(r.src, buf, r.n), r.ok) << r.what;
  // Checked after all reads, so it also shows that the failing ones have not cleared what an
  // earlier read delivered.
  EXPECT_EQ(buf[0], 0x5A);
}

// A page that another thread takes away and gives back while it is read: each read has the
// page's bytes or fails, and none faults.
TEST(GuardedReader, PageTakenAwayWhileRead) {
  Region rw(PAGE_READWRITE);
  std::memset(rw.p, 0x3C, 0x1000);
  // Volatile, because the other thread polls it in a loop and has to see the change.
  volatile LONG stop = 0;
  struct Flipper {
    uint8_t* page;
    volatile LONG* stop;
    // Static, since CreateThread takes a plain function and hands over one pointer; the page and
    // the stop flag travel in the struct.
    static DWORD WINAPI Run(LPVOID arg) {
      auto* f = static_cast<Flipper*>(arg);
      DWORD old;
      // The count limits the thread's life even if the flag is never set. Even rounds take the
      // page away and odd ones give it back.
      for (int i = 0; !*f->stop && i < 200000; ++i)
        VirtualProtect(f->page, 0x1000, (i & 1) ? PAGE_READWRITE : PAGE_NOACCESS, &old);
      // Leaves the page readable whichever step the loop stopped at; the read after the thread has
      // ended relies on this.
      VirtualProtect(f->page, 0x1000, PAGE_READWRITE, &old);
      return 0;
    }
  } flipper{rw.p, &stop};
  HANDLE t = CreateThread(nullptr, 0, Flipper::Run, &flipper, 0, nullptr);
  ASSERT_NE(t, nullptr);
  int read = 0, failed = 0;
  for (int i = 0; i < 20000; ++i) {
    uint8_t buf[256];
    // Cleared in every round, so bytes from an earlier good read can't pass for the result of this
    // one.
    std::memset(buf, 0, sizeof buf);
    if (SafeReadMemory(rw.at(0x800), buf, sizeof buf)) {
      ++read;
      // The first and the last byte stand for the whole block: a read that reports success must
      // not have stopped halfway.
      ASSERT_EQ(buf[0], 0x3C);
      ASSERT_EQ(buf[sizeof buf - 1], 0x3C);
    } else {
      ++failed;
    }
  }
  InterlockedExchange(&stop, 1);
  // Once the thread has ended nothing changes the protection any more, so the read below has to
  // succeed.
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  CloseHandle(t);
  // How often the reads succeed depends on timing, so neither count has a limit of its own.
  EXPECT_EQ(read + failed, 20000);
  uint8_t b = 0;
  EXPECT_TRUE(SafeReadMemory(rw.at(0), &b, 1));
  EXPECT_EQ(b, 0x3C);
}

TEST(GuardedReader, MemoryMapRuns) {
  Region rw(PAGE_READWRITE), noaccess(PAGE_NOACCESS), reserved(0, false),
      copy(PAGE_EXECUTE_READ);
  TDATryRead map;
  BuildMemoryMap(map);
  ASSERT_FALSE(map.empty());
  for (size_t i = 1; i < map.size(); ++i) {
    // Each run begins where the one before ends, so every address between the first start and the
    // last end belongs to exactly one run.
    EXPECT_EQ(map[i].start, map[i - 1].end) << i;  // contiguous and sorted
    // Neighbours must differ in readability, otherwise they should have been one run. Readable and
    // unreadable runs thus alternate.
    EXPECT_NE(map[i].readable, map[i - 1].readable) << i;  // merged
  }
  // The finished map keeps no spare room.
  EXPECT_EQ(map.size(), map.capacity());
  // A constant, a local variable and a function stand for the module's data, the stack and its
  // code, all of which must be found readable.
  static const int kStatic = 7;
  int local = 3;
  EXPECT_TRUE(IsReadableAddress(map, reinterpret_cast<uintptr_t>(&kStatic)));
  EXPECT_TRUE(IsReadableAddress(map, reinterpret_cast<uintptr_t>(&local)));
  EXPECT_TRUE(IsReadableAddress(map, reinterpret_cast<uintptr_t>(&BuildMemoryMap)));
  EXPECT_TRUE(IsReadableAddress(map, rw.at(0)));
  EXPECT_TRUE(IsReadableAddress(map, copy.at(0)));
  // Only the first page of a region is committed, so the map has to change exactly at this offset.
  EXPECT_FALSE(IsReadableAddress(map, rw.at(0x1000)));
  EXPECT_FALSE(IsReadableAddress(map, noaccess.at(0)));
  EXPECT_FALSE(IsReadableAddress(map, reserved.at(0)));
  EXPECT_FALSE(IsReadableAddress(map, 0));
  // The highest memory the system gives the process (above 2 GB for a 32-bit program that
  // is large-address aware, as this one is) is in the map too.
  void* high = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
  ASSERT_NE(high, nullptr);
  {
    // A second map is needed, because the first was built before this memory was allocated.
    TDATryRead withHigh;
    BuildMemoryMap(withHigh);
    EXPECT_TRUE(IsReadableAddress(withHigh, reinterpret_cast<uintptr_t>(high))) << high;
  }
  VirtualFree(high, 0, MEM_RELEASE);
  // The map gates reads: a page committed after the map was built stays unreadable by it.
  VirtualAlloc(reserved.p, 0x1000, MEM_COMMIT, PAGE_READWRITE);
  uint32_t v;
  // The same address is read without and with the map. The page is readable now, so only the old
  // map can be the reason for the second result.
  EXPECT_TRUE(SafeReadMemory(reserved.at(0), &v, 4));
  EXPECT_FALSE(SafeReadMemory(reserved.at(0), &v, 4, &map));
  EXPECT_TRUE(SafeReadMemory(&local, &v, 4, &map));
  EXPECT_EQ(v, 3u);
  FreeMemoryMap(map);
  EXPECT_TRUE(map.empty());
  // An emptied map calls nothing readable, not even the stack.
  EXPECT_FALSE(IsReadableAddress(map, reinterpret_cast<uintptr_t>(&local)));
}

// Copy-on-write pages (module data not yet written) are readable like any other.
TEST(GuardedReader, CopyOnWritePagesAreReadable) {
  // Memory backed by the page file, seen through two views. The second view shares its pages with
  // the first until it is written to.
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x1000, nullptr);
  ASSERT_NE(h, nullptr);
  void* rw = MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0x1000);
  void* cow = MapViewOfFile(h, FILE_MAP_COPY, 0, 0, 0x1000);
  ASSERT_NE(rw, nullptr);
  ASSERT_NE(cow, nullptr);
  // Written through the shared view only. A write through the other one would give it a private
  // page, and it would no longer be copy-on-write.
  static_cast<uint8_t*>(rw)[0] = 0x77;
  MEMORY_BASIC_INFORMATION mbi;
  VirtualQuery(cow, &mbi, sizeof mbi);
  // Makes sure that the page really has the protection this test is about; otherwise the checks
  // below would show nothing new.
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_WRITECOPY));
  TDATryRead map;
  BuildMemoryMap(map);
  EXPECT_TRUE(IsReadableAddress(map, reinterpret_cast<uintptr_t>(cow)));
  uint8_t b = 0;
  EXPECT_TRUE(SafeReadMemory(cow, &b, 1, &map));
  // The value written through the first view has to arrive through the second, so the read reached
  // the shared page.
  EXPECT_EQ(b, 0x77);
  UnmapViewOfFile(cow);
  UnmapViewOfFile(rw);
  CloseHandle(h);
}

TEST(GuardedReader, DecodingBadMemoryNeverFaults) {
  Region reserved(0, false);
  uint8_t* page = AllocLowPage();
  ASSERT_NE(page, nullptr);
  TInstruction ins;
  // Unreadable code: not valid.
  DecodeInstructionAt(reserved.at(0), ins);
  EXPECT_FALSE(ins.valid);
  // An instruction that runs into an unreadable page: not valid.
  Region rw(PAGE_READWRITE);
  // A relative call needs five bytes, and only two are left before the reserved page. The opcode
  // was read, so it is still reported.
  rw.p[0xFFE] = 0xE8;
  rw.p[0xFFF] = 0x01;
  DecodeInstructionAt(rw.at(0xFFE), ins);
  EXPECT_FALSE(ins.valid);
  EXPECT_EQ(ins.opcode, 0xE8);
  // An unreadable cell leaves the target 0.
  const uint32_t cell = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page) + 0x1000);
  // Takes away the second of the two pages, where the cell's address points. The code itself stays
  // readable in the first.
  VirtualFree(page + 0x1000, 0x1000, MEM_DECOMMIT);
  page[0] = 0xFF;
  page[1] = 0x15;
  std::memcpy(page + 2, &cell, 4);
  // The mode is given because these bytes name an absolute cell only in 32-bit code; in 64-bit
  // code the same field is relative to the next instruction.
  DecodeInstructionAt(reinterpret_cast<uintptr_t>(page), ins, TCodeMode::x86);
  // The instruction is complete, so it stays valid and a call, and the cell's address is known.
  // Only the value that could not be read is missing.
  EXPECT_TRUE(ins.valid);
  EXPECT_TRUE(ins.isCall);
  EXPECT_EQ(ins.target, 0u);
  EXPECT_EQ(ins.cell, cell);
  VirtualFree(page, 0, MEM_RELEASE);
}

TEST(GuardedReader, CodeReaderStopsAtUnreadableMemory) {
  Region rw(PAGE_READWRITE);
  // Filled with one-byte NOPs, so the number of instructions equals the number of bytes, and a
  // skipped or repeated byte shows up in the count.
  std::memset(rw.p, 0x90, 0x1000);
  TCodeReader reader;
  TInstruction ins;
  uintptr_t at = rw.at(0);
  int count = 0;
  while (at < rw.at(0x1000)) {
    at = reader.Decode(at, ins);
    ASSERT_TRUE(ins.valid);
    ++count;
  }
  EXPECT_EQ(count, 0x1000);
  // The address is now the first one of the reserved page, so nothing can be decoded there.
  reader.Decode(at, ins);
  EXPECT_FALSE(ins.valid);
  // Changed code is seen again after the window moves away and back.
  rw.p[0] = 0xC3;
  reader.Decode(rw.at(0), ins);
  EXPECT_EQ(ins.opcode, 0xC3);
}

// A long run of code is read in growing windows up to where readable memory ends; values
// across a page end are read whole, or not at all when the second page is not readable.
TEST(GuardedReader, CodeReaderWindowsEndWhereMemoryEnds) {
  const size_t kPages = 40;  // more than the largest window
  // One page more than is committed, so readable memory ends at a known place and no other
  // allocation can follow directly.
  uint8_t* p = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, (kPages + 1) * 0x1000, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(VirtualAlloc(p, kPages * 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
  std::memset(p, 0x90, kPages * 0x1000);
  const uintptr_t base = reinterpret_cast<uintptr_t>(p);
  TCodeReader reader(nullptr, TCodeMode::x64);
  TInstruction ins;
  uintptr_t at = base;
  size_t count = 0;
  // One NOP per byte again, so the count proves that nothing is lost or read twice where one
  // window passes into the next.
  for (; at < base + kPages * 0x1000; ++count) {
    at = reader.Decode(at, ins);
    ASSERT_TRUE(ins.valid) << count;
  }
  EXPECT_EQ(count, kPages * 0x1000);
  reader.Decode(at, ins);
  EXPECT_FALSE(ins.valid);
  // An instruction cut by the end of readable memory is not valid, whatever the window.
  p[kPages * 0x1000 - 2] = 0xE8;
  // A new reader, so that its first window starts at the cut instruction and holds nothing from
  // the long run.
  TCodeReader fresh(nullptr, TCodeMode::x64);
  fresh.Decode(base + kPages * 0x1000 - 2, ins);
  EXPECT_FALSE(ins.valid);
  // Data reads across a page end.
  const uint64_t across = 0x1122334455667788ull;
  // Four of the eight bytes lie on each side of the page end at 0x2000.
  std::memcpy(p + 0x1FFC, &across, 8);
  uint64_t v = 0;
  EXPECT_TRUE(reader.ReadData(base + 0x1FFC, &v, 8));
  EXPECT_EQ(v, across);
  // Half of these eight bytes are readable, and still the read must fail as a whole. Four bytes
  // lower the value ends exactly with the memory and is read.
  EXPECT_FALSE(reader.ReadData(base + kPages * 0x1000 - 4, &v, 8));
  EXPECT_TRUE(reader.ReadData(base + kPages * 0x1000 - 8, &v, 8));
  EXPECT_FALSE(reader.ReadData(base + kPages * 0x1000, &v, 1));
  VirtualFree(p, 0, MEM_RELEASE);
}

TEST(GuardedReader, OldWindowsObfuscatorIsZeroHere) {
  EXPECT_EQ(Win9xIdObfuscator(), 0u);
  EXPECT_FALSE(Win9xIdObfuscatorFirstForm());
}

// ---------------------------------------------------------------------------------------
// Whole-binary check against objdump and nm. The listings are written by
// tests/host/disasm_binary_check.sh, which runs these cases with ZEL_DISASM_LISTINGS set.

struct ListedInsn {
  uintptr_t address;
  uint32_t length;
  // This letter also tells what the value below means: the branch target for T, the address of the
  // cell for C.
  char kind;  // T direct target, C indirect cell, B objdump could not decode, - other
  uintptr_t value;
};
struct ListedFunc {
  // The code ends at codeEnd, and the bytes from there to symbolEnd are padding. A walk may
  // therefore end anywhere from one to the other.
  uintptr_t start, codeEnd, symbolEnd;
  std::string name;
};
struct Listing {
  // Pointer width of the listed module in bits, 32 or 64. It decides the mode of the decoder and
  // whether the module can be loaded into this process.
  int width = 0;
  bool foreign = false;  // code this project did not build
  std::string dll;
  std::vector<ListedInsn> insns;
  std::vector<ListedFunc> funcs;
};

bool ReadListing(const std::string& path, Listing& l) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    char tag;
    s >> tag;
    if (tag == 'M') {
      std::string origin;
      s >> l.width >> origin;
      l.foreign = origin == "foreign";
    } else if (tag == 'D') {
      // The path is the whole rest of the line and may contain spaces, so only the blanks before
      // it are skipped.
      s >> std::ws;
      std::getline(s, l.dll);
    } else if (tag == 'I') {
      ListedInsn i;
      // Addresses are hexadecimal without a prefix, so they are read as text and converted, while
      // the length between them is read as a decimal number.
      std::string a, v;
      s >> a >> i.length >> i.kind >> v;
      i.address = std::stoull(a, nullptr, 16);
      i.value = std::stoull(v, nullptr, 16);
      l.insns.push_back(i);
    } else if (tag == 'F') {
      ListedFunc f;
      std::string a, b, c;
      s >> a >> b >> c >> f.name;
      f.start = std::stoull(a, nullptr, 16);
      f.codeEnd = std::stoull(b, nullptr, 16);
      f.symbolEnd = std::stoull(c, nullptr, 16);
      l.funcs.push_back(f);
    }
  }
  return true;
}

// Splits the variable at ";" and drops empty parts, so "a;;b" gives two paths. An empty result
// makes the checks skip themselves.
std::vector<std::string> ListingPaths() {
  std::vector<std::string> out;
  std::string all = testsupport::Env("ZEL_DISASM_LISTINGS");
  size_t p = 0;
  while (p < all.size()) {
    size_t q = all.find(';', p);
    // The last path has no separator after it; taking the end of the text instead also ends the
    // loop, as the next start lies beyond it.
    if (q == std::string::npos) q = all.size();
    if (q > p) out.push_back(all.substr(p, q - p));
    p = q + 1;
  }
  return out;
}

std::string Hex(uintptr_t v) {
  char b[32];
  // The format macro matches the size of a pointer in both builds.
  snprintf(b, sizeof b, "%" PRIxPTR, v);
  return b;
}

class BinaryCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = ListingPaths();
    // A skip in SetUp keeps the test body from running, so a normal run without listings reports
    // these tests as skipped.
    if (paths_.empty()) GTEST_SKIP() << "run by tests/host/disasm_binary_check.sh";
  }
  // Each listing with its module mapped at its preferred base; the module of this
  // process's own width is loaded and running instead, its code decoded where it runs.
  void ForEachListing(const std::function<void(const Listing&, TCodeMode)>& check) {
    for (const std::string& path : paths_) {
      Listing l;
      // An unreadable listing ends the whole loop, while a module that can't be loaded or mapped
      // is reported and the next listing is still checked.
      ASSERT_TRUE(ReadListing(path, l)) << path;
      // Foreign code is read as data: its own dependencies are not on this program's path.
      if (l.width == int(sizeof(void*) * 8) && !l.foreign) {
        HMODULE live = LoadLibraryA(l.dll.c_str());
        if (!live) {
          ADD_FAILURE() << l.dll << ": not loaded, error " << GetLastError();
          continue;
        }
        TImageInfo img = ReadImageInfo(reinterpret_cast<uintptr_t>(live));
        const uintptr_t base = reinterpret_cast<uintptr_t>(live);
        // The listed addresses are absolute and hold only if the module sits where the listing
        // assumes. The first instruction must lie inside the loaded image; if the system has moved
        // the module, every comparison would be wrong.
        if (!img.ok || l.insns.empty() || l.insns.front().address < base ||
            l.insns.front().address - base >= img.sizeOfImage)
          ADD_FAILURE() << l.dll << ": not loaded at its preferred base";
        else
          check(l, kNativeCodeMode);
        // Released only after the check has returned, because the check reads the code directly
        // from the loaded module.
        FreeLibrary(live);
        continue;
      }
      // Lives for one round of the loop, so the module stays mapped during its check and is gone
      // before the next one is mapped.
      MappedImage image;
      std::string why;
      if (!image.Map(l.dll, &why)) {
        ADD_FAILURE() << l.dll << ": " << why;
        continue;
      }
      check(l, l.width == 32 ? TCodeMode::x86 : TCodeMode::x64);
    }
  }
  std::vector<std::string> paths_;
};

TEST_F(BinaryCheck, LengthsAndTargetsAgreeWithObjdump) {
  ForEachListing([](const Listing& l, TCodeMode mode) {
    TCodeReader reader(nullptr, mode);
    size_t checked = 0, targets = 0, cells = 0, bad = 0, mismatches = 0;
    // Counts the mismatches by opcode and sort of problem, to keep a repeated error from flooding
    // the output.
    std::map<std::string, int> kinds;
    for (const ListedInsn& li : l.insns) {
      // objdump has no length to compare for these, so they are only counted.
      if (li.kind == 'B') {
        ++bad;
        continue;
      }
      TInstruction ins;
      reader.Decode(li.address, ins);
      ++checked;
      uint32_t length = ins.Length();
      if (ins.opcode == 0x9B && li.length > 1) {
        // objdump shows WAIT and the floating-point instruction after it as one
        // (fstcw = fwait + fnstcw); the decoder keeps WAIT an instruction of its own.
        TInstruction after;
        reader.Decode(ins.next, after);
        length += after.Length();
      }
      // Stays empty when the two agree. Validity is tested first, then the length, and the target
      // or cell only when the length is right, so each instruction gives one problem at most.
      std::string problem;
      if (!ins.valid) problem = "invalid";
      else if (length != li.length) problem = "length " + std::to_string(length);
      else if (li.kind == 'T') {
        ++targets;
        const bool toNext = li.value == ins.next;  // call-to-next: no target by design
        // A target counts only if the instruction is a call or jump with a relative displacement;
        // the right number from another form is still a mismatch.
        if (!toNext && (!(ins.isCall || ins.isJump) || !ins.relative || ins.target != li.value))
          problem = "target " + Hex(ins.target);
      } else if (li.kind == 'C') {
        ++cells;
        if (!(ins.isCall || ins.isJump) || ins.cell != li.value || !ins.cellPtr)
          problem = "cell " + Hex(ins.cell);
      }
      if (!problem.empty()) {
        ++mismatches;
        char op[8];
        snprintf(op, sizeof op, "%04x", ins.opcode);
        // The key is the opcode and the first word of the problem, so "length 5" and "length 7" of
        // opcode 00e8 count as one kind. Three of each are shown, while the total below still
        // counts all.
        if (++kinds[std::string(op) + " " + problem.substr(0, problem.find(' '))] <= 3)
          ADD_FAILURE() << l.width << "-bit " << Hex(li.address) << " opcode " << op
                        << ": " << problem << ", objdump length " << li.length;
      }
    }
    printf("%d-bit %s: %zu instructions decoded, %zu direct targets, %zu cells, %zu left "
           "undecoded by objdump, %zu mismatches\n",
           l.width, l.dll.c_str(), checked, targets, cells, bad, mismatches);
    // An empty or cut listing would have no mismatches either. The minimum makes sure that enough
    // code was really compared.
    EXPECT_GT(checked, 10000u);
    EXPECT_EQ(mismatches, 0u);
  });
}

// Walker extents against the symbols: a function agrees when its walk starts at the
// symbol and ends where the symbol's code ends (alignment padding after it not counted).
TEST_F(BinaryCheck, WalkerExtentsAgreeWithSymbols) {
  ForEachListing([](const Listing& l, TCodeMode mode) {
    // From the sort of disagreement to a description of each function that shows it.
    std::map<std::string, std::vector<std::string>> kinds;
    size_t agree = 0, vectorCode = 0;
    std::vector<std::string> vectorInvalid;
    for (const ListedFunc& fn : l.funcs) {
      if (fn.codeEnd <= fn.start) continue;  // no code (a label inside data)
      TFunctionInfo info;
      WalkFunctionCode(fn.start, info, nullptr, TRuntimeRoutines(), mode);
      // The foreign library's variants for AVX, AVX2, FMA and AVX-512 processors.
      if (l.foreign && fn.name.find("avx") != std::string::npos) {
        ++vectorCode;
        // Collected apart from the overall rate, because the vector functions may not have a
        // single invalid walk.
        if (!info.valid) vectorInvalid.push_back(fn.name + " error at " + Hex(info.errorAddress));
      }
      // The end is taken from the lowest address the walk reached and not from the symbol, as a
      // walk may also go to code before its start.
      const uintptr_t end = info.lowest + info.length;
      // For a symbol at 0x1000 with code up to 0x1050 and padding up to 0x1060, a walk from 0x1000
      // that ends between 0x1050 and 0x1060 agrees. One that starts lower or ends higher goes
      // beyond the symbol, and the rest falls short. An invalid walk is sorted out first, since
      // its extent says little.
      std::string kind;
      if (!info.valid) kind = "invalid code";
      // The walk may also cover the one-byte NOP that follows a call that never
      // returns, which the listing counts as padding.
      else if (info.lowest == fn.start && end >= fn.codeEnd && end <= fn.symbolEnd) kind = "";
      else if (info.lowest < fn.start || end > fn.symbolEnd) kind = "beyond the symbol";
      else kind = "short of the symbol's end";
      if (kind.empty()) {
        ++agree;
        continue;
      }
      kinds[kind].push_back(fn.name + "@" + Hex(fn.start) + " walk " + Hex(info.lowest) + "-" +
                            Hex(end) + " code end " + Hex(fn.codeEnd) +
                            (info.valid ? "" : " error at " + Hex(info.errorAddress)));
    }
    // Functions without code were passed over above and are in neither number.
    size_t total = agree;
    for (auto& k : kinds) total += k.second.size();
    printf("%d-bit walker: %zu of %zu functions agree (%.1f%%)\n", l.width, agree, total,
           total ? 100.0 * agree / total : 0.0);
    for (auto& k : kinds) {
      printf("  %zu %s, e.g.\n", k.second.size(), k.first.c_str());
      // At most eight examples of each sort are printed; the line before them gives the full
      // count.
      for (size_t i = 0; i < k.second.size() && i < 8; ++i)
        printf("    %s\n", k.second[i].c_str());
    }
    // At least 95 of 100 must agree. Multiplying both sides keeps this in whole numbers: 190 of
    // 200 passes and 189 does not.
    EXPECT_GE(agree * 100, total * 95) << l.width << "-bit";
    if (l.foreign) {
      printf("  %zu vector-code functions (avx in the name), %zu walked to invalid code\n",
             vectorCode, vectorInvalid.size());
      // Without any such function the check below would pass with nothing tested.
      EXPECT_GT(vectorCode, 0u);
      // The message is put together only when the check fails, so front() is never called on an
      // empty list.
      EXPECT_TRUE(vectorInvalid.empty()) << vectorInvalid.front();
    }
  });
}

}  // namespace
