#include "kxgridUnits.h"

namespace kxgrid {

void StartupUnits() {}
void ShutdownUnits() {}

}  // namespace kxgrid
