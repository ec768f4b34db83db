// The database access layer: connection, query and stored-procedure classes over the class
// library's BDE classes, SQL dialect translation and the process-wide switches they share.
#pragma once
#include <cstdint>
#include <string>

#include "DBTables.h"
#include "DBVortaxaLog.h"
#include "DBVortaxaSql.h"

namespace base {

// The application's main database (compared without regard to case).
extern const char* const kMainDatabaseName;  // "ZADURORI"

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

// The upper-cased driver name of a database (its alias's, or its own without an alias).
std::string DatabaseDriverName(const vcl::TDatabase& database);
// "USER NAME" of the database's own parameters, else of its alias's.
std::string DatabaseUserName(const vcl::TDatabase& database);
// The first column of the first row of a statement run on a database name, as text ("" when
// there is no row). Errors propagate.
std::string QueryFirstText(const std::string& databaseName, const std::string& sessionName, const std::string& sql);

// The application's database connection: after connecting the main database it reads the
// server kind and the cached-update switches from TSIPAR.
class TDBDataBase : public vcl::TDatabase {
  VCL_CLASS(TDBDataBase, vcl::TDatabase)
 public:
  explicit TDBDataBase(vcl::TComponent* owner = nullptr);
  ~TDBDataBase() override;

 protected:
  void DoConnect() override;
};

// The application's stored procedure: the class library's, unchanged.
class TDBStoredProc : public vcl::TStoredProc {
  VCL_CLASS(TDBStoredProc, vcl::TStoredProc)
 public:
  explicit TDBStoredProc(vcl::TComponent* owner = nullptr) : vcl::TStoredProc(owner) {}
};

// The application's query: its SQL is translated for the server of its database before every
// open, and it must keep ParamCheck on.
class TDBQuery : public vcl::TQuery {
  VCL_CLASS(TDBQuery, vcl::TQuery)
 public:
  explicit TDBQuery(vcl::TComponent* owner = nullptr);
  ~TDBQuery() override;

  // Reading or assigning the text through the query clears the translated flag, so the next
  // open translates again.
  vcl::TStrings& SQL();
  const vcl::TStrings& SQL() const;
  void SetSQL(const vcl::TStrings& value);
  bool Translated() const { return translated_ != 0; }

  const std::string& cdNomeTabela() const { return cdNomeTabela_; }
  void SetcdNomeTabela(const std::string& value) { cdNomeTabela_ = value; }
  const std::string& cdAliasTabela() const { return cdAliasTabela_; }
  void SetcdAliasTabela(const std::string& value) { cdAliasTabela_ = value; }
  bool podeCachedUpdateDinamico() const { return podeCachedUpdateDinamico_ != 0; }
  void SetpodeCachedUpdateDinamico(bool value) { podeCachedUpdateDinamico_ = value ? 1 : 0; }
  vcl::TStringList* camposIgnorar() const { return camposIgnorar_; }
  bool AutoCachedUpdates() const { return autoMode_ != 0; }

 protected:
  // The user's BeforeOpen, then the dialect translation.
  void DoBeforeOpen() override;

 private:
  friend void TranslateSqlDialect(TDBQuery* query);
  std::string cdNomeTabela_;
  std::string cdAliasTabela_;
  vcl::TStringList* camposIgnorar_ = nullptr;
  mutable uint8_t translated_ = 0;
  uint8_t podeCachedUpdateDinamico_ = 1;
  uint8_t autoMode_ = 0;
};

// Rewrites the query's SQL for the server of the query's own database (once per text),
// keeping its parameter values. ParamCheck off raises Exception; any other failure leaves
// the text as it was and the open goes on.
void TranslateSqlDialect(TDBQuery* query);

}  // namespace base
