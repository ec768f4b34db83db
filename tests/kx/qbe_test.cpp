// The QBE dataset: ~name variables, reruns on a changed query, the two statement properties,
// the password retry, the answer table, action queries, and errors reaching OnError before
// they are raised, with the screen cursor put back on every path.
#include <gtest/gtest.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Dialogs.h"
#include "Forms.h"
#include "kxQBE.h"

using namespace vcl;
using kx::TkxQBE;

namespace {

// Each test works on one database from two sides: raw runs SQL on it directly, while q reaches the
// same file through the session's alias, so what one side writes the other can check. Members are
// destroyed in reverse order, so the responder, whose handlers write to boxes, asked and
// passwords, goes before they do.
class Qbe : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> raw = fx.Open(bde::ServerKind::SqlServer);
  std::vector<std::string> boxes;
  int asked = 0;
  std::vector<std::string> passwords;  // the answers the prompt gives, in order ("" cancels)
  ResponderScope responder{TResponder{[this](const TMessageRequest& r) {
                                        boxes.push_back(r.text);
                                        return static_cast<int>(mrOk);
                                      },
                                      [this](const std::string&, const std::string&, std::string& value) {
                                        ++asked;
                                        // An exhausted list refuses just as "" does, so an
                                        // unexpected prompt ends the retry instead of repeating
                                        // it. The "" entry stays at the front and refuses later
                                        // prompts too, until the test assigns a new list.
                                        if (passwords.empty() || passwords.front().empty()) return false;
                                        value = passwords.front();
                                        passwords.erase(passwords.begin());
                                        return true;
                                      },
                                      nullptr}};
  std::unique_ptr<TkxQBE> q = std::make_unique<TkxQBE>(nullptr);

  void SetUp() override {
    // Bolt's blank balance and Crux's 0 tell the two blank-as-zero settings apart; ACME's 10 stays
    // outside the < 1 condition either way.
    raw->Execute(
        "CREATE TABLE CUST (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), CITY VARCHAR(20), BAL FLOAT);"
        "INSERT INTO CUST VALUES (1, 'ACME', 'Rio', 10); INSERT INTO CUST VALUES (2, 'Bolt', 'Rio', NULL);"
        "INSERT INTO CUST VALUES (3, 'Crux', 'Belem', 0);");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXQ", "MSSQL", p);
    q->SetDatabaseName("KXQ");
  }
  void TearDown() override {
    // The dataset goes before the alias it was opened through. Alias and passwords belong to the
    // session, which outlives the test, so they are removed for the next one.
    q.reset();
    Session()->DeleteAlias("KXQ");
    Session()->RemoveAllPasswords();
  }
  // Replaces the whole query text; on an open dataset this also runs the new query at once.
  void Set(std::initializer_list<const char*> lines) {
    TStringList l;
    for (const char* s : lines) l.Add(s);
    q->SetQBE(l);
  }
  // A name and its value are paired by position, so both lists are cleared and filled together.
  void Vars(std::initializer_list<std::pair<const char*, const char*>> vars) {
    q->QBEVariableNames.Clear();
    q->QBEVariableValues.Clear();
    for (const auto& v : vars) {
      q->QBEVariableNames.Add(v.first);
      q->QBEVariableValues.Add(v.second);
    }
  }
  // Joins the first column of every record with commas, so the field under test must be the first
  // one checked in the query. Gives "" when there are no records and leaves the dataset at its
  // end.
  std::string Names() {
    std::string out;
    for (q->First(); !q->Eof(); q->Next()) out += (out.empty() ? "" : ",") + q->Fields()[0]->AsString();
    return out;
  }
};

TEST_F(Qbe, VariablesAreReplacedOnceEach) {
  struct Case {
    const char* line;
    std::vector<std::pair<const char*, const char*>> vars;
    const char* text;
  } cases[] = {
      {"| Check ~cust |", {{"cust", "ACME"}}, "| Check ACME |"},
      {"| ~CUST | ~Cust |", {{"cust", "x"}}, "| x | x |"},                       // names without case
      {"| ~abc |", {{"abc", "long"}, {"ab", "short"}}, "| shortc |"},              // the last variable wins
      {"| ~abc |", {{"ab", "short"}, {"abc", "long"}}, "| long |"},
      {"| ~other | ~x_1#y. |", {{"cust", "ACME"}}, "|   |  . |"},                 // leftovers become one blank
      {"| ~a ~a |", {{"a", "~a"}}, "| ~a ~a |"},                                   // a value is not scanned again
      {"| ~a |", {{"a", "Mixed Case"}}, "| Mixed Case |"},
      {"no variables", {{"a", "b"}}, "no variables"},
  };
  // A variable also matches the start of a longer name: with ab last, ~abc turns into "short" plus
  // the remaining "c".
  for (const Case& c : cases) {
    Set({c.line});
    q->QBEVariableNames.Clear();
    q->QBEVariableValues.Clear();
    for (const auto& v : c.vars) {
      q->QBEVariableNames.Add(v.first);
      q->QBEVariableValues.Add(v.second);
    }
    EXPECT_EQ(q->SubstitutedText(), c.text) << c.line;
  }
  // The last case's variable, a, is still set and does not match ~town, which therefore becomes a
  // blank. Lines are joined by CR LF with none after the last.
  Set({"Query", "CUST | NAME | CITY |", " | Check | ~town |"});
  EXPECT_EQ(q->SubstitutedText(), "Query\r\nCUST | NAME | CITY |\r\n | Check |   |");
}

TEST_F(Qbe, RunsRerunsAndPassesItsProperties) {
  Vars({{"town", "Rio"}});
  Set({"Query", "", "CUST | NAME | CITY |", "     | Check | ~town |", "", "EndQuery"});
  q->Open();
  EXPECT_EQ(Names(), "ACME,Bolt");
  EXPECT_EQ(bde::QueryStatement::LastRunProps(), std::make_pair(1, 1));
  Set({"Query", "CUST | NAME | BAL |", " | Check | < 1 |"});  // open: runs again at once
  EXPECT_TRUE(q->Active());
  EXPECT_EQ(Names(), "Bolt,Crux") << "blanks count as zero";
  q->Close();
  // Both properties are changed while closed and take effect at the next Open. Bolt's NULL no
  // longer passes < 1, which leaves Crux.
  q->SetBlankAsZero(false);
  q->SetAuxiliaryTables(false);
  q->Open();
  EXPECT_EQ(Names(), "Crux");
  EXPECT_EQ(bde::QueryStatement::LastRunProps(), std::make_pair(0, 0));
  EXPECT_TRUE(q->IsSequenced());
  // The filter rejects the only record, Crux, without a rerun, and record numbers are not offered
  // while it is set.
  q->SetOnFilter([](TkxQBE* self, bool& accept) { accept = self->Fields()[0]->AsString() != "Crux"; });
  EXPECT_EQ(Names(), "");
  EXPECT_FALSE(q->IsSequenced());
  q->SetOnFilter(nullptr);
  q->Close();
  // An action query runs and leaves the dataset without records.
  Set({"CUST | CITY |", "Delete | Belem |"});
  q->Open();
  EXPECT_TRUE(q->NoResult());
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_EQ(raw->QueryText("SELECT COUNT(*) FROM CUST"), "2");
}

TEST_F(Qbe, ErrorsReachOnErrorAndTheCursorComesBack) {
  std::vector<int> codes;
  q->OnError = [&](TkxQBE* self, int code) {
    EXPECT_EQ(self, q.get());
    codes.push_back(code);
  };
  Set({"Query", "CUST | NAME |", " | Check calc NAME + 1 |"});
  Screen()->SetCursor(crDefault);
  try {
    q->Open();
    ADD_FAILURE();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Message(), "Syntax error in QBE line 3: \"calc NAME + 1\" is not a constant");
  }
  EXPECT_EQ(codes, std::vector<int>{bde::ErrQbeSyntax});
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(Screen()->Cursor(), crDefault);
  // An empty first line runs nothing.
  Set({"", "CUST | NAME |"});
  // This ends in a silent abort that bypasses OnError, so codes still holds just the syntax error.
  EXPECT_THROW(q->Open(), EAbort);
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(codes.size(), 1u);
}

TEST_F(Qbe, PasswordRetryAndAnswerTable) {
  raw->Execute("CREATE TABLE BDE_PASSWORDS (TABLENAME VARCHAR(60), PASSWORD VARCHAR(30));"
               "INSERT INTO BDE_PASSWORDS VALUES ('CUST', 'abre');");
  // A password left in the session could open CUST without the prompt this test counts.
  Session()->RemoveAllPasswords();
  std::vector<int> codes;
  q->OnError = [&](TkxQBE*, int code) { codes.push_back(code); };
  Set({"Query", "CUST | NAME |", " | Check |"});
  passwords = {""};  // cancelled: the dataset stays closed
  Screen()->SetCursor(crDefault);
  // Cleared after the cursor is set, so the log's first entry is the first change Open makes.
  Screen()->ClearCursorLog();
  EXPECT_THROW(q->Open(), EAbort);
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(asked, 1);
  // The run failed after the hourglass went up: it is down again.
  ASSERT_FALSE(Screen()->CursorLog().empty());
  EXPECT_EQ(Screen()->CursorLog().front(), crHourGlass);
  EXPECT_EQ(Screen()->Cursor(), crDefault);
  // Three runs follow: without a password, with the wrong one and with the right one. The first
  // two fail, giving two prompts and two error codes.
  passwords = {"errada", "abre"};  // a wrong one first, then the right one
  asked = 0;
  codes.clear();
  q->SetAnswerTable("answer.db");
  q->Open();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(codes, (std::vector<int>{bde::ErrInvalidPassword, bde::ErrInvalidPassword}));
  EXPECT_EQ(Names(), "ACME,Bolt,Crux");
  // The answer is also stored as a table, named without the ".db", that the direct connection can
  // read.
  EXPECT_EQ(raw->QueryText("SELECT GROUP_CONCAT(NAME) FROM (SELECT NAME FROM answer ORDER BY NAME)"), "ACME,Bolt,Crux");
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
