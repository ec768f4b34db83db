#include "baseUnits.h"

#include "DBVortaxa.h"
#include "VtxUtils.h"
#include "basdEmail.h"
#include "zelAssistForms.h"

namespace base {

// The crash reporter's contact page checks its e-mail input with the address-list check.
bool ReporterEmailCheck(const std::string& text) {
  try {
    ValidateEmailList(text);
    return true;
  } catch (...) {
    return false;
  }
}

void StartupDataUnits() { DBLayerStartup(); }

// Shut-down never raises: a log that cannot be written is dropped.
void ShutdownDataUnits() { DBLayerShutdown(); }

void StartupMailUnits() {
  EmailUnitStartup();
  zel::SetEmailListValidator(ReporterEmailCheck);
}

void ShutdownMailUnits() { zel::SetEmailListValidator(nullptr); }

}  // namespace base
