// Contract tests of the dataset model: states and their transitions, the order of the
// steps and events, record buffers, bookmarks, searching, filtering, calculated fields
// and the error events.
#include <gtest/gtest.h>

#include <memory>

#include "memDataSet.h"

using namespace vcl;
using testds::TMemDataSet;

namespace {

// A new form for each test owns one closed TMemDataSet with a required ID, a NOME of 20 characters
// and a VALOR. A test has to open it, directly or through Fill, before it can touch records.
struct Fixture : ::testing::Test {
  std::unique_ptr<TComponent> form{Create<TComponent>()};
  TMemDataSet* ds = nullptr;
  // LocateAndLookup finds 1.5 from the text "1,5", which works only with a decimal comma, so the
  // settings are fixed here instead of coming from the machine.
  FormatSettingsScope pin{TFormatSettings::Brazilian()};

  void SetUp() override {
    ds = Create<TMemDataSet>(form.get());
    ds->SetName("Clientes");
    ds->FieldDefs().Add("ID", ftInteger, 0, true);
    ds->FieldDefs().Add("NOME", ftString, 20);
    ds->FieldDefs().Add("VALOR", ftFloat);
  }
  // Record i gets ID i, NOME "Nome i" and VALOR i * 1.5, so record 3 holds 4.5. The dataset is
  // left on record 1 with an empty log, which keeps the steps of this setup out of the tests'
  // expectations.
  void Fill(int n) {
    ds->Open();
    for (int i = 1; i <= n; ++i)
      ds->AppendRecord({Variant(i), Variant("Nome " + std::to_string(i)), Variant(i * 1.5)});
    ds->First();
    ds->log.clear();
  }
  // Reading empties the log, so a call returns just the steps run since the last one. Tests also
  // call it and drop the result to forget the steps of their own preparation.
  std::vector<std::string> Log() {
    std::vector<std::string> l = ds->log;
    ds->log.clear();
    return l;
  }
  using L = std::vector<std::string>;
};

// The step log gives the order of the calls, while the events record the state a user handler
// sees: the Before events run in the old state and the After events in the new one.
TEST_F(Fixture, OpenAndCloseRunTheirStepsInOrder) {
  std::vector<std::string> events;
  ds->BeforeOpen = [&](TDataSet*) { events.push_back("BeforeOpen:" + DataSetStateName(ds->State())); };
  ds->AfterOpen = [&](TDataSet*) { events.push_back("AfterOpen:" + DataSetStateName(ds->State())); };
  ds->BeforeClose = [&](TDataSet*) { events.push_back("BeforeClose:" + DataSetStateName(ds->State())); };
  ds->AfterClose = [&](TDataSet*) { events.push_back("AfterClose:" + DataSetStateName(ds->State())); };
  ds->Open();
  EXPECT_EQ(Log(), (L{"DoBeforeOpen", "InternalOpen", "DoAfterOpen"}));
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_TRUE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 3);
  EXPECT_TRUE(ds->IsEmpty());
  // With no records, both ends are reached at once, so a loop on Eof runs zero times.
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  ds->Close();
  EXPECT_EQ(Log(), (L{"DoBeforeClose", "InternalClose", "DoAfterClose"}));
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen:dsInactive", "AfterOpen:dsBrowse", "BeforeClose:dsBrowse",
                                              "AfterClose:dsInactive"}));
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the close
}

// The exception leaves through Open before InternalOpen is reached, so there is nothing to undo
// and DoAfterOpen does not run either.
TEST_F(Fixture, AbortInBeforeOpenLeavesTheDataSetClosed) {
  ds->BeforeOpen = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds->Open(), EAbort);
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(Log(), (L{"DoBeforeOpen"}));
}

TEST_F(Fixture, InsertAndPostRunEveryStepAndStoreTheRecord) {
  ds->Open();
  Log();
  std::vector<std::string> states;
  // The handler runs after InternalInsert, when the state is already dsInsert, so it may write
  // default values into the new record.
  ds->OnNewRecord = [&](TDataSet* d) {
    states.push_back(DataSetStateName(d->State()));
    d->FieldByName("NOME")->SetAsString("novo");
  };
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_FALSE(ds->Modified());  // values set in OnNewRecord do not count
  EXPECT_EQ(Log(), (L{"DoBeforeInsert", "DoBeforeScroll", "InternalInsert", "DoOnNewRecord", "DoAfterInsert",
                      "DoAfterScroll"}));
  // The first value set after Insert has returned marks the record as modified. That mark decides
  // later whether moving away posts the record or drops it.
  ds->FieldByName("ID")->SetAsInteger(7);
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(Log(), (L{"DoBeforePost", "InternalPost", "DoAfterPost"}));
  EXPECT_EQ(ds->State(), dsBrowse);
  ASSERT_EQ(ds->records.size(), 1u);
  EXPECT_EQ(ds->Stored(0, "ID"), "7");
  EXPECT_EQ(ds->Stored(0, "NOME"), "novo");
  // VALOR was set neither by the handler nor by the test, so it is stored as null and not as zero.
  EXPECT_EQ(ds->Stored(0, "VALOR"), "<null>");
  EXPECT_EQ(states, (std::vector<std::string>{"dsInsert"}));
}

// Works on the middle one of three records, so that the delete has a following record to move to.
TEST_F(Fixture, EditCancelAndDeleteRunTheirSteps) {
  Fill(3);
  ds->Next();
  Log();
  ds->Edit();
  EXPECT_EQ(Log(), (L{"DoBeforeEdit", "InternalEdit", "DoAfterEdit"}));
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("NOME")->SetAsString("mudado");
  // During an edit the field keeps two values: the one being typed and the one the record had when
  // Edit was called.
  EXPECT_EQ(ds->FieldByName("NOME")->OldValue().AsString(), "Nome 2");
  ds->Cancel();
  EXPECT_EQ(Log(), (L{"DoBeforeCancel", "InternalCancel", "DoAfterCancel"}));
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "Nome 2");
  ds->Delete();
  // A delete changes which record is current, hence the scroll steps around it. Edit and Cancel
  // stay on their record and log none.
  EXPECT_EQ(Log(), (L{"DoBeforeDelete", "DoBeforeScroll", "InternalDelete", "DoAfterDelete", "DoAfterScroll"}));
  EXPECT_EQ(ds->records.size(), 2u);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);  // the next record becomes current
}

TEST_F(Fixture, TransitionsTable) {
  Fill(2);
  struct Case {
    const char* name;
    std::function<void()> action;
    TDataSetState expected;
  };
  // The rows run in sequence on one dataset, and each starts in the state the row before left
  // behind. Reordering them or inserting one changes what the later rows test.
  const Case cases[] = {
      {"edit", [&] { ds->Edit(); }, dsEdit},
      {"edit again stays", [&] { ds->Edit(); }, dsEdit},
      {"post", [&] { ds->Post(); }, dsBrowse},
      {"insert", [&] { ds->Insert(); }, dsInsert},
      {"cancel", [&] { ds->Cancel(); }, dsBrowse},
      {"append", [&] { ds->Append(); }, dsInsert},
      {"delete of an insert cancels", [&] { ds->Delete(); }, dsBrowse},
      {"edit then next posts nothing", [&] { ds->Edit(); ds->Next(); }, dsBrowse},
      {"close", [&] { ds->Close(); }, dsInactive},
  };
  for (const Case& c : cases) {
    c.action();
    EXPECT_EQ(DataSetStateName(ds->State()), DataSetStateName(c.expected)) << c.name;
  }
  // Deleting during an append dropped only the unposted row, and the untouched insert and edits
  // wrote nothing new, so the two records of Fill are still there.
  EXPECT_EQ(ds->records.size(), 2u);
}

// Covers three reasons to refuse a call: the dataset is closed, it is not in an editing state, or
// there is no record or field to work on.
TEST_F(Fixture, OperationsThatNeedAnotherStateRaise) {
  EXPECT_THROW(ds->First(), EDatabaseError);  // closed
  try {
    ds->Next();
    FAIL();
  } catch (const EDatabaseError& e) {
    // The accents are single bytes written as hex escapes. An escape takes in every hex digit that
    // follows it, so a letter from a to f right after one would need a split string literal.
    EXPECT_EQ(e.Message(), "Clientes: N\xE3o \xE9 poss\xEDvel executar esta opera\xE7\xE3o em um conjunto de dados fechado");
  }
  ds->Open();
  try {
    ds->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Clientes: Conjunto de dados n\xE3o est\xE1 em modo de edi\xE7\xE3o ou inser\xE7\xE3o");
  }
  // The dataset is open but in dsBrowse, and a field accepts a value only after Edit, Insert or
  // Append.
  EXPECT_THROW(ds->FieldByName("ID")->SetAsInteger(1), EDatabaseError);
  EXPECT_THROW(ds->Delete(), EDatabaseError);  // empty
  try {
    ds->FieldByName("NADA");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Clientes: Campo 'NADA' n\xE3o encontrado");
  }
}

// ID is the one field defined as required in SetUp. Leaving it null makes Post raise before
// anything is stored.
TEST_F(Fixture, RequiredFieldFailsThePost) {
  ds->Open();
  ds->Append();
  ds->FieldByName("NOME")->SetAsString("sem id");
  try {
    ds->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    // This message names the field alone, without the "Clientes: " prefix that the dataset's own
    // errors carry.
    EXPECT_EQ(e.Message(), "Campo 'ID' deve ter um valor");
  }
  // A refused post leaves the insert open, so the user can fill in the field and post again, or
  // cancel as done here.
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
  EXPECT_TRUE(ds->IsEmpty());
}

TEST_F(Fixture, NavigationAndBufferWindow) {
  Fill(5);
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  // With no link asking for more, the window is a single record.
  EXPECT_EQ(ds->BufferCount(), 1);
  int seen = 0;
  // Eof turns true only when Next fails to go past the last record, not on arriving there. That is
  // why record 5 is still counted inside the loop.
  while (!ds->Eof()) {
    ++seen;
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), seen);
    EXPECT_EQ(ds->RecNo(), seen);
    ds->Next();
  }
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5) << "the last record stays current at Eof";
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  // MoveBy returns the distance really moved: from record 5 there are only four records above, so
  // a request for -10 gives -4 and sets Bof.
  EXPECT_EQ(ds->MoveBy(-10), -4);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  // Record numbers start at 1, so 4 is the record with ID 4.
  ds->SetRecNo(4);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
}

// A link that asks for several buffers, as a grid does.
class GridLink : public TDataLink {
 public:
  std::vector<std::string> events;
  // Adds up the rows by which the window slid. Moves that stay inside the window add nothing.
  int scrolled = 0;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    scrolled += distance;
    events.push_back("scrolled");
  }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "not editing"); }
  // A null field means the whole record changed and is logged as "record"; otherwise the one
  // changed field is named.
  void RecordChanged(TField* f) override { events.push_back(f ? "field " + f->FieldName() : "record"); }
  void UpdateData() override { events.push_back("update"); }
};

TEST_F(Fixture, GridLinkSeesBufferedRows) {
  Fill(10);
  TDataSource* src = Create<TDataSource>(form.get());
  src->SetDataSet(ds);
  GridLink link;
  // The link asks for four rows before it is connected, and the dataset enlarges its window to
  // match as soon as the source is set.
  link.SetBufferCount(4);
  link.SetDataSource(src);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(ds->BufferCount(), 4);
  EXPECT_EQ(link.RecordCount(), 4);
  // the rows the grid paints
  std::vector<int> ids;
  // Selecting a row makes the dataset's fields read from that row's buffer without moving the
  // dataset. The old row must be put back afterwards, or the fields would go on reading the last
  // row visited.
  int save = link.ActiveRecord();
  for (int r = 0; r < link.RecordCount(); ++r) {
    link.SetActiveRecord(r);
    ids.push_back(ds->FieldByName("ID")->AsInteger());
  }
  link.SetActiveRecord(save);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
  // Starting on the first of rows 1 to 4, three steps only move the active row down to index 3.
  // The other two slide the window, giving rows 3 to 6 and a scrolled total of 2.
  for (int i = 0; i < 5; ++i) ds->Next();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 6);
  EXPECT_EQ(link.ActiveRecord(), 3);
  EXPECT_EQ(link.scrolled, 2);
  ids.clear();
  for (int r = 0; r < link.RecordCount(); ++r) {
    link.SetActiveRecord(r);
    ids.push_back(ds->FieldByName("ID")->AsInteger());
  }
  // The loop has left the last row selected; index 3 is also the row of current record 6.
  link.SetActiveRecord(3);
  EXPECT_EQ(ids, (std::vector<int>{3, 4, 5, 6}));
  ds->Last();
  // After Last the current record sits on the bottom row, and after First on the top one.
  EXPECT_EQ(link.ActiveRecord(), 3);
  ds->First();
  EXPECT_EQ(link.ActiveRecord(), 0);
  link.events.clear();
  ds->Edit();
  EXPECT_EQ(link.events, (std::vector<std::string>{"editing", "record"}));
  link.events.clear();
  ds->Post();
  // "update" has to come first: it is the link's chance to hand over what a control still holds
  // before the record is written.
  EXPECT_EQ(link.events, (std::vector<std::string>{"update", "not editing", "changed"}));
  // Without the link the window shrinks back to one record, and the current record has to survive
  // that.
  link.SetDataSource(nullptr);
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
}

// The rows a grid link sees, top to bottom.
std::vector<int> GridRows(TDataSet* ds, GridLink& link) {
  std::vector<int> ids;
  int save = link.ActiveRecord();
  for (int r = 0; r < link.RecordCount(); ++r) {
    link.SetActiveRecord(r);
    // A row just inserted has no ID yet and shows as 0, a value that Fill does not give out, so
    // the expected lists can mark its place.
    ids.push_back(ds->FieldByName("ID")->IsNull() ? 0 : ds->FieldByName("ID")->AsInteger());
  }
  link.SetActiveRecord(save);
  return ids;
}

// Each step depends on the rows left by the one before, so the expected lists read as one
// continuous story of a three-row window, later resized.
TEST_F(Fixture, GridLinkThroughInsertAppendDeleteAndCancel) {
  Fill(6);
  TDataSource* src = Create<TDataSource>(form.get());
  src->SetDataSet(ds);
  GridLink link;
  link.SetBufferCount(3);
  link.SetDataSource(src);
  // Moving from record 1 to record 5 passes the bottom of the window, which slides until 5 is on
  // its last row.
  ds->MoveBy(4);  // on 5
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{3, 4, 5}));
  ds->Insert();
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{3, 4, 0})) << "the new row takes the current one's place";
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds->Cancel();
  // Record 5 was pushed out of the window by the new row. Cancel brings it back to the same place
  // and makes it current again.
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);
  ds->Append();
  // Append goes to the end of the data first, so the window shows the last two records above the
  // new row.
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{5, 6, 0}));
  ds->FieldByName("ID")->SetAsInteger(7);
  ds->Post();
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{5, 6, 7}));
  ds->Prior();
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
  // The current record was 6. After its delete 7 moves up, and as nothing follows 7 the window is
  // filled from above with 4.
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{4, 5, 7}));
  ds->First();
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{1, 2, 3}));
  link.SetBufferCount(10);
  // Only six records are left, so RecordCount of the link is 6 although it asked for 10.
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{1, 2, 3, 4, 5, 7}));
  link.SetBufferCount(2);
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{1, 2}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  // The window is widened again so that the current record 7 lies at index 5, beyond what two rows
  // can hold. Shrinking must then drop rows from the top and not from the bottom.
  link.SetBufferCount(10);
  ds->Last();
  link.SetBufferCount(2);
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{5, 7}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7) << "shrinking keeps the current record";
  // The first Prior goes from 7 to 5 inside the window; the second needs 4, so the window slides
  // up by one row.
  ds->Prior();
  ds->Prior();
  EXPECT_EQ(GridRows(ds, link), (std::vector<int>{4, 5}));
  link.SetDataSource(nullptr);
}

// A bookmark is a plain value that can be kept, copied and compared while the dataset moves
// elsewhere.
TEST_F(Fixture, BookmarksAreValues) {
  Fill(4);
  ds->Next();
  TBookmark second = ds->GetBookmark();
  ds->Next();
  TBookmark third = ds->Bookmark();
  EXPECT_EQ(second.size(), 4u);
  EXPECT_LT(ds->CompareBookmarks(second, third), 0);
  EXPECT_EQ(ds->CompareBookmarks(second, second), 0);
  // An empty bookmark sorts before a real one.
  EXPECT_LT(ds->CompareBookmarks(TBookmark(), second), 0);
  ds->Last();
  ds->GotoBookmark(second);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  ds->SetBookmark(third);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  ds->Delete();
  // The bookmark stands for the record and not for its position: record 4 now takes the third
  // place, yet the bookmark of 3 is no longer valid.
  EXPECT_FALSE(ds->BookmarkValid(third));
  EXPECT_TRUE(ds->BookmarkValid(second));
  EXPECT_THROW(ds->GotoBookmark(third), EDatabaseError);
  ds->Append();
  // Code that saves a bookmark and returns to it later must allow for an empty one while an insert
  // is open.
  EXPECT_TRUE(ds->GetBookmark().empty()) << "no bookmark for a record not yet posted";
  ds->Cancel();
}

TEST_F(Fixture, LocateAndLookup) {
  Fill(5);
  ds->FieldByName("NOME");
  struct Case {
    const char* fields;
    Variant values;
    // Zero asks for an exact match that respects case, so "nome 4" is missed without
    // loCaseInsensitive and "Nome" is missed without loPartialKey.
    TLocateOptions options;
    bool found;
    int id;  // current record afterwards
  };
  // The rows share one dataset, and a failed search must leave the position alone. The second row,
  // for example, finds nothing and stays on 3, where the first row ended.
  const Case cases[] = {
      {"ID", Variant(3), 0, true, 3},
      {"NOME", Variant("nome 4"), 0, false, 3},
      {"NOME", Variant("nome 4"), loCaseInsensitive, true, 4},
      {"NOME", Variant("Nome"), 0, false, 4},
      {"NOME", Variant("Nome"), loPartialKey, true, 4},  // the current record matches first
      {"ID;NOME", VarArrayOf({Variant(2), Variant("Nome 2")}), 0, true, 2},
      {"ID;NOME", VarArrayOf({Variant(2), Variant("Nome 3")}), 0, false, 2},
      {"VALOR", Variant(7.5), 0, true, 5},
      {"VALOR", Variant("1,5"), 0, true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ds->Locate(c.fields, c.values, c.options), c.found) << c.fields << " " << VarToStr(c.values);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), c.id) << c.fields;
  }
  ds->Last();
  EXPECT_EQ(ds->Lookup("ID", Variant(2), "NOME").AsString(), "Nome 2");
  // Several result fields come back as an array in the order they were named, so index 1 is VALOR,
  // 3 * 1.5 = 4.5. One field comes back as a plain value and no match as Null.
  Variant both = ds->Lookup("ID", Variant(3), "NOME;VALOR");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[1].AsDouble(), 4.5);
  EXPECT_TRUE(ds->Lookup("ID", Variant(99), "NOME").IsNull());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5) << "lookup does not move";
}

TEST_F(Fixture, FilterRecordHidesRecordsAndRunsInFilterState) {
  Fill(6);
  std::vector<std::string> states;
  // While the handler runs, the fields read the record being tested, not the current one, and the
  // state is dsFilter.
  ds->SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    states.push_back(DataSetStateName(d->State()));
    accept = d->FieldByName("ID")->AsInteger() % 2 == 0;
  });
  ds->SetFiltered(true);
  std::vector<int> ids;
  // Records the handler turns down are skipped by First and Next, so the loop sees 2, 4 and 6
  // without any test of its own.
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(states.front(), "dsFilter");
  // The filter state lasts only for the handler call; callers find the dataset back in dsBrowse.
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->SetFiltered(false);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1) << "switching the filter goes to the first record";
}

TEST_F(Fixture, FindRecordUsesTheFilterHandlerWithoutFiltering) {
  Fill(6);
  // Accepts IDs 3 and 6 of the six records, which gives each of the four searches a hit and
  // FindNext one miss.
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() % 3 == 0; });
  EXPECT_FALSE(ds->Filtered());
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 6);
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Found());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 6) << "nothing found: the position stays";
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 6);
  EXPECT_TRUE(ds->Found());
  ds->SetOnFilterRecord([](TDataSet*, bool&) { throw EConvertError("no filtro"); });
  EXPECT_THROW(ds->FindFirst(), EConvertError) << "a search raises its handler's errors";
  // The search changes the state and holds back the controls while it works. Both have to be
  // restored when the handler raises, or the dataset would stay stuck.
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_FALSE(ds->ControlsDisabled());
}

// Unlike a search, an active filter does not pass a handler's exception on to the caller of First
// or Next. It reports it and goes on, and the failing record 2 stays visible, so three are
// counted.
TEST_F(Fixture, FilterHandlerErrorsGoToTheApplicationHandler) {
  Fill(3);
  std::vector<std::string> handled;
  SetApplicationExceptionHandler([&](TObject*) { handled.push_back(ExceptObject() ? ExceptObject()->Message() : "?"); });
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    if (d->FieldByName("ID")->AsInteger() == 2) throw EConvertError("ruim");
    accept = true;
  });
  ds->SetFiltered(true);
  int n = 0;
  for (ds->First(); !ds->Eof(); ds->Next()) ++n;
  // The installed handler refers to a local vector, so it must be removed before this test ends.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(handled.empty());
  EXPECT_EQ(handled.front(), "ruim");
}

TEST_F(Fixture, CalculatedAndLookupFields) {
  // persistent fields: the data fields plus a calculated and a lookup field
  auto* id = Create<TIntegerField>(form.get());
  // The field objects exist before Open, so the dataset uses them and creates no default ones.
  // NOME has no object here and is therefore not among the fields.
  id->SetFieldName("ID");
  id->SetDataSet(ds);
  auto* valor = Create<TFloatField>(form.get());
  valor->SetFieldName("VALOR");
  valor->SetDataSet(ds);
  auto* dobro = Create<TFloatField>(form.get());
  dobro->SetFieldName("DOBRO");
  // A calculated field has no column in the store; its value lives in extra space of the record
  // buffer, which CalcFieldsSize measures.
  dobro->SetFieldKind(fkCalculated);
  dobro->SetDataSet(ds);
  auto* cidades = Create<TMemDataSet>(form.get());
  cidades->FieldDefs().Add("COD", ftInteger);
  cidades->FieldDefs().Add("CIDADE", ftString, 30);
  cidades->Open();
  cidades->AppendRecord({Variant(1), Variant("Recife")});
  cidades->AppendRecord({Variant(2), Variant("Natal")});
  auto* cidade = Create<TStringField>(form.get());
  cidade->SetFieldName("CIDADE");
  cidade->SetSize(30);
  cidade->SetFieldKind(fkLookup);
  cidade->SetLookupDataSet(cidades);
  // The value of ID is searched for in COD of the other dataset, and that record's CIDADE becomes
  // the value: ID 2 gives "Natal". The other dataset must be open for this.
  cidade->SetKeyFields("ID");
  cidade->SetLookupKeyFields("COD");
  cidade->SetLookupResultField("CIDADE");
  cidade->SetDataSet(ds);
  std::vector<std::string> calcStates;
  ds->OnCalcFields = [&](TDataSet* d) {
    calcStates.push_back(DataSetStateName(d->State()));
    d->FieldByName("DOBRO")->SetAsFloat(d->FieldByName("VALOR")->AsFloat() * 2);
  };
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 4);
  EXPECT_GT(ds->CalcFieldsSize(), 0);
  // The values follow the order of the persistent fields, so the second one goes to VALOR and not
  // to NOME.
  ds->AppendRecord({Variant(2), Variant(10.0)});
  EXPECT_EQ(dobro->AsFloat(), 20.0);
  EXPECT_EQ(cidade->AsString(), "Natal");
  ds->Edit();
  valor->SetAsFloat(1.25);
  EXPECT_EQ(dobro->AsFloat(), 2.5) << "calculated again when a data field changes";
  ds->Post();
  EXPECT_EQ(calcStates.front(), "dsCalcFields");
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 4) << "persistent fields stay";
  cidades->Close();
}

// The handler's action decides how a failed post ends: daFail raises the original error, daAbort
// raises a silent EAbort, and daRetry tries again.
TEST_F(Fixture, PostErrorActionsFailAbortRetry) {
  Fill(1);
  struct Case {
    TDataAction action;
    int failures;
    bool raises;
    bool aborts;
    // Counts the attempts at InternalPost. With two forced failures and daRetry, the third attempt
    // succeeds, which makes 3.
    int postsTried;
  };
  const Case cases[] = {
      {daFail, 1, true, false, 1},
      {daAbort, 1, true, true, 1},
      {daRetry, 2, false, false, 3},
  };
  for (const Case& c : cases) {
    int calls = 0;
    ds->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
      ++calls;
      EXPECT_NE(dynamic_cast<EDBEngineError*>(&e), nullptr);
      action = c.action;
    };
    ds->Edit();
    ds->FieldByName("NOME")->SetAsString("x");
    ds->failPostCount = c.failures;
    // Drops the steps of Edit, so only the attempts of this case are counted below.
    Log();
    bool raised = false, aborted = false;
    try {
      ds->Post();
    } catch (const EAbort&) {
      raised = aborted = true;
    } catch (const EDBEngineError& e) {
      raised = true;
      EXPECT_EQ(e.Errors(0).errorCode, 0x2601);
      EXPECT_EQ(e.Message(), "Chave duplicada");
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(aborted, c.aborts);
    int posts = 0;
    // The comparison yields 0 or 1, so the sum is the number of attempts.
    for (const std::string& s : Log()) posts += s == "InternalPost";
    EXPECT_EQ(posts, c.postsTried);
    EXPECT_EQ(ds->State(), c.raises ? dsEdit : dsBrowse);
    ds->failPostCount = 0;
    // A failed post leaves the record in dsEdit. Cancelling gives the next case a clean start.
    if (ds->State() == dsEdit) ds->Cancel();
  }
}

TEST_F(Fixture, EditAndDeleteErrorsReachTheirEvents) {
  Fill(2);
  int editErrors = 0, deleteErrors = 0;
  ds->OnEditError = [&](TDataSet*, EDatabaseError&, TDataAction& a) {
    // The forced failure hits one attempt only, so the retry succeeds and the dataset ends in
    // dsEdit with one error counted.
    ++editErrors;
    a = daRetry;
  };
  ds->OnDeleteError = [&](TDataSet*, EDatabaseError&, TDataAction& a) {
    ++deleteErrors;
    a = daAbort;
  };
  ds->failNextEdit = true;
  ds->Edit();
  EXPECT_EQ(editErrors, 1);
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  ds->failNextDelete = true;
  EXPECT_THROW(ds->Delete(), EAbort);
  EXPECT_EQ(deleteErrors, 1);
  EXPECT_EQ(ds->records.size(), 2u);
}

// Moving away ends an open insert by itself, and whether the record is kept depends on Modified.
TEST_F(Fixture, CheckBrowseModePostsOnlyModifiedRecords) {
  Fill(2);
  ds->Append();
  ds->Next();  // nothing typed: the new record is dropped
  EXPECT_EQ(ds->records.size(), 2u);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(9);
  ds->First();  // typed: posted
  EXPECT_EQ(ds->records.size(), 3u);
  EXPECT_EQ(ds->Stored(2, "ID"), "9");
}

// The new record goes in ahead of record 2, giving the order 1, 10, 2, 3, and it stays current
// after the post. Next therefore reaches 2.
TEST_F(Fixture, InsertGoesBeforeTheCurrentRecord) {
  Fill(3);
  ds->Next();
  ds->InsertRecord({Variant(10), Variant("meio")});
  EXPECT_EQ(ds->Stored(1, "ID"), "10");
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
}

TEST_F(Fixture, DisableControlsHoldsEventsUntilEnabled) {
  Fill(3);
  TDataSource* src = Create<TDataSource>(form.get());
  src->SetDataSet(ds);
  int changes = 0;
  src->OnDataChange = [&](TObject*, TField*) { ++changes; };
  // The two moves below are not reported one by one; enabling the controls again sends a single
  // change that covers both.
  ds->DisableControls();
  ds->Next();
  ds->Next();
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(ds->ControlsDisabled());
  ds->EnableControls();
  EXPECT_EQ(changes, 1);
}

TEST_F(Fixture, FreeingTheDataSetDetachesItsSources) {
  Fill(1);
  TDataSource* src = Create<TDataSource>(form.get());
  src->SetDataSet(ds);
  std::vector<TDataSetState> states;
  src->OnStateChange = [&](TObject*) { states.push_back(src->State()); };
  // The source outlives the dataset, so it must drop its pointer and report dsInactive once, or it
  // would go on using a destroyed object.
  ds->Free();
  ds = nullptr;
  EXPECT_EQ(src->DataSet(), nullptr);
  EXPECT_EQ(src->State(), dsInactive);
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsInactive}));
}

TEST_F(Fixture, EveryInheritedStepRunsTheUserEventOfItsName) {
  std::vector<std::string> events;
  for (const TDataSetEventEntry& e : DataSetNotifyEvents()) {
    std::string name = e.name;
    // Calculation is not one of the steps compared here and has no place in the expected list.
    if (name == "OnCalcFields") continue;
    // The name is captured by value because it belongs to this pass of the loop, while the handler
    // runs long after it.
    ds->*(e.member) = [&events, name](TDataSet*) { events.push_back(name); };
  }
  ds->logScrolls = false;
  ds->Open();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->Post();
  ds->Edit();
  ds->Cancel();
  ds->Refresh();
  ds->Delete();
  ds->Close();
  std::vector<std::string> expected = {
      "BeforeOpen",  "AfterOpen",                                                      // open (empty: no scroll)
      "BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",     // append
      "BeforePost", "AfterPost",                                                       // post
      "BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel",                        // edit, cancel
      "BeforeRefresh", "AfterRefresh",                                                 // refresh
      "BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll",                    // delete
      "BeforeClose", "AfterClose"};
  EXPECT_EQ(events, expected);
  // the Do* steps ran in the same order (scroll and refresh steps are not logged here)
  std::vector<std::string> steps, stepEvents;
  // Cutting off "Do" turns a step name into its event name: "DoBeforePost" becomes "BeforePost".
  // The Internal steps have no event and are left out.
  for (const std::string& s : Log())
    if (s.rfind("Do", 0) == 0) steps.push_back(s.substr(2));
  for (const std::string& e : expected)
    if (e.find("Scroll") == std::string::npos && e.find("Refresh") == std::string::npos) stepEvents.push_back(e);
  EXPECT_EQ(steps, stepEvents);
}

// A descendant that replaces a step without the inherited call silences its event.
class TQuietPost : public TMemDataSet {
  VCL_CLASS(TQuietPost, TMemDataSet)
 public:
  using TMemDataSet::TMemDataSet;
  int ownSteps = 0;

 protected:
  // Only the inherited step calls the user's event, so leaving that call out silences BeforePost
  // while the post itself goes on.
  void DoBeforePost() override { ++ownSteps; }
};

TEST(DataSetSteps, OverrideWithoutInheritedSkipsTheEvent) {
  std::unique_ptr<TQuietPost> q(Create<TQuietPost>());
  q->FieldDefs().Add("ID", ftInteger);
  q->Open();
  bool userEvent = false;
  q->BeforePost = [&](TDataSet*) { userEvent = true; };
  q->AppendRecord({Variant(1)});
  EXPECT_EQ(q->ownSteps, 1);
  EXPECT_FALSE(userEvent);
  // Free destroys the object, so the smart pointer must then let go of it without deleting it a
  // second time.
  q->Free();
  q.release();
}

TEST_F(Fixture, FieldValuesSetFieldsAndClearFields) {
  Fill(2);
  Variant v = ds->FieldValues("ID;NOME");
  EXPECT_EQ(v[0].AsInteger(), 1);
  EXPECT_EQ(v[1].AsString(), "Nome 1");
  ds->Edit();
  // The values go by field position: the first is Empty and skips ID, the second changes NOME, and
  // the Null clears VALOR.
  ds->SetFields({Variant(), Variant("trocado"), Variant::Null()});
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1) << "Empty leaves a field alone";
  EXPECT_TRUE(ds->FieldByName("VALOR")->IsNull()) << "Null clears";
  ds->SetFieldValues("ID;VALOR", VarArrayOf({Variant(5), Variant(2.25)}));
  ds->Post();
  EXPECT_EQ(ds->Stored(0, "ID"), "5");
  ds->Edit();
  ds->ClearFields();
  EXPECT_TRUE(ds->FieldByName("NOME")->IsNull());
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "trocado");
  // After the cancel the dataset is back in browse state, where clearing fields is refused like
  // any other change.
  EXPECT_THROW(ds->ClearFields(), EDatabaseError);
}

TEST_F(Fixture, RefreshReadsTheStoreAgain) {
  Fill(3);
  ds->Next();
  // The write goes straight into the store, past the dataset, so nothing tells the buffer about
  // it. The offset counts back from the end of the record and depends on the fields defined in
  // SetUp.
  ds->records[1].data[ds->records[1].data.size() - 9] = 0;  // VALOR of the second record becomes null
  EXPECT_FALSE(ds->FieldByName("VALOR")->IsNull()) << "the buffer still holds the old copy";
  ds->Refresh();
  EXPECT_TRUE(ds->FieldByName("VALOR")->IsNull());
  // Refresh reads the records again but stays on the same one.
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
}

}  // namespace
