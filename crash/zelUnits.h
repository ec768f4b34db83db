// Unit start-up and shut-down of the crash reporter, run by the module's entry point.
#pragma once

namespace zel {
void StartupUnits();
void ShutdownUnits();
}  // namespace zel
