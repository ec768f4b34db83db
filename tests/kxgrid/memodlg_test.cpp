// The memo dialog, played as a user would through the responder's modal-form script: the
// view-only and editable forms (screenshots kept and probed), a memo field's lines whatever
// ends them, OK writing the field back (an
// emptied text too, kept when the dataset moves), the question when closing with changes,
// the accepting keys, the field's size as the limit, the form's place and size, user buttons
// and a stay-on-top owner: named to the screen, and one the user activated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DBFields.h"
#include "Dialogs.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxmemo.h"
#include "StdCtrls.h"
#include "testSupport.h"
#include "../kx/editFixture.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using kxgrid::TkxMemoDialog;
using kxgrid::TkxMemoDlg;

namespace {

std::unique_ptr<base::TJnMemoryData> Notes() {
  auto ds = std::make_unique<base::TJnMemoryData>(nullptr);
  ds->FieldDefs().Add("NAME", ftString, 20);
  ds->FieldDefs().Add("NOTE", ftMemo);
  ds->Open();
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("Ana");
  ds->FieldByName("NOTE")->SetAsString("first line\r\nsecond line");
  ds->Post();
  ds->First();
  return ds;
}

// A dialog over the dataset's field (or over its own Lines when field is empty).
struct MemoRun {
  std::unique_ptr<base::TJnMemoryData> ds = Notes();
  TDataSource* source = Create<TDataSource>();
  TkxMemoDialog* dialog = Create<TkxMemoDialog>();
  std::vector<TMessageRequest> asked;
  std::vector<int> answers;  // given in order to the boxes asked; mrNo when none is left
  std::function<void()> onAsk;  // runs after each box is answered

  explicit MemoRun(const std::string& field) {
    source->SetDataSet(ds.get());
    if (!field.empty()) {
      dialog->SetDataSource(source);
      dialog->SetDataField(field);
    }
  }
  ~MemoRun() {
    dialog->Free();
    source->Free();
  }

  // Runs Execute with play acting on the shown form (in front, the memo focused).
  bool Execute(const std::function<void(TkxMemoDlg*)>& play) {
    TResponder r;
    r.Message = [this](const TMessageRequest& m) {
      asked.push_back(m);
      if (answers.empty()) return int(mrNo);
      int a = answers.front();
      answers.erase(answers.begin());
      if (onAsk) onAsk();
      return a;
    };
    r.ModalForm = [&play](TCustomForm* form) {
      auto* dlg = ObjectAs<TkxMemoDlg>(form);
      EXPECT_TRUE(testsupport::WaitInFront(dlg->Handle()));
      EXPECT_TRUE(testsupport::WaitUntil([dlg] {
        if (GetFocus() != dlg->Memo->Handle()) dlg->Memo->SetFocus();
        ui::Pump(10);
        return GetFocus() == dlg->Memo->Handle();
      }));
      play(dlg);
    };
    ResponderScope scope(r);
    return dialog->Execute();
  }
};

// The shown form's rectangle of a child, in the form's window picture.
RECT InPicture(TkxMemoDlg* dlg, TWinControl* c) {
  RECT wr, cr;
  GetWindowRect(dlg->Handle(), &wr);
  GetWindowRect(c->Handle(), &cr);
  OffsetRect(&cr, -wr.left, -wr.top);
  return cr;
}

// Pixels inside r that differ from the colour.
int PixelsOtherThan(const testsupport::Picture& p, RECT r, uint32_t colour) {
  int n = 0;
  for (int y = std::max(0L, r.top); y < std::min(LONG(p.height), r.bottom); ++y)
    for (int x = std::max(0L, r.left); x < std::min(LONG(p.width), r.right); ++x)
      if (p.At(x, y) != colour) ++n;
  return n;
}

uint32_t Rgb(TColor c) {
  COLORREF v = ColorToRGB(c);
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

}  // namespace

// mViewOnly, a read-only memo field and a read-only field of another type all open the form
// view-only: one OK centred under the memo, no Cancel, a memo that takes no typing; OK then
// closes it without writing (and without an error after the user typed).
TEST(MemoDialog, ViewOnlyShowsOneCentredOK) {
  struct Case {
    const char* name;
    const char* field;
    bool viewOnly;
    bool readOnlyField;
  } cases[] = {
      {"attribute", "NOTE", true, false},
      {"readonly-memo", "NOTE", false, true},
      {"readonly-string", "NAME", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoRun run(c.field);
    if (c.viewOnly) run.dialog->SetMemoAttributes(run.dialog->MemoAttributes() | kxgrid::mViewOnly);
    TField* field = run.ds->FieldByName(c.field);
    field->SetReadOnly(c.readOnlyField);
    const std::string before = field->AsString();
    bool cancelShown = true, memoReadOnly = false;
    int okCentre = 0, memoCentre = 0, okInk = 0, cancelInk = -1;
    bool result = run.Execute([&](TkxMemoDlg* dlg) {
      cancelShown = dlg->CancelButton()->Visible();
      memoReadOnly = dlg->Memo->ReadOnly();
      okCentre = dlg->OKButton()->Left() + dlg->OKButton()->Width() / 2;
      memoCentre = dlg->Memo->Left() + dlg->Memo->Width() / 2;
      ui::Type("x");
      testsupport::WaitInputTaken(dlg->Handle());
      testsupport::Picture shot = testsupport::KeepWindowPicture(dlg->Handle(), c.name);
      okInk = PixelsOtherThan(shot, InPicture(dlg, dlg->OKButton()), Rgb(clBtnFace));
      // Where Cancel would stand there is only the form's face.
      RECT cancel = InPicture(dlg, dlg->OKButton());
      OffsetRect(&cancel, dlg->Memo->Width() - (dlg->OKButton()->Width() + 20) - dlg->OKButton()->Left() + 4, 0);
      cancelInk = PixelsOtherThan(shot, cancel, Rgb(clBtnFace));
      dlg->OKButton()->Click();
    });
    EXPECT_TRUE(result);
    EXPECT_FALSE(cancelShown);
    EXPECT_TRUE(memoReadOnly);
    EXPECT_NEAR(okCentre, memoCentre, 3);
    EXPECT_GT(okInk, 20);
    EXPECT_EQ(cancelInk, 0);
    EXPECT_EQ(field->AsString(), before);
    EXPECT_EQ(run.ds->State(), dsBrowse);
  }
}

// An editable form keeps OK disabled until the text changes; OK then writes the field and
// leaves the dataset in edit state.
TEST(MemoDialog, EditableOKWaitsForAChangeAndWritesTheField) {
  MemoRun run("NOTE");
  bool enabledAtFirst = true, enabledAfter = false, cancelShown = false;
  int blackBefore = -1, blackAfter = -1;
  std::string memoText;
  // Black caption pixels inside the OK button: none while it is disabled (grey caption).
  auto blackInOK = [](TkxMemoDlg* dlg, const testsupport::Picture& shot) {
    RECT r = InPicture(dlg, dlg->OKButton());
    InflateRect(&r, -4, -4);
    return int(dlg->OKButton()->Width() - 8) * int(dlg->OKButton()->Height() - 8) - PixelsOtherThan(shot, r, 0);
  };
  bool result = run.Execute([&](TkxMemoDlg* dlg) {
    enabledAtFirst = dlg->OKButton()->Enabled();
    cancelShown = dlg->CancelButton()->Visible();
    memoText = dlg->Memo->Text();
    blackBefore = blackInOK(dlg, testsupport::KeepWindowPicture(dlg->Handle(), "before"));
    SendMessageA(dlg->Memo->Handle(), EM_SETSEL, 0, 0);
    ui::Type("z");
    testsupport::WaitInputTaken(dlg->Handle());
    enabledAfter = dlg->OKButton()->Enabled();
    blackAfter = blackInOK(dlg, testsupport::KeepWindowPicture(dlg->Handle(), "changed"));
    dlg->OKButton()->Click();
  });
  EXPECT_EQ(blackBefore, 0);
  EXPECT_GT(blackAfter, 5);
  EXPECT_EQ(memoText, "first line\r\nsecond line");
  EXPECT_FALSE(enabledAtFirst);
  EXPECT_TRUE(cancelShown);
  EXPECT_TRUE(enabledAfter);
  EXPECT_TRUE(result);
  EXPECT_EQ(run.ds->State(), dsEdit);
  EXPECT_EQ(run.ds->FieldByName("NOTE")->AsString(), "zfirst line\r\nsecond line");
}

// A text the user empties and accepts stays empty when the dataset then moves, which posts
// the record.
TEST(MemoDialog, AnEmptiedTextStaysEmptyWhenTheDataSetMoves) {
  MemoRun run("NOTE");
  bool result = run.Execute([&](TkxMemoDlg* dlg) {
    SendMessageA(dlg->Memo->Handle(), EM_SETSEL, 0, -1);
    ui::Type("{DEL}");
    EXPECT_TRUE(testsupport::WaitUntil([dlg] { return dlg->OKButton()->Enabled(); }));
    EXPECT_EQ(dlg->Memo->Text(), "");
    dlg->OKButton()->Click();
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(run.ds->State(), dsEdit);
  EXPECT_TRUE(run.ds->Modified());
  run.ds->First();
  EXPECT_EQ(run.ds->State(), dsBrowse);
  EXPECT_EQ(run.ds->FieldByName("NOTE")->AsString(), "");
  EXPECT_TRUE(run.ds->FieldByName("NOTE")->IsNull());
}

// The close box with a changed text asks; No keeps the form open with the text, Yes closes
// it without writing.
TEST(MemoDialog, CloseBoxWithChangesAsks) {
  MemoRun run("NOTE");
  run.answers = {mrNo, mrYes};
  TkxMemoDlg* shown = nullptr;
  bool openAfterNo = false;
  std::string textAfterNo;
  run.onAsk = [&] {
    if (run.asked.size() != 2) return;
    // Asked again: the No kept the form open with its text.
    openAfterNo = IsWindowVisible(shown->Handle()) != 0;
    textAfterNo = shown->Memo->Text();
  };
  bool result = run.Execute([&](TkxMemoDlg* dlg) {
    shown = dlg;
    ui::Type("q");
    testsupport::WaitInputTaken(dlg->Handle());
    // The close box, twice: the second click waits behind the first one's question.
    PostMessageA(dlg->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(dlg->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_FALSE(result);
  ASSERT_EQ(run.asked.size(), 2u);
  EXPECT_EQ(run.asked[0].text, "Changes have been made!  Are you sure you wish to cancel?");
  EXPECT_EQ(run.asked[0].type, mtConfirmation);
  EXPECT_EQ(run.asked[0].buttons, TMsgDlgButtons(mbYes | mbNo));
  EXPECT_TRUE(openAfterNo);
  EXPECT_EQ(textAfterNo.substr(0, 1), "q");
  EXPECT_EQ(run.ds->State(), dsBrowse);
  EXPECT_EQ(run.ds->FieldByName("NOTE")->AsString(), "first line\r\nsecond line");
}

// Ctrl+Enter and F2 accept even without a change; Escape cancels, and its character never
// reaches the memo.
TEST(MemoDialog, KeysAcceptAndCancel) {
  struct Case {
    const char* name;
    std::vector<WORD> keys;
    bool accepted;
  } cases[] = {
      {"ctrl-enter", {VK_CONTROL, VK_RETURN}, true},
      {"f2", {VK_F2}, true},
      {"escape", {VK_ESCAPE}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoRun run("");
    run.dialog->Lines()->SetText("kept\r\n");
    std::string textAfter = "?";
    run.dialog->OnCloseDialog = [&](TkxMemoDlg* d) { textAfter = d->Memo->Text(); };
    // The keys go to the modal loop itself.
    bool result = run.Execute([&](TkxMemoDlg*) {
      if (c.keys.size() == 2) testsupport::PressKeys({c.keys[0], c.keys[1]});
      else testsupport::PressKeys({c.keys[0]});
    });
    EXPECT_EQ(result, c.accepted);
    EXPECT_EQ(textAfter, "kept\r\n");
    EXPECT_TRUE(run.asked.empty());
    EXPECT_EQ(run.dialog->Lines()->Text(), "kept\r\n");
  }
}

// A memo field's text opens as its lines whatever ends them (LF, CR or CR LF: the system's
// edit breaks only at CR LF); accepted, each line ends in CR LF.
TEST(MemoDialog, MemoLinesOpenAsLinesWhateverEndsThem) {
  struct Case {
    const char* name;
    const char* stored;
    int lines;
    const char* written;  // shown, and written back when F2 accepts it untouched
  } cases[] = {
      {"lf", "a\nb", 2, "a\r\nb"},
      {"cr", "a\rb", 2, "a\r\nb"},
      {"crlf", "a\r\nb", 2, "a\r\nb"},
      {"lf-cr and a last lf", "a\n\rb\n", 4, "a\r\n\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoRun run("NOTE");
    run.ds->Edit();
    run.ds->FieldByName("NOTE")->SetAsString(c.stored);
    run.ds->Post();
    int lines = 0;
    std::string shown;
    bool result = run.Execute([&](TkxMemoDlg* dlg) {
      lines = int(SendMessageA(dlg->Memo->Handle(), EM_GETLINECOUNT, 0, 0));
      shown = dlg->Memo->Text();
      testsupport::PressKeys({VK_F2});
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(shown, c.written);
    EXPECT_EQ(run.ds->FieldByName("NOTE")->AsString(), c.written);
  }
}

// Without a field the dialog shows and returns its own Lines; a field of another type than a
// blob limits the memo to its size.
TEST(MemoDialog, LinesAndTheFieldSizeLimit) {
  MemoRun lines("");
  lines.dialog->Lines()->SetText("one\r\ntwo\r\n");
  std::string shown;
  EXPECT_TRUE(lines.Execute([&](TkxMemoDlg* dlg) {
    shown = dlg->Memo->Text();
    SendMessageA(dlg->Memo->Handle(), EM_SETSEL, 0, 0);
    ui::Type("x");
    testsupport::WaitInputTaken(dlg->Handle());
    dlg->OKButton()->Click();
  }));
  EXPECT_EQ(shown, "one\r\ntwo\r\n");
  EXPECT_EQ(lines.dialog->Lines()->Text(), "xone\r\ntwo\r\n");

  MemoRun name("NAME");
  int limit = 0;
  std::string typed;
  EXPECT_TRUE(name.Execute([&](TkxMemoDlg* dlg) {
    limit = int(SendMessageA(dlg->Memo->Handle(), EM_GETLIMITTEXT, 0, 0));
    SendMessageA(dlg->Memo->Handle(), EM_SETSEL, 3, 3);
    ui::Type("abcdefghijklmnopqrstu");
    testsupport::WaitInputTaken(dlg->Handle());
    typed = dlg->Memo->Text();
    dlg->OKButton()->Click();
  }));
  EXPECT_EQ(limit, 20);
  EXPECT_EQ(typed, "Anaabcdefghijklmnopq");
  EXPECT_EQ(name.ds->FieldByName("NAME")->AsString(), "Anaabcdefghijklmnopq");
}

// DlgLeft and DlgTop 0 apply DlgWidth x DlgHeight centred; 1 or more place the form there;
// -1 keeps the form's own 561 x 395, centred.
TEST(MemoDialog, PlaceAndSize) {
  struct Case {
    int left, top;
    bool centred;
    int width, height;
  } cases[] = {{0, 0, true, 561, 396}, {40, 30, false, 561, 396}, {-1, 0, true, 561, 395}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
    MemoRun run("");
    run.dialog->SetDlgLeft(c.left);
    run.dialog->SetDlgTop(c.top);
    RECT r{};
    run.Execute([&](TkxMemoDlg* dlg) {
      GetWindowRect(dlg->Handle(), &r);
      dlg->OKButton()->Click();
    });
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
    if (c.centred) {
      EXPECT_NEAR(r.left, (GetSystemMetrics(SM_CXSCREEN) - c.width) / 2, 1);
      EXPECT_NEAR(r.top, (GetSystemMetrics(SM_CYSCREEN) - c.height) / 2, 1);
    } else {
      EXPECT_EQ(r.left, c.left);
      EXPECT_EQ(r.top, c.top);
    }
  }
}

// User buttons appear on their panel and call their handlers with the form and the memo;
// OnInitDialog sees the filled form; a view-only form puts OK at the right; a stay-on-top
// active form makes the dialog stay on top.
TEST(MemoDialog, UserButtonsInitAndStayOnTop) {
  MemoRun run("");
  run.dialog->Lines()->SetText("text");
  run.dialog->SetCaption("Notes");
  run.dialog->SetUserButton1Caption("Print");
  run.dialog->SetMemoAttributes(run.dialog->MemoAttributes() | kxgrid::mViewOnly);
  std::vector<std::string> seen;
  run.dialog->OnInitDialog = [&](TkxMemoDlg* d) { seen.push_back("init " + d->Caption() + " " + d->Memo->Text()); };
  run.dialog->OnCloseDialog = [&](TkxMemoDlg* d) { seen.push_back(d ? "close" : "close without form"); };
  run.dialog->OnUserButton1Click = [&](TkxMemoDlg* d, TMemo* m) {
    seen.push_back(std::string("button ") + (m == d->Memo ? "memo" : "?"));
  };
  TForm* owner = Create<TForm>();
  owner->SetFormStyle(fsStayOnTop);
  Screen()->SetActiveForm(owner);
  bool panel = false, second = true, topmost = false;
  int okRight = 0, memoRight = 0;
  run.Execute([&](TkxMemoDlg* dlg) {
    panel = dlg->UserButtonPanel->Visible() && dlg->UserButton1->Visible();
    second = dlg->UserButton2->Visible();
    topmost = (GetWindowLongA(dlg->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    okRight = dlg->OKButton()->Left() + dlg->OKButton()->Width();
    memoRight = dlg->Memo->Left() + dlg->Memo->Width();
    testsupport::KeepWindowPicture(dlg->Handle());
    dlg->UserButton1->Click();
    dlg->OKButton()->Click();
  });
  Screen()->SetActiveForm(nullptr);
  owner->Free();
  EXPECT_TRUE(panel);
  EXPECT_FALSE(second);
  EXPECT_TRUE(topmost);
  EXPECT_EQ(okRight, memoRight - 25);
  EXPECT_EQ(seen, (std::vector<std::string>{"init Notes text\r\n", "button memo", "close"}));
}

// A stay-on-top form that the user brought to the front, with nobody telling the screen,
// makes the dialog stay on top too: it opens over the form, not under it. Once it closes,
// that form is the active one again.
TEST(MemoDialog, AnActivatedStayOnTopFormKeepsTheDialogOnTop) {
  MemoRun run("");
  run.dialog->Lines()->SetText("text");
  TForm* host = Create<TForm>();
  host->SetCaption("Host");
  host->SetFormStyle(fsStayOnTop);
  // Over the middle of the screen, where the dialog opens.
  host->SetBounds(GetSystemMetrics(SM_CXSCREEN) / 2 - 200, GetSystemMetrics(SM_CYSCREEN) / 2 - 150, 400, 300);
  host->Show();
  ASSERT_TRUE(testsupport::WaitInFront(host->Handle()));
  bool topmost = false;
  HWND atCentre = nullptr;
  TCustomForm* activeInside = nullptr;
  run.Execute([&](TkxMemoDlg* dlg) {
    topmost = (GetWindowLongA(dlg->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    RECT r{};
    GetWindowRect(dlg->Handle(), &r);
    atCentre = GetAncestor(WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}), GA_ROOT);
    activeInside = Screen()->ActiveForm();
    testsupport::KeepWindowPicture(dlg->Handle());
    dlg->CancelButton()->Click();
    EXPECT_EQ(atCentre, dlg->Handle());
    EXPECT_EQ(activeInside, dlg);
  });
  EXPECT_TRUE(topmost);
  EXPECT_TRUE(testsupport::WaitUntil([host] { return Screen()->ActiveForm() == host; }));
  host->Free();
  EXPECT_EQ(Screen()->ActiveForm(), nullptr);
}

// A live table's memo whose change handler refuses the accepted text: the application hears
// why, the form comes back with the user's text, and accepting it again once the handler gives
// way writes it (the record stays in edit until posted).
TEST(MemoDialog, AFieldThatRefusesTheTextBringsTheFormBackWithIt) {
  editfix::EditForm<> f;
  f.query->Open();
  bool refuse = true;
  f.Field("NOTA")->OnChange = [&refuse](TField*) {
    if (refuse) throw Exception("notes are locked");
  };
  TkxMemoDialog* dialog = Create<TkxMemoDialog>();
  dialog->SetDataSource(f.source);
  dialog->SetDataField("NOTA");
  int shows = 0;
  std::string shownAgain;
  TResponder r;
  r.ModalForm = [&](TCustomForm* form) {
    auto* dlg = ObjectAs<TkxMemoDlg>(form);
    ++shows;
    EXPECT_TRUE(testsupport::WaitInFront(dlg->Handle()));
    EXPECT_TRUE(testsupport::WaitUntil([dlg] {
      if (GetFocus() != dlg->Memo->Handle()) dlg->Memo->SetFocus();
      ui::Pump(10);
      return GetFocus() == dlg->Memo->Handle();
    }));
    if (shows == 1) {
      SendMessageA(dlg->Memo->Handle(), EM_SETSEL, 0, 0);
      ui::Type("z");
      testsupport::WaitInputTaken(dlg->Handle());
    } else {
      shownAgain = dlg->Memo->Text();
      refuse = false;
    }
    if (shows <= 2) dlg->OKButton()->Click();
    else dlg->CancelButton()->Click();
  };
  bool result = false;
  {
    ResponderScope scope(r);
    result = dialog->Execute();
  }
  dialog->Free();
  EXPECT_TRUE(result);
  EXPECT_EQ(shows, 2);
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0], "notes are locked");
  EXPECT_EQ(shownAgain.substr(0, 6), "zlinha");
  EXPECT_EQ(f.query->State(), dsEdit);
  EXPECT_EQ(f.Field("NOTA")->AsString(), shownAgain);
  f.query->Post();
  f.query->Close();
  f.query->Open();
  EXPECT_EQ(f.Field("NOTA")->AsString(), shownAgain);
}
