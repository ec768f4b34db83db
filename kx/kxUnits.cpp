#include "kxUnits.h"

namespace kx {

void StartupUnits() {}
void ShutdownUnits() {}

}  // namespace kx
