// ZEL_TEST_NEEDS_MAP: the build writes a linker map text beside this program, so that
// its own functions are named in stack lines.
//
// Stack tracer: the after-call test, the quick tracer, the text step with its columns and
// fingerprints, single trace lines, cancel and the calling thread's stack text.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "zelStackTrace.h"
#include "zelThreadSections.h"
#include "zelZip.h"

using namespace zel;

namespace {

// Checks the stack tracer from its smallest decisions up to whole traces. Code bytes and slot
// arrays made by hand drive the after-call test and the quick tracer, and hand-filled items drive
// the text step, so that addresses, column widths and fingerprints can be worked out exactly. The
// last tests trace the calling thread itself and look for procedure names in the text. Items and
// quick lists run from the oldest call to the newest, while texts and result lists start with the
// newest. Functions whose frames must show up are kept out of line and do some work after their
// inner call.
uint32_t UpdateCrc32ForTest(uint32_t crc, const std::string& s) { return UpdateCrc32(crc, s.data(), s.size()); }

std::string Hex(uintptr_t v) {
  char b[24];
  // The width comes from kAddrDigits and is filled with zeros: with a width of 8, 0x401000 becomes
  // 00401000. The 24 bytes hold the 16 digits of a 64-bit value and the closing zero.
  snprintf(b, sizeof b, "%0*llx", kAddrDigits, static_cast<unsigned long long>(v));
  return b;
}

// A page of code bytes: each case puts its bytes right before a fixed address.
class CodeBytes {
 public:
  CodeBytes() { page_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)); }
  ~CodeBytes() { VirtualFree(page_, 0, MEM_RELEASE); }
  // Puts the last byte right below the middle of the page and returns the middle, the place where
  // a return address would point. Five bytes of an E8 call thus lie at offsets 2043 to 2047, with
  // 0x90 around them. Each call refills the page, so an address from an earlier call then stands
  // behind the new bytes.
  uintptr_t After(const std::vector<uint8_t>& bytes) {
    memset(page_, 0x90, 4096);
    uint8_t* end = page_ + 2048;
    memcpy(end - bytes.size(), bytes.data(), bytes.size());
    return reinterpret_cast<uintptr_t>(end);
  }

 private:
  uint8_t* page_;
};

struct AfterCallCase {
  const char* what;
  std::vector<uint8_t> bytes;
  // Expected answer for each decoding mode. They differ only for opcode 9A, which is not a valid
  // instruction in 64-bit code.
  bool x86, x64;
};

TEST(StackTraceCandidates, AfterCallForms) {
  const AfterCallCase cases[] = {
      {"E8 relative call", {0xE8, 1, 2, 3, 4}, true, true},
      {"FF D0 call eax", {0xFF, 0xD0}, true, true},
      {"FF E0 jmp eax", {0xFF, 0xE0}, false, false},
      {"41 FF D0 call r8", {0x41, 0xFF, 0xD0}, true, true},
      {"FF 55 08 call [ebp+8]", {0xFF, 0x55, 0x08}, true, true},
      {"FF 54 24 08 call [esp+8]", {0xFF, 0x54, 0x24, 0x08}, true, true},
      {"FF 15 cell call", {0xFF, 0x15, 1, 2, 3, 4}, true, true},
      {"FF 94 24 disp32 call", {0xFF, 0x94, 0x24, 1, 2, 3, 4}, true, true},
      {"FF 1D far call through a cell", {0xFF, 0x1D, 1, 2, 3, 4}, true, true},
      {"9A direct far call", {0x9A, 1, 2, 3, 4, 5, 6}, true, false},
      {"FF 25 cell jump", {0xFF, 0x25, 1, 2, 3, 4}, false, false},
      {"plain bytes", {0x55, 0x89, 0xE5}, false, false},
  };
  CodeBytes code;
  for (const AfterCallCase& c : cases) {
    const uintptr_t a = code.After(c.bytes);
    EXPECT_EQ(IsAfterCall(a, TCodeMode::x86), c.x86) << c.what;
    EXPECT_EQ(IsAfterCall(a, TCodeMode::x64), c.x64) << c.what;
  }
  // The longest forms in the table take seven bytes, so for these values the bytes in front would
  // reach down to address 0 or wrap below it.
  for (uintptr_t small = 0; small <= 7; ++small) EXPECT_FALSE(IsAfterCall(small)) << small;
  // The lowest 64 KB of a process are not mapped on Windows, so the test of the bytes must answer
  // false here instead of faulting.
  EXPECT_FALSE(IsAfterCall(0x10)) << "unreadable bytes";
}

TEST(StackTraceCandidates, QuickTracerTakesOnlyValuesAfterACall) {
  CodeBytes code;
  const uintptr_t ret = code.After({0xE8, 1, 2, 3, 4});
  // Only the two copies of ret stand behind a call. Both are listed, as equal values are not
  // merged at this stage, and they start at index 1: two hits give a list of three entries.
  std::vector<uintptr_t> stack = {5, 7, ret, 0x10, 6, ret, 0};
  const uintptr_t bottom = reinterpret_cast<uintptr_t>(stack.data());
  const uintptr_t top = bottom + stack.size() * sizeof(uintptr_t);
  TDAPreStackItem list;
  EXPECT_EQ(TraceStackQuick(0, top, bottom, list, false, 0), 2);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].addr, ret);
  EXPECT_EQ(list[2].addr, ret);
  // The stop value ends the scan (from the top down).
  EXPECT_EQ(TraceStackQuick(0, top, bottom, list, true, 6), 1);
}

// A creator of a thread: the quick trace taken inside its call, with the return into the
// creator as the call's return. The return is handed out only after the trace: a copy in the
// test's frame, older than the call, would be the oldest slot that holds it.
__attribute__((noinline)) int CreationCall(TPreStackItem* list, int capacity, uintptr_t* creatorReturn) {
  const uintptr_t ret = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  const int n = TraceCreatorQuick(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), ret, list, capacity);
  // The barrier keeps the store below from being moved ahead of the trace.
  __asm__ volatile("" ::: "memory");
  *creatorReturn = ret;
  return n;
}

// Plays the routine that creates a thread. Its own return address leads into the test and lies
// beyond its frame, so the trace has to list it as an older call.
__attribute__((noinline)) int Creator(TPreStackItem* list, int capacity, uintptr_t* creatorReturn,
                                      uintptr_t* callerReturn) {
  *callerReturn = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  const int n = CreationCall(list, capacity, creatorReturn);
  // Without work after the call, CreationCall could be reached by a jump, and its return address
  // would then lead into the test instead of into this function.
  __asm__ volatile("" ::: "memory");
  return n;
}

TEST(StackTraceCandidates, CreatorTraceEndsAtTheCreatorsCallAndKeepsTheNewest) {
  // Entry 0 holds no return address but still counts towards the capacity, so 257 entries have
  // room for 256 calls.
  std::vector<TPreStackItem> list(257);
  uintptr_t creatorReturn = 0, callerReturn = 0;
  const int n = Creator(list.data(), int(list.size()), &creatorReturn, &callerReturn);
  ASSERT_GE(n, 2);
  // The list runs from the oldest call at 1 to the newest at n, so the creator's call must be the
  // last entry.
  EXPECT_EQ(list[size_t(n)].addr, creatorReturn) << "the newest entry: the creator's call";
  bool callerListed = false;
  for (int i = 1; i <= n; ++i) {
    EXPECT_TRUE(IsAfterCall(list[size_t(i)].addr)) << i;
    if (i < n) {
      EXPECT_NE(list[size_t(i)].addr, creatorReturn) << "nothing of the creation itself";
    }
    callerListed = callerListed || list[size_t(i)].addr == callerReturn;
  }
  EXPECT_TRUE(callerListed) << "the creator's caller, this test";
  // Without room for all, the newest are kept: the creator's outermost callers go.
  std::vector<TPreStackItem> few(static_cast<size_t>(n));
  // A capacity of n leaves n - 1 places after entry 0, one too few for the same chain. The entry
  // lost is the oldest, so entry 1 now holds a different address.
  const int m = Creator(few.data(), n, &creatorReturn, &callerReturn);
  EXPECT_GE(m, 1);
  EXPECT_LT(m, n);
  EXPECT_NE(few[1].addr, list[1].addr);
  // A capacity of 1 is used up by entry 0.
  EXPECT_EQ(TraceCreatorQuick(0, creatorReturn, few.data(), 1), 0) << "no room";
}

TEST(StackTraceCandidates, LinkScoresSaturateBelowTheFlagBits) {
  const int64_t end = int64_t(7) << 60;  // a chain that reaches its end through routines
  int64_t score = end;
  // A link of strength s adds 1 << s, and the score has the 60 bits below the flags. 512 links of
  // strength 51 make 2^60, one more than fits, so long before 5000 the sum has to stop at 2^60 -
  // 1.
  for (int i = 0; i < 5000; ++i) score = AddLinkScore(score, 51);  // 5000 strongest links
  EXPECT_GT(score, 0) << "never into the sign bit";
  EXPECT_EQ(score & (int64_t(7) << 60), end) << "flags kept";
  EXPECT_EQ(score & ~(int64_t(7) << 60), (int64_t(1) << 60) - 1);
  EXPECT_EQ(AddLinkScore(int64_t(1) << 60, 14), (int64_t(1) << 60) + (1 << 14));
}

// Declared by hand because only its address is needed; nothing here calls it.
extern "C" void __cxa_throw(void*, void*, void (*)(void*));

TEST(StackTraceCandidates, CppRuntimeRoutinesThatNeverReturn) {
  // Found by name in this program's debug information, at their run-time addresses.
  const TRuntimeRoutines rt = TraceRuntimeRoutines(reinterpret_cast<uintptr_t>(&FormatStackItem));
  ASSERT_TRUE(rt.noReturn);
  auto listed = [&](const void* fn) {
    // The binary search works only because noReturn is sorted by address.
    return std::binary_search(rt.noReturn->begin(), rt.noReturn->end(), reinterpret_cast<uintptr_t>(fn));
  };
  EXPECT_TRUE(listed(reinterpret_cast<const void*>(&__cxa_throw)));
  EXPECT_TRUE(listed(reinterpret_cast<const void*>(&std::terminate)));
  EXPECT_FALSE(listed(reinterpret_cast<const void*>(&FormatStackItem)));
  EXPECT_NE(rt.halt0, 0u);
  EXPECT_EQ(rt.exceptionEntry | rt.exceptionTable | rt.exceptionNoted | rt.handleFinally, 0u)
      << "the original tool chain's routines do not exist here";
  // A module without debug information: the process-wide exits only.
  const TRuntimeRoutines k = TraceRuntimeRoutines(reinterpret_cast<uintptr_t>(GetModuleHandleA("kernel32.dll")) + 0x1000);
  ASSERT_TRUE(k.noReturn);
  EXPECT_LT(k.noReturn->size(), rt.noReturn->size());
}

// The meaning of line and rel depends on the request. With relative lines, line is the source line
// and rel its distance from the procedure's first line; without them, line is 0 and rel carries
// the plain source line. The anchored and removed marks keep their defaults until a test sets
// them.
TTextItem Item(uintptr_t addr, uintptr_t start, const char* module, const char* unit, int line, int rel,
               const char* proc) {
  TTextItem t;
  t.addr = addr;
  t.procStart = start;
  t.moduleName = module;
  t.unitName = unit;
  t.line = line;
  t.relLine = rel;
  t.procName = proc;
  return t;
}

TEST(StackTraceText, ColumnsNewestFirst) {
  // Item 0 is the oldest; the text starts with the newest.
  std::vector<TTextItem> items = {
      Item(0x401000, 0x400ff0, "host.exe", "Main", 12, 2, "Start"),
      Item(0x40a1b2, 0x40a000, "vtxmod.dll", "zelTrace", 105, 17, "zel.TraceProcess"),
      Item(0x7b001234, 0x7b001000, "kernel32.dll", "", 0, 0, "Sleep"),
  };
  TTextRequest r;
  r.relAddrs = true;
  r.relLines = true;
  TStackTrace result;
  r.result = &result;
  const std::string text = StackTraceText(items, r);
  const std::string expected =
      Hex(0x7b001234) + " +234 kernel32.dll" + std::string(18, ' ') + "Sleep\r\n" +
      Hex(0x40a1b2) + " +1b2 vtxmod.dll   zelTrace 105 +17 zel.TraceProcess\r\n" +
      Hex(0x401000) + " +010 host.exe     Main      12  +2 Start";
  EXPECT_EQ(text, expected);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[1].Addr, 0x40a1b2u);
  EXPECT_EQ(result[1].RelAddr, 0x1b2u);
  EXPECT_EQ(result[1].Line, 105);
  EXPECT_EQ(result[1].RelLine, 17);
  EXPECT_EQ(result[1].ProcName, "zel.TraceProcess");
}

TEST(StackTraceText, WithoutRelativeLinesThePlainLineStandsInTheSecondColumn) {
  std::vector<TTextItem> items = {Item(0x40a1b2, 0x40a000, "vtxmod.dll", "zelTrace", 0, 105, "zel.TraceProcess")};
  TTextRequest r;
  // The first line column is empty in the whole text and has width zero, but its separator stays:
  // hence two blanks before 105.
  EXPECT_EQ(StackTraceText(items, r), Hex(0x40a1b2) + " vtxmod.dll zelTrace  105 zel.TraceProcess");
}

TEST(StackTraceText, HiddenUnnamedRepeatedAndRemovedItems) {
  std::vector<TTextItem> items = {
      Item(0x401000, 0x401000, "host.exe", "Main", 0, 0, "NoLine"),   // no line: hidden
      Item(0x402000, 0x402000, "host.exe", "Main", 0, 7, "Seven"),
      Item(0x402000, 0x402000, "host.exe", "Main", 0, 7, "Seven"),    // same address: once
      Item(0x403000, 0, "host.exe", "", 0, 0, ""),                    // anchored: always
      Item(0x404000, 0x404000, "host.exe", "Main", 0, 9, "Gone"),     // removed
  };
  items[3].anchored = true;
  items[4].removed = true;
  TTextRequest r;
  r.hideUnnamed = true;
  TStackTrace result;
  r.result = &result;
  const std::string text = StackTraceText(items, r);
  ASSERT_EQ(result.size(), 2u) << text;
  EXPECT_EQ(result[0].Addr, 0x403000u);
  EXPECT_EQ(result[1].Addr, 0x402000u);
  r.hideUnnamed = false;
  StackTraceText(items, r);
  // With hiding off only NoLine comes back. The repeated address still counts once and the removed
  // item stays out.
  EXPECT_EQ(result.size(), 3u);
}

// The hide-unnamed flag leaves out items without a line number only. A call on the first
// line of its procedure has relative line 0 and still a line: shown, and it counts for the
// has-line-numbers flag of the fingerprints, with relative lines or without.
struct LineNumberCase {
  const char* what;
  std::vector<TTextItem> items;
  bool hideUnnamed, relLines;
  // The whole expected text, empty when every item is hidden.
  std::string text;
  bool hasLineNumbers;
};

TEST(StackTraceText, HideUnnamedKeepsEveryItemWithALineNumber) {
  const LineNumberCase cases[] = {
      {"first line of its procedure, relative lines",
       {Item(0x405004, 0x405000, "host.exe", "Main", 57, 0, "F")}, true, true,
       Hex(0x405004) + " host.exe Main 57 +0 F", true},
      {"first line of its procedure, relative lines, nothing hidden",
       {Item(0x405004, 0x405000, "host.exe", "Main", 57, 0, "F")}, false, true,
       Hex(0x405004) + " host.exe Main 57 +0 F", true},
      {"the same call without relative lines",
       {Item(0x405004, 0x405000, "host.exe", "Main", 0, 57, "F")}, true, false,
       Hex(0x405004) + " host.exe Main  57 F", true},
      {"second line of its procedure",
       {Item(0x405004, 0x405000, "host.exe", "Main", 58, 1, "F")}, true, true,
       Hex(0x405004) + " host.exe Main 58 +1 F", true},
      {"no line number: hidden", {Item(0x405004, 0x405000, "host.exe", "Main", 0, 0, "F")}, true, true, "", false},
      {"no line number, nothing hidden",
       {Item(0x405004, 0x405000, "host.exe", "Main", 0, 0, "F")}, false, true,
       Hex(0x405004) + " host.exe Main   F", false},
      {"an older call on the first line of its procedure sets the flag",
       {Item(0x405004, 0x405000, "host.exe", "Main", 57, 0, "F"), Item(0x406010, 0x406000, "host.exe", "Main", 0, 0, "G")},
       false, true,
       Hex(0x406010) + " host.exe Main " + std::string(6, ' ') + "G\r\n" + Hex(0x405004) + " host.exe Main 57 +0 F",
       true},
      {"with the flag on only the call with a line stays",
       {Item(0x405004, 0x405000, "host.exe", "Main", 57, 0, "F"), Item(0x406010, 0x406000, "host.exe", "Main", 0, 0, "G")},
       true, true, Hex(0x405004) + " host.exe Main 57 +0 F", true},
  };
  for (const LineNumberCase& c : cases) {
    TTextRequest r;
    r.hideUnnamed = c.hideUnnamed;
    r.relLines = c.relLines;
    TStackTrace result;
    uint32_t first = 0, chain = 0;
    // Starts as the opposite of the expected value, so a flag that is never written fails the
    // case.
    bool lines = !c.hasLineNumbers;
    r.result = &result;
    r.crcFirst = &first;
    r.crcChain = &chain;
    r.hasLineNumbers = &lines;
    EXPECT_EQ(StackTraceText(c.items, r), c.text) << c.what;
    // An empty text has no shown item to judge by, so the flag is left unchecked there.
    if (!c.text.empty()) {
      EXPECT_EQ(lines, c.hasLineNumbers) << c.what;
    }
    // Line breaks stand between lines and not after the last one, so a text that is not empty has
    // one line more than it has breaks.
    EXPECT_EQ(result.size(), size_t(std::count(c.text.begin(), c.text.end(), '\n') + !c.text.empty())) << c.what;
  }
}

TEST(StackTraceText, FingerprintsAndProcedurePointers) {
  std::vector<TTextItem> items = {
      Item(0x401010, 0x401000, "Host.EXE", "Main", 0, 3, "Start"),
      Item(0x402020, 0x402000, "vtxmod.dll", "", 0, 0, "Inner"),
  };
  TTextRequest r;
  uint32_t first = 0, chain = 0;
  bool lines = false;
  uintptr_t start = 0, addr = 0;
  r.crcFirst = &first;
  r.crcChain = &chain;
  r.hasLineNumbers = &lines;
  r.procStart = &start;
  r.procAddr = &addr;
  StackTraceText(items, r);
  // Newest line: relative address 0x20 as the register, then "vtxmod.dll" and "inner".
  uint32_t v = UpdateCrc32ForTest(0x20, "vtxmod.dll");
  // Names go in as lower case. The newest item has no unit name, so nothing stands between module
  // and procedure.
  v = UpdateCrc32ForTest(v, "inner");
  EXPECT_EQ(first, v);
  // The older item starts from its own offset, 0x401010 - 0x401000 = 0x10, and has a unit name
  // that goes in between module and procedure.
  uint32_t w = UpdateCrc32ForTest(0x10, "host.exe");
  w = UpdateCrc32ForTest(w, "main");
  w = UpdateCrc32ForTest(w, "start");
  // The chain value goes on from the newest line's value as the register and takes in the older
  // line's value as its four bytes in memory order. The order of the calls therefore matters.
  EXPECT_EQ(chain, UpdateCrc32ForTest(v, std::string(reinterpret_cast<const char*>(&w), 4)));
  EXPECT_TRUE(lines);
  // No shown item has a line: the first with a procedure start sets the pointers.
  EXPECT_EQ(start, 0x402000u);
  EXPECT_EQ(addr, 0x402020u);
}

TEST(StackTraceLine, UnknownAddressAndKnownFunction) {
  EXPECT_EQ(FormatStackItem(0x10, false, false), Hex(0x10) + " ???");
  EXPECT_EQ(FormatStackItem(0x10, true, true), Hex(0x10) + " +0 ???");
  const uintptr_t fn = reinterpret_cast<uintptr_t>(&FormatStackItem) ;
  const std::string line = FormatStackItem(fn + 4, true, true);
  // The prefix is the address digits plus the four characters of " +4 ".
  EXPECT_EQ(line.substr(0, size_t(kAddrDigits) + 4), Hex(fn + 4) + " +4 ") << line;
  // The module column shows the file name of this test program, so a renamed program needs a new
  // name here.
  EXPECT_NE(line.find(" crash_stacktrace_text_test.exe "), std::string::npos) << line;
  EXPECT_NE(line.find("FormatStackItem"), std::string::npos) << line;
}

extern "C" __attribute__((noinline)) std::string OwnStackOuter(bool cancel) {
  volatile bool flag = cancel;
  // No stack range or start address is set, so the trace covers the calling thread. The cancel
  // pointer refers to a local, which has to outlive the trace.
  TTraceRequest r;
  r.cancel = &flag;
  std::string text = TraceThreadStack(r);
  asm volatile("" ::: "memory");
  return text;
}

TEST(StackTraceOwnThread, CancelBeforeStartGivesAnEmptyText) {
  EXPECT_EQ(OwnStackOuter(true), "");
  const std::string text = OwnStackOuter(false);
  EXPECT_NE(text.find("OwnStackOuter"), std::string::npos) << text;
}

extern "C" __attribute__((noinline)) std::string LogCaller() {
  std::string s = CurrentThreadStackText(true, true, false, 0, nullptr, true, nullptr, nullptr, nullptr, nullptr);
  // Keeps the call above from turning into a jump, so that LogCaller has a return address on the
  // stack.
  asm volatile("" ::: "memory");
  return s;
}

TEST(StackTraceOwnThread, CurrentThreadStackTextNamesTheCallers) {
  const std::string text = LogCaller();
  // GoogleTest forms the name of the test's class from the test name, and the body is a method of
  // it. Renaming the test therefore means changing this search too. The newest call comes first,
  // so LogCaller has to stand before the test.
  const size_t a = text.find("LogCaller"), b = text.find("CurrentThreadStackTextNamesTheCallers");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_EQ(text.find("TraceThreadStack"), std::string::npos) << "the tracer's own frames stay out\n" << text;
}

struct Fingerprints {
  uint32_t first = 0, chain = 0;
  bool hasLineNumbers = false;
};

extern "C" __attribute__((noinline)) std::string TracedBelowOneLine(bool relLines, Fingerprints* f) {
  std::string s = CurrentThreadStackText(true, false, relLines, 0, nullptr, true, &f->first, &f->chain,
                                         &f->hasLineNumbers, nullptr);
  asm volatile("" ::: "memory");
  return s;
}

// Written on one line: its call stands on the procedure's first line, relative line 0 and
// still a line number.
extern "C" __attribute__((noinline)) std::string OneLineCaller(bool relLines, Fingerprints* f) { std::string s = TracedBelowOneLine(relLines, f); asm volatile("" ::: "memory"); return s; }

// The procedure names of a trace text, newest first.
std::vector<std::string> ProcNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // The last line has no break behind it and ends with the text. The step of two below then goes
    // past the size, which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // The procedure name is the last column, so it is whatever follows the last blank. A name that
    // contains blanks would be cut to its last word.
    names.push_back(line.substr(line.rfind(' ') + 1));
    start = end + 2;
  }
  return names;
}

TEST(StackTraceOwnThread, HidingUnnamedItemsKeepsTheSameCallsWithRelativeLinesOrWithout) {
  std::string texts[2];
  Fingerprints prints[2];
  // One call statement in a loop serves both runs, so both traces hold the same return addresses.
  // Two separate calls would return to different places in this test, and the chain fingerprint
  // takes in such offsets.
  for (int relLines = 0; relLines < 2; ++relLines) texts[relLines] = OneLineCaller(relLines != 0, &prints[relLines]);
  const std::string &plain = texts[0], &relative = texts[1];
  const std::vector<std::string> names = ProcNames(plain);
  ASSERT_GE(names.size(), 3u) << plain;
  EXPECT_EQ(names[0], "TracedBelowOneLine") << plain;
  EXPECT_EQ(names[1], "OneLineCaller") << plain;
  EXPECT_EQ(ProcNames(relative), names) << plain << "\n\n" << relative;
  const size_t at = relative.find("OneLineCaller");
  ASSERT_NE(at, std::string::npos) << relative;
  // If the name stands in the first line, rfind gives npos, and npos + 1 wraps to 0, the start of
  // the text.
  const size_t lineStart = relative.rfind('\n', at) + 1;
  EXPECT_NE(relative.substr(lineStart, at - lineStart).find(" +0 "), std::string::npos) << relative;
  // The same calls give the same fingerprints: line numbers are not part of them.
  EXPECT_EQ(prints[1].first, prints[0].first);
  EXPECT_EQ(prints[1].chain, prints[0].chain);
  EXPECT_TRUE(prints[0].hasLineNumbers);
  EXPECT_TRUE(prints[1].hasLineNumbers);
}

// A progress window that keeps what it is told.
class RecordingProgress : public IProgressAlert {
 public:
  // The object lives on the test's stack, so the reference counts are fixed and nothing is ever
  // deleted through them.
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  std::string GetTitle() override { return std::string(); }
  void SetTitle(const std::string&) override {}
  int GetPosition() override { return positions.empty() ? 0 : positions.back(); }
  void SetPosition(int position) override {
    // Positions may arrive only while the area added last is the current one.
    EXPECT_EQ(current, areas);
    positions.push_back(position);
  }
  // Areas are numbered from 1, so 0 in current means that none has been chosen.
  int AddArea(const std::string&, int64_t) override { return ++areas; }
  void ClearAreas() override { areas = current = 0; }
  void AreaDone() override { done.push_back(current); }
  int GetArea() override { return current; }
  void SetArea(int index) override { current = index; }
  void ProcessMessages() override {}
  bool Show(HWND, bool) override { return true; }
  void Close() override {}
  int areas = 0, current = 0;
  std::vector<int> positions, done;
};

TEST(StackTraceOwnThread, ProgressRisesThroughThePhaseMarks) {
  RecordingProgress progress;
  const std::string text =
      CurrentThreadStackText(false, true, true, 0, &progress, true, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(text.empty());
  ASSERT_EQ(progress.areas, 1);
  EXPECT_EQ(progress.done, std::vector<int>{1});
  // Other positions may lie between these marks; together they have to rise without a step back.
  for (int mark : {25, 650, 1000})
    EXPECT_NE(std::find(progress.positions.begin(), progress.positions.end(), mark), progress.positions.end()) << mark;
  EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
  EXPECT_EQ(progress.positions.back(), 1000);
}

}  // namespace
