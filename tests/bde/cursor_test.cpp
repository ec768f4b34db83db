// Cursors: navigation, record buffers, bookmarks, locate, writing through live cursors, the
// conflict error from a second connection by update mode, and cached updates.
#include <gtest/gtest.h>

#include "bdeFixtures.h"

using bde::GetMode;
using bde::GetResult;
using bde::ServerKind;
using bde::UpdateMode;
using bde::Value;

namespace {

class Cursors : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> db = fx.Open(ServerKind::Oracle);
  std::unique_ptr<bde::Database> other = fx.Open(ServerKind::Oracle);

  std::unique_ptr<bde::Cursor> Cab() {
    return db->OpenCursor("SELECT NUNOTA, CODEMP, DTNEG, VLRNOTA, OBS FROM TGFCAB ORDER BY NUNOTA", {}, true);
  }
  std::string Obs(int nunota) {
    return other->QueryText("SELECT OBS FROM TGFCAB WHERE NUNOTA = :N", {{"N", Value::Int(nunota)}});
  }
  static void ExpectConflict(const std::function<void()>& f) {
    try {
      f();
      ADD_FAILURE() << "no conflict";
    } catch (const bde::EngineError& e) {
      EXPECT_EQ(e.Code(), bde::ErrRecordChanged);
      EXPECT_STREQ(e.what(), "Couldn't perform the edit because another user changed the record.");
    }
  }
};

TEST_F(Cursors, ColumnsNavigationAndBuffers) {
  std::unique_ptr<bde::Cursor> c = Cab();
  ASSERT_EQ(c->Columns().size(), 5u);
  EXPECT_EQ(c->Columns()[0].type, bde::ColumnType::Integer);
  EXPECT_TRUE(c->Columns()[0].key);
  EXPECT_EQ(c->Columns()[1].type, bde::ColumnType::SmallInt);
  EXPECT_EQ(c->Columns()[2].type, bde::ColumnType::DateTime);
  EXPECT_EQ(c->Columns()[3].type, bde::ColumnType::Float);
  EXPECT_EQ(c->Columns()[4].type, bde::ColumnType::String);
  EXPECT_EQ(c->Columns()[4].size, 100);
  EXPECT_EQ(c->Columns()[4].table, "TGFCAB");
  EXPECT_TRUE(c->Live());

  bde::Record r;
  EXPECT_EQ(c->GetRecord(GetMode::Prior, r), GetResult::Bof);
  EXPECT_EQ(c->GetRecord(GetMode::Next, r), GetResult::Ok);
  EXPECT_EQ(r[0].AsInt(), 1);
  EXPECT_EQ(r[2].AsString(), "2024-03-15 10:30:00");
  c->Last();
  EXPECT_EQ(c->GetRecord(GetMode::Prior, r), GetResult::Ok);
  EXPECT_EQ(r[0].AsInt(), 3);
  EXPECT_TRUE(r[4].IsNull());
  EXPECT_EQ(c->GetRecord(GetMode::Next, r), GetResult::Eof);

  // Expressions and joins: typed by their values, never live.
  std::unique_ptr<bde::Cursor> e = db->OpenCursor(
      "SELECT C.NUNOTA, COUNT(*) AS N, 'x' AS T FROM TGFCAB C, TGFITE I WHERE I.NUNOTA = C.NUNOTA GROUP BY C.NUNOTA", {},
      true);
  EXPECT_FALSE(e->Live());
  EXPECT_EQ(e->Columns()[1].type, bde::ColumnType::Integer);
  EXPECT_EQ(e->Columns()[2].type, bde::ColumnType::String);
  EXPECT_THROW(e->Delete(), bde::EngineError);
  // An empty result.
  std::unique_ptr<bde::Cursor> none = db->OpenCursor("SELECT OBS FROM TGFCAB WHERE 0 = 1");
  EXPECT_EQ(none->RecordCount(), 0);
  EXPECT_EQ(none->GetRecord(GetMode::Next, r), GetResult::Eof);
  EXPECT_EQ(db->QueryText("SELECT OBS FROM TGFCAB WHERE 0 = 1"), "");
}

TEST_F(Cursors, BookmarksAndLocate) {
  std::unique_ptr<bde::Cursor> c = Cab();
  c->MoveTo(1);
  bde::Bookmark second = c->GetBookmark();
  c->MoveTo(0);
  bde::Bookmark first = c->GetBookmark();
  EXPECT_EQ(c->CompareBookmarks(first, second), -1);
  EXPECT_EQ(c->CompareBookmarks(second, second), 0);
  c->Insert({Value::Int(10), Value::Int(1), Value::Null(), Value::Null(), Value::Text("nova")}, false);
  ASSERT_TRUE(c->GotoBookmark(second));  // bookmarks survive inserts before them
  EXPECT_EQ(c->Current()[0].AsInt(), 2);
  c->Delete();
  EXPECT_FALSE(c->BookmarkValid(second));
  EXPECT_FALSE(c->GotoBookmark(second));

  int obs = c->ColumnIndex("obs");
  ASSERT_EQ(obs, 4);
  EXPECT_TRUE(c->Locate({obs}, {Value::Text("PRIM")}, {true, true}));
  EXPECT_EQ(c->Current()[0].AsInt(), 1);
  EXPECT_FALSE(c->Locate({obs}, {Value::Text("PRIM")}, {false, true}));
  EXPECT_FALSE(c->Locate({obs}, {Value::Text("prim")}, {false, false}));
  EXPECT_TRUE(c->Locate({1, obs}, {Value::Int(2), Value::Null()}, {}));
  EXPECT_EQ(c->Current()[0].AsInt(), 3);
}

TEST_F(Cursors, WritesThrough) {
  std::unique_ptr<bde::Cursor> c = Cab();
  c->MoveTo(0);
  c->CheckRecord();
  bde::Record r = c->Current();
  r[4] = Value::Text("alterada");
  c->Modify(r);
  EXPECT_EQ(Obs(1), "alterada");

  c->Insert({Value::Int(4), Value::Int(1), Value::Text("2024-05-01 00:00:00"), Value::Real(1.25), Value::Null()}, true);
  EXPECT_EQ(c->Position(), 3);
  EXPECT_EQ(other->QueryText("SELECT VLRNOTA FROM TGFCAB WHERE NUNOTA = 4"), "1.25");

  c->MoveTo(1);
  c->Delete();
  EXPECT_EQ(c->Current()[0].AsInt(), 3);
  EXPECT_EQ(other->QueryText("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 2"), "0");

  // A key that is the rowid takes its value from the insert.
  std::unique_ptr<bde::Cursor> a = db->OpenCursor("SELECT ID, NOME, ATIVO FROM TGFAUT", {}, true);
  a->Insert({Value::Null(), Value::Text("x"), Value::Null()}, true);
  a->Insert({Value::Null(), Value::Text("y"), Value::Null()}, true);
  EXPECT_EQ(a->Current()[0].AsInt(), 2);
  // Defaults of the table are read back, so the next edit finds the row as held.
  EXPECT_EQ(a->Current()[2].AsString(), "S");
  EXPECT_NO_THROW(a->CheckRecord());
  // Duplicate keys fail with the key violation.
  try {
    c->Insert({Value::Int(1), Value::Null(), Value::Null(), Value::Null(), Value::Null()}, true);
    FAIL();
  } catch (const bde::EngineError& e) {
    EXPECT_EQ(e.Code(), bde::ErrKeyViolation);
  }
}

struct ConflictCase {
  UpdateMode mode;
  const char* otherChange;  // statement of the second connection
  bool atEdit;              // the edit fails
  bool atPost;              // the post fails (after an edit read before the change)
};

const ConflictCase kConflicts[] = {
    {UpdateMode::WhereAll, "UPDATE TGFCAB SET VLRNOTA = 1 WHERE NUNOTA = 1", true, true},
    {UpdateMode::WhereChanged, "UPDATE TGFCAB SET VLRNOTA = 1 WHERE NUNOTA = 1", false, false},
    {UpdateMode::WhereChanged, "UPDATE TGFCAB SET OBS = 'x' WHERE NUNOTA = 1", false, true},
    {UpdateMode::WhereKeyOnly, "UPDATE TGFCAB SET OBS = 'x' WHERE NUNOTA = 1", false, false},
    {UpdateMode::WhereKeyOnly, "DELETE FROM TGFCAB WHERE NUNOTA = 1", true, true},
};

TEST_F(Cursors, ConflictByUpdateMode) {
  for (const ConflictCase& k : kConflicts) {
    SCOPED_TRACE(std::string(k.otherChange) + " mode " + std::to_string(static_cast<int>(k.mode)));
    db->Execute("DELETE FROM TGFCAB WHERE NUNOTA = 1");
    db->Execute("INSERT INTO TGFCAB VALUES (1, 1, '2024-03-15 10:30:00', 100.5, 'primeira')");
    // At edit: the row changed between reading and editing.
    {
      std::unique_ptr<bde::Cursor> c = Cab();
      c->SetMode(k.mode);
      c->MoveTo(0);
      other->Execute(k.otherChange);
      if (k.atEdit) ExpectConflict([&] { c->CheckRecord(); });
      else EXPECT_NO_THROW(c->CheckRecord());
    }
    db->Execute("DELETE FROM TGFCAB WHERE NUNOTA = 1");
    db->Execute("INSERT INTO TGFCAB VALUES (1, 1, '2024-03-15 10:30:00', 100.5, 'primeira')");
    // At post: the row changed between the edit and the post.
    {
      std::unique_ptr<bde::Cursor> c = Cab();
      c->SetMode(k.mode);
      c->MoveTo(0);
      c->CheckRecord();
      other->Execute(k.otherChange);
      bde::Record r = c->Current();
      r[4] = Value::Text("minha");
      if (k.atPost) {
        ExpectConflict([&] { c->Modify(r); });
      } else {
        c->Modify(r);
        EXPECT_EQ(Obs(1), "minha");
      }
    }
  }
}

TEST_F(Cursors, CachedUpdatesApplyCommitCancel) {
  std::unique_ptr<bde::Cursor> c = Cab();
  c->SetCachedUpdates(true);
  c->MoveTo(0);
  bde::Record r = c->Current();
  r[4] = Value::Text("cache");
  c->Modify(r);
  c->Insert({Value::Int(9), Value::Int(1), Value::Null(), Value::Null(), Value::Text("nova")}, true);
  // A record changed and then deleted: its delete holds the values as read.
  c->MoveTo(1);
  const std::string read = c->Current()[4].AsString();
  bde::Record changed = c->Current();
  changed[4] = Value::Text("mudada antes de apagar");
  c->Modify(changed);
  c->Delete();
  EXPECT_TRUE(c->UpdatesPending());
  EXPECT_EQ(Obs(1), "primeira");  // nothing written yet

  std::vector<bde::Cursor::PendingUpdate> p = c->Pending();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].kind, bde::UpdateKind::Modify);
  EXPECT_EQ(p[1].kind, bde::UpdateKind::Insert);
  EXPECT_EQ(p[2].kind, bde::UpdateKind::Delete);
  EXPECT_EQ(c->PendingOldValues(p[0])[4].AsString(), "primeira");
  EXPECT_EQ(c->PendingValues(p[0])[4].AsString(), "cache");
  EXPECT_EQ(c->PendingOldValues(p[2])[0].AsInt(), 2);
  EXPECT_EQ(c->PendingOldValues(p[2])[4].AsString(), read);
  EXPECT_FALSE(c->ShowPending(p[2]));
  EXPECT_TRUE(c->ShowPending(p[1]));
  EXPECT_EQ(c->Status(), bde::UpdateStatus::Inserted);

  // Cancel: everything back as read.
  c->CancelUpdates();
  EXPECT_FALSE(c->UpdatesPending());
  EXPECT_EQ(c->RecordCount(), 3);
  c->MoveTo(0);
  EXPECT_EQ(c->Current()[4].AsString(), "primeira");
  c->MoveTo(1);
  EXPECT_EQ(c->Current()[0].AsInt(), 2);
  EXPECT_EQ(c->Current()[4].AsString(), read);
  EXPECT_EQ(c->OldValues()[4].AsString(), read);

  // Apply and commit.
  c->MoveTo(0);
  c->Modify(r);
  c->MoveTo(2);
  c->Delete();
  db->StartTransaction();
  for (const auto& u : c->Pending()) c->ApplyOne(u);
  db->Commit();
  c->CommitUpdates();
  EXPECT_FALSE(c->UpdatesPending());
  EXPECT_EQ(Obs(1), "cache");
  EXPECT_EQ(other->QueryText("SELECT COUNT(*) FROM TGFCAB"), "2");

  // Revert of one record.
  c->MoveTo(0);
  r = c->Current();
  r[4] = Value::Text("outra");
  c->Modify(r);
  c->RevertRecord();
  EXPECT_EQ(c->Current()[4].AsString(), "cache");
  EXPECT_FALSE(c->UpdatesPending());

  // Committing away from the changed records: each changed record's values become its old
  // values, also of records changed and then deleted or reverted meanwhile.
  const auto change = [&](int at, const char* obs) {
    c->MoveTo(at);
    bde::Record v = c->Current();
    v[4] = Value::Text(obs);
    c->Modify(v);
  };
  change(0, "um");
  change(1, "dois");
  c->Insert({Value::Int(20), Value::Int(1), Value::Null(), Value::Null(), Value::Text("vinte")}, true);
  change(1, "dois de novo");
  change(0, "revertido");
  c->RevertRecord();
  c->MoveTo(2);
  c->Delete();
  EXPECT_TRUE(c->UpdatesPending());
  c->MoveTo(0);
  c->CommitUpdates();
  EXPECT_FALSE(c->UpdatesPending());
  ASSERT_EQ(c->RecordCount(), 2);
  c->MoveTo(0);
  EXPECT_EQ(c->OldValues()[4].AsString(), "cache");
  EXPECT_EQ(c->Status(), bde::UpdateStatus::Unmodified);
  c->MoveTo(1);
  EXPECT_EQ(c->OldValues()[4].AsString(), "dois de novo");
  EXPECT_EQ(c->Status(), bde::UpdateStatus::Unmodified);
  change(1, "tres");
  EXPECT_TRUE(c->UpdatesPending());
  ASSERT_EQ(c->Pending().size(), 1u);
  EXPECT_EQ(c->PendingOldValues(c->Pending()[0])[4].AsString(), "dois de novo");
  c->CancelUpdates();
  EXPECT_FALSE(c->UpdatesPending());
  EXPECT_EQ(c->Current()[4].AsString(), "dois de novo");

  // Committing the current row alone: only when its edit or insert is all that is pending;
  // otherwise nothing changes.
  change(1, "quatro");
  c->MoveTo(0);
  EXPECT_FALSE(c->CommitCurrentRow());  // the edit pending is another row's
  c->MoveTo(1);
  EXPECT_TRUE(c->CommitCurrentRow());
  EXPECT_FALSE(c->UpdatesPending());
  EXPECT_EQ(c->OldValues()[4].AsString(), "quatro");
  EXPECT_EQ(c->Status(), bde::UpdateStatus::Unmodified);
  change(0, "cinco");
  change(1, "seis");
  EXPECT_FALSE(c->CommitCurrentRow());  // two rows
  EXPECT_EQ(c->Pending().size(), 2u);
  c->CancelUpdates();
  c->MoveTo(0);
  c->Delete();
  change(0, "sete");
  EXPECT_FALSE(c->CommitCurrentRow());  // and a deletion
  EXPECT_EQ(c->Pending().size(), 2u);
  c->CancelUpdates();
  EXPECT_FALSE(c->CommitCurrentRow());  // nothing pending
  c->Insert({Value::Int(30), Value::Int(1), Value::Null(), Value::Null(), Value::Text("trinta")}, true);
  EXPECT_TRUE(c->CommitCurrentRow());
  EXPECT_FALSE(c->UpdatesPending());
  EXPECT_EQ(c->RecordCount(), 3);
  EXPECT_EQ(c->OldValues()[0].AsInt(), 30);
  EXPECT_EQ(c->Status(), bde::UpdateStatus::Unmodified);
  c->CancelUpdates();  // the insert committed stays
  EXPECT_EQ(c->RecordCount(), 3);
}

TEST_F(Cursors, AStatementRunAgainRunsAsItsTextSaysNow) {
  // The same texts run again (kept prepared) with other values, after an error, after the
  // table they name changed and after it was made anew; a text of two statements runs both.
  const char* update = "UPDATE TGFCAB SET OBS = :OBS WHERE NUNOTA = :N";
  const char* insert = "INSERT INTO TSIUSU (CODUSU, NOMEUSU) VALUES (:C, :N)";
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(db->Execute(update, {{"OBS", Value::Text("vez " + std::to_string(k))}, {"N", Value::Int(k)}}), 1);
  EXPECT_EQ(Obs(2), "vez 2");
  EXPECT_EQ(db->Execute(update, {{"OBS", Value::Text("ninguem")}, {"N", Value::Int(99)}}), 0);
  EXPECT_THROW(db->Execute(insert, {{"C", Value::Int(7)}, {"N", Value::Text("repetido")}}), bde::EngineError);
  EXPECT_EQ(db->Execute(insert, {{"C", Value::Int(8)}, {"N", Value::Text("novo")}}), 1);
  EXPECT_THROW(db->Execute(update, {{"OBS", Value::Text("sem N")}}), bde::EngineError);
  EXPECT_EQ(db->Execute(update, {{"OBS", Value::Text("depois")}, {"N", Value::Int(1)}}), 1);
  EXPECT_EQ(Obs(1), "depois");
  db->Execute("ALTER TABLE TSIUSU ADD COLUMN ATIVO CHAR(1) DEFAULT 'S'");
  EXPECT_EQ(db->Execute(insert, {{"C", Value::Int(9)}, {"N", Value::Text("com ativo")}}), 1);
  EXPECT_EQ(other->QueryText("SELECT ATIVO FROM TSIUSU WHERE CODUSU = 9"), "S");
  other->Execute("DROP TABLE TSIUSU; CREATE TABLE TSIUSU (NOMEUSU VARCHAR(20), CODUSU INTEGER PRIMARY KEY)");
  EXPECT_EQ(db->Execute(insert, {{"C", Value::Int(1)}, {"N", Value::Text("de novo")}}), 1);
  EXPECT_EQ(other->QueryText("SELECT NOMEUSU || '/' || CODUSU FROM TSIUSU"), "de novo/1");
  EXPECT_EQ(db->Execute("UPDATE TSIUSU SET NOMEUSU = 'a'; UPDATE TSIUSU SET NOMEUSU = NOMEUSU || 'b'"), 2);
  EXPECT_EQ(other->QueryText("SELECT NOMEUSU FROM TSIUSU"), "ab");
  // More texts than are kept: the first ones still run.
  for (int k = 0; k < 40; ++k) db->Execute("UPDATE TGFCAB SET CODEMP = " + std::to_string(k) + " WHERE NUNOTA = 3");
  EXPECT_EQ(db->Execute(update, {{"OBS", Value::Text("fim")}, {"N", Value::Int(3)}}), 1);
  EXPECT_EQ(Obs(3), "fim");
  // A text run again inside its own run (by a function of the statement) runs on a statement
  // of its own: the outer run goes on undisturbed, and the text runs as before afterwards.
  const char* nested = "SELECT VTX_DENTRO(NUNOTA) FROM TGFCAB WHERE NUNOTA <= :N ORDER BY NUNOTA";
  std::vector<int64_t> seen;
  int depth = 0;
  bde::Database* running = nullptr;
  bde::RegisterFunction("VTX_DENTRO", 1, [&](const std::vector<Value>& a) {
    seen.push_back(a[0].AsInt() + 100 * depth);
    if (++depth == 1) running->Execute(nested, {{"N", Value::Int(2)}});
    --depth;
    return a[0];
  });
  std::unique_ptr<bde::Database> withFunction = fx.Open(ServerKind::Oracle);  // functions go in at the open
  running = withFunction.get();
  for (int round = 0; round < 2; ++round) {
    seen.clear();
    EXPECT_EQ(running->Execute(nested, {{"N", Value::Int(3)}}), 0);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 101, 102, 2, 101, 102, 3, 101, 102})) << round;
  }
  bde::UnregisterFunction("VTX_DENTRO", 1);
}

TEST_F(Cursors, AHeldStatementRunsAgainAndOutlivesNothing) {
  // Texts that are not one statement of markers in order are not held: Execute runs them.
  bde::HeldStatement held;
  const struct {
    const char* sql;
    bool held;
  } shapes[] = {
      {"UPDATE TGFCAB SET OBS = ? WHERE NUNOTA = ?", true},
      {"UPDATE TGFCAB SET OBS = ? WHERE NUNOTA = ?;  ", true},
      {"UPDATE TGFCAB SET OBS = :OBS WHERE NUNOTA = :N", false},
      {"UPDATE TGFCAB SET OBS = 'a'; UPDATE TGFCAB SET OBS = 'b'", false},
      {"EXPLAIN PLAN FOR SELECT * FROM TGFCAB", false},
      {"   ", false},
  };
  for (const auto& c : shapes) {
    EXPECT_EQ(held.Hold(*db, c.sql), c.held) << c.sql;
    EXPECT_EQ(held.Of(), c.held ? db.get() : nullptr) << c.sql;
  }
  EXPECT_THROW(held.Hold(*db, "UPDATE NADA SET X = ?"), bde::EngineError);
  EXPECT_EQ(held.Of(), nullptr);

  // Runs with values bound in place, converted as Execute converts them (a CP-1252 text, a
  // large one), counting the rows changed.
  ASSERT_TRUE(held.Hold(*db, "UPDATE TGFCAB SET OBS = ? WHERE NUNOTA = ?"));
  EXPECT_EQ(held.Markers(), 2);
  const std::string accented = "a\xE7\xE3o";  // "ação" in CP-1252
  const std::string large(70000, 'x');
  const struct {
    const std::string* text;  // null: a null value
    int nunota;
    int64_t changed;
  } runs[] = {{&accented, 1, 1}, {&large, 2, 1}, {nullptr, 3, 1}, {&accented, 99, 0}};
  for (const auto& r : runs) {
    if (r.text) held.BindText(1, r.text->data(), r.text->size());
    else held.BindNull(1);
    held.BindInt(2, r.nunota);
    EXPECT_EQ(held.Run(), r.changed) << r.nunota;
  }
  EXPECT_EQ(Obs(1), accented);
  EXPECT_EQ(Obs(2), large);
  EXPECT_EQ(other->QueryText("SELECT COUNT(*) FROM TGFCAB WHERE OBS IS NULL AND NUNOTA = 3"), "1");

  // An error is reported and leaves the statement ready: the transaction around it ends.
  ASSERT_TRUE(held.Hold(*db, "UPDATE TGFCAB SET NUNOTA = ? WHERE NUNOTA = ?"));
  db->StartTransaction();
  held.BindInt(1, 2);
  held.BindInt(2, 1);
  EXPECT_THROW(held.Run(), bde::EngineError);  // the key is taken
  held.BindValue(1, Value::Int(10));
  held.BindValue(2, Value::Int(1));
  EXPECT_EQ(held.Run(), 1);
  db->Rollback();
  EXPECT_EQ(other->QueryText("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 10"), "0");

  // A database closed first takes its held statements with it.
  std::unique_ptr<bde::Database> gone = fx.Open(ServerKind::Oracle);
  bde::HeldStatement late;
  ASSERT_TRUE(late.Hold(*gone, "UPDATE TGFCAB SET OBS = ? WHERE NUNOTA = ?"));
  gone.reset();
  EXPECT_EQ(late.Of(), nullptr);
  late.Release();
}

// A result of more rows than are read in one part: every row whole, in order, each value of
// its own type; bookmarks in row order; a cached edit of a late row and its revert.
TEST_F(Cursors, AResultOfManyRowsReadsWholeAndInOrder) {
  const int kRows = 10000;
  db->Execute("CREATE TABLE MANY (ID INTEGER PRIMARY KEY, HALF FLOAT, NAME VARCHAR(20), BIN BLOB)");
  db->Execute("INSERT INTO MANY SELECT k, k * 0.5, CASE k % 3 WHEN 0 THEN NULL WHEN 1 THEN 'n' || k"
              " ELSE '\xC7\xE3o ' || k END, CASE WHEN k % 5 = 0 THEN X'00FF' END FROM (WITH RECURSIVE"
              " N(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM N WHERE k < 10000) SELECT k FROM N)");
  std::unique_ptr<bde::Cursor> c = db->OpenCursor("SELECT ID, HALF, NAME, BIN FROM MANY ORDER BY ID", {}, true);
  ASSERT_EQ(c->RecordCount(), kRows);
  bde::Bookmark last = 0;
  for (int row = 0; row < kRows; ++row) {
    const int k = row + 1;
    c->MoveTo(row);
    const bde::Record& r = c->Current();
    ASSERT_EQ(r.size(), 4u) << row;
    ASSERT_EQ(r[0].type, bde::ValueType::Integer) << row;
    ASSERT_EQ(r[0].i, k);
    ASSERT_EQ(r[1].type, bde::ValueType::Float) << row;
    ASSERT_EQ(r[1].f, k * 0.5);
    const char* names[] = {nullptr, "n", "\xC7\xE3o "};
    if (k % 3 == 0) {
      ASSERT_TRUE(r[2].IsNull()) << row;
    } else {
      ASSERT_EQ(r[2].type, bde::ValueType::Text) << row;
      ASSERT_EQ(r[2].s, names[k % 3] + std::to_string(k));
    }
    if (k % 5 == 0) {
      ASSERT_EQ(r[3].type, bde::ValueType::Blob) << row;
      ASSERT_EQ(r[3].s, std::string("\x00\xFF", 2));
    } else {
      ASSERT_TRUE(r[3].IsNull()) << row;
    }
    const bde::Bookmark b = c->GetBookmark();
    ASSERT_GT(b, last) << row;
    last = b;
  }
  c->MoveTo(9000);
  const bde::Bookmark late = c->GetBookmark();
  c->First();
  ASSERT_TRUE(c->GotoBookmark(late));
  EXPECT_EQ(c->Current()[0].AsInt(), 9001);
  c->SetCachedUpdates(true);
  bde::Record edit = c->Current();
  edit[2] = Value::Text("edited");
  c->Modify(edit);
  EXPECT_EQ(c->Current()[2].AsString(), "edited");
  EXPECT_EQ(c->OldValues()[2].AsString(), "n9001");
  EXPECT_EQ(c->OldValues()[0].AsInt(), 9001);
  c->RevertRecord();
  EXPECT_EQ(c->Current()[2].AsString(), "n9001");
  EXPECT_FALSE(c->UpdatesPending());
}

// A large result read again (on the room of one closed before it): each read holds what the
// table holds then, every record as read and unchanged, with new bookmarks and revision,
// whatever the cursor before it held (edits, cached old values, a delete, long texts, other
// columns, more or fewer rows, a read that failed part way); records copied out of a closed
// cursor keep their values.
TEST_F(Cursors, ALargeResultReadAgainHoldsOnlyItsOwnRows) {
  db->Execute("CREATE TABLE BIG (ID INTEGER PRIMARY KEY, NAME VARCHAR(200), QTY INTEGER, BIN BLOB)");
  auto fill = [&](int from, int to, const std::string& tag) {
    db->Execute("INSERT OR REPLACE INTO BIG SELECT k, CASE k % 4 WHEN 0 THEN NULL WHEN 1 THEN '" + tag +
                "' || k WHEN 2 THEN '\xC7\xE3o " + tag + " ' || k ELSE printf('%.90d', k) END, k * 3,"
                " CASE WHEN k % 7 = 0 THEN X'00FF01' END FROM (WITH RECURSIVE N(k) AS (SELECT " +
                std::to_string(from) + " UNION ALL SELECT k + 1 FROM N WHERE k < " + std::to_string(to) +
                ") SELECT k FROM N)");
  };
  const char* all = "SELECT ID, NAME, QTY, BIN FROM BIG ORDER BY ID";
  const char* two = "SELECT QTY, ID FROM BIG WHERE ID % 2 = 0 ORDER BY ID";
  // Checks every record against the table as it is now.
  auto expectTable = [&](bde::Cursor& c, const char* sql, const std::string& what) {
    std::unique_ptr<bde::Cursor> fresh = other->OpenCursor(sql);
    ASSERT_EQ(c.RecordCount(), fresh->RecordCount()) << what;
    EXPECT_FALSE(c.UpdatesPending()) << what;
    bde::Bookmark last = 0;
    for (int row = 0; row < c.RecordCount(); ++row) {
      c.MoveTo(row);
      fresh->MoveTo(row);
      ASSERT_EQ(c.Current(), fresh->Current()) << what << " row " << row;
      ASSERT_EQ(c.Current().size(), fresh->Current().size()) << what << " row " << row;
      for (size_t k = 0; k < c.Current().size(); ++k)
        ASSERT_EQ(c.Current()[k].type, fresh->Current()[k].type) << what << " row " << row;
      ASSERT_EQ(c.OldValues(), c.Current()) << what << " row " << row;
      ASSERT_EQ(c.Status(), bde::UpdateStatus::Unmodified) << what << " row " << row;
      ASSERT_GT(c.GetBookmark(), last) << what << " row " << row;
      last = c.GetBookmark();
    }
  };
  fill(1, 6000, "a");
  std::unique_ptr<bde::Cursor> first = db->OpenCursor(all, {}, true);
  expectTable(*first, all, "first read");
  const uint64_t firstRevision = first->Revision();
  first->SetCachedUpdates(true);
  first->MoveTo(4);
  bde::Record grown = first->Current();
  grown[1] = Value::Text(std::string(150, 'g'));
  first->Modify(grown);
  first->MoveTo(5);
  first->Delete();
  first->Insert({Value::Int(-1), Value::Text("inserted"), Value::Null(), Value::Null()}, true);
  first->MoveTo(4);
  EXPECT_EQ(first->OldValues()[1].AsString(), "a5");
  const bde::Record copied = first->Current();
  const bde::Record copiedOld = first->OldValues();
  first.reset();
  EXPECT_EQ(copied[1].s, std::string(150, 'g'));
  EXPECT_EQ(copiedOld[1].s, "a5");
  EXPECT_EQ(copiedOld[3].type, bde::ValueType::Null);

  // The same statement over other values and fewer rows, then more rows than before.
  db->Execute("DELETE FROM BIG WHERE ID > 5000");
  fill(1, 3000, "b");
  std::unique_ptr<bde::Cursor> again = db->OpenCursor(all, {}, true);
  expectTable(*again, all, "fewer rows");
  EXPECT_NE(again->Revision(), firstRevision);
  EXPECT_EQ(copied[1].s, std::string(150, 'g'));  // the copies are their own
  EXPECT_EQ(copiedOld[1].s, "a5");
  // An edit of the read again: its old values are its own, and a revert brings them back.
  again->SetCachedUpdates(true);
  again->MoveTo(1);
  bde::Record edit = again->Current();
  edit[1] = Value::Text(std::string(300, 'h'));
  edit[3] = Value::Bytes(std::string("\x01\x02", 2));
  again->Modify(edit);
  EXPECT_EQ(again->OldValues()[1].AsString(), "\xC7\xE3o b 2");
  EXPECT_TRUE(again->OldValues()[3].IsNull());
  again->RevertRecord();
  EXPECT_EQ(again->Current()[1].AsString(), "\xC7\xE3o b 2");
  again.reset();
  fill(5001, 9000, "c");
  std::unique_ptr<bde::Cursor> more = db->OpenCursor(all);
  expectTable(*more, all, "more rows");

  // A statement of a parameter read with many rows, then with few, then many again.
  const char* upTo = "SELECT ID, NAME, QTY, BIN FROM BIG WHERE ID <= :N ORDER BY ID";
  for (int upper : {8000, 10, 8000}) {
    std::unique_ptr<bde::Cursor> some = db->OpenCursor(upTo, {{"N", Value::Int(upper)}});
    const std::string what = "up to " + std::to_string(upper);
    std::unique_ptr<bde::Cursor> fresh = other->OpenCursor(upTo, {{"N", Value::Int(upper)}});
    ASSERT_EQ(some->RecordCount(), fresh->RecordCount()) << what;
    for (int row = 0; row < some->RecordCount(); ++row) {
      some->MoveTo(row);
      fresh->MoveTo(row);
      ASSERT_EQ(some->Current(), fresh->Current()) << what << " row " << row;
      ASSERT_EQ(some->Status(), bde::UpdateStatus::Unmodified) << what << " row " << row;
    }
  }

  // Another statement of other columns on the room of a wider one.
  std::unique_ptr<bde::Cursor> narrow = db->OpenCursor(two);
  expectTable(*narrow, two, "two columns, first read");
  narrow.reset();
  more.reset();
  narrow = db->OpenCursor(two);
  expectTable(*narrow, two, "two columns on the room of four");
  narrow.reset();

  // A read that fails part way leaves the next one whole.
  int failAt = 0;
  bde::RegisterFunction("VTX_FALHA", 1, [&](const std::vector<Value>& a) {
    if (failAt && a[0].AsInt() == failAt) throw bde::EngineError(bde::ErrGeneral, "falhou");
    return a[0];
  });
  std::unique_ptr<bde::Database> withFunction = fx.Open(ServerKind::Oracle);
  const char* failing = "SELECT VTX_FALHA(ID) AS ID, NAME FROM BIG ORDER BY ID";
  std::unique_ptr<bde::Cursor> whole = withFunction->OpenCursor(failing);
  EXPECT_EQ(whole->RecordCount(), 9000);
  whole.reset();
  failAt = 7000;
  EXPECT_THROW(withFunction->OpenCursor(failing), bde::EngineError);
  failAt = 0;
  whole = withFunction->OpenCursor(failing);
  ASSERT_EQ(whole->RecordCount(), 9000);
  for (int row = 0; row < 9000; ++row) {
    whole->MoveTo(row);
    ASSERT_EQ(whole->Current()[0].AsInt(), row + 1) << row;
  }
  whole.reset();
  withFunction.reset();
  bde::UnregisterFunction("VTX_FALHA", 1);
}

// Each kind of value read as text, whole number and real; a value set to another kind reads
// as the new kind only; integers compare exactly, also beyond a real's precision.
TEST(Values, ReadingsOfEachKind) {
  struct Case {
    Value v;
    bool null;
    std::string text;
    int64_t whole;
    double real;
  };
  const int64_t big = (int64_t(1) << 53) + 1;
  const Case cases[] = {
      {Value::Null(), true, "", 0, 0},
      {Value::Int(-5), false, "-5", -5, -5},
      {Value::Int(big), false, "9007199254740993", big, 9007199254740992.0},
      {Value::Real(2.75), false, "2.75", 2, 2.75},
      {Value::Real(-3.0), false, "-3", -3, -3},
      {Value::Real(1e20), false, "1e+20", 0, 1e20},
      {Value::Text("42abc"), false, "42abc", 42, 42},
      {Value::Text("3.5"), false, "3.5", 3, 3.5},
      {Value::Text(""), false, "", 0, 0},
      {Value::Bytes(std::string("\x01\x00", 2)), false, std::string("\x01\x00", 2), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (const Value& v : {c.v, Value(c.v)}) {
      EXPECT_EQ(v.IsNull(), c.null);
      EXPECT_EQ(v.AsString(), c.text);
      if (c.real < 1e19) {
        EXPECT_EQ(v.AsInt(), c.whole);
      }
      EXPECT_EQ(v.AsFloat(), c.real);
      EXPECT_TRUE(v == c.v);
    }
  }
  Value v;
  v.SetReal(2.5);
  EXPECT_EQ(v.AsInt(), 2);
  v.SetInt(7);
  EXPECT_EQ(v.AsFloat(), 7.0);
  EXPECT_EQ(v.AsString(), "7");
  v.SetText("9", 1);
  EXPECT_EQ(v.AsInt(), 9);
  EXPECT_EQ(v.type, bde::ValueType::Text);
  v.SetReal(0.125);
  EXPECT_EQ(v.AsString(), "0.125");
  EXPECT_TRUE(v.s.empty());
  v.SetNull();
  EXPECT_EQ(v.AsInt(), 0);
  EXPECT_EQ(v.AsFloat(), 0);
  EXPECT_TRUE(Value::Int(big) != Value::Int(big + 1));
  EXPECT_TRUE(Value::Int(3) == Value::Real(3.0));
  EXPECT_TRUE(Value::Real(0.5) != Value::Int(0));
  EXPECT_TRUE(Value::Text("3") != Value::Int(3));
}

TEST(Engine, AliasesAndSessions) {
  bde::ClearAliases();
  bde::Alias a = bdefix::MakeAlias("ZADURORI", ServerKind::Oracle, "x.db");
  a.driver = "Oracle8";
  bde::AddAlias(a);
  bde::Alias got;
  ASSERT_TRUE(bde::FindAlias("zaduroRI", got));
  EXPECT_EQ(got.Kind(), ServerKind::Oracle);
  EXPECT_EQ(got.Param("user name"), "SANKHYA");
  bde::Session s("Default");
  s.AddAlias(bdefix::MakeAlias("PRIV", ServerKind::SqlServer, "y.db"));
  EXPECT_EQ(s.AliasNames(), (std::vector<std::string>{"PRIV", "ZADURORI"}));
  EXPECT_TRUE(s.FindAlias("priv", got));
  EXPECT_EQ(got.Kind(), ServerKind::SqlServer);
  EXPECT_FALSE(bde::FindAlias("PRIV", got));
  EXPECT_TRUE(bde::DeleteAlias("ZADURORI"));
  EXPECT_TRUE(bde::AliasNames().empty());

  double d = 0;
  ASSERT_TRUE(bde::ParseDateTime("2024-03-15 10:30:00", d));
  EXPECT_DOUBLE_EQ(d, 45366.4375);
  EXPECT_EQ(bde::FormatDateTime(d), "2024-03-15 10:30:00");
  EXPECT_EQ(bde::FormatDateTime(2), "1900-01-01 00:00:00");
  EXPECT_FALSE(bde::ParseDateTime("15/03/2024", d));
}

}  // namespace
