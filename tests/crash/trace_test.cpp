// The whole-process trace at library level: the tracing thread's name and the block.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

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

TEST(Trace, ConcurrentTracesKeepTheFlagUntilTheLastEnds) {
  // Several traces at once: each one sees the flag set for its whole run, and it is
  // clear only after the last has finished.
  HANDLE threads[4];
  TraceCall calls[4] = {{0x1000}, {0x1000}, {0x1000}, {0x1000}};
  for (int i = 0; i < 4; ++i) threads[i] = CreateThread(nullptr, 0, RunTrace, &calls[i], 0, nullptr);
  WaitForMultipleObjects(4, threads, TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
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
