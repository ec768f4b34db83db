#include "zelUnits.h"

#include <windows.h>

#include "zelThreads.h"

namespace zel {

namespace {
int g_startups = 0;
}

void StartupUnits() {
  if (g_startups++) return;
  ClearTempReportFolder();
  // Without a settings resource the reporter stays dormant: it only notes the main thread.
  std::vector<DWORD> ids = GetProcessThreadIds();
  SetMainThreadId(ids.empty() ? GetCurrentThreadId() : ids.front());
}

void ShutdownUnits() {
  if (g_startups == 0 || --g_startups) return;
  CloseThreadNameBlock();
}

}  // namespace zel
