// The set's data-aware edit: its text through the data link and the focus cycle, the
// dataset's pictures, exit validation, clipboard, the record update (picture check, date
// store with the epoch year) and its published properties.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "TypInfo.h"
#include "editFixture.h"
#include "kxIntl.h"

using namespace vcl;
using namespace kx;

namespace {

using Fixture = editfix::EditForm<>;

// ---- text through the link and the focus cycle ----

// The field shows its display form unfocused and its edit form focused.
void ShowBrackets(TField* f) {
  f->OnGetText = [](TField* s, std::string& text, bool display) {
    text = display ? "[" + s->AsString() + "]" : s->AsString();
  };
}

TEST(KxDBEdit, ABoundEditSwitchesBetweenDisplayAndEditFormsWithTheFocus) {
  Fixture f;
  f.Bind("NOME");
  ShowBrackets(f.Field("NOME"));
  f.query->Refresh();
  ASSERT_TRUE(f.Show());
  EXPECT_EQ(f.edit->Text(), "[Maria]");
  f.Enter();
  EXPECT_TRUE(f.edit->kxFocused());
  EXPECT_EQ(f.edit->Text(), "Maria");
  f.Leave();
  EXPECT_FALSE(f.edit->kxFocused());
  EXPECT_EQ(f.edit->Text(), "[Maria]");
  EXPECT_EQ(f.edit->SelStart(), 0);
  // Moving to another record follows the field.
  f.query->Next();
  EXPECT_EQ(f.edit->Text(), "[Jo]");
}

TEST(KxDBEdit, AnUnboundEditKeepsItsTextThroughTheFocusAndResetRestoresIt) {
  Fixture f;
  f.Load();
  ASSERT_TRUE(f.Show());
  f.edit->SetText("abc");
  f.Enter();
  EXPECT_FALSE(f.edit->Modified());  // entering an unbound edit starts unmodified
  f.Type("xy");
  EXPECT_EQ(f.edit->Text(), "xy");  // the whole text was selected on entering
  EXPECT_TRUE(f.edit->Modified());
  f.Leave();
  EXPECT_EQ(f.edit->Text(), "xy");
  f.Enter();
  f.Type("z");
  EXPECT_EQ(f.edit->Text(), "z");
  f.edit->Reset();  // back to the text of when the focus came in
  EXPECT_EQ(f.edit->Text(), "xy");
  EXPECT_FALSE(f.edit->Modified());
  EXPECT_EQ(f.edit->SelLength(), 2);
}

TEST(KxDBEdit, TheWindowIsWritableOnlyWhileTheLinkEditsOrWhenLoadedUnbound) {
  Fixture f;
  EXPECT_TRUE(f.edit->WindowReadOnly());  // made read-only
  f.Load();
  EXPECT_FALSE(f.edit->WindowReadOnly());  // an unbound edit takes typing once loaded
  f.Bind("NOME");
  EXPECT_TRUE(f.edit->WindowReadOnly());
  f.query->Edit();
  EXPECT_FALSE(f.edit->WindowReadOnly());
  f.query->Cancel();
  EXPECT_TRUE(f.edit->WindowReadOnly());
}

TEST(KxDBEdit, ReadOnlyIsTheLinksAndReachesTheWindowAsTheStateAllows) {
  struct Case {
    bool bound, loading, value, windowBefore, windowAfter;
  };
  const Case cases[] = {
      {false, false, true, false, true},  {false, false, false, true, false}, {true, false, true, false, false},
      {true, false, false, true, false}, {false, true, true, false, false},  {false, true, false, true, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    if (c.bound) f.Bind("NOME");
    f.edit->SetWindowReadOnly(c.windowBefore);
    if (c.loading) f.edit->BeginLoading();
    f.edit->SetReadOnly(c.value);
    EXPECT_EQ(f.edit->kxReadOnly(), c.value);
    EXPECT_EQ(f.edit->DataLink()->ReadOnly(), c.value);
    EXPECT_EQ(f.edit->WindowReadOnly(), c.windowAfter) << c.bound << c.loading << c.value;
  }
}

// ---- MaxLength from the field ----

TEST(KxDBEdit, MaxLengthFollowsAStringFieldAndLoadingResetsOneEqualToItsSize) {
  {
    Fixture f;
    f.Bind("NOME");
    EXPECT_EQ(f.edit->MaxLength(), 20);
  }
  struct Case {
    int designed, afterLoad;
  };
  for (Case c : {Case{20, 0}, Case{12, 12}}) {
    Fixture f;
    f.edit->BeginLoading();
    f.edit->SetMaxLength(c.designed);
    f.Bind("NOME");
    f.edit->Loaded();
    EXPECT_EQ(f.edit->MaxLength(), c.afterLoad);
    f.query->Next();  // the next data change takes the field's size again when it was reset
    EXPECT_EQ(f.edit->MaxLength(), c.afterLoad ? c.afterLoad : 20);
  }
  Fixture f;  // a date field leaves MaxLength alone
  f.Bind("DATA");
  EXPECT_EQ(f.edit->MaxLength(), 0);
}

// ---- link plumbing ----

TEST(KxDBEdit, TheLinkAnswersItsMessageAndARemovedSourceIsCleared) {
  Fixture f;
  f.Bind("NOME");
  EXPECT_EQ(f.edit->Perform(CM_GETDATALINK, 0, 0), reinterpret_cast<LRESULT>(f.edit->DataLink()));
  f.source->Free();
  f.source = nullptr;
  EXPECT_EQ(f.edit->DataSource(), nullptr);
  EXPECT_EQ(f.edit->Field(), nullptr);
}

}  // namespace
