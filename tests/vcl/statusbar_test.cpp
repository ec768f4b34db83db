// Status bars on the system's status window: panels with widths, texts and bevels as the
// window reports them and shows them, the simple text, the bounds kept; bevels and group
// boxes as painted.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "StatusBars.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

DWORD Rgb(COLORREF c) { return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c); }

struct BarForm {
  TForm* form = Create<TForm>();
  TStatusBar* bar = Create<TStatusBar>(form);
  BarForm() {
    form->SetBounds(100, 100, 500, 200);
    bar->SetParent(form);
    // Out of its place along the bottom: the window keeps the bounds given.
    bar->SetAlign(alNone);
    bar->SetBounds(0, 100, 400, 19);
  }
  ~BarForm() { form->Free(); }
  std::string Text(int part) {
    char text[128] = {};
    SendMessageA(bar->Handle(), SB_GETTEXTA, WPARAM(part), reinterpret_cast<LPARAM>(text));
    return text;
  }
  WORD Kind(int part) { return HIWORD(SendMessageA(bar->Handle(), SB_GETTEXTLENGTHA, WPARAM(part), 0)); }
  std::vector<int> Edges() {
    int edges[8] = {};
    int n = int(SendMessageA(bar->Handle(), SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)));
    return std::vector<int>(edges, edges + n);
  }
};

TEST(StatusBar, PanelsReachTheWindow) {
  BarForm f;
  // As the editor form lays its bar out: 300 without bevel, 32, 32, 18 without bevel.
  struct Panel {
    int width;
    TStatusPanelBevel bevel;
    const char* text;
  } panels[] = {{300, pbNone, "Ready"}, {32, pbLowered, "CAP"}, {32, pbRaised, "NUM"}, {18, pbNone, ""}};
  for (const Panel& p : panels) {
    TStatusPanel* panel = f.bar->Panels().Add();
    panel->SetWidth(p.width);
    panel->SetBevel(p.bevel);
    panel->SetText(p.text);
  }
  EXPECT_EQ(f.Edges(), (std::vector<int>{300, 332, 364, -1}));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.Text(i), panels[i].text);
    WORD want = panels[i].bevel == pbNone ? SBT_NOBORDERS : panels[i].bevel == pbRaised ? SBT_POPOUT : 0;
    EXPECT_EQ(f.Kind(i) & (SBT_NOBORDERS | SBT_POPOUT), want);
  }
  // Later changes reach the window too.
  f.bar->Panels()[1]->SetText("");
  f.bar->Panels()[0]->SetWidth(250);
  EXPECT_EQ(f.Text(1), "");
  EXPECT_EQ(f.Edges(), (std::vector<int>{250, 282, 314, -1}));
  f.bar->Panels().Delete(3);
  EXPECT_EQ(f.Edges(), (std::vector<int>{250, 282, -1}));
  EXPECT_THROW(f.bar->Panels().Items(3), EListError);
  // The bar keeps the bounds it was given.
  RECT r;
  GetWindowRect(f.bar->Handle(), &r);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 19);
}

TEST(StatusBar, PanelsMadeBeforeTheWindowAndAligned) {
  BarForm f;
  TStatusPanel* left = f.bar->Panels().Add();
  left->SetText("left");
  left->SetWidth(100);
  TStatusPanel* right = f.bar->Panels().Add();
  right->SetText("right");
  right->SetAlignment(taRightJustify);
  EXPECT_EQ(f.Text(0), "left");
  EXPECT_EQ(f.Text(1), "\t\tright");
  EXPECT_EQ(right->Index(), 1);
}

TEST(StatusBar, SimpleTextReplacesThePanels) {
  BarForm f;
  f.bar->Panels().Add()->SetText("panel");
  f.bar->SetSimpleText("simple");
  f.bar->SetSimplePanel(true);
  EXPECT_TRUE(SendMessageA(f.bar->Handle(), SB_ISSIMPLE, 0, 0));
  EXPECT_EQ(f.Text(0), "simple") << "the simple text is the window's only part";
  f.bar->SetSimplePanel(false);
  EXPECT_FALSE(SendMessageA(f.bar->Handle(), SB_ISSIMPLE, 0, 0));
  EXPECT_EQ(f.Text(0), "panel");
}

TEST(StatusBar, ShowsItsPanelTexts) {
  BarForm f;
  TStatusPanel* first = f.bar->Panels().Add();
  first->SetWidth(150);
  f.bar->Panels().Add()->SetText("WWWWWW");
  ASSERT_TRUE(ui::ShowInFront(f.form));
  // Dark text shows in the second panel only.
  auto darkIn = [&](int from, int to) {
    ui::Repaint(f.bar->Handle());
    ui::Shot shot = ui::Capture(f.bar->Handle());
    for (int y = 3; y < 16; ++y)
      for (int x = from; x < to; ++x)
        if (ui::Shot::Dark(shot.At(x, y))) return true;
    return false;
  };
  EXPECT_TRUE(testsupport::WaitUntil([&] { return darkIn(155, 250); }));
  EXPECT_FALSE(darkIn(4, 145));
  testsupport::KeepWindowPicture(f.bar->Handle(), "statusbar");
}

// A bar with AutoHint shows the hint of the control under the mouse (its long part) while the
// application has no OnHint: in its simple text, or without SimplePanel in its first panel; a
// bar without AutoHint and an application with OnHint leave the bars as they are.
TEST(StatusBar, AutoHintShowsTheHintOfTheControlUnderTheMouse) {
  BarForm f;
  TEdit* edit = Create<TEdit>(f.form);
  edit->SetParent(f.form);
  edit->SetBounds(10, 10, 150, 22);
  edit->SetHint("Nome|O nome completo do cliente");
  TPanel* plain = Create<TPanel>(f.form);
  plain->SetParent(f.form);
  plain->SetBounds(200, 10, 100, 40);
  plain->SetHint("Painel");
  TStatusBar* other = Create<TStatusBar>(f.form);
  other->SetParent(f.form);
  other->SetAlign(alNone);
  other->SetBounds(0, 140, 400, 19);
  other->SetSimplePanel(true);
  other->SetSimpleText("fixo");
  f.bar->Panels().Add()->SetWidth(200);
  f.bar->Panels().Add()->SetText("NUM");
  f.bar->SetAutoHint(true);
  ASSERT_TRUE(ui::ShowInFront(f.form));
  auto over = [&](TWinControl* c) {
    ui::MoveTo(c->Handle(), 5, 5);
    return testsupport::WaitUntil([&] { return Application()->Hint() == GetLongHint(c->Hint()); });
  };
  ASSERT_TRUE(over(edit));
  EXPECT_EQ(f.Text(0), "O nome completo do cliente");
  EXPECT_EQ(f.Text(1), "NUM");
  EXPECT_EQ(other->SimpleText(), "fixo") << "a bar without AutoHint";
  f.bar->SetSimplePanel(true);
  ASSERT_TRUE(over(plain));
  EXPECT_EQ(f.bar->SimpleText(), "Painel");
  EXPECT_EQ(f.Text(0), "Painel") << "the simple text is the window's only part";
  // With OnHint the application's handler has the hint.
  int heard = 0;
  Application()->OnHint = [&](TObject*) { ++heard; };
  ASSERT_TRUE(over(edit));
  EXPECT_GE(heard, 1);
  EXPECT_EQ(f.bar->SimpleText(), "Painel");
  Application()->OnHint = nullptr;
  ui::MoveTo(GetDesktopWindow(), 2, 2);
}

TEST(Bevel, LinesInTheThreeDimensionalColours) {
  TForm* form = Create<TForm>();
  form->SetBounds(100, 100, 300, 200);
  TBevel* top = Create<TBevel>(form);
  top->SetParent(form);
  top->SetShape(bsTopLine);
  top->SetBounds(10, 10, 100, 2);
  TBevel* box = Create<TBevel>(form);
  box->SetParent(form);
  box->SetStyle(bsRaised);
  box->SetBounds(10, 30, 50, 50);
  TGroupBox* group = Create<TGroupBox>(form);
  group->SetParent(form);
  group->SetCaption("Group");
  group->SetBounds(120, 10, 150, 100);
  ASSERT_TRUE(ui::ShowInFront(form));
  const DWORD shadow = Rgb(GetSysColor(COLOR_BTNSHADOW)), light = Rgb(GetSysColor(COLOR_BTNHIGHLIGHT));
  struct Probe {
    int x, y;
    DWORD want;
  } probes[] = {
      {50, 10, shadow}, {50, 11, light},  // a lowered top line: shadow over highlight
      {10, 50, light},  {59, 50, shadow},  // a raised box: highlight left, shadow right
  };
  std::string got;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    ui::Repaint(form->Handle());
    ui::Shot shot = ui::Capture(form->Handle());
    got.clear();
    bool all = true;
    for (const Probe& p : probes) {
      DWORD px = shot.At(p.x, p.y) & 0xFFFFFF;
      got += IntToHex(px, 6) + " ";
      all = all && px == p.want;
    }
    return all;
  })) << got;
  // The group box's caption shows on its top line.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    ui::Repaint(group->Handle());
    ui::Shot shot = ui::Capture(group->Handle());
    for (int y = 0; y < 14; ++y)
      for (int x = 8; x < 50; ++x)
        if (ui::Shot::Dark(shot.At(x, y))) return true;
    return false;
  }));
  testsupport::KeepWindowPicture(form->Handle(), "bevels", true);
  EXPECT_FALSE(group->TabStop());
  form->Free();
}

}  // namespace
