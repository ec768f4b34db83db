/*
 * Reports on the running process without any exception and delivers the text into a named file
 * mapping or onto the clipboard. TraceProcess takes the stack position in its own frame, raises
 * the running count, has TraceProcessReport build the text and passes on a non-empty result.
 */
#include "zelTrace.h"

#include "zelDisAsm.h"
#include "zelExceptObj.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSettings.h"
#include "zelThreads.h"

namespace zel {

namespace {

volatile LONG g_tracing = 0;

const char kGlobalMapName[] = "Global\\zelTraceProcessMap";
const char kLocalMapName[] = "zelTraceProcessMap";

}  // namespace

bool TracingProcess() {
  return g_tracing > 0;
}

TraceCaller TraceCallerAt(uintptr_t callFrameAddress) {
  TraceCaller c;
  c.stackPointer = callFrameAddress;
  uintptr_t saved = 0;
  // With 8-byte pointers and a call frame at 0x1000, the saved frame pointer is read from 0xFF0.
  // The stack grows down, so only a value above the call frame can belong to an older frame;
  // otherwise framePointer stays 0.
  if (callFrameAddress > 2 * sizeof(uintptr_t) &&
      SafeReadMemory(callFrameAddress - 2 * sizeof(uintptr_t), &saved, sizeof saved) && saved > callFrameAddress)
    c.framePointer = saved;
  return c;
}

std::string __attribute__((noinline)) TraceProcessReport(TraceCaller caller) {
  if (!caller.stackPointer) caller = TraceCallerAt(reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()));
  // A trace is reported like a frozen application: no exception object, no context. The
  // calling thread's stack is the one of the caller of the trace.
  ZRef<IZEModuleSettings> settings = GetModuleSettings(ReporterModule());
  ZRef<IZEException> e = NewException(kExceptTypeFrozen, nullptr, 0, true, 0, caller.stackPointer,
                                      caller.framePointer, nullptr, settings, 0, 0, 0, nullptr, false);
  e->SetPlWaitBox(false);
  e->SetListThreads(true);
  return e->GetBugReport(true);
}

bool WriteTraceBlock(const std::string& text, int bufferSize) {
  if (bufferSize < 1) return false;
  ZHandle map;
  // A set high bit marks the Windows 9x family, where the global name is not tried.
  if ((GetVersion() & 0x80000000u) == 0) map.reset(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kGlobalMapName));
  if (!map) map.reset(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kLocalMapName));
  if (!map) return false;
  void* view = MapViewOfFile(map.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view) return false;
  // Never write past the view, whatever size the caller claims.
  size_t limit = size_t(bufferSize);
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(view, &mbi, sizeof(mbi)) == sizeof(mbi) && mbi.RegionSize < limit) limit = mbi.RegionSize;
  // With a limit of 10, a text of 10 or more characters is cut to 9, leaving dst[9] for the zero
  // byte.
  size_t len = text.size() >= limit ? limit - 1 : text.size();
  char* dst = static_cast<char*>(view);
  memcpy(dst, text.data(), len);
  dst[len] = '\0';
  UnmapViewOfFile(view);
  return true;
}

int __attribute__((noinline)) TraceProcess(int bufferSize, uintptr_t callFrame) {
  const TraceCaller caller =
      TraceCallerAt(callFrame ? callFrame : reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()));
  const DWORD self = GetCurrentThreadId();
  NameThread(self, "-");
  InterlockedIncrement(&g_tracing);
  std::string text;
  try {
    text = TraceProcessReport(caller);
  } catch (...) {
    // Swallowed so that the count is still lowered below; the empty text then leaves mapping and
    // clipboard untouched.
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
