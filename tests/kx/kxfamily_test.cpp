// The family datasets' local record filter (OnFilter with the hourglass, the Escape poll and
// its counter, the options, re-reads, IsSequenced, the live-query warning, its handle going
// with the cursor), the mask check on post in the query's order of steps, and the C++
// accessors of the shared properties.
#include <gtest/gtest.h>

#include <windows.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "kxQBE.h"
#include "kxQuery.h"
#include "kxTable.h"
#include "kxfilter.h"
#include "TypInfo.h"
#include "boxRecorder.h"

using namespace vcl;
using kx::TkxQuery;

namespace {

// A data module whose handlers a form stream names: every filter keeps the records whose
// first field is odd; the Escape and error handlers count what they hear.
class TFilterModule : public TComponent {
  VCL_CLASS(TFilterModule, TComponent)
 public:
  using TComponent::TComponent;
  std::vector<std::string> escapes;
  std::vector<int> errors;
  // The stream reader hands over a method name, an event type name and an untyped pointer to the
  // event. The type name has to be checked before the cast, since assigning through the wrong
  // event type would corrupt the component. False means that the module has no such method for
  // that type.
  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    if (method == "FilterEscape" && type == "TDataSetNotifyEvent") {
      *static_cast<TDataSetNotifyEvent*>(event) = [this](TDataSet* d) { escapes.push_back(d->Name()); };
      return true;
    }
    if (method == "QbeError" && type == "TkxQBEErrorEvent") {
      *static_cast<kx::TkxQBEErrorEvent*>(event) = [this](kx::TkxQBE*, int code) { errors.push_back(code); };
      return true;
    }
    if (method != "KeepOdd") return false;
    // The type name picks the template argument, so KeepOdd writes a handler with exactly the
    // signature that the dataset's event holds.
    if (type == "TkxQueryFilterEvent") return KeepOdd<kx::TkxQueryFilterEvent>(event);
    if (type == "TkxTableFilterEvent") return KeepOdd<kx::TkxTableFilterEvent>(event);
    if (type == "TkxQBEFilterEvent") return KeepOdd<kx::TkxQBEFilterEvent>(event);
    if (type == "TkxStoredProcFilterEvent") return KeepOdd<kx::TkxStoredProcFilterEvent>(event);
    return false;
  }

 private:
  // The lambda takes auto* because each event passes its own dataset class. The test on the
  // remainder suits the positive keys used here: 7 leaves 1 and is kept, 8 leaves 0 and is
  // rejected.
  template <class E>
  static bool KeepOdd(void* event) {
    *static_cast<E*>(event) = [](auto* dataSet, bool& accept) { accept = dataSet->Fields()[0]->AsInteger() % 2 == 1; };
    return true;
  }
};

class Family : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;
  std::vector<std::string> boxes;
  // Declared after boxes, so it is destroyed first and never records into a list that is gone.
  ResponderScope responder = RecordBoxes(boxes);

  void SetUp() override {
    auto raw = fx.Open(bde::ServerKind::SqlServer);
    raw->Execute("CREATE TABLE N (ID INTEGER PRIMARY KEY, CODE VARCHAR(10))");
    // One transaction holds all the inserts; without it each of the 33,000 rows would be committed
    // by itself.
    raw->Execute("BEGIN");
    // 33,000 rows are enough to carry the Escape counter past 32,000 in a single scan, and the
    // table test further down relies on the count too.
    for (int k = 1; k <= 33000; ++k) raw->Execute("INSERT INTO N VALUES (?, 'A1')", {{"", bde::Value::Int(k)}});
    raw->Execute("COMMIT");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXFAM", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("KXFAMDB");
    db->SetAliasName("KXFAM");
    MSG m;
    // An Escape left in the queue by another test would end the first filter scan of this one.
    while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
  }
  void TearDown() override {
    db.reset();
    Session()->DeleteAlias("KXFAM");
  }
  // The query is returned closed, so that a test can set its options and handlers before the
  // cursor exists.
  std::unique_ptr<TkxQuery> Query(const std::string& sql, bool live = false) {
    auto q = std::make_unique<TkxQuery>(nullptr);
    q->SetDatabaseName("KXFAMDB");
    q->SQL().SetText(sql);
    q->SetRequestLive(live);
    return q;
  }
  // Walks the dataset from the first record, so it counts only what the filter lets through, and
  // leaves the dataset at its end.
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
  // The hourglass appears only once a record is rejected, and in this scan none is.
  EXPECT_TRUE(Screen()->CursorLog().empty());
  EXPECT_GT(calls, 0);
  // An active filter alone makes the dataset unsequenced, even though all 1,000 records passed.
  EXPECT_FALSE(q->IsSequenced());
  q->Close();

  // Rejecting all but the last ten, with an Esc waiting: seen at the 100th callback.
  q = Query("SELECT ID FROM N WHERE ID <= 1000 ORDER BY ID");
  q->SetOnFilterOptions(kx::ofoEnabled | kx::ofoShowHourGlass | kx::ofoCancelOnEscape);
  q->OnFilterEscape() = [&](TDataSet*) { ++escapes; };
  q->SetOnFilter([&](TkxQuery* self, bool& accept) {
    ++calls;
    // The first record to pass is 991, so opening has to reject 990 in a row and would run well
    // beyond the hundredth callback if the Escape were not noticed.
    accept = self->FieldByName("ID")->AsInteger() > 990;
  });
  // The counter is shared with the first half of the test and must start again at zero for the
  // exact count below.
  calls = 0;
  PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, 'X', 1);
  PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, VK_ESCAPE, 1);
  q->Open();
  // The queue is polled on the hundredth callback, not on each one, although the Escape was
  // waiting from the start. No callback follows once it is seen.
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(q->OnFilterOptions() & kx::ofoEnabled, 0u);
  EXPECT_EQ(Count(*q), 1000) << "filtering off: every record shows";
  // The count above walked all records without raising the event again, because filtering is off
  // by now.
  EXPECT_EQ(escapes, 1);
  ASSERT_FALSE(Screen()->CursorLog().empty());
  EXPECT_EQ(Screen()->CursorLog().front(), crHourGlass);
  // The cursor ends as crArrow rather than crDefault, which is why the test sets crDefault itself
  // before it leaves.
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
    // Nothing passes, so opening has to run through the whole table to find that there is no
    // record to show.
    accept = false;
  });
  q->Open();
  EXPECT_TRUE(q->Eof());
  EXPECT_GE(calls, 33000);
  // The number of callbacks is not fixed, so the counter is checked against the calls really made:
  // exactly 33,000 calls would leave 1,000.
  EXPECT_EQ(q->Extras().EscapeCounter(), calls % 32000);
}

TEST_F(Family, OnFilterSetterRereadsAndWarnsOnALiveQueryWithWhere) {
  auto q = Query("SELECT ID FROM N WHERE ID <= 10 ORDER BY ID");
  q->Open();
  // The query is already open, so the setter itself has to install the filter and read again; of 1
  // to 10 the even five remain.
  q->SetOnFilter([](TkxQuery* self, bool& accept) { accept = self->FieldByName("ID")->AsInteger() % 2 == 0; });
  EXPECT_EQ(Count(*q), 5);
  // Switching ofoEnabled off re-reads: the rejected records come back.
  q->SetOnFilterOptions(kx::ofoShowHourGlass);
  EXPECT_EQ(Count(*q), 10);
  q->SetOnFilterOptions(kx::ofoEnabled | kx::ofoShowHourGlass);
  // Switching ofoEnabled on does not re-read by itself, unlike switching it off, so the refresh is
  // needed before the filter shows.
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
  // The same handler assigned once more, now on an open query: this is the call that brings the
  // warning.
  live->SetOnFilter([](TkxQuery*, bool& accept) { accept = false; });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Local filtering is not supported on a Live-Query which contains a Where clause in the SQL string. To "
            "perform a local filter on this query, you will need to set its RequestLive property to False.");
  // The handler rejects everything, so ten records prove that it is not being applied; the zero
  // handle below says the same of the cursor.
  EXPECT_EQ(Count(*live), 10);
  EXPECT_EQ(live->Extras().Handle(), 0u);
}

TEST_F(Family, MaskCheckAfterTheUsersBeforePostAndBeforeAnythingIsWritten) {
  auto q = Query("SELECT ID, CODE FROM N WHERE ID <= 3", true);
  std::vector<std::string> steps;
  q->BeforePost = [&](TDataSet*) { steps.push_back("BeforePost"); };
  q->OnInvalidValue() = [&](TDataSet*, TField* f) { steps.push_back("invalid " + f->FieldName()); };
  q->Open();
  // The stored code A1 and the later B2 fit this mask, while 11 and 33 do not.
  kx::kxSetFieldPictureMask(q.get(), "CODE", "&#", true, true, true, false, false);
  q->Edit();
  // Assigning a value that breaks the mask raises nothing; the check comes with Post.
  q->FieldByName("CODE")->SetAsString("11");
  EXPECT_THROW(q->Post(), EDatabaseError);
  EXPECT_EQ(steps, (std::vector<std::string>{"BeforePost", "invalid CODE"}));
  EXPECT_EQ(fx.Open(bde::ServerKind::SqlServer)->QueryText("SELECT CODE FROM N WHERE ID = 1"), "A1");
  // The refused Post left the query in its edit state, so the value can be corrected and posted
  // without another Edit.
  q->FieldByName("CODE")->SetAsString("B2");
  q->Post();
  EXPECT_EQ(fx.Open(bde::ServerKind::SqlServer)->QueryText("SELECT CODE FROM N WHERE ID = 1"), "B2");
  // Without ValidateWithMask the inherited steps still run.
  q->SetValidateWithMask(false);
  q->Edit();
  q->FieldByName("CODE")->SetAsString("33");
  steps.clear();
  q->Post();
  // 33 breaks the mask just as 11 did, yet with validation off there is no "invalid" step and Post
  // goes through.
  EXPECT_EQ(steps, (std::vector<std::string>{"BeforePost"}));
}

// A form stream names the filter, Escape and error handlers of the four datasets: they are
// bound through the setters, so each filter runs once its dataset opens.
TEST_F(Family, HandlersNamedByAFormStreamFilterTheFourDatasets) {
  // The reader creates components from the class names in the stream, so each class has to be
  // registered before reading.
  RegisterComponentClass<TFilterModule>();
  RegisterComponentClass<TkxQuery>();  // what the set's start-up registers
  RegisterComponentClass<kx::TkxTable>();
  RegisterComponentClass<kx::TkxQBE>();
  RegisterComponentClass<kx::TkxStoredProc>();
  // The value is even, so the KeepOdd filter has to leave the stored procedure's one-row result
  // empty.
  bde::RegisterFunction("KXF_EIGHT", 0, [](const std::vector<bde::Value>&) { return bde::Value::Int(8); });
  TWriter w;
  // The stream is built by hand: signature, class name, component name, properties, then child
  // components. An empty name ends a property list and another ends a list of children.
  w.WriteBytes("TPF0", 4);
  w.WriteName("TFilterModule");
  w.WriteName("Module");
  // Ends the module's own property list, which is empty; the datasets that follow are its
  // children.
  w.WriteName("");
  const struct {
    const char* cls;
    const char* name;
    std::vector<std::pair<const char*, const char*>> handlers;
  } datasets[] = {
      {"TkxQuery", "Q", {{"OnFilter", "KeepOdd"}, {"OnFilterEscape", "FilterEscape"}}},
      {"TkxTable", "T", {{"OnFilter", "KeepOdd"}, {"OnFilterEscape", "FilterEscape"}}},
      {"TkxQBE", "B", {{"OnFilter", "KeepOdd"}, {"OnFilterEscape", "FilterEscape"}, {"OnError", "QbeError"}}},
      {"TkxStoredProc", "P", {{"OnFilter", "KeepOdd"}, {"OnFilterEscape", "FilterEscape"}}},
  };
  for (const auto& d : datasets) {
    w.WriteName(d.cls);
    w.WriteName(d.name);
    w.WriteName("DatabaseName");
    w.WriteString("KXFAMDB");
    for (const auto& h : d.handlers) {
      w.WriteName(h.first);
      // A handler is written as an identifier and not as a string; the reader turns it into a call
      // of the module's BindMethod.
      w.WriteIdent(h.second);
    }
    // The first empty name closes the dataset's properties, the second its list of children, which
    // is empty. The one after the loop closes the module's.
    w.WriteName("");
    w.WriteName("");
  }
  w.WriteName("");
  TComponent owner(nullptr);
  auto* module = dynamic_cast<TFilterModule*>(ReadComponentStream(w.Bytes(), &owner));
  ASSERT_NE(module, nullptr);
  auto* q = dynamic_cast<TkxQuery*>(module->FindComponent("Q"));
  auto* t = dynamic_cast<kx::TkxTable*>(module->FindComponent("T"));
  auto* b = dynamic_cast<kx::TkxQBE*>(module->FindComponent("B"));
  auto* p = dynamic_cast<kx::TkxStoredProc*>(module->FindComponent("P"));
  ASSERT_TRUE(q && t && b && p);
  EXPECT_TRUE(q->OnFilter() && t->OnFilter() && b->OnFilter() && p->OnFilter());

  // Lists the first field of at most the given number of records, so that the table test can stop
  // after four instead of walking all 33,000 rows.
  auto ids = [](TDataSet& d, int most) {
    std::string out;
    for (d.First(); !d.Eof() && most-- > 0; d.Next()) out += (out.empty() ? "" : ",") + d.Fields()[0]->AsString();
    return out;
  };
  q->SQL().SetText("SELECT ID FROM N WHERE ID <= 10 ORDER BY ID");
  q->Open();
  EXPECT_FALSE(q->IsSequenced());
  EXPECT_EQ(ids(*q, 10), "1,3,5,7,9");
  t->SetTableName("N");
  t->Open();
  EXPECT_EQ(ids(*t, 4), "1,3,5,7");
  TStringList bad;
  bad.Add("Query");
  bad.Add("N | ID |");
  bad.Add(" | Check calc ID + 1 |");
  b->SetQBE(bad);
  // A query the engine cannot parse does both: OnError hears the error code once, and Open still
  // raises the exception.
  EXPECT_THROW(b->Open(), EDBEngineError);
  EXPECT_EQ(module->errors, std::vector<int>{bde::ErrQbeSyntax});
  TStringList good;
  good.Add("Query");
  good.Add("N | ID |");
  good.Add(" | Check < 8 |");
  b->SetQBE(good);
  b->Open();
  // The example keeps IDs below 8 and the filter the odd ones among them, which leaves 1, 3, 5 and
  // 7.
  EXPECT_EQ(ids(*b, 10), "1,3,5,7");
  p->SetStoredProcName("KXF_EIGHT");
  p->Open();
  EXPECT_TRUE(p->Eof()) << "8 is even";

  // Escape during a scan reaches the handler the stream named.
  q->Close();
  q->SQL().SetText("SELECT ID FROM N WHERE ID <= 1000 ORDER BY ID");
  q->SetOnFilterOptions(kx::ofoEnabled | kx::ofoCancelOnEscape);
  PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, VK_ESCAPE, 1);
  q->Open();
  // Opening can stop at record 1, which is odd, long before the hundredth callback. Walking on
  // through the 1,000 records supplies enough callbacks for the Escape to be noticed.
  ids(*q, 1000);
  EXPECT_EQ(module->escapes, std::vector<std::string>{"Q"});
  // Freeing the module takes its datasets along, so none is still open on the function when it is
  // unregistered.
  module->Free();
  bde::UnregisterFunction("KXF_EIGHT", 0);
}

// The record filter goes with the cursor: a closed dataset keeps no handle of it, and every
// opening installs it anew on the new cursor.
TEST_F(Family, RecordFilterHandlesGoWithTheCursor) {
  bde::RegisterFunction("KXF_NINE", 0, [](const std::vector<bde::Value>&) { return bde::Value::Int(9); });
  // The four events pass four different dataset classes, so the test itself is written once on
  // TDataSet and each setter wraps it.
  auto odd = [](TDataSet* d, bool& accept) { accept = d->Fields()[0]->AsInteger() % 2 == 1; };
  auto q = Query("SELECT ID FROM N WHERE ID <= 10 ORDER BY ID");
  q->SetOnFilter([odd](TkxQuery* d, bool& accept) { odd(d, accept); });
  kx::TkxTable t(nullptr);
  t.SetDatabaseName("KXFAMDB");
  t.SetTableName("N");
  t.SetOnFilter([odd](kx::TkxTable* d, bool& accept) { odd(d, accept); });
  kx::TkxQBE b(nullptr);
  b.SetDatabaseName("KXFAMDB");
  TStringList qbe;
  qbe.Add("Query");
  qbe.Add("N | ID |");
  qbe.Add(" | Check < 8 |");
  b.SetQBE(qbe);
  b.SetOnFilter([odd](kx::TkxQBE* d, bool& accept) { odd(d, accept); });
  kx::TkxStoredProc p(nullptr);
  p.SetDatabaseName("KXFAMDB");
  p.SetStoredProcName("KXF_NINE");
  p.SetOnFilter([odd](kx::TkxStoredProc* d, bool& accept) { odd(d, accept); });
  // The expected counts are the odd numbers of each source: 5 of 1 to 10, 16,500 of 33,000, 4
  // below 8, and the single 9. The entries only point at the datasets, which must stay alive
  // through the loop.
  const struct {
    const char* what;
    TDataSet* dataSet;
    kx::TkxFamilyExtras& extras;
    int count;
  } datasets[] = {{"query", q.get(), q->Extras(), 5}, {"table", &t, t.Extras(), 16500}, {"QBE", &b, b.Extras(), 4},
                  {"stored procedure", &p, p.Extras(), 1}};
  for (const auto& d : datasets) {
    SCOPED_TRACE(d.what);
    // OnFilter is assigned only once, before the first opening, so the second pass proves that
    // opening alone installs the filter again.
    for (int opening = 1; opening <= 2; ++opening) {
      d.dataSet->Open();
      EXPECT_NE(d.extras.Handle(), 0u);
      EXPECT_EQ(Count(*d.dataSet), d.count);
      d.dataSet->Close();
      EXPECT_EQ(d.extras.Handle(), 0u);
    }
  }

  // A filter of another party installed on the new cursor before the family's own (from
  // AfterOpen, set after the first closing) takes the number the first cursor gave the
  // family's: it stays, and so does the family's.
  auto belowSix = [](uintptr_t, const bde::Record* record, int32_t) { return record && (*record)[0].AsInt() < 6 ? 1 : 0; };
  q->Open();
  q->Close();
  bde::FilterHandle own = 0;
  // own receives the handle of the second filter; it starts at zero, so a value other than zero
  // afterwards shows that the callback was installed.
  q->AfterOpen = [&](TDataSet*) { kx::kxSetRecordFilterCallback(belowSix, q.get(), own); };
  q->Open();
  EXPECT_NE(own, 0u);
  EXPECT_NE(q->Extras().Handle(), 0u);
  // Both filters hold at once: the family's leaves the odd numbers and the other those below six.
  EXPECT_EQ(Count(*q), 3) << "1, 3 and 5";
  q->Close();
  EXPECT_TRUE(boxes.empty());
  bde::UnregisterFunction("KXF_NINE", 0);
}

// The C++ accessors of the four classes reach the state their published names reach.
TEST_F(Family, AccessorsReachThePublishedState) {
  kx::TkxQuery q(nullptr);
  kx::TkxTable t(nullptr);
  kx::TkxQBE b(nullptr);
  kx::TkxStoredProc p(nullptr);
  // A generic lambda, so the same calls are compiled and run for each of the four classes.
  auto check = [](auto& d, const char* what) {
    SCOPED_TRACE(what);
    auto lines = [](const char* text) {
      TStringList l;
      l.Add(text);
      return l;
    };
    d.SetControlType(lines("CODE;Combo;A;B"));
    d.SetLookupFields(lines("NAME;CLI;ID;NOME"));
    d.SetLookupLinks(lines("ID"));
    d.SetPictureMasks(lines("CODE\t###"));
    // Addresses are compared, not texts: the published name has to lead to the very list the
    // accessor returns, and a copy would fail.
    EXPECT_EQ(GetObjectProp(&d, "ControlType"), &d.ControlType());
    EXPECT_EQ(GetObjectProp(&d, "LookupFields"), &d.LookupFields());
    EXPECT_EQ(GetObjectProp(&d, "LookupLinks"), &d.LookupLinks());
    EXPECT_EQ(GetObjectProp(&d, "PictureMasks"), &d.PictureMasks());
    EXPECT_EQ(kx::kxGetControlType(&d)->Text(), "CODE;Combo;A;B\r\n");
    EXPECT_EQ(kx::kxGetLookupFields(&d)->Text(), "NAME;CLI;ID;NOME\r\n");
    EXPECT_EQ(kx::kxGetLookupLinks(&d)->Text(), "ID\r\n");
    EXPECT_EQ(kx::kxGetPictureMasks(&d)->Text(), "CODE\t###\r\n");
    int escapes = 0, invalid = 0;
    d.OnFilterEscape() = [&](TDataSet*) { ++escapes; };
    d.OnInvalidValue() = [&](TDataSet*, TField*) { ++invalid; };
    const TPropInfo* escape = GetPropInfo(&d, "OnFilterEscape");
    ASSERT_NE(escape, nullptr);
    // Address gives the place where the event is stored, and the cast must name its exact type.
    // Calling it there raises the counter of the handler set through the C++ accessor, so both
    // ways reach one event.
    auto& heard = *static_cast<TDataSetNotifyEvent*>(escape->Address(d));
    ASSERT_TRUE(heard);
    heard(&d);
    EXPECT_EQ(escapes, 1);
    kx::TkxInvalidValueEvent byName = kx::kxGetOnInvalidValue(&d);
    ASSERT_TRUE(byName);
    byName(&d, nullptr);
    EXPECT_EQ(invalid, 1);
    d.SetOnFilterOptions(kx::ofoEnabled | kx::ofoCancelOnEscape);
    EXPECT_EQ(kx::kxGetFilterOptions(&d), static_cast<kx::TkxOnFilterOptions>(kx::ofoEnabled | kx::ofoCancelOnEscape));
    EXPECT_EQ(GetOrdProp(&d, "OnFilterOptions"), static_cast<int>(d.OnFilterOptions()));
  };
  check(q, "query");
  check(t, "table");
  check(b, "QBE");
  check(p, "stored procedure");
}

TEST_F(Family, StoredProcedureFilterIgnoresTheOptions) {
  bde::RegisterFunction("KXF_SEVEN", 0, [](const std::vector<bde::Value>&) { return bde::Value::Int(7); });
  kx::TkxStoredProc p(nullptr);
  p.SetDatabaseName("KXFAMDB");
  p.SetStoredProcName("KXF_SEVEN");
  p.SetOnFilterOptions(0);  // no ofoEnabled: the siblings would keep every record
  p.SetOnFilter([](kx::TkxStoredProc*, bool& accept) { accept = false; });
  p.Open();
  // The only row, 7, is rejected although the option word is zero.
  EXPECT_TRUE(p.Eof());
  p.SetOnFilter(nullptr);
  // Clearing the handler reads again at once, so the row is back without a Refresh.
  EXPECT_FALSE(p.Eof());
  EXPECT_TRUE(kx::kxGetPictureMasks(&p) == &p.PictureMasks());
  EXPECT_EQ(kx::kxGetFilterOptions(&p), 0u);
  p.Close();
  bde::UnregisterFunction("KXF_SEVEN", 0);
}

}  // namespace
