// Decoder benchmark: instructions decoded per second over the code sections of the win32
// module (32-bit mode) and the win64 module (64-bit mode), each mapped at its preferred
// base. Rows: our decoder's lengths from bytes in hand (the same job as Zydis's length
// decoding), our decoder's whole records (targets read from cells) through the guarded
// reader's windows, and Zydis decoding the same bytes (minimal mode, and the full
// instruction without operands).
//   disasm_bench [win32 module] [win64 module]
#include <windows.h>

#include "benchClock.h"

#include <cstdio>
#include <functional>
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

using bench::Now;

// Runs one linear sweep over all code per call until 0.5 s have passed; instructions/s.
double Rate(const std::function<size_t()>& sweep, size_t* perSweep) {
  size_t total = 0;
  int sweeps = 0;
  const double start = Now();
  double elapsed = 0;
  do {
    total += sweep();
    ++sweeps;
    elapsed = Now() - start;
  } while (elapsed < 0.5);
  *perSweep = total / sweeps;
  return total / elapsed;
}

std::string Folder() {
  char buf[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string p(buf, n);
  return p.substr(0, p.find_last_of('\\') + 1);
}

void Bench(const char* label, const std::string& path, TCodeMode mode) {
  MappedImage image;
  std::string why;
  if (!image.Map(path, &why)) {
    printf("%s: %s: %s\n", label, path.c_str(), why.c_str());
    return;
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
  printf("%s (%s): %zu bytes of code\n", label, path.c_str(), bytes);

  size_t n = 0;
  const double ours = Rate([&] {
    size_t count = 0;
    for (const Code& c : code) {
      const uint8_t* p = c.bytes.data();
      const size_t size = c.bytes.size();
      for (size_t pos = 0; pos < size; ++count) {
        const uint32_t len = DecodeLength(p + pos, size - pos, mode);
        pos += len ? len : 1;
      }
    }
    return count;
  }, &n);
  printf("  %-38s %12.0f instructions/s (%zu per sweep)\n", "zelDisAsm, lengths", ours, n);

  const double guarded = Rate([&] {
    size_t count = 0;
    TInstruction ins;
    TCodeReader reader(nullptr, mode);
    for (const Code& c : code) {
      const uintptr_t end = c.address + c.bytes.size();
      for (uintptr_t at = c.address; at < end; ++count) {
        reader.Decode(at, ins);
        at += ins.valid ? ins.Length() : 1;
      }
    }
    return count;
  }, &n);
  printf("  %-38s %12.0f instructions/s\n", "zelDisAsm, whole records, guarded", guarded);

#ifdef ZEL_HAVE_ZYDIS
  ZydisDecoder decoder;
  if (mode == TCodeMode::x64)
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
  else
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  auto zydisSweep = [&] {
    size_t count = 0;
    ZydisDecodedInstruction insn;
    for (const Code& c : code) {
      const uint8_t* p = c.bytes.data();
      const size_t size = c.bytes.size();
      for (size_t pos = 0; pos < size; ++count) {
        if (ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, p + pos, size - pos, &insn)))
          pos += insn.length;
        else
          pos += 1;
      }
    }
    return count;
  };
  const double full = Rate(zydisSweep, &n);
  ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
  const double minimal = Rate(zydisSweep, &n);
  printf("  %-38s %12.0f instructions/s\n", "Zydis, minimal mode", minimal);
  printf("  %-38s %12.0f instructions/s\n", "Zydis, instruction without operands", full);
  printf("  ratio lengths / Zydis minimal: %.2f; whole records / Zydis minimal: %.2f\n",
         ours / minimal, guarded / minimal);
  // Agreement on lengths where both decode.
  size_t same = 0, both = 0;
  ZydisDecodedInstruction insn;
  for (const Code& c : code) {
    const uint8_t* p = c.bytes.data();
    const size_t size = c.bytes.size();
    for (size_t pos = 0; pos < size;) {
      const uint32_t len = DecodeLength(p + pos, size - pos, mode);
      const bool z = ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, p + pos, size - pos, &insn));
      if (len && z) {
        ++both;
        same += len == insn.length;
      }
      pos += len ? len : 1;
    }
  }
  printf("  lengths agree at %zu of %zu instructions both decode\n", same, both);
#else
  // Without Zydis: a loop that only walks prefixes and opcode bytes, as a floor.
  const double floor = Rate([&] {
    size_t count = 0;
    for (const Code& c : code) {
      const uint8_t* p = c.bytes.data();
      size_t pos = 0;
      while (pos < c.bytes.size()) {
        while (pos < c.bytes.size() && (p[pos] == 0x66 || p[pos] == 0x67 || p[pos] == 0xF2 ||
                                         p[pos] == 0xF3 || p[pos] == 0x2E || p[pos] == 0x3E))
          ++pos;
        pos += 1 + (p[pos < c.bytes.size() ? pos : 0] & 1);
        ++count;
      }
    }
    return count;
  }, &n);
  printf("  %-38s %12.0f steps/s (Zydis not built: run scripts/deps/zydis.sh)\n",
         "plain byte loop", floor);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = Folder();
  const std::string m32 = argc > 1 ? argv[1] : dir + "..\\..\\win32\\bin\\vtxmod.dll";
  const std::string m64 = argc > 2 ? argv[2] : dir + "vtxmod.dll";
  Bench("win32 module, 32-bit mode", m32, TCodeMode::x86);
  Bench("win64 module, 64-bit mode", m64, TCodeMode::x64);
  return 0;
}
