// Instruction decoder against Zydis on the same code: the code sections of the win32
// module (32-bit mode) and the win64 module (64-bit mode), and of a run-time DLL of the
// mingw-w64 compilers in each width (foreign code; the Fortran one has AVX, AVX2, FMA and
// AVX-512), each mapped at its preferred base. One round is one linear sweep over all the
// code of a module; rounds alternate between the sides after a warm-up.
// Comparisons:
//   whole records: our decoder's path for the function walker (a code reader over the
//     mapped memory, register tracking on, targets read from pointer cells) against
//     Zydis' full decode (instruction and all operands, ZydisDecoderDecodeFull) with the
//     absolute target of every relative branch computed;
//   whole records against Zydis' instruction without operands;
//   lengths: our length decoding from bytes in hand against Zydis' minimal mode.
//   disasm_bench [module ...]   (default: the builds of vtxmod and one run-time DLL of
//   the mingw-w64 compilers for each width the process can map)
#include <windows.h>

#include "benchClock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codeImage.h"
#include "zelDisAsm.h"
#ifdef ZEL_HAVE_ZYDIS
#include <Zydis/Zydis.h>
#endif

using namespace zel;

namespace {

struct Code {
  uintptr_t address;
  std::vector<uint8_t> bytes;
};

std::string Folder() {
  char buf[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string p(buf, n);
  return p.substr(0, p.find_last_of('\\') + 1);
}

// PE32 or PE32+, from the optional header's magic.
bool Is64(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char h[0x400] = {};
  const size_t n = fread(h, 1, sizeof h, f);
  fclose(f);
  uint32_t nt = 0;
  std::memcpy(&nt, h + 0x3C, 4);
  if (nt + 26 > n) return false;
  return h[nt + 24] == 0x0B && h[nt + 25] == 0x02;
}

// Benches one module; false (said why) when it cannot be mapped at its preferred base.
bool Bench(const std::string& path) {
  const TCodeMode mode = Is64(path) ? TCodeMode::x64 : TCodeMode::x86;
  const char* width = mode == TCodeMode::x64 ? "64-bit" : "32-bit";
  MappedImage image;
  std::string why;
  if (!image.Map(path, &why)) {
    printf("%s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  std::vector<Code> code;
  size_t bytes = 0;
  for (const MappedImage::Section& s : image.codeSections()) {
    Code c{s.start, std::vector<uint8_t>(s.size)};
    if (SafeReadMemory(s.start, c.bytes.data(), s.size)) {
      bytes += s.size;
      code.push_back(std::move(c));
    }
  }
  printf("\n%s, %s mode: %zu bytes of code\n", path.c_str(), width, bytes);

  size_t oursCount = 0, oursTargets = 0;
  auto wholeRecords = [&] {
    size_t count = 0, targets = 0;
    TInstruction ins;
    TRegisterTrack regs;
    regs.Clear();
    TCodeReader reader(nullptr, mode);
    for (const Code& c : code) {
      const uintptr_t end = c.address + c.bytes.size();
      for (uintptr_t at = c.address; at < end; ++count) {
        reader.Decode(at, ins, true, &regs);
        targets += ins.target != 0;
        at += ins.valid ? ins.Length() : 1;
      }
    }
    oursCount = count;
    oursTargets = targets;
  };
  size_t oursLengths = 0;
  auto lengths = [&] {
    size_t count = 0;
    for (const Code& c : code) {
      const uint8_t* p = c.bytes.data();
      const size_t size = c.bytes.size();
      for (size_t pos = 0; pos < size; ++count) {
        const uint32_t len = DecodeLength(p + pos, size - pos, mode);
        pos += len ? len : 1;
      }
    }
    oursLengths = count;
  };

#ifdef ZEL_HAVE_ZYDIS
  ZydisDecoder decoder, minimal;
  const ZydisMachineMode machine =
      mode == TCodeMode::x64 ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32;
  const ZydisStackWidth stack =
      mode == TCodeMode::x64 ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32;
  ZydisDecoderInit(&decoder, machine, stack);
  ZydisDecoderInit(&minimal, machine, stack);
  ZydisDecoderEnableMode(&minimal, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);

  size_t fullCount = 0, fullTargets = 0;
  auto zydisFull = [&] {
    size_t count = 0, targets = 0;
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    for (const Code& c : code) {
      const uint8_t* p = c.bytes.data();
      const size_t size = c.bytes.size();
      for (size_t pos = 0; pos < size; ++count) {
        if (ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, p + pos, size - pos, &insn, ops))) {
          if ((insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE) && insn.operand_count_visible > 0 &&
              ops[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
            ZyanU64 t = 0;
            if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&insn, &ops[0], c.address + pos, &t)))
              targets += t != 0;
          }
          pos += insn.length;
        } else {
          pos += 1;
        }
      }
    }
    fullCount = count;
    fullTargets = targets;
  };
  // A sweep that decodes instructions without operands with the given decoder.
  auto sweepWithout = [&](const ZydisDecoder& with) {
    size_t count = 0;
    ZydisDecodedInstruction insn;
    for (const Code& c : code) {
      const uint8_t* p = c.bytes.data();
      const size_t size = c.bytes.size();
      for (size_t pos = 0; pos < size; ++count) {
        if (ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&with, nullptr, p + pos, size - pos, &insn)))
          pos += insn.length;
        else
          pos += 1;
      }
    }
    return count;
  };
  size_t plainCount = 0;
  auto zydisNoOperands = [&] { plainCount = sweepWithout(decoder); };
  size_t minimalCount = 0;
  auto zydisMinimal = [&] { minimalCount = sweepWithout(minimal); };

  const bench::Comparison full = bench::Compare(wholeRecords, zydisFull);
  bench::Print("whole records / full", "ours", "Zydis", full);
  printf("  steps per sweep: ours %zu (%zu with a target), Zydis %zu (%zu relative targets)\n",
         oursCount, oursTargets, fullCount, fullTargets);
  const bench::Comparison noOps = bench::Compare(wholeRecords, zydisNoOperands);
  bench::Print("whole records / no operands", "ours", "Zydis", noOps);
  const bench::Comparison len = bench::Compare(lengths, zydisMinimal);
  bench::Print("lengths / minimal", "ours", "Zydis", len);
  printf("  steps per sweep: ours %zu, Zydis without operands %zu, Zydis minimal %zu\n",
         oursLengths, plainCount, minimalCount);

  // Agreement on lengths where both decode.
  size_t same = 0, both = 0;
  ZydisDecodedInstruction insn;
  for (const Code& c : code) {
    const uint8_t* p = c.bytes.data();
    const size_t size = c.bytes.size();
    for (size_t pos = 0; pos < size;) {
      const uint32_t l = DecodeLength(p + pos, size - pos, mode);
      const bool z = ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, p + pos, size - pos, &insn));
      if (l && z) {
        ++both;
        same += l == insn.length;
      }
      pos += l ? l : 1;
    }
  }
  printf("  lengths agree at %zu of %zu instructions both decode\n", same, both);
#else
  (void)wholeRecords;
  (void)lengths;
  printf("  Zydis not built (scripts/deps/bench/zydis.sh): no peer, no comparison\n");
#endif
  return true;
}

// The tool chain's run-time DLLs of one width, the Fortran one first (its code has AVX,
// AVX2, FMA and AVX-512).
std::vector<std::string> RunTimeDlls(const char* triplet) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA fd;
  const std::string base = std::string("Z:\\usr\\lib\\gcc\\") + triplet + "\\";
  HANDLE h = FindFirstFileA((base + "*posix*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  const std::string dir = base + fd.cFileName + "\\";
  FindClose(h);
  for (const char* name : {"libgfortran-5.dll", "libstdc++-6.dll", "libquadmath-0.dll", "libgomp-1.dll"})
    if (GetFileAttributesA((dir + name).c_str()) != INVALID_FILE_ATTRIBUTES) out.push_back(dir + name);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  printf("what differs: ours copies the code through the guarded reader (the process-memory\n"
         "  read service, in windows of 4 to 64 KB), keeps register tracking, reads pointer\n"
         "  cells through the reader, and gives no operands or mnemonics; Zydis reads the\n"
         "  bytes in hand and decodes mnemonic, attributes and, in its full decode, every\n"
         "  operand\n"
         "ratio: our time over Zydis' time for the same sweep (below 1: ours is faster)\n");
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) Bench(argv[i]);
    return 0;
  }
  // Our module of each width this process can map (a 32-bit process has no room for the
  // 64-bit module's base above 4 GB), then one foreign DLL of each such width: the first
  // that maps at its preferred base, since this process may already hold memory there.
  const std::string dir = Folder();
  const bool wide = sizeof(void*) == 8;
  if (wide) Bench(dir + "..\\..\\win32\\bin\\vtxmod.dll");
  Bench(dir + "vtxmod.dll");
  std::vector<const char*> triplets = {"i686-w64-mingw32"};
  if (wide) triplets.push_back("x86_64-w64-mingw32");
  for (const char* triplet : triplets) {
    bool done = false;
    for (const std::string& dll : RunTimeDlls(triplet))
      if ((done = Bench(dll))) break;
    if (!done) printf("\n%s: no run-time DLL maps at its preferred base\n", triplet);
  }
  return 0;
}
