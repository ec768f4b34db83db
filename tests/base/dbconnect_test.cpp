// The database connection's step after connecting the main database (TSIPAR switches on
// real fixture databases of both server kinds), the stored procedure class, and the query's
// translation before open (ParamCheck, parameters kept, translated flag, server kind).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../bde/bdeFixtures.h"
#include "DBVortaxa.h"
#include "SysUtils.h"

namespace {

using bde::ServerKind;

// Exists for its class name: as owner of a query it supplies the "TfrmNotas." part of the
// ParamCheck message.
class TfrmNotas : public vcl::TComponent {
  VCL_CLASS(TfrmNotas, vcl::TComponent)
 public:
  using vcl::TComponent::TComponent;
};

// One fixture database, changed by the case's statements, under an alias of the kind.
class Fixture {
 public:
  // Runs the changes on the database first and only then registers the alias, so a connection made
  // through the alias finds the changed data. The extra parameter lets a case set something more
  // on the alias, such as the server version.
  Fixture(ServerKind kind, const std::string& changes, const std::string& aliasName = "VTXTESTE",
          const std::string& extraParam = "")
      : alias_(aliasName) {
    if (!changes.empty()) fx_.Open(kind)->Execute(changes);
    vcl::TStringList params;
    params.Add("DATABASE FILE=" + fx_.File());
    params.Add(std::string("USER NAME=") + (kind == ServerKind::Oracle ? "SANKHYA" : "APP"));
    if (!extraParam.empty()) params.Add(extraParam);
    vcl::Session()->AddAlias(alias_, kind == ServerKind::Oracle ? "ORACLE" : "MSSQL", params);
  }
  // Runs before the members are destroyed, so the alias disappears while the database behind it
  // still exists. Tests declare the connection after the fixture, which makes it go first.
  ~Fixture() { vcl::Session()->DeleteAlias(alias_); }
  // A connection component on the alias, not yet connected.
  std::unique_ptr<base::TDBDataBase> Database(const std::string& databaseName = "ZADURORI") {
    // Created without an owner, so the returned pointer alone frees it. The database name matters:
    // the step after connecting depends on it, and queries find their connection by it.
    std::unique_ptr<base::TDBDataBase> db(vcl::Create<base::TDBDataBase>(nullptr));
    db->SetDatabaseName(databaseName);
    db->SetAliasName(alias_);
    return db;
  }
  const std::string& Alias() const { return alias_; }

 private:
  bdefix::FixtureDb fx_;
  std::string alias_;
};

// One alias setup and the state expected after connecting. The two kinds have opposite defaults:
// on Oracle only an upper-case S switches caching on for all, and a missing row means off; on SQL
// Server a missing row, an empty value or a lower-case n leaves it on.
struct SwitchCase {
  const char* name;
  ServerKind kind;
  const char* changes;
  const char* extraParam;
  bool cachedForAll;
  // Expected list text, with a comma at both ends and no blanks: 'TGFFIN, TGFCAB' becomes
  // ",TGFFIN,TGFCAB,". It stays empty on SQL Server and when caching is on for all.
  const char* tables;
  bool sql2005;
};

// On Oracle the listed names come first and tables with many indexes are appended. TGFFIN is such
// a table: it appears even when the list row is deleted, and only once when the list names it
// already.
const SwitchCase kSwitches[] = {
    {"oracle, switched on for all", ServerKind::Oracle,
     "UPDATE TSIPAR SET LOGICO = 'S' WHERE CHAVE = 'LIGACACHEDUPDAT'", "", true, "", false},
    {"oracle, listed tables and tables with more than 72 indexes", ServerKind::Oracle, "", "", false,
     ",TGFCAB,TGFITE,TGFFIN,", false},
    {"oracle, a table already listed is not added twice", ServerKind::Oracle,
     "UPDATE TSIPAR SET TEXTO = 'TGFFIN, TGFCAB' WHERE CHAVE = 'LISTABCACHEDAUT'", "", false, ",TGFFIN,TGFCAB,",
     false},
    {"oracle, no list", ServerKind::Oracle, "DELETE FROM TSIPAR WHERE CHAVE = 'LISTABCACHEDAUT'", "", false,
     ",TGFFIN,", false},
    {"oracle, lower-case s is not on", ServerKind::Oracle,
     "UPDATE TSIPAR SET LOGICO = 's' WHERE CHAVE = 'LIGACACHEDUPDAT'", "", false, ",TGFCAB,TGFITE,TGFFIN,", false},
    {"oracle, no switch row", ServerKind::Oracle, "DELETE FROM TSIPAR WHERE CHAVE = 'LIGACACHEDUPDAT'", "", false,
     ",TGFCAB,TGFITE,TGFFIN,", false},
    {"sql server, switched off", ServerKind::SqlServer, "", "", false, "", false},
    {"sql server, no switch row", ServerKind::SqlServer, "DELETE FROM TSIPAR WHERE CHAVE = 'LIGACACHEDUPDAT'", "",
     true, "", false},
    {"sql server, switch empty", ServerKind::SqlServer,
     "UPDATE TSIPAR SET LOGICO = NULL WHERE CHAVE = 'LIGACACHEDUPDAT'", "", true, "", false},
    {"sql server, lower-case n is not off", ServerKind::SqlServer,
     "UPDATE TSIPAR SET LOGICO = 'n' WHERE CHAVE = 'LIGACACHEDUPDAT'", "", true, "", false},
    {"sql server 2005", ServerKind::SqlServer, "", "SERVER VERSION=9.00.1399.06", false, "", true},
    {"sql server 2008", ServerKind::SqlServer, "", "SERVER VERSION=10.0.1600.22", false, "", false},
};

// The layer state is shared by the whole process, so it is set back before and after each test;
// otherwise the server kind or table list of one test would leak into the next.
class DbConnect : public ::testing::Test {
 protected:
  void SetUp() override { base::DBLayerStartup(); }
  void TearDown() override { base::DBLayerStartup(); }
};

TEST_F(DbConnect, SwitchMatrix) {
  for (const SwitchCase& c : kSwitches) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the test, not once per case, so the loop has to reset the state itself.
    base::DBLayerStartup();
    // Values left by an earlier connect are replaced (the list is cleared first).
    base::DBLayerState().cachedTables = ",OLD,";
    // Seeded with true so that a case expecting false proves the connect really writes the flag.
    base::DBLayerState().sql2005 = true;
    Fixture fx(c.kind, c.changes, "VTXTESTE", c.extraParam);
    auto db = fx.Database();
    db->Open();
    const base::TDBLayerState& st = base::DBLayerState();
    EXPECT_EQ(st.oracle, c.kind == ServerKind::Oracle);
    EXPECT_EQ(st.cachedForAll, c.cachedForAll);
    EXPECT_EQ(st.cachedTables, c.tables);
    EXPECT_EQ(st.sql2005, c.sql2005);
    db->Close();
  }
}

// The name is compared without regard to case but otherwise exactly: a leading blank or an added
// digit makes it another database. Such a connection still opens, but the state stays as it was,
// which the ",OLD," list shows.
TEST_F(DbConnect, OnlyTheMainDatabaseName) {
  const struct {
    const char* name;
    bool step;
  } names[] = {{"ZADURORI", true}, {"zadurori", true}, {"ZaDuRoRi", true}, {"ZADURORI2", false},
               {" ZADURORI", false}, {"OUTRO", false}};
  Fixture fx(ServerKind::Oracle, "");
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    base::DBLayerStartup();
    base::DBLayerState().cachedTables = ",OLD,";
    auto db = fx.Database(n.name);
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(base::DBLayerState().oracle, n.step);
    EXPECT_EQ(base::DBLayerState().cachedTables, n.step ? ",TGFCAB,TGFITE,TGFFIN," : ",OLD,");
    db->Close();
  }
}

// Pins the order inside the step: the server kind is stored and the list cleared before the
// parameter table is read. When that read fails, the new kind and the empty list therefore remain,
// and the error reaches the caller of Open.
TEST_F(DbConnect, ErrorsPropagateAndKeepWhatWasSet) {
  {
    // No parameter table: the first query fails after the kind was noted.
    Fixture fx(ServerKind::Oracle, "DROP TABLE TSIPAR");
    base::DBLayerState().cachedTables = ",OLD,";
    auto db = fx.Database();
    EXPECT_THROW(db->Open(), vcl::Exception);
    EXPECT_TRUE(base::DBLayerState().oracle);
    EXPECT_EQ(base::DBLayerState().cachedTables, "");
  }
  {
    // An alias the engine does not know: the inherited connect's own error, nothing changed.
    base::DBLayerStartup();
    base::DBLayerState().cachedTables = ",OLD,";
    // Built by hand because Fixture would register the alias. Here the connect itself fails, so
    // the step never starts and the old list survives.
    std::unique_ptr<base::TDBDataBase> db(vcl::Create<base::TDBDataBase>(nullptr));
    db->SetDatabaseName("ZADURORI");
    db->SetAliasName("NAO_EXISTE");
    EXPECT_THROW(db->Open(), vcl::Exception);
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(base::DBLayerState().cachedTables, ",OLD,");
  }
}

// Checks that the class keeps its own name while descending from TStoredProc, then runs a
// procedure through the named connection. The parameter of type ptResult receives the return
// value.
TEST_F(DbConnect, StoredProcedureClass) {
  std::unique_ptr<base::TDBStoredProc> sp(vcl::Create<base::TDBStoredProc>(nullptr));
  EXPECT_EQ(sp->ClassName(), "TDBStoredProc");
  EXPECT_TRUE(sp->InheritsFrom("TStoredProc"));
  Fixture fx(ServerKind::SqlServer, "");
  auto db = fx.Database();
  db->Open();
  sp->SetDatabaseName("ZADURORI");
  sp->SetStoredProcName("HR2DEC");
  sp->Params().CreateParam(vcl::ftFloat, "H", vcl::ptInput)->SetAsFloat(1.30);
  sp->Params().CreateParam(vcl::ftFloat, "RESULT", vcl::ptResult);
  sp->ExecProc();
  EXPECT_DOUBLE_EQ(sp->ParamByName("RESULT")->AsFloat(), 1.5);
}

// ----- the query's translation before open -----

std::unique_ptr<base::TDBQuery> Query(vcl::TComponent* owner, const std::string& name, const std::string& sql) {
  // With an owner, the pointer must let go of the query before the owner is destroyed, because an
  // owner frees its components too. Callers keep the query in a narrower scope than the form.
  std::unique_ptr<base::TDBQuery> q(vcl::Create<base::TDBQuery>(owner));
  q->SetName(name);
  // Default for the tests on the main database; the others set their own name before opening.
  q->SetDatabaseName("ZADURORI");
  q->SQL().SetText(sql);
  return q;
}

TEST_F(DbConnect, NewQuery) {
  std::unique_ptr<base::TDBQuery> q(vcl::Create<base::TDBQuery>(nullptr));
  EXPECT_TRUE(q->podeCachedUpdateDinamico());
  // ASSERT, because the next line uses the pointer.
  ASSERT_NE(q->camposIgnorar(), nullptr);
  EXPECT_EQ(q->camposIgnorar()->Count(), 0);
  EXPECT_FALSE(q->Translated());
  EXPECT_FALSE(q->AutoCachedUpdates());
  EXPECT_TRUE(q->ParamCheck());
}

// Both connections stay open while the queries alternate, so a translation that followed the last
// connected server, or a remembered one, would show up as the wrong text. Neither name is the main
// database, so the translation cannot lean on the state set by the main connect either.
TEST_F(DbConnect, QueryTranslatesForItsOwnServerKeepingParameters) {
  Fixture ora(ServerKind::Oracle, "", "VTXORA");
  Fixture sql(ServerKind::SqlServer, "", "VTXSQL");
  auto oraDb = ora.Database("ORABASE");
  auto sqlDb = sql.Database("SQLBASE");
  oraDb->Open();
  sqlDb->Open();
  const char* text = "SELECT ISNULL(OBS, 'x') AS A, NVL(VLRNOTA, 0) AS B FROM TGFCAB (NOLOCK) WHERE NUNOTA = :N";
  // Oracle first, then SQL Server, then Oracle again: each query gets its own server's text.
  const struct {
    // For Oracle, ISNULL becomes NVL and (NOLOCK) is dropped, leaving the two blanks around it.
    // For SQL Server, NVL becomes ISNULL and the hint stays.
    const char* database;
    const char* translated;
  } runs[] = {
      {"ORABASE", "SELECT NVL(OBS, 'x') AS A, NVL(VLRNOTA, 0) AS B FROM TGFCAB  WHERE NUNOTA = :N\r\n"},
      {"SQLBASE", "SELECT ISNULL(OBS, 'x') AS A, ISNULL(VLRNOTA, 0) AS B FROM TGFCAB (NOLOCK) WHERE NUNOTA = :N\r\n"},
      {"ORABASE", "SELECT NVL(OBS, 'x') AS A, NVL(VLRNOTA, 0) AS B FROM TGFCAB  WHERE NUNOTA = :N\r\n"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.database);
    auto q = Query(nullptr, "qryNotas", text);
    q->SetDatabaseName(r.database);
    // Set before the open on purpose: translating replaces the text the parameters belong to, and
    // the value must still be 3 afterwards.
    q->ParamByName("N")->SetAsInteger(3);
    q->Open();
    EXPECT_TRUE(q->Translated());
    // The qualified call reads the list of the base class. Going through the query's own SQL()
    // would clear the translated flag and so disturb what is being checked.
    EXPECT_EQ(q->vcl::TQuery::SQL().Text(), r.translated);
    EXPECT_EQ(q->ParamByName("N")->AsInteger(), 3);
    EXPECT_EQ(q->FieldByName("A")->AsString(), "x");
    EXPECT_EQ(q->FieldByName("B")->AsString(), "0");
    q->Close();
  }
}

// Follows the flag through its life: false for a new text, true after an open, kept over a close,
// and cleared by access through SQL() or by SetSQL.
TEST_F(DbConnect, TranslatedFlagFollowsTheText) {
  Fixture sql(ServerKind::SqlServer, "");
  auto db = sql.Database();
  db->Open();
  auto q = Query(nullptr, "qryItens", "SELECT SUBSTR(OBS, 1, 4) AS P FROM TGFCAB WHERE NUNOTA = :N");
  q->ParamByName("N")->SetAsInteger(1);
  EXPECT_FALSE(q->Translated());
  q->Open();
  EXPECT_TRUE(q->Translated());
  EXPECT_EQ(q->FieldByName("P")->AsString(), "prim");
  q->Close();
  // Closed and opened again without touching the text: no second translation is needed.
  EXPECT_TRUE(q->Translated());
  // Reading the text through the query clears the flag; the next open translates the
  // translated text again, with the same result.
  const std::string once = q->SQL().Text();
  EXPECT_FALSE(q->Translated());
  q->Open();
  EXPECT_TRUE(q->Translated());
  // Since any such read sends the text through the translation again, a translated text has to
  // come out unchanged.
  EXPECT_EQ(q->vcl::TQuery::SQL().Text(), once);
  EXPECT_EQ(q->ParamByName("N")->AsInteger(), 1);
  q->Close();
  // Assigning a text clears it as well.
  vcl::TStringList other("SELECT LENGTH(OBS) AS L FROM TGFCAB WHERE NUNOTA = 2");
  q->SetSQL(other);
  EXPECT_FALSE(q->Translated());
  q->Open();
  // LENGTH becomes LEN for SQL Server. The assigned text has no parameter, so the earlier N plays
  // no part.
  EXPECT_EQ(q->vcl::TQuery::SQL().Text(), "SELECT LEN(OBS) AS L FROM TGFCAB WHERE NUNOTA = 2\r\n");
  EXPECT_EQ(q->FieldByName("L")->AsString(), "7");
}

// The refusal comes before anything is altered: the query stays closed, the flag stays false and
// ISNULL is still in the text, although Oracle would need NVL.
TEST_F(DbConnect, ParamCheckOffRefusesTheOpen) {
  Fixture ora(ServerKind::Oracle, "");
  auto db = ora.Database();
  db->Open();
  std::unique_ptr<TfrmNotas> form(vcl::Create<TfrmNotas>(nullptr));
  const struct {
    vcl::TComponent* owner;
    // The owner's class name and a dot precede the query name only when there is an owner.
    // Accented letters are single bytes, not UTF-8. A hex escape swallows all hex digits after it,
    // so an escape followed by a letter from a to f would need the literal split there.
    const char* text;
  } cases[] = {
      {form.get(),
       "Query: TfrmNotas.qryNotas est\xE1 com a propriedade ParamCheck desligado, isso n\xE3o \xE9 permitido"},
      {nullptr, "Query: qryNotas est\xE1 com a propriedade ParamCheck desligado, isso n\xE3o \xE9 permitido"},
  };
  for (const auto& c : cases) {
    auto q = Query(c.owner, "qryNotas", "SELECT ISNULL(OBS, 'x') FROM TGFCAB");
    q->SetParamCheck(false);
    try {
      q->Open();
      ADD_FAILURE() << "opened";
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.Message(), c.text);
      EXPECT_STREQ(e.ClassName().c_str(), "Exception");
    }
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Translated());
    EXPECT_EQ(q->vcl::TQuery::SQL().Text(), "SELECT ISNULL(OBS, 'x') FROM TGFCAB\r\n");
  }
}

// Translation does not depend on the main database name: CEILING still becomes CEIL here, although
// the step after connecting was not run for this connection.
TEST_F(DbConnect, QueryOnAnotherDatabaseIsTranslatedToo) {
  Fixture ora(ServerKind::Oracle, "");
  auto db = ora.Database("OUTRA");
  db->Open();
  auto q = Query(nullptr, "qryOutra", "SELECT CEILING(VLRNOTA) AS C FROM TGFCAB WHERE NUNOTA = 1");
  q->SetDatabaseName("OUTRA");
  // Asks for an editable result, yet AutoCachedUpdates must still be false after the open.
  q->SetRequestLive(true);
  q->Open();
  EXPECT_EQ(q->vcl::TQuery::SQL().Text(), "SELECT CEIL(VLRNOTA) AS C FROM TGFCAB WHERE NUNOTA = 1\r\n");
  EXPECT_EQ(q->FieldByName("C")->AsString(), "101");
  EXPECT_FALSE(q->AutoCachedUpdates());
}

// An error while the new text is being stored must not reach the caller: the old text and the
// parameter value are put back, the flag stays false and the query opens with the text as written.
TEST_F(DbConnect, FailedTranslationIsUndoneQuietly) {
  Fixture ora(ServerKind::Oracle, "");
  auto db = ora.Database();
  db->Open();
  const char* text = "SELECT OBS FROM TGFCAB (NOLOCK) WHERE NUNOTA = :N";
  auto q = Query(nullptr, "qryNotas", text);
  q->ParamByName("N")->SetAsInteger(2);
  // The text list refuses the translated text (its change handler raises).
  auto& list = static_cast<vcl::TStringList&>(q->vcl::TQuery::SQL());
  // The query's own handler is kept and called first, so its reaction to changes goes on working
  // under the test's handler.
  vcl::TNotifyEvent inner = list.OnChange;
  list.OnChange = [inner, &list](vcl::TObject* sender) {
    inner(sender);
    // Oracle's translation drops (NOLOCK), so storing the translated text raises. The original
    // still contains it, which lets the restore pass through the same handler without an error.
    if (list.Text().find("(NOLOCK)") == std::string::npos) throw vcl::Exception("recusado");
  };
  EXPECT_NO_THROW(q->Open());
  EXPECT_TRUE(q->Active());
  EXPECT_FALSE(q->Translated());
  EXPECT_EQ(list.Text(), std::string(text) + "\r\n");
  EXPECT_EQ(q->ParamByName("N")->AsInteger(), 2);
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "segunda");
  q->Close();
  // Puts the first handler back so that later changes to the list no longer raise.
  list.OnChange = inner;
}

// The log remembers the connection it took from the query as a plain pointer. Destroying the
// connection has to clear it, or the log would go on using a dead object.
TEST_F(DbConnect, DestroyedConnectionLeavesTheLog) {
  Fixture ora(ServerKind::Oracle, "");
  auto db = ora.Database();
  db->Open();
  auto q = Query(nullptr, "qryNotas", "SELECT NUNOTA FROM TGFCAB");
  base::EnsureLogHeader(q.get());
  EXPECT_EQ(base::LogDatabase(), db.get());
  // The query goes first because it works on the connection that is destroyed next.
  q.reset();
  db.reset();
  EXPECT_EQ(base::LogDatabase(), nullptr);
}

}  // namespace
