// Unit start-up and shut-down of the base business library, run by the module's entry point.
#pragma once

namespace base {
void StartupUnits();
void ShutdownUnits();
}  // namespace base
