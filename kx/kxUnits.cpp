#include "kxUnits.h"

#include "kxIntl.h"

namespace kx {

// The component set's first units: the global texts object, owned by Application (plain
// objects only: nothing here waits or makes a window). Made again on first use after a
// shut-down.
void StartupUnits() { kxIntl(); }
void ShutdownUnits() { kxFreeGlobalIntl(); }

}  // namespace kx
