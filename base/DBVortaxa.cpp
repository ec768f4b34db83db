#include "DBVortaxa.h"

#include <memory>

#include "DBVortaxaLog.h"
#include "SysUtils.h"
#include "VtxUtils.h"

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

TDBQuery::TDBQuery(vcl::TComponent* owner) : vcl::TQuery(owner) {
  camposIgnorar_ = vcl::Create<vcl::TStringList>();
}

TDBQuery::~TDBQuery() {
  Close();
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

void TDBQuery::DoBeforeOpen() {
  vcl::TQuery::DoBeforeOpen();
  TranslateSqlDialect(this);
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
  try {
    st.driverName = DatabaseDriverName(*db);
    st.serverKind = st.driverName.find("ORACLE") != std::string::npos ? skOracle : skSqlServer;
    st.ownerName = st.serverKind == skSqlServer ? DatabaseUserName(*db) : std::string();
  } catch (...) {
    query->CloseDatabase(db);
    throw;
  }
  query->CloseDatabase(db);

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
