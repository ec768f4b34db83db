// Unit start-up and shut-down of the data-aware grid, run by the module's entry point.
#pragma once

namespace kxgrid {
void StartupUnits();
void ShutdownUnits();
}  // namespace kxgrid
