// Aliases, sessions, databases, statements and cursors of the engine.
#include "bdeEngine.h"

#include <windows.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "bdeDialect.h"
#include "zelScoped.h"
#include "zelStrings.h"
#include "bdeSqlNames.h"

namespace bde {

const char* const kRecordChangedText = "Couldn't perform the edit because another user changed the record.";

namespace {

zel::ZLock& ConfigLock() {
  static zel::ZLock m{zel::ZLockLife::Process};
  return m;
}
std::vector<Alias>& Aliases() {
  static std::vector<Alias> a;
  return a;
}
std::string& Pinned() {
  static std::string s;
  return s;
}
std::function<double()>& ClockFn() {
  static std::function<double()> f;
  return f;
}

[[noreturn]] void Fail(sqlite3* db, int rc) {
  int code = ErrSql;
  int primary = rc & 0xFF;
  if (primary == SQLITE_CONSTRAINT) code = ErrKeyViolation;
  else if (primary == SQLITE_CANTOPEN) code = ErrCannotOpen;
  else if (primary == SQLITE_READONLY) code = ErrReadOnly;
  throw EngineError(code, Utf8ToAnsi(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

ColumnType TypeOf(const std::string& declared, ServerKind kind, int& size) {
  std::string t = AsciiUpper(declared);
  size = 0;
  auto arg = [&](int index) {
    size_t open = t.find('(');
    if (open == std::string::npos) return -1;
    size_t p = open + 1;
    for (int k = 0; k < index; ++k) {
      p = t.find(',', p);
      if (p == std::string::npos) return -1;
      ++p;
    }
    return std::atoi(t.c_str() + p);
  };
  auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
  if (t.empty()) return ColumnType::Unknown;
  if (has("MAX)")) return has("BINARY") ? ColumnType::Blob : ColumnType::Memo;
  if (has("CHAR")) {
    size = arg(0) > 0 ? arg(0) : 255;
    return ColumnType::String;
  }
  if (has("CLOB") || has("TEXT") || t == "LONG" || has("MEMO")) return ColumnType::Memo;
  if (has("BLOB") || has("BINARY") || has("IMAGE") || has("RAW")) return ColumnType::Blob;
  if (has("BIGINT")) return ColumnType::LargeInt;
  if (has("SMALLINT") || has("TINYINT")) return ColumnType::SmallInt;
  if (has("INT")) return ColumnType::Integer;
  if (has("BIT") || has("BOOL")) return ColumnType::Boolean;
  if (has("DATETIME") || has("TIMESTAMP")) return ColumnType::DateTime;
  if (has("DATE")) return kind == ServerKind::Oracle ? ColumnType::DateTime : ColumnType::Date;
  if (has("TIME")) return ColumnType::Time;
  if (t.compare(0, 3, "BCD") == 0) {  // a packed-decimal column: BCD(precision, places)
    size = arg(1) > 0 ? arg(1) : 0;
    return ColumnType::Bcd;
  }
  if (has("NUMBER") || has("NUMERIC") || has("DECIMAL")) {
    int p = arg(0), s = arg(1);
    if (p > 0 && s <= 0) return p <= 4 ? ColumnType::SmallInt : p <= 9 ? ColumnType::Integer : ColumnType::LargeInt;
    return ColumnType::Float;
  }
  if (has("FLOAT") || has("REAL") || has("DOUBLE") || has("MONEY")) return ColumnType::Float;
  return ColumnType::Unknown;
}

bool IsAscii(const char* p, size_t n);

// Reads column k of the statement's row into v. The column's value is taken once (one entry
// into the connection) and read without further conversion.
void ReadColumn(sqlite3_stmt* st, int k, Value& v) {
  sqlite3_value* col = sqlite3_column_value(st, k);
  switch (sqlite3_value_type(col)) {
    case SQLITE_INTEGER: v.SetInt(sqlite3_value_int64(col)); break;
    case SQLITE_FLOAT: v.SetReal(sqlite3_value_double(col)); break;
    case SQLITE_TEXT: {
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(col));
      const size_t size = static_cast<size_t>(sqlite3_value_bytes(col));
      // Plain ASCII is the same in both character sets.
      if (IsAscii(text, size)) {
        v.SetText(text, size);
      } else {
        const std::string ansi = Utf8ToAnsi(std::string(text, size));
        v.SetText(ansi.data(), ansi.size());
      }
      break;
    }
    case SQLITE_BLOB: {
      const char* b = static_cast<const char*>(sqlite3_value_blob(col));
      const size_t size = static_cast<size_t>(sqlite3_value_bytes(col));
      v.SetBytes(b ? b : "", b ? size : 0);
      break;
    }
    default: v.SetNull();
  }
}

// Whether n bytes are all below 0x80, a word at a time.
bool IsAscii(const char* p, size_t n) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; k < n; ++k)
    if (static_cast<unsigned char>(p[k]) >= 0x80) return false;
  return true;
}

// Whether a marker's name (null for "?") names it: ":name", "@name", "$name".
bool IsNamedMarker(const char* name) { return name && (name[0] == ':' || name[0] == '@' || name[0] == '$'); }

}  // namespace

// A text or BLOB value of more bytes than this is not kept bound after its statement ran.
const size_t kHeavyValue = 64 * 1024;

// One prepared statement of a database, with its parameters bound by name.
struct Statement {
  explicit Statement(Database& db) : db_(db) {}
  Statement(Database& db, const std::string& rewritten) : db_(db) {
    std::string utf8 = AnsiToUtf8(rewritten);
    rest_ = utf8;
  }
  ~Statement() { sqlite3_finalize(st_); }
  // Prepares the next statement of the text; false at the end.
  bool Next() {
    sqlite3_finalize(st_);
    st_ = nullptr;
    while (!rest_.empty()) {
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(db_.db_, rest_.c_str(), static_cast<int>(rest_.size()), &st_, &tail);
      if (rc != SQLITE_OK) Fail(db_.db_, rc);
      rest_ = tail ? std::string(tail) : std::string();
      if (st_) return true;
    }
    return false;
  }
  void Bind(const Params& params) {
    int n = sqlite3_bind_parameter_count(st_);
    size_t positional = 0;
    for (int k = 1; k <= n; ++k) {
      const char* name = positional_ ? nullptr : sqlite3_bind_parameter_name(st_, k);
      const Param* p = nullptr;
      std::string wanted;
      if (IsNamedMarker(name)) {
        // A plain ASCII name is its own text: compared in place.
        const char* raw = name + 1;
        bool ascii = true;
        for (const char* c = raw; *c && ascii; ++c) ascii = static_cast<unsigned char>(*c) < 0x80;
        const auto named = [&](const Param& q) {
          if (!ascii) return zel::EqualTextNoCase(q.name, wanted);
          size_t n = 0;
          for (; raw[n]; ++n)
            if (n >= q.name.size() || std::toupper(static_cast<unsigned char>(raw[n])) !=
                                          std::toupper(static_cast<unsigned char>(q.name[n])))
              return false;
          return n == q.name.size();
        };
        if (!ascii) wanted = Utf8ToAnsi(raw);
        for (const Param& q : params)
          if (named(q)) { p = &q; break; }
        if (!p && ascii) wanted = raw;
      } else if (positional < params.size()) {
        p = &params[positional++];
      }
      if (!p) throw EngineError(ErrParameter, "No value for parameter '" + wanted + "'");
      BindValue(db_.db_, st_, k, p->value, heavy_);
    }
  }
  // Binds one value as marker k; heavy is set for a large text or BLOB.
  static void BindValue(sqlite3* db, sqlite3_stmt* st, int k, const Value& v, bool& heavy) {
    int rc = SQLITE_OK;
    switch (v.type) {
      case ValueType::Null: rc = sqlite3_bind_null(st, k); break;
      case ValueType::Integer: rc = sqlite3_bind_int64(st, k, v.i); break;
      case ValueType::Float: rc = sqlite3_bind_double(st, k, v.f); break;
      case ValueType::Text: BindText(db, st, k, v.s.data(), v.s.size(), heavy); return;
      case ValueType::Blob:
        if (v.s.size() > kHeavyValue) heavy = true;
        rc = sqlite3_bind_blob(st, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) Fail(db, rc);
  }
  static void BindText(sqlite3* db, sqlite3_stmt* st, int k, const char* text, size_t size, bool& heavy) {
    if (size > kHeavyValue) heavy = true;
    int rc;
    // Plain ASCII is the same text in UTF-8: bound as it is, without a converted copy.
    if (IsAscii(text, size)) {
      rc = sqlite3_bind_text(st, k, text, static_cast<int>(size), SQLITE_TRANSIENT);
    } else {
      std::string u = AnsiToUtf8(std::string(text, size));
      rc = sqlite3_bind_text(st, k, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) Fail(db, rc);
  }
  bool Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_.db_, rc);
  }
  // Whether no parameter of a statement is named (each value binds in its place).
  static bool Positional(sqlite3_stmt* st) {
    for (int k = sqlite3_bind_parameter_count(st); k > 0; --k)
      if (IsNamedMarker(sqlite3_bind_parameter_name(st, k))) return false;
    return true;
  }
  // Whether the statement prepared last is the text's last one (nothing but blanks after it).
  bool Last() const { return rest_.find_first_not_of(" \t\r\n;") == std::string::npos; }
  Database& db_;
  sqlite3_stmt* st_ = nullptr;
  std::string rest_;
  bool heavy_ = false;       // a large text or BLOB bound
  bool positional_ = false;  // known to have no named parameter
};

// ---- Errors, configuration, clock ------------------------------------------------------------

std::string ErrorText(int code) {
  switch (code) {
    case ErrRecordChanged: return kRecordChangedText;
    case ErrUnknownAlias: return "Unknown database alias.";
    case ErrReadOnly: return "Cannot modify a read-only dataset.";
    case ErrNoRecord: return "No current record.";
    case ErrBadFilter: return "Invalid filter expression.";
    case ErrFilterRefused: return "A live query with a WHERE clause takes no record filter.";
    case ErrInvalidHandle: return "Invalid handle to the function.";
    case ErrObjectNotFound: return "Could not find object.";
    case ErrNoSuchTable: return "Table does not exist.";
    default: return std::string();
  }
}

int EngineVersion() { return sqlite3_libversion_number(); }

void RegisterFunction(const std::string& name, int args, SqlFunction fn) {
  dialect::RegisterFunctionForAll(name, args, std::move(fn));
}
void UnregisterFunction(const std::string& name, int args) { dialect::UnregisterFunctionForAll(name, args); }

ServerKind Alias::Kind() const {
  return AsciiUpper(driver).find("ORACLE") != std::string::npos ? ServerKind::Oracle : ServerKind::SqlServer;
}

bool Alias::IsLocal() const {
  std::string d = AsciiUpper(driver);
  return d == "STANDARD" || d == "PARADOX" || d == "DBASE";
}

std::string Alias::Param(const std::string& n) const {
  for (const auto& p : params)
    if (zel::EqualTextNoCase(p.first, n)) return p.second;
  return std::string();
}

void AddAlias(const Alias& alias) {
  zel::ZLockGuard g(ConfigLock());
  for (Alias& a : Aliases())
    if (zel::EqualTextNoCase(a.name, alias.name)) { a = alias; return; }
  Aliases().push_back(alias);
}

bool DeleteAlias(const std::string& name) {
  zel::ZLockGuard g(ConfigLock());
  auto& v = Aliases();
  auto it = std::find_if(v.begin(), v.end(), [&](const Alias& a) { return zel::EqualTextNoCase(a.name, name); });
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

bool FindAlias(const std::string& name, Alias& out) {
  zel::ZLockGuard g(ConfigLock());
  for (const Alias& a : Aliases())
    if (zel::EqualTextNoCase(a.name, name)) { out = a; return true; }
  return false;
}

std::vector<std::string> AliasNames() {
  zel::ZLockGuard g(ConfigLock());
  std::vector<std::string> names;
  for (const Alias& a : Aliases()) names.push_back(a.name);
  return names;
}

void ClearAliases() {
  zel::ZLockGuard g(ConfigLock());
  Aliases().clear();
}

void PinNow(const std::string& text) {
  zel::ZLockGuard g(ConfigLock());
  Pinned() = text;
}

void SetClock(std::function<double()> clock) {
  zel::ZLockGuard g(ConfigLock());
  ClockFn() = std::move(clock);
}

std::string NowText() {
  std::function<double()> clock;
  {
    zel::ZLockGuard g(ConfigLock());
    if (!Pinned().empty()) return Pinned();
    clock = ClockFn();
  }
  if (clock) return FormatDateTime(clock()).substr(0, 19);
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

// ---- Database --------------------------------------------------------------------------------

Database::Database(const Alias& alias, const std::vector<std::pair<std::string, std::string>>& overrides)
    : alias_(alias), own_(overrides), kind_(alias.Kind()) {}

std::unique_ptr<Database> Database::Open(const Alias& alias,
                                         const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::unique_ptr<Database> db(new Database(alias, overrides));
  if (alias.file.empty()) throw EngineError(ErrCannotOpen, "The alias " + alias.name + " names no database file.");
  // The standard driver's alias names a folder: its tables live in the folder's file.
  db->local_ = alias.IsLocal();
  std::string file = db->local_ ? FolderDatabaseFile(alias.file) : alias.file;
  int rc = sqlite3_open_v2(AnsiToUtf8(file).c_str(), &db->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = Utf8ToAnsi(db->db_ ? sqlite3_errmsg(db->db_) : sqlite3_errstr(rc));
    throw EngineError(ErrCannotOpen, "Cannot open the database " + alias.file + ": " + msg);
  }
  sqlite3_busy_timeout(db->db_, 5000);
  sqlite3_extended_result_codes(db->db_, 1);
  dialect::Install(*db);
  return db;
}

Database::~Database() {
  for (HeldStatement* h : held_) {
    sqlite3_finalize(h->st_);
    h->st_ = nullptr;
    h->db_ = nullptr;
  }
  for (const Kept& k : kept_) sqlite3_finalize(k.st);
  sqlite3_close_v2(db_);
}

namespace {
const size_t kKeptStatements = 16;
}

sqlite3_stmt* Database::TakeKept(const std::string& sql, bool& positional) {
  for (size_t k = kept_.size(); k-- > 0;) {
    Kept& kept = kept_[k];
    if (kept.busy || kept.sql.size() != sql.size() || !EqualBytes(kept.sql.data(), sql.data(), sql.size())) continue;
    kept.busy = true;
    positional = kept.positional;
    return kept.st;
  }
  return nullptr;
}

void Database::Keep(const std::string& sql, sqlite3_stmt* st, bool taken, bool heavy) {
  // Every run binds all of a statement's parameters: the values bound stay until the next,
  // except large ones, which are not held for it.
  sqlite3_reset(st);
  if (heavy) sqlite3_clear_bindings(st);
  if (taken) {
    for (size_t k = kept_.size(); k-- > 0;) {
      if (kept_[k].st != st) continue;
      kept_[k].busy = false;
      if (k + 1 != kept_.size())
        std::rotate(kept_.begin() + static_cast<std::ptrdiff_t>(k), kept_.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                    kept_.end());
      return;
    }
  }
  for (const Kept& k : kept_) {
    if (k.sql == sql) {  // the same text was run inside its own run: one is enough
      sqlite3_finalize(st);
      return;
    }
  }
  if (kept_.size() >= kKeptStatements) {
    // The least recent one not being run makes room.
    for (size_t k = 0; k < kept_.size(); ++k) {
      if (kept_[k].busy) continue;
      sqlite3_finalize(kept_[k].st);
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
      break;
    }
  }
  kept_.push_back(Kept{sql, st, false, Statement::Positional(st)});
}

std::string Database::Param(const std::string& name) const {
  for (const auto& p : own_)
    if (zel::EqualTextNoCase(p.first, name)) return p.second;
  return alias_.Param(name);
}

std::string Database::Rewrite(const std::string& sql) const { return dialect::Rewrite(sql, kind_); }

int64_t Database::Execute(const std::string& sql, const Params& params) {
  std::string plan;
  if (kind_ == ServerKind::Oracle && dialect::IsExplainPlan(sql, plan)) {
    dialect::StorePlan(*this, AnsiToUtf8(Rewrite(plan)));
    return 0;
  }
  // Runs the statement prepared in s and hands it back to the kept ones, also on an error.
  const auto runKept = [&](Statement& s, bool taken) {
    int64_t changed = 0;
    const auto keep = [&] {
      Keep(sql, s.st_, taken, s.heavy_);
      s.st_ = nullptr;
    };
    {
      zel::ZScopeExit finally([&] { keep(); });
      s.Bind(params);
      while (s.Step()) {
      }
      if (!sqlite3_stmt_readonly(s.st_)) changed = sqlite3_changes(db_);
    }
    return changed;
  };
  bool positional = false;
  if (sqlite3_stmt* st = TakeKept(sql, positional)) {
    Statement s(*this);
    s.st_ = st;
    s.positional_ = positional;
    return runKept(s, true);
  }
  Statement s(*this, Rewrite(sql));
  int64_t changed = 0;
  bool first = true;
  while (s.Next()) {
    // A text of one statement is kept prepared.
    if (first && s.Last()) return runKept(s, false);
    first = false;
    s.Bind(params);
    while (s.Step()) {
    }
    if (!sqlite3_stmt_readonly(s.st_)) changed += sqlite3_changes(db_);
  }
  return changed;
}

// ---- HeldStatement ---------------------------------------------------------------------------

bool HeldStatement::Hold(Database& db, const std::string& sql) {
  Release();
  std::string plan;
  if (db.kind_ == ServerKind::Oracle && dialect::IsExplainPlan(sql, plan)) return false;
  Statement s(db, db.Rewrite(sql));
  if (!s.Next() || !s.Last() || !Statement::Positional(s.st_)) return false;
  st_ = s.st_;
  s.st_ = nullptr;
  db_ = &db;
  db.held_.push_back(this);
  return true;
}

void HeldStatement::Release() {
  if (!db_) return;
  std::vector<HeldStatement*>& held = db_->held_;
  held.erase(std::remove(held.begin(), held.end(), this), held.end());
  sqlite3_finalize(st_);
  st_ = nullptr;
  db_ = nullptr;
  heavy_ = false;
}

int HeldStatement::Markers() const { return st_ ? sqlite3_bind_parameter_count(st_) : 0; }

void HeldStatement::BindNull(int k) {
  if (int rc = sqlite3_bind_null(st_, k)) Fail(db_->db_, rc);
}
void HeldStatement::BindInt(int k, int64_t v) {
  if (int rc = sqlite3_bind_int64(st_, k, v)) Fail(db_->db_, rc);
}
void HeldStatement::BindReal(int k, double v) {
  if (int rc = sqlite3_bind_double(st_, k, v)) Fail(db_->db_, rc);
}
void HeldStatement::BindText(int k, const char* text, size_t size) {
  Statement::BindText(db_->db_, st_, k, text, size, heavy_);
}
void HeldStatement::BindValue(int k, const Value& v) { Statement::BindValue(db_->db_, st_, k, v, heavy_); }

int64_t HeldStatement::Run() {
  // Reset after the run, also after an error (whose text is taken first); a large value is
  // not kept bound.
  const auto settle = [&] {
    sqlite3_reset(st_);
    if (heavy_) sqlite3_clear_bindings(st_);
    heavy_ = false;
  };
  int rc;
  while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    try {
      Fail(db_->db_, rc);
    } catch (...) {
      settle();
      throw;
    }
  }
  const int64_t changed = sqlite3_stmt_readonly(st_) ? 0 : sqlite3_changes(db_->db_);
  settle();
  return changed;
}

std::string Database::QueryText(const std::string& sql, const Params& params) {
  std::unique_ptr<Cursor> c = OpenCursor(sql, params);
  if (c->RecordCount() == 0 || c->Columns().empty()) return std::string();
  c->MoveTo(0);
  return c->Current()[0].AsString();
}

std::vector<std::string> Database::ParamNames(const std::string& sql) {
  std::vector<std::string> names;
  for (const dialect::Token& t : dialect::Tokenize(sql))
    if (t.kind == dialect::Token::Param && t.text[0] == ':') names.push_back(t.text.substr(1));
  return names;
}

void Database::StartTransaction() {
  if (InTransaction()) throw EngineError(ErrTransaction, "A transaction is already active.");
  Execute("BEGIN");
}
void Database::Commit() {
  if (!InTransaction()) throw EngineError(ErrTransaction, "No transaction is active.");
  Execute("COMMIT");
}
void Database::Rollback() {
  if (!InTransaction()) throw EngineError(ErrTransaction, "No transaction is active.");
  Execute("ROLLBACK");
}
bool Database::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// The statements that read many rows lately (their text as SQLite runs it) and the count
// each read last time it read many: the next read of one takes room for as many at once.
struct LargeRead {
  std::string text;
  size_t rows;
};

// The room kept for the next large read: the rows of the last large result closed.
struct SpareRoom {
  zel::ZLock lock{zel::ZLockLife::Process};
  std::vector<LargeRead> reads;  // most recent last
  std::vector<Cursor::Row> rows;
  ~SpareRoom();
};

namespace {

const size_t kLargeReads = 8;
// Results of fewer rows are not worth keeping; the room kept is at most kSpareBytes, and a
// value's text room of more than kSpareText bytes is let go with its record.
const size_t kSpareLeast = 4096;
const size_t kSpareBytes = sizeof(void*) << 23;  // 64 MB in 64-bit, 32 MB in 32-bit
const size_t kSpareText = 64;

// Set once the process (or the module) has let its spare room go: a cursor closed later
// keeps nothing, a read later takes nothing.
std::atomic<bool> g_spareGone{false};

SpareRoom& Spare() {
  static SpareRoom room;
  return room;
}

size_t ExpectedRows(const std::string& text) {
  if (g_spareGone) return 0;
  SpareRoom& spare = Spare();
  zel::ZLockGuard hold(spare.lock);
  for (const LargeRead& r : spare.reads)
    if (r.text == text) return r.rows;
  return 0;
}

void NoteRows(const std::string& text, size_t rows, size_t large) {
  // A read of few rows leaves the note as it is: a statement of parameters reads few rows
  // with one value and many with another.
  if (rows < large || g_spareGone) return;
  SpareRoom& spare = Spare();
  zel::ZLockGuard hold(spare.lock);
  std::vector<LargeRead>& reads = spare.reads;
  auto it = std::find_if(reads.begin(), reads.end(), [&](const LargeRead& r) { return r.text == text; });
  if (it != reads.end()) reads.erase(it);
  if (reads.size() == kLargeReads) reads.erase(reads.begin());
  reads.push_back(LargeRead{text, rows});
}

}  // namespace

SpareRoom::~SpareRoom() { g_spareGone = true; }

std::vector<Cursor::Row> Cursor::TakeSpareRows() {
  std::vector<Row> rows;
  if (g_spareGone) return rows;
  SpareRoom& spare = Spare();
  zel::ZLockGuard hold(spare.lock);
  rows.swap(spare.rows);
  return rows;
}

void Cursor::KeepSpareRows(std::vector<Row>& rows) {
  if (rows.size() < kSpareLeast || g_spareGone) return;
  size_t bytes = rows.capacity() * sizeof(Row);
  for (Row& r : rows) {
    Record().swap(r.old);
    bytes += r.values.capacity() * sizeof(Value);
    for (Value& v : r.values) {
      if (v.s.capacity() > kSpareText) std::string().swap(v.s);
      else bytes += v.s.capacity();
    }
    if (bytes > kSpareBytes) return;
  }
  std::vector<Row> before;
  {
    SpareRoom& spare = Spare();
    zel::ZLockGuard hold(spare.lock);
    before.swap(spare.rows);
    spare.rows.swap(rows);
  }
}

std::unique_ptr<Cursor> Database::OpenCursor(const std::string& sql, const Params& params, bool live) {
  std::unique_ptr<Cursor> c(new Cursor(this));
  c->sql_ = sql;
  std::string text = Rewrite(sql);
  Statement s(*this, text);
  if (!s.Next()) throw EngineError(ErrSql, "The statement is empty.");
  s.Bind(params);
  sqlite3_stmt* st = s.st_;
  int n = sqlite3_column_count(st);
  std::vector<std::string> decl(n);
  for (int k = 0; k < n; ++k) {
    Column col;
    col.name = Utf8ToAnsi(sqlite3_column_name(st, k) ? sqlite3_column_name(st, k) : "");
    const char* d = sqlite3_column_decltype(st, k);
    decl[k] = d ? d : "";
    col.type = TypeOf(decl[k], kind_, col.size);
    const char* tb = sqlite3_column_table_name(st, k);
    const char* og = sqlite3_column_origin_name(st, k);
    const char* dbn = sqlite3_column_database_name(st, k);
    if (tb && og && dbn && std::string(dbn) == "main") {
      col.table = Utf8ToAnsi(tb);
      col.origin = Utf8ToAnsi(og);
      int notNull = 0, pk = 0, autoinc = 0;
      if (sqlite3_table_column_metadata(db_, "main", tb, og, nullptr, nullptr, &notNull, &pk, &autoinc) == SQLITE_OK) {
        col.key = pk != 0;
        col.required = notNull != 0;
      }
    }
    c->columns_.push_back(col);
  }
  // Each row is made in its place and its values read straight into it. A statement that
  // read many rows before is read into room for about as many, on the rows of the last large
  // result closed where there are some (their values and texts filled again in their room:
  // pages newly taken from the system cost more to touch than the rows cost to read). Any
  // other is read in parts of a few thousand rows and moved once into room of the exact size:
  // a large result is not copied from room to doubled room as it grows, nor does it leave
  // most of the last one unused.
  const size_t kPart = 4096;
  const size_t expected = ExpectedRows(text);
  std::vector<Cursor::Row>& read = c->rows_;
  size_t reused = 0;  // rows of the spare room to fill in place
  if (expected >= kPart) {
    read = Cursor::TakeSpareRows();
    reused = read.size();
    const size_t room = expected + expected / 16;
    if (read.capacity() < room) read.reserve(room);
  } else {
    read.reserve(kPart);
  }
  std::vector<std::vector<Cursor::Row>> parts;
  std::vector<Cursor::Row>* part = &read;
  size_t total = 0;
  while (s.Step()) {
    Cursor::Row* row;
    if (total < reused) {
      // A row as newly made, on the room of the values it held.
      row = &read[total];
      Record room;
      room.swap(row->values);
      *row = Cursor::Row();
      row->values.swap(room);
    } else {
      if (expected < kPart && part->size() == kPart) {
        parts.emplace_back();
        part = &parts.back();
        part->reserve(kPart);
      }
      part->emplace_back();
      row = &part->back();
    }
    row->id = c->nextId_++;
    row->values.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) ReadColumn(st, k, row->values[static_cast<size_t>(k)]);
    ++total;
  }
  if (total < reused / 2) {
    // Far fewer rows than the room held (another value of a parameter): the rows read move to
    // room of their own, and the room goes back for the next large read.
    std::vector<Cursor::Row> own(std::make_move_iterator(read.begin()),
                                 std::make_move_iterator(read.begin() + static_cast<std::ptrdiff_t>(total)));
    Cursor::KeepSpareRows(read);
    read.swap(own);
  } else if (total < reused) {
    read.erase(read.begin() + static_cast<std::ptrdiff_t>(total), read.end());
  }
  if (!parts.empty()) {
    std::vector<Cursor::Row> rows;
    rows.reserve(total);
    std::move(read.begin(), read.end(), std::back_inserter(rows));
    for (std::vector<Cursor::Row>& p : parts) {
      std::move(p.begin(), p.end(), std::back_inserter(rows));
      std::vector<Cursor::Row>().swap(p);
    }
    read.swap(rows);
  } else if (read.capacity() > 2 * total + kPart) {
    read.shrink_to_fit();
  }
  NoteRows(text, total, kPart);
  // Columns of expressions take their type from the values.
  for (int k = 0; k < n; ++k) {
    Column& col = c->columns_[k];
    if (col.type != ColumnType::Unknown) continue;
    bool anyFloat = false, anyText = false, anyBlob = false, big = false;
    size_t longest = 1;
    for (const Cursor::Row& r : c->rows_) {
      const Value& v = r.values[k];
      if (v.type == ValueType::Float) anyFloat = true;
      else if (v.type == ValueType::Text) { anyText = true; longest = std::max(longest, v.s.size()); }
      else if (v.type == ValueType::Blob) anyBlob = true;
      else if (v.type == ValueType::Integer && (v.i > 2147483647LL || v.i < -2147483647LL - 1)) big = true;
    }
    bool anyInt = !anyFloat && !anyText && !anyBlob && !c->rows_.empty() &&
                  std::any_of(c->rows_.begin(), c->rows_.end(), [&](const Cursor::Row& r) { return r.values[k].type == ValueType::Integer; });
    bool dates = anyText && !anyFloat && !anyBlob && !anyInt;
    for (const Cursor::Row& r : c->rows_) {
      const Value& v = r.values[k];
      double d;
      if (dates && !v.IsNull() && (v.type != ValueType::Text || v.s.size() < 10 || !ParseDateTime(v.s, d))) dates = false;
    }
    if (dates) col.type = kind_ == ServerKind::SqlServer && longest == 10 ? ColumnType::Date : ColumnType::DateTime;
    else if (anyBlob) col.type = ColumnType::Blob;
    else if (anyText || (!anyFloat && !anyInt)) { col.type = ColumnType::String; col.size = static_cast<int>(std::max<size_t>(longest, 1)); }
    else if (anyFloat) col.type = ColumnType::Float;
    else col.type = big ? ColumnType::LargeInt : ColumnType::Integer;
  }
  if (s.Next()) throw EngineError(ErrSql, "A query can hold one statement only.");
  if (!live) return c;

  // Live: one base table, no grouping or set operations.
  std::string table;
  for (const Column& col : c->columns_) {
    if (col.table.empty()) continue;
    if (table.empty()) table = col.table;
    else if (!zel::EqualTextNoCase(table, col.table)) return c;
  }
  if (table.empty()) return c;
  for (const dialect::Token& t : dialect::Tokenize(text)) {
    std::string u = AsciiUpper(t.text);
    if (t.kind == dialect::Token::Word &&
        (u == "DISTINCT" || u == "GROUP" || u == "UNION" || u == "INTERSECT" || u == "EXCEPT"))
      return c;
  }
  c->live_ = true;
  c->table_ = table;
  // Every key column of the table present? And is the key the rowid alias?
  std::unique_ptr<Cursor> info = OpenCursor("SELECT name, pk, type FROM pragma_table_info(:T) WHERE pk > 0",
                                             Params{{"T", Value::Text(table)}});
  c->keyComplete_ = info->RecordCount() > 0;
  for (const Cursor::Row& r : info->rows_)
    if (c->ColumnIndex(r.values[0].s) < 0 ||
        !c->columns_[c->ColumnIndex(r.values[0].s)].key)
      c->keyComplete_ = false;
  if (info->RecordCount() == 1 && zel::EqualTextNoCase(info->rows_[0].values[2].s, "INTEGER")) {
    int k = c->ColumnIndex(info->rows_[0].values[0].s);
    if (k >= 0 && zel::EqualTextNoCase(c->columns_[k].origin, info->rows_[0].values[0].s)) c->rowidKey_ = k;
  }
  return c;
}

// ---- Cursor ----------------------------------------------------------------------------------

// A compiled filter: one statement that answers 1 or 0 for the values bound as columns.
struct Cursor::Filter {
  Database* db = nullptr;
  std::unique_ptr<Statement> st;
};

Cursor::~Cursor() {
  try {
    KeepSpareRows(rows_);
  } catch (...) {
    // Nothing kept: the rows go with the cursor.
  }
}

void Cursor::SetFilter(const std::string& expression, bool caseInsensitive, bool partialCompare) {
  filter_.reset();
  if (expression.find_first_not_of(" \t\r\n") == std::string::npos) return;
  std::vector<dialect::Token> t = dialect::Tokenize(expression);
  auto sig = [&](int k) { return t[k].kind != dialect::Token::Space && t[k].kind != dialect::Token::Comment; };
  auto prev = [&](int k) {
    for (--k; k >= 0; --k)
      if (sig(k)) return k;
    return -1;
  };
  auto next = [&](int k) {
    for (++k; k < static_cast<int>(t.size()); ++k)
      if (sig(k)) return k;
    return -1;
  };
  for (int k = 0; k < static_cast<int>(t.size()); ++k) {
    dialect::Token& tok = t[k];
    if (tok.kind == dialect::Token::Word || tok.kind == dialect::Token::Quoted) {
      std::string name = tok.text;
      if (tok.kind == dialect::Token::Quoted && name.size() >= 2) name = name.substr(1, name.size() - 2);
      int col = ColumnIndex(name);
      if (col >= 0) tok.text = "c" + std::to_string(col);
      else if (tok.kind == dialect::Token::Quoted) tok.text = "'" + name + "'";
    } else if (tok.kind == dialect::Token::String) {
      int p = prev(k);
      std::string body = tok.text.substr(1, tok.text.size() - 2);
      if (partialCompare && p >= 0 && t[p].text == "=" && body.size() > 1 && body.back() == '*' &&
          body.find('*') == body.size() - 1) {
        body.pop_back();
        if (caseInsensitive) {
          std::string esc;
          for (char c : body) {
            if (c == '%' || c == '_' || c == '\\') esc += '\\';
            esc += c;
          }
          t[p].text = " LIKE ";
          tok.text = "'" + esc + "%' ESCAPE '\\'";
        } else {
          t[p].text = " GLOB ";
          std::string esc;
          for (char c : body) {
            if (c == '[' || c == '?' || c == '*') esc += std::string("[") + c + "]";
            else esc += c;
          }
          tok.text = "'" + esc + "*'";
        }
      } else if (caseInsensitive) {
        tok.text += " COLLATE NOCASE";
      }
    } else if (tok.kind == dialect::Token::Punct && (tok.text == "=" || tok.text == "<>" || tok.text == "!=")) {
      int n = next(k);
      if (n >= 0 && t[n].kind == dialect::Token::Word && AsciiUpper(t[n].text) == "NULL")
        tok.text = tok.text == "=" ? " IS " : " IS NOT ";
    }
  }
  std::string cols;
  for (size_t k = 0; k < columns_.size(); ++k)
    cols += (k ? ", :" : ":") + std::string("c") + std::to_string(k) + " AS c" + std::to_string(k);
  if (cols.empty()) cols = "0 AS c";
  std::string sql = "SELECT CASE WHEN (" + dialect::Join(t) + ") THEN 1 ELSE 0 END FROM (SELECT " + cols + ")";
  auto f = std::make_shared<Filter>();
  f->db = db_;
  f->st = std::make_unique<Statement>(*db_, sql);
  if (!f->st->Next()) throw EngineError(ErrSql, "Empty filter.");
  filter_ = f;
}

bool Cursor::Accepts(const Record& values) const {
  if (!filter_) return true;
  Statement& s = *filter_->st;
  sqlite3_reset(s.st_);
  Params p;
  for (size_t k = 0; k < values.size(); ++k) p.push_back(Param{"c" + std::to_string(k), values[k]});
  s.Bind(p);
  bool ok = s.Step() && sqlite3_column_int(s.st_, 0) == 1;
  sqlite3_reset(s.st_);
  return ok;
}

int Cursor::ColumnIndex(const std::string& name) const {
  for (size_t k = 0; k < columns_.size(); ++k)
    if (zel::EqualTextNoCase(columns_[k].name, name)) return static_cast<int>(k);
  return -1;
}

GetResult Cursor::GetRecord(GetMode mode, Record& buf) {
  const Record* values = nullptr;
  const GetResult res = GetRecord(mode, values);
  if (res == GetResult::Ok) buf = *values;
  return res;
}

GetResult Cursor::GetRecord(GetMode mode, const Record*& values) {
  aborted_ = false;
  // One move in the direction of the read; Ok: on a record.
  const auto move = [&] {
    if (mode == GetMode::Next) {
      if (pos_ >= RecordCount() - 1) { pos_ = RecordCount(); return GetResult::Eof; }
      ++pos_;
    } else if (mode == GetMode::Prior) {
      if (pos_ <= 0) { pos_ = -1; return GetResult::Bof; }
      pos_ = std::min(pos_, RecordCount()) - 1;
    } else {
      if (pos_ < 0) return GetResult::Bof;
      if (pos_ >= RecordCount()) return GetResult::Eof;
    }
    return GetResult::Ok;
  };
  // Without cursor filters nothing runs during the read, and so nothing asks for work after
  // it: the record is the row itself.
  if (cursorFilters_.empty()) {
    const GetResult res = move();
    if (res == GetResult::Ok) values = &rows_[pos_].values;
    return res;
  }
  // The active cursor filters run on every record read; a record they refuse is passed over
  // in the direction of the read (forward for the current record).
  ++reading_;
  zel::ZScopeExit read([&] {
    if (--reading_ > 0) return;
    std::vector<std::function<void()>> later;
    later.swap(afterRead_);
    for (auto& f : later) f();
  });
  for (;;) {
    const GetResult res = move();
    if (res != GetResult::Ok) return res;
    if (FiltersAccept(pos_)) break;
    if (aborted_) {
      pos_ = RecordCount();
      return GetResult::Eof;
    }
    if (mode == GetMode::Current) mode = GetMode::Next;
  }
  // Work asked for after the read may change the rows: the record is then handed out as a
  // copy that it does not touch.
  if (reading_ == 1 && !afterRead_.empty()) {
    held_ = rows_[pos_].values;
    values = &held_;
  } else {
    values = &rows_[pos_].values;
  }
  return GetResult::Ok;
}

namespace {
std::atomic<uint64_t> g_revisions{0};
}  // namespace

Cursor::Cursor(Database* db) : db_(db) { Touch(); }

void Cursor::Touch() { revision_ = ++g_revisions; }

void Cursor::NoRecord() { throw EngineError(ErrNoRecord, ErrorText(ErrNoRecord)); }

Bookmark Cursor::BookmarkAt(int row) const { return rows_[static_cast<size_t>(row)].id; }
UpdateStatus Cursor::StatusAt(int row) const { return rows_[static_cast<size_t>(row)].status; }

int Cursor::RowIndex(Bookmark b) const {
  // Near the current record first (navigation asks for neighbours), then the index.
  for (int k = std::max(pos_ - 1, 0); k <= pos_ + 1 && k < RecordCount(); ++k)
    if (rows_[k].id == b) return k;
  if (indexed_ != rows_.size() || indexDirty_) {
    index_.clear();
    for (size_t k = 0; k < rows_.size(); ++k) index_[rows_[k].id] = static_cast<int>(k);
    indexed_ = rows_.size();
    indexDirty_ = false;
  }
  auto it = index_.find(b);
  return it == index_.end() ? -1 : it->second;
}

const Cursor::Row* Cursor::FindRow(Bookmark b) const {
  int k = RowIndex(b);
  if (k >= 0) return &rows_[k];
  for (const Row& r : deleted_)
    if (r.id == b) return &r;
  return nullptr;
}

bool Cursor::BookmarkValid(Bookmark b) const { return RowIndex(b) >= 0; }

bool Cursor::GotoBookmark(Bookmark b) {
  int k = RowIndex(b);
  if (k < 0) return false;
  pos_ = k;
  return true;
}

int Cursor::CompareBookmarks(Bookmark a, Bookmark b) const {
  int x = RowIndex(a), y = RowIndex(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void Cursor::MoveTo(int position) { pos_ = std::max(-1, std::min(position, RecordCount())); }

bool Cursor::Locate(const std::vector<int>& cols, const Record& values, LocateOptions opts) {
  auto match = [&](const Value& have, const Value& want) {
    if (want.IsNull() || have.IsNull()) return want.IsNull() && have.IsNull();
    bool textual = want.type == ValueType::Text || have.type == ValueType::Text;
    if (!textual) return have == want;
    std::string a = have.AsString(), b = want.AsString();
    if (opts.caseInsensitive) { a = AsciiUpper(a); b = AsciiUpper(b); }
    if (opts.partialKey) return a.compare(0, b.size(), b) == 0;
    return a == b;
  };
  for (int r = 0; r < RecordCount(); ++r) {
    bool ok = true;
    for (size_t k = 0; k < cols.size() && ok; ++k) ok = match(rows_[r].values[cols[k]], values[k]);
    if (ok) { pos_ = r; return true; }
  }
  return false;
}

std::string Cursor::Where(const Record& old, const Record* newv, UpdateMode mode, Params& params) const {
  std::string w;
  auto add = [&](size_t k) {
    const Column& c = columns_[k];
    std::string p = "W" + std::to_string(params.size());
    w += (w.empty() ? " WHERE " : " AND ") + QuoteSqlName(c.origin) + " IS :" + p;
    params.push_back(Param{p, old[k]});
  };
  bool useKey = mode != UpdateMode::WhereAll && keyComplete_;
  for (size_t k = 0; k < columns_.size(); ++k) {
    const Column& c = columns_[k];
    if (c.table.empty() || c.type == ColumnType::Memo || c.type == ColumnType::Blob) continue;
    if (!useKey || c.key || (mode == UpdateMode::WhereChanged && newv && (*newv)[k] != old[k])) add(k);
  }
  return w;
}

void Cursor::CheckRecord() {
  Row& row = CurrentRow();
  if (!live_ || cached_ || row.status == UpdateStatus::Inserted) return;
  Params params;
  std::string cols;
  std::vector<int> idx;
  for (size_t k = 0; k < columns_.size(); ++k) {
    if (columns_[k].table.empty()) continue;
    cols += (cols.empty() ? "" : ", ") + QuoteSqlName(columns_[k].origin);
    idx.push_back(static_cast<int>(k));
  }
  std::string sql = "SELECT " + cols + " FROM " + QuoteSqlName(table_) + Where(row.values, nullptr, mode_, params);
  std::unique_ptr<Cursor> now = db_->OpenCursor(sql, params);
  if (now->RecordCount() == 0) throw EngineError(ErrRecordChanged, kRecordChangedText);
  ForgetOld(row);
  for (size_t j = 0; j < idx.size(); ++j) row.values[idx[j]] = now->rows_[0].values[j];
  Touch();
}

void Cursor::WriteModify(const Record& old, const Record& newv) {
  Params params;
  std::string set;
  for (size_t k = 0; k < columns_.size(); ++k) {
    if (columns_[k].table.empty() || newv[k] == old[k]) continue;
    std::string p = "S" + std::to_string(k);
    set += (set.empty() ? "" : ", ") + QuoteSqlName(columns_[k].origin) + " = :" + p;
    params.push_back(Param{p, newv[k]});
  }
  if (set.empty()) return;
  std::string sql = "UPDATE " + QuoteSqlName(table_) + " SET " + set + Where(old, &newv, mode_, params);
  if (db_->Execute(sql, params) == 0) throw EngineError(ErrRecordChanged, kRecordChangedText);
}

void Cursor::WriteInsert(Record& values) {
  Params params;
  std::string cols, marks;
  for (size_t k = 0; k < columns_.size(); ++k) {
    if (columns_[k].table.empty() || values[k].IsNull()) continue;
    std::string p = "I" + std::to_string(k);
    cols += (cols.empty() ? "" : ", ") + QuoteSqlName(columns_[k].origin);
    marks += (marks.empty() ? ":" : ", :") + p;
    params.push_back(Param{p, values[k]});
  }
  std::string sql = cols.empty() ? "INSERT INTO " + QuoteSqlName(table_) + " DEFAULT VALUES"
                                 : "INSERT INTO " + QuoteSqlName(table_) + " (" + cols + ") VALUES (" + marks + ")";
  db_->Execute(sql, params);
  sqlite3_int64 rowid = sqlite3_last_insert_rowid(db_->db_);
  if (rowidKey_ >= 0 && values[rowidKey_].IsNull()) values[rowidKey_] = Value::Int(rowid);
  // Read the row back: defaults and the server's own conversions become the values held, so
  // that a later edit compares with what the table really holds.
  std::string list;
  std::vector<size_t> idx;
  for (size_t k = 0; k < columns_.size(); ++k) {
    if (columns_[k].table.empty()) continue;
    list += (list.empty() ? "" : ", ") + QuoteSqlName(columns_[k].origin);
    idx.push_back(k);
  }
  try {
    std::unique_ptr<Cursor> back = db_->OpenCursor("SELECT " + list + " FROM " + QuoteSqlName(table_) + " WHERE rowid = :R",
                                                   Params{{"R", Value::Int(rowid)}});
    if (back->RecordCount() == 1)
      for (size_t j = 0; j < idx.size(); ++j) values[idx[j]] = back->rows_[0].values[j];
  } catch (const EngineError&) {
    // A table without rowid keeps the values as sent.
  }
}

void Cursor::WriteDelete(const Record& old) {
  Params params;
  std::string sql = "DELETE FROM " + QuoteSqlName(table_) + Where(old, nullptr, mode_, params);
  if (db_->Execute(sql, params) == 0) throw EngineError(ErrRecordChanged, kRecordChangedText);
}

void Cursor::Modify(const Record& values) {
  if (cached_) {
    Modify(Record(values));
    return;
  }
  if (!live_) throw EngineError(ErrReadOnly, ErrorText(ErrReadOnly));
  Row& row = CurrentRow();
  WriteModify(row.values, values);
  row.values = values;
  ForgetOld(row);
  Touch();
}

void Cursor::Modify(Record&& values) {
  if (!cached_) {
    Modify(static_cast<const Record&>(values));
    return;
  }
  Row& row = CurrentRow();
  if (row.status == UpdateStatus::Unmodified) {
    row.status = UpdateStatus::Modified;
    row.order = nextOrder_++;
    ++changed_;
    changedIds_.push_back(row.id);
    // The values held become the old values, without a copy (an unmodified row holds no old
    // values apart); the caller gets the room of old values forgotten before in exchange.
    row.old.swap(row.values);
    row.values.swap(values);
    values.swap(spare_);
  } else {
    // The caller gets the record held before in exchange (room for its next one).
    row.values.swap(values);
  }
  Touch();
}

void Cursor::Insert(const Record& values, bool append) {
  if (!live_ && !cached_) throw EngineError(ErrReadOnly, ErrorText(ErrReadOnly));
  Row row;
  row.id = nextId_++;
  row.values = values;
  row.values.resize(columns_.size());
  row.old = Record(columns_.size());
  if (cached_) {
    row.status = UpdateStatus::Inserted;
    row.order = nextOrder_++;
    ++changed_;
    changedIds_.push_back(row.id);
  } else {
    WriteInsert(row.values);
    row.old.clear();
  }
  int at = append || pos_ >= RecordCount() ? RecordCount() : std::max(pos_, 0);
  rows_.insert(rows_.begin() + at, std::move(row));
  indexDirty_ = true;
  pos_ = at;
  Touch();
}

void Cursor::AfterRemove(int index) {
  if (pos_ > index) --pos_;
  pos_ = std::min(pos_, RecordCount());
}

void Cursor::Delete() {
  if (!live_ && !cached_) throw EngineError(ErrReadOnly, ErrorText(ErrReadOnly));
  Row& row = CurrentRow();
  int index = pos_;
  if (cached_) {
    if (row.status != UpdateStatus::Inserted) {
      Row gone = row;
      if (gone.old.empty()) gone.old = gone.values;
      gone.status = UpdateStatus::Deleted;
      gone.order = nextOrder_++;
      deleted_.push_back(gone);
      deletedAt_.push_back(index);
    }
  } else {
    WriteDelete(row.Old());
  }
  if (row.status != UpdateStatus::Unmodified) --changed_;
  rows_.erase(rows_.begin() + index);
  indexDirty_ = true;
  pos_ = std::min(index, RecordCount());
  Touch();
}

void Cursor::SetCachedUpdates(bool on) {
  if (!on && UpdatesPending()) CancelUpdates();
  cached_ = on;
}

bool Cursor::UpdatesPending() const { return changed_ > 0 || !deleted_.empty(); }

static bool EarlierChange(const std::pair<int, Cursor::PendingUpdate>& a, const std::pair<int, Cursor::PendingUpdate>& b) {
  return a.first < b.first;
}

std::vector<Cursor::PendingUpdate> Cursor::Pending() const {
  std::vector<std::pair<int, PendingUpdate>> all;
  for (const Row& r : rows_) {
    if (r.status == UpdateStatus::Modified) all.push_back({r.order, PendingUpdate{UpdateKind::Modify, r.id}});
    else if (r.status == UpdateStatus::Inserted) all.push_back({r.order, PendingUpdate{UpdateKind::Insert, r.id}});
  }
  for (const Row& r : deleted_) all.push_back({r.order, PendingUpdate{UpdateKind::Delete, r.id}});
  std::sort(all.begin(), all.end(), EarlierChange);
  std::vector<PendingUpdate> out;
  for (auto& p : all) out.push_back(p.second);
  return out;
}

const Record& Cursor::PendingValues(const PendingUpdate& u) const {
  const Row* r = FindRow(u.record);
  if (!r) throw EngineError(ErrNoRecord, ErrorText(ErrNoRecord));
  return r->values;
}

const Record& Cursor::PendingOldValues(const PendingUpdate& u) const {
  const Row* r = FindRow(u.record);
  if (!r) throw EngineError(ErrNoRecord, ErrorText(ErrNoRecord));
  return r->Old();
}

bool Cursor::ShowPending(const PendingUpdate& u) { return GotoBookmark(u.record); }

void Cursor::ApplyOne(const PendingUpdate& u) {
  if (!live_) throw EngineError(ErrReadOnly, ErrorText(ErrReadOnly));
  int k = RowIndex(u.record);
  if (u.kind == UpdateKind::Delete) {
    const Row* r = FindRow(u.record);
    if (!r) throw EngineError(ErrNoRecord, ErrorText(ErrNoRecord));
    WriteDelete(r->Old());
    return;
  }
  if (k < 0) throw EngineError(ErrNoRecord, ErrorText(ErrNoRecord));
  if (u.kind == UpdateKind::Insert) WriteInsert(rows_[k].values);
  else WriteModify(rows_[k].Old(), rows_[k].values);
  Touch();
}

void Cursor::CommitUpdates() {
  // An unmodified row's old values are its values already: only the changed rows are copied,
  // found by their ids (the one just posted is the current row).
  for (Bookmark id : changedIds_) {
    const int k = RowIndex(id);
    if (k < 0) continue;  // deleted since
    Row& r = rows_[static_cast<size_t>(k)];
    if (r.status == UpdateStatus::Unmodified) continue;
    CommitRow(r);
  }
  changedIds_.clear();
  changed_ = 0;
  deleted_.clear();
  deletedAt_.clear();
}

bool Cursor::CommitCurrentRow() {
  if (changed_ != 1 || changedIds_.size() != 1 || !deleted_.empty() || pos_ < 0 || pos_ >= RecordCount())
    return false;
  Row& r = rows_[static_cast<size_t>(pos_)];
  if (r.id != changedIds_.front() || (r.status != UpdateStatus::Modified && r.status != UpdateStatus::Inserted))
    return false;
  CommitRow(r);
  changedIds_.clear();
  changed_ = 0;
  return true;
}

void Cursor::CommitRow(Row& r) {
  ForgetOld(r);
  r.status = UpdateStatus::Unmodified;
}

void Cursor::CancelUpdates() {
  Bookmark keep = pos_ >= 0 && pos_ < RecordCount() ? rows_[pos_].id : 0;
  for (size_t k = rows_.size(); k-- > 0;) {
    Row& r = rows_[k];
    if (r.status == UpdateStatus::Inserted) {
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (r.status != UpdateStatus::Unmodified) {
      RevertRow(r);
    }
  }
  changed_ = 0;
  changedIds_.clear();
  for (size_t k = deleted_.size(); k-- > 0;) {
    // Back as read: a record changed before it was deleted gets its old values again.
    Row r = std::move(deleted_[k]);
    if (!r.old.empty()) r.values.swap(r.old);
    r.old.clear();
    r.status = UpdateStatus::Unmodified;
    int at = std::min(deletedAt_[k], RecordCount());
    rows_.insert(rows_.begin() + at, r);
  }
  deleted_.clear();
  deletedAt_.clear();
  indexDirty_ = true;
  if (!GotoBookmark(keep)) pos_ = std::min(std::max(pos_, -1), RecordCount());
  Touch();
}

void Cursor::RevertRecord() {
  Row& r = CurrentRow();
  Touch();
  if (r.status != UpdateStatus::Unmodified) --changed_;
  if (r.status == UpdateStatus::Inserted) {
    rows_.erase(rows_.begin() + pos_);
    indexDirty_ = true;
    pos_ = std::min(pos_, RecordCount());
    return;
  }
  RevertRow(r);
}

void Cursor::RevertRow(Row& r) {
  if (!r.old.empty()) r.values.swap(r.old);
  ForgetOld(r);
  r.status = UpdateStatus::Unmodified;
}

void Cursor::ForgetOld(Row& r) {
  if (r.old.empty()) return;
  // One room is kept (the edit after a commit takes it); the others are given back.
  if (spare_.empty()) r.old.swap(spare_);
  else Record().swap(r.old);
}

// ---- Session ---------------------------------------------------------------------------------

void Session::AddAlias(const Alias& alias) {
  for (Alias& a : aliases_)
    if (zel::EqualTextNoCase(a.name, alias.name)) { a = alias; return; }
  aliases_.push_back(alias);
}

bool Session::DeleteAlias(const std::string& name) {
  auto it = std::find_if(aliases_.begin(), aliases_.end(), [&](const Alias& a) { return zel::EqualTextNoCase(a.name, name); });
  if (it == aliases_.end()) return bde::DeleteAlias(name);
  aliases_.erase(it);
  return true;
}

bool Session::FindAlias(const std::string& name, Alias& out) const {
  for (const Alias& a : aliases_)
    if (zel::EqualTextNoCase(a.name, name)) { out = a; return true; }
  return bde::FindAlias(name, out);
}

std::vector<std::string> Session::AliasNames() const {
  std::vector<std::string> names;
  for (const Alias& a : aliases_) names.push_back(a.name);
  for (const std::string& n : bde::AliasNames())
    if (std::none_of(names.begin(), names.end(), [&](const std::string& x) { return zel::EqualTextNoCase(x, n); }))
      names.push_back(n);
  return names;
}

std::unique_ptr<Database> Session::OpenDatabase(const std::string& aliasName,
                                                const std::vector<std::pair<std::string, std::string>>& params) {
  Alias a;
  if (!FindAlias(aliasName, a)) throw EngineError(ErrUnknownAlias, "Unknown database alias: " + aliasName);
  return Database::Open(a, params);
}

}  // namespace bde
