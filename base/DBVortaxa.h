// The database access layer: connection, query and stored-procedure classes over the class
// library's BDE classes, SQL dialect translation and the process-wide switches they share.
#pragma once
#include <cstdint>
#include <string>

#include "DBVortaxaSql.h"

namespace base {

// Unit-level state shared by the connection step, the translation and the log. Created with
// the unit, cleared at start-up, kept until unload; used on the caller's thread only.
struct TDBLayerState {
  // Translation: the kind and owner of the database of the query translated last.
  uint8_t serverKind = skUnknown;
  std::string driverName;  // upper-cased driver name of that database's alias
  std::string ownerName;   // SQL Server login ("USER NAME"); empty on Oracle
  // Connection switches of the last connect of the main database.
  bool oracle = false;        // the alias's driver name contains "ORACLE"
  bool sql2005 = false;       // the server's product version begins "9."
  bool cachedForAll = false;  // every table qualifies for automatic cached updates
  std::string cachedTables;   // ",T1,T2," or empty
};
TDBLayerState& DBLayerState();

// Unit start-up and shut-down of the layer: flags and log cleared; at shut-down the log is
// written when it holds anything (never raising).
void DBLayerStartup();
void DBLayerShutdown();

}  // namespace base
