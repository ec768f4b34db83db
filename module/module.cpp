// Entry point and export table of the module.
#include <windows.h>

#include "units.h"
#include "zelStartup.h"
#include "zelThreadSlot.h"
#include "zelTrace.h"

// The C run time's own entry, which runs the static constructors before DllMain and the
// exit table (static destructors, atexit routines) after it.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

// The image's entry point. At process exit it returns at once, so that neither DllMain nor
// the run time's exit table runs: the system frees the whole process anyway, and a
// destructor there could wait for a lock that a thread ended by the system still holds.
extern "C" BOOL WINAPI ModuleEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved) return TRUE;
  return DllMainCRTStartup(module, reason, reserved);
}

extern "C" __declspec(dllexport) int __stdcall zelTraceProcess(int bufferSize) {
  try {
    // The first call of the loading thread into the module completes the capture's start.
    zel::RunDeferredStartup();
    // The calling thread's stack in the report starts at the caller of this export.
    return zel::TraceProcess(bufferSize, reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()));
  } catch (...) {
    return 0;
  }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        module::StartupAllUnits();
        break;
      case DLL_PROCESS_DETACH:
        // At process exit (reserved set) the other threads are gone, perhaps inside a
        // lock of ours: nothing runs. FreeLibrary shuts every unit down.
        if (!reserved) module::ShutdownAllUnits();
        break;
      case DLL_THREAD_DETACH:
        zel::ReleaseThreadSlots();
        break;
      default:
        break;
    }
  } catch (...) {
  }
  return TRUE;
}
