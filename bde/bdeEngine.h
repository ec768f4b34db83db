// The database engine: aliases, sessions, databases of a server kind, statements and cursors
// with record buffers, bookmarks, locate and cached updates, all on embedded SQLite.
// Every string of this interface is CP-1252; UTF-8 exists only between the engine and SQLite.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bde {

// ---- Errors -------------------------------------------------------------------------------

enum ErrorCode : int {
  ErrNone = 0,
  ErrGeneral = 0x2001,       // anything else
  ErrUnknownAlias = 0x2002,  // alias not configured
  ErrCannotOpen = 0x2003,    // database file cannot be opened
  ErrSql = 0x2004,           // statement failed on the server
  ErrKeyViolation = 0x2005,  // constraint failed
  ErrRecordChanged = 0x2006, // row changed or deleted by another user since it was read
  ErrReadOnly = 0x2007,      // the cursor cannot be modified
  ErrNoRecord = 0x2008,      // no current record
  ErrParameter = 0x2009,     // parameter missing or of a wrong type
  ErrTransaction = 0x200A,   // transaction state does not allow the call
  ErrBadFilter = 0x200B,     // a filter block that the engine cannot evaluate
  ErrFilterRefused = 0x200C, // a live cursor with a WHERE clause takes no record callbacks
  ErrInvalidHandle = 0x200D, // no filter of that handle on the cursor
  ErrRecordNotFound = 0x2207,  // no record of that key
  ErrObjectNotFound = 0x2208,  // no configuration node of that path (8712)
  ErrNoFieldRights = 0x2901,   // insufficient field rights
  ErrNoTableRights = 0x2902,   // insufficient table rights
  ErrInvalidPassword = 0x2903, // the table is protected by a password the session lacks
  ErrQbeSyntax = 0x2E01,       // a QBE text the engine does not know (the text names the line)
  ErrNoIndex = 0x2710,         // no index of that name or fields
  ErrNoSuchTable = 0x2728,     // no table of that name (10024)
};

// The texts of the engine's own errors.
extern const char* const kRecordChangedText;  // "Couldn't perform the edit because another user changed the record."

class EngineError : public std::runtime_error {
 public:
  EngineError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int Code() const { return code_; }
 private:
  int code_;
};

// The engine's own text for an error code (empty for codes with server texts).
std::string ErrorText(int code);

// ---- Values ------------------------------------------------------------------------------

enum class ValueType { Null, Integer, Float, Text, Blob };

// One column value as SQLite holds it. Dates travel as text "yyyy-mm-dd hh:nn:ss". The
// integer and the real share their room: read i only of an Integer, f only of a Float.
struct Value {
  ValueType type = ValueType::Null;
  union {
    int64_t i = 0;
    double f;
  };
  std::string s;  // text (CP-1252) or blob bytes

  static Value Null() { return Value(); }
  static Value Int(int64_t v) { Value r; r.type = ValueType::Integer; r.i = v; return r; }
  static Value Real(double v) { Value r; r.type = ValueType::Float; r.f = v; return r; }
  static Value Text(const std::string& v) { Value r; r.type = ValueType::Text; r.s = v; return r; }
  static Value Bytes(const std::string& v) { Value r; r.type = ValueType::Blob; r.s = v; return r; }

  // The same as assigning Null(), Int(v), Real(v) or Text(...), keeping the text's room.
  void SetNull() { Set(ValueType::Null, 0); }
  void SetInt(int64_t v) { Set(ValueType::Integer, v); }
  void SetReal(double v) {
    Set(ValueType::Float, 0);
    f = v;
  }
  void SetText(const char* text, size_t size) {
    Set(ValueType::Text, 0);
    s.assign(text, size);
  }
  void SetBytes(const char* bytes, size_t size) {
    Set(ValueType::Blob, 0);
    s.assign(bytes, size);
  }

  bool IsNull() const { return type == ValueType::Null; }
  std::string AsString() const;  // "" for null; numbers in plain C notation
  int64_t AsInt() const;         // 0 for null or non-numeric text
  double AsFloat() const;
  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }

 private:
  void Set(ValueType t, int64_t whole) {
    type = t;
    i = whole;
    s.clear();
  }
};

using Record = std::vector<Value>;

struct Param {
  std::string name;  // without ":"
  Value value;
};
using Params = std::vector<Param>;

// Date-time values: days since 1899-12-30 with the time as fraction (the class library's
// date-time) to and from the engine's text form. Parse accepts "yyyy-mm-dd", an optional
// " hh:nn[:ss[.zzz]]" or "T" separator; it returns false for anything else.
bool ParseDateTime(const std::string& text, double& value);
std::string FormatDateTime(double value);

// ---- Aliases, configuration and engine facts ---------------------------------------------

enum class ServerKind { Oracle, SqlServer };

// A configured alias: a driver name, its parameters and the database file it points to.
struct Alias {
  std::string name;
  std::string driver;
  std::string file;
  std::vector<std::pair<std::string, std::string>> params;  // "NAME", "value"

  // Oracle-like when the upper-cased driver name contains "ORACLE", else SQL-Server-like.
  ServerKind Kind() const;
  // The standard driver's alias ("STANDARD", "PARADOX" or "DBASE"): a folder of local tables.
  bool IsLocal() const;
  std::string Param(const std::string& name) const;  // "" when absent; names without regard to case
};

// The engine's integer version number.
int EngineVersion();

// The process-wide alias configuration (the engine's configuration file).
void AddAlias(const Alias& alias);   // replaces one of the same name (names without regard to case)
bool DeleteAlias(const std::string& name);
bool FindAlias(const std::string& name, Alias& out);
std::vector<std::string> AliasNames();
void ClearAliases();

// The clock behind SYSDATE and GETDATE(): a pinned text first ("" unpins), then the clock
// set (a date-time as days; the class library hands its own), else the local time.
void PinNow(const std::string& dateTimeText);
void SetClock(std::function<double()> clock);
std::string NowText();  // "yyyy-mm-dd hh:nn:ss"

// More SQL functions (the suite's own database functions, for example): every database
// opened afterwards has them, on both kinds. args -1 takes any number of arguments. The
// function's errors (EngineError or std::exception) become the statement's error.
using SqlFunction = std::function<Value(const std::vector<Value>& args)>;
void RegisterFunction(const std::string& name, int args, SqlFunction fn);
void UnregisterFunction(const std::string& name, int args);

// ---- Databases -----------------------------------------------------------------------------

class Cursor;
struct IndexDesc;
struct TableOrder;
struct VchkRecord;
struct QueryStatement;

// ---- Configuration -------------------------------------------------------------------------

// The records of a configuration node, in order. "\Databases\<alias>\db info" holds
// "TYPE" (the driver), "PATH" (the folder of the alias's database file, without a trailing
// backslash) and the alias's parameters. Errors:
// ErrObjectNotFound for a node that does not exist.
struct CfgRecord {
  std::string name;
  std::string value;
};
std::vector<CfgRecord> OpenCfgInfoList(const std::string& path);

// The database file of a folder: the file that holds the tables named with that folder
// ("C:\Data\result" is the table "result" of "C:\Data\tables.db").
std::string FolderDatabaseFile(const std::string& folder);

class HeldStatement;

// One open connection to an alias's database file.
class Database {
 public:
  // Opens the alias's file; overrides are parameters of the connection itself (they win over
  // the alias's). Errors: ErrCannotOpen.
  static std::unique_ptr<Database> Open(const Alias& alias,
                                        const std::vector<std::pair<std::string, std::string>>& overrides = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  ServerKind Kind() const { return kind_; }
  const Alias& AliasInfo() const { return alias_; }
  // A parameter of the connection: its own first, then the alias's.
  std::string Param(const std::string& name) const;

  // Runs a statement; returns the rows it changed (0 for statements that change none).
  int64_t Execute(const std::string& sql, const Params& params = {});
  // Local databases (the standard driver): the alias names a folder, and each table of the
  // folder lives in the folder's database file; table names may carry their type's extension.
  bool IsLocal() const { return local_; }
  bool IsSQLBased() const { return !local_; }

  // Runs a query into a cursor. live: the cursor may write back to its one base table.
  std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const Params& params = {}, bool live = false);
  // The first column of the first row as text; "" when there is no row.
  std::string QueryText(const std::string& sql, const Params& params = {});

  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // The statement text as SQLite receives it after the server kind's rewrite.
  std::string Rewrite(const std::string& sql) const;
  // Names of the parameters of a statement (":name" and "?" markers), in order, without ":".
  std::vector<std::string> ParamNames(const std::string& sql);

  sqlite3* Handle() const { return db_; }

  // ---- tables, indexes and statements (bdeTables.cpp) ----
  // The indexes of a table: its primary key first (named by its constraint), then its other
  // indexes in the order SQLite lists them. ErrNoSuchTable for a missing table.
  std::vector<IndexDesc> Indexes(const std::string& table);
  // A table read whole into a live cursor, its records in the order of the given key columns
  // (none: the primary key's). ErrNoSuchTable, ErrInvalidPassword (see AddPassword).
  std::unique_ptr<Cursor> OpenTable(const std::string& table, const TableOrder& order);
  // The table's validity checks: field number (1-based) and picture, from BDE_VCHK.
  std::vector<VchkRecord> OpenVchkList(const std::string& table);
  // A QBE (language 1) or SQL (language 2) statement of this database.
  std::unique_ptr<QueryStatement> QAlloc(int language);
  // The table's name in the database file: a local database drops the type's extension.
  std::string StoredTableName(const std::string& table) const;
  // ErrInvalidPassword when the table is protected and no added password opens it.
  void CheckTableRights(const std::string& table);

  // Answer tables. A name with a folder ("C:\Data\result") names a table of that folder's
  // database file (FolderDatabaseFile); a ".db" extension is no part of the table name.
  // MakePermanent writes the cursor's records as a table of that name, replacing one that
  // exists; CopyTable copies them into a new table (ErrSql when one of the name exists);
  // ReplaceTable copies them and replaces an existing table only once the copy is complete.
  // DeleteTable drops a table (ErrNoSuchTable when there is none).
  void MakePermanent(Cursor& cursor, const std::string& name);
  void CopyTable(Cursor& cursor, const std::string& name);
  void ReplaceTable(Cursor& cursor, const std::string& name);
  void DeleteTable(const std::string& name);
  bool TableExists(const std::string& name);

 private:
  Database(const Alias& alias, const std::vector<std::pair<std::string, std::string>>& overrides);
  friend class Cursor;
  friend struct Statement;
  friend class HeldStatement;
  // Statements run by Execute stay prepared for the next run of the same text (the last few,
  // most recent last): a generated statement posted again and again is rewritten and
  // prepared once.
  // A kept statement being run is marked busy: a run of the same text inside it (a function
  // of the statement running SQL) prepares its own.
  struct Kept {
    std::string sql;
    sqlite3_stmt* st;
    bool busy;
    bool positional;  // no parameter of it is named: values bind in order
  };
  // The kept statement of a text, marked busy (null: none); positional tells how it binds.
  sqlite3_stmt* TakeKept(const std::string& sql, bool& positional);
  // Hands back a statement taken or newly prepared for sql, reset, as the most recent.
  void Keep(const std::string& sql, sqlite3_stmt* st, bool taken, bool heavy);
  Alias alias_;
  std::vector<std::pair<std::string, std::string>> own_;
  ServerKind kind_;
  bool local_ = false;
  sqlite3* db_ = nullptr;
  std::vector<Kept> kept_;
  std::vector<HeldStatement*> held_;  // finalized here when the database closes first
};

// The statement of one text held prepared, between runs, by the code that runs it again and
// again (the statements a dataset generates for its posts): a run looks nothing up by text,
// and values bind by marker position straight from where the caller holds them. Bound values
// are converted as Execute converts them; runs change, count and report as Execute's do.
class HeldStatement {
 public:
  HeldStatement() = default;
  HeldStatement(const HeldStatement&) = delete;
  HeldStatement& operator=(const HeldStatement&) = delete;
  ~HeldStatement() { Release(); }
  // Prepares sql, rewritten for the database's server kind, and holds it. False, holding
  // nothing, for a text Execute runs otherwise (more than one statement, named markers, a
  // plan to explain): the caller runs that through Execute. Errors: as Execute's.
  bool Hold(Database& db, const std::string& sql);
  void Release();
  // The database of the statement held (null: none, also once that database closed).
  Database* Of() const { return db_; }
  int Markers() const;
  // The value of marker k (1-based) for the next run; texts are CP-1252.
  void BindNull(int k);
  void BindInt(int k, int64_t v);
  void BindReal(int k, double v);
  void BindText(int k, const char* text, size_t size);
  void BindValue(int k, const Value& v);
  // Runs the statement with the values bound; returns the rows it changed.
  int64_t Run();

 private:
  friend class Database;
  Database* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  bool heavy_ = false;  // a large value bound: not kept bound after the run
};

// ---- Cursors -----------------------------------------------------------------------------

enum class ColumnType { Unknown, String, SmallInt, Integer, LargeInt, Float, Bcd, Date, Time, DateTime, Memo, Blob, Boolean };

// The one text a date-time value is written and compared as, by column type, on both server
// kinds: a date-time "yyyy-mm-dd hh:nn:ss" (".zzz" when it has milliseconds), a date
// "yyyy-mm-dd 00:00:00" (what a date column holds, so a date written compares equal to the
// same date read), a time "hh:nn:ss" (".zzz" likewise).
std::string DateTimeText(double value, ColumnType type);

struct Column {
  std::string name;     // as the statement names it
  ColumnType type = ColumnType::Unknown;
  int size = 0;         // characters for strings, places for packed decimals, else 0
  std::string table;    // origin table ("" for expressions)
  std::string origin;   // origin column
  bool key = false;     // part of the base table's primary key
  bool required = false;
};

enum class UpdateMode { WhereAll, WhereKeyOnly, WhereChanged };
enum class UpdateKind { Modify, Insert, Delete };
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

using Bookmark = int64_t;  // a record's identity in its cursor; stays valid while the record lives
enum class GetMode { Current, Next, Prior };
enum class GetResult { Ok, Bof, Eof };

struct LocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;
};

// Cursor filters: each answers for every record read whether the record is shown. A filter
// is an expression block (the layout is in the README) or a record function; record
// functions get the client data, the record and its 1-based physical record number, and
// answer nonzero to keep the record (a can-abort filter answering a negative number ends
// the read as at the end of the records).
using FilterHandle = uintptr_t;
using RecordFilterFunction = int (*)(uintptr_t clientData, const Record* record, int32_t recordNumber);

// The rows of a query, with a current position and record buffers. Position -1 is the crack
// before the first record, RecordCount() the crack after the last.
class Cursor {
 public:
  ~Cursor();
  const std::vector<Column>& Columns() const { return columns_; }
  int ColumnIndex(const std::string& name) const;  // -1 when absent; without regard to case

  int RecordCount() const { return static_cast<int>(rows_.size()); }
  int Position() const { return pos_; }
  void First() { pos_ = -1; }
  void Last() { pos_ = RecordCount(); }
  // Moves as asked and copies the record into buf; Bof/Eof leave the position on the crack.
  GetResult GetRecord(GetMode mode, Record& buf);
  // The same without a copy: values points at the record held, valid until the cursor's
  // records change.
  GetResult GetRecord(GetMode mode, const Record*& values);
  const Record& Current() const;  // ErrNoRecord on a crack
  const Record& OldValues() const;  // the values as read (cached updates: before the changes)
  UpdateStatus Status() const;

  Bookmark GetBookmark() const;  // ErrNoRecord on a crack
  bool BookmarkValid(Bookmark b) const;
  bool GotoBookmark(Bookmark b);
  // Compares two bookmarks by record order: -1, 0, 1.
  int CompareBookmarks(Bookmark a, Bookmark b) const;
  void MoveTo(int position);  // -1 .. RecordCount()

  // Finds the first record whose columns equal the values; moves there when found.
  bool Locate(const std::vector<int>& columns, const Record& values, LocateOptions opts = {});

  // A filter expression over the cursor's columns in the engine's filter syntax: column
  // names (or [Name With Blanks]), constants ('text', numbers), comparisons, AND, OR, NOT,
  // parentheses, "= NULL" / "<> NULL", and SQL functions. 'text*' after "=" matches by
  // prefix unless partial compare is off; caseInsensitive compares texts without case.
  // "" removes the filter. Errors: ErrSql with the reason.
  void SetFilter(const std::string& expression, bool caseInsensitive = false, bool partialCompare = true);
  bool HasFilter() const { return filter_ != nullptr; }
  // Whether a record passes the filter (true without one).
  bool Accepts(const Record& values) const;

  // Cursor filters. AddFilter checks the block (ErrBadFilter with the reason) and refuses a
  // record function on a live cursor whose statement has a WHERE clause (ErrFilterRefused);
  // a new filter is inactive. Filters run by priority (lower first), then in the order added.
  // DropFilter(0) drops every filter. ErrInvalidHandle for a handle not of this cursor.
  FilterHandle AddFilter(uintptr_t clientData, int priority, bool canAbort, const void* block,
                         RecordFilterFunction function);
  void ActivateFilter(FilterHandle h);
  void DeactivateFilter(FilterHandle h);
  void DropFilter(FilterHandle h);
  // Takes over the filters of another cursor of the same statement, handles unchanged (a
  // refresh that reads the rows into a new cursor keeps its filters).
  void TakeFiltersOf(Cursor& other);
  // Whether the active filters keep the record at a 0-based row.
  bool FiltersAccept(int row);
  // Runs f after the record read in progress (at once when no read is in progress): a
  // filter function asks a re-read of the cursor this way.
  void AfterRead(std::function<void()> f);
  bool Reading() const { return reading_ > 0; }
  const std::string& StatementText() const { return sql_; }
  struct CursorFilter;  // one filter of the cursor (its block checked and resolved)

  // Key order of a table cursor (bdeTables.cpp). SortBy orders the records by the columns
  // (texts without case when caseInsensitive; blanks first, numbers by value, then texts);
  // FindKey finds the first record whose first count key columns equal the key (nearest:
  // the first record at or after it) and moves there; false leaves the position (nearest:
  // on the crack after the last). Records the active cursor filters refuse are not found:
  // the search lands on the first record at or after the key that a read shows.
  void SortBy(const std::vector<int>& columns, bool caseInsensitive);
  const std::vector<int>& KeyColumns() const { return keyColumns_; }
  bool KeyCaseInsensitive() const { return keyCi_; }
  bool FindKey(const Record& key, int count, bool nearest);
  // Compares the record at a 0-based row with a key over its first count key columns.
  int CompareKey(int row, const Record& key, int count) const;
  // The same for a record's values.
  int CompareKeyOf(const Record& values, const Record& key, int count) const;
  // Keeps the records whose key lies in the range (a bound of count 0 is open; exclusive
  // bounds leave the equal records out).
  void KeepRange(const Record& low, int lowCount, bool lowInclusive, const Record& high, int highCount,
                 bool highInclusive);

  // Live cursors write through to their base table.
  bool Live() const { return live_; }
  const std::string& BaseTable() const { return table_; }
  UpdateMode Mode() const { return mode_; }
  void SetMode(UpdateMode m) { mode_ = m; }

  // Edit: re-reads the current record from the table by the update mode's condition and takes
  // the values read; ErrRecordChanged when no row matches.
  void CheckRecord();
  // Post of an edit or of an insert. Insert puts the record before the current one, or at the
  // end when appending or on the crack after the last, and makes it current.
  void Modify(const Record& values);
  // The same, taking the values over (no copy in cached mode); in cached mode values gets
  // the record held before.
  void Modify(Record&& values);
  void Insert(const Record& values, bool append);
  // Deletes the current record; the next one (or the crack after the last) becomes current.
  void Delete();

  // Cached updates: changes stay in the cursor until applied.
  void SetCachedUpdates(bool on);
  bool CachedUpdates() const { return cached_; }
  bool UpdatesPending() const;
  struct PendingUpdate {
    UpdateKind kind;
    Bookmark record;
  };
  std::vector<PendingUpdate> Pending() const;
  // Writes one pending update to the table (the default apply of a record).
  void ApplyOne(const PendingUpdate& u);
  // Positions on a pending update's record; false for a deleted one (it is no longer shown).
  bool ShowPending(const PendingUpdate& u);
  // The record and old values of a pending update (also deleted ones).
  const Record& PendingValues(const PendingUpdate& u) const;
  const Record& PendingOldValues(const PendingUpdate& u) const;
  void CommitUpdates();   // forgets the pending updates: the changes are now the read values
  // The same when the only pending update is the current row's edit or insert (a post
  // applied to the database at once); false, changing nothing, otherwise.
  bool CommitCurrentRow();
  void CancelUpdates();   // every record back as read
  void RevertRecord();    // the current record back as read
  // The identity and update status of the record at a 0-based row (0 <= row < RecordCount()).
  Bookmark BookmarkAt(int row) const;
  UpdateStatus StatusAt(int row) const;
  // Changes whenever a record's values or the rows themselves change (never to a value it
  // had before, nor to one another cursor had): a record read at one revision still holds the
  // same values while the revision stays. Committing updates keeps it.
  uint64_t Revision() const { return revision_; }

 private:
  friend class Database;
  struct Row {
    Bookmark id;
    Record values;
    // The values as read, held apart only while the row is changed: an unmodified row keeps
    // none (its values are its old values), so a result is not held twice.
    Record old;
    UpdateStatus status = UpdateStatus::Unmodified;
    int order = 0;  // place in the cache log
    const Record& Old() const { return old.empty() ? values : old; }
  };
  // The row's old values are its values again: their room is kept for the next edit.
  void ForgetOld(Row& r);
  // A changed row's values become its values as read; reverted, its values as read come back.
  void CommitRow(Row& r);
  void RevertRow(Row& r);
  explicit Cursor(Database* db);
  // The room of the last large result closed (bdeEngine.cpp): its rows, with their values'
  // and texts' room, are filled again by the next read of a large result.
  static std::vector<Row> TakeSpareRows();
  static void KeepSpareRows(std::vector<Row>& rows);
  friend struct SpareRoom;
  void Touch();  // a new revision
  Row& CurrentRow();
  const Row& CurrentRow() const;
  [[noreturn]] static void NoRecord();  // ErrNoRecord
  int RowIndex(Bookmark b) const;
  const Row* FindRow(Bookmark b) const;
  // " WHERE ..." selecting the row by the mode's columns; newv adds the changed columns.
  std::string Where(const Record& old, const Record* newv, UpdateMode mode, Params& params) const;
  void WriteModify(const Record& old, const Record& newv);
  void WriteInsert(Record& values);
  void WriteDelete(const Record& old);
  void AfterRemove(int index);

  Database* db_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  size_t changed_ = 0;        // rows of rows_ modified or inserted in the cache
  std::vector<Bookmark> changedIds_;  // their ids (and perhaps of rows reverted or deleted since)
  std::vector<Row> deleted_;  // cached deletes, kept until committed or cancelled
  std::vector<int> deletedAt_;
  int pos_ = -1;
  mutable std::map<Bookmark, int> index_;  // bookmark -> row, rebuilt after inserts and deletes
  mutable size_t indexed_ = 0;
  mutable bool indexDirty_ = true;
  Bookmark nextId_ = 1;
  int nextOrder_ = 1;
  bool live_ = false;
  bool cached_ = false;
  UpdateMode mode_ = UpdateMode::WhereAll;
  std::string table_;
  struct Filter;
  std::shared_ptr<Filter> filter_;
  std::vector<std::shared_ptr<CursorFilter>> cursorFilters_;
  FilterHandle nextFilter_ = 1;
  int reading_ = 0;
  bool aborted_ = false;
  std::vector<std::function<void()>> afterRead_;
  Record spare_;  // room of old values forgotten, handed out again at the next edit
  Record held_;  // a record handed out by reference while work after its read was pending
  uint64_t revision_ = 0;
  std::string sql_;
  std::vector<int> keyColumns_;  // a table cursor's order
  bool keyCi_ = false;
  int rowidKey_ = -1;        // column of the base table's rowid alias key, or -1
  bool keyComplete_ = false; // every key column of the base table is in the cursor
};

// The current row and what it holds are asked for at every record shown, edited and posted.
inline Cursor::Row& Cursor::CurrentRow() {
  if (pos_ < 0 || pos_ >= RecordCount()) NoRecord();
  return rows_[static_cast<size_t>(pos_)];
}
inline const Cursor::Row& Cursor::CurrentRow() const { return const_cast<Cursor*>(this)->CurrentRow(); }
inline const Record& Cursor::Current() const { return CurrentRow().values; }
inline const Record& Cursor::OldValues() const { return CurrentRow().Old(); }
inline UpdateStatus Cursor::Status() const { return CurrentRow().status; }
inline Bookmark Cursor::GetBookmark() const { return CurrentRow().id; }

// ---- Tables, indexes, statements (bdeTables.cpp) --------------------------------------------

// One index of a table.
struct IndexDesc {
  std::string name;
  std::vector<std::string> fields;  // column names in key order
  bool primary = false;
  bool unique = false;
  bool caseInsensitive = false;  // its text columns collate NOCASE
  bool descending = false;
};

// Which records a table cursor holds and in which order.
struct TableOrder {
  std::vector<std::string> fields;  // empty: the primary key's
  bool caseInsensitive = false;
};

// A validity check of a table: the field number and its picture.
struct VchkRecord {
  int fieldNumber = 0;
  std::string picture;
};

// The statement properties a caller may set.
enum StatementProp : uint32_t { stmtBLANKS = 0x60023, stmtAUXTBLS = 0x60026 };

// A QBE or SQL statement: allocate, set properties, prepare, run, free. QBE is the small
// subset the README describes; it is translated to SQL with its constants as parameters.
struct QueryStatement {
  QueryStatement(Database& db, int language) : db(db), language(language) {}
  void SetProperty(uint32_t prop, int value);
  int Property(uint32_t prop) const;
  // ErrQbeSyntax (QBE) or ErrSql for a text the engine cannot run.
  void Prepare(const std::string& text);
  // The cursor of a query; null for an action statement.
  std::unique_ptr<Cursor> Exec();
  // The statement as SQLite runs it (QBE translated) and its parameters.
  const std::string& SqlText() const { return sql; }
  const Params& SqlParams() const { return params; }
  // The properties of the statement run last in this process (auxiliary tables, blanks).
  static std::pair<int, int> LastRunProps();

  Database& db;
  int language;
  int auxTables = 1;
  int blanksAsZero = 0;
  bool prepared = false;
  std::string sql;
  Params params;
  std::vector<std::string> tables;  // tables the statement reads
};

// Passwords of the process's sessions: a table listed in BDE_PASSWORDS (TABLENAME,
// PASSWORD) opens only after its password was added.
void AddPassword(const std::string& password);
void RemoveAllPasswords();

// ---- Sessions ------------------------------------------------------------------------------

// A session: its own aliases over the process-wide ones, and the databases it opened.
class Session {
 public:
  explicit Session(const std::string& name) : name_(name) {}
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  void AddAlias(const Alias& alias);
  bool DeleteAlias(const std::string& name);
  bool FindAlias(const std::string& name, Alias& out) const;  // own first, then process-wide
  std::vector<std::string> AliasNames() const;
  std::unique_ptr<Database> OpenDatabase(const std::string& aliasName,
                                         const std::vector<std::pair<std::string, std::string>>& params = {});

 private:
  std::string name_;
  std::vector<Alias> aliases_;
};

// ---- Text conversion at SQLite's boundary --------------------------------------------------

std::string AnsiToUtf8(const std::string& s);
std::string Utf8ToAnsi(const std::string& s);  // characters outside CP-1252 become "?"

// ---- Bytes -------------------------------------------------------------------------------------

// Whether n bytes at a and b are equal, compared a word at a time in place: the short texts
// compared on every post are not worth a call into the C library.
inline bool EqualBytes(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (; n >= 8; n -= 8, x += 8, y += 8) {
    uint64_t u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    if (u != v) return false;
  }
  for (; n > 0; --n, ++x, ++y)
    if (*x != *y) return false;
  return true;
}

// Whether a word holds a zero byte.
inline bool HasZeroByte(uint64_t w) { return ((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) != 0; }

// The length of the text at p, up to its zero and at most n bytes, read a word at a time: the
// n bytes must be readable, also past the zero (a text in its room of a record).
inline size_t TextLength(const char* p, size_t n) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    if (HasZeroByte(w)) break;
  }
  while (k < n && p[k]) ++k;
  return k;
}

// ---- Packed decimals -------------------------------------------------------------------------

// The engine's 34-byte packed decimal: precision (digits), sign (bit 7) and places (low 6
// bits), then the digits two to a byte, high nibble first, precision - places before the
// point. Values that need more integer digits than precision - places give false.
bool BcdFromFloat(double value, int precision, int places, uint8_t out[34]);
double BcdToFloat(const uint8_t bcd[34]);

}  // namespace bde
