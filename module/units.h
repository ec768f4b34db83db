// The module's units in their start-up order; shut-down runs in reverse.
#pragma once

namespace module {
void StartupAllUnits();
void ShutdownAllUnits();
}  // namespace module
