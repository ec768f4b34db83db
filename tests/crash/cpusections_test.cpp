// The "cpu registers" and "stack dump" section texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "zelCpuSections.h"

using namespace zel;

namespace {

// Compares the register and stack dump texts character by character with expected ones. The
// register tests fill a zeroed context by hand; the stack tests place known bytes just before the
// end of readable memory and point the stack pointer at them. StackPage supplies that memory, and
// its At wraps an address in a context for either build. The expected addresses are as wide as a
// pointer, 16 digits or 8, except for 32-bit contexts, which have 8 in either build.
constexpr int kDigits = sizeof(void*) * 2;

std::string Hex(uintptr_t v) {
  char b[24];
  snprintf(b, sizeof b, "%0*llx", kDigits, static_cast<unsigned long long>(v));
  return b;
}

// A 32-bit context (the product's own, or a 32-bit thread's seen from the 64-bit build)
// gives eight digits per register.
template <class Context>
void ExpectEightDigitRegisters(Context& c) {
  // Small values show the zero padding, 0xABCDEF the lower-case digits, and 0xffffffff that a high
  // bit does not widen the number.
  c.Eax = 0x1;
  c.Ebx = 0xABCDEF;
  c.Ecx = 0x89abcdef;
  c.Edx = 0x4;
  c.Esi = 0x5;
  c.Edi = 0x6;
  c.Eip = 0x0040a1b2;
  c.Esp = 0x8;
  c.Ebp = 0xffffffff;
  EXPECT_EQ(CpuRegistersText(c),
            "eax = 00000001\r\n"
            "ebx = 00abcdef\r\n"
            "ecx = 89abcdef\r\n"
            "edx = 00000004\r\n"
            "esi = 00000005\r\n"
            "edi = 00000006\r\n"
            "eip = 0040a1b2\r\n"
            "esp = 00000008\r\n"
            "ebp = ffffffff");
}

TEST(CpuRegisters, OneLinePerRegisterInOrder) {
  CONTEXT c;
  // The registers left unset below, r9 to r14, must then print as zeros.
  memset(&c, 0, sizeof c);
#if defined(_WIN64)
  c.Rax = 0x1;
  c.Rbx = 0xABCDEF;
  c.Rcx = 0x123456789abcdef0ull;
  c.Rdx = 0x4;
  c.Rsi = 0x5;
  c.Rdi = 0x6;
  c.Rip = 0x7ff612345678ull;
  c.Rsp = 0x8;
  c.Rbp = 0x9;
  c.R8 = 0x10;
  c.R15 = 0xffffffffffffffffull;
  EXPECT_EQ(CpuRegistersText(c),
            "rax = 0000000000000001\r\n"
            "rbx = 0000000000abcdef\r\n"
            "rcx = 123456789abcdef0\r\n"
            "rdx = 0000000000000004\r\n"
            "rsi = 0000000000000005\r\n"
            "rdi = 0000000000000006\r\n"
            "rip = 00007ff612345678\r\n"
            "rsp = 0000000000000008\r\n"
            "rbp = 0000000000000009\r\n"
            "r8  = 0000000000000010\r\n"
            "r9  = 0000000000000000\r\n"
            "r10 = 0000000000000000\r\n"
            "r11 = 0000000000000000\r\n"
            "r12 = 0000000000000000\r\n"
            "r13 = 0000000000000000\r\n"
            "r14 = 0000000000000000\r\n"
            "r15 = ffffffffffffffff");
#else
  ExpectEightDigitRegisters(c);
#endif
}

#if defined(_WIN64)
// The 32-bit product's texts, made by the same routines from the context of a 32-bit thread.
TEST(CpuRegisters, ThirtyTwoBitContextAtEightDigits) {
  WOW64_CONTEXT c;
  memset(&c, 0, sizeof c);
  ExpectEightDigitRegisters(c);
}

TEST(StackDump, ThirtyTwoBitStackEndingMidLine) {
  // A page below 4 GB; the stack pointer 20 bytes before its end: one full line, then 4 bytes.
  uint8_t* page = nullptr;
  // Esp holds only 32 bits, so the page must lie low. Addresses 16 MB apart are tried until one is
  // free.
  for (uintptr_t a = 0x30000000; a < 0x7f000000 && !page; a += 0x01000000)
    page = static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(a), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(page, nullptr);
  // The first bytes sit on the edges of the printable range: 0x20 and 0x7f must show as dots, 0x21
  // and 0x7e as themselves.
  const uint8_t bytes[20] = {0x00, 0x20, 0x21, 0x7e, 0x7f, 0x80, 0xff, 0x41,
                             0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                             0x7a, 0x20, 0x5a, 0x09};
  memcpy(page + 4076, bytes, sizeof bytes);
  WOW64_CONTEXT c;
  memset(&c, 0, sizeof c);
  c.Esp = DWORD(reinterpret_cast<uintptr_t>(page) + 4076);
  char first[16], second[16];
  snprintf(first, sizeof first, "%08lx", c.Esp);
  snprintf(second, sizeof second, "%08lx", c.Esp + 16);
  // Each missing byte is replaced by three blanks and the dash by two, so the text column of the
  // short line stays under that of the full one. No line break follows the last line.
  EXPECT_EQ(StackDumpText(c),
            std::string(first) + "  00 20 21 7e 7f 80 ff 41 - 10 32 54 76 98 ba dc fe  ..!~...A.2Tv....\r\n" +
                second + "  7a 20 5a 09 " + std::string(4 * 3, ' ') + "  " + std::string(8 * 3, ' ') + " z.Z.");
  VirtualFree(page, 0, MEM_RELEASE);
}
#endif

// One committed page; the region ends at its end.
class StackPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two pages are reserved but only the first is committed, so no other allocation can sit right
    // behind it and make the bytes after End() readable.
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base_, nullptr);
    ASSERT_NE(VirtualAlloc(base_, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // Each byte is the low byte of its offset, so a test can compute what it expects: offset 4072
    // (0xFE8) holds 0xE8.
    for (int i = 0; i < 4096; ++i) base_[i] = uint8_t(i);
  }
  void TearDown() override { VirtualFree(base_, 0, MEM_RELEASE); }
  uintptr_t End() const { return reinterpret_cast<uintptr_t>(base_) + 4096; }
  static CONTEXT At(uintptr_t sp) {
    CONTEXT c;
    memset(&c, 0, sizeof c);
#if defined(_WIN64)
    c.Rsp = sp;
#else
    c.Esp = sp;
#endif
    return c;
  }
  uint8_t* base_ = nullptr;
};

TEST_F(StackPage, StackEndingEightBytesAfterTheStackPointer) {
  // Eight bytes fill exactly the left half of a line. The right half is blank, and so is the place
  // of the dash.
  const uintptr_t sp = End() - 8;
  memcpy(base_ + 4088, "A B~\x7f\x21\x00z", 8);
  EXPECT_EQ(StackDumpText(At(sp)),
            Hex(sp) + "  41 20 42 7e 7f 21 00 7a " + "  " + std::string(8 * 3, ' ') + " A.B~.!.z");
}

TEST_F(StackPage, FullLinesThenALineEndingMidway) {
  // The 24 bytes make one full line of 16 and a second line of 8.
  const uintptr_t sp = End() - 24;
  const std::string text = StackDumpText(At(sp));
  std::string first = Hex(sp) + "  ";
  for (int i = 0; i < 16; ++i) {
    char b[8];
    if (i == 8) first += "- ";
    snprintf(b, sizeof b, "%02x ", (4072 + i) & 0xFF);
    first += b;
  }
  first += " ";
  for (int i = 0; i < 16; ++i) {
    const int v = (4072 + i) & 0xFF;
    // A space counts as unprintable here, as the range starts at 33. The bytes of this line run
    // from 0xE8 to 0xF7, so all of them become dots.
    first += v >= 33 && v <= 126 ? char(v) : '.';
  }
  const size_t cr = text.find("\r\n");
  ASSERT_NE(cr, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, cr), first);
  const std::string second = text.substr(cr + 2);
  EXPECT_EQ(second.substr(0, size_t(kDigits)), Hex(sp + 16));
  // Address, two blanks, 16 cells of three characters, two for the dash, one blank and 8 text
  // characters: 77 in a 64-bit build. Blank cells count in full.
  EXPECT_EQ(second.size(), size_t(kDigits) + 2 + 16 * 3 + 2 + 1 + 8) << second;
  EXPECT_EQ(text.find("\r\n", cr + 2), std::string::npos);
}

TEST_F(StackPage, TwentyLinesAtMost) {
  const std::string text = StackDumpText(At(reinterpret_cast<uintptr_t>(base_)));
  // Line breaks stand only between lines, so there is one line more than there are breaks. The
  // 4096 bytes would fill 256 lines without the limit.
  size_t lines = 1;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 20u);
}

TEST_F(StackPage, UnreadableBytesEndTheDumpWithoutFault) {
  // A given end past the committed page: the dump stops at the first unreadable byte.
  const uintptr_t sp = End() - 20;
  const std::string text = StackDumpTextAt(sp, End() + 64);
  const size_t cr = text.find("\r\n");
  ASSERT_NE(cr, std::string::npos);
  // The 20 readable bytes leave 4 for the second line, so its text column has 4 characters
  // although the given end promised more.
  EXPECT_EQ(text.size() - cr - 2, size_t(kDigits) + 2 + 16 * 3 + 2 + 1 + 4) << text;
  // A stack pointer into nothing gives no text at all.
  EXPECT_EQ(StackDumpText(At(0x10)), "");
  // End() is the first byte of the uncommitted page, so not even one byte can be read.
  EXPECT_EQ(StackDumpText(At(End())), "");
}

}  // namespace
