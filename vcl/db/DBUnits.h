// Unit start-up of the class library's database classes, run by the module's entry point.
#pragma once

namespace vcl {
void StartupDBUnits();
void ShutdownDBUnits();
}  // namespace vcl
