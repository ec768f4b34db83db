// The table dataset: index definitions, the active index, key searches, ranges and
// master-detail by range; the session's table passwords.
#include <algorithm>
#include <cstdlib>

#include "DBTables.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// Pieces are trimmed and blank ones dropped, so "A; B;;" gives A and B, and an empty text gives an
// empty list.
std::vector<std::string> SplitFields(const std::string& names) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : names) {
    if (c == ';') {
      if (!Trim(cur).empty()) out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!Trim(cur).empty()) out.push_back(Trim(cur));
  return out;
}

// The inverse of SplitFields for clean lists. The separator goes in only once something has been
// written, so there is none at the front.
std::string JoinFields(const std::vector<std::string>& fields) {
  std::string r;
  for (const std::string& f : fields) r += (r.empty() ? "" : ";") + f;
  return r;
}

// A key value in the terms of its column: numbers for numeric columns (a text that is no
// number stays a text and matches nothing numeric), the engine's date text for dates.
bde::Value KeyValue(const Variant& v, bde::ColumnType type) {
  if (v.IsNull() || v.IsEmpty()) return bde::Value::Null();
  // An empty text is a blank key of any column but a text one.
  if (v.VarType() == varString && type != bde::ColumnType::String && type != bde::ColumnType::Memo &&
      Trim(v.AsString()).empty())
    return bde::Value::Null();
  switch (type) {
    case bde::ColumnType::SmallInt: case bde::ColumnType::Integer: case bde::ColumnType::LargeInt:
    case bde::ColumnType::Boolean: {
      // Booleans are stored in these columns as numbers, so True searches as 1 and False as 0.
      if (v.VarType() == varBoolean) return bde::Value::Int(v.AsBoolean() ? 1 : 0);
      if (v.VarType() != varString) return bde::Value::Int(v.AsInt64());
      std::string s = Trim(v.AsString());
      char* end = nullptr;
      long long n = std::strtoll(s.c_str(), &end, 10);
      // The text counts as an integer only if strtoll used all of it: "12" becomes 12, while
      // "12abc" stops at the a, fails the float attempt too and stays a text.
      if (!s.empty() && end && *end == '\0') return bde::Value::Int(n);
      double d = 0;
      if (TryStrToFloat(s, d)) return bde::Value::Real(d);
      return bde::Value::Text(v.AsString());
    }
    case bde::ColumnType::Float: case bde::ColumnType::Bcd: {
      if (v.VarType() != varString) return bde::Value::Real(v.AsDouble());
      double d = 0;
      if (TryStrToFloat(Trim(v.AsString()), d)) return bde::Value::Real(d);
      return bde::Value::Text(v.AsString());
    }
    // A value that can't be read as a date keeps its own text instead of failing the search or
    // range it belongs to.
    case bde::ColumnType::Date: case bde::ColumnType::Time: case bde::ColumnType::DateTime: {
      try {
        return bde::Value::Text(bde::DateTimeText(v.AsDateTime(), type));
      } catch (const Exception&) {
        return bde::Value::Text(v.AsString());
      }
    }
    default: return bde::Value::Text(v.AsString());
  }
}

}  // namespace

// ----- index definitions -----

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  // Names match without regard to case. The first match wins, and null tells the caller that there
  // is none.
  for (const auto& d : items_)
    if (SameText(d->Name(), name)) return d.get();
  return nullptr;
}

// The first pass takes only an index on exactly these fields, the second one that starts with
// them, so an exact index wins even if it stands later in the list. The case option must equal the
// one asked for in both passes.
TIndexDef* TIndexDefs::ForFields(const std::string& fields, bool caseInsensitive) const {
  std::string want = UpperCase(fields);
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& d : items_) {
      std::string have = UpperCase(d->Fields());
      bool whole = have == want;
      // The semicolon check keeps the match to whole field names: "NAME" fits "NAME;CITY" but not
      // "NAMES;CITY".
      bool prefix = have.size() > want.size() && have.compare(0, want.size(), want) == 0 && have[want.size()] == ';';
      if ((pass == 0 ? whole : prefix) && ((d->Options() & ixCaseInsensitive) != 0) == caseInsensitive) return d.get();
    }
  return nullptr;
}

// ----- the master link -----

class TTableMasterLink : public TDataLink {
 public:
  explicit TTableMasterLink(TTable* table) : table_(table) {}
  void ActiveChanged() override { table_->MasterChanged(); }
  void RecordChanged(TField* field) override {
    // A null field means the record as a whole changed. A change to a single field does not move
    // the detail range.
    if (!field) table_->MasterChanged();
  }
  void DataSetScrolled(int) override { table_->MasterChanged(); }

 private:
  TTable* table_;
};

// ----- tables -----

void TTable::DeclareProperties(TClassInfo& info) {
  // Values set through these properties pass through the ordinary setters, so the checks, the
  // reopening and the master link work as they do from code.
  PublishProperty<TTable>(
      info, "TableName", TTypeKind::tkString, "string", [](const TTable& t) { return t.TableName(); },
      [](TTable& t, const Variant& v) { t.SetTableName(v.AsString()); });
  PublishProperty<TTable>(
      info, "IndexName", TTypeKind::tkString, "string", [](const TTable& t) { return t.IndexName(); },
      [](TTable& t, const Variant& v) { t.SetIndexName(v.AsString()); });
  PublishProperty<TTable>(
      info, "IndexFieldNames", TTypeKind::tkString, "string", [](const TTable& t) { return t.IndexFieldNames(); },
      [](TTable& t, const Variant& v) { t.SetIndexFieldNames(v.AsString()); });
  PublishProperty<TTable>(
      info, "MasterFields", TTypeKind::tkString, "string", [](const TTable& t) { return t.MasterFields(); },
      [](TTable& t, const Variant& v) { t.SetMasterFields(v.AsString()); });
  PublishObjectProperty<TTable>(
      info, "MasterSource", "TDataSource", [](const TTable& t) -> TObject* { return t.MasterSource(); },
      std::function<void(TTable&, TObject*)>(
          [](TTable& t, TObject* v) { t.SetMasterSource(dynamic_cast<TDataSource*>(v)); }));
  PublishProperty<TTable>(
      info, "ReadOnly", TTypeKind::tkEnumeration, "Boolean", [](const TTable& t) { return t.ReadOnly(); },
      [](TTable& t, const Variant& v) { t.SetReadOnly(v.AsBoolean()); });
}

TTable::TTable(TComponent* owner) : TDBDataSet(owner) {}

TTable::~TTable() {
  DataSetDestroying();
  // The link holds a bare pointer to this table, so it is taken off its source while the table's
  // members still exist.
  if (masterLink_) masterLink_->SetDataSource(nullptr);
}

void TTable::SetTableName(const std::string& name) {
  CheckInactive();
  // The index definitions describe the old table. Marking them stale makes the next open, or the
  // next call that needs them, read them again.
  if (name != tableName_) indexDefs_.SetUpdated(false);
  tableName_ = name;
}

// IndexName and IndexFieldNames exclude each other, and setting one blanks the other. The same
// name is therefore a real change while a field list is in force.
void TTable::SetIndexName(const std::string& name) {
  if (name == indexName_ && indexFieldNames_.empty()) return;
  ChangeOrder(name, std::string());
}

void TTable::SetIndexFieldNames(const std::string& names) {
  if (names == indexFieldNames_) return;
  // Emptying the list keeps indexName_, which setting the list had blanked, so the order falls
  // back to the primary key.
  ChangeOrder(names.empty() ? indexName_ : std::string(), names);
}

// Takes the new order and reopens in it; an index the table lacks leaves the order in force.
void TTable::ChangeOrder(const std::string& name, const std::string& fields) {
  std::string wasName = indexName_, wasFields = indexFieldNames_;
  indexName_ = name;
  indexFieldNames_ = fields;
  try {
    // On a closed table this does nothing, so a wrong index name is not noticed here but when the
    // table is opened.
    ReopenInOrder();
  } catch (...) {
    indexName_ = wasName;
    indexFieldNames_ = wasFields;
    throw;
  }
}

// Works on a closed table too: with no database open, one is opened for the read, and the scope
// exit closes it again even if the engine raises an error.
void TTable::UpdateIndexDefs() {
  indexDefs_.Clear();
  TDatabase* db = OpenedDatabase();
  bool temporary = !db;
  if (temporary) db = OpenDatabase();
  {
    zel::ZScopeExit finally([&] { if (temporary) CloseDatabase(db); });
    std::vector<bde::IndexDesc> list = CallEngine([&] { return db->Handle()->Indexes(tableName_); });
    for (const bde::IndexDesc& d : list) {
      TIndexOptions o = 0;
      if (d.primary) o |= ixPrimary;
      if (d.unique) o |= ixUnique;
      if (d.descending) o |= ixDescending;
      if (d.caseInsensitive) o |= ixCaseInsensitive;
      indexDefs_.Add(d.name, JoinFields(d.fields), o);
    }
  }
  // Set last, so that a read that fails does not mark a partial list as current.
  indexDefs_.SetUpdated(true);
}

// Picks the order by precedence: the explicit field list, then the named index, then the primary
// index. An empty result means that none of these exists.
std::vector<std::string> TTable::ActiveIndexFields() {
  if (!indexFieldNames_.empty()) return SplitFields(indexFieldNames_);
  if (!indexDefs_.Updated()) UpdateIndexDefs();
  if (!indexName_.empty()) {
    TIndexDef* d = indexDefs_.Find(indexName_);
    if (!d) DatabaseErrorFmt("\xcdndice '%s' n\xe3o encontrado", indexName_, this);
    return SplitFields(d->Fields());
  }
  for (int k = 0; k < indexDefs_.Count(); ++k)
    if (indexDefs_.Items(k)->Options() & ixPrimary) return SplitFields(indexDefs_.Items(k)->Fields());
  return {};
}

std::unique_ptr<bde::Cursor> TTable::CreateCursor(bde::Database& db) { return CreateHandle(db); }

std::unique_ptr<bde::Cursor> TTable::CreateHandle(bde::Database& db) {
  if (tableName_.empty()) DatabaseError(msg::kNoTableName, this);
  // The definitions are read from the database passed in, before ActiveIndexFields is called.
  // Otherwise that would go through UpdateIndexDefs, which looks up or opens a database by itself.
  if (!indexDefs_.Updated()) {
    indexDefs_.Clear();
    for (const bde::IndexDesc& d : db.Indexes(tableName_)) {
      TIndexOptions o = 0;
      if (d.primary) o |= ixPrimary;
      if (d.unique) o |= ixUnique;
      if (d.descending) o |= ixDescending;
      if (d.caseInsensitive) o |= ixCaseInsensitive;
      indexDefs_.Add(d.name, JoinFields(d.fields), o);
    }
    indexDefs_.SetUpdated(true);
  }
  bde::TableOrder order;
  order.fields = ActiveIndexFields();
  if (!indexFieldNames_.empty()) {
    // A field list is ordered without regard to case only if a case-insensitive index covers it,
    // wholly or as its leading fields.
    TIndexDef* d = indexDefs_.ForFields(JoinFields(order.fields), true);
    order.caseInsensitive = d != nullptr;
  } else {
    for (int k = 0; k < indexDefs_.Count(); ++k) {
      TIndexDef* d = indexDefs_.Items(k);
      if (UpperCase(d->Fields()) == UpperCase(JoinFields(order.fields))) {
        order.caseInsensitive = (d->Options() & ixCaseInsensitive) != 0;
        // Several indexes may share the same fields and differ in case handling. The loop stops at
        // the one in use, so its option is the one that stays. With ByName and ByNameCI both on
        // NAME and IndexName set to ByNameCI, the first sets false, the second sets true and ends
        // the loop.
        if (indexName_.empty() ? (d->Options() & ixPrimary) != 0 : SameText(d->Name(), indexName_)) break;
      }
    }
  }
  std::unique_ptr<bde::Cursor> c = db.OpenTable(tableName_, order);
  // The range belongs to the table, not to the cursor, so it is put on each new cursor and
  // survives a reopen. Its values are converted only here because the key columns and their types
  // come from the open cursor. Values beyond the last key column are dropped.
  if (rangeActive_) {
    auto record = [&](const std::vector<Variant>& values) {
      bde::Record r;
      for (size_t k = 0; k < values.size() && k < c->KeyColumns().size(); ++k)
        r.push_back(KeyValue(values[k], c->Columns()[c->KeyColumns()[k]].type));
      return r;
    };
    bde::Record low = record(rangeStart_), high = record(rangeEnd_);
    // The sizes tell the engine how many leading key columns each bound covers: one value on a
    // two-column key bounds the first column only. keyExclusive_ governs both ends alike.
    c->KeepRange(low, static_cast<int>(low.size()), !keyExclusive_, high, static_cast<int>(high.size()), !keyExclusive_);
  }
  return c;
}

// A closed table needs nothing, since CreateHandle reads the order and range at the next open. On
// an open one, First comes after the refresh because InternalRefresh tries to keep the old record,
// while a new order or range starts at its top.
void TTable::ReopenInOrder() {
  if (!Active()) return;
  CheckBrowseMode();
  Refresh();
  First();
}

int TTable::IndexFieldCount() {
  if (!Active() || !Cursor()) return 0;
  return static_cast<int>(Cursor()->KeyColumns().size());
}

TField* TTable::IndexFields(int index) {
  if (!Active() || !Cursor() || index < 0 || index >= IndexFieldCount()) return nullptr;
  // Key columns count from 0 and field numbers from 1, hence the added one.
  return FieldByNumber(Cursor()->KeyColumns()[static_cast<size_t>(index)] + 1);
}

bool TTable::IndexCaseInsensitive() { return Active() && Cursor() && Cursor()->KeyCaseInsensitive(); }

// Needs an open cursor. Fewer values than key columns make a partial key, and surplus values are
// ignored.
bde::Record TTable::KeyRecord(const std::vector<Variant>& values) {
  bde::Record r;
  const auto& keys = Cursor()->KeyColumns();
  for (size_t k = 0; k < values.size() && k < keys.size(); ++k)
    r.push_back(KeyValue(values[k], Cursor()->Columns()[keys[k]].type));
  return r;
}

// Moves the engine cursor even when it returns false, so callers must put it back or resync the
// dataset afterwards.
bool TTable::SeekKey(const bde::Record& key, bool nearest) {
  const int count = static_cast<int>(key.size());
  // The engine passes over the records its cursor filters refuse.
  if (!CallEngine([&] { return Cursor()->FindKey(key, count, nearest); })) return false;
  if (!Filtered()) return true;
  // The dataset's own filter (Filter, OnFilterRecord) goes on from there as a read does, to
  // the first record it shows; an exact search finds the key only if that record holds it.
  TRecordBuffer buffer = AllocRecordBuffer();
  zel::ZScopeExit finally([&] { FreeRecordBuffer(buffer); });
  if (GetRecord(buffer, gmCurrent, false) != grOK) return false;
  // Only the given key fields are compared. If the key is 5 but the filter hides that record and
  // the read stops at 7, a nearest search accepts 7 and an exact one fails.
  return nearest || Cursor()->CompareKey(Cursor()->Position(), key, count) == 0;
}

bool TTable::FindKey(const std::vector<Variant>& keyValues) {
  CheckBrowseMode();
  CheckActive();
  bde::Record key = KeyRecord(keyValues);
  // Brings the engine cursor to the dataset's current record first, so that the position
  // remembered next is the one to return to if the search fails. A failed search fires no scroll
  // events.
  UpdateCursorPos();
  const int was = Cursor()->Position();
  if (!SeekKey(key, false)) {
    Cursor()->MoveTo(was);
    return false;
  }
  DoBeforeScroll();
  PositionOnCursor();
  DoAfterScroll();
  return true;
}

void TTable::FindNearest(const std::vector<Variant>& keyValues) {
  CheckBrowseMode();
  CheckActive();
  bde::Record key = KeyRecord(keyValues);
  DoBeforeScroll();
  // No record shown at or after the key: the last one shown.
  bool found = SeekKey(key, true);
  CursorPosChanged();
  // With rmExact the resync insists on the record the cursor stands on. That is right after a hit,
  // but with no hit there may be no such record, so the dataset may settle on a neighbour.
  Resync(found ? rmExact | rmCenter : rmCenter);
  DoAfterScroll();
}

// Start and end are only noted here. The records shown don't change until ApplyRange.
void TTable::SetRangeStart(const std::vector<Variant>& keyValues) { pendingStart_ = keyValues; }

void TTable::SetRangeEnd(const std::vector<Variant>& keyValues) {
  pendingEnd_ = keyValues;
  pendingEndSet_ = true;
}

// The pending values stay after being applied, so a later SetRangeEnd and ApplyRange reuse the
// earlier start. If no end was given, the end bound has no values.
void TTable::ApplyRange() {
  CheckBrowseMode();
  rangeStart_ = pendingStart_;
  rangeEnd_ = pendingEndSet_ ? pendingEnd_ : std::vector<Variant>();
  rangeActive_ = true;
  ReopenInOrder();
}

void TTable::CancelRange() {
  CheckBrowseMode();
  bool was = rangeActive_;
  rangeActive_ = false;
  rangeStart_.clear();
  rangeEnd_.clear();
  pendingStart_.clear();
  pendingEnd_.clear();
  pendingEndSet_ = false;
  // Without an active range the records shown don't change, so the reopen and its jump to the
  // first record are spared. On a detail table the next change of the master sets a range again.
  if (was) ReopenInOrder();
}

void TTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
  SetRangeStart(startValues);
  SetRangeEnd(endValues);
  ApplyRange();
}

TDataSource* TTable::MasterSource() const { return masterLink_ ? masterLink_->DataSource() : nullptr; }

void TTable::SetMasterSource(TDataSource* source) {
  if (source == MasterSource()) return;
  // A table that is its own master would set its range again from its own scrolling. Only this
  // direct loop is checked.
  if (source && source->DataSet() == this) DatabaseError("Refer\xeancia circular de fonte de dados", this);
  if (MasterSource()) MasterSource()->RemoveFreeNotification(this);
  if (!masterLink_) masterLink_ = std::make_unique<TTableMasterLink>(this);
  masterLink_->SetDataSource(source);
  // Asks to be told when the source is destroyed. Notification then clears the link, which would
  // otherwise keep a dangling pointer.
  if (source) source->FreeNotification(this);
  MasterChanged();
}

void TTable::SetMasterFields(const std::string& fields) {
  masterFields_ = fields;
  MasterChanged();
}

void TTable::Notification(TComponent* component, TOperation operation) {
  TDBDataSet::Notification(component, operation);
  if (operation == TOperation::opRemove && masterLink_ && component == masterLink_->DataSource())
    masterLink_->SetDataSource(nullptr);
}

// Master-detail is a range whose start and end are the same values. They pair with the detail's
// key columns by position, not by name: with MasterFields "CODE;YEAR" and a master record holding
// 7 and 2001, the first key column is bounded by 7 and the second by 2001. The detail's active
// index must therefore begin with the matching columns in that order.
void TTable::MasterChanged() {
  if (!Active() || masterFields_.empty() || !MasterSource()) return;
  TDataSet* master = MasterSource()->DataSet();
  std::vector<Variant> values;
  if (master && master->Active() && !master->IsEmpty()) {
    for (const std::string& f : SplitFields(masterFields_)) values.push_back(master->FieldByName(f)->AsVariant());
  } else {
    // No master record: no detail records.
    for (size_t k = 0; k < SplitFields(masterFields_).size(); ++k) values.push_back(Variant::Null());
  }
  // The pending values are set as well, so a later ApplyRange without new values repeats the
  // master's range.
  pendingStart_ = values;
  pendingEnd_ = values;
  pendingEndSet_ = true;
  rangeStart_ = values;
  rangeEnd_ = values;
  rangeActive_ = true;
  ReopenInOrder();
}

// Keeps the place across a refresh by key rather than by position, since records may have come,
// gone or been reordered.
void TTable::InternalRefresh() {
  bde::Record was;
  // The record is copied before the base refresh. Before the first or past the last record there
  // is nothing to copy, and no search follows.
  if (Cursor() && Cursor()->Position() >= 0 && Cursor()->Position() < Cursor()->RecordCount()) was = Cursor()->Current();
  TDBDataSet::InternalRefresh();
  bde::Cursor* c = Cursor();
  if (was.empty() || !c || c->KeyColumns().empty()) return;
  bde::Record key;
  // The key is built from the new cursor's key columns, so it fits even if the order has changed.
  // The values come from the engine's own record and need no KeyValue.
  for (int col : c->KeyColumns()) key.push_back(col < static_cast<int>(was.size()) ? was[static_cast<size_t>(col)] : bde::Value());
  // A nearest search, so that if the record has gone the cursor goes to the one following its key.
  c->FindKey(key, static_cast<int>(key.size()), true);
}

std::vector<bde::VchkRecord> TTable::ValidityChecks() {
  TDatabase* db = OpenedDatabase();
  bool temporary = !db;
  if (temporary) db = OpenDatabase();
  // Declared outside the block so that the result outlives the closing of a temporarily opened
  // database.
  std::vector<bde::VchkRecord> out;
  {
    zel::ZScopeExit finally([&] { if (temporary) CloseDatabase(db); });
    out = CallEngine([&] { return db->Handle()->OpenVchkList(tableName_); });
  }
  return out;
}

// ----- sessions: passwords -----

void TSession::AddPassword(const std::string& password) { bde::AddPassword(password); }

void TSession::RemoveAllPasswords() { bde::RemoveAllPasswords(); }

// True means only that a password was entered and handed to the engine, not that it opens
// anything. Cancelling adds nothing and returns false.
bool TSession::GetPassword() {
  std::string value;
  if (!InputQuery("Digite a senha", "Senha:", value)) return false;
  AddPassword(value);
  return true;
}

}  // namespace vcl
