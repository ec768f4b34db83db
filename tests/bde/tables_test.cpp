// Table cursors in index order, index definitions, key searches (past the records the
// filters hide) and ranges, local databases with typed table names and validity checks, QBE
// and SQL statements, and protected tables.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "bdeFixtures.h"
#include "blockBuilder.h"

using bde::GetMode;
using bde::GetResult;
using bde::ServerKind;
using bde::Value;

namespace {

class Tables : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> db = fx.Open(ServerKind::SqlServer);

  void SetUp() override {
    // The rows go in out of key order, so that an ordered result cannot come from the order of
    // insertion. SALDO holds both a NULL and a 0, which the statements on blanks have to tell
    // apart.
    db->Execute(
        "CREATE TABLE CLI (ID INTEGER NOT NULL, NOME VARCHAR(20) COLLATE NOCASE, CIDADE VARCHAR(20), SALDO FLOAT,"
        " CONSTRAINT PK_CLI PRIMARY KEY (ID));"
        "CREATE INDEX CLI_NOME ON CLI (NOME COLLATE NOCASE);"
        "CREATE INDEX CLI_CIDADE ON CLI (CIDADE, NOME);"
        "INSERT INTO CLI VALUES (3, 'beta', 'Rio', 10);"
        "INSERT INTO CLI VALUES (1, 'Alfa', 'Sao Paulo', NULL);"
        "INSERT INTO CLI VALUES (2, 'Gama', 'Rio', 5.5);"
        "INSERT INTO CLI VALUES (4, 'delta', 'Belem', 0);");
  }
  // Reads the cursor from start to end and returns one column as text, so the order and the choice
  // of records are checked together.
  static std::vector<std::string> Column(bde::Cursor& c, int col) {
    std::vector<std::string> out;
    bde::Record r;
    c.First();
    while (c.GetRecord(GetMode::Next, r) == GetResult::Ok) out.push_back(r[col].AsString());
    return out;
  }
};

TEST_F(Tables, IndexDefinitionsFromKeysAndIndexes) {
  // The table was created as CLI; its definitions are found whatever the case of the name.
  std::vector<bde::IndexDesc> idx = db->Indexes("cli");
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(idx[0].name, "PK_CLI");
  EXPECT_TRUE(idx[0].primary);
  EXPECT_EQ(idx[0].fields, std::vector<std::string>{"ID"});
  // Only the primary index is expected at a fixed place, the first; the others are looked up by
  // name.
  std::map<std::string, bde::IndexDesc> byName;
  for (const auto& d : idx) byName[d.name] = d;
  EXPECT_TRUE(byName["CLI_NOME"].caseInsensitive);
  // Not marked as case-insensitive although its second column, NOME, is declared NOCASE in the
  // table: the leading column CIDADE is not.
  EXPECT_FALSE(byName["CLI_CIDADE"].caseInsensitive);
  EXPECT_EQ(byName["CLI_CIDADE"].fields, (std::vector<std::string>{"CIDADE", "NOME"}));
  // An INTEGER PRIMARY KEY has no index of its own but is the table's primary index.
  std::vector<bde::IndexDesc> aut = db->Indexes("TGFAUT");
  ASSERT_FALSE(aut.empty());
  EXPECT_TRUE(aut[0].primary);
  // There is no index name to read for such a key, so one is made from "PK_" and the table's name.
  EXPECT_EQ(aut[0].name, "PK_TGFAUT");
  try {
    db->Indexes("NOPE");
    ADD_FAILURE();
  } catch (const bde::EngineError& e) {
    EXPECT_EQ(e.Code(), bde::ErrNoSuchTable);
  }
}

TEST_F(Tables, CursorsInIndexOrderWithKeySearchesAndRanges) {
  std::unique_ptr<bde::Cursor> byKey = db->OpenTable("CLI", {});
  EXPECT_EQ(Column(*byKey, 0), (std::vector<std::string>{"1", "2", "3", "4"}));
  std::unique_ptr<bde::Cursor> byName = db->OpenTable("CLI", {{"NOME"}, true});
  EXPECT_EQ(Column(*byName, 1), (std::vector<std::string>{"Alfa", "beta", "delta", "Gama"}));
  // Asked for without case folding, the order goes by character code: capitals come before small
  // letters, so "Gama" precedes "beta".
  std::unique_ptr<bde::Cursor> exact = db->OpenTable("CLI", {{"NOME"}, false});
  EXPECT_EQ(Column(*exact, 1), (std::vector<std::string>{"Alfa", "Gama", "beta", "delta"}));

  // The cases share one cursor and depend on their order. An exact search that fails leaves the
  // position alone, so "gam" still finds the cursor on Gama from the case before. A nearest search
  // takes the first key not below the one given: "c" gives delta, while "zz" has none and ends
  // behind the last record.
  struct Case {
    const char* key;
    bool nearest;
    bool found;
    const char* name;  // the record then current ("" when on the crack after the last)
  } cases[] = {{"GAMA", false, true, "Gama"}, {"gam", false, false, "Gama"}, {"gam", true, true, "Gama"},
               {"c", true, true, "delta"},   {"zz", true, false, ""},      {"ALFA", false, true, "Alfa"}};
  for (const Case& c : cases) {
    bool found = byName->FindKey({Value::Text(c.key)}, 1, c.nearest);
    EXPECT_EQ(found, c.found) << c.key;
    int pos = byName->Position();
    // Current is read only when the position is on a record; the places before the first and after
    // the last count as an empty name.
    std::string at = pos >= 0 && pos < byName->RecordCount() ? byName->Current()[1].AsString() : std::string();
    EXPECT_EQ(at, c.name) << c.key;
  }
  // A numeric key given as a number or as the text of one.
  std::unique_ptr<bde::Cursor> saldo = db->OpenTable("CLI", {{"SALDO"}, false});
  EXPECT_TRUE(saldo->FindKey({Value::Real(5.5)}, 1, false));
  EXPECT_EQ(saldo->Current()[0].AsInt(), 2);
  EXPECT_TRUE(saldo->FindKey({Value::Text("10")}, 1, false));
  EXPECT_EQ(saldo->Current()[0].AsInt(), 3);

  // Ranges over the first key column of a composite index.
  std::unique_ptr<bde::Cursor> city = db->OpenTable("CLI", {{"CIDADE", "NOME"}, false});
  // Each end of the range has a key, the number of key fields used and whether the end itself
  // belongs to it. Using one field of the two keeps both Rio rows, which then follow NOME,
  // capitals first.
  city->KeepRange({Value::Text("Rio")}, 1, true, {Value::Text("Rio")}, 1, true);
  EXPECT_EQ(Column(*city, 1), (std::vector<std::string>{"Gama", "beta"}));
  std::unique_ptr<bde::Cursor> open = db->OpenTable("CLI", {{"CIDADE"}, false});
  // An empty key with a count of 0 leaves the upper end open. "C" sorts after "Belem", so only
  // that row falls out.
  open->KeepRange({Value::Text("C")}, 1, true, {}, 0, true);
  EXPECT_EQ(Column(*open, 2), (std::vector<std::string>{"Rio", "Rio", "Sao Paulo"}));
}

// The IDs a record function refuses.
int RefusesIds(uintptr_t data, const bde::Record* rec, int32_t) {
  // The client data is the address of the caller's list, read anew at each call, so the list must
  // stay alive while the filter is in use.
  const std::vector<int64_t>& hidden = *reinterpret_cast<const std::vector<int64_t>*>(data);
  return std::find(hidden.begin(), hidden.end(), (*rec)[0].AsInt()) == hidden.end();
}

TEST_F(Tables, KeySearchesPassOverTheRecordsTheFiltersHide) {
  // Order CIDADE;NOME: 4 Belem delta, 2 Rio Gama, 3 Rio beta, 1 Sao Paulo Alfa.
  struct Case {
    // Traces in index order 4, 2, 3, 1: with 2 hidden an exact "Rio" goes on to 3. With 2 and 3
    // hidden it fails and the cursor stays on 4, where MoveTo(0) put it, while a nearest search
    // goes on to 1. With 1 hidden a nearest "S" has nothing left and ends behind the last record,
    // written as 0.
    std::vector<int64_t> hidden;
    const char* key;
    bool nearest;
    bool found;
    int id;  // the record at the position afterwards (0: the crack after the last)
  } cases[] = {
      {{}, "Rio", false, true, 2},           {{2}, "Rio", false, true, 3},
      {{2, 3}, "Rio", false, false, 4},       {{2, 3}, "Rio", true, true, 1},
      {{1}, "Sao Paulo", false, false, 4},    {{1}, "S", true, false, 0},
      {{4}, "Belem", false, false, 4},        {{4}, "A", true, true, 2},
  };
  // The outcome must not depend on whether the records are hidden by an expression block or by a
  // function.
  for (bool byBlock : {false, true}) {
    for (const Case& c : cases) {
      std::unique_ptr<bde::Cursor> city = db->OpenTable("CLI", {{"CIDADE", "NOME"}, false});
      // A copy, because the block branch may add an entry and the function filter needs the
      // address of a list that lasts through the searches.
      std::vector<int64_t> hidden = c.hidden;
      bde::FilterHandle h = 0;
      if (byBlock) {
        // ID <> a AND ID <> b ...; none hidden: ID <> 0.
        if (hidden.empty()) hidden.push_back(0);
        blocks::Builder b;
        // -1 means no condition yet. Hiding 2 and 3 first makes ID <> 2 the root and then joins ID
        // <> 3 to it with AND.
        int root = -1;
        for (int64_t id : hidden) {
          int ne = b.Bin(bde::filterblock::kNe, b.Field("ID"), b.Int(static_cast<int32_t>(id)));
          root = root < 0 ? ne : b.Bin(bde::filterblock::kAnd, root, ne);
        }
        std::string block = b.Build(root);
        h = city->AddFilter(0, 1, false, block.data(), nullptr);
      } else {
        h = city->AddFilter(reinterpret_cast<uintptr_t>(&hidden), 1, false, nullptr, RefusesIds);
      }
      city->ActivateFilter(h);
      // Gives each search the same starting point, record 4, so a failed exact search can be
      // recognised by that ID.
      city->MoveTo(0);
      std::string what = std::string(byBlock ? "block " : "function ") + c.key + (c.nearest ? " nearest" : "");
      EXPECT_EQ(city->FindKey({Value::Text(c.key)}, 1, c.nearest), c.found) << what;
      int pos = city->Position();
      int64_t at = pos >= 0 && pos < city->RecordCount() ? city->Current()[0].AsInt() : 0;
      EXPECT_EQ(at, c.id) << what;
      // An inactive filter hides nothing.
      city->DeactivateFilter(h);
      // With the filter switched off the search has to find ID 2 again, also in the cases where it
      // was hidden. Only the position needs resetting.
      city->MoveTo(0);
      EXPECT_TRUE(city->FindKey({Value::Text("Rio")}, 1, false)) << what;
      EXPECT_EQ(city->Current()[0].AsInt(), 2) << what;
    }
  }
}

TEST_F(Tables, LocalDatabasesAreFoldersOfTypedTables) {
  testsupport::TempFolder folder;
  bde::Alias local;
  local.name = "LOCALDIR";
  local.driver = "STANDARD";
  // For this driver the alias names a folder, not a file.
  local.file = folder.path();
  bde::AddAlias(local);
  std::unique_ptr<bde::Database> ldb = bde::Database::Open(local);
  EXPECT_FALSE(ldb->IsSQLBased());
  EXPECT_TRUE(db->IsSQLBased());
  // The validity check is stored under the plain name 'customer', while the list is asked for as
  // "customer.db"; both have to lead to the same table.
  ldb->Execute("CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Name VARCHAR(30), Phone VARCHAR(15));"
               "INSERT INTO customer VALUES (2, 'Bob', '555-1234');"
               "INSERT INTO customer VALUES (1, 'Ann', '555-12');"
               "CREATE TABLE BDE_VCHK (TABLENAME VARCHAR(60), FLDNUM INTEGER, PICTURE VARCHAR(80));"
               "INSERT INTO BDE_VCHK VALUES ('customer', 3, '###-####');");
  EXPECT_EQ(ldb->StoredTableName("customer.db"), "customer");
  EXPECT_EQ(ldb->StoredTableName("CUSTOMER.DBF"), "CUSTOMER");
  // On a server database the ending is part of the name and stays.
  EXPECT_EQ(db->StoredTableName("customer.db"), "customer.db");
  std::unique_ptr<bde::Cursor> c = ldb->OpenTable("customer.db", {});
  // Bob was inserted first, so Ann in front shows that a table opened without an index follows its
  // primary key.
  EXPECT_EQ(Column(*c, 1), (std::vector<std::string>{"Ann", "Bob"}));
  std::vector<bde::VchkRecord> checks = ldb->OpenVchkList("customer.db");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].fieldNumber, 3);
  EXPECT_EQ(checks[0].picture, "###-####");
  // A table without checks gives an empty list and no error.
  EXPECT_TRUE(db->OpenVchkList("CLI").empty());
  // The tables live in the folder's database file; the configuration's path is the folder.
  EXPECT_NE(GetFileAttributesA(bde::FolderDatabaseFile(folder.path()).c_str()), INVALID_FILE_ATTRIBUTES);
  std::string path;
  for (const bde::CfgRecord& r : bde::OpenCfgInfoList("\\Databases\\LOCALDIR\\db info"))
    if (r.name == "PATH") path = r.value;
  // The reported path has no closing backslash, whereas the folder's own path ends in one.
  EXPECT_EQ(path + "\\", folder.path());
  ldb.reset();
  bde::DeleteAlias("LOCALDIR");
}

TEST_F(Tables, QbeSubsetTranslatesToSqlWithParameters) {
  // Checked fields form both the SELECT list and the ORDER BY. Conditions in one cell are joined
  // with AND and separate rows with OR. Each constant becomes a parameter :Q1, :Q2 and so on, in
  // order, which is what params counts. Field names take the table's spelling, so nome becomes
  // NOME, while the table name stays as typed.
  struct Case {
    const char* qbe;
    const char* sql;
    size_t params;
  } cases[] = {
      {"Query\r\n\r\nCLI | ID | NOME |\r\n    | Check | Check |\r\n\r\nEndQuery",
       "SELECT DISTINCT \"ID\", \"NOME\" FROM \"CLI\" ORDER BY \"ID\", \"NOME\"", 0},
      {"Query\r\nANSWER: :PRIV:ANSWER.DB\r\ncli | nome | saldo |\r\n | Check | >= 5, < 100 |",
       "SELECT DISTINCT \"NOME\" FROM \"cli\" WHERE (COALESCE(\"SALDO\", 0) >= :Q1 AND COALESCE(\"SALDO\", 0) < :Q2) ORDER BY "
       "\"NOME\"",
       2},
      {"CLI | NOME | CIDADE |\r\n | Check | Rio |\r\n | Check | \"Belem\" |",
       "SELECT DISTINCT \"NOME\" FROM \"CLI\" WHERE (\"CIDADE\" = :Q1) OR (\"CIDADE\" = :Q2) ORDER BY \"NOME\"", 2},
      {"CLI | ID | SALDO |\r\n | Check | blank |",
       "SELECT DISTINCT \"ID\" FROM \"CLI\" WHERE (\"SALDO\" IS NULL) ORDER BY \"ID\"", 0},
      {"CLI | ID | CIDADE |\r\nDelete | | Belem |", "DELETE FROM \"CLI\" WHERE (\"CIDADE\" = :Q1)", 1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<bde::QueryStatement> st = db->QAlloc(1);
    // With this property a number comparison wraps its field in COALESCE(field, 0). The text
    // equalities and the blank test in the cases stay as they are.
    st->SetProperty(bde::stmtBLANKS, 1);
    st->Prepare(c.qbe);
    EXPECT_EQ(st->SqlText(), c.sql) << c.qbe;
    EXPECT_EQ(st->SqlParams().size(), c.params) << c.qbe;
  }
  struct Bad {
    const char* qbe;
    const char* text;
  } bad[] = {
      {"Query\r\nCLI | ID |\r\n | Check |\r\nTGFCAB | NUNOTA |", "Syntax error in QBE line 4: the subset reads one table per query"},
      {"CLI | NADA |", "Syntax error in QBE line 1: no field NADA in CLI"},
      {"NOPE | A |", "Syntax error in QBE line 1: no table NOPE"},
      {"Query\r\nSELECT * FROM CLI", "Syntax error in QBE line 2: \"SELECT * FROM CLI\" is not a table or row line"},
      {"CLI | ID |\r\n | Check calc ID * 2 |", "Syntax error in QBE line 2: \"calc ID * 2\" is not a constant"},
      {"CLI | ID | NOME |\r\n | | |", "Syntax error in QBE line 1: no field is checked"},
      {" | Check |", "Syntax error in QBE line 1: a row line before its table line"},
  };
  for (const Bad& b : bad) {
    std::unique_ptr<bde::QueryStatement> st = db->QAlloc(1);
    try {
      // Errors in the text come out at Prepare; nothing is executed for them.
      st->Prepare(b.qbe);
      ADD_FAILURE() << b.qbe;
    } catch (const bde::EngineError& e) {
      EXPECT_EQ(e.Code(), bde::ErrQbeSyntax);
      EXPECT_STREQ(e.what(), b.text);
    }
  }
}

TEST_F(Tables, StatementsRunIntoCursorsOrActions) {
  // Blanks as zero: a blank balance passes "< 1" only with the property on.
  for (int blanks : {0, 1}) {
    std::unique_ptr<bde::QueryStatement> st = db->QAlloc(1);
    st->SetProperty(bde::stmtAUXTBLS, 0);
    st->SetProperty(bde::stmtBLANKS, blanks);
    st->Prepare("CLI | NOME | SALDO |\r\n | Check | < 1 |");
    std::unique_ptr<bde::Cursor> c = st->Exec();
    ASSERT_TRUE(c);
    // delta has a balance of 0 and passes either way. Alfa's is NULL: as such it fails "< 1", and
    // it passes once blanks count as 0.
    EXPECT_EQ(Column(*c, 0), blanks ? (std::vector<std::string>{"Alfa", "delta"}) : (std::vector<std::string>{"delta"}));
    // The pair holds the stmtAUXTBLS and stmtBLANKS values that the last executed statement ran
    // with.
    EXPECT_EQ(bde::QueryStatement::LastRunProps(), std::make_pair(0, blanks));
  }
  std::unique_ptr<bde::QueryStatement> sql = db->QAlloc(2);
  // Only prepared, never run, since no value is given for :Q1; a parameter alone must not make
  // Prepare fail.
  sql->Prepare("SELECT NOME FROM CLI WHERE ID > :Q1");
  EXPECT_THROW(db->QAlloc(2)->Prepare("SELEC NOME"), bde::EngineError);
  std::unique_ptr<bde::QueryStatement> del = db->QAlloc(1);
  del->Prepare("CLI | CIDADE |\r\nDelete | Rio |");
  // A statement that gives no rows returns an empty pointer from Exec, not a cursor without
  // records. Beta and Gama live in Rio, so two of the four rows remain.
  EXPECT_FALSE(del->Exec());
  EXPECT_EQ(db->QueryText("SELECT COUNT(*) FROM CLI"), "2");
  std::unique_ptr<bde::QueryStatement> upd = db->QAlloc(2);
  upd->Prepare("UPDATE CLI SET SALDO = 1");
  EXPECT_FALSE(upd->Exec());
  // The language codes used here are 1 for QBE and 2 for SQL; another number is refused.
  EXPECT_THROW(db->QAlloc(3), bde::EngineError);
}

TEST_F(Tables, ProtectedTablesAskForTheirPassword) {
  // The protected table is listed as 'cli' and opened as CLI, so the lookup has to ignore case.
  db->Execute("CREATE TABLE BDE_PASSWORDS (TABLENAME VARCHAR(60), PASSWORD VARCHAR(30));"
              "INSERT INTO BDE_PASSWORDS VALUES ('cli', 'segredo');");
  // Passwords are kept outside the database object, so those left by another test would spoil the
  // first check.
  bde::RemoveAllPasswords();
  // Turns a call into its engine error code, with 0 for a call that raises none. Any other kind of
  // exception passes through and fails the test.
  auto code = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const bde::EngineError& e) {
      return e.Code();
    }
    return 0;
  };
  auto qbe = [&] {
    std::unique_ptr<bde::QueryStatement> st = db->QAlloc(1);
    st->Prepare("CLI | NOME |\r\n | Check |");
    st->Exec();
  };
  EXPECT_EQ(code(qbe), bde::ErrInvalidPassword);
  EXPECT_EQ(code([&] { db->OpenTable("CLI", {}); }), bde::ErrInvalidPassword);
  // A table that is not in the password list opens without one.
  EXPECT_EQ(code([&] { db->OpenTable("TSIPAR", {}); }), 0);
  bde::AddPassword("errada");
  EXPECT_EQ(code(qbe), bde::ErrInvalidPassword);
  // The wrong password is still present; it is enough that one of those given fits.
  bde::AddPassword("segredo");
  EXPECT_EQ(code(qbe), 0);
  EXPECT_EQ(code([&] { db->OpenTable("CLI", {}); }), 0);
  bde::RemoveAllPasswords();
}

}  // namespace
