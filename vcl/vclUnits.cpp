#include "vclUnits.h"

namespace vcl {

void StartupUnits() {}
void ShutdownUnits() {}

}  // namespace vcl
