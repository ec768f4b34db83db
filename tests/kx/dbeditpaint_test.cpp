// The masked data-aware edit's window: styles chosen from border, word wrap, password and
// frame, the formatting rectangle, and the edit's own painting while it has not the focus
// (alignment, disabled text, password characters, transparent frame, highlight in a grid).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DBFields.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Grids.h"
#include "JnMemDS.h"
#include "Kxdbigrd.h"
#include "StdCtrls.h"
#include "kxdbedit.h"
#include "kxgridUnits.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"

using namespace kx;
using namespace vcl;
using testsupport::Picture;

namespace {

// The published grid, as far as an edit in it sees it: its class name.
class TkxDBGrid : public kxgrid::TkxCustomDBGrid {
  VCL_CLASS(TkxDBGrid, kxgrid::TkxCustomDBGrid)
 public:
  using kxgrid::TkxCustomDBGrid::TkxCustomDBGrid;
};

class TPlainGrid : public TCustomGrid {
  VCL_CLASS(TPlainGrid, TCustomGrid)
 public:
  using TCustomGrid::TCustomGrid;

 protected:
  void DrawCell(int, int, const RECT&, TGridDrawState) override {}
};

// A parent that paints itself in a colour of its own.
class TColourBox : public TCustomControl {
  VCL_CLASS(TColourBox, TCustomControl)
 public:
  explicit TColourBox(TComponent* owner = nullptr) : TCustomControl(owner) { SetColor(RGB(200, 40, 40)); }

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(Color());
    Canvas().FillRect(RECT{0, 0, Width(), Height()});
  }
};

struct EditForm {
  TForm* form = Create<TForm>();
  // Takes the focus away from the edits under test.
  TEdit* other = Create<TEdit>(form);
  EditForm() {
    form->SetBounds(40, 40, 420, 300);
    other->SetParent(form);
    other->SetBounds(8, 240, 100, 21);
  }
  ~EditForm() { form->Free(); }
  // A control owned by the form, under parent, at the bounds given.
  template <class C>
  C* Place(TWinControl* parent, int x, int y, int w, int h) {
    auto* c = Create<C>(form);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
  }
  // An edit of the height given.
  template <class C = TkxDBEdit>
  C* Edit(TWinControl* parent, int x, int y, int w, int h) {
    auto* e = Place<C>(parent, x, y, w, h);
    e->SetAutoSize(false);
    e->SetBounds(x, y, w, h);
    return e;
  }
  bool Show() { return ui::ShowInFront(form) && testsupport::WaitSettled(form->Handle()); }
  bool FocusOn(TWinControl* c) {
    return testsupport::WaitUntil([c] {
      if (GetFocus() != c->Handle()) c->SetFocus();
      ui::Pump(10);
      return GetFocus() == c->Handle();
    });
  }
};

uint32_t Rgb(TColor c) {
  COLORREF v = ColorToRGB(c);
  return (GetRValue(v) << 16) | (GetGValue(v) << 8) | GetBValue(v);
}

Picture Snap(TWinControl* c, const std::string& tag) {
  RedrawWindow(c->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_TRUE(testsupport::WaitSettled(c->Handle()));
  Picture p = testsupport::CaptureWindow(c->Handle(), true);
  testsupport::SaveArtifactPng(p, tag);
  return p;
}

// Where the pixels that are not the background lie (rows top..bottom - 1, columns inside
// the margin from the left and right edges).
struct Ink {
  int minX = -1, maxX = -1, minY = -1, maxY = -1, count = 0;
  bool any() const { return count > 0; }
};
Ink InkOf(const Picture& p, uint32_t background, int margin = 2) {
  Ink ink;
  for (int y = margin; y < p.height - margin; ++y)
    for (int x = margin; x < p.width - margin; ++x) {
      if (p.At(x, y) == background) continue;
      if (ink.minX < 0 || x < ink.minX) ink.minX = x;
      if (x > ink.maxX) ink.maxX = x;
      if (ink.minY < 0) ink.minY = y;
      ink.maxY = y;
      ++ink.count;
    }
  return ink;
}

// Runs of neighbouring columns that hold a pixel of the colour: one per drawn glyph when
// the glyphs stand apart.
int GlyphRuns(const Picture& p, uint32_t colour) {
  int runs = 0;
  bool inRun = false;
  for (int x = 0; x < p.width; ++x) {
    bool hit = false;
    for (int y = 0; y < p.height && !hit; ++y) hit = p.At(x, y) == colour;
    if (hit && !inRun) ++runs;
    inRun = hit;
  }
  return runs;
}

LONG Style(TWinControl* c) { return GetWindowLongA(c->Handle(), GWL_STYLE); }
LONG ExStyle(TWinControl* c) { return GetWindowLongA(c->Handle(), GWL_EXSTYLE); }

RECT FormatRect(TWinControl* c) {
  RECT r{};
  SendMessageA(c->Handle(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

// ---- window styles ----

TEST(KxDBEditWindow, StylesFromBorderWrapPasswordAndFrame) {
  // A one-line height holds one text line of the default font; a tall one holds several.
  constexpr int kOneLine = 17, kTall = 60;
  struct Row {
    const char* what;
    TBorderStyle border;
    bool wordWrap, wantReturns, vertScroll, frame;
    char password;
    int height;
    bool multiLine, autoHScroll, autoVScroll, wantReturn, vScroll;
  };
  const Row rows[] = {
      {"bordered", bsSingle, false, false, false, false, 0, kTall, false, true, false, false, false},
      {"no border is multi-line", bsNone, false, false, false, false, 0, kTall, true, true, false, false, false},
      {"no border, one line", bsNone, false, false, false, false, 0, kOneLine, true, true, false, false, false},
      {"word wrap", bsSingle, true, false, false, false, 0, kTall, true, false, true, false, false},
      {"word wrap on one line scrolls", bsSingle, true, false, false, false, 0, kOneLine, true, true, true, false,
       false},
      {"password without border, one line", bsNone, false, false, false, false, '*', kOneLine, false, true, false,
       false, false},
      {"password in a frame, one line", bsSingle, false, false, false, true, '*', kOneLine, false, true, false, false,
       false},
      {"password without border, tall", bsNone, false, false, false, false, '*', kTall, true, true, false, false,
       false},
      {"want returns and scroll bar", bsSingle, true, true, true, false, 0, kTall, true, false, true, true, true},
  };
  EditForm f;
  ASSERT_TRUE(f.Show());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TkxDBEdit* e = f.Edit(f.form, 10, 10, 150, r.height);
    e->SetBorderStyle(r.border);
    e->SetWordWrap(r.wordWrap);
    e->SetWantReturns(r.wantReturns);
    e->SetShowVertScrollBar(r.vertScroll);
    e->SetPasswordChar(r.password);
    if (r.frame) e->Frame()->SetEnabled(true);
    e->RecreateWnd();
    LONG s = Style(e);
    EXPECT_EQ((s & ES_MULTILINE) != 0, r.multiLine);
    EXPECT_EQ((s & ES_AUTOHSCROLL) != 0, r.autoHScroll);
    EXPECT_EQ((s & ES_AUTOVSCROLL) != 0, r.autoVScroll);
    EXPECT_EQ((s & ES_WANTRETURN) != 0, r.wantReturn);
    EXPECT_EQ((s & WS_VSCROLL) != 0, r.vScroll);
    EXPECT_EQ((s & ES_PASSWORD) != 0, r.password != 0);
    EXPECT_EQ(s & WS_BORDER, 0);
    EXPECT_EQ(ExStyle(e) & WS_EX_TRANSPARENT, 0);
    e->Free();
  }
}

TEST(KxDBEditWindow, TransparentFrameMakesATransparentWindowThatTheParentDoesNotClip) {
  EditForm f;
  auto* panel = f.Place<TPanel>(f.form, 10, 10, 300, 100);
  ASSERT_TRUE(f.Show());
  ASSERT_NE(GetWindowLongA(panel->Handle(), GWL_STYLE) & WS_CLIPCHILDREN, 0);
  TkxDBEdit* e = f.Edit(panel, 10, 10, 150, 21);
  e->Frame()->SetEnabled(true);
  e->Handle();
  EXPECT_EQ(ExStyle(e) & WS_EX_TRANSPARENT, 0);
  e->Frame()->SetTransparent(true);
  EXPECT_NE(ExStyle(e) & WS_EX_TRANSPARENT, 0);
  EXPECT_EQ(GetWindowLongA(panel->Handle(), GWL_STYLE) & WS_CLIPCHILDREN, 0);

  // While it has the focus the edit paints as any other; losing it makes the transparent
  // window again.
  ASSERT_TRUE(f.FocusOn(e));
  EXPECT_EQ(ExStyle(e) & WS_EX_TRANSPARENT, 0);
  ASSERT_TRUE(f.FocusOn(f.other));
  EXPECT_NE(ExStyle(e) & WS_EX_TRANSPARENT, 0);
  EXPECT_EQ(GetWindowLongA(panel->Handle(), GWL_STYLE) & WS_CLIPCHILDREN, 0);
}

TEST(KxDBEditWindow, VerticalScrollFocusesATransparentEditAndAnEditInAGrid) {
  EditForm f;
  auto* grid = f.Place<kxgrid::TkxCustomDBGrid>(f.form, 200, 10, 180, 120);
  TkxDBEdit* plain = f.Edit(f.form, 10, 10, 150, 60);
  TkxDBEdit* transparent = f.Edit(f.form, 10, 80, 150, 60);
  transparent->Frame()->SetEnabled(true);
  transparent->Frame()->SetTransparent(true);
  TkxDBEdit* inGrid = f.Edit(grid, 10, 10, 150, 60);
  for (TkxDBEdit* e : {plain, transparent, inGrid}) e->SetWordWrap(true);
  ASSERT_TRUE(f.Show());
  struct Row { const char* what; TkxDBEdit* edit; bool takesFocus; };
  for (const Row& r : {Row{"plain", plain, false}, Row{"transparent", transparent, true},
                       Row{"in a grid", inGrid, true}}) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(f.FocusOn(f.other));
    SendMessageA(r.edit->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(GetFocus() == r.edit->Handle(), r.takesFocus);
  }
}

// ---- the formatting rectangle ----

TEST(KxDBEditWindow, FormattingRectangleKeepsTheTextOffTheEdges) {
  EditForm f;
  auto* grid = f.Place<TPlainGrid>(f.form, 200, 10, 180, 120);
  ASSERT_TRUE(f.Show());
  // What the window makes of a rectangle it is given depends on its font margins; a plain
  // multi-line edit window of the same font shows the platform's share.
  auto platformShare = [](TWinControl* e, const RECT& sent) {
    HWND probe = CreateWindowExA(ExStyle(e), "EDIT", "", WS_CHILD | ES_MULTILINE | ES_AUTOHSCROLL, 0, 0, e->Width(),
                                 e->Height(), GetParent(e->Handle()), nullptr, nullptr, nullptr);
    SendMessageA(probe, WM_SETFONT, SendMessageA(e->Handle(), WM_GETFONT, 0, 0), 0);
    RECT r = sent;
    SendMessageA(probe, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
    SendMessageA(probe, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    DestroyWindow(probe);
    return POINT{r.left - sent.left, r.top - sent.top};
  };
  struct Row {
    const char* what;
    TBorderStyle border;
    bool wordWrap, frame, inGrid;
    int left, top;
  };
  const Row rows[] = {
      {"border", bsSingle, true, false, false, 0, 0},
      {"no border", bsNone, false, false, false, 1, 1},
      {"sunken frame", bsNone, false, true, false, 3, 3},
      {"no border in a grid", bsNone, false, false, true, 2, 2},
      {"framed edit in a grid takes the grid's margins", bsNone, false, true, true, 2, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TkxDBEdit* e = f.Edit(r.inGrid ? static_cast<TWinControl*>(grid) : f.form, 10, 10, 150, 40);
    e->SetBorderStyle(r.border);
    e->SetWordWrap(r.wordWrap);
    if (r.frame) {
      e->Frame()->SetFocusStyle(efsFrameSunken);  // margins 3 and 3
      e->Frame()->SetEnabled(true);
    }
    e->RecreateWnd();
    RECT c;
    GetClientRect(e->Handle(), &c);
    RECT sent{r.left, r.top, c.right - 1, c.bottom + 1};
    POINT share = platformShare(e, sent);
    RECT got = FormatRect(e);
    EXPECT_EQ(got.left, r.left + share.x);
    EXPECT_EQ(got.top, r.top + share.y);
    e->Free();
  }
}

// ---- painting ----

TEST(KxDBEditPaint, RightAndCentreAlignmentUnfocusedAgainstFocused) {
  EditForm f;
  TkxDBEdit* right = f.Edit(f.form, 10, 10, 200, 21);
  TkxDBEdit* centre = f.Edit(f.form, 10, 50, 200, 21);
  right->SetUnboundAlignment(vcl::taRightJustify);
  centre->SetUnboundAlignment(vcl::taCenter);
  ASSERT_TRUE(f.Show());
  right->SetText("12345");
  centre->SetText("12345");
  ASSERT_TRUE(f.FocusOn(f.other));
  const uint32_t window = Rgb(clWindow);

  Picture pr = Snap(right, "right-unfocused");
  Ink ir = InkOf(pr, window);
  ASSERT_TRUE(ir.any());
  EXPECT_GT(ir.minX, pr.width / 2);
  EXPECT_GE(ir.maxX, pr.width - 8);

  Picture pc = Snap(centre, "centre-unfocused");
  Ink ic = InkOf(pc, window);
  ASSERT_TRUE(ic.any());
  EXPECT_NEAR((ic.minX + ic.maxX) / 2, pc.width / 2, 3);

  // Focused, the window paints its single line from the left.
  for (TkxDBEdit* e : {right, centre}) {
    ASSERT_TRUE(f.FocusOn(e));
    Picture p = Snap(e, e == right ? "right-focused" : "centre-focused");
    Ink i = InkOf(p, window);
    ASSERT_TRUE(i.any());
    EXPECT_LT(i.minX, 8);
  }
}

TEST(KxDBEditPaint, DisabledTextIsGrey) {
  EditForm f;
  TkxDBEdit* e = f.Edit(f.form, 10, 10, 200, 21);
  e->SetUnboundAlignment(vcl::taRightJustify);
  ASSERT_TRUE(f.Show());
  e->SetText("WWW888");
  e->SetEnabled(false);
  Picture p = Snap(e, "disabled");
  int grey = 0, black = 0;
  for (uint32_t px : p.pixels) {
    grey += px == Rgb(clGrayText);
    black += px == Rgb(clWindowText);
  }
  EXPECT_GT(grey, 20);
  EXPECT_EQ(black, 0);
  // Drawn by the edit itself: against the right edge.
  EXPECT_GT(InkOf(p, Rgb(clWindow)).minX, p.width / 2);
}

TEST(KxDBEditPaint, OnePasswordCharacterPerCharacterWhileUnfocused) {
  EditForm f;
  TkxDBEdit* e = f.Edit(f.form, 10, 10, 240, 21);
  e->Frame()->SetEnabled(true);
  e->SetUnboundAlignment(vcl::taRightJustify);
  e->SetPasswordChar('.');
  ASSERT_TRUE(f.Show());
  ASSERT_TRUE(f.FocusOn(f.other));
  for (const std::string& text : {std::string("abcd"), std::string("secret7")}) {
    e->SetText(text);
    Picture p = Snap(e, "password-" + std::to_string(text.size()));
    // The frame is drawn on the bottom edge only; the text rows lie above it.
    Picture rows = p;
    rows.height = p.height - 3;
    rows.pixels.resize(size_t(rows.width) * size_t(rows.height));
    EXPECT_EQ(GlyphRuns(rows, Rgb(clWindowText)), int(text.size())) << text;
    // Dots on the base line, drawn by the edit against its right edge, and no letter.
    Ink ink = InkOf(rows, Rgb(clWindow), 0);
    EXPECT_GT(ink.minX, p.width / 2) << text;
    EXPECT_LE(ink.maxY - ink.minY, 2) << text;
  }
}

TEST(KxDBEditPaint, TransparentFrameShowsTheColouredParent) {
  EditForm f;
  auto* box = f.Place<TColourBox>(f.form, 10, 10, 300, 100);
  TkxDBEdit* e = f.Edit(box, 10, 10, 200, 21);
  e->Frame()->SetEnabled(true);
  e->Frame()->SetTransparent(true);
  ASSERT_TRUE(f.Show());
  e->SetText("abc");
  ASSERT_TRUE(f.FocusOn(f.other));
  RedrawWindow(box->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Picture p = Snap(e, "transparent");
  const uint32_t red = Rgb(box->Color());
  // Right of the text and above the bottom border: the panel's colour; the text itself
  // stands on it.
  EXPECT_EQ(p.At(p.width - 20, p.height / 2), red);
  EXPECT_EQ(p.At(p.width / 2, 2), red);
  Ink ink = InkOf(p, red, 3);
  EXPECT_TRUE(ink.any());
  EXPECT_LT(ink.maxX, p.width / 3);

  // A shorter text leaves nothing of the longer one behind, though only the edit repaints;
  // the text takes the colour given for the unfocused state.
  e->Frame()->SetNonFocusTransparentFontColor(clBlue);
  e->SetText("WWWWWWWWWWWWWWWW");
  RedrawWindow(box->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Ink longText = InkOf(Snap(e, "transparent-long"), red, 3);
  ASSERT_GT(longText.maxX, p.width / 2);
  e->SetText("i");
  Picture shorter = Snap(e, "transparent-short");
  Ink shortText = InkOf(shorter, red, 3);
  EXPECT_LT(shortText.maxX, p.width / 4);
  int blue = 0;
  for (uint32_t px : shorter.pixels) blue += px == Rgb(clBlue);
  EXPECT_GT(blue, 3);
}

// An edit whose text is not typed into (a list picks it): it shows its focus by a
// highlight and a focus rectangle.
class TNoEditorEdit : public TkxDBEdit {
  VCL_CLASS(TNoEditorEdit, TkxDBEdit)
 public:
  using TkxDBEdit::TkxDBEdit;
  bool EditorEnabled() override { return false; }
};

TEST(KxDBEditPaint, WithoutAnEditorTheFocusIsAHighlight) {
  EditForm f;
  auto* e = f.Edit<TNoEditorEdit>(f.form, 10, 10, 200, 21);
  ASSERT_TRUE(f.Show());
  e->SetText("abc");
  ASSERT_TRUE(f.FocusOn(e));
  Picture p = Snap(e, "no-editor-focused");
  EXPECT_EQ(p.At(p.width - 12, p.height / 2), Rgb(clHighlight));
  ASSERT_TRUE(f.FocusOn(f.other));
  Picture q = Snap(e, "no-editor-unfocused");
  EXPECT_EQ(q.At(q.width - 12, q.height / 2), Rgb(clWindow));
}

TEST(KxDBEditPaint, HighlightInAFocusedGridTakesTheGridsCellColours) {
  kxgrid::StartupUnits();
  struct Shutdown {
    ~Shutdown() { kxgrid::ShutdownUnits(); }
  } shutdown;
  auto ds = std::make_unique<base::TJnMemoryData>(nullptr);
  ds->FieldDefs().Add("NAME", ftString, 20);
  ds->Open();
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("Anna");
  ds->Post();

  EditForm f;
  auto* source = Create<TDataSource>(f.form);
  source->SetDataSet(ds.get());
  auto* grid = f.Place<TkxDBGrid>(f.form, 10, 10, 300, 150);
  TField* calledWith = nullptr;
  bool highlighted = false;
  grid->OnCalcCellColors = [&](TObject*, TField* field, TGridDrawState, bool highlight, TFont* font,
                               TBrush* brush) {
    calledWith = field;
    highlighted = highlight;
    brush->SetColor(clYellow);
    font->SetColor(clRed);
  };
  TkxDBEdit* e = f.Edit(grid, 40, 40, 150, 21);
  e->SetDataSource(source);
  e->SetDataField("NAME");
  ASSERT_TRUE(f.Show());
  e->SetText("Anna");
  ASSERT_TRUE(f.FocusOn(grid));
  Picture p = Snap(e, "grid-highlight");
  EXPECT_EQ(calledWith, ds->FieldByName("NAME"));
  EXPECT_TRUE(highlighted);
  EXPECT_EQ(p.At(p.width - 12, p.height / 2), Rgb(clYellow));
  int red = 0;
  for (uint32_t px : p.pixels) red += px == Rgb(clRed);
  EXPECT_GT(red, 10);

  // Outside a focused grid the edit is not highlighted.
  ASSERT_TRUE(f.FocusOn(f.other));
  calledWith = nullptr;
  Picture q = Snap(e, "grid-unfocused");
  EXPECT_EQ(calledWith, nullptr);
  EXPECT_NE(q.At(q.width - 12, q.height / 2), Rgb(clYellow));
}

}  // namespace
