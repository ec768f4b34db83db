// The bit button on real windows: its glyph placed beside its caption by Layout, Margin and
// Spacing, read back from the screen; the picture of its state (pressed while a real click
// holds it down, disabled); space, Enter and Escape; and a bkOK button clicked in a modal
// form ending it with mrOk.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "Buttons.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "testSupport.h"
#include "uiInput.h"
#include "vclUnits.h"

using namespace vcl;

namespace {

constexpr DWORD kBlue = 0x0000FF;  // 0x00RRGGBB as the shots read
constexpr DWORD kCyan = 0x00FFFF;
constexpr DWORD kGreen = 0x00FF00;

DWORD Sys(int index) {
  COLORREF c = GetSysColor(index);
  return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
}

// A glyph of `count` 8 x 8 pictures side by side, each with a magenta left column (the key
// colour) and its own colour: up blue, disabled cyan, down green.
void GiveGlyph(TBitBtn* button, int count) {
  const DWORD colours[] = {kBlue, kCyan, kGreen};
  TBitmap glyph(8 * count, 8);
  for (int k = 0; k < count; ++k) {
    const DWORD rgb = colours[k];
    glyph.Canvas().Brush().SetColor(TColor(RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255)));
    glyph.Canvas().FillRect(RECT{8 * k, 0, 8 * k + 8, 8});
    glyph.Canvas().Brush().SetColor(TColor(RGB(255, 0, 255)));
    glyph.Canvas().FillRect(RECT{8 * k, 0, 8 * k + 1, 8});
  }
  button->SetGlyph(&glyph);
  button->SetNumGlyphs(count);
}

// A shown form with an edit (holding the focus, so that no focus frame crosses the button)
// and a 100 x 50 bit button at (10, 40).
struct BitBtnScope {
  TForm* form = nullptr;
  TEdit* edit = nullptr;
  TBitBtn* button = nullptr;
  BitBtnScope() {
    form = Create<TForm>();
    form->SetBounds(60, 60, 300, 200);
    edit = Create<TEdit>(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 100, 22);
    button = Create<TBitBtn>(form);
    button->SetParent(form);
    button->SetBounds(10, 40, 100, 50);
    EXPECT_TRUE(ui::ShowInFront(form));
    FocusEdit();
    // The mouse starts away from the button.
    ui::MoveTo(form->Handle(), 250, 150);
  }
  ~BitBtnScope() { form->Free(); }
  void FocusEdit() {
    EXPECT_TRUE(testsupport::WaitUntil([this] {
      if (GetFocus() != edit->Handle()) edit->SetFocus();
      ui::Pump(10);
      return GetFocus() == edit->Handle();
    }));
  }
  ui::Shot Shot() {
    ui::Repaint(button->Handle());
    return ui::Capture(button->Handle());
  }
  // The button's pixel once it reads as wanted (or the last one read when the limit passed).
  DWORD PixelWhen(int x, int y, DWORD want) {
    DWORD got = 0;
    testsupport::WaitUntil(
        [&] {
          got = Shot().At(x, y) & 0xFFFFFF;
          return got == want;
        },
        3000, testsupport::Messages::Pump, 50);
    return got;
  }
};

// A pixel of the caption's ink (black), not of the blue glyph.
bool Ink(DWORD p) { return ((p >> 16) & 255) < 100 && ((p >> 8) & 255) < 100 && (p & 255) < 100; }

// The smallest rectangle that holds the caption's ink in a part of a shot (empty: none).
RECT DarkBounds(const ui::Shot& s, RECT area) {
  RECT b{area.right, area.bottom, area.left, area.top};
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (Ink(s.At(x, y))) {
        b.left = std::min<LONG>(b.left, x);
        b.top = std::min<LONG>(b.top, y);
        b.right = std::max<LONG>(b.right, x + 1);
        b.bottom = std::max<LONG>(b.bottom, y + 1);
      }
  return b;
}

// The glyph (8 x 8) goes Margin from the edge of its side, the caption Spacing beyond it;
// across, both are centred. The caption's ink lies in the band that the layout leaves it.
TEST(BitBtn, GlyphGoesBesideTheCaptionByLayoutMarginAndSpacing) {
  const DWORD face = Sys(COLOR_BTNFACE);
  struct Case {
    const char* name;
    TButtonLayout layout;
    int margin, spacing;
    const char* caption;
    POINT glyph;  // its top left corner in the 100 x 50 button
    // Where the caption's ink starts (left or top) or ends (right or bottom), along the
    // layout's axis: at `textEdge` or at most 2 pixels inside of it; -1: no caption.
    int textEdge;
  } cases[] = {
      {"left", blGlyphLeft, 4, 6, "Hb", {4, 21}, 18},
      {"right", blGlyphRight, 4, 6, "Hb", {88, 21}, 82},
      {"top", blGlyphTop, 3, 2, "Hb", {46, 3}, 13},
      {"bottom", blGlyphBottom, 3, 2, "Hb", {46, 39}, 37},
      {"centred alone", blGlyphLeft, -1, 4, "", {46, 21}, -1},
      {"right, no margin, alone", blGlyphRight, 0, -1, "", {92, 21}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitBtnScope s;
    GiveGlyph(s.button, 1);
    s.button->SetCaption(c.caption);
    s.button->SetLayout(c.layout);
    s.button->SetMargin(c.margin);
    s.button->SetSpacing(c.spacing);
    const int gx = c.glyph.x, gy = c.glyph.y;
    EXPECT_EQ(s.PixelWhen(gx + 4, gy + 4, kBlue), kBlue);
    EXPECT_EQ(s.PixelWhen(gx + 7, gy + 7, kBlue), kBlue);
    EXPECT_EQ(s.PixelWhen(gx, gy + 4, face), face) << "the key column lets the face show";
    if (gx + 8 < 100) {
      EXPECT_EQ(s.PixelWhen(gx + 8, gy + 4, face), face) << "one picture wide";
    }
    EXPECT_EQ(s.PixelWhen(gx + 4, gy - 1, face), face);
    EXPECT_EQ(s.PixelWhen(gx + 4, gy + 8, face), face);
    if (c.textEdge < 0) continue;
    // The caption's ink, inside the edge.
    const ui::Shot shot = s.Shot();
    const RECT ink = DarkBounds(shot, RECT{3, 3, 97, 47});
    ASSERT_LT(ink.left, ink.right) << "no caption drawn";
    switch (c.layout) {
      case blGlyphLeft:
        EXPECT_GE(ink.left, c.textEdge);
        EXPECT_LE(ink.left, c.textEdge + 2);
        break;
      case blGlyphRight:
        EXPECT_LE(ink.right, c.textEdge);
        EXPECT_GE(ink.right, c.textEdge - 2);
        break;
      case blGlyphTop:
        EXPECT_GE(ink.top, c.textEdge);
        EXPECT_LT(ink.top, c.textEdge + 6);
        break;
      case blGlyphBottom:
        EXPECT_LE(ink.bottom, c.textEdge);
        EXPECT_GT(ink.bottom, c.textEdge - 6);
        break;
    }
  }
}

// The picture of the button's state: up, held down by a real press of the mouse (one
// pixel down and right), and disabled (its own picture, or the up one greyed).
TEST(BitBtn, ShowsThePictureOfItsState) {
  const DWORD shadow = Sys(COLOR_BTNSHADOW);
  const struct {
    int numGlyphs;
    DWORD pressed, disabled;
  } cases[] = {
      {1, kBlue, shadow},
      {2, kBlue, kCyan},
      {3, kGreen, kCyan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numGlyphs);
    BitBtnScope s;
    GiveGlyph(s.button, c.numGlyphs);
    s.button->SetMargin(10);
    int clicks = 0;
    s.button->OnClick = [&](TObject*) { ++clicks; };
    // The glyph at (10, 21): its key column at x 10, its picture from x 11.
    EXPECT_EQ(s.PixelWhen(14, 25, kBlue), kBlue) << "up";
    // Held down by the mouse.
    POINT p{50, 25};
    ClientToScreen(s.button->Handle(), &p);
    SetCursorPos(p.x, p.y);
    INPUT in[2] = {ui::MouseAtScreen(0, p.x, p.y), ui::MouseAtScreen(MOUSEEVENTF_LEFTDOWN, p.x, p.y)};
    ui::Send(in, 2, &p);
    HWND h = s.button->Handle();
    EXPECT_TRUE(testsupport::WaitUntil([h] { return (SendMessageA(h, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; }));
    EXPECT_EQ(s.PixelWhen(15, 26, c.pressed), c.pressed) << "pressed";
    EXPECT_EQ(s.PixelWhen(11, 26, Sys(COLOR_BTNFACE)), Sys(COLOR_BTNFACE)) << "pressed: the key column moved";
    EXPECT_EQ(clicks, 0) << "held, not clicked yet";
    INPUT up = ui::MouseAtScreen(MOUSEEVENTF_LEFTUP, p.x, p.y);
    ui::Send(&up, 1, &p);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return clicks == 1; }));
    EXPECT_EQ(s.PixelWhen(14, 25, kBlue), kBlue) << "released";
    s.button->SetEnabled(false);
    EXPECT_EQ(s.PixelWhen(14, 25, c.disabled), c.disabled) << "disabled";
  }
}

// The button draws itself yet stays a push button for the keyboard: space clicks the
// focused one, Enter the default one and Escape the cancel one; the default role keeps it
// drawn by itself.
TEST(BitBtn, KeysClickItAsAnyButton) {
  BitBtnScope s;
  TBitBtn* cancel = Create<TBitBtn>(s.form);
  cancel->SetParent(s.form);
  cancel->SetBounds(120, 40, 100, 50);
  cancel->SetKind(bkCancel);
  s.button->SetKind(bkOK);
  EXPECT_TRUE(s.button->Default());
  EXPECT_EQ(GetWindowLongA(s.button->Handle(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  int oks = 0, cancels = 0;
  s.button->OnClick = [&](TObject*) { ++oks; };
  cancel->OnClick = [&](TObject*) { ++cancels; };
  s.FocusEdit();
  ui::Press(VK_RETURN);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return oks == 1; }));
  ui::Press(VK_ESCAPE);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return cancels == 1; }));
  cancel->SetFocus();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == cancel->Handle(); }));
  ui::Press(VK_SPACE);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return cancels == 2; }));
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(s.form->ModalResult(), mrCancel);
}

// A dialog as the designer writes it: a bit button "OKButton" of kind bkOK at (20, 20),
// 90 x 30, with a glyph and its layout (its modal result and role come from the kind).
std::string OkDialogForm() {
  TBitmap glyph(16, 8);
  glyph.Canvas().Brush().SetColor(TColor(RGB(0, 0, 255)));
  glyph.Canvas().FillRect(RECT{0, 0, 16, 8});
  const std::string file = glyph.SaveToBytes();
  const int32_t size = static_cast<int32_t>(file.size());
  TWriter w;
  w.WriteBytes("TPF0", 4);
  w.WriteName("TForm");
  w.WriteName("OkDialog");
  w.WriteName("");
  w.WriteName("TBitBtn");
  w.WriteName("OKButton");
  const std::pair<const char*, int> bounds[] = {{"Left", 20}, {"Top", 20}, {"Width", 90}, {"Height", 30}};
  for (const auto& b : bounds) {
    w.WriteName(b.first);
    w.WriteInteger(b.second);
  }
  w.WriteName("Kind");
  w.WriteIdent("bkOK");
  w.WriteName("Glyph.Data");
  w.WriteBinary(std::string(reinterpret_cast<const char*>(&size), sizeof size) + file);
  w.WriteName("Layout");
  w.WriteIdent("blGlyphRight");
  w.WriteName("NumGlyphs");
  w.WriteInteger(2);
  w.WriteName("");
  w.WriteName("");
  w.WriteName("");
  return w.Bytes();
}

// A click of the mouse on the bkOK button of a modal form read from its stream ends the
// form with mrOk.
TEST(BitBtn, AnOKButtonEndsItsModalForm) {
  StartupUnits();
  TForm* dialog = Create<TForm>();
  ASSERT_NO_THROW(ReadComponentStreamInto(OkDialogForm(), dialog));
  dialog->SetBounds(80, 80, 260, 160);
  auto* ok = dynamic_cast<TBitBtn*>(dialog->FindComponent("OKButton"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->ModalResult(), mrOk);
  EXPECT_EQ(ok->Caption(), "OK");
  bool ended = false;
  TResponder r{};
  r.ModalForm = [&](TCustomForm* form) {
    EXPECT_TRUE(testsupport::WaitInFront(form->Handle()));
    POINT p{45, 15};
    ClientToScreen(ok->Handle(), &p);
    SetCursorPos(p.x, p.y);
    INPUT in[3] = {ui::MouseAtScreen(0, p.x, p.y), ui::MouseAtScreen(MOUSEEVENTF_LEFTDOWN, p.x, p.y),
                   ui::MouseAtScreen(MOUSEEVENTF_LEFTUP, p.x, p.y)};
    SendInput(3, in, sizeof(INPUT));
    ended = testsupport::WaitUntil([form] { return form->ModalResult() != mrNone; });
    // Whatever happened, the loop ends.
    if (!ended) form->SetModalResult(mrAbort);
  };
  int result = mrNone;
  {
    ResponderScope scope(r);
    result = dialog->ShowModal();
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, mrOk);
  dialog->Free();
}

}  // namespace
