#include "vclUnits.h"

#include "MouseHook.h"

namespace vcl {

void StartupUnits() {}
// No hook of the library outlives it.
void ShutdownUnits() { RemoveAllThreadMouseHooks(); }

}  // namespace vcl
