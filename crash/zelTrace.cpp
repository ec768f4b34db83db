/*
 * Builds a text report on the threads of the process and delivers it. TraceProcess keeps the trace
 * count raised while TraceProcessReport gathers the thread sections and lays them out, then passes
 * the text to WriteTraceBlock or the clipboard. The mapping must already exist, since it is only
 * opened here by name.
 */
#include "zelTrace.h"

#include "zelReportText.h"
#include "zelThreads.h"

namespace zel {

namespace {

volatile LONG g_tracing = 0;

const char kGlobalMapName[] = "Global\\zelTraceProcessMap";
const char kLocalMapName[] = "zelTraceProcessMap";

bool ThreadPriorityAndSuspension(DWORD threadId, int* priority, bool* suspended) {
  HANDLE h = threadId == GetCurrentThreadId() ? nullptr : OpenThreadById(threadId, 0x4A);
  if (threadId == GetCurrentThreadId()) {
    // GetCurrentThread gives only a pseudo handle; the duplicate is a real one, so the CloseHandle
    // below fits both cases.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
  if (!h) return false;
  int p = GetThreadPriority(h);
  *priority = p == THREAD_PRIORITY_ERROR_RETURN ? 0 : p;
  *suspended = false;
  if (threadId != GetCurrentThreadId()) {
    *suspended = ProbeSuspendCount(h) > 0;
  }
  CloseHandle(h);
  return true;
}

// Adds one section, titled for example "worker: <suspended> <priority:2>"; a thread without a name
// is left out.
void AddThread(std::vector<ReportLine>& sections, DWORD id) {
  std::string name = GetThreadName(id, false);
  if (name.empty()) return;
  std::string title = name + ":";
  std::string text = ">> stack not accessible";
  int priority = 0;
  bool suspended = false;
  if (ThreadPriorityAndSuspension(id, &priority, &suspended)) {
    if (suspended) title += " <suspended>";
    if (priority != 0) title += " <priority:" + std::to_string(priority) + ">";
    text = "";
  }
  sections.emplace_back(title, text);
}

}  // namespace

bool TracingProcess() {
  return g_tracing > 0;
}

std::string TraceProcessReport() {
  std::vector<ReportLine> header = {{"exception message", "The application seems to be frozen."}};
  std::vector<ReportLine> sections;
  std::vector<DWORD> ids = GetProcessThreadIds();
  DWORD mainId = MainThreadId();
  if (!mainId && !ids.empty()) mainId = ids.front();
  if (mainId) AddThread(sections, mainId);
  // The main thread already has its section at the top, so it is passed over here.
  for (DWORD id : ids)
    if (id != mainId) AddThread(sections, id);
  return LayoutBugReport(header, sections);
}

bool WriteTraceBlock(const std::string& text, int bufferSize) {
  if (bufferSize < 1) return false;
  HANDLE map = nullptr;
  // The Global name is tried only on NT-based Windows (top bit clear); the plain name is the
  // fallback.
  if ((GetVersion() & 0x80000000u) == 0) map = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kGlobalMapName);
  if (!map) map = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kLocalMapName);
  if (!map) return false;
  void* view = MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view) {
    CloseHandle(map);
    return false;
  }
  // Never write past the view, whatever size the caller claims.
  size_t limit = size_t(bufferSize);
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(view, &mbi, sizeof(mbi)) == sizeof(mbi) && mbi.RegionSize < limit) limit = mbi.RegionSize;
  // Leaves room for the zero byte: with a limit of 10, a text of 12 characters is cut to 9.
  size_t len = text.size() >= limit ? limit - 1 : text.size();
  char* dst = static_cast<char*>(view);
  memcpy(dst, text.data(), len);
  dst[len] = '\0';
  UnmapViewOfFile(view);
  CloseHandle(map);
  return true;
}

int TraceProcess(int bufferSize) {
  const DWORD self = GetCurrentThreadId();
  NameThread(self, "-");
  InterlockedIncrement(&g_tracing);
  std::string text;
  try {
    text = TraceProcessReport();
  } catch (...) {
    // An empty text means failure: the count is still lowered, and neither mapping nor clipboard
    // is touched.
    text.clear();
  }
  InterlockedDecrement(&g_tracing);
  if (!text.empty()) {
    if (bufferSize >= 1) WriteTraceBlock(text, bufferSize);
    else CopyTextToClipboard(text);
  }
  NameThread(self, "");
  return 0;
}

}  // namespace zel
