// The module's units in their start-up order; shut-down runs in reverse.
#pragma once

namespace module {
void StartupAllUnits();
void ShutdownAllUnits();
// How long the last StartupAllUnits and ShutdownAllUnits took, in seconds (0 before).
__declspec(dllexport) double StartupSeconds();
__declspec(dllexport) double ShutdownSeconds();
}  // namespace module
