// The in-memory dataset: structure and record layout, editing, ids and bookmarks (never
// reused after the dataset is emptied), navigation under a filter, sorting, Locate, BLOB
// streams, CopyStructure, and record copies over every field type, to and from a query on
// a real SQLite database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "JnMemDS.h"
#include "SysUtils.h"
#include "TypInfo.h"

using namespace vcl;
using base::TJnMemoryData;
using base::TMemBlobStream;
using base::TMemoryRecord;

namespace {

// Messages are spelled with byte escapes in a single-byte code page, so the comparison does not
// depend on how the source file is saved. A hex escape runs until the first character that is not
// a hex digit: here an "o" ends it, but a letter from a to f right after it would be swallowed.
const std::string kNotFound = "Registro n\xE3o encontrado";
const std::string kNotEditing = "Conjunto de dados n\xE3o est\xE1 em modo de edi\xE7\xE3o ou inser\xE7\xE3o";

// Returns an open, empty dataset that the caller owns. ID is an auto-increment field, so the tests
// leave it alone and read the number the dataset gives.
std::unique_ptr<TJnMemoryData> People() {
  auto ds = std::make_unique<TJnMemoryData>(nullptr);
  ds->FieldDefs().Add("ID", ftAutoInc);
  ds->FieldDefs().Add("NOME", ftString, 20);
  ds->FieldDefs().Add("VALOR", ftFloat);
  ds->FieldDefs().Add("NOTA", ftMemo);
  ds->Open();
  return ds;
}

// The dataset must be open. NOTA stays null and ID is filled by the dataset; after the post the
// new record is the current one, which is why callers can take its bookmark at once.
void AddPerson(TJnMemoryData& ds, const std::string& name, double value) {
  ds.Append();
  ds.FieldByName("NOME")->SetAsString(name);
  ds.FieldByName("VALOR")->SetAsFloat(value);
  ds.Post();
}

// Takes the record id out of the first four bytes of a bookmark. The bookmark must hold at least
// that many: an empty TBookmark must not be passed here.
int32_t IdOf(const TBookmark& bm) {
  int32_t id;
  std::memcpy(&id, bm.data(), 4);
  return id;
}

// Runs the call and gives back the message of the library exception it raised. Another kind of
// exception passes through and fails the test by itself.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  // A call that wrongly succeeds yields this text, so the comparison with the expected message
  // fails instead of passing unnoticed.
  return "(no error)";
}

// Walks the dataset as a user would, with First and Next, so an active filter decides which names
// are listed. The cursor is left at the end: callers that go on reading must position it again.
std::vector<std::string> Names(TJnMemoryData& ds) {
  std::vector<std::string> v;
  ds.First();
  while (!ds.Eof()) {
    v.push_back(ds.FieldByName("NOME")->AsString());
    ds.Next();
  }
  return v;
}

using V = std::vector<std::string>;

// ----- structure and layout -----

TEST(MemData, RecordLayoutBySizeOfEveryType) {
  // The expected bytes leave out the null byte that precedes each value. A string of size 10 takes
  // 11, a wide string of size 4 takes 2 * 4 + 2 = 10, and a variable byte value of size 5 takes 7.
  // BLOB types take 4 whatever their content, since that is not kept inline.
  struct Case {
    TFieldType type;
    int size;
    int bytes;
  } cases[] = {
      {ftString, 10, 11},   {ftFixedChar, 3, 4}, {ftSmallint, 0, 2},   {ftWord, 0, 2},      {ftBoolean, 0, 2},
      {ftInteger, 0, 4},    {ftDate, 0, 4},      {ftTime, 0, 4},       {ftAutoInc, 0, 4},   {ftFloat, 0, 8},
      {ftCurrency, 0, 8},   {ftDateTime, 0, 8},  {ftLargeint, 0, 8},   {ftBCD, 4, 34},      {ftBytes, 5, 5},
      {ftVarBytes, 5, 7},   {ftWideString, 4, 10}, {ftBlob, 0, 4},     {ftMemo, 0, 4},      {ftGraphic, 0, 4},
      {ftFmtMemo, 0, 4},    {ftParadoxOle, 0, 4}, {ftDBaseOle, 0, 4},  {ftTypedBinary, 0, 4}, {ftOraBlob, 0, 4},
      {ftOraClob, 0, 4},    {ftVariant, 0, 16},  {ftGuid, 38, 39},     {ftADT, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(base::MemDataFieldSize(c.type, c.size), c.bytes) << FieldTypeName(c.type);
  for (TFieldType t : {ftUnknown, ftCursor, ftArray, ftReference, ftDataSet, ftInterface, ftIDispatch})
    EXPECT_FALSE(base::MemDataTypeSupported(t)) << FieldTypeName(t);

  // Offsets follow the definitions in order, one null byte before each value; an object
  // definition reserves room for its children.
  TJnMemoryData ds(nullptr);
  // Running offset of the next definition. With the first rows of the table, F0 starts at 0, F1 at
  // 0 + 1 + 11 = 12 and F2 at 12 + 1 + 4 = 17.
  int expected = 0;
  std::vector<int> offsets;
  for (const Case& c : cases) {
    if (c.type == ftADT) continue;  // no field class: checked below
    // The size of the list before the push gives each definition its own name: F0, F1 and so on.
    ds.FieldDefs().Add("F" + std::to_string(offsets.size()), c.type, c.size);
    offsets.push_back(expected);
    expected += 1 + c.bytes;
  }
  TFieldDef* adt = ds.FieldDefs().Add("OBJ", ftADT);
  adt->ChildDefs().Add("X", ftInteger);
  adt->ChildDefs().Add("Y", ftString, 5);
  ds.FieldDefs().Add("DEPOIS", ftInteger);
  ds.Open();
  // Field i pairs with offsets[i] only because the object definition, which gets no field, was
  // added after all of these. An object placed among them would shift the two lists.
  for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(ds.FieldOffset(ds.Fields()[static_cast<int>(i)]), offsets[i]);
  // OBJ (1 + 0), X (1 + 4), Y (1 + 6), then DEPOIS.
  EXPECT_EQ(ds.FieldOffset(ds.FieldByName("DEPOIS")), expected + 1 + 5 + 7);
  // The last 5 is DEPOIS itself, one null byte and four for the integer.
  EXPECT_EQ(ds.RecordDataSize(), expected + 1 + 5 + 7 + 5);
  // The object takes room in the record but no field is made for it, so it cannot be found by
  // name.
  EXPECT_EQ(ds.FindField("OBJ"), nullptr);
  ds.Append();
  ds.FieldByName("DEPOIS")->SetAsInteger(7);
  ds.Post();
  // A record posted with nothing set must read as null even though the one before it holds a value
  // at the same offset.
  ds.Append();
  ds.Post();
  ds.First();
  EXPECT_EQ(ds.FieldByName("DEPOIS")->AsInteger(), 7);
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("DEPOIS")->IsNull());
}

TEST(MemData, WideRecordsKeepOffsetsPast64K) {
  TJnMemoryData ds(nullptr);
  // Each of these takes 1 + 40001 bytes, so N starts at 80004, more than a 16-bit offset can hold
  // (65535).
  ds.FieldDefs().Add("A", ftString, 40000);
  ds.FieldDefs().Add("B", ftString, 40000);
  ds.FieldDefs().Add("N", ftLargeint);
  ds.SetCapacity(10);
  // Only a lower bound is asked for, since the dataset may reserve more than it was told to.
  EXPECT_GE(ds.Capacity(), 10);
  ds.Open();
  EXPECT_EQ(ds.FieldOffset(ds.FieldByName("N")), 2 * (1 + 40001));
  ds.Append();
  ds.FieldByName("A")->SetAsString(std::string(40000, 'a'));
  ds.FieldByName("B")->SetAsString("b");
  ds.FieldByName("N")->SetAsLargeInt(int64_t(1) << 50);
  ds.Post();
  // An all-null record after the full one: writing it must leave the long values of the first
  // untouched.
  ds.Append();
  ds.Post();
  ds.First();
  EXPECT_EQ(ds.FieldByName("A")->AsString(), std::string(40000, 'a'));
  EXPECT_EQ(ds.FieldByName("B")->AsString(), "b");
  EXPECT_TRUE(ds.Locate("N", int64_t(1) << 50, 0));
  EXPECT_EQ(ds.RecNo(), 1);
}

TEST(MemData, UnsupportedTypeOnOpenNamesTheField) {
  TJnMemoryData ds(nullptr);
  ds.SetName("Mem");
  // The dataset is passed as owner, so the test does not delete the field. A plain TField with its
  // type forced is used to get a persistent field of a type the record cannot hold.
  auto* f = new TField(&ds);
  f->SetFieldName("CUR");
  f->SetDataTypeInternal(ftCursor);
  f->SetDataSet(&ds);
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Mem: Campo 'CUR' \xE9 de um tipo desconhecido");
  // The refused open must leave the dataset closed, so that it can be corrected and opened again
  // below.
  EXPECT_FALSE(ds.Active());
  // A calculated field of that type is not kept in the record and does not stop the open.
  f->SetFieldKind(fkCalculated);
  auto* id = new TIntegerField(&ds);
  id->SetFieldName("ID");
  id->SetDataSet(&ds);
  ds.Open();  // definitions come from the persistent data fields
  // Only ID became a definition: the calculated CUR field is still attached to the dataset but has
  // no place in the record.
  EXPECT_EQ(ds.FieldDefs().Count(), 1);
  EXPECT_EQ(ds.FieldDefs()[0]->Name(), "ID");
}

TEST(MemData, CopyStructureDropsUnsupportedDefinitions) {
  TJnMemoryData src(nullptr);
  src.FieldDefs().Add("A", ftInteger);
  src.FieldDefs().Add("CUR", ftCursor);
  TFieldDef* obj = src.FieldDefs().Add("OBJ", ftADT);
  obj->ChildDefs().Add("X", ftString, 4);
  // An unsupported definition nested in an object, to show that the dropping goes down into the
  // children and does not stop at the top level.
  obj->ChildDefs().Add("REF", ftReference);
  src.FieldDefs().Add("B", ftString, 8);

  TJnMemoryData ds(nullptr);
  ds.FieldDefs().Add("OLD", ftInteger);
  // The target starts open with another structure, so the copy has to close it and replace the old
  // definitions, not add to them.
  ds.Open();
  ds.CopyStructure(&src);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldDefs().Names(), (V{"A", "OBJ", "B"}));
  EXPECT_EQ(ds.FieldDefs()[1]->ChildDefs().Names(), V{"X"});
  // OBJ was copied as a definition but has no field, so it is in the list above and missing from
  // this one.
  EXPECT_EQ(ds.GetFieldNames(), (V{"A", "B"}));
  ds.CopyStructure(&ds);  // from itself: nothing changes
  EXPECT_EQ(ds.GetFieldNames(), (V{"A", "B"}));
  ds.Open();
  // A takes 1 + 4, OBJ 1 + 0, its child X 1 + 5 and B 1 + 9: 22 bytes in all.
  EXPECT_EQ(ds.RecordDataSize(), 5 + 1 + 6 + 10);
}

// ----- editing, ids and bookmarks -----

TEST(MemData, AppendEditPostAndAutoIncrement) {
  auto ds = People();
  AddPerson(*ds, "ANA", 1.5);
  AddPerson(*ds, "BIA", 2);
  ds->First();
  // Insert places the record before the current one, where Append would place it at the end. CAIO
  // therefore becomes the first record but is the third one numbered, which the ID checks below
  // rely on.
  ds->Insert();  // before ANA
  ds->FieldByName("NOME")->SetAsString("CAIO");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "CAIO");
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(Names(*ds), (V{"CAIO", "ANA", "BIA"}));
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->Locate("NOME", "ANA", 0);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  ds->Edit();
  ds->FieldByName("VALOR")->SetAsFloat(7.25);
  ds->FieldByName("NOTA")->SetAsString("uma nota");
  ds->Post();
  // Moves away and comes back to ANA, the middle of three, so that the values are read from the
  // stored record and not from the buffer just edited.
  ds->First();
  ds->Last();
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "ANA");
  EXPECT_EQ(ds->FieldByName("VALOR")->AsFloat(), 7.25);
  EXPECT_EQ(ds->FieldByName("NOTA")->AsString(), "uma nota");
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  ds->Last();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  ds->First();
  // CAIO stands first yet has ID 3: the counter follows the order in which records are added, not
  // their position.
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->FieldByName("NOTA")->IsNull());
  // An empty text counts as null; cancel keeps the stored record.
  ds->Edit();
  ds->FieldByName("NOME")->SetAsString("");
  EXPECT_TRUE(ds->FieldByName("NOME")->IsNull());
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "CAIO");
  // Record numbers move the cursor.
  ds->SetRecNo(3);
  // Record numbers count from one, so 3 is the last of the three records.
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "BIA");
  // Closing frees the records and starts the counter again.
  ds->Close();
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 0);
  AddPerson(*ds, "DITO", 0);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
}

TEST(MemData, IdsAreNeverHandedOutTwice) {
  auto ds = People();
  AddPerson(*ds, "ANA", 1);
  TBookmark first = ds->GetBookmark();
  // Ids are signed and start just above the smallest 32-bit value, -2147483648, then go up by one
  // for each record.
  EXPECT_EQ(IdOf(first), -2147483647);
  EXPECT_EQ(ds->Records(0)->ID(), -2147483647);
  ds->Delete();
  AddPerson(*ds, "BIA", 2);
  // ANA was deleted, yet BIA gets the next id and not the freed one; a reused id would make ANA's
  // old bookmark point to BIA.
  EXPECT_EQ(IdOf(ds->GetBookmark()), -2147483646);
  AddPerson(*ds, "CAIO", 3);
  TBookmark caio = ds->GetBookmark();
  // Emptied by deletes and by EmptyTable: the next ids go on from the last one.
  ds->First();
  while (!ds->IsEmpty()) ds->Delete();
  // CAIO was the third record and took -2147483645. Deleting it does not bring the counter back.
  EXPECT_EQ(ds->LastId(), -2147483645);
  AddPerson(*ds, "DITO", 4);
  EXPECT_EQ(IdOf(ds->GetBookmark()), -2147483644);
  ds->EmptyTable();
  AddPerson(*ds, "EVA", 5);
  AddPerson(*ds, "FABIO", 6);
  // DITO had ...644, EVA took ...643 and FABIO ...642, so EmptyTable did not reset the counter
  // either.
  EXPECT_EQ(IdOf(ds->GetBookmark()), -2147483642);
  // Bookmarks of records that are gone are invalid and never land on another record.
  for (const TBookmark& old : {first, caio}) {
    EXPECT_FALSE(ds->BookmarkValid(old));
    EXPECT_EQ(ErrorOf([&] { ds->GotoBookmark(old); }), kNotFound);
    // FABIO was current before the failed jump and must still be: an invalid bookmark raises the
    // error without moving the cursor.
    EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "FABIO");
  }
  ds->First();
  TBookmark eva = ds->GetBookmark();
  ds->Last();
  EXPECT_TRUE(ds->BookmarkValid(eva));
  ds->GotoBookmark(eva);
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "EVA");
  // Both bookmarks name the current record here, so the bound also admits zero. After the move to
  // the last record the same comparison has to be strictly negative.
  EXPECT_LT(ds->CompareBookmarks(eva, ds->Bookmark()), 1);
  ds->Last();
  EXPECT_LT(ds->CompareBookmarks(eva, ds->Bookmark()), 0);
  EXPECT_GT(ds->CompareBookmarks(ds->Bookmark(), eva), 0);
  // An empty bookmark sorts before a real one, and two empty ones are equal.
  EXPECT_LT(ds->CompareBookmarks(TBookmark(), eva), 0);
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), TBookmark()), 0);
  ds->Close();
  // The bookmark was good until the close, which frees the records it could refer to.
  EXPECT_FALSE(ds->BookmarkValid(eva));
}

TEST(MemData, RecordsMoveAndDetach) {
  auto ds = People();
  AddPerson(*ds, "ANA", 1);
  AddPerson(*ds, "BIA", 2);
  AddPerson(*ds, "CAIO", 3);
  // Moves CAIO from the last place to the first; the other two shift down and keep their order.
  ds->Records(2)->SetIndex(0);
  EXPECT_EQ(ds->Records(0)->Index(), 0);
  ds->First();
  EXPECT_EQ(Names(*ds), (V{"CAIO", "ANA", "BIA"}));
  // A record made without a dataset belongs to no list, which it reports with index -1 and a null
  // dataset.
  TMemoryRecord loose(nullptr);
  EXPECT_EQ(loose.Index(), -1);
  EXPECT_EQ(loose.MemoryData(), nullptr);
}

TEST(MemData, ManyRecordsKeepTheirDataThroughDeletesAndReuse) {
  // Enough records for many blocks of the record store; deletes free blocks that later
  // appends take again, a record made directly joins the dataset, and emptying, closing
  // and a new structure start afresh.
  TJnMemoryData ds(nullptr);
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("NOME", ftString, 30);
  ds.Open();
  const auto add = [&](int id) {
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(id);
    ds.FieldByName("NOME")->SetAsString("nome " + std::to_string(id));
    ds.Post();
  };
  // Compares the count first, then each record in order with the expected id and the name built
  // from it, so a block shared by two records shows up as a wrong name. An ASSERT here leaves only
  // the lambda; the test itself goes on.
  const auto check = [&](const std::vector<int>& ids) {
    ASSERT_EQ(ds.RecordCount(), static_cast<int>(ids.size()));
    ds.First();
    for (int id : ids) {
      ASSERT_EQ(ds.FieldByName("ID")->AsInteger(), id);
      ASSERT_EQ(ds.FieldByName("NOME")->AsString(), "nome " + std::to_string(id));
      ds.Next();
    }
  };
  std::vector<int> ids;
  for (int k = 0; k < 5000; ++k) {
    add(k);
    ids.push_back(k);
  }
  check(ids);
  std::vector<int> kept;
  ds.First();
  for (int k = 0; k < 5000; ++k) {
    // Delete puts the cursor on the following record, so Next is called only for a record that is
    // kept. Calling it after a delete as well would skip one and break the pairing of k with the
    // current record.
    if (k % 3 == 0) {
      ds.Delete();
    } else {
      kept.push_back(k);
      ds.Next();
    }
  }
  // These appends come after 1667 deletes, so they can take freed blocks. The check that follows
  // covers old and new records together: 3333 kept plus 2000 added.
  for (int k = 5000; k < 7000; ++k) {
    add(k);
    kept.push_back(k);
  }
  check(kept);
  delete ds.Records(0);  // a record deleted directly gives its block back too
  // Record 0 was deleted in the first pass of the loop above, so the one removed here holds ID 1,
  // the first entry of the list.
  kept.erase(kept.begin());
  add(9000);
  kept.push_back(9000);
  check(kept);
  ds.EmptyTable();
  check({});
  add(1);
  check({1});
  ds.Close();
  // The dataset must be closed before its definitions change. The name grows from 30 to 200
  // characters, so records need larger blocks than the ones used so far.
  ds.FieldDefs().Clear();
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("NOME", ftString, 200);
  ds.Open();
  for (int k = 0; k < 1000; ++k) add(k);
  std::vector<int> wide(1000);
  for (int k = 0; k < 1000; ++k) wide[static_cast<size_t>(k)] = k;
  check(wide);
}

TEST(MemData, RecordsMadeDirectlyAndByTheDatasetAreFreedEachItsOwnWay) {
  // The dataset's own records live in its record store, records made directly on the heap:
  // deletes, emptying and destroying the dataset with both kinds in it free each its own way.
  for (int round = 0; round < 2; ++round) {
    auto ds = People();
    AddPerson(*ds, "ANA", 1);
    auto* direct = new TMemoryRecord(ds.get());  // joins at the end
    AddPerson(*ds, "BIA", 2);
    // The second argument is the position: this one goes in front, giving the order first, ANA,
    // direct, BIA that the next checks rely on.
    auto* first = new TMemoryRecord(ds.get(), 0);
    ASSERT_EQ(ds->Records(0), first);
    ASSERT_EQ(ds->Records(2), direct);
    delete direct;
    // After direct is gone the order is first, ANA, BIA, so index 1 is ANA. Deleting her through
    // the pointer must take her off the dataset's list, leaving BIA at index 1.
    delete ds->Records(1);  // ANA, one of the dataset's own
    ASSERT_EQ(ds->Records(0), first);
    EXPECT_EQ(ds->Records(1)->Index(), 1);
    ds->Last();
    EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "BIA");
    auto* loose = new TMemoryRecord(nullptr);
    EXPECT_EQ(loose->Index(), -1);
    delete loose;
    // The first round empties the dataset and fills it again before it is destroyed; the second
    // destroys it as it stands, with first and BIA still in it.
    if (round == 0) {
      ds->EmptyTable();  // a direct record and one of the dataset's own go with the store
      AddPerson(*ds, "CAIO", 3);
      // The pointer is not kept because the record joined the dataset, which frees it when it is
      // destroyed.
      new TMemoryRecord(ds.get());
      ds->First();
      EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "CAIO");
    }
  }  // the dataset goes with both kinds of record in it
}

TEST(MemData, CapacityIsPublished) {
  auto ds = People();
  SetPropValue(ds.get(), "Capacity", Variant(500));
  // The capacity may end up above the 500 asked for, so the published value is compared with the
  // one the dataset reports.
  EXPECT_GE(ds->Capacity(), 500);
  EXPECT_EQ(GetPropValue(ds.get(), "Capacity").AsInteger(), ds->Capacity());
  AddPerson(*ds, "ANA", 1);
  EXPECT_EQ(ds->RecordCount(), 1);
  EXPECT_TRUE(IsPublishedProp(ds.get(), "Filtered"));  // the dataset's own stay published
}

// ----- filtering -----

TEST(MemData, FilterDecidesNavigationAndDelete) {
  auto ds = People();
  for (const char* n : {"ANA", "BIA", "ALICE", "BRUNO", "AUGUSTO"}) AddPerson(*ds, n, 1);
  ds->Last();
  // Both bookmarks are taken before the filter is set, because BIA cannot be reached by moving
  // once it is on.
  TBookmark augusto = ds->GetBookmark();
  ds->First();
  ds->Next();
  TBookmark bia = ds->GetBookmark();
  // The handler reads the fields of the record being judged, not of the current one. The check
  // inside it runs each time a record is judged.
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    accept = d->FieldByName("NOME")->AsString()[0] == 'A';
    // Data fields are not written while filtering.
    EXPECT_EQ(ErrorOf([&] { d->FieldByName("VALOR")->SetAsFloat(3); }), kNotEditing);
  });
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), (V{"ANA", "ALICE", "AUGUSTO"}));
  EXPECT_EQ(ds->RecordCount(), 5);  // stored records, filtered or not
  EXPECT_FALSE(ds->IsSequenced());
  // Going to a filtered-out record keeps the position.
  ds->GotoBookmark(augusto);
  ds->GotoBookmark(bia);
  // Unlike a bookmark of a deleted record, which raises an error, one of a record the filter hides
  // is ignored and the cursor stays on AUGUSTO.
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "AUGUSTO");
  // Deleting the last record moves back to one that passes.
  ds->Delete();
  // No record follows AUGUSTO, so the cursor goes back; BRUNO is next to it but fails the filter,
  // and ALICE is the first that passes.
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "ALICE");
  ds->Last();
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "ALICE");
  // Changing the handler on an open dataset goes back to the first record.
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("NOME")->AsString()[0] == 'B'; });
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "BIA");
  EXPECT_TRUE(ds->Bof());
  ds->SetFiltered(false);
  EXPECT_TRUE(ds->IsSequenced());
  // All stored records show again except AUGUSTO, which really was deleted.
  EXPECT_EQ(Names(*ds), (V{"ANA", "BIA", "ALICE", "BRUNO"}));
}

// ----- sorting -----

TEST(MemData, CompareFieldsByType) {
  // The arguments are taken by value, so their addresses point to raw storage as a record holds
  // it. Each call must therefore pass the exact width of the field type, such as int16_t for a
  // Boolean.
  auto cmp = [](auto a, auto b, TFieldType t, bool ci = false) { return TJnMemoryData::CompareFields(&a, &b, t, ci); };
  EXPECT_LT(cmp(int16_t(-5), int16_t(3), ftSmallint), 0);
  EXPECT_GT(cmp(int32_t(7), int32_t(-7), ftInteger), 0);
  // Read as signed, 65535 would be -1 and come out smaller than 1.
  EXPECT_GT(cmp(uint16_t(65535), uint16_t(1), ftWord), 0);  // unsigned
  EXPECT_LT(cmp(int16_t(0), int16_t(-1), ftBoolean), 0);    // false before true
  // Any nonzero value is true, so 1 and -1 are equal. A plain numeric comparison would also have
  // put -1, a true, before false in the line above.
  EXPECT_EQ(cmp(int16_t(1), int16_t(-1), ftBoolean), 0);
  EXPECT_LT(cmp(1.5, 2.5, ftDateTime), 0);
  EXPECT_GT(cmp(int64_t(1) << 40, int64_t(-1), ftLargeint), 0);
  EXPECT_EQ(TJnMemoryData::CompareFields("abc", "ABC", ftString, true), 0);
  EXPECT_NE(TJnMemoryData::CompareFields("abc", "ABC", ftString, false), 0);
  // GUID text ignores case even when the flag asks for an exact comparison.
  EXPECT_EQ(TJnMemoryData::CompareFields("{ab}", "{AB}", ftGuid, false), 0);
  const char16_t w1[] = u"caf\u00e9", w2[] = u"CAF\u00c9";
  EXPECT_EQ(TJnMemoryData::CompareFields(w1, w2, ftWideString, true), 0);
  char v1[16] = {1}, v2[16] = {2};
  // Variant and BLOB values always compare as equal, whatever their bytes, which leaves the order
  // to the ids.
  EXPECT_EQ(TJnMemoryData::CompareFields(v1, v2, ftVariant, false), 0);
  EXPECT_EQ(TJnMemoryData::CompareFields(v1, v2, ftBlob, false), 0);
}

TEST(MemData, SortKeepsIdOrderForEqualKeys) {
  auto ds = People();
  AddPerson(*ds, "B", 2);
  AddPerson(*ds, "A", 2);
  AddPerson(*ds, "C", 1);
  ds->Append();
  ds->FieldByName("NOME")->SetAsString("N");  // VALOR null
  ds->Post();
  // The pointers stay good through the sorts, which reorder the list but do not copy the records.
  // B was added first and so has the smaller id.
  TMemoryRecord* b = ds->Records(0);
  TMemoryRecord* a = ds->Records(1);
  // No sort fields: by id.
  EXPECT_LT(ds->CompareRecords(b, a), 0);
  ds->SetSortFields({ds->FieldByName("VALOR")}, false, false);
  EXPECT_LT(ds->CompareRecords(b, a), 0);  // equal values: smaller id first
  ds->SortRecords();
  EXPECT_EQ(Names(*ds), (V{"N", "C", "B", "A"}));  // null first
  ds->SetSortFields({ds->FieldByName("VALOR")}, false, true);
  EXPECT_GT(ds->CompareRecords(b, a), 0);  // reversed when descending
  ds->SortRecords();
  // The exact reverse of the ascending order: the null goes last, and the id order of the equal A
  // and B is turned round too.
  EXPECT_EQ(Names(*ds), (V{"A", "B", "C", "N"}));
  ds->SetSortFields({ds->FieldByName("VALOR"), ds->FieldByName("NOME")}, false, false);
  ds->SortRecords();
  // NOME now settles the tie between the two records of value 2, so A comes before B although its
  // id is larger.
  EXPECT_EQ(Names(*ds), (V{"N", "C", "A", "B"}));

  // A Variant field never decides: the ids do.
  TJnMemoryData vs(nullptr);
  vs.FieldDefs().Add("V", ftVariant);
  vs.Open();
  for (const Variant& v : {Variant(9), Variant("a"), Variant(1)}) vs.AppendRecord({v});
  vs.SetSortFields({vs.FieldByName("V")}, false, false);
  vs.SortRecords();
  // The order of insertion is kept, 9 first. The cursor was on the last record appended, so this
  // also shows that sorting leaves it on the first one.
  EXPECT_EQ(vs.FieldByName("V")->AsInteger(), 9);
  EXPECT_LT(vs.CompareRecords(vs.Records(0), vs.Records(2)), 0);
  vs.SetSortFields({vs.FieldByName("V")}, false, true);
  EXPECT_GT(vs.CompareRecords(vs.Records(0), vs.Records(2)), 0);
}

// ----- Locate -----

TEST(MemData, LocateCases) {
  auto ds = People();
  for (const char* n : {"A", "Ana", "ABEL", "ab", "Bruno"}) AddPerson(*ds, n, 1);
  int scrolls = 0;
  ds->AfterScroll = [&](TDataSet*) { ++scrolls; };
  ds->SetRecNo(2);
  // Setting the record number scrolls too, so the counter is cleared before the call that must not
  // move.
  scrolls = 0;
  // The current record already matches: true, no move.
  EXPECT_TRUE(ds->Locate("NOME", "An", loPartialKey));
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(scrolls, 0);
  struct Case {
    const char* key;
    TLocateOptions options;
    const char* found;  // null: not found, position kept
  } cases[] = {
      {"AB", loPartialKey, "ABEL"},  // "A" alone does not match a two-letter key
      {"ab", loPartialKey, "ab"},
      {"ab", loPartialKey | loCaseInsensitive, "ABEL"},
      {"bruno", loCaseInsensitive, "Bruno"},
      {"Br", 0, nullptr},
      {"Z", loPartialKey | loCaseInsensitive, nullptr},
  };
  // Each case starts from record 2, "Ana", so a failed search can be told by the cursor still
  // being there. The search takes the first match in record order: ignoring case, "ab" finds ABEL
  // before the exact "ab" that follows it.
  for (const Case& c : cases) {
    ds->SetRecNo(2);
    bool found = ds->Locate("NOME", c.key, c.options);
    EXPECT_EQ(found, c.found != nullptr) << c.key;
    EXPECT_EQ(ds->FieldByName("NOME")->AsString(), c.found ? c.found : "Ana") << c.key;
  }
  // Several fields take an array of values; other types compare as values.
  ds->SetRecNo(1);
  ds->Edit();
  ds->FieldByName("VALOR")->SetAsFloat(9);
  ds->Post();
  ds->Last();
  // Both values must match in the same record: only the first one holds "A" with 9, after the edit
  // above.
  EXPECT_TRUE(ds->Locate("NOME;VALOR", Variant(std::vector<Variant>{Variant("A"), Variant(9.0)}), 0));
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_TRUE(ds->Locate("ID", 5, 0));
  EXPECT_EQ(ds->FieldByName("NOME")->AsString(), "Bruno");
  // No record has a null VALOR here, as AddPerson always sets it.
  EXPECT_FALSE(ds->Locate("VALOR", Variant::Null(), 0));
  // A filtered-out record is not found.
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("NOME")->AsString() != "ab"; });
  ds->SetFiltered(true);
  EXPECT_FALSE(ds->Locate("NOME", "ab", 0));
  // Closing drops the records, so the search that follows runs on an open dataset without any.
  ds->Close();
  ds->Open();
  EXPECT_FALSE(ds->Locate("NOME", "A", 0));  // empty
}

// ----- BLOB streams -----

TEST(MemData, BlobStreams) {
  auto ds = People();
  ds->SetName("Mem");
  auto* nota = static_cast<TBlobField*>(ds->FieldByName("NOTA"));
  // An empty dataset reads as an empty value.
  std::unique_ptr<TStream> empty(ds->CreateBlobStream(nota, bmRead));
  EXPECT_EQ(empty->Size(), 0);
  // The call is expected to raise before it returns a stream; the delete only keeps one from
  // leaking if it does not.
  EXPECT_EQ(ErrorOf([&] { delete ds->CreateBlobStream(nota, bmWrite); }), "Mem: " + kNotEditing);
  AddPerson(*ds, "ANA", 1);
  int changes = 0;
  nota->OnChange = [&](TField*) { ++changes; };
  ds->Edit();
  {
    std::unique_ptr<TStream> s(ds->CreateBlobStream(nota, bmReadWrite));
    s->WriteString("0123456789");
    // Four bytes back from the end of ten is position 6. The six letters written there replace
    // "6789" and run two bytes past it, which makes the size 12.
    EXPECT_EQ(s->Seek(-4, soEnd), 6);
    s->WriteString("ABCDEF");
    EXPECT_EQ(s->Size(), 12);
    EXPECT_EQ(s->Seek(2, soBeginning), 2);
    EXPECT_EQ(s->Seek(1, soCurrent), 3);
    char buf[4] = {};
    EXPECT_EQ(s->Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "345");
    // Positions stay inside what can be read: never before the start, nothing past the end.
    EXPECT_EQ(s->Seek(-5, soBeginning), 0);
    EXPECT_EQ(s->Seek(-50, soEnd), 0);
    // A position past the end is accepted as it is, but a read from there gives no bytes.
    EXPECT_EQ(s->Seek(100, soBeginning), 100);
    EXPECT_EQ(s->Read(buf, 3), 0);
    // Writes stay in the stream while it lives. The value reaches the field and its change handler
    // runs once when the stream is destroyed at the end of this block, so the scope matters.
    EXPECT_EQ(changes, 0);
  }
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(nota->Modified());
  {
    std::unique_ptr<TStream> s(ds->CreateBlobStream(nota, bmRead));
    EXPECT_EQ(s->Write("x", 1), 0);  // a reading stream writes nothing
    // The record is not posted yet: a stream opened during the edit reads the edited value.
    EXPECT_EQ(s->ReadString(s->Size()), "012345ABCDEF");
  }
  {
    std::unique_ptr<TStream> s(ds->CreateBlobStream(nota, bmWrite));  // starts empty
    EXPECT_EQ(s->Size(), 0);
    s->WriteString("novo");
  }
  ds->Post();
  EXPECT_EQ(nota->AsString(), "novo");
  // Editing the dataset is not enough: a read-only field refuses a writing stream even in that
  // state.
  nota->SetReadOnly(true);
  ds->Edit();
  EXPECT_EQ(ErrorOf([&] { delete ds->CreateBlobStream(nota, bmWrite); }), "Mem: Campo 'NOTA' n\xE3o pode ser modificado");
  ds->Cancel();
}

// Emptying a BLOB value is a change like any other write: the dataset and the field are
// marked modified, the field's change handler runs once, and the empty value is kept by the
// move that leaves the record (which posts it) as by a post, for each kind of BLOB field.
TEST(MemData, EmptyingABlobIsAChangeThatAMoveKeeps) {
  struct Emptying {
    const char* name;
    std::function<void(TBlobField*)> empty;
  };
  // Three ways to reach an empty value. The last one writes nothing: creating a writing stream and
  // destroying it is enough, since such a stream starts empty.
  const std::vector<Emptying> emptyings = {
      {"empty text", [](TBlobField* f) { f->SetAsString(""); }},
      {"Clear", [](TBlobField* f) { f->Clear(); }},
      {"a writing stream given nothing", [](TBlobField* f) { delete f->DataSet()->CreateBlobStream(f, bmWrite); }},
  };
  struct Leaving {
    const char* name;
    std::function<void(TDataSet&)> leave;
  };
  // Apart from Post, these leave the edited record by moving, which has to post it first.
  const std::vector<Leaving> leavings = {
      {"Post", [](TDataSet& ds) { ds.Post(); }},
      {"First", [](TDataSet& ds) { ds.First(); }},
      {"Next", [](TDataSet& ds) { ds.Next(); }},
      {"MoveBy", [](TDataSet& ds) { ds.MoveBy(1); }},
      {"Locate", [](TDataSet& ds) { ds.Locate("NOME", Variant("B"), 0); }},
  };
  const std::vector<std::pair<TFieldType, const char*>> kinds = {
      {ftMemo, "memo"}, {ftBlob, "blob"}, {ftGraphic, "graphic"}};
  // Each combination gets a new dataset, so no modified flag or change count is carried from one
  // to the next. The name built inside tells in a failure which combination it was.
  for (const auto& [type, kind] : kinds) {
    for (const Emptying& e : emptyings) {
      for (const Leaving& l : leavings) {
        const std::string name = std::string(kind) + ", " + e.name + ", " + l.name;
        TJnMemoryData ds(nullptr);
        ds.FieldDefs().Add("NOME", ftString, 10);
        ds.FieldDefs().Add("V", type);
        ds.Open();
        for (const char* n : {"A", "B"}) {
          ds.Append();
          ds.FieldByName("NOME")->SetAsString(n);
          ds.FieldByName("V")->SetAsString(std::string("valor de ") + n);
          ds.Post();
        }
        ds.First();
        auto* v = static_cast<TBlobField*>(ds.FieldByName("V"));
        int changes = 0;
        v->OnChange = [&](TField*) { ++changes; };
        ds.Edit();
        e.empty(v);
        EXPECT_TRUE(ds.Modified()) << name;
        EXPECT_TRUE(v->Modified()) << name;
        EXPECT_EQ(changes, 1) << name;
        EXPECT_TRUE(v->IsNull()) << name;
        l.leave(ds);
        // Back in browse state without an explicit Post: the move itself stored the edit.
        EXPECT_EQ(ds.State(), dsBrowse) << name;
        // Leaving may have ended on B, so A is looked up again to read what was stored.
        ASSERT_TRUE(ds.Locate("NOME", Variant("A"), 0)) << name;
        EXPECT_EQ(v->AsString(), "") << name;
        EXPECT_TRUE(v->IsNull()) << name;
        ds.Next();
        EXPECT_EQ(v->AsString(), "valor de B") << name;
        // Posting and moving are not changes of the value, so the handler has run only for the
        // emptying.
        EXPECT_EQ(changes, 1) << name;
      }
    }
  }
}

// A control that shows several rows: the dataset's cursor stays on the last row fetched
// while the active row is the first.
class RowsLink : public TDataLink {
 public:
  // With three rows to fill, going to the first record makes the dataset fetch the two after it as
  // well.
  RowsLink() { SetBufferCount(3); }
};

TEST(MemData, BlobReadsTheShownRecord) {
  auto ds = People();
  for (const char* n : {"ANA", "BIA", "CAIO"}) {
    ds->Append();
    ds->FieldByName("NOME")->SetAsString(n);
    ds->FieldByName("NOTA")->SetAsString(std::string("nota de ") + n);
    ds->Post();
  }
  TDataSource src(nullptr);
  src.SetDataSet(ds.get());
  RowsLink link;
  link.SetDataSource(&src);
  ds->First();
  // Positions count from zero: the dataset's cursor is on CAIO while the row shown is ANA. Reading
  // the BLOB from the cursor's record would give CAIO's note.
  EXPECT_EQ(ds->RecordPosition(), 2);
  EXPECT_EQ(ds->FieldByName("NOTA")->AsString(), "nota de ANA");
  link.SetDataSource(nullptr);
}

// ----- record copies over every field type -----

struct TypeCase {
  // One field to build and the value to store in it. An empty Variant means that the test stores
  // nothing, as for the auto-increment field.
  const char* name;
  TFieldType type;
  int size;
  Variant value;
};

// A sample for each type, in the same order at every call, so callers can build the structure and
// fill it in separate passes. Values with zero bytes are given an explicit length, as a plain
// literal would end at the first one.
std::vector<TypeCase> EveryFieldType() {
  return {
      {"S", ftString, 10, Variant("Jo\xE3o")},
      {"FC", ftFixedChar, 4, Variant("AB")},
      {"WS", ftWideString, 8, Variant("a\xE7\xE3o\x80")},
      {"G", ftGuid, 38, Variant("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      {"SI", ftSmallint, 0, Variant(-1234)},
      {"I", ftInteger, 0, Variant(-2000000000)},
      {"W", ftWord, 0, Variant(65000)},
      {"BO", ftBoolean, 0, Variant(true)},
      {"F", ftFloat, 0, Variant(3.25)},
      {"C", ftCurrency, 0, Variant(12.5)},
      {"BCD", ftBCD, 2, Variant(-98.76)},
      {"D", ftDate, 0, Variant(45000.0)},
      {"T", ftTime, 0, Variant(0.75)},
      {"DT", ftDateTime, 0, Variant(45000.5)},
      {"BY", ftBytes, 4, Variant(std::string("\x01\x00\xFF\x7F", 4))},
      {"VB", ftVarBytes, 6, Variant(std::string("\x00\x02", 2))},
      {"AI", ftAutoInc, 0, Variant()},
      {"L", ftLargeint, 0, Variant(-(int64_t(1) << 40))},
      {"B", ftBlob, 0, Variant(std::string("bin\x00\x01", 5))},
      {"M", ftMemo, 0, Variant("memo\r\nlinha")},
      {"GR", ftGraphic, 0, Variant("BM..")},
      {"FM", ftFmtMemo, 0, Variant("{\\rtf1}")},
      {"PO", ftParadoxOle, 0, Variant("ole1")},
      {"DO", ftDBaseOle, 0, Variant("ole2")},
      {"TB", ftTypedBinary, 0, Variant("typed")},
      {"OB", ftOraBlob, 0, Variant("oblob")},
      {"OC", ftOraClob, 0, Variant("oclob")},
      {"V", ftVariant, 0, Variant(int64_t(1) << 35)},
  };
}

// Copies the current record by field name. The target must be in edit or insert state and have
// every field of the source, except that its own auto-increment fields are skipped and keep the
// number it gave them.
void CopyRecord(TDataSet& from, TDataSet& to) {
  for (TField* f : from.Fields().List()) {
    TField* t = to.FieldByName(f->FieldName());
    if (t->DataType() == ftAutoInc) continue;
    // Nulls are cleared explicitly: copied as text they could not be told from empty values.
    if (f->IsNull()) t->Clear();
    else if (f->IsBlob()) t->SetAsString(f->AsString());
    else t->SetAsVariant(f->AsVariant());
  }
}

// Compares the current records of both datasets, so callers position them first. An ASSERT that
// fails here returns from this function only, not from the test.
void ExpectSameRecord(TDataSet& a, TDataSet& b) {
  ASSERT_EQ(a.FieldCount(), b.FieldCount());
  for (TField* f : a.Fields().List()) {
    TField* g = b.FieldByName(f->FieldName());
    EXPECT_EQ(g->DataType(), f->DataType()) << f->FieldName();
    if (f->DataType() == ftAutoInc) continue;  // each dataset numbers its own records
    // Nullness is checked apart from the text, because a null field also reads as an empty string.
    EXPECT_EQ(g->IsNull(), f->IsNull()) << f->FieldName();
    EXPECT_EQ(g->AsString(), f->AsString()) << f->FieldName();
    if (!f->IsBlob()) {
      EXPECT_TRUE(g->AsVariant() == f->AsVariant()) << f->FieldName();
    }
  }
}

TEST(MemData, RecordCopyOverEveryFieldType) {
  TJnMemoryData src(nullptr);
  for (const TypeCase& c : EveryFieldType()) src.FieldDefs().Add(c.name, c.type, c.size);
  src.Open();
  src.Append();
  for (const TypeCase& c : EveryFieldType()) {
    TField* f = src.FieldByName(c.name);
    if (c.value.IsEmpty()) continue;
    // Byte and BLOB fields take their value as a string, which carries the bytes unchanged, zeros
    // included.
    if (c.type == ftBytes || c.type == ftVarBytes || f->IsBlob()) f->SetAsString(c.value.AsString());
    else f->SetAsVariant(c.value);
  }
  src.Post();
  src.Append();  // every field null but the auto-increment
  src.Post();
  for (const TypeCase& c : EveryFieldType()) {
    TField* f = src.FieldByName(c.name);
    EXPECT_EQ(f->IsNull(), c.type != ftAutoInc) << c.name;
  }
  src.First();
  for (const TypeCase& c : EveryFieldType()) {
    TField* f = src.FieldByName(c.name);
    switch (c.type) {
      case ftAutoInc: EXPECT_EQ(f->AsInteger(), 1); break;
      case ftBoolean: EXPECT_TRUE(f->AsBoolean()); break;
      case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftDate:
      case ftTime: case ftDateTime: case ftLargeint:
        // Numbers are compared as doubles, since their text depends on the field type. The 64-bit
        // sample is a power of two, so a double holds it exactly.
        EXPECT_DOUBLE_EQ(f->AsFloat(), c.value.AsDouble()) << c.name;
        break;
      default: EXPECT_EQ(f->AsString(), c.value.AsString()) << c.name; break;
    }
  }

  src.Last();
  // The search starts from the blank last record and finds the first by its Variant field. This
  // also puts the source on record 1, where the first pass below needs it.
  EXPECT_TRUE(src.Locate("V", int64_t(1) << 35, 0));
  EXPECT_EQ(src.RecNo(), 1);

  TJnMemoryData copy(nullptr);
  copy.CopyStructure(&src);
  copy.Open();
  // The first pass copies the filled record and the second the blank one. Each goes to the copy
  // and back into the source as a new record, so both the original and the returned one are
  // compared with the copy.
  for (int pass = 0; pass < 2; ++pass) {
    copy.Append();
    CopyRecord(src, copy);
    copy.Post();
    src.Append();
    CopyRecord(copy, src);
    src.Post();
    src.SetRecNo(pass + 1);
    copy.Last();
    ExpectSameRecord(src, copy);
    src.Last();
    ExpectSameRecord(src, copy);
    // Puts the source on its blank record for the second pass.
    src.SetRecNo(2);
  }
}

// Gives each test a database with one full row and one row of nulls, reached through an alias in
// the session. The order of release in TearDown matters.
class MemDataQuery : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;

  void SetUp() override {
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    p.Add("USER NAME=APP");
    Session()->AddAlias("MEMFIX", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    db->SetDatabaseName("MEMDB");
    db->SetAliasName("MEMFIX");
    // Without this the open could stop at a login dialog.
    db->SetLoginPrompt(false);
    db->Open();
    db->Execute(
        "CREATE TABLE TGFTIP (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20), SI SMALLINT, I INTEGER, L BIGINT,"
        " F FLOAT, BO BIT, D DATE, T TIME, DT DATETIME, M TEXT, B BLOB)");
    db->Execute(
        "INSERT INTO TGFTIP VALUES (1, 'Jo\xE3o', -12, 123456, 1099511627776, 2.5, 1, '2024-03-15',"
        " '10:30:15', '2024-03-15 10:30:00', 'linha 1\r\nlinha 2', X'00FF10')");
    // Only the key is given, so every other column of row 2 is null.
    db->Execute("INSERT INTO TGFTIP (ID) VALUES (2)");
  }
  void TearDown() override {
    // The database goes first because it was opened through the alias that the next line removes.
    db.reset();
    Session()->DeleteAlias("MEMFIX");
  }
  // Returns the query closed, tied to the database by name alone, so that database must be there
  // when it is opened. A live query is needed only where the test writes through it.
  std::unique_ptr<TQuery> Query(const std::string& sql, bool live = false) {
    auto q = std::make_unique<TQuery>(nullptr);
    q->SetDatabaseName("MEMDB");
    q->SQL().SetText(sql);
    q->SetRequestLive(live);
    return q;
  }
};

TEST_F(MemDataQuery, RecordCopyToAndFromAQuery) {
  auto q = Query("SELECT * FROM TGFTIP ORDER BY ID", true);
  q->Open();
  TJnMemoryData mem(nullptr);
  mem.CopyStructure(q.get());
  EXPECT_EQ(mem.GetFieldNames(), q->GetFieldNames());
  mem.Open();
  for (int id : {1, 2}) {
    q->Locate("ID", id, 0);
    mem.Append();
    CopyRecord(*q, mem);
    mem.Post();
    ExpectSameRecord(*q, mem);
  }
  // The memory dataset is still on the copy of row 2, where the null text reads as empty.
  EXPECT_EQ(mem.FieldByName("S")->AsString(), "");
  mem.First();
  EXPECT_EQ(mem.FieldByName("S")->AsString(), "Jo\xE3o");
  EXPECT_EQ(mem.FieldByName("L")->AsLargeInt(), int64_t(1) << 40);
  // The value starts with a zero byte, so a copy that treated it as a C string would come back
  // empty.
  EXPECT_EQ(mem.FieldByName("B")->AsString(), std::string("\x00\xFF\x10", 3));
  // Back into the table as new rows, then read again from the database.
  for (int id : {11, 12}) {
    q->Append();
    CopyRecord(mem, *q);
    // Replaces the key just copied from the memory record, 1 or 2, which the table already holds
    // as primary key.
    q->FieldByName("ID")->SetAsInteger(id);
    q->Post();
    mem.Next();
  }
  // A second query reads the rows from the database, so the comparison does not rest on what the
  // first one keeps in memory.
  auto back = Query("SELECT * FROM TGFTIP WHERE ID IN (11, 12) ORDER BY ID");
  back->Open();
  mem.First();
  // Rows 11 and 12 come back in key order, matching the order of the memory records they were made
  // from, so both sides can step together.
  for (int k = 0; k < 2; ++k) {
    for (TField* f : mem.Fields().List()) {
      if (f->FieldName() == "ID") continue;
      TField* g = back->FieldByName(f->FieldName());
      EXPECT_EQ(g->IsNull(), f->IsNull()) << f->FieldName();
      EXPECT_EQ(g->AsString(), f->AsString()) << f->FieldName();
    }
    back->Next();
    mem.Next();
  }
}

}  // namespace
