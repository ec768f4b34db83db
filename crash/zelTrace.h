// The exported whole-process trace.
#pragma once
#include <windows.h>
#include <string>

namespace zel {

// The export's body: report of the whole process into the caller's named mapping
// (size >= 1) or onto the clipboard (size < 1). Always returns 0.
int TraceProcess(int bufferSize);

// The full bug report of the whole process, with no exception.
std::string TraceProcessReport();

// True while at least one trace of this module runs (a count, so that concurrent
// traces do not clear each other's mark).
bool TracingProcess();

// Writes text (cut to size - 1 characters) and a zero byte into the caller's mapping;
// false when no mapping of either name opens.
bool WriteTraceBlock(const std::string& text, int bufferSize);

}  // namespace zel
