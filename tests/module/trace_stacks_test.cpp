// ZEL_TEST_NEEDS_MAP: the build writes a linker map text beside this program, so that
// its own functions are named in stack lines.
//
// Whole-process traces through the module: worker threads parked in known chains of
// functions of this program must show those functions in order, newest first.
#include <gtest/gtest.h>
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

typedef int(__stdcall* TraceFn)(int);

HANDLE g_release = nullptr;
HANDLE g_parked = nullptr;  // released by each thread as it starts to wait

#define KEEP_FRAME() asm volatile("" ::: "memory")

extern "C" __attribute__((noinline)) DWORD ParkHere(int depth) {
  // Tells the test and waits in one step: once told, the thread is parked in its wait.
  DWORD r = SignalObjectAndWait(g_parked, g_release, 60000, FALSE);
  KEEP_FRAME();
  return r + DWORD(depth);
}
extern "C" __attribute__((noinline)) DWORD ChainThird(int d) {
  DWORD r = ParkHere(d + 1);
  KEEP_FRAME();
  return r + 1;
}
extern "C" __attribute__((noinline)) DWORD ChainSecond(int d) {
  DWORD r = ChainThird(d + 1);
  KEEP_FRAME();
  return r + 1;
}
extern "C" __attribute__((noinline)) DWORD ChainFirst(int d) {
  DWORD r = ChainSecond(d + 1);
  KEEP_FRAME();
  return r + 1;
}
// A recursion of many frames that ends in the parking function.
extern "C" __attribute__((noinline)) DWORD Recurse(int n) {
  DWORD r = n > 0 ? Recurse(n - 1) : ParkHere(0);
  KEEP_FRAME();
  return r + 1;
}
extern "C" __attribute__((noinline)) DWORD RecursionBase(int n) {
  DWORD r = Recurse(n);
  KEEP_FRAME();
  return r + 1;
}

DWORD WINAPI ChainThread(LPVOID) { return ChainFirst(0); }
DWORD WINAPI RecursionThread(LPVOID) { return RecursionBase(3000); }

struct Range {
  const char* name;
  uintptr_t begin, end;
};

#if defined(_WIN64)
Range FunctionRange(const char* name, const void* fn, uintptr_t = 0) {
  Range r{name, 0, 0};
  DWORD64 base = 0;
  PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(fn), &base, nullptr);
  if (f) {
    r.begin = uintptr_t(base + f->BeginAddress);
    r.end = uintptr_t(base + f->EndAddress);
  }
  return r;
}
#else
// 32-bit code has no unwind table: a function reaches from its entry to the next entry of
// this program's functions above it (each of these functions is a few dozen bytes).
Range FunctionRange(const char* name, const void* fn, uintptr_t limit = 0x200) {
  const void* entries[] = {reinterpret_cast<void*>(ParkHere),    reinterpret_cast<void*>(ChainThird),
                           reinterpret_cast<void*>(ChainSecond), reinterpret_cast<void*>(ChainFirst),
                           reinterpret_cast<void*>(Recurse),     reinterpret_cast<void*>(RecursionBase),
                           reinterpret_cast<void*>(ChainThread), reinterpret_cast<void*>(RecursionThread)};
  const uintptr_t begin = reinterpret_cast<uintptr_t>(fn);
  uintptr_t end = begin + limit;
  for (const void* e : entries) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(e);
    if (a > begin && a < end) end = a;
  }
  return Range{name, begin, end};
}
#endif

struct Block {
  HANDLE map = nullptr;
  char* view = nullptr;
  Block(size_t bytes) {
    map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes), "zelTraceProcessMap");
    if (map) view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~Block() {
    if (view) UnmapViewOfFile(view);
    if (map) CloseHandle(map);
  }
};

// The lines of one thread's section.
std::vector<std::string> SectionLines(const std::string& report, DWORD id) {
  char title[40];
  snprintf(title, sizeof title, "\r\n\r\nthread $%lx", id);
  std::vector<std::string> lines;
  size_t p = report.find(title);
  if (p == std::string::npos) return lines;
  p = report.find("\r\n", p + 4);
  const size_t end = report.find("\r\n\r\n", p);
  while (p != std::string::npos && p < end) {
    size_t q = report.find("\r\n", p + 2);
    lines.push_back(report.substr(p + 2, (q == std::string::npos ? report.size() : q) - p - 2));
    p = q;
  }
  return lines;
}

uintptr_t LineAddress(const std::string& line) { return uintptr_t(strtoull(line.c_str(), nullptr, 16)); }

// The words of a stack line: address, +offset, module, unit, line, +relative line, procedure.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

// Index of the first line at or after from whose address lies in the range, -1 when none.
int FindLine(const std::vector<std::string>& lines, const Range& r, int from) {
  for (int i = from; i < int(lines.size()); ++i) {
    uintptr_t a = LineAddress(lines[size_t(i)]);
    if (a >= r.begin && a < r.end) return i;
  }
  return -1;
}

class TraceStacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryA("vtxmod.dll");
    ASSERT_NE(module_, nullptr);
    trace_ = reinterpret_cast<TraceFn>(reinterpret_cast<void*>(GetProcAddress(module_, "zelTraceProcess")));
    ASSERT_NE(trace_, nullptr);
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
  }
  static __attribute__((noinline)) std::string Trace() {
    Block b(4 << 20);
    EXPECT_NE(b.view, nullptr);
    if (!b.view) return std::string();
    EXPECT_EQ(trace_(4 << 20), 0);
    return std::string(b.view);
  }
  static HMODULE module_;
  static TraceFn trace_;
};
HMODULE TraceStacks::module_ = nullptr;
TraceFn TraceStacks::trace_ = nullptr;

struct Parked {
  std::vector<HANDLE> threads;
  std::vector<DWORD> ids;
  Parked(LPTHREAD_START_ROUTINE start, int count, SIZE_T stack = 0) {
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_parked = CreateSemaphoreA(nullptr, 0, count, nullptr);
    for (int i = 0; i < count; ++i) {
      DWORD id = 0;
      threads.push_back(CreateThread(nullptr, stack, start, nullptr, 0, &id));
      ids.push_back(id);
    }
    for (int i = 0; i < count; ++i) EXPECT_EQ(WaitForSingleObject(g_parked, 10000), WAIT_OBJECT_0) << "not parked";
  }
  ~Parked() {
    SetEvent(g_release);
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, 60000);
    for (HANDLE h : threads) CloseHandle(h);
    CloseHandle(g_release);
    CloseHandle(g_parked);
  }
};

TEST_F(TraceStacks, ParkedThreadsShowTheirChainNewestFirst) {
  Parked parked(ChainThread, 3);
  const std::string report = Trace();
  const Range chain[] = {FunctionRange("ParkHere", reinterpret_cast<void*>(ParkHere)),
                         FunctionRange("ChainThird", reinterpret_cast<void*>(ChainThird)),
                         FunctionRange("ChainSecond", reinterpret_cast<void*>(ChainSecond)),
                         FunctionRange("ChainFirst", reinterpret_cast<void*>(ChainFirst))};
  for (const Range& r : chain) ASSERT_NE(r.begin, 0u) << r.name;
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string exeName = exe;
  exeName = exeName.substr(exeName.find_last_of("\\/") + 1);
  for (DWORD id : parked.ids) {
    std::vector<std::string> lines = SectionLines(report, id);
    ASSERT_FALSE(lines.empty()) << "thread " << id << "\n" << report;
    int at = 0;
    for (const Range& r : chain) {
      int i = FindLine(lines, r, at);
      ASSERT_GE(i, 0) << r.name << " missing or out of order in\n" << report;
      EXPECT_NE(lines[size_t(i)].find(exeName), std::string::npos) << lines[size_t(i)];
      const std::vector<std::string> w = Words(lines[size_t(i)]);
      ASSERT_GE(w.size(), 6u) << lines[size_t(i)];
      EXPECT_EQ(w[3], "trace_stacks_test.cpp") << lines[size_t(i)];
      EXPECT_GT(atoi(w[4].c_str()), 0) << lines[size_t(i)];
      EXPECT_EQ(w.back(), r.name) << lines[size_t(i)];
      at = i + 1;
    }
    // The wait into the system comes before the chain; the thread start after it.
    EXPECT_GT(FindLine(lines, chain[0], 0), 0) << report;
  }
}

TEST_F(TraceStacks, DeepRecursionIsFoldedAway) {
  Parked parked(RecursionThread, 1, 4 << 20);
  const std::string report = Trace();
  std::vector<std::string> lines = SectionLines(report, parked.ids[0]);
  ASSERT_FALSE(lines.empty()) << report;
  const Range recurse = FunctionRange("Recurse", reinterpret_cast<void*>(Recurse));
  const Range base = FunctionRange("RecursionBase", reinterpret_cast<void*>(RecursionBase));
  const Range park = FunctionRange("ParkHere", reinterpret_cast<void*>(ParkHere));
  int inRecursion = 0;
  for (const std::string& l : lines) {
    uintptr_t a = LineAddress(l);
    if (a >= recurse.begin && a < recurse.end) ++inRecursion;
  }
  EXPECT_GE(inRecursion, 1);
  EXPECT_LE(inRecursion, 3) << report;
  int p = FindLine(lines, park, 0), r = FindLine(lines, recurse, 0), b = FindLine(lines, base, 0);
  EXPECT_GE(p, 0);
  EXPECT_GT(r, p);
  EXPECT_GT(b, r) << report;
}

// The calling thread's own section starts at the caller of the export and lists none of
// the module's routines; traces that follow each other list the same lines.
TEST_F(TraceStacks, CallingThreadStartsAtTheExportsCallerInEveryTrace) {
  // Trace holds the inlined string code of its result: a few kilobytes of 32-bit code.
  const Range caller = FunctionRange("Trace", reinterpret_cast<void*>(&TraceStacks::Trace), 0x2000);
  ASSERT_NE(caller.begin, 0u);
  std::vector<std::string> sections[3];
  for (auto& lines : sections) {
    const std::string report = Trace();
    lines = SectionLines(report, GetCurrentThreadId());
    ASSERT_FALSE(lines.empty()) << report;
    EXPECT_EQ(FindLine(lines, caller, 0), 0) << report;
    for (const std::string& l : lines) EXPECT_EQ(l.find("vtxmod.dll"), std::string::npos) << report;
  }
  EXPECT_EQ(sections[2], sections[0]);
  EXPECT_EQ(sections[1], sections[0]);
}

// The source line of the repository file (relative path with "/"), without its line end.
std::string SourceLine(const std::string& relative, int number) {
  std::string path = testsupport::Env("ZEL_SOURCE_DIR") + "/" + relative;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  std::istringstream in(testsupport::ReadFileBytes(path));
  std::string line;
  for (int i = 0; i < number && std::getline(in, line); ++i) {
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Whether the source line is the one that makes the call. A call that is the last statement
// of a 32-bit routine returns straight into its epilogue, whose line is the routine's closing
// brace: the call stands just above.
bool MakesCall(const std::string& relative, int number, const char* call) {
  if (SourceLine(relative, number).find(call) != std::string::npos) return true;
  if (sizeof(void*) != 4 || SourceLine(relative, number).find('}') == std::string::npos) return false;
  for (int above = number - 1; above >= number - 5 && above > 0; --above)
    if (SourceLine(relative, above).find(call) != std::string::npos) return true;
  return false;
}

// A thread that calls the export over and over, reporting to no block, until told to stop.
// It then stays parked until the process ends: a thread that used the module and ends
// before the process may keep the module's unloading at process exit waiting.
volatile LONG g_stopTracing = 0;
HANDLE g_tracingStopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
HANDLE g_never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
DWORD WINAPI TraceAgainAndAgain(LPVOID fn) {
  auto trace = reinterpret_cast<TraceFn>(fn);
  while (!g_stopTracing) trace(1);
  SetEvent(g_tracingStopped);
  return WaitForSingleObject(g_never, INFINITE);
}

std::string ClipboardText() {
  std::string s;
  if (!OpenClipboard(nullptr)) return s;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      s = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return s;
}

// The module names its own frames from the debug map it carries: the section of a thread
// that is inside the export shows the export and the routines behind it with unit, line and
// procedure, and each line number is the line of the source that makes the call.
TEST_F(TraceStacks, ModuleFramesCarryUnitProcedureAndLine) {
  g_stopTracing = 0;
  DWORD busyId = 0;
  HANDLE busy = CreateThread(nullptr, 0, TraceAgainAndAgain, reinterpret_cast<void*>(trace_), 0, &busyId);
  ASSERT_NE(busy, nullptr);
  // The busy thread spends nearly all its time inside the report; a trace that meets it
  // just entering or leaving the export, or still making the exception object the report
  // is read from, is taken again.
  std::string report;
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 20; ++attempt) {
    EXPECT_EQ(trace_(0), 0);
    report = ClipboardText();
    lines = SectionLines(report, busyId);
    bool inside = false;
    for (const std::string& l : lines) {
      if (l.find("TraceProcessReport") == std::string::npos) continue;
      const std::vector<std::string> w = Words(l);
      inside = inside || (w.size() >= 6 && MakesCall("crash/report/zelTrace.cpp", atoi(w[4].c_str()), "GetBugReport("));
    }
    if (inside) break;
  }
  g_stopTracing = 1;
  EXPECT_EQ(WaitForSingleObject(g_tracingStopped, 60000), WAIT_OBJECT_0);
  CloseHandle(busy);
  ASSERT_FALSE(lines.empty()) << report;
  struct Frame {
    const char* procedure;  // the line's last word
    const char* unit;
    const char* path;       // source of the unit in the repository
    const char* call;       // what the source line calls
    bool seen;
  } frames[] = {
      {"zelTraceProcess", "module.cpp", "module/module.cpp", "TraceProcess(", false},
      {"zel.TraceProcess", "zelTrace.cpp", "crash/report/zelTrace.cpp", "TraceProcessReport(", false},
      {"zel.TraceProcessReport", "zelTrace.cpp", "crash/report/zelTrace.cpp", "GetBugReport(", false},
  };
  int named = 0;
  for (const std::string& l : lines) {
    const std::vector<std::string> w = Words(l);
    if (w.size() < 3 || w[2] != "vtxmod.dll") continue;
    ASSERT_GE(w.size(), 4u) << "a frame of the module without a name: " << l;
    ++named;
    for (Frame& f : frames) {
      // A name may end in the ABI tag of its result ("[abi:cxx11]").
      const std::string& name = w.back();
      if (name != f.procedure && name.rfind(std::string(f.procedure) + "[", 0) != 0) continue;
      ASSERT_GE(w.size(), 6u) << l;
      f.seen = true;
      EXPECT_EQ(w[3], f.unit) << l;
      const int number = atoi(w[4].c_str());
      EXPECT_GT(number, 0) << l;
      EXPECT_TRUE(MakesCall(f.path, number, f.call)) << l << "\n" << f.path << " line " << number << ": " << SourceLine(f.path, number);
    }
  }
  EXPECT_GE(named, 3) << report;
  for (const Frame& f : frames) EXPECT_TRUE(f.seen) << f.procedure << " missing in\n" << report;
}

}  // namespace
