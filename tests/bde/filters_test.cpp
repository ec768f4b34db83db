// Cursor filters: expression blocks (operators, literal types, blanks, refused blocks), record
// functions (client data, record, number, priority, abort, re-read after the read), live
// cursors with a WHERE clause; answer tables and the configuration node.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bdeFixtures.h"
#include "blockBuilder.h"
#include "zelByteOrder.h"

using bde::GetMode;
using bde::GetResult;
using bde::ServerKind;
using bde::Value;

namespace {

using namespace bde::filterblock;

// gtest builds a new fixture object for each test, so each one starts from a database filled
// afresh by SetUp, and a test may add or replace tables without regard to the others.
class Filters : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order of declaration, so the database closes before the
  // fixture that opened it goes. Keep fx ahead of db.
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> db = fx.Open(ServerKind::SqlServer);

  void SetUp() override {
    // Row 3 holds nothing but its ID, so a comparison on any other column of it shows how blanks
    // are treated. Rows 1 and 4 share a name and differ elsewhere. The expected ID lists below are
    // worked out from these values, so a change here must be followed through all the case tables.
    db->Execute(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), QTY INTEGER, PRICE FLOAT, DAY DATE,"
        " STAMP DATETIME, AT TIME, FLAG BIT, SMALL SMALLINT);"
        "INSERT INTO T VALUES (1, 'Smith', 7, 2.5, '2024-03-15 00:00:00', '2024-03-15 10:30:00', '10:30:00', 1, 3);"
        "INSERT INTO T VALUES (2, 'Jones', 3, 10, '2024-01-31 00:00:00', '2024-01-31 23:59:59', '23:59:59', 0, -2);"
        "INSERT INTO T VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
        "INSERT INTO T VALUES (4, 'Smith', 12, 0.5, '2023-12-01 00:00:00', '2023-12-01 08:00:00', '08:00:00', 0, 40);");
  }
  // ORDER BY ID fixes the order in which the ID lists are compared. The last argument asks for a
  // live cursor; a call that leaves it out gives a read-only one.
  std::unique_ptr<bde::Cursor> Open() { return db->OpenCursor("SELECT * FROM T ORDER BY ID", {}, true); }

  // The IDs that a forward read gives.
  static std::string Ids(bde::Cursor& c) {
    // First stands ahead of the first record, so the first Next delivers it. The loop ends when
    // Next gives anything but Ok, which is either the end of the records or a filter that aborts
    // the read.
    std::string s;
    c.First();
    bde::Record r;
    while (c.GetRecord(GetMode::Next, r) == GetResult::Ok) s += (s.empty() ? "" : ",") + r[0].AsString();
    return s;
  }
  // The callback adds its nodes to the builder and returns the number of the root node, which
  // Build needs to lay out the block.
  static std::string Block(const std::function<int(blocks::Builder&)>& make) {
    blocks::Builder b;
    int root = make(b);
    return b.Build(root);
  }
  // The literal's bytes as they lie in memory. The width must fit the literal type it is used
  // with: four bytes for kDate and kTime, two for kInt16 and kBool, eight for kTimeStamp.
  static std::string I32(int32_t v) { return blocks::Builder::Raw(&v, 4); }
  static std::string I16(int16_t v) { return blocks::Builder::Raw(&v, 2); }
  static std::string F64(double v) { return blocks::Builder::Raw(&v, 8); }
};

// Day numbers of the engine's date literals: days from 0001-01-01 as day 1.
constexpr int32_t kDay20240131 = 45322 + 693594;

// Worked rows: "arithmetic on the right" compares QTY with PRICE * 2, so row 1 passes with 7 > 5
// and row 2 fails with 3 > 20. The timestamp literal lies one millisecond before 23:59:59 on
// 2024-01-31, so row 2 just passes the strict comparison. In the AND case with a blank, row 3
// gives unknown AND true, which stays unknown and refuses the record.
TEST_F(Filters, BlocksSelectByEveryOperatorLiteralAndBlank) {
  using B = blocks::Builder;
  struct Case {
    const char* what;
    std::function<int(B&)> make;
    const char* ids;
  } cases[] = {
      {"text =", [](B& b) { return b.Bin(kEq, b.Field("NAME"), b.Text("Smith")); }, "1,4"},
      {"text <>, blank unknown", [](B& b) { return b.Bin(kNe, b.Field("name"), b.Text("Smith")); }, "2"},
      {"int32 >", [](B& b) { return b.Bin(kGt, b.Field("QTY"), b.Int(5)); }, "1,4"},
      {"int16 <=", [](B& b) { return b.Bin(kLe, b.Field("SMALL"), b.Const(kInt16, I16(3))); }, "1,2"},
      {"float <", [](B& b) { return b.Bin(kLt, b.Field("PRICE"), b.Float(2.5)); }, "4"},
      {"date >=", [](B& b) { return b.Bin(kGe, b.Field("DAY"), b.Const(kDate, I32(kDay20240131))); }, "1,2"},
      {"timestamp >",
       [](B& b) { return b.Bin(kGt, b.Field("STAMP"), b.Const(kTimeStamp, F64((kDay20240131 * 86400000.0) + 86399000.0 - 1))); },
       "1,2"},
      {"time <", [](B& b) { return b.Bin(kLt, b.Field("AT"), b.Const(kTime, I32(10 * 3600000))); }, "4"},
      {"bool true", [](B& b) { return b.Bin(kEq, b.Field("FLAG"), b.Const(kBool, I16(-1))); }, "1"},
      {"bool false", [](B& b) { return b.Bin(kEq, b.Field("FLAG"), b.Const(kBool, I16(0))); }, "2,4"},
      {"bcd >=",
       [](B& b) {
         // The whole 34-byte buffer goes into the block, not only the bytes that the 32 digits
         // fill. The value 10 equals the PRICE of row 2, so >= has to keep it.
         uint8_t bcd[34];
         bde::BcdFromFloat(10, 32, 2, bcd);
         return b.Bin(kGe, b.Field("PRICE"), b.Const(kBcd, B::Raw(bcd, 34)));
       },
       "2"},
      {"field = field", [](B& b) { return b.Bin(kLt, b.Field("SMALL"), b.Field("QTY")); }, "1,2"},
      {"arithmetic on the right", [](B& b) { return b.Bin(kGt, b.Field("QTY"), b.Bin(kMul, b.Field("PRICE"), b.Float(2))); },
       "1,4"},
      {"AND", [](B& b) { return b.Bin(kAnd, b.Bin(kEq, b.Field("NAME"), b.Text("Smith")), b.Bin(kGt, b.Field("QTY"), b.Int(10))); },
       "4"},
      // Blanks: unknown OR true is true, unknown AND false is false, unknown alone refuses.
      {"unknown OR true", [](B& b) { return b.Bin(kOr, b.Bin(kGt, b.Field("QTY"), b.Int(5)), b.Bin(kEq, b.Field("ID"), b.Int(3))); },
       "1,3,4"},
      {"unknown AND false refused, AND true",
       [](B& b) { return b.Bin(kAnd, b.Bin(kLt, b.Field("QTY"), b.Int(5)), b.Bin(kGt, b.Field("ID"), b.Int(1))); }, "2"},
      {"division by zero is blank", [](B& b) { return b.Bin(kGt, b.Field("QTY"), b.Bin(kDiv, b.Field("PRICE"), b.Int(0))); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new cursor for each case, so that no filter or position of the case before can take part.
    auto cur = Open();
    std::string block = Block(c.make);
    // The arguments are client data, priority, can-abort, block and function. The block is passed
    // as a bare pointer without a length, so its extent has to come from its own header.
    bde::FilterHandle h = cur->AddFilter(0, 1, false, block.data(), nullptr);
    // Adding a filter does not switch it on; until ActivateFilter all four records are read.
    EXPECT_EQ(Ids(*cur), "1,2,3,4") << "inactive";
    cur->ActivateFilter(h);
    EXPECT_EQ(Ids(*cur), c.ids);
    // Backward reads and the current record skip refused records too.
    cur->Last();
    // Prior delivers the IDs from the end, so each one is put in front: reading 4 and then 1
    // builds "1,4", which compares directly with the forward list.
    std::string back;
    bde::Record r;
    while (cur->GetRecord(GetMode::Prior, r) == GetResult::Ok) back = r[0].AsString() + (back.empty() ? "" : ",") + back;
    EXPECT_EQ(back, c.ids);
    cur->DeactivateFilter(h);
    EXPECT_EQ(Ids(*cur), "1,2,3,4");
    cur->DropFilter(h);
    // A dropped handle is no longer known, and using it is an error, not a call without effect.
    EXPECT_THROW(cur->ActivateFilter(h), bde::EngineError);
  }
}

TEST_F(Filters, MalformedBlocksAreRefusedWithCodeAndText) {
  using B = blocks::Builder;
  // Slots: 0 the comparison, 1 the field, 2 the literal.
  std::string good = Block([](B& b) {
    // The nodes are made in separate statements because C++ leaves the evaluation order of
    // function arguments open. With nested calls the slots could come out in another order, and
    // the patches below would hit the wrong node.
    int lit = b.Int(5);
    int field = b.Field("QTY");
    return b.Bin(kEq, field, lit);
  });
  // The string is taken by value, so the good block stays whole for the next patch. The value is
  // written as 16 bits, low byte first.
  auto patch16 = [](std::string s, size_t at, uint16_t v) {
    zel::PutLE16(&s[at], v);
    return s;
  };
  // The patch offsets follow from a 10-byte header and 14-byte nodes. In slot 0 the node class is
  // at 10, the operator at 14 and the first operand at 18. Slot 2 begins at 10 + 2 * 14 = 38, with
  // its literal type at 46 and its literal offset at 50. An operand offset of 14 * 9 = 126 lies
  // past the 42 bytes of three nodes. An operand offset of 0 makes the comparison its own operand,
  // which is caught as a condition where a value belongs.
  struct Case {
    const char* what;
    std::string block;
    const char* reason;
  } cases[] = {
      {"unknown field", Block([](B& b) { return b.Bin(kEq, b.Field("10"), b.Int(5)); }), "unknown field \"10\""},
      {"arithmetic left side with a field named by the number",
       Block([](B& b) { return b.Bin(kGt, b.Bin(kMul, b.Field("QTY"), b.Field("2")), b.Field("10")); }), "unknown field"},
      {"root not a condition", Block([](B& b) { return b.Field("QTY"); }), "a value where a condition belongs"},
      {"condition under arithmetic",
       Block([](B& b) { return b.Bin(kEq, b.Field("QTY"), b.Bin(kAdd, b.Bin(kEq, b.Field("QTY"), b.Int(1)), b.Int(1))); }),
       "a condition where a value belongs"},
      {"value under AND", Block([](B& b) { return b.Bin(kAnd, b.Field("QTY"), b.Int(1)); }),
       "a value where a condition belongs"},
      {"unknown operator", patch16(good, 14, 99), "unknown operator 99"},
      {"unknown node class", patch16(good, 10, 7), "unknown node class 7"},
      {"operand offset outside", patch16(good, 18, 14 * 9), "operand offset outside the node area"},
      {"literal offset outside", patch16(good, 10 + 2 * 14 + 12, 900), "outside the block"},
      {"size beyond the block", patch16(good, 2, 4), "areas outside the block"},
      {"version", patch16(good, 0, 2), "unknown version"},
      {"literal type", patch16(good, 10 + 2 * 14 + 8, 77), "unknown literal type 77"},
      {"operands that loop", patch16(good, 18, 0), "a condition where a value belongs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cur = Open();
    try {
      // The block must be refused here, when it is added, and not at the first read.
      cur->AddFilter(0, 1, false, c.block.data(), nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const bde::EngineError& e) {
      EXPECT_EQ(e.Code(), bde::ErrBadFilter);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      // rfind with start 0 can match only at the beginning, so this checks the prefix of the
      // message.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid filter expression: ", 0), 0u) << e.what();
    }
    // A refused block leaves no filter behind: the cursor still gives all its records.
    EXPECT_EQ(Ids(*cur), "1,2,3,4");
  }
}

// The state that the record functions share with the test. Its address travels as the filter's
// client data, so the object has to live as long as the filters may be called.
struct Seen {
  std::vector<std::string> calls;
  bde::Cursor* cursor = nullptr;
  bde::FilterHandle self = 0;
  // Record numbers start at 1 here, so -1 matches none and Record keeps all records until a test
  // sets it.
  int answerAt = -1;  // record number that gets `answer`
  int answer = 0;
  int rereads = 0;
  // Starts as true so that the later check for false holds only if the deferred routine really ran
  // and found no read in progress.
  bool readingInReread = true;
};

// Logs the record number and the ID it was handed, then keeps the record with 1 unless the number
// is the one singled out by answerAt.
int Record(uintptr_t data, const bde::Record* rec, int32_t number) {
  Seen* s = reinterpret_cast<Seen*>(data);
  s->calls.push_back("A" + std::to_string(number) + ":" + (*rec)[0].AsString());
  return number == s->answerAt ? s->answer : 1;
}
int Second(uintptr_t data, const bde::Record* rec, int32_t number) {
  Seen* s = reinterpret_cast<Seen*>(data);
  s->calls.push_back("B" + std::to_string(number));
  // The result 0 refuses the record. The blank QTY of row 3 does not read as 3, so that row is
  // kept.
  return (*rec)[2].AsInt() != 3;  // QTY 3 refused
}
int DropsItself(uintptr_t data, const bde::Record*, int32_t number) {
  Seen* s = reinterpret_cast<Seen*>(data);
  s->calls.push_back("D" + std::to_string(number));
  if (number == 2) {
    // The filter removes itself while the cursor is in the middle of calling it. The reread cannot
    // run inside that read, so it is handed to AfterRead, which holds it until the read has
    // returned.
    s->cursor->DeactivateFilter(s->self);
    s->cursor->DropFilter(s->self);
    s->cursor->AfterRead([s] {
      ++s->rereads;
      s->readingInReread = s->cursor->Reading();
    });
  }
  // The record that triggered the removal is kept as well, so the read still delivers it.
  return 1;
}

TEST_F(Filters, RecordFunctionsGetDataRecordAndNumberByPriority) {
  auto cur = Open();
  Seen s;
  s.cursor = cur.get();
  // Added first but with the larger priority number 5, so the expected order, A before B, can come
  // only from the priorities.
  bde::FilterHandle b = cur->AddFilter(reinterpret_cast<uintptr_t>(&s), 5, false, nullptr, Second);
  bde::FilterHandle a = cur->AddFilter(reinterpret_cast<uintptr_t>(&s), 1, false, nullptr, Record);
  EXPECT_NE(a, b);
  cur->ActivateFilter(a);
  cur->ActivateFilter(b);
  EXPECT_EQ(Ids(*cur), "1,3,4");
  // B is asked about record 2 after A and refuses it, hence "B2" in the log but no 2 among the
  // IDs. The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((s.calls), (std::vector<std::string>{"A1:1", "B1", "A2:2", "B2", "A3:3", "B3", "A4:4", "B4"}));

  // A can-abort function that answers a negative number ends the read; without can-abort a
  // negative number keeps the record.
  s.calls.clear();
  s.answerAt = 2;
  s.answer = -1;
  EXPECT_EQ(Ids(*cur), "1,3,4");
  // Priority 0 puts this filter ahead of the other two. With can-abort set, its -1 on record 2
  // ends the read, so only ID 1 comes out.
  bde::FilterHandle c = cur->AddFilter(reinterpret_cast<uintptr_t>(&s), 0, true, nullptr, Record);
  cur->ActivateFilter(c);
  EXPECT_EQ(Ids(*cur), "1");
  // After the abort the cursor stands behind the last record, just as after reading to the end.
  EXPECT_EQ(cur->Position(), cur->RecordCount());
  // Handle 0 stands for all filters of the cursor, which is why the handle a is unknown two lines
  // later.
  cur->DropFilter(0);
  EXPECT_EQ(Ids(*cur), "1,2,3,4");
  EXPECT_THROW(cur->DropFilter(a), bde::EngineError);
}

TEST_F(Filters, FunctionThatDropsItselfAsksTheRereadAfterTheRead) {
  auto cur = Open();
  Seen s;
  s.cursor = cur.get();
  s.self = cur->AddFilter(reinterpret_cast<uintptr_t>(&s), 1, false, nullptr, DropsItself);
  cur->ActivateFilter(s.self);
  bde::Record r;
  cur->First();
  ASSERT_EQ(cur->GetRecord(GetMode::Next, r), GetResult::Ok);
  EXPECT_EQ(s.rereads, 0);
  ASSERT_EQ(cur->GetRecord(GetMode::Next, r), GetResult::Ok);
  EXPECT_EQ(r[0].AsInt(), 2);
  EXPECT_EQ(s.rereads, 1) << "ran when the read returned";
  EXPECT_FALSE(s.readingInReread);
  EXPECT_EQ(Ids(*cur), "1,2,3,4");
  // The pass over all four records just before adds no further entry: the function is not called
  // again once its filter is dropped.
  EXPECT_EQ((s.calls), (std::vector<std::string>{"D1", "D2"}));
  // Outside a read it runs at once.
  cur->AfterRead([&] { ++s.rereads; });
  EXPECT_EQ(s.rereads, 2);
}

TEST_F(Filters, LiveCursorWithWhereRefusesRecordFunctions) {
  Seen s;
  auto where = db->OpenCursor("SELECT * FROM T WHERE QTY > 1", {}, true);
  ASSERT_TRUE(where->Live());
  try {
    where->AddFilter(0, 1, false, nullptr, Record);
    // Reached only if AddFilter accepts the function. The client data of 0 is harmless, since a
    // refused function is never called.
    ADD_FAILURE();
  } catch (const bde::EngineError& e) {
    EXPECT_EQ(e.Code(), bde::ErrFilterRefused);
  }
  // Blocks are taken there, and functions on a read-only cursor with a WHERE clause.
  std::string block = Block([](blocks::Builder& b) { return b.Bin(kEq, b.Field("QTY"), b.Int(7)); });
  where->ActivateFilter(where->AddFilter(0, 1, false, block.data(), nullptr));
  EXPECT_EQ(Ids(*where), "1");
  auto readOnly = db->OpenCursor("SELECT * FROM T WHERE QTY > 1");
  readOnly->ActivateFilter(readOnly->AddFilter(reinterpret_cast<uintptr_t>(&s), 1, false, nullptr, Second));
  // The WHERE clause gives 1, 2 and 4; the function then refuses 2, whose QTY is 3.
  EXPECT_EQ(Ids(*readOnly), "1,4");
  // A filter needs a block or a function; with neither it is refused.
  EXPECT_THROW(readOnly->AddFilter(0, 1, false, nullptr, nullptr), bde::EngineError);
}

TEST_F(Filters, AnswerTablesPermanentCopiedDeletedAndInFolders) {
  auto cur = db->OpenCursor("SELECT ID, NAME, QTY, DAY FROM T WHERE ID < 3 ORDER BY ID");
  db->MakePermanent(*cur, "result.db");
  // The table made as "result.db" is found as RESULT: the extension is dropped and case does not
  // matter. The query joins the row count to the name, so "1Smith" proves both at once.
  EXPECT_EQ(db->QueryText("SELECT COUNT(*) || NAME FROM RESULT WHERE ID = 1"), "1Smith");
  auto back = db->OpenCursor("SELECT * FROM result");
  // The column types and the text size must survive the copy, so that the new table describes
  // itself as the query's source did.
  EXPECT_EQ(back->Columns()[1].type, bde::ColumnType::String);
  EXPECT_EQ(back->Columns()[1].size, 20);
  EXPECT_EQ(back->Columns()[3].type, bde::ColumnType::Date);
  // Made permanent again: replaced.
  auto one = db->OpenCursor("SELECT ID, NAME FROM T WHERE ID = 4");
  db->MakePermanent(*one, "result");
  EXPECT_EQ(db->QueryText("SELECT GROUP_CONCAT(ID) FROM result"), "4");

  // A name with a folder lives in that folder's database file.
  testsupport::TempFolder other;
  std::string name = other.path() + "copy.db";
  EXPECT_FALSE(db->TableExists(name));
  db->CopyTable(*cur, name);
  EXPECT_TRUE(db->TableExists(name));
  EXPECT_THROW(db->CopyTable(*cur, name), bde::EngineError) << "a copy makes a new table";
  // An alias set on the folder's database file reads the copy without going through the name with
  // a path, which proves where the table was put.
  bde::Alias a = bdefix::MakeAlias("FOLDER", ServerKind::SqlServer, bde::FolderDatabaseFile(other.path()));
  EXPECT_EQ(bde::Database::Open(a)->QueryText("SELECT GROUP_CONCAT(ID) FROM copy"), "1,2");

  // Replacing: a copy that fails leaves the older table as it was.
  auto dup = db->OpenCursor("SELECT ID, ID FROM T");
  // Two columns with the same name cannot form a table, so this copy fails after a table of that
  // name already exists.
  EXPECT_THROW(db->ReplaceTable(*dup, name), bde::EngineError);
  EXPECT_EQ(bde::Database::Open(a)->QueryText("SELECT GROUP_CONCAT(ID) FROM copy"), "1,2");
  db->ReplaceTable(*one, name);
  EXPECT_EQ(bde::Database::Open(a)->QueryText("SELECT GROUP_CONCAT(ID) FROM copy"), "4");

  db->DeleteTable(name);
  db->DeleteTable("result");
  // The first two names were deleted just above and the third never existed; all three must give
  // the same error.
  for (const std::string& missing : {name, std::string("result"), std::string("nothing")}) {
    try {
      db->DeleteTable(missing);
      ADD_FAILURE() << missing;
    } catch (const bde::EngineError& e) {
      EXPECT_EQ(e.Code(), 10024);
      EXPECT_STREQ(e.what(), "Table does not exist.");
    }
  }
}

TEST_F(Filters, ConfigurationNodeOfAnAlias) {
  bde::Alias a = bdefix::MakeAlias("WORK", ServerKind::Oracle, "C:\\Data\\work.db");
  bde::AddAlias(a);
  // The same object is changed and added again. The WORK alias must keep its own path, as the
  // checks below show.
  a.name = "PATHED";
  a.file = "D:\\Elsewhere\\x.db";
  // PATH is given here as a full file name, yet the node must report only the folder,
  // D:\Elsewhere.
  a.params.push_back({"PATH", a.file});
  bde::AddAlias(a);
  // Gives "?" when the node has no PATH record, so a missing record fails the comparison with a
  // readable value.
  auto path = [](const std::string& node) {
    for (const bde::CfgRecord& r : bde::OpenCfgInfoList(node))
      if (r.name == "PATH") return r.value;
    return std::string("?");
  };
  EXPECT_EQ(path("\\Databases\\WORK\\db info"), "C:\\Data");
  EXPECT_EQ(path("\\DATABASES\\work\\DB INFO"), "C:\\Data");
  EXPECT_EQ(path("\\Databases\\PATHED\\db info"), "D:\\Elsewhere");
  EXPECT_EQ(bde::OpenCfgInfoList("\\Databases\\WORK\\db info")[0].value, "ORACLE");
  // In turn: an unknown alias, a node without its last part, an empty node and an empty alias
  // name.
  for (const char* missing : {"\\Databases\\NOPE\\db info", "\\Databases\\WORK", "", "\\Databases\\\\db info"}) {
    try {
      bde::OpenCfgInfoList(missing);
      ADD_FAILURE() << missing;
    } catch (const bde::EngineError& e) {
      EXPECT_EQ(e.Code(), 8712);
      EXPECT_STREQ(e.what(), "Could not find object.");
    }
  }
  // The aliases were added through free functions and do not belong to the fixture, so they are
  // taken out by hand for the tests that follow.
  bde::DeleteAlias("WORK");
  bde::DeleteAlias("PATHED");
}

TEST(PackedDecimals, RoundTripAndBytes) {
  uint8_t b[34];
  ASSERT_TRUE(bde::BcdFromFloat(-12.5, 32, 2, b));
  EXPECT_EQ(b[0], 32);
  // The high bit holds the sign and the low bits the two decimals: 0x80 + 2.
  EXPECT_EQ(b[1], 0x82);
  // 30 integer digits then "1250": digit 28..31 -> bytes 2 + 14, 2 + 15.
  EXPECT_EQ(b[2 + 14], 0x12);
  EXPECT_EQ(b[2 + 15], 0x50);
  EXPECT_DOUBLE_EQ(bde::BcdToFloat(b), -12.5);
  // With 2 of 32 digits used as decimals, 30 are left for the integer part; 1e40 needs 41.
  EXPECT_FALSE(bde::BcdFromFloat(1e40, 32, 2, b));
  EXPECT_FALSE(bde::BcdFromFloat(NAN, 32, 2, b));
}

}  // namespace
