/*
 * Keeps the settings of an edit's drawn frame and of its embedded button, and turns them into
 * window changes, repaints and DrawEdge calls. The frame's setters store a value and then, where
 * it matters, ask the control to repaint, change height or make its window again; the free
 * functions do that work from the frame's current state, so a setter has to store before it calls
 * them. Painting code picks the borders and style by focus, while the formatting rectangle follows
 * the focused look alone. The button effects are passed on through published properties, so no
 * button class is needed here.
 */
#include "kxframe.h"

#include "FormReader.h"
#include "kxExtras.h"
#include "kxUtils.h"
#include "zelScoped.h"

namespace kx {

using vcl::TClassInfo;
using vcl::TTypeKind;
using vcl::Variant;

namespace {

bool Has(TkxEditFrameEnabledSet set, TkxEditFrameEnabledType t) { return (set & kxFrameBorder(t)) != 0; }

// Setters use this to leave other windowed controls alone: the value is stored, but no
// edit-specific update follows.
bool IsEdit(const vcl::TWinControl* c) { return c && c->InheritsFrom(std::string("TCustomEdit")); }

// A published Boolean or ordinal property of the control; Default when it has none.
int OrdPropOr(const vcl::TControl* c, const char* name, int Default) {
  // A property without a getter counts as missing, so the caller's default stands in for it.
  const vcl::TPropInfo* p = vcl::GetPropInfo(c, name);
  return p && p->Get ? p->Get(*c).AsInteger() : Default;
}

void SetBoolPropIfPublished(vcl::TControl* c, const char* name, bool value) {
  // A null control is accepted, as is one that lacks the property or a setter for it; nothing
  // happens then.
  const vcl::TPropInfo* p = c ? vcl::GetPropInfo(c, name) : nullptr;
  if (p && p->Set) p->Set(*c, Variant(value));
}

// Box and single edges are one pixel thinner on the inside than the others.
bool IsThinStyle(TkxEditFocusStyle s) { return s == efsFrameBox || s == efsFrameSingle; }

// GetVersion keeps the major version in the low byte of the low word; from 4 on, the newer control
// metrics apply.
bool NewStyleControls() { return LOBYTE(LOWORD(GetVersion())) >= 4; }

}  // namespace

// ----- TkxEditFrame -----

void TkxEditFrame::DeclareProperties(TClassInfo& info) {
  using C = TkxEditFrame;
  // The names have to follow the order of the enum, because the position is the bit number:
  // efBottomBorder is element 3, so a set holding only it has the value 8.
  vcl::RegisterEnumNames("TkxEditFrameEnabledSet", {"efLeftBorder", "efTopBorder", "efRightBorder", "efBottomBorder"});
  vcl::RegisterEnumNames("TkxEditFocusStyle", {"efsFrameBox", "efsFrameSunken", "efsFrameRaised", "efsFrameEtched",
                                               "efsFrameBump", "efsFrameSingle"});
  vcl::PublishProperty<C>(
      info, "Enabled", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.Enabled(); },
      +[](C& c, const Variant& v) { c.SetEnabled(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "NonFocusBorders", TTypeKind::tkSet, "TkxEditFrameEnabledSet",
      +[](const C& c) { return static_cast<int>(c.NonFocusBorders()); },
      +[](C& c, const Variant& v) { c.SetNonFocusBorders(static_cast<TkxEditFrameEnabledSet>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "FocusBorders", TTypeKind::tkSet, "TkxEditFrameEnabledSet",
      +[](const C& c) { return static_cast<int>(c.FocusBorders()); },
      +[](C& c, const Variant& v) { c.SetFocusBorders(static_cast<TkxEditFrameEnabledSet>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "FocusStyle", TTypeKind::tkEnumeration, "TkxEditFocusStyle",
      +[](const C& c) { return static_cast<int>(c.FocusStyle()); },
      +[](C& c, const Variant& v) { c.SetFocusStyle(static_cast<TkxEditFocusStyle>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "NonFocusStyle", TTypeKind::tkEnumeration, "TkxEditFocusStyle",
      +[](const C& c) { return static_cast<int>(c.NonFocusStyle()); },
      +[](C& c, const Variant& v) { c.SetNonFocusStyle(static_cast<TkxEditFocusStyle>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "NonFocusTextOffsetX", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.NonFocusTextOffsetX(); },
      +[](C& c, const Variant& v) { c.SetNonFocusTextOffsetX(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "NonFocusTextOffsetY", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.NonFocusTextOffsetY(); },
      +[](C& c, const Variant& v) { c.SetNonFocusTextOffsetY(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "Transparent", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.Transparent(); },
      +[](C& c, const Variant& v) { c.SetTransparent(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "AutoSizeHeightAdjust", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.AutoSizeHeightAdjust(); },
      +[](C& c, const Variant& v) { c.SetAutoSizeHeightAdjust(v.AsInteger()); });
  vcl::PublishProperty<C>(
      info, "NonFocusTransparentFontColor", TTypeKind::tkInteger, "TColor",
      +[](const C& c) { return static_cast<int>(c.NonFocusTransparentFontColor()); },
      +[](C& c, const Variant& v) { c.SetNonFocusTransparentFontColor(static_cast<vcl::TColor>(v.AsInteger())); });
}

TkxEditFrame::TkxEditFrame(vcl::TComponent* Owner) : control_(vcl::ObjectAs<vcl::TWinControl>(Owner)) {
  SetEnabled(false);
}

void TkxEditFrame::SetEnabled(bool Value) {
  // Setting the same value again does no work, so an edit's height and border are not touched a
  // second time.
  if (Value == enabled_) return;
  enabled_ = Value;
  if (!IsEdit(control_)) return;
  // Clearing the frame leaves the edit without its window border.
  if (Value) kxSetBorderStyle(control_, false);
  // Runs after the border has gone and enabled_ is stored, since the height depends on both.
  if (OrdPropOr(control_, "AutoSize", 0) != 0) kxFrameAdjustHeight(*this);
  control_->Invalidate();
}

void TkxEditFrame::SetNonFocusBorders(TkxEditFrameEnabledSet Value) {
  // Bits outside the four borders are dropped, so they can never reach DrawEdge, whose flags share
  // the same integer.
  nonFocusBorders_ = Value & kxAllFrameBorders;
  // Goes through the parent for a transparent edit, because repainting the edit alone would not
  // remove edges drawn earlier over the parent's pixels.
  if (IsEdit(control_)) kxFrameInvalidate(*this);
}

void TkxEditFrame::SetFocusBorders(TkxEditFrameEnabledSet Value) {
  focusBorders_ = Value & kxAllFrameBorders;
  if (IsEdit(control_)) control_->Invalidate();
}

void TkxEditFrame::SetNonFocusStyle(TkxEditFocusStyle Value) {
  if (Value == nonFocusStyle_) return;
  nonFocusStyle_ = Value;
  if (IsEdit(control_)) control_->Invalidate();
}

void TkxEditFrame::SetTransparent(bool Value) {
  if (Value == transparent_) return;
  // Both flags are stored before the window is made again, as an edit's CreateParams reads them to
  // choose WS_EX_TRANSPARENT.
  transparentPaint_ = Value;
  transparent_ = Value;
  kxFrameRecreateForClip(*this);
  // A rich edit gets a new window on every change, including a switch back to opaque, where
  // kxFrameRecreateForClip does nothing.
  if (control_ && control_->HandleAllocated() && kxInheritsFromClassName(&control_->ClassType(), "TkxCustomRichEdit"))
    control_->Perform(vcl::CM_RECREATEWND, 0, 0);
}

void TkxEditFrame::Assign(const vcl::TPersistent* Source) {
  auto* other = dynamic_cast<const TkxEditFrame*>(Source);
  // Any other source, null included, is left to the base class.
  if (!other) {
    vcl::TPersistent::Assign(Source);
    return;
  }
  SetEnabled(other->enabled_);
  SetTransparent(other->transparent_);
  // With a disabled source the remaining settings of this frame stay as they were.
  if (!enabled_) return;
  SetAutoSizeHeightAdjust(other->autoSizeHeightAdjust_);
  SetFocusBorders(other->focusBorders_);
  SetNonFocusBorders(other->nonFocusBorders_);
  focusStyle_ = other->focusStyle_;
  SetNonFocusStyle(other->nonFocusStyle_);
  textOffsetX_ = other->textOffsetX_;
  textOffsetY_ = other->textOffsetY_;
  nonFocusFontColor_ = other->nonFocusFontColor_;
}

// The left offset is 1 without a left border, 2 beside a thin edge and 3 beside a thick one; the
// top is 2, or 3 under a thick top edge. With all borders, a box gives 2 and 2, a sunken edge 3
// and 3, before the user's offsets are added. Those offsets count in both focus states.
void TkxEditFrame::GetTextOffsets(int& Left, int& Top, bool Focused) {
  TkxEditFrameEnabledSet borders = Focused ? focusBorders_ : nonFocusBorders_;
  TkxEditFocusStyle style = Focused ? focusStyle_ : nonFocusStyle_;
  Left = !Has(borders, efLeftBorder) ? 1 : IsThinStyle(style) ? 2 : 3;
  Top = 2;
  if (Has(borders, efTopBorder) && !IsThinStyle(style)) ++Top;
  Left += textOffsetX_;
  Top += textOffsetY_;
}

// ----- TkxButtonEffects -----

void TkxButtonEffects::DeclareProperties(TClassInfo& info) {
  using C = TkxButtonEffects;
  vcl::PublishProperty<C>(
      info, "Transparent", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.Transparent(); },
      +[](C& c, const Variant& v) { c.SetTransparent(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "Flat", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.Flat(); },
      +[](C& c, const Variant& v) { c.SetFlat(v.AsBoolean()); });
}

void TkxButtonEffects::SetTransparent(bool Value) {
  if (Value == transparent_) return;
  transparent_ = Value;
  SetBoolPropIfPublished(button_, "Transparent", flat_ || transparent_);
  // Flat follows either flag: with flat_ set, turning Transparent off leaves the button flat.
  SetBoolPropIfPublished(button_, "Flat", flat_ || transparent_);
  ButtonChanged();
}

void TkxButtonEffects::SetFlat(bool Value) {
  if (Value == flat_) return;
  flat_ = Value;
  // Clearing Flat has no visible effect while transparent_ is still set, since the button then has
  // to stay flat.
  SetBoolPropIfPublished(button_, "Flat", flat_ || transparent_);
  ButtonChanged();
}

void TkxButtonEffects::ButtonChanged() {
  // Descendants adjust the button's face here first, so the repaint that follows shows the new
  // state.
  RefreshButton();
  if (button_) button_->Invalidate();
}

// ----- drawing and layout -----

bool kxFrameIsActive(const TkxEditFrame& Frame) {
  return Frame.Enabled() && Frame.Control() && !kxIsGridClass(Frame.Control());
}

bool kxFrameTransparentActive(const TkxEditFrame& Frame) { return kxFrameIsActive(Frame) && Frame.Transparent(); }

void kxDrawEditFrame(vcl::TWinControl* Control, const TkxEditFrame& Frame, vcl::TCanvas& Canvas, bool Focused) {
  if (!Control || !Canvas.Handle() || !kxFrameIsActive(Frame)) return;
  RECT r{0, 0, Control->Width(), Control->Height()};
  // The control's outer size serves only until it has a window; after that the real client area
  // counts.
  if (Control->HandleAllocated()) GetClientRect(Control->Handle(), &r);
  TkxEditFrameEnabledSet borders = Focused ? Frame.FocusBorders() : Frame.NonFocusBorders();
  TkxEditFocusStyle style = Focused ? Frame.FocusStyle() : Frame.NonFocusStyle();
  // Without a right edge, the top and bottom edges of a transparent frame end two pixels short of
  // the client's right side.
  if (!Has(borders, efRightBorder) && Frame.Transparent()) r.right -= 2;
  // The set's bits are DrawEdge's BF_LEFT, BF_TOP, BF_RIGHT and BF_BOTTOM.
  UINT flags = borders & kxAllFrameBorders;
  UINT edge = EDGE_SUNKEN;
  switch (style) {
    case efsFrameBox: flags |= BF_MONO; break;
    case efsFrameSunken: break;
    case efsFrameRaised: edge = EDGE_RAISED; break;
    case efsFrameEtched: edge = EDGE_ETCHED; break;
    case efsFrameBump: edge = EDGE_BUMP; break;
    // Takes the outer sunken edge alone, where the other styles use a combined outer and inner
    // edge.
    case efsFrameSingle: edge = BDR_SUNKENOUTER; flags |= BF_MONO; break;
  }
  DrawEdge(Canvas.Handle(), &r, edge, flags);
}

// Leaves the bottom as the caller set it. From a rectangle of 0, 0, 99, 21, a box with a right
// border gives left 2, top 2, right 98; a sunken frame with a left border gives 3, 3, 97.
void kxFrameEditRect(const TkxEditFrame& Frame, RECT& Rect) {
  TkxEditFrameEnabledSet borders = Frame.FocusBorders();
  TkxEditFocusStyle style = Frame.FocusStyle();
  if (IsThinStyle(style)) {
    Rect.left = 2;
    Rect.top = 2;
    if (style == efsFrameBox && Has(borders, efRightBorder)) --Rect.right;
    return;
  }
  Rect.top = 3;
  // Without a left border the text moves out to 1, whichever thick style is used.
  if (!Has(borders, efLeftBorder)) Rect.left = 1;
  else Rect.left = style == efsFrameSunken || style == efsFrameBump ? 3 : 2;
  Rect.right -= 2;
}

void kxFrameEraseTextArea(const TkxEditFrame& Frame, bool WholeClient) {
  vcl::TWinControl* c = Frame.Control();
  vcl::TWinControl* parent = c ? c->Parent() : nullptr;
  // Without a parent there is no colour to borrow, and without a window no formatting rectangle to
  // ask for.
  if (!parent || !c->HandleAllocated()) return;
  HWND h = c->Handle();
  RECT fmt{};
  SendMessageA(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fmt));
  bool leftBorder = Has(Frame.NonFocusBorders(), efLeftBorder);
  // Only the edit's top left corner, in the parent's coordinates, is tested for a control beneath.
  if (parent->ControlAtPos(POINT{c->Left(), c->Top()}, true)) {
    // What lies beneath paints itself: the parent repaints the text area.
    RECT area = c->BoundsRect();
    InflateRect(&area, -2, -2);
    if (!leftBorder) area.left -= 2;
    // The width comes from the formatting rectangle. For an edit at 10 with a left border and a
    // rectangle from 2 to 98, the area runs from 12 to 109; without the border, from 10 to 107.
    area.right = area.left + (fmt.right - fmt.left) + 1;
    if (parent->HandleAllocated()) InvalidateRect(parent->Handle(), &area, FALSE);
    return;
  }
  RECT r;
  if (WholeClient) {
    GetClientRect(h, &r);
  } else {
    r = fmt;
    InflateRect(&r, 1, 1);
    // Without a left border the text may start one pixel further out; the clamp keeps the area
    // from starting left of the client.
    if (!leftBorder) r.left = kxMaxInt(r.left - 1, 0);
  }
  const zel::ZWindowDC dc(h);
  if (!dc) return;
  FillRect(dc.get(), &r, zel::ZBrush(CreateSolidBrush(vcl::ColorToRGB(parent->Color()))).get());
}

void kxFrameAdjustHeight(const TkxEditFrame& Frame) {
  vcl::TWinControl* c = Frame.Control();
  if (!c) return;
  zel::ZWindowDC screen(nullptr);
  HDC dc = screen.get();
  if (!dc) return;
  TEXTMETRICA system{}, own{};
  // Read before any font is selected, so these are the metrics of the context's default font; they
  // matter only in the older formula below.
  GetTextMetricsA(dc, &system);
  // The window's font belongs to the control and must not be deleted here. A font is made, and
  // owned by this function, only when the window has none to offer.
  HFONT font = c->HandleAllocated() ? reinterpret_cast<HFONT>(SendMessageA(c->Handle(), WM_GETFONT, 0, 0)) : nullptr;
  {
    // The inner scope puts the old font back before the made one is deleted, as GDI will not free
    // a font that is still selected.
    const zel::ZFont made(font ? nullptr : c->Font().CreateHandle());
    const zel::ZSelectObject selected(dc, font ? font : made.get());
    GetTextMetricsA(dc, &own);
  }
  // The context is returned before SetHeight, which sends size messages to the control.
  screen.reset();
  int extra;
  if (NewStyleControls()) {
    extra = GetSystemMetrics(SM_CYBORDER) * (OrdPropOr(c, "Ctl3D", 1) != 0 ? 8 : 6);
    // Overrides the line above for a borderless edit. With a border of 1 pixel and a font height
    // of 13, a 3D edit becomes 21 high and a borderless one 19, plus the frame's adjustment if
    // enabled.
    if (OrdPropOr(c, "BorderStyle", 1) == 0) extra = 6;  // bsNone
    if (Frame.Enabled()) extra += Frame.AutoSizeHeightAdjust();
  } else {
    extra = GetSystemMetrics(SM_CYBORDER) * 4 + kxMinInt(system.tmHeight, own.tmHeight) / 4;
  }
  c->SetHeight(own.tmHeight + extra);
}

void kxFrameInvalidate(const TkxEditFrame& Frame) {
  vcl::TWinControl* c = Frame.Control();
  if (!c) return;
  vcl::TWinControl* parent = c->Parent();
  if (Frame.Enabled() && Frame.Transparent() && parent) {
    // A parent without a window has nothing on screen to repaint.
    if (!parent->HandleAllocated()) return;
    RECT r = c->BoundsRect();
    // The rectangle is in the parent's coordinates, and FALSE leaves its background unerased.
    InvalidateRect(parent->Handle(), &r, FALSE);
    return;
  }
  c->Invalidate();
}

void kxFrameRecreateForClip(const TkxEditFrame& Frame) {
  vcl::TWinControl* c = Frame.Control();
  if (!Frame.Transparent() || !kxFrameIsActive(Frame) || c->HasState(vcl::csDesigning) || !c->HandleAllocated())
    return;
  vcl::TWinControl* parent = c->Parent();
  if (!parent || !parent->HandleAllocated()) return;
  // Once the new window has removed the parent's WS_CLIPCHILDREN, as TkxDBCustomEdit::CreateWnd
  // does, further calls find the style gone and do nothing.
  if (GetWindowLongA(parent->Handle(), GWL_STYLE) & WS_CLIPCHILDREN) c->Perform(vcl::CM_RECREATEWND, 0, 0);
}

}  // namespace kx
