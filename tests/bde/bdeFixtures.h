// Fixture databases of the suite's schema for the engine and dataset tests: parameter,
// company and user tables, tables with primary keys, an "AK_" key and many indexes.
#pragma once
#include <string>

#include "bdeEngine.h"
#include "testSupport.h"

namespace bdefix {

// The schema and rows every fixture database starts with.
inline std::string SchemaSql() {
  // Everything runs as one script inside a single transaction, so the tables, rows and indexes
  // below are committed together. Some details are uneven and tests may lean on them: company 2 is
  // inserted before company 1, TGFALT has only a unique index whose columns are in the reverse of
  // table order, and the table list in TSIPAR has blanks around its names.
  std::string s =
      "BEGIN;"
      "CREATE TABLE TSIPAR (CHAVE VARCHAR(15) NOT NULL, LOGICO CHAR(1), TEXTO VARCHAR(4000), INTEIRO INTEGER,"
      " CONSTRAINT PK_TSIPAR PRIMARY KEY (CHAVE));"
      "INSERT INTO TSIPAR VALUES ('VERSAOATUALDB', NULL, NULL, 4010203);"
      "INSERT INTO TSIPAR VALUES ('GRAVALOGCOMANDO', 'N', NULL, NULL);"
      "INSERT INTO TSIPAR VALUES ('LIGACACHEDUPDAT', 'N', NULL, NULL);"
      "INSERT INTO TSIPAR VALUES ('LISTABCACHEDAUT', NULL, ' TGFCAB , TGFITE ', NULL);"
      "CREATE TABLE TSIEMP (CODEMP SMALLINT NOT NULL, CGC VARCHAR(14), NOMEFANTASIA VARCHAR(40),"
      " RAZAOSOCIAL VARCHAR(40), EMAIL VARCHAR(80), CONSTRAINT PK_TSIEMP PRIMARY KEY (CODEMP));"
      "INSERT INTO TSIEMP VALUES (2, '22222222000122', 'Filial', 'Filial Ltda', 'filial@example.com');"
      "INSERT INTO TSIEMP VALUES (1, '11111111000111', 'Matriz', 'Matriz S.A.', 'matriz@example.com');"
      "CREATE TABLE TSIUSU (CODUSU INTEGER NOT NULL, NOMEUSU VARCHAR(20), CONSTRAINT PK_TSIUSU PRIMARY KEY (CODUSU));"
      "INSERT INTO TSIUSU VALUES (0, 'SUP');"
      "INSERT INTO TSIUSU VALUES (7, 'MARIA');"
      "CREATE TABLE TGFCAB (NUNOTA INTEGER NOT NULL, CODEMP SMALLINT, DTNEG DATE, VLRNOTA NUMBER(15,2),"
      " OBS VARCHAR(100), CONSTRAINT PK_TGFCAB PRIMARY KEY (NUNOTA));"
      "INSERT INTO TGFCAB VALUES (1, 1, '2024-03-15 10:30:00', 100.5, 'primeira');"
      "INSERT INTO TGFCAB VALUES (2, 1, '2024-01-31 00:00:00', 20, 'segunda');"
      "INSERT INTO TGFCAB VALUES (3, 2, '2023-12-01 08:00:00', NULL, NULL);"
      "CREATE TABLE TGFITE (NUNOTA INTEGER NOT NULL, SEQUENCIA INTEGER NOT NULL, CODPROD INTEGER, QTD FLOAT,"
      " CONSTRAINT PK_TGFITE PRIMARY KEY (NUNOTA, SEQUENCIA));"
      "INSERT INTO TGFITE VALUES (1, 1, 10, 2.5);"
      "INSERT INTO TGFITE VALUES (1, 2, 11, 1);"
      "CREATE TABLE TGFALT (A INTEGER NOT NULL, B INTEGER NOT NULL, C VARCHAR(10));"
      "CREATE UNIQUE INDEX AK_TGFALT ON TGFALT (B, A);"
      "CREATE TABLE TGFAUT (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), ATIVO CHAR(1) DEFAULT 'S');"
      "CREATE TABLE TGFFIN (NUFIN INTEGER PRIMARY KEY, C1 INTEGER, C2 INTEGER, C3 INTEGER);"
      "CREATE TABLE TGFX72 (ID INTEGER PRIMARY KEY, C1 INTEGER, C2 INTEGER, C3 INTEGER);";
  // The indexes rotate over three columns: k = 1 goes to C2, k = 2 to C3 and k = 3 to C1. TGFFIN
  // ends up with exactly one index more than TGFX72, so changing either bound changes that
  // difference.
  for (int k = 1; k <= 73; ++k)
    s += "CREATE INDEX TGFFIN_I" + std::to_string(k) + " ON TGFFIN (C" + std::to_string(1 + k % 3) + ");";
  for (int k = 1; k <= 72; ++k)
    s += "CREATE INDEX TGFX72_I" + std::to_string(k) + " ON TGFX72 (C" + std::to_string(1 + k % 3) + ");";
  // Closes the BEGIN at the start; statements added to the schema must come before it.
  return s + "COMMIT;";
}

// Only the driver and user name depend on the kind, and every kind other than Oracle is set up as
// MSSQL. The same file can therefore be opened as either server.
inline bde::Alias MakeAlias(const std::string& name, bde::ServerKind kind, const std::string& file) {
  bde::Alias a;
  a.name = name;
  a.driver = kind == bde::ServerKind::Oracle ? "ORACLE" : "MSSQL";
  a.file = file;
  a.params = {{"SERVER NAME", "srv"}, {"USER NAME", kind == bde::ServerKind::Oracle ? "SANKHYA" : "APP"}};
  return a;
}

// A temp folder with one fixture database file.
class FixtureDb {
 public:
  // The file name is appended directly, so the folder's path must already end in a separator.
  FixtureDb() : file_(folder_.path() + "fixture.db") {
    bde::Alias a = MakeAlias("SETUP", bde::ServerKind::SqlServer, file_);
    // The connection is a temporary, closed at the end of this statement, so setup holds nothing
    // open when a test makes its first connection.
    bde::Database::Open(a)->Execute(SchemaSql());
  }
  const std::string& File() const { return file_; }
  const std::string& Folder() const { return folder_.path(); }
  // Each call makes a separate connection to the same file, owned by the caller. Two of them let a
  // test change a row behind the other's back.
  std::unique_ptr<bde::Database> Open(bde::ServerKind kind) const {
    return bde::Database::Open(MakeAlias("ZADURORI", kind, file_));
  }

 private:
  // Must stay declared before file_: members are initialized in declaration order, and file_ is
  // built from this folder's path.
  testsupport::TempFolder folder_;
  std::string file_;
};

}  // namespace bdefix
