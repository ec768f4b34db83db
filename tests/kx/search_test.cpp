// The record search: its edge cases (index, also under a filter, fast scan, memo fields with
// rich text, the missing field) and a property test over random tables, where the hit must be
// the first row after the current one that SQLite finds with the equivalent predicate, by the
// index, by the fast scan of the engine's cursor and by the field texts of an in-memory copy.
#include <gtest/gtest.h>

#include <random>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "JnMemDS.h"
#include "SysUtils.h"
#include "kxDateUtils.h"
#include "kxRichText.h"
#include "kxSearch.h"
#include "kxfilter.h"
#include "kxrichUnits.h"
#include "boxRecorder.h"
#include "testSupport.h"

using namespace vcl;
using kx::kxLocateValue;

namespace {

class Search : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> raw = fx.Open(bde::ServerKind::SqlServer);
  std::unique_ptr<TDatabase> db;
  std::vector<std::string> boxes;
  ResponderScope responder = RecordBoxes(boxes);

  void SetUp() override {
    kx::StartupRichUnits();  // rich-text memos are searched by their plain text
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().DateSeparator = '/';
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("SRCH", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("SRCHDB");
    db->SetAliasName("SRCH");
  }
  void TearDown() override {
    kx::ShutdownRichUnits();
    db.reset();
    Session()->DeleteAlias("SRCH");
  }
  std::unique_ptr<TTable> Table(const std::string& name, const std::string& indexFields = "") {
    auto t = std::make_unique<TTable>(nullptr);
    t->SetDatabaseName("SRCHDB");
    t->SetTableName(name);
    if (!indexFields.empty()) t->SetIndexFieldNames(indexFields);
    t->Open();
    return t;
  }
};

TEST_F(Search, EdgeCasesOfTheThreePaths) {
  raw->Execute(
      "CREATE TABLE E (ID INTEGER PRIMARY KEY, NOME VARCHAR(20), VALOR FLOAT, PRECO BCD(10,2), OBS TEXT);"
      "INSERT INTO E VALUES (1, 'Xyz', 2, 3.25, 'plain');"
      "INSERT INTO E VALUES (2, '', 1.5, 1.5, '{\\rtf1\\ansi Hello \\b World\\b0\\par}');"
      "INSERT INTO E VALUES (3, 'Abc', NULL, 7, NULL);"
      "INSERT INTO E VALUES (4, 'abd', 1.5, 1.5, 'Hello there');");
  auto t = Table("E");
  struct Case {
    bool fromFirst;
    int startId;
    const char* field;
    const char* value;
    uint8_t kind;
    bool cs;
    bool found;
    int id;  // where the dataset is afterwards
  } cases[] = {
      {false, 4, "NOME", "abd", 0, false, false, 4},    // from the last record nothing follows
      {true, 4, "NOME", "", 0, true, true, 2},          // an empty text finds the first empty field
      {false, 1, "NOME", "ab", 1, false, true, 3},      // case-insensitive prefix finds "Abc"
      {false, 3, "NOME", "ab", 1, true, true, 4},
      {true, 3, "VALOR", "1,50", 0, false, true, 2},    // numbers compare by value
      {false, 2, "VALOR", "1,5", 0, false, true, 4},
      {true, 1, "PRECO", "1,50", 0, false, true, 2},    // packed decimals by the fast scan
      {false, 1, "PRECO", "7", 0, false, true, 3},
      {false, 1, "PRECO", "3,25", 0, false, false, 1},
      {true, 4, "OBS", "HELLO WORLD", 1, false, true, 2},  // rich text read as its plain text
      {false, 2, "OBS", "hello", 1, true, false, 2},
      {false, 2, "OBS", "there", 2, true, true, 4},
      {true, 3, "ID", "4", 0, false, true, 4},          // the index
      {true, 3, "ID", "9", 0, false, false, 3},
      {true, 1, "NOME", "zz", 7, false, false, 1},      // an unknown kind never matches
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(t->Locate("ID", Variant(c.startId), 0));
    EXPECT_EQ(kxLocateValue(c.fromFirst, t.get(), c.field, c.value, c.kind, c.cs), c.found) << c.field << " " << c.value;
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), c.id) << c.field << " " << c.value;
  }
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(t->Locate("ID", Variant(2), 0));
  EXPECT_FALSE(kxLocateValue(true, t.get(), "NADA", "x", 0, false));
  EXPECT_EQ(boxes, std::vector<std::string>{"Field NADA not found."});
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
  EXPECT_FALSE(kxLocateValue(true, nullptr, "NOME", "x", 0, false));
  EXPECT_EQ(kx::kxRichTextToPlainText("{\\rtf1\\ansi caf\\'e9\\par}"), "caf\xE9");
  EXPECT_EQ(kx::kxRichTextToPlainText("not rich"), "not rich");
}

// By the table's index a prefix search goes to the nearest key: a key that does not start with
// the value is no hit, and the table goes back to the record it was on; a hit stays on the
// record found.
TEST_F(Search, APrefixMissByTheIndexGoesBack) {
  raw->Execute(
      "CREATE TABLE PX (ID INTEGER PRIMARY KEY, NOME VARCHAR(10)); CREATE INDEX PX_NOME ON PX (NOME);"
      "INSERT INTO PX VALUES (1, 'Ana'); INSERT INTO PX VALUES (2, 'Bia'); INSERT INTO PX VALUES (3, 'Caio');");
  auto t = Table("PX", "NOME");
  ASSERT_FALSE(t->IndexCaseInsensitive());
  struct Case {
    const char* start;
    const char* value;
    bool fromFirst;
    bool found;
    const char* on;  // where the table is afterwards
  } cases[] = {
      {"Ana", "Bz", false, false, "Ana"},   // the nearest key, Caio, does not start with it
      {"Ana", "Bz", true, false, "Ana"},
      {"Bia", "Cx", false, false, "Bia"},   // nearest past the end
      {"Caio", "Zz", true, false, "Caio"},
      {"Ana", "Bi", false, true, "Bia"},
      {"Ana", "Ca", false, true, "Caio"},
      {"Caio", "An", true, true, "Ana"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.value);
    ASSERT_TRUE(t->Locate("NOME", Variant(std::string(c.start)), 0));
    EXPECT_EQ(kxLocateValue(c.fromFirst, t.get(), "NOME", c.value, 1, true), c.found);
    EXPECT_EQ(t->FieldByName("NOME")->AsString(), c.on);
  }
  EXPECT_TRUE(boxes.empty());
}

// The index shortcut finds only records the table's filter shows: a key that only hidden
// records hold is no hit, and the table stays where it was.
TEST_F(Search, TheIndexFindsOnlyRecordsTheFilterShows) {
  raw->Execute(
      "CREATE TABLE FX (ID INTEGER PRIMARY KEY, NOME VARCHAR(10)); CREATE INDEX FX_NOME ON FX (NOME);"
      "INSERT INTO FX VALUES (1, 'Ana'); INSERT INTO FX VALUES (2, 'Bia'); INSERT INTO FX VALUES (3, 'Caio');");
  struct Case {
    const char* index;
    const char* filter;
    const char* field;
    const char* value;
    uint8_t kind;
    bool found;
    int id;  // where the table is afterwards
  } cases[] = {
      {"ID", "ID <> 2", "ID", "2", 0, false, 1},         {"ID", "ID <> 3", "ID", "3", 0, false, 1},
      {"ID", "ID <> 2", "ID", "3", 0, true, 3},          {"NOME", "ID <> 2", "NOME", "Bia", 0, false, 1},
      {"NOME", "ID <> 3", "NOME", "Ca", 1, false, 1},    {"NOME", "ID <> 2", "NOME", "Ca", 1, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.field + " " + c.value);
    auto t = Table("FX", c.index);
    bde::FilterHandle h = 0;
    ASSERT_TRUE(kx::kxSetFilterExpression(c.filter, t.get(), h, false));
    t->First();
    ASSERT_EQ(t->FieldByName("ID")->AsInteger(), 1);
    try {
      EXPECT_EQ(kxLocateValue(true, t.get(), c.field, c.value, c.kind, true), c.found);
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << e.Message();
    }
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), c.id);
  }
  EXPECT_TRUE(boxes.empty());
}

// From the first record, that record is tested on the same text as every record after it: a
// date-time's raw text shows its date only, so a date finds the first record of that day and
// a text with the time finds none.
TEST_F(Search, TheFirstRecordIsTestedLikeTheRest) {
  raw->Execute(
      "CREATE TABLE DT (ID INTEGER PRIMARY KEY, QUANDO DATETIME, NOME VARCHAR(10));"
      "INSERT INTO DT VALUES (1, '2024-03-05 10:30:00', 'um');"
      "INSERT INTO DT VALUES (2, '2024-03-05 00:00:00', 'dois');"
      "INSERT INTO DT VALUES (3, '2024-03-06 08:00:00', 'tres');");
  auto t = Table("DT");
  ASSERT_EQ(t->FieldByName("QUANDO")->DataType(), ftDateTime);
  struct Case {
    const char* value;
    uint8_t kind;
    int startId;
    bool found;
    int id;
  } cases[] = {
      {"05/03/2024", 0, 3, true, 1},           // the first record's day, whatever its time
      {"05/03/2024 10:30:00", 0, 3, false, 3},  // no record's text carries a time
      {"05/03/2024 10", 1, 2, false, 2},
      {"10:30", 2, 2, false, 2},
      {"06/03", 1, 1, true, 3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(t->Locate("ID", Variant(c.startId), 0));
    EXPECT_EQ(kxLocateValue(true, t.get(), "QUANDO", c.value, c.kind, false), c.found) << c.value;
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), c.id) << c.value;
  }
  EXPECT_TRUE(boxes.empty());
}

// ---- the property test ----

std::string RandomText(std::mt19937& rng) {
  static const char alphabet[] = "aAbBcC \xE9\xC9\xE7\xC7\x9A\x8A\xFF\x9F" "12";
  int n = std::uniform_int_distribution<int>(0, 8)(rng);
  std::string s;
  for (int k = 0; k < n; ++k) s += alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 2)(rng)];
  return s;
}

struct Column {
  const char* name;
  char kind;  // S text, I integer, F float, B packed decimal, D date
};
const Column kColumns[] = {{"TXT", 'S'}, {"NUM", 'I'}, {"FLT", 'F'}, {"AMT", 'B'}, {"DT", 'D'}};

TEST_F(Search, RandomSearchesAgreeWithSqlite) {
  bde::RegisterFunction("CP_UPPER", 1, [](const std::vector<bde::Value>& a) {
    return bde::Value::Text(AnsiUpperCase(a[0].AsString()));
  });
  // A value's text as the dataset shows it.
  bde::RegisterFunction("KX_TEXT", 2, [](const std::vector<bde::Value>& a) {
    if (a[0].IsNull()) return bde::Value::Text("");
    switch (a[1].AsString()[0]) {
      case 'F': case 'B': return bde::Value::Text(FloatToStr(a[0].AsFloat()));
      case 'D': {
        double d = 0;
        bde::ParseDateTime(a[0].AsString(), d);
        return bde::Value::Text(DateToStr(d));
      }
      default: return bde::Value::Text(a[0].AsString());
    }
  });
  struct Unregister {
    ~Unregister() {
      bde::UnregisterFunction("CP_UPPER", 1);
      bde::UnregisterFunction("KX_TEXT", 2);
    }
  } unregister;
  std::unique_ptr<bde::Database> oracle = fx.Open(bde::ServerKind::SqlServer);

  std::mt19937 rng(testsupport::TestSeed());
  raw->Execute("CREATE TABLE R (ID INTEGER PRIMARY KEY, TXT VARCHAR(12), NUM INTEGER, FLT FLOAT, AMT BCD(12,2), DT DATE);"
               "CREATE INDEX R_TXT ON R (TXT); CREATE INDEX R_NUM ON R (NUM);");
  raw->Execute("BEGIN");
  const int rows = 120;
  for (int id = 1; id <= rows; ++id) {
    auto maybe = [&](bde::Value v) { return std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? bde::Value::Null() : v; };
    int day = std::uniform_int_distribution<int>(1, 28)(rng);
    raw->Execute("INSERT INTO R VALUES (:I, :T, :N, :F, :A, :D)",
                 {{"I", bde::Value::Int(id)},
                  {"T", maybe(bde::Value::Text(RandomText(rng)))},
                  {"N", maybe(bde::Value::Int(std::uniform_int_distribution<int>(-20, 120)(rng)))},
                  {"F", maybe(bde::Value::Real(std::uniform_int_distribution<int>(0, 40)(rng) / 4.0))},
                  {"A", maybe(bde::Value::Real(std::uniform_int_distribution<int>(0, 300)(rng) / 20.0))},
                  {"D", maybe(bde::Value::Text("2024-0" + std::to_string(1 + day % 3) + "-" + (day < 10 ? "0" : "") +
                                               std::to_string(day) + " 00:00:00"))}});
  }
  raw->Execute("COMMIT");

  auto scan = Table("R");  // ID order: every field but ID is searched by the fast scan
  base::TJnMemoryData memory(nullptr);  // the field texts of a copy
  memory.CopyStructure(scan.get());
  memory.Open();
  for (scan->First(); !scan->Eof(); scan->Next()) {
    memory.Append();
    for (int k = 0; k < scan->FieldCount(); ++k) memory.Fields()[k]->SetAsVariant(scan->Fields()[k]->AsVariant());
    memory.Post();
  }
  auto byText = Table("R", "TXT");
  auto byNum = Table("R", "NUM");

  for (int round = 0; round < 240; ++round) {
    const Column& col = kColumns[std::uniform_int_distribution<int>(0, 4)(rng)];
    uint8_t kind = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 2)(rng));
    bool cs = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    bool fromFirst = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    int start = std::uniform_int_distribution<int>(1, rows)(rng);
    // A value taken from a row (whole, its start or a piece) or made up.
    ASSERT_TRUE(scan->Locate("ID", Variant(std::uniform_int_distribution<int>(1, rows)(rng)), 0));
    std::string value = scan->FieldByName(col.name)->AsString();
    int how = std::uniform_int_distribution<int>(0, 4)(rng);
    if (how == 1 && !value.empty()) value = value.substr(0, 1 + rng() % value.size());
    if (how == 2 && value.size() > 1) value = value.substr(1, value.size() - 1);
    if (how == 3) value = RandomText(rng);
    if (how == 4) value = AnsiLowerCase(value);

    std::string text = "KX_TEXT(" + std::string(col.name) + ", '" + col.kind + "')";
    std::string lhs = cs ? text : "CP_UPPER(" + text + ")";
    std::string rhs = cs ? ":V" : "CP_UPPER(:V)";
    std::string pred;
    bool numeric = kind == 0 && (col.kind == 'F' || col.kind == 'B') && !value.empty();
    if (numeric) pred = kx::kxIsFloatText(value) ? "(" + std::string(col.name) + " IS NOT NULL AND " + col.name + " = :N)" : "0";
    else if (kind == 0) pred = lhs + " = " + rhs;
    else if (kind == 1) pred = "SUBSTR(" + lhs + ", 1, LENGTH(:V)) = " + rhs;
    else pred = "INSTR(" + lhs + ", " + rhs + ") > 0";
    bde::Params params{{"V", bde::Value::Text(value)}};
    if (numeric && kx::kxIsFloatText(value)) params.push_back({"N", bde::Value::Real(StrToFloat(value))});
    std::string after = fromFirst ? "" : " AND ID > " + std::to_string(start);
    std::string want = oracle->QueryText("SELECT ID FROM R WHERE " + pred + after + " ORDER BY ID LIMIT 1", params);
    int wantId = want.empty() ? start : std::stoi(want);
    std::string what = std::string(col.name) + " '" + value + "' kind " + std::to_string(kind) + (cs ? " cs" : " ci") +
                       (fromFirst ? " first" : " next") + " from " + std::to_string(start);

    for (TDataSet* ds : {static_cast<TDataSet*>(scan.get()), static_cast<TDataSet*>(&memory)}) {
      ASSERT_TRUE(ds->Locate("ID", Variant(start), 0));
      EXPECT_EQ(kxLocateValue(fromFirst, ds, col.name, value, kind, cs), !want.empty()) << what << " " << ds->ClassName();
      EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), wantId) << what << " " << ds->ClassName();
    }
    // The index: from the first record its hit is one that SQLite finds too.
    TTable* indexed = col.kind == 'S' ? byText.get() : col.kind == 'I' ? byNum.get() : nullptr;
    if (indexed && fromFirst) {
      // An exact search on the number's index looks the key up as a number: "03" finds 3,
      // and a blank text is the blank key.
      int key = 0;
      if (col.kind == 'I' && kind == 0 && Trim(value).empty()) {
        pred = "NUM IS NULL";
      } else if (col.kind == 'I' && kind == 0 && TryStrToInt(Trim(value), key)) {
        pred = "NUM = :K";
        params.push_back({"K", bde::Value::Int(key)});
      }
      bool any = !oracle->QueryText("SELECT ID FROM R WHERE " + pred + " LIMIT 1", params).empty();
      bool found = kxLocateValue(true, indexed, col.name, value, kind, cs);
      EXPECT_EQ(found, any) << what << " by index";
      if (found && any) {
        std::string hit = oracle->QueryText("SELECT ID FROM R WHERE ID = " + indexed->FieldByName("ID")->AsString() +
                                                " AND " + pred,
                                            params);
        EXPECT_FALSE(hit.empty()) << what << " by index on " << indexed->FieldByName("ID")->AsString();
      }
    }
  }
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
