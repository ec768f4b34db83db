// The database engine's dataset classes: sessions with aliases, databases, and the datasets
// over the engine's cursors (TDBDataSet, TQuery, TTable, TStoredProc) with cached updates
// through TUpdateSQL or OnUpdateRecord, update modes and the engine's errors.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DB.h"
#include "bdeEngine.h"

namespace vcl {

class TDatabase;
class TDBDataSet;
class TSession;

// Texts of the engine's dataset classes.
namespace msg {
extern const char* const kUpdateFailed;        // "Falha na atualização"
extern const char* const kUnknownDatabase;     // "Banco de dados '%s' desconhecido"
extern const char* const kNoDatabaseName;      // "A propriedade DatabaseName não foi informada"
extern const char* const kDatabaseOpen;        // "Não é possível executar esta operação em um banco de dados aberto"
extern const char* const kDatabaseClosed;      // "Não é possível executar esta operação em um banco de dados fechado"
extern const char* const kDuplicateDatabase;   // "Já existe um banco de dados com o nome '%s'"
extern const char* const kNoCachedUpdates;     // "Não está no modo de atualizações em cache"
extern const char* const kEmptySQL;            // "Nenhuma instrução SQL disponível"
extern const char* const kNoTableName;         // "O nome da tabela não foi informado"
extern const char* const kNoProcName;          // "O nome do procedimento não foi informado"
extern const char* const kNoUpdateSQL;         // "Não há instrução SQL para esta atualização"
}  // namespace msg

// Raises the engine's error as the class library's EDBEngineError.
[[noreturn]] void RaiseEngineError(const bde::EngineError& e);
// Runs an engine call; the engine's errors come out as EDBEngineError.
template <class F>
auto CallEngine(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const bde::EngineError& e) {
    RaiseEngineError(e);
  }
}

// ----- sessions -----

class TSession : public TComponent {
  VCL_CLASS(TSession, TComponent)
 public:
  // Passwords of protected tables (the engine's list for the whole process).
  void AddPassword(const std::string& password);
  void RemoveAllPasswords();
  // Asks the user for a password (through the responder's input) and adds it; false when
  // the user cancels.
  bool GetPassword();
  explicit TSession(TComponent* owner = nullptr);
  ~TSession() override;

  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  bde::Session& Engine() { return engine_; }
  // The folder of the session's temporary tables (answer tables whose name has no folder).
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& dir) { privateDir_ = dir; }

  // Aliases: the session's own over the engine's configuration. Parameters are "NAME=value"
  // lines; "DATABASE FILE" (or "PATH") names the database file.
  void AddAlias(const std::string& name, const std::string& driver, const TStrings& params);
  void DeleteAlias(const std::string& name);
  bool IsAlias(const std::string& name) const;
  void GetAliasNames(TStrings& list) const;
  void GetAliasParams(const std::string& alias, TStrings& list) const;
  std::string GetAliasDriverName(const std::string& alias) const;

  // Databases of the session by DatabaseName (without case).
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TDatabase* Databases(int index) const { return databases_.at(index); }
  TDatabase* FindDatabase(const std::string& databaseName) const;
  void GetDatabaseNames(TStrings& list) const;
  // The named database, connected; a name that only an alias carries gets a temporary
  // database, freed when its last dataset closes it.
  TDatabase* OpenDatabase(const std::string& databaseName);
  void CloseDatabase(TDatabase* database);
  void Close();

 private:
  friend class TDatabase;
  void AddDatabase(TDatabase* db);
  void RemoveDatabase(TDatabase* db);
  std::string sessionName_;
  bde::Session engine_;
  std::string privateDir_;
  std::vector<TDatabase*> databases_;
};

// The session named "Default", made on first use.
TSession* Session();
// Sessions by name ("Default" included); null when none.
TSession* FindSession(const std::string& name);

// ----- databases -----

class TDatabase : public TComponent {
  VCL_CLASS_PROPS(TDatabase, TComponent)
 public:
  explicit TDatabase(TComponent* owner = nullptr);
  ~TDatabase() override;
  static void DeclareProperties(TClassInfo& info);

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);
  const std::string& AliasName() const { return aliasName_; }
  void SetAliasName(const std::string& name);
  // The alias's driver, or the database's own when it has no alias.
  std::string DriverName() const;
  void SetDriverName(const std::string& name);
  TStringList& Params() { return params_; }
  const TStringList& Params() const { return params_; }
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  TSession* Session() const;
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool v) { loginPrompt_ = v; }
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool v) { keepConnection_ = v; }
  bool Temporary() const { return temporary_; }
  // False for a local database (the standard driver).
  bool IsSQLBased() const;

  bool Connected() const { return handle_ != nullptr; }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bde::Database* Handle() const { return handle_.get(); }
  // The server kind of the connected database.
  bde::ServerKind Kind() const;

  // Runs a statement with ":name" parameters; returns the rows changed.
  int Execute(const std::string& sql, const TParams* params = nullptr);
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;
  // Applies the cached updates of the datasets in one transaction, then commits them.
  void ApplyUpdates(const std::vector<TDBDataSet*>& dataSets);

  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TDBDataSet* DataSets(int index) const { return dataSets_.at(index); }
  void CloseDataSets();

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  // The connect step: opens the engine's database of the alias (or of the driver and the
  // parameters); descendants extend it after calling the inherited step.
  virtual void DoConnect();
  virtual void DoDisconnect();
  void Loaded() override;

 private:
  friend class TDBDataSet;
  friend class TSession;
  void CheckInactive() const;
  std::string databaseName_, aliasName_, driverName_, sessionName_;
  TStringList params_;
  bool loginPrompt_ = false;
  bool keepConnection_ = true;
  bool temporary_ = false;
  bool streamedConnected_ = false;
  bool closing_ = false;
  int refCount_ = 0;
  std::unique_ptr<bde::Database> handle_;
  std::vector<TDBDataSet*> dataSets_;
  TSession* registered_ = nullptr;
};

// ----- update objects -----

class TDataSetUpdateObject : public TComponent {
  VCL_CLASS(TDataSetUpdateObject, TComponent)
 public:
  explicit TDataSetUpdateObject(TComponent* owner = nullptr) : TComponent(owner) {}
  virtual TDBDataSet* DataSet() const = 0;
  virtual void SetDataSet(TDBDataSet* dataSet) = 0;
  // Applies the kind's statement for the dataset's current record.
  virtual void Apply(TUpdateKind kind) = 0;
};

class TQuery;

// Statements for the updates of a cached dataset: parameters take the current record's
// values; parameters named "OLD_" + field take the field's old value.
class TUpdateSQL : public TDataSetUpdateObject {
  VCL_CLASS_PROPS(TUpdateSQL, TDataSetUpdateObject)
 public:
  explicit TUpdateSQL(TComponent* owner = nullptr);
  ~TUpdateSQL() override;
  static void DeclareProperties(TClassInfo& info);

  TStringList& ModifySQL() { return sql_[ukModify]; }
  TStringList& InsertSQL() { return sql_[ukInsert]; }
  TStringList& DeleteSQL() { return sql_[ukDelete]; }
  TStringList& SQL(TUpdateKind kind) { return sql_[kind]; }
  TDBDataSet* DataSet() const override { return dataSet_; }
  void SetDataSet(TDBDataSet* dataSet) override;
  // The query that runs the kind's statement (made on first use).
  TQuery* Query(TUpdateKind kind);
  void SetParams(TUpdateKind kind);
  // SetParams followed by the kind's query's ExecSQL, without the check of ExecSQL(kind).
  // The values of a dataset of the engine are read straight from its record where the field
  // types give the same values that way; the query's parameters then keep the values they had.
  // Returns the query run.
  TQuery* RunStatement(TUpdateKind kind);
  // Runs the kind's statement; "Falha na atualização" unless it changed exactly one row.
  void ExecSQL(TUpdateKind kind);
  void Apply(TUpdateKind kind) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TStringList sql_[3];
  std::unique_ptr<TQuery> queries_[3];
  // The revisions of each text and of its query's SQL when they were last made equal (both
  // start empty at revision 0).
  uint64_t syncedText_[3] = {}, syncedQuery_[3] = {};
  // The names revisions of the dataset and of each query when the query took the dataset's
  // database and session names.
  uint64_t namesOfDataSet_[3] = {}, namesOfQuery_[3] = {};
  TDBDataSet* dataSet_ = nullptr;
  // Per kind: the field (and old or current value) of each parameter marker of the query's
  // text, in order, for the SQL revision and dataset it was worked out for.
  struct Source {
    TField* field;
    bool old;
  };
  std::vector<Source> sources_[3];
  uint64_t sourcesRevision_[3] = {}, sourcesFields_[3] = {};
  const TDBDataSet* sourcesDataSet_[3] = {};
  uint32_t sourcesOpening_[3] = {};
  bool SourcesCurrent(TUpdateKind kind, const TQuery* q) const;
  // The field a parameter takes its value from: "OLD_" + name, its old value.
  TField* ParamField(const std::string& name, bool& old) const;
};

using TUpdateRecordEvent = std::function<void(TDataSet* dataSet, TUpdateKind kind, TUpdateAction& action)>;
using TUpdateErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& error, TUpdateKind kind, TUpdateAction& action)>;

// ----- datasets over the engine's cursors -----

// The engine's datasets: the class that code outside the engine's units recognises by name.
class TBDEDataSet : public TDataSet {
  VCL_CLASS(TBDEDataSet, TDataSet)
 public:
  using TDataSet::TDataSet;
};

class TDBDataSet : public TBDEDataSet {
  VCL_CLASS_PROPS(TDBDataSet, TBDEDataSet)
 public:
  explicit TDBDataSet(TComponent* owner = nullptr);
  ~TDBDataSet() override;
  static void DeclareProperties(TClassInfo& info);

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  // Changes whenever DatabaseName or SessionName is set (no two datasets share a value).
  uint64_t NamesRevision() const { return namesRevision_; }
  // The database component in use (while open), else the session's one of DatabaseName.
  TDatabase* Database() const;
  TDatabase* OpenDatabase();
  void CloseDatabase(TDatabase* database);
  bde::Cursor* Cursor() const { return cursor_.get(); }
  // Runs f with an engine record as the record the fields read (a record-filter callback
  // looks at the record being read this way).
  void WithEngineRecord(const bde::Record& record, const std::function<void()>& f);

  // ---- updates ----
  TUpdateMode UpdateMode() const { return updateMode_; }
  void SetUpdateMode(TUpdateMode mode);
  bool CachedUpdates() const { return cachedUpdates_; }
  void SetCachedUpdates(bool value);
  TDataSetUpdateObject* UpdateObject() const { return updateObject_; }
  void SetUpdateObject(TDataSetUpdateObject* object);
  bool UpdatesPending() const;
  TUpdateStatus UpdateStatus() const override;
  // Writes every cached change to the database (through OnUpdateRecord, the update
  // object or the engine), keeping the cache until CommitUpdates.
  void ApplyUpdates();
  void CommitUpdates();
  // CommitUpdates right after a post, whose resync read the record buffers from the cursor:
  // only their update status changes, so they are read again only when the window can't be
  // kept as it is.
  void CommitPostedUpdates();
  void CancelUpdates();
  void RevertRecord();
  TUpdateRecordEvent OnUpdateRecord;
  TUpdateErrorEvent OnUpdateError;

  bool CanModify() const override;
  // Filter text is evaluated by the engine (with OnFilterRecord on top) while Filtered.
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& value) override;
  void SetFilterOptions(TFilterOptions value) override;
  int RecordCount() override;
  int RecNo() override;
  void SetRecNo(int value) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  Variant GetStateFieldValue(TDataSetState state, TField* field) override;
  TRecordBuffer GetActiveRecBuf() const override;
  // The engine value of a parameter given a field's current value (or, with old, its
  // OldValue), as TParam::AssignFieldValue and the query's run make it, read straight from
  // the record: for texts, whole numbers and floating point numbers of the plain field
  // classes. False (out untouched) for other fields, which take the value route.
  bool FieldParamValue(TField* field, bool old, bde::Value& out);
  // The same value bound as marker k of a held statement (false: nothing bound).
  bool BindFieldParam(bde::HeldStatement& statement, int k, TField* field, bool old);
  // Whether a text field's OldValue, as the field shows it (cut to the field's size), equals
  // its NewValue, compared in place: 1 equal, 0 different, -1 where only the values can tell.
  int SameOldAndNew(TField* field);
  // Whether a field of the record being edited still holds the value read for it, which is
  // also the record's old value: its column not written since the edit began, the record read
  // at the cursor's present revision.
  bool ReadUntouched(TField* field);
  // A field's native data in the active record, read in place (the layout below): null for a
  // blank. False for a field not read in place, which takes GetData.
  bool ActiveData(const TField* field, const char*& data);
  // The database the open dataset holds open (null while closed).
  TDatabase* OpenedDatabase() const { return database_; }

 protected:
  // The cursor of the dataset's statement on the open database.
  virtual std::unique_ptr<bde::Cursor> CreateCursor(bde::Database& db) = 0;

  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  int GetRecordSize() const override { return dataSize_; }
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(const void* buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  bool PostedInPlace() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void Notification(TComponent* component, TOperation operation) override;

  // Runs after the cursor is made and before the fields are built (cursor filters go on here).
  virtual void PrepareCursor() {}
  // Runs while editing, before a field of the record being edited is written (its value is
  // still the one before). column: the field's column in that record (its blank flag, then
  // its data) where the field reads in place (see ActiveData), else null.
  virtual void BeforeFieldWrite(TField* /*field*/, const char* /*column*/) {}

 public:
  // ---- reading records into a buffer of the caller without moving the dataset ----
  // The next record after the cursor's position (cursor filters and Filter applied) in the
  // record layout below; false at the end. The dataset's own records stay as they are until
  // PositionOnCursor makes the record read last the current one.
  //   layout: per field of the field definitions, at FieldDataOffset(FieldNo), one byte
  //   (1 = not blank) then the native value: strings zero-terminated (FieldDataSize bytes),
  //   16-bit integers (Smallint, Word, Boolean), 32-bit integers (Integer, AutoInc), date day
  //   numbers and times as 32-bit milliseconds, doubles (Float, Currency, DateTime as the
  //   library's date-time), 64-bit integers, 34-byte packed decimals (BCD); BLOBs hold nothing.
  bool ReadNextRecord(std::vector<char>& buffer);
  int RawRecordSize() const { return dataSize_; }
  int FieldDataOffset(int fieldNo) const { return ColumnOffset(fieldNo); }
  int FieldDataSize(int fieldNo) const { return fieldNo >= 1 && fieldNo <= static_cast<int>(offsets_.size()) ? ColumnBytes(fieldNo - 1) : 0; }
  void PositionOnCursor();

 protected:

 private:
  struct Header;
  Header& Head(TRecordBuffer buffer) const;
  // Field data of a buffer: offset of the column's null byte, -1 for none.
  int ColumnOffset(int fieldNo) const;
  int ColumnBytes(int column) const;  // native data bytes after the null byte
  void FillBuffer(TRecordBuffer buffer, const bde::Record& values, bde::Bookmark bookmark, TBookmarkFlag flag,
                  bde::UpdateStatus status);
  bde::Record BufferRecord(TRecordBuffer buffer) const;
  // One column's native data at p (its null byte first) from an engine value; false for a
  // type kept beside the buffer (BLOBs), whose value the caller keeps.
  bool FillColumn(char* p, const bde::Value& v, size_t col) const;
  static bool FillsInPlace(TFieldType type);
  // The engine value of one column's native data at p (blob: the value kept beside it).
  bde::Value ReadColumn(const char* p, size_t col, const std::string* blob) const;
  void ReadColumn(const char* p, size_t col, const std::string* blob, bde::Value& out) const;
  bde::Value ReadOther(const char* p, size_t col, const std::string* blob) const;
  bool PostedRecord(TRecordBuffer buffer, const bde::Record& held);
  // PostedRecord's step for a number column written in the buffer (its native data at d)
  // with a number or a null held: its bytes give both answers. False for other columns.
  bool PostedNumber(const char* d, size_t col, const bde::Value& held, bde::Value& out, bool& exact) const;
  Variant ColumnVariant(const bde::Value& value, int column) const;
  bool OldColumnValue(int column, const bde::Value*& out);
  // FieldParamValue's reading, handing the value to out (SetNull, SetInt, SetReal, SetText).
  template <class Out>
  bool ReadFieldParam(TField* field, bool old, Out& out);
  // Puts the cursor on a buffer's record (marking the move for UpdateCursorPos); false when
  // the cursor has no such record.
  bool CursorToRecordOf(TRecordBuffer buffer);
  // Whether a buffer holds the cursor's current record as read at the present revision.
  bool ReadAtPresent(TRecordBuffer buffer) const;
  // Notes a write of a field's column in a buffer (the record copy first keeps its value).
  // (activeRecBuf: buffer is known to be GetActiveRecBuf's answer.)
  void ColumnWritten(TRecordBuffer buffer, TField* field, bool activeRecBuf = false);
  bool ReadsInPlace(const TField* field) const;
  bde::UpdateMode EngineMode() const;
  void ApplyFilter();
  void ApplyOne(const bde::Cursor::PendingUpdate& u);

  std::string databaseName_, sessionName_;
  uint64_t namesRevision_;
  TDatabase* database_ = nullptr;  // while open
  std::unique_ptr<bde::Cursor> cursor_;
  std::vector<int> offsets_;      // per column: offset of its null byte in a buffer
  std::vector<TFieldType> types_; // per column
  std::vector<int> places_;       // per column: places of packed decimals
  int dataSize_ = 0;
  int headerSize_ = 0;
  TUpdateMode updateMode_ = upWhereAll;
  bool cachedUpdates_ = false;
  TDataSetUpdateObject* updateObject_ = nullptr;
  bde::Bookmark insertBefore_ = 0;
  // While applying cached updates: the record shown to handlers and its old values.
  TRecordBuffer applyBuffer_ = nullptr;
  const bde::Record* applyOld_ = nullptr;
  std::vector<std::pair<TRecordBuffer, std::vector<std::string>>> blobs_;
  std::vector<char> scratch_;  // one column's native data while a post compares values
  bde::Record posted_;         // the record of the last post (its room kept)
  bool postedExact_ = false;   // the buffer of the last edit posted holds the record posted
  bde::Value heldRead_;
  friend class TDBBlobStream;
  friend class TDatabase;
};

// A query: SQL with ":name" parameters.
class TQuery : public TDBDataSet {
  VCL_CLASS_PROPS(TQuery, TDBDataSet)
 public:
  explicit TQuery(TComponent* owner = nullptr);
  ~TQuery() override;
  static void DeclareProperties(TClassInfo& info);

  // Changing the text closes the query and makes its parameters anew (when ParamCheck).
  TStrings& SQL() { return sql_; }
  const TStrings& SQL() const { return sql_; }
  TParams& Params() { return params_; }
  const TParams& Params() const { return params_; }
  TParam* ParamByName(const std::string& name) const { return params_.ParamByName(name); }
  int ParamCount() const { return params_.Count(); }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool v) { paramCheck_ = v; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool v);
  // The text sent to the engine.
  std::string Text() const { return sql_.Text(); }
  void Prepare() { prepared_ = true; }
  void UnPrepare() { prepared_ = false; }
  bool Prepared() const { return prepared_; }
  // Runs a statement that returns no rows; RowsAffected tells what it changed.
  void ExecSQL();
  // ExecSQL with values given by the caller instead of Params: MarkerValues has a slot for
  // each parameter marker (in the order of the text, named by ParamOrder), or is null when the
  // text is not parsed for parameters; RunMarkerValues runs the text with the slots' values,
  // on the given database when it is the one the query would open (held open by its caller).
  bde::Params* MarkerValues();
  void RunMarkerValues(TDatabase* opened = nullptr);
  // Runs the text, parsed for parameters, on the given database (held open by the caller)
  // through a statement the query holds prepared from run to run, its markers bound by
  // bind(statement) (markers: count). False, running nothing, where the text is not held that
  // way or bind gives false; the caller then runs it otherwise.
  template <class Bind>
  bool RunHeld(TDatabase* opened, size_t markers, Bind bind) {
    bde::HeldStatement* held = HeldFor(opened, markers);
    if (!held || !bind(*held)) return false;
    RunHeldStatement(*held);
    return true;
  }
  // The parameter names of the text in the order of their markers (a name used twice, twice).
  const std::vector<std::string>& ParamOrder() const;
  int RowsAffected() const { return rowsAffected_; }
  // Changes with every change of the SQL text (see TStringList::Revision).
  uint64_t SQLRevision() const { return sql_.Revision(); }

 protected:
  std::unique_ptr<bde::Cursor> CreateCursor(bde::Database& db) override;

 private:
  void QueryChanged();
  // The text given to the engine, with the parameters' values in its order in out.
  const std::string& EngineParams(bde::Params& out) const;
  void ParseText() const;
  // Runs the engine text with its values on the dataset's database (opened: that database,
  // held open by the caller); sets RowsAffected.
  void RunText(const std::string& text, const bde::Params& p, TDatabase* opened = nullptr);
  // The statement held for the text on opened's database, prepared when the text or the
  // database changed (null: not held, see RunHeld).
  bde::HeldStatement* HeldFor(TDatabase* opened, size_t markers);
  void RunHeldStatement(bde::HeldStatement& held);
  TStringList sql_;
  TParams params_;
  // The last text given to the engine and the order of its parameters, kept with the
  // revision of the SQL it came from: running the same SQL again does not parse it again.
  mutable std::string parsedText_, plainText_;
  mutable std::vector<std::string> parsedOrder_;
  mutable uint64_t parsedRevision_ = 0;
  mutable bool parsed_ = false;
  bde::Params execParams_;  // the values of the last ExecSQL, their slots kept for the next
  // The held statement, for the SQL revision and database it was tried with (tried: whether
  // it held one then).
  bde::HeldStatement held_;
  uint64_t heldRevision_ = 0;
  const bde::Database* heldTried_ = nullptr;
  bool heldOk_ = false;
  bool paramCheck_ = true;
  bool requestLive_ = false;
  bool prepared_ = false;
  int rowsAffected_ = -1;
};

// The engine's own table types; higher ordinals belong to table engines outside it.
enum TTableType : int { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };

// Index options, a set of these bits.
enum TIndexOption : unsigned { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16 };
using TIndexOptions = unsigned;

class TIndexDef {
 public:
  TIndexDef(const std::string& name, const std::string& fields, TIndexOptions options)
      : name_(name), fields_(fields), options_(options) {}
  const std::string& Name() const { return name_; }
  // Field names joined with ';'.
  const std::string& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }

 private:
  std::string name_, fields_;
  TIndexOptions options_;
};

// A table's index definitions, read from the engine by Update.
class TIndexDefs {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Clear() { items_.clear(); }
  void Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    items_.push_back(std::make_unique<TIndexDef>(name, fields, options));
  }
  // The definition of that name (without case); null when none.
  TIndexDef* Find(const std::string& name) const;
  // The first definition whose fields are fields (or start with them, as whole fields).
  TIndexDef* ForFields(const std::string& fields, bool caseInsensitive) const;
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }

 private:
  std::vector<std::unique_ptr<TIndexDef>> items_;
  bool updated_ = false;
};

class TTableMasterLink;

// A table of the database, read whole in the order of its active index (the primary key
// when none is named): IndexName or IndexFieldNames, key searches, ranges and master-detail
// by range. On a local database (the standard driver) the name may carry its type's extension.
class TTable : public TDBDataSet {
  VCL_CLASS_PROPS(TTable, TDBDataSet)
 public:
  explicit TTable(TComponent* owner = nullptr);
  ~TTable() override;
  static void DeclareProperties(TClassInfo& info);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool CanModify() const override { return !readOnly_ && TDBDataSet::CanModify(); }
  TTableType TableType() const { return tableType_; }
  void SetTableType(TTableType type) { tableType_ = type; }

  // ---- indexes ----
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);
  TIndexDefs& IndexDefs() { return indexDefs_; }
  // Reads the index definitions from the engine (the table need not be open).
  void UpdateIndexDefs();
  // The fields of the active index (none for a table without a key).
  int IndexFieldCount();
  TField* IndexFields(int index);
  // Whether the active index compares texts without case.
  bool IndexCaseInsensitive();

  // ---- key searches: the values are given in the order of the active index's fields; they
  // find only records the filters show (a failed FindKey stays put, FindNearest past the
  // last record shown goes to that record) ----
  bool FindKey(const std::vector<Variant>& keyValues);
  void FindNearest(const std::vector<Variant>& keyValues);
  bool GotoKey(const std::vector<Variant>& keyValues) { return FindKey(keyValues); }

  // ---- ranges over the active index ----
  void SetRangeStart(const std::vector<Variant>& keyValues);
  // An empty list leaves the range open at the end.
  void SetRangeEnd(const std::vector<Variant>& keyValues);
  bool KeyExclusive() const { return keyExclusive_; }
  void SetKeyExclusive(bool v) { keyExclusive_ = v; }
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
  bool RangeActive() const { return rangeActive_; }
  bool RangeEndSet() const { return !rangeEnd_.empty(); }

  // ---- master-detail: the detail shows the records whose index fields equal the master's ----
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterFields_; }
  void SetMasterFields(const std::string& fields);

  // The table's own validity checks: field number and picture.
  std::vector<bde::VchkRecord> ValidityChecks();

 protected:
  std::unique_ptr<bde::Cursor> CreateCursor(bde::Database& db) override;
  // The cursor of the table in the order of its active index with its range kept.
  virtual std::unique_ptr<bde::Cursor> CreateHandle(bde::Database& db);
  void Notification(TComponent* component, TOperation operation) override;
  // Reads the table again and stays on the record it was on (found by the new order's key).
  void InternalRefresh() override;

 private:
  friend class TTableMasterLink;
  bde::Record KeyRecord(const std::vector<Variant>& values);
  // Puts the cursor on the first record shown (cursor filters, Filter and OnFilterRecord)
  // whose key columns equal the key (nearest: the first shown at or after it); false when
  // there is none, the cursor then anywhere.
  bool SeekKey(const bde::Record& key, bool nearest);
  std::vector<std::string> ActiveIndexFields();
  void ReopenInOrder();
  void ChangeOrder(const std::string& name, const std::string& fields);
  void MasterChanged();
  std::string tableName_;
  bool readOnly_ = false;
  TTableType tableType_ = ttDefault;
  std::string indexName_, indexFieldNames_, masterFields_;
  TIndexDefs indexDefs_;
  std::vector<Variant> rangeStart_, rangeEnd_, pendingStart_, pendingEnd_;
  bool pendingEndSet_ = false;
  bool rangeActive_ = false;
  bool keyExclusive_ = false;
  std::unique_ptr<TTableMasterLink> masterLink_;
};

// A stored routine of the server. The engine knows functions only: ExecProc calls
// <name>(<input parameters>) and puts the answer into the result (or first output)
// parameter; Open reads the rows of "SELECT <name>(...)".
class TStoredProc : public TDBDataSet {
  VCL_CLASS_PROPS(TStoredProc, TDBDataSet)
 public:
  explicit TStoredProc(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  const std::string& StoredProcName() const { return procName_; }
  void SetStoredProcName(const std::string& name);
  TParams& Params() { return params_; }
  TParam* ParamByName(const std::string& name) const { return params_.ParamByName(name); }
  void Prepare() { prepared_ = true; }
  void UnPrepare() { prepared_ = false; }
  bool Prepared() const { return prepared_; }
  void ExecProc();

 protected:
  std::unique_ptr<bde::Cursor> CreateCursor(bde::Database& db) override;

 private:
  std::string CallText(bde::Params& params) const;
  std::string procName_;
  TParams params_;
  bool prepared_ = false;
};

}  // namespace vcl
