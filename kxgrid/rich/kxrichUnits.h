// Unit start-up and shut-down of the rich-text editor, run by the module's entry point.
#pragma once

namespace kx {

void StartupRichUnits();
void ShutdownRichUnits();

}  // namespace kx
