// The combo edit with its embedded button.
#include "Kxdotdot.h"

#include <windowsx.h>

#include "Forms.h"
#include "kxDraw.h"
#include "kxUtils.h"
#include "zelScoped.h"

namespace kx {

using vcl::TMessage;

namespace {

// The automatic button width: as wide as a vertical scroll bar, at least 15 pixels.
int AutoButtonWidth() { return kxMaxInt(GetSystemMetrics(SM_CXVSCROLL), 15); }


// The control sits in the published data-aware grid (or a grid derived from it).
bool InsideKxDBGrid(const vcl::TControl* Control) {
  // The parent's class is matched by name, derived classes included. A combo without a parent
  // counts as outside the grid.
  return Control->Parent() && kxInheritsFromClassName(&Control->Parent()->ClassType(), "TkxDBGrid");
}

bool TransparentFramed(TkxDBCustomCombo* Combo) {
  return kxFrameIsActive(*Combo->Frame()) && Combo->Frame()->Transparent();
}

// Either effect changes how the button is repainted: the parent's area under the host is redrawn
// first, and a down-arrow button takes its picture from a bitmap.
bool HasButtonEffects(const TkxDBCustomCombo* Combo) {
  return Combo->ButtonEffects()->Flat() || Combo->ButtonEffects()->Transparent();
}

// The host's rectangle in the coordinates of the combo's parent.
RECT HostAreaOnParent(TkxDBCustomCombo* Combo) {
  RECT r = Combo->ButtonHost()->BoundsRect();
  // BoundsRect is relative to the combo's client area, so the combo's client origin is mapped into
  // the parent. With that origin at (102, 52), a host at left 80 lands at 182. Without both
  // windows the combo's Left and Top stand in for it.
  POINT origin{0, 0};
  if (Combo->HandleAllocated() && Combo->Parent() && Combo->Parent()->HandleAllocated())
    MapWindowPoints(Combo->Handle(), Combo->Parent()->Handle(), &origin, 1);
  else
    origin = POINT{Combo->Left(), Combo->Top()};
  OffsetRect(&r, origin.x, origin.y);
  return r;
}

HWND ParentWindow(TkxDBCustomCombo* Combo) {
  // Null when the parent has no window yet. Callers then skip the repaint, and no window is
  // created just to ask.
  vcl::TWinControl* p = Combo->Parent();
  return p && p->HandleAllocated() ? p->Handle() : nullptr;
}

// Clears a flag when the scope ends, however it ends.
struct FlagScope {
  bool& flag;
  explicit FlagScope(bool& f) : flag(f) { flag = true; }
  // The flag is set to false, not put back to its earlier value, so scopes on the same flag must
  // not nest: the inner one would end the state for the outer one too.
  ~FlagScope() { flag = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
};

}  // namespace

// ---- the button's host ----

TBtnWinControl::TBtnWinControl(TkxDBCustomCombo* Combo) : vcl::TWinControl(Combo), combo_(Combo) {
  SetControlStyle(ControlStyle() | vcl::csReplicatable);
  SetTabStop(false);  // Tab stops at the combo, not at its button
}

void TBtnWinControl::WndProc(TMessage& Message) {
  TkxDBCustomCombo* c = combo_;
  switch (Message.Msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(Message.WParam);
      // An opaque host fills itself. Otherwise the background has to come from the parent, which
      // is asked to repaint only when the button has effects and its last paint found the mouse
      // over it.
      if (!kxIsInspectorPaintCopy(c) && !TransparentFramed(c)) {
        // The host shows the combo's colour around its button.
        RECT r{};
        GetClientRect(Handle(), &r);
        FillRect(dc, &r, zel::ZBrush(CreateSolidBrush(vcl::ColorToRGB(c->Color()))).get());
      } else if (HasButtonEffects(c) && c->ButtonPressed()) {
        if (HWND parent = ParentWindow(c)) {
          // UpdateWindow repaints the parent before it returns. While painting_ is set the
          // button's Paint leaves at once, so a button paint set off by this nested repaint draws
          // nothing.
          FlagScope painting(c->painting_);
          RECT r = HostAreaOnParent(c);
          InvalidateRect(parent, &r, TRUE);
          UpdateWindow(parent);
        }
      }
      // A nonzero result tells Windows the background is done. This holds also when nothing was
      // filled, so what lies under a transparent button stays visible.
      Message.Result = 1;
      return;
    }
    case vcl::CM_MOUSELEAVE:
      vcl::TWinControl::WndProc(Message);
      // A flat button changes its look when the mouse leaves, but a focused combo keeps the raised
      // look, so nothing needs redrawing then. In a transparent frame the parent's area is
      // invalidated as well, to bring back the background behind the button.
      if (c->ButtonEffects()->Flat() && !c->Focused()) {
        if (TransparentFramed(c)) {
          if (HWND parent = ParentWindow(c)) {
            RECT r = HostAreaOnParent(c);
            if (c->BorderStyle() == vcl::bsSingle) OffsetRect(&r, 2, 2);
            InvalidateRect(parent, &r, TRUE);
          }
        }
        Invalidate();
      }
      return;
    default:
      vcl::TWinControl::WndProc(Message);
  }
}

// ---- the button ----

TkxComboDlgButton::TkxComboDlgButton(TkxDBCustomCombo* Combo) : vcl::TSpeedButton(Combo), combo_(Combo) {
  SetControlStyle(ControlStyle() | vcl::csReplicatable);
}

void TkxComboDlgButton::Paint(HDC DC) {
  TkxDBCustomCombo* c = combo_;
  if (c->painting_) return;
  if (kxIsInspectorPaintCopy(c) && !c->HasState(vcl::csDesigning)) return;
  RECT r{0, 0, Width(), Height()};
  bool hot = MouseInControl();
  // Despite its name, buttonPressed_ records that the mouse is over the button, not that it is
  // held down. The host's background erase depends on it.
  c->buttonPressed_ = hot;
  bool focused = c->Focused();
  bool inGrid = InsideKxDBGrid(c);
  bool down = Down() || Pressed();
  // Stays true unless PaintButtonFace draws the whole face itself. If it is still true below, the
  // speed button paints its glyph.
  bool doDefault = true;
  // At rest outside the grid a button with a glyph shows just that glyph. For example, a flat
  // down-arrow button shows its bitmap at rest, and the drawn combo button once the mouse is over
  // it or the combo has the focus.
  bool glyphFace = !Glyph().Empty() && !hot && !focused && !inGrid;
  if (!glyphFace && !(c->ButtonEffects()->Transparent() && c->ButtonStyle() == cbsDownArrow)) {
    // The state as the face drawing reads it: 0 up, 1 disabled, 2 down.
    int state = !Enabled() ? 1 : down ? 2 : 0;
    vcl::TCanvas canvas(DC);
    // GetKeyState returns a signed 16-bit value. The cast to uint16_t stops sign extension, so
    // -127 is passed on as 0xFF81 and not as 0xFFFFFF81.
    c->PaintButtonFace(canvas, r, doDefault, state, UINT(uint16_t(GetKeyState(VK_LBUTTON))));
  }
  if (doDefault) vcl::TSpeedButton::Paint(DC);
  // A flat button at rest has no edge. Inside the grid the edge is drawn even at rest.
  if (Flat() && !hot && !focused && !inGrid) return;
  DrawEdge(DC, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

void TkxComboDlgButton::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  TkxDBCustomCombo* c = combo_;
  // Extra option 2 moves opening and closing from the press to the click: the press then only
  // updates the button, and kxComboButtonClick does the work. That method returns when the option
  // is off, so one click never toggles twice.
  if (c->ExtraOptions()[2].AsBoolean() || Button != vcl::mbLeft) {
    vcl::TSpeedButton::MouseDown(Button, Shift, X, Y);
    c->kxComboRepaintButton();
    return;
  }
  // The press itself opens or closes the drop-down.
  if (c->GetDroppedDown() && !c->Focused()) {
    // A list that is open while the combo lacks the focus needs the focus back first. If the combo
    // can't get it, the press is dropped.
    if (c->CanFocus()) c->SetFocus();
    if (!c->Focused()) return;
  }
  // The state is read after the focus change and before the inherited call, which may itself open
  // or close the list. If it did, the toggle below is skipped; otherwise a list just closed would
  // open again at once.
  bool wasDown = c->GetDroppedDown();
  vcl::TSpeedButton::MouseDown(Button, Shift, X, Y);
  c->kxComboRepaintButton();
  if (c->GetDroppedDown() != wasDown) return;
  if (wasDown)
    c->CloseUp(true);
  else
    c->DropDown();
}

void TkxComboDlgButton::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TSpeedButton::MouseUp(Button, Shift, X, Y);
  combo_->kxComboRepaintButton();
}

// ---- the button's looks ----

TkxComboButtonEffects::TkxComboButtonEffects(TkxDBCustomCombo* Combo, vcl::TControl* Button)
    : TkxButtonEffects(Combo, Button), combo_(Combo) {}

void TkxComboButtonEffects::RefreshButton() {
  // GetButtonGlyphHandle answers differently when Flat or Transparent change, so the glyph has to
  // be fetched again.
  if (combo_ && combo_->Button()) combo_->Button()->SetGlyphHandle(combo_->GetButtonGlyphHandle());
}

// ---- the combo ----

TkxDBCustomCombo::TkxDBCustomCombo(vcl::TComponent* AOwner) : TkxDBCustomEdit(AOwner) {
  buttonStyle_ = cbsEllipsis;
  // Host and button are created with the combo as their owner, so the destructor doesn't delete
  // them. The button sits inside the host, which is a window of its own and the one placed at the
  // combo's right edge.
  host_ = new TBtnWinControl(this);
  host_->SetBounds(0, 0, kxMaxInt(GetSystemMetrics(SM_CXVSCROLL) + 4, 17), 17);
  host_->SetVisible(true);
  host_->SetParent(this);
  button_ = new TkxComboDlgButton(this);
  button_->SetBounds(0, 0, host_->Width(), host_->Height());
  // The host starts wider than the button: with a 17-pixel scroll bar it is 21 wide and the button
  // 17. kxComboPlaceButton later gives both the same width.
  button_->SetWidth(AutoButtonWidth());
  button_->SetParent(host_);
  button_->OnClick = [this](vcl::TObject* Sender) { kxComboButtonClick(Sender); };
  button_->OnMouseDown = [](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {};
  button_->OnMouseUp = [](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {};
  limitEditRect_ = false;
  buttonGlyph_ = new vcl::TBitmap();
  buttonGlyph_->OnChange = [this] { UpdateButtonGlyph(); };
  buttonEffects_ = new TkxComboButtonEffects(this, button_);
  button_->SetGlyphHandle(GetButtonGlyphHandle());
}

TkxDBCustomCombo::~TkxDBCustomCombo() {
  // Unhooked first, so that deleting the bitmap can't call UpdateButtonGlyph on a combo that is
  // being destroyed.
  buttonGlyph_->OnChange = nullptr;
  delete buttonEffects_;
  buttonEffects_ = nullptr;
  delete buttonGlyph_;
  buttonGlyph_ = nullptr;
  if (dropDownGlyph_) DeleteObject(dropDownGlyph_);
  dropDownGlyph_ = nullptr;
}

void TkxDBCustomCombo::SetButtonStyle(TkxComboButtonStyle Value) {
  if (Value == buttonStyle_) return;
  buttonStyle_ = Value;
  button_->SetGlyphHandle(GetButtonGlyphHandle());
  button_->Invalidate();
}

void TkxDBCustomCombo::SetButtonGlyph(const vcl::TBitmap* Value) {
  buttonGlyph_->Assign(Value);
  Invalidate();
}

void TkxDBCustomCombo::SetButtonWidth(int Value) {
  if (Value == buttonWidth_) return;
  buttonWidth_ = Value;
  // 0 stands for the automatic width. buttonWidth_ keeps the 0, so Loaded knows to work the width
  // out again from the system metrics.
  button_->SetWidth(Value ? Value : AutoButtonWidth());
  kxComboPlaceButton();
}

void TkxDBCustomCombo::UpdateButtonGlyph() {
  button_->SetGlyphHandle(GetButtonGlyphHandle());
  Invalidate();
}

bool TkxDBCustomCombo::IsCustomGlyph() { return buttonStyle_ == cbsCustom; }

HBITMAP TkxDBCustomCombo::GetButtonGlyphHandle() {
  // A custom style with an empty bitmap falls through and ends with no glyph, as the tests below
  // let only the down arrow pass.
  if (buttonStyle_ == cbsCustom && buttonGlyph_ && !buttonGlyph_->Empty()) return buttonGlyph_->Handle();
  if (!buttonEffects_ || !HasButtonEffects(this)) return nullptr;
  if (buttonStyle_ != cbsDownArrow) return nullptr;
  // Loaded on first need and kept for later calls; the destructor releases it.
  if (!dropDownGlyph_) dropDownGlyph_ = LoadBitmapA(vcl::HInstance(), "KXDROPDOWN");
  return dropDownGlyph_;
}

void TkxDBCustomCombo::PaintButtonFace(vcl::TCanvas& Canvas, const RECT& Rect, bool& DoDefault, int State,
                                       UINT Flags) {
  // Leaves DoDefault true, so the speed button paints the custom glyph. The other styles draw the
  // complete face here and clear it.
  if (buttonStyle_ == cbsCustom) return;
  DoDefault = false;
  // A flat button at rest in an unfocused combo lets the background show through its face.
  bool clearFace = button_->Flat() && State != 2 && !Focused();
  if (buttonStyle_ == cbsEllipsis)
    kxDrawEllipsis(Canvas, Rect, State, clearFace, buttonEffects_->Transparent() || clearFace, uint16_t(Flags));
  else
    kxDrawComboButton(Canvas, Rect, State, uint16_t(Flags), Enabled());
}

// With listOnlyStyle_ at 1 a click on the text opens or closes the drop-down and never reaches the
// edit control; see WndProc.
bool TkxDBCustomCombo::TextClickEdits() { return listOnlyStyle_ != 1; }
bool TkxDBCustomCombo::GetDroppedDown() { return droppedDown_; }

void TkxDBCustomCombo::CloseUp(bool Accept) {
  // There is no list to close at this level: accepting only marks the value as modified.
  // droppedDown_ is cleared by DropDown when its handler returns, not here.
  if (Accept) SetModified(true);
}

void TkxDBCustomCombo::DropDown() {
  if (!OnCustomDropDown) return;
  {
    // The combo counts as dropped down exactly while OnCustomDropDown runs, so the handler must
    // not return before its popup is finished. Without a handler nothing opens.
    FlagScope dropped(droppedDown_);
    Invalidate();
    if (DataLink()->DataSet()) PrepareEdit();
    OnCustomDropDown(this);
    if (!EditorEnabled() && HandleAllocated()) HideCaret(Handle());
    Invalidate();
  }
}

// A list-only combo accepts editing only while it is dropped down.
bool TkxDBCustomCombo::EditorEnabled() { return listOnlyStyle_ != 1 || GetDroppedDown(); }

void TkxDBCustomCombo::SetEditRect() {
  if (!HandleAllocated()) return;
  RECT r{};
  r.bottom = ClientHeight() + 1;
  // The text ends 2 pixels before the host, or before the client edge when the button is hidden. A
  // host at 100 gives 98.
  r.right = (GetShowButton() ? host_->Left() : ClientWidth()) - 2;
  // An active frame takes precedence over the border style. Only the left and top of its margins
  // are used; right and bottom stay as computed above.
  if (kxFrameIsActive(*Frame())) {
    RECT margins{0, 0, r.right, r.bottom};
    kxFrameEditRect(*Frame(), margins);
    r.left = margins.left;
    r.top = margins.top;
  } else if (BorderStyle() == vcl::bsSingle) {
    r.left = r.top = 0;
  } else if (kxIsInDataInspector(this)) {
    r.left = r.top = 1;
  } else {
    r.left = r.top = 2;
  }
  // Windows honours this message only in multi-line edit controls, which is why CreateParams adds
  // ES_MULTILINE for limitEditRect_. The NP form sets the rectangle without a redraw.
  SendMessageA(Handle(), EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

bool TkxDBCustomCombo::GetShowButton() { return host_->Visible(); }

void TkxDBCustomCombo::SetShowButton(bool Value) {
  if (Value == GetShowButton()) return;
  host_->SetVisible(Value);
  // Skipped while loading, because Loaded places the button and sets the rectangle then.
  if (!HasState(vcl::csLoading)) SetEditRect();
  Invalidate();
}

void TkxDBCustomCombo::Loaded() {
  if (buttonWidth_ == 0) button_->SetWidth(AutoButtonWidth());
  if (Parent() || Owner()) kxComboPlaceButton();
  TkxDBCustomEdit::Loaded();
}

void TkxDBCustomCombo::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The inherited handling is skipped entirely, so the edit control neither places the caret
      // nor starts a selection. kxComboToggleByClick raises the mouse event itself.
      if (!TextClickEdits()) {
        kxComboToggleByClick(Message);
        return;
      }
      break;
    case WM_LBUTTONUP:
      if (!TextClickEdits()) ReleaseCapture();
      break;
    case vcl::CM_ENABLEDCHANGED:
      // The inherited handler runs first, then the button takes over the combo's state. The return
      // keeps the message from being handled twice.
      TkxDBCustomEdit::WndProc(Message);
      button_->SetEnabled(Enabled());
      return;
    default:
      break;
  }
  TkxDBCustomEdit::WndProc(Message);
}

void TkxDBCustomCombo::kxComboPlaceButton() {
  bool active = kxFrameIsActive(*Frame());
  int width = button_->Width();
  int left, height;
  if (vcl::NewStyleControls && BorderStyle() == vcl::bsSingle && Ctl3D()) {
    // Width is the outer width, hence the 4 for the border on both sides. A combo 121 wide with a
    // 17-pixel button puts the host at 100.
    left = Width() - width - 4;
    height = ClientHeight() - (active ? 2 : 0);
  } else {
    left = Width() - width - (active ? 2 : 0);
    height = ClientHeight() - (active ? 4 : 0);
  }
  host_->SetBounds(left, active ? 2 : 0, width, height);
  if (BorderStyle() == vcl::bsSingle)
    button_->SetBounds(0, 0, width, host_->Height());
  else
    button_->SetBounds(0, -1, width, host_->Height() + 1);
  // Must come last, as the text rectangle is measured from the host's new left edge.
  SetEditRect();
}

void TkxDBCustomCombo::kxComboRepaintButton() {
  if (!HasButtonEffects(this)) {
    button_->Invalidate();
    return;
  }
  // The parent repaints its area at once, before the button is invalidated, so the button is drawn
  // over a fresh background.
  if (HWND parent = ParentWindow(this)) {
    RECT r = HostAreaOnParent(this);
    InvalidateRect(parent, &r, TRUE);
    UpdateWindow(parent);
  }
  button_->Invalidate();
}

int TkxDBCustomCombo::GetButtonWidth() { return host_->Width(); }
int TkxDBCustomCombo::GetTextRightEdge() { return host_->Left() - 1; }

void TkxDBCustomCombo::CreateParams(vcl::TCreateParams& Params) {
  TkxDBCustomEdit::CreateParams(Params);
  Params.Style &= ~DWORD(ES_WANTRETURN | ES_AUTOVSCROLL);
  // Keeps the combo's own painting from drawing over the host window.
  Params.Style |= WS_CLIPCHILDREN;
  // A multi-line window keeps its text inside the formatting rectangle, clear of the button.
  // (The class library has no right-to-left reading order.)
  if (limitEditRect_) Params.Style |= ES_MULTILINE;
}

void TkxDBCustomCombo::CreateWnd() {
  TkxDBCustomEdit::CreateWnd();
  // Needs the window just created: SetEditRect does nothing without a handle, and the placing uses
  // the client height.
  kxComboPlaceButton();
  // The button shows with the combo.
  host_->Handle();
}

void TkxDBCustomCombo::kxComboDropDownKeys(WORD& Key, vcl::TShiftState /*Shift*/) {
  bool alt = GetKeyState(VK_MENU) < 0;
  // Enter accepts and Escape closes without accepting, both only while dropped down and without
  // Alt. Setting Key to 0 marks it as used, so neither key acts a second time.
  if ((Key == VK_RETURN || Key == VK_ESCAPE) && GetDroppedDown() && !alt) {
    CloseUp(Key == VK_RETURN);
    Key = 0;
    return;
  }
  if ((Key == VK_UP || Key == VK_DOWN) && alt) {
    if (GetDroppedDown())
      CloseUp(true);
    else
      DropDown();
    Key = 0;
  }
}

void TkxDBCustomCombo::KeyDown(WORD& Key, vcl::TShiftState Shift) {
  kxComboDropDownKeys(Key, Shift);
  TkxDBCustomEdit::KeyDown(Key, Shift);
  // Checked after the inherited call, so the base class still sees the key before an editing key
  // is swallowed in a combo that can't be edited.
  if (Key != 0 && kxIsTextEditKey(Key) && !EditorEnabled()) Key = 0;
}

void TkxDBCustomCombo::KeyPress(char& Key) {
  if (Key == '\t' && IsMasked()) return;
  TkxDBCustomEdit::KeyPress(Key);
}

void TkxDBCustomCombo::WMPaint(TMessage& Message) {
  TkxDBCustomEdit::WMPaint(Message);
  if (!host_->HandleAllocated()) return;
  // The host is a separate window and must be repainted after the combo. Outside the data
  // inspector this happens at once; inside it waits for the next paint message.
  host_->Invalidate();
  if (!kxIsInDataInspector(this)) UpdateWindow(host_->Handle());
}

void TkxDBCustomCombo::WMSize(TMessage& Message) {
  TkxDBCustomEdit::WMSize(Message);
  kxComboPlaceButton();
}

void TkxDBCustomCombo::WMSetFocus(TMessage& Message) {
  TkxDBCustomEdit::WMSetFocus(Message);
  Invalidate();
}

void TkxDBCustomCombo::CMEnter(TMessage& Message) {
  TkxDBCustomEdit::CMEnter(Message);
  if (!buttonEffects_->Flat()) return;
  // A flat button looks different with the focus, so entering and leaving the combo both redraw
  // it.
  kxComboPlaceButton();
  button_->Invalidate();
}

void TkxDBCustomCombo::CMExit(TMessage& Message) {
  TkxDBCustomEdit::CMExit(Message);
  if (buttonEffects_->Flat()) button_->Invalidate();
}

void TkxDBCustomCombo::kxComboToggleByClick(TMessage& Message) {
  // Inside the data-aware grid the grid keeps the focus; the click only opens or closes.
  bool inGrid = Parent() && kxInheritsFromClassName(&Parent()->ClassType(), "TkxCustomDBGrid");
  if (!inGrid && CanFocus()) SetFocus();
  if (GetDroppedDown())
    CloseUp(true);
  else
    DropDown();
  // The inherited button-down handling was skipped, so its work is done by hand here: the clicked
  // state that a later release turns into a click, and the MouseDown call with the double-click
  // flag where it applies.
  if (ControlStyle() & vcl::csClickEvents) SetControlState(ControlState() | vcl::csClicked);
  vcl::TShiftState shift = vcl::MouseShiftState(Message.WParam);
  if (Message.Msg == WM_LBUTTONDBLCLK) shift |= vcl::ssDouble;
  MouseDown(vcl::mbLeft, shift, GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
}

void TkxDBCustomCombo::kxComboButtonClick(vcl::TObject* /*Sender*/) {
  if (!ExtraOptions()[2].AsBoolean()) return;
  if (GetDroppedDown()) {
    CloseUp(true);
    return;
  }
  // The drop-down opens only if the combo really got the focus. Closing, above, doesn't depend on
  // it.
  if (CanFocus()) SetFocus();
  // (The class library's forms have no MDI children, whose active control may hold the
  // focus for the combo.)
  if (Focused()) DropDown();
}

}  // namespace kx
