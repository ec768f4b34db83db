#include "DBVortaxa.h"

#include <functional>
#include <memory>

#include "DBCachedUpdates.h"
#include "DBVortaxaLog.h"
#include "JnMemDS.h"
#include "TypInfo.h"
#include "SysUtils.h"
#include "VtxUtils.h"
#include "zelScoped.h"

namespace base {

const char* const kMainDatabaseName = "ZADURORI";

TDBLayerState& DBLayerState() {
  static TDBLayerState state;
  return state;
}

void DBLayerStartup() {
  DBLayerState() = TDBLayerState();
  ResetSystemLog();
}

void DBLayerShutdown() {
  FinishSystemLog();
  FreeDictionaryQuery();
}

// ----- database facts -----

std::string DatabaseDriverName(const vcl::TDatabase& database) {
  return vcl::AnsiUpperCase(database.DriverName());
}

std::string DatabaseUserName(const vcl::TDatabase& database) {
  std::string user = database.Params().Values("USER NAME");
  if (user.empty() && !database.AliasName().empty()) {
    vcl::TStringList aliasParams;
    database.Session()->GetAliasParams(database.AliasName(), aliasParams);
    user = aliasParams.Values("USER NAME");
  }
  return user;
}

std::string QueryFirstText(const std::string& databaseName, const std::string& sessionName, const std::string& sql) {
  std::unique_ptr<vcl::TQuery> q(vcl::Create<vcl::TQuery>(nullptr));
  q->SetSessionName(sessionName);
  q->SetDatabaseName(databaseName);
  q->SQL().SetText(sql);
  q->Open();
  std::string value;
  if (!q->Eof() && q->FieldCount() > 0) value = q->Fields()[0]->AsString();
  q->Close();
  return value;
}

// ----- connection -----

TDBDataBase::TDBDataBase(vcl::TComponent* owner) : vcl::TDatabase(owner) {}

TDBDataBase::~TDBDataBase() {
  ForgetLogDatabase(this);
}

void TDBDataBase::DoConnect() {
  vcl::TDatabase::DoConnect();
  if (vcl::AnsiUpperCase(DatabaseName()) != kMainDatabaseName) return;
  TDBLayerState& st = DBLayerState();
  st.cachedTables.clear();
  st.oracle = DatabaseDriverName(*this).find("ORACLE") != std::string::npos;
  st.sql2005 = false;
  auto first = [this](const char* sql) { return QueryFirstText(DatabaseName(), SessionName(), sql); };
  const std::string ligaCached = first(" SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'LIGACACHEDUPDAT' ");
  if (st.oracle) {
    st.cachedForAll = ligaCached == "S";
    if (st.cachedForAll) return;
    std::string list = ReplaceAll(first(" SELECT TEXTO FROM TSIPAR WHERE CHAVE = 'LISTABCACHEDAUT' "), " ", "");
    if (!list.empty()) list = "," + list;
    std::unique_ptr<vcl::TQuery> q(vcl::Create<vcl::TQuery>(nullptr));
    q->SetSessionName(SessionName());
    q->SetDatabaseName(DatabaseName());
    q->SQL().SetText(" SELECT TABLE_NAME FROM USER_INDEXES GROUP BY TABLE_NAME HAVING COUNT(1) > 72 ");
    q->Open();
    for (; !q->Eof(); q->Next()) {
      const std::string name = q->Fields()[0]->AsString();
      if ((list + ",").find("," + name + ",") == std::string::npos) list += "," + name;
    }
    q->Close();
    if (!list.empty()) list += ",";
    st.cachedTables = list;
  } else {
    st.cachedForAll = ligaCached != "N";
    const std::string version = first(" SELECT SERVERPROPERTY('productversion') ");
    st.sql2005 = version.compare(0, 2, "9.") == 0;
  }
}

// ----- query -----

void TDBQuery::DeclareProperties(vcl::TClassInfo& info) {
  // Redeclared: reading or writing the text through the query clears the translated flag.
  vcl::PublishObjectProperty<TDBQuery>(
      info, "SQL", "TStrings", [](const TDBQuery& q) { return static_cast<vcl::TObject*>(&const_cast<TDBQuery&>(q).SQL()); },
      std::function<void(TDBQuery&, vcl::TObject*)>([](TDBQuery& q, vcl::TObject* v) {
        if (auto* list = dynamic_cast<vcl::TStrings*>(v)) q.SetSQL(*list);
      }));
  vcl::PublishProperty<TDBQuery>(
      info, "cdNomeTabela", vcl::TTypeKind::tkString, "string", [](const TDBQuery& q) { return q.cdNomeTabela(); },
      [](TDBQuery& q, const vcl::Variant& v) { q.SetcdNomeTabela(v.AsString()); });
  vcl::PublishProperty<TDBQuery>(
      info, "cdAliasTabela", vcl::TTypeKind::tkString, "string", [](const TDBQuery& q) { return q.cdAliasTabela(); },
      [](TDBQuery& q, const vcl::Variant& v) { q.SetcdAliasTabela(v.AsString()); });
  vcl::PublishProperty<TDBQuery>(
      info, "podeCachedUpdateDinamico", vcl::TTypeKind::tkEnumeration, "Boolean",
      [](const TDBQuery& q) { return q.podeCachedUpdateDinamico(); },
      [](TDBQuery& q, const vcl::Variant& v) { q.SetpodeCachedUpdateDinamico(v.AsBoolean()); },
      std::function<bool(const TDBQuery&)>([](const TDBQuery& q) { return !q.podeCachedUpdateDinamico(); }));
  vcl::PublishObjectProperty<TDBQuery>(info, "camposIgnorar", "TStrings",
                                       [](const TDBQuery& q) { return static_cast<vcl::TObject*>(q.camposIgnorar()); });
}

// The flags start as the members say (translated 0, automatic mode 0, may switch 1); the
// class library's constructor runs no virtual step, so the order is not observable.
TDBQuery::TDBQuery(vcl::TComponent* owner) : vcl::TQuery(owner) {
  camposIgnorar_ = vcl::Create<vcl::TStringList>();
}

TDBQuery::~TDBQuery() {
  // The implicit close of the class library runs first, while the lists, the update objects
  // and the record copy still exist; only then are the lists released.
  DataSetDestroying();
  vcl::FreeAndNil(columnList_);
  vcl::FreeAndNil(keyList_);
  vcl::FreeAndNil(camposIgnorar_);
}

vcl::TStrings& TDBQuery::SQL() {
  translated_ = 0;
  return vcl::TQuery::SQL();
}

const vcl::TStrings& TDBQuery::SQL() const {
  translated_ = 0;
  return vcl::TQuery::SQL();
}

void TDBQuery::SetSQL(const vcl::TStrings& value) {
  translated_ = 0;
  vcl::TQuery::SQL().Assign(&value);
}

void TDBQuery::SetActive(bool value) {
  try {
    vcl::TQuery::SetActive(value);
  } catch (...) {
    // An open that failed after the set-up never reaches the close that ends the mode: end
    // it here, so that a later open (perhaps of another table) qualifies afresh instead of
    // writing through statements generated for this one.
    if (value && !Active() && autoMode_) EndAutoCachedUpdates();
    throw;
  }
}

void TDBQuery::DataEvent(vcl::TDataEvent event, intptr_t info) {
  vcl::TQuery::DataEvent(event, info);
}

bool TDBQuery::Locate(const std::string& keyFields, const vcl::Variant& keyValues, vcl::TLocateOptions options) {
  return vcl::TQuery::Locate(keyFields, keyValues, options);
}

void TDBQuery::DoBeforeCancel() {
  if (State() == vcl::dsEdit) KeepAllSlots();
  vcl::TQuery::DoBeforeCancel();
}

void TDBQuery::DoBeforeClose() {
  if (State() == vcl::dsEdit) KeepAllSlots();
  vcl::TQuery::DoBeforeClose();
}

void TDBQuery::DoAfterCancel() {
  vcl::TQuery::DoAfterCancel();
  if (autoMode_ && UpdatesPending()) CancelUpdates();
}

void TDBQuery::DoAfterClose() {
  copyPlanned_ = false;
  writePlanned_ = false;
  vcl::TQuery::DoAfterClose();
  if (autoMode_) EndAutoCachedUpdates();
}

void TDBQuery::DoAfterDelete() {
  if (autoMode_ && UpdatesPending()) {
    try {
      ApplyUpdates();
    } catch (...) {
      CancelPendingUpdates();
      throw;
    }
  }
  vcl::TQuery::DoAfterDelete();
  if (autoMode_) CommitUpdates();
}

void TDBQuery::DoAfterOpen() {
  copyPlanned_ = false;
  writePlanned_ = false;
  vcl::TQuery::DoAfterOpen();
}

void TDBQuery::DoAfterPost() {
  if (autoMode_ && UpdatesPending()) {
    try {
      if (lastTable_ == "TGFITE" && vcl::AnsiUpperCase(Name()) == "DSETSINGLE") CancelUpdates();
      CommitPostedUpdates();
      DropRecordCopy();
    } catch (...) {
      CancelPendingUpdates();
      throw;
    }
  }
  // A post that changed nothing leaves the copy: it keeps its values now, before another
  // record shows in the fields (the ones never written still hold them).
  KeepAllSlots();
  vcl::TQuery::DoAfterPost();
}

void TDBQuery::DoBeforeDelete() {
  vcl::TQuery::DoBeforeDelete();
}

void TDBQuery::DoBeforeOpen() {
  vcl::TQuery::DoBeforeOpen();
  TranslateSqlDialect(this);
  SetupAutoCachedUpdates();
}

void TDBQuery::DoBeforePost() {
  vcl::TQuery::DoBeforePost();
  BeforeApplyPost();
  if (!autoMode_) return;
  insertFlag_ = State() == vcl::dsInsert ? 1 : 0;
  applied_ = false;
  try {
    RetryOnConflict(
        [this] {
          if (insertFlag_) {
            BuildInsertSql();
            ApplyAutoUpdate(vcl::ukInsert, OnPostError);
          } else {
            BuildUpdateSql();
            if (ownUpdate_->ModifySQL().Count() > 0) ApplyAutoUpdate(vcl::ukModify, OnPostError);
          }
        },
        true);
  } catch (const vcl::Exception& e) {
    // A variant conversion error is let through only once the statement is in the database;
    // before that, going on would post a record the database never received.
    if (applied_ && vcl::Pos("variante", e.Message()) > 0) return;
    throw;
  }
}

void TDBQuery::InternalEdit() {
  RetryOnConflict([this] { vcl::TQuery::InternalEdit(); }, false);
  if (autoMode_) SnapshotCurrentRecord();
}

void TDBQuery::InternalDelete() {
  vcl::TQuery::InternalDelete();
}

void TDBQuery::InternalOpen() {
  vcl::TQuery::InternalOpen();
}

void TDBQuery::InternalPost() {
  RetryOnConflict([this] { vcl::TQuery::InternalPost(); }, true);
}

void TDBQuery::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  vcl::TQuery::Notification(component, operation);
  if (operation == vcl::TOperation::opRemove && component == savedUpdateObject_) savedUpdateObject_ = nullptr;
}

void TDBQuery::CancelPendingUpdates() noexcept {
  try {
    CancelUpdates();
  } catch (...) {
    // The error that led here is the one the caller sees.
  }
}

template <class Step>
void TDBQuery::RetryOnConflict(const Step& step, bool posting) {
  std::string message;
  try {
    step();
    return;
  } catch (const vcl::Exception& e) {
    if (!IsRecordChangedError(e.Message())) throw;
    if (UpdateMode() == vcl::upWhereKeyOnly) {
      if (posting) throw;  // a post already in key-only mode reports the engine's own error
      message = e.Message();
    }
  }
  if (message.empty()) {
    SetUpdateMode(vcl::upWhereKeyOnly);  // kept for the rest of the query's life
    try {
      step();
      return;
    } catch (const vcl::Exception& e) {
      if (!IsRecordChangedError(e.Message())) throw;
      message = e.Message();
    }
  }
  RaiseTableStructureError(this, message, posting);
}

// ----- translation -----

void TranslateSqlDialect(TDBQuery* query) {
  if (query->translated_ || query->Active()) return;
  if (!query->ParamCheck()) {
    std::string who = query->Name();
    if (query->Owner()) who = query->Owner()->ClassName() + "." + who;
    throw vcl::Exception("Query: " + who +
                         " est\xE1 com a propriedade ParamCheck desligado, isso n\xE3o \xE9 permitido");
  }
  // The kind and owner of this query's own database.
  TDBLayerState& st = DBLayerState();
  vcl::TDatabase* db = query->OpenDatabase();
  {
    zel::ZScopeExit finally([&] { query->CloseDatabase(db); });
    st.driverName = DatabaseDriverName(*db);
    st.serverKind = st.driverName.find("ORACLE") != std::string::npos ? skOracle : skSqlServer;
    st.ownerName = st.serverKind == skSqlServer ? DatabaseUserName(*db) : std::string();
  }

  vcl::TStrings& sql = query->vcl::TQuery::SQL();
  const std::string before = sql.Text();
  vcl::TParams saved;
  try {
    saved.Assign(&query->Params());
    const std::string after = TranslateSqlText(before, st.serverKind, st.ownerName, st.sql2005);
    if (after != before) sql.SetText(after);
    query->Params().AssignValues(saved);
    query->translated_ = 1;
  } catch (...) {
    // Undone quietly: the query opens with the text it had, and its values.
    try {
      if (sql.Text() != before) sql.SetText(before);
      query->Params().AssignValues(saved);
    } catch (...) {
    }
    query->translated_ = 0;
  }
}

}  // namespace base
