// Unit start-up and shut-down of the base business library, run by the module's entry point.
#pragma once
#include <string>

namespace base {
// True when every address of a ";" list passes the e-mail check.
bool ReporterEmailCheck(const std::string& text);
void StartupUnits();
void ShutdownUnits();
}  // namespace base
