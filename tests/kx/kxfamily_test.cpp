// The family datasets' local record filter (OnFilter with the hourglass, the Escape poll and
// its counter, the options, re-reads, IsSequenced, the live-query warning) and the mask check
// on post in the query's order of steps.
#include <gtest/gtest.h>

#include <windows.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Dialogs.h"
#include "Forms.h"
#include "kxQuery.h"
#include "boxRecorder.h"

using namespace vcl;
using kx::TkxQuery;

namespace {

class Family : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;
  std::vector<std::string> boxes;
  ResponderScope responder = RecordBoxes(boxes);

  void SetUp() override {
    auto raw = fx.Open(bde::ServerKind::SqlServer);
    raw->Execute("CREATE TABLE N (ID INTEGER PRIMARY KEY, CODE VARCHAR(10))");
    raw->Execute("BEGIN");
    for (int k = 1; k <= 33000; ++k) raw->Execute("INSERT INTO N VALUES (?, 'A1')", {{"", bde::Value::Int(k)}});
    raw->Execute("COMMIT");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXFAM", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("KXFAMDB");
    db->SetAliasName("KXFAM");
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
  }
  void TearDown() override {
    db.reset();
    Session()->DeleteAlias("KXFAM");
  }
  std::unique_ptr<TkxQuery> Query(const std::string& sql, bool live = false) {
    auto q = std::make_unique<TkxQuery>(nullptr);
    q->SetDatabaseName("KXFAMDB");
    q->SQL().SetText(sql);
    q->SetRequestLive(live);
    return q;
  }
  static int Count(TDataSet& d) {
    int n = 0;
    for (d.First(); !d.Eof(); d.Next()) ++n;
    return n;
  }
};

TEST_F(Family, EscapeSeenAtTheHundredthCallbackAndTheHourglassOnlyOnRejection) {
  auto q = Query("SELECT ID FROM N WHERE ID <= 1000 ORDER BY ID");
  int calls = 0, escapes = 0;
  q->SetOnFilterOptions(kx::ofoEnabled | kx::ofoShowHourGlass | kx::ofoCancelOnEscape);
  q->OnFilterEscape() = [&](TDataSet* d) {
    ++escapes;
    EXPECT_EQ(d, q.get());
  };
  // Everything passes: the screen cursor never changes.
  q->SetOnFilter([&](TkxQuery* self, bool& accept) {
    ++calls;
    accept = self->FieldByName("ID")->AsInteger() > 0;
  });
  Screen()->ClearCursorLog();
  q->Open();
  EXPECT_EQ(Count(*q), 1000);
  EXPECT_TRUE(Screen()->CursorLog().empty());
  EXPECT_GT(calls, 0);
  EXPECT_FALSE(q->IsSequenced());
  q->Close();

  // Rejecting all but the last ten, with an Esc waiting: seen at the 100th callback.
  q = Query("SELECT ID FROM N WHERE ID <= 1000 ORDER BY ID");
  q->SetOnFilterOptions(kx::ofoEnabled | kx::ofoShowHourGlass | kx::ofoCancelOnEscape);
  q->OnFilterEscape() = [&](TDataSet*) { ++escapes; };
  q->SetOnFilter([&](TkxQuery* self, bool& accept) {
    ++calls;
    accept = self->FieldByName("ID")->AsInteger() > 990;
  });
  calls = 0;
  PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, 'X', 1);
  PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, VK_ESCAPE, 1);
  q->Open();
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(q->OnFilterOptions() & kx::ofoEnabled, 0u);
  EXPECT_EQ(Count(*q), 1000) << "filtering off: every record shows";
  EXPECT_EQ(escapes, 1);
  ASSERT_FALSE(Screen()->CursorLog().empty());
  EXPECT_EQ(Screen()->CursorLog().front(), crHourGlass);
  EXPECT_EQ(Screen()->Cursor(), crArrow);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) << "the other key stays queued";
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('X'));
  // Setting ofoEnabled again does not re-read; IsSequenced stays False with OnFilter assigned.
  q->SetOnFilterOptions(kx::ofoEnabled);
  EXPECT_FALSE(q->IsSequenced());
  q->SetOnFilter(nullptr);
  EXPECT_TRUE(q->IsSequenced());
  Screen()->SetCursor(crDefault);
}

TEST_F(Family, EscapeCounterWrapsAt32000) {
  auto q = Query("SELECT ID FROM N ORDER BY ID");
  q->SetOnFilterOptions(kx::ofoEnabled | kx::ofoCancelOnEscape);
  int calls = 0;
  q->SetOnFilter([&](TkxQuery*, bool& accept) {
    ++calls;
    accept = false;
  });
  q->Open();
  EXPECT_TRUE(q->Eof());
  EXPECT_GE(calls, 33000);
  EXPECT_EQ(q->Extras().EscapeCounter(), calls % 32000);
}

TEST_F(Family, OnFilterSetterRereadsAndWarnsOnALiveQueryWithWhere) {
  auto q = Query("SELECT ID FROM N WHERE ID <= 10 ORDER BY ID");
  q->Open();
  q->SetOnFilter([](TkxQuery* self, bool& accept) { accept = self->FieldByName("ID")->AsInteger() % 2 == 0; });
  EXPECT_EQ(Count(*q), 5);
  // Switching ofoEnabled off re-reads: the rejected records come back.
  q->SetOnFilterOptions(kx::ofoShowHourGlass);
  EXPECT_EQ(Count(*q), 10);
  q->SetOnFilterOptions(kx::ofoEnabled | kx::ofoShowHourGlass);
  q->Refresh();
  EXPECT_EQ(Count(*q), 5);
  q->SetOnFilter(nullptr);
  EXPECT_EQ(Count(*q), 10) << "nil re-reads at once";
  EXPECT_TRUE(boxes.empty());

  // A live query with a WHERE clause: opening shows nothing and stays unfiltered; the setter warns.
  auto live = Query("SELECT ID, CODE FROM N WHERE ID <= 10", true);
  live->SetOnFilter([](TkxQuery*, bool& accept) { accept = false; });
  live->Open();
  EXPECT_EQ(Count(*live), 10);
  EXPECT_TRUE(boxes.empty());
  live->SetOnFilter([](TkxQuery*, bool& accept) { accept = false; });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Local filtering is not supported on a Live-Query which contains a Where clause in the SQL string. To "
            "perform a local filter on this query, you will need to set its RequestLive property to False.");
  EXPECT_EQ(Count(*live), 10);
  EXPECT_EQ(live->Extras().Handle(), 0u);
}

TEST_F(Family, MaskCheckAfterTheUsersBeforePostAndBeforeAnythingIsWritten) {
  auto q = Query("SELECT ID, CODE FROM N WHERE ID <= 3", true);
  std::vector<std::string> steps;
  q->BeforePost = [&](TDataSet*) { steps.push_back("BeforePost"); };
  q->OnInvalidValue() = [&](TDataSet*, TField* f) { steps.push_back("invalid " + f->FieldName()); };
  q->Open();
  kx::kxSetFieldPictureMask(q.get(), "CODE", "&#", true, true, true, false, false);
  q->Edit();
  q->FieldByName("CODE")->SetAsString("11");
  EXPECT_THROW(q->Post(), EDatabaseError);
  EXPECT_EQ(steps, (std::vector<std::string>{"BeforePost", "invalid CODE"}));
  EXPECT_EQ(fx.Open(bde::ServerKind::SqlServer)->QueryText("SELECT CODE FROM N WHERE ID = 1"), "A1");
  q->FieldByName("CODE")->SetAsString("B2");
  q->Post();
  EXPECT_EQ(fx.Open(bde::ServerKind::SqlServer)->QueryText("SELECT CODE FROM N WHERE ID = 1"), "B2");
  // Without ValidateWithMask the inherited steps still run.
  q->SetValidateWithMask(false);
  q->Edit();
  q->FieldByName("CODE")->SetAsString("33");
  steps.clear();
  q->Post();
  EXPECT_EQ(steps, (std::vector<std::string>{"BeforePost"}));
}

TEST_F(Family, StoredProcedureFilterIgnoresTheOptions) {
  bde::RegisterFunction("KXF_SEVEN", 0, [](const std::vector<bde::Value>&) { return bde::Value::Int(7); });
  kx::TkxStoredProc p(nullptr);
  p.SetDatabaseName("KXFAMDB");
  p.SetStoredProcName("KXF_SEVEN");
  p.SetOnFilterOptions(0);  // no ofoEnabled: the siblings would keep every record
  p.SetOnFilter([](kx::TkxStoredProc*, bool& accept) { accept = false; });
  p.Open();
  EXPECT_TRUE(p.Eof());
  p.SetOnFilter(nullptr);
  EXPECT_FALSE(p.Eof());
  EXPECT_TRUE(kx::kxGetPictureMasks(&p) == &p.PictureMasks());
  EXPECT_EQ(kx::kxGetFilterOptions(&p), 0u);
  p.Close();
  bde::UnregisterFunction("KXF_SEVEN", 0);
}

}  // namespace
