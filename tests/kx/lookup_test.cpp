// Lookup fields at run time: one search per table and link for every record, a second link
// opening a second table, links of a wrong size, missing tables (nothing kept per record),
// missing master fields, tables without index fields, and the helpers around them.
#include <gtest/gtest.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Dialogs.h"
#include "kxLookup.h"
#include "kxQuery.h"
#include "kxTable.h"
#include "boxRecorder.h"

using namespace vcl;
using kx::TkxQuery;
using kx::TkxTable;

namespace {

// Runs a query over 1000 order rows whose calculated fields are filled from other tables, and
// checks both the values and the cost of getting them. The fixture builds the database, an alias
// and a closed query; a test then adds its lookup entries and opens the query, because the lookups
// run while records are calculated. The tables opened for the lookups belong to the query, so
// searches, owned components and message boxes can be counted from outside. The last test calls
// the entry helpers directly, on tables of its own.
class Lookups : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::vector<std::string> boxes;
  // Declared after boxes because it records into that vector: it is built later and destroyed
  // earlier.
  ResponderScope responder = RecordBoxes(boxes);
  std::unique_ptr<TkxQuery> q;
  int calcs = 0;

  void SetUp() override {
    auto raw = fx.Open(bde::ServerKind::SqlServer);
    raw->Execute(
        "CREATE TABLE CLI (ID INTEGER PRIMARY KEY, NOME VARCHAR(20), CIDADE VARCHAR(20), FOTO TEXT);"
        "INSERT INTO CLI VALUES (1, 'Ana', 'Rio', 'memo 1'); INSERT INTO CLI VALUES (2, 'Bia', 'Belem', NULL);"
        "CREATE TABLE CIDADES (NOME VARCHAR(20), UF CHAR(2));"
        "INSERT INTO CIDADES VALUES ('Rio', 'RJ'); INSERT INTO CIDADES VALUES ('Belem', 'PA');"
        "CREATE TABLE PED (NUM INTEGER PRIMARY KEY, CLIENTE INTEGER, VENDEDOR INTEGER, CIDADE VARCHAR(20));");
    raw->Execute("BEGIN");
    // CLIENTE cycles 1, 2, 0 and no client has ID 0, so every third order finds nothing. VENDEDOR
    // stays 2, which lets the two links land on different clients in the same record.
    for (int k = 1; k <= 1000; ++k)
      raw->Execute("INSERT INTO PED VALUES (:N, :C, :V, :D)",
                   {{"N", bde::Value::Int(k)}, {"C", bde::Value::Int(k % 3)}, {"V", bde::Value::Int(2)},
                    {"D", bde::Value::Text(k % 2 ? "Rio" : "Belem")}});
    raw->Execute("COMMIT");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXL", "MSSQL", p);
    q = std::make_unique<TkxQuery>(nullptr);
    q->SetDatabaseName("KXL");
    q->SQL().SetText("SELECT NUM, CLIENTE, VENDEDOR, CIDADE FROM PED ORDER BY NUM");
    q->FieldDefs().Update();
    // Once a dataset has fields of its own, opening it creates no others, so the table's columns
    // need field objects as well as the calculated ones below.
    for (int k = 0; k < q->FieldDefs().Count(); ++k) q->FieldDefs().Items(k)->CreateField(q.get());
    for (const char* name : {"NOMECLI", "CIDADECLI", "VENDEDOR_NOME", "RUIM", "FANT", "UF", "SUMIU", "FOTO"}) {
      auto* f = new TStringField(q.get());
      f->SetFieldName(name);
      f->SetSize(20);
      f->SetFieldKind(fkCalculated);
      f->SetDataSet(q.get());
    }
    // Counts calculation passes, the yardstick for the number of key searches.
    q->OnCalcFields = [this](TDataSet*) { ++calcs; };
  }
  void TearDown() override {
    // The query goes first, taking its lookup tables with it, while the alias they use still
    // exists.
    q.reset();
    Session()->DeleteAlias("KXL");
  }
  // The two lists pair up by position: line n of LookupLinks belongs to line n of LookupFields. An
  // entry reads calculated field, database, table, result field, index; its link reads master
  // field, then lookup field.
  void Entries(std::initializer_list<std::pair<const char*, const char*>> lines) {
    for (const auto& l : lines) {
      q->LookupFields().Add(l.first);
      q->LookupLinks().Add(l.second);
    }
  }
  std::vector<TkxTable*>& Tables() { return *kx::kxGetLookupTableList(q.get()); }
};

TEST_F(Lookups, OneSearchPerTableAndLinkForEveryRecord) {
  Entries({{"NOMECLI;KXL;CLI;NOME;PK_CLI", "CLIENTE;ID"},
           {"CIDADECLI;KXL;CLI;CIDADE;PK_CLI", "cliente;id"},
           {"VENDEDOR_NOME;KXL;CLI;NOME;PK_CLI", "VENDEDOR;ID"},
           {"FOTO;KXL;CLI;FOTO;PK_CLI", "CLIENTE;ID"}});
  q->Open();
  EXPECT_EQ(q->FieldByName("NOMECLI")->AsString(), "Ana");  // NUM 1: CLIENTE 1
  EXPECT_EQ(q->FieldByName("CIDADECLI")->AsString(), "Rio");
  EXPECT_EQ(q->FieldByName("VENDEDOR_NOME")->AsString(), "Bia");
  EXPECT_EQ(q->FieldByName("FOTO")->AsString(), "memo 1");
  q->Next();
  EXPECT_EQ(q->FieldByName("NOMECLI")->AsString(), "Bia");
  q->Next();  // CLIENTE 0: none
  EXPECT_EQ(q->FieldByName("NOMECLI")->AsString(), "");
  EXPECT_EQ(q->FieldByName("CIDADECLI")->AsString(), "");
  EXPECT_EQ(q->FieldByName("VENDEDOR_NOME")->AsString(), "Bia");
  ASSERT_EQ(Tables().size(), 2u) << "a second link opens a second table";
  TkxTable* byClient = Tables()[0];
  TkxTable* bySeller = Tables()[1];
  EXPECT_EQ(byClient->LookupLinkText, "CLIENTE;ID");
  EXPECT_TRUE(byClient->ReadOnly());
  // Compared with the passes rather than a fixed number, since a record may be calculated more
  // than once.
  EXPECT_EQ(byClient->KeySearches(), calcs) << "two fields on one link share the search";
  EXPECT_EQ(bySeller->KeySearches(), calcs);
  // The grid's way to the lookup table of a column.
  std::string key;
  TField* result = nullptr;
  // The query stands on NUM 3, whose CLIENTE is 0: the search fails, yet the key and the result
  // field are still handed back.
  EXPECT_FALSE(kx::kxFindLookupField(q->FieldByName("NOMECLI"), key, result));
  EXPECT_EQ(key, "0");
  EXPECT_EQ(result, byClient->FieldByName("NOME"));
  q->Prior();
  EXPECT_TRUE(kx::kxFindLookupField(q->FieldByName("NOMECLI"), key, result));
  EXPECT_EQ(result->AsString(), "Bia");
  std::string database, table, link, res;
  kx::kxParseLookupField(q->FieldByName("CIDADECLI"), database, table, link, res);
  EXPECT_EQ(database + "|" + table + "|" + link + "|" + res, "KXL|CLI|cliente;id|CIDADE");
  // NUM has no entry. The strings still hold CLI, cliente;id and CIDADE from the call before, so
  // this also shows that they are emptied.
  kx::kxParseLookupField(q->FieldByName("NUM"), database, table, link, res);
  EXPECT_EQ(database + "|" + table + "|" + link + "|" + res, "KXL|||");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Lookups, BadEntriesEmptyOrSkipWithoutBoxesOrLeaks) {
  Entries({{"RUIM;KXL;CLI;NOME;PK_CLI", "CLIENTE;ID;NUM"},   // three tokens on an indexed table
           {"FANT;KXL;NOPE;NOME;PK_NOPE", "CLIENTE;ID"},     // no such table
           {"UF;KXL;CIDADES;UF;", "CIDADE;NOME"},            // no index fields: a search by value
           {"SUMIU;KXL;CLI", "CLIENTE;ID"}});                // too few tokens
  // Taken before opening, so that only components added by the lookups make the difference.
  int owned = q->ComponentCount();
  q->Open();
  int records = 0;
  for (q->First(); !q->Eof(); q->Next()) {
    ++records;
    EXPECT_EQ(q->FieldByName("RUIM")->AsString(), "");
    EXPECT_EQ(q->FieldByName("UF")->AsString(), q->FieldByName("CIDADE")->AsString() == "Rio" ? "RJ" : "PA");
  }
  EXPECT_EQ(records, 1000);
  // The two are CLI and CIDADES, however many of the 1000 records were walked.
  EXPECT_TRUE(q->FieldByName("FANT")->IsNull());
  // Only the two tables that opened are kept: nothing per record for the missing one.
  EXPECT_EQ(q->ComponentCount(), owned + 2);
  EXPECT_EQ(Tables().size(), 2u);
  EXPECT_TRUE(boxes.empty());
  q->Close();

  // A link naming a master field the dataset lacks hides the lookup field.
  q->LookupFields().Clear();
  q->LookupLinks().Clear();
  // The order matters: the second entry is valid by itself, but it comes after the one whose
  // master field is missing.
  Entries({{"NOMECLI;KXL;CLI;NOME;PK_CLI", "NADA;ID"}, {"CIDADECLI;KXL;CLI;CIDADE;PK_CLI", "CLIENTE;ID"}});
  q->Open();
  EXPECT_FALSE(q->FieldByName("NOMECLI")->Visible());
  EXPECT_TRUE(q->FieldByName("CIDADECLI")->IsNull()) << "the pass ends at the missing field";
}

TEST_F(Lookups, HelpersOfTheEntries) {
  std::string base;
  kx::kxNameBeforeDot("cust.db", base);
  EXPECT_EQ(base, "cust");
  kx::kxNameBeforeDot("plain", base);
  EXPECT_EQ(base, "plain");
  // The N counts only as the seventh token; as the fifth, in the next case, it has no effect.
  EXPECT_TRUE(kx::kxIsNoExtensionLookup(kx::kxSplitTokens("F;DB;cust.db;R;I;ID;N")));
  EXPECT_FALSE(kx::kxIsNoExtensionLookup(kx::kxSplitTokens("F;DB;cust.db;R;N")));
  TkxTable t(nullptr);
  t.SetDatabaseName("KXL");
  t.SetTableName("cust");
  // With the N, cust.db matches the table name cust; without it the extension makes them differ.
  // The last case shows that the database name is compared with its case.
  EXPECT_TRUE(kx::kxLookupTableMatches(&t, kx::kxSplitTokens("F;KXL;cust.db;R;I;ID;N")));
  EXPECT_FALSE(kx::kxLookupTableMatches(&t, kx::kxSplitTokens("F;KXL;cust.db;R;I")));
  EXPECT_FALSE(kx::kxLookupTableMatches(&t, kx::kxSplitTokens("F;kxl;cust;R;I")));
  // A record that already holds the value does not move.
  TkxTable cli(nullptr);
  cli.SetDatabaseName("KXL");
  cli.SetTableName("CLI");
  cli.Open();
  // Moves to Bia before the scroll counter is attached, so only a move made by the search would
  // count.
  cli.Next();
  int scrolls = 0;
  cli.AfterScroll = [&](TDataSet*) { ++scrolls; };
  EXPECT_TRUE(kx::kxFindRecordByValue(&cli, "BIA", "NOME", false, 0));
  EXPECT_EQ(scrolls, 0);
  // The flag asks for exact case, and no client is stored as BIA.
  EXPECT_FALSE(kx::kxFindRecordByValue(&cli, "BIA", "NOME", true, 0));
  // Ana lies before the current record, so the search must also reach backwards.
  EXPECT_TRUE(cli.kxTableValueSearch("Ana", "NOME", 0, true));
  EXPECT_EQ(cli.FieldByName("ID")->AsInteger(), 1);
}

}  // namespace
