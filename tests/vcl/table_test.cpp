// The table dataset over the engine's table cursors: index definitions and the active index,
// key searches (only records the filters show), ranges, master-detail by range, local
// databases, the session's password prompt, packed decimals, and records read into a buffer
// without moving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Dialogs.h"

using namespace vcl;

namespace {

// Runs the table dataset against a database file that holds clients (CLI) and their orders (PED).
// Before each test SetUp creates and fills both tables over a raw connection, registers an alias
// for the file and makes a database object on that alias; the tables from Table() then reach it by
// its database name. TearDown goes the other way, dropping the database object before its alias.
// Most checks of order, ranges and details go through Names(), which walks a dataset and joins one
// field's values with commas. The tests then follow the dataset down to the engine's cursor, its
// record buffer and memo streams.
class Tables : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;

  void SetUp() override {
    auto raw = fx.Open(bde::ServerKind::SqlServer);
    // Rows go in as 3, 1, 2, 4, an order that no index gives, so a test can tell an index order
    // from the order of insertion. Names mix upper and lower case, and SALDO holds both a NULL and
    // a 0, to show that case and blank values are treated properly.
    raw->Execute(
        "CREATE TABLE CLI (ID INTEGER NOT NULL, NOME VARCHAR(20) COLLATE NOCASE, CIDADE VARCHAR(20), SALDO BCD(12,2),"
        " CONSTRAINT PK_CLI PRIMARY KEY (ID));"
        "CREATE INDEX CLI_NOME ON CLI (NOME COLLATE NOCASE);"
        "CREATE INDEX CLI_CIDADE ON CLI (CIDADE, NOME);"
        "INSERT INTO CLI VALUES (3, 'beta', 'Rio', 10.25);"
        "INSERT INTO CLI VALUES (1, 'Alfa', 'Sao Paulo', NULL);"
        "INSERT INTO CLI VALUES (2, 'Gama', 'Rio', 5.5);"
        "INSERT INTO CLI VALUES (4, 'delta', 'Belem', 0);"
        "CREATE TABLE PED (NUM INTEGER PRIMARY KEY, CLIENTE INTEGER, VALOR FLOAT);"
        "CREATE INDEX PED_CLIENTE ON PED (CLIENTE);"
        "INSERT INTO PED VALUES (10, 2, 1); INSERT INTO PED VALUES (11, 3, 2); INSERT INTO PED VALUES (12, 2, 3);");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    // The session keeps the alias beyond this fixture object, so TearDown must delete it or the
    // next SetUp would meet it again.
    Session()->AddAlias("TBL_MSS", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("TBLDB");
    db->SetAliasName("TBL_MSS");
  }
  void TearDown() override {
    db.reset();
    Session()->DeleteAlias("TBL_MSS");
  }
  std::unique_ptr<TTable> Table(const std::string& name) {
    auto t = std::make_unique<TTable>(nullptr);
    t->SetDatabaseName("TBLDB");
    t->SetTableName(name);
    return t;
  }
  // Moves the dataset and leaves it at its end, so a caller that needs a current record must
  // position it again. A dataset without records gives an empty string.
  static std::string Names(TDataSet& d, const std::string& field) {
    std::string out;
    for (d.First(); !d.Eof(); d.Next()) out += (out.empty() ? "" : ",") + d.FieldByName(field)->AsString();
    return out;
  }
};

TEST_F(Tables, ActiveIndexOrdersTheRecords) {
  auto t = Table("CLI");
  // The definitions are read while the table is still closed. There are three: the primary key's
  // constraint and the two created indexes.
  t->UpdateIndexDefs();
  ASSERT_EQ(t->IndexDefs().Count(), 3);
  EXPECT_EQ(t->IndexDefs().Items(0)->Name(), "PK_CLI");
  EXPECT_EQ(t->IndexDefs().Items(0)->Options(), static_cast<TIndexOptions>(ixPrimary | ixUnique));
  EXPECT_EQ(t->IndexDefs().Find("cli_cidade")->Fields(), "CIDADE;NOME");
  EXPECT_EQ(t->IndexFieldCount(), 0);  // closed
  t->Open();
  // With no index chosen the primary key gives the order.
  EXPECT_EQ(Names(*t, "ID"), "1,2,3,4");
  ASSERT_EQ(t->IndexFieldCount(), 1);
  EXPECT_EQ(t->IndexFields(0)->FieldName(), "ID");
  t->SetIndexName("CLI_NOME");
  EXPECT_TRUE(t->IndexCaseInsensitive());
  // Comparing by byte value would put "Gama" before "beta"; this index ignores case.
  EXPECT_EQ(Names(*t, "NOME"), "Alfa,beta,delta,Gama");
  // Choosing an order by field names replaces the choice by index name, so the name reads as empty
  // afterwards.
  t->SetIndexFieldNames("CIDADE;NOME");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(t->IndexFieldCount(), 2);
  EXPECT_FALSE(t->IndexCaseInsensitive());
  // Belem comes first, then the two of Rio, then Sao Paulo. Within Rio "Gama" precedes "beta"
  // because this order tells case apart and capitals sort first.
  EXPECT_EQ(Names(*t, "NOME"), "delta,Gama,beta,Alfa");
  try {
    t->SetIndexName("NOPE");
    ADD_FAILURE() << "an index that is not there was taken";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string::npos, e.Message().find("\xcdndice 'NOPE' n\xe3o encontrado")) << e.Message();
  }
  EXPECT_EQ(t->IndexFieldNames(), "CIDADE;NOME");  // the order in force stays
  // Reading the records again shows that the refused name did not linger and take effect later.
  t->Refresh();
  EXPECT_EQ(Names(*t, "NOME"), "delta,Gama,beta,Alfa");
}

TEST_F(Tables, FindKeyFindNearestAndRanges) {
  auto t = Table("CLI");
  t->SetIndexName("CLI_NOME");
  t->Open();
  EXPECT_TRUE(t->FindKey({Variant("GAMA")}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
  // FindKey needs the whole value: "gam" is only the beginning of "Gama".
  EXPECT_FALSE(t->FindKey({Variant("gam")}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);  // stays put
  // The nearest record is the first at or after the key. In the order Alfa, beta, delta, Gama that
  // is "delta" for "c".
  t->FindNearest({Variant("c")});
  EXPECT_EQ(t->FieldByName("NOME")->AsString(), "delta");
  t->FindNearest({Variant("zz")});
  EXPECT_EQ(t->FieldByName("NOME")->AsString(), "Gama");  // the last one

  t->SetIndexFieldNames("CIDADE;NOME");
  // Only the first index field is given, so the range takes in every NOME under Rio.
  t->SetRange({Variant("Rio")}, {Variant("Rio")});
  EXPECT_TRUE(t->RangeActive());
  EXPECT_EQ(Names(*t, "NOME"), "Gama,beta");
  EXPECT_EQ(t->RecordCount(), 2);
  t->SetRangeStart({Variant("Rio")});
  // An empty list of values removes the upper bound, so the range now runs from Rio to the end of
  // the index and takes in Sao Paulo too.
  t->SetRangeEnd({});
  t->ApplyRange();
  EXPECT_FALSE(t->RangeEndSet());
  EXPECT_EQ(Names(*t, "NOME"), "Gama,beta,Alfa");
  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 4);

  // Numbers by value, keys given as texts or numbers.
  auto p = Table("PED");
  p->SetIndexFieldNames("CLIENTE");
  p->Open();
  EXPECT_TRUE(p->FindKey({Variant("3")}));
  EXPECT_EQ(p->FieldByName("NUM")->AsInteger(), 11);
  // Client 2 has orders 10 and 12; the search lands on the first of them.
  EXPECT_TRUE(p->FindKey({Variant(2)}));
  EXPECT_EQ(p->FieldByName("NUM")->AsInteger(), 10);
}

// The IDs a record function of the engine's cursor refuses.
int RefusedByTheCursor(uintptr_t data, const bde::Record* rec, int32_t) {
  // data carries the address of the vector handed to AddFilter, so that vector must stay alive
  // while the filter is in use.
  const std::vector<int>& hidden = *reinterpret_cast<const std::vector<int>*>(data);
  // Field 0 is ID, the first column of CLI. The result is nonzero for a record to be shown and 0
  // for a hidden one.
  return std::find(hidden.begin(), hidden.end(), static_cast<int>((*rec)[0].AsInt())) == hidden.end();
}

TEST_F(Tables, KeySearchesLandOnlyOnRecordsTheFilterShows) {
  // Order CIDADE;NOME: 4 Belem, 2 Rio, 3 Rio, 1 Sao Paulo. Each search starts on the last
  // record shown; a key that only hidden records hold is not found and nothing moves.
  enum Call { kFindKey, kGotoKey, kFindNearest };
  // With 2 hidden, FindKey "Rio" goes on to 3. With 2 and 3 hidden no Rio is left: GotoKey fails
  // and stays on 1, while FindNearest moves on to Sao Paulo, also 1. With 1 hidden, FindNearest
  // "S" has nothing at or after the key and falls back to the last record shown, 3.
  struct Case {
    std::vector<int> hidden;
    Call call;
    const char* key;
    bool found;
    int id;  // the record then current
  } cases[] = {
      {{}, kFindKey, "Rio", true, 2},           {{2}, kFindKey, "Rio", true, 3},
      {{2, 3}, kGotoKey, "Rio", false, 1},      {{1}, kFindKey, "Sao Paulo", false, 3},
      {{4}, kFindKey, "Belem", false, 1},       {{2, 3}, kFindNearest, "Rio", true, 1},
      {{1}, kFindNearest, "S", true, 3},        {{4}, kFindNearest, "A", true, 2},
  };
  enum Kind { kExpression, kEvent, kEngine };
  // The same cases run under each way of filtering, so the searches must agree whether the dataset
  // or the engine's cursor hides the records.
  for (Kind kind : {kExpression, kEvent, kEngine}) {
    for (const Case& c : cases) {
      auto t = Table("CLI");
      t->SetIndexFieldNames("CIDADE;NOME");
      t->Open();
      // The event handler and the cursor's filter both refer to this vector and do not copy it.
      std::vector<int> hidden = c.hidden;
      if (kind == kExpression) {
        // The first condition holds for each client, so the hidden IDs can simply be added with
        // AND: hiding 2 and 3 gives "ID <> 0 AND ID <> 2 AND ID <> 3".
        std::string text = "ID <> 0";
        for (int id : hidden) text += " AND ID <> " + std::to_string(id);
        t->SetFilterText(text);
        t->SetFiltered(true);
      } else if (kind == kEvent) {
        t->SetOnFilterRecord([&hidden](TDataSet* d, bool& accept) {
          accept = std::find(hidden.begin(), hidden.end(), d->FieldByName("ID")->AsInteger()) == hidden.end();
        });
        t->SetFiltered(true);
      } else {
        // The cursor belongs to the open table, so this must come after Open. Adding the filter is
        // not enough; it is activated by its handle.
        bde::FilterHandle h =
            t->Cursor()->AddFilter(reinterpret_cast<uintptr_t>(&hidden), 1, false, nullptr, RefusedByTheCursor);
        t->Cursor()->ActivateFilter(h);
      }
      t->Last();
      const char* const kinds[] = {"Filter", "OnFilterRecord", "cursor filter"};
      const char* const calls[] = {"FindKey", "GotoKey", "FindNearest"};
      std::string what = std::string(kinds[kind]) + ": " + calls[c.call] + " " + c.key;
      // FindNearest returns nothing, so for it this value stays true and the check that matters is
      // the ID.
      bool found = true;
      try {
        if (c.call == kFindKey) found = t->FindKey({Variant(c.key)});
        else if (c.call == kGotoKey) found = t->GotoKey({Variant(c.key)});
        else t->FindNearest({Variant(c.key)});
      } catch (const EDatabaseError& e) {
        ADD_FAILURE() << what << ": " << e.Message();
        // A search that throws counts as a failure of its own case, and the remaining cases still
        // run.
        continue;
      }
      EXPECT_EQ(found, c.found) << what;
      EXPECT_EQ(t->FieldByName("ID")->AsInteger(), c.id) << what;
    }
  }
}

TEST_F(Tables, MasterDetailByRange) {
  auto master = Table("CLI");
  TDataSource ds(nullptr);
  ds.SetDataSet(master.get());
  auto detail = Table("PED");
  // The master's ID is matched against the detail's active index, so CLIENTE must be the index
  // field here.
  detail->SetIndexFieldNames("CLIENTE");
  detail->SetMasterSource(&ds);
  detail->SetMasterFields("ID");
  master->Open();
  detail->Open();
  std::vector<std::string> seen;
  // Each step of the master moves the detail's range: client 1 has no orders, client 2 has 10 and
  // 12, client 3 has 11 and client 4 none.
  for (master->First(); !master->Eof(); master->Next()) seen.push_back(Names(*detail, "NUM"));
  EXPECT_EQ(seen, (std::vector<std::string>{"", "10,12", "11", ""}));
  TDataSource own(nullptr);
  own.SetDataSet(detail.get());
  try {
    detail->SetMasterSource(&own);
    ADD_FAILURE() << "a table became its own master";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string::npos, e.Message().find("Refer\xeancia circular de fonte de dados")) << e.Message();
  }
  detail->SetMasterSource(nullptr);
}

TEST_F(Tables, LocalDatabasesAndPasswords) {
  EXPECT_TRUE(db->IsSQLBased());
  testsupport::TempFolder folder;
  TStringList lp;
  lp.Add("PATH=" + folder.path());
  Session()->AddAlias("TBL_LOCAL", "STANDARD", lp);
  TDatabase local(nullptr);
  local.SetDatabaseName("TBL_LOCALDB");
  local.SetAliasName("TBL_LOCAL");
  // The answer comes from the alias before any connection is made, and opening must not change it.
  EXPECT_FALSE(local.IsSQLBased());
  local.Open();
  EXPECT_FALSE(local.IsSQLBased());
  local.Execute("CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, Amount FLOAT)");
  local.Execute("INSERT INTO orders VALUES (7, 1.5)");
  // This table protects others in the same database: its row demands the password "abc" for
  // orders.
  local.Execute("CREATE TABLE BDE_PASSWORDS (TABLENAME VARCHAR(60), PASSWORD VARCHAR(30))");
  local.Execute("INSERT INTO BDE_PASSWORDS VALUES ('orders', 'abc')");
  // Passwords belong to the session, so one left there could let the first Open succeed.
  Session()->RemoveAllPasswords();
  TTable t(nullptr);
  t.SetDatabaseName("TBL_LOCALDB");
  t.SetTableName("orders.db");
  try {
    t.Open();
    ADD_FAILURE();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Errors(0).errorCode, bde::ErrInvalidPassword);
  }
  int asked = 0;
  {
    // The responder answers the prompt in place of a user, for the length of this block only.
    // Returning true accepts the value.
    ResponderScope r(TResponder{nullptr,
                                [&](const std::string&, const std::string&, std::string& value) {
                                  ++asked;
                                  value = "abc";
                                  return true;
                                },
                                nullptr});
    EXPECT_TRUE(Session()->GetPassword());
  }
  EXPECT_EQ(asked, 1);
  // The accepted password now lies in the session, so the same table opens.
  t.Open();
  EXPECT_EQ(t.FieldByName("OrderNo")->AsInteger(), 7);
  t.Close();
  {
    // Returning false is a cancelled prompt, which GetPassword reports as false.
    ResponderScope r(TResponder{nullptr, [](const std::string&, const std::string&, std::string&) { return false; }, nullptr});
    EXPECT_FALSE(Session()->GetPassword());
  }
  Session()->RemoveAllPasswords();
  local.Close();
  Session()->DeleteAlias("TBL_LOCAL");
}

TEST_F(Tables, PackedDecimalsAndRecordsReadIntoABuffer) {
  auto t = Table("CLI");
  t->Open();
  TField* saldo = t->FieldByName("SALDO");
  EXPECT_EQ(saldo->DataType(), ftBCD);
  // The last record holds 0 and the first NULL, so the two must not be confused.
  t->Last();
  EXPECT_DOUBLE_EQ(saldo->AsFloat(), 0);
  t->First();
  EXPECT_TRUE(saldo->IsNull());
  t->Next();
  EXPECT_DOUBLE_EQ(saldo->AsFloat(), 5.5);
  t->Edit();
  saldo->SetAsFloat(7.75);
  t->Post();
  // The record is read again, so the check sees the stored value and not just the edit buffer.
  t->Refresh();
  EXPECT_DOUBLE_EQ(saldo->AsFloat(), 7.75);

  // Reading ahead leaves the dataset where it is until asked to follow.
  t->First();
  // Sets the engine's cursor on the dataset's record, ID 1, so the first read ahead returns ID 2.
  t->UpdateCursorPos();
  std::vector<char> buffer;
  std::vector<std::string> names;
  // At a field's offset stands a flag byte, zero for a blank value, and the value itself begins
  // one byte later.
  int off = t->FieldDataOffset(t->FieldByName("NOME")->FieldNo());
  int boff = t->FieldDataOffset(saldo->FieldNo());
  double last = 0;
  while (t->ReadNextRecord(buffer)) {
    names.push_back(std::string(&buffer[off + 1]));
    TBcd b;
    // Copied out because the packed value may lie at an address not aligned for its type.
    std::memcpy(&b, &buffer[boff + 1], sizeof b);
    if (buffer[boff]) last = BcdToDouble(b);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Gama", "beta", "delta"}));
  EXPECT_DOUBLE_EQ(last, 0);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);
  t->UpdateCursorPos();
  ASSERT_TRUE(t->ReadNextRecord(buffer));
  ASSERT_TRUE(t->ReadNextRecord(buffer));
  // After two reads the cursor stands on ID 3; only this call makes the dataset follow it there.
  t->PositionOnCursor();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
  t->Next();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 4);
  // Strings pass the dataset's translation unchanged: the engine's character set is ANSI.
  char text[] = "Jo\xE3o";
  char out[8] = {};
  // The result is the length without the terminator: four one-byte letters.
  EXPECT_EQ(t->Translate(text, out, true), 4);
  EXPECT_STREQ(out, text);
  EXPECT_TRUE(t->FieldByName("NOME")->Transliterate());
}

TEST_F(Tables, ABlankMemoShowsNothingOfTheRecordBefore) {
  auto raw = fx.Open(bde::ServerKind::SqlServer);
  raw->Execute("CREATE TABLE NOTAS (ID INTEGER PRIMARY KEY, TXT TEXT);"
               "INSERT INTO NOTAS VALUES (1, 'primeira'); INSERT INTO NOTAS VALUES (2, NULL);");
  auto t = Table("NOTAS");
  t->Open();
  TField* txt = t->FieldByName("TXT");
  EXPECT_EQ(txt->AsString(), "primeira");
  // Goes straight from a filled memo to a blank one, where text kept from the first record would
  // show.
  t->Next();
  EXPECT_TRUE(txt->IsNull());
  EXPECT_EQ(txt->AsString(), "");
  std::unique_ptr<TStream> s(t->CreateBlobStream(txt, bmRead));
  EXPECT_EQ(s->Size(), 0);
}

// A change handler that refuses a memo's new value raises from the write itself; the record
// stays in edit and a second write after the handler gives way is posted. A blob stream that
// nobody flushed still hands its value on when it goes.
TEST_F(Tables, AMemoWriteThatItsChangeHandlerRefusesRaisesAndASecondWriteIsPosted) {
  auto raw = fx.Open(bde::ServerKind::SqlServer);
  raw->Execute("CREATE TABLE NOTAS (ID INTEGER PRIMARY KEY, TXT TEXT);"
               "INSERT INTO NOTAS VALUES (1, 'primeira');");
  auto t = Table("NOTAS");
  t->Open();
  TField* txt = t->FieldByName("TXT");
  bool refuse = true;
  int changes = 0;
  txt->OnChange = [&](TField*) {
    ++changes;
    if (refuse) throw Exception("notes are locked");
  };
  t->Edit();
  EXPECT_THROW(txt->SetAsString("segunda"), Exception);
  EXPECT_EQ(changes, 1);
  // The refusal leaves the edit open, so the second write needs no new Edit.
  EXPECT_EQ(t->State(), dsEdit);
  refuse = false;
  txt->SetAsString("segunda");
  t->Post();
  EXPECT_EQ(changes, 2);
  // Reopening makes the check read what was stored, not what the field still holds.
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("TXT")->AsString(), "segunda");

  TField* again = t->FieldByName("TXT");
  t->Edit();
  {
    // The block destroys the stream before Post; that is when "terceira" reaches the field, and a
    // Post made earlier would miss it.
    std::unique_ptr<TStream> s(t->CreateBlobStream(again, bmWrite));
    s->WriteString("terceira");
  }
  t->Post();
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("TXT")->AsString(), "terceira");
}

}  // namespace
