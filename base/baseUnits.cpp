#include "baseUnits.h"

#include "DBFone.h"
#include "DBVortaxa.h"
#include "FormReader.h"
#include "JnMemDS.h"
#include "PerlRegEx.h"
#include "RIVUravu.h"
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
  vcl::RegisterComponentClass<TDBDataBase>();
  vcl::RegisterComponentClass<TDBQuery>();
  vcl::RegisterComponentClass<TDBStoredProc>();
  vcl::RegisterComponentClass<TJnMemoryData>();
  vcl::RegisterComponentClass<TPerlRegEx>();
  vcl::RegisterComponentClass<VOVUVezoz>();
  vcl::RegisterComponentClass<TDBFone>();
}

// The registrations stay: the reader's registry lives as long as the module.
void ShutdownUnits() {}

void StartupDataUnits() { DBLayerStartup(); }

// Shut-down never raises: a log that cannot be written is dropped.
void ShutdownDataUnits() { DBLayerShutdown(); }

void StartupMailUnits() {
  EmailUnitStartup();
  zel::SetEmailListValidator(ReporterEmailCheck);
}

void ShutdownMailUnits() { zel::SetEmailListValidator(nullptr); }

}  // namespace base
