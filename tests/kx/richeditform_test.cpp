// The rich-text editor form, driven through the rich edit that opens it, with the user played
// by the responder's ModalForm script on the live form.
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "FindDialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "ImgList.h"
#include "Kxdbcomb.h"
#include "Menus.h"
#include "PrintDialogs.h"
#include "Printers.h"
#include "kxIntl.h"
#include "kxTrackIcon.h"
#include "kxrchdlg.h"
#include "kxrich.h"
#include "kxriched.h"
#include "kxrichtb.h"
#include "kxruler.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"
#include "../vcl/uiMenus.h"

using namespace vcl;
using namespace kx;

// The class name that brings the spelling command into the editor.
class TkxDBRichEditMSWord : public TkxDBRichEdit {
  VCL_CLASS(TkxDBRichEditMSWord, TkxDBRichEdit)
 public:
  using TkxDBRichEdit::TkxDBRichEdit;
};

namespace {

// A shown host form with a rich edit whose editor the test opens; boxes are recorded and
// answered by `answer` (mrOk when empty).
struct Host {
  // The data-aware class on request (unbound): the editor takes its source's class.
  // The spelling class on request, for the editor that shows the spelling command.
  explicit Host(bool dataAware = false, bool spelling = false) {
    // The editor is made of the source's class, found by name.
    if (spelling) RegisterComponentClass<TkxDBRichEditMSWord>();
    form = Create<TForm>();
    form->SetBounds(40, 40, 420, 220);
    edit = spelling    ? Create<TkxDBRichEditMSWord>(form)
           : dataAware ? Create<TkxDBRichEdit>(form)
                       : Create<TkxCustomRichEdit>(form);
    static_cast<TControl*>(edit)->SetParent(form);
    edit->SetBounds(10, 10, 380, 150);
    form->Show();
  }
  ~Host() { form->Free(); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens the editor with the script playing the user; the responder answers boxes from
  // `answers` in turn (mrOk past the end) and the file dialogs by the given scripts.
  bool Open(std::function<void(TkxRichEditForm*)> script) {
    TResponder r;
    r.Message = [this](const TMessageRequest& m) {
      boxes.push_back(m.text);
      return answers.empty() ? int(mrOk) : Next();
    };
    r.OpenFile = openFile;
    r.SaveFile = saveFile;
    r.FindReplace = findReplace;
    r.ModalForm = [this, script](TCustomForm* f) {
      auto* editor = dynamic_cast<TkxRichEditForm*>(f);
      if (!editor) {
        // A dialog the editor opens: played by `dialog`, when given.
        if (dialog) dialog(f);
        if (f->ModalResult() == mrNone) f->SetModalResult(mrAbort);
        return;
      }
      script(editor);
      if (editor->ModalResult() == mrNone) editor->SetModalResult(mrCancel);
    };
    ResponderScope scope(r);
    return edit->kxRichEditOpenEditor();
  }
  int Next() {
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::string Plain() const {
    std::string t = edit->Text(), out;
    for (char c : t)
      if (c != '\r' && c != '\n') out += c;
    return out;
  }

  TForm* form = nullptr;
  TkxCustomRichEdit* edit = nullptr;
  std::vector<std::string> boxes;
  std::vector<int> answers;
  std::function<bool(TOpenDialog*)> openFile = [](TOpenDialog*) { return false; };
  std::function<bool(TSaveDialog*)> saveFile = [](TSaveDialog*) { return false; };
  std::function<bool(TFindDialog*)> findReplace = [](TFindDialog*) { return false; };
  std::function<void(TCustomForm*)> dialog;
};

std::string TempFile(const std::string& name) {
  char dir[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + "kxrichform_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The state of the lock and shift keys for this thread, as GetKeyState reads it.
void SetKey(BYTE vk, BYTE state) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[vk] = state;
  SetKeyboardState(keys);
}

// The top of a control in the form's client: a window's from the window itself.
int ClientTop(TkxRichEditForm* f, TControl* c) {
  auto* w = dynamic_cast<TWinControl*>(c);
  if (!w || !w->HandleAllocated()) return c->Top();
  RECT r{};
  GetWindowRect(w->Handle(), &r);
  MapWindowPoints(nullptr, f->Handle(), reinterpret_cast<POINT*>(&r), 2);
  return r.top;
}

// The window widths of the text, the ruler and the status bar.
std::vector<int> Spans(TkxRichEditForm* f) {
  std::vector<int> out;
  TWinControl* const parts[] = {f->RichEdit1(), f->Ruler(), f->StatusBar()};
  for (TWinControl* w : parts) {
    RECT r{};
    GetWindowRect(w->Handle(), &r);
    out.push_back(r.right - r.left);
  }
  return out;
}

// Where the bars, the ruler and the text stand: for each visible bar and the ruler the tops
// of its bevel line and of itself, then the text's top; as the bars stack from the top.
struct Stack {
  std::vector<std::pair<int, int>> tops;
  int text = 0;
  bool operator==(const Stack& o) const { return tops == o.tops && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Stack& s) {
  for (const auto& [bevel, bar] : s.tops) os << "(" << bevel << "," << bar << ") ";
  return os << "text " << s.text;
}

Stack StackOf(TkxRichEditForm* f) {
  Stack s;
  const std::pair<const char*, const char*> parts[] = {
      {"ToolBarBevel", "Toolbar"}, {"FormatBarBevel", "FormatBar"}, {"RulerBevel", nullptr}};
  for (const auto& [bevelName, barName] : parts) {
    auto* bar = barName ? dynamic_cast<TControl*>(f->Part(barName)) : f->Ruler();
    if (!bar->Visible()) continue;
    s.tops.push_back({ClientTop(f, dynamic_cast<TControl*>(f->Part(bevelName))), ClientTop(f, bar)});
  }
  s.text = ClientTop(f, f->RichEdit1());
  return s;
}

// The stack the bars make with the given heights (0: hidden), the ruler last.
Stack Stacked(std::initializer_list<int> heights) {
  Stack s;
  int top = 0;
  for (int h : heights) {
    if (!h) continue;
    s.tops.push_back({top, top + 2});
    top += h + 2;
  }
  s.text = top;
  return s;
}

// ---- showing

// Every choice of the tool bar, the format bar and the ruler, flat or raised: the visible bars
// stack from the top, the tool bar over the format bar, each under its bevel line, and the
// ruler and the text follow; the text, the ruler and the status bar share one width.
TEST(KxRichEditForm, TheVisibleBarsStackAndTheRulerAndTheTextFollowThem) {
  for (int choice = 0; choice < 16; ++choice) {
    const bool tool = choice & 1, format = choice & 2, ruler = choice & 4, flat = choice & 8;
    SCOPED_TRACE("tool " + std::to_string(tool) + " format " + std::to_string(format) + " ruler " +
                 std::to_string(ruler) + " flat " + std::to_string(flat));
    TkxRichEditOptions options = kxDefaultEditorOptions & ~(kxBit(reoShowToolBar) | kxBit(reoShowFormatBar) |
                                                            kxBit(reoShowRuler) | kxBit(reoFlatButtons));
    if (tool) options |= kxBit(reoShowToolBar);
    if (format) options |= kxBit(reoShowFormatBar);
    if (ruler) options |= kxBit(reoShowRuler);
    if (flat) options |= kxBit(reoFlatButtons);
    Host h;
    h.edit->SetText("text");
    h.edit->SetEditorOptions(options);
    Stack seen, wanted;
    std::vector<int> spans;
    int clientWidth = 0;
    h.Open([&](TkxRichEditForm* f) {
      ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
      seen = StackOf(f);
      // Raised bars are 4 and 2 pixels taller than the designed 24 and 26.
      wanted = Stacked({tool ? (flat ? 24 : 28) : 0, format ? (flat ? 26 : 28) : 0, ruler ? f->Ruler()->Height() : 0});
      spans = Spans(f);
      clientWidth = f->ClientWidth();
    });
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ(spans, std::vector<int>(3, clientWidth - 8));
  }
}

// The View menu's bar commands, chosen with the keys, take one bar away or bring it back and
// leave the other where the stack puts it.
TEST(KxRichEditForm, TheViewMenusBarCommandsKeepTheOtherBarAndRestack) {
  Host h;
  h.edit->SetText("text");
  std::vector<Stack> seen;
  int rulerHeight = 0;
  h.Open([&](TkxRichEditForm* f) {
    ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
    rulerHeight = f->Ruler()->Height();
    seen.push_back(StackOf(f));
    for (char item : {'T', 'F', 'T', 'F'}) {
      const bool toolWas = f->MenuItem("Toolbar1")->Checked(), formatWas = f->MenuItem("FormatBar1")->Checked();
      ui::MenuWatch watch([item](HWND) {
        INPUT keys[] = {ui::Key(item, false), ui::Key(item, true)};
        SendInput(UINT(std::size(keys)), keys, sizeof(INPUT));
      });
      INPUT in[] = {ui::Key(VK_MENU, false), ui::Key('V', false), ui::Key('V', true), ui::Key(VK_MENU, true)};
      ui::Send(in, UINT(std::size(in)));
      EXPECT_TRUE(watch.Acted()) << item;
      EXPECT_TRUE(testsupport::WaitUntil([&] {
        return f->MenuItem("Toolbar1")->Checked() != toolWas || f->MenuItem("FormatBar1")->Checked() != formatWas;
      }, 2000)) << item;
      seen.push_back(StackOf(f));
    }
  });
  EXPECT_EQ(seen, (std::vector<Stack>{
                      Stacked({24, 26, rulerHeight}),  // as designed: 2, 28, 56
                      Stacked({0, 26, rulerHeight}),   // no tool bar
                      Stacked({0, 0, rulerHeight}),    // neither
                      Stacked({24, 0, rulerHeight}),   // the tool bar back alone
                      Stacked({24, 26, rulerHeight}),
                  }));
  EXPECT_EQ(seen[0].tops, (std::vector<std::pair<int, int>>{{0, 2}, {26, 28}, {54, 56}}));
}

// The tool bar's buttons stand where the form was drawn when all show, and close up behind
// the spelling and print buttons when those are left out.
TEST(KxRichEditForm, TheToolBarClosesUpBehindHiddenButtons) {
  const char* const names[] = {"Bevel1",      "FindButton", "SpellButton", "ToolbarBevel1", "CutButton", "CopyButton",
                               "PasteButton", "Bevel2",     "UndoButton",  "RedoButton",    "UserButtonBevel"};
  struct Case {
    const char* tag;
    bool spelling;
    TkxRichEditOptions options;
    std::vector<int> lefts;  // of the names above; -1 hidden
  } cases[] = {
      {"all", true, kxDefaultEditorOptions, {56, 61, 84, 110, 115, 138, 161, 187, 192, 215, 241}},
      {"no spelling", false, kxDefaultEditorOptions, {56, 61, -1, 87, 92, 115, 138, 164, 169, 192, 218}},
      {"no spelling or print",
       false,
       TkxRichEditOptions(kxDefaultEditorOptions & ~kxBit(reoShowPrint)),
       {33, 38, -1, 64, 69, 92, 115, 141, 146, 169, 195}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Host h(false, c.spelling);
    h.edit->SetText("text");
    h.edit->SetEditorOptions(c.options);
    std::vector<int> lefts;
    h.Open([&](TkxRichEditForm* f) {
      for (const char* name : names) {
        auto* control = dynamic_cast<TControl*>(f->Part(name));
        const bool shown = control->Visible() || std::string(name) == "UserButtonBevel";
        lefts.push_back(shown ? control->Left() : -1);
      }
    });
    EXPECT_EQ(lefts, c.lefts);
  }
}

TEST(KxRichEditForm, EditableAndReadOnlyEditorsShowTheirCommands) {
  struct Case {
    bool readOnly;
    const char* tag;
  } cases[] = {{false, "editable"}, {true, "readonly"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Host h;
    h.edit->SetText("Some text");
    h.edit->SetReadOnly(c.readOnly);
    bool format = false, view = false, newButton = false, load = false, saveExit = false, bold = false;
    testsupport::Picture shot;
    EXPECT_FALSE(h.Open([&](TkxRichEditForm* f) {
      format = f->MenuItem("Format1")->Visible();
      view = f->MenuItem("View1")->Visible();
      newButton = f->Button("NewButton")->Visible();
      load = f->MenuItem("Load1")->Visible();
      saveExit = f->MenuItem("SaveExit1")->Visible();
      bold = f->Button("BoldButton")->Visible();
      testsupport::WaitSettled(f->Handle());
      shot = testsupport::KeepWindowPicture(f->Handle(), c.tag, true);
      f->SetModalResult(mrCancel);
    }));
    EXPECT_EQ(format, !c.readOnly);
    EXPECT_EQ(view, !c.readOnly);
    EXPECT_EQ(newButton, !c.readOnly);
    EXPECT_FALSE(load);  // the default options leave Load out
    EXPECT_EQ(saveExit, !c.readOnly);
    EXPECT_TRUE(bold);
    ASSERT_FALSE(shot.empty());
    // The editable editor shows its tool bar and format bar above the text (the font box
    // is white); the read-only one has neither, and its text starts at the top.
    const uint32_t white = 0xFFFFFF;
    EXPECT_EQ(shot.At(100, 40) == white, true);
    EXPECT_EQ(shot.At(100, 12) == white, c.readOnly);
  }
}

TEST(KxRichEditForm, TheLayoutFollowsTheScreensPixelsPerInch) {
  const int was = Screen()->PixelsPerInch();
  struct Restore {
    int ppi;
    ~Restore() { Screen()->SetPixelsPerInch(ppi); }
  } restore{was};
  Screen()->SetPixelsPerInch(120);
  Host h;
  h.edit->SetText("text");
  int width = 0, height = 0, clientWidth = 0;
  std::vector<int> panels, spans;
  h.Open([&](TkxRichEditForm* f) {
    width = f->Width();
    height = f->Height();
    clientWidth = f->ClientWidth();
    spans = Spans(f);
    for (int i = 0; i < f->StatusBar()->Panels().Count(); ++i) panels.push_back(f->StatusBar()->Panels()[i]->Width());
  });
  // 610 x 455 drawn at 96: a quarter more at 120; the fixed panels 32, 32 and 18 alike, and
  // the hint panel leaves the scaled 90 pixels to them.
  EXPECT_EQ(width, 763);
  EXPECT_EQ(height, 569);
  EXPECT_EQ(panels, (std::vector<int>{clientWidth - 113, 40, 40, 23}));
  EXPECT_EQ(spans, std::vector<int>(3, clientWidth - 8));
}

TEST(KxRichEditForm, AResizedFormStretchesTheScaleAndTheRightMarkersBound) {
  Host h;
  h.edit->SetText("text");
  RECT before{}, after{};
  int rulerWidth = 0, maxValue = 0, rightLeft = 0, markerWidth = 0;
  h.Open([&](TkxRichEditForm* f) {
    auto* ruler = dynamic_cast<TkxRulerPanel*>(f->Ruler());
    ASSERT_TRUE(ruler && ruler->RightMarker());
    before = ruler->RulerRect();
    f->SetBounds(f->Left(), f->Top(), f->Width() + 120, f->Height());
    after = ruler->RulerRect();
    rulerWidth = ruler->Width();
    maxValue = ruler->RightMarker()->MaxValue();
    rightLeft = ruler->RightMarker()->Left();
    markerWidth = ruler->RightMarker()->Width();
  });
  EXPECT_EQ(after.right, before.right + 120);
  EXPECT_EQ(after.right, rulerWidth - 6);
  EXPECT_EQ(maxValue, after.right - markerWidth / 2);
  // No right indent: the marker sits at the scale's new end.
  EXPECT_EQ(rightLeft, rulerWidth - markerWidth);
}

TEST(KxRichEditForm, TheSourcesOwnButtonsJoinTheToolBarWhileTheFormShows) {
  struct Case {
    bool first, second;
  } cases[] = {{true, true}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
    Host h;
    TSpeedButton* b1 = nullptr;
    TSpeedButton* b2 = nullptr;
    for (int i = 0; i < 2; ++i) {
      if (i == 0 && !c.first) continue;
      auto* b = Create<TSpeedButton>(h.form);
      b->SetParent(h.form);
      b->SetBounds(300, 170, 30 + 10 * i, 20);
      (i == 0 ? b1 : b2) = b;
    }
    if (b1) h.edit->SetUserSpeedButton1(b1);
    h.edit->SetUserSpeedButton2(b2);
    struct Seen {
      TWinControl* parent = nullptr;
      bool visible = false;
      int left = 0, top = 0, height = 0;
    } s1, s2;
    int undoRight = 0, undoTop = 0, undoHeight = 0;
    bool bevel = false;
    TWinControl* toolbar = nullptr;
    h.Open([&](TkxRichEditForm* f) {
      TSpeedButton* undo = f->Button("UndoButton");
      undoRight = undo->Left() + undo->Width();
      undoTop = undo->Top();
      undoHeight = undo->Height();
      toolbar = dynamic_cast<TWinControl*>(f->Part("Toolbar"));
      bevel = dynamic_cast<TControl*>(f->Part("UserButtonBevel"))->Visible();
      auto see = [](TSpeedButton* b, Seen& s) {
        if (!b) return;
        s = {b->Parent(), b->Visible(), b->Left(), b->Top(), b->Height()};
      };
      see(b1, s1);
      see(b2, s2);
    });
    EXPECT_TRUE(bevel);
    EXPECT_EQ(s2.parent, toolbar);
    EXPECT_TRUE(s2.visible);
    EXPECT_EQ(s2.top, undoTop);
    EXPECT_EQ(s2.height, undoHeight);
    if (c.first) {
      EXPECT_EQ(s1.parent, toolbar);
      EXPECT_TRUE(s1.visible);
      EXPECT_EQ(s1.left, undoRight + 32);
      EXPECT_EQ(s2.left, undoRight + 32 + 30);
    } else {
      EXPECT_EQ(s2.left, undoRight + 32);
    }
    // Closed: back on their own form, hidden.
    for (TSpeedButton* b : {b1, b2}) {
      if (!b) continue;
      EXPECT_EQ(b->Parent(), h.form);
      EXPECT_FALSE(b->Visible());
    }
  }
}

// ---- pictures

// The menu items that show the picture of a bar button's command.
const struct {
  const char* item;
  const char* button;
} kMenuButtons[] = {
    {"Spelling1", "SpellButton"}, {"Load1", "LoadButton1"}, {"SaveAs1", "SaveAsButton"},
    {"Print1", "PrintButton"},    {"Undo1", "UndoButton"},  {"Redo1", "RedoButton"},
    {"Paste1", "PasteButton"},    {"Cut1", "CutButton"},    {"Copy1", "CopyButton"},
    {"Find1", "FindButton"},      {"BulletStyle1", "BulletButton"},
};

// The picture of an image list's entry drawn on magenta (the glyphs' own key colour).
testsupport::Picture ListPicture(TImageList* list, int index) {
  TBitmap b(16, 16);
  RECT all{0, 0, 16, 16};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(b.Canvas().Handle(), &all, magenta);
  DeleteObject(magenta);
  list->Draw(b.Canvas(), 0, 0, index);
  return testsupport::CaptureDC(b.Canvas().Handle(), 16, 16);
}

testsupport::Picture GlyphPicture(TSpeedButton* b) {
  return testsupport::CaptureDC(b->Glyph().Canvas().Handle(), b->Glyph().Width(), b->Glyph().Height());
}

TEST(KxRichEditForm, BarButtonsShowGlyphsAndTheMenuHasItsPictures) {
  TkxRichEditForm* f = Create<TkxRichEditForm>();
  std::vector<std::string> pictures;  // every glyph differs from the others
  int buttons = 0;
  for (int i = 0; i < f->ComponentCount(); ++i) {
    auto* b = ObjectAs<TSpeedButton>(f->Components(i));
    if (!b) continue;
    ++buttons;
    SCOPED_TRACE(b->Name());
    EXPECT_EQ(b->Caption(), "");
    ASSERT_FALSE(b->Glyph().Empty());
    EXPECT_EQ(b->Glyph().Width(), 16);
    EXPECT_EQ(b->Glyph().Height(), 16);
    const testsupport::Picture g = GlyphPicture(b);
    EXPECT_EQ(g.At(0, 15), 0xFF00FFu) << "the key colour sits in the bottom-left corner";
    const std::string bytes(reinterpret_cast<const char*>(g.pixels.data()), g.pixels.size() * 4);
    for (const std::string& other : pictures) EXPECT_NE(bytes, other);
    pictures.push_back(bytes);
  }
  EXPECT_EQ(buttons, 20);

  auto* list = ObjectAs<TImageList>(f->Part("ImageList1"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Owner(), f);
  ASSERT_EQ(list->Count(), 13);
  // A command on a button and in the menu shows the same picture in both.
  for (const auto& m : kMenuButtons) {
    SCOPED_TRACE(m.item);
    const int index = f->MenuItem(m.item)->ImageIndex();
    EXPECT_EQ(ListPicture(list, index).pixels, GlyphPicture(f->Button(m.button)).pixels);
  }
  // Font and paragraph have pictures of their own.
  for (const char* item : {"Font1", "Paragraph1"}) {
    SCOPED_TRACE(item);
    const testsupport::Picture p = ListPicture(list, f->MenuItem(item)->ImageIndex());
    int drawn = 0;
    for (uint32_t px : p.pixels) drawn += px != 0xFF00FF;
    EXPECT_GT(drawn, 10);
  }
  f->Free();
}

TEST(KxRichEditForm, MenuIconsAndFlatButtonsFollowTheOptions) {
  struct Case {
    const char* tag;
    TkxRichEditOptions options;
    bool menuImages;
    int margin;  // of the bar buttons once shown
    bool flat;
  } cases[] = {
      {"default", kxDefaultEditorOptions, true, -1, true},
      {"no icons", TkxRichEditOptions(kxDefaultEditorOptions & ~kxBit(reoShowMainMenuIcons)), false, -1, true},
      {"raised", TkxRichEditOptions(kxDefaultEditorOptions & ~kxBit(reoFlatButtons)), true, -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Host h;
    h.edit->SetEditorOptions(c.options);
    TImageList* images = nullptr;
    TImageList* list = nullptr;
    int margin = 0;
    bool flat = !c.flat;
    h.Open([&](TkxRichEditForm* f) {
      images = ObjectAs<TMainMenu>(f->Part("MainMenu1"))->Images();
      list = ObjectAs<TImageList>(f->Part("ImageList1"));
      margin = f->Button("BoldButton")->Margin();
      flat = f->Button("CutButton")->Flat();
      f->SetModalResult(mrCancel);
    });
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(images, c.menuImages ? list : nullptr);
    EXPECT_EQ(margin, c.margin);
    EXPECT_EQ(flat, c.flat);
  }
}

// The shown form: an enabled button draws its glyph's own colours at the middle of the
// button; a disabled one (Cut, with nothing selected) draws the glyph's dark pixels in the
// shadow colour, none in black.
TEST(KxRichEditForm, TheShownBarsDrawTheGlyphsAndGreyTheDisabledOnes) {
  struct Case {
    const char* tag;
    TkxRichEditOptions options;
  } cases[] = {{"flat", kxDefaultEditorOptions},
               {"raised", TkxRichEditOptions(kxDefaultEditorOptions & ~kxBit(reoFlatButtons))}};
  const uint32_t shadow = [] {
    COLORREF s = GetSysColor(COLOR_BTNSHADOW);
    return (uint32_t(GetRValue(s)) << 16) | (uint32_t(GetGValue(s)) << 8) | GetBValue(s);
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Host h;
    h.edit->SetText("Some text");
    h.edit->SetEditorOptions(c.options);
    testsupport::Picture shot, bold, cut;
    POINT boldAt{}, cutAt{};
    bool cutEnabled = true;
    h.Open([&](TkxRichEditForm* f) {
      f->RichEdit1()->SetSelStart(0);
      f->RichEdit1()->SetSelLength(0);
      f->UpdateControlState();
      cutEnabled = f->Button("CutButton")->Enabled();
      // Each glyph's top left corner in the form's client area: the middle of its button.
      auto corner = [f](TSpeedButton* b) {
        POINT p{b->Left() + (b->Width() - 16) / 2, b->Top() + (b->Height() - 16) / 2};
        MapWindowPoints(b->Parent()->Handle(), f->Handle(), &p, 1);
        return p;
      };
      boldAt = corner(f->Button("BoldButton"));
      cutAt = corner(f->Button("CutButton"));
      bold = GlyphPicture(f->Button("BoldButton"));
      cut = GlyphPicture(f->Button("CutButton"));
      testsupport::WaitSettled(f->Handle());
      shot = testsupport::KeepWindowPicture(f->Handle(), c.tag, true);
      f->SetModalResult(mrCancel);
    });
    ASSERT_FALSE(shot.empty());
    ASSERT_EQ(bold.width, 16);
    ASSERT_EQ(cut.width, 16);
    EXPECT_FALSE(cutEnabled);
    int boldInk = 0, cutInk = 0, boldWrong = 0, cutWrong = 0, cutBlack = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t b = bold.At(x, y), k = cut.At(x, y);
        if (b != 0xFF00FF) {
          ++boldInk;
          boldWrong += shot.At(boldAt.x + x, boldAt.y + y) != b;
        }
        const uint32_t onScreen = shot.At(cutAt.x + x, cutAt.y + y);
        cutBlack += onScreen == 0;
        const unsigned light = ((k >> 16) & 255) + ((k >> 8) & 255) + (k & 255);
        if (k != 0xFF00FF && light < 3 * 192) {
          ++cutInk;
          cutWrong += onScreen != shadow;
        }
      }
    EXPECT_GT(boldInk, 20);
    EXPECT_EQ(boldWrong, 0) << "the bold glyph at (" << boldAt.x << ", " << boldAt.y << ")";
    EXPECT_GT(cutInk, 20);
    EXPECT_EQ(cutWrong, 0) << "the cut glyph at (" << cutAt.x << ", " << cutAt.y << ")";
    EXPECT_EQ(cutBlack, 0);
  }
}

// ---- closing

TEST(KxRichEditForm, TheCloseBoxOnAChangedTextAsksAndDoesWhatTheAnswerSays) {
  struct Case {
    int answer;
    const char* text;   // the source's text afterwards
    bool result;        // what the opener answers
    bool stayed;        // the first close was refused
  } cases[] = {
      {mrYes, "changed", true, false},
      {mrNo, "original", false, false},
      {mrCancel, "original", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Host h;
    h.edit->SetText("original");
    h.answers = {c.answer};
    bool stayed = false;
    const bool result = h.Open([&](TkxRichEditForm* f) {
      f->RichEdit1()->SelectAll();
      f->RichEdit1()->SetSelText("changed");
      f->RichEdit1()->SetModified(true);
      // The close box: mrCancel and the form's question.
      f->SetModalResult(mrCancel);
      bool canClose = true;
      f->OnCloseQuery(f, canClose);
      stayed = !canClose;
      if (!canClose) {
        f->RichEdit1()->SetModified(false);
        f->SetModalResult(mrCancel);
      }
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(stayed, c.stayed);
    EXPECT_EQ(h.Plain(), c.text);
    ASSERT_FALSE(h.boxes.empty());
    EXPECT_EQ(h.boxes[0], "Changes have been made!  Do you wish to save your changes?");
  }
}

// Load, then Save and Exit: the loaded text reaches the source (a loaded file is a change).
TEST(KxRichEditForm, ALoadedFileReachesTheSourceThroughSaveAndExit) {
  const std::string path = TempFile("load.txt");
  ASSERT_TRUE(testsupport::WriteFileBytes(path, "loaded from disk\r\n"));
  Host h;
  h.edit->SetText("before");
  h.edit->SetModified(false);
  h.openFile = [path](TOpenDialog* d) {
    d->SetFileName(path);
    return true;
  };
  const bool ok = h.Open([](TkxRichEditForm* f) {
    f->RunHandler("Load1Click");
    f->RunHandler("SaveExit1Click");
  });
  DeleteFileA(path.c_str());
  EXPECT_TRUE(ok);
  EXPECT_EQ(h.Plain(), "loaded from disk");
  EXPECT_TRUE(h.edit->Modified());
}

// ---- saving

TEST(KxRichEditForm, SaveAsWritesRichOrPlainTextByFilterAndAsksBeforeOverwriting) {
  struct Case {
    int filter;
    bool existing;
    int answer;
    const char* starts;  // what the file starts with afterwards
  } cases[] = {
      {1, false, mrYes, "{\\rtf"},
      {2, false, mrYes, "Saved text"},
      {2, true, mrYes, "Saved text"},
      {1, true, mrNo, "untouched"},
      {1, true, mrCancel, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.filter) + (c.existing ? " existing " : " new ") + std::to_string(c.answer));
    const std::string path = TempFile("save.out");
    DeleteFileA(path.c_str());
    if (c.existing) {
      ASSERT_TRUE(testsupport::WriteFileBytes(path, "untouched"));
    }
    Host h;
    h.edit->SetText("Saved text");
    h.answers = {c.answer};
    h.saveFile = [&](TSaveDialog* d) {
      d->SetFileName(path);
      d->SetFilterIndex(c.filter);
      return true;
    };
    h.Open([](TkxRichEditForm* f) { f->RunHandler("SaveAs1Click"); });
    const std::string bytes = testsupport::ReadFileBytes(path);
    DeleteFileA(path.c_str());
    EXPECT_EQ(bytes.compare(0, strlen(c.starts), c.starts), 0) << bytes;
    EXPECT_EQ(h.boxes.size(), c.existing ? 1u : 0u);
    if (c.existing && !h.boxes.empty()) {
      EXPECT_EQ(h.boxes[0], "OK to overwrite " + path);
    }
  }
}

// ---- formatting

TEST(KxRichEditForm, ASelectionOverTwoFontsEmptiesTheFontBoxInRed) {
  Host h;
  h.edit->SetText("ab");
  std::string oneName, twoName, first, second;
  TColor oneColor = clNone, twoColor = clNone;
  h.Open([&](TkxRichEditForm* f) {
    TkxCustomRichEdit* re = f->RichEdit1();
    re->SetSelStart(0);
    re->SetSelLength(1);
    TStrings* fonts = f->FontNameCombo()->Items();
    ASSERT_GE(fonts->Count(), 2);
    first = fonts->Strings(0);
    second = fonts->Strings(fonts->Count() - 1);
    re->SelAttributes().SetName(first);
    re->SetSelStart(1);
    re->SetSelLength(1);
    re->SelAttributes().SetName(second);
    f->UpdateControlState();
    oneName = f->FontNameCombo()->Text();
    oneColor = f->FontNameCombo()->Font().Color();
    re->SetSelStart(0);
    re->SetSelLength(2);
    f->UpdateControlState();
    twoName = f->FontNameCombo()->Text();
    twoColor = f->FontNameCombo()->Font().Color();
  });
  EXPECT_EQ(oneName, second);
  EXPECT_EQ(oneColor, clWindowText);
  EXPECT_EQ(twoName, "");
  EXPECT_EQ(twoColor, clRed);
}

// Ctrl+B, Ctrl+U and Ctrl+I turn the effect on and off again, with the button.
TEST(KxRichEditForm, CtrlKeysToggleBoldUnderlineAndItalic) {
  struct Case {
    char key;
    DWORD effect;
    const char* button;
  } cases[] = {{2, CFE_BOLD, "BoldButton"}, {21, CFE_UNDERLINE, "UnderlineButton"}, {9, CFE_ITALIC, "ItalicButton"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Host h;
    h.edit->SetText("word");
    DWORD first = 0, second = 0;
    bool down = false, consumed = false;
    h.Open([&](TkxRichEditForm* f) {
      TkxCustomRichEdit* re = f->RichEdit1();
      auto effects = [re] {
        CHARFORMATA cf{};
        cf.cbSize = sizeof(cf);
        SendMessageA(re->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        return cf.dwEffects;
      };
      re->SelectAll();
      SetKey(VK_CONTROL, 0x80);
      char key = c.key;
      f->OnKeyPress(f, key);
      consumed = key == 0;
      first = effects();
      down = f->Button(c.button)->Down();
      key = c.key;
      f->OnKeyPress(f, key);
      second = effects();
      SetKey(VK_CONTROL, 0);
    });
    EXPECT_TRUE(consumed);
    EXPECT_NE(first & c.effect, 0u);
    EXPECT_TRUE(down);
    EXPECT_EQ(second & c.effect, 0u);
  }
}

// One Ctrl+Z press gives one undo.
TEST(KxRichEditForm, OneCtrlZPressUndoesOnce) {
  Host h;
  h.edit->SetText("");
  std::string after;
  h.Open([&](TkxRichEditForm* f) {
    HWND re = f->RichEdit1()->Handle();
    SendMessageA(re, EM_SETSEL, 0, -1);
    SendMessageA(re, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("one"));
    SendMessageA(re, EM_STOPGROUPTYPING, 0, 0);
    SendMessageA(re, EM_SETSEL, -1, -1);
    SendMessageA(re, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(" two"));
    SendMessageA(re, EM_STOPGROUPTYPING, 0, 0);
    SendMessageA(re, EM_SETSEL, -1, -1);
    SendMessageA(re, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(" three"));
    SendMessageA(re, EM_STOPGROUPTYPING, 0, 0);
    SetKey(VK_CONTROL, 0x80);
    PostMessageA(re, WM_KEYDOWN, 'Z', 0x002C0001);
    Pump();
    SetKey('Z', 0);
    PostMessageA(re, WM_KEYUP, 'Z', 0xC02C0001);
    Pump();
    SetKey(VK_CONTROL, 0);
    after = f->RichEdit1()->Text();
  });
  EXPECT_EQ(after, "one two");
}

// The CAP and NUM panels follow the lock keys.
TEST(KxRichEditForm, TheStatusBarShowsCapAndNumWhileTheLocksAreOn) {
  struct Case {
    BYTE caps, num;
    const char* cap;
    const char* numText;
  } cases[] = {{1, 0, "CAP", ""}, {0, 1, "", "NUM"}, {1, 1, "CAP", "NUM"}, {0, 0, "", ""}};
  for (const Case& c : cases) {
    Host h;
    std::string cap, num;
    h.Open([&](TkxRichEditForm* f) {
      SetKey(VK_CAPITAL, c.caps);
      SetKey(VK_NUMLOCK, c.num);
      WORD key = VK_CAPITAL;
      f->OnKeyUp(f, key, TShiftState());
      cap = f->StatusBar()->Panels()[1]->Text();
      num = f->StatusBar()->Panels()[2]->Text();
      SetKey(VK_CAPITAL, 0);
      SetKey(VK_NUMLOCK, 0);
    });
    EXPECT_EQ(cap, c.cap);
    EXPECT_EQ(num, c.numText);
  }
}

// Without a printer, page setup does nothing and print tells the user that there is none;
// neither raises, and the text stays.
TEST(KxRichEditForm, PrintAndPageSetupWithoutAPrinterDoNothing) {
  PrinterDevicesScope noPrinter({});
  Host h;
  h.edit->SetText("text");
  bool ran = false;
  std::vector<std::string> afterPageSetup;
  EXPECT_NO_THROW(h.Open([&](TkxRichEditForm* f) {
    f->RunHandler("PageSetup1Click");
    afterPageSetup = h.boxes;
    f->RunHandler("Print1Click");
    ran = true;
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(afterPageSetup, std::vector<std::string>{});
  EXPECT_EQ(h.boxes, std::vector<std::string>{msg::kNoDefaultPrinter});
  EXPECT_EQ(h.Plain(), "text");
}

// ---- the colour menu

// The colours of the colour menu in order (0x00BBGGRR); Automatic follows them.
const struct {
  const char* caption;
  COLORREF color;
} kColours[] = {
    {"Black", 0},          {"Maroon", 128},       {"Green", 32768},      {"Olive", 32896},
    {"Navy", 8388608},     {"Purple", 8388736},   {"Teal", 8421376},     {"Gray", 8421504},
    {"Silver", 12632256},  {"Red", 255},          {"Lime", 65280},       {"Yellow", 65535},
    {"Blue", 16711680},    {"Fuchsia", 16711935}, {"Aqua", 16776960},    {"White", 16777215},
};

// A colour as a picture holds it (0x00RRGGBB).
uint32_t PixelOf(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TPopupMenu* ColourMenu(TkxRichEditForm* f) { return ObjectAs<TPopupMenu>(f->Part("PopupMenu1")); }

// The text colour of the editing rich edit's selection; -1 for the automatic colour.
long SelectionColour(TkxRichEditForm* f) {
  CHARFORMATA cf{};
  cf.cbSize = sizeof(cf);
  SendMessageA(f->RichEdit1()->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  return (cf.dwEffects & CFE_AUTOCOLOR) ? -1 : long(cf.crTextColor);
}

// Every colour item is drawn by the form, with its item as the menu item's data; Automatic
// takes the editing rich edit's font colour when the form shows.
TEST(KxRichEditForm, TheColourItemsAreOwnerDrawnAndAutomaticTakesTheFontColour) {
  const TColor fontColours[] = {TColor(0x00336699), clWindowText};
  for (TColor fontColour : fontColours) {
    SCOPED_TRACE(int(fontColour));
    Host h;
    h.edit->Font().SetColor(fontColour);
    int count = 0, automatic = 0;
    std::vector<std::string> wrong;
    h.Open([&](TkxRichEditForm* f) {
      TPopupMenu* menu = ColourMenu(f);
      ASSERT_NE(menu, nullptr);
      count = GetMenuItemCount(menu->Handle());
      for (int i = 0; i < menu->Items()->Count(); ++i) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_ID;
        TMenuItem* item = menu->Items()->Items(i);
        if (!GetMenuItemInfoA(menu->Handle(), UINT(i), TRUE, &info) || !(info.fType & MFT_OWNERDRAW) ||
            info.dwItemData != reinterpret_cast<ULONG_PTR>(item) || info.wID != item->Command())
          wrong.push_back(item->Caption());
      }
      automatic = f->MenuItem("Automatic1")->Tag();
    });
    EXPECT_EQ(count, 17);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " items, the first " << (wrong.empty() ? "" : wrong[0]);
    EXPECT_EQ(automatic, int(fontColour));
  }
}

// An item is as high as its caption in the menus' font plus 2, and as wide plus 45.
TEST(KxRichEditForm, AColourItemIsMeasuredByItsCaptionInTheMenuFont) {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  HFONT font = CreateFontIndirectA(&metrics.lfMenuFont);
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  const char* captions[] = {"Black", "Fuchsia", "Automatic", "White"};
  std::vector<SIZE> expected;
  for (const char* c : captions) {
    SIZE size{};
    GetTextExtentPoint32A(screen, c, int(strlen(c)), &size);
    expected.push_back(size);
  }
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  DeleteObject(font);

  Host h;
  std::vector<SIZE> measured;
  h.Open([&](TkxRichEditForm* f) {
    for (const char* c : captions) {
      MEASUREITEMSTRUCT m{};
      m.CtlType = ODT_MENU;
      m.itemID = f->MenuItem(std::string(c) + "1")->Command();
      m.itemData = reinterpret_cast<ULONG_PTR>(f->MenuItem(std::string(c) + "1"));
      SendMessageA(f->Handle(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m));
      measured.push_back(SIZE{LONG(m.itemWidth), LONG(m.itemHeight)});
    }
  });
  ASSERT_EQ(measured.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(captions[i]);
    EXPECT_GT(expected[i].cx, 0);
    EXPECT_EQ(measured[i].cx, expected[i].cx + 45);
    EXPECT_EQ(measured[i].cy, expected[i].cy + 2);
  }
}

// An item draws its swatch in its colour from (3, 2) to (43, bottom - 2) on the menu's
// background, or on the highlight while it is selected.
TEST(KxRichEditForm, AColourItemDrawsItsSwatchOnTheMenuOrHighlightBackground) {
  struct Case {
    const char* item;
    bool selected;
    COLORREF swatch;
  } cases[] = {
      {"Maroon1", true, 128}, {"Teal1", false, 8421376}, {"Yellow1", true, 65535}, {"Automatic1", false, 0x336699}};
  const int width = 160, height = 22;
  Host h;
  h.edit->Font().SetColor(TColor(0x336699));
  std::vector<testsupport::Picture> shots;
  h.Open([&](TkxRichEditForm* f) {
    for (const Case& c : cases) {
      TMenuItem* item = f->MenuItem(c.item);
      HDC screen = GetDC(nullptr);
      HDC dc = CreateCompatibleDC(screen);
      HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
      ReleaseDC(nullptr, screen);
      HGDIOBJ old = SelectObject(dc, bitmap);
      RECT all{0, 0, width, height};
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      DRAWITEMSTRUCT d{};
      d.CtlType = ODT_MENU;
      d.itemID = item->Command();
      d.itemAction = ODA_DRAWENTIRE;
      d.itemState = c.selected ? ODS_SELECTED : 0;
      d.hwndItem = reinterpret_cast<HWND>(ColourMenu(f)->Handle());
      d.hDC = dc;
      d.rcItem = all;
      d.itemData = reinterpret_cast<ULONG_PTR>(item);
      SendMessageA(f->Handle(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
      shots.push_back(testsupport::CaptureDC(dc, width, height));
      testsupport::SaveArtifactPng(shots.back(), c.item);
      SelectObject(dc, old);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
  });
  ASSERT_EQ(shots.size(), std::size(cases));
  for (size_t i = 0; i < shots.size(); ++i) {
    const Case& c = cases[i];
    const testsupport::Picture& shot = shots[i];
    SCOPED_TRACE(c.item);
    const uint32_t swatch = PixelOf(c.swatch);
    const uint32_t back = PixelOf(GetSysColor(c.selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    ASSERT_NE(swatch, back);
    // The swatch's corners and middle.
    for (POINT p : {POINT{3, 2}, POINT{42, 2}, POINT{3, height - 3}, POINT{42, height - 3}, POINT{23, height / 2}})
      EXPECT_EQ(shot.At(p.x, p.y), swatch) << p.x << "," << p.y;
    // The background round it.
    for (POINT p : {POINT{0, 0}, POINT{2, height / 2}, POINT{43, height / 2}, POINT{23, 1}, POINT{23, height - 2},
                    POINT{width - 1, height - 1}})
      EXPECT_EQ(shot.At(p.x, p.y), back) << p.x << "," << p.y;
  }
}

// A menu command of a colour item reaching the form (as the tracked menu sends it) colours
// the selection.
TEST(KxRichEditForm, AColourItemsCommandColoursTheSelection) {
  const char* items[] = {"Maroon1", "Navy1", "Lime1", "White1", "Automatic1"};
  Host h;
  h.edit->SetText("word");
  h.edit->Font().SetColor(TColor(0x00336699));
  std::vector<long> colours;
  std::vector<int> tags;
  h.Open([&](TkxRichEditForm* f) {
    f->RichEdit1()->SelectAll();
    for (const char* name : items) {
      TMenuItem* item = f->MenuItem(name);
      tags.push_back(item->Tag());
      SendMessageA(f->Handle(), WM_COMMAND, MAKEWPARAM(item->Command(), 0), 0);
      colours.push_back(SelectionColour(f));
    }
  });
  ASSERT_EQ(colours.size(), std::size(items));
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(colours[i], long(tags[i])) << items[i];
}

// The colour button pops the menu up under itself; keys choose a colour, and the menu on
// the screen shows each item's swatch.
TEST(KxRichEditForm, TheColourButtonsMenuShowsSwatchesAndColoursTheSelection) {
  Host h;
  h.edit->SetText("word");
  h.edit->Font().SetColor(TColor(0x00336699));
  testsupport::Picture shot;
  std::vector<RECT> rects;
  RECT menuRect{}, button{};
  bool acted = false, coloured = false;
  long colour = -2;
  h.Open([&](TkxRichEditForm* f) {
    f->RichEdit1()->SelectAll();
    ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
    TSpeedButton* b = f->Button("ColorButton");
    POINT corner{b->Left(), b->Top() + b->Height()};
    ClientToScreen(ObjectAs<TWinControl>(f->Part("FormatBar"))->Handle(), &corner);
    button = RECT{corner.x, corner.y, corner.x, corner.y};
    HMENU menu = ColourMenu(f)->Handle();
    ui::MenuWatch watch([&](HWND menuWindow) {
      GetWindowRect(menuWindow, &menuRect);
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        RECT r{};
        GetMenuItemRect(nullptr, menu, UINT(i), &r);
        rects.push_back(r);
      }
      shot = testsupport::KeepWindowPicture(menuWindow, "menu");
      INPUT keys[] = {ui::Key(VK_DOWN, false), ui::Key(VK_DOWN, true), ui::Key(VK_DOWN, false),
                      ui::Key(VK_DOWN, true), ui::Key(VK_RETURN, false), ui::Key(VK_RETURN, true)};
      SendInput(UINT(std::size(keys)), keys, sizeof(INPUT));
    });
    ASSERT_TRUE(bool(b->OnClick));
    b->OnClick(b);
    acted = watch.Acted();
    coloured = testsupport::WaitUntil([&] { return SelectionColour(f) == 128; });
    colour = SelectionColour(f);
  });
  ASSERT_TRUE(acted);
  EXPECT_TRUE(coloured) << colour;
  // The menu's corner is under the button (one pixel left of it).
  EXPECT_EQ(menuRect.left, button.left - 1);
  EXPECT_EQ(menuRect.top, button.top);
  ASSERT_FALSE(shot.empty());
  ASSERT_EQ(rects.size(), 17u);
  for (size_t i = 0; i < 17; ++i) {
    const COLORREF c = i < 16 ? kColours[i].color : 0x336699;
    SCOPED_TRACE(i < 16 ? kColours[i].caption : "Automatic");
    const int x = rects[i].left - menuRect.left + 23, y = (rects[i].top + rects[i].bottom) / 2 - menuRect.top;
    ASSERT_LT(x, shot.width);
    ASSERT_LT(y, shot.height);
    EXPECT_EQ(shot.At(x, y), PixelOf(c));
  }
}

// ---- the bars and the ruler under the mouse

// Clicks the middle of a bar button with the mouse (the form in front).
void ClickButton(TkxRichEditForm* f, const char* name) {
  TSpeedButton* b = f->Button(name);
  ASSERT_NE(b, nullptr) << name;
  ASSERT_TRUE(b->Visible() && b->Enabled()) << name;
  ui::ClickAt(b->Parent()->Handle(), b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
}

// Presses the left button on the marker's middle, moves the mouse dx pixels sideways and lets
// the button go, in one batch of input; waits until the form's thread took it.
bool DragMarker(TkxRulerPanel* ruler, TkxTrackIcon* marker, int dx) {
  POINT p{marker->Left() + marker->Width() / 2, marker->Top() + marker->Height() / 2};
  ClientToScreen(ruler->Handle(), &p);
  std::vector<INPUT> in;
  auto add = [&](DWORD flags, int x, int y) { in.push_back(ui::MouseAtScreen(flags, x, y)); };
  add(0, p.x, p.y);
  add(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
  add(0, p.x + dx / 2, p.y);
  add(0, p.x + dx, p.y);
  add(MOUSEEVENTF_LEFTUP, p.x + dx, p.y);
  return testsupport::SendInputTaken(in.data(), UINT(in.size()));
}

// The character format of the first five characters ("Alpha"), which it selects.
CHARFORMAT2A AlphaFormat(TkxRichEditForm* f) {
  f->RichEdit1()->SetSelStart(0);
  f->RichEdit1()->SetSelLength(5);
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof(cf);
  SendMessageA(f->RichEdit1()->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  return cf;
}

PARAFORMAT2 ParaOf(TkxCustomRichEdit* edit) {
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof(pf);
  SendMessageA(edit->Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  return pf;
}

std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

// Each button of the format bar, clicked with the mouse, does its command on the selected
// word; the colour button's menu takes its colour from the keys.
TEST(KxRichEditForm, EveryFormatBarButtonTakesItsClick) {
  using Check = std::function<bool(TkxRichEditForm*)>;
  auto effect = [](DWORD e) -> Check { return [e](TkxRichEditForm* f) { return (AlphaFormat(f).dwEffects & e) != 0; }; };
  auto aligned = [](WORD a) -> Check { return [a](TkxRichEditForm* f) { return ParaOf(f->RichEdit1()).wAlignment == a; }; };
  const struct {
    const char* button;
    Check done;
  } cases[] = {
      {"BoldButton", effect(CFE_BOLD)},
      {"ItalicButton", effect(CFE_ITALIC)},
      {"UnderlineButton", effect(CFE_UNDERLINE)},
      {"CenterButton", aligned(PFA_CENTER)},
      {"RightButton", aligned(PFA_RIGHT)},
      {"LeftButton", aligned(PFA_LEFT)},
      {"BulletButton", [](TkxRichEditForm* f) { return ParaOf(f->RichEdit1()).wNumbering == PFN_BULLET; }},
      {"HighlightButton",
       [](TkxRichEditForm* f) {
         const CHARFORMAT2A cf = AlphaFormat(f);
         return !(cf.dwEffects & CFE_AUTOBACKCOLOR) && cf.crBackColor == ColorToRGB(f->RichEdit1()->HighlightColor());
       }},
  };
  Host h;
  h.edit->SetText("Alpha Beta");
  std::vector<std::string> failed;
  bool menuActed = false, coloured = false;
  h.Open([&](TkxRichEditForm* f) {
    ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.button);
      f->RichEdit1()->SetSelStart(0);
      f->RichEdit1()->SetSelLength(5);
      ClickButton(f, c.button);
      if (!testsupport::WaitUntil([&] { return c.done(f); }, 2000)) failed.push_back(c.button);
    }
    f->RichEdit1()->SetSelStart(0);
    f->RichEdit1()->SetSelLength(5);
    // Maroon, the second colour.
    ui::MenuWatch watch([&](HWND) {
      INPUT keys[] = {ui::Key(VK_DOWN, false), ui::Key(VK_DOWN, true), ui::Key(VK_DOWN, false),
                      ui::Key(VK_DOWN, true),  ui::Key(VK_RETURN, false), ui::Key(VK_RETURN, true)};
      SendInput(UINT(std::size(keys)), keys, sizeof(INPUT));
    });
    ClickButton(f, "ColorButton");
    coloured = testsupport::WaitUntil([&] { return !(AlphaFormat(f).dwEffects & CFE_AUTOCOLOR) && AlphaFormat(f).crTextColor == 128; }, 2000);
    menuActed = watch.Acted();
  });
  EXPECT_EQ(failed, std::vector<std::string>{});
  EXPECT_TRUE(menuActed);
  EXPECT_TRUE(coloured);
}

// Each command button of the tool bar, clicked with the mouse, does its command: the
// clipboard's three and undo and redo on the selected word, find opens its dialog, print
// tells that there is no printer, new asks and clears the text.
TEST(KxRichEditForm, EveryToolBarButtonTakesItsClick) {
  PrinterDevicesScope noPrinter({});
  Host h;
  h.edit->SetText("Alpha Beta");
  int finds = 0;
  h.findReplace = [&finds](TFindDialog*) {
    ++finds;
    return true;
  };
  auto plain = [](TkxRichEditForm* f) {
    std::string out;
    for (char c : f->RichEdit1()->Text())
      if (c != '\r' && c != '\n') out += c;
    return out;
  };
  using Check = std::function<bool(TkxRichEditForm*)>;
  auto text = [plain](const char* t) -> Check { return [plain, t](TkxRichEditForm* f) { return plain(f) == t; }; };
  const struct {
    const char* button;
    Check done;
  } cases[] = {
      {"CopyButton", [](TkxRichEditForm*) { return ClipboardText() == "Alpha"; }},
      {"CutButton", text(" Beta")},
      {"PasteButton", text("Alpha Beta")},
      {"UndoButton", text(" Beta")},
      {"RedoButton", text("Alpha Beta")},
      {"FindButton", [&finds](TkxRichEditForm*) { return finds == 1; }},
      {"PrintButton", [&h](TkxRichEditForm*) { return h.boxes.size() == 1; }},
      {"NewButton", text("")},
  };
  std::vector<std::string> failed;
  h.Open([&](TkxRichEditForm* f) {
    ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
    f->RichEdit1()->SetSelStart(0);
    f->RichEdit1()->SetSelLength(5);
    f->UpdateControlState();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.button);
      ClickButton(f, c.button);
      if (!testsupport::WaitUntil([&] { return c.done(f); }, 2000)) failed.push_back(c.button);
    }
  });
  EXPECT_EQ(failed, std::vector<std::string>{});
  // The emptied text is a change: leaving without saving asks about it last.
  EXPECT_EQ(h.boxes, (std::vector<std::string>{msg::kNoDefaultPrinter,
                                                kxIntl()->UserMessages()->Text("RichEditClearWarning"),
                                                kxIntl()->UserMessages()->Text("RichEditExitWarning")}));
}

// File > Print, Ctrl+P and the print button tell the user that there is no printer.
TEST(KxRichEditForm, PrintWithoutAPrinterSaysSo) {
  PrinterDevicesScope noPrinter({});
  const struct {
    const char* how;
    std::function<void(TkxRichEditForm*)> ask;
  } cases[] = {
      {"Ctrl+P", [](TkxRichEditForm*) { ui::CtrlKey('P'); }},
      {"File > Print",
       [](TkxRichEditForm*) {
         ui::MenuWatch watch([](HWND) {
           INPUT keys[] = {ui::Key('P', false), ui::Key('P', true)};
           SendInput(UINT(std::size(keys)), keys, sizeof(INPUT));
         });
         INPUT in[] = {ui::Key(VK_MENU, false), ui::Key('F', false), ui::Key('F', true), ui::Key(VK_MENU, true)};
         ui::Send(in, UINT(std::size(in)));
         EXPECT_TRUE(watch.Acted());
       }},
      {"print button", [](TkxRichEditForm* f) { ClickButton(f, "PrintButton"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Host h;
    h.edit->SetText("text");
    size_t boxes = 0;
    h.Open([&](TkxRichEditForm* f) {
      ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
      c.ask(f);
      testsupport::WaitUntil([&] { return !h.boxes.empty(); }, 2000);
      boxes = h.boxes.size();
    });
    EXPECT_EQ(boxes, 1u);
    EXPECT_EQ(h.boxes, std::vector<std::string>{msg::kNoDefaultPrinter});
    EXPECT_EQ(h.Plain(), "text");
  }
}

// A change of the paragraph alone (indents, tabs, alignment, bullet) by any of the editor's
// roads reaches the source through Save and Exit.
TEST(KxRichEditForm, AParagraphOnlyChangeReachesTheSourceThroughSaveAndExit) {
  using Check = std::function<bool(const PARAFORMAT2&)>;
  const struct {
    const char* road;
    std::function<void(TkxRichEditForm*)> change;
    std::function<void(TCustomForm*)> dialog;
    Check done;
  } cases[] = {
      {"paragraph dialog", [](TkxRichEditForm* f) { f->RunHandler("Paragraph1Click"); },
       [](TCustomForm* form) {
         if (auto* d = dynamic_cast<TkxRichParagraphDialog*>(form)) {
           d->LeftEdit->SetText("1");
           d->FirstLineEdit->SetText("0");
           d->OKBtn->Click();
         }
       },
       [](const PARAFORMAT2& p) { return p.dxStartIndent == 1440; }},
      {"tab dialog", [](TkxRichEditForm* f) { f->RunHandler("Tabs1Click"); },
       [](TCustomForm* form) {
         if (auto* d = dynamic_cast<TkxRichTabDialog*>(form)) {
           d->Edit1->SetText("1");
           d->Button1->Click();
           d->OKButton->Click();
         }
       },
       [](const PARAFORMAT2& p) { return p.cTabCount == 1 && (p.rgxTabs[0] & 0xFFFFFF) == 1440; }},
      {"ruler",
       [](TkxRichEditForm* f) {
         auto* ruler = dynamic_cast<TkxRulerPanel*>(f->Ruler());
         ASSERT_TRUE(ruler && ruler->LeftMarker());
         EXPECT_TRUE(DragMarker(ruler, ruler->LeftMarker(), 24));
       },
       nullptr, [](const PARAFORMAT2& p) { return p.dxStartIndent + p.dxOffset == 360; }},
      {"alignment", [](TkxRichEditForm* f) { ClickButton(f, "CenterButton"); }, nullptr,
       [](const PARAFORMAT2& p) { return p.wAlignment == PFA_CENTER; }},
      {"bullet", [](TkxRichEditForm* f) { ClickButton(f, "BulletButton"); }, nullptr,
       [](const PARAFORMAT2& p) { return p.wNumbering == PFN_BULLET; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    Host h;
    h.edit->SetText("A paragraph");
    h.edit->SetModified(false);
    h.dialog = c.dialog;
    bool changed = false;
    const bool ok = h.Open([&](TkxRichEditForm* f) {
      ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
      c.change(f);
      changed = testsupport::WaitUntil([&] { return c.done(ParaOf(f->RichEdit1())); }, 2000);
      f->RunHandler("SaveExit1Click");
    });
    EXPECT_TRUE(changed);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(h.edit->Modified());
    h.edit->SetSelStart(0);
    EXPECT_TRUE(c.done(ParaOf(h.edit)));
    EXPECT_EQ(h.Plain(), "A paragraph");
  }
}

// The editing rich edit leaves its gap of 6 pixels on the left whatever its class, so the
// right marker dropped an inch in from the end of the scale gives an inch of right indent.
TEST(KxRichEditForm, TheRightMarkerAnInchInGivesAnInchOfIndent) {
  for (bool dataAware : {false, true}) {
    SCOPED_TRACE(dataAware ? "data-aware" : "plain");
    Host h(dataAware);
    h.edit->SetText("A paragraph");
    int gap = -1;
    LONG indent = -1;
    h.Open([&](TkxRichEditForm* f) {
      ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
      gap = f->RichEdit1()->LeftGap();
      auto* ruler = dynamic_cast<TkxRulerPanel*>(f->Ruler());
      ASSERT_TRUE(ruler && ruler->RightMarker());
      EXPECT_TRUE(DragMarker(ruler, ruler->RightMarker(), -f->RichEdit1()->ScreenPixelsPerInch()));
      testsupport::WaitUntil([&] { return ParaOf(f->RichEdit1()).dxRightIndent != 0; }, 2000);
      indent = ParaOf(f->RichEdit1()).dxRightIndent;
    });
    EXPECT_EQ(gap, 6);
    EXPECT_EQ(indent, 1440);
  }
}

// Drags in a row on the editor's ruler, the left and the right marker in turn: every one is
// taken by the marker under the mouse and moves its indent a quarter inch further in.
TEST(KxRichEditForm, EveryRulerDragInARowIsTaken) {
  Host h;
  h.edit->SetText("A paragraph");
  std::vector<LONG> lefts, rights;
  h.Open([&](TkxRichEditForm* f) {
    ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
    auto* ruler = dynamic_cast<TkxRulerPanel*>(f->Ruler());
    ASSERT_TRUE(ruler && ruler->LeftMarker() && ruler->RightMarker());
    for (int i = 0; i < 7; ++i) {
      const bool left = i % 2 == 0;
      const PARAFORMAT2 before = ParaOf(f->RichEdit1());
      EXPECT_TRUE(DragMarker(ruler, left ? ruler->LeftMarker() : ruler->RightMarker(), left ? 24 : -24));
      testsupport::WaitUntil(
          [&] {
            const PARAFORMAT2 now = ParaOf(f->RichEdit1());
            return left ? now.dxOffset != before.dxOffset : now.dxRightIndent != before.dxRightIndent;
          },
          2000);
      const PARAFORMAT2 now = ParaOf(f->RichEdit1());
      (left ? lefts : rights).push_back(left ? now.dxOffset : now.dxRightIndent);
    }
  });
  EXPECT_EQ(lefts, (std::vector<LONG>{360, 720, 1080, 1440}));
  EXPECT_EQ(rights, (std::vector<LONG>{360, 720, 1080}));
}

// The commands that change the paragraph's indents without moving the caret move the ruler's
// markers too: a bullet's hanging indent of 720 twips takes the left marker half an inch in,
// and its undo back.
TEST(KxRichEditForm, TheMarkersFollowTheCommandsThatChangeTheIndents) {
  const struct {
    const char* road;
    std::function<void(TkxRichEditForm*)> bullet;
  } cases[] = {
      {"bullet button", [](TkxRichEditForm* f) { ClickButton(f, "BulletButton"); }},
      {"Format > Bullet Style",
       [](TkxRichEditForm* f) {
         ui::MenuWatch watch([](HWND) {
           INPUT keys[] = {ui::Key('B', false), ui::Key('B', true)};
           SendInput(UINT(std::size(keys)), keys, sizeof(INPUT));
         });
         INPUT in[] = {ui::Key(VK_MENU, false), ui::Key('O', false), ui::Key('O', true), ui::Key(VK_MENU, true)};
         ui::Send(in, UINT(std::size(in)));
         EXPECT_TRUE(watch.Acted());
         (void)f;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    Host h;
    h.edit->SetText("A paragraph");
    int before = 0, bulleted = 0, undone = 0, first = 0, firstBulleted = 0, halfInch = 0;
    h.Open([&](TkxRichEditForm* f) {
      ASSERT_TRUE(testsupport::WaitInFront(f->Handle()));
      auto* ruler = dynamic_cast<TkxRulerPanel*>(f->Ruler());
      ASSERT_TRUE(ruler && ruler->LeftMarker() && ruler->FirstMarker());
      halfInch = MulDiv(720, f->RichEdit1()->ScreenPixelsPerInch(), 1440);
      before = ruler->LeftMarker()->Left();
      first = ruler->FirstMarker()->Left();
      c.bullet(f);
      ASSERT_TRUE(testsupport::WaitUntil([&] { return ParaOf(f->RichEdit1()).wNumbering == PFN_BULLET; }, 2000));
      testsupport::WaitUntil([&] { return ruler->LeftMarker()->Left() != before; }, 2000);
      bulleted = ruler->LeftMarker()->Left();
      firstBulleted = ruler->FirstMarker()->Left();
      ClickButton(f, "UndoButton");
      testsupport::WaitUntil([&] { return ParaOf(f->RichEdit1()).wNumbering != PFN_BULLET; }, 2000);
      testsupport::WaitUntil([&] { return ruler->LeftMarker()->Left() == before; }, 2000);
      undone = ruler->LeftMarker()->Left();
    });
    EXPECT_EQ(bulleted - before, halfInch);
    EXPECT_EQ(firstBulleted, first);
    EXPECT_EQ(undone, before);
  }
}

}  // namespace
