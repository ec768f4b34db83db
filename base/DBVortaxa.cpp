#include "DBVortaxa.h"

#include "DBVortaxaLog.h"

namespace base {

TDBLayerState& DBLayerState() {
  static TDBLayerState state;
  return state;
}

void DBLayerStartup() {
  DBLayerState() = TDBLayerState();
  ResetSystemLog();
}

void DBLayerShutdown() {
  FinishSystemLog();
}

}  // namespace base
