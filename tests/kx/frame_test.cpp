// Edit frames (borders drawn with DrawEdge, margins, text offsets, transparent painting) and
// the looks of a button embedded in an edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "Grids.h"
#include "StdCtrls.h"
#include "TypInfo.h"
#include "kxframe.h"
#include "testSupport.h"

using namespace kx;
using namespace vcl;
using testsupport::Picture;

namespace {

// The values add up to a set: 15 is all four borders, and L | B is 9.
constexpr unsigned L = 1, T = 2, R = 4, B = 8;  // the border set's bits

// An edit that publishes the properties a framed edit has.
class TFramedEdit : public TCustomEdit {
  VCL_CLASS_PROPS(TFramedEdit, TCustomEdit)
 public:
  static void DeclareProperties(TClassInfo& info) {
    using C = TFramedEdit;
    // The frame is handed only the control, so it reaches the border style by its published name.
    // Here the property is backed by a plain field, which a test can set directly without the
    // window or the frame noticing.
    PublishProperty<C>(
        info, "BorderStyle", TTypeKind::tkEnumeration, "TBorderStyle", [](const C& c) { return c.borderStyle; },
        [](C& c, const Variant& v) { c.borderStyle = v.AsInteger(); });
    PublishProperty<C>(
        info, "AutoSize", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.autoSize; },
        [](C& c, const Variant& v) { c.autoSize = v.AsBoolean(); });
    PublishProperty<C>(
        info, "Ctl3D", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.ctl3D; },
        [](C& c, const Variant& v) { c.ctl3D = v.AsBoolean(); });
  }
  // The frame is given its edit while the edit is still being constructed, and reports it later as
  // Control().
  explicit TFramedEdit(TComponent* owner = nullptr) : TCustomEdit(owner), frame(this) {}
  int borderStyle = 1;  // bsSingle
  bool autoSize = false;
  bool ctl3D = true;
  TkxEditFrame frame;
};

// A windowed control that paints a plain colour and then its frame.
class TFrameBox : public TCustomControl {
  VCL_CLASS(TFrameBox, TCustomControl)
 public:
  explicit TFrameBox(TComponent* owner = nullptr) : TCustomControl(owner), frame(this) {}
  TkxEditFrame frame;
  // Passed to the drawing as it stands, so the focused looks can be drawn without the control
  // having the focus.
  bool focused = false;
  // A fixed colour rather than a system one, so that background and edge pixels can be told apart.
  COLORREF back = RGB(20, 190, 40);

 protected:
  // The fill has to come first, because it covers the whole client area and would wipe out the
  // edges.
  void Paint() override {
    RECT r{0, 0, Width(), Height()};
    HBRUSH b = CreateSolidBrush(back);
    FillRect(Canvas().Handle(), &r, b);
    // FillRect does not take over the brush, so it has to be deleted here or each repaint would
    // leak one.
    DeleteObject(b);
    kxDrawEditFrame(this, frame, Canvas(), focused);
  }
};

class TPlainGrid : public TCustomGrid {
  VCL_CLASS(TPlainGrid, TCustomGrid)
 public:
  using TCustomGrid::TCustomGrid;

 protected:
  // The cells stay undrawn, since the grid serves only as a parent of a grid class.
  void DrawCell(int, int, const RECT&, TGridDrawState) override {}
};

// A control whose class descends from the rich edit's by name.
class TkxCustomRichEdit : public TWinControl {
  // The class derives straight from TWinControl, so only its class name ties it to the rich edit.
  // Renaming it would make the window test below lose its rich edit case.
  VCL_CLASS(TkxCustomRichEdit, TWinControl)
 public:
  explicit TkxCustomRichEdit(TComponent* owner = nullptr) : TWinControl(owner), frame(this) {}
  TkxEditFrame frame;
};

// A button that publishes Transparent and Flat and counts its repaints.
class TLookButton : public TGraphicControl {
  VCL_CLASS_PROPS(TLookButton, TGraphicControl)
 public:
  static void DeclareProperties(TClassInfo& info) {
    using C = TLookButton;
    PublishProperty<C>(
        info, "Transparent", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.transparent; },
        [](C& c, const Variant& v) { c.transparent = v.AsBoolean(); });
    PublishProperty<C>(
        info, "Flat", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.flat; },
        [](C& c, const Variant& v) { c.flat = v.AsBoolean(); });
  }
  using TGraphicControl::TGraphicControl;
  // The inherited method is not called, so the button needs no parent and a request to repaint
  // leads to nothing but the count.
  void Invalidate() override { ++invalidated; }
  bool transparent = false;
  bool flat = false;
  int invalidated = 0;
};

class TCountingEffects : public TkxButtonEffects {
 public:
  using TkxButtonEffects::TkxButtonEffects;
  // Replaces the base's refresh with a count, which lets the test see how many changes took
  // effect.
  void RefreshButton() override { ++refreshed; }
  int refreshed = 0;
};

struct FormScope {
  // The form has no owner, so the destructor has to free it; the controls made with the form as
  // their owner go with it.
  TForm* form = Create<TForm>();
  FormScope() { form->SetBounds(40, 40, 360, 260); }
  ~FormScope() { form->Free(); }
  bool Show() {
    form->Show();
    return testsupport::WaitSettled(form->Handle());
  }
};

// A control owned by the form, under parent, at the bounds given.
template <class C>
C* Place(TWinControl* form, TWinControl* parent, int x, int y, int w, int h) {
  // Owner and parent are separate: a control placed in a grid still belongs to the form and can be
  // moved out of the grid later.
  C* c = Create<C>(form);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  return c;
}

// A COLORREF keeps red in its lowest byte, while the captured pixels have it in the highest of the
// three. RGB(20, 190, 40) is 0x28BE14 as a COLORREF and becomes 0x14BE28.
uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
uint32_t Sys(int index) { return Rgb(GetSysColor(index)); }

// What a transparent edit does to its parent when its window is made.
void ClearClipChildren(TWinControl* c) {
  // Asking for the handle creates the window if there is none yet, so there is a style to change.
  // Without the clipping bit, repainting the parent also reaches the area under its children.
  HWND h = c->Handle();
  SetWindowLongA(h, GWL_STYLE, GetWindowLongA(h, GWL_STYLE) & ~WS_CLIPCHILDREN);
}

// The looks are often changed through plain fields, which repaint nothing, so the control is
// invalidated and left to finish painting before the capture.
Picture Snap(TWinControl* c) {
  c->Invalidate();
  EXPECT_TRUE(testsupport::WaitSettled(c->Handle()));
  return testsupport::CaptureWindow(c->Handle(), true);
}

TEST(KxEditFrame, DefaultsArePublishedByName) {
  TkxEditFrame frame(nullptr);
  struct Row { const char* name; int value; };
  // The borders start as bottom only (8) without the focus and all four (15) with it. The last
  // number is clNone as an integer, the font colour that a frame holds until one is set.
  for (const Row& r : {Row{"Enabled", 0}, Row{"NonFocusBorders", 8}, Row{"FocusBorders", 15}, Row{"FocusStyle", 0},
                       Row{"NonFocusStyle", 0}, Row{"NonFocusTextOffsetX", 0}, Row{"NonFocusTextOffsetY", 0},
                       Row{"Transparent", 0}, Row{"AutoSizeHeightAdjust", 0},
                       Row{"NonFocusTransparentFontColor", 536870911}})
    EXPECT_EQ(GetPropValue(&frame, r.name).AsInteger(), r.value) << r.name;
  EXPECT_FALSE(frame.TransparentPaint());
  SetPropValue(&frame, "FocusStyle", Variant(static_cast<int>(efsFrameEtched)));
  // 5 is 1 + 4, so the number set by name must read back as left and right.
  SetPropValue(&frame, "NonFocusBorders", Variant(5));
  EXPECT_EQ(frame.FocusStyle(), efsFrameEtched);
  EXPECT_EQ(frame.NonFocusBorders(), L | R);

  TkxButtonEffects effects(nullptr, nullptr);
  EXPECT_FALSE(GetPropValue(&effects, "Transparent").AsBoolean());
  EXPECT_FALSE(GetPropValue(&effects, "Flat").AsBoolean());
  SetPropValue(&effects, "Transparent", Variant(true));
  EXPECT_TRUE(effects.Transparent());
}

TEST(KxEditFrame, OwnerThatIsNotWindowedKeepsNoControl) {
  TComponent* plain = Create<TComponent>();
  TLabel* label = Create<TLabel>();
  // No owner, a component that is not a control, and a label, which is a control but has no window
  // of its own.
  for (TComponent* owner : {static_cast<TComponent*>(nullptr), plain, static_cast<TComponent*>(label)}) {
    TkxEditFrame frame(owner);
    EXPECT_EQ(frame.Control(), nullptr);
    frame.SetEnabled(true);
    frame.SetTransparent(true);
    frame.SetNonFocusBorders(L | T);
    frame.SetFocusBorders(B);
    frame.SetNonFocusStyle(efsFrameBump);
    EXPECT_TRUE(frame.Enabled());
    EXPECT_TRUE(frame.Transparent());
    // This asks only for Enabled and Transparent together, so it is true even without a control,
    // whereas kxFrameIsActive needs one to draw on.
    EXPECT_TRUE(frame.TransparentPaint());
    EXPECT_EQ(frame.NonFocusBorders(), L | T);
    EXPECT_EQ(frame.FocusBorders(), B);
    EXPECT_EQ(frame.NonFocusStyle(), efsFrameBump);
    EXPECT_FALSE(kxFrameIsActive(frame));
    // Nothing to draw on or to lay out.
    kxFrameInvalidate(frame);
    kxFrameEraseTextArea(frame, true);
    kxFrameAdjustHeight(frame);
  }
  // Each frame lived inside one turn of the loop, so the owners are freed only after the last
  // frame is gone.
  label->Free();
  plain->Free();
}

TEST(KxEditFrame, EnablingDropsTheEditBorderAndClearingLeavesIt) {
  FormScope fs;
  auto* edit = Place<TFramedEdit>(fs.form, fs.form, 10, 10, 150, 40);
  EXPECT_EQ(edit->frame.Control(), edit);
  // Enabling writes 0 to the edit's BorderStyle, so that the edit's own border and the frame are
  // not both drawn.
  edit->frame.SetEnabled(true);
  EXPECT_EQ(edit->borderStyle, 0);
  EXPECT_EQ(edit->Height(), 40);  // not auto-sized
  // The border is put back by hand to show that setting the same value again returns early:
  // otherwise it would be dropped a second time.
  edit->borderStyle = 1;
  edit->frame.SetEnabled(true);  // unchanged: nothing happens
  EXPECT_EQ(edit->borderStyle, 1);
  edit->borderStyle = 0;
  // Disabling does not restore the border that enabling took away; the caller has to set it again
  // if it is wanted.
  edit->frame.SetEnabled(false);
  EXPECT_EQ(edit->borderStyle, 0);
}

TEST(KxEditFrame, AutoSizedHeightTakesBorderAndAdjust) {
  FormScope fs;
  auto* edit = Create<TFramedEdit>(fs.form);
  edit->SetParent(fs.form);
  edit->autoSize = true;
  // With no border from the start, enabling the frame changes nothing but the adjustment, and the
  // difference measured below is exactly 5.
  edit->borderStyle = 0;
  edit->frame.SetAutoSizeHeightAdjust(5);
  kxFrameAdjustHeight(edit->frame);
  // Measured with no border and the frame disabled, so the adjustment of 5 is not in it. It does
  // contain the fixed 6 pixels of a borderless edit, which the rows below take off again.
  int plain = edit->Height();
  edit->frame.SetEnabled(true);
  EXPECT_EQ(edit->Height(), plain + 5);
  edit->frame.SetEnabled(false);
  EXPECT_EQ(edit->Height(), plain);

  // With a window border: eight border widths with 3-D looks, six without; the frame's adjust
  // only while it is enabled.
  int cy = GetSystemMetrics(SM_CYBORDER);
  struct Row { int border; bool ctl3D; bool enabled; int extra; };
  for (const Row& r : {Row{1, true, false, 8 * cy}, Row{1, false, false, 6 * cy}, Row{0, true, false, 6},
                       Row{0, false, true, 6 + 5}, Row{1, true, true, 8 * cy + 5}}) {
    edit->borderStyle = r.border;
    edit->ctl3D = r.ctl3D;
    // A fresh frame on the same edit starts disabled, so each row begins from the same state and
    // never has to disable one.
    TkxEditFrame probe(edit);
    probe.SetAutoSizeHeightAdjust(5);
    if (r.enabled) probe.SetEnabled(true);
    // Enabling has just set the border to 0, so the row's border is written again before
    // measuring. This is how the last row gets both a border and an enabled frame.
    edit->borderStyle = r.border;
    kxFrameAdjustHeight(probe);
    // With a border width of 1 the first row grows by 8 - 6 = 2 over plain, the second by 0 and
    // the last by 8 + 5 - 6 = 7.
    EXPECT_EQ(edit->Height() - plain, r.extra - 6) << r.border << r.ctl3D << r.enabled;
  }
}

TEST(KxEditFrame, AssignFromDisabledFrameCopiesOnlyEnabledAndTransparent) {
  TkxEditFrame source(nullptr), target(nullptr);
  source.SetTransparent(true);
  source.SetFocusBorders(L);
  source.SetNonFocusBorders(T);
  source.SetFocusStyle(efsFrameRaised);
  source.SetNonFocusStyle(efsFrameEtched);
  source.SetNonFocusTextOffsetX(4);
  source.SetNonFocusTextOffsetY(5);
  source.SetAutoSizeHeightAdjust(6);
  source.SetNonFocusTransparentFontColor(clRed);
  // The target starts enabled, so that finding it disabled afterwards proves that the flag was
  // copied.
  target.SetEnabled(true);
  target.Assign(&source);
  EXPECT_FALSE(target.Enabled());
  EXPECT_TRUE(target.Transparent());
  // From here on the target must still hold its own defaults, though the source has other values
  // for each of these properties.
  EXPECT_EQ(target.FocusBorders(), 15u);
  EXPECT_EQ(target.NonFocusBorders(), B);
  EXPECT_EQ(target.FocusStyle(), efsFrameBox);
  EXPECT_EQ(target.NonFocusStyle(), efsFrameBox);
  EXPECT_EQ(target.NonFocusTextOffsetX(), 0);
  EXPECT_EQ(target.NonFocusTextOffsetY(), 0);
  EXPECT_EQ(target.AutoSizeHeightAdjust(), 0);
  EXPECT_EQ(target.NonFocusTransparentFontColor(), clNone);

  source.SetEnabled(true);
  target.Assign(&source);
  EXPECT_TRUE(target.Enabled());
  EXPECT_EQ(target.FocusBorders(), L);
  EXPECT_EQ(target.NonFocusBorders(), T);
  EXPECT_EQ(target.FocusStyle(), efsFrameRaised);
  EXPECT_EQ(target.NonFocusStyle(), efsFrameEtched);
  EXPECT_EQ(target.NonFocusTextOffsetX(), 4);
  EXPECT_EQ(target.NonFocusTextOffsetY(), 5);
  EXPECT_EQ(target.AutoSizeHeightAdjust(), 6);
  EXPECT_EQ(target.NonFocusTransparentFontColor(), clRed);

  // Anything else is not a frame's to copy.
  TkxButtonEffects other(nullptr, nullptr);
  // The refused object leaves the target as it was, still enabled from the copy before.
  EXPECT_THROW(target.Assign(&other), Exception);
  EXPECT_TRUE(target.Enabled());
}

TEST(KxEditFrame, FormattingRectangleMargins) {
  struct Row { TkxEditFocusStyle style; unsigned borders; RECT expected; };
  // Left is 1 without L; with L it is 2 for box, single, raised and etched and 3 for sunken and
  // bump. Top is 2 for box and single, 3 for the others, whatever the borders. Right gives up 2
  // pixels for the four 3-D styles, 1 for a box with R and none otherwise. Bottom is never moved.
  const Row rows[] = {
      {efsFrameBox, 15, {2, 2, 99, 20}},     {efsFrameBox, L | T | B, {2, 2, 100, 20}},
      {efsFrameSingle, 15, {2, 2, 100, 20}}, {efsFrameSingle, 0, {2, 2, 100, 20}},
      {efsFrameSunken, 15, {3, 3, 98, 20}},  {efsFrameBump, L, {3, 3, 98, 20}},
      {efsFrameRaised, 15, {2, 3, 98, 20}},  {efsFrameEtched, L | B, {2, 3, 98, 20}},
      {efsFrameSunken, T | R | B, {1, 3, 98, 20}}, {efsFrameEtched, 0, {1, 3, 98, 20}},
  };
  for (const Row& r : rows) {
    TkxEditFrame frame(nullptr);
    frame.SetFocusStyle(r.style);
    frame.SetFocusBorders(r.borders);
    // These are set to looks with other margins, so a result that read them would fail.
    frame.SetNonFocusStyle(efsFrameSunken);  // the margins follow the focused looks only
    frame.SetNonFocusBorders(0);
    RECT rc{0, 0, 100, 20};
    kxFrameEditRect(frame, rc);
    EXPECT_EQ(rc.left, r.expected.left) << r.style << "/" << r.borders;
    EXPECT_EQ(rc.top, r.expected.top) << r.style << "/" << r.borders;
    EXPECT_EQ(rc.right, r.expected.right) << r.style << "/" << r.borders;
    EXPECT_EQ(rc.bottom, r.expected.bottom) << r.style << "/" << r.borders;
  }
}

TEST(KxEditFrame, TextOffsetsByFocusState) {
  struct Row { bool focused; TkxEditFocusStyle style; unsigned borders; int dx, dy; int left, top; };
  // Left starts at 1 without L, at 2 for box or single with L and at 3 for the 3-D styles with L.
  // Top is 3 for a 3-D style with T and 2 otherwise. The offsets are then added in both focus
  // states, despite their names: the focused sunken row with T gives 1 + 4 = 5 and 3 + 2 = 5.
  const Row rows[] = {
      {true, efsFrameBox, 15, 0, 0, 2, 2},     {true, efsFrameSingle, T, 0, 0, 1, 2},
      {true, efsFrameSunken, 15, 0, 0, 3, 3},  {true, efsFrameRaised, L, 0, 0, 3, 2},
      {true, efsFrameEtched, B, 0, 0, 1, 2},   {false, efsFrameBump, L | T, 0, 0, 3, 3},
      {false, efsFrameBox, B, 4, -1, 5, 1},    {true, efsFrameSunken, T, 4, 2, 5, 5},
      {false, efsFrameSingle, L | T, 0, 0, 2, 2},
  };
  for (const Row& r : rows) {
    TkxEditFrame frame(nullptr);
    // The other state's looks are set to something else to show which are read.
    frame.SetFocusStyle(r.focused ? r.style : efsFrameRaised);
    frame.SetFocusBorders(r.focused ? r.borders : 0);
    frame.SetNonFocusStyle(r.focused ? efsFrameRaised : r.style);
    frame.SetNonFocusBorders(r.focused ? 15 : r.borders);
    frame.SetNonFocusTextOffsetX(r.dx);
    frame.SetNonFocusTextOffsetY(r.dy);
    // Starting values that no row expects, so an output left unwritten would be noticed.
    int left = -9, top = -9;
    frame.GetTextOffsets(left, top, r.focused);
    EXPECT_EQ(left, r.left) << r.focused << r.style << "/" << r.borders;
    EXPECT_EQ(top, r.top) << r.focused << r.style << "/" << r.borders;
  }
}

// Edge colours of DrawEdge: outer and inner lines, top-left and bottom-right.
struct EdgeColours { uint32_t outerTL, outerBR, innerTL, innerBR; };

// The 3-D styles are pairs of a raised or sunken outer line and a raised or sunken inner one.
// Etched is sunken outside and raised inside, bump the reverse, which is why their colours mix
// those of the sunken and raised rows.
EdgeColours ExpectedEdges(TkxEditFocusStyle style) {
  uint32_t shadow = Sys(COLOR_3DSHADOW), hilight = Sys(COLOR_3DHILIGHT), dark = Sys(COLOR_3DDKSHADOW),
           light = Sys(COLOR_3DLIGHT);
  switch (style) {
    case efsFrameSunken: return {shadow, hilight, dark, light};
    case efsFrameRaised: return {light, dark, hilight, shadow};
    case efsFrameEtched: return {shadow, hilight, hilight, shadow};
    case efsFrameBump: return {light, dark, dark, light};
    case efsFrameBox: return {Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOW), Sys(COLOR_WINDOW)};
    case efsFrameSingle: break;
  }
  // The single style has no inner line, so the two zeros are not colours to compare with; the
  // style has its own test.
  return {Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME), 0, 0};
}

TEST(KxEditFrameDrawing, EachStyleFocusedAndUnfocused) {
  FormScope fs;
  auto* box = Place<TFrameBox>(fs.form, fs.form, 20, 20, 120, 30);
  box->frame.SetEnabled(true);
  ASSERT_TRUE(fs.Show());
  const uint32_t back = Rgb(box->back);
  // The middle of each side is probed, away from the corners where two edges meet.
  const int w = box->Width(), h = box->Height(), mx = w / 2, my = h / 2;
  for (TkxEditFocusStyle style : {efsFrameBox, efsFrameSunken, efsFrameRaised, efsFrameEtched, efsFrameBump}) {
    for (bool focused : {true, false}) {
      // Focused: all four borders; unfocused: left and bottom.
      box->frame.SetFocusStyle(style);
      box->frame.SetNonFocusStyle(style);
      box->frame.SetFocusBorders(15);
      // Left and bottom leave top and right free, so one picture shows both drawn edges and sides
      // that must keep the background.
      box->frame.SetNonFocusBorders(L | B);
      box->focused = focused;
      Picture p = Snap(box);
      ASSERT_FALSE(p.empty());
      if (style == efsFrameSunken) testsupport::SaveArtifactPng(p, focused ? "sunken-focused" : "sunken-unfocused");
      EdgeColours e = ExpectedEdges(style);
      SCOPED_TRACE(testing::Message() << "style " << style << (focused ? " focused" : " unfocused"));
      // Left belongs to the top-left pair of colours and bottom to the bottom-right pair, so these
      // two sides check both pairs in either focus state.
      EXPECT_EQ(p.At(0, my), e.outerTL);
      EXPECT_EQ(p.At(1, my), e.innerTL);
      EXPECT_EQ(p.At(mx, h - 1), e.outerBR);
      EXPECT_EQ(p.At(mx, h - 2), e.innerBR);
      EXPECT_EQ(p.At(mx, my), back);
      if (focused) {
        EXPECT_EQ(p.At(mx, 0), e.outerTL);
        EXPECT_EQ(p.At(mx, 1), e.innerTL);
        EXPECT_EQ(p.At(w - 1, my), e.outerBR);
        EXPECT_EQ(p.At(w - 2, my), e.innerBR);
      } else {
        // A border left out of the set must leave the background untouched, right out to the last
        // pixel.
        EXPECT_EQ(p.At(mx, 0), back);
        EXPECT_EQ(p.At(w - 1, my), back);
      }
    }
  }
}

TEST(KxEditFrameDrawing, SingleStyleIsOneMonoPixel) {
  FormScope fs;
  auto* box = Place<TFrameBox>(fs.form, fs.form, 20, 20, 120, 30);
  box->frame.SetEnabled(true);
  box->frame.SetFocusStyle(efsFrameSingle);
  box->focused = true;
  ASSERT_TRUE(fs.Show());
  Picture p = Snap(box);
  testsupport::SaveArtifactPng(p, "single");
  const uint32_t back = Rgb(box->back), frame = Sys(COLOR_WINDOWFRAME);
  const int w = box->Width(), h = box->Height();
  // All four corners and the middle of each side carry the frame colour, so the line is closed.
  for (POINT pt : {POINT{0, 0}, POINT{w - 1, 0}, POINT{0, h - 1}, POINT{w - 1, h - 1}, POINT{w / 2, 0},
                   POINT{w / 2, h - 1}, POINT{0, h / 2}, POINT{w - 1, h / 2}})
    EXPECT_EQ(p.At(pt.x, pt.y), frame) << pt.x << "," << pt.y;
  // One pixel further in the background must be back: the line is a single pixel thick, where the
  // other styles use two.
  for (POINT pt : {POINT{1, 1}, POINT{w - 2, h - 2}, POINT{w / 2, 1}, POINT{1, h / 2}})
    EXPECT_EQ(p.At(pt.x, pt.y), back) << pt.x << "," << pt.y;
}

TEST(KxEditFrameDrawing, TransparentWithoutRightBorderStopsTwoPixelsShort) {
  FormScope fs;
  auto* box = Place<TFrameBox>(fs.form, fs.form, 20, 20, 120, 30);
  box->frame.SetEnabled(true);
  // The box is not marked as focused, so the looks without the focus are the ones drawn.
  box->frame.SetNonFocusStyle(efsFrameSunken);
  ASSERT_TRUE(fs.Show());
  // The bottom row of a sunken frame is its outer lower line, which has the highlight colour.
  const uint32_t back = Rgb(box->back), edge = Sys(COLOR_3DHILIGHT);
  const int w = box->Width(), h = box->Height();
  struct Row { bool transparent; unsigned borders; int lastEdgeX; };
  // The box is 120 wide: the bottom line normally ends at x = 119, but for a transparent frame
  // without a right border at 117, leaving 118 and 119 as background. Adding R brings it back to
  // 119.
  for (const Row& r : {Row{false, B, w - 1}, Row{true, B, w - 3}, Row{true, R | B, w - 1}}) {
    box->frame.SetTransparent(r.transparent);
    box->frame.SetNonFocusBorders(r.borders);
    Picture p = Snap(box);
    if (r.transparent && r.borders == B) testsupport::SaveArtifactPng(p, "short-right");
    SCOPED_TRACE(testing::Message() << r.transparent << "/" << r.borders);
    EXPECT_EQ(p.At(r.lastEdgeX, h - 1), edge);
    for (int x = r.lastEdgeX + 1; x < w; ++x) EXPECT_EQ(p.At(x, h - 1), back) << x;
  }
}

TEST(KxEditFrameDrawing, NothingInsideAGrid) {
  FormScope fs;
  auto* grid = Place<TPlainGrid>(fs.form, fs.form, 10, 10, 320, 120);
  auto* box = Place<TFrameBox>(fs.form, grid, 70, 30, 60, 22);
  box->frame.SetEnabled(true);
  box->focused = true;
  auto* edit = Create<TFramedEdit>(fs.form);
  edit->SetParent(grid);
  edit->frame.SetEnabled(true);
  // Both frames are enabled, so it is the grid as parent alone that makes them inactive.
  EXPECT_FALSE(kxFrameIsActive(box->frame));
  EXPECT_FALSE(kxFrameIsActive(edit->frame));
  ASSERT_TRUE(fs.Show());
  Picture p = Snap(box);
  const uint32_t back = Rgb(box->back);
  // The corners are where a focused frame with its default four borders would show first.
  for (POINT pt : {POINT{0, 0}, POINT{1, 1}, POINT{box->Width() - 1, box->Height() - 1}})
    EXPECT_EQ(p.At(pt.x, pt.y), back) << pt.x << "," << pt.y;
  // Moved out of the grid it draws again.
  box->SetParent(fs.form);
  box->SetBounds(20, 150, 60, 22);
  // The parent is looked at when asked, not remembered from the time of enabling, so no setter has
  // to be called after the move.
  EXPECT_TRUE(kxFrameIsActive(box->frame));
  p = Snap(box);
  EXPECT_EQ(p.At(0, 0), Sys(COLOR_WINDOWFRAME));
}

TEST(KxEditFrameDrawing, OnTheClassLibraryEdit) {
  FormScope fs;
  auto* edit = Place<TEdit>(fs.form, fs.form, 20, 20, 140, 24);
  TkxEditFrame frame(edit);
  frame.SetEnabled(true);
  frame.SetFocusStyle(efsFrameSunken);
  ASSERT_TRUE(fs.Show());
  // Drawn as focused without the focus: the caret stays out of the probes.
  HDC dc = GetDC(edit->Handle());
  ASSERT_NE(dc, nullptr);
  TCanvas canvas(dc);
  // The frame is drawn straight onto the edit's device context, outside its painting, and captured
  // from the same context before a repaint can remove it.
  kxDrawEditFrame(edit, frame, canvas, true);
  Picture p = testsupport::CaptureDC(dc, 20, 20);
  RECT client;
  GetClientRect(edit->Handle(), &client);
  Picture whole = testsupport::CaptureDC(dc, client.right, client.bottom);
  ReleaseDC(edit->Handle(), dc);
  testsupport::SaveArtifactPng(whole, "edit");
  EXPECT_EQ(p.At(0, 5), Sys(COLOR_3DSHADOW));
  EXPECT_EQ(p.At(1, 5), Sys(COLOR_3DDKSHADOW));
  // The right side is probed at the client area's last two columns: outer line at the very edge,
  // inner line one pixel in.
  EXPECT_EQ(whole.At(client.right - 1, client.bottom / 2), Sys(COLOR_3DHILIGHT));
  EXPECT_EQ(whole.At(client.right - 2, client.bottom / 2), Sys(COLOR_3DLIGHT));
}

TEST(KxEditFrameTransparent, EraseTextAreaPaintsParentColourUnlessSomethingLiesBeneath) {
  FormScope fs;
  fs.form->SetColor(static_cast<TColor>(RGB(200, 60, 160)));
  auto* edit = Place<TEdit>(fs.form, fs.form, 20, 20, 140, 24);
  TkxEditFrame frame(edit);
  frame.SetEnabled(true);
  frame.SetTransparent(true);
  ASSERT_TRUE(fs.Show());
  // The parent's update region can include the place of the edit only without this style, and the
  // label case below depends on that. The style is cleared after showing, when the window exists.
  ClearClipChildren(fs.form);
  HWND h = edit->Handle();
  RECT fmt{};
  // The formatting rectangle is where the edit lays out its text; it gives a point sure to lie in
  // the text area and the width expected below.
  SendMessageA(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fmt));
  const uint32_t parent = Rgb(RGB(200, 60, 160));
  // Reads what is on the window now and does not wait for painting, so it tells an immediate erase
  // from one that is only requested.
  auto pixel = [&](int x, int y) {
    HDC dc = GetDC(h);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(h, dc);
    return Rgb(c);
  };
  kxFrameEraseTextArea(frame, false);
  EXPECT_EQ(pixel(fmt.left + 1, (fmt.top + fmt.bottom) / 2), parent);
  kxFrameEraseTextArea(frame, true);
  // The corner lies outside the text rectangle, so with true the erase has to reach beyond the
  // text.
  EXPECT_EQ(pixel(0, 0), parent);
  {
    HDC dc = GetDC(h);
    RECT client;
    GetClientRect(h, &client);
    testsupport::SaveArtifactPng(testsupport::CaptureDC(dc, client.right, client.bottom), "over-parent");
    ReleaseDC(h, dc);
  }

  // A label at the edit's place: the parent repaints the area instead, without erasing.
  auto* label = Place<TLabel>(fs.form, fs.form, 10, 10, 60, 20);
  // The label covers x 10 to 70 and y 10 to 30, which includes the edit's top-left corner at (20,
  // 20). This checks that the form really finds it there.
  ASSERT_EQ(fs.form->ControlAtPos(POINT{20, 20}, true), label);
  // The edit is painted afresh to remove the parent's colour left by the calls above; otherwise
  // the later probe would prove nothing.
  edit->Invalidate();
  ASSERT_TRUE(testsupport::WaitSettled(fs.form->Handle()));
  ASSERT_NE(pixel(0, 0), parent);
  // Nothing may be waiting for repaint here, so that the rectangle found afterwards comes from the
  // erase call alone.
  ASSERT_FALSE(GetUpdateRect(fs.form->Handle(), nullptr, FALSE));
  kxFrameEraseTextArea(frame, true);
  EXPECT_NE(pixel(0, 0), parent);
  RECT dirty{};
  ASSERT_TRUE(GetUpdateRect(fs.form->Handle(), &dirty, FALSE));
  EXPECT_EQ(dirty.left, 20);  // no left border: the area starts at the edit's own left
  // The area starts 2 pixels below the edit's top (20 + 2) and ends 2 above its bottom (20 + 24 -
  // 2 = 42).
  EXPECT_EQ(dirty.top, 22);
  EXPECT_EQ(dirty.right, 20 + (fmt.right - fmt.left) + 1);
  EXPECT_EQ(dirty.bottom, 42);
}

TEST(KxEditFrameTransparent, InvalidateGoesThroughTheParentWhenTransparent) {
  FormScope fs;
  auto* box = Place<TFrameBox>(fs.form, fs.form, 30, 40, 100, 24);
  ASSERT_TRUE(fs.Show());
  ClearClipChildren(fs.form);
  // The parent does not clip its children here, so they are repainted with it.
  struct Row { bool enabled, transparent, parentDirty; };
  // Only a frame both enabled and transparent goes through the parent; either flag alone
  // invalidates just the control itself.
  for (const Row& r : {Row{true, true, true}, Row{true, false, false}, Row{false, true, false}}) {
    box->frame.SetEnabled(r.enabled);
    box->frame.SetTransparent(r.transparent);
    // The setters may ask for a repaint themselves, so those requests are worked off before the
    // call under test.
    ASSERT_TRUE(testsupport::WaitSettled(fs.form->Handle()));
    kxFrameInvalidate(box->frame);
    RECT dirty{};
    EXPECT_EQ(GetUpdateRect(fs.form->Handle(), &dirty, FALSE) != 0, r.parentDirty) << r.enabled << r.transparent;
    // The control's own window is due for repaint in every row, in the first one by way of the
    // parent.
    EXPECT_TRUE(GetUpdateRect(box->Handle(), nullptr, FALSE)) << r.enabled << r.transparent;
    if (r.parentDirty) {
      // In the form's coordinates the area is the control's bounds: 30 + 100 = 130 and 40 + 24 =
      // 64.
      EXPECT_EQ(dirty.left, 30);
      EXPECT_EQ(dirty.top, 40);
      EXPECT_EQ(dirty.right, 130);
      EXPECT_EQ(dirty.bottom, 64);
    }
  }
}

TEST(KxEditFrameTransparent, WindowMadeAgainWhileTheParentClipsItsChildren) {
  FormScope fs;
  ASSERT_TRUE(fs.Show());
  struct Row { bool enabled, designing, clipChildren, inGrid, recreated; };
  // The first row meets all the conditions for a new window: enabled, not designing, a parent that
  // clips its children, no grid. Each other row breaks exactly one of them and must keep its
  // window.
  const Row rows[] = {
      {true, false, true, false, true},   {true, false, false, false, false}, {false, false, true, false, false},
      {true, true, true, false, false},   {true, false, true, true, false},
  };
  for (const Row& r : rows) {
    TWinControl* parent = r.inGrid ? static_cast<TWinControl*>(Create<TPlainGrid>(fs.form)) : Create<TPanel>(fs.form);
    parent->SetParent(fs.form);
    // The parent's window has to exist before the frame changes, because the clipping style is
    // read from and written to it.
    HWND ph = parent->Handle();
    LONG style = GetWindowLongA(ph, GWL_STYLE);
    SetWindowLongA(ph, GWL_STYLE, r.clipChildren ? style | WS_CLIPCHILDREN : style & ~WS_CLIPCHILDREN);
    auto* box = Create<TFrameBox>(fs.form);
    box->SetParent(parent);
    box->frame.SetEnabled(r.enabled);
    if (r.designing) box->SetDesigning(true);
    // Asking for the handle makes the window now; without one there would be nothing to compare
    // after the change.
    HWND before = box->Handle();
    box->frame.SetTransparent(true);
    EXPECT_EQ(box->Handle() != before, r.recreated) << r.enabled << r.designing << r.clipChildren << r.inGrid;
    EXPECT_TRUE(IsWindow(box->Handle()));
    parent->Free();
  }
  // A rich edit makes its window again for any change of Transparent.
  auto* rich = Create<TkxCustomRichEdit>(fs.form);
  rich->SetParent(fs.form);
  HWND first = rich->Handle();
  rich->frame.SetTransparent(true);  // frame not enabled: only the rich edit's own step
  HWND second = rich->Handle();
  EXPECT_NE(second, first);
  // Turning it off makes yet another window, so the step follows the change and not the new value.
  rich->frame.SetTransparent(false);
  EXPECT_NE(rich->Handle(), second);
  EXPECT_FALSE(rich->frame.TransparentPaint());
}

TEST(KxButtonEffects, TransparentMakesTheButtonFlatToo) {
  auto* owner = Create<TPanel>();
  auto* button = Create<TLookButton>();
  TCountingEffects effects(owner, button);
  EXPECT_EQ(effects.Control(), owner);
  EXPECT_EQ(effects.Button(), button);
  struct Step { const char* what; bool value; bool transparent, flat; int refreshed; };
  // SetFlat passes on only Flat; SetTransparent writes both button properties, true for both when
  // switched on and the current Flat for both when switched off. The button therefore depends on
  // the order of calls: after the fifth step both looks are off but it is still transparent, after
  // the last it is neither.
  const Step steps[] = {
      {"Flat", true, false, true, 1},         {"Transparent", true, true, true, 2},
      {"Transparent", true, true, true, 2},   // no change: nothing
      {"Transparent", false, true, true, 3},  // still flat: the button stays flat and clear
      {"Flat", false, true, false, 4},        {"Transparent", true, true, true, 5},
      {"Flat", false, true, true, 5},         {"Transparent", false, false, false, 6},
  };
  for (const Step& s : steps) {
    if (std::string(s.what) == "Flat") effects.SetFlat(s.value);
    else effects.SetTransparent(s.value);
    SCOPED_TRACE(testing::Message() << s.what << "=" << s.value);
    EXPECT_EQ(button->transparent, s.transparent);
    EXPECT_EQ(button->flat, s.flat);
    // A real change refreshes and invalidates exactly once; the third and seventh steps set the
    // value already held and do neither.
    EXPECT_EQ(effects.refreshed, s.refreshed);
    EXPECT_EQ(button->invalidated, s.refreshed);
  }
  // A button that publishes neither keeps only the looks' own fields.
  auto* plain = Create<TLabel>();
  TkxButtonEffects bare(owner, plain);
  bare.SetTransparent(true);
  bare.SetFlat(true);
  EXPECT_TRUE(bare.Transparent());
  EXPECT_TRUE(bare.Flat());
  // With neither owner nor button the setter has nothing to pass on, but the value must still be
  // kept.
  TkxButtonEffects none(nullptr, nullptr);
  none.SetTransparent(true);
  EXPECT_TRUE(none.Transparent());
  plain->Free();
  button->Free();
  owner->Free();
}

}  // namespace
