// Table cursors in index order, index definitions, key searches and ranges, local tables,
// validity checks, passwords, and QBE and SQL statements.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bdeEngine.h"
#include "zelScoped.h"
#include "bdeSqlNames.h"

namespace bde {

namespace {

// Upper case of a CP-1252 character, as the system's ANSI upper-casing does it.
unsigned char UpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // The block E0 to FE lies 32 above its capitals, as in ASCII: E9 becomes C9. F7 is the division
  // sign, which has no case. DF, the sharp s, falls through unchanged because it has no
  // single-byte capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  // Four small letters whose capitals are not 32 below them.
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

// Works byte for byte, so the length stays the same and a position found in the upper-cased copy
// fits the original text. StoredTableName and CellCondition cut the original by such positions.
std::string UpperAnsi(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
  return r;
}

bool SameName(const std::string& a, const std::string& b) { return UpperAnsi(a) == UpperAnsi(b); }

bool IsNumber(const Value& v) { return v.type == ValueType::Integer || v.type == ValueType::Float; }

// True when strtod consumes the whole text: "12.5" passes, "12a" and "12 " do not. The result is
// written to out even when the answer is false, so test the return value before using it.
bool TextNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0';
}

// Key order: blanks first, numbers by value, then texts byte by byte (upper-cased without case).
int CompareValues(const Value& a, const Value& b, bool ci) {
  // Two blanks count as equal, so blank keys form one group at the start of the order.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : a.IsNull() ? -1 : 1;
  double x = 0, y = 0;
  // A text is read as a number if the other side is one: the text "10" sorts after the integer 9.
  // Two texts stay texts, so "10" sorts before "9".
  bool an = IsNumber(a) || (a.type == ValueType::Text && IsNumber(b) && TextNumber(a.s, x));
  bool bn = IsNumber(b) || (b.type == ValueType::Text && IsNumber(a) && TextNumber(b.s, y));
  if (an && bn) {
    // Two integers are compared directly, because a double cannot hold every 64-bit integer and
    // would make large neighbours look equal.
    if (a.type == ValueType::Integer && b.type == ValueType::Integer) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    x = IsNumber(a) ? a.AsFloat() : x;
    y = IsNumber(b) ? b.AsFloat() : y;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // A number against a text that does not read as one: the number comes first.
  if (an != bn) return an ? -1 : 1;
  const std::string& s = a.s;
  const std::string& t = b.s;
  size_t n = std::min(s.size(), t.size());
  for (size_t k = 0; k < n; ++k) {
    // Unsigned, so that characters above 127 sort after ASCII whether or not plain char is signed.
    unsigned char c = static_cast<unsigned char>(s[k]), d = static_cast<unsigned char>(t[k]);
    if (ci) {
      c = UpperByte(c);
      d = UpperByte(d);
    }
    if (c != d) return c < d ? -1 : 1;
  }
  // With an equal common part the shorter text comes first: "AB" before "ABC".
  return s.size() < t.size() ? -1 : s.size() > t.size() ? 1 : 0;
}

// Guards both gPasswords and gLastProps, which all databases and statements of the process share.
zel::ZLock gPasswordLock{zel::ZLockLife::Process};
std::vector<std::string> gPasswords;
// auxTables and blanksAsZero of the last statement run, in that order; 1 and 0 until the first
// Exec.
std::pair<int, int> gLastProps{1, 0};

// Finds tables and views without regard to ASCII case. Callers use it before they query an
// optional table, which would otherwise be an SQL error.
bool HasTable(Database& db, const std::string& name) {
  return !db.QueryText("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = :T COLLATE NOCASE",
                       {{"T", Value::Text(name)}})
              .empty();
}

}  // namespace

// ---- Passwords ----------------------------------------------------------------------------------

void AddPassword(const std::string& password) {
  zel::ZLockGuard lock(gPasswordLock);
  gPasswords.push_back(password);
}

void RemoveAllPasswords() {
  zel::ZLockGuard lock(gPasswordLock);
  gPasswords.clear();
}

void Database::CheckTableRights(const std::string& table) {
  // A database without BDE_PASSWORDS protects no table, and a table with no entry or a blank
  // password there needs none.
  if (!HasTable(*this, "BDE_PASSWORDS")) return;
  std::string want = QueryText("SELECT PASSWORD FROM BDE_PASSWORDS WHERE UPPER(TABLENAME) = UPPER(:T)",
                               {{"T", Value::Text(StoredTableName(table))}});
  if (want.empty()) return;
  // Taken after the queries, so the process-wide lock is held just for the search in the list.
  zel::ZLockGuard lock(gPasswordLock);
  if (std::find(gPasswords.begin(), gPasswords.end(), want) == gPasswords.end())
    throw EngineError(ErrInvalidPassword, "Invalid password. Table: " + table);
}

// ---- Table names, indexes, table cursors ------------------------------------------------------------

std::string Database::StoredTableName(const std::string& table) const {
  // Extensions are stripped for local databases alone; elsewhere a dot stays part of the name.
  if (!local_) return table;
  size_t dot = table.rfind('.');
  size_t slash = table.find_last_of("\\/");
  // A dot before the last slash belongs to a folder: in "C:\data.db\ORDERS" the dot stands at 7
  // and the slash at 10, so the name comes back whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return table;
  std::string ext = UpperAnsi(table.substr(dot));
  // "orders.db" gives "orders". A folder in front of the name stays, and other extensions are left
  // alone.
  if (ext == ".DB" || ext == ".DBF" || ext == ".TXT") return table.substr(0, dot);
  return table;
}

// Describes the primary key first, if there is one, then the other indexes. OpenTable relies on
// that place when it looks at the first entry for the default order.
std::vector<IndexDesc> Database::Indexes(const std::string& table) {
  std::string name = StoredTableName(table);
  // Fetches the spelling stored in the schema, since the name lookup for the primary key below
  // compares exactly. Views are not accepted here.
  std::string real = QueryText("SELECT name FROM sqlite_master WHERE type = 'table' AND name = :T COLLATE NOCASE",
                               {{"T", Value::Text(name)}});
  if (real.empty()) throw EngineError(ErrNoSuchTable, ErrorText(ErrNoSuchTable));
  std::vector<IndexDesc> out;
  Record r;
  IndexDesc primary;
  primary.primary = primary.unique = true;
  {
    // pk is the column's 1-based place within the key, so PRIMARY KEY (B, A) yields B, A even if A
    // is declared first.
    std::unique_ptr<Cursor> pk =
        OpenCursor("SELECT name FROM pragma_table_info(:T) WHERE pk > 0 ORDER BY pk", {{"T", Value::Text(real)}});
    // The key counts as case-insensitive if it has a text column and each text column collates
    // NOCASE. One text column with another collation clears ci; columns of other types have no
    // say.
    bool ci = true, anyText = false;
    while (pk->GetRecord(GetMode::Next, r) == GetResult::Ok) {
      std::string col = r[0].AsString();
      primary.fields.push_back(col);
      const char* type = nullptr;
      const char* coll = nullptr;
      // SQLite expects UTF-8 names, while the engine's strings are ANSI. The type and collation
      // pointers belong to SQLite and are not freed here.
      if (sqlite3_table_column_metadata(db_, "main", AnsiToUtf8(real).c_str(), AnsiToUtf8(col).c_str(), &type, &coll,
                                        nullptr, nullptr, nullptr) == SQLITE_OK) {
        // A column declared without a type gives a null pointer.
        std::string t = type ? UpperAnsi(type) : std::string();
        if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos) {
          anyText = true;
          if (!coll || UpperAnsi(coll) != "NOCASE") ci = false;
        }
      }
    }
    primary.caseInsensitive = anyText && ci;
    if (!primary.fields.empty()) {
      primary.name = QueryText("SELECT BDE_PK_NAME(name, sql) FROM sqlite_master WHERE type = 'table' AND name = :T",
                               {{"T", Value::Text(real)}});
      out.push_back(primary);
    }
  }
  std::unique_ptr<Cursor> list =
      OpenCursor("SELECT name, \"unique\", origin FROM pragma_index_list(:T) ORDER BY seq DESC", {{"T", Value::Text(real)}});
  while (list->GetRecord(GetMode::Next, r) == GetResult::Ok) {
    // SQLite's own index for the primary key, already described above.
    if (r[2].AsString() == "pk") continue;
    IndexDesc d;
    d.name = r[0].AsString();
    d.unique = r[1].AsInt() != 0;
    // key = 1 leaves out the auxiliary columns SQLite appends to an index, such as the rowid.
    std::unique_ptr<Cursor> cols = OpenCursor(
        "SELECT name, coll, \"desc\" FROM pragma_index_xinfo(:I) WHERE key = 1 ORDER BY seqno", {{"I", Value::Text(d.name)}});
    Record c;
    bool ci = true, anyText = false;
    while (cols->GetRecord(GetMode::Next, c) == GetResult::Ok) {
      d.fields.push_back(c[0].AsString());
      // One descending column marks the whole index as descending.
      if (c[2].AsInt()) d.descending = true;
      const char* type = nullptr;
      if (sqlite3_table_column_metadata(db_, "main", AnsiToUtf8(real).c_str(), AnsiToUtf8(c[0].AsString()).c_str(),
                                        &type, nullptr, nullptr, nullptr, nullptr) == SQLITE_OK) {
        std::string t = type ? UpperAnsi(type) : std::string();
        if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos) {
          anyText = true;
          // The collation comes from the index itself here, as an index may collate a column
          // differently from its declaration.
          if (UpperAnsi(c[1].AsString()) != "NOCASE") ci = false;
        }
      }
    }
    d.caseInsensitive = anyText && ci;
    if (!d.fields.empty()) out.push_back(d);
  }
  return out;
}

std::unique_ptr<Cursor> Database::OpenTable(const std::string& table, const TableOrder& order) {
  std::string name = StoredTableName(table);
  if (!HasTable(*this, name)) throw EngineError(ErrNoSuchTable, ErrorText(ErrNoSuchTable) + " " + table);
  CheckTableRights(table);
  std::vector<std::string> fields = order.fields;
  bool ci = order.caseInsensitive;
  // Without requested fields the table opens in primary key order, with the case rule of that key.
  if (fields.empty()) {
    std::vector<IndexDesc> idx = Indexes(table);
    if (!idx.empty() && idx[0].primary) {
      fields = idx[0].fields;
      ci = idx[0].caseInsensitive;
    }
  }
  std::unique_ptr<Cursor> c = OpenCursor("SELECT * FROM " + QuoteSqlName(name), {}, true);
  std::vector<int> cols;
  for (const std::string& f : fields) {
    int k = c->ColumnIndex(f);
    if (k < 0) throw EngineError(ErrNoIndex, "No index on the field " + f + ".");
    cols.push_back(k);
  }
  // Also called with no columns: the rows then keep the order they were read in, and FindKey finds
  // nothing.
  c->SortBy(cols, ci);
  return c;
}

std::vector<VchkRecord> Database::OpenVchkList(const std::string& table) {
  std::vector<VchkRecord> out;
  // The table of validity checks is optional; without it the list is empty.
  if (!HasTable(*this, "BDE_VCHK")) return out;
  std::unique_ptr<Cursor> c =
      OpenCursor("SELECT FLDNUM, PICTURE FROM BDE_VCHK WHERE UPPER(TABLENAME) = UPPER(:T) ORDER BY FLDNUM",
                 {{"T", Value::Text(StoredTableName(table))}});
  Record r;
  while (c->GetRecord(GetMode::Next, r) == GetResult::Ok)
    out.push_back(VchkRecord{static_cast<int>(r[0].AsInt()), r[1].AsString()});
  return out;
}

// ---- Key order ----------------------------------------------------------------------------------------

void Cursor::SortBy(const std::vector<int>& columns, bool caseInsensitive) {
  // The columns and the case rule are kept because CompareKeyOf must compare exactly as the sort
  // did; otherwise the binary search in FindKey would miss rows.
  keyColumns_ = columns;
  keyCi_ = caseInsensitive;
  // Stable, so records with equal keys stay in the order they were read. The first column that
  // differs decides.
  if (!columns.empty())
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
      for (int c : columns) {
        int r = CompareValues(a.values[c], b.values[c], caseInsensitive);
        if (r) return r < 0;
      }
      return false;
    });
  indexDirty_ = true;
  // Row numbers have changed, so the cursor goes back before the first row.
  pos_ = -1;
  Touch();
}

int Cursor::CompareKey(int row, const Record& key, int count) const {
  return CompareKeyOf(rows_[row].values, key, count);
}

int Cursor::CompareKeyOf(const Record& values, const Record& key, int count) const {
  // A key may be partial. With an order on city and name, a key holding just a city compares one
  // column even if count is 2, and each row of that city counts as equal.
  int n = std::min<int>({count, static_cast<int>(keyColumns_.size()), static_cast<int>(key.size())});
  for (int k = 0; k < n; ++k) {
    // The key is indexed by its place in the order, the record by table column.
    int r = CompareValues(values[keyColumns_[k]], key[k], keyCi_);
    if (r) return r;
  }
  return 0;
}

bool Cursor::FindKey(const Record& key, int count, bool nearest) {
  if (keyColumns_.empty() || count <= 0) return false;
  // Finds the first row whose key is not below the one sought. With keys 10, 20, 20, 30 a search
  // for 20 ends at row 1, the first duplicate; 25 ends at row 3, and 40 at 4, past the end.
  int lo = 0, hi = RecordCount();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (CompareKey(mid, key, count) < 0) lo = mid + 1;
    else hi = mid;
  }
  // A failed exact search returns before pos_ is touched, so the cursor stays where it was.
  if (!nearest && (lo >= RecordCount() || CompareKey(lo, key, count) != 0)) return false;
  if (cursorFilters_.empty()) {
    // A nearest search beyond the last key leaves the cursor after the last row and returns false.
    pos_ = lo;
    return lo < RecordCount();
  }
  // The search shows what a read shows: records the active filters refuse are passed over,
  // forward, to the first one they keep; an exact search finds the key only if that record
  // still holds it.
  const int was = pos_;
  pos_ = lo;
  const Record* values = nullptr;
  const bool shown = GetRecord(GetMode::Current, values) == GetResult::Ok;
  if (nearest) return shown;
  // The filters may have moved the read on to a later row, so the key is compared with the record
  // actually shown, not with row lo.
  if (shown && CompareKeyOf(*values, key, count) == 0) return true;
  MoveTo(was);
  return false;
}

void Cursor::KeepRange(const Record& low, int lowCount, bool lowInclusive, const Record& high, int highCount,
                       bool highInclusive) {
  // Drops the rows outside the bounds from the cursor, not from the table; a further call can
  // therefore only narrow the range. The order survives, so FindKey still works.
  std::vector<Row> kept;
  for (int k = 0; k < RecordCount(); ++k) {
    // A count of 0 leaves that side open. With a partial key, an exclusive bound drops the whole
    // group: low key 5 on the first of two columns removes each row starting with 5.
    if (lowCount > 0) {
      int c = CompareKey(k, low, lowCount);
      if (c < 0 || (c == 0 && !lowInclusive)) continue;
    }
    if (highCount > 0) {
      int c = CompareKey(k, high, highCount);
      if (c > 0 || (c == 0 && !highInclusive)) continue;
    }
    kept.push_back(rows_[k]);
  }
  rows_.swap(kept);
  indexDirty_ = true;
  pos_ = -1;
  Touch();
}

// ---- Statements ----------------------------------------------------------------------------------------

std::unique_ptr<QueryStatement> Database::QAlloc(int language) {
  // 1 is QBE and 2 is SQL, as Prepare tells them apart.
  if (language != 1 && language != 2) throw EngineError(ErrParameter, "Unknown query language.");
  return std::unique_ptr<QueryStatement>(new QueryStatement(*this, language));
}

void QueryStatement::SetProperty(uint32_t prop, int value) {
  if (prop == stmtAUXTBLS) auxTables = value;
  else if (prop == stmtBLANKS) blanksAsZero = value;
  else throw EngineError(ErrParameter, "Unknown statement property.");
}

int QueryStatement::Property(uint32_t prop) const {
  if (prop == stmtAUXTBLS) return auxTables;
  if (prop == stmtBLANKS) return blanksAsZero;
  throw EngineError(ErrParameter, "Unknown statement property.");
}

std::pair<int, int> QueryStatement::LastRunProps() {
  zel::ZLockGuard lock(gPasswordLock);
  return gLastProps;
}

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Does not return, so callers go on after it without an else. Lines count from 1.
[[noreturn]] void QbeError(int line, const std::string& why) {
  throw EngineError(ErrQbeSyntax, "Syntax error in QBE line " + std::to_string(line) + ": " + why);
}

// Splits at c outside double quotes.
std::vector<std::string> SplitOutsideQuotes(const std::string& s, char c) {
  // Starts with one empty piece, so n separators give n + 1 pieces and an empty text gives one.
  // The quotes stay in the pieces, for CellCondition to recognise text constants.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char ch : s) {
    if (ch == '"') quoted = !quoted;
    if (ch == c && !quoted) out.emplace_back();
    else out.back() += ch;
  }
  return out;
}

// fields, fieldTypes and checked run in parallel: entry c - 1 belongs to cell c of a line, since
// cell 0 holds the table name or the row's command.
struct QbeTable {
  std::string name;
  // Kept for errors that show up after the last line has been read.
  int line = 0;
  std::vector<std::string> fields;
  // Upper case, which the type tests in CellCondition rely on.
  std::vector<std::string> fieldTypes;
  std::vector<bool> checked;
  std::vector<std::string> rows;  // one condition per row line
  bool remove = false;
};

// One cell: "Check" marks, then conditions separated by commas.
std::string CellCondition(const std::string& cell, const std::string& column, const std::string& type, int line,
                          bool blanksAsZero, bool& checked, Params& params) {
  // The column arrives already quoted. For AMOUNT, the cell "Check >=10, <20" sets checked, stores
  // 10 and 20 as Q1 and Q2 and returns "AMOUNT" >= :Q1 AND "AMOUNT" < :Q2.
  std::string conds;
  for (std::string part : SplitOutsideQuotes(cell, ',')) {
    part = Trim(part);
    std::string up = UpperAnsi(part);
    // The mark must end there or be followed by a space, so the value CHECKED is not taken for
    // one.
    if (up.compare(0, 5, "CHECK") == 0 && (up.size() == 5 || up[5] == ' ')) {
      checked = true;
      part = Trim(part.substr(5));
      up = UpperAnsi(part);
    }
    // A lone check mark selects the field without limiting the records.
    if (part.empty()) continue;
    std::string cond;
    // Unquoted, this is the test for a missing value; in quotes it is compared as the text BLANK.
    if (up == "BLANK") {
      cond = column + " IS NULL";
    } else if (up == "NOT BLANK") {
      cond = column + " IS NOT NULL";
    } else {
      std::string op = "=";
      // The two-character operators come first; otherwise ">=5" would be read as ">" with the
      // value "=5".
      for (const char* o : {">=", "<=", "<>", ">", "<", "="})
        if (part.compare(0, std::strlen(o), o) == 0) {
          op = o;
          part = Trim(part.substr(std::strlen(o)));
          break;
        }
      if (part.empty()) QbeError(line, "a comparison without a value");
      Value v;
      double num = 0;
      // The length test keeps a single quote character from passing as both the opening and the
      // closing one.
      if (part.size() >= 2 && part.front() == '"' && part.back() == '"') {
        v = Value::Text(part.substr(1, part.size() - 2));
      } else if (part.find('"') != std::string::npos) {
        QbeError(line, "an unclosed text constant");
      } else if (TextNumber(part, num)) {
        // "10" becomes an integer, "1.5" and "1e3" become floats. Digits meant as text need
        // quotes.
        v = part.find_first_of(".eE") == std::string::npos ? Value::Int(std::atoll(part.c_str())) : Value::Real(num);
      } else if (part.find_first_of("|~()[]*;") != std::string::npos || UpperAnsi(part).find("CALC") == 0 ||
                 UpperAnsi(part).find("LIKE ") == 0 || UpperAnsi(part).find("AS ") == 0 ||
                 UpperAnsi(part).find(" OR ") != std::string::npos) {
        // Unquoted text that looks like an operator or expression is refused instead of being
        // compared literally; in quotes the same characters are plain text.
        QbeError(line, "\"" + part + "\" is not a constant");
      } else {
        v = Value::Text(part);
      }
      // Numbered by the list shared by all cells and rows, so names stay unique in the statement.
      // The value is bound and does not become part of the SQL text.
      std::string p = "Q" + std::to_string(params.size() + 1);
      params.push_back(Param{p, v});
      std::string lhs = column;
      bool numericColumn = type.find("INT") != std::string::npos || type.find("NUM") != std::string::npos ||
                           type.find("FLOA") != std::string::npos || type.find("REAL") != std::string::npos ||
                           type.find("DOUB") != std::string::npos || type.find("DEC") != std::string::npos ||
                           type.find("BCD") != std::string::npos || type.find("MONEY") != std::string::npos;
      // A blank then takes part as 0: "<5" also finds records where the field is blank, which
      // plain SQL would leave out. Text columns and text constants are not affected.
      if (blanksAsZero && numericColumn && IsNumber(v)) lhs = "COALESCE(" + column + ", 0)";
      cond = lhs + " " + op + " :" + p;
    }
    conds += (conds.empty() ? "" : " AND ") + cond;
  }
  return conds;
}

}  // namespace

void QueryStatement::Prepare(const std::string& text) {
  // Cleared first, so after a failed Prepare Exec refuses to run instead of repeating the previous
  // statement.
  prepared = false;
  params.clear();
  tables.clear();
  sql.clear();
  if (language == 2) {
    if (Trim(text).empty()) throw EngineError(ErrSql, "The statement is empty.");
    // Stored as written, because Exec does the rewrite itself; the rewritten text below serves the
    // trial compile.
    sql = text;
    // The statement must compile on this database.
    sqlite3_stmt* st = nullptr;
    std::string utf8 = AnsiToUtf8(db.Rewrite(text));
    int rc = sqlite3_prepare_v2(db.Handle(), utf8.c_str(), static_cast<int>(utf8.size()), &st, nullptr);
    // The message is copied before the next SQLite call can replace it.
    std::string why = rc == SQLITE_OK ? std::string() : Utf8ToAnsi(sqlite3_errmsg(db.Handle()));
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) throw EngineError(ErrSql, why);
    prepared = true;
    return;
  }
  // QBE: lines of the subset (see the README).
  std::vector<std::string> lines;
  {
    std::string cur;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else if (c != '\r' && c != '\0') {
        cur += c;
      }
    }
    lines.push_back(cur);
  }
  QbeTable t;
  bool haveTable = false;
  for (size_t k = 0; k < lines.size(); ++k) {
    int line = static_cast<int>(k) + 1;
    std::string l = Trim(lines[k]);
    std::string up = UpperAnsi(l);
    if (l.empty() || up == "QUERY" || up == "ENDQUERY" || up.compare(0, 7, "ANSWER:") == 0) continue;
    if (l.find('|') == std::string::npos) QbeError(line, "\"" + l + "\" is not a table or row line");
    std::vector<std::string> cells = SplitOutsideQuotes(lines[k], '|');
    // A closing bar leaves an empty piece at the end: "Orders | No | City |" splits into four, of
    // which three count.
    if (cells.size() > 1 && Trim(cells.back()).empty()) cells.pop_back();
    std::string first = Trim(cells[0]);
    // Any other word in the first column makes this the table line; a blank or DELETE makes it a
    // row line.
    if (!first.empty() && UpperAnsi(first) != "DELETE") {
      if (haveTable) QbeError(line, "the subset reads one table per query");
      haveTable = true;
      t.name = first;
      t.line = line;
      std::string stored = db.StoredTableName(first);
      if (!HasTable(db, stored)) QbeError(line, "no table " + first);
      std::unique_ptr<Cursor> info =
          db.OpenCursor("SELECT name, type FROM pragma_table_info(:T)", {{"T", Value::Text(stored)}});
      std::vector<std::pair<std::string, std::string>> cols;
      Record r;
      while (info->GetRecord(GetMode::Next, r) == GetResult::Ok) cols.push_back({r[0].AsString(), UpperAnsi(r[1].AsString())});
      for (size_t c = 1; c < cells.size(); ++c) {
        std::string f = Trim(cells[c]);
        auto it = std::find_if(cols.begin(), cols.end(), [&](const auto& p) { return SameName(p.first, f); });
        if (it == cols.end()) QbeError(line, "no field " + f + " in " + first);
        // Takes the spelling from the schema, not from the query.
        t.fields.push_back(it->first);
        t.fieldTypes.push_back(it->second);
      }
      t.checked.assign(t.fields.size(), false);
      continue;
    }
    if (!haveTable) QbeError(line, "a row line before its table line");
    // A row may have fewer cells than fields; the fields left over get no condition.
    if (cells.size() - 1 > t.fields.size()) QbeError(line, "more cells than fields");
    // One such row turns the whole query into a delete, and the conditions of its other rows then
    // choose records to delete as well.
    if (UpperAnsi(first) == "DELETE") t.remove = true;
    std::string row;
    for (size_t c = 1; c < cells.size(); ++c) {
      bool checked = false;
      std::string cond = CellCondition(cells[c], QuoteSqlName(t.fields[c - 1]), t.fieldTypes[c - 1], line, blanksAsZero != 0,
                                       checked, params);
      if (checked) t.checked[c - 1] = true;
      if (!cond.empty()) row += (row.empty() ? "" : " AND ") + cond;
    }
    // A row without conditions matches every record.
    t.rows.push_back(row.empty() ? "1" : row);
  }
  if (!haveTable) QbeError(static_cast<int>(lines.size()), "no table line");
  std::string where;
  // With no row lines, or with one that matches everything, the WHERE clause is left out.
  bool all = t.rows.empty();
  // Cells of one row are joined by AND, the rows by OR: a record has to satisfy one row
  // completely.
  for (const std::string& r : t.rows) {
    if (r == "1") all = true;
    where += (where.empty() ? "" : " OR ") + ("(" + r + ")");
  }
  std::string from = QuoteSqlName(db.StoredTableName(t.name));
  // The name as written in the query; CheckTableRights maps it to the stored one.
  tables.push_back(t.name);
  if (t.remove) {
    if (std::find(t.checked.begin(), t.checked.end(), true) != t.checked.end())
      QbeError(t.line, "a delete query checks no field");
    sql = "DELETE FROM " + from + (all ? std::string() : " WHERE " + where);
  } else {
    std::string list;
    for (size_t c = 0; c < t.fields.size(); ++c)
      if (t.checked[c]) list += (list.empty() ? "" : ", ") + QuoteSqlName(t.fields[c]);
    if (list.empty()) QbeError(t.line, "no field is checked");
    // Each combination of checked fields appears once, sorted in the order of the table line.
    // Fields No and City with the row "| Check | Rome |" give SELECT DISTINCT "No" FROM "Orders"
    // WHERE ("City" = :Q1) ORDER BY "No".
    sql = "SELECT DISTINCT " + list + " FROM " + from + (all ? std::string() : " WHERE " + where) + " ORDER BY " + list;
  }
  prepared = true;
}

std::unique_ptr<Cursor> QueryStatement::Exec() {
  if (!prepared) throw EngineError(ErrSql, "The statement is not prepared.");
  {
    // Released at the end of this block, before CheckTableRights takes the same lock. The
    // properties are recorded even if the run then fails.
    zel::ZLockGuard lock(gPasswordLock);
    gLastProps = {auxTables, blanksAsZero};
  }
  // Checked at each run, so passwords added or removed since Prepare count.
  for (const std::string& t : tables) db.CheckTableRights(t);
  bool rows = false;
  {
    // Compiled but not stepped, just to learn whether the statement has result columns. One that
    // fails to compile here goes on to Execute.
    sqlite3_stmt* st = nullptr;
    std::string utf8 = AnsiToUtf8(db.Rewrite(sql));
    if (sqlite3_prepare_v2(db.Handle(), utf8.c_str(), static_cast<int>(utf8.size()), &st, nullptr) == SQLITE_OK && st)
      rows = sqlite3_column_count(st) > 0;
    sqlite3_finalize(st);
  }
  if (rows) return db.OpenCursor(sql, params, false);
  db.Execute(sql, params);
  // Null tells the caller that the statement ran and has no result set.
  return nullptr;
}

}  // namespace bde
