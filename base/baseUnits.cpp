#include "baseUnits.h"

namespace base {

void StartupUnits() {}
void ShutdownUnits() {}

}  // namespace base
