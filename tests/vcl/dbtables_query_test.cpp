// The engine's dataset classes on real SQLite files: sessions and aliases, the database's
// connect step, queries with parameters, live editing, bookmarks and locate, the conflict
// error by update mode, and cached updates through TUpdateSQL and OnUpdateRecord.
#include <gtest/gtest.h>

#include <cmath>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"

using namespace vcl;

namespace {

class DbTables : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;
  std::unique_ptr<TDatabase> other;

  void SetUp() override {
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    p.Add("USER NAME=APP");
    Session()->AddAlias("FIX_ORA", "ORACLE", p);
    Session()->AddAlias("FIX_MSS", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("ZADURORI");
    db->SetAliasName("FIX_ORA");
    other = std::make_unique<TDatabase>(nullptr);
    other->SetDatabaseName("OTHERUSER");
    other->SetAliasName("FIX_ORA");
  }
  void TearDown() override {
    other.reset();
    db.reset();
    Session()->DeleteAlias("FIX_ORA");
    Session()->DeleteAlias("FIX_MSS");
  }
  std::unique_ptr<TQuery> Query(const std::string& sql, bool live = false, const std::string& dbName = "ZADURORI") {
    auto q = std::make_unique<TQuery>(nullptr);
    q->SetDatabaseName(dbName);
    q->SQL().SetText(sql);
    q->SetRequestLive(live);
    return q;
  }
  std::string Obs(int nunota) {
    auto q = Query("SELECT OBS FROM TGFCAB WHERE NUNOTA = " + std::to_string(nunota), false, "OTHERUSER");
    q->Open();
    return q->Fields()[0]->AsString();
  }
  static void ExpectConflict(const std::function<void()>& f) {
    try {
      f();
      ADD_FAILURE() << "no conflict";
    } catch (const EDBEngineError& e) {
      EXPECT_NE(e.Message().find("perform the edit because another user changed the record"), std::string::npos);
    }
  }
};

TEST_F(DbTables, SessionAliasesAndDatabases) {
  EXPECT_EQ(Session()->SessionName(), "Default");
  EXPECT_EQ(FindSession("default"), Session());
  TStringList names;
  Session()->GetAliasNames(names);
  EXPECT_GE(names.IndexOf("FIX_ORA"), 0);
  EXPECT_EQ(Session()->GetAliasDriverName("fix_mss"), "MSSQL");
  TStringList params;
  Session()->GetAliasParams("FIX_ORA", params);
  EXPECT_EQ(params.Values("USER NAME"), "APP");
  EXPECT_EQ(db->DriverName(), "ORACLE");
  EXPECT_FALSE(db->Connected());
  db->Open();
  EXPECT_EQ(db->Kind(), bde::ServerKind::Oracle);
  EXPECT_EQ(Session()->FindDatabase("zaduRORI"), db.get());
  // A second database of the same name is refused; an alias name opens a temporary one.
  TDatabase dup(nullptr);
  EXPECT_THROW(dup.SetDatabaseName("ZADURORI"), EDatabaseError);
  auto q = Query("SELECT COUNT(*) FROM TSIUSU", false, "FIX_MSS");
  q->Open();
  EXPECT_EQ(q->Fields()[0]->AsInteger(), 2);
  EXPECT_EQ(q->Database()->DriverName(), "MSSQL");
  EXPECT_TRUE(q->Database()->Temporary());
  q->Close();
  EXPECT_EQ(Session()->FindDatabase("FIX_MSS"), nullptr);
  // A dataset freed while open closes and lets its temporary database go.
  q->Open();
  EXPECT_NE(Session()->FindDatabase("FIX_MSS"), nullptr);
  q.reset();
  EXPECT_EQ(Session()->FindDatabase("FIX_MSS"), nullptr);
  auto bad = Query("SELECT 1", false, "NOSUCHDB");
  EXPECT_THROW(bad->Open(), EDatabaseError);
}

// A database whose connect step reads the parameter table through its own name.
class TSwitchDatabase : public TDatabase {
  VCL_CLASS(TSwitchDatabase, TDatabase)
 public:
  using TDatabase::TDatabase;
  std::string cached;
  int connects = 0;

 protected:
  void DoConnect() override {
    TDatabase::DoConnect();
    ++connects;
    TQuery q(nullptr);
    q.SetDatabaseName(DatabaseName());
    q.SQL().SetText(" SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'LIGACACHEDUPDAT' ");
    q.Open();
    cached = q.Fields()[0]->AsString();
  }
};

TEST_F(DbTables, ConnectStepOfADescendant) {
  db.reset();
  TSwitchDatabase sw(nullptr);
  sw.SetDatabaseName("zadurori");
  sw.SetAliasName("FIX_MSS");
  auto q = Query("SELECT CHAVE FROM TSIPAR WHERE CHAVE = 'NOTHERE'");
  q->Open();  // opens the database through the session
  EXPECT_EQ(sw.connects, 1);
  EXPECT_EQ(sw.cached, "N");
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_EQ(q->Fields()[0]->AsString(), "");  // the first column of an empty result
  q->Close();
  EXPECT_TRUE(sw.Connected());  // KeepConnection
}

TEST_F(DbTables, SqlParametersAndExec) {
  auto q = Query("SELECT NOMEUSU FROM TSIUSU WHERE CODUSU = :COD AND NOMEUSU <> :NOME");
  ASSERT_EQ(q->ParamCount(), 2);
  q->ParamByName("COD")->SetAsInteger(7);
  q->ParamByName("nome")->SetAsString("x");
  q->Open();
  EXPECT_EQ(q->Fields()[0]->AsString(), "MARIA");
  // Assigning SQL closes the query and makes the parameters anew.
  q->SQL().SetText("SELECT NOMEUSU FROM TSIUSU WHERE CODUSU = :OUTRO");
  EXPECT_FALSE(q->Active());
  ASSERT_EQ(q->ParamCount(), 1);
  EXPECT_EQ(q->Params().Items(0)->Name(), "OUTRO");
  EXPECT_TRUE(q->Params().Items(0)->IsNull());
  // ParamCheck off: the text is not parsed.
  auto raw = Query("");
  raw->SetParamCheck(false);
  raw->SQL().SetText("SELECT 1 FROM TSIUSU WHERE CODUSU = :X");
  EXPECT_EQ(raw->ParamCount(), 0);

  auto upd = Query("UPDATE TGFCAB SET OBS = :OBS WHERE CODEMP = :EMP");
  upd->ParamByName("OBS")->SetAsString("Jo\xE3o");
  upd->ParamByName("EMP")->SetAsInteger(1);
  upd->ExecSQL();
  EXPECT_EQ(upd->RowsAffected(), 2);
  EXPECT_EQ(Obs(2), "Jo\xE3o");
  // Run again with new values, then under a new text whose parameters stand in another
  // order: each run binds the values by the text it runs.
  upd->ParamByName("OBS")->SetAsString("segunda");
  upd->ExecSQL();
  EXPECT_EQ(Obs(2), "segunda");
  upd->SQL().SetText("UPDATE TGFCAB SET OBS = :B || :A WHERE NUNOTA = 2");
  upd->ParamByName("A")->SetAsString("x");
  upd->ParamByName("B")->SetAsString("y");
  upd->ExecSQL();
  EXPECT_EQ(upd->RowsAffected(), 1);
  EXPECT_EQ(Obs(2), "yx");
  upd->SQL().SetText("UPDATE TGFCAB SET OBS = :A || :B WHERE NUNOTA = 2");
  upd->ParamByName("A")->SetAsString("x");
  upd->ParamByName("B")->SetAsString("y");
  upd->ExecSQL();
  EXPECT_EQ(Obs(2), "xy");
  auto dt = Query("SELECT COUNT(*) FROM TGFCAB WHERE DTNEG >= :D");
  dt->ParamByName("D")->SetAsDateTime(45366.0);  // 2024-03-15
  dt->Open();
  EXPECT_EQ(dt->Fields()[0]->AsInteger(), 1);
  EXPECT_THROW(Query("SELECT NOPE FROM TGFCAB")->Open(), EDBEngineError);
}

TEST_F(DbTables, LiveEditingBookmarksAndLocate) {
  auto q = Query("SELECT NUNOTA, CODEMP, DTNEG, VLRNOTA, OBS FROM TGFCAB ORDER BY NUNOTA", true);
  q->Open();
  EXPECT_TRUE(q->CanModify());
  EXPECT_EQ(q->RecordCount(), 3);
  EXPECT_EQ(q->FieldByName("NUNOTA")->Origin(), "TGFCAB.NUNOTA");
  EXPECT_DOUBLE_EQ(q->FieldByName("DTNEG")->AsDateTime(), 45366.4375);
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "primeira");

  // Edit and post.
  q->Edit();
  q->FieldByName("OBS")->SetAsString("editada");
  q->Post();
  EXPECT_EQ(Obs(1), "editada");
  // Edit and cancel.
  q->Edit();
  q->FieldByName("OBS")->SetAsString("descartada");
  q->Cancel();
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "editada");
  EXPECT_EQ(Obs(1), "editada");
  // Insert and post; insert and cancel.
  q->Append();
  q->FieldByName("NUNOTA")->SetAsInteger(4);
  q->FieldByName("DTNEG")->SetAsDateTime(45400.5);
  q->Post();
  EXPECT_EQ(q->RecordCount(), 4);
  EXPECT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 4);
  q->Insert();
  q->FieldByName("NUNOTA")->SetAsInteger(5);
  q->Cancel();
  EXPECT_EQ(q->RecordCount(), 4);
  // Bookmarks.
  q->First();
  q->Next();
  TBookmark second = q->GetBookmark();
  q->Last();
  EXPECT_TRUE(q->BookmarkValid(second));
  q->GotoBookmark(second);
  EXPECT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 2);
  // Delete.
  q->Delete();
  EXPECT_FALSE(q->BookmarkValid(second));
  EXPECT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 3);
  // Locate.
  EXPECT_TRUE(q->Locate("OBS", Variant("EDIT"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 1);
  EXPECT_FALSE(q->Locate("NUNOTA", Variant(2), 0));
  EXPECT_TRUE(q->Locate("CODEMP;OBS", Variant(std::vector<Variant>{Variant(2), Variant::Null()}), 0));
  EXPECT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 3);

  auto check = Query("SELECT COUNT(*), SUM(NUNOTA) FROM TGFCAB", false, "OTHERUSER");
  check->Open();
  EXPECT_EQ(check->Fields()[0]->AsInteger(), 3);
  EXPECT_EQ(check->Fields()[1]->AsInteger(), 8);
  // A read-only result refuses edits.
  auto ro = Query("SELECT NUNOTA FROM TGFCAB");
  ro->Open();
  EXPECT_FALSE(ro->CanModify());
  EXPECT_THROW(ro->Edit(), EDatabaseError);
}

struct ConflictCase {
  TUpdateMode mode;
  const char* change;   // by the other user
  bool beforeEdit;      // the change comes between reading and editing, else between edit and post
  bool conflict;
};

TEST_F(DbTables, ConflictErrorAtEditAndPostByUpdateMode) {
  const ConflictCase cases[] = {
      {upWhereAll, "UPDATE TGFCAB SET VLRNOTA = 7 WHERE NUNOTA = 1", true, true},
      {upWhereAll, "UPDATE TGFCAB SET VLRNOTA = 7 WHERE NUNOTA = 1", false, true},
      {upWhereChanged, "UPDATE TGFCAB SET VLRNOTA = 7 WHERE NUNOTA = 1", true, false},
      {upWhereChanged, "UPDATE TGFCAB SET VLRNOTA = 7 WHERE NUNOTA = 1", false, false},
      {upWhereChanged, "UPDATE TGFCAB SET OBS = 'x' WHERE NUNOTA = 1", false, true},
      {upWhereKeyOnly, "UPDATE TGFCAB SET OBS = 'x' WHERE NUNOTA = 1", true, false},
      {upWhereKeyOnly, "UPDATE TGFCAB SET OBS = 'x' WHERE NUNOTA = 1", false, false},
  };
  other->Open();
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(std::string(c.change) + (c.beforeEdit ? " before edit" : " before post"));
    other->Execute("DELETE FROM TGFCAB WHERE NUNOTA = 1");
    other->Execute("INSERT INTO TGFCAB VALUES (1, 1, '2024-03-15 10:30:00', 100.5, 'primeira')");
    auto q = Query("SELECT NUNOTA, VLRNOTA, OBS FROM TGFCAB WHERE NUNOTA = 1", true);
    q->SetUpdateMode(c.mode);
    q->Open();
    if (c.beforeEdit) {
      other->Execute(c.change);
      if (c.conflict) {
        ExpectConflict([&] { q->Edit(); });
        EXPECT_EQ(q->State(), dsBrowse);
        // The database layer's retry: key only, then the edit goes through.
        q->SetUpdateMode(upWhereKeyOnly);
      }
      q->Edit();
    } else {
      q->Edit();
      other->Execute(c.change);
    }
    q->FieldByName("OBS")->SetAsString("minha");
    if (c.conflict && !c.beforeEdit) {
      ExpectConflict([&] { q->Post(); });
      EXPECT_EQ(q->State(), dsEdit);
      q->SetUpdateMode(upWhereKeyOnly);
    }
    q->Post();
    EXPECT_EQ(Obs(1), "minha");
  }
  // Post error actions: abort keeps the edit silently, retry runs the post again.
  auto q = Query("SELECT NUNOTA, OBS FROM TGFCAB WHERE NUNOTA = 1", true);
  q->Open();
  q->Edit();
  other->Execute("UPDATE TGFCAB SET OBS = 'dele' WHERE NUNOTA = 1");
  q->FieldByName("OBS")->SetAsString("nossa");
  int calls = 0;
  q->OnPostError = [&](TDataSet* ds, EDatabaseError&, TDataAction& action) {
    ++calls;
    action = calls == 1 ? daAbort : daRetry;
    static_cast<TDBDataSet*>(ds)->SetUpdateMode(upWhereKeyOnly);
  };
  EXPECT_THROW(q->Post(), EAbort);
  EXPECT_EQ(q->State(), dsEdit);
  q->SetUpdateMode(upWhereAll);
  q->Post();  // fails once more, the handler retries in key-only mode
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Obs(1), "nossa");
  // Delete error action.
  other->Execute("DELETE FROM TGFCAB WHERE NUNOTA = 1");
  q->SetUpdateMode(upWhereAll);
  q->OnDeleteError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(q->Delete(), EAbort);
  EXPECT_EQ(q->RecordCount(), 1);
}

TEST_F(DbTables, CachedUpdatesWithUpdateSql) {
  auto q = Query("SELECT NUNOTA, CODEMP, OBS FROM TGFCAB ORDER BY NUNOTA");
  TUpdateSQL upd(nullptr);
  upd.ModifySQL().SetText("UPDATE TGFCAB SET OBS = :OBS, NUNOTA = :NUNOTA WHERE NUNOTA = :OLD_NUNOTA AND OBS = :OLD_OBS");
  upd.InsertSQL().SetText("INSERT INTO TGFCAB (NUNOTA, CODEMP, OBS) VALUES (:NUNOTA, :CODEMP, :OBS)");
  upd.DeleteSQL().SetText("DELETE FROM TGFCAB WHERE NUNOTA = :OLD_NUNOTA");
  q->SetCachedUpdates(true);
  q->SetUpdateObject(&upd);
  EXPECT_EQ(upd.DataSet(), q.get());
  q->Open();
  EXPECT_TRUE(q->CanModify());  // read-only result, but cached with an update object

  // Changes stay in the cache; cancel drops them.
  q->Edit();
  q->FieldByName("OBS")->SetAsString("cache");
  q->Post();
  EXPECT_EQ(q->UpdateStatus(), usModified);
  EXPECT_EQ(q->FieldByName("OBS")->OldValue().AsString(), "primeira");
  EXPECT_TRUE(q->UpdatesPending());
  EXPECT_EQ(Obs(1), "primeira");
  q->CancelUpdates();
  EXPECT_FALSE(q->UpdatesPending());
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "primeira");

  // Modify (key changed too: OLD_ parameters carry the values read), insert, delete.
  q->First();
  q->Edit();
  q->FieldByName("NUNOTA")->SetAsInteger(11);
  q->FieldByName("OBS")->SetAsString("nova chave");
  q->Post();
  q->Append();
  q->FieldByName("NUNOTA")->SetAsInteger(20);
  q->FieldByName("CODEMP")->SetAsInteger(1);
  q->Post();
  q->First();
  q->Next();
  q->Delete();  // NUNOTA 2
  db->ApplyUpdates({q.get()});
  EXPECT_FALSE(q->UpdatesPending());
  EXPECT_EQ(Obs(11), "nova chave");
  auto check = Query("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA IN (1, 2, 20)", false, "OTHERUSER");
  check->Open();
  EXPECT_EQ(check->Fields()[0]->AsInteger(), 1);

  // A failing statement ("Falha na atualização": no row matched) rolls the transaction back
  // and keeps the cache.
  other->Open();
  other->Execute("UPDATE TGFCAB SET OBS = 'mudou' WHERE NUNOTA = 11");
  q->First();
  q->Edit();
  q->FieldByName("OBS")->SetAsString("perdida");
  q->Post();
  try {
    db->ApplyUpdates({q.get()});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Falha na atualiza\xE7\xE3o");
  }
  EXPECT_TRUE(q->UpdatesPending());
  EXPECT_FALSE(db->InTransaction());
  // OnUpdateError may skip it.
  TUpdateKind seen = ukInsert;
  q->OnUpdateError = [&](TDataSet*, EDatabaseError&, TUpdateKind kind, TUpdateAction& action) {
    seen = kind;
    action = uaSkip;
  };
  q->ApplyUpdates();
  EXPECT_EQ(seen, ukModify);
  q->CommitUpdates();
  EXPECT_EQ(Obs(11), "mudou");
}

TEST_F(DbTables, CachedUpdatesThroughOnUpdateRecord) {
  auto q = Query("SELECT NUNOTA, OBS FROM TGFCAB ORDER BY NUNOTA", true);
  q->SetCachedUpdates(true);
  std::vector<std::string> log;
  q->OnUpdateRecord = [&](TDataSet* ds, TUpdateKind kind, TUpdateAction& action) {
    log.push_back(std::to_string(kind) + ":" + ds->FieldByName("NUNOTA")->OldValue().AsString() + ":" +
                  ds->FieldByName("NUNOTA")->AsString() + ":" + ds->FieldByName("OBS")->AsString());
    action = uaApplied;
  };
  q->Open();
  q->Edit();
  q->FieldByName("OBS")->SetAsString("a");
  q->Post();
  q->Last();
  q->Delete();
  q->ApplyUpdates();
  q->CommitUpdates();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "0:1:1:a");
  EXPECT_EQ(log[1], "2:3:3:");
  EXPECT_EQ(Obs(1), "primeira");  // the handler wrote nothing
  EXPECT_EQ(q->RecordCount(), 2);
  // Without a handler the engine writes the cached changes itself (by key: the row still
  // holds what the handler left unwritten).
  q->OnUpdateRecord = nullptr;
  q->SetUpdateMode(upWhereKeyOnly);
  q->First();
  q->Edit();
  q->FieldByName("OBS")->SetAsString("b");
  q->Post();
  q->ApplyUpdates();
  q->CommitUpdates();
  EXPECT_EQ(Obs(1), "b");
  // Reverting one record.
  q->Edit();
  q->FieldByName("OBS")->SetAsString("c");
  q->Post();
  q->RevertRecord();
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "b");
  EXPECT_FALSE(q->UpdatesPending());
}

// An edit starts from the record as the cursor holds it now: another user's change, read
// back when the edit begins, shows in the fields, and an edit right after a post of the same
// record starts from what was posted.
TEST_F(DbTables, AnEditStartsFromTheRecordAsTheCursorHoldsItNow) {
  other->Open();
  auto q = Query("SELECT NUNOTA, VLRNOTA, OBS FROM TGFCAB WHERE NUNOTA = 1", true);
  q->SetUpdateMode(upWhereKeyOnly);
  q->Open();
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "primeira");
  other->Execute("UPDATE TGFCAB SET OBS = 'de outro', VLRNOTA = 7 WHERE NUNOTA = 1");
  q->Edit();
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "de outro");
  EXPECT_EQ(q->FieldByName("VLRNOTA")->AsFloat(), 7.0);
  q->FieldByName("OBS")->SetAsString("minha");
  q->Post();
  q->Edit();
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), "minha");
  EXPECT_EQ(q->FieldByName("VLRNOTA")->AsFloat(), 7.0);
  q->FieldByName("VLRNOTA")->SetAsFloat(8);
  q->Post();
  EXPECT_EQ(Obs(1), "minha");
}

TEST_F(DbTables, FilterTextAndOnFilterRecord) {
  auto q = Query("SELECT NUNOTA, CODEMP, OBS FROM TGFCAB ORDER BY NUNOTA");
  q->Open();
  auto keys = [&] {
    std::string s;
    for (q->First(); !q->Eof(); q->Next()) s += q->FieldByName("NUNOTA")->AsString();
    return s;
  };
  q->SetFilterText("CODEMP = 1 AND OBS <> 'segunda'");
  EXPECT_EQ(keys(), "123");  // not filtered yet
  q->SetFiltered(true);
  EXPECT_EQ(keys(), "1");
  struct Case {
    const char* filter;
    TFilterOptions options;
    const char* keys;
  };
  const Case cases[] = {
      {"OBS = 'prim*'", 0, "1"},
      {"OBS = 'PRIM*'", 0, ""},
      {"OBS = 'PRIM*'", foCaseInsensitive, "1"},
      {"OBS = 'prim*'", foNoPartialCompare, ""},
      {"OBS = 'SEGUNDA'", foCaseInsensitive, "2"},
      {"OBS = NULL", 0, "3"},
      {"[OBS] <> NULL and not (NUNOTA > 1)", 0, "1"},
      {"CODEMP = 2 or NUNOTA = 1", 0, "13"},
      {"UPPER(OBS) = 'SEGUNDA'", 0, "2"},
      {"", 0, "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    q->SetFilterOptions(c.options);
    q->SetFilterText(c.filter);
    EXPECT_EQ(keys(), c.keys);
  }
  // OnFilterRecord on top of the text.
  q->SetFilterOptions(0);
  q->SetFilterText("CODEMP = 1");
  q->SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("NUNOTA")->AsInteger() != 1; });
  EXPECT_EQ(keys(), "2");
  q->SetOnFilterRecord(nullptr);
  // A bad expression is refused and the previous filter stays.
  EXPECT_THROW(q->SetFilterText("NOSUCHFIELD = 1"), EDBEngineError);
  EXPECT_EQ(q->Filter(), "CODEMP = 1");
  EXPECT_EQ(keys(), "12");
  q->SetFiltered(false);
  EXPECT_EQ(keys(), "123");
}

TEST_F(DbTables, MemoAndBlobFields) {
  db->Execute("CREATE TABLE TMEMO (ID INTEGER PRIMARY KEY, TXT TEXT, BIN BLOB)");
  db->Execute("INSERT INTO TMEMO VALUES (1, 'linha 1' || char(13) || char(10) || 'linha 2', x'00FF10')");
  auto q = Query("SELECT ID, TXT, BIN FROM TMEMO", true);
  q->Open();
  ASSERT_EQ(q->FieldByName("TXT")->DataType(), ftMemo);
  ASSERT_EQ(q->FieldByName("BIN")->DataType(), ftBlob);
  EXPECT_EQ(q->FieldByName("TXT")->AsString(), "linha 1\r\nlinha 2");
  EXPECT_EQ(q->FieldByName("BIN")->AsString(), std::string("\x00\xFF\x10", 3));
  q->Edit();
  q->FieldByName("TXT")->SetAsString("Observa\xE7\xE3o longa");
  q->FieldByName("BIN")->Clear();
  q->Post();
  q->Append();
  q->FieldByName("TXT")->SetAsString("segunda");
  q->Post();
  auto check = Query("SELECT TXT, BIN IS NULL OR LENGTH(BIN) = 0 FROM TMEMO ORDER BY ID", false, "OTHERUSER");
  check->Open();
  EXPECT_EQ(check->Fields()[0]->AsString(), "Observa\xE7\xE3o longa");
  EXPECT_EQ(check->Fields()[1]->AsInteger(), 1);
  check->Next();
  EXPECT_EQ(check->Fields()[0]->AsString(), "segunda");
  // Emptying the memo alone is a change, which the next move posts.
  q->First();
  int changes = 0;
  q->FieldByName("TXT")->OnChange = [&](TField*) { ++changes; };
  q->Edit();
  q->FieldByName("TXT")->Clear();
  EXPECT_TRUE(q->Modified());
  EXPECT_EQ(changes, 1);
  q->Next();
  EXPECT_EQ(q->State(), dsBrowse);
  check->Close();
  check->Open();
  EXPECT_EQ(check->Fields()[0]->AsString(), "");
  q->First();
  EXPECT_EQ(q->FieldByName("TXT")->AsString(), "");
}

TEST_F(DbTables, TableAndStoredProc) {
  TTable t(nullptr);
  t.SetDatabaseName("ZADURORI");
  t.SetTableName("TGFAUT");
  t.Open();
  t.Append();
  t.FieldByName("NOME")->SetAsString("auto");
  t.Post();
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(t.FieldByName("ATIVO")->AsString(), "S");  // the table's default, read back
  t.Close();
  TTable itens(nullptr);  // in key order
  itens.SetDatabaseName("ZADURORI");
  itens.SetTableName("TSIEMP");
  itens.Open();
  EXPECT_EQ(itens.FieldByName("CODEMP")->AsInteger(), 1);
  itens.Last();
  EXPECT_EQ(itens.FieldByName("CODEMP")->AsInteger(), 2);

  TStoredProc p(nullptr);
  p.SetDatabaseName("ZADURORI");
  p.SetStoredProcName("HR2DEC");
  p.Params().CreateParam(ftFloat, "H", ptInput)->SetAsFloat(2.30);
  p.Params().CreateParam(ftFloat, "RESULT", ptResult);
  p.ExecProc();
  EXPECT_DOUBLE_EQ(p.ParamByName("RESULT")->AsFloat(), 2.5);
}

}  // namespace

// An update statement run by RunStatement reads its values straight from the record; run by
// SetParams and ExecSQL it takes them through the parameters. Both must store the same value
// of the same type, for current and old values, text in a number column included, while
// editing and after the post. Texts compare their old value, cut to the field's size as the
// field shows it, and their new value in place the way comparing the values does.
TEST_F(DbTables, UpdateStatementsReadTheRecordAsTheirParametersWould) {
  db->Open();
  db->Execute("CREATE TABLE PV (K INTEGER NOT NULL, S VARCHAR(10), I INTEGER, SM SMALLINT, BI BIGINT, F FLOAT,"
              " C CHAR(4), CONSTRAINT PK_PV PRIMARY KEY (K))");
  db->Execute("INSERT INTO PV VALUES (1, 'abc', 7, 3, 9000000000, 1.5, 'ab')");
  db->Execute("INSERT INTO PV VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)");
  db->Execute("INSERT INTO PV VALUES (3, '', 'txt', 2.5, 'x', 4, '')");
  db->Execute("INSERT INTO PV VALUES (4, 'longer than ten', 12, -4, -1, -0.25, 'abcd')");
  db->Execute("CREATE TABLE OUTV (WAY VARCHAR(4), NAME VARCHAR(10), V)");
  auto q = Query("SELECT K, S, I, SM, BI, F, C FROM PV ORDER BY K");
  TUpdateSQL object(nullptr), fast(nullptr), slow(nullptr);
  object.ModifySQL().SetText("UPDATE PV SET K = K WHERE K = :OLD_K");
  q->SetCachedUpdates(true);
  q->SetUpdateObject(&object);
  fast.SetDataSet(q.get());
  slow.SetDataSet(q.get());
  q->Open();
  const std::vector<std::string> names = {"S", "I", "SM", "BI", "F", "C"};
  int compared = 0;
  const auto compare = [&](const std::string& when) {
    db->Execute("DELETE FROM OUTV");
    for (const std::string& n : names) {
      for (const std::string& p : {n, "OLD_" + n}) {
        fast.ModifySQL().SetText("INSERT INTO OUTV VALUES ('fast', '" + p + "', :" + p + ")");
        fast.RunStatement(ukModify);
        slow.ModifySQL().SetText("INSERT INTO OUTV VALUES ('slow', '" + p + "', :" + p + ")");
        slow.SetParams(ukModify);
        slow.Query(ukModify)->ExecSQL();
      }
      TField* f = q->FieldByName(n);
      if (f->DataType() == ftString) {
        const int same = q->SameOldAndNew(f);
        if (same >= 0) {
          // The old value as the field shows it: cut to the field's size.
          const Variant old = f->OldValue();
          const Variant shown = old.IsNull() ? old : Variant(old.AsString().substr(0, f->Size()));
          EXPECT_EQ(same == 1, shown == f->NewValue()) << when << " " << n;
        }
      }
    }
    auto a = Query("SELECT NAME, V, typeof(V) FROM OUTV WHERE WAY = 'fast' ORDER BY NAME");
    auto b = Query("SELECT NAME, V, typeof(V) FROM OUTV WHERE WAY = 'slow' ORDER BY NAME");
    a->Open();
    b->Open();
    ASSERT_EQ(a->RecordCount(), static_cast<int>(names.size() * 2)) << when;
    ASSERT_EQ(b->RecordCount(), a->RecordCount()) << when;
    for (; !a->Eof(); a->Next(), b->Next()) {
      EXPECT_EQ(a->Fields()[0]->AsString(), b->Fields()[0]->AsString()) << when;
      EXPECT_EQ(a->Fields()[1]->AsString(), b->Fields()[1]->AsString()) << when << " " << a->Fields()[0]->AsString();
      EXPECT_EQ(a->Fields()[2]->AsString(), b->Fields()[2]->AsString()) << when << " " << a->Fields()[0]->AsString();
      ++compared;
    }
  };
  for (int k = 1; !q->Eof(); ++k, q->Next()) {
    compare("read " + std::to_string(k));
    q->Edit();
    if (k % 2) {
      q->FieldByName("S")->SetAsString(k == 1 ? "abd" : "new " + std::to_string(k));  // 1: as long as before
      q->FieldByName("I")->Clear();
      q->FieldByName("SM")->SetAsInteger(k);
      q->FieldByName("F")->SetAsFloat(k / 4.0);
    } else {
      q->FieldByName("S")->Clear();
      q->FieldByName("BI")->SetAsString(std::to_string(k) + "000000000000");
      q->FieldByName("C")->SetAsString("z");
    }
    compare("editing " + std::to_string(k));
    q->Post();
    compare("posted " + std::to_string(k));
  }
  EXPECT_EQ(compared, 4 * 3 * static_cast<int>(names.size() * 2));
}

// Committing a post's updates in place leaves the dataset as committing them with a resync
// does: the same records in the window, the same update status, the same notifications and
// the same navigation afterwards. Committing or cancelling the updates keeps the current
// record where a window of several rows holds it.
class WindowLink : public TDataLink {
 public:
  std::vector<std::string> events;

 protected:
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int) override { events.push_back("scrolled"); }
  void RecordChanged(TField* f) override { events.push_back(f ? "field " + f->FieldName() : "record"); }
};

// A query with its update object, opened under a link that shows a window of records.
struct Side {
  std::unique_ptr<TQuery> q;
  TUpdateSQL upd{nullptr};
  TDataSource src{nullptr};
  WindowLink link;
  void Show(int buffers) {
    src.SetDataSet(q.get());
    link.SetBufferCount(buffers);
    link.SetDataSource(&src);
    q->Open();
  }
};

TEST_F(DbTables, CommittingAPostInPlaceShowsWhatAResyncShows) {
  db->Open();
  for (int k = 4; k <= 8; ++k) db->Execute("INSERT INTO TGFCAB (NUNOTA, OBS) VALUES (" + std::to_string(k) + ", 'o')");
  const auto open = [&](Side& s, int buffers, bool filtered) {
    s.q = Query("SELECT NUNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
    s.upd.ModifySQL().SetText("UPDATE TGFCAB SET OBS = :OBS WHERE NUNOTA = :OLD_NUNOTA");
    s.upd.InsertSQL().SetText("INSERT INTO TGFCAB (NUNOTA, OBS) VALUES (:NUNOTA, :OBS)");
    s.q->SetCachedUpdates(true);
    s.q->SetUpdateObject(&s.upd);
    if (filtered) {
      s.q->SetFilterText("NUNOTA <> 5");
      s.q->SetFiltered(true);
    }
    s.Show(buffers);
  };
  // What the dataset shows: each row of the link's window with its status, then the
  // current record, the ends, and the records met going forward from it.
  const auto shown = [](Side& s) {
    std::string out;
    const int save = s.link.ActiveRecord();
    for (int r = 0; r < s.link.RecordCount(); ++r) {
      s.link.SetActiveRecord(r);
      out += std::to_string(s.q->FieldByName("NUNOTA")->AsInteger()) + ":" + s.q->FieldByName("OBS")->AsString() + ":" +
             std::to_string(static_cast<int>(s.q->UpdateStatus())) + " ";
    }
    s.link.SetActiveRecord(save);
    out += "| at " + s.q->FieldByName("NUNOTA")->AsString() + (s.q->Bof() ? " bof" : "") + (s.q->Eof() ? " eof" : "");
    for (const std::string& e : s.link.events) out += " " + e;
    return out;
  };
  struct Case {
    int buffers;
    bool filtered;
    int moves;  // Next calls before the edit
    bool append;
    bool apply;  // the updates are applied before the commit
  };
  for (const Case c : {Case{3, false, 2, false, false}, Case{1, false, 0, false, false}, Case{3, false, 7, false, false},
                       Case{4, false, 3, true, false}, Case{3, true, 3, false, false}, Case{12, false, 1, false, false},
                       Case{3, false, 2, false, true}, Case{4, false, 3, true, true}}) {
    const std::string name = std::to_string(c.buffers) + (c.filtered ? " filtered" : "") + " moves " +
                             std::to_string(c.moves) + (c.append ? " append" : "") + (c.apply ? " applied" : "");
    Side a, b;
    open(a, c.buffers, c.filtered);
    open(b, c.buffers, c.filtered);
    for (Side* s : {&a, &b}) {
      for (int k = 0; k < c.moves; ++k) s->q->Next();
      if (c.append) {
        s->q->Append();
        s->q->FieldByName("NUNOTA")->SetAsInteger(20);
      } else {
        s->q->Edit();
      }
      s->q->FieldByName("OBS")->SetAsString("posted");
      s->q->Post();
      if (c.apply) {
        s->q->ApplyUpdates();
        db->Execute("DELETE FROM TGFCAB WHERE NUNOTA = 20");  // the other side appends it too
      }
      s->link.events.clear();
    }
    const int posted = a.q->FieldByName("NUNOTA")->AsInteger();
    a.q->CommitUpdates();
    b.q->CommitPostedUpdates();
    EXPECT_EQ(shown(a), shown(b)) << name;
    EXPECT_EQ(a.q->FieldByName("NUNOTA")->AsInteger(), posted) << name;
    EXPECT_FALSE(b.q->UpdatesPending()) << name;
    for (Side* s : {&a, &b}) {
      s->link.events.clear();
      s->q->Next();
      s->q->Prior();
      s->q->Prior();
    }
    EXPECT_EQ(shown(a), shown(b)) << name << ", moved";
    // An edit cancelled with the cache stays on its record.
    a.q->Next();
    const int at = a.q->FieldByName("NUNOTA")->AsInteger();
    a.q->Edit();
    a.q->FieldByName("OBS")->SetAsString("dropped");
    a.q->Post();
    a.q->CancelUpdates();
    EXPECT_EQ(a.q->FieldByName("NUNOTA")->AsInteger(), at) << name;
    EXPECT_NE(a.q->FieldByName("OBS")->AsString(), "dropped") << name;
  }
}

// A post whose record stays in a window of that one record is not read back: what the dataset
// shows afterwards (values, update status, old values, ends, notifications) is what a window
// of several records, read back by the resync, shows of that record.
TEST_F(DbTables, APostKeptInPlaceShowsWhatReadingItBackShows) {
  const auto open = [&](Side& s, int buffers, bool cached) {
    s.q = Query("SELECT NUNOTA, CODEMP, DTNEG, VLRNOTA, OBS FROM TGFCAB ORDER BY NUNOTA", !cached);
    if (cached) {
      s.upd.ModifySQL().SetText("UPDATE TGFCAB SET OBS = OBS WHERE NUNOTA = :OLD_NUNOTA");
      s.q->SetCachedUpdates(true);
      s.q->SetUpdateObject(&s.upd);
    }
    s.Show(buffers);
  };
  const auto shown = [](Side& s) {
    std::string out;
    for (int k = 0; k < s.q->FieldCount(); ++k) {
      TField* f = s.q->Fields()[k];
      const Variant old = f->OldValue();
      out += f->FieldName() + "=" + (f->IsNull() ? "null" : f->AsString()) + "/" + (old.IsNull() ? "null" : old.AsString());
      if (f->DataType() == ftFloat && std::signbit(f->AsFloat())) out += "(-)";
      out += " ";
    }
    out += std::to_string(static_cast<int>(s.q->UpdateStatus())) + (s.q->Bof() ? " bof" : "") + (s.q->Eof() ? " eof" : "");
    for (const std::string& e : s.link.events) out += " " + e;
    return out;
  };
  using Edit = std::function<void(TQuery&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"shorter text", [](TQuery& q) { q.FieldByName("OBS")->SetAsString("x"); }},
      {"longer text and a number", [](TQuery& q) {
         q.FieldByName("OBS")->SetAsString("a longer text than before");
         q.FieldByName("VLRNOTA")->SetAsFloat(3.25);
       }},
      {"same length text", [](TQuery& q) { q.FieldByName("OBS")->SetAsString("primeire"); }},
      {"the same text again", [](TQuery& q) { q.FieldByName("OBS")->SetAsString("primeira"); }},
      {"the same text, then another", [](TQuery& q) {
         q.FieldByName("OBS")->SetAsString("primeira");
         q.FieldByName("OBS")->SetAsString("primeir");
       }},
      {"null and a small number", [](TQuery& q) {
         q.FieldByName("OBS")->Clear();
         q.FieldByName("CODEMP")->SetAsInteger(7);
       }},
      {"a date", [](TQuery& q) { q.FieldByName("DTNEG")->SetAsDateTime(EncodeDate(2025, 2, 28)); }},
      // Reads as the zero held: the record keeps the zero the table holds, and so does the buffer.
      {"negative zero", [](TQuery& q) { q.FieldByName("VLRNOTA")->SetAsFloat(-0.0); }},
      {"nothing", [](TQuery&) {}},
  };
  db->Open();
  const std::string restore =
      "UPDATE TGFCAB SET CODEMP = 1, DTNEG = '2024-03-15 10:30:00', VLRNOTA = 0, OBS = 'primeira' WHERE NUNOTA = 1";
  db->Execute(restore);
  for (const bool cached : {true, false}) {
    for (const auto& e : edits) {
      const std::string name = e.first + (cached ? ", cached" : ", live");
      Side one, three;
      open(one, 1, cached);
      open(three, 3, cached);
      for (Side* s : {&one, &three}) {
        s->q->Edit();
        e.second(*s->q);
        s->link.events.clear();
        s->q->Post();
        // A live post wrote the row: it goes back for the other side's post.
        if (!cached) db->Execute(restore);
      }
      EXPECT_EQ(shown(one), shown(three)) << name;
      for (Side* s : {&one, &three}) {
        s->link.events.clear();
        s->q->Next();
        s->q->Prior();
      }
      EXPECT_EQ(shown(one), shown(three)) << name << ", moved";
      if (cached) {
        one.q->CancelUpdates();
        three.q->CancelUpdates();
      }
    }
  }
}
