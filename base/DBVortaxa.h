// The database access layer: connection, query and stored-procedure classes over the class
// library's BDE classes, SQL dialect translation and the process-wide switches they share.
#pragma once
#include <cstdint>
#include <functional>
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

class TJnMemoryData;

// The application's query. Before every open its SQL is translated for the server of its
// database, and a live query on the main database whose table qualifies switches itself into
// automatic cached updates: each posted insert or edit is applied at once through statements
// generated from the table's columns and key, deletes through the cache, and the cache is
// committed right after. The engine's "changed by another user" error is retried once in
// key-only mode before it becomes a table-structure error written to the log.
class TDBQuery : public vcl::TQuery {
  VCL_CLASS_PROPS(TDBQuery, vcl::TQuery)
 public:
  explicit TDBQuery(vcl::TComponent* owner = nullptr);
  // Closes while every list is still there (the implicit close), then frees the lists.
  ~TDBQuery() override;
  static void DeclareProperties(vcl::TClassInfo& info);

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

  // ---- automatic cached updates (read-only views for callers and tests) ----
  bool AutoCachedUpdates() const { return autoMode_ != 0; }
  const std::string& LastTable() const { return lastTable_; }
  const std::string& KeyWhere() const { return keyWhere_; }
  const std::string& TableAliasInUse() const { return aliasInUse_; }
  vcl::TStringList* ColumnList() const { return columnList_; }
  vcl::TStringList* KeyList() const { return keyList_; }
  vcl::TUpdateSQL* OwnUpdateObject() const { return ownUpdate_; }
  // The record copy: the values of the record being edited as they were when the edit began
  // (filled from the values kept at the edit when first looked at).
  TJnMemoryData* RecordCopy();

  void SetActive(bool value) override;
  void DataEvent(vcl::TDataEvent event, intptr_t info) override;
  bool Locate(const std::string& keyFields, const vcl::Variant& keyValues, vcl::TLocateOptions options) override;

 protected:
  void DoAfterCancel() override;
  void DoAfterClose() override;
  void DoAfterDelete() override;
  void DoAfterOpen() override;
  void DoAfterPost() override;
  void DoBeforeCancel() override;
  void DoBeforeClose() override;
  void DoBeforeDelete() override;
  // The user's BeforeOpen, the dialect translation, then qualification and set-up of the
  // automatic cached updates.
  void DoBeforeOpen() override;
  // The user's BeforePost, the checks of BeforeApplyPost, then in automatic mode the INSERT
  // or UPDATE is generated and applied.
  void DoBeforePost() override;
  // Checks of a descendant between the user's BeforePost and the automatic apply: raising
  // here stops the post before anything reaches the database.
  virtual void BeforeApplyPost() {}
  void InternalEdit() override;
  void InternalDelete() override;
  void InternalOpen() override;
  void InternalPost() override;
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

 private:
  friend void TranslateSqlDialect(TDBQuery* query);

  // ---- automatic cached updates (DBCachedUpdates.cpp) ----
  void SetupAutoCachedUpdates();
  void LoadTableColumns(const std::string& table);
  void EnableCachedUpdates(const std::string& table, const std::string& alias);
  void KeyFromProbe();
  void ActivateAutoCachedUpdates(const std::string& table, const std::string& alias);
  void EndAutoCachedUpdates();
  std::string BuildKeyWhere() const;
  void BuildDeleteSql();
  void BuildInsertSql();
  void BuildUpdateSql();
  // Whether a field is written by the generated INSERT, and under which column.
  bool InsertTakesPart(int number, vcl::TField* field, std::string& column);
  // How a data field of the record being edited takes part in its UPDATE: 0 not (unchanged),
  // 1 with its value, 2 set to NULL.
  int UpdatePart(int number, vcl::TField* field);
  void PlanWrites();
  // Whether a field's value goes to a column of the main table, and which.
  bool WritesColumn(int number, vcl::TField* field, std::string& column);
  bool WorkOutColumn(vcl::TField* field, std::string& column);
  void SnapshotCurrentRecord();
  void PlanRecordCopy();
  void FillRecordCopy();
  void DropRecordCopy();
  int CopyChange(int number, vcl::TField* field);
  // column: the field's column in the record, read in place (null: read through the field).
  void KeepSlot(int number, const char* column = nullptr);
  void KeepAllSlots();
  void BeforeFieldWrite(vcl::TField* field, const char* column) override;
  void ApplyAutoUpdate(vcl::TUpdateKind kind, const vcl::TDataSetErrorEvent& handler);
  void AutoUpdateRecord(vcl::TDataSet* dataSet, vcl::TUpdateKind kind, vcl::TUpdateAction& action);
  vcl::TStringList* Columns();
  vcl::TStringList* Keys();
  // Runs an edit or post step; the engine's "changed by another user" error switches the
  // query to key-only mode and runs the step once more. A conflict then (or, for an edit,
  // already in key-only mode) is logged and raised as the table-structure error; a post
  // already in key-only mode reports the engine's error itself.
  // (Used by DBVortaxa.cpp only, where it is defined.)
  template <class Step>
  void RetryOnConflict(const Step& step, bool posting);
  void CancelPendingUpdates() noexcept;

  std::string keyWhere_;    // " WHERE K1 = :OLD_K1 and ..."
  std::string lastTable_;   // the table the key condition was built for
  std::string cdNomeTabela_;
  std::string aliasInUse_;  // alias of the main table while in automatic mode
  std::string aliasKey_;    // the alias and the last table trimmed and upper-cased, as field
  std::string tableKey_;    // origins are compared with them
  std::string cdAliasTabela_;
  vcl::TStringList* columnList_ = nullptr;
  vcl::TStringList* keyList_ = nullptr;
  vcl::TStringList* camposIgnorar_ = nullptr;
  uint8_t insertFlag_ = 0;
  mutable uint8_t translated_ = 0;
  uint8_t podeCachedUpdateDinamico_ = 1;
  uint8_t autoMode_ = 0;
  TJnMemoryData* recordCopy_ = nullptr;     // owned through the component owner
  vcl::TUpdateSQL* ownUpdate_ = nullptr;    // owned through the component owner
  vcl::TDataSetUpdateObject* savedUpdateObject_ = nullptr;
  vcl::TUpdateRecordEvent savedOnUpdateRecord_;
  bool applied_ = false;  // the statement of the post being made reached the database
  // The values of the record being edited, kept at each edit by number of the query's field:
  // the native bytes where the record copy's field of the same type takes them as they are,
  // else the value. The record copy is filled from them only when looked at.
  struct CopySlot {
    int copyField = -1;  // number of the record copy's field, -1 when the copy has none
    int size = 0;        // native bytes kept (0: the value is kept)
    size_t offset = 0;   // of the native bytes in copyBytes_
    bool taken = false;  // a data field not in camposIgnorar at the edit
    bool has = false;    // the native bytes are not null
    bool kept = false;   // the value is kept (until then the field still holds it)
    vcl::Variant value;
  };
  std::vector<CopySlot> copySlots_;
  std::vector<char> copyBytes_;
  bool copyPlanned_ = false;  // the slots follow the open query's fields
  // Whether each field (by number) is written and under which column; -1: not worked out.
  struct WriteSlot {
    int8_t state = -1;
    std::string column;
  };
  std::vector<WriteSlot> writeSlots_;
  uint64_t columnsRevision_ = 0, ignoreRevision_ = 0;
  bool writePlanned_ = false;
  // The slot of a field of the planned ones (PlanWrites), worked out on first use.
  const WriteSlot& PlannedWrite(size_t number, vcl::TField* field);
  bool copyTaken_ = false;    // the slots hold the record being edited
  bool copyFilled_ = false;   // the record copy shows them
  std::string statementLine_;   // the generated statement being built
  // The shape of the last UPDATE built: per field 0 (left out), 1 (a value) or 2 (NULL), with
  // what the statement was built from.
  struct UpdateShape {
    std::vector<int8_t> parts, builtParts;
    uint32_t opening = 0;
    uint64_t columnsRevision = 0, ignoreRevision = 0, keyRevision = 0, textRevision = 0;
    bool built = false;
  };
  UpdateShape updateShape_;
  uint64_t keyRevision_ = 0;  // changes with lastTable_ and keyWhere_
  uint64_t textFilled_[3] = {};  // per kind: 1 + the revision of its text found not blank
};

// Rewrites the query's SQL for the server of the query's own database (once per text),
// keeping its parameter values. ParamCheck off raises Exception; any other failure leaves
// the text as it was and the open goes on.
void TranslateSqlDialect(TDBQuery* query);

}  // namespace base
