// The combo edit with its embedded button, on real windows: the drop-down event by the
// button (on click or on the press), by Alt+Down and by a click in a list-only text, closing
// by Alt+Up, Enter and Escape, the button's place and width against the text's formatting
// rectangle, and the button's faces (the drawn ellipsis and arrow, the "KXDROPDOWN" glyph of
// flat and transparent buttons, a custom glyph) read back from the screen and kept as PNG.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../kxgrid/gridFixture.h"
#include "Forms.h"
#include "Kxdotdot.h"
#include "kxdbdatetimepicker.h"
#include "StdCtrls.h"
#include "testSupport.h"
#include "zelScoped.h"

using namespace vcl;
using kx::TkxDBCustomCombo;
using testsupport::Picture;

namespace {

// The combo with its list-only switch reachable, and its close-ups recorded.
class TTestCombo : public TkxDBCustomCombo {
  VCL_CLASS(TTestCombo, TkxDBCustomCombo)
 public:
  using TkxDBCustomCombo::TkxDBCustomCombo;
  void SetListOnly(bool Value) { listOnlyStyle_ = Value ? 1 : 0; }
  using TkxDBCustomCombo::KeyDown;
  void CloseUp(bool Accept) override {
    closes.push_back(Accept);
    TkxDBCustomCombo::CloseUp(Accept);
  }
  std::vector<bool> closes;
};

// What the drop-down event saw each time it fired.
struct DropDowns {
  struct Seen {
    bool droppedDown;
    bool buttonPressed;
    HWND focus;
  };
  std::vector<Seen> seen;
  void Attach(TTestCombo* combo) {
    combo->OnCustomDropDown = [this, combo](TObject*) {
      seen.push_back(Seen{combo->GetDroppedDown(), combo->Button()->Pressed(), GetFocus()});
    };
  }
};

DWORD Rgb(COLORREF c) { return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c); }
DWORD Sys(int index) { return Rgb(GetSysColor(index)); }
bool Dark(uint32_t p) { return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 3 * 80; }

INPUT KeyInput(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  if (vk == VK_UP || vk == VK_DOWN) in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  return in;
}

// The keys pressed in order and let go in reverse order.
std::vector<INPUT> Chord(std::initializer_list<WORD> keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) in.push_back(KeyInput(k, false));
  for (auto it = keys.end(); it != keys.begin();) in.push_back(KeyInput(*--it, true));
  return in;
}

void Send(std::vector<INPUT> in) { SendInput(UINT(in.size()), in.data(), sizeof(INPUT)); }

void MouseButton(DWORD flag) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  SendInput(1, &in, sizeof(INPUT));
}


// A form in front with an edit to hold the focus away from the combos; freed with the scope.
struct ComboForm {
  TForm* form = Create<TForm>();
  TEdit* other = Create<TEdit>(form);
  ui::ExceptionCatcher exceptions;
  ComboForm() {
    form->SetBounds(40, 40, 420, 320);
    other->SetParent(form);
    other->SetBounds(10, 260, 100, 21);
  }
  ~ComboForm() { form->Free(); }
  // A combo on the form; LimitEditRect before its window is made.
  TTestCombo* Add(int top, bool limitEditRect = false, TWinControl* parent = nullptr) {
    auto* c = Create<TTestCombo>(form);
    c->SetLimitEditRect(limitEditRect);
    c->SetParent(parent ? parent : form);
    c->SetBounds(20, top, 200, 23);
    return c;
  }
  bool Show() {
    form->Show();
    ui::SendMouseTo(form->Handle(), 400, 280);
    return testsupport::WaitInFront(form->Handle());
  }
  bool Focus(TWinControl* c) {
    return testsupport::WaitUntil([c] {
      if (!c->Focused()) c->SetFocus();
      return c->Focused();
    });
  }
  bool Taken() { return testsupport::WaitInputTaken(form->Handle()); }
  // Clicks the middle of the combo's button (the mouse moved away again afterwards).
  void ClickButton(TkxDBCustomCombo* c) {
    HWND host = c->ButtonHost()->Handle();
    ui::SendMouseTo(host, c->Button()->Width() / 2, c->ButtonHost()->Height() / 2);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
    ui::SendMouseTo(form->Handle(), 400, 280);
    EXPECT_TRUE(Taken());
  }
};

RECT FormattingRect(TWinControl* c) {
  RECT r{};
  SendMessageA(c->Handle(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

TEST(ComboButton, ClickFiresTheDropDownEventOnceWithTheFlagSetOnlyWhenItIsAssigned) {
  for (bool assigned : {false, true}) {
    SCOPED_TRACE(assigned ? "OnCustomDropDown assigned" : "no OnCustomDropDown");
    ComboForm f;
    TTestCombo* c = f.Add(20);
    c->SetText("abc");
    DropDowns events;
    if (assigned) events.Attach(c);
    ASSERT_TRUE(f.Show());
    c->SetModified(false);
    f.ClickButton(c);
    ASSERT_EQ(events.seen.size(), assigned ? 1u : 0u);
    if (assigned) {
      EXPECT_TRUE(events.seen[0].droppedDown);
      // The click takes the focus into the combo first.
      EXPECT_EQ(events.seen[0].focus, c->Handle());
    }
    EXPECT_FALSE(c->GetDroppedDown());
    EXPECT_TRUE(c->closes.empty());
    EXPECT_FALSE(c->Modified());
    EXPECT_EQ(c->Text(), "abc");
    EXPECT_TRUE(f.exceptions.messages.empty());
  }
}

TEST(ComboButton, ExtraOptionTwoChoosesTheClickOrThePress) {
  struct Case {
    bool onClick;
    size_t afterPress, afterRelease;
    bool pressedDuringEvent;
  };
  for (const Case& k : {Case{true, 0, 1, false}, Case{false, 1, 1, true}}) {
    SCOPED_TRACE(k.onClick ? "on click" : "on press");
    ComboForm f;
    TTestCombo* c = f.Add(20);
    c->ExtraOptions()[2] = Variant(k.onClick);
    DropDowns events;
    events.Attach(c);
    ASSERT_TRUE(f.Show());
    HWND host = c->ButtonHost()->Handle();
    ui::SendMouseTo(host, c->Button()->Width() / 2, c->ButtonHost()->Height() / 2);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(f.Taken());
    EXPECT_EQ(events.seen.size(), k.afterPress);
    MouseButton(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(f.Taken());
    ASSERT_EQ(events.seen.size(), k.afterRelease);
    EXPECT_EQ(events.seen[0].buttonPressed, k.pressedDuringEvent);
    EXPECT_TRUE(events.seen[0].droppedDown);
    ui::SendMouseTo(f.form->Handle(), 400, 280);
    EXPECT_TRUE(f.Taken());
  }
}

TEST(ComboButton, WidthAndShowButtonSetTheTextsRightEdge) {
  const int automatic = GetSystemMetrics(SM_CXVSCROLL) > 15 ? GetSystemMetrics(SM_CXVSCROLL) : 15;
  struct Case {
    int buttonWidth;
    bool show;
    int hostWidth;  // 0: no button
  };
  // The window keeps its own margins inside the rectangle it is given: the right edges are
  // compared with that of a combo without a button.
  const Case cases[] = {{0, false, 0}, {30, false, 0}, {0, true, automatic}, {30, true, 30}};
  ComboForm f;
  std::vector<TTestCombo*> combos;
  for (size_t i = 0; i < std::size(cases); ++i) combos.push_back(f.Add(10 + 30 * int(i), true));
  ASSERT_TRUE(f.Show());
  int fullRight = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE("ButtonWidth " + std::to_string(k.buttonWidth) + (k.show ? ", shown" : ", hidden"));
    TTestCombo* c = combos[i];
    c->SetButtonWidth(k.buttonWidth);
    c->SetShowButton(k.show);
    ASSERT_TRUE(testsupport::WaitSettled(f.form->Handle()));
    EXPECT_EQ(IsWindowVisible(c->ButtonHost()->Handle()) != FALSE, k.show);
    RECT r = FormattingRect(c);
    if (!k.show) {
      // The text runs to the right edge.
      EXPECT_LE(r.right, c->ClientWidth() - 2);
      EXPECT_GE(r.right, c->ClientWidth() - 8);
      if (fullRight) {
        EXPECT_EQ(r.right, fullRight);
      }
      fullRight = r.right;
      continue;
    }
    EXPECT_EQ(c->ButtonHost()->Width(), k.hostWidth);
    EXPECT_EQ(c->Button()->Width(), k.hostWidth);
    // The button stands at the right edge of the client area, the text stops short of it.
    EXPECT_EQ(c->ButtonHost()->Left(), c->ClientWidth() - k.hostWidth);
    EXPECT_EQ(r.right, fullRight - k.hostWidth);
  }
  // Hiding the button gives its room back to the text, and showing it takes it again.
  combos[3]->SetShowButton(false);
  EXPECT_EQ(FormattingRect(combos[3]).right, fullRight);
  combos[0]->SetShowButton(true);
  EXPECT_EQ(FormattingRect(combos[0]).right, fullRight - automatic);
}

TEST(ComboKeys, AltDownOpensAndAltUpEnterOrEscapeClose) {
  struct Case {
    const char* name;
    std::vector<INPUT> close;
    bool accepted;
  };
  const Case cases[] = {
      {"Alt+Up", Chord({VK_MENU, VK_UP}), true},
      {"Enter", Chord({VK_RETURN}), true},
      {"Escape", Chord({VK_ESCAPE}), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ComboForm f;
    TTestCombo* c = f.Add(20);
    c->SetText("abc");
    int opened = 0;
    bool closedInside = false;
    // The event stands for the application's dialog: it waits, with the messages flowing,
    // until the key closes the drop-down.
    c->OnCustomDropDown = [&](TObject*) {
      ++opened;
      Send(k.close);
      closedInside = testsupport::WaitUntil([&] { return !c->closes.empty(); }, 3000);
    };
    ASSERT_TRUE(f.Show());
    ASSERT_TRUE(f.Focus(c));
    c->SetModified(false);
    Send(Chord({VK_MENU, VK_DOWN}));
    ASSERT_TRUE(f.Taken());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(closedInside);
    EXPECT_EQ(c->closes, std::vector<bool>{k.accepted});
    EXPECT_EQ(c->Modified(), k.accepted);
    EXPECT_FALSE(c->GetDroppedDown());
    EXPECT_EQ(c->Text(), "abc");
    EXPECT_TRUE(f.exceptions.messages.empty());
  }
}

TEST(ComboKeys, ClosingKeysWithoutADropDownOpenNothing) {
  ComboForm f;
  TTestCombo* c = f.Add(20);
  int opened = 0;
  c->OnCustomDropDown = [&](TObject*) { ++opened; };
  ASSERT_TRUE(f.Show());
  ASSERT_TRUE(f.Focus(c));
  Send(Chord({VK_ESCAPE}));
  Send(Chord({VK_DOWN}));
  ASSERT_TRUE(f.Taken());
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(c->closes.empty());
  // Alt+Up opens as well when nothing is down.
  Send(Chord({VK_MENU, VK_UP}));
  ASSERT_TRUE(f.Taken());
  EXPECT_EQ(opened, 1);
}

TEST(ComboKeys, AListOnlyComboTakesNoTextEditingKeys) {
  struct Case {
    bool listOnly;
    WORD key;
    bool passed;
  };
  ComboForm f;
  TTestCombo* c = f.Add(20);
  c->SetText("abc");
  ASSERT_TRUE(f.Show());
  ASSERT_TRUE(f.Focus(c));
  for (const Case& k : {Case{true, 'A', false}, Case{true, VK_DELETE, false}, Case{true, VK_SPACE, false},
                        Case{true, VK_LEFT, true}, Case{true, VK_F4, true}, Case{false, 'A', true},
                        Case{false, VK_DELETE, true}}) {
    SCOPED_TRACE(std::string(k.listOnly ? "list-only, key " : "key ") + std::to_string(k.key));
    c->SetListOnly(k.listOnly);
    WORD key = k.key;
    c->KeyDown(key, 0);
    EXPECT_EQ(key, k.passed ? k.key : 0);
  }
}

TEST(ComboButton, TheDropDownPutsTheLinkedDatasetIntoEditFirst) {
  auto ds = gridfix::People(2);
  ComboForm f;
  auto* source = Create<TDataSource>(f.form);
  source->SetDataSet(ds.get());
  TTestCombo* c = f.Add(20);
  c->SetDataSource(source);
  c->SetDataField("CITY");
  std::vector<TDataSetState> states;
  c->OnCustomDropDown = [&](TObject*) { states.push_back(ds->State()); };
  ASSERT_TRUE(f.Show());
  ASSERT_EQ(ds->State(), dsBrowse);
  f.ClickButton(c);
  EXPECT_EQ(states, std::vector<TDataSetState>{dsEdit});
  ds->Cancel();
  EXPECT_TRUE(f.exceptions.messages.empty());
}

TEST(ComboText, AClickInAListOnlyTextTogglesWithoutTakingTheFocusInsideTheGrid) {
  auto ds = gridfix::People(3);
  gridfix::GridForm gf(ds.get());
  ui::ExceptionCatcher exceptions;
  auto* panel = Create<TPanel>(gf.form);
  panel->SetParent(gf.form);
  panel->SetBounds(8, 275, 300, 40);
  gf.form->SetHeight(gf.form->Height() + 60);
  struct Case {
    const char* name;
    TWinControl* parent;
    bool inGrid;
  };
  for (const Case& k : {Case{"in the grid", gf.grid, true}, Case{"on a panel", panel, false}}) {
    SCOPED_TRACE(k.name);
    auto* c = Create<TTestCombo>(gf.form);
    c->SetListOnly(true);
    c->SetParent(k.parent);
    c->SetBounds(10, 8, 150, 23);
    DropDowns events;
    events.Attach(c);
    ASSERT_TRUE(gf.Show());
    ASSERT_TRUE(gf.Focus());
    ui::SendMouseTo(c->Handle(), 10, c->ClientHeight() / 2);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
    ui::SendMouseTo(gf.form->Handle(), 5, 5);
    ASSERT_TRUE(testsupport::WaitInputTaken(gf.form->Handle()));
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].focus, k.inGrid ? gf.grid->Handle() : c->Handle());
    EXPECT_EQ(GetFocus(), k.inGrid ? gf.grid->Handle() : c->Handle());
    c->Free();
  }
  EXPECT_TRUE(exceptions.messages.empty());
}

// ---- the button's faces ----

constexpr DWORD kYellow = 0xFFFF00;   // the combos' colour, seen through clear faces
constexpr DWORD kMagenta = 0xFF00FF;  // the glyphs' see-through colour, never shown

// An 8 x 8 custom glyph: a blue square in a see-through (magenta) border.
void MakeCustomGlyph(TBitmap& b) {
  b.SetSize(8, 8);
  RECT all{0, 0, 8, 8}, inner{1, 1, 7, 7};
  HBRUSH m = CreateSolidBrush(RGB(255, 0, 255)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(b.Canvas().Handle(), &all, m);
  FillRect(b.Canvas().Handle(), &inner, blue);
  DeleteObject(m);
  DeleteObject(blue);
}

bool AnyPixel(const Picture& p, const RECT& r, bool (*test)(uint32_t)) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (test(p.At(x, y))) return true;
  return false;
}

TEST(ComboFaces, EllipsisArrowAndCustomButtonsPlainFlatAndTransparent) {
  enum Face { kDrawnEdge, kFlatFace, kClearFace };
  enum Middle { kDots, kArrowGlyph, kDrawnArrow, kGreyArrow, kBlue };
  struct Case {
    const char* tag;
    kx::TkxComboButtonStyle style;
    bool flat, transparent, focused;
    Face corner;
    Middle middle;
  };
  const Case cases[] = {
      {"ellipsis", kx::cbsEllipsis, false, false, false, kDrawnEdge, kDots},
      {"ellipsis-flat", kx::cbsEllipsis, true, false, false, kClearFace, kDots},
      {"ellipsis-transparent", kx::cbsEllipsis, false, true, false, kClearFace, kDots},
      {"arrow", kx::cbsDownArrow, false, false, false, kDrawnEdge, kDrawnArrow},
      {"arrow-flat", kx::cbsDownArrow, true, false, false, kFlatFace, kArrowGlyph},
      {"arrow-transparent", kx::cbsDownArrow, false, true, false, kClearFace, kArrowGlyph},
      {"arrow-flat-focused", kx::cbsDownArrow, true, false, true, kDrawnEdge, kDrawnArrow},
      {"arrow-disabled", kx::cbsDownArrow, false, false, false, kDrawnEdge, kGreyArrow},
      {"custom", kx::cbsCustom, false, false, false, kDrawnEdge, kBlue},
      {"custom-flat", kx::cbsCustom, true, false, false, kFlatFace, kBlue},
      {"custom-transparent", kx::cbsCustom, false, true, false, kClearFace, kBlue},
  };
  ComboForm f;
  std::vector<TTestCombo*> combos;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    TTestCombo* c = f.Add(0);
    c->SetBounds(i < 6 ? 10 : 210, 10 + 40 * int(i % 6), 180, 24);
    c->SetColor(clYellow);
    c->SetButtonWidth(20);
    if (k.style == kx::cbsCustom) {
      TBitmap glyph;
      MakeCustomGlyph(glyph);
      c->SetButtonGlyph(&glyph);
    }
    c->SetButtonStyle(k.style);
    c->ButtonEffects()->SetFlat(k.flat);
    c->ButtonEffects()->SetTransparent(k.transparent);
    c->SetEnabled(k.middle != kGreyArrow);
    EXPECT_EQ(c->Button()->Enabled(), c->Enabled());
    combos.push_back(c);
  }
  ASSERT_TRUE(f.Show());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.tag);
    TTestCombo* c = combos[i];
    ASSERT_TRUE(f.Focus(k.focused ? static_cast<TWinControl*>(c) : f.other));
    // A glyph comes only with the looks that ask for it.
    const bool glyph = k.style == kx::cbsCustom || (k.style == kx::cbsDownArrow && (k.flat || k.transparent));
    EXPECT_EQ(c->Button()->Glyph().Empty(), !glyph);
    HWND host = c->ButtonHost()->Handle();
    RedrawWindow(c->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ASSERT_TRUE(testsupport::WaitSettled(host));
    Picture p = testsupport::KeepWindowPicture(host, k.tag, true);
    ASSERT_FALSE(p.empty());
    const int w = c->Button()->Width(), h = c->Button()->Height();
    ASSERT_EQ(w, 20);
    const DWORD corner = k.corner == kDrawnEdge ? Sys(COLOR_3DLIGHT) : k.corner == kFlatFace ? Sys(COLOR_BTNFACE) : kYellow;
    EXPECT_EQ(p.At(0, 0), corner);
    if (k.corner == kDrawnEdge) {
      EXPECT_EQ(p.At(w - 1, h - 1), Sys(COLOR_3DDKSHADOW));
    } else {
      EXPECT_EQ(p.At(w - 1, h - 1), corner);  // no edge
    }
    RECT middle{w / 2 - 6, h / 2 - 4, w / 2 + 6, h / 2 + 4};
    EXPECT_FALSE(AnyPixel(p, RECT{0, 0, w, h}, [](uint32_t px) { return px == kMagenta; }));
    switch (k.middle) {
      case kDots: {
        // Three dots on one row, with the face between them.
        int y = -1;
        for (int yy = middle.top; yy < middle.bottom && y < 0; ++yy)
          if (Dark(p.At(w / 2 - 1, yy)) || Dark(p.At(w / 2, yy))) y = yy;
        ASSERT_GE(y, 0);
        int runs = 0;
        for (int x = 1; x < w - 1; ++x)
          if (Dark(p.At(x, y)) && !Dark(p.At(x - 1, y))) ++runs;
        EXPECT_EQ(runs, 3);
        break;
      }
      case kArrowGlyph: {
        // The glyph's triangle: seven dark pixels on its top row, one at its tip.
        const int gx = (w - 7) / 2, gy = (h - 6) / 2;
        for (int x = 0; x < 7; ++x) EXPECT_TRUE(Dark(p.At(gx + x, gy + 1))) << x;
        EXPECT_FALSE(Dark(p.At(gx, gy + 2)));
        EXPECT_TRUE(Dark(p.At(gx + 3, gy + 4)));
        EXPECT_FALSE(Dark(p.At(gx + 2, gy + 4)));
        break;
      }
      case kDrawnArrow:
        EXPECT_TRUE(AnyPixel(p, middle, [](uint32_t px) { return Dark(px); }));
        EXPECT_FALSE(AnyPixel(p, RECT{1, 1, w - 1, h - 1}, [](uint32_t px) { return px == kYellow; }));
        break;
      case kGreyArrow:
        // The arrow of a disabled combo's button is drawn inactive.
        EXPECT_FALSE(AnyPixel(p, middle, [](uint32_t px) { return Dark(px); }));
        EXPECT_TRUE(AnyPixel(p, middle, [](uint32_t px) { return px == Sys(COLOR_3DSHADOW) || px == Sys(COLOR_GRAYTEXT); }));
        break;
      case kBlue:
        EXPECT_EQ(p.At(w / 2, h / 2), 0x0000FFu);
        break;
    }
  }
}

// A form built in code and shown: every visible control on it has its window, the combo's
// and the picker's buttons included (none asked for by hand), and Tab and Shift+Tab stop at
// the combo and the picker, not at their buttons nor passing them by.
TEST(ComboEdit, AShownFormShowsTheButtonsAndTabStopsAtEachControl) {
  TForm* form = Create<TForm>();
  zel::ZScopeExit freeForm([form] { form->Free(); });
  form->SetBounds(40, 40, 420, 200);
  auto* first = Create<TEdit>(form);
  auto* combo = Create<TTestCombo>(form);
  auto* picker = Create<kx::TkxDBDateTimePicker>(form);
  auto* last = Create<TEdit>(form);
  int y = 10;
  for (TWinControl* c : std::vector<TWinControl*>{first, combo, picker, last}) {
    c->SetParent(form);
    c->SetBounds(10, y, 160, 22);
    y += 30;
  }
  ASSERT_TRUE(ui::ShowInFront(form));
  for (TWinControl* c : std::vector<TWinControl*>{first, combo, combo->ButtonHost(), picker, picker->ButtonHost(), last}) {
    EXPECT_TRUE(c->HandleAllocated()) << c->ClassName();
    EXPECT_TRUE(c->HandleAllocated() && IsWindowVisible(c->Handle())) << c->ClassName();
  }
  ASSERT_TRUE(testsupport::WaitUntil([&] { return first->Focused(); }));
  const struct {
    bool shift;
    TWinControl* to;
  } steps[] = {{false, combo}, {false, picker}, {false, last}, {true, picker}, {true, combo}, {true, first}};
  for (const auto& s : steps) {
    ui::Press(VK_TAB, s.shift);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return s.to->Focused(); }))
        << (s.shift ? "Shift+Tab to " : "Tab to ") << s.to->ClassName();
  }
}

}  // namespace
