// The set's data-aware edit: its text through the data link and the focus cycle, the
// dataset's pictures, exit validation, clipboard, the record update (picture check, date
// store with the epoch year) and its published properties.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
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
  // The handler was attached after the bind, so the link has to read the field again before the
  // brackets can show.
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
  // This second entry makes "xy" the text that Reset returns to; the earlier "abc" is gone.
  f.Enter();
  f.Type("z");
  EXPECT_EQ(f.edit->Text(), "z");
  f.edit->Reset();  // back to the text of when the focus came in
  EXPECT_EQ(f.edit->Text(), "xy");
  EXPECT_FALSE(f.edit->Modified());
  // Reset also selects the restored text, here both characters of "xy".
  EXPECT_EQ(f.edit->SelLength(), 2);
}

// The window's read-only state is separate from the ReadOnly property. It follows the dataset's
// state even though nobody sets ReadOnly here, so code that changes one must not assume the other.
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
  // Unbound, the window takes the value. Bound, true leaves a writable window as it is, and false
  // makes a read-only one writable. While loading, the window keeps what it had, and only the
  // property and the link change.
  const Case cases[] = {
      {false, false, true, false, true},  {false, false, false, true, false}, {true, false, true, false, false},
      {true, false, false, true, false}, {false, true, true, false, false},  {false, true, false, true, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    if (c.bound) f.Bind("NOME");
    // Set after the bind, which changes this flag itself, and before loading begins, so that
    // windowAfter shows the effect of SetReadOnly alone.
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
  // A designed length of 20 equals the size of NOME, so it counts as taken from the field and goes
  // back to 0. A length of 12 is a limit of its own and stays.
  struct Case {
    int designed, afterLoad;
  };
  for (Case c : {Case{20, 0}, Case{12, 12}}) {
    Fixture f;
    f.edit->BeginLoading();
    f.edit->SetMaxLength(c.designed);
    f.Bind("NOME");
    // Comes after the bind because the designed length can be compared with the field's size only
    // once the field is known.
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
  // The fixture's pointer would dangle after Free, so it is cleared before anything else can use
  // it.
  f.source = nullptr;
  EXPECT_EQ(f.edit->DataSource(), nullptr);
  EXPECT_EQ(f.edit->Field(), nullptr);
}

}  // namespace

namespace {

// ---- pictures from the dataset ----

// A query whose table defines pictures of its own, as a Paradox table does.
class TPictureTableQuery : public TkxQuery, public IkxTablePictures {
  VCL_CLASS(TPictureTableQuery, TkxQuery)
 public:
  using TkxQuery::TkxQuery;
  std::string kxGetParadoxPicture(const std::string& FieldName) const override {
    return SameText(FieldName, "FONE") ? std::string("###-####") : std::string();
  }
};

TEST(KxDBEdit, TheDataSetsMaskIsReadThroughAndLocksAllowInvalidExit) {
  Fixture f;
  // One entry per line, with tabs between its parts: the field name, the picture, then the
  // auto-fill flag, whose F is read back below as AutoFill() being false.
  f.query->PictureMasks().SetText("FONE\t###-####\tF\tT\n");
  f.Bind("FONE");
  TkxDBPicture* p = f.edit->Picture();
  EXPECT_EQ(p->PictureMask(), "###-####");
  EXPECT_FALSE(p->AutoFill());
  // The setter is called but has no effect while the picture comes from the dataset.
  p->SetAllowInvalidExit(true);
  EXPECT_FALSE(p->AllowInvalidExit());
  EXPECT_TRUE(f.edit->kxEditUsesPictureMask());
  // A picture that the dataset supplies is not stored with the form, as it would duplicate the
  // dataset's entry.
  EXPECT_FALSE(IsStoredProp(f.edit, "Picture"));
  // The published path reads the same.
  EXPECT_EQ(GetStrProp(GetObjectProp(f.edit, "Picture"), "PictureMask"), "###-####");
  // The edit's own picture, once the dataset's is not taken, goes with the form when it is
  // not empty.
  p->SetPictureMaskFromDataSet(false);
  EXPECT_EQ(p->PictureMask(), "###-####");  // refreshed from the dataset by the last read
  EXPECT_TRUE(IsStoredProp(f.edit, "Picture"));
  p->SetPictureMask("");
  EXPECT_FALSE(IsStoredProp(f.edit, "Picture"));
  EXPECT_FALSE(f.edit->kxEditUsesPictureMask());
  // Switching the use of pictures off wins over a mask that is not empty.
  f.edit->SetUsePictureMask(false);
  p->SetPictureMask("##");
  EXPECT_FALSE(f.edit->kxEditUsesPictureMask());
}

TEST(KxDBEdit, AssigningAPictureWritesTheDataSetsEntryBackAndKeepsTheLibraryMaskEmpty) {
  Fixture f;
  f.query->PictureMasks().SetText("FONE\t###-####\tF\tT\n");
  f.Bind("FONE");
  // This library mask shows which of the two applies: EditMask stays empty while the picture is in
  // use, and gives this text once it is not.
  f.Field("FONE")->SetEditMask("999;0;_");
  TkxDBPicture source;
  // Taken off the dataset first, so that the mask and the auto-fill flag set next are the source's
  // own.
  source.SetPictureMaskFromDataSet(false);
  source.SetPictureMask("(##)");
  source.SetAutoFill(true);
  f.edit->SetPicture(&source);
  // The assignment goes through to the query's list: the mask is replaced and the auto-fill flag
  // turns from F to T. The text comes back with CR LF although it was set with a bare LF.
  EXPECT_EQ(f.query->PictureMasks().Text(), "FONE\t(##)\tT\tT\r\n");
  EXPECT_EQ(f.edit->EditMask(), "");
  EXPECT_EQ(f.edit->Picture()->PictureMask(), "(##)");
  // Without a picture in use the field's own edit mask applies.
  f.edit->SetUsePictureMask(false);
  f.edit->SetPicture(&source);
  EXPECT_EQ(f.edit->EditMask(), "999;0;_");
}

TEST(KxDBEdit, APictureThatTheTableDefinesCannotBeChanged) {
  Fixture f;
  auto* q = Create<TPictureTableQuery>(f.form);
  q->SetDatabaseName("KXEDITFIX");
  q->SQL().SetText("SELECT ID, FONE FROM KXEDIT");
  // The query's own list has the same picture. The test before this one changes such an entry
  // freely, so the refusal below rests on the table's definition.
  q->PictureMasks().SetText("FONE\t###-####\tT\tT\n");
  f.source->SetDataSet(q);
  q->Open();
  f.edit->SetDataSource(f.source);
  f.edit->SetDataField("FONE");
  f.edit->Picture()->SetPictureMask("####");
  // The refusal is shown in a message box and not raised: the setter returns normally and the mask
  // stays as it was.
  EXPECT_EQ(f.boxes, std::vector<std::string>({"Picture mask already defined in Paradox table. "}));
  EXPECT_EQ(f.edit->Picture()->PictureMask(), "###-####");
}

// ---- exit validation ----

TEST(KxDBEdit, AnExitWithATextThatFailsThePictureKeepsTheFocusAndBeepsOnce) {
  struct Case {
    const char* typed;
    bool allowInvalidExit;
    bool stays;
  };
  // "12" is one digit short of "###" and "123" completes it. The third row repeats the short text
  // with invalid exits allowed, and then the focus may go.
  for (Case c : {Case{"12", false, true}, Case{"123", false, false}, Case{"12", true, false}}) {
    Fixture f;
    f.edit->Picture()->SetPictureMask("###");
    f.edit->Picture()->SetAllowInvalidExit(c.allowInvalidExit);
    std::vector<bool> checks;
    f.edit->OnCheckValue = [&](TObject*, bool passed) { checks.push_back(passed); };
    f.Load();
    ASSERT_TRUE(f.Show());
    f.Enter();
    f.Type(c.typed);
    ASSERT_EQ(f.edit->Text(), c.typed);
    f.Leave();
    // Lets the window settle, so that the focus and the beeps are read in their final state.
    testsupport::WaitSettled(f.form->Handle());
    EXPECT_EQ(f.EditFocused(), c.stays) << c.typed << c.allowInvalidExit;
    EXPECT_EQ(f.beeps, c.stays ? 1 : 0);
    // The handler is called exactly once for the exit, and it gets the result of the picture check
    // even when an invalid exit is allowed: the third row still reports false.
    EXPECT_EQ(checks, std::vector<bool>({std::string(c.typed) == "123"}));
    if (c.stays) {
      EXPECT_TRUE(f.edit->Modified());
      EXPECT_TRUE(f.edit->kxFocused());  // the focused state stays with a refused exit
      EXPECT_EQ(f.edit->SelLength(), 2);
    }
  }
}

// ---- clipboard ----

void PutOnClipboard(HWND owner, const std::string& text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  // CF_TEXT ends with a zero byte, hence the extra character, and SetClipboardData needs a movable
  // block.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(g), text.c_str(), text.size() + 1);
  GlobalUnlock(g);
  // The system owns the block once this succeeds, so it is not freed here.
  SetClipboardData(CF_TEXT, g);
  CloseClipboard();
}

TEST(KxDBEdit, APasteOverAPictureRunsAutoFillAndChecksTheText) {
  struct Case {
    const char* before;
    int caret;
    const char* pasted;
    const char* after;
    int caretAfter;
    bool passes;
  };
  // In the first row "555" fits so far, so the dash is added and the caret goes to 4, but four
  // digits are still missing and the check reports false. "5551" has a digit where the dash is
  // due, so nothing is filled in.
  const Case cases[] = {
      {"", 0, "555", "555-", 4, false},     // the literal filled in, the caret after it
      {"", 0, "555-1234", "555-1234", 8, true},
      {"555-", 4, "1234", "555-1234", 8, true},
      {"", 0, "5551", "5551", 4, false},    // a failing text is left as pasted
      {"", 0, "abc", "abc", 3, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.edit->Picture()->SetPictureMask("###-####");
    std::vector<bool> checks;
    f.edit->OnCheckValue = [&](TObject*, bool passed) { checks.push_back(passed); };
    f.Load();
    ASSERT_TRUE(f.Show());
    f.Enter();
    f.edit->SetText(c.before);
    f.edit->SetSelStart(c.caret);
    // SetText may have marked the edit; clearing the mark makes sure that the one found below
    // comes from the paste.
    f.edit->SetModified(false);
    PutOnClipboard(f.form->Handle(), c.pasted);
    f.edit->PasteFromClipboard();
    EXPECT_EQ(f.edit->Text(), c.after) << c.pasted;
    EXPECT_EQ(f.edit->SelStart(), c.caretAfter) << c.pasted;
    EXPECT_TRUE(f.edit->Modified());
    EXPECT_EQ(checks, std::vector<bool>({c.passes})) << c.pasted;
  }
}

TEST(KxDBEdit, AReadOnlyUnboundEditIgnoresAPaste) {
  Fixture f;
  f.Load();
  // Set after loading, because during loading the value would not reach the window.
  f.edit->SetReadOnly(true);
  ASSERT_TRUE(f.Show());
  f.Enter();
  PutOnClipboard(f.form->Handle(), "xyz");
  f.edit->PasteFromClipboard();
  EXPECT_EQ(f.edit->Text(), "");
  EXPECT_FALSE(f.edit->Modified());
}

TEST(KxDBEdit, PasteCutAndUndoOnABoundEditPutTheDataSetIntoEditAndMarkTheLink) {
  struct Case {
    const char* name;
    void (*act)(TkxDBEdit*);
  };
  // Lambdas without captures convert to plain function pointers, so all three actions share one
  // type. Undo has nothing to take back here and still puts the dataset into edit.
  const Case cases[] = {
      {"paste", [](TkxDBEdit* e) { e->PasteFromClipboard(); }},
      {"cut", [](TkxDBEdit* e) { e->CutToClipboard(); }},
      {"undo", [](TkxDBEdit* e) { e->Undo(); }},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Bind("NOME");
    ASSERT_TRUE(f.Show());
    f.Enter();
    PutOnClipboard(f.form->Handle(), "Ana");
    // Shows that entering the edit did not start editing, so the state found below comes from the
    // action.
    EXPECT_EQ(f.query->State(), dsBrowse);
    c.act(f.edit);
    EXPECT_EQ(f.query->State(), dsEdit) << c.name;
    EXPECT_TRUE(f.edit->DataLink()->IsModified()) << c.name;
    EXPECT_TRUE(f.edit->Modified()) << c.name;
  }
}

}  // namespace

namespace {

// ---- the record update ----

// Puts text into the focused bound edit as typing would, and leaves it.
void TypeAndLeave(Fixture& f, const std::string& text) {
  f.Enter();
  // Needed before the text is marked: the link stores only while the dataset is in edit.
  f.query->Edit();
  f.edit->SetText(text);
  // SetText alone does not mark the link as changed. Without this call, leaving would write
  // nothing.
  f.edit->kxEditSetModifiedState(true);
  f.Leave();
}

TEST(KxDBEdit, AFailingTextOnUpdateGoesToTheDataSetsHandlerWhichMayLetItThroughToThePostCheck) {
  // Kept as the set does it: a handler that does not raise lets the text be stored; the
  // mask check on post then refuses the record.
  Fixture f;
  f.query->PictureMasks().SetText("FONE\t###-####\tT\tT\n");
  // Makes Post check the mask once more, which is what refuses the record in the end.
  f.query->SetValidateWithMask(true);
  std::vector<std::string> reported;
  f.query->OnInvalidValue() = [&](TDataSet* ds, TField* field) {
    EXPECT_EQ(ds, f.query);
    reported.push_back(field->FieldName());
  };
  f.Bind("FONE");
  ASSERT_TRUE(f.Show());
  TypeAndLeave(f, "12");
  EXPECT_EQ(reported, std::vector<std::string>({"FONE"}));
  // The failing text does reach the field, because the handler returned without raising.
  EXPECT_EQ(f.Field("FONE")->AsString(), "12");
  EXPECT_TRUE(f.errors.empty());
  // Stays empty if Post does not raise, and then the comparison below fails.
  std::string posted;
  try {
    f.query->Post();
  } catch (const EDatabaseError& e) {
    posted = e.Message();
  }
  EXPECT_EQ(posted, "Invalid characters. Field : FONE");
  EXPECT_EQ(f.query->State(), dsEdit);
  // The handler was called twice: once when the edit was left and once by the check in Post.
  EXPECT_EQ(reported.size(), 2u);
}

TEST(KxDBEdit, AFailingTextWithoutAHandlerRaisesThePictureErrorAndKeepsTheEditFocused) {
  Fixture f;
  f.query->PictureMasks().SetText("FONE\t###-####\tT\tT\n");
  f.Bind("FONE");
  ASSERT_TRUE(f.Show());
  TypeAndLeave(f, "12");
  testsupport::WaitSettled(f.form->Handle());
  ASSERT_EQ(f.errors.size(), 1u);
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the "e"
  // of "es" would be read as part of \xf5.
  EXPECT_EQ(f.errors[0], "Valor digitado \xe9 inv\xe1lido. Use a tecla <Esc> para cancelar as altera\xe7\xf5" "es");
  EXPECT_EQ(f.beeps, 1);  // the picture error's own beep
  // The field keeps the record's old value; the rejected text is only in the edit.
  EXPECT_EQ(f.Field("FONE")->AsString(), "555-1234");
  EXPECT_TRUE(f.EditFocused());
  // The mark stays, so the next exit tries to store the text again.
  EXPECT_TRUE(f.edit->Modified());
  EXPECT_EQ(f.edit->Text(), "12");
  EXPECT_EQ(f.edit->SelLength(), 2);
  // A text that passes is stored on the next exit.
  f.edit->SetText("555-9876");
  f.edit->kxEditSetModifiedState(true);
  f.Leave();
  EXPECT_EQ(f.Field("FONE")->AsString(), "555-9876");
  EXPECT_EQ(f.edit->Text(), "555-9876");
}

TEST(KxDBEdit, ADateTypedForADateTimeFieldTakesTheEpochYear) {
  struct Case {
    int epoch;
    const char* typed;
    const char* stored;  // yyyy-mm-dd; "2024-03-15" is the value the field had
  };
  // A nonzero epoch starts the hundred years: 1980 turns 79 into 2079, as 1979 lies before it. An
  // epoch of 0 means 1950 to 2049, so 30 gives 2030. Four-digit years are left alone. "29/02/00"
  // is 29 February 2000 by the 1950 pivot, but 1900 had no such day, so there is neither an error
  // nor a new value.
  const Case cases[] = {
      {0, "15/03/30", "2030-03-15"},    {1900, "15/03/30", "1930-03-15"}, {1980, "01/12/79", "2079-12-01"},
      {0, "01/12/1979", "1979-12-01"},  {0, "7/1/05", "2005-01-07"},
      {1900, "29/02/00", "2024-03-15"},  // whole with 1950's pivot, not with this one: not stored
  };
  for (const Case& c : cases) {
    Fixture f;
    f.edit->SetEpochYear(c.epoch);
    f.Bind("DATA");
    ASSERT_TRUE(f.Show());
    TypeAndLeave(f, c.typed);
    EXPECT_TRUE(f.errors.empty()) << c.typed;
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", f.Field("DATA")->AsDateTime()), c.stored) << c.typed;
    const double stored = f.Field("DATA")->AsDateTime();
    // The stored value is a whole day number, with no time of day left in it.
    EXPECT_EQ(stored, std::trunc(stored));
  }
}

TEST(KxDBEdit, AnUnparseableDateIsNotStoredAndAnEmptyTextClearsTheField) {
  struct Case {
    const char* typed;
    bool raises;
    bool null;
  };
  // Both bad dates raise an error and leave the old value in the field. The empty text is no
  // error: it sets the field to null, and the focus moves on.
  for (Case c : {Case{"31/02/2024", true, false}, Case{"15/xx", true, false}, Case{"", false, true}}) {
    Fixture f;
    f.Bind("DATA");
    ASSERT_TRUE(f.Show());
    TypeAndLeave(f, c.typed);
    EXPECT_EQ(f.errors.size(), c.raises ? 1u : 0u) << c.typed;
    EXPECT_EQ(f.Field("DATA")->IsNull(), c.null) << c.typed;
    if (!c.null) {
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd", f.Field("DATA")->AsDateTime()), "2024-03-15") << c.typed;
    }
    // The edit keeps the focus in exactly the cases that raise.
    EXPECT_EQ(f.EditFocused(), c.raises) << c.typed;
  }
}

TEST(KxDBEdit, OnlyAModifiedTextOfAnEditingLinkIsStored) {
  Fixture f;
  f.Bind("NOME");
  ASSERT_TRUE(f.Show());
  f.Enter();
  // The dataset is in edit here, so the missing mark alone is what keeps "Ana" from being stored.
  f.query->Edit();
  f.edit->SetText("Ana");  // not marked modified: the link writes nothing
  f.Leave();
  EXPECT_EQ(f.Field("NOME")->AsString(), "Maria");
  // A read-only field refuses the mark.
  f.Enter();
  // Set after the dataset went into edit, so the refused mark is due to the field and not to the
  // dataset's state.
  f.Field("NOME")->SetReadOnly(true);
  f.edit->SetText("Ana");
  f.edit->kxEditSetModifiedState(true);
  EXPECT_FALSE(f.edit->DataLink()->IsModified());
  f.Field("NOME")->SetReadOnly(false);
  // The same text is still in the edit; once the field takes changes again, the mark is accepted
  // and the exit stores it.
  f.edit->kxEditSetModifiedState(true);
  EXPECT_TRUE(f.edit->DataLink()->IsModified());
  f.Leave();
  EXPECT_EQ(f.Field("NOME")->AsString(), "Ana");
}

}  // namespace

namespace {

// ---- memo, routing, published face ----

TEST(KxDBEdit, AMemoFieldShowsAndStoresItsWholeText) {
  Fixture f;
  f.Bind("NOTA");
  // Makes sure that the column really comes as a memo field; with an ordinary string field the
  // checks below would prove nothing.
  ASSERT_NE(dynamic_cast<TMemoField*>(f.Field("NOTA")), nullptr);
  ASSERT_TRUE(f.Show());
  EXPECT_EQ(f.edit->Text(), "linha");  // not the field's "(MEMO)"
  TypeAndLeave(f, "outra linha");
  EXPECT_EQ(f.Field("NOTA")->AsString(), "outra linha");
  EXPECT_EQ(f.edit->Text(), "outra linha");
}

// Counts the messages that reach the handlers the edit routes them to.
class TRoutedEdit : public TkxDBEdit {
  VCL_CLASS(TRoutedEdit, TkxDBEdit)
 public:
  using TkxDBEdit::TkxDBEdit;
  int erase = 0, scroll = 0, keys = 0;

 protected:
  // Each override counts and then calls the inherited handler, so the edit behaves as usual.
  // Without that call in CNKeyDown, the Tab check below could not be relied on.
  void WMEraseBkgnd(TMessage& m) override {
    ++erase;
    TkxDBEdit::WMEraseBkgnd(m);
  }
  void WMVScroll(TMessage& m) override {
    ++scroll;
    TkxDBEdit::WMVScroll(m);
  }
  void CNKeyDown(TMessage& m) override {
    ++keys;
    TkxDBEdit::CNKeyDown(m);
  }
};

TEST(KxDBEdit, EraseScrollAndKeyNotificationsReachTheirHandlers) {
  editfix::EditForm<TRoutedEdit> f;
  f.Load();
  ASSERT_TRUE(f.Show());
  f.Enter();
  HDC dc = GetDC(f.edit->Handle());
  // The message carries the device context in wParam, so a real one is fetched for the call and
  // released after it.
  SendMessageA(f.edit->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(f.edit->Handle(), dc);
  SendMessageA(f.edit->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  // At least one, because ordinary painting can erase the background as well; the scroll message
  // comes only from this test and is counted exactly.
  EXPECT_GE(f.edit->erase, 1);
  EXPECT_EQ(f.edit->scroll, 1);
  testsupport::PressKeys({VK_TAB});  // the key's notification, and Tab still moves on
  testsupport::WaitInputTaken(f.form->Handle());
  EXPECT_GE(f.edit->keys, 1);
  EXPECT_EQ(GetFocus(), f.other->Handle());
}

TEST(KxDBEdit, ANewEditStartsWithTheSetsDefaultsAndPublishesItsProperties) {
  Fixture f;
  TkxDBEdit* e = f.edit;
  EXPECT_TRUE(e->AutoSize());
  EXPECT_TRUE(e->ControlStyle() & csReplicatable);
  EXPECT_TRUE(e->UsePictureMask());
  EXPECT_TRUE(e->AutoFillDate());
  EXPECT_EQ(e->EpochYear(), 0);
  EXPECT_EQ(e->ExtraOptions()[0].AsInteger(), 0);
  EXPECT_FALSE(e->ExtraOptions()[1].AsBoolean());
  EXPECT_TRUE(e->ExtraOptions()[2].AsBoolean());
  EXPECT_FALSE(e->ExtraOptions()[3].AsBoolean());
  EXPECT_TRUE(e->Picture()->PictureMaskFromDataSet());
  EXPECT_TRUE(e->Picture()->AutoFill());
  EXPECT_FALSE(e->Picture()->AllowInvalidExit());
  EXPECT_EQ(e->Picture()->OwnerEdit(), e);

  struct Case {
    const char* name;
    Variant value;
  };
  // AutoFillDate and UsePictureMask start out true, as checked above, so they are written as false
  // to make the change visible.
  const Case cases[] = {
      {"AutoFillDate", Variant(false)},  {"ReadOnly", Variant(true)},        {"ShowVertScrollBar", Variant(true)},
      {"UnboundDataType", Variant(2)},   {"UnboundAlignment", Variant(1)},   {"UsePictureMask", Variant(false)},
      {"WantReturns", Variant(true)},    {"WordWrap", Variant(true)},
  };
  for (const Case& c : cases) {
    SetPropValue(e, c.name, c.value);
    // Comparing as integers lets one loop serve the Boolean and the ordinal properties.
    EXPECT_EQ(GetPropValue(e, c.name).AsInteger(), c.value.AsInteger()) << c.name;
  }
  // The 2 written by name above is the ordinal of this value.
  EXPECT_EQ(e->UnboundDataType(), kxEdtTime);
  EXPECT_TRUE(e->kxReadOnly());
  // Opened first, so that the edit finds its field as soon as DataField names it.
  f.query->Open();
  SetObjectProp(e, "DataSource", f.source);
  SetPropValue(e, "DataField", Variant(std::string("NOME")));
  EXPECT_EQ(e->Field(), f.Field("NOME"));
  EXPECT_EQ(GetObjectProp(e, "Frame"), e->Frame());
  auto* check = GetEventProp<TkxValidateEvent>(e, "OnCheckValue", "TkxValidateEvent");
  ASSERT_NE(check, nullptr);
  // The lookup gives the address of the event member itself and not a copy, so a handler assigned
  // through it is the edit's own.
  EXPECT_EQ(check, &e->OnCheckValue);
  EXPECT_NE((GetEventProp<TControlNotifyEvent>(e, "OnChange", "TNotifyEvent")), nullptr);
}

}  // namespace

namespace {

TEST(KxDBEdit, ATransparentFrameRecreatesTheWindowOnExitAndPaintsNormallyWhileFocused) {
  Fixture f;
  f.edit->Frame()->SetEnabled(true);
  f.edit->Frame()->SetTransparent(true);
  f.Load();
  ASSERT_TRUE(f.Show());
  f.Enter();
  // Set before leaving, so that the recreated window can be seen to take the text over.
  f.edit->SetText("abc");
  EXPECT_FALSE(f.edit->Frame()->TransparentPaint());
  const HWND before = f.edit->Handle();
  f.Leave();
  EXPECT_TRUE(f.edit->Frame()->TransparentPaint());
  EXPECT_NE(f.edit->Handle(), before);  // made again for its transparent look
  EXPECT_TRUE(IsWindow(f.edit->Handle()));
  EXPECT_EQ(f.edit->Text(), "abc");
  // Making the window again must not pull the focus back from the control it has just moved to.
  EXPECT_EQ(GetFocus(), f.other->Handle());
  // Back in: the window loses WS_EX_TRANSPARENT, whoever set it.
  SetWindowLongA(f.edit->Handle(), GWL_EXSTYLE, GetWindowLongA(f.edit->Handle(), GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  f.Enter();
  EXPECT_TRUE(f.EditFocused());
  EXPECT_FALSE(f.edit->Frame()->TransparentPaint());
  EXPECT_EQ(GetWindowLongA(f.edit->Handle(), GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
  // Typing works in the recreated window, and the single "d" replaces "abc" because entering
  // selected the whole text.
  f.Type("d");
  EXPECT_EQ(f.edit->Text(), "d");
}

}  // namespace
