// The database layer's own use of the dataset classes, on both server kinds: its parameter,
// company, user, version and dictionary queries through TQuery, the execution plan, and the
// automatic cached-update road (statements applied before post, committed after post,
// deletes applied through OnUpdateRecord).
#include <gtest/gtest.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"

using namespace vcl;

namespace {

// Every test runs once for each server kind against its own fixture database, and ora picks the
// SQL text and the expected values.
class Module : public ::testing::TestWithParam<bde::ServerKind> {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;
  bool ora = GetParam() == bde::ServerKind::Oracle;

  void SetUp() override {
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    p.Add("USER NAME=APP");
    // The alias says which file and which server kind to use, while queries refer to the database
    // name set below. Only the alias changes between the two runs.
    Session()->AddAlias("MODFIX", ora ? "ORACLE" : "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("ZADURORI");
    db->SetAliasName("MODFIX");
  }
  void TearDown() override {
    // The database uses the alias, so it is closed and destroyed before the alias is deleted.
    db.reset();
    Session()->DeleteAlias("MODFIX");
  }
  std::unique_ptr<TQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TQuery>(nullptr);
    // The query finds its connection through this name, so it needs no pointer to db.
    q->SetDatabaseName("ZADURORI");
    q->SQL().SetText(sql);
    return q;
  }
  // All rows, "," between columns, "|" between rows.
  std::string Rows(const std::string& sql) {
    auto q = Query(sql);
    // A null column reads as empty text, so a row of 100 and null gives "100,". No rows at all
    // gives "", and so does a single row with one empty column.
    q->Open();
    std::string out;
    for (; !q->Eof(); q->Next()) {
      if (!out.empty()) out += "|";
      for (int k = 0; k < q->FieldCount(); ++k) out += (k ? "," : "") + q->Fields()[k]->AsString();
    }
    return out;
  }
};

TEST_P(Module, HeaderConnectAndDictionaryQueries) {
  struct Case {
    const char* oracle;
    const char* sqlServer;
    const char* oracleRows;
    const char* sqlServerRows;
  };
  // A row asks each server for the same kind of fact in its own dialect. Where the servers differ,
  // so do the answers: for TGFALT Oracle has no primary key to list, while SQL Server gives the
  // columns of the index AK_TGFALT in index order.
  const Case cases[] = {
      {"SELECT * FROM (SELECT CGC, NOMEFANTASIA, RAZAOSOCIAL, EMAIL FROM TSIEMP E ORDER BY CODEMP) WHERE ROWNUM = 1",
       "SELECT TOP 1 CGC, NOMEFANTASIA, RAZAOSOCIAL, EMAIL FROM TSIEMP E ORDER BY CODEMP",
       "11111111000111,Matriz,Matriz S.A.,matriz@example.com", "11111111000111,Matriz,Matriz S.A.,matriz@example.com"},
      {"SELECT CODUSU, NOMEUSU FROM TSIUSU WHERE CODUSU = STP_GET_CODUSULOGADO",
       "SELECT CODUSU, NOMEUSU FROM TSIUSU WHERE CODUSU = APP.STP_GET_CODUSULOGADO()", "0,SUP", "0,SUP"},
      {"SELECT INTEIRO FROM TSIPAR WHERE CHAVE = 'VERSAOATUALDB'", "SELECT INTEIRO FROM TSIPAR WHERE CHAVE = 'VERSAOATUALDB'",
       "4010203", "4010203"},
      {" SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'LIGACACHEDUPDAT' ",
       " SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'GRAVALOGCOMANDO' ", "N", "N"},
      {" SELECT TEXTO FROM TSIPAR WHERE CHAVE = 'LISTABCACHEDAUT' ", " SELECT SERVERPROPERTY('productversion') ",
       " TGFCAB , TGFITE ", "10.50.1600.1"},
      {" SELECT TABLE_NAME FROM USER_INDEXES GROUP BY TABLE_NAME HAVING COUNT(1) > 72 ",
       "SELECT NAME FROM SYS.INDEXES WHERE OBJECT_ID = OBJECT_ID('TGFALT') AND NAME = 'AK_TGFALT' ", "TGFFIN",
       "AK_TGFALT"},
      {"SELECT COLUMN_NAME FROM USER_TAB_COLUMNS WHERE TABLE_NAME = 'TGFCAB'",
       "SELECT NAME FROM SYS.COLUMNS WHERE OBJECT_ID = OBJECT_ID('TGFCAB')", "NUNOTA|CODEMP|DTNEG|VLRNOTA|OBS",
       "NUNOTA|CODEMP|DTNEG|VLRNOTA|OBS"},
      {"SELECT CONSTRAINT_NAME FROM USER_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'P' AND TABLE_NAME = 'TGFCAB'",
       "SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE TABLE_NAME = 'TGFCAB' AND CONSTRAINT_TYPE = "
       "'PRIMARY KEY'",
       "PK_TGFCAB", "PK_TGFCAB"},
      {"SELECT COLUMN_NAME FROM USER_CONS_COLUMNS WHERE CONSTRAINT_NAME = 'PK_TGFITE' ORDER BY POSITION",
       "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE WHERE CONSTRAINT_NAME = 'PK_TGFITE'",
       "NUNOTA|SEQUENCIA", "NUNOTA|SEQUENCIA"},
      {"SELECT CONSTRAINT_NAME FROM USER_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'P' AND TABLE_NAME = 'TGFALT'",
       "SELECT COL.NAME FROM SYS.INDEXES IDX, SYS.INDEX_COLUMNS IDC, SYS.COLUMNS COL WHERE IDX.OBJECT_ID = "
       "OBJECT_ID('TGFALT') AND IDX.NAME = 'AK_TGFALT' AND IDC.OBJECT_ID = IDX.OBJECT_ID AND IDC.INDEX_ID = "
       "IDX.INDEX_ID AND COL.OBJECT_ID = IDX.OBJECT_ID AND COL.COLUMN_ID = IDC.COLUMN_ID ORDER BY IDC.INDEX_COLUMN_ID",
       "", "B|A"},
  };
  for (const Case& c : cases) {
    const char* sql = ora ? c.oracle : c.sqlServer;
    SCOPED_TRACE(sql);
    EXPECT_EQ(Rows(sql), ora ? c.oracleRows : c.sqlServerRows);
  }
  std::string version = Rows(ora ? "SELECT * FROM V$VERSION WHERE ROWNUM = 1" : "SELECT SUBSTRING(@@VERSION,1,46)");
  // Both dialects run on SQLite here, and its name in the version text shows that the query was
  // really answered by the engine.
  EXPECT_NE(version.find("SQLite"), std::string::npos) << version;
  // The first column of an empty result reads "".
  auto none = Query(" SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'NAOEXISTE' ");
  none->Open();
  // Callers can thus read a missing parameter without testing for an empty result first.
  EXPECT_EQ(none->Fields()[0]->AsString(), "");
}

TEST_P(Module, ServerClockIsTheLibrarysClock) {
  // The fraction 0.4375 of a day is 10.5 hours. With a fixed clock the server's time functions can
  // be compared exactly.
  SetClock([] { return 45366.4375; });  // 2024-03-15 10:30
  auto q = Query(ora ? "SELECT SYSDATE, TRUNC(SYSDATE, 'MM') FROM DUAL"
                     : "SELECT GETDATE(), DATEADD(mm, DATEDIFF(mm,0,GETDATE()), 0)");
  q->Open();
  // The row was fetched by Open, so the clock can be given back before the values are read, and
  // later tests get the real one.
  SetClock(nullptr);
  // Date values of expressions are date-time fields.
  EXPECT_EQ(q->Fields()[0]->DataType(), ftDateTime);
  EXPECT_DOUBLE_EQ(q->Fields()[0]->AsDateTime(), 45366.4375);
  // The first day of the month: 15 March less 14 days is 45366 - 14 = 45352, with no time part.
  EXPECT_DOUBLE_EQ(q->Fields()[1]->AsDateTime(), 45352.0);
}

TEST_P(Module, ExecutionPlanOnOracle) {
  if (!ora) GTEST_SKIP() << "Oracle only";
  db->Open();
  // The statement is only explained and not run, so :NUNOTA needs no value. The plan is stored on
  // the server and read back by the next query.
  db->Execute("EXPLAIN PLAN FOR \r\nSELECT * FROM TGFCAB WHERE NUNOTA = :NUNOTA");
  auto plan = Query("SELECT UPPER(PLAN_TABLE_OUTPUT) FROM TABLE(DBMS_XPLAN.DISPLAY('PLAN_TABLE','','ALL'))");
  plan->Open();
  std::vector<std::string> lines;
  for (; !plan->Eof(); plan->Next()) {
    lines.push_back(plan->Fields()[0]->AsString());
    // Reading stops at the first line with this text, so it is the last one kept. If the text is
    // missing, the check on the last line fails.
    if (lines.back().find("QUERY BLOCK") != std::string::npos) break;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("QUERY BLOCK"), std::string::npos);
  bool table = false;
  for (const std::string& l : lines) table = table || l.find("TGFCAB") != std::string::npos;
  EXPECT_TRUE(table);
}

// The automatic mode as the database layer runs it: its own update object with statements
// generated from the key, the update applied before the post and committed after it,
// deletes applied through the OnUpdateRecord handler after the delete.
TEST_P(Module, AutomaticCachedUpdateRoad) {
  auto q = Query("SELECT C.NUNOTA, C.CODEMP, C.OBS FROM TGFCAB C WHERE C.CODEMP = :EMP");
  q->ParamByName("EMP")->SetAsInteger(1);
  q->SetRequestLive(true);
  TUpdateSQL upd(nullptr);
  // The OLD_ prefix binds the key as it was before the edit. Without it, a change of the key
  // itself would look for a row that does not exist yet.
  const std::string key = " WHERE NUNOTA = :OLD_NUNOTA";
  upd.DeleteSQL().SetText("DELETE FROM TGFCAB" + key);
  q->SetCachedUpdates(true);
  q->SetUpdateObject(&upd);
  bool inserting = false;
  // Inserts and edits were already written in BeforePost, so they are only marked as applied. A
  // delete has no such earlier step and is run here.
  q->OnUpdateRecord = [&](TDataSet*, TUpdateKind kind, TUpdateAction& action) {
    if (kind == ukDelete) upd.Apply(ukDelete);
    action = uaApplied;
  };
  q->BeforePost = [&](TDataSet* ds) {
    // An insert and an edit both pass through BeforePost, and the state is what tells them apart.
    inserting = ds->State() == dsInsert;
    if (inserting) {
      upd.InsertSQL().SetText("INSERT INTO TGFCAB(NUNOTA, CODEMP, OBS) values (:NUNOTA, :CODEMP, :OBS)");
      upd.Apply(ukInsert);
      return;
    }
    std::string set;
    for (int k = 0; k < ds->FieldCount(); ++k) {
      TField* f = ds->Fields()[k];
      // Unchanged fields stay out of the statement. The first edit below changes NUNOTA and clears
      // OBS, which gives "NUNOTA = :NUNOTA, OBS = NULL" and leaves CODEMP out.
      if (f->OldValue() == f->NewValue()) continue;
      set += (set.empty() ? "" : ", ") + f->FieldName() + (f->IsNull() ? " = NULL" : " = :" + f->FieldName());
    }
    // Without this an edit that changed nothing would produce an UPDATE with an empty SET list,
    // which is not valid SQL.
    if (set.empty()) return;
    upd.ModifySQL().SetText("UPDATE TGFCAB SET " + set + key);
    upd.Apply(ukModify);
  };
  q->AfterPost = [&](TDataSet*) {
    // The statement has already reached the database, so the commit only clears the record's
    // pending mark in the cache.
    if (q->UpdatesPending()) q->CommitUpdates();
  };
  q->AfterDelete = [&](TDataSet*) {
    // Applying comes first, as it calls OnUpdateRecord and runs the DELETE; the commit then
    // empties the cache.
    q->ApplyUpdates();
    q->CommitUpdates();
  };
  q->Open();
  ASSERT_EQ(q->RecordCount(), 2);

  // An edit that changes the key and clears a field: written before the post.
  q->Edit();
  q->FieldByName("NUNOTA")->SetAsInteger(100);
  q->FieldByName("OBS")->Clear();
  q->Post();
  EXPECT_FALSE(q->UpdatesPending());
  // Asking for both keys proves that the row was renumbered from 1 to 100 and not copied, and the
  // empty text after the comma is the cleared OBS.
  EXPECT_EQ(Rows("SELECT NUNOTA, OBS FROM TGFCAB WHERE NUNOTA IN (1, 100)"), "100,");
  // An edit that changes nothing writes nothing.
  q->Edit();
  q->Post();
  // Insert.
  q->Append();
  q->FieldByName("NUNOTA")->SetAsInteger(50);
  q->FieldByName("CODEMP")->SetAsInteger(1);
  q->FieldByName("OBS")->SetAsString("inserida");
  q->Post();
  EXPECT_TRUE(inserting);
  EXPECT_EQ(Rows("SELECT OBS FROM TGFCAB WHERE NUNOTA = 50"), "inserida");
  // Delete, applied after the delete through the handler, with the old key.
  q->First();
  // The delete below must hit the row whose key was changed, so the test stops here if the order
  // is not as expected.
  ASSERT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 100);
  q->Delete();
  EXPECT_FALSE(q->UpdatesPending());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 100"), "0");
  // A row deleted by another user: the generated UPDATE changes no row.
  db->Execute("DELETE FROM TGFCAB WHERE NUNOTA = 50");
  // The row is gone from the table but still in the dataset's own records, so it can be found and
  // edited.
  q->Locate("NUNOTA", Variant(50), 0);
  q->Edit();
  q->FieldByName("OBS")->SetAsString("x");
  try {
    q->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    // An UPDATE that touches no row counts as a failure; otherwise the user's change would be lost
    // without notice.
    EXPECT_EQ(e.Message(), "Falha na atualiza\xE7\xE3o");
  }
  // The failed post leaves the edit open, so it is dropped before closing.
  q->Cancel();
  q->Close();
  // An auxiliary structure query: no rows, parameters as text "0", field types read.
  auto aux = Query("SELECT C.NUNOTA, C.DTNEG, C.VLRNOTA, C.OBS FROM TGFCAB C WHERE C.CODEMP = :EMP AND 0 = 1");
  // The parameter is given as text although CODEMP is a number, and the query must still open.
  aux->ParamByName("EMP")->SetAsString("0");
  aux->Open();
  EXPECT_TRUE(aux->IsEmpty());
  EXPECT_EQ(aux->FieldByName("NUNOTA")->DataType(), ftInteger);
  // A DATE column on Oracle also holds a time, so it becomes a date-time field there.
  EXPECT_EQ(aux->FieldByName("DTNEG")->DataType(), ora ? ftDateTime : ftDate);
  EXPECT_EQ(aux->FieldByName("VLRNOTA")->DataType(), ftFloat);
  EXPECT_EQ(aux->FieldByName("OBS")->DataType(), ftString);
  EXPECT_EQ(aux->FieldByName("OBS")->Size(), 100);
}

// The lambda puts the server kind into the test names, so a failure shows at once which dialect it
// concerns.
INSTANTIATE_TEST_SUITE_P(Kinds, Module, ::testing::Values(bde::ServerKind::Oracle, bde::ServerKind::SqlServer),
                         [](const auto& info) { return info.param == bde::ServerKind::Oracle ? "Oracle" : "SqlServer"; });

}  // namespace
