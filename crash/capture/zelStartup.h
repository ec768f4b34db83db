// The reporter's start-up and shut-down of exception catching.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "zelOwnThreads.h"

namespace zel {

// Steps of start-up that run under the loader lock: settings, shared blocks, patches.
void InitExceptionCatching();
// The steps that start threads and make windows: they run on the loading thread after its
// entry point has returned (a timer message of that thread, or its first call into the
// module). Safe to call at any time and from any thread: only the loading thread, and only
// once, runs them.
void RunDeferredStartup();
void DoneExceptionCatching();

// Where users are asked to report the reporter's own internal errors.
#define ZEL_SUPPORT_MAIL "suporte@vortaxa.com.br"

// Whether the process is ending (the entry point runs for process exit): nothing may wait.
bool ProcessIsExiting();


// Takes over a restart in progress: the record of the latest exception times, after the
// old process has ended (waiting at most limitMs).
void ReceiveRestartState(DWORD limitMs = 30000);

// A module's calibration resource ("ZEL", "CALIBRATE", five 32-bit values) gives its true
// base of code, base of data (both relative to the module base), size of code, of
// initialised and of uninitialised data.
struct Calibration {
  uint32_t baseOfCode, baseOfData, sizeOfCode, sizeOfInitializedData, sizeOfUninitializedData;
};
// The values a resource gives. For the reporter's own module the first two values are the
// distances back from two fixed labels of the reporter, and the top bit of the first value is
// clear; for any other module it is set and the bases are the values without their top bits.
// False for a resource that is not 20 bytes long or whose top bit does not fit the module.
bool CalibrationFromResource(const void* data, size_t size, uintptr_t moduleBase, bool reporterModule,
                             Calibration* values);
// The fixed labels: one in the reporter's code, one in its data.
uintptr_t CalibrationCodeLabel();
uintptr_t CalibrationDataLabel();
// The values of a loaded module's resource (false without a valid one).
bool ModuleCalibration(HMODULE module, Calibration* values);
// Writes the values into the module's header in memory. Only the 32-bit header has the
// base of data: elsewhere nothing is written and the result is false.
bool WriteCalibration(HMODULE module, const Calibration& values);
// Applies the resources of the host executable, of the reporter's own module and of every
// loaded module whose file name ends in ".bpl".
void ApplyCalibrations();

}  // namespace zel
