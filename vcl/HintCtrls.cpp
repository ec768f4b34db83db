/*
 * Runs a thread timer, a hint window and a windowless push button. Each running timer is entered
 * by its system id in one shared map; TimerProc looks the id up there and calls the object's
 * Timer, so starting, stopping and destruction must all keep that map right. The button's mouse
 * handlers and WndProc change its flags and invalidate it, and Paint later draws from those flags
 * alone. A completed left click reaches Click, which settles the group's state before the click
 * event runs. Grouped buttons hold no list of each other: mates are found among the parent's
 * controls when needed.
 */
#include "HintCtrls.h"

#include <map>
#include <vector>

#include "Forms.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

void TTimer::DeclareProperties(TClassInfo& info) {
  using C = TTimer;
  PublishRead<C>(info, "Enabled", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Enabled(); },
                 [](C& c, const Variant& v) { c.SetEnabled(v.AsBoolean()); });
  PublishRead<C>(info, "Interval", TTypeKind::tkInteger, "Cardinal",
                 [](const C& c) { return static_cast<int>(c.Interval()); },
                 [](C& c, const Variant& v) { c.SetInterval(static_cast<unsigned>(v.AsInteger())); });
  PublishEvent<C>(info, "OnTimer", "TNotifyEvent", &C::OnTimer);
}

namespace {

// Thread timers by their id; only the user-interface thread makes timers.
std::map<UINT_PTR, TTimer*>& Timers() {
  // Held by a pointer that is not deleted, so the map still exists when a timer with static
  // lifetime is destroyed at program exit and erases its entry.
  static std::map<UINT_PTR, TTimer*>* timers = new std::map<UINT_PTR, TTimer*>();
  return *timers;
}

// An exception must not leave a callback that Windows calls, so whatever OnTimer throws ends at
// the application's handler.
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  try {
    auto it = Timers().find(id);
    // An unknown id is ignored: KillTimer does not take back a WM_TIMER already in the queue, so a
    // call can come for a timer that Update has erased.
    if (it != Timers().end()) it->second->Timer();
  } catch (...) {
    Application()->HandleException(nullptr);
  }
}

}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }

TTimer::~TTimer() {
  // Cleared first so that Update only stops the timer; left true, it would start a new one and
  // enter the dying object in the map.
  enabled_ = false;
  Update();
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Update();
}

void TTimer::SetInterval(unsigned value) {
  if (value == interval_) return;
  interval_ = value;
  Update();
}

// Stops the running timer, if there is one, then starts another when enabled with an interval
// above 0. Any real change of the interval therefore starts a full new period: going from 1000 to
// 500 after 900 ms fires 500 ms later, not at once.
void TTimer::Update() {
  if (id_) {
    KillTimer(nullptr, id_);
    Timers().erase(id_);
    id_ = 0;
  }
  if (enabled_ && interval_ > 0) {
    // Without a window the system picks the id, so the returned value is the map's key. On failure
    // it is 0, which also means "no timer" here, and nothing is entered.
    id_ = SetTimer(nullptr, 0, interval_, TimerProc);
    if (id_) Timers()[id_] = this;
  }
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  visible_ = false;
  color_ = clInfoBk;
}

void THintWindow::ActivateHint(const RECT& rect, const std::string& text) {
  SetCaption(text);
  HWND h = Handle();
  left_ = rect.left;
  top_ = rect.top;
  width_ = rect.right - rect.left;
  height_ = rect.bottom - rect.top;
  // SWP_NOACTIVATE here and SW_SHOWNOACTIVATE below are both needed: either call could otherwise
  // take the activation from the window the user is working in.
  SetWindowPos(h, HWND_TOPMOST, rect.left, rect.top, width_, height_, SWP_NOACTIVATE);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  visible_ = true;
  // A hint already showing may get a new text at the same place and size, which by itself would
  // cause no repaint.
  InvalidateRect(h, nullptr, TRUE);
}

// Hides the window but does not destroy it, so the next ActivateHint can show the same one.
void THintWindow::ReleaseHandle() {
  if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
  visible_ = false;
}

RECT THintWindow::PaintBackground() {
  TCanvas& c = Canvas();
  RECT r;
  GetClientRect(Handle(), &r);
  c.Brush().SetColor(Color());
  c.FillRect(r);
  // Only the left and top move in: a client area of 100 x 20 gives the text rectangle (2, 2, 100,
  // 20).
  r.left += 2;
  r.top += 2;
  c.Font().SetColor(clInfoText);
  return r;
}

void THintWindow::Paint() {
  TCanvas& c = Canvas();
  RECT r = PaintBackground();
  SetBkMode(c.Handle(), TRANSPARENT);
  // DT_NOPREFIX shows an "&" in the hint as it is instead of underlining the next letter.
  c.DrawText(Caption(), r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

void TSpeedButton::DeclareProperties(TClassInfo& info) {
  PublishProperty<TSpeedButton>(
      info, "Flat", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.Flat(); },
      [](TSpeedButton& b, const Variant& v) { b.SetFlat(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "Transparent", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.Transparent(); },
      [](TSpeedButton& b, const Variant& v) { b.SetTransparent(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "GroupIndex", TTypeKind::tkInteger, "Integer", [](const TSpeedButton& b) { return b.GroupIndex(); },
      [](TSpeedButton& b, const Variant& v) { b.SetGroupIndex(v.AsInteger()); });
  PublishProperty<TSpeedButton>(
      info, "AllowAllUp", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.AllowAllUp(); },
      [](TSpeedButton& b, const Variant& v) { b.SetAllowAllUp(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "Down", TTypeKind::tkEnumeration, "Boolean", [](const TSpeedButton& b) { return b.Down(); },
      [](TSpeedButton& b, const Variant& v) { b.SetDown(v.AsBoolean()); });
  PublishProperty<TSpeedButton>(
      info, "Margin", TTypeKind::tkInteger, "Integer", [](const TSpeedButton& b) { return b.Margin(); },
      [](TSpeedButton& b, const Variant& v) { b.SetMargin(v.AsInteger()); });
  PublishProperty<TSpeedButton>(
      info, "NumGlyphs", TTypeKind::tkInteger, "TNumGlyphs", [](const TSpeedButton& b) { return b.NumGlyphs(); },
      [](TSpeedButton& b, const Variant& v) { b.SetNumGlyphs(v.AsInteger()); });
  // The form stream's "Glyph.Data" reaches the glyph's own picture value.
  PublishObjectProperty<TSpeedButton>(
      info, "Glyph", "TBitmap", +[](const TSpeedButton& b) -> TObject* { return b.glyph_.BitmapObject(); },
      +[](TSpeedButton& b, TObject* v) { b.SetGlyph(dynamic_cast<TBitmap*>(v)); },
      +[](const TSpeedButton& b) { return !b.glyph_.Empty(); });
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  width_ = 23;
  height_ = 22;
  glyph_.OnChange = [this] { Invalidate(); };
}

void TSpeedButton::SetGlyph(const TBitmap* value) { glyph_.Assign(value); }

void TSpeedButton::SetGlyphHandle(HBITMAP bitmap) { glyph_.AssignHandle(bitmap); }

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetDown(bool value) {
  if (value == down_) return;
  // Refuses to raise a grouped button unless AllowAllUp, so code cannot leave such a group without
  // its down button this way.
  if (!value && groupIndex_ != 0 && !allowAllUp_) return;
  down_ = value;
  Invalidate();
  if (value)
    for (TSpeedButton* b : GroupMates())
      if (b->down_) {
        // Written directly, since SetDown(false) on a mate would be refused when AllowAllUp is
        // off.
        b->down_ = false;
        b->Invalidate();
      }
}

// Searches the parent's controls on each call; empty for index 0 or without a parent, so callers
// can loop without testing for a group.
std::vector<TSpeedButton*> TSpeedButton::GroupMates() const {
  std::vector<TSpeedButton*> mates;
  if (groupIndex_ == 0 || !parent_) return mates;
  for (int i = 0; i < parent_->ControlCount(); ++i)
    if (auto* b = ObjectAs<TSpeedButton>(parent_->Controls(i)); b && b != this && b->groupIndex_ == groupIndex_)
      mates.push_back(b);
  return mates;
}

void TSpeedButton::SetGroupIndex(int value) {
  if (value == groupIndex_) return;
  groupIndex_ = value;
  // A button joining a group down keeps the group's one down; it takes the group's rule.
  std::vector<TSpeedButton*> mates = GroupMates();
  // The first mate can speak for all because SetAllowAllUp keeps the value equal across a group.
  if (!mates.empty()) allowAllUp_ = mates.front()->allowAllUp_;
  if (down_)
    for (TSpeedButton* b : mates)
      if (b->down_) {
        b->down_ = false;
        b->Invalidate();
      }
}

// Sets the mates' fields directly: calling this setter on them would come back to this button and
// never end.
void TSpeedButton::SetAllowAllUp(bool value) {
  allowAllUp_ = value;
  for (TSpeedButton* b : GroupMates()) b->allowAllUp_ = value;
}

void TSpeedButton::Click() {
  // An up button goes down. A down one gets SetDown(false) with AllowAllUp, otherwise
  // SetDown(true), which changes nothing; the click event still follows.
  if (groupIndex_ != 0) SetDown(!down_ || !allowAllUp_);
  TGraphicControl::Click();
}

void TSpeedButton::SetFlat(bool value) {
  if (value == flat_) return;
  flat_ = value;
  Invalidate();
}

void TSpeedButton::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Invalidate();
}

void TSpeedButton::SetMargin(int value) {
  if (value == margin_) return;
  margin_ = value;
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(int value) { glyph_.SetNumGlyphs(value); }

TButtonState TSpeedButton::GlyphState() const {
  if (!Enabled()) return bsDisabled;
  // Tested before Pressed, so a button that is down keeps its exclusive picture while the mouse
  // presses it again.
  if (down_) return bsExclusive;
  if (Pressed()) return bsDown;
  return bsUp;
}

void TSpeedButton::Repaint() {
  if (!Parent() || !Parent()->HandleAllocated()) return;
  Invalidate();
  // The button has no window of its own, so the parent's pending paint is forced through now
  // instead of waiting for the message loop.
  UpdateWindow(Parent()->Handle());
}

// Follows hover and cancelled presses, then passes each message on to the base class. Hover is
// recorded for non-flat buttons too, but only a flat one looks different and needs painting.
void TSpeedButton::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_MOUSEENTER:
      if (!mouseInControl_ && Enabled()) {
        mouseInControl_ = true;
        if (flat_) Invalidate();
      }
      break;
    case CM_MOUSELEAVE:
      if (mouseInControl_) {
        mouseInControl_ = false;
        if (flat_) Invalidate();
      }
      break;
    case CM_CANCELMODE:
      if (pressed_) {
        // With the press forgotten, a later release over the button is no click.
        pressed_ = pressOver_ = false;
        Invalidate();
      }
      break;
    case CM_ENABLEDCHANGED:
      // A disabled button ignores CM_MOUSEENTER, so hover must not survive from before.
      if (!Enabled()) mouseInControl_ = false;
      break;
    default:
      break;
  }
  TGraphicControl::WndProc(m);
}

void TSpeedButton::Paint(HDC dc) {
  RECT r{0, 0, width_, height_};
  bool sunken = down_ || Pressed();
  if (!transparent_) {
    FillRect(dc, &r, zel::ZBrush(CreateSolidBrush(ColorToRGB(clBtnFace))).get());
  }
  if (!flat_) {
    DrawEdge(dc, &r, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  } else if (sunken) {
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  } else if (mouseInControl_ && Enabled()) {
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  }
  // Glyph and caption move one pixel right and down with the sunken edge.
  int shift = sunken ? 1 : 0;
  if (!glyph_.Empty()) {
    int gw = glyph_.PartWidth(), gh = glyph_.PartHeight();
    // A 16 x 16 glyph on a 23 x 22 button with margin -1 lands at x = 7 / 2 = 3, y = 6 / 2 = 3, or
    // at 4, 4 when sunken.
    int x = (margin_ < 0 ? (width_ - gw) / 2 : margin_) + shift, y = (height_ - gh) / 2 + shift;
    glyph_.Draw(dc, x, y, GlyphState());
  }
  if (!caption_.empty()) {
    RECT t{r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ColorToRGB(Enabled() ? clBtnText : clGrayText));
    DrawTextA(dc, caption_.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && Enabled()) {
    pressed_ = pressOver_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseMove(TShiftState shift, int x, int y) {
  // Repaints only when the mouse crosses the button's border during a press. At width 23, x = 22
  // is inside and x = 23 outside; coming back in sinks the button again.
  if (pressed_ && Inside(x, y) != pressOver_) {
    pressOver_ = !pressOver_;
    Invalidate();
  }
  TGraphicControl::MouseMove(shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Worked out before the flags are cleared below. Click runs last, after the button has been
  // released and the base class has seen the mouse go up.
  bool click = pressed_ && button == mbLeft && Inside(x, y);
  if (button == mbLeft && pressed_) {
    pressed_ = pressOver_ = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(button, shift, x, y);
  if (click) Click();
}

}  // namespace vcl
