// The data-aware rich edit: the blob field's rich text loaded, edited and written back as RTF,
// AutoDisplay, plain fields, keys (in a grid and alone), the field's refusals, the exit
// update, the window and its content through RecreateWnd, the grid's cell loader, the
// published properties, screenshots of its painting, and mouse drags on the ruler of the
// editor it opens.
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Grids.h"
#include "TypInfo.h"
#include "editFixture.h"
#include "Dialogs.h"
#include "kxrich.h"
#include "kxriched.h"
#include "kxruler.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using namespace kx;

namespace {

using Fixture = editfix::EditForm<TkxDBRichEdit>;

// Row 1's NOTA holds this RTF: "Bold" in bold red, then " plain".
const char kRtf[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                    "\\f0\\fs20{\\b\\cf1 Bold} plain\\par}";

// The form with a taller rich edit; the memo column is labelled "Notes".
struct RichForm : Fixture {
  RichForm() {
    edit->SetBounds(10, 10, 300, 100);
    other->SetBounds(10, 150, 200, 24);
  }
  void SetNote(int id, const std::string& rtf) {
    query->Close();
    TkxQuery* q = Create<TkxQuery>(form);
    q->SetDatabaseName("KXEDITFIX");
    q->SQL().SetText("UPDATE KXEDIT SET NOTA = :N WHERE ID = " + std::to_string(id));
    q->ParamByName("N")->SetAsString(rtf);
    q->ExecSQL();
    q->Free();
  }
  void BindNotes() {
    Bind("NOTA");
    Field("NOTA")->SetDisplayLabel("Notes");
  }
  bool FocusEdit() {
    Enter();
    return testsupport::WaitUntil([this] { return EditFocused(); });
  }
};

CHARFORMAT2A CharFormatAt(TCustomRichEdit* e, int pos) {
  SendMessageA(e->Handle(), EM_SETSEL, pos, pos + 1);
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_BOLD | CFM_COLOR | CFM_BACKCOLOR;
  SendMessageA(e->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  return cf;
}

PARAFORMAT2 ParaFormatAt(TCustomRichEdit* e, int pos) {
  SendMessageA(e->Handle(), EM_SETSEL, pos, pos);
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof(pf);
  pf.dwMask = PFM_ALIGNMENT | PFM_NUMBERING;
  SendMessageA(e->Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  return pf;
}

bool IsBold(const CHARFORMAT2A& cf) { return (cf.dwMask & CFM_BOLD) && (cf.dwEffects & CFE_BOLD); }

std::string Plain(TkxDBRichEdit* e) {
  std::string t = e->Text();
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
  return t;
}

// ---- the blob's rich text ----

TEST(KxDBRichEdit, WithoutAutoDisplayTheLabelShowsUntilReturnOrADoubleClickLoadsTheContent) {
  enum class How { Return, DoubleClick, AutoDisplayOn };
  for (How how : {How::Return, How::DoubleClick, How::AutoDisplayOn}) {
    RichForm f;
    f.SetNote(1, kRtf);
    f.edit->SetAutoDisplay(false);
    f.BindNotes();
    f.query->Refresh();
    ASSERT_TRUE(f.Show());
    EXPECT_EQ(Plain(f.edit), "(Notes)");
    EXPECT_FALSE(f.edit->MemoLoaded());
    // A repaint does not load it.
    RedrawWindow(f.edit->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(Plain(f.edit), "(Notes)");
    ASSERT_TRUE(f.FocusEdit());
    f.Type("x");  // other keys are dropped
    EXPECT_EQ(Plain(f.edit), "(Notes)");
    if (how == How::Return) {
      // Another program's window may have taken the front meanwhile.
      ASSERT_TRUE(testsupport::WaitInFront(f.form->Handle()));
      ASSERT_TRUE(f.FocusEdit());
      testsupport::PressKeys({VK_RETURN});
      testsupport::WaitUntil([&] { return f.edit->MemoLoaded(); });
    } else if (how == How::DoubleClick) {
      SendMessageA(f.edit->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    } else {
      f.edit->SetAutoDisplay(true);
    }
    EXPECT_TRUE(f.edit->MemoLoaded());
    EXPECT_EQ(Plain(f.edit), "Bold plain");
    EXPECT_TRUE(IsBold(CharFormatAt(f.edit, 0)));
    EXPECT_EQ(f.query->State(), dsBrowse);  // loading is not editing
  }
}

TEST(KxDBRichEdit, AnEditedContentIsPostedAsRtfAndReloadsWithItsFormats) {
  RichForm f;
  f.SetNote(1, kRtf);
  f.BindNotes();
  ASSERT_TRUE(f.Show());
  ASSERT_EQ(Plain(f.edit), "Bold plain");
  EXPECT_TRUE(f.edit->kxReadOnly() == false);
  ASSERT_TRUE(f.FocusEdit());
  f.edit->SetSelStart(int(std::string("Bold plain").size()));
  f.edit->SetSelLength(0);
  f.Type("!");
  EXPECT_EQ(f.query->State(), dsEdit);  // typing put the record in edit mode
  EXPECT_EQ(Plain(f.edit), "Bold plain!");
  // A highlight on "plain".
  SendMessageA(f.edit->Handle(), EM_SETSEL, 5, 10);
  CHARFORMAT2A hl{};
  hl.cbSize = sizeof(hl);
  hl.dwMask = CFM_BACKCOLOR;
  hl.crBackColor = RGB(255, 255, 0);
  SendMessageA(f.edit->Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&hl));
  f.query->Post();
  const std::string stored = f.Field("NOTA")->AsString();
  EXPECT_EQ(stored.substr(0, 5), "{\\rtf") << stored;

  // Read back into a fresh control, by formats.
  f.query->Close();
  f.query->Open();
  ASSERT_EQ(Plain(f.edit), "Bold plain!");
  CHARFORMAT2A bold = CharFormatAt(f.edit, 0);
  EXPECT_TRUE(IsBold(bold));
  EXPECT_EQ(bold.crTextColor, RGB(255, 0, 0));
  CHARFORMAT2A plain = CharFormatAt(f.edit, 6);
  EXPECT_FALSE(IsBold(plain));
  EXPECT_FALSE(plain.dwEffects & CFE_AUTOBACKCOLOR);
  EXPECT_EQ(plain.crBackColor, RGB(255, 255, 0));
  EXPECT_FALSE(f.edit->Modified());
}

// The blob stores the document alone, without the zero that ends the window's writing:
// posted from the control and handed back by the editor's Save and Exit alike.
TEST(KxDBRichEdit, TheStoredRtfEndsWithItsClosingBrace) {
  for (bool throughEditor : {false, true}) {
    SCOPED_TRACE(throughEditor ? "editor" : "control");
    RichForm f;
    f.SetNote(1, kRtf);
    f.BindNotes();
    ASSERT_TRUE(f.Show());
    ASSERT_EQ(Plain(f.edit), "Bold plain");
    if (throughEditor) {
      TResponder r;
      r.ModalForm = [](TCustomForm* form) {
        auto* editor = dynamic_cast<TkxRichEditForm*>(form);
        if (!editor) {
          form->SetModalResult(mrAbort);
          return;
        }
        TkxCustomRichEdit* e = editor->RichEdit1();
        e->SetSelStart(int(std::string("Bold plain").size()));
        e->SetSelLength(0);
        e->SetSelText("!");
        e->SetModified(true);
        editor->SetModalResult(mrOk);
      };
      ResponderScope scope(r);
      ASSERT_TRUE(f.edit->kxRichEditOpenEditor());
    } else {
      ASSERT_TRUE(f.FocusEdit());
      f.edit->SetSelStart(int(std::string("Bold plain").size()));
      f.edit->SetSelLength(0);
      f.Type("!");
    }
    ASSERT_EQ(f.query->State(), dsEdit);
    f.query->Post();
    std::string stored = f.Field("NOTA")->AsString();
    EXPECT_EQ(stored.find('\0'), std::string::npos) << stored.size();
    while (!stored.empty() && (stored.back() == '\r' || stored.back() == '\n')) stored.pop_back();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back(), '}');
    f.query->Close();
    f.query->Open();
    EXPECT_EQ(Plain(f.edit), "Bold plain!");
  }
}

TEST(KxDBRichEdit, AnEmptyBlobLoadsLeftAlignedWithoutBulletInTheFontsColour) {
  RichForm f;
  f.SetNote(1, "{\\rtf1\\ansi{\\colortbl;\\red0\\green128\\blue0;}\\qc{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt"
               "{\\pntxtb\\'b7}}\\cf1 centred\\par}");
  f.edit->Font().SetColor(TColor(0x000080));
  f.BindNotes();
  ASSERT_TRUE(f.Show());
  ASSERT_EQ(ParaFormatAt(f.edit, 0).wAlignment, PFA_CENTER);
  f.query->Next();  // row 2: no note
  EXPECT_TRUE(f.edit->MemoLoaded());
  EXPECT_EQ(Plain(f.edit), "");
  PARAFORMAT2 pf = ParaFormatAt(f.edit, 0);
  EXPECT_EQ(pf.wAlignment, PFA_LEFT);
  EXPECT_EQ(pf.wNumbering, 0);
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_COLOR;
  SendMessageA(f.edit->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_EQ(cf.crTextColor, RGB(128, 0, 0));
}

// ---- a plain field ----

TEST(KxDBRichEdit, APlainFieldShowsItsDisplayTextAndItsEditTextWhileFocused) {
  RichForm f;
  f.Bind("NOME");
  f.Field("NOME")->OnGetText = [](TField* s, std::string& text, bool display) {
    text = display ? "[" + s->AsString() + "]" : s->AsString();
  };
  f.query->Refresh();
  ASSERT_TRUE(f.Show());
  EXPECT_EQ(Plain(f.edit), "[Maria]");
  ASSERT_TRUE(f.FocusEdit());
  EXPECT_EQ(Plain(f.edit), "Maria");
  f.edit->SetSelStart(5);
  f.Type("na");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Plain(f.edit) == "Mariana"; })) << Plain(f.edit);
  f.Leave();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.EditFocused(); }));
  EXPECT_EQ(f.Field("NOME")->AsString(), "Mariana");  // written as text on exit
  EXPECT_EQ(Plain(f.edit), "[Mariana]");
}

// ---- keys ----

// A grid that records the keys handed to it.
class KeyGrid : public TCustomGrid {
 public:
  using TCustomGrid::TCustomGrid;
  std::vector<WORD> keys;

 protected:
  void DrawCell(int, int, const RECT&, TGridDrawState) override {}
  void KeyDown(WORD& key, TShiftState) override { keys.push_back(key); }
};

TEST(KxDBRichEdit, InsideAGridTheNavigationKeysGoToTheGrid) {
  struct Case {
    std::vector<WORD> keys;
    bool toGrid;
  };
  const Case cases[] = {
      {{VK_UP}, true},           {{VK_DOWN}, true},           {{VK_MENU, VK_DOWN}, false},
      {{VK_NEXT}, true},         {{VK_HOME}, false},          {{VK_CONTROL, VK_HOME}, true},
      {{VK_END}, false},         {{VK_CONTROL, VK_END}, true}, {{VK_ESCAPE}, true},
  };
  RichForm f;
  auto* grid = Create<KeyGrid>(f.form);
  grid->SetParent(f.form);
  grid->SetBounds(10, 10, 380, 120);
  f.edit->SetParent(grid);
  f.edit->SetBounds(70, 30, 200, 60);
  f.Bind("NOME");
  ASSERT_TRUE(f.Show());
  for (const Case& c : cases) {
    grid->keys.clear();
    ASSERT_TRUE(f.FocusEdit());
    f.edit->SetSelStart(2);
    if (c.keys.size() == 1) testsupport::PressKeys({c.keys[0]});
    else testsupport::PressKeys({c.keys[0], c.keys[1]});
    testsupport::WaitInputTaken(f.form->Handle());
    const WORD last = c.keys.back();
    // (the grid may also see the input marker the wait sends)
    EXPECT_EQ(std::count(grid->keys.begin(), grid->keys.end(), last), c.toGrid ? 1 : 0) << last;
    EXPECT_EQ(f.EditFocused(), !c.toGrid) << last;
  }
}

TEST(KxDBRichEdit, ReturnWithoutWantReturnsMovesTheCaretToTheStartAndInsertsNothing) {
  RichForm f;
  f.SetNote(1, kRtf);
  f.BindNotes();
  f.edit->SetWantReturns(false);
  ASSERT_TRUE(f.Show());
  ASSERT_TRUE(f.FocusEdit());
  f.edit->SetSelStart(4);
  testsupport::PressKeys({VK_RETURN});
  testsupport::WaitInputTaken(f.form->Handle());
  EXPECT_EQ(Plain(f.edit), "Bold plain");
  EXPECT_EQ(f.edit->SelStart(), 0);
}

TEST(KxDBRichEdit, ACharacterTheFieldRefusesBeepsAndIsDropped) {
  RichForm f;
  f.Bind("ID");
  ASSERT_TRUE(f.Show());
  ASSERT_TRUE(f.FocusEdit());
  f.edit->SetSelStart(1);
  f.Type("a");
  EXPECT_EQ(f.beeps, 1);
  EXPECT_EQ(Plain(f.edit), "1");
  EXPECT_EQ(f.query->State(), dsBrowse);
  f.Type("2");  // a digit is taken and starts editing
  EXPECT_EQ(f.beeps, 1);
  EXPECT_EQ(Plain(f.edit), "12");
  EXPECT_EQ(f.query->State(), dsEdit);
}

// ---- the exit update ----

TEST(KxDBRichEdit, AnErrorWritingTheFieldOnExitKeepsTheFocusAndReachesTheApplication) {
  RichForm f;
  f.Bind("NOME");
  f.Field("NOME")->OnValidate = [](TField*) { throw Exception("no such name"); };
  ASSERT_TRUE(f.Show());
  ASSERT_TRUE(f.FocusEdit());
  f.edit->SetSelStart(5);
  f.Type("x");
  f.Leave();
  testsupport::WaitSettled(f.form->Handle());
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0], "no such name");
  EXPECT_TRUE(f.EditFocused());
  EXPECT_TRUE(f.edit->HasFocus());
  EXPECT_EQ(Plain(f.edit), "Mariax");
  EXPECT_EQ(f.query->State(), dsEdit);
}

// A change handler that refuses the posted content: the error reaches the application, the
// text stays in the control and the record in edit; once the handler gives way, a post stores it.
TEST(KxDBRichEdit, AContentItsChangeHandlerRefusesStaysInTheControlAndAPostAfterStoresIt) {
  RichForm f;
  f.SetNote(1, kRtf);
  f.BindNotes();
  bool refuse = true;
  f.Field("NOTA")->OnChange = [&refuse](TField*) {
    if (refuse) throw Exception("notes are locked");
  };
  ASSERT_TRUE(f.Show());
  ASSERT_TRUE(f.FocusEdit());
  f.edit->SetSelStart(int(std::string("Bold plain").size()));
  f.edit->SetSelLength(0);
  f.Type("!");
  f.Leave();
  testsupport::WaitSettled(f.form->Handle());
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0], "notes are locked");
  EXPECT_TRUE(f.EditFocused());
  EXPECT_EQ(Plain(f.edit), "Bold plain!");
  EXPECT_EQ(f.query->State(), dsEdit);

  refuse = false;
  f.query->Post();
  f.query->Close();
  f.query->Open();
  EXPECT_EQ(Plain(f.edit), "Bold plain!");
}

// The editor's Save and Exit on a field whose change handler refuses the text: the editor's
// text comes back into the control as the user's edit, the error goes on to the caller, and
// a post once the handler stops refusing stores it.
TEST(KxDBRichEdit, SaveAndExitOnAFieldThatRefusesKeepsTheEditorsTextInTheControl) {
  RichForm f;
  f.SetNote(1, kRtf);
  f.BindNotes();
  bool refuse = true;
  f.Field("NOTA")->OnChange = [&refuse](TField*) {
    if (refuse) throw Exception("notes are locked");
  };
  ASSERT_TRUE(f.Show());
  ASSERT_EQ(Plain(f.edit), "Bold plain");
  TResponder r;
  r.ModalForm = [](TCustomForm* form) {
    auto* editor = dynamic_cast<TkxRichEditForm*>(form);
    if (!editor) {
      form->SetModalResult(mrAbort);
      return;
    }
    editor->RichEdit1()->SetSelStart(int(std::string("Bold plain").size()));
    editor->RichEdit1()->SetSelLength(0);
    editor->RichEdit1()->SetSelText("!");
    editor->RichEdit1()->SetModified(true);
    editor->RunHandler("SaveExit1Click");
  };
  std::string error;
  {
    ResponderScope scope(r);
    try {
      f.edit->kxRichEditOpenEditor();
    } catch (const Exception& x) {
      error = x.Message();
    }
  }
  EXPECT_EQ(error, "notes are locked");
  EXPECT_EQ(Plain(f.edit), "Bold plain!");
  EXPECT_TRUE(IsBold(CharFormatAt(f.edit, 0)));
  EXPECT_EQ(f.query->State(), dsEdit);

  refuse = false;
  f.query->Post();
  f.query->Close();
  f.query->Open();
  EXPECT_EQ(Plain(f.edit), "Bold plain!");
  EXPECT_TRUE(IsBold(CharFormatAt(f.edit, 0)));
}

// ---- the window ----

TEST(KxDBRichEdit, TheWindowIsOfTheVersionTwoClassAndKeepsItsContentThroughRecreateWnd) {
  RichForm f;
  f.SetNote(1, kRtf);
  f.BindNotes();
  ASSERT_TRUE(f.Show());
  char cls[64] = {};
  GetClassNameA(f.edit->Handle(), cls, sizeof cls);
  EXPECT_STRCASEEQ(cls, "RichEdit20A");
  HWND before = f.edit->Handle();
  f.edit->RecreateWnd();
  EXPECT_NE(f.edit->Handle(), before);
  EXPECT_EQ(Plain(f.edit), "Bold plain");
  CHARFORMAT2A cf = CharFormatAt(f.edit, 1);
  EXPECT_TRUE(IsBold(cf));
  EXPECT_EQ(cf.crTextColor, RGB(255, 0, 0));
  EXPECT_EQ(SendMessageA(f.edit->Handle(), CM_GETDATALINK, 0, 0), reinterpret_cast<LRESULT>(f.edit->DataLink()));
}

TEST(KxDBRichEdit, TheGridsCellLoaderStreamsTheBlobsRtfIntoTheControl) {
  RichForm f;
  f.SetNote(1, kRtf);
  f.query->Open();
  ASSERT_TRUE(f.Show());
  f.edit->SetText("old");
  kxDBRichEditEditCell(f.edit, f.Field("NOTA"), 0);
  EXPECT_EQ(Plain(f.edit), "Bold plain");
  EXPECT_TRUE(IsBold(CharFormatAt(f.edit, 0)));
  EXPECT_FALSE(f.edit->PlainText());
  EXPECT_FALSE(f.edit->MemoLoaded());
}

// ---- painting ----

int CountColour(const testsupport::Picture& p, uint32_t colour, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.At(x, y) == colour;
  return n;
}

// 0x00RRGGBB, as pictures hold them.
uint32_t Rgb(TColor c) {
  const COLORREF r = ColorToRGB(c);
  return (uint32_t(GetRValue(r)) << 16) | (uint32_t(GetGValue(r)) << 8) | GetBValue(r);
}

// The control's client area once it shows what Drawn looks for (the window may paint a new
// content a moment later), kept as an artifact.
testsupport::Picture Snap(TkxDBRichEdit* e, const std::string& tag,
                          const std::function<bool(const testsupport::Picture&)>& Drawn) {
  testsupport::Picture p;
  testsupport::WaitUntil([&] {
    p = testsupport::CaptureWindow(e->Handle(), true);
    return !p.empty() && Drawn(p);
  });
  testsupport::SaveArtifactPng(p, tag);
  return p;
}

bool HasInk(const testsupport::Picture& p, uint32_t background) {
  return std::any_of(p.pixels.begin(), p.pixels.end(), [&](uint32_t px) { return px != background; });
}

TEST(KxDBRichEditPaint, FormattedTextWithAHighlight) {
  RichForm f;
  ASSERT_TRUE(f.Show());
  // "Bold" in bold red, then " marked" on a yellow highlight.
  ASSERT_TRUE(f.edit->StreamIn(SF_RTF, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;"
                                       "\\red255\\green255\\blue0;}\\f0\\fs28{\\b\\cf1 Bold}{\\highlight2  marked}\\par}"));
  testsupport::Picture p = Snap(f.edit, "highlight", [](const testsupport::Picture& q) {
    return std::count(q.pixels.begin(), q.pixels.end(), 0xFFFF00u) > 0;
  });
  ASSERT_FALSE(p.empty());
  const int band = p.height / 2;  // the first line lies in the upper half
  const int red = CountColour(p, 0xFF0000, 0, p.width, 0, band);
  const int yellow = CountColour(p, 0xFFFF00, 0, p.width, 0, band);
  EXPECT_GT(red, 20);
  EXPECT_GT(yellow, 100);
  // The highlight stands right of the red word, and nothing of either below the line.
  int redRight = 0, yellowLeft = p.width;
  for (int y = 0; y < band; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (p.At(x, y) == 0xFF0000) redRight = std::max(redRight, x);
      if (p.At(x, y) == 0xFFFF00) yellowLeft = std::min(yellowLeft, x);
    }
  EXPECT_LT(redRight, yellowLeft + 2);
  EXPECT_EQ(CountColour(p, 0xFFFF00, 0, p.width, band, p.height), 0);
}

TEST(KxDBRichEditPaint, AReadOnlyControlWithItsFrame) {
  RichForm f;
  f.edit->Frame()->SetEnabled(true);
  f.edit->Frame()->SetNonFocusStyle(efsFrameSingle);
  f.Bind("NOME");
  f.edit->SetReadOnly(true);
  ASSERT_TRUE(f.Show());
  EXPECT_TRUE(f.edit->kxReadOnly());
  const uint32_t window = Rgb(clWindow);
  testsupport::Picture p = Snap(f.edit, "readonly-frame", [&](const testsupport::Picture& q) {
    return HasInk(q, window);
  });
  ASSERT_FALSE(p.empty());
  // The frame's bottom line runs across the control; the top edge stays the window's.
  const int bottomInk = p.width - CountColour(p, window, 0, p.width, p.height - 1, p.height);
  EXPECT_GT(bottomInk, p.width * 9 / 10);
  EXPECT_EQ(CountColour(p, window, 0, p.width, 0, 1), p.width);
  // The text is there, in the middle rows.
  EXPECT_EQ(Plain(f.edit), "Maria");
  EXPECT_GT(p.width * (p.height - 2) - CountColour(p, window, 0, p.width, 1, p.height - 1), 20);
}

TEST(KxDBRichEdit, ThePublishedPropertiesAndTheirDefaults) {
  RichForm f;
  struct Value {
    const char* name;
    Variant value;
  };
  const Value values[] = {
      {"EditorOptions", 0x7FFC}, {"PopupOptions", 0x7F8F}, {"OleOptions", 1},        {"HighlightColor", 0x00FFFF},
      {"MeasurementUnits", 0},   {"EditWidth", 0},          {"AutoDisplay", true},   {"ReadOnly", false},
      {"WordWrap", true},        {"AutoURLDetect", false},  {"WantReturns", true},   {"WantTabs", false},
      {"HideSelection", true},   {"HideScrollBars", true},  {"BorderStyle", int(bsSingle)}, {"MaxLength", 0},
  };
  for (const Value& v : values) {
    const Variant got = GetPropValue(f.edit, v.name);
    EXPECT_EQ(got.VarType(), v.value.VarType()) << v.name;
    EXPECT_EQ(got.AsInteger(), v.value.AsInteger()) << v.name;
  }
  EXPECT_EQ(GetStrProp(f.edit, "EditorCaption"), "Edit Rich Text");
  for (const char* name : {"DataField", "DataSource", "Lines", "ScrollBars", "Frame", "PrintMargins",
                           "EditorPosition", "UserSpeedButton1", "UserSpeedButton2", "PrintJobName", "OnURLOpen",
                           "OnChange", "OnProtectChange", "OnSelectionChange", "OnMenuSaveAndExitClick"})
    EXPECT_TRUE(IsPublishedProp(f.edit, name)) << name;
  EXPECT_EQ(GetPropInfo(f.edit, "PopupOptions")->Kind, TTypeKind::tkSet);
  EXPECT_EQ(f.edit->LeftGap(), 3);
  // Six switches off and an integer.
  auto& extra = f.edit->ExtraOptions();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(extra[size_t(i)].AsInteger(), 0) << i;
  EXPECT_EQ(extra[5].VarType(), varInteger);
  EXPECT_EQ(extra[6].VarType(), varBoolean);
  // Naming a field makes the control read-only at once; the link decides from then on.
  f.query->Open();
  f.edit->SetDataSource(f.source);
  SetPropValue(f.edit, "DataField", Variant(std::string("NOTA")));
  EXPECT_TRUE(f.edit->ReadOnly());
  SetPropValue(f.edit, "ReadOnly", Variant(true));
  EXPECT_TRUE(GetPropValue(f.edit, "ReadOnly").AsBoolean());
  // The source going away unbinds it.
  f.source->Free();
  f.source = nullptr;
  EXPECT_EQ(f.edit->DataSource(), nullptr);
}

// ---- the editor's ruler under the mouse, while the editor's own modal loop runs

// A hand on the mouse while modal loops run: steps taken from a thread timer that the running
// loops dispatch. Each step acts once and then waits, tick by tick, until its condition holds
// or its limit passes (the step is then noted as late and the script goes on).
class HandScript {
 public:
  struct Step {
    std::string what;
    std::function<void()> act;
    std::function<bool()> done;
  };
  void Add(std::string what, std::function<void()> act, std::function<bool()> done) {
    steps_.push_back({std::move(what), std::move(act), std::move(done)});
  }
  void Start() {
    gHand = this;
    timer_ = SetTimer(nullptr, 0, 10, Tick);
  }
  ~HandScript() {
    if (timer_) KillTimer(nullptr, timer_);
    gHand = nullptr;
  }
  bool Finished() const { return next_ >= steps_.size(); }
  const std::vector<std::string>& Late() const { return late_; }

 private:
  static constexpr DWORD kStepLimitMs = 4000;
  static HandScript* gHand;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (gHand) gHand->Step1();
  }
  void Step1() {
    if (Finished()) return;
    Step& s = steps_[next_];
    if (!started_) {
      started_ = true;
      since_ = GetTickCount();
      s.act();
      return;
    }
    const bool done = s.done();
    if (!done && GetTickCount() - since_ < kStepLimitMs) return;
    if (!done) late_.push_back(s.what);
    started_ = false;
    if (++next_ == steps_.size() && timer_) {
      KillTimer(nullptr, timer_);
      timer_ = 0;
    }
  }
  std::vector<Step> steps_;
  std::vector<std::string> late_;
  size_t next_ = 0;
  bool started_ = false;
  DWORD since_ = 0;
  UINT_PTR timer_ = 0;
};
HandScript* HandScript::gHand = nullptr;

// No mouse input waits in this thread's queue.
bool MouseQueueEmpty() { return (HIWORD(GetQueueStatus(QS_MOUSE)) & QS_MOUSE) == 0; }

void SendMouse(std::initializer_list<INPUT> in) {
  std::vector<INPUT> v(in);
  SendInput(UINT(v.size()), v.data(), sizeof(INPUT));
}

// The editor opened with F2 from the bound control, its ruler's markers dragged by the mouse
// one after another (left, first line, first line, right, right, left, left) while the
// editor's modal loop runs, the mouse moving from where the last drag ended onto the next
// marker in between: every drag moves its marker and sets the paragraph's indents, also the
// first drag of a marker after another marker's. Each drag comes at a hand's pace (the press,
// the moves and the release each taken before the next) or in one batch of input.
TEST(KxDBRichEdit, EveryRulerDragOnTheOpenedEditorIsTaken) {
  // Paced; in one batch; and paced with the moves and the release in one batch after which the
  // cursor is put back where the drag began before the drag reads them (as when the system's
  // cursor position lags behind or runs ahead of the queued mouse messages): the messages'
  // own points are the drag's.
  enum Pace { kPaced, kBatch, kCursorBack };
  for (Pace pace : {kPaced, kBatch, kCursorBack}) {
    const bool paced = pace != kBatch;
    SCOPED_TRACE(pace == kPaced ? "paced" : pace == kBatch ? "in one batch" : "the cursor put back");
    RichForm f;
    f.SetNote(1, kRtf);
    f.BindNotes();
    ASSERT_TRUE(f.Show());
    ASSERT_TRUE(f.FocusEdit());
    enum Which { kLeft, kFirst, kRight };
    const Which order[] = {kLeft, kFirst, kFirst, kRight, kRight, kLeft, kLeft};
    struct Drag {
      int before = 0, after = 0;
      bool indentSet = false;
    };
    std::vector<Drag> drags(std::size(order));
    TkxRichEditForm* editor = nullptr;
    TkxRulerPanel* ruler = nullptr;
    auto marker = [&](Which w) {
      return w == kLeft ? ruler->LeftMarker() : w == kFirst ? ruler->FirstMarker() : ruler->RightMarker();
    };
    auto para = [&] {
      PARAFORMAT pf{};
      pf.cbSize = sizeof pf;
      SendMessageA(editor->RichEdit1()->Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
      return pf;
    };
    auto dragging = [&] { return GetCapture() == editor->Handle(); };
    auto mouse = ui::MouseAtScreen;
    POINT at{};
    PARAFORMAT paraBefore{};
    HandScript hand;
    hand.Add(
        "the editor shows in front", [] {},
        [&] {
          editor = dynamic_cast<TkxRichEditForm*>(f.edit->EditorForm());
          ruler = editor ? dynamic_cast<TkxRulerPanel*>(editor->Ruler()) : nullptr;
          return ruler && ruler->LeftMarker() && editor->HandleAllocated() && IsWindowVisible(editor->Handle()) &&
                 GetForegroundWindow() == editor->Handle() && MouseQueueEmpty();
        });
    for (size_t i = 0; i < std::size(order); ++i) {
      const Which w = order[i];
      const int dx = w == kRight ? -24 : 24;
      const std::string n = "drag " + std::to_string(i + 1) + ": ";
      hand.Add(
          n + "onto the marker",
          [&, w] {
            if (!ruler) return;
            TkxTrackIcon* m = marker(w);
            at = POINT{m->Left() + m->Width() / 2, m->Top() + m->Height() / 2};
            ClientToScreen(ruler->Handle(), &at);
            // From where the mouse is, straight onto the marker.
            POINT from{};
            GetCursorPos(&from);
            auto step = [&](int k) {
              return mouse(0, from.x + (at.x - from.x) * k / 4, from.y + (at.y - from.y) * k / 4);
            };
            SendMouse({step(1), step(2), step(3), step(4)});
          },
          [&] {
            POINT c{};
            GetCursorPos(&c);
            return c.x == at.x && c.y == at.y && MouseQueueEmpty();
          });
      hand.Add(
          n + (paced ? "press" : "press, moves and release"),
          [&, w, i, dx, paced] {
            if (!ruler) return;
            drags[i].before = marker(w)->Left();
            paraBefore = para();
            if (paced)
              SendMouse({mouse(MOUSEEVENTF_LEFTDOWN, at.x, at.y)});
            else
              SendMouse({mouse(MOUSEEVENTF_LEFTDOWN, at.x, at.y), mouse(0, at.x + dx / 2, at.y),
                         mouse(0, at.x + dx, at.y), mouse(MOUSEEVENTF_LEFTUP, at.x + dx, at.y)});
          },
          [&, paced] { return editor && (paced ? dragging() : !dragging()) && MouseQueueEmpty(); });
      if (pace == kCursorBack) {
        hand.Add(
            n + "moves and release, the cursor put back",
            [&, dx] {
              SendMouse({mouse(0, at.x + dx / 2, at.y), mouse(0, at.x + dx, at.y),
                         mouse(MOUSEEVENTF_LEFTUP, at.x + dx, at.y)});
              SetCursorPos(at.x, at.y);
            },
            [&] { return editor && !dragging() && MouseQueueEmpty(); });
      } else if (paced) {
        hand.Add(
            n + "moves", [&, dx] { SendMouse({mouse(0, at.x + dx / 2, at.y), mouse(0, at.x + dx, at.y)}); },
            [] { return MouseQueueEmpty(); });
        hand.Add(
            n + "release", [&, dx] { SendMouse({mouse(MOUSEEVENTF_LEFTUP, at.x + dx, at.y)}); },
            [&] { return editor && !dragging() && MouseQueueEmpty(); });
      }
      hand.Add(
          n + "the result",
          [&, w, i] {
            if (!ruler) return;
            drags[i].after = marker(w)->Left();
            const PARAFORMAT now = para();
            drags[i].indentSet = w == kRight ? now.dxRightIndent != paraBefore.dxRightIndent
                                             : now.dxStartIndent != paraBefore.dxStartIndent ||
                                                   now.dxOffset != paraBefore.dxOffset;
          },
          [] { return true; });
    }
    hand.Add(
        "the editor closes",
        [&] {
          if (editor) editor->SetModalResult(mrCancel);
        },
        [] { return true; });
    hand.Start();
    ui::Press(VK_F2);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return hand.Finished(); }, 60000));
    EXPECT_EQ(f.edit->EditorForm(), nullptr);
    EXPECT_TRUE(hand.Late().empty()) << hand.Late().front();
    for (size_t i = 0; i < drags.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "drag " << i + 1);
      EXPECT_NE(drags[i].after, drags[i].before);
      EXPECT_TRUE(drags[i].indentSet);
    }
    EXPECT_TRUE(f.errors.empty());
  }
}

}  // namespace
