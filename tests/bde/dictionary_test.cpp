// The parameter, company, version, user and data-dictionary queries of the database layer run
// on both server kinds against the fixture schema.
#include <gtest/gtest.h>

#include "bdeFixtures.h"

using bde::ServerKind;

namespace {

// Every row's columns, "," between columns and "|" between rows.
std::string Rows(bde::Database& db, const std::string& sql) {
  std::unique_ptr<bde::Cursor> c = db.OpenCursor(sql);
  std::string out;
  bde::Record r;
  // The loop stops at the first result other than Ok, so whatever ends the reading, the rows
  // gathered so far are returned.
  while (c->GetRecord(bde::GetMode::Next, r) == bde::GetResult::Ok) {
    // An empty text stands for "no row yet", so the bar goes between rows and not before the
    // first. A query without rows gives "", and so does one row whose single column is empty.
    if (!out.empty()) out += "|";
    // The comma is put before each column except the first, so a user row reads "0,SUP".
    for (size_t k = 0; k < r.size(); ++k) out += (k ? "," : "") + r[k].AsString();
  }
  return out;
}

// The rows text has the form built by Rows, so it fixes the order of rows and columns as well as
// their values.
struct Case {
  ServerKind kind;
  const char* sql;
  const char* rows;
};

// Several rows work in pairs. TGFX72 has exactly 72 indexes and so must be absent from the "more
// than 72" result, which leaves TGFFIN. TGFALT has no primary key, so the constraint queries give
// "", and its unique-looking alternative is found through the index AK_TGFALT instead. The join
// over SYS.INDEX_COLUMNS must yield B before A, which is the order inside the index. Blanks within
// a stored value, as in LISTABCACHEDAUT, are kept. With no user set on the connection, the logged
// user is 0.
const Case kCases[] = {
    // Company, parameters, user.
    {ServerKind::Oracle,
     "SELECT * FROM (SELECT CGC, NOMEFANTASIA, RAZAOSOCIAL, EMAIL FROM TSIEMP E ORDER BY CODEMP) WHERE ROWNUM = 1",
     "11111111000111,Matriz,Matriz S.A.,matriz@example.com"},
    {ServerKind::SqlServer, "SELECT TOP 1 CGC, NOMEFANTASIA, RAZAOSOCIAL, EMAIL FROM TSIEMP E ORDER BY CODEMP",
     "11111111000111,Matriz,Matriz S.A.,matriz@example.com"},
    {ServerKind::Oracle, "SELECT INTEIRO FROM TSIPAR WHERE CHAVE = 'VERSAOATUALDB'", "4010203"},
    {ServerKind::SqlServer, "SELECT INTEIRO FROM TSIPAR WHERE CHAVE = 'VERSAOATUALDB'", "4010203"},
    {ServerKind::Oracle, " SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'GRAVALOGCOMANDO' ", "N"},
    {ServerKind::SqlServer, " SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'LIGACACHEDUPDAT' ", "N"},
    {ServerKind::Oracle, " SELECT TEXTO FROM TSIPAR WHERE CHAVE = 'LISTABCACHEDAUT' ", " TGFCAB , TGFITE "},
    {ServerKind::Oracle, "SELECT CODUSU, NOMEUSU FROM TSIUSU WHERE CODUSU = STP_GET_CODUSULOGADO", "0,SUP"},
    {ServerKind::SqlServer, "SELECT CODUSU, NOMEUSU FROM TSIUSU WHERE CODUSU = APP.STP_GET_CODUSULOGADO()", "0,SUP"},
    // Versions.
    {ServerKind::SqlServer, " SELECT SERVERPROPERTY('productversion') ", "10.50.1600.1"},
    // Oracle dictionary.
    {ServerKind::Oracle, " SELECT TABLE_NAME FROM USER_INDEXES GROUP BY TABLE_NAME HAVING COUNT(1) > 72 ", "TGFFIN"},
    {ServerKind::Oracle, "SELECT COUNT(1) FROM USER_INDEXES WHERE TABLE_NAME = 'TGFX72'", "72"},
    {ServerKind::Oracle, "SELECT COLUMN_NAME FROM USER_TAB_COLUMNS WHERE TABLE_NAME = 'TGFITE'",
     "NUNOTA|SEQUENCIA|CODPROD|QTD"},
    {ServerKind::Oracle,
     "SELECT CONSTRAINT_NAME FROM USER_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'P' AND TABLE_NAME = 'TGFITE'", "PK_TGFITE"},
    {ServerKind::Oracle,
     "SELECT CONSTRAINT_NAME FROM USER_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'P' AND TABLE_NAME = 'TGFAUT'", "PK_TGFAUT"},
    {ServerKind::Oracle, "SELECT CONSTRAINT_NAME FROM USER_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'P' AND TABLE_NAME = 'TGFALT'",
     ""},
    {ServerKind::Oracle, "SELECT COLUMN_NAME FROM USER_CONS_COLUMNS WHERE CONSTRAINT_NAME = 'PK_TGFITE' ORDER BY POSITION",
     "NUNOTA|SEQUENCIA"},
    // SQL Server dictionary.
    {ServerKind::SqlServer, "SELECT NAME FROM SYS.COLUMNS WHERE OBJECT_ID = OBJECT_ID('TGFITE')",
     "NUNOTA|SEQUENCIA|CODPROD|QTD"},
    {ServerKind::SqlServer,
     "SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE TABLE_NAME = 'TGFITE' AND CONSTRAINT_TYPE = "
     "'PRIMARY KEY'",
     "PK_TGFITE"},
    {ServerKind::SqlServer,
     "SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE TABLE_NAME = 'TGFALT' AND CONSTRAINT_TYPE = "
     "'PRIMARY KEY'",
     ""},
    {ServerKind::SqlServer, "SELECT NAME FROM SYS.INDEXES WHERE OBJECT_ID = OBJECT_ID('TGFALT') AND NAME = 'AK_TGFALT' ",
     "AK_TGFALT"},
    {ServerKind::SqlServer,
     "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE WHERE CONSTRAINT_NAME = 'PK_TGFITE'",
     "NUNOTA|SEQUENCIA"},
    {ServerKind::SqlServer,
     "SELECT COL.NAME FROM SYS.INDEXES IDX, SYS.INDEX_COLUMNS IDC, SYS.COLUMNS COL WHERE IDX.OBJECT_ID = "
     "OBJECT_ID('TGFALT') AND IDX.NAME = 'AK_TGFALT' AND IDC.OBJECT_ID = IDX.OBJECT_ID AND IDC.INDEX_ID = "
     "IDX.INDEX_ID AND COL.OBJECT_ID = IDX.OBJECT_ID AND COL.COLUMN_ID = IDC.COLUMN_ID ORDER BY IDC.INDEX_COLUMN_ID",
     "B|A"},
    {ServerKind::SqlServer, "SELECT OBJECT_ID('NOTABLE')", ""},
};

// GoogleTest builds a new object of this class for each test, so fx is constructed afresh each
// time. It outlives the databases, which are locals of the test bodies.
class Dictionary : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
};

TEST_F(Dictionary, ModuleQueriesRunOnEachKind) {
  std::unique_ptr<bde::Database> ora = fx.Open(ServerKind::Oracle), mss = fx.Open(ServerKind::SqlServer);
  for (const Case& c : kCases) {
    // Both databases stay open for the whole table and the row's kind picks one, so a query meets
    // the rewrite and dictionary of its own server.
    bde::Database& db = c.kind == ServerKind::Oracle ? *ora : *mss;
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Rows(db, c.sql), c.rows);
  }
}

TEST_F(Dictionary, VersionTextsAndLoggedUser) {
  std::unique_ptr<bde::Database> ora = fx.Open(ServerKind::Oracle);
  std::string banner = ora->QueryText("SELECT * FROM V$VERSION WHERE ROWNUM = 1");
  // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
  // banner begins with this text. The rest of the SQLite version is left open.
  EXPECT_EQ(banner.rfind("Oracle-like engine on SQLite 3.", 0), 0u) << banner;

  std::unique_ptr<bde::Database> mss = fx.Open(ServerKind::SqlServer);
  std::string v = mss->QueryText("SELECT SUBSTRING(@@VERSION,1,46)");
  // This is an upper bound because SUBSTRING cuts at 46 characters but does not pad a shorter
  // text.
  EXPECT_LE(v.size(), 46u);
  // The expected beginning is 45 characters long, so it just fits within the 46 that the query
  // keeps.
  EXPECT_EQ(v.rfind("SQL Server-like engine 10.50.1600.1 on SQLite", 0), 0u) << v;

  // The logged user and the server version come from the connection's parameters.
  bde::Alias a = bdefix::MakeAlias("X", ServerKind::SqlServer, fx.File());
  // These parameters belong to this one connection. They replace the values seen in the table
  // above, user 0 and version 10.50.1600.1.
  std::unique_ptr<bde::Database> db = bde::Database::Open(a, {{"CODUSULOGADO", "7"}, {"SERVER VERSION", "9.00.5000"}});
  EXPECT_EQ(Rows(*db, "SELECT CODUSU, NOMEUSU FROM TSIUSU WHERE CODUSU = APP.STP_GET_CODUSULOGADO()"), "7,MARIA");
  // The comparison covers the major version and its dot, which is enough to tell 9 from the 10
  // reported without the parameter.
  EXPECT_EQ(db->QueryText(" SELECT SERVERPROPERTY('productversion') ").substr(0, 2), "9.");
  // SQLite numbers its versions as major * 1000000 + minor * 1000 + patch, so this asks for
  // something later than 3.0.0.
  EXPECT_GT(bde::EngineVersion(), 3000000);
}

TEST_F(Dictionary, OracleExecutionPlan) {
  std::unique_ptr<bde::Database> ora = fx.Open(ServerKind::Oracle);
  // The plan has to be made before the query on DBMS_XPLAN.DISPLAY can show it, and both go
  // through the same connection. The statement explained keeps its parameter and gets a value for
  // it. The line break after FOR must be accepted, and the result is 0.
  EXPECT_EQ(ora->Execute("EXPLAIN PLAN FOR \r\nSELECT * FROM TGFCAB WHERE NUNOTA = :NUNOTA", {{"NUNOTA", bde::Value::Int(1)}}), 0);
  std::unique_ptr<bde::Cursor> c =
      ora->OpenCursor("SELECT UPPER(PLAN_TABLE_OUTPUT) FROM TABLE(DBMS_XPLAN.DISPLAY('PLAN_TABLE','','ALL'))");
  std::string all;
  bool block = false;
  bde::Record r;
  while (c->GetRecord(bde::GetMode::Next, r) == bde::GetResult::Ok) {
    // The lines are collected so that both checks below can print the whole plan when they fail.
    all += r[0].AsString() + "\n";
    // The heading must stand within a single row; it would not count if it were split over two.
    // UPPER in the query lets the search use capitals.
    if (r[0].AsString().find("QUERY BLOCK") != std::string::npos) block = true;
  }
  EXPECT_NE(all.find("TGFCAB"), std::string::npos) << all;
  EXPECT_TRUE(block) << all;
}

TEST_F(Dictionary, DictionaryFollowsSchemaChanges) {
  std::unique_ptr<bde::Database> ora = fx.Open(ServerKind::Oracle);
  // The key lists Y before X, the reverse of the table's columns. The constraint query must
  // therefore give Y|X and the column query X|Y, so mixing up the two orders fails.
  ora->Execute("CREATE TABLE TNEW (X INTEGER, Y VARCHAR(3), CONSTRAINT PKX_TNEW PRIMARY KEY (Y, X))");
  EXPECT_EQ(Rows(*ora, "SELECT COLUMN_NAME FROM USER_CONS_COLUMNS WHERE CONSTRAINT_NAME = 'PKX_TNEW' ORDER BY POSITION"),
            "Y|X");
  // Opened after the CREATE TABLE that went through ora, so this also shows that a table made on
  // one kind is visible on the other.
  std::unique_ptr<bde::Database> mss = fx.Open(ServerKind::SqlServer);
  // The catalogue name is in lower case and the table carries the dbo. prefix here; both forms
  // must reach the same entry.
  EXPECT_EQ(Rows(*mss, "SELECT NAME FROM sys.columns WHERE object_id = OBJECT_ID('dbo.TNEW')"), "X|Y");
}

}  // namespace
