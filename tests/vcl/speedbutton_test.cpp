// The windowless speed button on real windows: its looks (raised, flat, transparent, down,
// hot) read back from the screen, hot tracking and clicks by the mouse sent with SendInput,
// its glyph (from any kind of bitmap, enabled, disabled, centred or at a margin, split into
// its pictures by NumGlyphs), and the published Flat and Transparent written by name.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Controls.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "testSupport.h"
#include "uiInput.h"
#include "zelScoped.h"

using namespace vcl;

namespace {

constexpr DWORD kRed = 0xFF0000;  // 0x00RRGGBB as the shots read
constexpr DWORD kBlue = 0x0000FF;

DWORD Rgb(COLORREF c) { return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c); }
DWORD Sys(int index) { return Rgb(GetSysColor(index)); }

// A parent that paints itself red under its windowless children.
class TRedBox : public TCustomControl {
  VCL_CLASS(TRedBox, TCustomControl)
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    RECT r;
    GetClientRect(Handle(), &r);
    HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(Canvas().Handle(), &r, b);
    DeleteObject(b);
  }
};

TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(60, 60, 360, 240);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// A red box on the form with a 30 x 24 button at (10, 10) of it; freed with the scope.
struct ButtonScope {
  TRedBox* box = nullptr;
  TSpeedButton* button = nullptr;
  ButtonScope() {
    box = Create<TRedBox>(SharedForm());
    box->SetParent(SharedForm());
    box->SetBounds(20, 20, 200, 120);
    button = Create<TSpeedButton>(SharedForm());
    button->SetParent(box);
    button->SetBounds(10, 10, 30, 24);
    // The mouse starts away from the box.
    ui::MoveTo(SharedForm()->Handle(), 300, 200);
    EXPECT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
  }
  ~ButtonScope() {
    button->Free();
    box->Free();
  }
  ui::Shot Shot() {
    ui::Repaint(box->Handle());
    testsupport::WaitSettled(box->Handle());
    return ui::Capture(box->Handle());
  }
  // The button's pixel at (x, y) of its own rectangle, once it reads as wanted (or the
  // last one read when the limit passed).
  DWORD PixelWhen(int x, int y, DWORD want) {
    DWORD got = 0;
    testsupport::WaitUntil(
        [&] {
          got = Shot().At(10 + x, 10 + y) & 0xFFFFFF;
          return got == want;
        },
        3000, testsupport::Messages::Pump, 50);
    return got;
  }
  void MouseOver() {
    ui::MoveTo(box->Handle(), 25, 22);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return button->MouseInControl(); }));
  }
};

void MouseButton(bool down) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
}

struct LookCase {
  const char* name;
  bool flat, transparent, down, hot;
  // Expected colours at the top-left corner, the bottom-right corner and the middle.
  DWORD corner, farCorner, middle;
};

TEST(SpeedButton, LooksByState) {
  const DWORD face = Sys(COLOR_BTNFACE), light = Sys(COLOR_3DLIGHT), hilite = Sys(COLOR_BTNHIGHLIGHT),
              shadow = Sys(COLOR_BTNSHADOW), dark = Sys(COLOR_3DDKSHADOW);
  const LookCase cases[] = {
      {"raised", false, false, false, false, light, dark, face},
      {"raised and down", false, false, true, false, shadow, hilite, face},
      {"flat", true, false, false, false, face, face, face},
      {"flat and hot", true, false, false, true, hilite, shadow, face},
      {"flat and down", true, false, true, false, shadow, hilite, face},
      {"flat and transparent", true, true, false, false, kRed, kRed, kRed},
      {"flat, transparent and hot", true, true, false, true, hilite, shadow, kRed},
      {"flat, transparent and down", true, true, true, false, shadow, hilite, kRed},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonScope s;
    // The set writes these two by name.
    SetPropValue(s.button, "Flat", Variant(c.flat));
    SetPropValue(s.button, "Transparent", Variant(c.transparent));
    EXPECT_EQ(s.button->Flat(), c.flat);
    EXPECT_EQ(s.button->Transparent(), c.transparent);
    s.button->SetDown(c.down);
    if (c.hot) s.MouseOver();
    EXPECT_EQ(s.PixelWhen(0, 0, c.corner), c.corner);
    EXPECT_EQ(s.PixelWhen(29, 23, c.farCorner), c.farCorner);
    EXPECT_EQ(s.PixelWhen(15, 12, c.middle), c.middle);
    // Outside the button the parent's own picture stays.
    EXPECT_EQ(s.Shot().At(5, 5) & 0xFFFFFF, kRed);
  }
}

TEST(SpeedButton, HotTrackingFollowsTheMouse) {
  ButtonScope s;
  s.button->SetFlat(true);
  int enters = 0, leaves = 0;
  s.button->OnMouseEnter = [&](TObject*) { ++enters; };
  s.button->OnMouseLeave = [&](TObject*) { ++leaves; };
  const DWORD face = Sys(COLOR_BTNFACE), hilite = Sys(COLOR_BTNHIGHLIGHT);

  s.MouseOver();
  EXPECT_EQ(s.PixelWhen(0, 0, hilite), hilite);
  // Moving within the button enters once.
  ui::MoveTo(s.box->Handle(), 30, 25);
  EXPECT_EQ(enters, 1);

  // Onto the parent beside the button: it leaves, and the edge goes.
  ui::MoveTo(s.box->Handle(), 120, 60);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !s.button->MouseInControl(); }));
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(s.PixelWhen(0, 0, face), face);

  // Out of the parent's window straight from the button: the window's own leave tells it.
  s.MouseOver();
  EXPECT_EQ(enters, 2);
  ui::MoveTo(SharedForm()->Handle(), 300, 200);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !s.button->MouseInControl(); }));
  EXPECT_EQ(leaves, 2);
  EXPECT_EQ(s.PixelWhen(0, 0, face), face);
}

TEST(SpeedButton, ClickNeedsPressAndReleaseOverIt) {
  ButtonScope s;
  int clicks = 0, boxDowns = 0;
  s.button->OnClick = [&](TObject*) { ++clicks; };
  s.box->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++boxDowns; };
  const DWORD shadow = Sys(COLOR_BTNSHADOW);

  ui::ClickAt(s.box->Handle(), 25, 22);
  EXPECT_TRUE(testsupport::WaitInputTaken(s.box->Handle()));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(boxDowns, 0) << "the press belongs to the button, not to its parent";

  // Pressed and held: drawn sunken while the mouse is over it, raised when it leaves.
  s.MouseOver();
  MouseButton(true);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return s.button->Pressed(); }));
  EXPECT_EQ(s.PixelWhen(0, 0, shadow), shadow);
  ui::MoveTo(s.box->Handle(), 150, 80);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !s.button->Pressed(); }));
  MouseButton(false);
  EXPECT_TRUE(testsupport::WaitInputTaken(s.box->Handle()));
  EXPECT_EQ(clicks, 1) << "released away from the button";
  EXPECT_EQ(boxDowns, 0);

  // A click on the parent beside the button is the parent's.
  ui::ClickAt(s.box->Handle(), 150, 80);
  EXPECT_TRUE(testsupport::WaitInputTaken(s.box->Handle()));
  EXPECT_EQ(boxDowns, 1);
  EXPECT_EQ(clicks, 1);

  // A press cut short by cancel mode ends without a click.
  s.MouseOver();
  MouseButton(true);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return s.button->Pressed(); }));
  SendMessageA(s.box->Handle(), WM_CANCELMODE, 0, 0);
  EXPECT_FALSE(s.button->Pressed());
  EXPECT_NE(GetCapture(), s.box->Handle());
  MouseButton(false);
  EXPECT_TRUE(testsupport::WaitInputTaken(s.box->Handle()));
  EXPECT_EQ(clicks, 1);

  // A disabled button takes no click.
  s.button->SetEnabled(false);
  ui::ClickAt(s.box->Handle(), 25, 22);
  EXPECT_TRUE(testsupport::WaitInputTaken(s.box->Handle()));
  EXPECT_EQ(clicks, 1);
}

// Two quick clicks from the mouse: a control that takes double clicks sees a press, then a
// double click (OnDblClick once, one click); one whose style leaves double clicks out sees
// two presses and two clicks; a windowless button on it is pressed twice.
TEST(SpeedButton, ADoubleClickOfTheMouseReachesTheControlAsTheStyleAsks) {
  struct Case {
    const char* what;
    bool takesDoubleClicks;
    POINT at;  // in the box
    int boxClicks, boxDoubleClicks, boxDoubleDowns, buttonClicks;
  };
  const Case cases[] = {
      {"the box", true, {150, 80}, 1, 1, 1, 0},
      {"a box without double clicks", false, {150, 80}, 2, 0, 0, 0},
      {"the button on the box", true, {25, 22}, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    ButtonScope s;
    if (!c.takesDoubleClicks) s.box->SetControlStyle(s.box->ControlStyle() & ~csDoubleClicks);
    int boxClicks = 0, boxDoubleClicks = 0, boxDowns = 0, boxDoubleDowns = 0, buttonClicks = 0;
    s.box->OnClick = [&](TObject*) { ++boxClicks; };
    s.box->OnDblClick = [&](TObject*) { ++boxDoubleClicks; };
    s.box->OnMouseDown = [&](TObject*, TMouseButton, TShiftState shift, int, int) {
      ++boxDowns;
      if (shift & ssDouble) ++boxDoubleDowns;
    };
    s.button->OnClick = [&](TObject*) { ++buttonClicks; };
    ui::DoubleClickAt(s.box->Handle(), c.at.x, c.at.y);
    EXPECT_TRUE(testsupport::WaitInputTaken(s.box->Handle())) << c.what;
    EXPECT_EQ(boxClicks, c.boxClicks) << c.what;
    EXPECT_EQ(boxDoubleClicks, c.boxDoubleClicks) << c.what;
    EXPECT_EQ(boxDowns, c.buttonClicks ? 0 : 2) << c.what;
    EXPECT_EQ(boxDoubleDowns, c.boxDoubleDowns) << c.what;
    EXPECT_EQ(buttonClicks, c.buttonClicks) << c.what;
  }
}

TEST(SpeedButton, FreedWhilePressedLeavesTheParentWorking) {
  ButtonScope s;
  s.MouseOver();
  MouseButton(true);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return s.button->Pressed(); }));
  s.button->Free();
  s.button = Create<TSpeedButton>(SharedForm());
  int boxUps = 0;
  s.box->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++boxUps; };
  MouseButton(false);
  EXPECT_TRUE(testsupport::WaitInputTaken(s.box->Handle()));
  EXPECT_NE(GetCapture(), s.box->Handle());
  EXPECT_EQ(boxUps, 1) << "with the button gone the release is its parent's";
}

TEST(SpeedButton, GlyphShowsTheBackgroundThroughItsKeyColour) {
  ButtonScope s;
  // 10 x 10: green (the key, from the bottom-left pixel) around a blue 4 x 4 square.
  TBitmap* g = Create<TBitmap>(10, 10);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT all{0, 0, 10, 10}, inner{3, 3, 7, 7};
  FillRect(g->Canvas().Handle(), &all, green);
  FillRect(g->Canvas().Handle(), &inner, blue);
  DeleteObject(green);
  DeleteObject(blue);
  s.button->SetGlyphHandle(g->Handle());
  g->Free();
  ASSERT_FALSE(s.button->Glyph().Empty());
  s.button->SetFlat(true);
  s.button->SetTransparent(true);
  // The glyph sits in the middle: (10, 7) to (20, 17); its square (13, 10) to (17, 14).
  EXPECT_EQ(s.PixelWhen(14, 11, kBlue), kBlue);
  EXPECT_EQ(s.PixelWhen(11, 8, kRed), kRed) << "the key colour lets the parent show";
  // Down moves it by one pixel.
  s.button->SetDown(true);
  EXPECT_EQ(s.PixelWhen(17, 14, kBlue), kBlue);
  EXPECT_EQ(s.PixelWhen(13, 10, kRed), kRed);
  // Without a glyph the face is plain again.
  s.button->SetGlyphHandle(nullptr);
  EXPECT_TRUE(s.button->Glyph().Empty());
  EXPECT_EQ(s.PixelWhen(14, 11, kRed), kRed);
}

// Whatever the bitmap handed over, the glyph keeps its rows in order: a TBitmap's (a DIB
// section whose rows run top-down), a bottom-up DIB section, one with a colour table, and a
// device-dependent bitmap. Each is 6 x 4, its top row blue and the rest green, the key.
TEST(SpeedButton, GlyphFromAnyBitmapKeepsItsRowsInOrder) {
  const zel::ZWindowDC screen(nullptr);
  struct Case {
    const char* name;
    std::function<HBITMAP()> make;  // null: a TBitmap
  } cases[] = {
      {"TBitmap", nullptr},
      {"bottom-up section", [] {
         BITMAPINFO bi{};
         bi.bmiHeader = {sizeof bi.bmiHeader, 6, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
         void* bits = nullptr;
         return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
       }},
      {"section with a colour table", [] {
         struct {
           BITMAPINFOHEADER h;
           RGBQUAD colours[256];
         } bi{};
         bi.h = {sizeof bi.h, 6, 4, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
         for (int i = 0; i < 256; ++i) bi.colours[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
         bi.colours[1] = RGBQUAD{255, 0, 0, 0};  // blue
         bi.colours[2] = RGBQUAD{0, 255, 0, 0};  // green
         void* bits = nullptr;
         return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
       }},
      {"device-dependent", [&] { return CreateCompatibleBitmap(screen.get(), 6, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonScope s;
    TBitmap* owned = c.make ? nullptr : Create<TBitmap>(6, 4);
    zel::ZBitmap made(c.make ? c.make() : nullptr);
    HBITMAP source = owned ? owned->Handle() : made.get();
    ASSERT_NE(source, nullptr);
    {
      // A TBitmap's section stays in its canvas: it is drawn there.
      const zel::ZMemoryDC own(owned ? nullptr : CreateCompatibleDC(screen.get()));
      HDC dc = owned ? owned->Canvas().Handle() : own.get();
      HGDIOBJ old = owned ? nullptr : SelectObject(dc, source);
      RECT all{0, 0, 6, 4}, top{0, 0, 6, 1};
      FillRect(dc, &all, zel::ZBrush(CreateSolidBrush(RGB(0, 255, 0))).get());
      FillRect(dc, &top, zel::ZBrush(CreateSolidBrush(RGB(0, 0, 255))).get());
      GdiFlush();
      if (old) SelectObject(dc, old);
    }
    s.button->SetGlyphHandle(source);
    if (owned) owned->Free();
    const TBitmap& g = s.button->Glyph();
    ASSERT_EQ(g.Width(), 6);
    ASSERT_EQ(g.Height(), 4);
    EXPECT_EQ(g.Pixel(2, 0) & 0xFFFFFF, kBlue);
    EXPECT_EQ(g.Pixel(0, 3) & 0xFFFFFF, 0x00FF00u) << "the key colour, at the bottom left";
    // On the screen the top row is blue over the parent's red; the key lets it show.
    s.button->SetFlat(true);
    s.button->SetTransparent(true);
    // The glyph sits at (12, 10) to (18, 14).
    EXPECT_EQ(s.PixelWhen(14, 10, kBlue), kBlue);
    EXPECT_EQ(s.PixelWhen(14, 12, kRed), kRed);
  }
}

// A 10 x 10 glyph: green (the key, from the bottom-left pixel) around a 4 x 4 square of
// `ink` at (3, 3) and a white pixel at (1, 1).
void GiveGlyph(TSpeedButton* button, COLORREF ink) {
  TBitmap* g = Create<TBitmap>(10, 10);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0)), square = CreateSolidBrush(ink);
  RECT all{0, 0, 10, 10}, inner{3, 3, 7, 7};
  FillRect(g->Canvas().Handle(), &all, green);
  FillRect(g->Canvas().Handle(), &inner, square);
  SetPixelV(g->Canvas().Handle(), 1, 1, RGB(255, 255, 255));
  DeleteObject(green);
  DeleteObject(square);
  button->SetGlyphHandle(g->Handle());
  g->Free();
}

TEST(SpeedButton, DisabledGlyphIsEtchedInTheShadowColours) {
  const DWORD shadow = Sys(COLOR_BTNSHADOW), hilite = Sys(COLOR_BTNHIGHLIGHT);
  struct Case {
    const char* name;
    COLORREF ink;
  } cases[] = {{"black", RGB(0, 0, 0)}, {"blue", RGB(0, 0, 255)}, {"dark red", RGB(128, 0, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonScope s;
    GiveGlyph(s.button, c.ink);
    s.button->SetFlat(true);
    s.button->SetTransparent(true);
    s.button->SetEnabled(false);
    // The glyph at (10, 7): its square (13, 10) to (17, 14) in the shadow colour, its
    // highlight one pixel down and right of the square's right and bottom edges; the white
    // pixel and the key let the parent show.
    EXPECT_EQ(s.PixelWhen(14, 11, shadow), shadow);
    EXPECT_EQ(s.PixelWhen(17, 14, hilite), hilite);
    EXPECT_EQ(s.PixelWhen(19, 16, kRed), kRed);
    EXPECT_EQ(s.PixelWhen(11, 8, kRed), kRed) << "a light pixel of the glyph is left out";
    // Enabled again, the glyph has its own colours.
    s.button->SetEnabled(true);
    EXPECT_EQ(s.PixelWhen(14, 11, Rgb(c.ink)), Rgb(c.ink));
  }
}

TEST(SpeedButton, MarginPlacesTheGlyphFromTheLeftEdge) {
  struct Case {
    int margin;
    int glyphLeft;  // in the 30 pixels wide button
  } cases[] = {{-1, 10}, {-2, 10}, {0, 0}, {4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.margin);
    ButtonScope s;
    GiveGlyph(s.button, RGB(0, 0, 255));
    s.button->SetFlat(true);
    s.button->SetTransparent(true);
    EXPECT_EQ(s.button->Margin(), -1) << "centred unless set";
    SetPropValue(s.button, "Margin", Variant(c.margin));
    EXPECT_EQ(s.button->Margin(), c.margin);
    EXPECT_EQ(s.PixelWhen(c.glyphLeft + 3, 11, kBlue), kBlue);
    EXPECT_EQ(s.PixelWhen(c.glyphLeft + 6, 11, kBlue), kBlue);
    EXPECT_EQ(s.PixelWhen(c.glyphLeft + 2, 11, kRed), kRed);
    EXPECT_EQ(s.PixelWhen(c.glyphLeft + 7, 11, kRed), kRed);
  }
}

// A form stream for a speed button: its glyph as the designer keeps it ("Glyph.Data": the
// bitmap file's 32-bit length, then the file) and its NumGlyphs.
std::string GlyphForm(TBitmap& glyph, int numGlyphs) {
  const std::string file = glyph.SaveToBytes();
  const int32_t size = static_cast<int32_t>(file.size());
  TWriter w;
  w.WriteBytes("TPF0", 4);
  w.WriteName("TSpeedButton");
  w.WriteName("");
  w.WriteName("Glyph.Data");
  w.WriteBinary(std::string(reinterpret_cast<const char*>(&size), sizeof size) + file);
  w.WriteName("NumGlyphs");
  w.WriteInteger(numGlyphs);
  w.WriteName("");
  w.WriteName("");
  return w.Bytes();
}

// A glyph read from a form with 1 to 4 pictures side by side, 8 x 8 each, each with a
// magenta left column (the key colour) and its own colour: up blue, disabled cyan, down
// green, exclusive yellow. The button shows the picture of its state: up, held down by a
// real click, down to stay, disabled; a state whose picture the glyph lacks shows another.
TEST(SpeedButton, NumGlyphsSplitsTheGlyphIntoThePicturesOfItsStates) {
  const DWORD up = kBlue, disabled = 0x00FFFF, down = 0x00FF00, exclusive = 0xFFFF00;
  const DWORD shadow = Sys(COLOR_BTNSHADOW);
  const DWORD colours[] = {up, disabled, down, exclusive};
  const struct {
    int numGlyphs;
    DWORD up, pressed, exclusive, disabled;
  } cases[] = {
      {1, up, up, up, shadow},  // disabled: the up picture greyed
      {2, up, up, up, disabled},
      {3, up, down, down, disabled},
      {4, up, down, exclusive, disabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numGlyphs);
    ButtonScope s;
    TBitmap glyph(8 * c.numGlyphs, 8);
    for (int k = 0; k < c.numGlyphs; ++k) {
      const DWORD rgb = colours[k];
      glyph.Canvas().Brush().SetColor(TColor(RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255)));
      glyph.Canvas().FillRect(RECT{8 * k, 0, 8 * k + 8, 8});
      glyph.Canvas().Brush().SetColor(TColor(RGB(255, 0, 255)));
      glyph.Canvas().FillRect(RECT{8 * k, 0, 8 * k + 1, 8});
    }
    ASSERT_NO_THROW(ReadComponentStreamInto(GlyphForm(glyph, c.numGlyphs), s.button));
    EXPECT_EQ(s.button->NumGlyphs(), c.numGlyphs);
    ASSERT_EQ(s.button->Glyph().Width(), 8 * c.numGlyphs);
    s.button->SetFlat(true);
    s.button->SetTransparent(true);
    // One picture in the middle of the 30 x 24 button: (11, 8) to (19, 16), its key column
    // at x 11 letting the parent's red show; pressed or down, one pixel further.
    EXPECT_EQ(s.PixelWhen(15, 12, c.up), c.up) << "up";
    EXPECT_EQ(s.PixelWhen(11, 12, kRed), kRed) << "the key column";
    EXPECT_EQ(s.PixelWhen(19, 12, kRed), kRed) << "one picture wide";
    // Held down by the mouse.
    s.MouseOver();
    MouseButton(true);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return s.button->Pressed(); }));
    EXPECT_EQ(s.PixelWhen(15, 12, c.pressed), c.pressed) << "pressed";
    EXPECT_EQ(s.PixelWhen(12, 13, kRed), kRed) << "pressed: the key column moved";
    MouseButton(false);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !s.button->Pressed(); }));
    EXPECT_EQ(s.PixelWhen(15, 12, c.up), c.up) << "released";
    // Down to stay, in a group.
    s.button->SetGroupIndex(1);
    s.button->SetAllowAllUp(true);
    s.button->SetDown(true);
    EXPECT_EQ(s.PixelWhen(15, 12, c.exclusive), c.exclusive) << "exclusive";
    s.button->SetDown(false);
    EXPECT_EQ(s.PixelWhen(15, 12, c.up), c.up) << "up again";
    s.button->SetEnabled(false);
    EXPECT_EQ(s.PixelWhen(15, 12, c.disabled), c.disabled) << "disabled";
    // The number goes back to a form with the button's other values.
    const std::string written = WriteComponentStream(s.button);
    TSpeedButton* again = Create<TSpeedButton>(SharedForm());
    ASSERT_NO_THROW(ReadComponentStreamInto(written, again));
    EXPECT_EQ(again->NumGlyphs(), c.numGlyphs);
    EXPECT_EQ(again->Glyph().Width(), 8 * c.numGlyphs);
    again->Free();
  }
}

// A number outside 1..4 is refused, from code and from a form, and the button keeps its own.
TEST(SpeedButton, NumGlyphsOutsideOneToFourIsRefused) {
  ButtonScope s;
  SetPropValue(s.button, "NumGlyphs", Variant(2));
  EXPECT_EQ(s.button->NumGlyphs(), 2);
  TBitmap glyph(16, 8);
  for (int bad : {0, 5, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SetPropValue(s.button, "NumGlyphs", Variant(bad)), EPropertyError);
    EXPECT_EQ(s.button->NumGlyphs(), 2);
    try {
      ReadComponentStreamInto(GlyphForm(glyph, bad), s.button);
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find("NumGlyphs: Valor de NumGlyphs fora da faixa de 1 a 4: " + IntToStr(bad)),
                std::string::npos)
          << e.Message();
    }
    EXPECT_EQ(s.button->NumGlyphs(), 2);
  }
}

}  // namespace
