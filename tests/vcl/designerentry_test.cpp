// A data-entry form exactly as the form designer writes it (tests/vcl/designer_entry.zelres,
// read from its resource): masked edits, a memo, a group box, buttons, a bevel and the file,
// font and print dialogs. Each value is in its control and in its window; the masked edit,
// the memo and the buttons take real keys and clicks; the dialogs hand their settings to the
// responder's scripts and to the system's real save and font dialogs, and run OnShow and
// OnClose.
#include <gtest/gtest.h>

#include <windows.h>

#include <dlgs.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Buttons.h"
#include "ExtCtrls.h"
#include "FindDialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "Mask.h"
#include "PrintDialogs.h"
#include "Printers.h"
#include "StdCtrls.h"
#include "testSupport.h"
#include "designerForms.h"
#include "uiInput.h"
#include "vclUnits.h"

using namespace vcl;
using testsupport::WaitUntil;

namespace {

using designertest::Part;

// Handlers noted here, in the order they ran.
std::vector<std::string> gHeard;

int HeardCount(const std::string& name) { return static_cast<int>(std::count(gHeard.begin(), gHeard.end(), name)); }

class TEntryForm : public TForm {
  VCL_CLASS(TEntryForm, TForm)
 public:
  using TForm::TForm;
  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    auto note = [method] { gHeard.push_back(method); };
    if (type == "TNotifyEvent") {
      *static_cast<TNotifyEvent*>(event) = [note](TObject*) { note(); };
    } else if (type == "TKeyPressEvent") {
      *static_cast<TKeyPressEvent*>(event) = [note](TObject*, char&) { note(); };
    } else {
      return false;
    }
    return true;
  }
};

TEntryForm* LoadEntryForm() {
  gHeard.clear();
  return designertest::ReadDesignerForm<TEntryForm>("DESIGNERENTRY");
}

std::string WindowText(HWND window) {
  char buf[512] = {};
  GetWindowTextA(window, buf, sizeof buf);
  return buf;
}

LONG Style(HWND window) { return GetWindowLongA(window, GWL_STYLE); }

// The face, height and weight of the font a window draws with.
LOGFONTA WindowFont(HWND window) {
  LOGFONTA lf{};
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  if (font) GetObjectA(font, sizeof lf, &lf);
  return lf;
}

DWORD Rgb(TColor color) {
  COLORREF c = ColorToRGB(color);
  return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
}

// A click in the middle of a control's window.
void ClickIn(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  ui::ClickAt(window, r.right / 2, r.bottom / 2);
}

}  // namespace

// Every value the designer wrote is in its control and in its window.
TEST(DesignerEntryForm, EachValueIsInItsControlAndWindow) {
  TEntryForm* form = LoadEntryForm();
  ASSERT_NE(nullptr, form);
  EXPECT_EQ(1, HeardCount("FormCreate"));
  auto* date = Part<TMaskEdit>(form, "MaskEdit1");
  auto* code = Part<TMaskEdit>(form, "MaskEdit2");
  auto* memo = Part<TMemo>(form, "Memo1");
  auto* group = Part<TGroupBox>(form, "GroupBox1");
  auto* ok = Part<TButton>(form, "BtnOk");
  auto* cancel = Part<TButton>(form, "BtnCancel");
  auto* hidden = Part<TButton>(form, "BtnHidden");
  auto* bevel = Part<TBevel>(form, "Bevel1");
  ASSERT_TRUE(date && code && memo && group && ok && cancel && hidden && bevel);
  ASSERT_TRUE(ui::ShowInFront(form));

  // The date: the mask's text with blanks, its limit, its events bound.
  EXPECT_EQ("99/99/9999;1;_", date->EditMask());
  EXPECT_EQ(10, date->MaxLength());
  EXPECT_EQ("__/__/____", date->EditText());
  EXPECT_EQ("  /  /    ", date->Text());
  EXPECT_EQ("__/__/____", WindowText(date->Handle()));
  EXPECT_EQ(10, SendMessageA(date->Handle(), EM_GETLIMITTEXT, 0, 0));
  EXPECT_EQ(0, date->TabOrder());
  EXPECT_TRUE(date->OnEnter && date->OnExit && date->OnKeyPress && date->OnChange);

  // The code: read-only, hidden behind its password character, upper case, without border,
  // in its own colour and font.
  EXPECT_EQ("123-45", code->EditText());
  EXPECT_EQ("12345", code->Text());
  EXPECT_EQ("123-45", WindowText(code->Handle()));
  EXPECT_EQ('*', static_cast<char>(SendMessageA(code->Handle(), EM_GETPASSWORDCHAR, 0, 0)));
  EXPECT_TRUE(Style(code->Handle()) & ES_READONLY);
  EXPECT_TRUE(Style(code->Handle()) & ES_UPPERCASE);
  EXPECT_FALSE(GetWindowLongA(code->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(6, SendMessageA(code->Handle(), EM_GETLIMITTEXT, 0, 0));
  EXPECT_FALSE(code->AutoSelect());
  EXPECT_FALSE(code->AutoSize());
  EXPECT_EQ(19, code->Height());
  RECT box;
  GetWindowRect(code->Handle(), &box);
  EXPECT_EQ(19, box.bottom - box.top);
  EXPECT_EQ(clInfoBk, code->Color());
  EXPECT_FALSE(code->ParentFont());
  const LOGFONTA codeFont = WindowFont(code->Handle());
  EXPECT_STREQ("Arial", codeFont.lfFaceName);
  EXPECT_EQ(-13, codeFont.lfHeight);
  EXPECT_GE(codeFont.lfWeight, FW_BOLD);
  EXPECT_EQ(static_cast<TColor>(0x000080), code->Font().Color());  // clMaroon
  EXPECT_EQ(1, code->TabOrder());

  // The memo: its lines, read-only, a vertical scroll bar, no wrapping, no returns.
  ASSERT_EQ(2, memo->Lines()->Count());
  EXPECT_EQ("Segunda linha", (*memo->Lines())[1]);
  ASSERT_GE(SendMessageA(memo->Handle(), EM_GETLINECOUNT, 0, 0), 2);
  char line[64] = {};
  *reinterpret_cast<WORD*>(line) = sizeof line - 1;
  line[SendMessageA(memo->Handle(), EM_GETLINE, 1, LPARAM(line))] = 0;
  EXPECT_STREQ("Segunda linha", line);
  EXPECT_TRUE(Style(memo->Handle()) & ES_READONLY);
  EXPECT_TRUE(Style(memo->Handle()) & WS_VSCROLL);
  EXPECT_TRUE(Style(memo->Handle()) & ES_AUTOHSCROLL);
  EXPECT_FALSE(Style(memo->Handle()) & ES_WANTRETURN);
  EXPECT_FALSE(memo->WantReturns());
  EXPECT_FALSE(memo->WordWrap());
  EXPECT_EQ(2, memo->TabOrder());

  EXPECT_EQ(" &Situa\xE7\xE3o ", group->Caption());
  EXPECT_EQ(3, group->TabOrder());

  // The buttons: roles, results, hints, state and visibility in their windows.
  EXPECT_EQ("&OK", WindowText(ok->Handle()));
  EXPECT_EQ(LONG(BS_DEFPUSHBUTTON), Style(ok->Handle()) & 0x0F);
  EXPECT_TRUE(ok->Default());
  EXPECT_EQ(mrOk, ok->ModalResult());
  EXPECT_EQ("Confirma|Grava o lan\xE7" "amento", ok->Hint());
  EXPECT_TRUE(ok->ShowHint());
  EXPECT_FALSE(ok->ParentShowHint());
  EXPECT_TRUE(cancel->Cancel());
  EXPECT_EQ(mrCancel, cancel->ModalResult());
  EXPECT_EQ(LONG(BS_PUSHBUTTON), Style(cancel->Handle()) & 0x0F);
  EXPECT_FALSE(hidden->Visible());
  EXPECT_FALSE(hidden->Enabled());
  EXPECT_FALSE(hidden->HandleAllocated() && IsWindowVisible(hidden->Handle()));
  EXPECT_EQ(6, hidden->TabOrder());

  // The bevel: a raised top line, its highlight above its shadow.
  EXPECT_EQ(bsTopLine, bevel->Shape());
  EXPECT_EQ(bsRaised, bevel->Style());
  ui::Repaint(form->Handle());
  const ui::Shot shot = ui::Capture(form->Handle());
  testsupport::KeepWindowPicture(form->Handle(), "form", true);
  EXPECT_EQ(Rgb(clBtnHighlight), shot.At(bevel->Left() + 20, bevel->Top()) & 0xFFFFFF);
  EXPECT_EQ(Rgb(clBtnShadow), shot.At(bevel->Left() + 20, bevel->Top() + 1) & 0xFFFFFF);

  // The dialogs: their settings and the designer's place.
  auto* open = Part<TOpenDialog>(form, "OpenDialog1");
  auto* save = Part<TSaveDialog>(form, "SaveDialog1");
  auto* font = Part<TFontDialog>(form, "FontDialog1");
  auto* print = Part<TPrintDialog>(form, "PrintDialog1");
  ASSERT_TRUE(open && save && font && print);
  EXPECT_EQ("txt", open->DefaultExt());
  EXPECT_EQ("dados.txt", open->FileName());
  EXPECT_EQ("Texto (*.txt)|*.txt|Todos (*.*)|*.*", open->Filter());
  EXPECT_EQ(2, open->FilterIndex());
  EXPECT_EQ("C:\\dados", open->InitialDir());
  EXPECT_EQ(ofHideReadOnly | ofFileMustExist | ofEnableSizing, open->Options());
  EXPECT_EQ("Abrir lan\xE7" "amentos", open->Title());
  EXPECT_EQ(ofHideReadOnly | ofOverwritePrompt | ofEnableSizing, save->Options());
  EXPECT_EQ(1, save->FilterIndex());
  EXPECT_EQ("Arial", font->Font().Name());
  EXPECT_EQ(-16, font->Font().Height());
  EXPECT_EQ(static_cast<TColor>(0x800000), font->Font().Color());  // clNavy
  EXPECT_EQ(TFontStyles(fsItalic), font->Font().Style());
  EXPECT_EQ(8, font->MinFontSize());
  EXPECT_EQ(24, font->MaxFontSize());
  EXPECT_EQ(fdEffects | fdLimitSize, font->Options());
  EXPECT_TRUE(print->Collate());
  EXPECT_EQ(2, print->Copies());
  EXPECT_EQ(1, print->FromPage());
  EXPECT_EQ(3, print->ToPage());
  EXPECT_EQ(1, print->MinPage());
  EXPECT_EQ(9, print->MaxPage());
  EXPECT_EQ(poPageNums | poSelection | poWarning, print->Options());
  EXPECT_EQ(prPageNums, print->PrintRange());
  EXPECT_EQ(MAKELONG(248, 152), open->DesignInfo());
  EXPECT_EQ(MAKELONG(344, 152), print->DesignInfo());
  form->Free();
}

// Keys typed into the date fill the mask's blanks; its events run; the read-only code takes
// none of them.
TEST(DesignerEntryForm, MaskedEditTakesTypedKeys) {
  TEntryForm* form = LoadEntryForm();
  ASSERT_NE(nullptr, form);
  auto* date = Part<TMaskEdit>(form, "MaskEdit1");
  auto* code = Part<TMaskEdit>(form, "MaskEdit2");
  ASSERT_TRUE(date && code);
  ASSERT_TRUE(ui::ShowInFront(form));
  ClickIn(date->Handle());
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == date->Handle(); }));
  EXPECT_EQ(1, HeardCount("MaskEdit1Enter"));
  ui::Press(VK_HOME);
  ui::Type("2512");
  EXPECT_EQ("25/12/____", WindowText(date->Handle()));
  ui::Type("1999");
  EXPECT_EQ("25/12/1999", WindowText(date->Handle()));
  EXPECT_EQ("25/12/1999", date->EditText());
  EXPECT_EQ("25/12/1999", date->Text());
  EXPECT_EQ(8, HeardCount("MaskEdit1KeyPress"));
  EXPECT_GE(HeardCount("MaskEdit1Change"), 1);
  // A letter has no place in the date.
  ui::Press(VK_LEFT);
  ui::Type("x");
  EXPECT_EQ("25/12/1999", date->EditText());

  ui::Type("{TAB}");
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == code->Handle(); }));
  EXPECT_EQ(1, HeardCount("MaskEdit1Exit"));
  ui::Type("9{DEL}");
  EXPECT_EQ("123-45", WindowText(code->Handle()));
  EXPECT_EQ("12345", code->Text());
  form->Free();
}

// The memo hands Enter, Escape and Tab to the form: the default button, the cancel button
// and the next control; a real click on a button runs its OnClick and gives its result.
TEST(DesignerEntryForm, MemoAndButtonsTakeRealKeysAndClicks) {
  TEntryForm* form = LoadEntryForm();
  ASSERT_NE(nullptr, form);
  auto* memo = Part<TMemo>(form, "Memo1");
  auto* ok = Part<TButton>(form, "BtnOk");
  ASSERT_TRUE(memo && ok);
  ASSERT_TRUE(ui::ShowInFront(form));
  ClickIn(memo->Handle());
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == memo->Handle(); }));
  const std::string before = WindowText(memo->Handle());

  ui::Press(VK_RETURN);
  EXPECT_EQ(1, HeardCount("BtnOkClick"));
  EXPECT_EQ(mrOk, form->ModalResult());
  EXPECT_EQ(before, WindowText(memo->Handle()));
  EXPECT_EQ(memo->Handle(), GetFocus());

  form->SetModalResult(mrNone);
  ui::Press(VK_ESCAPE);
  EXPECT_EQ(mrCancel, form->ModalResult());
  EXPECT_EQ(1, HeardCount("BtnOkClick"));

  // Tab leaves the memo for the next control that takes the focus (the group box holds none).
  ui::Type("{TAB}");
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == ok->Handle(); })) << "focus on " << GetFocus();
  EXPECT_EQ(before, WindowText(memo->Handle()));

  form->SetModalResult(mrNone);
  ui::WaitPastDoubleClickTime();
  ClickIn(ok->Handle());
  EXPECT_TRUE(WaitUntil([] { return HeardCount("BtnOkClick") == 2; }));
  EXPECT_EQ(mrOk, form->ModalResult());
  form->Free();
}

// Execute hands each dialog with the form's settings to the responder's script, between its
// OnShow and its OnClose.
TEST(DesignerEntryForm, DialogsHandTheirSettingsToTheScriptBetweenShowAndClose) {
  PrinterDevicesScope printers({RecordingPrinterDevice("Recorder", 2400, 3300, 300, 300, 30, 40)});
  TEntryForm* form = LoadEntryForm();
  ASSERT_NE(nullptr, form);
  auto* open = Part<TOpenDialog>(form, "OpenDialog1");
  auto* save = Part<TSaveDialog>(form, "SaveDialog1");
  auto* font = Part<TFontDialog>(form, "FontDialog1");
  auto* print = Part<TPrintDialog>(form, "PrintDialog1");
  ASSERT_TRUE(open && save && font && print);
  TResponder script;
  script.OpenFile = [&](TOpenDialog* d) {
    gHeard.push_back("open");
    EXPECT_EQ(open, d);
    EXPECT_EQ("Texto (*.txt)|*.txt|Todos (*.*)|*.*", d->Filter());
    EXPECT_EQ(2, d->FilterIndex());
    EXPECT_EQ("txt", d->DefaultExt());
    EXPECT_EQ("C:\\dados", d->InitialDir());
    EXPECT_EQ("Abrir lan\xE7" "amentos", d->Title());
    EXPECT_EQ("dados.txt", d->FileName());
    EXPECT_TRUE(d->Options() & ofFileMustExist);
    d->SetFileName("C:\\dados\\maio.txt");
    return true;
  };
  script.SaveFile = [&](TSaveDialog* d) {
    gHeard.push_back("save");
    EXPECT_EQ(save, d);
    EXPECT_EQ("Salvar lan\xE7" "amentos", d->Title());
    EXPECT_TRUE(d->Options() & ofOverwritePrompt);
    return false;
  };
  script.Font = [&](TFontDialog* d) {
    gHeard.push_back("font");
    EXPECT_EQ("Arial", d->Font().Name());
    EXPECT_EQ(fdEffects | fdLimitSize, d->Options());
    return true;
  };
  script.Print = [&](TPrintDialog* d) {
    gHeard.push_back("print");
    EXPECT_EQ(2, d->Copies());
    EXPECT_EQ(prPageNums, d->PrintRange());
    return true;
  };
  ResponderScope scope(script);
  struct Case {
    TCommonDialog* dialog;
    bool accepted;
    std::vector<std::string> heard;
  } cases[] = {
      {open, true, {"OpenDialog1Show", "open", "OpenDialog1Close"}},
      {save, false, {"SaveDialog1Show", "save", "SaveDialog1Close"}},
      {font, true, {"FontDialog1Show", "font", "FontDialog1Close"}},
      {print, true, {"PrintDialog1Show", "print", "PrintDialog1Close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog->Name());
    gHeard.clear();
    EXPECT_EQ(c.accepted, c.dialog->Execute());
    EXPECT_EQ(c.heard, gHeard);
  }
  EXPECT_EQ("C:\\dados\\maio.txt", open->FileName());
  form->Free();
}

namespace {

// What the system's save dialog showed, read from another thread, which then names the file
// and presses Save.
struct SaveDialogPlayer {
  DWORD uiThread = GetCurrentThreadId();
  std::string fileName;
  HANDLE thread = nullptr;
  HWND dialog = nullptr;
  std::string title;
  std::vector<std::string> filters;
  int filterIndex = -1;
  bool readOnlyShown = true;
  LONG style = 0;

  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<SaveDialogPlayer*>(p);
    HWND h = testsupport::FindThreadWindow(self->uiThread, "#32770", 10000);
    if (!h) return 0;
    // The dialog fills its controls while it comes up: read once it shows.
    for (int i = 0; i < 500 && !IsWindowVisible(h); ++i) Sleep(10);
    self->dialog = h;
    self->title = WindowText(h);
    self->style = Style(h);
    HWND types = GetDlgItem(h, cmb1);
    const LRESULT count = SendMessageA(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char item[256] = {};
      SendMessageA(types, CB_GETLBTEXT, WPARAM(i), LPARAM(item));
      self->filters.push_back(item);
    }
    self->filterIndex = int(SendMessageA(types, CB_GETCURSEL, 0, 0));
    HWND readOnly = GetDlgItem(h, chx1);
    self->readOnlyShown = readOnly && IsWindowVisible(readOnly);
    HWND name = GetDlgItem(h, cmb13);
    if (!name) name = GetDlgItem(h, edt1);
    SetWindowTextA(name, self->fileName.c_str());
    PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(h, IDOK)));
    return 0;
  }
  explicit SaveDialogPlayer(std::string name) : fileName(std::move(name)) {
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~SaveDialogPlayer() {
    WaitForSingleObject(thread, 15000);
    CloseHandle(thread);
  }
};

}  // namespace

// The system's real save dialog gets the form's title, filter, options and default
// extension, and shows between OnShow and OnClose.
TEST(DesignerEntryForm, RealSaveDialogGetsTheFormsSettings) {
  testsupport::TempFolder folder;
  TEntryForm* form = LoadEntryForm();
  ASSERT_NE(nullptr, form);
  auto* save = Part<TSaveDialog>(form, "SaveDialog1");
  ASSERT_TRUE(save);
  ASSERT_TRUE(ui::ShowInFront(form));
  std::string dir = folder.path();
  dir.pop_back();  // the trailing backslash
  save->SetInitialDir(dir);
  HWND shown = nullptr;
  std::vector<std::string> seen;  // the date's focus events also run while the dialog shows
  save->OnShow = [&](TObject*) {
    seen.push_back("show");
    shown = save->Handle();
  };
  save->OnClose = [&](TObject*) { seen.push_back("close"); };
  SaveDialogPlayer player("relatorio");
  const bool accepted = save->Execute();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(player.thread, 15000));
  ASSERT_NE(nullptr, player.dialog);
  EXPECT_EQ("Salvar lan\xE7" "amentos", player.title);
  EXPECT_EQ((std::vector<std::string>{"Texto (*.txt)", "Todos (*.*)"}), player.filters);
  EXPECT_EQ(0, player.filterIndex);  // FilterIndex 1
  EXPECT_FALSE(player.readOnlyShown);  // ofHideReadOnly
  EXPECT_TRUE(player.style & WS_THICKFRAME);  // ofEnableSizing
  EXPECT_TRUE(accepted);
  EXPECT_EQ((std::vector<std::string>{"show", "close"}), seen);
  EXPECT_EQ(player.dialog, shown);
  EXPECT_EQ(nullptr, save->Handle());
  std::string name = save->FileName();
  EXPECT_TRUE(SameText(dir + "\\relatorio.txt", name)) << name;
  form->Free();
}

namespace {

// What the system's font dialog showed, read from another thread, which then cancels it.
struct FontDialogReader {
  DWORD uiThread = GetCurrentThreadId();
  HANDLE thread = nullptr;
  HWND dialog = nullptr;
  std::vector<std::string> sizes;
  bool colours = false;

  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<FontDialogReader*>(p);
    HWND h = testsupport::FindThreadWindow(self->uiThread, "#32770", 10000);
    if (!h) return 0;
    for (int i = 0; i < 500 && !IsWindowVisible(h); ++i) Sleep(10);
    self->dialog = h;
    HWND sizes = GetDlgItem(h, cmb3);
    const LRESULT count = SendMessageA(sizes, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char item[32] = {};
      SendMessageA(sizes, CB_GETLBTEXT, WPARAM(i), LPARAM(item));
      self->sizes.push_back(item);
    }
    HWND colours = GetDlgItem(h, cmb4);
    self->colours = colours && IsWindowVisible(colours);
    PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(h, IDCANCEL)));
    return 0;
  }
  FontDialogReader() { thread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
  ~FontDialogReader() {
    WaitForSingleObject(thread, 15000);
    CloseHandle(thread);
  }
};

}  // namespace

// The system's real font dialog offers the sizes within the form's limits and the effects,
// shows between OnShow and OnClose, and leaves the font as it was when cancelled.
TEST(DesignerEntryForm, RealFontDialogGetsTheFormsSettings) {
  TEntryForm* form = LoadEntryForm();
  ASSERT_NE(nullptr, form);
  auto* font = Part<TFontDialog>(form, "FontDialog1");
  ASSERT_TRUE(font);
  ASSERT_TRUE(ui::ShowInFront(form));
  HWND shown = nullptr;
  std::vector<std::string> seen;
  font->OnShow = [&](TObject*) {
    seen.push_back("show");
    shown = font->Handle();
  };
  font->OnClose = [&](TObject*) { seen.push_back("close"); };
  FontDialogReader reader;
  EXPECT_FALSE(font->Execute());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reader.thread, 15000));
  ASSERT_NE(nullptr, reader.dialog);
  EXPECT_EQ(reader.dialog, shown);
  EXPECT_EQ((std::vector<std::string>{"show", "close"}), seen);
  EXPECT_EQ(nullptr, font->Handle());
  ASSERT_FALSE(reader.sizes.empty());
  EXPECT_EQ("8", reader.sizes.front());
  EXPECT_EQ("24", reader.sizes.back());
  EXPECT_TRUE(reader.colours);  // fdEffects
  EXPECT_EQ("Arial", font->Font().Name());
  EXPECT_EQ(-16, font->Font().Height());
  form->Free();
}
