/*
 * Runs sessions, named databases, update statements, datasets, queries and stored procedures over
 * the bde engine. A dataset asks its session for a database by name; the session counts the users
 * of that database and may make a temporary one from an alias. Opening then creates an engine
 * cursor, whose records are copied into flat buffers of flagged columns, with BLOB values held
 * beside them, and posting turns a buffer back into an engine record. Cursor and dataset move
 * separately, so code that needs the cursor on the active record puts it there first. Revision
 * numbers tell when parsed text, held statements, field lookups and read buffers can be used
 * again.
 */
#include "DBTables.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace msg {
// Accented letters are written as single-byte escapes, so the strings do not depend on the
// encoding the source is read in. Texts with %s are completed by DatabaseErrorFmt.
const char* const kUpdateFailed = "Falha na atualiza\xE7\xE3o";
const char* const kUnknownDatabase = "Banco de dados '%s' desconhecido";
const char* const kNoDatabaseName = "A propriedade DatabaseName n\xE3o foi informada";
const char* const kDatabaseOpen = "N\xE3o \xE9 poss\xEDvel executar esta opera\xE7\xE3o em um banco de dados aberto";
const char* const kDatabaseClosed = "N\xE3o \xE9 poss\xEDvel executar esta opera\xE7\xE3o em um banco de dados fechado";
const char* const kDuplicateDatabase = "J\xE1 existe um banco de dados com o nome '%s'";
// The literal is split because a hex escape takes every hex digit that follows: joined, the "e" of
// "es" would become part of \xF5.
const char* const kNoCachedUpdates = "N\xE3o est\xE1 no modo de atualiza\xE7\xF5" "es em cache";
const char* const kEmptySQL = "Nenhuma instru\xE7\xE3o SQL dispon\xEDvel";
const char* const kNoTableName = "O nome da tabela n\xE3o foi informado";
const char* const kNoProcName = "O nome do procedimento n\xE3o foi informado";
const char* const kNoUpdateSQL = "N\xE3o h\xE1 instru\xE7\xE3o SQL para esta atualiza\xE7\xE3o";
}  // namespace msg

// Carries the engine's code and message over into the library's own exception type.
void RaiseEngineError(const bde::EngineError& e) { Raise(EDBEngineError(e.Code(), e.what())); }

namespace {

// Entries without a name are left out; the rest keep their order, and a repeated name is passed on
// as often as it occurs.
std::vector<std::pair<std::string, std::string>> Pairs(const TStrings& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int k = 0; k < list.Count(); ++k) {
    std::string n = list.Names(k);
    if (!n.empty()) out.emplace_back(n, list.ValueFromIndex(k));
  }
  return out;
}

// A parameter's value for the engine.
bde::Value ParamValue(const Variant& v, TFieldType type) {
  // A parameter that was never given a value counts as SQL null here, just as one set to null
  // does.
  if (v.IsNull() || v.IsEmpty()) return bde::Value::Null();
  switch (v.VarType()) {
    case varDate: {
      // Dates travel as text. Only ftDate and ftTime shorten it to one part; any other type,
      // ftUnknown included, sends date and time together.
      const bde::ColumnType column =
          type == ftDate ? bde::ColumnType::Date : type == ftTime ? bde::ColumnType::Time : bde::ColumnType::DateTime;
      return bde::Value::Text(bde::DateTimeText(v.AsDateTime(), column));
    }
    case varBoolean: return bde::Value::Int(v.AsBoolean() ? 1 : 0);
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return bde::Value::Int(v.AsInt64());
    case varSingle: case varDouble: case varCurrency: return bde::Value::Real(v.AsDouble());
    default:
      // A string goes as bytes only for the types named here. ftMemo is not among them, so a memo
      // is sent as text.
      if (type == ftBlob || type == ftGraphic || type == ftBytes || type == ftVarBytes) return bde::Value::Bytes(v.AsString());
      return bde::Value::Text(v.AsString());
  }
}

Variant EngineVariant(const bde::Value& v) {
  switch (v.type) {
    case bde::ValueType::Null: return Variant::Null();
    case bde::ValueType::Integer:
      // Integers take the narrower variant when they fit: 2147483647 comes back as an int,
      // 2147483648 as an int64_t.
      if (v.i >= -2147483647LL - 1 && v.i <= 2147483647LL) return Variant(static_cast<int>(v.i));
      return Variant(static_cast<int64_t>(v.i));
    case bde::ValueType::Float: return Variant(v.f);
    // Texts and BLOBs both become string variants; the difference between them is lost here.
    default: return Variant(v.s);
  }
}

// Types that have no case of their own are shown as strings. ftWord, ftAutoInc and ftCurrency
// never come from here, though the buffer code handles them too.
TFieldType FieldTypeOf(bde::ColumnType t) {
  switch (t) {
    case bde::ColumnType::SmallInt: return ftSmallint;
    case bde::ColumnType::Integer: return ftInteger;
    case bde::ColumnType::LargeInt: return ftLargeint;
    case bde::ColumnType::Float: return ftFloat;
    case bde::ColumnType::Bcd: return ftBCD;
    case bde::ColumnType::Date: return ftDate;
    case bde::ColumnType::Time: return ftTime;
    case bde::ColumnType::DateTime: return ftDateTime;
    case bde::ColumnType::Memo: return ftMemo;
    case bde::ColumnType::Blob: return ftBlob;
    case bde::ColumnType::Boolean: return ftBoolean;
    default: return ftString;
  }
}

// Bytes a column's data takes in a record buffer, without its leading null flag. Strings get one
// more for the closing zero, so a size of 20 takes 21. BLOB types take 0, since their values live
// in blobs_. The widths must agree with what FillColumn stores and ReadOther loads.
int NativeSize(TFieldType t, int size) {
  switch (t) {
    case ftString: return size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return static_cast<int>(sizeof(TBcd));
    default: return 0;
  }
}

// Native field data in a record buffer (unaligned).
template <class T>
T Load(const char* at) {
  // Copied rather than read through a cast pointer: a column's data follows a one-byte flag, so a
  // double may start at any address.
  T x;
  std::memcpy(&x, at, sizeof x);
  return x;
}
// Writes as many bytes as T has, so callers first cast the value to the exact type of the column.
template <class T>
void Store(char* at, T x) {
  std::memcpy(at, &x, sizeof x);
}

// Whether n bytes at p are all zero, read a word at a time.
bool AllZero(const char* p, size_t n) {
  // For n = 13 one word of 8 bytes is tested and then 5 single bytes. With n = 0 the answer is
  // true.
  for (; n >= 8; n -= 8, p += 8)
    if (Load<uint64_t>(p) != 0) return false;
  for (; n > 0; --n, ++p)
    if (*p) return false;
  return true;
}

// Whether a text column's room (its flag, then room bytes) holds what filling it from text
// gives: the flag set, the text cut to room - 1 bytes, zeros after it.
bool TextFilled(const char* p, size_t room, const char* text, size_t size) {
  // With room 21 and a text of 25 bytes, m is 20: the first 20 bytes must match and the last one
  // must be zero. room has to be at least 1, since room - 1 is unsigned; PostedRecord sees to
  // that.
  const size_t m = std::min(size, room - 1);
  return p[0] == 1 && bde::EqualBytes(p + 1, text, m) && AllZero(p + 1 + m, room - m);
}

// A text the parser does not take as it stands is tried again as a time of day. It is put on
// 1899-12-30, day 0 of TDateTime, so that only the fraction remains: "14:30:00" gives about 0.604.
bool TimeOfText(const std::string& text, double& value) {
  if (bde::ParseDateTime(text, value)) return true;
  if (bde::ParseDateTime("1899-12-30 " + text, value)) return true;
  return false;
}

}  // namespace

// ----- sessions -----

namespace {
// A static inside a function exists from its first use, so a session built during static
// initialisation already finds the list. The list does not own its sessions.
std::vector<TSession*>& SessionList() {
  static std::vector<TSession*> list;
  return list;
}
}  // namespace

// Listed at once, while still unnamed; FindSession can reach it by name only after SetSessionName.
// Of two sessions with the same name, the one made first is found.
TSession::TSession(TComponent* owner) : TComponent(owner), engine_("") { SessionList().push_back(this); }

// Close frees the temporary databases. Those that belong to others stay alive, so their back
// pointer is cleared; otherwise their destructor would call RemoveDatabase on a session that is
// gone.
TSession::~TSession() {
  Close();
  auto& l = SessionList();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  for (TDatabase* db : databases_) db->registered_ = nullptr;
}

void TSession::SetSessionName(const std::string& name) {
  sessionName_ = name;
  engine_.SetName(name);
}

TSession* Session() {
  // Made on the first call, and the language runs such an initialiser once even when several
  // threads arrive together.
  static TSession* s = [] {
    TSession* d = new TSession(nullptr);  // lives until the process ends
    d->SetSessionName("Default");
    return d;
  }();
  return s;
}

TSession* FindSession(const std::string& name) {
  // An empty name means the default session. An unknown name gives null, and the callers differ on
  // it: TDatabase::Session falls back to the default session, while TDBDataSet::OpenDatabase
  // raises.
  if (name.empty() || SameText(name, "Default")) return Session();
  for (TSession* s : SessionList())
    if (SameText(s->SessionName(), name)) return s;
  return nullptr;
}

void TSession::AddAlias(const std::string& name, const std::string& driver, const TStrings& params) {
  bde::Alias a;
  a.name = name;
  a.driver = driver;
  a.params = Pairs(params);
  // "DATABASE FILE" wins over "PATH". TDatabase::DoConnect looks in the same order in the
  // database's own parameters.
  a.file = params.Values("DATABASE FILE");
  if (a.file.empty()) a.file = params.Values("PATH");
  engine_.AddAlias(a);
}

void TSession::DeleteAlias(const std::string& name) { engine_.DeleteAlias(name); }

bool TSession::IsAlias(const std::string& name) const {
  bde::Alias a;
  return engine_.FindAlias(name, a);
}

void TSession::GetAliasNames(TStrings& list) const {
  list.BeginUpdate();
  list.Clear();
  for (const std::string& n : engine_.AliasNames()) list.Add(n);
  list.EndUpdate();
}

void TSession::GetAliasParams(const std::string& alias, TStrings& list) const {
  bde::Alias a;
  // Checked before the list is touched, so an unknown alias leaves the caller's list as it was.
  if (!engine_.FindAlias(alias, a)) DatabaseErrorFmt(msg::kUnknownDatabase, alias);
  list.BeginUpdate();
  list.Clear();
  for (const auto& p : a.params) list.Add(p.first + "=" + p.second);
  list.EndUpdate();
}

std::string TSession::GetAliasDriverName(const std::string& alias) const {
  bde::Alias a;
  if (!engine_.FindAlias(alias, a)) DatabaseErrorFmt(msg::kUnknownDatabase, alias);
  return a.driver;
}

// Compares without case. An empty name finds nothing, so databases without a name cannot be
// mistaken for one another.
TDatabase* TSession::FindDatabase(const std::string& name) const {
  for (TDatabase* db : databases_)
    if (!name.empty() && SameText(db->DatabaseName(), name)) return db;
  return nullptr;
}

void TSession::GetDatabaseNames(TStrings& list) const {
  list.BeginUpdate();
  list.Clear();
  for (TDatabase* db : databases_)
    if (!db->DatabaseName().empty()) list.Add(db->DatabaseName());
  // Aliases follow the databases, and a name already listed is not added again; a database is
  // often named like its alias, as the temporary ones are.
  for (const std::string& n : engine_.AliasNames())
    if (list.IndexOf(n) < 0) list.Add(n);
  list.EndUpdate();
}

// Gives an open database and counts the caller as a user; each success must be matched by one
// CloseDatabase. A registered database of that name is preferred. Failing that, a temporary one is
// made from the alias of the same name, and a name that is neither raises.
TDatabase* TSession::OpenDatabase(const std::string& name) {
  if (name.empty()) DatabaseError(msg::kNoDatabaseName);
  TDatabase* db = FindDatabase(name);
  bool made = false;
  if (!db) {
    if (!IsAlias(name)) DatabaseErrorFmt(msg::kUnknownDatabase, name);
    db = new TDatabase(nullptr);
    db->temporary_ = true;
    // The session name goes first: SetDatabaseName uses it to find the session in which the
    // database is registered.
    db->SetSessionName(sessionName_);
    db->SetDatabaseName(name);
    db->SetAliasName(name);
    made = true;
  }
  ++db->refCount_;
  try {
    db->Open();
  } catch (...) {
    // The count is given back when the connection fails. A database made in this call is freed as
    // well, and its destructor takes it out of databases_; one that was already registered stays.
    --db->refCount_;
    if (made) delete db;
    throw;
  }
  return db;
}

// Ends one use of a database. At the last use a temporary database is deleted, so the caller must
// not touch db afterwards; a lasting one is closed unless it keeps its connection.
void TSession::CloseDatabase(TDatabase* db) {
  if (!db) return;
  if (db->refCount_ > 0) --db->refCount_;
  // TDatabase::CloseDataSets is still walking through its datasets at this point. Deleting or
  // closing the database here would pull it away from under that loop.
  if (db->closing_) return;  // the database is closing its datasets itself
  if (db->refCount_ == 0 && db->temporary_) {
    delete db;
  } else if (db->refCount_ == 0 && !db->keepConnection_) {
    db->Close();
  }
}

void TSession::Close() {
  // Works on a copy, because deleting a temporary database removes it from databases_.
  std::vector<TDatabase*> copy = databases_;
  for (TDatabase* db : copy) {
    db->Close();
    // Still alive after its datasets were closed: with closing_ set, CloseDatabase lowers the
    // count but frees nothing. It therefore has to be freed here.
    if (db->temporary_) delete db;
  }
}

void TSession::AddDatabase(TDatabase* db) {
  // SetDatabaseName calls this again when a registered database is renamed; the search keeps the
  // database listed once.
  if (std::find(databases_.begin(), databases_.end(), db) == databases_.end()) databases_.push_back(db);
  db->registered_ = this;
}

void TSession::RemoveDatabase(TDatabase* db) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), db), databases_.end());
  db->registered_ = nullptr;
}

// ----- databases -----

void TDatabase::DeclareProperties(TClassInfo& info) {
  PublishProperty<TDatabase>(
      info, "DatabaseName", TTypeKind::tkString, "string", [](const TDatabase& d) { return d.DatabaseName(); },
      [](TDatabase& d, const Variant& v) { d.SetDatabaseName(v.AsString()); });
  PublishProperty<TDatabase>(
      info, "AliasName", TTypeKind::tkString, "string", [](const TDatabase& d) { return d.AliasName(); },
      [](TDatabase& d, const Variant& v) { d.SetAliasName(v.AsString()); });
  PublishProperty<TDatabase>(
      info, "DriverName", TTypeKind::tkString, "string", [](const TDatabase& d) { return d.DriverName(); },
      [](TDatabase& d, const Variant& v) { d.SetDriverName(v.AsString()); });
  PublishProperty<TDatabase>(
      info, "Connected", TTypeKind::tkEnumeration, "Boolean", [](const TDatabase& d) { return d.Connected(); },
      [](TDatabase& d, const Variant& v) { d.SetConnected(v.AsBoolean()); });
  PublishProperty<TDatabase>(
      info, "LoginPrompt", TTypeKind::tkEnumeration, "Boolean", [](const TDatabase& d) { return d.LoginPrompt(); },
      [](TDatabase& d, const Variant& v) { d.SetLoginPrompt(v.AsBoolean()); });
  PublishProperty<TDatabase>(
      info, "KeepConnection", TTypeKind::tkEnumeration, "Boolean",
      [](const TDatabase& d) { return d.KeepConnection(); },
      [](TDatabase& d, const Variant& v) { d.SetKeepConnection(v.AsBoolean()); });
  PublishObjectProperty<TDatabase>(info, "Params", "TStrings",
                                   [](const TDatabase& d) { return const_cast<TStringList*>(&d.Params()); });
}

TDatabase::TDatabase(TComponent* owner) : TComponent(owner) {}

// An error while closing is swallowed, because an exception leaving a destructor ends the program.
// Datasets still listed then lose their pointer to this database, so that they do not use it
// later.
TDatabase::~TDatabase() {
  try {
    Close();
  } catch (...) {
  }
  for (TDBDataSet* ds : dataSets_) ds->database_ = nullptr;
  if (registered_) registered_->RemoveDatabase(this);
}

TSession* TDatabase::Session() const {
  TSession* s = FindSession(sessionName_);
  // An unknown session name leads to the default session, so the result is never null. The
  // qualifier is needed because the method hides the free function of the same name.
  return s ? s : vcl::Session();
}

void TDatabase::CheckInactive() const {
  if (Connected()) DatabaseError(msg::kDatabaseOpen, this);
}

void TDatabase::SetDatabaseName(const std::string& name) {
  // Giving the same name again is accepted even on an open database; the check for an open
  // connection comes after this line.
  if (name == databaseName_) return;
  CheckInactive();
  TSession* s = Session();
  if (!name.empty()) {
    TDatabase* other = s->FindDatabase(name);
    // Names are looked up without case, so the search may find this very database, for example
    // when only the case of its name changes. That is not a duplicate.
    if (other && other != this) DatabaseErrorFmt(msg::kDuplicateDatabase, name, this);
  }
  databaseName_ = name;
  if (name.empty()) {
    // A database without a name is not registered with any session, and datasets cannot find it.
    if (registered_) registered_->RemoveDatabase(this);
  } else {
    s->AddDatabase(this);
  }
}

void TDatabase::SetAliasName(const std::string& name) {
  CheckInactive();
  aliasName_ = name;
  // Alias and driver exclude each other: giving one clears the other. Setting an empty alias
  // leaves the driver as it was, and SetDriverName works the same way round.
  if (!name.empty()) driverName_.clear();
}

bool TDatabase::IsSQLBased() const {
  // An open connection answers for itself. Before connecting, the answer is derived from the
  // driver name alone.
  if (handle_) return handle_->IsSQLBased();
  bde::Alias a;
  a.driver = DriverName();
  return !a.IsLocal();
}

std::string TDatabase::DriverName() const {
  if (!aliasName_.empty()) {
    TSession* s = Session();
    // With a known alias the driver is the alias's own. An alias the session does not know falls
    // through to driverName_.
    if (s->IsAlias(aliasName_)) return s->GetAliasDriverName(aliasName_);
  }
  return driverName_;
}

void TDatabase::SetDriverName(const std::string& name) {
  CheckInactive();
  driverName_ = name;
  if (!name.empty()) aliasName_.clear();
}

void TDatabase::SetSessionName(const std::string& name) {
  CheckInactive();
  // Leaves the old session before the name changes. registered_ remembers which session that is,
  // since Session() would look it up by the new name afterwards.
  if (registered_) registered_->RemoveDatabase(this);
  sessionName_ = name;
  if (!databaseName_.empty()) Session()->AddDatabase(this);
}

void TDatabase::Loaded() {
  TComponent::Loaded();
  // Carries out the Connected value that SetConnected only noted during loading, now that the
  // other properties have been read.
  if (streamedConnected_) Open();
}

void TDatabase::SetConnected(bool value) {
  // While loading, the properties the connection depends on may not have been read yet, so the
  // wish is only recorded for Loaded.
  if (HasState(csLoading)) {
    streamedConnected_ = value;
    return;
  }
  if (value == Connected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // The datasets go first, while the connection exists, because their cursors were opened on the
    // handle that DoDisconnect releases.
    CloseDataSets();
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

// Chooses what to connect to: the alias if one is set, otherwise the driver with the database's
// own name. With neither, the database counts as unknown.
void TDatabase::DoConnect() {
  bde::SetClock([] { return Now(); });  // the engine's SYSDATE is the library's clock
  bde::Alias a;
  TSession* s = Session();
  if (!aliasName_.empty()) {
    if (!s->Engine().FindAlias(aliasName_, a)) DatabaseErrorFmt(msg::kUnknownDatabase, aliasName_, this);
  } else if (!driverName_.empty()) {
    a.name = databaseName_;
    a.driver = driverName_;
  } else {
    DatabaseErrorFmt(msg::kUnknownDatabase, databaseName_, this);
  }
  // A file named in the database's own parameters replaces the one from the alias. All the
  // parameters are passed to the engine as well.
  std::string file = params_.Values("DATABASE FILE");
  if (file.empty()) file = params_.Values("PATH");
  if (!file.empty()) a.file = file;
  handle_ = CallEngine([&] { return bde::Database::Open(a, Pairs(params_)); });
}

void TDatabase::DoDisconnect() { handle_.reset(); }

bde::ServerKind TDatabase::Kind() const {
  if (!handle_) DatabaseError(msg::kDatabaseClosed, this);
  return handle_->Kind();
}

int TDatabase::Execute(const std::string& sql, const TParams* params) {
  // Connects when needed, unlike the transaction calls below, which raise on a closed database.
  // The text goes to the engine unchanged with the parameters under their own names, whereas
  // TQuery turns them into numbered markers.
  Open();
  bde::Params p;
  if (params)
    for (int k = 0; k < params->Count(); ++k)
      p.push_back(bde::Param{params->Items(k)->Name(), ParamValue(params->Items(k)->Value(), params->Items(k)->DataType())});
  return static_cast<int>(CallEngine([&] { return handle_->Execute(sql, p); }));
}

void TDatabase::StartTransaction() {
  if (!handle_) DatabaseError(msg::kDatabaseClosed, this);
  CallEngine([&] { handle_->StartTransaction(); });
}

void TDatabase::Commit() {
  if (!handle_) DatabaseError(msg::kDatabaseClosed, this);
  CallEngine([&] { handle_->Commit(); });
}

void TDatabase::Rollback() {
  if (!handle_) DatabaseError(msg::kDatabaseClosed, this);
  CallEngine([&] { handle_->Rollback(); });
}

bool TDatabase::InTransaction() const { return handle_ && handle_->InTransaction(); }

// Applies the cached changes of several datasets as one unit. The datasets drop their pending
// changes only after the commit, in the last loop; when anything fails earlier, the database is
// rolled back and the changes stay cached for another try.
void TDatabase::ApplyUpdates(const std::vector<TDBDataSet*>& dataSets) {
  StartTransaction();
  try {
    for (TDBDataSet* ds : dataSets) ds->ApplyUpdates();
    Commit();
  } catch (...) {
    // Asked first because the failure may have come from Commit, when the transaction may already
    // have ended. A second error here would hide the first.
    if (InTransaction()) Rollback();
    throw;
  }
  for (TDBDataSet* ds : dataSets) ds->CommitUpdates();
}

void TDatabase::CloseDataSets() {
  bool was = closing_;
  // Tells TSession::CloseDatabase to leave this database alone while its datasets close. The
  // former value comes back on scope exit, also when a dataset raises.
  closing_ = true;
  zel::ZScopeExit finally([&] { closing_ = was; });
  // Each dataset takes itself out of dataSets_ as it closes, so the loop needs a copy.
  std::vector<TDBDataSet*> copy = dataSets_;
  for (TDBDataSet* ds : copy) ds->Close();
}

// ----- update objects -----

void TUpdateSQL::DeclareProperties(TClassInfo& info) {
  PublishObjectProperty<TUpdateSQL>(info, "ModifySQL", "TStrings",
                                    [](const TUpdateSQL& u) { return const_cast<TStringList*>(&u.sql_[ukModify]); });
  PublishObjectProperty<TUpdateSQL>(info, "InsertSQL", "TStrings",
                                    [](const TUpdateSQL& u) { return const_cast<TStringList*>(&u.sql_[ukInsert]); });
  PublishObjectProperty<TUpdateSQL>(info, "DeleteSQL", "TStrings",
                                    [](const TUpdateSQL& u) { return const_cast<TStringList*>(&u.sql_[ukDelete]); });
}

TUpdateSQL::TUpdateSQL(TComponent* owner) : TDataSetUpdateObject(owner) {}

TUpdateSQL::~TUpdateSQL() {
  // Lets go only when the dataset still points here; by now it may have been given another update
  // object.
  if (dataSet_ && dataSet_->UpdateObject() == this) dataSet_->SetUpdateObject(nullptr);
}

void TUpdateSQL::SetDataSet(TDBDataSet* dataSet) {
  if (dataSet_ == dataSet) return;
  if (dataSet_) dataSet_->RemoveFreeNotification(this);
  dataSet_ = dataSet;
  // Asks to be told when the dataset is freed. Notification then clears dataSet_, which would
  // otherwise be left pointing at freed memory.
  if (dataSet_) dataSet_->FreeNotification(this);
}

void TUpdateSQL::Notification(TComponent* component, TOperation operation) {
  TDataSetUpdateObject::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataSet_) dataSet_ = nullptr;
}

// Gives the query that runs one kind of update, made on first use, with names and text brought up
// to date. Each is copied only when a revision number on either side has moved, so the usual call
// compares a few numbers.
TQuery* TUpdateSQL::Query(TUpdateKind kind) {
  if (!queries_[kind]) queries_[kind] = std::make_unique<TQuery>(nullptr);
  TQuery* q = queries_[kind].get();
  if (dataSet_ && (namesOfDataSet_[kind] != dataSet_->NamesRevision() || namesOfQuery_[kind] != q->NamesRevision())) {
    if (q->DatabaseName() != dataSet_->DatabaseName()) q->SetDatabaseName(dataSet_->DatabaseName());
    if (q->SessionName() != dataSet_->SessionName()) q->SetSessionName(dataSet_->SessionName());
    namesOfDataSet_[kind] = dataSet_->NamesRevision();
    namesOfQuery_[kind] = q->NamesRevision();
  }
  // Compared line by line (equal lines give equal texts, and nothing is joined per call), and
  // only when either text changed since they were last made equal.
  if (syncedText_[kind] != sql_[kind].Revision() || syncedQuery_[kind] != q->SQLRevision()) {
    if (!q->SQL().Equals(sql_[kind])) q->SQL().Assign(&sql_[kind]);
    syncedText_[kind] = sql_[kind].Revision();
    // Noted after the assignment, which itself changes the query's revision. A later edit made
    // directly in the query's SQL is noticed the same way and is overwritten by the text held
    // here.
    syncedQuery_[kind] = q->SQLRevision();
  }
  return q;
}

TField* TUpdateSQL::ParamField(const std::string& name, bool& old) const {
  // "OLD_ID" means the value field ID had before the change, and "ID" its present value. A field
  // that is itself called OLD_X is therefore reached only as "OLD_OLD_X". Callers must have
  // checked that dataSet_ is set.
  old = name.size() >= 4 && SameText(name.substr(0, 4), "OLD_");
  return dataSet_->FindField(old ? name.substr(4) : name);
}

void TUpdateSQL::SetParams(TUpdateKind kind) {
  TQuery* q = Query(kind);
  if (!dataSet_) return;
  for (int k = 0; k < q->Params().Count(); ++k) {
    TParam* p = q->Params().Items(k);
    bool old = false;
    TField* f = ParamField(p->Name(), old);
    // A parameter that matches no field keeps the value it has, so the application can supply
    // values of its own.
    if (!f) continue;
    p->AssignFieldValue(f, old ? f->OldValue() : f->Value());
  }
}

bool TUpdateSQL::SourcesCurrent(TUpdateKind kind, const TQuery* q) const {
  // Fields are made and renamed only while the dataset is closed; one made or freed while it
  // is open changes the list's revision (a field pointer is looked at only while the dataset
  // lists it).
  return sourcesDataSet_[kind] == dataSet_ && sourcesRevision_[kind] == q->SQLRevision() &&
         sourcesOpening_[kind] == dataSet_->Openings() && sourcesFields_[kind] == dataSet_->Fields().Revision() &&
         sources_[kind].size() == q->ParamOrder().size();
}

// Tries three ways, the cheapest first: a prepared statement kept from run to run and bound
// straight from the record, then a plain run with marker values read from the record, then named
// parameters filled through SetParams. The first two need each marker to belong to a field that
// can be read in place. The number of rows is not checked here; that is done in ExecSQL.
TQuery* TUpdateSQL::RunStatement(TUpdateKind kind) {
  TQuery* q = Query(kind);
  if (dataSet_) {
    if (!SourcesCurrent(kind, q)) {
      std::vector<Source>& list = sources_[kind];
      list.clear();
      // One entry per marker, not per distinct name. "SET A = :A WHERE ID = :OLD_ID AND A = :A"
      // gives three: A new, ID old, A new.
      for (const std::string& name : q->ParamOrder()) {
        bool old = false;
        TField* f = ParamField(name, old);
        // A name without a field is stored as null. It makes both quick ways refuse, so that
        // SetParams keeps the value the application gave that parameter.
        list.push_back(Source{f, old});
      }
      sourcesDataSet_[kind] = dataSet_;
      sourcesOpening_[kind] = dataSet_->Openings();
      sourcesFields_[kind] = dataSet_->Fields().Revision();
      sourcesRevision_[kind] = q->SQLRevision();
    }
    const std::vector<Source>& list = sources_[kind];
    // The statement held prepared from post to post, its markers bound straight from the
    // record. The update query names the dataset's database (see Query), which the open
    // dataset holds open.
    TDatabase* opened = dataSet_->Active() ? dataSet_->OpenedDatabase() : nullptr;
    if (q->RunHeld(opened, list.size(), [&](bde::HeldStatement& held) {
          for (size_t k = 0; k < list.size(); ++k)
            if (!list[k].field || !dataSet_->BindFieldParam(held, static_cast<int>(k) + 1, list[k].field, list[k].old))
              return false;
          return true;
        }))
      return q;
    // Null when the query does not check parameters; its text is then sent as written and has no
    // markers to fill.
    if (bde::Params* values = q->MarkerValues()) {
      bool read = values->size() == list.size();
      for (size_t k = 0; read && k < list.size(); ++k)
        read = list[k].field && dataSet_->FieldParamValue(list[k].field, list[k].old, (*values)[k].value);
      if (read) {
        q->RunMarkerValues(opened);
        return q;
      }
    }
  }
  // The general way, by name and through variants, which also serves field types the quick ways do
  // not read.
  SetParams(kind);
  q->ExecSQL();
  return q;
}

void TUpdateSQL::ExecSQL(TUpdateKind kind) {
  TQuery* q = Query(kind);
  if (sql_[kind].Text().find_first_not_of(" \t\r\n") == std::string::npos) DatabaseError(msg::kNoUpdateSQL, this);
  q->ExecSQL();
  // An update is meant for exactly one record. A count of 0 means the record was not found as
  // expected, and more than 1 that the condition was too wide. The statement has already run by
  // then, so undoing it is up to the surrounding transaction, as in TDatabase::ApplyUpdates.
  if (q->RowsAffected() != 1) DatabaseError(msg::kUpdateFailed);
}

// Called by TDBDataSet::ApplyOne for each pending change. During that call the dataset's fields
// read the pending record, so SetParams picks up its values and not those of the record on screen.
void TUpdateSQL::Apply(TUpdateKind kind) {
  SetParams(kind);
  ExecSQL(kind);
}

// ----- datasets over the engine's cursors -----

struct TDBDataSet::Header {
  // This header starts each record buffer. The columns follow, each a flag byte and its data, then
  // from dataSize_ on the calculated fields. It must stay plain data, since buffers are cleared
  // with memset, and all zeros must remain a valid state.
  int64_t bookmark;
  int32_t flag;
  int32_t status;
  uint64_t revision;  // the cursor's revision its values were read at (0: none)
  uint64_t written;   // its columns written since (bit 63: any from the 64th on)
};

namespace {
// Columns from index 63 on share one bit, so writing one of them makes them all count as written.
// This costs extra comparisons when posting but loses no change.
uint64_t ColumnBit(size_t col) { return uint64_t(1) << (col < 63 ? col : 63); }
}  // namespace

// The blob stream of a field of the active record: written back by Flush, which raises when
// the record or a change handler refuses the value; a stream nobody flushed writes back
// when freed, quietly.
class TDBBlobStream : public TMemoryStream {
  VCL_CLASS(TDBBlobStream, TMemoryStream)
 public:
  // The stream stays tied to the buffer that was active when it was made.
  TDBBlobStream(TDBDataSet* ds, TField* field, TBlobStreamMode mode)
      : ds_(ds), field_(field), mode_(mode), buffer_(ds->GetActiveRecBuf()) {
    if (!buffer_) DatabaseError(msg::kDataSetEmpty, ds);
    if (mode == bmWrite) {
      // Set already here, so that a stream opened for writing and never written to still stores an
      // empty value and clears the BLOB.
      modified_ = true;  // writing starts from an empty value
      return;
    }
    const std::string& v = Slot();
    if (!v.empty()) {
      // The inherited Write is called by name so that loading the present value does not count as
      // a change.
      TMemoryStream::Write(v.data(), static_cast<int64_t>(v.size()));
      Seek(0, soBeginning);
    }
  }
  ~TDBBlobStream() override {
    try {
      Flush();
    } catch (...) {
    }
  }
  void Flush() override {
    // A stream opened for reading never writes back, whatever was done to its memory.
    if (mode_ == bmRead || !modified_) return;
    modified_ = false;  // once: a failure is reported here, not again when the stream goes
    std::string now(Memory(), static_cast<size_t>(Size()));
    // Comes before the value is replaced: ColumnWritten may hand BeforeFieldWrite a pointer into
    // the buffer as it stood until now.
    ds_->ColumnWritten(buffer_, field_);
    Slot() = now;
    // An empty BLOB is stored as null, the same rule FillBuffer follows.
    buffer_[ds_->offsets_[field_->FieldNo() - 1]] = now.empty() ? 0 : 1;
    ds_->NotifyFieldChange(field_);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    modified_ = true;
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(int64_t size) override {
    modified_ = true;
    TMemoryStream::SetSize(size);
  }

 private:
  // Finds the value by buffer address and column, making the entry when it is missing. Use the
  // reference at once: a new entry in blobs_ may move the others.
  std::string& Slot() {
    size_t col = static_cast<size_t>(field_->FieldNo() - 1);
    for (auto& b : ds_->blobs_)
      if (b.first == buffer_) {
        if (b.second.size() <= col) b.second.resize(col + 1);
        return b.second[col];
      }
    // The buffer has no BLOB values yet. The new list reaches just up to this column and grows
    // when a later one is asked for.
    ds_->blobs_.emplace_back(buffer_, std::vector<std::string>(col + 1));
    return ds_->blobs_.back().second[col];
  }
  TDBDataSet* ds_;
  TField* field_;
  TBlobStreamMode mode_;
  TRecordBuffer buffer_;
  bool modified_ = false;
};

void TDBDataSet::DeclareProperties(TClassInfo& info) {
  PublishProperty<TDBDataSet>(
      info, "DatabaseName", TTypeKind::tkString, "string", [](const TDBDataSet& d) { return d.DatabaseName(); },
      [](TDBDataSet& d, const Variant& v) { d.SetDatabaseName(v.AsString()); });
  PublishProperty<TDBDataSet>(
      info, "SessionName", TTypeKind::tkString, "string", [](const TDBDataSet& d) { return d.SessionName(); },
      [](TDBDataSet& d, const Variant& v) { d.SetSessionName(v.AsString()); });
  PublishProperty<TDBDataSet>(
      info, "CachedUpdates", TTypeKind::tkEnumeration, "Boolean",
      [](const TDBDataSet& d) { return d.CachedUpdates(); },
      [](TDBDataSet& d, const Variant& v) { d.SetCachedUpdates(v.AsBoolean()); });
  PublishProperty<TDBDataSet>(
      info, "UpdateMode", TTypeKind::tkEnumeration, "TUpdateMode",
      [](const TDBDataSet& d) { return static_cast<int>(d.UpdateMode()); },
      [](TDBDataSet& d, const Variant& v) { d.SetUpdateMode(static_cast<TUpdateMode>(v.AsInteger())); });
  PublishEvent<TDBDataSet>(info, "OnUpdateRecord", "TUpdateRecordEvent", &TDBDataSet::OnUpdateRecord);
  PublishEvent<TDBDataSet>(info, "OnUpdateError", "TUpdateErrorEvent", &TDBDataSet::OnUpdateError);
}

namespace {
uint64_t NextNamesRevision() {
  // One counter serves all datasets, so no two ever carry the same number. TUpdateSQL::Query can
  // thus compare a single value to notice both a changed name and a different dataset.
  static std::atomic<uint64_t> last{0};
  return ++last;
}
}  // namespace

TDBDataSet::TDBDataSet(TComponent* owner) : TBDEDataSet(owner), namesRevision_(NextNamesRevision()) {}

TDBDataSet::~TDBDataSet() {
  // Deleted while open: close while this part is whole, quietly.
  DataSetDestroying();
  // Still set only when the close above did not get as far as releasing the database. Leaving the
  // list matters, because the database's destructor writes to each dataset in it.
  if (database_) {
    auto& v = database_->dataSets_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  if (updateObject_ && updateObject_->DataSet() == this) updateObject_->SetDataSet(nullptr);
}

void TDBDataSet::SetDatabaseName(const std::string& name) {
  if (name == databaseName_) return;
  CheckInactive();
  databaseName_ = name;
  namesRevision_ = NextNamesRevision();
}

void TDBDataSet::SetSessionName(const std::string& name) {
  CheckInactive();
  sessionName_ = name;
  namesRevision_ = NextNamesRevision();
}

TDatabase* TDBDataSet::Database() const {
  // For a closed dataset this only looks: it finds a registered database but neither opens nor
  // makes one.
  if (database_) return database_;
  TSession* s = FindSession(sessionName_);
  return s ? s->FindDatabase(databaseName_) : nullptr;
}

// Takes one use of the database through the session and lists the dataset there, so that the
// database can close it. Each success needs one call of CloseDatabase below.
TDatabase* TDBDataSet::OpenDatabase() {
  TSession* s = FindSession(sessionName_);
  if (!s) DatabaseErrorFmt(msg::kUnknownDatabase, sessionName_, this);
  TDatabase* db = s->OpenDatabase(databaseName_);
  db->dataSets_.push_back(this);
  return db;
}

void TDBDataSet::CloseDatabase(TDatabase* db) {
  if (!db) return;
  // The dataset leaves the list before the session is told, because that call may delete db.
  auto& v = db->dataSets_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  db->Session()->CloseDatabase(db);
}

bde::UpdateMode TDBDataSet::EngineMode() const {
  switch (updateMode_) {
    case upWhereKeyOnly: return bde::UpdateMode::WhereKeyOnly;
    case upWhereChanged: return bde::UpdateMode::WhereChanged;
    default: return bde::UpdateMode::WhereAll;
  }
}

void TDBDataSet::SetUpdateMode(TUpdateMode mode) {
  updateMode_ = mode;
  if (cursor_) cursor_->SetMode(EngineMode());
}

void TDBDataSet::SetCachedUpdates(bool value) {
  if (value == cachedUpdates_) return;
  if (cursor_) {
    CheckBrowseMode();
    // The engine switches first, so an error there leaves cachedUpdates_ as it was. The flag is
    // set before Resync, which reads the records again.
    cursor_->SetCachedUpdates(value);
    cachedUpdates_ = value;
    Resync(0);
  }
  cachedUpdates_ = value;
}

void TDBDataSet::SetUpdateObject(TDataSetUpdateObject* object) {
  if (object == updateObject_) return;
  if (updateObject_) {
    updateObject_->RemoveFreeNotification(this);
    // The link runs both ways. The old object is released only if it still names this dataset,
    // since it may have moved on to another.
    if (updateObject_->DataSet() == this) updateObject_->SetDataSet(nullptr);
  }
  updateObject_ = object;
  if (updateObject_) {
    updateObject_->FreeNotification(this);
    // An update object serves one dataset at a time, so its former dataset has to let go first.
    // That step clears the object's dataset, which is why SetDataSet(this) must come last.
    if (updateObject_->DataSet() && updateObject_->DataSet() != this)
      updateObject_->DataSet()->SetUpdateObject(nullptr);
    updateObject_->SetDataSet(this);
  }
}

void TDBDataSet::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation == TOperation::opRemove && component == updateObject_) updateObject_ = nullptr;
}

void TDBDataSet::ApplyFilter() {
  if (!cursor_) return;
  // An empty text switches the cursor's filter off. The OnFilterRecord handler is not part of
  // this; it is asked when records are read.
  std::string text = Filtered() ? Filter() : std::string();
  CallEngine([&] {
    cursor_->SetFilter(text, (FilterOptions() & foCaseInsensitive) != 0, (FilterOptions() & foNoPartialCompare) == 0);
  });
}

void TDBDataSet::SetFiltered(bool value) {
  if (value == Filtered()) return;
  if (cursor_) {
    CheckBrowseMode();
    // The flag changes before ApplyFilter, which reads it to decide on the text. First follows
    // because the current record may have been filtered out.
    TDataSet::SetFiltered(value);
    ApplyFilter();
    First();
  } else {
    TDataSet::SetFiltered(value);
  }
}

void TDBDataSet::SetFilterText(const std::string& value) {
  if (value == Filter()) return;
  if (cursor_ && Filtered()) CheckBrowseMode();
  // Kept so that a text the engine refuses can be taken back. The old filter is then set again,
  // and the property and the cursor agree when the error reaches the caller.
  std::string was = Filter();
  TDataSet::SetFilterText(value);
  if (!cursor_ || !Filtered()) return;
  try {
    ApplyFilter();
  } catch (...) {
    TDataSet::SetFilterText(was);
    ApplyFilter();
    throw;
  }
  First();
}

void TDBDataSet::SetFilterOptions(TFilterOptions value) {
  if (value == FilterOptions()) return;
  if (cursor_ && Filtered()) CheckBrowseMode();
  TDataSet::SetFilterOptions(value);
  if (!cursor_ || !Filtered()) return;
  ApplyFilter();
  First();
}

bool TDBDataSet::UpdatesPending() const { return cursor_ && cursor_->UpdatesPending(); }

TUpdateStatus TDBDataSet::UpdateStatus() const {
  TRecordBuffer b = GetActiveRecBuf();
  if (!cachedUpdates_ || !b) return usUnmodified;
  // The engine's status number is stored in the header and cast back here, so both enumerations
  // must number their states alike.
  return static_cast<TUpdateStatus>(Head(b).status);
}

bool TDBDataSet::CanModify() const {
  if (!cursor_) return false;
  // A result the engine cannot update itself may still be edited when changes are cached and a
  // handler or update object is there to write them.
  return cursor_->Live() || (cachedUpdates_ && (OnUpdateRecord || updateObject_));
}

int TDBDataSet::RecordCount() {
  CheckActive();
  return cursor_->RecordCount();
}

int TDBDataSet::RecNo() {
  CheckActive();
  // The cursor may stand elsewhere, for instance after filling the window. The engine counts from
  // 0 and RecNo from 1, with 0 meaning that there is no current record.
  UpdateCursorPos();
  int p = cursor_->Position();
  return p >= 0 && p < cursor_->RecordCount() ? p + 1 : 0;
}

void TDBDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // A number out of range is ignored and the record stays. A valid one is counted from 1, so 1
  // moves the cursor to position 0.
  if (value < 1 || value > cursor_->RecordCount()) return;
  DoBeforeScroll();
  cursor_->MoveTo(value - 1);
  Resync(rmCenter);
  DoAfterScroll();
}

bool TDBDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The size is tested before the bytes are copied, so a bookmark of another length is turned down
  // and not read past its end.
  if (!cursor_ || bookmark.size() != sizeof(bde::Bookmark)) return false;
  bde::Bookmark b;
  std::memcpy(&b, bookmark.data(), sizeof b);
  return cursor_->BookmarkValid(b);
}

int TDBDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts before any other, and two empty ones are equal.
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0 : a.empty() ? -1 : 1;
  bde::Bookmark x, y;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  return cursor_ ? cursor_->CompareBookmarks(x, y) : 0;
}

TStream* TDBDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return new TDBBlobStream(this, field, mode);
}

TDBDataSet::Header& TDBDataSet::Head(TRecordBuffer buffer) const { return *reinterpret_cast<Header*>(buffer); }

int TDBDataSet::ColumnBytes(int col) const {
  // The distance to the next column's flag, less this column's own flag: offsets 32 and 37 leave 4
  // bytes. The last column is measured against dataSize_.
  return (col + 1 < static_cast<int>(offsets_.size()) ? offsets_[col + 1] : dataSize_) - offsets_[col] - 1;
}

int TDBDataSet::ColumnOffset(int fieldNo) const {
  // Field numbers count from 1. Calculated and other fields without a column have 0 or less and
  // give -1, as do numbers past the last column.
  int col = fieldNo - 1;
  return col >= 0 && col < static_cast<int>(offsets_.size()) ? offsets_[col] : -1;
}

TRecordBuffer TDBDataSet::GetActiveRecBuf() const {
  const TDataSetState state = State();
  // While ApplyOne runs, the fields read and write the pending record it has set up. Other states,
  // such as filtering or calculating, keep the buffer the base class chooses for them.
  if (applyBuffer_ && (state == dsBrowse || state == dsEdit || state == dsInsert)) return applyBuffer_;
  if (state == dsEdit || state == dsInsert) return ActiveBuffer();  // as the inherited step answers
  return TDataSet::GetActiveRecBuf();
}

TRecordBuffer TDBDataSet::AllocRecordBuffer() {
  // Columns, calculated fields and one byte more. ReadNextRecord and ApplyOne allocate the same
  // size themselves, so the three must change together. All zeros means that each column is null.
  TRecordBuffer b = new char[dataSize_ + CalcFieldsSize() + 1];
  std::memset(b, 0, dataSize_ + CalcFieldsSize() + 1);
  return b;
}

void TDBDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // BLOB values are found by buffer address. Without this a later buffer given the same address
  // would show the values of this one.
  blobs_.erase(std::remove_if(blobs_.begin(), blobs_.end(), [&](const auto& b) { return b.first == buffer; }),
               blobs_.end());
  delete[] buffer;
  buffer = nullptr;
}

// The types FillColumn writes into the buffer whatever the value (BLOBs live beside it).
bool TDBDataSet::FillsInPlace(TFieldType t) {
  // Must name the same types that FillColumn answers true for. PostedRecord relies on it to tell
  // whether a skipped column holds its whole value in the buffer.
  switch (t) {
    case ftString: case ftSmallint: case ftWord: case ftBoolean: case ftInteger: case ftAutoInc: case ftLargeint:
    case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime:
      return true;
    default:
      return false;
  }
}

// Writes one engine value as flag and native data. False means that only the flag was set and the
// caller has to store the value in blobs_. Every byte of the column is written, so that equal
// values give equal bytes, which PostedRecord compares.
bool TDBDataSet::FillColumn(char* p, const bde::Value& v, size_t col) const {
  const TFieldType t = types_[col];
  const size_t bytes = static_cast<size_t>(ColumnBytes(static_cast<int>(col)));
  char* d = p + 1;
  // Texts and numbers write every byte of the column themselves; the rest start from zeros.
  if (!v.IsNull() && t == ftString && bytes > 0) {
    const std::string* s = &v.s;
    std::string converted;
    if (v.type != bde::ValueType::Text && v.type != bde::ValueType::Blob) s = &(converted = v.AsString());
    // Cut to leave room for the closing zero: in a column of 21 bytes a text of 25 keeps its first
    // 20.
    const size_t n = std::min(s->size(), bytes - 1);
    p[0] = 1;
    std::memcpy(d, s->data(), n);
    std::memset(d + n, 0, bytes - n);
    return true;
  }
  if (!v.IsNull()) {
    p[0] = 1;
    // The values numbers are usually held as are read without a call.
    const auto whole = [&v] { return v.type == bde::ValueType::Integer ? v.i : v.AsInt(); };
    switch (t) {
      case ftSmallint: case ftWord: case ftBoolean: Store(d, static_cast<int16_t>(whole())); return true;
      case ftInteger: case ftAutoInc: Store(d, static_cast<int32_t>(whole())); return true;
      case ftLargeint: Store(d, static_cast<int64_t>(whole())); return true;
      case ftFloat: case ftCurrency: Store(d, v.type == bde::ValueType::Float ? v.f : v.AsFloat()); return true;
      default: break;
    }
  }
  std::memset(p, 0, 1 + bytes);
  if (v.IsNull()) return true;
  p[0] = 1;
  switch (t) {
    // Reached only by a string column without any room; the others were filled above.
    case ftString: return true;
    case ftBCD: {
      // The number of decimals is the size of the column's definition, kept in places_; 4 is used
      // if the column has no entry there.
      TBcd b = DoubleToBcd(v.AsFloat(), 32, col < places_.size() ? places_[col] : 4);
      std::memcpy(d, &b, sizeof b);
      return true;
    }
    case ftDate: case ftTime: case ftDateTime: {
      double dt = 0;
      // Date columns accept the text forms TimeOfText reads. A value of any other kind is taken as
      // a TDateTime number.
      bool ok = v.type == bde::ValueType::Text ? TimeOfText(v.s, dt) : (dt = v.AsFloat(), true);
      if (!ok) {
        // A text that is no date is shown as null. The held text is not lost by that as long as
        // the column is not written, because PostedRecord keeps it.
        p[0] = 0;
        return true;
      }
      if (t == ftDateTime) Store(d, dt);
      else Store(d, static_cast<int32_t>(t == ftDate ? DateTimeToNativeDate(dt) : DateTimeToNativeTime(dt)));
      return true;
    }
    default:
      return false;  // BLOBs live beside the buffer
  }
}

bde::Value TDBDataSet::ReadColumn(const char* p, size_t col, const std::string* blob) const {
  bde::Value v;
  ReadColumn(p, col, blob, v);
  return v;
}

void TDBDataSet::ReadColumn(const char* p, size_t col, const std::string* blob, bde::Value& out) const {
  // Texts are read into the value's own room.
  if (p[0] && types_[col] == ftString) {
    const char* d = p + 1;
    out.type = bde::ValueType::Text;
    out.s.assign(d, strnlen(d, static_cast<size_t>(ColumnBytes(static_cast<int>(col)))));
    return;
  }
  // Everything but a text that is present, nulls included, is built as a new value.
  out = ReadOther(p, col, blob);
}

bde::Value TDBDataSet::ReadOther(const char* p, size_t col, const std::string* blob) const {
  // The reverse of FillColumn for what is not text. Dates come back as text in the engine's form,
  // so they can be compared with values read through a scratch area.
  if (!p[0]) return bde::Value::Null();
  const char* d = p + 1;
  bde::Value v;
  switch (types_[col]) {
    case ftSmallint: case ftWord: case ftBoolean: return bde::Value::Int(Load<int16_t>(d));
    case ftInteger: case ftAutoInc: return bde::Value::Int(Load<int32_t>(d));
    case ftLargeint: return bde::Value::Int(Load<int64_t>(d));
    case ftFloat: case ftCurrency: return bde::Value::Real(Load<double>(d));
    case ftBCD: {
      TBcd b;
      std::memcpy(&b, d, sizeof b);
      return bde::Value::Real(BcdToDouble(b));
    }
    case ftDateTime: return bde::Value::Text(bde::FormatDateTime(Load<double>(d)));
    case ftDate: case ftTime: {
      int32_t x = Load<int32_t>(d);
      return bde::Value::Text(types_[col] == ftDate ? bde::DateTimeText(NativeDateToDateTime(x), bde::ColumnType::Date)
                                                    : bde::DateTimeText(NativeTimeToDateTime(x), bde::ColumnType::Time));
    }
    default:
      // The buffer holds only the flag of a BLOB. Without a blob the result is an empty value of
      // the right type, not null.
      v.type = types_[col] == ftMemo ? bde::ValueType::Text : bde::ValueType::Blob;
      if (blob) v.s = *blob;
      return v;
  }
}

void TDBDataSet::FillBuffer(TRecordBuffer buffer, const bde::Record& values, bde::Bookmark bookmark,
                            TBookmarkFlag flag, bde::UpdateStatus status) {
  Header& h = Head(buffer);
  h.bookmark = bookmark;
  h.flag = flag;
  h.status = static_cast<int32_t>(status);
  // Zero claims no link with the cursor's present data. GetRecord and InternalEdit, which fill
  // from the cursor itself, set the real revision afterwards.
  h.revision = 0;
  h.written = 0;
  // A blank BLOB of the new record must not show the value the buffer held before.
  for (auto& b : blobs_)
    if (b.first == buffer)
      for (std::string& slot : b.second) slot.clear();
  std::vector<std::string>* blobs = nullptr;
  for (size_t col = 0; col < offsets_.size() && col < values.size(); ++col) {
    char* p = buffer + offsets_[col];
    const bde::Value& v = values[col];
    if (FillColumn(p, v, col)) continue;
    // The entry is looked up or made at the first column that needs it, so a record without BLOB
    // values adds nothing to blobs_.
    if (!blobs) {
      auto it = std::find_if(blobs_.begin(), blobs_.end(), [&](const auto& b) { return b.first == buffer; });
      if (it == blobs_.end()) {
        blobs_.emplace_back(buffer, std::vector<std::string>());
        // Found again after the insertion, which may have moved the list and made the old iterator
        // invalid.
        it = blobs_.end() - 1;
      }
      blobs = &it->second;
      blobs->assign(offsets_.size(), std::string());
    }
    (*blobs)[col] = v.s;
    // An empty BLOB reads as null, as TDBBlobStream::Flush leaves it too.
    if (v.s.empty()) p[0] = 0;
  }
}

bde::Record TDBDataSet::BufferRecord(TRecordBuffer buffer) const {
  // Reads the whole buffer into a new record, without comparing it with anything; a null column
  // stays as the record was made. Edits normally go through PostedRecord, which keeps unchanged
  // values.
  bde::Record r(offsets_.size());
  const std::vector<std::string>* blobs = nullptr;
  for (const auto& b : blobs_)
    if (b.first == buffer) blobs = &b.second;
  for (size_t col = 0; col < offsets_.size(); ++col) {
    const char* p = buffer + offsets_[col];
    if (!p[0]) continue;
    r[col] = ReadColumn(p, col, blobs && col < blobs->size() ? &(*blobs)[col] : nullptr);
  }
  return r;
}

TGetResult TDBDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*doCheck*/) {
  bde::GetMode m = mode == gmNext ? bde::GetMode::Next : mode == gmPrior ? bde::GetMode::Prior : bde::GetMode::Current;
  for (;;) {
    const bde::Record* r = nullptr;
    bde::GetResult res = CallEngine([&] { return cursor_->GetRecord(m, r); });
    if (res == bde::GetResult::Bof) return grBOF;
    if (res == bde::GetResult::Eof) return grEOF;
    if (Filtered() && !CallEngine([&] { return cursor_->Accepts(*r); })) {
      // When the current record is refused the search goes on forwards. A search backwards keeps
      // its direction.
      if (m == bde::GetMode::Current) m = bde::GetMode::Next;
      continue;
    }
    FillBuffer(buffer, *r, cursor_->GetBookmark(), bfCurrent, cursor_->Status());
    Head(buffer).revision = cursor_->Revision();
    // Calculated fields are worked out before the last test, so an OnFilterRecord handler can use
    // them.
    GetCalcFields(buffer);
    if (!Filtered() || RecordFilterAccepts(buffer)) return grOK;
    if (m == bde::GetMode::Current) m = bde::GetMode::Next;
  }
}

bool TDBDataSet::ReadNextRecord(std::vector<char>& buffer) {
  CheckActive();
  // The cursor leaves the dataset's record: the next UpdateCursorPos puts it back.
  CursorPosChanged();
  // Grows when too small and is otherwise used as it is, so a caller passing the same vector again
  // pays for it once.
  if (buffer.size() < static_cast<size_t>(dataSize_ + CalcFieldsSize() + 1))
    buffer.assign(static_cast<size_t>(dataSize_ + CalcFieldsSize() + 1), '\0');
  TRecordBuffer b = buffer.data();
  for (;;) {
    // The cursor's own record, read in place: no copy of its values for each record passed.
    const bde::Record* r = nullptr;
    bde::GetResult res = CallEngine([&] { return cursor_->GetRecord(bde::GetMode::Next, r); });
    if (res != bde::GetResult::Ok) return false;
    if (Filtered() && !CallEngine([&] { return cursor_->Accepts(*r); })) continue;
    FillBuffer(b, *r, cursor_->GetBookmark(), bfCurrent, cursor_->Status());
    // The buffer belongs to the caller and never passes through FreeRecordBuffer, so its entry is
    // dropped here. BLOB values are therefore not available from it.
    blobs_.erase(std::remove_if(blobs_.begin(), blobs_.end(), [&](const auto& x) { return x.first == b; }), blobs_.end());
    if (Filtered() && OnFilterRecord()) {
      bool keep = true;
      // The handler sees the record through a separate buffer filled anew, in which the BLOB
      // values are still present.
      WithEngineRecord(*r, [&] { OnFilterRecord()(this, keep); });
      if (!keep) continue;
    }
    return true;
  }
}

void TDBDataSet::PositionOnCursor() {
  // Brings the dataset to the record the cursor is on, for example after a search with
  // ReadNextRecord, rather than the cursor back to the dataset.
  CursorPosChanged();
  Resync(rmExact | rmCenter);
}

void TDBDataSet::WithEngineRecord(const bde::Record& record, const std::function<void()>& f) {
  TRecordBuffer buffer = AllocRecordBuffer();
  // Frees the temporary buffer and its BLOB values also when f raises.
  zel::ZScopeExit finally([&] { FreeRecordBuffer(buffer); });
  FillBuffer(buffer, record, 0, bfCurrent, bde::UpdateStatus::Unmodified);
  WithFilterRecord(buffer, f);
}

void TDBDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, &Head(buffer).bookmark, sizeof(bde::Bookmark));
}

void TDBDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(&Head(buffer).bookmark, data, sizeof(bde::Bookmark));
}

TBookmarkFlag TDBDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return static_cast<TBookmarkFlag>(Head(buffer).flag); }

void TDBDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { Head(buffer).flag = flag; }

void TDBDataSet::InternalGotoBookmark(const void* bookmark) {
  bde::Bookmark b;
  std::memcpy(&b, bookmark, sizeof b);
  if (!cursor_->GotoBookmark(b)) DatabaseError(msg::kRecordNotFound, this);
}

// Unlike InternalGotoBookmark, this does not raise when the record is no longer there.
void TDBDataSet::InternalSetToRecord(TRecordBuffer buffer) { cursor_->GotoBookmark(Head(buffer).bookmark); }

void TDBDataSet::InternalFirst() { cursor_->First(); }

void TDBDataSet::InternalLast() { cursor_->Last(); }

void TDBDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Clears header and columns, which makes each column null. The calculated fields beyond
  // dataSize_ are not touched.
  std::memset(buffer, 0, dataSize_);
  for (auto& b : blobs_)
    if (b.first == buffer) b.second.assign(b.second.size(), std::string());
}

void TDBDataSet::InternalInsert() {
  // Remembers the record the new one is to go before. 0 stands for none, and InternalPost then
  // appends.
  insertBefore_ = 0;
  int p = cursor_->Position();
  if (p >= 0 && p < cursor_->RecordCount()) insertBefore_ = cursor_->GetBookmark();
}

void TDBDataSet::InternalAddRecord(const void* buffer, bool append) {
  bde::Record r = BufferRecord(static_cast<TRecordBuffer>(const_cast<void*>(buffer)));
  CallEngine([&] { cursor_->Insert(r, append); });
}

void TDBDataSet::InternalEdit() {
  UpdateCursorPos();
  CallEngine([&] { cursor_->CheckRecord(); });
  TRecordBuffer b = ActiveBuffer();
  Header& h = Head(b);
  // A buffer of this record read at the cursor's present revision and not written since
  // already holds what reading it again gives.
  if (h.written == 0 && h.flag == bfCurrent && ReadAtPresent(b)) {
    h.status = static_cast<int32_t>(cursor_->Status());
  } else {
    // The buffer is out of date or was written to, so editing starts from the cursor's present
    // values. The bookmark flag is kept.
    FillBuffer(b, cursor_->Current(), cursor_->GetBookmark(), static_cast<TBookmarkFlag>(h.flag), cursor_->Status());
    h.revision = cursor_->Revision();
  }
  GetCalcFields(b);
}

// The record of an edited buffer for the engine, in posted_: a column whose value reads the
// same as the one held keeps the held value (dates keep the text form the database stored).
// Each held value goes through its column's native form in a scratch area; native bytes equal
// to the buffer's read the same without reading them. True when the buffer holds, byte for
// byte, what filling it from that record gives.
bool TDBDataSet::PostedRecord(TRecordBuffer buffer, const bde::Record& held) {
  bde::Record& r = posted_;
  // A held record with another number of columns cannot be compared one by one, so the buffer is
  // read as a whole.
  if (held.size() != offsets_.size()) {
    r = BufferRecord(buffer);
    return false;
  }
  r.resize(offsets_.size());
  const std::vector<std::string>* blobs = nullptr;
  for (const auto& b : blobs_)
    if (b.first == buffer) blobs = &b.second;
  bool exact = blobs == nullptr;  // BLOB values live beside the buffer
  // A column not written since the buffer was read from the held record holds what filling
  // it gives: it keeps the held value without comparing.
  const Header& h = Head(buffer);
  // The shortcut holds only when held is the cursor's own current record, tested by address, and
  // the buffer was read from it at the present revision.
  const bool readFromHeld = &held == &cursor_->Current() && ReadAtPresent(buffer);
  for (size_t col = 0; col < r.size(); ++col) {
    if (readFromHeld && !(h.written & ColumnBit(col))) {
      r[col] = held[col];
      // A BLOB that is present lives outside the buffer, so the bytes alone no longer describe the
      // record.
      if (!FillsInPlace(types_[col]) && !held[col].IsNull()) exact = false;
      continue;
    }
    const char* p = buffer + offsets_[col];
    const size_t bytes = static_cast<size_t>(1 + ColumnBytes(static_cast<int>(col)));
    const bde::Value& v = held[col];
    if (p[0] && PostedNumber(p + 1, col, v, r[col], exact)) continue;
    if (types_[col] == ftString && bytes > 1 && p[0] && v.type == bde::ValueType::Text) {
      // A text held and a text in the buffer (the usual written column) are told from their
      // bytes: the same answers as filling the scratch area and reading it back below.
      const size_t room = bytes - 1;
      // With a field of 5 characters and a held "ABCDEFGH", the buffer shows "ABCDE". The first 5
      // bytes match and a zero follows, so the full held text is kept, and posting another column
      // does not shorten this one.
      if (TextFilled(p, room, v.s.data(), v.s.size())) {
        r[col] = v;
        continue;
      }
      ReadColumn(p, col, nullptr, r[col]);
      const size_t n = r[col].s.size();
      // The length of the held text as the field would show it, cut to the column and at the first
      // zero byte.
      const size_t shown = bde::TextLength(v.s.data(), std::min(v.s.size(), room - 1));
      if (n == shown && bde::EqualBytes(r[col].s.data(), v.s.data(), shown)) {
        r[col] = v;  // its bytes differ from the buffer's (compared above)
        exact = false;
      } else if (exact) {
        // The text was just read from these bytes: only the zeros after it are left to tell.
        exact = n < room && AllZero(p + 1 + n, room - n);
      }
      continue;
    }
    if (scratch_.size() < bytes) scratch_.resize(bytes);
    char* s = scratch_.data();
    const std::string* heldBlob = nullptr;
    if (!FillColumn(s, v, col)) {
      heldBlob = &v.s;
      if (v.s.empty()) s[0] = 0;
      exact = false;
    } else if (std::memcmp(s, p, bytes) == 0) {
      // Equal bytes mean the user sees the same value, so the held one stays, for instance a date
      // in the text form the database gave it.
      r[col] = v;
      continue;
    }
    if (p[0]) ReadColumn(p, col, blobs && col < blobs->size() ? &(*blobs)[col] : nullptr, r[col]);
    else r[col] = bde::Value::Null();
    // The held value as it would read after a trip through the column. Comparing with the held
    // value itself would report a change where only the form differs.
    ReadColumn(s, col, heldBlob, heldRead_);
    if (heldRead_ == r[col]) {
      r[col] = v;  // its bytes differ from the buffer's (compared above)
      exact = false;
    } else if (exact) {
      // A changed value must also survive the way back: filling from what was just read has to
      // give the buffer's bytes again, or the buffer cannot stand for the posted record.
      exact = FillColumn(s, r[col], col) && std::memcmp(s, p, bytes) == 0;
    }
  }
  return exact;
}

// What filling a scratch area from the held value and reading both back gives, told from the
// numbers: the same native value keeps the held value; the same number in other bytes (0 and
// -0) keeps it too, the buffer then not exactly the record; another number is the buffer's.
bool TDBDataSet::PostedNumber(const char* d, size_t col, const bde::Value& held, bde::Value& out, bool& exact) const {
  // Decides only for numbers and null. A text or BLOB held in a number column goes the longer way
  // through the scratch area.
  if (held.type != bde::ValueType::Integer && held.type != bde::ValueType::Float && !held.IsNull()) return false;
  const auto whole = [&](int64_t now, int64_t stored) {
    // stored has been narrowed as FillColumn narrows it. A held 70000 shows as 4464 in a 16-bit
    // column; while the buffer still says 4464, the 70000 is kept.
    if (!held.IsNull() && now == stored) out = held;
    else out.SetInt(now);
    return true;
  };
  switch (types_[col]) {
    case ftFloat: case ftCurrency: {
      const double now = Load<double>(d);
      if (!held.IsNull()) {
        const double stored = held.AsFloat();
        // The bytes are compared as well because a NaN never equals itself and would otherwise
        // count as changed at each post.
        const bool sameBytes = std::memcmp(&now, &stored, sizeof now) == 0;
        if (sameBytes || now == stored) {
          if (!sameBytes) exact = false;
          out = held;
          return true;
        }
      }
      out.SetReal(now);
      return true;
    }
    case ftSmallint: case ftWord: case ftBoolean: return whole(Load<int16_t>(d), static_cast<int16_t>(held.AsInt()));
    case ftInteger: case ftAutoInc: return whole(Load<int32_t>(d), static_cast<int32_t>(held.AsInt()));
    case ftLargeint: return whole(Load<int64_t>(d), held.AsInt());
    default: return false;
  }
}

void TDBDataSet::InternalPost() {
  CheckRequiredFields();
  TRecordBuffer b = ActiveBuffer();
  // Cleared first, so a post that raises cannot leave PostedInPlace with the answer of an earlier
  // one.
  postedExact_ = false;
  if (State() == dsEdit) {
    // PostedRecord compares with the cursor's current record and Modify changes it, so the cursor
    // has to be on the edited record.
    UpdateCursorPos();
    const bool exact = PostedRecord(b, cursor_->Current());
    // The engine hands back the record it held in exchange: its room serves the next post.
    CallEngine([&] { cursor_->Modify(std::move(posted_)); });
    postedExact_ = exact;
  } else {
    bde::Record r = BufferRecord(b);
    bool append = GetBookmarkFlag(b) == bfEOF;
    // Goes before the record noted by InternalInsert if it still exists. With none noted, or with
    // that record gone, the new one is appended.
    if (!append && insertBefore_ && cursor_->BookmarkValid(insertBefore_)) cursor_->GotoBookmark(insertBefore_);
    else append = true;
    CallEngine([&] { cursor_->Insert(r, append); });
  }
}

bool TDBDataSet::PostedInPlace() {
  // Says whether the active buffer can stay as the posted record without being read again. The
  // answer is used up by asking. Besides an exact post, the cursor must still be on a record with
  // the buffer's bookmark; a post may have moved it.
  const bool exact = postedExact_;
  postedExact_ = false;
  TRecordBuffer b = ActiveBuffer();
  if (!exact || !b || !cursor_ || cursor_->Position() < 0 || cursor_->Position() >= cursor_->RecordCount() ||
      Head(b).flag != bfCurrent || Head(b).bookmark != cursor_->GetBookmark())
    return false;
  // The header is brought to what a fresh read would give, so the next edit finds the buffer
  // current and unwritten.
  Head(b).status = static_cast<int32_t>(cursor_->Status());
  Head(b).revision = cursor_->Revision();
  Head(b).written = 0;
  return true;
}

void TDBDataSet::InternalDelete() {
  UpdateCursorPos();
  CallEngine([&] { cursor_->Delete(); });
}

void TDBDataSet::InternalCancel() {}

void TDBDataSet::InternalInitFieldDefs() {
  std::unique_ptr<bde::Cursor> temp;
  TDatabase* db = nullptr;
  bde::Cursor* c = cursor_.get();
  // A closed dataset gets a cursor just for reading the columns. An open one uses its own.
  if (!c) {
    db = OpenDatabase();
    try {
      temp = CallEngine([&] { return CreateCursor(*db->Handle()); });
    } catch (...) {
      CloseDatabase(db);
      throw;
    }
    c = temp.get();
  }
  FieldDefs().Clear();
  for (const bde::Column& col : c->Columns()) {
    TFieldType t = FieldTypeOf(col.type);
    // Text columns get at least one character. For BCD the size is the number of decimals, which
    // InternalOpen copies to places_. Other types need none.
    TFieldDef* d = FieldDefs().Add(col.name, t, t == ftString ? std::max(col.size, 1) : t == ftBCD ? col.size : 0,
                                   col.required);
    (void)d;
  }
  if (db) {
    // The cursor goes before its database, which CloseDatabase may delete.
    temp.reset();
    CloseDatabase(db);
  }
}

// Opens in a fixed order: database, cursor, filter, field definitions, buffer layout, fields. Each
// step uses the one before it. A failure in creating the cursor, in the filter or in PrepareCursor
// gives the database back before the error goes on.
void TDBDataSet::InternalOpen() {
  database_ = OpenDatabase();
  try {
    cursor_ = CallEngine([&] { return CreateCursor(*database_->Handle()); });
  } catch (...) {
    TDatabase* db = database_;
    // Cleared before CloseDatabase, which may delete the database at its last use.
    database_ = nullptr;
    CloseDatabase(db);
    throw;
  }
  cursor_->SetMode(EngineMode());
  cursor_->SetCachedUpdates(cachedUpdates_);
  try {
    ApplyFilter();
  } catch (...) {
    cursor_.reset();
    TDatabase* db = database_;
    database_ = nullptr;
    CloseDatabase(db);
    throw;
  }
  // Marks the definitions as out of date, so that InitFieldDefs reads them from the new cursor.
  FieldDefs().SetUpdated(false);
  InitFieldDefs();
  headerSize_ = static_cast<int>(sizeof(Header));
  offsets_.clear();
  types_.clear();
  places_.clear();
  // Lays out the columns after the header. With a header of 32 bytes, an integer, a string of 10
  // and a float start at 32, 37 and 49, and dataSize_ becomes 58. offsets_, types_ and places_
  // share the same index, the field number less 1.
  int at = headerSize_;
  for (int k = 0; k < FieldDefs().Count(); ++k) {
    TFieldDef* d = FieldDefs().Items(k);
    offsets_.push_back(at);
    types_.push_back(d->DataType());
    places_.push_back(d->DataType() == ftBCD ? d->Size() : 0);
    at += 1 + NativeSize(d->DataType(), d->Size());
  }
  dataSize_ = at;
  if (DefaultFields()) CreateFields();
  BindFields(true);
  const auto& cols = cursor_->Columns();
  for (int k = 0; k < FieldCount(); ++k) {
    TField* f = Fields()[k];
    int col = f->FieldNo() - 1;
    // An origin already given to a field is respected; it is filled in only when empty and the
    // column comes from a table.
    if (col >= 0 && col < static_cast<int>(cols.size()) && !cols[col].table.empty() && f->Origin().empty())
      f->SetOrigin(UpperCase(cols[col].table) + "." + UpperCase(cols[col].origin));
    if (col >= 0 && col < static_cast<int>(cols.size()) && cols[col].key)
      f->SetProviderFlags(f->ProviderFlags() | pfInKey);
  }
  SetBookmarkSize(static_cast<int>(sizeof(bde::Bookmark)));
  try {
    PrepareCursor();
  } catch (...) {
    InternalClose();
    throw;
  }
}

void TDBDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  // The cursor is released while the database still exists; CloseDatabase below may delete it.
  cursor_.reset();
  blobs_.clear();
  TDatabase* db = database_;
  database_ = nullptr;
  CloseDatabase(db);
}

void TDBDataSet::InternalRefresh() {
  // The new cursor is complete before it replaces the old one, so an error in running the
  // statement leaves the dataset on its old data. The database stays in use all along.
  std::unique_ptr<bde::Cursor> c = CallEngine([&] { return CreateCursor(*database_->Handle()); });
  c->SetMode(EngineMode());
  c->SetCachedUpdates(cachedUpdates_);
  if (cursor_) c->TakeFiltersOf(*cursor_);
  cursor_ = std::move(c);
  ApplyFilter();
}

Variant TDBDataSet::ColumnVariant(const bde::Value& v, int col) const {
  if (v.IsNull()) return Variant::Null();
  switch (types_[col]) {
    case ftDate: case ftTime: case ftDateTime: {
      double dt;
      // A date text that cannot be read is passed on as the engine holds it, so the value is shown
      // rather than lost.
      if (v.type == bde::ValueType::Text && TimeOfText(v.s, dt)) return Variant::FromDate(dt);
      return EngineVariant(v);
    }
    case ftBoolean: return Variant(v.AsInt() != 0);
    case ftString: case ftMemo: return Variant(v.AsString());
    default: return EngineVariant(v);
  }
}


bool TDBDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rec = GetActiveRecBuf();
  if (!rec) return false;
  // Fields without a column are kept behind the record's own data, from dataSize_ on.
  if (field->FieldNo() <= 0) return GetCalcFieldData(rec + dataSize_, field, buffer);
  int off = ColumnOffset(field->FieldNo());
  if (off < 0 || !rec[off]) return false;
  int n = ColumnBytes(field->FieldNo() - 1);
  // Without a buffer the call only tells whether the field has a value. With one, the buffer must
  // have room for all the column's bytes, for a string its size plus one.
  if (buffer && n > 0) std::memcpy(buffer, rec + off + 1, static_cast<size_t>(n));
  return true;
}

void TDBDataSet::SetFieldData(TField* field, const void* buffer) {
  TRecordBuffer rec = GetActiveRecBuf();
  if (!rec) DatabaseError(msg::kNotEditing, this);
  if (field->FieldNo() <= 0) {
    SetCalcFieldData(rec + dataSize_, field, buffer);
  } else {
    int off = ColumnOffset(field->FieldNo());
    int col = field->FieldNo() - 1;
    int n = ColumnBytes(col);
    // Announced before the bytes change, so that BeforeFieldWrite can still see the earlier value.
    // The last argument says that rec is already known to be the active buffer.
    ColumnWritten(rec, field, true);
    if (!buffer) {
      rec[off] = 0;
      if (n > 0) std::memset(rec + off + 1, 0, static_cast<size_t>(n));
    } else {
      rec[off] = 1;
      if (types_[col] == ftString) {
        const char* s = static_cast<const char*>(buffer);
        size_t len = strnlen(s, static_cast<size_t>(n - 1));
        std::memcpy(rec + off + 1, s, len);
        // The rest is zeroed, not just ended with one zero: posting compares whole columns, and
        // leftovers of a longer text would look like a difference.
        std::memset(rec + off + 1 + len, 0, static_cast<size_t>(n) - len);
      } else if (n > 0) {
        std::memcpy(rec + off + 1, buffer, static_cast<size_t>(n));
      }
    }
  }
  NotifyFieldChange(field);
}

Variant TDBDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  if ((state == dsOldValue || state == dsCurValue) && field->FieldNo() > 0 && cursor_) {
    int col = field->FieldNo() - 1;
    // While a pending change is applied, its old values come from the record ApplyOne took from
    // the cursor.
    if (applyOld_) return ColumnVariant((*applyOld_)[col], col);
    if (State() == dsInsert) return Variant::Null();
    TRecordBuffer b = TDataSet::GetActiveRecBuf();
    if (!b || !cursor_->GotoBookmark(Head(b).bookmark)) return Variant::Null();
    // Reading old values moved the cursor, so the dataset is told that it may no longer be on the
    // active record.
    CursorPosChanged();
    return ColumnVariant(cursor_->OldValues()[col], col);
  }
  return TDataSet::GetStateFieldValue(state, field);
}

namespace {
enum class Plain { None, Text, Whole, Real };
// The plain field classes whose values read straight from the record are the values their
// AsVariant gives: texts (not fixed length), whole numbers and floating point numbers.
Plain PlainKind(const TField* field) {
  struct Classes {
    const TClassInfo *text, *integer, *smallint, *word, *autoInc, *largeint, *real;
  };
  static const Classes k{&TStringField::StaticClass(), &TIntegerField::StaticClass(), &TSmallintField::StaticClass(),
                         &TWordField::StaticClass(),   &TAutoIncField::StaticClass(), &TLargeintField::StaticClass(),
                         &TFloatField::StaticClass()};
  // Compared by exact class: a derived field class may give its value in its own way, and then has
  // to be read through the field.
  const TClassInfo* c = &field->ClassType();
  switch (field->DataType()) {
    case ftString:
      return c == k.text && !static_cast<const TStringField*>(field)->FixedChar() ? Plain::Text : Plain::None;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
      return c == k.integer || c == k.smallint || c == k.word || c == k.autoInc ? Plain::Whole : Plain::None;
    case ftLargeint: return c == k.largeint ? Plain::Whole : Plain::None;
    case ftFloat: return c == k.real ? Plain::Real : Plain::None;
    default: return Plain::None;
  }
}
}  // namespace

// The old values as GetStateFieldValue reads them: null (out nullptr) on an insert or
// without a record; false where that reading is not the cursor's.
bool TDBDataSet::OldColumnValue(int col, const bde::Value*& out) {
  // True with out null means that the old value is null, and false means that the caller must use
  // another way. The pointer leads into the cursor's or the pending record, so use it before
  // either changes.
  out = nullptr;
  if (!cursor_ || col < 0 || col >= static_cast<int>(offsets_.size())) return false;
  if (applyOld_) {
    out = &(*applyOld_)[static_cast<size_t>(col)];
    return true;
  }
  if (State() == dsInsert) return true;
  TRecordBuffer b = TDataSet::GetActiveRecBuf();
  if (!b || !CursorToRecordOf(b)) return true;
  out = &cursor_->OldValues()[static_cast<size_t>(col)];
  return true;
}

bool TDBDataSet::ReadAtPresent(TRecordBuffer buffer) const {
  const Header& h = Head(buffer);
  // Both tests are needed. The revision says that the data is unchanged since the read, and the
  // bookmark that the cursor is on the same record.
  return h.revision == cursor_->Revision() && h.bookmark == cursor_->GetBookmark();
}

void TDBDataSet::ColumnWritten(TRecordBuffer buffer, TField* field, bool activeRecBuf) {
  if (State() == dsEdit && buffer == ActiveBuffer()) {
    // The earlier value is offered only if it can be read from the buffer as it is; otherwise
    // BeforeFieldWrite gets null.
    const int off = ColumnOffset(field->FieldNo());
    BeforeFieldWrite(field, off >= 0 && ReadsInPlace(field) && (activeRecBuf || GetActiveRecBuf() == buffer)
                                ? buffer + off
                                : nullptr);
  }
  // Marked after BeforeFieldWrite, so during that call the column does not yet count as written by
  // this change.
  Head(buffer).written |= ColumnBit(static_cast<size_t>(field->FieldNo() - 1));
}

bool TDBDataSet::CursorToRecordOf(TRecordBuffer buffer) {
  const bde::Bookmark b = Head(buffer).bookmark;
  const int at = cursor_->Position();
  // Often the cursor is already there. Leaving it alone also avoids CursorPosChanged and the
  // repositioning it would bring.
  if (at >= 0 && at < cursor_->RecordCount() && cursor_->GetBookmark() == b) return true;
  if (!cursor_->GotoBookmark(b)) return false;
  CursorPosChanged();
  return true;
}

// Whether a field's value may be read in place: a data field of this dataset whose column is
// of the field's type, outside its OnValidate.
bool TDBDataSet::ReadsInPlace(const TField* field) const {
  if (field->DataSet() != this || field->FieldKind() != fkData || field->FieldNo() <= 0 || field->Validating())
    return false;
  const size_t col = static_cast<size_t>(field->FieldNo() - 1);
  return col < types_.size() && types_[col] == field->DataType();
}

namespace {
// Where ReadFieldParam hands a value: an engine value, or a marker of a held statement.
struct ValueOut {
  bde::Value& v;
  void SetNull() { v.SetNull(); }
  void SetInt(int64_t x) { v.SetInt(x); }
  void SetReal(double x) { v.SetReal(x); }
  void SetText(const char* p, size_t n) { v.SetText(p, n); }
};
struct BindOut {
  bde::HeldStatement& st;
  // Markers count from 1; RunStatement passes its index plus 1.
  int k;
  void SetNull() { st.BindNull(k); }
  void SetInt(int64_t x) { st.BindInt(k, x); }
  void SetReal(double x) { st.BindReal(k, x); }
  void SetText(const char* p, size_t n) { st.BindText(k, p, n); }
};
}  // namespace

template <class Out>
bool TDBDataSet::ReadFieldParam(TField* field, bool old, Out& out) {
  const Plain kind = ReadsInPlace(field) ? PlainKind(field) : Plain::None;
  // False is returned before anything is handed to out, so a caller can go on with another way
  // without clearing up.
  if (kind == Plain::None) return false;
  const int col = field->FieldNo() - 1;
  if (old) {
    // OldValue's variant (ColumnVariant) as a parameter's value: a text column's value as
    // text, a number column's value as the engine holds it (a BLOB's bytes as text).
    const bde::Value* v = nullptr;
    if (!OldColumnValue(col, v)) return false;
    if (!v || v->IsNull()) {
      out.SetNull();
    } else if (kind == Plain::Text && v->type != bde::ValueType::Text) {
      // A text field over a value the engine holds as a number gets its text form, as
      // ColumnVariant would give.
      const std::string text = v->AsString();
      out.SetText(text.data(), text.size());
    } else if (v->type == bde::ValueType::Text || v->type == bde::ValueType::Blob) {
      out.SetText(v->s.data(), v->s.size());
    } else if (v->type == bde::ValueType::Integer) {
      out.SetInt(v->i);
    } else {
      out.SetReal(v->f);
    }
    return true;
  }
  // The field's data as GetFieldData reads it, in place.
  TRecordBuffer rec = GetActiveRecBuf();
  const int off = ColumnOffset(field->FieldNo());
  if (!rec || off < 0 || !rec[off]) {
    out.SetNull();
    return true;
  }
  const char* data = rec + off + 1;
  switch (kind) {
    case Plain::Text: out.SetText(data, bde::TextLength(data, static_cast<size_t>(ColumnBytes(col)))); return true;
    case Plain::Real: out.SetReal(Load<double>(data)); return true;
    default:
      switch (field->DataType()) {
        case ftSmallint: out.SetInt(Load<int16_t>(data)); return true;
        case ftWord: out.SetInt(Load<uint16_t>(data)); return true;
        case ftLargeint: out.SetInt(Load<int64_t>(data)); return true;
        default: out.SetInt(Load<int32_t>(data)); return true;
      }
  }
}

bool TDBDataSet::FieldParamValue(TField* field, bool old, bde::Value& out) {
  ValueOut to{out};
  return ReadFieldParam(field, old, to);
}

bool TDBDataSet::BindFieldParam(bde::HeldStatement& statement, int k, TField* field, bool old) {
  BindOut to{statement, k};
  return ReadFieldParam(field, old, to);
}

bool TDBDataSet::ActiveData(const TField* field, const char*& data) {
  if (!ReadsInPlace(field)) return false;
  TRecordBuffer rec = GetActiveRecBuf();
  const int off = ColumnOffset(field->FieldNo());
  if (!rec || off < 0) return false;
  // The result tells whether the field can be read in place; a null pointer with true means that
  // its value is null.
  data = rec[off] ? rec + off + 1 : nullptr;
  return true;
}

bool TDBDataSet::ReadUntouched(TField* field) {
  // A written column, the common answer while posting, is told first.
  TRecordBuffer b = ActiveBuffer();
  const int no = field->FieldNo();
  if (!b || no <= 0 || static_cast<size_t>(no) > offsets_.size()) return false;
  const size_t col = static_cast<size_t>(no - 1);
  const Header& h = Head(b);
  if ((h.written & ColumnBit(col)) || State() != dsEdit || applyBuffer_ || !cursor_ || field->DataSet() != this ||
      field->FieldKind() != fkData || !CursorToRecordOf(b) || !ReadAtPresent(b))
    return false;
  // A change from an earlier post may still be cached. Current and old value then differ, and the
  // column is not untouched even if this edit has not written it.
  return cursor_->Current()[col] == cursor_->OldValues()[col];
}

// Compares a text field's old and new value without building variants: 1 for the same, 0 for
// different, -1 when it cannot be told here and the caller must compare the values.
int TDBDataSet::SameOldAndNew(TField* field) {
  if (!ReadsInPlace(field) || PlainKind(field) != Plain::Text) return -1;
  const int col = field->FieldNo() - 1;
  const bde::Value* old = nullptr;
  if (!OldColumnValue(col, old)) return -1;
  // NewValue reads the active buffer.
  TRecordBuffer b = ActiveBuffer();
  const int off = ColumnOffset(field->FieldNo());
  if (!b || off < 0) return -1;
  const bool oldNull = !old || old->IsNull();
  if (!b[off] || oldNull) return !b[off] && oldNull ? 1 : 0;
  if (old->type != bde::ValueType::Text) return -1;
  // The old text as the field shows it: a text stored longer than the field holds, or with a
  // zero inside, is cut there in the field, and reading the same cut is no change. The
  // field's text has no zero inside: once the leading bytes are equal, only where the old
  // text ends as shown is left to tell.
  const size_t bytes = static_cast<size_t>(ColumnBytes(col));
  const char* d = b + off + 1;
  const size_t n = bde::TextLength(d, bytes);
  if (bytes == 0) return 1;
  if (n > bytes - 1 || n > old->s.size() || !bde::EqualBytes(old->s.data(), d, n)) return 0;
  // In a field of 5 characters, old "ABCDEFG" against "ABCDE" is no change, since the field is
  // full. Against "ABC" it is one, because the old text goes on with "D".
  return n == old->s.size() || n == bytes - 1 || old->s[n] == '\0' ? 1 : 0;
}

// Applies one cached change through the first writer available: the OnUpdateRecord handler, the
// update object or the engine. Meanwhile applyBuffer_ and applyOld_ make the dataset's fields show
// the pending record and its old values.
void TDBDataSet::ApplyOne(const bde::Cursor::PendingUpdate& u) {
  TUpdateKind kind = u.kind == bde::UpdateKind::Insert ? ukInsert : u.kind == bde::UpdateKind::Delete ? ukDelete : ukModify;
  std::vector<char> mem(dataSize_ + CalcFieldsSize() + 1);
  TRecordBuffer buf = mem.data();
  bde::Record old = cursor_->PendingOldValues(u);
  FillBuffer(buf, cursor_->PendingValues(u), u.record, bfCurrent,
             kind == ukInsert ? bde::UpdateStatus::Inserted
                              : kind == ukDelete ? bde::UpdateStatus::Deleted : bde::UpdateStatus::Modified);
  // Both pointers lead to locals of this call and must be cleared on each way out, also when an
  // error leaves the loop.
  zel::ZScopeExit scope([&] {
    applyBuffer_ = nullptr;
    applyOld_ = nullptr;
    blobs_.erase(std::remove_if(blobs_.begin(), blobs_.end(), [&](const auto& b) { return b.first == buf; }),
                 blobs_.end());
  });
  applyBuffer_ = buf;
  applyOld_ = &old;
  for (;;) {
    // A handler that does not set the action reports failure. The error is raised inside the try,
    // so OnUpdateError gets to see it too.
    TUpdateAction action = uaFail;
    try {
      if (OnUpdateRecord) {
        OnUpdateRecord(this, kind, action);
        if (action == uaFail) DatabaseError(msg::kUpdateFailed, this);
      } else if (updateObject_) {
        updateObject_->Apply(kind);
        action = uaApplied;
      } else {
        CallEngine([&] { cursor_->ApplyOne(u); });
        action = uaApplied;
      }
    } catch (EDatabaseError& e) {
      action = uaFail;
      if (OnUpdateError) OnUpdateError(this, e, kind, action);
      // Without an OnUpdateError handler the action stays uaFail and the error goes on to the
      // caller.
      if (action == uaFail) throw;
    }
    if (action == uaAbort) Abort();
    // Only uaRetry goes round again, for instance after a handler has corrected the record. Any
    // other action left here ends this change without an error.
    if (action != uaRetry) return;
  }
}

void TDBDataSet::ApplyUpdates() {
  CheckActive();
  if (!cachedUpdates_) DatabaseError(msg::kNoCachedUpdates, this);
  CheckBrowseMode();
  // The first error that gets through stops the loop. The changes stay pending even when all went
  // well, until CommitUpdates is called.
  for (const auto& u : cursor_->Pending()) ApplyOne(u);
}

void TDBDataSet::CommitUpdates() {
  CheckActive();
  if (!cachedUpdates_) DatabaseError(msg::kNoCachedUpdates, this);
  // The resync reads around the cursor: it goes back to the active record first, wherever
  // filling the window or applying the updates left it.
  UpdateCursorPos();
  cursor_->CommitUpdates();
  Resync(0);
}

// Does what CommitUpdates does but avoids reading the window again where it can: first for a
// single changed record, then by refreshing the status of each record in the window, and with
// Resync only when the window no longer matches the cursor.
void TDBDataSet::CommitPostedUpdates() {
  CheckActive();
  if (!cachedUpdates_) DatabaseError(msg::kNoCachedUpdates, this);
  UpdateCursorPos();
  // The usual case, the edit or insert of the record the cursor is on and nothing else
  // pending: of the window, only that record's status changes.
  TRecordBuffer active = ActiveBuffer();
  if (WindowKeepable() && active && Head(active).flag == bfCurrent && Head(active).bookmark == cursor_->GetBookmark() &&
      cursor_->CommitCurrentRow()) {
    Head(active).status = static_cast<int32_t>(cursor_->Status());
    WindowRefreshed();
    return;
  }
  cursor_->CommitUpdates();
  // The window's records are the cursor's, one after the other, around the current one.
  const int at = cursor_->Position();
  const bool kept = RefreshWindow([&](TRecordBuffer b, int offset, bool apply) {
    const int row = at + offset;
    // The function serves two purposes: without apply it only tells whether the buffer still
    // matches its row, and with apply it writes the new status.
    if (apply) {
      Head(b).status = static_cast<int32_t>(cursor_->StatusAt(row));
      return true;
    }
    return Head(b).flag == bfCurrent && row >= 0 && row < cursor_->RecordCount() &&
           cursor_->BookmarkAt(row) == Head(b).bookmark;
  });
  if (!kept) Resync(0);
}

void TDBDataSet::CancelUpdates() {
  CheckActive();
  if (!cachedUpdates_) DatabaseError(msg::kNoCachedUpdates, this);
  // An edit in progress is dropped first; it was never posted and is not among the cursor's
  // changes.
  if (State() == dsEdit || State() == dsInsert) Cancel();
  UpdateCursorPos();
  cursor_->CancelUpdates();
  Resync(0);
}

void TDBDataSet::RevertRecord() {
  CheckActive();
  if (!cachedUpdates_) DatabaseError(msg::kNoCachedUpdates, this);
  if (State() == dsEdit || State() == dsInsert) Cancel();
  // Without a record there is nothing to revert, and the call does nothing.
  if (IsEmpty()) return;
  UpdateCursorPos();
  cursor_->RevertRecord();
  Resync(0);
}

// ----- queries -----

void TQuery::DeclareProperties(TClassInfo& info) {
  PublishObjectProperty<TQuery>(info, "SQL", "TStrings", [](const TQuery& q) { return const_cast<TStringList*>(&q.sql_); });
  PublishProperty<TQuery>(
      info, "ParamCheck", TTypeKind::tkEnumeration, "Boolean", [](const TQuery& q) { return q.ParamCheck(); },
      [](TQuery& q, const Variant& v) { q.SetParamCheck(v.AsBoolean()); });
  PublishProperty<TQuery>(
      info, "RequestLive", TTypeKind::tkEnumeration, "Boolean", [](const TQuery& q) { return q.RequestLive(); },
      [](TQuery& q, const Variant& v) { q.SetRequestLive(v.AsBoolean()); });
  PublishObjectProperty<TQuery>(
      info, "UpdateObject", "TDataSetUpdateObject", [](const TQuery& q) -> TObject* { return q.UpdateObject(); },
      std::function<void(TQuery&, TObject*)>(
          [](TQuery& q, TObject* v) { q.SetUpdateObject(dynamic_cast<TDataSetUpdateObject*>(v)); }));
}

TQuery::TQuery(TComponent* owner) : TDBDataSet(owner) {
  sql_.OnChange = [this](TObject*) { QueryChanged(); };
}

TQuery::~TQuery() {
  DataSetDestroying();
  // Detached so that a change of the text during destruction cannot reach QueryChanged on a
  // half-destroyed query.
  sql_.OnChange = nullptr;
}

// Runs on each change of the SQL text. It closes the query and makes the parameters anew, so their
// values must be set after the text, not before.
void TQuery::QueryChanged() {
  if (Active()) Close();
  prepared_ = false;
  params_.Clear();
  if (paramCheck_) params_.ParseSQL(sql_.Text(), true);
}

void TQuery::SetRequestLive(bool v) {
  CheckInactive();
  requestLive_ = v;
}

void TQuery::ParseText() const {
  if (parsed_ && sql_.Revision() == parsedRevision_) return;
  // Stays false until the end, so an error in the parser leaves no half-made result that counts as
  // current. A local TParams does the parsing, so the query's own parameters and their values are
  // not touched.
  parsed_ = false;
  TParams parser;
  parsedOrder_.clear();
  parsedText_ = parser.ParseSQL(sql_.Text(), false, &parsedOrder_);
  parsedRevision_ = sql_.Revision();
  parsed_ = true;
}

const std::vector<std::string>& TQuery::ParamOrder() const {
  ParseText();
  return parsedOrder_;
}

namespace {
// The engine's names of the parsed text's markers: "1", "2", ... (slots kept from run to run).
void NumberParams(bde::Params& out, size_t count) {
  // Only new slots need a name: growing from 2 to 4 adds "3" and "4". Slots kept still hold the
  // values of the last run, so the caller has to set each one.
  const size_t had = out.size();
  out.resize(count);
  for (size_t k = had; k < count; ++k) out[k].name = std::to_string(k + 1);
}
}  // namespace

// Gives the text for the engine and fills its parameters. "A = :X AND B = :Y AND C = :X" becomes
// three "?" with the parameters "1", "2" and "3", where the value of X is given twice. Without
// ParamCheck the text goes as written and with no parameters.
const std::string& TQuery::EngineParams(bde::Params& out) const {
  if (!paramCheck_) {
    out.clear();
    plainText_ = sql_.Text();
    return plainText_;
  }
  ParseText();
  const std::vector<std::string>& order = parsedOrder_;
  NumberParams(out, order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    TParam* p = params_.ParamByName(order[k]);
    out[k].value = ParamValue(p->Value(), p->DataType());
  }
  return parsedText_;
}

std::unique_ptr<bde::Cursor> TQuery::CreateCursor(bde::Database& db) {
  bde::Params p;
  const std::string& text = EngineParams(p);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) DatabaseError(msg::kEmptySQL, this);
  return db.OpenCursor(text, p, requestLive_);
}

void TQuery::ExecSQL() {
  CheckInactive();
  bde::Params& p = execParams_;
  RunText(EngineParams(p), p);
}

// Hands out one slot per marker for the caller to fill before RunMarkerValues. The slots may still
// hold earlier values, so each must be set.
bde::Params* TQuery::MarkerValues() {
  CheckInactive();
  if (!paramCheck_) return nullptr;
  ParseText();
  NumberParams(execParams_, parsedOrder_.size());
  return &execParams_;
}

void TQuery::RunMarkerValues(TDatabase* opened) {
  ParseText();
  RunText(parsedText_, execParams_, opened);
}

// Gives the prepared statement for this database and text, or null when the caller has to run the
// query another way. A refusal by Hold is remembered for the same database and text and not tried
// again each time.
bde::HeldStatement* TQuery::HeldFor(TDatabase* opened, size_t markers) {
  if (!opened || !paramCheck_) return nullptr;
  CheckInactive();
  ParseText();
  bde::Database* db = opened->Handle();
  if (heldTried_ != db || heldRevision_ != sql_.Revision() || (heldOk_ && held_.Of() != db)) {
    // Tried again after an error (none is kept): a later run may find what it lacked.
    held_.Release();
    heldTried_ = nullptr;
    heldOk_ = CallEngine([&] { return held_.Hold(*db, parsedText_); });
    heldTried_ = db;
    heldRevision_ = sql_.Revision();
  }
  // The markers must match the caller's list in number, since values are bound by position.
  if (!heldOk_ || held_.Of() != db || static_cast<size_t>(held_.Markers()) != markers) return nullptr;
  return &held_;
}

void TQuery::RunHeldStatement(bde::HeldStatement& held) {
  rowsAffected_ = static_cast<int>(CallEngine([&] { return held.Run(); }));
}

void TQuery::RunText(const std::string& text, const bde::Params& p, TDatabase* opened) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) DatabaseError(msg::kEmptySQL, this);
  // A database the caller already holds open is used directly, without counting a use. Otherwise
  // one is opened for this run alone; a temporary one is then freed again at the end unless
  // something else is using it.
  if (opened) {
    rowsAffected_ = static_cast<int>(CallEngine([&] { return opened->Handle()->Execute(text, p); }));
    return;
  }
  TDatabase* db = OpenDatabase();
  zel::ZScopeExit finally([&] { CloseDatabase(db); });
  rowsAffected_ = static_cast<int>(CallEngine([&] { return db->Handle()->Execute(text, p); }));
}

// ----- stored procedures -----

void TStoredProc::DeclareProperties(TClassInfo& info) {
  PublishProperty<TStoredProc>(
      info, "StoredProcName", TTypeKind::tkString, "string", [](const TStoredProc& s) { return s.StoredProcName(); },
      [](TStoredProc& s, const Variant& v) { s.SetStoredProcName(v.AsString()); });
}

TStoredProc::TStoredProc(TComponent* owner) : TDBDataSet(owner) {}

void TStoredProc::SetStoredProcName(const std::string& name) {
  CheckInactive();
  procName_ = name;
}

std::string TStoredProc::CallText(bde::Params& params) const {
  if (procName_.empty()) DatabaseError(msg::kNoProcName, this);
  std::string args;
  for (int k = 0; k < params_.Count(); ++k) {
    TParam* p = params_.Items(k);
    // Result and output parameters take no place in the call. With CALC and the parameters A
    // input, B input and R result, the text is "SELECT CALC(:P1, :P2)". A parameter of unknown
    // type is passed like an input.
    if (p->ParamType() == ptResult || p->ParamType() == ptOutput) continue;
    std::string n = "P" + std::to_string(params.size() + 1);
    args += (args.empty() ? ":" : ", :") + n;
    params.push_back(bde::Param{n, ParamValue(p->Value(), p->DataType())});
  }
  return "SELECT " + procName_ + "(" + args + ")";
}

std::unique_ptr<bde::Cursor> TStoredProc::CreateCursor(bde::Database& db) {
  bde::Params p;
  std::string sql = CallText(p);
  return db.OpenCursor(sql, p, false);
}

void TStoredProc::ExecProc() {
  CheckInactive();
  bde::Params p;
  std::string sql = CallText(p);
  TDatabase* db = OpenDatabase();
  zel::ZScopeExit finally([&] { CloseDatabase(db); });
  // Declared after the scope exit and so destroyed before it runs: the cursor is gone when the
  // database is closed.
  std::unique_ptr<bde::Cursor> c = CallEngine([&] { return db->Handle()->OpenCursor(sql, p, false); });
  bde::Record r;
  // The first column of the first row is the procedure's result. It goes to the first parameter
  // that can take one and the rest are left alone; without a row all keep their values.
  if (c->GetRecord(bde::GetMode::Next, r) == bde::GetResult::Ok && !r.empty()) {
    for (int k = 0; k < params_.Count(); ++k) {
      TParam* prm = params_.Items(k);
      if (prm->ParamType() == ptResult || prm->ParamType() == ptOutput || prm->ParamType() == ptInputOutput) {
        prm->SetValue(EngineVariant(r[0]));
        break;
      }
    }
  }
}

}  // namespace vcl
