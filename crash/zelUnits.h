// Unit start-up and shut-down of the crash reporter, run by the module's entry point.
#pragma once

namespace zel {
void StartupUnits();
// What start-up leaves out of the entry point (emptying the report folder, showing its
// internal errors), done once by the first caller that builds a report.
void CompleteStartup();
void ShutdownUnits();
}  // namespace zel
