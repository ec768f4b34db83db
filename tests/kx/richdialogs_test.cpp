// The rich edit's paragraph and tab-stop dialogs, played on the live forms through the
// responder's modal-form script (with the mouse and keys where the input matters) and checked
// on the window's paragraph format.
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>

#include <functional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Kxdbcomb.h"
#include "kxrchdlg.h"
#include "kxriched.h"
#include "kxIntl.h"
#include "kxrichtb.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using namespace kx;

namespace {

// A shown form with a rich edit holding two paragraphs, the caret in the first.
struct RichDialogs {
  // The caret is put at 2 with nothing selected, so the dialogs work on the first paragraph, and
  // Para() reads that same paragraph back.
  RichDialogs() {
    form = Create<TForm>();
    form->SetBounds(60, 60, 520, 320);
    edit = Create<TkxCustomRichEdit>(form);
    static_cast<TControl*>(edit)->SetParent(form);
    edit->SetBounds(10, 10, 480, 240);
    form->Show();
    edit->SetText("first paragraph\r\nsecond");
    edit->SetSelStart(2);
    edit->SetSelLength(0);
  }
  // The form goes in the destructor's body, before settings_ is destroyed, so the controls live
  // wholly under the English number format.
  ~RichDialogs() { form->Free(); }
  RichDialogs(const RichDialogs&) = delete;
  RichDialogs& operator=(const RichDialogs&) = delete;

  PARAFORMAT2 Para() {
    PARAFORMAT2 f{};
    f.cbSize = sizeof f;
    SendMessageA(edit->Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
    return f;
  }
  // Only the attributes named in the structure's dwMask are applied, so callers set the mask along
  // with each value; cbSize must be set as well.
  void SetPara(PARAFORMAT2 f) { SendMessageA(edit->Handle(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f)); }

  TForm* form = nullptr;
  TkxCustomRichEdit* edit = nullptr;

 private:
  FormatSettingsScope settings_{TFormatSettings::English()};
};

// The dialog being played; the time limit ends it.
TCustomForm* gShown = nullptr;
// The timer has no window, so this callback runs when the dialog's own message loop dispatches it.
// gShown is checked because a tick may arrive when no dialog is open.
void CALLBACK AbortShown(HWND, UINT, UINT_PTR, DWORD) {
  if (gShown) gShown->SetModalResult(mrAbort);
}

// Runs the dialog that run() opens with play acting on its shown form. A form the script
// leaves open ends with mrAbort after a limit, so a lost key never hangs the test.
template <class Dialog>
bool Play(const std::function<bool()>& run, const std::function<void(Dialog*)>& play) {
  // Stays 0 if run() never opens a form, and then there is no timer to stop at the end.
  UINT_PTR limit = 0;
  TResponder r;
  r.Message = [](const TMessageRequest&) { return int(mrOk); };
  // The captures by reference hold because the responder's scope ends inside this function. The
  // limit of ten seconds starts when the form is shown, so it also ends a script that returned
  // early from a failed assertion.
  r.ModalForm = [&play, &limit](TCustomForm* form) {
    gShown = form;
    limit = SetTimer(nullptr, 0, 10000, AbortShown);
    auto* dialog = dynamic_cast<Dialog*>(form);
    if (!dialog) {
      form->SetModalResult(mrAbort);
      return;
    }
    // Mouse and key input goes to the window in front, so the script must not begin before the
    // dialog is there.
    EXPECT_TRUE(testsupport::WaitInFront(form->Handle()));
    play(dialog);
  };
  ResponderScope scope(r);
  bool result = run();
  if (limit) KillTimer(nullptr, limit);
  gShown = nullptr;
  return result;
}

bool PlayParagraph(RichDialogs& f, const std::function<void(TkxRichParagraphDialog*)>& play) {
  return Play<TkxRichParagraphDialog>([&f] { return f.edit->ExecuteParagraphDialog(); }, play);
}

bool PlayTabs(RichDialogs& f, const std::function<void(TkxRichTabDialog*)>& play) {
  return Play<TkxRichTabDialog>([&f] { return f.edit->ExecuteTabDialog(); }, play);
}

std::vector<std::string> Lines(TkxRichTabDialog* d) {
  std::vector<std::string> out;
  for (int i = 0; i < d->ListBox1->Items().Count(); ++i) out.push_back(d->ListBox1->Items().Strings(i));
  return out;
}

// The focus moves only as messages are handled, so it is waited for, up to two seconds, instead of
// being read once.
bool Focused(TWinControl* c) {
  return testsupport::WaitUntil([c] { return GetFocus() == c->Handle(); }, 2000);
}

// A key pressed with Alt held, waited for until handled.
void AltKey(WORD vk) {
  // The order is that of a real keyboard: Alt down, the letter down and up, Alt up. Without the
  // last entry Alt would stay held for the input that follows.
  INPUT in[] = {ui::Key(VK_MENU, false), ui::Key(vk, false), ui::Key(vk, true), ui::Key(VK_MENU, true)};
  ui::Send(in, 4);
}

}  // namespace

// ---- paragraph dialog

TEST(KxRichParagraphDialog, IndentsFromLeftAndFirstLine) {
  // The window stores the first line's indent and, as the offset, how far the other lines lie from
  // it. Left 1'' with -0.5'' gives 1440 - 720 = 720 and an offset of 720. Left 0 with 0.5 gives
  // 720 and -720. Left 0.5 with -1 would start at -720, so it stops at 0 and the offset becomes
  // 720.
  struct Case {
    const char* left;
    const char* firstLine;
    LONG start;
    LONG offset;
  } cases[] = {
      {"1''", "-0.5''", 720, 720},  // a hanging first line
      {"0", "0.5", 720, -720},
      {"0.5", "-1", 0, 720},  // the first line stops at the margin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " / " + c.firstLine);
    RichDialogs f;
    EXPECT_TRUE(PlayParagraph(f, [&](TkxRichParagraphDialog* d) {
      d->LeftEdit->SetText(c.left);
      d->FirstLineEdit->SetText(c.firstLine);
      d->OKBtn->Click();
    }));
    PARAFORMAT2 p = f.Para();
    EXPECT_EQ(p.dxStartIndent, c.start);
    EXPECT_EQ(p.dxOffset, c.offset);
  }
}

// A first line outdented past the margin stops there; the following lines keep the left
// indent typed, and the dialog shows it again.
TEST(KxRichParagraphDialog, AnOutdentPastTheMarginKeepsTheLeftIndent) {
  RichDialogs f;
  EXPECT_TRUE(PlayParagraph(f, [](TkxRichParagraphDialog* d) {
    d->LeftEdit->SetText("0.5''");
    d->FirstLineEdit->SetText("-1''");
    d->OKBtn->Click();
  }));
  PARAFORMAT2 p = f.Para();
  EXPECT_EQ(p.dxStartIndent, 0);
  EXPECT_EQ(p.dxStartIndent + p.dxOffset, 720) << "the following lines";
  std::string left, first;
  // The second opening only reads the fields and cancels, hence the false result. The first line
  // comes back as -0.5'' and not the -1'' typed, because the window holds only the indent that was
  // applied.
  EXPECT_FALSE(PlayParagraph(f, [&](TkxRichParagraphDialog* d) {
    left = d->LeftEdit->Text();
    first = d->FirstLineEdit->Text();
    d->CancelBtn->Click();
  }));
  EXPECT_EQ(left, "0.5''");
  EXPECT_EQ(first, "-0.5''");
}

// Picking a line-spacing rule with the mouse: the click that opens the list empties the
// "At" field first, so the rule picked again keeps no stale value.
TEST(KxRichParagraphDialog, AClickOnTheLineSpacingListEmptiesAtFirst) {
  RichDialogs f;
  PARAFORMAT2 exactly{};
  exactly.cbSize = sizeof exactly;
  exactly.dwMask = PFM_LINESPACING;
  // Rule 4 is an exact height in twips, so 720 shows as 0.5'' when the dialog opens. That gives
  // the field a value to lose.
  exactly.bLineSpacingRule = 4;
  exactly.dyLineSpacing = 720;
  f.SetPara(exactly);
  std::string shown, at;
  int rule = -1;
  PlayParagraph(f, [&](TkxRichParagraphDialog* d) {
    TkxDBComboBox* box = d->LineSpacingComboBox;
    shown = d->WithinParagraphEdit->Text();
    RECT r;
    GetClientRect(box->Handle(), &r);
    ui::ClickAt(box->Handle(), 10, r.bottom / 2);
    // The assertion leaves only this lambda. The dialog is then still open, and the time limit in
    // Play closes it.
    ASSERT_TRUE(testsupport::WaitUntil([box] { return box->GetDroppedDown(); }));
    HWND list = box->PopupList()->Handle();
    RECT row{};
    // The row is the one already chosen, index 4. Picking it again changes no rule, so an empty
    // field can come only from the click that opened the list.
    SendMessageA(list, LB_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&row));
    ui::ClickAt(list, row.left + 10, (row.top + row.bottom) / 2);
    EXPECT_TRUE(testsupport::WaitUntil([box] { return !box->GetDroppedDown(); }));
    rule = box->ItemIndex();
    at = d->WithinParagraphEdit->Text();
    d->CancelBtn->Click();
  });
  EXPECT_EQ(shown, "0.5''");
  EXPECT_EQ(rule, 4);
  EXPECT_EQ(at, "");
}

// Alt with a label's letter focuses the field the label names; Alt+O is the OK button's.
TEST(KxRichParagraphDialog, AltWithALabelsLetterFocusesItsField) {
  const std::vector<std::pair<WORD, std::function<TWinControl*(TkxRichParagraphDialog*)>>> cases = {
      {'B', [](TkxRichParagraphDialog* d) -> TWinControl* { return d->BeforeParagraphEdit; }},
      {'E', [](TkxRichParagraphDialog* d) -> TWinControl* { return d->AfterParagraphEdit; }},
      {'N', [](TkxRichParagraphDialog* d) -> TWinControl* { return d->LineSpacingComboBox; }},
      {'A', [](TkxRichParagraphDialog* d) -> TWinControl* { return d->WithinParagraphEdit; }},
  };
  RichDialogs f;
  std::vector<std::string> missed;
  EXPECT_TRUE(PlayParagraph(f, [&](TkxRichParagraphDialog* d) {
    for (const auto& [key, field] : cases) {
      // The focus is moved back to the Cancel button before each key. Otherwise a key that did
      // nothing could pass on the focus left by an earlier one.
      d->CancelBtn->SetFocus();
      ASSERT_TRUE(Focused(d->CancelBtn));
      AltKey(key);
      // Misses are collected rather than asserted, so one run names every letter that failed, and
      // Alt+O can still close the dialog.
      if (!Focused(field(d))) missed.push_back(std::string(1, char(key)));
    }
    AltKey('O');
  }));
  EXPECT_EQ(missed, std::vector<std::string>{});
}

// The one-and-a-half choice at index 1 is stored as rule 5 with 30 twentieths of a line. Nothing
// in the window tells it from a multiple of 1.5, so the reopened dialog shows index 5 with 1.5 in
// the field.
TEST(KxRichParagraphDialog, OneAndAHalfLinesComeBackAsMultiple) {
  RichDialogs f;
  EXPECT_TRUE(PlayParagraph(f, [](TkxRichParagraphDialog* d) {
    EXPECT_EQ(d->LineSpacingComboBox->Items()->Strings(1), "1.5 Lines");
    d->LineSpacingComboBox->SetItemIndex(1);
    d->OKBtn->Click();
  }));
  PARAFORMAT2 p = f.Para();
  EXPECT_EQ(p.bLineSpacingRule, 5);
  EXPECT_EQ(p.dyLineSpacing, 30);
  int rule = -1;
  std::string at;
  EXPECT_FALSE(PlayParagraph(f, [&](TkxRichParagraphDialog* d) {
    rule = d->LineSpacingComboBox->ItemIndex();
    at = d->WithinParagraphEdit->Text();
    d->CancelBtn->Click();
  }));
  EXPECT_EQ(rule, 5);
  EXPECT_EQ(at, "1.5");
}

// 31680 twips are 22 inches, so 23 (33120) is too much. "1e12" is a valid number that no integer
// can hold in twips, so the range has to be checked before the conversion. Each row spoils one
// field and leaves the rest as the dialog filled them, which makes the focused field the one at
// fault.
TEST(KxRichParagraphDialog, TheFirstBadFieldKeepsTheDialogOpen) {
  struct Case {
    const char* name;
    TEdit* TkxRichParagraphDialog::*field;
    const char* text;
  } cases[] = {
      {"letters in Right", &TkxRichParagraphDialog::RightEdit, "abc"},
      {"empty Left", &TkxRichParagraphDialog::LeftEdit, ""},
      {"Before beyond 31680 twips", &TkxRichParagraphDialog::BeforeParagraphEdit, "23"},
      {"At not a number", &TkxRichParagraphDialog::WithinParagraphEdit, "x1"},
      {"First line far beyond any integer", &TkxRichParagraphDialog::FirstLineEdit, "1e12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichDialogs f;
    const PARAFORMAT2 before = f.Para();
    int result = -1;
    bool focused = false;
    EXPECT_FALSE(PlayParagraph(f, [&](TkxRichParagraphDialog* d) {
      TEdit* field = d->*c.field;
      field->SetText(c.text);
      d->OKBtn->Click();
      // OK must leave the result at mrNone, which keeps the dialog open. The script then cancels
      // it, and the indents and the space before the paragraph must be as they were.
      result = d->ModalResult();
      focused = Focused(field);
      d->SetModalResult(mrCancel);
    }));
    EXPECT_EQ(result, mrNone);
    EXPECT_TRUE(focused);
    const PARAFORMAT2 after = f.Para();
    EXPECT_EQ(after.dxStartIndent, before.dxStartIndent);
    EXPECT_EQ(after.dxRightIndent, before.dxRightIndent);
    EXPECT_EQ(after.dySpaceBefore, before.dySpaceBefore);
  }
}

// The alignment is read back before the dialog opens, to be sure the window accepted it. Another
// field is then changed (0.25 * 1440 = 360), so the format really is written and the alignment has
// to pass through the dialog unharmed.
TEST(KxRichParagraphDialog, AJustifiedParagraphStaysJustified) {
  RichDialogs f;
  PARAFORMAT2 j{};
  j.cbSize = sizeof j;
  j.dwMask = PFM_ALIGNMENT;
  j.wAlignment = PFA_JUSTIFY;
  f.SetPara(j);
  ASSERT_EQ(f.Para().wAlignment, PFA_JUSTIFY);
  EXPECT_TRUE(PlayParagraph(f, [](TkxRichParagraphDialog* d) {
    d->RightEdit->SetText("0.25");
    d->OKBtn->Click();
  }));
  EXPECT_EQ(f.Para().wAlignment, PFA_JUSTIFY);
  EXPECT_EQ(f.Para().dxRightIndent, 360);
}

// ---- tab-stop dialog

TEST(KxRichTabDialog, SetKeepsOneAscendingLineEachAndOKWritesThem) {
  // A position typed twice is kept once, and the list is ordered by value and not by order of
  // typing. A bare number is listed with the inch mark. In twips 0.5, 1.25 and 3 inches are 720,
  // 1800 and 4320.
  struct Case {
    std::vector<const char*> typed;
    std::vector<std::string> lines;
    std::vector<LONG> tabs;
  } cases[] = {
      {{"1", "1"}, {"1''"}, {1440}},
      {{"2", "1"}, {"1''", "2''"}, {1440, 2880}},
      {{"0.5''", "3", "1.25"}, {"0.5''", "1.25''", "3''"}, {720, 1800, 4320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.size());
    RichDialogs f;
    std::vector<std::string> lines;
    EXPECT_TRUE(PlayTabs(f, [&](TkxRichTabDialog* d) {
      for (const char* t : c.typed) {
        d->Edit1->SetText(t);
        d->Button1->Click();
      }
      lines = Lines(d);
      d->OKButton->Click();
    }));
    EXPECT_EQ(lines, c.lines);
    PARAFORMAT2 p = f.Para();
    ASSERT_EQ(p.cTabCount, SHORT(c.tabs.size()));
    // The top byte of an entry holds the tab's alignment and leader, so only the lower 24 bits are
    // compared.
    for (size_t i = 0; i < c.tabs.size(); ++i) EXPECT_EQ(p.rgxTabs[i] & 0xFFFFFF, c.tabs[i]) << i;
  }
}

// OK also looks at text still in the edit that was never added to the list. A negative position,
// letters and 23 inches (33120 twips, above the limit of 31680) each hold the dialog open with the
// focus on the edit. No tab stop is written after the script closes it with Button3.
TEST(KxRichTabDialog, AnUnfitPositionLeftInTheEditKeepsTheDialogOpen) {
  for (const char* typed : {"-1", "abc", "23"}) {
    SCOPED_TRACE(typed);
    RichDialogs f;
    int result = -1;
    bool focused = false;
    EXPECT_FALSE(PlayTabs(f, [&](TkxRichTabDialog* d) {
      d->Edit1->SetText(typed);
      d->OKButton->Click();
      result = d->ModalResult();
      focused = Focused(d->Edit1);
      d->Button3->Click();
    }));
    EXPECT_EQ(result, mrNone);
    EXPECT_TRUE(focused);
    EXPECT_EQ(f.Para().cTabCount, 0);
  }
}

// Alt with the group box's letter focuses the position edit inside it; Alt+O is OK's.
TEST(KxRichTabDialog, AltWithTheGroupBoxLetterFocusesTheEdit) {
  RichDialogs f;
  bool focused = false;
  EXPECT_TRUE(PlayTabs(f, [&](TkxRichTabDialog* d) {
    // The focus starts on Button3, so finding it on the edit afterwards can only be the work of
    // Alt+T.
    d->Button3->SetFocus();
    ASSERT_TRUE(Focused(d->Button3));
    AltKey('T');
    focused = Focused(d->Edit1);
    AltKey('O');
  }));
  EXPECT_TRUE(focused);
}

// The paragraph starts with one stop at 2880, which the dialog lists as 2''. After 1 is added,
// both have to come back in ascending order, 1440 before 2880, although the smaller one was added
// later.
TEST(KxRichTabDialog, EnterInTheEmptyEditClosesWithOK) {
  RichDialogs f;
  PARAFORMAT2 t{};
  t.cbSize = sizeof t;
  t.dwMask = PFM_TABSTOPS;
  t.cTabCount = 1;
  t.rgxTabs[0] = 2880;
  f.SetPara(t);
  std::vector<std::string> listed;
  EXPECT_TRUE(PlayTabs(f, [&](TkxRichTabDialog* d) {
    listed = Lines(d);
    d->Edit1->SetText("1");
    d->Button1->Click();
    d->Edit1->SetFocus();
    ASSERT_TRUE(Focused(d->Edit1));
    // While the edit has the focus OK is not the default button, so Enter goes to the edit. There
    // it has to close the dialog, as the edit is empty again once the position has been added.
    EXPECT_FALSE(d->OKButton->Default());
    testsupport::PressKeys({VK_RETURN});
  }));
  EXPECT_EQ(listed, std::vector<std::string>{"2''"});
  PARAFORMAT2 p = f.Para();
  ASSERT_EQ(p.cTabCount, 2);
  EXPECT_EQ(p.rgxTabs[0] & 0xFFFFFF, 1440);
  EXPECT_EQ(p.rgxTabs[1] & 0xFFFFFF, 2880);
}

// ---- both dialogs

TEST(KxRichDialogs, TheFormsTakeTheirHelpContextsAndTheRightLabelIsRightJustified) {
  TkxRichEditParagraphDlg* paragraphTexts = kxIntl()->RichEdit()->ParagraphDialog();
  TkxRichEditTabDlg* tabTexts = kxIntl()->RichEdit()->TabDialog();
  paragraphTexts->SetHelpContext(4132);
  tabTexts->SetHelpContext(4133);
  // The text objects come from kxIntl() and outlive this test, so the help contexts are set back
  // to 0 in a destructor, which runs even if the test is left early.
  struct Restore {
    TkxRichEditParagraphDlg* p;
    TkxRichEditTabDlg* t;
    ~Restore() {
      p->SetHelpContext(0);
      t->SetHelpContext(0);
    }
  } restore{paragraphTexts, tabTexts};
  RichDialogs f;
  int paragraphHelp = -1, tabHelp = -1;
  // Starts as left-justified, so the expected value can only have come from the label on the shown
  // form.
  TAlignment rightLabel = taLeftJustify;
  PlayParagraph(f, [&](TkxRichParagraphDialog* d) {
    paragraphHelp = d->HelpContext();
    rightLabel = d->Label2->Alignment();
    d->SetModalResult(mrCancel);
  });
  PlayTabs(f, [&](TkxRichTabDialog* d) {
    tabHelp = d->HelpContext();
    d->SetModalResult(mrCancel);
  });
  EXPECT_EQ(paragraphHelp, 4132);
  EXPECT_EQ(tabHelp, 4133);
  EXPECT_EQ(rightLabel, taRightJustify);
}
