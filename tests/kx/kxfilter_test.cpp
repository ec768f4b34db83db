// The filter-expression compiler: golden blocks, grouping, literals, the field warning, texts
// that do not parse, installing on a table (a failed compile keeps the filter), fuzzed texts,
// and the engine's verdict on compiled blocks against SQLite's WHERE on random tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "SysUtils.h"
#include "kxfilter.h"
#include "testSupport.h"
#include "zelByteOrder.h"

using namespace vcl;

namespace {

// The block's numbers are little-endian; these two helpers write them byte by byte, whatever the
// order of the host.
std::string U16(uint16_t v) {
  std::string s;
  zel::AppendLE16(s, v);
  return s;
}
std::string U32(uint32_t v) {
  std::string s;
  zel::AppendLE32(s, v);
  return s;
}
// Every node takes 14 bytes: two 32-bit words and three 16-bit ones. For an operator, left and
// right are the offsets of its operands, counted from the start of the node area and not of the
// block.
std::string Operator(uint32_t op, uint16_t left, uint16_t right) { return U32(2) + U32(op) + U16(left) + U16(right) + U16(0); }
// nameAt is the offset of the field's name within the literal area.
std::string FieldNode(uint16_t number, uint16_t nameAt) { return U32(4) + U32(13) + U16(number) + U16(nameAt) + U16(0); }
// Here the three short words are the literal's type, its size in bytes and its offset in the
// literal area.
std::string ConstNode(uint16_t type, uint16_t size, uint16_t at) { return U32(5) + U32(14) + U16(type) + U16(size) + U16(at); }
// Reads the 16-bit word at byte p; both p and p + 1 must lie inside the block.
uint16_t At(const std::string& b, size_t p) { return zel::GetLE16(&b[p]); }

class FilterCompiler : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;
  std::unique_ptr<TTable> table;
  // Fixes the date format, so that "1/31/2024" is read month first whatever the settings of the
  // machine.
  FormatSettingsScope english{TFormatSettings::English()};
  std::vector<std::string> boxes;
  // Any box in these tests has to be a warning with an OK button alone; the text is kept for the
  // test to check.
  ResponderScope responder{TResponder{[this](const TMessageRequest& r) {
                                        boxes.push_back(r.text);
                                        EXPECT_EQ(r.type, mtWarning);
                                        EXPECT_EQ(r.buttons, static_cast<TMsgDlgButtons>(mbOK));
                                        return static_cast<int>(mrOk);
                                      },
                                      nullptr, nullptr}};

  void SetUp() override {
    std::unique_ptr<bde::Database> raw = fx.Open(bde::ServerKind::SqlServer);
    raw->Execute(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(20), Qty INTEGER, Flag BIT, Day DATE, A INTEGER,"
        " B INTEGER, C INTEGER);"
        "INSERT INTO T VALUES (1, 'Smith', 7, 1, '2024-03-15 00:00:00', 1, 0, 0);"
        "INSERT INTO T VALUES (2, 'Jones', 3, 0, '2024-01-31 00:00:00', 0, 2, 3);"
        "INSERT INTO T VALUES (3, 'Smith', 2, NULL, NULL, NULL, NULL, 3);");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXF", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("KXFDB");
    db->SetAliasName("KXF");
    table = Open("T");
  }
  void TearDown() override {
    // The table is released before its database and the database before the alias, the reverse of
    // SetUp.
    table.reset();
    db.reset();
    Session()->DeleteAlias("KXF");
  }
  std::unique_ptr<TTable> Open(const std::string& name) {
    auto t = std::make_unique<TTable>(nullptr);
    t->SetDatabaseName("KXFDB");
    t->SetTableName(name);
    t->Open();
    return t;
  }
  bool Compile(const std::string& text, std::string& block) { return kx::kxCompileFilter(table.get(), text, block); }
  static std::string Ids(TDataSet& d) {
    std::string s;
    d.First();
    while (!d.Eof()) {
      s += (s.empty() ? "" : ",") + d.Fields()[0]->AsString();
      d.Next();
    }
    return s;
  }
};

TEST_F(FilterCompiler, GoldenBlockOfTwoComparisons) {
  std::string b;
  // The header is 10 bytes, seven nodes of 14 follow, and the literals start at 108. Name takes
  // bytes 0 to 4 there, Smith 5 to 10, Qty 11 to 14 and the number 5 bytes 15 to 18, which makes
  // the 19 in the size. The fields are numbered as they occur in the text: Name is 1 and Qty 2,
  // although the table's first column is ID.
  ASSERT_TRUE(Compile("Name = \"Smith\" AND Qty > 5", b));
  // Header; the root first; the first field written (Name) in the last slot with number 1.
  std::string want = U16(1) + U16(10 + 7 * 14 + 19) + U16(7) + U16(10) + U16(10 + 7 * 14) +
                     Operator(10, 56, 14) +                 // AND
                     Operator(5, 42, 28) +                  // Qty > 5
                     ConstNode(6, 4, 15) + FieldNode(2, 11) + // 5, Qty
                     Operator(3, 84, 70) +                  // Name = "Smith"
                     ConstNode(1, 6, 5) + FieldNode(1, 0) +   // "Smith", Name
                     std::string("Name\0Smith\0Qty\0", 15) + U32(5);
  // The buffer always carries the whole 1,000-byte literal area behind the header and nodes, so it
  // is 1,108 bytes long while the size in the header says 127.
  ASSERT_EQ(b.size(), 7u * 14 + 1010);
  EXPECT_EQ(b.substr(0, want.size()), want);
  EXPECT_EQ(b.find_first_not_of('\0', want.size()), std::string::npos) << "the rest of the literal area is zero";
}

TEST_F(FilterCompiler, GroupingLiteralsAndTheFieldWarning) {
  std::string b;
  // AND and OR group from the left with equal precedence.
  ASSERT_TRUE(Compile("a = 1 OR b = 2 AND c = 3", b));
  EXPECT_EQ(At(b, 10 + 4), 10);  // root AND
  // The root node starts at byte 10, and its left operand's offset is 8 bytes into it.
  uint16_t left = At(b, 10 + 8);
  EXPECT_EQ(At(b, 10 + left + 4), 11);  // its left side the OR
  bde::FilterHandle h = 0;
  ASSERT_TRUE(kx::kxSetFilterExpression("a = 1 OR b = 2 AND c = 3", table.get(), h, false));
  // SQL's usual precedence would let row 1 through because a is 1; grouping from the left also
  // demands c = 3 and leaves row 2 alone.
  EXPECT_EQ(Ids(*table), "2");  // row 1 has c = 0; row 3 is unknown OR false, AND true

  // A boolean is stored in two bytes, all ones for true, whether it is quoted or not; an integer
  // takes four.
  struct Lit {
    const char* text;
    std::string bytes;
  } lits[] = {{"Flag = true", U16(0xFFFF)}, {"Flag = T", U16(0xFFFF)}, {"Flag = \"no\"", U16(0)}, {"Qty = -5", U32(static_cast<uint32_t>(-5))}};
  for (const Lit& l : lits) {
    SCOPED_TRACE(l.text);
    ASSERT_TRUE(Compile(l.text, b));
    // Slot 1 begins at byte 24, so the size is at 34 and the offset at 36. The offset counts from
    // the literal area, whose start is in the header at byte 8.
    uint16_t lit = At(b, 8), size = At(b, 10 + 14 + 10), off = At(b, 10 + 14 + 12);  // the literal in slot 1
    EXPECT_EQ(b.substr(lit + off, size), l.bytes);
  }
  ASSERT_TRUE(Compile("Day > \"1/31/2024\"", b));
  EXPECT_EQ(At(b, 10 + 14 + 8), 2);
  // 45322 is the day number of 31 January 2024 counted from 30 December 1899; adding 693594 moves
  // the count to the calendar's first year.
  EXPECT_EQ(b.substr(At(b, 8) + At(b, 10 + 14 + 12), 4), U32(45322 + 693594));

  boxes.clear();
  // The left side has to be a field, so the 5 is looked up as a field name and the warning quotes
  // it.
  EXPECT_FALSE(Compile("5 = Qty", b));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "5\rField not found in Table. ");
}

// A date-time before 30 December 1899 is its day and its time of day on both sides of a
// compare (the library writes it as the day minus the time): the literal's milliseconds in the
// block and the field's value as the engine reads it.
TEST_F(FilterCompiler, StampsBeforeTheFirstDayKeepTheirTimeOfDay) {
  std::unique_ptr<bde::Database> raw = fx.Open(bde::ServerKind::SqlServer);
  // Rows 1 and 4 share a day and differ only in the hour, and row 3 lies just past the turning
  // point, so a lost or reversed time of day changes the results below.
  raw->Execute(
      "CREATE TABLE S (ID INTEGER PRIMARY KEY, Stamp DATETIME, Day DATE);"
      "INSERT INTO S VALUES (1, '1899-12-29 06:00:00', '1899-12-29 00:00:00');"
      "INSERT INTO S VALUES (2, '1899-12-28 23:00:00', '1899-12-28 00:00:00');"
      "INSERT INTO S VALUES (3, '1899-12-30 01:00:00', '1899-12-30 00:00:00');"
      "INSERT INTO S VALUES (4, '1899-12-29 02:00:00', '1899-12-29 00:00:00');");
  auto s = Open("S");
  // Were the column read as a plain date, the hours would not be compared at all.
  ASSERT_EQ(s->FieldByName("Stamp")->DataType(), ftDateTime);
  std::string b;
  ASSERT_TRUE(kx::kxCompileFilter(s.get(), "Stamp > \"12/29/1899 03:00\"", b));
  EXPECT_EQ(At(b, 10 + 14 + 8), 11);
  // 29 December 1899 is day 693593, and the three hours are added to it, so the milliseconds grow
  // with the time of day here too.
  double ms = (693594 - 1) * 86400000.0 + 3 * 3600000.0;
  std::string want(8, '\0');
  std::memcpy(&want[0], &ms, 8);
  EXPECT_EQ(b.substr(At(b, 8) + At(b, 10 + 14 + 12), 8), want);
  // As plain date values, 03:00 on 29 December 1899 is -1.125 and 06:00 is -1.25, so comparing
  // those numbers would put the later hour first. The first case would then lose row 1.
  const struct {
    const char* text;
    const char* ids;
  } cases[] = {
      {"Stamp > \"12/29/1899 03:00\"", "1,3"},
      {"Stamp < \"12/29/1899 12:00\"", "1,2,4"},
      {"Stamp = \"12/29/1899 06:00\"", "1"},
      {"Stamp >= \"12/29/1899\"", "1,3,4"},
      {"Day = \"12/29/1899\"", "1,4"},
  };
  bde::FilterHandle h = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(kx::kxSetFilterExpression(c.text, s.get(), h, false));
    EXPECT_EQ(Ids(*s), c.ids);
  }
  // The whole part of -1.25 is the day before the first and the fraction is a quarter of a day
  // forward, 06:00, not back.
  const TTimeStamp stamp = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(stamp.Date, 693594 - 1);
  EXPECT_EQ(stamp.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToMSecs(stamp), (693594 - 1) * 86400000.0 + 6 * 3600000.0);
}

TEST_F(FilterCompiler, TextsThatDoNotParseGiveNoBlock) {
  std::string longText(65, 'x'), longest(64, 'x');
  // Seventeen literals of 60 characters with their closing zeros come to 1,037 bytes, more than
  // the 1,000 available even before the field names.
  std::string many = "Name = \"" + std::string(60, 'y') + "\"";
  for (int k = 0; k < 16; ++k) many += " OR Name = \"" + std::string(60, 'y') + "\"";
  const char* cases[] = {"Qty => 5", "Name = Smith AND Qty > 3", "Day > 01/02/2003", "Qty >", "Qty > 5 )",
                         "(Qty > 5", "", "= 5", "Qty > 5 Name"};
  std::string b;
  for (const char* c : cases) EXPECT_FALSE(Compile(c, b)) << c;
  EXPECT_FALSE(Compile("Name = \"" + longText + "\"", b)) << "a quoted literal over 64 characters is refused";
  // Dropping two characters leaves 62, which together with the two quotes come to 64.
  EXPECT_TRUE(Compile("Name = \"" + longest.substr(2) + "\"", b));
  EXPECT_FALSE(Compile(many, b)) << "literals over the 1000-byte area";
  // Texts that do not parse are refused silently; a box would come only for an unknown field.
  EXPECT_TRUE(boxes.empty());
  // A literal that does not convert raises the library's conversion error.
  EXPECT_THROW(Compile("Qty = abc", b), EConvertError);
}

TEST_F(FilterCompiler, InstallingReplacesAndAFailureKeepsTheFilter) {
  bde::FilterHandle h = 0;
  ASSERT_TRUE(kx::kxSetFilterExpression("Name = \"Smith\"", table.get(), h, false));
  EXPECT_NE(h, 0u);
  EXPECT_EQ(Ids(*table), "1,3");
  bde::FilterHandle first = h;
  // Three of these are refused with False and the last raises while its literal is converted;
  // either way the earlier filter has to stay as it was.
  struct Bad {
    const char* text;
    bool raises;
  } bad[] = {{"Qty => 5", false}, {"Qty * 2 > 10", false}, {"Nope = 1", false}, {"Qty = abc", true}};
  for (const Bad& x : bad) {
    SCOPED_TRACE(x.text);
    if (x.raises) EXPECT_THROW(kx::kxSetFilterExpression(x.text, table.get(), h, false), EConvertError);
    else EXPECT_FALSE(kx::kxSetFilterExpression(x.text, table.get(), h, false));
    EXPECT_EQ(h, first) << "the installed filter keeps its handle";
    EXPECT_EQ(Ids(*table), "1,3");
  }
  // Arithmetic operators stand alone before a parenthesis or a quote (an identifier takes them in).
  ASSERT_TRUE(kx::kxSetFilterExpression("Qty > (Qty) * (2) OR Name = \"Jones\"", table.get(), h, false));
  EXPECT_NE(h, first);
  EXPECT_EQ(Ids(*table), "2");
  table->Refresh();
  EXPECT_EQ(Ids(*table), "2") << "a refresh keeps the filter";
  // An empty text takes the filter off and sets the handle to zero.
  ASSERT_TRUE(kx::kxSetFilterExpression("", table.get(), h, false));
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(Ids(*table), "1,2,3");
  // Closed: nothing happens unless forced.
  table->Close();
  // A made-up old handle: on a closed table the call still answers True and clears it, as nothing
  // can be installed there.
  h = 7;
  EXPECT_TRUE(kx::kxSetFilterExpression("Qty > 1", table.get(), h, false));
  EXPECT_EQ(h, 0u);
  // Other dataset classes raise; an outside table type without its engine answers False.
  TQuery q(nullptr);
  EXPECT_THROW(kx::kxSetFilterExpression("Qty > 1", &q, h, true), EInvalidCast);
  table->Open();
  // One past the last known table type stands for an outside one. A text cannot be installed on
  // it, but an empty text still succeeds.
  table->SetTableType(static_cast<TTableType>(ttASCII + 1));
  EXPECT_FALSE(kx::kxSetFilterExpression("Qty > 1", table.get(), h, false));
  EXPECT_TRUE(kx::kxSetFilterExpression("", table.get(), h, false));
}

// Texts nested or chained beyond what a filter can hold are refused on a host thread's 1 MB
// stack, and the installed filter stays in force.
TEST_F(FilterCompiler, DeepTextsAreRefusedAndKeepTheFilter) {
  auto nested = [](int levels, const std::string& inner) {
    return std::string(static_cast<size_t>(levels), '(') + inner + std::string(static_cast<size_t>(levels), ')');
  };
  // Joins copies of the term with op between them; with an empty op the term brings its own
  // operator along.
  auto chain = [](int terms, const std::string& term, const std::string& op) {
    std::string s = term;
    for (int k = 1; k < terms; ++k) s += op + term;
    return s;
  };
  // installs tells whether the text should be accepted, and ids which rows show afterwards: the
  // new filter's, or 1 and 3 when the Smith filter stays. The deepest accepted tree uses 2 + 4 + 2
  // * 496 + 2 = 1,000 bytes, the literal area to the last byte.
  struct Case {
    std::string what, text;
    bool installs;
    const char* ids;
  } cases[] = {
      {"3,000 parentheses", nested(3000, "Qty > 2"), false, "1,3"},
      {"3,000 parentheses without a close", std::string(3000, '('), false, "1,3"},
      {"3,000 factors grouped to the right", "Qty > " + chain(3000, "(Qty)", " * "), false, "1,3"},
      {"100,000 operands in a row", "Qty > " + chain(100000, "(Qty)", " + "), false, "1,3"},
      // A field, a literal, then fields: 2 + 4 + 2 bytes each, the compared field 2 more.
      {"more operands than the literal area holds", "(A) + (0)" + chain(999, " + (A)", "") + " > B", false, "1,3"},
      {"a tree as deep as the literal area lets it be", "(A) + (0)" + chain(496, " + (A)", "") + " > B", true, "1"},
      {"100 parentheses", nested(100, "Qty > 2"), true, "1,2"},
  };
  bde::FilterHandle h = 0;
  ASSERT_TRUE(kx::kxSetFilterExpression("Name = \"Smith\"", table.get(), h, false));
  bde::FilterHandle first = h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of what is expected, so a call that never set it cannot pass.
    bool installed = !c.installs;
    std::string ids;
    // The rows are read on the small-stack thread as well, so judging records against the deep
    // tree has to fit in 1 MB just as compiling does.
    ASSERT_TRUE(testsupport::RunOnThread(
        [&] {
          installed = kx::kxSetFilterExpression(c.text, table.get(), h, false);
          ids = Ids(*table);
        },
        1 << 20));
    EXPECT_EQ(installed, c.installs);
    EXPECT_EQ(ids, c.ids);
    if (!c.installs) {
      EXPECT_EQ(h, first) << "the installed filter keeps its handle";
    }
    // Each case starts from the Smith filter again, and first takes the new handle because an
    // accepted text has replaced the old one.
    ASSERT_TRUE(kx::kxSetFilterExpression("Name = \"Smith\"", table.get(), h, false));
    first = h;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FilterCompiler, FuzzedTextsNeverFault) {
  // The letters come from field names, operators, quotes and digits, so random texts often get
  // past the first word. The terminating zero is left out of the draw below.
  const char alphabet[] = "NameQtyFlagDay ()<>=\"AND OR+-*/0123456789.xT\t";
  const uint32_t seed = testsupport::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::string b;
  for (int k = 0; k < 3000; ++k) {
    std::string text;
    int n = static_cast<int>(rng() % 40);
    for (int j = 0; j < n; ++j) text += alphabet[rng() % (sizeof alphabet - 1)];
    // A conversion error from compiling, or an engine error while the block is installed and run,
    // is an accepted outcome; any other exception fails the test.
    try {
      if (Compile(text, b)) {
        bde::FilterHandle h = 0;
        try {
          // Clears the filters of earlier rounds, so each block is judged alone and they do not
          // pile up over 3,000 rounds.
          table->Cursor()->DropFilter(0);
          h = table->Cursor()->AddFilter(0, 1, false, b.data(), nullptr);
          table->Cursor()->ActivateFilter(h);
          Ids(*table);
        } catch (const bde::EngineError&) {
        }
      }
    } catch (const EConvertError&) {
    }
  }
  table->Cursor()->DropFilter(0);
}

// The engine's verdict on a compiled block against SQLite's WHERE on the same expression.
TEST_F(FilterCompiler, VerdictsMatchSqliteWhere) {
  const uint32_t seed = testsupport::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Gives 0 to n - 1, so n has to be positive.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::unique_ptr<bde::Database> raw = fx.Open(bde::ServerKind::SqlServer);
  raw->Execute(
      "CREATE TABLE P (ID INTEGER PRIMARY KEY, S VARCHAR(8), I INTEGER, F FLOAT, D DATE, DT DATETIME, B BIT,"
      " SM SMALLINT, TM TIME)");
  // The rows draw from all five words and the filter literals only from the first four, so an
  // empty text occurs as data but never as a literal. "ab" and "Ab" bring out differences in case.
  const char* words[] = {"ab", "abc", "b", "Ab", ""};
  auto two = [](int v) { char s[8]; std::snprintf(s, sizeof s, "%02d", v); return std::string(s); };
  for (int r = 1; r <= 40; ++r) {
    // About one value in five is NULL, so the unknown results of AND and OR are compared too.
    auto blank = [&] { return pick(5) == 0; };
    std::string row = std::to_string(r);
    row += blank() ? ", NULL" : ", '" + std::string(words[pick(5)]) + "'";
    row += blank() ? ", NULL" : ", " + std::to_string(pick(9) - 4);
    // Halves from -4 to 4 are exact in binary, so = and <> are meaningful on them. The literals
    // further down are quarters, exact as well and never longer than the five characters kept, as
    // in "-1.75".
    row += blank() ? ", NULL" : ", " + std::to_string((pick(17) - 8) / 2.0);
    row += blank() ? ", NULL" : ", '2024-01-" + two(1 + pick(4)) + " 00:00:00'";
    row += blank() ? ", NULL" : ", '2024-01-" + two(1 + pick(3)) + " " + two(pick(3) * 6) + ":30:00'";
    row += blank() ? ", NULL" : ", " + std::to_string(pick(2));
    row += blank() ? ", NULL" : ", " + std::to_string(pick(7) - 3);
    row += blank() ? ", NULL" : ", '" + two(pick(3) * 8) + ":15:00'";
    raw->Execute("INSERT INTO P VALUES (" + row + ")");
  }
  auto p = Open("P");
  // One comparison in the filter's grammar and in SQL.
  // Negative numbers quoted: an unquoted '-' starts an identifier that takes in what follows.
  auto num = [](const std::string& n) { return n[0] == '-' ? "\"" + n + "\"" : n; };
  // Returns the comparison in the filter's grammar and puts the same one into sql. Both are built
  // from the same random draws, so they can differ only in spelling.
  auto atom = [&](std::string& sql) {
    const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    std::string op = ops[pick(6)];
    switch (pick(9)) {
      case 0: {
        std::string w = words[pick(4)];
        sql = "S " + op + " '" + w + "'";
        return "S " + op + " \"" + w + "\"";
      }
      case 1: {
        std::string n = std::to_string(pick(9) - 4);
        sql = "I " + op + " " + n;
        return "I " + op + " " + num(n);
      }
      case 2: {
        std::string n = std::to_string((pick(17) - 8) / 4.0).substr(0, 5);
        sql = "F " + op + " " + n;
        return "F " + op + " " + num(n);
      }
      case 3: {
        int d = 1 + pick(4);
        sql = "D " + op + " '2024-01-" + two(d) + " 00:00:00'";
        return "D " + op + " \"1/" + std::to_string(d) + "/2024\"";
      }
      case 4: {
        int d = 1 + pick(3), h = pick(3) * 6;
        sql = "DT " + op + " '2024-01-" + two(d) + " " + two(h) + ":30:00'";
        return "DT " + op + " \"1/" + std::to_string(d) + "/2024 " + two(h) + ":30:00\"";
      }
      case 5: {
        bool t = pick(2) == 0;
        op = pick(2) ? "=" : "<>";
        // The filter knows just true and false, so on the SQL side any value other than zero
        // becomes -1 and NULL stays NULL. The operator is drawn again because only = and <> are
        // wanted for booleans.
        sql = "(CASE WHEN B IS NULL THEN NULL WHEN B <> 0 THEN -1 ELSE 0 END) " + op + (t ? " -1" : " 0");
        return "B " + op + (t ? " \"true\"" : " \"false\"");
      }
      case 6: {
        std::string n = std::to_string(pick(7) - 3);
        sql = "SM " + op + " " + n;
        return "SM " + op + " " + num(n);
      }
      case 7: {
        std::string t = two(pick(3) * 8) + ":15:00";
        sql = "TM " + op + " '" + t + "'";
        return "TM " + op + " \"" + t + "\"";
      }
      default: {
        // Two fields, the right side with arithmetic.
        std::string k = std::to_string(pick(3) + 1), a = pick(2) ? "+" : "*";
        sql = "I " + op + " (SM " + a + " " + k + ")";
        // SQL gets parentheses round the whole sum or product; the filter needs them round each
        // operand, since a bare identifier would take in the operator.
        return "I " + op + " (SM) " + a + " (" + k + ")";
      }
    }
  };
  // Builds both texts side by side and calls itself for parentheses, at most two levels deep. s
  // holds the SQL of the operand just built.
  std::function<std::string(std::string&, int)> expr = [&](std::string& sql, int depth) {
    std::string text, s;
    if (depth < 2 && pick(4) == 0) {
      text = "(" + expr(s, depth + 1) + ")";
      sql = "(" + s + ")";
    } else {
      text = atom(sql);
    }
    for (int n = pick(4); n > 0; --n) {
      std::string word = pick(2) ? "AND" : "OR";
      std::string more;
      if (depth < 2 && pick(4) == 0) {
        more = "(" + expr(s, depth + 1) + ")";
        s = "(" + s + ")";
      } else {
        more = atom(s);
      }
      // The word is spelt in capitals, small letters or mixed, which the compiler must treat
      // alike; SQL keeps the capitals.
      std::string spelt = pick(2) ? word : word == "AND" ? (pick(2) ? "and" : "And") : (pick(2) ? "or" : "Or");
      text += " " + spelt + " " + more;
      // The filter groups AND and OR from the left with equal rank, while SQL binds AND more
      // tightly. Bracketing each step makes SQL follow the filter's order.
      sql = "(" + sql + " " + word + " " + s + ")";
    }
    return text;
  };
  bde::FilterHandle h = 0;
  for (int k = 0; k < 250; ++k) {
    std::string sql;
    std::string text = expr(sql, 0);
    SCOPED_TRACE(text + "  |  " + sql);
    // The handle is passed on from round to round, so each expression replaces the one before it.
    ASSERT_TRUE(kx::kxSetFilterExpression(text, p.get(), h, false));
    // The inner query is sorted by ID so that the joined list comes in the order in which the
    // table is walked.
    std::string want = raw->QueryText("SELECT GROUP_CONCAT(ID) FROM (SELECT ID FROM P WHERE " + sql + " ORDER BY ID)");
    ASSERT_EQ(Ids(*p), want);
  }
}

TEST(FilterStacks, PopOfAnEmptyStack) {
  kx::TStackStr s;
  s.Push("a");
  EXPECT_EQ(s.Pop(), "a");
  // Taking from an empty stack gives an empty text, and a null pointer for the other stack below,
  // instead of an error.
  EXPECT_EQ(s.Pop(), "");
  kx::TStackPtr p;
  int x = 0;
  p.Push(&x);
  EXPECT_EQ(p.Count(), 1);
  EXPECT_EQ(p.Pop(), &x);
  EXPECT_EQ(p.Pop(), nullptr);
}

}  // namespace
