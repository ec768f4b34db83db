// Instruction decoder of the crash reporter.
//
// The decoder produces no mnemonic text: for each instruction it gives the length, the
// ModRM byte, whether it is a call or jump and where that goes, including targets read from
// pointer cells and from registers loaded a few instructions earlier. It decodes 32-bit
// code (the product's own width) and x86-64 code (the 64-bit build's width); the mode is
// chosen per call so that the 64-bit build can decode i686 code too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelMemRead.h"

namespace zel {

// ---------------------------------------------------------------------------------------
// Decoder

enum class TCodeMode : uint8_t { x86 = 0, x64 = 1 };
#if defined(_WIN64)
constexpr TCodeMode kNativeCodeMode = TCodeMode::x64;
#else
constexpr TCodeMode kNativeCodeMode = TCodeMode::x86;
#endif
// Eight in 32-bit code; both builds keep sixteen so that either can decode x86-64 code.
constexpr int kTrackedRegisters = 16;

// Width of the immediate a tracked register was loaded with.
enum : uint8_t { kImm32 = 0, kImm32Signed = 1, kImm64 = 2 };

// Register tracking: for each general register, the code address of the immediate last
// loaded into it (0 when none). Register numbers are the encoding's: 0 EAX, 1 ECX, 2 EDX,
// 3 EBX, 4 ESP, 5 EBP, 6 ESI, 7 EDI, 8-15 R8-R15.
struct TRegisterTrack {
  uintptr_t value[kTrackedRegisters];
  uint8_t width[kTrackedRegisters];
  void Clear();
  void Drop(int reg) { value[reg] = 0; width[reg] = kImm32; }
  bool operator==(const TRegisterTrack& o) const;
  bool operator!=(const TRegisterTrack& o) const { return !(*this == o); }
};

struct TInstruction {
  uint8_t valid;
  uint16_t opcode;      // the opcode byte, or 0F00 + the second byte
  uint8_t modRM;        // 0 when there is none
  uint8_t isCall;
  uint8_t isJump;
  uint8_t relative;     // the target is a displacement inside the instruction
  uintptr_t target;
  uintptr_t codePtr;    // where the value that gives the target lies in the code
  uintptr_t cellPtr;    // where the address (or RIP displacement) of the target's cell lies
  uint32_t targetSize;  // size of the displacement, or of the cell / immediate
  uint8_t widenable;    // a form with a 32-bit displacement exists
  uintptr_t address;
  uintptr_t next;
  // Beyond the product's record: the cell itself, and whether the cell operand is
  // RIP-relative (its displacement counts from the next instruction).
  uintptr_t cell;
  uint8_t cellRelative;
  uint32_t Length() const { return static_cast<uint32_t>(next - address); }
};

// Decodes the instruction at address; returns the next address. The instruction's bytes,
// pointer cells and tracked immediates are read through the guarded reader.
uintptr_t DecodeInstruction(uintptr_t address, TInstruction& ins, const TDATryRead* map,
                            bool tracking, TRegisterTrack* regs,
                            TCodeMode mode = kNativeCodeMode);
uintptr_t DecodeInstructionAt(uintptr_t address, TInstruction& ins,
                              TCodeMode mode = kNativeCodeMode);
uintptr_t DecodeInstructionAt(uintptr_t address, TInstruction& ins, const TDATryRead* map,
                              TCodeMode mode = kNativeCodeMode);

// Decodes from bytes the caller already holds (avail of them, the first at address).
// Running out of bytes counts as a read fault: the record is not valid.
uintptr_t DecodeInstructionBytes(const uint8_t* code, size_t avail, uintptr_t address,
                                 TInstruction& ins, const TDATryRead* map, bool tracking,
                                 TRegisterTrack* regs, TCodeMode mode = kNativeCodeMode);

// Length of the instruction at code (0 when it is not valid), without resolving any
// target that needs a memory read: the decoder's work minus the pointer cells.
uint32_t DecodeLength(const uint8_t* code, size_t avail, TCodeMode mode = kNativeCodeMode);

// Windows of memory copied through the guarded reader, one for code and a few for the
// cells and immediates that targets are read from, for decoding many instructions in a
// row without one read per instruction. The code window doubles (up to 64 KB) while the
// decoding runs straight on past its end, so that a long sweep costs few reads and a
// short walk reads little. A reader is a snapshot: memory written after a window was
// taken is seen only when the window moves; keep one per walk or sweep.
class TCodeReader {
 public:
  explicit TCodeReader(const TDATryRead* map = nullptr, TCodeMode mode = kNativeCodeMode)
      : map_(map), mode_(mode) {}
  uintptr_t Decode(uintptr_t address, TInstruction& ins, bool tracking = false,
                   TRegisterTrack* regs = nullptr);
  // Guarded read served from the data window where it can be.
  bool ReadData(uintptr_t address, void* dest, size_t count);
  TCodeMode mode() const { return mode_; }
  const TDATryRead* map() const { return map_; }

 private:
  static constexpr size_t kPage = 0x1000;
  static constexpr size_t kMaxWindow = 0x10000;
  static constexpr int kDataWindows = 4;
  struct Window {
    uintptr_t base = 0;
    size_t size = 0;
    bool cut = false;          // ends where readable memory ends
    std::vector<uint8_t> buf;  // on the heap: readers also run on short stacks
    bool Holds(uintptr_t a, size_t n) const { return a >= base && a - base + n <= size; }
  };
  // Fills the window with up to want bytes from address: as many as are readable there.
  bool Fill(Window& w, uintptr_t address, size_t want);
  const TDATryRead* map_;
  TCodeMode mode_;
  Window code_;
  size_t codeWant_ = kPage;
  Window data_[kDataWindows];  // cells lie in a few pages (import table, globals)
  int nextData_ = 0;
};

}  // namespace zel
