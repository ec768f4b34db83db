// Unit start-up and shut-down of the class library, run by the module's entry point.
#pragma once

namespace vcl {
void StartupUnits();
void ShutdownUnits();
}  // namespace vcl
