// Automatic cached updates end to end on fixture databases of both server kinds: the
// generated statements and what reaches the database at insert, edit and delete, changed
// fields only, NULLs, ignored fields, origins, renamed columns and "AD_" columns, the key from
// the dictionary (primary, "AK_", every column), the log of queries whose key is not selected,
// the conflict with a second connection and the table-structure errors with their log file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "DBCachedUpdates.h"
#include "JnMemDS.h"
#include "MontWher.h"
#include "queryFixture.h"
#include "testSupport.h"

namespace {

using queryfix::Fixture;
using queryfix::Occurrences;
using bde::ServerKind;

const char kEditError[] =
    "Erro na estrutura da tabela ao colocar em edi\xE7\xE3o.\nFoi salvo no arquivo de log do sistema o objeto causador\n"
    "O log fica na pasta do execut\xE1vel com o nome vtxLogSis.txt\nEnvie o arquivo de log ao KVD e solicite o ajuste.";
const char kPostError[] =
    "Erro na estrutura da tabela ao gravar altera\xE7\xE3o.\nFoi salvo no arquivo de log do sistema o objeto causador\n"
    "O log fica na pasta do execut\xE1vel com o nome vtxLogSis.txt\nEnvie o arquivo de log ao KVD e solicite o ajuste.";
const char kConflict[] = "Couldn't perform the edit because another user changed the record.";

std::string Line(vcl::TStrings& list) {
  return list.Count() > 0 ? list.Get(0) : std::string("<none>");
}

// Every row of a statement as "a|b|c" texts, read with SQLite alone (no engine in between).
std::vector<std::string> PlainRows(const std::string& file, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int k = 0; k < sqlite3_column_count(st); ++k) {
      const unsigned char* v = sqlite3_column_text(st, k);
      row += (k ? "|" : "") + (v ? std::string(reinterpret_cast<const char*>(v)) : std::string("<null>"));
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

vcl::TUpdateSQL* Statements(base::TDBQuery* q) {
  return dynamic_cast<vcl::TUpdateSQL*>(q->UpdateObject());
}

// The message of what f raises ("" when nothing).
template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const vcl::Exception& e) {
    return e.Message();
  }
  return "";
}

class CachedUpdates : public ::testing::TestWithParam<ServerKind> {
 protected:
  Fixture fx_{GetParam()};
  const char* kCab = "SELECT NUNOTA, CODEMP, DTNEG, VLRNOTA, OBS FROM TGFCAB ORDER BY NUNOTA";
};

INSTANTIATE_TEST_SUITE_P(Kinds, CachedUpdates, ::testing::Values(ServerKind::Oracle, ServerKind::SqlServer),
                         queryfix::KindName);

TEST_P(CachedUpdates, InsertEditDeleteWriteTheGeneratedStatements) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_TRUE(q->CachedUpdates());
  EXPECT_EQ(q->UpdateObject(), q->OwnUpdateObject());
  EXPECT_EQ(q->LastTable(), "TGFCAB");
  EXPECT_EQ(q->KeyWhere(), " WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(Line(Statements(q)->DeleteSQL()), "DELETE FROM TGFCAB WHERE NUNOTA = :OLD_NUNOTA");

  // Edit: only the changed fields, the key compared with the value read.
  q->Edit();
  q->FieldByName("VLRNOTA")->SetValue(200.25);
  q->FieldByName("OBS")->SetValue("alterada");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET VLRNOTA = :VLRNOTA, OBS = :OBS WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), "alterada");
  EXPECT_EQ(fx_.Text("SELECT VLRNOTA FROM TGFCAB WHERE NUNOTA = 1"), "200.25");
  EXPECT_FALSE(q->UpdatesPending());
  EXPECT_EQ(q->State(), vcl::dsBrowse);

  // Insert: the fields that hold a value.
  q->Append();
  q->FieldByName("NUNOTA")->SetValue(10);
  q->FieldByName("CODEMP")->SetValue(1);
  q->FieldByName("OBS")->SetValue("nova");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->InsertSQL()), "INSERT INTO TGFCAB(NUNOTA, CODEMP, OBS) values (:NUNOTA, :CODEMP, :OBS)");
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 10"), "nova");
  EXPECT_EQ(fx_.Text("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 10 AND DTNEG IS NULL AND VLRNOTA IS NULL"), "1");

  // Delete: through the cache, applied and committed after the delete.
  ASSERT_TRUE(q->Locate("NUNOTA", 2, 0));
  q->Delete();
  EXPECT_EQ(fx_.Text("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 2"), "0");
  EXPECT_FALSE(q->UpdatesPending());
  EXPECT_EQ(fx_.Statements(), "U1 I10 D2");

  // The same query keeps its statements while the table stays the same.
  q->Close();
  EXPECT_FALSE(q->AutoCachedUpdates());
  EXPECT_FALSE(q->CachedUpdates());
  q->Open();
  EXPECT_TRUE(q->AutoCachedUpdates());
  EXPECT_EQ(q->KeyWhere(), " WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(q->RecordCount(), 3);
}

// A grid shows several records at once: each automatic post stays on the record posted, and
// the records around it stay where they were.
TEST_P(CachedUpdates, APostUnderAGridStaysOnItsRecord) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  vcl::TDataSource source(nullptr);
  source.SetDataSet(q);
  struct Grid : vcl::TDataLink {
  } grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  const auto window = [&] {
    std::string out;
    const int save = grid.ActiveRecord();
    for (int r = 0; r < grid.RecordCount(); ++r) {
      grid.SetActiveRecord(r);
      out += q->FieldByName("NUNOTA")->AsString() + " ";
    }
    grid.SetActiveRecord(save);
    return out + "at " + q->FieldByName("NUNOTA")->AsString();
  };
  for (const int nunota : {2, 3, 1}) {
    ASSERT_TRUE(q->Locate("NUNOTA", nunota, 0));
    const std::string before = window();
    q->Edit();
    q->FieldByName("OBS")->SetValue("grade " + std::to_string(nunota));
    q->Post();
    EXPECT_EQ(window(), before) << nunota;
    EXPECT_EQ(q->FieldByName("OBS")->AsString(), "grade " + std::to_string(nunota));
    EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = " + std::to_string(nunota)), "grade " + std::to_string(nunota));
    EXPECT_EQ(q->UpdateStatus(), vcl::usUnmodified);
  }
  q->First();
  q->Next();
  EXPECT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 2);
}

TEST_P(CachedUpdates, AnEditThatChangesNothingAppliesNothing) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  q->Edit();
  q->Post();
  EXPECT_EQ(Statements(q)->ModifySQL().Count(), 0);
  // The same values written again are no change either (string, number, date).
  q->Edit();
  q->FieldByName("OBS")->SetValue(q->FieldByName("OBS")->AsString());
  q->FieldByName("VLRNOTA")->SetValue(q->FieldByName("VLRNOTA")->AsFloat());
  q->FieldByName("DTNEG")->SetValue(q->FieldByName("DTNEG")->Value());
  q->Post();
  EXPECT_EQ(Statements(q)->ModifySQL().Count(), 0);
  EXPECT_EQ(fx_.Statements(), "");
  EXPECT_FALSE(q->UpdatesPending());
}

// A text stored longer than its field shows is cut in the field alone: editing another field
// of the record leaves it whole in the table, and so does an edit that changes nothing.
TEST_P(CachedUpdates, ATextLongerThanItsFieldIsNotCutByAnEditOfAnotherField) {
  const std::string longText(130, 'x');
  fx_.Other().Execute("UPDATE TGFCAB SET OBS = '" + longText + "' WHERE NUNOTA = 2");
  fx_.ClearStatements();
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  ASSERT_TRUE(q->Locate("NUNOTA", 2, 0));
  EXPECT_EQ(q->FieldByName("OBS")->AsString(), longText.substr(0, 100));
  q->Edit();
  q->Post();
  q->Edit();
  q->FieldByName("VLRNOTA")->SetValue(21.5);
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET VLRNOTA = :VLRNOTA WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT VLRNOTA, OBS FROM TGFCAB WHERE NUNOTA = 2"),
            std::vector<std::string>{"21.5|" + longText});
  EXPECT_EQ(fx_.Statements(), "U2");
}

// Numbers of each kind going to NULL, staying NULL, getting a value and keeping it: only a
// real change is written, and a NULL compares equal to NULL alone.
TEST_P(CachedUpdates, NumbersChangeOnlyWhenTheirValueDoes) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  ASSERT_TRUE(q->Locate("NUNOTA", 2, 0));
  struct Case {
    const char* field;
    vcl::Variant value;
    const char* update;
  };
  const Case cases[] = {
      {"CODEMP", vcl::Variant::Null(), "UPDATE TGFCAB SET CODEMP = NULL WHERE NUNOTA = :OLD_NUNOTA"},
      {"CODEMP", vcl::Variant::Null(), "<none>"},
      {"CODEMP", vcl::Variant(0), "UPDATE TGFCAB SET CODEMP = :CODEMP WHERE NUNOTA = :OLD_NUNOTA"},
      {"CODEMP", vcl::Variant(4), "UPDATE TGFCAB SET CODEMP = :CODEMP WHERE NUNOTA = :OLD_NUNOTA"},
      {"CODEMP", vcl::Variant(4), "<none>"},
      {"VLRNOTA", vcl::Variant::Null(), "UPDATE TGFCAB SET VLRNOTA = NULL WHERE NUNOTA = :OLD_NUNOTA"},
      {"VLRNOTA", vcl::Variant(0.0), "UPDATE TGFCAB SET VLRNOTA = :VLRNOTA WHERE NUNOTA = :OLD_NUNOTA"},
      {"VLRNOTA", vcl::Variant(20.25), "UPDATE TGFCAB SET VLRNOTA = :VLRNOTA WHERE NUNOTA = :OLD_NUNOTA"},
      {"VLRNOTA", vcl::Variant(20.25), "<none>"},
  };
  for (const Case& c : cases) {
    q->Edit();
    if (c.value.IsNull()) q->FieldByName(c.field)->Clear();
    else q->FieldByName(c.field)->SetValue(c.value);
    q->Post();
    EXPECT_EQ(Line(Statements(q)->ModifySQL()), c.update) << c.field << " := " << vcl::VarToStrDef(c.value, "NULL");
  }
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT CODEMP, VLRNOTA FROM TGFCAB WHERE NUNOTA = 2"),
            std::vector<std::string>{"4|20.25"});
}

TEST_P(CachedUpdates, NullsAreWrittenAsNullAndLeftOutOfInserts) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  // A string and a date cleared.
  q->Edit();
  q->FieldByName("OBS")->Clear();
  q->FieldByName("DTNEG")->Clear();
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET DTNEG = NULL, OBS = NULL WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 1 AND OBS IS NULL AND DTNEG IS NULL"), "1");
  // A null string given a value is a change like any other.
  ASSERT_TRUE(q->Locate("NUNOTA", 3, 0));
  q->Edit();
  q->FieldByName("OBS")->SetValue("agora tem");
  q->FieldByName("VLRNOTA")->SetValue(7);
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET VLRNOTA = :VLRNOTA, OBS = :OBS WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 3"), "agora tem");
  EXPECT_EQ(fx_.Text("SELECT VLRNOTA FROM TGFCAB WHERE NUNOTA = 3"), "7");
  EXPECT_EQ(fx_.Statements(), "U1 U3");
}

TEST_P(CachedUpdates, IgnoredFieldsAreNeverWritten) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->camposIgnorar()->Add("obs");  // names compare without case
  q->Open();
  q->Edit();
  q->FieldByName("OBS")->SetValue("nunca");
  q->FieldByName("CODEMP")->SetValue(2);
  ASSERT_NE(q->RecordCopy(), nullptr);
  EXPECT_TRUE(q->RecordCopy()->FieldByName("OBS")->IsNull());  // the copy leaves it out too
  EXPECT_EQ(q->RecordCopy()->FieldByName("CODEMP")->AsInteger(), 1);
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET CODEMP = :CODEMP WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), "primeira");
  EXPECT_EQ(fx_.Text("SELECT CODEMP FROM TGFCAB WHERE NUNOTA = 1"), "2");
  EXPECT_FALSE(q->RecordCopy()->Active());  // closed once committed

  // Only the ignored field changed: nothing to write.
  q->Edit();
  q->FieldByName("OBS")->SetValue("de novo");
  q->Post();
  EXPECT_EQ(Statements(q)->ModifySQL().Count(), 0);

  q->Append();
  q->FieldByName("NUNOTA")->SetValue(11);
  q->FieldByName("OBS")->SetValue("nunca");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->InsertSQL()), "INSERT INTO TGFCAB(NUNOTA) values (:NUNOTA)");
  EXPECT_EQ(fx_.Text("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 11 AND OBS IS NULL"), "1");
  EXPECT_EQ(fx_.Statements(), "U1 I11");

  // The list changes while the query stays open: the next post follows it.
  q->camposIgnorar()->Clear();
  q->camposIgnorar()->Add("CODEMP");
  ASSERT_EQ(q->FieldByName("NUNOTA")->AsInteger(), 11);
  q->Edit();
  q->FieldByName("OBS")->SetValue("agora sim");
  q->FieldByName("CODEMP")->SetValue(3);
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET OBS = :OBS WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT COUNT(*) FROM TGFCAB WHERE NUNOTA = 11 AND OBS = 'agora sim' AND CODEMP IS NULL"), "1");
}

// The key column must have a value in the table; listed among the ignored fields it is left
// out of the record copy, and editing goes on as for any other ignored field.
TEST_P(CachedUpdates, AnIgnoredColumnThatMustHaveAValueLeavesEditingAsItIs) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->camposIgnorar()->Add("NUNOTA");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  ASSERT_TRUE(q->Locate("NUNOTA", 2, 0));
  q->Edit();
  EXPECT_TRUE(q->RecordCopy()->FieldByName("NUNOTA")->IsNull());
  q->FieldByName("CODEMP")->SetValue(7);
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET CODEMP = :CODEMP WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT CODEMP FROM TGFCAB WHERE NUNOTA = 2"), "7");
  EXPECT_EQ(fx_.Statements(), "U2");
}

TEST_P(CachedUpdates, TheRecordCopyTakesTheFieldsOfTheQueryAsItIsNow) {
  base::TDBQuery* q = fx_.Query("qryCopia", "SELECT NUNOTA, OBS, VLRNOTA FROM TGFCAB ORDER BY NUNOTA");
  const auto fieldsOf = [](vcl::TDataSet* ds) {
    std::string s;
    for (int k = 0; k < ds->FieldCount(); ++k)
      s += ds->Fields()[k]->FieldName() + ":" + std::to_string(static_cast<int>(ds->Fields()[k]->DataType())) + " ";
    return s;
  };
  const auto post = [&](const char* field, const vcl::Variant& value) {
    q->Edit();
    EXPECT_EQ(fieldsOf(q->RecordCopy()), fieldsOf(q));
    q->FieldByName(field)->SetValue(value);
    q->Post();
    return Statements(q)->ModifySQL().Count() > 0 ? Line(Statements(q)->ModifySQL()) : std::string("<none>");
  };
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_EQ(post("VLRNOTA", vcl::Variant(7.5)), "UPDATE TGFCAB SET VLRNOTA = :VLRNOTA WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(post("VLRNOTA", vcl::Variant(7.5)), "<none>");
  q->Close();
  q->SQL().SetText("SELECT NUNOTA, CODEMP, DTNEG FROM TGFCAB ORDER BY NUNOTA");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_EQ(post("CODEMP", vcl::Variant(1)), "<none>");
  EXPECT_EQ(post("CODEMP", vcl::Variant(9)), "UPDATE TGFCAB SET CODEMP = :CODEMP WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT CODEMP || '/' || VLRNOTA FROM TGFCAB WHERE NUNOTA = 1"), "9/7.5");
}

// The record copy shows the record as the edit found it, whatever the edit wrote since and
// after a cancel; a post closes it, and the next edit's copy shows that edit's record.
TEST_P(CachedUpdates, TheRecordCopyHoldsTheRecordAsTheEditFoundIt) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  const auto copy = [&] {
    vcl::TDataSet* c = q->RecordCopy();
    return c->FieldByName("NUNOTA")->AsString() + "|" + c->FieldByName("VLRNOTA")->AsString() + "|" +
           c->FieldByName("OBS")->AsString();
  };
  q->Edit();
  q->FieldByName("OBS")->SetValue("um");
  q->FieldByName("VLRNOTA")->SetValue(1.25);
  const std::string first = "1|" + vcl::FloatToStr(100.5) + "|primeira";
  EXPECT_EQ(copy(), first);
  q->FieldByName("OBS")->SetValue("dois");
  EXPECT_EQ(copy(), first);
  q->Cancel();
  EXPECT_EQ(copy(), first);
  q->Edit();
  q->FieldByName("OBS")->SetValue("primeira");  // no change
  q->Post();
  EXPECT_FALSE(q->RecordCopy()->Active());
  q->Next();
  q->Edit();
  q->FieldByName("VLRNOTA")->SetValue(21);
  EXPECT_EQ(copy(), "2|20|segunda");
  q->Post();
  EXPECT_EQ(fx_.Statements(), "U2");
}

TEST_P(CachedUpdates, OriginsAliasesAndExtensionColumns) {
  // CODEMP of the joined table shares a column name with TGFCAB but comes from elsewhere; the
  // "AD_" column is written although it comes from the joined table.
  base::TDBQuery* q = fx_.Query("qryJoin",
                                "SELECT CAB.NUNOTA, CAB.OBS, EXT.CODEMP, EXT.AD_OBSINT\r\n"
                                "FROM TGFCAB CAB LEFT JOIN TGFEXT EXT ON EXT.NUNOTA = CAB.NUNOTA ORDER BY CAB.NUNOTA");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_EQ(q->TableAliasInUse(), "CAB");
  q->Edit();
  q->FieldByName("OBS")->SetValue("junto");
  q->FieldByName("CODEMP")->SetValue(5);
  q->FieldByName("AD_OBSINT")->SetValue("adicional");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET OBS = :OBS, AD_OBSINT = :AD_OBSINT WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT OBS || '/' || CODEMP || '/' || AD_OBSINT FROM TGFCAB WHERE NUNOTA = 1"),
            "junto/1/adicional");
  EXPECT_EQ(fx_.Text("SELECT CODEMP FROM TGFEXT WHERE NUNOTA = 1"), "9");

  // An alias that is no part of the table's name still writes the main table's fields.
  base::TDBQuery* k = fx_.Query("qryK", "SELECT K.NUNOTA, K.OBS FROM TGFCAB K ORDER BY K.NUNOTA");
  k->Open();
  ASSERT_TRUE(k->AutoCachedUpdates());
  k->Edit();
  k->FieldByName("OBS")->SetValue("por K");
  k->Post();
  EXPECT_EQ(Line(Statements(k)->ModifySQL()), "UPDATE TGFCAB SET OBS = :OBS WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), "por K");
}

// A column of the main table selected under another name is written to the column it comes
// from (its origin), with the parameter named after the field; never to a column that only
// has the field's name, and never left out unnoticed.
TEST_P(CachedUpdates, RenamedColumnsAreWrittenToTheColumnTheyComeFrom) {
  const struct {
    const char* sql;
    const char* field;
    vcl::Variant value;
    const char* update;
    const char* row;  // NUNOTA 1 afterwards: CODEMP|VLRNOTA|OBS
  } cases[] = {
      {"SELECT NUNOTA, OBS AS OBSERVACAO FROM TGFCAB ORDER BY NUNOTA", "OBSERVACAO", vcl::Variant("x"),
       "UPDATE TGFCAB SET OBS = :OBSERVACAO WHERE NUNOTA = :OLD_NUNOTA", "1|100.5|x"},
      {"SELECT C.NUNOTA, C.OBS OBSERVACAO FROM TGFCAB C ORDER BY C.NUNOTA", "OBSERVACAO", vcl::Variant("por C"),
       "UPDATE TGFCAB SET OBS = :OBSERVACAO WHERE NUNOTA = :OLD_NUNOTA", "1|100.5|por C"},
      // Names swapped: each field goes to its own column, not to the one named like it.
      {"SELECT NUNOTA, CODEMP AS VLRNOTA, VLRNOTA AS CODEMP FROM TGFCAB ORDER BY NUNOTA", "VLRNOTA", vcl::Variant(5),
       "UPDATE TGFCAB SET CODEMP = :VLRNOTA WHERE NUNOTA = :OLD_NUNOTA", "5|100.5|primeira"},
      {"SELECT NUNOTA, CODEMP AS VLRNOTA, VLRNOTA AS CODEMP FROM TGFCAB ORDER BY NUNOTA", "CODEMP",
       vcl::Variant(7.25), "UPDATE TGFCAB SET VLRNOTA = :CODEMP WHERE NUNOTA = :OLD_NUNOTA", "1|7.25|primeira"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    fx_.Other().Execute("UPDATE TGFCAB SET CODEMP = 1, VLRNOTA = 100.5, OBS = 'primeira' WHERE NUNOTA = 1");
    fx_.ClearStatements();
    base::TDBQuery* q = fx_.Query("qryRen", c.sql);
    q->Open();
    ASSERT_TRUE(q->AutoCachedUpdates());
    q->Edit();
    q->FieldByName(c.field)->SetValue(c.value);
    q->Post();
    EXPECT_EQ(Line(Statements(q)->ModifySQL()), c.update);
    EXPECT_EQ(PlainRows(fx_.File(), "SELECT CODEMP, VLRNOTA, OBS FROM TGFCAB WHERE NUNOTA = 1"),
              std::vector<std::string>{c.row});
    EXPECT_EQ(fx_.Statements(), "U1");
    EXPECT_FALSE(q->UpdatesPending());
    q->Free();
  }

  // Inserted: the column it comes from.
  base::TDBQuery* q = fx_.Query("qryRen", "SELECT NUNOTA, OBS AS OBSERVACAO FROM TGFCAB ORDER BY NUNOTA");
  q->Open();
  q->Append();
  q->FieldByName("NUNOTA")->SetValue(12);
  q->FieldByName("OBSERVACAO")->SetValue("nova");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->InsertSQL()), "INSERT INTO TGFCAB(NUNOTA, OBS) values (:NUNOTA, :OBSERVACAO)");
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT OBS FROM TGFCAB WHERE NUNOTA = 12"), std::vector<std::string>{"nova"});
  q->Free();

  // Listed among the ignored fields, the column is not written under another name either.
  q = fx_.Query("qryRen", "SELECT NUNOTA, OBS AS OBSERVACAO FROM TGFCAB ORDER BY NUNOTA");
  q->camposIgnorar()->Add("OBS");
  q->Open();
  q->Edit();
  q->FieldByName("OBSERVACAO")->SetValue("nunca");
  q->Post();
  EXPECT_EQ(Statements(q)->ModifySQL().Count(), 0);
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), std::vector<std::string>{"primeira"});
  q->Free();
}

// One column selected twice, under its name and under another: it is written once, and two
// different values for it refuse the post with the record left as it was in the table.
TEST_P(CachedUpdates, AColumnSelectedTwiceIsWrittenOnce) {
  fx_.ClearStatements();
  base::TDBQuery* q = fx_.Query("qryDup", "SELECT NUNOTA, OBS, OBS AS OBSERVACAO FROM TGFCAB ORDER BY NUNOTA");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  q->Edit();
  q->FieldByName("OBSERVACAO")->SetValue("so uma");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET OBS = :OBSERVACAO WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), std::vector<std::string>{"so uma"});

  q->Edit();
  q->FieldByName("OBS")->SetValue("iguais");
  q->FieldByName("OBSERVACAO")->SetValue("iguais");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE TGFCAB SET OBS = :OBS WHERE NUNOTA = :OLD_NUNOTA");
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), std::vector<std::string>{"iguais"});

  q->Edit();
  q->FieldByName("OBS")->SetValue("uma");
  q->FieldByName("OBSERVACAO")->SetValue("outra");
  EXPECT_EQ(ErrorOf([&] { q->Post(); }),
            "Os campos OBS e OBSERVACAO gravam a coluna OBS da tabela TGFCAB com valores diferentes");
  EXPECT_EQ(q->State(), vcl::dsEdit);
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), std::vector<std::string>{"iguais"});
  q->Cancel();
  EXPECT_FALSE(q->UpdatesPending());

  // Inserted: once, and two different values refused alike.
  q->Append();
  q->FieldByName("NUNOTA")->SetValue(13);
  q->FieldByName("OBS")->SetValue("nova");
  q->FieldByName("OBSERVACAO")->SetValue("nova");
  q->Post();
  EXPECT_EQ(Line(Statements(q)->InsertSQL()), "INSERT INTO TGFCAB(NUNOTA, OBS) values (:NUNOTA, :OBS)");
  q->Append();
  q->FieldByName("NUNOTA")->SetValue(14);
  q->FieldByName("OBS")->SetValue("uma");
  q->FieldByName("OBSERVACAO")->SetValue("outra");
  EXPECT_EQ(ErrorOf([&] { q->Post(); }),
            "Os campos OBS e OBSERVACAO gravam a coluna OBS da tabela TGFCAB com valores diferentes");
  q->Cancel();
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT NUNOTA, OBS FROM TGFCAB WHERE NUNOTA > 10"),
            std::vector<std::string>{"13|nova"});
  EXPECT_EQ(fx_.Statements(), "U1 U1 I13");
}

TEST_P(CachedUpdates, AFieldOfAJoinedTableIsNeverWrittenToTheMainTable) {
  // The joined table's name begins with the main table's alias ("C", "CI"): its field CIDADE
  // has the same name as a column of CLIENTE, and still belongs to CIDADES.
  const char* before = "1|Ana|Recife|10";
  const struct {
    const char* sql;
    const char* alias;
  } cases[] = {
      {"SELECT C.ID, C.NOME, CI.CIDADE FROM CLIENTE C JOIN CIDADES CI ON CI.CODCID = C.CODCID", "C"},
      {"SELECT CI.ID, CI.NOME, CID.CIDADE FROM CLIENTE CI JOIN CIDADES CID ON CID.CODCID = CI.CODCID", "CI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    fx_.Other().Execute("UPDATE CLIENTE SET NOME = 'Ana', CIDADE = 'Recife'");
    base::TDBQuery* q = fx_.Query("qryCli", c.sql);
    q->Open();
    ASSERT_TRUE(q->AutoCachedUpdates());
    EXPECT_EQ(q->TableAliasInUse(), c.alias);
    EXPECT_EQ(q->FieldByName("CIDADE")->Origin(), "CIDADES.CIDADE");
    // Only the joined field changed: nothing is written.
    q->Edit();
    q->FieldByName("CIDADE")->SetValue("Paulista");
    q->Post();
    EXPECT_EQ(Statements(q)->ModifySQL().Count(), 0);
    EXPECT_EQ(PlainRows(fx_.File(), "SELECT ID, NOME, CIDADE, CODCID FROM CLIENTE"), std::vector<std::string>{before});
    // With a field of the main table: that field alone.
    q->Edit();
    q->FieldByName("NOME")->SetValue("Ana Maria");
    q->FieldByName("CIDADE")->SetValue("Igarassu");
    q->Post();
    EXPECT_EQ(Line(Statements(q)->ModifySQL()), "UPDATE CLIENTE SET NOME = :NOME WHERE ID = :OLD_ID");
    EXPECT_EQ(PlainRows(fx_.File(), "SELECT ID, NOME, CIDADE, CODCID FROM CLIENTE"),
              std::vector<std::string>{"1|Ana Maria|Recife|10"});
    EXPECT_EQ(PlainRows(fx_.File(), "SELECT CODCID, CIDADE FROM CIDADES"), std::vector<std::string>{"10|Olinda"});
    q->Free();
  }
}

TEST_P(CachedUpdates, TheKeyIsInTheSelectOnlyAsAWholeName) {
  const struct {
    const char* sql;
    bool automatic;
  } cases[] = {
      {"SELECT NOME, CIDADE FROM CLIENTE", false},       // "CIDADE" holds "ID"
      {"SELECT NOME, CIDADE AS IDCIDADE FROM CLIENTE", false},
      {"SELECT C.ID, C.NOME FROM CLIENTE C", true},
      {"SELECT NOME,ID FROM CLIENTE", true},
      {"SELECT NOME, CLIENTE.ID\r\nFROM CLIENTE", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    base::TDBQuery* q = fx_.Query("qryChave", c.sql);
    try {
      q->Open();
    } catch (const vcl::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    EXPECT_EQ(q->AutoCachedUpdates(), c.automatic);
    if (!c.automatic && q->Active()) {
      // The engine writes the query itself, as for any query outside the mode.
      q->Edit();
      q->FieldByName("NOME")->SetValue("Bia");
      q->Post();
      EXPECT_EQ(fx_.Text("SELECT NOME FROM CLIENTE WHERE ID = 1"), "Bia");
    }
    q->Free();
  }
}

TEST_P(CachedUpdates, PostsRunOnTheConnectionOpenNow) {
  // The generated statement stays prepared from post to post on its connection; a connection
  // closed and opened again, or another text, prepares it anew.
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  const auto post = [&](const char* obs) {
    q->Edit();
    q->FieldByName("OBS")->SetValue(obs);
    q->Post();
    return fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = " + q->FieldByName("NUNOTA")->AsString());
  };
  EXPECT_EQ(post("antes"), "antes");
  EXPECT_EQ(post("de novo"), "de novo");
  for (int round = 0; round < 2; ++round) {
    fx_.Db()->Close();
    EXPECT_FALSE(q->Active());
    fx_.Db()->Open();
    q->Open();
    EXPECT_EQ(post(round ? "reaberta outra vez" : "reaberta"), round ? "reaberta outra vez" : "reaberta");
  }
  q->Edit();
  q->FieldByName("VLRNOTA")->SetValue(12.5);
  q->FieldByName("OBS")->SetValue("dois campos");
  q->Post();
  EXPECT_EQ(fx_.Text("SELECT VLRNOTA || ' ' || OBS FROM TGFCAB WHERE NUNOTA = 1"), "12.5 dois campos");
}

TEST_P(CachedUpdates, ATableReadBackHoldsWhatWasPosted) {
  // A two-column key with a date, a quoted value, NULL to a value and back, key changes,
  // inserts and deletes: the file read with SQLite alone holds exactly what was posted.
  base::TDBQuery* q = fx_.Query("qryAge", "SELECT CODUSU, DIA, OBS FROM TGFAGE ORDER BY CODUSU, DIA");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_EQ(q->KeyWhere(), " WHERE CODUSU = :OLD_CODUSU and DIA = :OLD_DIA");
  const vcl::TDateTime jan31 = vcl::EncodeDate(2024, 1, 31), feb1 = vcl::EncodeDate(2024, 2, 1);
  const auto post = [&](const char* field, const vcl::Variant& value) {
    q->Edit();
    if (value.IsNull()) q->FieldByName(field)->Clear();
    else q->FieldByName(field)->SetValue(value);
    q->Post();
  };
  ASSERT_EQ(q->FieldByName("DIA")->AsDateTime(), jan31);
  post("OBS", vcl::Variant("d'\xC1vila \"chefe\""));
  post("OBS", vcl::Variant::Null());
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT CODUSU, DIA, OBS FROM TGFAGE"),
            std::vector<std::string>{"7|2024-01-31 00:00:00|<null>"});
  post("OBS", vcl::Variant("de volta"));
  post("DIA", vcl::Variant::FromDate(feb1));  // a key column
  post("CODUSU", vcl::Variant(8));
  post("OBS", vcl::Variant("depois da chave"));  // found by the new key values
  q->Append();
  q->FieldByName("CODUSU")->SetValue(7);
  q->FieldByName("DIA")->SetValue(vcl::Variant::FromDate(jan31));
  q->FieldByName("OBS")->SetValue("nova");
  q->Post();
  q->Edit();
  q->FieldByName("OBS")->SetValue("nova, editada");
  q->Post();
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT CODUSU, DIA, OBS FROM TGFAGE ORDER BY CODUSU"),
            (std::vector<std::string>{"7|2024-01-31 00:00:00|nova, editada", "8|2024-02-01 00:00:00|depois da chave"}));
  ASSERT_TRUE(q->Locate("CODUSU", 8, 0));
  q->Delete();
  EXPECT_EQ(PlainRows(fx_.File(), "SELECT CODUSU, DIA, OBS FROM TGFAGE"),
            std::vector<std::string>{"7|2024-01-31 00:00:00|nova, editada"});
  // The quoted value went in as given.
  ASSERT_TRUE(q->Locate("CODUSU", 7, 0));
  post("OBS", vcl::Variant("d'\xC1vila \"chefe\""));
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFAGE WHERE CODUSU = 7"), "d'\xC1vila \"chefe\"");

  // A date written through a generated statement is found by a WHERE on the same value, given
  // as a date or as a date-time.
  vcl::TQuery* find = vcl::Create<vcl::TQuery>(fx_.Form());
  find->SetDatabaseName("ZADURORI");
  find->SQL().SetText("SELECT COUNT(*) FROM TGFAGE WHERE DIA = :DIA");
  for (bool asDate : {true, false}) {
    SCOPED_TRACE(asDate ? "as a date" : "as a date-time");
    if (asDate) find->ParamByName("DIA")->SetAsDate(jan31);
    else find->ParamByName("DIA")->SetAsDateTime(jan31);
    find->Open();
    EXPECT_EQ(find->Fields()[0]->AsInteger(), 1);
    find->Close();
  }
}

TEST_P(CachedUpdates, KeysFromTheDictionary) {
  // Composite primary key in its order.
  base::TDBQuery* ite = fx_.Query("qryIte", "SELECT * FROM TGFITE ORDER BY NUNOTA, SEQUENCIA");
  ite->Open();
  ASSERT_TRUE(ite->AutoCachedUpdates());
  EXPECT_EQ(ite->KeyWhere(), " WHERE NUNOTA = :OLD_NUNOTA and SEQUENCIA = :OLD_SEQUENCIA");
  ite->Last();
  ite->Edit();
  ite->FieldByName("QTD")->SetValue(4.5);
  ite->Post();
  EXPECT_EQ(Line(Statements(ite)->ModifySQL()),
            "UPDATE TGFITE SET QTD = :QTD WHERE NUNOTA = :OLD_NUNOTA and SEQUENCIA = :OLD_SEQUENCIA");
  EXPECT_EQ(fx_.Text("SELECT QTD FROM TGFITE WHERE NUNOTA = 1 AND SEQUENCIA = 2"), "4.5");
  EXPECT_EQ(fx_.Text("SELECT QTD FROM TGFITE WHERE NUNOTA = 1 AND SEQUENCIA = 1"), "2.5");

  // A table with only an "AK_" index: its key on SQL Server; no primary key on Oracle.
  base::TDBQuery* alt = fx_.Query("qryAlt", "SELECT A, B, C FROM TGFALT");
  alt->Open();
  if (GetParam() == ServerKind::SqlServer) {
    ASSERT_TRUE(alt->AutoCachedUpdates());
    EXPECT_EQ(alt->KeyWhere(), " WHERE B = :OLD_B and A = :OLD_A");
    alt->Append();
    alt->FieldByName("A")->SetValue(1);
    alt->FieldByName("B")->SetValue(2);
    alt->FieldByName("C")->SetValue("ak");
    alt->Post();
    EXPECT_EQ(fx_.Text("SELECT C FROM TGFALT WHERE A = 1 AND B = 2"), "ak");
  } else {
    EXPECT_FALSE(alt->AutoCachedUpdates());
    EXPECT_EQ(Occurrences(base::LogLines()->Text(), "Info DB.......: A tabela TGFALT n\xE3o possui chave prim\xE1ria"), 1);
  }
}

TEST_P(CachedUpdates, EveryColumnIsTheKeyOfTheMetricsTable) {
  base::TDBQuery* q = fx_.Query("qryMet",
                                "SELECT CODMET, DESCR, VALOR, ATIVO FROM TGMMET\r\n"
                                "WHERE CODMET = :COD OR DESCR = 'dois'\r\nORDER BY CODMET");
  q->ParamByName("COD")->SetAsInteger(1);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_EQ(q->RecordCount(), 2);
  // Floats take no part in a key made of every column.
  EXPECT_EQ(q->KeyWhere(), " WHERE CODMET = :OLD_CODMET and DESCR = :OLD_DESCR and ATIVO = :OLD_ATIVO");
  // The probe that learnt the columns held its condition between parentheses, so the OR in it
  // could not bring rows back; its ORDER BY was cut off.
  const std::string probe = base::DictionaryQuery(q)->SQL().Text();
  EXPECT_EQ(probe,
            "SELECT CODMET, DESCR, VALOR, ATIVO FROM TGMMET\r\nWHERE ( CODMET = :COD OR DESCR = 'dois'\r\n"
            ") AND 0 = 1\r\n");
  EXPECT_EQ(fx_.Column(vcl::StringReplace(probe, ":COD", "0", true, false)).size(), 0u);
  q->Last();
  q->Edit();
  q->FieldByName("VALOR")->SetValue(3.25);
  q->Post();
  EXPECT_EQ(Line(Statements(q)->ModifySQL()),
            "UPDATE TGMMET SET VALOR = :VALOR WHERE CODMET = :OLD_CODMET and DESCR = :OLD_DESCR and ATIVO = :OLD_ATIVO");
  EXPECT_EQ(fx_.Text("SELECT VALOR FROM TGMMET WHERE CODMET = 2"), "3.25");
  // Set up again at every open, and its missing primary key logged each time.
  q->Close();
  q->Open();
  EXPECT_TRUE(q->AutoCachedUpdates());
  const int noKey = Occurrences(base::LogLines()->Text(), "A tabela TGMMET n\xE3o possui chave prim\xE1ria");
  EXPECT_EQ(noKey, 2);
}

TEST_P(CachedUpdates, KeyMissingFromTheSelectIsLoggedOncePerQueryName) {
  const std::string line =
      "Info DB.......: N\xE3o foi poss\xEDvel colocar a query frmNotas.qryObs em cached updates. Os campos da cheve "
      "prim\xE1ria n\xE3o est\xE3o no SELECT ou n\xE3o foram instanciados.";
  base::TDBQuery* q = fx_.Query("qryObs", "SELECT OBS, VLRNOTA FROM TGFCAB");
  for (int k = 0; k < 3; ++k) {
    q->Open();
    EXPECT_FALSE(q->AutoCachedUpdates());
    EXPECT_FALSE(q->CachedUpdates());
    EXPECT_EQ(q->UpdateObject(), nullptr);
    q->Close();
  }
  EXPECT_EQ(Occurrences(base::LogLines()->Text(), line), 1);
  EXPECT_TRUE(base::LogHeaderWritten());
  // Another query name is logged on its own.
  base::TDBQuery* other = fx_.Query("qryObs2", "SELECT OBS FROM TGFCAB");
  other->Open();
  EXPECT_EQ(Occurrences(base::LogLines()->Text(), "frmNotas.qryObs2 em cached updates"), 1);
  // A query without owner is named alone.
  base::TDBQuery* bare = vcl::Create<base::TDBQuery>(nullptr);
  bare->SetName("qrySolta");
  bare->SetDatabaseName("ZADURORI");
  bare->SetRequestLive(true);
  bare->SQL().SetText("SELECT OBS FROM TGFCAB");
  bare->Open();
  EXPECT_EQ(Occurrences(base::LogLines()->Text(), "a query qrySolta em cached updates"), 1);
  bare->Free();
}

TEST_P(CachedUpdates, TheUsersObjectsComeBackAtClose) {
  vcl::TUpdateSQL* mine = vcl::Create<vcl::TUpdateSQL>(fx_.Form());
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->SetUpdateObject(mine);
  int calls = 0;
  q->OnUpdateRecord = [&](vcl::TDataSet*, vcl::TUpdateKind, vcl::TUpdateAction& a) {
    ++calls;
    a = vcl::uaApplied;
  };
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_NE(q->UpdateObject(), mine);
  q->Close();
  EXPECT_EQ(q->UpdateObject(), mine);
  EXPECT_EQ(mine->DataSet(), q);
  ASSERT_TRUE(static_cast<bool>(q->OnUpdateRecord));
  vcl::TUpdateAction a = vcl::uaFail;
  q->OnUpdateRecord(q, vcl::ukModify, a);
  EXPECT_EQ(calls, 1);
  // A saved object freed meanwhile is not brought back.
  q->Open();
  mine->Free();
  q->Close();
  EXPECT_EQ(q->UpdateObject(), nullptr);
}

TEST_P(CachedUpdates, QueriesThatDoNotQualifyAreUntouched) {
  base::TDBDataBase* outra = vcl::Create<base::TDBDataBase>(fx_.Form());
  outra->SetDatabaseName("OUTRA");
  outra->SetAliasName(fx_.Alias());
  outra->Open();
  vcl::TUpdateSQL* mine = vcl::Create<vcl::TUpdateSQL>(fx_.Form());
  const struct {
    const char* name;
    void (*prepare)(base::TDBQuery* q, vcl::TUpdateSQL* mine);
  } cases[] = {
      {"may not switch", [](base::TDBQuery* q, vcl::TUpdateSQL*) { q->SetpodeCachedUpdateDinamico(false); }},
      {"not live", [](base::TDBQuery* q, vcl::TUpdateSQL*) { q->SetRequestLive(false); }},
      {"cached by the user",
       [](base::TDBQuery* q, vcl::TUpdateSQL* m) {
         q->SetCachedUpdates(true);
         q->SetUpdateObject(m);
       }},
      {"another database", [](base::TDBQuery* q, vcl::TUpdateSQL*) { q->SetDatabaseName("OUTRA"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::TDBQuery* q = fx_.Query("qryNao", kCab);
    c.prepare(q, mine);
    const bool cached = q->CachedUpdates();
    vcl::TDataSetUpdateObject* object = q->UpdateObject();
    q->Open();
    EXPECT_FALSE(q->AutoCachedUpdates());
    EXPECT_EQ(q->CachedUpdates(), cached);
    EXPECT_EQ(q->UpdateObject(), object);
    EXPECT_EQ(q->OwnUpdateObject(), nullptr);
    EXPECT_TRUE(q->Translated());
    q->Free();
  }
  // A table neither listed (Oracle) nor switched on for all (SQL Server, here switched off).
  if (GetParam() == ServerKind::SqlServer) fx_.Other().Execute("UPDATE TSIPAR SET LOGICO = 'N' WHERE CHAVE = 'LIGACACHEDUPDAT'");
  fx_.Db()->Close();
  fx_.Db()->Open();
  base::TDBQuery* emp = fx_.Query("qryEmp", "SELECT CODEMP, NOMEFANTASIA FROM TSIEMP ORDER BY CODEMP DESC");
  emp->Open();
  EXPECT_FALSE(emp->AutoCachedUpdates());
  emp->Edit();  // the engine writes a live query itself
  emp->FieldByName("NOMEFANTASIA")->SetValue("Direto");
  emp->Post();
  EXPECT_EQ(fx_.Text("SELECT NOMEFANTASIA FROM TSIEMP WHERE CODEMP = 2"), "Direto");
  // Naming the table explicitly qualifies it.
  base::TDBQuery* named = fx_.Query("qryNomeada", "SELECT CODEMP, NOMEFANTASIA FROM TSIEMP E");
  named->SetcdNomeTabela("TSIEMP");
  named->SetcdAliasTabela("E");
  named->Open();
  EXPECT_TRUE(named->AutoCachedUpdates());
  EXPECT_EQ(named->TableAliasInUse(), "E");
  EXPECT_EQ(named->KeyWhere(), " WHERE CODEMP = :OLD_CODEMP");
  // Named without an alias: the fields that come from the table itself are still written.
  base::TDBQuery* bare = fx_.Query("qrySemAlias", "SELECT CODEMP, NOMEFANTASIA FROM TSIEMP ORDER BY CODEMP");
  bare->SetcdNomeTabela("TSIEMP");
  bare->Open();
  ASSERT_TRUE(bare->AutoCachedUpdates());
  EXPECT_EQ(bare->TableAliasInUse(), "");
  bare->Edit();
  bare->FieldByName("NOMEFANTASIA")->SetValue("Sem alias");
  bare->Post();
  EXPECT_EQ(Line(Statements(bare)->ModifySQL()),
            "UPDATE TSIEMP SET NOMEFANTASIA = :NOMEFANTASIA WHERE CODEMP = :OLD_CODEMP");
  EXPECT_EQ(fx_.Text("SELECT NOMEFANTASIA FROM TSIEMP WHERE CODEMP = 1"), "Sem alias");
}

TEST_P(CachedUpdates, ConflictWithASecondConnectionIsRetriedInKeyOnly) {
  // Outside the automatic mode the engine writes a live query; a row changed meanwhile fails
  // the check of every column, and key-only mode takes the row as it now is.
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->SetpodeCachedUpdateDinamico(false);
  q->Open();
  EXPECT_EQ(q->UpdateMode(), vcl::upWhereAll);
  fx_.Other().Execute("UPDATE TGFCAB SET VLRNOTA = 111 WHERE NUNOTA = 1");
  q->Edit();
  EXPECT_EQ(q->UpdateMode(), vcl::upWhereKeyOnly);
  EXPECT_EQ(q->FieldByName("VLRNOTA")->AsFloat(), 111);
  q->FieldByName("OBS")->SetValue("na edicao");
  q->Post();
  EXPECT_EQ(fx_.Text("SELECT OBS || '/' || VLRNOTA FROM TGFCAB WHERE NUNOTA = 1"), "na edicao/111");

  // A change between edit and post: the post is retried in key-only mode.
  base::TDBQuery* p = fx_.Query("qryPost", kCab);
  p->SetpodeCachedUpdateDinamico(false);
  p->Open();
  p->Last();
  p->Edit();
  fx_.Other().Execute("UPDATE TGFCAB SET CODEMP = 7 WHERE NUNOTA = 3");
  p->FieldByName("OBS")->SetValue("no post");
  p->Post();
  EXPECT_EQ(p->UpdateMode(), vcl::upWhereKeyOnly);
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 3"), "no post");
  EXPECT_FALSE(vcl::FileExists(fx_.LogFile()));
}

TEST_P(CachedUpdates, SecondConflictEndsInTheTableStructureErrors) {
  // Post: removed by another user between edit and post; both tries fail.
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->SetpodeCachedUpdateDinamico(false);
  q->Open();
  q->Edit();
  fx_.Other().Execute("DELETE FROM TGFCAB WHERE NUNOTA = 1");
  q->FieldByName("OBS")->SetValue("perdida");
  EXPECT_EQ(ErrorOf([&] { q->Post(); }), kPostError);
  EXPECT_EQ(q->State(), vcl::dsEdit);
  EXPECT_EQ(q->UpdateMode(), vcl::upWhereKeyOnly);
  ASSERT_TRUE(vcl::FileExists(fx_.LogFile()));
  std::string log = testsupport::ReadFileBytes(fx_.LogFile());
  EXPECT_NE(log.find("Info DB.......: " + std::string(kConflict)), std::string::npos);
  EXPECT_NE(log.find("Owner Class...: TfrmNotas\r\nObject Name...: qryCab\r\n"), std::string::npos);
  EXPECT_NE(log.find("Time Execution: "), std::string::npos);
  EXPECT_NE(log.find("Stack Trace...: \r\n  FONTE"), std::string::npos);  // the caller's stack rows
  EXPECT_NE(log.find("  uNotas                        | 500     | TfrmNotas.Gravar"), std::string::npos);
  // Already in key-only mode: the engine's own error.
  EXPECT_EQ(ErrorOf([&] { q->Post(); }), kConflict);
  q->Cancel();

  // Edit: the row is gone for both tries.
  base::TDBQuery* e = fx_.Query("qryEdit", kCab);
  e->SetpodeCachedUpdateDinamico(false);
  e->Open();
  fx_.Other().Execute("DELETE FROM TGFCAB WHERE NUNOTA = 2");
  EXPECT_EQ(ErrorOf([&] { e->Edit(); }), kEditError);
  EXPECT_EQ(e->State(), vcl::dsBrowse);
  // In key-only mode already: straight to the edit's structure error.
  EXPECT_EQ(ErrorOf([&] { e->Edit(); }), kEditError);
  log = testsupport::ReadFileBytes(fx_.LogFile());
  // One object block per structure error: the post's and the two edits'.
  EXPECT_EQ(Occurrences(log, "Object Number.: "), 3);
  EXPECT_EQ(Occurrences(log, "Info DB.......: " + std::string(kConflict)), 3);
}

TEST_P(CachedUpdates, AGeneratedStatementThatFindsNoRowIsAConflict) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  fx_.Other().Execute("DELETE FROM TGFCAB WHERE NUNOTA = 1");
  fx_.ClearStatements();
  q->Edit();
  q->FieldByName("OBS")->SetValue("sem linha");
  EXPECT_EQ(ErrorOf([&] { q->Post(); }), kPostError);
  EXPECT_EQ(q->State(), vcl::dsEdit);
  EXPECT_EQ(q->UpdateMode(), vcl::upWhereKeyOnly);
  EXPECT_FALSE(q->UpdatesPending());
  q->Cancel();
  EXPECT_NE(testsupport::ReadFileBytes(fx_.LogFile()).find(kConflict), std::string::npos);

  // The post-error handler may bring the row back and retry.
  fx_.Other().Execute("DELETE FROM TGFCAB WHERE NUNOTA = 3");
  int offered = 0;
  q->OnPostError = [&](vcl::TDataSet*, vcl::EDatabaseError& e, vcl::TDataAction& action) {
    ++offered;
    EXPECT_EQ(e.Message(), kConflict);
    fx_.Other().Execute("INSERT INTO TGFCAB (NUNOTA, CODEMP) VALUES (3, 2)");
    action = vcl::daRetry;
  };
  ASSERT_TRUE(q->Locate("NUNOTA", 3, 0));
  q->Edit();
  q->FieldByName("OBS")->SetValue("de volta");
  q->Post();
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 3"), "de volta");

  // A delete of a row that is gone: the delete-error handler is asked, the error reaches the
  // caller and the record is back in the query.
  fx_.Other().Execute("DELETE FROM TGFCAB WHERE NUNOTA = 2");
  int deleteErrors = 0;
  q->OnDeleteError = [&](vcl::TDataSet*, vcl::EDatabaseError&, vcl::TDataAction&) { ++deleteErrors; };
  ASSERT_TRUE(q->Locate("NUNOTA", 2, 0));
  EXPECT_EQ(ErrorOf([&] { q->Delete(); }), kConflict);
  EXPECT_EQ(deleteErrors, 1);
  EXPECT_FALSE(q->UpdatesPending());
  EXPECT_TRUE(q->Locate("NUNOTA", 2, 0));
}

TEST_P(CachedUpdates, AVariantErrorBeforeTheStatementIsAppliedFailsThePost) {
  base::TDBQuery* q = fx_.Query("qryCab", kCab);
  q->Open();
  // The insert fails (the key exists) and the user's handler trips over a null.
  q->OnPostError = [](vcl::TDataSet*, vcl::EDatabaseError&, vcl::TDataAction&) { (void)vcl::Null.AsInteger(); };
  q->Append();
  q->FieldByName("NUNOTA")->SetValue(1);
  q->FieldByName("OBS")->SetValue("duplicada");
  const std::string error = ErrorOf([&] { q->Post(); });
  EXPECT_NE(error.find("variante"), std::string::npos) << error;
  EXPECT_EQ(q->State(), vcl::dsInsert);
  EXPECT_FALSE(q->UpdatesPending());
  q->Cancel();
  EXPECT_EQ(fx_.Text("SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"), "primeira");
  EXPECT_EQ(q->RecordCount(), 3);
}

TEST_P(CachedUpdates, TheSingleItemQueryDropsItsCacheBeforeCommitting) {
  // The statement reaches the database; the query named DSETSINGLE on TGFITE cancels its
  // cache before the commit, so it keeps showing the values it read.
  base::TDBQuery* q = fx_.Query("dsetSingle", "SELECT NUNOTA, SEQUENCIA, QTD FROM TGFITE ORDER BY SEQUENCIA");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  q->Edit();
  q->FieldByName("QTD")->SetValue(4);
  q->Post();
  EXPECT_EQ(fx_.Text("SELECT QTD FROM TGFITE WHERE NUNOTA = 1 AND SEQUENCIA = 1"), "4");
  EXPECT_EQ(q->FieldByName("QTD")->AsFloat(), 2.5);
  EXPECT_FALSE(q->UpdatesPending());
  // Any other name keeps what was posted.
  base::TDBQuery* other = fx_.Query("dsetItens", "SELECT NUNOTA, SEQUENCIA, QTD FROM TGFITE ORDER BY SEQUENCIA");
  other->Open();
  other->Edit();
  other->FieldByName("QTD")->SetValue(5);
  other->Post();
  EXPECT_EQ(other->FieldByName("QTD")->AsFloat(), 5);
  EXPECT_EQ(fx_.Text("SELECT QTD FROM TGFITE WHERE NUNOTA = 1 AND SEQUENCIA = 1"), "5");
}

TEST_P(CachedUpdates, PersistentFieldsMustHoldTheKey) {
  base::TDBQuery* q = fx_.Query("qryPersist", "SELECT * FROM TGFCAB");
  vcl::TField* obs = vcl::Create<vcl::TStringField>(q);
  obs->SetFieldName("OBS");
  obs->SetSize(100);
  obs->SetDataSet(q);
  q->Open();
  EXPECT_FALSE(q->AutoCachedUpdates());
  EXPECT_EQ(Occurrences(base::LogLines()->Text(), "frmNotas.qryPersist em cached updates"), 1);
  q->Close();
  vcl::TField* key = vcl::Create<vcl::TIntegerField>(q);
  key->SetFieldName("NUNOTA");
  key->SetDataSet(q);
  q->Open();
  EXPECT_TRUE(q->AutoCachedUpdates());
}

TEST(MainTableOfSelect, TableAndAlias) {
  const struct {
    const char* sql;
    const char* table;
    const char* alias;
  } cases[] = {
      {"SELECT * FROM TGFCAB", "TGFCAB", "TGFCAB"},
      {"select * from tgfcab cab where cab.nunota = 1", "TGFCAB", "CAB"},
      {"SELECT * FROM TGFCAB WHERE NUNOTA = 1", "TGFCAB", "TGFCAB"},
      {"SELECT * FROM TGFCAB ORDER BY 1", "TGFCAB", "TGFCAB"},
      {"SELECT *\r\nFROM TGFCAB CAB\r\nWHERE 1 = 1", "TGFCAB", "CAB"},
      {"SELECT * FROM TGFCAB CAB, TGFITE ITE", "TGFCAB", "TGFCAB"},
      {"SELECT * FROM TGFCAB C, TGFITE I", "TGFCAB", "TGFCAB"},
      {"SELECT * FROM TGFCAB CAB--nota", "TGFCAB", "TGFCAB"},
      {"SELECT * FROM TGFCAB X--nota\r\n", "TGFCAB", "TGFCAB"},
      {"SELECT * FROM TGFCAB CABWHERE", "TGFCAB", "CAB"},
      {"SELECT A FROM   TGFCAB   CAB   LEFT JOIN TGFITE", "TGFCAB", "CAB"},
  };
  for (const auto& c : cases) {
    std::string table, alias;
    base::MainTableOfSelect(c.sql, table, alias);
    EXPECT_EQ(table, c.table) << c.sql;
    EXPECT_EQ(alias, c.alias) << c.sql;
  }
}

TEST(MontWher, WherePosition) {
  size_t line = 0, column = 0;
  EXPECT_TRUE(base::SqlFindWhere({"SELECT A FROM T", "  where (A = 1)"}, &line, &column));
  EXPECT_EQ(line, 1u);
  EXPECT_EQ(column, 2u);
  EXPECT_FALSE(base::SqlFindWhere({"SELECT A FROM (SELECT B FROM U WHERE B = 1) X"}, &line, &column));
}

}  // namespace
