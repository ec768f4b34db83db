// Unit start-up and shut-down of the rich-text editor, run by the module's entry point.
#pragma once

namespace kxrich {

void StartupUnits();
void ShutdownUnits();

}  // namespace kxrich
