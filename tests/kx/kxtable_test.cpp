// The family's table dataset on both server kinds and on a local folder: filter lines, Query
// lists run as QBE or SQL, key searches (staying put, too many values, by a range, only what
// the filters show), index names for fields, the table's own pictures, and the watchers of its
// end.
#include <gtest/gtest.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Dialogs.h"
#include "Forms.h"
#include "kxExtras.h"
#include "kxTable.h"
#include "kxdbutil.h"
#include "boxRecorder.h"

using namespace vcl;
using kx::TkxTable;

namespace {

class KxTable : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  testsupport::TempFolder folder;
  std::vector<std::string> boxes;
  ResponderScope responder = RecordBoxes(boxes);

  void SetUp() override {
    auto raw = fx.Open(bde::ServerKind::SqlServer);
    raw->Execute(
        "CREATE TABLE CLI (ID INTEGER NOT NULL, NOME VARCHAR(20), CIDADE VARCHAR(20), QTD INTEGER,"
        " CONSTRAINT PK_CLI PRIMARY KEY (ID));"
        "CREATE INDEX CLI_NOME_CI ON CLI (NOME COLLATE NOCASE);"
        "CREATE INDEX CLI_NOME ON CLI (NOME);"
        "CREATE INDEX CLI_CIDADE_NOME ON CLI (CIDADE, NOME);"
        "INSERT INTO CLI VALUES (1, 'Ana', 'Rio', 3); INSERT INTO CLI VALUES (2, 'Bia', 'Rio', 8);"
        "INSERT INTO CLI VALUES (3, 'Caio', 'Belem', 12);");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXT_ORA", "ORACLE", p);
    Session()->AddAlias("KXT_MSS", "MSSQL", p);
    TStringList lp;
    lp.Add("PATH=" + folder.path());
    Session()->AddAlias("KXT_LOCAL", "STANDARD", lp);
    auto local = bde::Database::Open([&] {
      bde::Alias a;
      a.name = "KXT_LOCAL";
      a.driver = "STANDARD";
      a.file = folder.path();
      return a;
    }());
    local->Execute(
        "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Name VARCHAR(30), Phone VARCHAR(15));"
        "INSERT INTO customer VALUES (1, 'Ann', '555-1234');"
        "CREATE TABLE BDE_VCHK (TABLENAME VARCHAR(60), FLDNUM INTEGER, PICTURE VARCHAR(80));"
        "INSERT INTO BDE_VCHK VALUES ('customer', 3, '###-####');");
  }
  void TearDown() override {
    Session()->DeleteAlias("KXT_ORA");
    Session()->DeleteAlias("KXT_MSS");
    Session()->DeleteAlias("KXT_LOCAL");
  }
  static std::unique_ptr<TkxTable> Table(const std::string& alias, const std::string& name) {
    auto t = std::make_unique<TkxTable>(nullptr);
    t->SetDatabaseName(alias);
    t->SetTableName(name);
    return t;
  }
  static TStringList Lines(std::initializer_list<const char*> lines) {
    TStringList l;
    for (const char* s : lines) l.Add(s);
    return l;
  }
  static int Count(TDataSet& d) {
    int n = 0;
    for (d.First(); !d.Eof(); d.Next()) ++n;
    return n;
  }
};

TEST_F(KxTable, FilterLinesJoinAndFilterTheTable) {
  EXPECT_EQ(kx::kxTableJoinFilterLines(Lines({"A = 1", "B = 2", "C = 3"})), "A = 1 AND (B = 2) AND (C = 3)");
  EXPECT_EQ(kx::kxTableJoinFilterLines(Lines({"", "Qty > 5\t ", "  "})), "Qty > 5");
  for (const char* alias : {"KXT_ORA", "KXT_MSS"}) {
    auto t = Table(alias, "CLI");
    EXPECT_TRUE(t->IsSequenced());
    t->SetkxFilter(Lines({"QTD > 5", "", "CIDADE = \"Rio\"  "}));
    EXPECT_FALSE(t->IsSequenced());
    t->Open();
    EXPECT_EQ(Count(*t), 1) << alias;
    EXPECT_EQ(t->FieldByName("NOME")->AsString(), "Bia");
    t->SetkxFilter(Lines({"NADA > 1"}));  // refused: the previous filter stays
    EXPECT_EQ(Count(*t), 1);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes.back(), "Fail to set filter");
    t->SetkxFilter(Lines({}));
    EXPECT_EQ(Count(*t), 3);
    EXPECT_TRUE(t->IsSequenced());
    t->Close();
    // A filter that does not take while the cursor is prepared is told, not dropped silently.
    boxes.clear();
    t->SetkxFilter(Lines({"QTD >"}));
    t->Open();
    EXPECT_EQ(boxes.back(), "Fail to set filter");
    t->SetOnFilter([](TkxTable* self, bool& accept) { accept = self->FieldByName("ID")->AsInteger() != 2; });
    EXPECT_EQ(Count(*t), 2);
    EXPECT_FALSE(t->IsSequenced());
    t->SetOnFilter(nullptr);
    EXPECT_EQ(Count(*t), 3);
    boxes.clear();
  }
}

// The filters go with the cursor when the table closes, and the next cursor numbers its own
// from 1 again: every opening installs the lines and the event anew, and a filter changed on
// the reopened table replaces the one in force.
TEST_F(KxTable, FiltersAreInstalledAgainOnEveryOpening) {
  auto keepAll = [](TkxTable*, bool& accept) { accept = true; };
  auto notCaio = [](TkxTable* t, bool& accept) { accept = t->FieldByName("NOME")->AsString() != "Caio"; };
  struct Case {
    const char* what;
    const char* lineBefore;       // set before the first opening
    kx::TkxTableFilterEvent event;  // set before the first opening
    const char* lineWhileClosed;  // set after the first closing
    int count;                    // records each later opening shows
    int countAbove10;             // after the lines become QTD > 10 on the open table
    int countNoLines;             // after the lines are emptied
  } cases[] = {
      {"lines", "QTD > 5", nullptr, nullptr, 2, 1, 3},
      {"event, then lines while closed", nullptr, keepAll, "QTD > 5", 2, 1, 3},
      {"lines and event", "QTD > 5", notCaio, nullptr, 1, 0, 2},
      {"lines and event, other lines while closed", "QTD > 10", notCaio, "QTD > 5", 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = Table("KXT_MSS", "CLI");
    if (c.lineBefore) t->SetkxFilter(Lines({c.lineBefore}));
    if (c.event) t->SetOnFilter(c.event);
    t->Open();
    t->Close();
    if (c.lineWhileClosed) t->SetkxFilter(Lines({c.lineWhileClosed}));
    for (int opening = 2; opening <= 3; ++opening) {
      ASSERT_NO_THROW(t->Open()) << "opening " << opening;
      EXPECT_EQ(Count(*t), c.count) << "opening " << opening;
      t->Close();
    }
    t->Open();
    t->SetkxFilter(Lines({"QTD > 10"}));
    EXPECT_EQ(Count(*t), c.countAbove10);
    t->SetkxFilter(Lines({}));
    EXPECT_EQ(Count(*t), c.countNoLines);
    EXPECT_TRUE(boxes.empty());
    boxes.clear();
  }
}

// A filter line nested 3,000 parentheses deep is told as any text that does not parse, on a
// host thread's 1 MB stack, and the filter before it stays.
TEST_F(KxTable, ADeeplyNestedFilterLineIsRefused) {
  auto t = Table("KXT_MSS", "CLI");
  t->SetkxFilter(Lines({"QTD > 5"}));
  t->Open();
  ASSERT_EQ(Count(*t), 2);
  std::string deep = std::string(3000, '(') + "QTD > 10" + std::string(3000, ')');
  int count = 0;
  ASSERT_TRUE(testsupport::RunOnThread(
      [&] {
        t->SetkxFilter(Lines({deep.c_str()}));
        count = Count(*t);
      },
      1 << 20));
  EXPECT_EQ(boxes, std::vector<std::string>{"Fail to set filter"});
  EXPECT_EQ(count, 2);
}

TEST_F(KxTable, QueryListsRunAsQbeOrSql) {
  auto t = Table("KXT_MSS", "CLI");
  t->SetQuery(Lines({"Query", "", "CLI | NOME | CIDADE |", "    | Check | Rio |", "", "EndQuery"}));
  EXPECT_EQ(t->TableName(), "");
  EXPECT_TRUE(kx::kxTableUsesQuery(t.get()));
  Screen()->ClearCursorLog();
  t->Open();
  EXPECT_EQ(t->QueryKind(), "QBE");
  EXPECT_EQ(Count(*t), 2);
  EXPECT_EQ(t->FieldCount(), 1);
  EXPECT_EQ(Screen()->Cursor(), crDefault);
  ASSERT_FALSE(Screen()->CursorLog().empty());
  EXPECT_EQ(Screen()->CursorLog().front(), crHourGlass);
  t->Close();
  t->SetQuery(Lines({"select NOME, QTD from CLI", "where QTD > 5", "order by NOME"}));
  t->Open();
  EXPECT_EQ(t->QueryKind(), "SQL");
  EXPECT_EQ(Count(*t), 2);
  t->Close();
  t->SetQuery(Lines({"QUERY", "CLI | NADA |"}));
  EXPECT_THROW(t->Open(), EDBEngineError);
  EXPECT_FALSE(t->Active());
  // A statement that gives no rows: the message in the program's own code page.
  t->SetQuery(Lines({"update CLI set QTD = QTD"}));
  try {
    t->Open();
    ADD_FAILURE() << "an update opened as a table";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string::npos, e.Message().find("A consulta n\xe3o retornou registros")) << e.Message();
  }
  EXPECT_FALSE(t->Active());
  t->SetTableName("CLI");  // a name empties the Query
  EXPECT_EQ(t->Query().Count(), 0);
  EXPECT_FALSE(kx::kxTableUsesQuery(t.get()));
  t->Open();
  EXPECT_EQ(Count(*t), 3);
}

TEST_F(KxTable, KeySearchesStayPutWarnAndUseRanges) {
  for (const char* alias : {"KXT_ORA", "KXT_MSS"}) {
    auto t = Table(alias, "CLI");
    t->SetName("Clientes");
    t->SetIndexName("CLI_NOME");
    t->Open();
    int scrolls = 0;
    t->AfterScroll = [&](TDataSet*) { ++scrolls; };
    EXPECT_FALSE(t->kxTableFindKey({Variant("bia")}));
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1) << "a case-sensitive index has no 'bia'";
    EXPECT_FALSE(t->kxTableFindKey({Variant("bia"), Variant("x")}));
    EXPECT_EQ(boxes.back(), "Table Clientes: FindKey has too many lookup values for index CLI_NOME");
    EXPECT_TRUE(t->kxTableFindKey({Variant("Bia")}));
    int moved = scrolls;
    EXPECT_TRUE(t->kxTableFindKey({Variant("Bia")}));  // already there: no move
    EXPECT_EQ(scrolls, moved);
    EXPECT_FALSE(t->RangeActive());

    // On an SQL server with SyncSQLByRange the search is a range.
    t->SetSyncSQLByRange(true);
    EXPECT_TRUE(t->kxTableFindKey({Variant("Caio")}));
    EXPECT_TRUE(t->RangeActive());
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
    EXPECT_FALSE(t->RangeEndSet());
    EXPECT_FALSE(t->kxTableFindKey({Variant("")}));
    EXPECT_FALSE(t->RangeActive());
    t->InLookupSearch = true;  // the lookups' range has both ends
    EXPECT_TRUE(t->kxTableFindKey({Variant("Ana")}));  // already there
    EXPECT_FALSE(t->RangeActive());
    EXPECT_TRUE(t->kxTableFindKey({Variant("Caio")}));
    EXPECT_TRUE(t->RangeEndSet());
    EXPECT_EQ(Count(*t), 1);
    t->InLookupSearch = false;
    t->CancelRange();
    // NarrowSearch drops the range before a plain search.
    t->SetSyncSQLByRange(false);
    t->SetRange({Variant("Bia")}, {Variant("Bia")});
    t->SetNarrowSearch(true);
    EXPECT_TRUE(t->kxTableFindKey({Variant("Ana")}));
    EXPECT_FALSE(t->RangeActive());
    t->Close();
    EXPECT_EQ(t->IndexFieldCount(), 0);
    EXPECT_FALSE(t->kxTableFindKey({Variant("Ana")}));
  }
  // A local database is not SQL-based: no range there.
  auto local = Table("KXT_LOCAL", "customer.db");
  local->SetSyncSQLByRange(true);
  local->Open();
  EXPECT_TRUE(local->kxTableFindKey({Variant(1)}));
  EXPECT_FALSE(local->RangeActive());
}

// A key that only records hidden by the filter lines or by OnFilter hold is not found, and
// the table stays where it was.
TEST_F(KxTable, KeySearchesFindOnlyWhatTheFiltersShow) {
  struct Case {
    const char* line;  // nullptr: OnFilter hides ID 2
    const char* key;
    bool found;
    int id;  // where the table is afterwards
  } cases[] = {
      {"ID <> 2", "Bia", false, 1}, {"ID <> 3", "Caio", false, 1}, {nullptr, "Bia", false, 1},
      {"ID <> 2", "Caio", true, 3}, {nullptr, "Caio", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line ? c.line : "OnFilter") + " " + c.key);
    auto t = Table("KXT_MSS", "CLI");
    t->SetIndexName("CLI_NOME");
    if (c.line) t->SetkxFilter(Lines({c.line}));
    else t->SetOnFilter([](TkxTable* self, bool& accept) { accept = self->FieldByName("ID")->AsInteger() != 2; });
    t->Open();
    ASSERT_EQ(t->FieldByName("ID")->AsInteger(), 1);
    try {
      EXPECT_EQ(t->kxTableFindKey({Variant(c.key)}), c.found);
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << e.Message();
    }
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), c.id);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(KxTable, IndexNamesForFields) {
  auto t = Table("KXT_MSS", "CLI");
  struct Case {
    const char* fields;
    const char* index;
  } cases[] = {{"NOME", "CLI_NOME_CI"}, {"nome", "CLI_NOME_CI"}, {"CIDADE", "CLI_CIDADE_NOME"},
               {"CIDADE;NOME", "CLI_CIDADE_NOME"}, {"ID", "PK_CLI"}, {"QTD", "?"}, {"CID", "?"}};
  for (const Case& c : cases) {
    std::string name;
    t->kxTableIndexNameForFields(c.fields, name);
    EXPECT_EQ(name, c.index) << c.fields;
  }
}

TEST_F(KxTable, TablePicturesWinOverTheListAndRewriteIt) {
  auto t = Table("KXT_LOCAL", "customer.db");
  EXPECT_TRUE(t->IsParadoxTable());
  t->PictureMasks().Add("phone\t#####\tF\tT");
  t->PictureMasks().Add("Name\t&&&\tT\tF");
  std::string pic;
  kx::kxTablePictureOf(t.get(), "Phone", pic);
  EXPECT_EQ(pic, "") << "closed: the fields are not known yet";
  t->Open();
  kx::kxTablePictureOf(t.get(), "Phone", pic);
  EXPECT_EQ(pic, "###-####");
  kx::kxTablePictureOf(t.get(), "Name", pic);
  EXPECT_EQ(pic, "");
  bool grid = false, autoFill = false;
  std::string mask;
  kx::kxGetFieldPictureMask(t.get(), "Phone", true, grid, autoFill, mask);
  EXPECT_EQ(mask, "###-####");
  EXPECT_EQ(t->PictureMasks()[0], "Phone\t###-####\tF\tT");
  kx::kxGetFieldPictureMask(t.get(), "Name", true, grid, autoFill, mask);
  EXPECT_EQ(mask, "&&&");
  TkxTable notParadox(nullptr);
  notParadox.SetDatabaseName("KXT_MSS");
  notParadox.SetTableName("CLI");
  notParadox.Open();
  EXPECT_FALSE(notParadox.IsParadoxTable());
  kx::kxTablePictureOf(&notParadox, "NOME", pic);
  EXPECT_EQ(pic, "");
}

TEST_F(KxTable, WatchersAndDestroyNotifications) {
  bool gone = false, removed = false;
  std::vector<TObject*> told;
  {
    auto t = Table("KXT_MSS", "CLI");
    t->AddWatcher(&gone);
    t->AddWatcher(&removed);
    t->RemoveWatcher(&removed);
    t->AddDestroyNotification([&](TObject* s) { told.push_back(s); });
    int id = t->AddDestroyNotification([&](TObject*) { told.push_back(nullptr); });
    t->RemoveDestroyNotification(id);
    t->Open();
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(removed);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0], nullptr);
}

}  // namespace
