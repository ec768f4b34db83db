#include "units.h"

#include <windows.h>

#include "DBUnits.h"
#include "baseUnits.h"
#include "bdeUnits.h"
#include "kxUnits.h"
#include "kxgridUnits.h"
#include "kxrichUnits.h"
#include "reporterHooks.h"
#include "vclUnits.h"
#include "zelUnits.h"

namespace module {

namespace {

struct Unit {
  const char* name;
  void (*startup)();
  void (*shutdown)();
};

// Class library first, then the base library's components, the component set's first units
// and the rich-text editor's, the crash reporter, the database layer, the grid, and the mail
// units last.
const Unit kUnits[] = {
    {"class library", vcl::StartupUnits, vcl::ShutdownUnits},
    {"database engine", bde::StartupUnits, bde::ShutdownUnits},
    {"class library's database classes", vcl::StartupDBUnits, vcl::ShutdownDBUnits},
    {"base library's components", base::StartupUnits, base::ShutdownUnits},
    {"component set texts", kx::StartupUnits, kx::ShutdownUnits},
    {"rich-text editor", kx::StartupRichUnits, kx::ShutdownRichUnits},
    {"crash reporter's class library hooks", InstallReporterHooks, RemoveReporterHooks},
    {"crash reporter", zel::StartupUnits, zel::ShutdownUnits},
    {"database access layer", base::StartupDataUnits, base::ShutdownDataUnits},
    {"grid", kxgrid::StartupUnits, kxgrid::ShutdownUnits},
    {"mail units and e-mail dispatcher", base::StartupMailUnits, base::ShutdownMailUnits},
};
constexpr int kUnitCount = sizeof(kUnits) / sizeof(kUnits[0]);
int g_started = 0;
double g_startupSeconds = 0;
double g_shutdownSeconds = 0;

double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void StartupAllUnits() {
  const double start = Now();
  for (; g_started < kUnitCount; ++g_started) {
    try {
      kUnits[g_started].startup();
    } catch (...) {
      // A unit that fails to start must not take the host down with it.
    }
  }
  g_startupSeconds = Now() - start;
}

void ShutdownAllUnits() {
  const double start = Now();
  while (g_started > 0) {
    --g_started;
    try {
      kUnits[g_started].shutdown();
    } catch (...) {
    }
  }
  g_shutdownSeconds = Now() - start;
}

double StartupSeconds() { return g_startupSeconds; }
double ShutdownSeconds() { return g_shutdownSeconds; }

}  // namespace module
