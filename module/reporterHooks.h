// Connects the crash reporter to the class library: the current exception of a thread
// with its class chain, object checks and exceptions made from system exception records.
#pragma once

namespace module {
void InstallReporterHooks();
void RemoveReporterHooks();
}  // namespace module
