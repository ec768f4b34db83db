// The whole-process trace at library level: the tracing thread's name and the block.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "zelExceptObj.h"
#include "zelThreads.h"
#include "zelTrace.h"

using namespace zel;

namespace {

std::string Title(DWORD id) {
  char buf[32];
  snprintf(buf, sizeof buf, "$%lx)", id);
  return buf;
}

struct TraceCall {
  int size;
  DWORD threadId = 0;
};

DWORD WINAPI RunTrace(LPVOID p) {
  auto* call = static_cast<TraceCall*>(p);
  call->threadId = GetCurrentThreadId();
  NameThread(call->threadId, "tracer");  // named before: the trace leaves no record behind
  TraceProcess(call->size);
  return 0;
}

TEST(Trace, TracingThreadIsLeftOutAndUnnamedAfterwards) {
  OpenOrCreateThreadNameBlock();
  NameThread(GetCurrentThreadId(), "main thread");
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1 << 20,
                                  "zelTraceProcessMap");
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  TraceCall call{1 << 20};
  HANDLE t = CreateThread(nullptr, 0, RunTrace, &call, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  std::string text = view;
  EXPECT_NE(text.find("main thread (" + Title(GetCurrentThreadId()).substr(0)), std::string::npos) << text;
  EXPECT_EQ(text.find(Title(call.threadId)), std::string::npos) << text;
  EXPECT_EQ(text.find("tracer"), std::string::npos);
  for (ThreadInfoRecord* r = ThreadNameBlock()->head; r; r = r->next) EXPECT_NE(r->threadId, call.threadId);
  EXPECT_FALSE(TracingProcess());
  UnmapViewOfFile(view);
  CloseHandle(map);
  NameThread(GetCurrentThreadId(), "");
  CloseThreadNameBlock();
}

// A header plug-in that, inside the first trace's report, runs a second trace to its end
// on another thread and notes the flag before and after it.
struct NestedTrace {
  LONG entered = 0;
  bool flagBefore = false, flagAfterInner = false, innerEnded = false;
};
NestedTrace g_nested;

std::string NestedTracePlugin() {
  if (InterlockedIncrement(&g_nested.entered) != 1) return "inner";
  g_nested.flagBefore = TracingProcess();
  TraceCall inner{0x1000};
  HANDLE t = CreateThread(nullptr, 0, RunTrace, &inner, 0, nullptr);
  // A bound only so that a fault cannot hang the suite; the inner trace ends long before.
  g_nested.innerEnded = WaitForSingleObject(t, 120000) == WAIT_OBJECT_0;
  CloseHandle(t);
  g_nested.flagAfterInner = TracingProcess();
  return "outer";
}

TEST(Trace, ConcurrentTracesKeepTheFlagUntilTheLastEnds) {
  // "modules" is one of the plug-in names the default settings list.
  ReportPlugin plugin;
  plugin.name = "modules";
  plugin.plain = NestedTracePlugin;
  RegisterReportPlugin(plugin);
  g_nested = NestedTrace();
  TraceCall outer{0x1000};
  HANDLE t = CreateThread(nullptr, 0, RunTrace, &outer, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  UnregisterReportPlugin("modules");
  ASSERT_GE(g_nested.entered, 1) << "the plug-in was not asked";
  ASSERT_TRUE(g_nested.innerEnded);
  EXPECT_TRUE(g_nested.flagBefore);
  EXPECT_TRUE(g_nested.flagAfterInner) << "the trace that ended first cleared the other's flag";
  EXPECT_FALSE(TracingProcess());
}

TEST(TraceBlock, SizeRuleAgainstTheTextLength) {
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                  "zelTraceProcessMap");
  auto* view = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  const std::string text = "0123456789";
  const struct { int size; size_t written; } cases[] = {
      {11, 10},  // one character shorter than the size: whole, with its zero byte
      {10, 9},   // exactly as long as the size: loses its last character
      {1, 0},    // a single zero byte
      {100000, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    memset(view, 0xCC, 4096);
    EXPECT_TRUE(WriteTraceBlock(text, c.size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(view)), text.substr(0, c.written));
    EXPECT_EQ(view[c.written + 1], 0xCC);
  }
  memset(view, 0xCC, 4096);
  EXPECT_FALSE(WriteTraceBlock(text, 0));
  EXPECT_EQ(view[0], 0xCC);
  UnmapViewOfFile(view);
  CloseHandle(map);
  EXPECT_FALSE(WriteTraceBlock(text, 100)) << "no mapping of either name";
}

}  // namespace
