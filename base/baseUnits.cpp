#include "baseUnits.h"

#include "DBVortaxa.h"

namespace base {

void StartupUnits() {
  DBLayerStartup();
}

// Shut-down never raises: a log that cannot be written is dropped.
void ShutdownUnits() {
  DBLayerShutdown();
}

}  // namespace base
