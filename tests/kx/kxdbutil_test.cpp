// Dataset services around the engine: answer tables (alias names, in place, copies on another
// drive), the alias folder, lines as one buffer, Esc during a filter scan, filter options by
// name; the before-post step of the query class and the screen-cursor log.
#include <gtest/gtest.h>

#include <windows.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "DBVortaxa.h"
#include "Dialogs.h"
#include "Forms.h"
#include "TypInfo.h"
#include "kxdbutil.h"

using namespace vcl;

namespace {

// A table with the datasets' OnFilterOptions published.
class TOptionsTable : public TTable {
  VCL_CLASS_PROPS(TOptionsTable, TTable)
 public:
  explicit TOptionsTable(TComponent* owner = nullptr) : TTable(owner) {}
  static void DeclareProperties(TClassInfo& info) {
    // The kx functions find the option word by its published name, so the getter and setter carry
    // it through a Variant as an integer while the value itself stays in options, which the test
    // reads directly.
    PublishProperty<TOptionsTable>(
        info, "OnFilterOptions", TTypeKind::tkSet, "TkxOnFilterOptions",
        [](const TOptionsTable& t) { return Variant(static_cast<int>(t.options)); },
        [](TOptionsTable& t, const Variant& v) { t.options = static_cast<unsigned>(v.AsInteger()); });
  }
  unsigned options = kx::ofoEnabled | kx::ofoCancelOnEscape;
};

class AnswerTables : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  testsupport::TempFolder work;
  std::unique_ptr<TDatabase> db;
  std::vector<std::string> boxes;
  // Every box is logged as "kind:type:text" and answered at once with mrOk or IDOK, so no test
  // waits on a modal box and a test can tell a dialog from a plain box by the prefix.
  ResponderScope responder{TResponder{[this](const TMessageRequest& r) {
                                        boxes.push_back(std::to_string(r.kind) + ":" + std::to_string(r.type) + ":" + r.text);
                                        return r.kind == TMessageRequest::kDialog ? static_cast<int>(mrOk) : IDOK;
                                      },
                                      nullptr, nullptr}};

  // Two targets are set up: WORK is an alias for work.db in a temporary folder, and KXA leads to
  // the fixture's file through the database KXADB that the queries name.
  void SetUp() override {
    bde::AddAlias(bdefix::MakeAlias("WORK", bde::ServerKind::SqlServer, work.path() + "work.db"));
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXA", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("KXADB");
    db->SetAliasName("KXA");
  }
  void TearDown() override {
    // The database goes before the alias it was opened through. The private folder is reset
    // because the session outlives the test and the next one would inherit it.
    db.reset();
    Session()->DeleteAlias("KXA");
    Session()->SetPrivateDir("");
    bde::DeleteAlias("WORK");
  }
  std::unique_ptr<TQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TQuery>(nullptr);
    q->SetDatabaseName("KXADB");
    q->SQL().SetText(sql);
    q->Open();
    return q;
  }
  // Reads through a connection of its own, so it reports what is really in the file; the numbers
  // come back joined, such as "1,2,3".
  std::string Rows(const std::string& file, const std::string& table) {
    bde::Alias a = bdefix::MakeAlias("X", bde::ServerKind::SqlServer, file);
    return bde::Database::Open(a)->QueryText("SELECT GROUP_CONCAT(NUNOTA) FROM " + table);
  }
};

TEST_F(AnswerTables, AliasNamesInPlaceAndErrorsShown) {
  std::string path;
  kx::kxGetAliasPath("WORK", path);
  // The path comes back without its closing backslash, so one is added before comparing.
  EXPECT_EQ(path + "\\", work.path());
  // path still holds the WORK folder here, so the empty result shows that an unknown alias clears
  // the string.
  kx::kxGetAliasPath("NOPE", path);
  EXPECT_EQ(path, "");

  auto q = Query("SELECT NUNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
  Session()->SetPrivateDir(work.path());
  EXPECT_TRUE(kx::kxCreateAnswerTable(q.get(), q->Cursor(), ":WORK:result"));
  EXPECT_EQ(Rows(bde::FolderDatabaseFile(work.path()), "result"), "1,2,3");
  // A name without an alias goes to the query's own database, and the extension is dropped:
  // "answer.db" becomes the table answer in the fixture's file.
  EXPECT_TRUE(kx::kxCreateAnswerTable(q.get(), q->Cursor(), "answer.db"));
  EXPECT_EQ(Rows(fx.File(), "answer"), "1,2,3");
  EXPECT_TRUE(boxes.empty());

  EXPECT_FALSE(kx::kxCreateAnswerTable(q.get(), q->Cursor(), ""));
  // The first name has an alias nobody defined, the second lacks the colon that closes the alias;
  // both end in the same single error box.
  for (const char* bad : {":NOPE:result", ":WORK"}) {
    boxes.clear();
    EXPECT_FALSE(kx::kxCreateAnswerTable(q.get(), q->Cursor(), bad)) << bad;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "0:" + std::to_string(mtError) + ":Invalid Alias in QBE");
  }
  // The engine's text with the name, in a plain box.
  boxes.clear();
  // A cursor whose columns make no table (the dataset classes refuse such names before).
  auto dup = q->Database()->Handle()->OpenCursor("SELECT NUNOTA, NUNOTA FROM TGFCAB");
  EXPECT_FALSE(kx::kxCreateAnswerTable(q.get(), dup.get(), "answer"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("1:", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("duplicate column name"), std::string::npos) << boxes[0];
  // "(answer)" is eight characters long, so this compares the very end of the message with the
  // table name in parentheses.
  EXPECT_EQ(boxes[0].substr(boxes[0].size() - 8), "(answer)");
  EXPECT_EQ(Rows(fx.File(), "answer"), "1,2,3");
}

TEST_F(AnswerTables, CopyOnAnotherDriveReplacesOnlyOnceComplete) {
  // The private folder on another drive letter than the answer table's.
  std::string drive = work.path().substr(0, 1);
  // Only the drive letter matters: with the work folder on C: the private folder becomes
  // Q:\private, and with it on Q: it becomes R:\private.
  Session()->SetPrivateDir(std::string(drive == "Q" || drive == "q" ? "R" : "Q") + ":\\private");
  std::string name = work.path() + "copy";
  auto all = Query("SELECT NUNOTA FROM TGFCAB ORDER BY NUNOTA");
  auto one = Query("SELECT NUNOTA FROM TGFCAB WHERE NUNOTA = 2");
  ASSERT_TRUE(kx::kxCreateAnswerTable(all.get(), all->Cursor(), name));
  std::string file = bde::FolderDatabaseFile(work.path());
  EXPECT_EQ(Rows(file, "copy"), "1,2,3");
  // The second answer has one row, so replacing gives "2" where appending would give four numbers.
  ASSERT_TRUE(kx::kxCreateAnswerTable(one.get(), one->Cursor(), name));
  EXPECT_EQ(Rows(file, "copy"), "2") << "an older table is replaced";
  // A copy that fails leaves the older table and shows the warning.
  auto dup = all->Database()->Handle()->OpenCursor("SELECT NUNOTA, NUNOTA FROM TGFCAB");
  EXPECT_FALSE(kx::kxCreateAnswerTable(all.get(), dup.get(), name));
  EXPECT_EQ(Rows(file, "copy"), "2");
  ASSERT_EQ(boxes.size(), 1u);
  // On this path the box is a warning dialog with the full target name, not the engine's own text
  // as in the test above.
  EXPECT_EQ(boxes[0], "0:" + std::to_string(mtWarning) + ":Unable to create answer table " + name);
}

TEST(DatasetServices, LinesAsOneBuffer) {
  TStringList l;
  l.Add("a");
  l.Add("bc");
  // The length is passed because the text ends in a zero byte that a plain literal would lose: a,
  // CR, LF, b, c and the zero make 6. The break stands between lines, not after the last.
  EXPECT_EQ(kx::kxStringsToPChar(l, false), std::string("a\r\nbc\0", 6));
  EXPECT_EQ(kx::kxStringsToPChar(l, true), std::string("a\rbc\0", 5));
  TStringList none;
  // An empty list still gives the terminator, so the result is one byte long.
  EXPECT_EQ(kx::kxStringsToPChar(none, false), std::string("\0", 1));
}

TEST(DatasetServices, EscapeFoundWithoutLosingOtherKeys) {
  TOptionsTable t;
  MSG m;
  // Keys left over from an earlier test would upset both the poll and the list of remaining
  // messages.
  while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  EXPECT_FALSE(kx::kxEscapePending(&t));
  DWORD self = GetCurrentThreadId();
  // The messages go to this thread's own queue with Escape third of four, so a poll that looked
  // only at the first message would miss it.
  PostThreadMessageA(self, WM_KEYDOWN, 'A', 1);
  PostThreadMessageA(self, WM_CHAR, 'a', 1);
  PostThreadMessageA(self, WM_KEYDOWN, VK_ESCAPE, 1);
  PostThreadMessageA(self, WM_KEYUP, 'A', 1);
  EXPECT_TRUE(kx::kxEscapePending(&t));
  EXPECT_EQ(t.options, static_cast<unsigned>(kx::ofoCancelOnEscape)) << "filtering switched off";
  // The first poll took the Escape out of the queue, so the second finds nothing.
  EXPECT_FALSE(kx::kxEscapePending(&t));
  std::vector<std::pair<UINT, WPARAM>> left;
  while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) left.push_back({m.message, m.wParam});
  // The other keys must still be there, in the order they were posted.
  EXPECT_EQ(left, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}));

  kx::kxSetFilterEnabled(&t, true);
  EXPECT_EQ(kx::kxGetFilterOptions(&t), static_cast<unsigned>(kx::ofoEnabled | kx::ofoCancelOnEscape));
  TTable plain;  // without OnFilterOptions: 0, and left alone
  kx::kxSetFilterEnabled(&plain, true);
  EXPECT_EQ(kx::kxGetFilterOptions(&plain), 0u);
  PostThreadMessageA(self, WM_KEYDOWN, VK_ESCAPE, 1);
  // Escape is reported even for a dataset that has no options to switch off.
  EXPECT_TRUE(kx::kxEscapePending(&plain));
  EXPECT_FALSE(kx::kxTableUsesQuery(&plain));
  EXPECT_FALSE(kx::kxNoNativeSearch());
}

// The query class's step between the user's BeforePost and the automatic apply.
class TCheckedQuery : public base::TDBQuery {
 public:
  // Only a reference to the log is kept, so the log has to outlive the query.
  explicit TCheckedQuery(std::vector<std::string>& log) : log_(log) {}
  bool refuse = false;

 protected:
  void BeforeApplyPost() override {
    log_.push_back("check");
    if (refuse) throw Exception("refused");
  }

 private:
  std::vector<std::string>& log_;
};

TEST_F(AnswerTables, QueryChecksBetweenBeforePostAndTheApply) {
  std::vector<std::string> log;
  TCheckedQuery q(log);
  q.SetDatabaseName("KXADB");
  q.SQL().SetText("SELECT NUNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
  q.SetRequestLive(true);
  q.BeforePost = [&](TDataSet*) { log.push_back("user"); };
  q.Open();
  q.Edit();
  q.FieldByName("OBS")->SetAsString("changed");
  q.refuse = true;
  // The exception leaves Post after the user's handler and before the write, so a separate
  // connection still reads the old text.
  EXPECT_THROW(q.Post(), Exception);
  EXPECT_EQ(log, (std::vector<std::string>{"user", "check"}));
  EXPECT_EQ(bde::Database::Open(bdefix::MakeAlias("X", bde::ServerKind::SqlServer, fx.File()))
                ->QueryText("SELECT OBS FROM TGFCAB WHERE NUNOTA = 1"),
            "primeira");
  q.refuse = false;
  q.Post();
  EXPECT_EQ(log.back(), "check");
}

TEST(ScreenCursor, ChangesAreLogged) {
  Screen()->ClearCursorLog();
  {
    // The scope sets the hourglass when it is built and puts the former cursor back at the closing
    // brace, which makes two log entries.
    CursorScope wait(crHourGlass);
  }
  EXPECT_EQ(Screen()->CursorLog(), (std::vector<TCursor>{crHourGlass, crDefault}));
  Screen()->ClearCursorLog();
}

}  // namespace
