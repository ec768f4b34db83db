// Entry point and export table of the module.
#include <windows.h>

#include "units.h"
#include "zelTrace.h"

extern "C" __declspec(dllexport) int __stdcall zelTraceProcess(int bufferSize) {
  try {
    // The calling thread's stack in the report starts at the caller of this export.
    return zel::TraceProcess(bufferSize, reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()));
  } catch (...) {
    return 0;
  }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      module::StartupAllUnits();
      break;
    case DLL_PROCESS_DETACH:
      module::ShutdownAllUnits();
      break;
    default:
      break;
  }
  return TRUE;
}
