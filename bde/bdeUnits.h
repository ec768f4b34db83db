// Unit start-up and shut-down of the database engine, run by the module's entry point.
#pragma once

namespace bde {
void StartupUnits();
void ShutdownUnits();
}  // namespace bde
