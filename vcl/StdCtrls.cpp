/*
 * Implements labels, group boxes, edits and memos. A label and a group box paint themselves, and a
 * label also measures its text to size itself. An edit wraps a system edit window: while the
 * window exists it holds the text, selection and modified flag, and otherwise fields of the object
 * stand in for them. DestroyWnd saves the selection and flag and CreateWnd puts them back, so
 * properties that need another window style can simply have the window made again. A memo builds
 * on the edit, offers its text as a list of lines, and decides whether Tab, Return and Escape
 * belong to it or to the form.
 */
#include "StdCtrls.h"

#include <algorithm>

#include "FormReader.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

// ---- TCustomLabel

void TCustomLabel::DeclareProperties(TClassInfo& info) {
  using C = TCustomLabel;
  RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  PublishProperty<C>(
      info, "Alignment", TTypeKind::tkEnumeration, "TAlignment",
      [](const C& c) { return static_cast<int>(c.Alignment()); },
      [](C& c, const Variant& v) { c.SetAlignment(static_cast<TAlignment>(v.AsInteger())); },
      std::function<bool(const C&)>([](const C&) { return false; }));
  PublishObjectProperty<C>(
      info, "FocusControl", "TWinControl", [](const C& c) -> TObject* { return c.FocusControl(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetFocusControl(ObjectAs<TWinControl>(v)); }),
      std::function<bool(const C&)>([](const C& c) { return c.FocusControl() != nullptr; }));
  PublishRead<C>(info, "Transparent", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Transparent(); },
                 [](C& c, const Variant& v) { c.SetTransparent(v.AsBoolean()); });
  PublishRead<C>(info, "AutoSize", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.AutoSize(); },
                 [](C& c, const Variant& v) { c.SetAutoSize(v.AsBoolean()); });
  PublishRead<C>(info, "WordWrap", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.WordWrap(); },
                 [](C& c, const Variant& v) { c.SetWordWrap(v.AsBoolean()); });
  PublishRead<C>(info, "ShowAccelChar", TTypeKind::tkEnumeration, "Boolean",
                 [](const C& c) { return c.ShowAccelChar(); },
                 [](C& c, const Variant& v) { c.SetShowAccelChar(v.AsBoolean()); });
  RegisterEnumNames("TTextLayout", {"tlTop", "tlCenter", "tlBottom"});
  PublishRead<C>(info, "Layout", TTypeKind::tkEnumeration, "TTextLayout",
                 [](const C& c) { return static_cast<int>(c.Layout()); }, [](C& c, const Variant& v) {
                   const int l = v.AsInteger();
                   c.SetLayout(l >= tlTop && l <= tlBottom ? static_cast<TTextLayout>(l) : tlTop);
                 });
  PublishControlProperties(info, {"ParentFont", "ParentColor", "Align", "ParentShowHint", "ShowHint"});
}

void TCustomLabel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Invalidate();
}

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  width_ = 65;
  height_ = 17;
}

void TCustomLabel::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  // Switching the property off keeps the current size, because AdjustBounds then returns at once.
  autoSize_ = value;
  AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout value) {
  if (value == layout_) return;
  layout_ = value;
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool value) {
  if (value == showAccelChar_) return;
  showAccelChar_ = value;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::Loaded() {
  // The inherited call comes first because AdjustBounds does nothing while csLoading is set.
  // Properties read from a form therefore cause one measurement here, not one each.
  TGraphicControl::Loaded();
  AdjustBounds();
}

// Measuring and painting both take their flags from here, so that the measured size fits the drawn
// text. A flag added for only one of them would make the two disagree.
UINT TCustomLabel::TextFlags() const {
  UINT flags = DT_EXPANDTABS;
  flags |= alignment_ == taLeftJustify ? DT_LEFT : alignment_ == taRightJustify ? DT_RIGHT : DT_CENTER;
  if (wordWrap_) flags |= DT_WORDBREAK;
  // Without this flag DrawText takes "&" as the mark of an underlined letter: "A&B" is drawn as
  // "AB" with the B underlined, and with the flag as "A&B".
  if (!showAccelChar_) flags |= DT_NOPREFIX;
  return flags;
}

namespace {

// The font a label draws with, selected into a device context for as long as it lives.
class LabelFontSelection {
 public:
  // A default font uses the shared stock font and leaves own_ null. Any other font gets a handle
  // of its own, which the destructor deletes.
  LabelFontSelection(HDC dc, const TFont& font)
      : dc_(dc), own_(font.IsDefault() ? nullptr : font.CreateHandle()),
        old_(SelectObject(dc, own_ ? static_cast<HGDIOBJ>(own_) : GetStockObject(DEFAULT_GUI_FONT))) {}
  ~LabelFontSelection() {
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // device context.
    SelectObject(dc_, old_);
    if (own_) DeleteObject(own_);
  }
  // A copy would restore the context and delete the font a second time.
  LabelFontSelection(const LabelFontSelection&) = delete;
  LabelFontSelection& operator=(const LabelFontSelection&) = delete;

 private:
  // Members are initialized in this order, and old_ is set up from own_, so own_ has to stay
  // declared before it.
  HDC dc_;
  HFONT own_;
  HGDIOBJ old_;
};

// DrawText's text: an empty caption still measures one line.
std::string LabelText(const std::string& caption) { return caption.empty() ? std::string(" ") : caption; }

}  // namespace

void TCustomLabel::AdjustBounds() {
  // While loading, the caption, font and alignment may not all be set yet, so the size would come
  // from half-read properties.
  if (!autoSize_ || HasState(csLoading) || HasState(csDestroying)) return;
  // The screen's device context is enough for measuring, so a label can be sized before it is ever
  // painted.
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  // With word wrap the rectangle's width is the limit at which DrawText breaks lines, and only the
  // height grows. Without it, the width starts at 0 and DT_CALCRECT widens the rectangle to the
  // text.
  RECT r{0, 0, wordWrap_ ? std::max(Width(), 1) : 0, 0};
  {
    // The inner block ends before ReleaseDC, so the old font is back in the context when it is
    // returned.
    LabelFontSelection font(dc, Font());
    const std::string text = LabelText(Caption());
    DrawTextA(dc, text.c_str(), int(text.size()), &r, TextFlags() | DT_CALCRECT);
  }
  ReleaseDC(nullptr, dc);
  // A wrapped label keeps its width and changes only its height. A right-aligned one without wrap
  // moves: at left 10 with width 65, a text 40 wide gives left 10 + 65 - 40 = 35, and the right
  // edge stays at 75.
  const int width = wordWrap_ ? Width() : int(r.right - r.left);
  const int height = int(r.bottom - r.top);
  // A right-aligned label keeps its right edge.
  const int left = alignment_ == taRightJustify && !wordWrap_ ? Left() + Width() - width : Left();
  SetBounds(left, Top(), width, height);
}

void TCustomLabel::SetFocusControl(TWinControl* control) {
  if (control == focusControl_) return;
  // The label asks to be told when the control is destroyed, and withdraws that request from the
  // old control before it takes a new one.
  if (focusControl_) focusControl_->RemoveFreeNotification(this);
  focusControl_ = control;
  if (control) control->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  // Clears the pointer when the control is removed, since WndProc would otherwise send the focus
  // to a destroyed object.
  if (operation == TOperation::opRemove && component == focusControl_) focusControl_ = nullptr;
}

void TCustomLabel::Paint(HDC dc) {
  RECT r{0, 0, Width(), Height()};
  // The temporary brush lives until the end of the statement, so it is freed only after FillRect
  // has used it.
  if (!transparent_) FillRect(dc, &r, zel::ZBrush(CreateSolidBrush(ColorToRGB(Color()))).get());
  LabelFontSelection font(dc, Font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Enabled() ? Font().Color() : clGrayText));
  const std::string text = Caption();
  if (layout_ != tlTop) {
    // The text's own height places it in the middle or at the bottom.
    RECT calc = r;
    const std::string measured = LabelText(text);
    DrawTextA(dc, measured.c_str(), int(measured.size()), &calc, TextFlags() | DT_CALCRECT);
    const int textHeight = int(calc.bottom - calc.top);
    // The rectangle's top is 0, so its bottom is the label's height. With height 40 and text
    // height 16 the text starts at 24 for tlBottom and at 12 for tlCenter. A text taller than the
    // label gets a negative start and is cut off at the top.
    r.top = layout_ == tlBottom ? r.bottom - textHeight : (r.bottom - textHeight) / 2;
  }
  DrawTextA(dc, text.c_str(), int(text.size()), &r, TextFlags());
}

void TCustomLabel::WndProc(TMessage& m) {
  // Both the font and the caption decide the text's size, so either change measures again before
  // the message goes on.
  if (m.Msg == CM_FONTCHANGED || m.Msg == CM_TEXTCHANGED) AdjustBounds();
  // A label cannot take the focus, so its accelerator hands it to the linked control. If that
  // control cannot take it now, the message goes on to the inherited handling.
  if (m.Msg == CM_DIALOGCHAR && focusControl_ && Enabled() && IsAccel(m.WParam, Caption()) &&
      focusControl_->CanFocus()) {
    focusControl_->SetFocus();
    m.Result = 1;
    return;
  }
  TGraphicControl::WndProc(m);
}

// ---- TCustomGroupBox

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TCustomControl(owner) {
  width_ = 185;
  height_ = 105;
}

void TCustomGroupBox::WndProc(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR && IsAccel(m.WParam, Caption()) && CanFocus()) {
    // Starts from no current control and goes forward, so the accelerator leads into the box and
    // not to the box itself.
    SelectNext(nullptr, true);
    m.Result = 1;
    return;
  }
  TCustomControl::WndProc(m);
}

void TCustomGroupBox::Paint() {
  TCanvas& c = Canvas();
  RECT all;
  GetClientRect(Handle(), &all);
  c.FillRect(all);
  std::string text = Caption();
  // An empty caption is measured as "0", because the frame's position needs the height of a line
  // even when there is no text.
  SIZE size = c.TextExtent(text.empty() ? std::string("0") : text);
  RECT frame = all;
  // The frame starts half a line down, so that its top edge runs through the middle of the
  // caption.
  frame.top += size.cy / 2;
  DrawEdge(c.Handle(), &frame, EDGE_ETCHED, BF_RECT);
  if (text.empty()) return;
  // Clears a gap in the frame line, with one pixel to spare on each side. A caption 40 wide gives
  // a gap from 8 to 50, and the text, moved by one, covers 9 to 49.
  RECT r{8, 0, 8 + size.cx + 2, size.cy};
  c.FillRect(r);
  SetBkMode(c.Handle(), TRANSPARENT);
  c.Font().SetColor(Enabled() ? clBtnText : clGrayText);
  r.left += 1;
  c.DrawText(text, r, DT_LEFT | DT_SINGLELINE);
}

// ---- TCustomEdit

void TCustomEdit::DeclareProperties(TClassInfo& info) {
  using C = TCustomEdit;
  RegisterEnumNames("TBorderStyle", {"bsNone", "bsSingle"});
  RegisterEnumNames("TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"});
  PublishProperty<C>(
      info, "AutoSelect", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.AutoSelect(); },
      [](C& c, const Variant& v) { c.SetAutoSelect(v.AsBoolean()); });
  PublishProperty<C>(
      info, "AutoSize", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.AutoSize(); },
      [](C& c, const Variant& v) { c.SetAutoSize(v.AsBoolean()); });
  PublishProperty<C>(
      info, "BorderStyle", TTypeKind::tkEnumeration, "TBorderStyle",
      [](const C& c) { return static_cast<int>(c.BorderStyle()); },
      [](C& c, const Variant& v) { c.SetBorderStyle(v.AsInteger() == bsNone ? bsNone : bsSingle); });
  PublishProperty<C>(
      info, "CharCase", TTypeKind::tkEnumeration, "TEditCharCase",
      [](const C& c) { return static_cast<int>(c.CharCase()); },
      [](C& c, const Variant& v) {
        int k = v.AsInteger();
        c.SetCharCase(k == ecUpperCase ? ecUpperCase : k == ecLowerCase ? ecLowerCase : ecNormal);
      });
  PublishProperty<C>(
      info, "MaxLength", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.MaxLength(); },
      [](C& c, const Variant& v) { c.SetMaxLength(v.AsInteger()); });
  // A zero character and an empty string stand for each other, both meaning no password character.
  // From a longer string only the first character counts.
  PublishProperty<C>(
      info, "PasswordChar", TTypeKind::tkChar, "Char",
      [](const C& c) { return c.PasswordChar() ? std::string(1, c.PasswordChar()) : std::string(); },
      [](C& c, const Variant& v) {
        std::string t = v.AsString();
        c.SetPasswordChar(t.empty() ? '\0' : t[0]);
      });
  PublishProperty<C>(
      info, "ReadOnly", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.ReadOnly(); },
      [](C& c, const Variant& v) { c.SetReadOnly(v.AsBoolean()); });
  PublishEvent<C>(info, "OnChange", "TNotifyEvent", &C::OnChange);
}

void TEdit::DeclareProperties(TClassInfo& info) {
  using C = TEdit;
  // Text() is not const, as it may have to ask the window, hence the cast.
  PublishRead<C>(info, "Text", TTypeKind::tkString, "TCaption", [](const C& c) { return const_cast<C&>(c).Text(); },
                 [](C& c, const Variant& v) { c.SetText(v.AsString()); });
}

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  width_ = 121;
  height_ = 21;
  color_ = clWindow;
}

TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::SetFontName(const std::string& name) {
  if (name == fontName_) return;
  fontName_ = name;
  // An empty name stands for the name a newly made TFont has.
  Font().SetName(name.empty() ? TFont().Name() : name);
}

DWORD TCustomEdit::WindowStyle() const { return WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ES_AUTOHSCROLL; }

void TCustomEdit::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  // Uses the state last given to SetWindowReadOnly, not the ReadOnly property, since the two can
  // differ.
  if (windowReadOnly_) params.Style |= ES_READONLY;
  if (passwordChar_) params.Style |= ES_PASSWORD;
  if (charCase_ == ecUpperCase) params.Style |= ES_UPPERCASE;
  if (charCase_ == ecLowerCase) params.Style |= ES_LOWERCASE;
}

void TCustomEdit::CreateWnd() {
  // The messages below need the window, so the inherited creation comes first. They carry over
  // what was set on the object while there was none.
  TWinControl::CreateWnd();
  HWND h = Handle();
  HGDIOBJ font = WindowFont() ? static_cast<HGDIOBJ>(WindowFont()) : GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  // A limit of 0 tells the edit window to use its own maximum.
  SendMessageA(h, EM_LIMITTEXT, WPARAM(maxLength_), 0);
  // Going through unsigned char keeps a character above 127 from being sign-extended: '\xB7' is
  // sent as 183.
  if (passwordChar_) SendMessageA(h, EM_SETPASSWORDCHAR, WPARAM(static_cast<unsigned char>(passwordChar_)), 0);
  SendMessageA(h, EM_SETMODIFY, modified_, 0);
  // Used once after DestroyWnd saved it. EM_SETSEL takes a start and an end, so start 3 and length
  // 4 are sent as 3 and 7.
  if (keptSelection_) {
    keptSelection_ = false;
    SendMessageA(h, EM_SETSEL, WPARAM(keptSelStart_), LPARAM(keptSelStart_ + keptSelLength_));
  }
  AdjustHeight();
}

void TCustomEdit::AdjustHeight() {
  if (!autoSize_ || borderStyle_ != bsSingle || !HandleAllocated()) return;
  const int row = FontRowHeight();
  // Without a row height there is nothing to compute from, so the height stays as it is.
  if (!row) return;
  // The line, the sunken edge on both sides and a margin above and below the text.
  int height = row + GetSystemMetrics(SM_CYBORDER) * 8;
  // With a row of 13 and a border of 1 the height is 13 + 8 = 21, the constructor's default. An
  // equal height is not set again, which saves a needless resize.
  if (height != Height()) SetHeight(height);
}

void TCustomEdit::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  AdjustHeight();
}

void TCustomEdit::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  RecreateWnd();
}

void TCustomEdit::SetCharCase(TEditCharCase value) {
  if (value == charCase_) return;
  charCase_ = value;
  // CreateParams chooses the case style, so the new value takes effect with a new window.
  RecreateWnd();
}

void TCustomEdit::SetPasswordChar(char value) {
  if (value == passwordChar_) return;
  passwordChar_ = value;
  // Without a window the stored character is enough, because CreateParams and CreateWnd apply it
  // later.
  if (!HandleAllocated()) return;
  // The window takes or drops its password style with the character.
  SendMessageA(Handle(), EM_SETPASSWORDCHAR, WPARAM(static_cast<unsigned char>(value)), 0);
  Invalidate();
}

// These commands go through Perform, so cut, paste and undo reach the same WndProc branches as the
// messages the window receives from the user.
void TCustomEdit::CutToClipboard() { Perform(WM_CUT, 0, 0); }
void TCustomEdit::CopyToClipboard() { Perform(WM_COPY, 0, 0); }
void TCustomEdit::PasteFromClipboard() { Perform(WM_PASTE, 0, 0); }
void TCustomEdit::ClearSelection() { Perform(WM_CLEAR, 0, 0); }
void TCustomEdit::Undo() { Perform(WM_UNDO, 0, 0); }
bool TCustomEdit::CanUndo() { return HandleAllocated() && SendMessageA(Handle(), EM_CANUNDO, 0, 0) != 0; }

void TCustomEdit::ClearUndo() {
  if (HandleAllocated()) SendMessageA(Handle(), EM_EMPTYUNDOBUFFER, 0, 0);
}

void TCustomEdit::WndProc(TMessage& m) {
  // A message with a branch here does not reach the default one. Its handler has to call
  // InheritedWndProc itself to keep the normal behaviour, as CMEnter and CMFontChanged do.
  switch (m.Msg) {
    case WM_PAINT:
      WMPaint(m);
      return;
    case WM_SETFOCUS:
      WMSetFocus(m);
      return;
    case WM_KILLFOCUS:
      WMKillFocus(m);
      return;
    case WM_SIZE:
      WMSize(m);
      return;
    case WM_CUT:
      WMCut(m);
      return;
    case WM_PASTE:
      WMPaste(m);
      return;
    case WM_UNDO:
      WMUndo(m);
      return;
    case CM_ENTER:
      CMEnter(m);
      return;
    case CM_EXIT:
      CMExit(m);
      return;
    case CM_FONTCHANGED:
      CMFontChanged(m);
      return;
    case CM_TEXTCHANGED:
      CMTextChanged(m);
      return;
    default:
      InheritedWndProc(m);
  }
}

void TCustomEdit::CMEnter(TMessage& m) {
  // A click places the caret itself; a multi-line window, and one made again with its
  // selection, keep theirs.
  if (autoSelect_ && !(controlState_ & (csLButtonDown | csRecreating)) && HandleAllocated() &&
      !(GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE))
    SelectAll();
  InheritedWndProc(m);
}

void TCustomEdit::CMFontChanged(TMessage& m) {
  InheritedWndProc(m);
  // Comes after the inherited handling, so that the height is computed once the base class has
  // dealt with the new font.
  AdjustHeight();
}

std::string TCustomEdit::Text() {
  // Once a window exists the user can type into it, so caption_ may be out of date and the window
  // is asked instead.
  if (!HandleAllocated()) return caption_;
  HWND h = Handle();
  int n = GetWindowTextLengthA(h);
  // One extra character leaves room for the terminating zero. For "abc" the buffer holds 4, the
  // call returns 3, and the text is cut to 3. The reported length may be larger than the real one,
  // so the second count decides.
  std::string text(size_t(n) + 1, '\0');
  n = GetWindowTextA(h, &text[0], n + 1);
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

void TCustomEdit::SetText(const std::string& text) {
  if (HandleAllocated()) {
    // The same text again leaves the window as it is (selection, modified flag); a new one
    // is told by the window itself (EN_CHANGE).
    caption_ = text;
    // caption_ is already set here, because a single-line window sends EN_CHANGE during
    // SetWindowTextA and an OnChange handler should meet the new value.
    if (TCustomEdit::Text() != text) SetWindowTextA(Handle(), text.c_str());
    return;
  }
  if (text == caption_) return;
  caption_ = text;
  // With no window, the object does what the window otherwise would. It clears the modified flag,
  // drops a selection that belonged to the old text, and calls Change itself because no EN_CHANGE
  // will come.
  modified_ = false;
  keptSelection_ = false;
  Change();
}

void TCustomEdit::SetWindowTextKeepSel(const std::string& text, int selStart, int selLength) {
  HWND h = Handle();
  // Setting the text resets the modified flag and the selection, so the flag is read before and
  // written back after, and the selection is set last, when its positions refer to the new text.
  BOOL modified = BOOL(SendMessageA(h, EM_GETMODIFY, 0, 0));
  caption_ = text;
  SetWindowTextA(h, text.c_str());
  SendMessageA(h, EM_SETMODIFY, modified, 0);
  SendMessageA(h, EM_SETSEL, WPARAM(selStart), LPARAM(selStart + selLength));
}

int TCustomEdit::SelStart() {
  if (!HandleAllocated()) return keptSelection_ ? keptSelStart_ : 0;
  DWORD start = 0;
  // The positions come back through pointers because the message's return value has only 16 bits
  // for each of them.
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return int(start);
}

int TCustomEdit::SelLength() {
  if (!HandleAllocated()) return keptSelection_ ? keptSelLength_ : 0;
  DWORD start = 0, end = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return int(end) - int(start);
}

// Equal start and end leave an empty selection, so a length has to be set after the start, not
// before it.
void TCustomEdit::SetSelStart(int value) { SendMessageA(Handle(), EM_SETSEL, WPARAM(value), LPARAM(value)); }

void TCustomEdit::SetSelLength(int value) {
  int start = SelStart();
  // After SetSelStart(2), a length of 3 sends 2 and 5.
  SendMessageA(Handle(), EM_SETSEL, WPARAM(start), LPARAM(start + value));
}

void TCustomEdit::SelectAll() {
  // The pair 0 and -1 selects the whole text whatever its length.
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETSEL, 0, -1);
}

std::string TCustomEdit::SelText() {
  std::string text = Text();
  int start = SelStart(), length = SelLength();
  // substr throws when the start lies beyond the end of the text. A start exactly at the end is
  // allowed and gives an empty string.
  if (start < 0 || size_t(start) > text.size()) return std::string();
  return text.substr(size_t(start), size_t(length));
}

bool TCustomEdit::Modified() {
  if (HandleAllocated()) return SendMessageA(Handle(), EM_GETMODIFY, 0, 0) != 0;
  return modified_;
}

void TCustomEdit::SetModified(bool value) {
  // Stored in the field as well, so that CreateWnd can hand the flag to a window made later.
  modified_ = value;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETMODIFY, value, 0);
}

void TCustomEdit::SetReadOnly(bool value) {
  // Sets the property and the window's state together. SetWindowReadOnly alone changes only the
  // window's state and leaves the property as it was.
  readOnly_ = value;
  SetWindowReadOnly(value);
}

void TCustomEdit::SetWindowReadOnly(bool value) {
  windowReadOnly_ = value;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETREADONLY, value, 0);
}

void TCustomEdit::SetMaxLength(int value) {
  maxLength_ = value < 0 ? 0 : value;
  if (HandleAllocated()) SendMessageA(Handle(), EM_LIMITTEXT, WPARAM(maxLength_), 0);
}

void TCustomEdit::DestroyWnd() {
  // Everything is read before the inherited call, while the window can still answer. CreateWnd
  // gives it to the next window.
  modified_ = Modified();
  keptSelStart_ = SelStart();
  keptSelLength_ = SelLength();
  keptSelection_ = true;
  TWinControl::DestroyWnd();
}

HBRUSH TCustomEdit::ControlColor(HDC dc) { return ColorBrush(dc); }

void TCustomEdit::CommandNotify(WORD code) {
  // The window's report that its text changed leads to OnChange. Other codes are ignored here.
  if (code == EN_CHANGE) Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// ---- TCustomMemo

namespace {

// A memo's lines, kept in its text: each change rewrites the text.
class TMemoStrings : public TStrings {
 public:
  explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}
  // Counts the lines separated by breaks in the text, not the rows that word wrap makes on the
  // screen. Each call fetches and splits the whole text, so a loop over many lines is better off
  // keeping the count.
  int Count() const override { return static_cast<int>(Split().size()); }
  std::string Get(int index) const override {
    auto lines = Split();
    // ListIndexError must not return, since the next line indexes the vector without a further
    // check.
    if (index < 0 || index >= static_cast<int>(lines.size())) ListIndexError(index);
    return lines[static_cast<size_t>(index)];
  }
  void Put(int index, const std::string& s) override {
    auto lines = Split();
    if (index < 0 || index >= static_cast<int>(lines.size())) ListIndexError(index);
    // A string that itself contains a line break becomes several lines the next time the text is
    // split.
    lines[static_cast<size_t>(index)] = s;
    Join(lines);
  }
  void Insert(int index, const std::string& s) override {
    auto lines = Split();
    // An index equal to the number of lines is valid and appends.
    if (index < 0 || index > static_cast<int>(lines.size())) ListIndexError(index);
    lines.insert(lines.begin() + index, s);
    Join(lines);
  }
  void Delete(int index) override {
    auto lines = Split();
    // An index outside the lines is ignored here, while Get, Put and Insert report it.
    if (index < 0 || index >= static_cast<int>(lines.size())) return;
    lines.erase(lines.begin() + index);
    Join(lines);
  }
  void Clear() override { memo_->SetText(std::string()); }
  void SetText(const std::string& text) override { memo_->SetText(text); }

 private:
  std::vector<std::string> Split() const {
    std::vector<std::string> lines;
    std::string text = memo_->Text();
    size_t i = 0;
    // Accepts "\r\n" as well as a single "\r" or "\n". "a\r\n\r\nb" gives "a", "" and "b". A break
    // at the very end adds no empty line, so "a\r\n" is one line, and an empty text has none.
    while (i < text.size()) {
      size_t start = i;
      while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
      lines.push_back(text.substr(start, i - start));
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
  }
  // Each line ends with a line break, as the lines' Text has them.
  void Join(const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets a break too: replacing the first line of "a\r\nb" by "c" gives
    // "c\r\nb\r\n", which still splits into two lines.
    for (const std::string& line : lines) text += line + "\r\n";
    memo_->SetText(text);
  }
  TCustomMemo* memo_;
};

}  // namespace

void TCustomMemo::DeclareProperties(TClassInfo& info) {
  using C = TCustomMemo;
  RegisterEnumNames("TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"});
  PublishObjectProperty<C>(
      info, "Lines", "TStrings", [](const C& c) -> TObject* { return const_cast<C&>(c).Lines(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetLines(dynamic_cast<TStrings*>(v)); }));
  // The setter masks the number with 3, which keeps it within the four styles: 5 becomes 1,
  // ssHorizontal.
  PublishProperty<C>(
      info, "ScrollBars", TTypeKind::tkEnumeration, "TScrollStyle",
      [](const C& c) { return static_cast<int>(c.ScrollBars()); },
      [](C& c, const Variant& v) { c.SetScrollBars(static_cast<TScrollStyle>(v.AsInteger() & 3)); });
  PublishProperty<C>(
      info, "WantReturns", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.WantReturns(); },
      [](C& c, const Variant& v) { c.SetWantReturns(v.AsBoolean()); });
  PublishProperty<C>(
      info, "WantTabs", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.WantTabs(); },
      [](C& c, const Variant& v) { c.SetWantTabs(v.AsBoolean()); });
  PublishProperty<C>(
      info, "WordWrap", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.WordWrap(); },
      [](C& c, const Variant& v) { c.SetWordWrap(v.AsBoolean()); });
}

// The line list only stores the pointer to the memo here, so passing it during construction calls
// nothing on the unfinished object.
TCustomMemo::TCustomMemo(TComponent* owner) : TCustomEdit(owner), lines_(std::make_unique<TMemoStrings>(this)) {
  width_ = 185;
  height_ = 89;
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      // The inherited answer comes first and is then adjusted, so the other bits stay as the edit
      // reported them.
      TCustomEdit::WndProc(m);
      m.Result = wantTabs_ ? (m.Result | DLGC_WANTTAB) : (m.Result & ~LRESULT(DLGC_WANTTAB));
      if (!wantReturns_) m.Result &= ~LRESULT(DLGC_WANTALLKEYS);
      return;
    case CN_KEYDOWN: {
      const TShiftState shift = KeyboardShiftState();
      const bool plain = !(shift & (ssCtrl | ssAlt));
      // A Tab the memo does not want moves the focus within the form, backwards with Shift. With
      // Ctrl or Alt held, the key goes on to the edit.
      if (m.WParam == VK_TAB && plain && !wantTabs_) {
        if (TWinControl* form = ParentForm()) form->SelectNext(this, !(shift & ssShift));
        m.Result = 1;
        return;
      }
      if ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && plain && !wantReturns_) {
        TWinControl* form = ParentForm();
        // The form is offered Return and Escape first. Only if it reports them as unhandled do
        // they continue to the edit below.
        if (form && form->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0) {
          m.Result = 1;
          return;
        }
      }
      break;
    }
    case CN_CHAR:
      // The character of a Tab that moved the focus.
      if (m.WParam == '\t' && !wantTabs_) {
        m.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TCustomEdit::WndProc(m);
}

void TCustomMemo::KeyPress(char& key) {
  // The inherited call runs first, so it still sees the Return before the key is cleared.
  // Ctrl+Enter arrives as '\n' and is not dropped.
  TCustomEdit::KeyPress(key);
  if (key == '\r' && !wantReturns_) key = 0;
}

DWORD TCustomMemo::WindowStyle() const {
  // Built from scratch and not from the edit's style, because ES_AUTOHSCROLL there would turn word
  // wrap off.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
  if (wantReturns_) style |= ES_WANTRETURN;
  if (!wordWrap_) style |= ES_AUTOHSCROLL;
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) style |= WS_VSCROLL;
  // A horizontal scroll bar would also stop the wrapping, so it is left out while WordWrap is on:
  // ssBoth then gives only the vertical bar.
  if ((scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) && !wordWrap_) style |= WS_HSCROLL;
  return style;
}

void TCustomMemo::SetScrollBars(TScrollStyle value) {
  if (value == scrollBars_) return;
  scrollBars_ = value;
  // WindowStyle reads the field at creation, so without a window storing the value is enough.
  if (HandleAllocated()) RecreateWnd();
}

void TCustomMemo::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  if (HandleAllocated()) RecreateWnd();
}

}  // namespace vcl
