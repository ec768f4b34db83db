// Unit start-up and shut-down of the base business library, run by the module's entry point.
#pragma once
#include <string>

namespace base {
// True when every address of a ";" list passes the e-mail check.
bool ReporterEmailCheck(const std::string& text);
// The library's components, registered by class name for the forms a host reads from
// streams (with the names their published sets and enumerations take).
void StartupUnits();
void ShutdownUnits();
// The database access layer: flags and log cleared; at shut-down the log is written.
void StartupDataUnits();
void ShutdownDataUnits();
// The mail units and the e-mail dispatcher, and the reporter's e-mail check; they start
// last of all.
void StartupMailUnits();
void ShutdownMailUnits();
}  // namespace base
