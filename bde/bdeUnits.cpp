#include "bdeUnits.h"

namespace bde {

void StartupUnits() {}
void ShutdownUnits() {}

}  // namespace bde
