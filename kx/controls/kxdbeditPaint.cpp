// The masked data-aware edit: window styles, the formatting rectangle and its own painting.
#include <algorithm>

#include "kxDraw.h"
#include "kxUtils.h"
#include "kxdbedit.h"
#include "zelScoped.h"

namespace kx {

using vcl::TMessage;

namespace {

// Longer text is cut to this many bytes before kxEditPaint measures it, so the alignment works
// with the width of the shortened text.
constexpr size_t kMaxPaintedChars = 255;

// Looks at the immediate parent only; a null control, a missing parent or another class all give
// nullptr.
vcl::TWinControl* ParentNamed(const vcl::TControl* Control, const char* ClassName) {
  vcl::TWinControl* p = Control ? Control->Parent() : nullptr;
  return p && kxInheritsFromClassName(&p->ClassType(), ClassName) ? p : nullptr;
}

// The edit sits in the set's published grid (recognised by class name).
vcl::TWinControl* ParentKxDBGrid(const vcl::TControl* Control) { return ParentNamed(Control, "TkxDBGrid"); }

// ... and that grid has the window focus.
bool InFocusedKxDBGrid(const vcl::TControl* Control) {
  vcl::TWinControl* grid = ParentKxDBGrid(Control);
  return grid && grid->HandleAllocated() && grid->Focused();
}

bool PaintingCopy(const vcl::TControl* Control) { return (Control->ControlState() & vcl::csPaintCopy) != 0; }

bool IsMemoType(const vcl::TField* Field) {
  return Field && (Field->DataType() == vcl::ftMemo || Field->DataType() == vcl::ftFmtMemo);
}

// The font the control's text is measured with while it has no window of its own yet.
class ScreenFont {
 public:
  // Members are built in the order they are declared, not the order of this list: the selection
  // needs the context and the font to exist already.
  explicit ScreenFont(const vcl::TFont& Font)
      : dc_(nullptr), font_(Font.CreateHandle()), selected_(dc_.get(), font_.get()) {}
  HDC DC() const { return dc_.get(); }

 private:
  // Left in the reverse order: the font taken out, deleted, the context given back.
  zel::ZWindowDC dc_;
  zel::ZFont font_;
  zel::ZSelectObject selected_;
};

}  // namespace

// ---- TkxCustomMaskEdit ----

void TkxCustomMaskEdit::CreateParams(vcl::TCreateParams& Params) {
  vcl::TCustomMaskEdit::CreateParams(Params);
  // Both styles are cleared whatever the inherited code chose, so that only wordWrap_ and
  // wantReturns_ can bring them back below.
  Params.Style &= ~static_cast<DWORD>(ES_WANTRETURN | ES_AUTOVSCROLL);
  // A multi-line window takes a formatting rectangle; one without a border needs it to keep
  // its text off the edges.
  if (BorderStyle() == vcl::bsNone || wordWrap_) Params.Style |= ES_MULTILINE;
  // A multi-line edit wraps only while it does not scroll sideways, so ES_AUTOHSCROLL has to go
  // when wrapping is on.
  if (wordWrap_) {
    Params.Style |= ES_AUTOVSCROLL;
    Params.Style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
  }
  if (wantReturns_) Params.Style |= ES_WANTRETURN;
  if (showVertScrollBar_) Params.Style |= WS_VSCROLL;
}

void TkxCustomMaskEdit::CreateWnd() {
  vcl::TCustomMaskEdit::CreateWnd();
  // The height is settled before SetEditRect, which reads the client height. An edit inside a grid
  // keeps the height it was given.
  if (BorderStyle() == vcl::bsNone && AutoSize() && !kxEditParentGrid(this)) kxFrameAdjustHeight(*frame_);
  SetEditRect();
}

// Starts from the whole client area, and the first matching case sets the margins: a borderless
// edit in an inspector, a borderless edit in a grid, an enabled frame, then the plain edit. It has
// to run again whenever the window, its size or its font changes.
void TkxCustomMaskEdit::SetEditRect() {
  if (!HandleAllocated()) return;
  // A client area of 100 by 20 gives right 99 and bottom 21; the cases below move the left and
  // top, and only the frame case also moves the right.
  RECT r{0, 0, ClientWidth() - 1, ClientHeight() + 1};
  const bool noBorder = BorderStyle() == vcl::bsNone;
  if (noBorder && kxIsInDataInspector(this)) {
    r.left = r.top = 1;
  } else if (noBorder && kxEditParentGrid(this)) {
    r.left = r.top = 2;
  } else if (frame_->Enabled()) {
    kxFrameEditRect(*frame_, r);
  } else {
    r.left = r.top = noBorder ? 1 : 0;
  }
  // Only multi-line edits obey this message, which is why CreateParams gives borderless edits
  // ES_MULTILINE. The NP form sets the rectangle without redrawing the text.
  SendMessageA(Handle(), EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TkxCustomMaskEdit::CMFontChanged(TMessage& Message) {
  vcl::TCustomMaskEdit::CMFontChanged(Message);
  // While the owner is still loading, the rectangle is left alone; CreateWnd and WMSize set it as
  // well.
  if (!(Owner() && Owner()->HasState(vcl::csLoading))) SetEditRect();
}

void TkxCustomMaskEdit::WMSize(TMessage& Message) {
  vcl::TCustomMaskEdit::WMSize(Message);
  SetEditRect();
}

// ---- TkxDBCustomEdit ----

void TkxDBCustomEdit::CreateParams(vcl::TCreateParams& Params) {
  TkxCustomMaskEdit::CreateParams(Params);
  TkxEditFrame& frame = *Frame();
  if (frame.Enabled()) Params.Style &= ~static_cast<DWORD>(WS_BORDER);
  // The button's width is taken off first, so the one-line test sees only the room left for text.
  RECT r{0, 0, Width() - GetButtonWidth(), Height()};
  ScreenFont measure(Font());
  if (kxRectHoldsOneLine(measure.DC(), r, 0)) {
    // One line only: scrolling sideways instead of wrapping, and a password needs a
    // single-line window (a multi-line one shows the text).
    if (WordWrap()) Params.Style |= ES_AUTOHSCROLL;
    if ((BorderStyle() == vcl::bsNone || frame.Enabled()) && PasswordChar())
      Params.Style &= ~static_cast<DWORD>(ES_MULTILINE);
  }
  // WS_EX_TRANSPARENT makes Windows paint the siblings beneath before this window.
  // TransparentPaint is tested too, so a window made while that flag is cleared goes without the
  // style.
  if (kxFrameTransparentActive(frame) && frame.TransparentPaint()) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TkxDBCustomEdit::CreateWnd() {
  TkxCustomMaskEdit::CreateWnd();
  // The parent must not clip the edit away from what it paints beneath it.
  if (kxFrameTransparentActive(*Frame()) && Parent()) kxRemoveClipChildren(Parent());
}

void TkxDBCustomEdit::WMPaint(TMessage& Message) {
  const bool frameActive = kxFrameIsActive(*Frame());
  // The system edit paints by itself only what it can show correctly: left-aligned text without a
  // frame, or the text being edited. A paint copy, a disabled editor or a cell of the focused grid
  // goes to kxEditPaint instead.
  const bool windowPaints = ((kxAlignment() == vcl::taLeftJustify && !frameActive) || focused_) && EditorEnabled() &&
                            !InFocusedKxDBGrid(this) && !PaintingCopy(this);
  if (windowPaints) {
    TkxCustomMaskEdit::WMPaint(Message);
    if (!frameActive) return;
    HWND h = Handle();
    // The inherited paint has already finished its own paint cycle, so the frame needs a fresh
    // context. It is drawn last so that the text painting cannot cover it.
    const zel::ZWindowDC dc(h);
    if (!dc) return;
    vcl::TCanvas& canvas = *ControlCanvas();
    canvas.SetHandle(dc.get());
    PaintFrame(canvas);
    canvas.SetHandle(nullptr);
    return;
  }
  // A context in WParam belongs to the sender, who wants the picture drawn there; BeginPaint and
  // EndPaint are then left out.
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  PAINTSTRUCT ps{};
  HWND h = Handle();
  const bool ownPaint = dc == nullptr;
  if (ownPaint) dc = BeginPaint(h, &ps);
  // The canvas lets go of the context before EndPaint releases it, however the painting ends.
  zel::ZScopeExit done([&] {
    ControlCanvas()->SetHandle(nullptr);
    if (ownPaint) EndPaint(h, &ps);
  });
  kxEditPaint(dc);
  Message.Result = 0;
}

// Paints in layers: border, background, text, frame, focus rectangle. The canvas stays attached to
// DC on return, and WMPaint detaches it.
void TkxDBCustomEdit::kxEditPaint(HDC DC) {
  vcl::TCanvas& c = *ControlCanvas();
  c.SetHandle(DC);
  TkxEditFrame& frame = *Frame();
  const bool frameActive = kxFrameIsActive(frame);
  const bool transparent = frameActive && frame.Transparent();
  const bool paintCopy = PaintingCopy(this);
  const bool inInspector = kxIsInDataInspector(this);
  const bool inspectorCopy = inInspector && paintCopy;
  const bool singleBorder = BorderStyle() == vcl::bsSingle;
  vcl::TWinControl* kxGrid = ParentKxDBGrid(this);
  const bool inFocusedKxGrid = InFocusedKxDBGrid(this);
  vcl::TField* field = Field();

  c.Font().Assign(&Font());
  RECT r = ClientRect();
  // Grey text on a grey background would vanish, so such an edit keeps a normal text colour even
  // when disabled.
  if (!Enabled() && Color() != vcl::clGrayText)
    c.Font().SetColor(vcl::clGrayText);
  else if (vcl::TWinControl* grid = kxEditParentGrid(this))
    c.Font().SetColor(grid->Font().Color());

  if (singleBorder && (!vcl::NewStyleControls || !Ctl3D() || (!paintCopy && kxGrid))) {
    FrameRect(DC, &r, zel::ZBrush(CreateSolidBrush(vcl::ColorToRGB(vcl::SystemColor(COLOR_WINDOWFRAME)))).get());
  }

  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(Color());
  InflateRect(&r, -1, -1);
  // A transparent frame and an inspector's copy keep the pixels already beneath them.
  if (!transparent && !inspectorCopy) c.FillRect(r);

  if (GetShowButton() && !inspectorCopy)
    GetEditRect(r);
  else
    r = ClientRect();
  InflateRect(&r, -1, -1);

  std::string s;
  // A paint copy stands for a record other than the one being edited, so its text comes from the
  // field and not from the window. MapText has the first say, and its result replaces the field's
  // own text.
  if (paintCopy && field) {
    std::string mapped;
    if (MapText(field->AsString(), mapped))
      s = mapped;
    else
      s = IsMemoType(field) ? field->AsString() : field->DisplayText();
  } else if (IsMemoType(field)) {
    s = field->AsString();
  } else {
    s = EditText();
  }
  if (s.size() > kMaxPaintedChars) s.resize(kMaxPaintedChars);

  // Highlighting replaces the caret as the sign of focus, for an edit that cannot be typed in or a
  // cell of the focused grid. In the grid case the hook runs after the defaults and can change
  // both colours.
  const bool focusRect = !paintCopy && ((Focused() && !EditorEnabled()) || inFocusedKxGrid);
  if (focusRect) {
    c.Brush().SetColor(vcl::clHighlight);
    c.Font().SetColor(vcl::clHighlightText);
    if (inFocusedKxGrid)
      if (TkxGridCellColorsHook hook = kxGridCellColorsHook()) hook(kxGrid, field, true, &c.Font(), &c.Brush());
  }

  // m is the top of the text and also the base of its left offset in the plain case, where x
  // becomes m + 1.
  int m;
  if (inInspector)
    m = 1;
  else if (inFocusedKxGrid || (kxGrid && Focused()))
    m = BorderStyle() == vcl::bsNone ? 2 : 3;
  else
    m = vcl::NewStyleControls ? 1 : 2;

  int x;
  if (inInspector) {
    x = 3;
  } else if (frameActive) {
    // Replaces m as well as x, so the value chosen above does not count for an active frame.
    frame.GetTextOffsets(x, m, focused_);
  } else {
    x = m + 1;
  }
  const vcl::TAlignment alignment = kxAlignment();
  const int textWidth = c.TextWidth(s);
  // Without a button or frame, a client width of 100 leaves r.right at 99 and right at 98; text 40
  // wide with m = 1 then starts at 57. The frame's offset is subtracted here because it pushes
  // text inwards from the right edge.
  if (alignment == vcl::taRightJustify) {
    int right;
    if (inspectorCopy)
      right = ClientRect().right;
    else if (GetShowButton())
      right = GetTextRightEdge() - 1 - (transparent ? 1 : 0);
    else
      right = r.right - 1;
    x = right - textWidth - m;
    if (frameActive) x -= frame.NonFocusTextOffsetX();
  } else if (alignment == vcl::taCenter) {
    x = (r.left + r.right - textWidth) / 2;
  }

  if (PasswordChar()) std::fill(s.begin(), s.end(), PasswordChar());

  int px = x, py = m;
  if (paintCopy) {
    if (field && !vcl::NewStyleControls)
      py = m + 1;
    else
      px = x - 1;
  }

  unsigned options = 0;
  if (WordWrap()) options |= kxdtWordWrap;
  if (inspectorCopy || (transparent && !focused_)) options |= kxdtNoFill;
  if (inInspector) r.bottom = ClientRect().bottom;
  if (transparent && !focused_ && frame.NonFocusTransparentFontColor() != vcl::clNone)
    c.Font().SetColor(frame.NonFocusTransparentFontColor());

  const TAlignment drawAlignment = static_cast<TAlignment>(alignment);
  if (frameActive && focused_) {
    // The text rectangle shrinks by 2 pixels on each side, or by 1 net for the thin box and single
    // styles, to stay inside the drawn edges.
    InflateRect(&r, -2, -2);
    if (frame.FocusStyle() == efsFrameBox || frame.FocusStyle() == efsFrameSingle) InflateRect(&r, 1, 1);
    if (IsOwnerDrawn())
      PaintText(c, r, px - 1, py - 1, s);
    else
      kxDrawTextInRect(c, r, 1, options, drawAlignment, s.c_str(), 0);
  } else if (IsOwnerDrawn()) {
    PaintText(c, r, px - 1, py - 1, s);
  } else {
    kxDrawTextInRect(c, r, px - 1, options, drawAlignment, s.c_str(), py - 1);
  }

  // Drawn after the text, whose background fill could otherwise cover the edges.
  if (frameActive) PaintFrame(c);

  if (focusRect) {
    if (singleBorder) {
      GetEditRect(r);
      ++r.left;
      ++r.top;
      --r.bottom;
    }
    if (!(frameActive && focused_)) GetEditRect(r);
    c.DrawFocusRect(r);
  }
}

void TkxDBCustomEdit::WMEraseBkgnd(TMessage& Message) {
  // A result of 1 tells Windows that the background is dealt with, which keeps the pixels that
  // must show through.
  if (kxIsInspectorPaintCopy(this) || (kxFrameTransparentActive(*Frame()) && !focused_)) {
    Message.Result = 1;
    return;
  }
  // The edit's colour, also in the margin that the edit's own painting leaves (the system's
  // edit window erases only while it paints).
  RECT r = ClientRect();
  FillRect(reinterpret_cast<HDC>(Message.WParam), &r, zel::ZBrush(CreateSolidBrush(vcl::ColorToRGB(Color()))).get());
  Message.Result = 1;
}

void TkxDBCustomEdit::CMTextChanged(TMessage& Message) {
  // Text drawn without a background must not show the old text through.
  if (kxFrameTransparentActive(*Frame()) && !focused_) kxFrameEraseTextArea(*Frame(), false);
  TkxCustomMaskEdit::CMTextChanged(Message);
}

void TkxDBCustomEdit::WMSetFocus(TMessage& Message) {
  TkxCustomMaskEdit::WMSetFocus(Message);
  // The system edit creates and shows its caret while handling the focus message, so hiding it has
  // to come afterwards.
  if (!EditorEnabled()) HideCaret(Handle());
}

void TkxDBCustomEdit::WMVScroll(TMessage& Message) {
  // An unfocused transparent edit is not painted by its own window, so it takes the focus before
  // the scrolling moves any text.
  if (kxFrameTransparentActive(*Frame()) && !focused_ && CanFocus()) SetFocus();
  if (ParentNamed(this, "TkxCustomDBGrid") && !Focused()) SetFocus();
  InheritedWndProc(Message);
}

}  // namespace kx
