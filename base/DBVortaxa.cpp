#include "DBVortaxa.h"

namespace base {

TDBLayerState& DBLayerState() {
  static TDBLayerState state;
  return state;
}

void DBLayerStartup() {
  DBLayerState() = TDBLayerState();
}

void DBLayerShutdown() {}

}  // namespace base
