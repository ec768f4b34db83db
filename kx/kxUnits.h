// Unit start-up and shut-down of the data-aware controls and datasets, run by the module's entry point.
#pragma once

namespace kx {
void StartupUnits();
void ShutdownUnits();
}  // namespace kx
