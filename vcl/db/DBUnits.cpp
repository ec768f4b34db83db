#include "DBUnits.h"

#include "DB.h"
#include "DBTables.h"
#include "FormReader.h"

namespace vcl {

// The database components are known to the form-stream reader from the start: a host's data
// form holds its data sources, databases, datasets and update objects. (Class records only:
// the engine is not touched.)
void StartupDBUnits() {
  RegisterComponentClass<TDataSource>();
  RegisterComponentClass<TDatabase>();
  RegisterComponentClass<TQuery>();
  RegisterComponentClass<TTable>();
  RegisterComponentClass<TStoredProc>();
  RegisterComponentClass<TUpdateSQL>();
}
void ShutdownDBUnits() {}

}  // namespace vcl
