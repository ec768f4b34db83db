#include "DBCachedUpdates.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DBVortaxa.h"
#include "DBVortaxaLog.h"
#include "JnMemDS.h"
#include "MontWher.h"
#include "SysUtils.h"
#include "VtxUtils.h"
#include "bdeSqlNames.h"
#include "zelScoped.h"

namespace base {

const char* const kRecordChangedPart = "perform the edit because another user changed the record";
const char* const kNoPrimaryKeyMsg = "A tabela %s n\xE3o possui chave prim\xE1ria";
const char* const kKeyNotInSelectMsg =
    "N\xE3o foi poss\xEDvel colocar a query %s em cached updates. Os campos da cheve prim\xE1ria n\xE3o est\xE3o no "
    "SELECT ou n\xE3o foram instanciados.";
const char* const kAllColumnsKeyTable = "TGMMET";

bool IsRecordChangedError(const std::string& message) {
  return message.find(kRecordChangedPart) != std::string::npos;
}

namespace {

// Dictionary statements; %s is the table (or the constraint) name.
const char* const kOraColumns = "SELECT COLUMN_NAME FROM USER_TAB_COLUMNS WHERE TABLE_NAME = '%s'";
const char* const kSqlColumns = "SELECT NAME FROM SYS.COLUMNS WHERE OBJECT_ID = OBJECT_ID('%s')";
const char* const kOraPrimaryKey =
    "SELECT CONSTRAINT_NAME FROM USER_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'P' AND TABLE_NAME = '%s'";
const char* const kSqlPrimaryKey =
    "SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE TABLE_NAME = '%s' AND CONSTRAINT_TYPE = "
    "'PRIMARY KEY'";
const char* const kSqlAlternateKey = "SELECT NAME FROM SYS.INDEXES WHERE OBJECT_ID = OBJECT_ID('%s') AND NAME = 'AK_%s' ";
const char* const kOraKeyColumns =
    "SELECT COLUMN_NAME FROM USER_CONS_COLUMNS WHERE CONSTRAINT_NAME = '%s' ORDER BY POSITION";
const char* const kSqlKeyColumns =
    "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE WHERE CONSTRAINT_NAME = '%s'";
const char* const kSqlAlternateKeyColumns =
    "SELECT COL.NAME FROM SYS.INDEXES IDX, SYS.INDEX_COLUMNS IDC, SYS.COLUMNS COL WHERE IDX.OBJECT_ID = OBJECT_ID('%s') "
    "AND IDX.NAME = '%s' AND IDC.OBJECT_ID = IDX.OBJECT_ID AND IDC.INDEX_ID = IDX.INDEX_ID AND COL.OBJECT_ID = "
    "IDX.OBJECT_ID AND COL.COLUMN_ID = IDC.COLUMN_ID ORDER BY IDC.INDEX_COLUMN_ID";

vcl::TQuery* g_dictionary = nullptr;

// The first column of every row of a dictionary statement.
std::vector<std::string> DictionaryColumn(const TDBQuery* query, const std::string& sql) {
  vcl::TQuery* q = DictionaryQuery(query);
  q->SQL().SetText(sql);
  std::vector<std::string> values;
  {
    zel::ZScopeExit finally([&] { q->Close(); });
    q->Open();
    for (; !q->Eof(); q->Next()) values.push_back(q->Fields()[0]->AsString());
  }
  return values;
}

std::string DictionaryFirst(const TDBQuery* query, const std::string& sql) {
  std::vector<std::string> values = DictionaryColumn(query, sql);
  return values.empty() ? std::string() : values.front();
}

// A message entry of the log (information).
void LogInformation(TDBQuery* query, const std::string& text) {
  TMsgInfo* msg = MsgInfo();
  msg->Kind = mkInformation;
  msg->SetMsg(text);
  DumpDataSetToLog(0, query, msg);
}

// The part of s from its first occurrence of sub on (all of s without one).
std::string FromFirst(const std::string& s, const std::string& sub) {
  int at = vcl::Pos(sub, s);
  return at > 1 ? vcl::Copy(s, at, INT_MAX) : s;
}

// The part of s before the first occurrence of sub after its first character, trimmed;
// false (s untouched) when there is none.
bool CutBefore(std::string& s, const std::string& sub) {
  int at = vcl::Pos(sub, s);
  if (at <= 1) return false;
  s = vcl::Trim(vcl::Copy(s, 1, at - 1));
  return true;
}

// Field types that can stand in a key built from every column.
bool UsableKeyType(vcl::TFieldType type) {
  switch (type) {
    case vcl::ftString: case vcl::ftSmallint: case vcl::ftInteger: case vcl::ftWord: case vcl::ftBoolean:
    case vcl::ftBCD: case vcl::ftDate: case vcl::ftTime: case vcl::ftDateTime: case vcl::ftBytes:
    case vcl::ftVarBytes: case vcl::ftAutoInc: case vcl::ftLargeint:
      return true;
    default:
      return false;
  }
}

// Whether name occurs in text as a whole name, not as a part of a longer one ("ID" is not in
// "CIDADE").
bool HasName(const std::string& text, const std::string& name) {
  if (name.empty()) return false;
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !bde::IsSqlNameChar(text[at - 1])) && (end >= text.size() || !bde::IsSqlNameChar(text[end]))) return true;
  }
  return false;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether s[b, e) is name, letters compared without regard to case.
bool RangeIs(const std::string& s, size_t b, size_t e, const std::string& name) {
  if (e - b != name.size()) return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (UpperAscii(s[b + k]) != UpperAscii(name[k])) return false;
  return true;
}

// A field's origin ("OWNER.TABLE.COLUMN", "TABLE.COLUMN" or "COLUMN"), read in place: the
// trimmed text, its table part (empty when it names no table) and its column part.
struct OriginParts {
  size_t begin = 0, end = 0, tableBegin = 0, tableEnd = 0, columnBegin = 0;
  explicit OriginParts(const std::string& o) {
    begin = 0;
    end = o.size();
    while (begin < end && static_cast<unsigned char>(o[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(o[end - 1]) <= ' ') --end;
    const size_t dot = end > begin ? o.rfind('.', end - 1) : std::string::npos;
    if (dot == std::string::npos || dot < begin) {
      tableBegin = tableEnd = columnBegin = begin;
      return;
    }
    columnBegin = dot + 1;
    tableEnd = dot;
    tableBegin = begin;
    for (size_t k = dot; k > begin; --k) {
      if (o[k - 1] == '.') {
        tableBegin = k;
        break;
      }
    }
  }
};

// Whether s[b, e) holds "AD_", letters without regard to case.
bool HasExtensionMark(const std::string& s, size_t b, size_t e) {
  for (size_t k = b; k + 3 <= e; ++k)
    if (UpperAscii(s[k]) == 'A' && UpperAscii(s[k + 1]) == 'D' && s[k + 2] == '_') return true;
  return false;
}

// Whether a later field that writes the same column as an earlier one is left out: the
// column is written once. When their values differ, neither may win unnoticed: the post is
// refused and the record stays as it is in the query and in the database.
bool WrittenAlready(vcl::TField* earlier, vcl::TField* later, const std::string& column, const std::string& table) {
  if (earlier->IsNull() ? later->IsNull() : !later->IsNull() && earlier->Value() == later->Value()) return true;
  throw vcl::Exception("Os campos " + earlier->FieldName() + " e " + later->FieldName() + " gravam a coluna " +
                       column + " da tabela " + table + " com valores diferentes");
}

// A generated statement of one line; the same text again leaves the list (and the statement
// prepared from it) as it is.
void SetStatement(vcl::TStringList& list, const std::string& line) {
  if (list.Count() == 1 && list.At(0) == line) return;
  list.SetText(line);
}

// Whether the record copy has the structure that copying the source's would give it: the
// same definitions in order, none nested, and one field made from each.
bool HasStructureOf(TJnMemoryData* copy, vcl::TDataSet* source) {
  vcl::TFieldDefs& mine = copy->FieldDefs();
  vcl::TFieldDefs& theirs = source->FieldDefs();
  if (mine.Count() == 0 || mine.Count() != theirs.Count() || copy->FieldCount() != mine.Count()) return false;
  for (int k = 0; k < mine.Count(); ++k) {
    const vcl::TFieldDef* a = mine[k];
    const vcl::TFieldDef* b = theirs[k];
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->Size() != b->Size() ||
        a->Precision() != b->Precision() || a->Attributes() != b->Attributes() ||
        a->InternalCalcField() != b->InternalCalcField() || a->HasChildDefs() || b->HasChildDefs() ||
        copy->Fields()[k]->FieldName() != a->Name())
      return false;
  }
  return true;
}

// Whether every line of the list is empty or blank.
bool IsBlank(const vcl::TStringList& list) {
  for (int k = 0; k < list.Count(); ++k)
    for (char c : list.At(k))
      if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// Whether the list holds name, compared as the list compares (without case unless it is
// case-sensitive); the same answer as IndexOf, without upper-cased copies of every line.
bool ListHolds(const vcl::TStringList* list, const std::string& name) {
  const int count = list->Count();
  for (int k = 0; k < count; ++k) {
    const std::string& line = list->At(k);
    if (list->CaseSensitive() ? line == name : vcl::AnsiSameText(line, name)) return true;
  }
  return false;
}

bool IsStringType(vcl::TFieldType type) {
  return type == vcl::ftString || type == vcl::ftFixedChar || type == vcl::ftWideString;
}

// Whether a value goes into the record copy's field of the same type as its native data: the
// same bytes that reading it as a value and writing that value would give, without the value
// in between. That holds for texts of the same size (no trimming of a fixed length field),
// whole numbers and floating point numbers (the copy's field has no range of its own to
// check). False where the typed route is needed.
bool NativeCopyable(vcl::TField* from, vcl::TField* to) {
  const vcl::TFieldType type = from->DataType();
  if (type != to->DataType()) return false;
  switch (type) {
    case vcl::ftString: {
      if (!from->Is<vcl::TStringField>() || !to->Is<vcl::TStringField>()) return false;
      if (static_cast<vcl::TStringField*>(from)->FixedChar() || static_cast<vcl::TStringField*>(to)->FixedChar())
        return false;
      break;
    }
    case vcl::ftSmallint: case vcl::ftInteger: case vcl::ftWord: {
      if (!to->Is<vcl::TIntegerField>()) return false;
      auto* target = static_cast<vcl::TIntegerField*>(to);
      if (target->MinValue() != 0 || target->MaxValue() != 0) return false;
      break;
    }
    case vcl::ftFloat: {
      if (!to->Is<vcl::TFloatField>()) return false;
      auto* target = static_cast<vcl::TFloatField*>(to);
      if (target->MinValue() != 0 || target->MaxValue() != 0) return false;
      break;
    }
    case vcl::ftLargeint:
      if (!to->Is<vcl::TLargeintField>()) return false;
      break;
    default:
      return false;
  }
  const int size = from->DataSize();
  return size == to->DataSize() && size > 0 && size < 256;
}

// Whether a field is not blank, with its native data at now: in place when the dataset reads
// it so, else read by GetData into room (none: only whether it is blank).
bool FieldData(vcl::TDBDataSet* ds, vcl::TField* field, const char*& now, void* room) {
  if (ds->ActiveData(field, now)) return now != nullptr;
  now = static_cast<const char*>(room);
  return field->GetData(room);
}

template <typename T>
bool SameKept(vcl::TDBDataSet* ds, const char* kept, bool hasKept, vcl::TField* field, bool& blank) {
  T x, y{};
  const char* now = nullptr;
  const bool has = FieldData(ds, field, now, &y);
  blank = !has;
  if (!hasKept || !has) return hasKept == has;
  std::memcpy(&x, kept, sizeof x);
  std::memcpy(&y, now, sizeof y);
  return !(x < y) && !(x > y);
}

// Whether a numeric field holds the value kept as its native bytes: the answer the values
// give as variants (null equals null only; whole numbers compare as whole numbers; floating
// point numbers are the same when neither is below the other). False where the value route
// is needed. blank tells whether the field is null.
bool SameNumber(vcl::TDBDataSet* ds, const char* kept, bool hasKept, vcl::TField* field, bool& same, bool& blank) {
  switch (field->DataType()) {
    case vcl::ftSmallint: same = SameKept<int16_t>(ds, kept, hasKept, field, blank); return true;
    case vcl::ftWord: same = SameKept<uint16_t>(ds, kept, hasKept, field, blank); return true;
    case vcl::ftInteger: same = SameKept<int32_t>(ds, kept, hasKept, field, blank); return true;
    case vcl::ftLargeint: same = SameKept<int64_t>(ds, kept, hasKept, field, blank); return true;
    case vcl::ftFloat: same = SameKept<double>(ds, kept, hasKept, field, blank); return true;
    default: return false;
  }
}

// Copies a native value of n bytes read in place: the sizes of numbers copied as such.
void CopyNative(char* to, const char* from, size_t n) {
  switch (n) {
    case 8: std::memcpy(to, from, 8); break;
    case 4: std::memcpy(to, from, 4); break;
    case 2: std::memcpy(to, from, 2); break;
    default: std::memcpy(to, from, n); break;
  }
}

// Whether a field is blank, read in place where the dataset reads it so.
bool BlankNow(vcl::TDBDataSet* ds, vcl::TField* field) {
  const char* now = nullptr;
  return !FieldData(ds, field, now, nullptr);
}

}  // namespace

vcl::TQuery* DictionaryQuery(const TDBQuery* query) {
  if (!g_dictionary) g_dictionary = vcl::Create<vcl::TQuery>(nullptr);
  g_dictionary->Close();
  g_dictionary->SetSessionName(query->SessionName());
  g_dictionary->SetDatabaseName(query->DatabaseName());
  return g_dictionary;
}

void FreeDictionaryQuery() noexcept {
  vcl::TQuery* q = g_dictionary;
  g_dictionary = nullptr;
  if (!q) return;
  try {
    q->Free();
  } catch (...) {
  }
}

std::string QueryQualifiedName(const TDBQuery* query) {
  return query->Owner() ? query->Owner()->Name() + "." + query->Name() : query->Name();
}

void MainTableOfSelect(const std::string& sqlText, std::string& table, std::string& alias) {
  const std::string s = vcl::UpperCase(ReplaceAll(sqlText, "\r\n", " "));
  const int from = vcl::Pos("FROM", s);
  const std::string t = vcl::Trim(vcl::Copy(s, from + 5, 50));
  table.clear();
  alias.clear();
  const int blank = vcl::Pos(" ", t);
  if (blank > 0) {
    alias = vcl::Trim(vcl::Copy(t, blank + 1, 50));
    table = vcl::Copy(t, 1, blank - 1);
    CutBefore(alias, " ");
    if (vcl::Pos("WHERE", alias) == 1 || vcl::Pos("ORDER", alias) == 1) {
      alias.clear();
    } else if (!CutBefore(alias, "WHERE") && !CutBefore(alias, "ORDER")) {
      if (vcl::Pos("--", alias) > 1 || vcl::Pos(",", alias) > 1 || vcl::Pos("*", alias) > 1) alias.clear();
    }
    CutBefore(alias, ",");
  } else {
    table = t;
  }
  if (alias.empty()) alias = table;
}

void MainTableOfSelect(TDBQuery* query, std::string& table, std::string& alias) {
  MainTableOfSelect(query->SQL().Text(), table, alias);
}

// ----- the query's steps -----

vcl::TStringList* TDBQuery::Columns() {
  if (!columnList_) columnList_ = vcl::Create<vcl::TStringList>();
  return columnList_;
}

vcl::TStringList* TDBQuery::Keys() {
  if (!keyList_) keyList_ = vcl::Create<vcl::TStringList>();
  return keyList_;
}

void TDBQuery::SetupAutoCachedUpdates() {
  if (!podeCachedUpdateDinamico_ || !RequestLive() || CachedUpdates()) return;
  if (vcl::AnsiUpperCase(DatabaseName()) != kMainDatabaseName) return;
  const TDBLayerState& st = DBLayerState();
  std::string table, alias;
  if (!st.cachedForAll && cdNomeTabela_.empty() && !st.cachedTables.empty()) MainTableOfSelect(this, table, alias);
  if (cdNomeTabela_.empty() && !st.cachedForAll && st.cachedTables.find("," + table + ",") == std::string::npos)
    return;
  if (table.empty()) {
    table = cdNomeTabela_;
    alias = cdAliasTabela_;
  }
  if (table.empty()) MainTableOfSelect(this, table, alias);
  if (table.empty()) return;
  if (table != lastTable_ || table == kAllColumnsKeyTable) {
    if (table != lastTable_) LoadTableColumns(table);
    EnableCachedUpdates(table, alias);
  }
  if (Keys()->Count() > 0) ActivateAutoCachedUpdates(table, alias);
}

void TDBQuery::LoadTableColumns(const std::string& table) {
  const std::vector<std::string> names =
      DictionaryColumn(this, vcl::Fmt(DBLayerState().oracle ? kOraColumns : kSqlColumns, table.c_str()));
  vcl::TStringList* columns = Columns();
  columns->BeginUpdate();
  columns->Clear();
  for (const std::string& n : names) columns->Add(n);
  columns->EndUpdate();
}

void TDBQuery::EnableCachedUpdates(const std::string& table, const std::string& alias) {
  vcl::TStringList* keys = Keys();
  keys->Clear();
  const bool oracle = DBLayerState().oracle;
  const char* t = table.c_str();
  std::string constraint = DictionaryFirst(this, vcl::Fmt(oracle ? kOraPrimaryKey : kSqlPrimaryKey, t));
  if (!oracle && constraint.empty()) constraint = DictionaryFirst(this, vcl::Fmt(kSqlAlternateKey, t, t));
  if (constraint.empty()) {
    LogInformation(this, vcl::Fmt(kNoPrimaryKeyMsg, t));
  } else {
    std::string select = vcl::UpperCase(ReplaceAll(SQL().Text(), "\r\n", " "));
    while (select.find("  ") != std::string::npos) select = ReplaceAll(select, "  ", " ");
    select = vcl::Copy(select, 1, vcl::Pos("FROM", select) - 1);
    std::string sql;
    if (oracle) sql = vcl::Fmt(kOraKeyColumns, constraint.c_str());
    else if (constraint != "AK_" + table) sql = vcl::Fmt(kSqlKeyColumns, constraint.c_str());
    else sql = vcl::Fmt(kSqlAlternateKeyColumns, t, constraint.c_str());
    const bool persistentFields = FieldCount() > 0;  // the query is closed: only persistent fields exist
    const bool everyColumn = vcl::Pos("SELECT * ", select) > 0 || select == "SELECT *" || select == "SELECT*" ||
                             vcl::Pos(alias + ".*", select) > 0;
    for (const std::string& k : DictionaryColumn(this, sql)) {
      const bool missing = (persistentFields && !FindField(k)) || (!HasName(select, vcl::UpperCase(k)) && !everyColumn);
      if (!missing) {
        keys->Add(k);
        continue;
      }
      keys->Clear();
      const std::string name = QueryQualifiedName(this);
      if (table != kAllColumnsKeyTable && vcl::Pos(name, LogLines()->Text()) == 0)
        LogInformation(this, vcl::Fmt(kKeyNotInSelectMsg, name.c_str()));
      break;
    }
  }
  if (keys->Count() == 0 && table == kAllColumnsKeyTable) KeyFromProbe();
}

// Every usable column of the query's result serves as the key: the statement is opened with
// a condition that holds for no row, only to learn its fields.
void TDBQuery::KeyFromProbe() {
  vcl::TQuery* probe = DictionaryQuery(this);
  vcl::TStrings& text = probe->SQL();
  text.Assign(&SQL());
  vcl::TStringList tail;
  SqlTailSplit(text, tail);
  std::vector<std::string> lines;
  for (int k = 0; k < text.Count(); ++k) lines.push_back(text.Get(k));
  size_t line, column;
  if (SqlFindWhere(lines, &line, &column)) {
    // The condition goes between parentheses: appended bare, "AND 0 = 1" would bind only to
    // the last term of a condition that holds an OR.
    const std::string& l = lines[line];
    text.Put(static_cast<int>(line), l.substr(0, column + 5) + " (" + l.substr(column + 5));
    text.Add(") AND 0 = 1");
  } else {
    text.Add("WHERE 0 = 1");
  }
  for (int k = 0; k < probe->Params().Count(); ++k) probe->Params().Items(k)->SetAsString("0");
  zel::ZScopeExit finally([&] { probe->Close(); });
  probe->Open();
  vcl::TStringList* keys = Keys();
  for (int k = 0; k < probe->FieldCount(); ++k) {
    vcl::TField* f = probe->Fields()[k];
    if (f->FieldKind() == vcl::fkData && UsableKeyType(f->DataType())) keys->Add(f->FieldName());
  }
}

void TDBQuery::ActivateAutoCachedUpdates(const std::string& table, const std::string& alias) {
  if (!ownUpdate_) ownUpdate_ = vcl::Create<vcl::TUpdateSQL>(this);
  autoMode_ = 1;
  SetCachedUpdates(true);
  savedUpdateObject_ = UpdateObject();
  SetUpdateObject(ownUpdate_);
  if (savedUpdateObject_) savedUpdateObject_->FreeNotification(this);  // forgotten if freed meanwhile
  savedOnUpdateRecord_ = OnUpdateRecord;
  OnUpdateRecord = [this](vcl::TDataSet* dataSet, vcl::TUpdateKind kind, vcl::TUpdateAction& action) {
    AutoUpdateRecord(dataSet, kind, action);
  };
  aliasInUse_ = alias;
  aliasKey_ = vcl::UpperCase(vcl::Trim(alias));
  if (table == lastTable_ && table != kAllColumnsKeyTable) return;
  lastTable_ = table;
  tableKey_ = vcl::UpperCase(vcl::Trim(table));
  keyWhere_ = BuildKeyWhere();
  ++keyRevision_;
  BuildDeleteSql();
}

void TDBQuery::EndAutoCachedUpdates() {
  autoMode_ = 0;
  SetCachedUpdates(false);
  vcl::TDataSetUpdateObject* saved = savedUpdateObject_;
  savedUpdateObject_ = nullptr;
  SetUpdateObject(saved);
  OnUpdateRecord = savedOnUpdateRecord_;
  savedOnUpdateRecord_ = nullptr;
}

// ----- generated statements -----

std::string TDBQuery::BuildKeyWhere() const {
  std::string where;
  for (int k = 0; k < keyList_->Count(); ++k) {
    const std::string key = keyList_->Get(k);
    where += (k == 0 ? " WHERE " : " and ") + key + " = :OLD_" + vcl::Trim(key);
  }
  return where;
}

void TDBQuery::BuildDeleteSql() {
  ownUpdate_->DeleteSQL().SetText("DELETE FROM " + lastTable_ + keyWhere_);
}

bool TDBQuery::InsertTakesPart(int number, vcl::TField* field, std::string& column) {
  // A null value leaves the field out whatever else holds: that test comes first, so the
  // look-ups by name run only for the fields the statement will hold.
  if (field->FieldKind() != vcl::fkData || field->IsNull()) return false;
  return WritesColumn(number, field, column);
}

int TDBQuery::UpdatePart(int number, vcl::TField* field) {
  if (IsStringType(field->DataType())) {
    // A text left alone since it was read, with the old value the value read, is unchanged.
    if (ReadUntouched(field)) return 0;
    const int same = SameOldAndNew(field);
    if (same < 0 ? field->OldValue() == field->NewValue() : same == 1) return 0;
    return BlankNow(this, field) ? 2 : 1;
  }
  return CopyChange(number, field);
}

// Whether each field's value goes to a column of the main table, and which: worked out once
// per open for each field, again whenever the column list or camposIgnorar changes.
void TDBQuery::PlanWrites() {
  vcl::TStringList* columns = Columns();
  if (!writePlanned_ || writeSlots_.size() != static_cast<size_t>(FieldCount()) ||
      columnsRevision_ != columns->Revision() || ignoreRevision_ != camposIgnorar_->Revision()) {
    writeSlots_.assign(static_cast<size_t>(FieldCount()), WriteSlot());
    columnsRevision_ = columns->Revision();
    ignoreRevision_ = camposIgnorar_->Revision();
    writePlanned_ = true;
  }
}

const TDBQuery::WriteSlot& TDBQuery::PlannedWrite(size_t number, vcl::TField* field) {
  WriteSlot& slot = writeSlots_[number];
  if (slot.state < 0) slot.state = WorkOutColumn(field, slot.column) ? 1 : 0;
  return slot;
}

bool TDBQuery::WritesColumn(int number, vcl::TField* field, std::string& column) {
  PlanWrites();
  if (number < 0 || static_cast<size_t>(number) >= writeSlots_.size() || Fields()[number] != field)
    return WorkOutColumn(field, column);
  const WriteSlot& slot = PlannedWrite(static_cast<size_t>(number), field);
  if (slot.state == 0) return false;
  column = slot.column;
  return true;
}

bool TDBQuery::WorkOutColumn(vcl::TField* field, std::string& column) {
  const std::string& name = field->FieldName();
  if (ListHolds(camposIgnorar_, name)) return false;
  // The origin names the table and column the field comes from. A field of another table of
  // the SELECT is never written, even when the main table has a column of the same name: the
  // origin's table must be the main table or its alias, as a whole name (an alias "C" is no
  // part of "CIDADES"). Extension columns ("AD_") are the exception: their values go to the
  // main table's column of that name.
  const std::string& origin = field->Origin();
  const OriginParts o(origin);
  const bool ownTable = o.tableEnd > o.tableBegin && (RangeIs(origin, o.tableBegin, o.tableEnd, aliasKey_) ||
                                                      RangeIs(origin, o.tableBegin, o.tableEnd, tableKey_));
  // A column of the main table selected under another name ("OBS AS OBSERVACAO") is written
  // to the column it comes from, never to a column that merely has the field's name.
  if (ownTable && o.end > o.columnBegin) {
    const std::string source = origin.substr(o.columnBegin, o.end - o.columnBegin);
    if (ListHolds(Columns(), source)) {
      if (ListHolds(camposIgnorar_, source)) return false;
      column = source;
      return true;
    }
  }
  if (!ListHolds(Columns(), name)) return false;
  const bool extension = HasExtensionMark(origin, o.columnBegin, o.end);
  if (o.end > o.begin && !RangeIs(origin, o.begin, o.end, name) && !ownTable && !extension)
    return false;
  column = extension ? FromFirst(name, "AD_") : name;
  return true;
}

// The statements are built by appending to one string each, without temporaries per field.
void TDBQuery::BuildInsertSql() {
  std::string columns, values;
  std::string column;
  std::vector<std::pair<vcl::TField*, std::string>> written;
  for (int k = 0; k < FieldCount(); ++k) {
    vcl::TField* f = Fields()[k];
    if (!InsertTakesPart(k, f, column)) continue;
    bool again = false;
    for (const auto& w : written)
      if (vcl::AnsiSameText(w.second, column) && WrittenAlready(w.first, f, column, lastTable_)) again = true;
    if (again) continue;
    written.emplace_back(f, column);
    if (!columns.empty()) columns += ", ";
    columns += column;
    values += values.empty() ? ":" : ", :";
    values += f->FieldName();
  }
  std::string& line = statementLine_;
  line.clear();
  line += "INSERT INTO ";
  line += lastTable_;
  line += '(';
  line += columns;
  line += ") values (";
  line += values;
  line += ')';
  SetStatement(ownUpdate_->InsertSQL(), line);
}

void TDBQuery::BuildUpdateSql() {
  // The fields that take part, and which of them are null, make the statement: the same as at
  // the last post, with the same columns, key and fields and the text still in place, leave
  // the statement as it is.
  UpdateShape& shape = updateShape_;
  const size_t count = static_cast<size_t>(FieldCount());
  if (shape.parts.size() != count) shape.parts.resize(count);
  const std::vector<vcl::TField*>& fields = Fields().List();
  // A field takes part when it is written to a column (known per open) and changed.
  PlanWrites();
  for (size_t k = 0; k < count; ++k) {
    vcl::TField* f = fields[k];
    shape.parts[k] = f->FieldKind() == vcl::fkData && PlannedWrite(k, f).state
                         ? static_cast<int8_t>(UpdatePart(static_cast<int>(k), f))
                         : int8_t(0);
    // A column given by two fields of the SELECT ("OBS, OBS AS OBSERVACAO") is set once.
    if (!shape.parts[k]) continue;
    for (size_t j = 0; j < k; ++j) {
      if (shape.parts[j] && vcl::AnsiSameText(writeSlots_[j].column, writeSlots_[k].column) &&
          WrittenAlready(fields[j], f, writeSlots_[k].column, lastTable_)) {
        shape.parts[k] = 0;
        break;
      }
    }
  }
  vcl::TStringList& modify = ownUpdate_->ModifySQL();
  if (shape.built && shape.parts.size() == shape.builtParts.size() &&
      bde::EqualBytes(shape.parts.data(), shape.builtParts.data(), shape.parts.size()) && shape.opening == Openings() &&
      shape.columnsRevision == columnsRevision_ && shape.ignoreRevision == ignoreRevision_ &&
      shape.keyRevision == keyRevision_ && shape.textRevision == modify.Revision())
    return;
  std::string& line = statementLine_;  // its room stays from post to post
  line.clear();
  line += "UPDATE ";
  line += lastTable_;
  line += " SET ";
  const size_t head = line.size();
  for (size_t k = 0; k < count; ++k) {
    if (!shape.parts[k]) continue;
    if (line.size() > head) line += ", ";
    line += writeSlots_[k].column;  // worked out above
    if (shape.parts[k] == 2) {
      line += " = NULL";
    } else {
      line += " = :";
      line += fields[k]->FieldName();
    }
  }
  if (line.size() == head) {
    modify.Clear();
  } else {
    line += keyWhere_;
    SetStatement(modify, line);
  }
  shape.builtParts = shape.parts;
  shape.opening = Openings();
  shape.columnsRevision = columnsRevision_;
  shape.ignoreRevision = ignoreRevision_;
  shape.keyRevision = keyRevision_;
  shape.textRevision = modify.Revision();
  shape.built = true;
}

// ----- record copy and applying -----

// The record copy's shape and the way each field's value is kept, worked out at the first
// edit after an open: the copy takes the query's structure only when it differs (the same
// query edits record after record with the same fields).
void TDBQuery::PlanRecordCopy() {
  if (!recordCopy_) recordCopy_ = vcl::Create<TJnMemoryData>(this);
  recordCopy_->Close();
  FieldDefs().Update();
  bool byNumber = HasStructureOf(recordCopy_, this);
  if (!byNumber) {
    recordCopy_->CopyStructure(this);
    // The copy leaves the ignored fields empty on purpose: a column that must have a value
    // in the table demands none in the copy.
    for (int k = 0; k < recordCopy_->FieldCount(); ++k) recordCopy_->Fields()[k]->SetRequired(false);
    byNumber = HasStructureOf(recordCopy_, this);
  }
  copySlots_.assign(static_cast<size_t>(FieldCount()), CopySlot());
  size_t bytes = 0;
  for (int k = 0; k < FieldCount(); ++k) {
    vcl::TField* f = Fields()[k];
    if (f->FieldKind() != vcl::fkData) continue;
    // With the copy shaped as the query's definitions, its field of the same number is the
    // one of that name (names are unique among definitions); otherwise it is found by name.
    vcl::TField* copy = nullptr;
    const int at = f->FieldNo() - 1;
    if (byNumber && at >= 0 && at < recordCopy_->FieldCount() &&
        vcl::AnsiSameText(recordCopy_->Fields()[at]->FieldName(), f->FieldName()))
      copy = recordCopy_->Fields()[at];
    else
      copy = recordCopy_->FindField(f->FieldName());
    if (!copy) continue;
    CopySlot& slot = copySlots_[static_cast<size_t>(k)];
    slot.copyField = copy->Index();
    if (NativeCopyable(f, copy)) {
      slot.size = f->DataSize();
      slot.offset = bytes;
      bytes += (static_cast<size_t>(slot.size) + 8) & ~size_t(7);
    }
  }
  copyBytes_.assign(bytes, 0);
  copyPlanned_ = true;
}

// Takes the value of every data field not listed in camposIgnorar, as the record copy holds
// them. A field's value is kept when the field is first written (or the copy is shown): until
// then the field itself still holds it.
void TDBQuery::SnapshotCurrentRecord() {
  if (!copyPlanned_ || copySlots_.size() != static_cast<size_t>(FieldCount())) PlanRecordCopy();
  if (recordCopy_->Active()) recordCopy_->Close();
  copyFilled_ = false;
  const bool ignoring = camposIgnorar_->Count() > 0;
  for (int k = 0; k < FieldCount(); ++k) {
    CopySlot& slot = copySlots_[static_cast<size_t>(k)];
    slot.kept = false;
    if (slot.copyField < 0) continue;
    slot.taken = !ignoring || !ListHolds(camposIgnorar_, Fields()[k]->FieldName());
  }
  copyTaken_ = true;
}

void TDBQuery::KeepSlot(int number, const char* column) {
  CopySlot& slot = copySlots_[static_cast<size_t>(number)];
  if (slot.kept || slot.copyField < 0 || !slot.taken) return;
  vcl::TField* f = Fields().List()[static_cast<size_t>(number)];
  if (slot.size > 0) {
    // The field's data fills its size; the byte after it ends a text.
    char* data = copyBytes_.data() + slot.offset;
    data[slot.size] = 0;
    const char* now = nullptr;
    if (column) {
      slot.has = column[0] != 0;
      now = column + 1;
    } else {
      slot.has = FieldData(this, f, now, data);
    }
    if (slot.has && now != data) {  // read in place
      size_t bytes = static_cast<size_t>(std::min(slot.size, FieldDataSize(f->FieldNo())));
      if (f->DataType() == vcl::ftString) {
        bytes = bde::TextLength(now, bytes);  // a text ends at its zero
        std::memcpy(data, now, bytes);
      } else {
        CopyNative(data, now, bytes);
      }
      data[bytes] = 0;
    }
  } else {
    slot.value = f->Value();
  }
  slot.kept = true;
}

// The copy keeps every value before the edit ends: the fields hold another record's values
// afterwards.
void TDBQuery::KeepAllSlots() {
  if (!copyTaken_ || copySlots_.size() != static_cast<size_t>(FieldCount())) return;
  for (size_t k = 0; k < copySlots_.size(); ++k) KeepSlot(static_cast<int>(k));
}

void TDBQuery::BeforeFieldWrite(vcl::TField* field, const char* column) {
  vcl::TQuery::BeforeFieldWrite(field, column);
  if (!copyTaken_ || !autoMode_) return;
  // A field of the definitions usually stands at its number's place in the list.
  const std::vector<vcl::TField*>& list = Fields().List();
  int number = field->FieldNo() - 1;
  if (number < 0 || static_cast<size_t>(number) >= list.size() || list[static_cast<size_t>(number)] != field)
    number = field->Index();
  if (number >= 0 && static_cast<size_t>(number) < copySlots_.size() && list[static_cast<size_t>(number)] == field)
    KeepSlot(number, column);
}

// Whether a field holds the value the record copy has for it: 0 it does, 1 it holds another
// value, 2 it is null and the copy's value not. A field the copy lacks never does; one the
// copy left empty does when it is null.
int TDBQuery::CopyChange(int number, vcl::TField* field) {
  const auto differs = [&] { return BlankNow(this, field) ? 2 : 1; };
  if (!copyTaken_ || number < 0 || static_cast<size_t>(number) >= copySlots_.size()) return differs();
  const CopySlot& slot = copySlots_[static_cast<size_t>(number)];
  if (slot.copyField < 0) return differs();
  if (!slot.taken) return field->IsNull() ? 0 : 1;
  if (!slot.kept) return 0;  // never written since
  if (slot.size == 0) return slot.value == field->Value() ? 0 : differs();
  const char* kept = copyBytes_.data() + slot.offset;
  // A number tells both answers from its bytes.
  bool same = false, blank = false;
  if (SameNumber(this, kept, slot.has, field, same, blank)) return same ? 0 : blank ? 2 : 1;
  same = slot.has ? !field->IsNull() && field->AsString() == kept : field->IsNull();  // a text
  return same ? 0 : differs();
}

// Shows the kept values in the record copy: closed, opened, one record appended holding
// them, posted.
void TDBQuery::FillRecordCopy() {
  if (!copyTaken_ || copyFilled_ || !recordCopy_) return;
  recordCopy_->Close();
  recordCopy_->Open();
  if (State() == vcl::dsEdit) KeepAllSlots();
  recordCopy_->Append();
  for (const CopySlot& slot : copySlots_) {
    if (slot.copyField < 0 || !slot.taken || slot.copyField >= recordCopy_->FieldCount()) continue;
    vcl::TField* copy = recordCopy_->Fields()[slot.copyField];
    if (slot.size > 0) copy->SetData(slot.has ? copyBytes_.data() + slot.offset : nullptr);
    else copy->SetValue(slot.value);
  }
  recordCopy_->Post();
  copyFilled_ = true;
}

void TDBQuery::DropRecordCopy() {
  copyTaken_ = false;
  copyFilled_ = false;
  if (recordCopy_ && recordCopy_->Active()) recordCopy_->Close();
}

TJnMemoryData* TDBQuery::RecordCopy() {
  FillRecordCopy();
  return recordCopy_;
}

void TDBQuery::ApplyAutoUpdate(vcl::TUpdateKind kind, const vcl::TDataSetErrorEvent& handler) {
  for (;;) {
    try {
      // The text is looked at again only when it changed since it was found not blank.
      const vcl::TStringList& text = ownUpdate_->SQL(kind);
      if (textFilled_[kind] != text.Revision() + 1) {
        if (IsBlank(text)) vcl::DatabaseError(vcl::msg::kNoUpdateSQL, ownUpdate_);
        textFilled_[kind] = text.Revision() + 1;
      }
      vcl::TQuery* statement = ownUpdate_->RunStatement(kind);
      // An UPDATE or DELETE that finds no row met a record changed or removed by someone
      // else: that is the engine's conflict, not a success.
      if (statement->RowsAffected() == 0 && kind != vcl::ukInsert)
        vcl::RaiseEngineError(bde::EngineError(bde::ErrRecordChanged, bde::kRecordChangedText));
      if (statement->RowsAffected() != 1) vcl::DatabaseError(vcl::msg::kUpdateFailed);
      applied_ = true;
      return;
    } catch (vcl::EDatabaseError& e) {
      vcl::TDataAction action = vcl::daFail;
      if (handler) handler(this, e, action);
      if (action == vcl::daFail) throw;
      if (action == vcl::daAbort) vcl::Abort();
    }
  }
}

void TDBQuery::AutoUpdateRecord(vcl::TDataSet* /*dataSet*/, vcl::TUpdateKind kind, vcl::TUpdateAction& action) {
  if (!autoMode_) return;
  if (kind == vcl::ukDelete) ApplyAutoUpdate(vcl::ukDelete, OnDeleteError);
  action = vcl::uaApplied;  // inserts and edits were applied when they were posted
}

}  // namespace base
