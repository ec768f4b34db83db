#include "kxUnits.h"

#include "kxIntl.h"

namespace kx {

// The texts object is made on first use, never here.
void StartupUnits() {}
void ShutdownUnits() { kxFreeGlobalIntl(); }

}  // namespace kx
