/*
 * A table dataset that can also run its query lines in place of a table, filter records by
 * expression lines and by a handler, and search by key or value for lookups. Query lines and a
 * table name exclude each other: setting one clears the other. OpenCursor reads the query language
 * from the first word, CreateHandle makes the table's or the query's cursor, and PrepareCursor
 * puts the filters on it. CloseCursor frees the lookup tables and forgets the expression handle,
 * which belonged to the old cursor.
 */
#include "kxTable.h"

#include <algorithm>

#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "kxLookup.h"
#include "kxStrUtils.h"
#include "kxdbutil.h"
#include "kxfilter.h"
#include "zelScoped.h"

namespace kx {

using namespace vcl;

namespace {

// The text of a key value by its kind.
std::string KeyText(const Variant& v) {
  // A kind not listed, null among them, gives an empty text. In kxTableFindKey an empty first text
  // on the range path means there is nothing to search for.
  switch (v.VarType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return IntToStr(v.AsInt64());
    case varBoolean: return v.AsBoolean() ? "True" : "False";
    case varSingle: case varDouble: case varCurrency: return FloatToStr(v.AsDouble());
    case varString: return v.AsString();
    default: return std::string();
  }
}

}  // namespace

// Lines that are blank after trimming are skipped, and each later one is bracketed: "A > 1", "",
// "B = 2" become "A > 1 AND (B = 2)".
std::string kxTableJoinFilterLines(const TStrings& Lines) {
  static const kxCharSet trailing = kxMakeCharSet(std::string("\t "));
  std::string text;
  for (int k = 0; k < Lines.Count(); ++k) {
    std::string line = Lines[k];
    kxTrimTrailingSet(line, trailing);
    if (line.empty()) continue;
    text += text.empty() ? line : " AND (" + line + ")";
  }
  return text;
}

TkxTable::TkxTable(TComponent* owner) : TTable(owner), extras_(this, "", true) {}

TkxTable::~TkxTable() {
  DataSetDestroying();
  kxTableFreeLookupTables();
  // Each watcher is the address of a caller's flag, so the caller must remove it before the flag
  // itself goes away.
  for (bool* flag : watchers_) *flag = true;
  watchers_.clear();
  // The handlers run from a copy, so one that calls RemoveDestroyNotification cannot disturb the
  // loop.
  auto notifications = destroyNotifications_;
  destroyNotifications_.clear();
  for (auto& n : notifications)
    if (n.second) n.second(this);
}

void TkxTable::DeclareProperties(TClassInfo& info) {
  kxPublishFamily<TkxTable>(info, true);
  PublishEvent(info, "OnFilter", "TkxTableFilterEvent", &TkxTable::onFilter_, &TkxTable::SetOnFilter);
  PublishObjectProperty<TkxTable>(info, "kxFilter", "TStrings",
                                  [](const TkxTable& t) -> TObject* { return &const_cast<TkxTable&>(t).filter_; });
  PublishProperty<TkxTable>(
      info, "SyncSQLByRange", TTypeKind::tkEnumeration, "Boolean", [](const TkxTable& t) { return t.SyncSQLByRange(); },
      [](TkxTable& t, const Variant& v) { t.SetSyncSQLByRange(v.AsBoolean()); });
  PublishProperty<TkxTable>(
      info, "NarrowSearch", TTypeKind::tkEnumeration, "Boolean", [](const TkxTable& t) { return t.NarrowSearch(); },
      [](TkxTable& t, const Variant& v) { t.SetNarrowSearch(v.AsBoolean()); });
  PublishProperty<TkxTable>(
      info, "NarrowSearchUpperChar", TTypeKind::tkInteger, "Word",
      [](const TkxTable& t) { return static_cast<int>(t.NarrowSearchUpperChar()); },
      [](TkxTable& t, const Variant& v) { t.SetNarrowSearchUpperChar(static_cast<uint16_t>(v.AsInteger())); });
  PublishObjectProperty<TkxTable>(info, "Query", "TStrings",
                                  [](const TkxTable& t) -> TObject* { return &const_cast<TkxTable&>(t).query_; });
  PublishProperty<TkxTable>(
      info, "TableName", TTypeKind::tkString, "string", [](const TkxTable& t) { return t.TableName(); },
      [](TkxTable& t, const Variant& v) { t.SetTableName(v.AsString()); });
}

// ---- properties ----

std::string TkxTable::JoinedFilter() const { return kxTableJoinFilterLines(filter_); }

void TkxTable::SetkxFilter(const TStrings& lines) {
  filter_.Assign(&lines);
  // On a closed table the lines are only stored; PrepareCursor applies them at the next open.
  if (!Active()) return;
  if (!kxSetFilterExpression(JoinedFilter(), this, expressionHandle_, false))
    MessageDlg("Fail to set filter", mtWarning, mbOK);
}

void TkxTable::SetOnFilter(TkxTableFilterEvent event) {
  onFilter_ = std::move(event);
  if (onFilter_) {
    extras_.CallFilter = [this](bool& accept) { onFilter_(this, accept); };
    // Besides the wrapper in the extras, the table registers a record callback itself, with this
    // as its context. Clearing the event takes both away.
    kxSetRecordFilterCallback(&TkxFamilyExtras::RecordFilter, this, extras_.HandleRef());
  } else {
    extras_.CallFilter = nullptr;
    kxSetRecordFilterCallback(nullptr, this, extras_.HandleRef());
  }
}

void TkxTable::SetQuery(const TStrings& lines) {
  // The table is closed first because the query replaces the source of its cursor. Index, master
  // source and master fields describe a table, so they are emptied when there are query lines.
  if (Active()) Close();
  if (lines.Count() > 0) {
    TTable::SetTableName("");
    SetIndexFieldNames("");
    SetMasterSource(nullptr);
    SetMasterFields("");
  }
  query_.Assign(&lines);
}

void TkxTable::SetTableName(const std::string& name) {
  TTable::SetTableName(name);
  // An empty name leaves the query lines alone; only a real name replaces them.
  if (!name.empty()) query_.Clear();
}

// ---- watchers ----

void TkxTable::AddWatcher(bool* goneFlag) {
  if (goneFlag && std::find(watchers_.begin(), watchers_.end(), goneFlag) == watchers_.end()) watchers_.push_back(goneFlag);
}

void TkxTable::RemoveWatcher(bool* goneFlag) {
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), goneFlag), watchers_.end());
}

int TkxTable::AddDestroyNotification(TNotifyEvent event) {
  destroyNotifications_.emplace_back(nextNotification_, std::move(event));
  return nextNotification_++;
}

void TkxTable::RemoveDestroyNotification(int id) {
  destroyNotifications_.erase(std::remove_if(destroyNotifications_.begin(), destroyNotifications_.end(),
                                             [id](const auto& n) { return n.first == id; }),
                              destroyNotifications_.end());
}

// ---- dataset steps ----

void TkxTable::OpenCursor(bool infoQuery) {
  if (query_.Count() > 0) {
    int pos = 1;
    std::string word = AnsiLowerCase(kxNextToken(query_[0], " ", pos));
    // Only the first word, up to a space and in any case, decides: "Query" alone on the first line
    // means QBE, while "select * from T" means SQL.
    queryKind_ = word == "query" ? "QBE" : "SQL";
  }
  TTable::OpenCursor(infoQuery);
  paradox_ = IsParadoxTable();
}

void TkxTable::CloseCursor() {
  kxTableFreeLookupTables();
  TTable::CloseCursor();
  // The filters went with the cursor; the next cursor numbers its own from 1 again.
  expressionHandle_ = 0;
  extras_.CursorClosed();
  if (query_.Count() > 0) TTable::SetTableName("");
}

void TkxTable::InitFieldDefs() {
  // With a Query and no cursor, the definitions come from a cursor of the query made for
  // the purpose (the inherited step makes and drops one).
  TTable::InitFieldDefs();
}

// Without query lines this is the inherited table cursor. With them, the text is prepared and run
// as a statement, and the resulting cursor serves as the table's.
std::unique_ptr<bde::Cursor> TkxTable::CreateHandle(bde::Database& db) {
  if (query_.Count() == 0) return TTable::CreateHandle(db);
  TTable::SetTableName("");
  SetIndexFieldNames("");
  SetMasterSource(nullptr);
  SetMasterFields("");
  bool qbe = queryKind_ == "QBE";
  // The kind is still empty when a cursor is wanted before the first OpenCursor, so the first word
  // is examined here as well.
  if (queryKind_.empty()) {
    int pos = 1;
    qbe = AnsiLowerCase(kxNextToken(query_[0], " ", pos)) == "query";
  }
  std::string text;
  if (qbe) {
    text = kxStringsToPChar(query_, false);
    text.pop_back();
  } else {
    // A space between lines keeps words apart: "select *" and "from T" become "select * from T".
    for (int k = 0; k < query_.Count(); ++k) text += (k ? " " : "") + query_[k];
  }
  std::unique_ptr<bde::QueryStatement> statement = db.QAlloc(qbe ? 1 : 2);
  if (qbe) {
    statement->SetProperty(bde::stmtAUXTBLS, 0);
    statement->SetProperty(bde::stmtBLANKS, 1);
  }
  std::unique_ptr<bde::Cursor> cursor;
  {
    // Runs on every way out, also when Prepare or Exec throws, and sets the default cursor
    // whatever was shown before.
    zel::ZScopeExit back([] { Screen()->SetCursor(crDefault); });
    statement->Prepare(text);
    Screen()->SetCursor(crHourGlass);
    cursor = statement->Exec();
  }
  // A statement that gives no cursor, such as an update, has already run by now, but a table
  // cannot open without one, so this raises an error.
  if (!cursor) DatabaseError("A consulta n\xe3o retornou registros", this);
  return cursor;
}

void TkxTable::PrepareCursor() {
  TTable::PrepareCursor();
  // force_ is true only while the filters are being installed. The early return and the scope exit
  // both reset it, so an exception cannot leave it set.
  force_ = true;
  std::string joined = JoinedFilter();
  if (joined.empty() && !onFilter_) {
    force_ = false;
    return;
  }
  bool ok = true;
  {
    zel::ZScopeExit finally([&] { force_ = false; });
    ok = kxSetFilterExpression(joined, this, expressionHandle_, force_);
    if (onFilter_) kxSetRecordFilterCallback(&TkxFamilyExtras::RecordFilter, this, extras_.HandleRef());
  }
  // A filter that does not take is told, as the setter tells it.
  if (!ok) MessageDlg("Fail to set filter", mtWarning, mbOK);
}

void TkxTable::DataEvent(TDataEvent event, intptr_t info) {
  TTable::DataEvent(event, info);
  extras_.RestoreFilterCursor();
}

// Unlike the query datasets, the table asks its own filter settings here and not the extras. A
// handler or any non-blank filter line makes the answer false.
bool TkxTable::IsSequenced() { return TTable::IsSequenced() && !onFilter_ && JoinedFilter().empty(); }

void TkxTable::DoBeforePost() {
  TTable::DoBeforePost();
  extras_.CheckMasks();
}

void TkxTable::DoOnCalcFields() {
  extras_.CalcFields();
  TTable::DoOnCalcFields();
}

int TkxTable::GetNextRecords() {
  int n = TTable::GetNextRecords();
  extras_.RestoreFilterCursor();
  return n;
}

// ---- lookup operations ----

void TkxTable::kxTableFreeLookupTables() {
  std::vector<TkxTable*> tables;
  // The list is emptied before the deletions, so a call that comes back here meanwhile finds
  // nothing to delete twice. For the same reason CloseCursor and the destructor may both call it.
  tables.swap(extras_.LookupTables);
  for (TkxTable* t : tables) delete t;
}

// Looks for a record whose leading index fields show the given values, compared as text without
// case. An SQL database with syncSQLByRange_ on is searched by setting a range, any other by the
// inherited FindKey. The result is false without an index or with more values than index fields.
bool TkxTable::kxTableFindKey(const std::vector<Variant>& KeyValues) {
  ++keySearches_;
  int count = IndexFieldCount();
  if (count == 0) return false;
  if (static_cast<int>(KeyValues.size()) > count) {
    MessageDlg("Table " + Name() + ": FindKey has too many lookup values for index " + IndexName(), mtWarning, mbOK);
    return false;
  }
  std::vector<std::string> texts;
  for (const Variant& v : KeyValues) texts.push_back(KeyText(v));
  // Tells whether the current record already matches. Only as many index fields as there are
  // values are compared, so one value on a two-field index ignores the second field.
  auto shows = [&] {
    if (IsEmpty()) return false;
    for (size_t k = 0; k < texts.size(); ++k) {
      TField* f = IndexFields(static_cast<int>(k));
      if (!f || AnsiLowerCase(f->AsString()) != AnsiLowerCase(texts[k])) return false;
    }
    return true;
  };
  std::vector<Variant> values;
  for (const std::string& t : texts) values.push_back(Variant(t));
  TDatabase* db = Database();
  if (db && db->IsSQLBased() && syncSQLByRange_) {
    // A matching current record ends the search early, but outside a lookup search only if no
    // range end is set, since such a range has to be replaced first.
    if (shows() && (!RangeEndSet() || InLookupSearch)) return true;
    if (!texts.empty() && !texts[0].empty()) {
      // A lookup search confines the table to the records equal to the values. Any other search
      // sets only the start, so the records after the hit stay reachable.
      if (InLookupSearch) {
        SetRange(values, values);
      } else {
        CheckBrowseMode();
        SetRangeStart(values);
        SetRangeEnd({});
        ApplyRange();
      }
      First();
      // First may land on a later key: searching "Smi" can stop at "Smith". The result is then
      // false, though the table stays on that record.
      return shows();
    }
    if (!InLookupSearch) CancelRange();
    return false;
  }
  // A range left from narrowing could hide the wanted key, so it is cancelled before the
  // comparison and the search.
  if (narrowSearch_) CancelRange();
  if (shows()) return true;
  return TTable::FindKey(values);
}

void TkxTable::kxTableIndexNameForFields(const std::string& Fields, std::string& IndexName) {
  // "?" stands for no match, which keeps it distinct from the empty name a primary index can have.
  IndexName = "?";
  if (!(IndexDefs().Count() == 1 && UpperCase(IndexDefs().Items(0)->Name()).compare(0, 6, "INDEX0") == 0))
    UpdateIndexDefs();
  std::string want = UpperCase(Fields);
  // The passes go from best to worst: same fields ignoring case, same fields with case, then
  // longer indexes in the same order. For "NAME", the index "NAME;CITY" fits only the later
  // passes, and "NAMES" fits none because a ';' must follow.
  for (int pass = 0; pass < 4; ++pass) {
    bool ci = pass == 0 || pass == 2;
    bool sameLength = pass < 2;
    for (int k = 0; k < IndexDefs().Count(); ++k) {
      TIndexDef* d = IndexDefs().Items(k);
      std::string have = UpperCase(d->Fields());
      if (have.compare(0, want.size(), want) != 0) continue;
      if (((d->Options() & ixCaseInsensitive) != 0) != ci) continue;
      if (sameLength ? have.size() != want.size() : !(have.size() > want.size() && have[want.size()] == ';')) continue;
      IndexName = d->Name();
      return;
    }
  }
}

bool TkxTable::kxTableValueSearch(const std::string& Value, const std::string& FieldName, uint8_t MatchKind,
                                  bool CaseSensitive) {
  // A counter and not a flag, so nested searches work; the scope exit lowers it even if the search
  // throws.
  ++valueSearchDepth_;
  zel::ZScopeExit depth([&] { --valueSearchDepth_; });
  return kxFindRecordByValue(this, Value, FieldName, CaseSensitive, MatchKind);
}

bool TkxTable::IsParadoxTable() const {
  if (TableType() == ttParadox) return true;
  if (TableType() != ttDefault) return false;
  // For the default type the name decides: "orders.db" passes, while "orders.dbf" contains ".db"
  // but ends in 'f' and fails.
  std::string n = AnsiLowerCase(TableName());
  return n.find(".db") != std::string::npos && !n.empty() && n.back() == 'b';
}

void TkxTable::LoadParadoxPictures() {
  if (!picturesToLoad_ || !IsParadoxTable()) return;
  // A closed table is not opened at design time; the load stays pending for a later call.
  if (!Active() && (ComponentState() & (csDesigning | csInline))) return;
  // Cleared before Open, so a request for pictures made during the opening returns at once and
  // does not start a second load.
  picturesToLoad_ = false;
  bool opened = false;
  if (!Active()) {
    Open();
    opened = true;
  }
  pictures_.Clear();
  // Closes the table only if this method opened it, also when reading the checks throws.
  zel::ZScopeExit finally([&] { if (opened) Close(); });
  // Checks are matched by the engine's field number, not by position in Fields, and fields absent
  // from the dataset get no entry. Each entry is the field name, a TAB and the picture.
  for (const bde::VchkRecord& r : ValidityChecks())
    for (int k = 0; k < FieldCount(); ++k)
      if (Fields()[k]->FieldNo() == r.fieldNumber) pictures_.Add(Fields()[k]->FieldName() + "\t" + r.picture);
}

std::string TkxTable::kxGetParadoxPicture(const std::string& FieldName) const {
  TkxTable* self = const_cast<TkxTable*>(this);
  if (!IsParadoxTable()) return std::string();
  // Loads on first use, so this const method may open and close the table.
  self->LoadParadoxPictures();
  for (int k = 0; k < pictures_.Count(); ++k) {
    int pos = 1;
    std::string name = kxNextToken(pictures_[k], "\t", pos);
    // pos now stands just past the TAB, so the second token is the picture. The name must match
    // exactly, including case.
    if (name == FieldName) return kxNextToken(pictures_[k], "\t", pos);
  }
  return std::string();
}

}  // namespace kx
