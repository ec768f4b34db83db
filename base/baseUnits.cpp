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

void StartupUnits() {
  DBLayerStartup();
  EmailUnitStartup();
  zel::SetEmailListValidator(ReporterEmailCheck);
}

// Shut-down never raises: a log that cannot be written is dropped.
void ShutdownUnits() {
  zel::SetEmailListValidator(nullptr);
  DBLayerShutdown();
}

}  // namespace base
