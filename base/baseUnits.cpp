#include "baseUnits.h"

#include "DBVortaxa.h"
#include "basdEmail.h"

namespace base {

void StartupUnits() {
  DBLayerStartup();
  EmailUnitStartup();
}

// Shut-down never raises: a log that cannot be written is dropped.
void ShutdownUnits() {
  DBLayerShutdown();
}

}  // namespace base
