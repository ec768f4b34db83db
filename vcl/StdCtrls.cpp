#include "StdCtrls.h"

namespace vcl {

// ---- TCustomLabel

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  width_ = 65;
  height_ = 17;
}

void TCustomLabel::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  Invalidate();
}

void TCustomLabel::SetFocusControl(TWinControl* control) {
  if (control == focusControl_) return;
  if (focusControl_) focusControl_->RemoveFreeNotification(this);
  focusControl_ = control;
  if (control) control->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == focusControl_) focusControl_ = nullptr;
}

void TCustomLabel::Paint(HDC dc) {
  RECT r{0, 0, Width(), Height()};
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(clWindowText));
  UINT align = alignment_ == taLeftJustify ? DT_LEFT : alignment_ == taRightJustify ? DT_RIGHT : DT_CENTER;
  std::string text = Caption();
  DrawTextA(dc, text.c_str(), int(text.size()), &r, align | DT_WORDBREAK);
  SelectObject(dc, old);
}

// ---- TCustomEdit

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  width_ = 121;
  height_ = 21;
  color_ = clWindow;
}

TCustomEdit::~TCustomEdit() {
  if (brush_) DeleteObject(brush_);
}

void TCustomEdit::SetFontName(const std::string& name) {
  if (name == fontName_) return;
  fontName_ = name;
  Font().SetName(name.empty() ? TFont().Name() : name);
}

DWORD TCustomEdit::WindowStyle() const {
  return WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ES_AUTOHSCROLL | (readOnly_ ? ES_READONLY : 0);
}

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  HWND h = Handle();
  HGDIOBJ font = WindowFont() ? static_cast<HGDIOBJ>(WindowFont()) : GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  SendMessageA(h, EM_LIMITTEXT, WPARAM(maxLength_), 0);
  SendMessageA(h, EM_SETMODIFY, modified_, 0);
}

std::string TCustomEdit::Text() {
  if (!HandleAllocated()) return caption_;
  HWND h = Handle();
  int n = GetWindowTextLengthA(h);
  std::string text(size_t(n) + 1, '\0');
  n = GetWindowTextA(h, &text[0], n + 1);
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

void TCustomEdit::SetText(const std::string& text) {
  if (HandleAllocated()) {
    // The window tells the change (EN_CHANGE) itself.
    caption_ = text;
    SetWindowTextA(Handle(), text.c_str());
    return;
  }
  if (text == caption_) return;
  caption_ = text;
  modified_ = false;
  Change();
}

void TCustomEdit::SetWindowTextKeepSel(const std::string& text, int selStart, int selLength) {
  HWND h = Handle();
  BOOL modified = BOOL(SendMessageA(h, EM_GETMODIFY, 0, 0));
  caption_ = text;
  SetWindowTextA(h, text.c_str());
  SendMessageA(h, EM_SETMODIFY, modified, 0);
  SendMessageA(h, EM_SETSEL, WPARAM(selStart), LPARAM(selStart + selLength));
}

int TCustomEdit::SelStart() {
  if (!HandleAllocated()) return 0;
  DWORD start = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return int(start);
}

int TCustomEdit::SelLength() {
  if (!HandleAllocated()) return 0;
  DWORD start = 0, end = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return int(end) - int(start);
}

void TCustomEdit::SetSelStart(int value) { SendMessageA(Handle(), EM_SETSEL, WPARAM(value), LPARAM(value)); }

void TCustomEdit::SetSelLength(int value) {
  int start = SelStart();
  SendMessageA(Handle(), EM_SETSEL, WPARAM(start), LPARAM(start + value));
}

void TCustomEdit::SelectAll() {
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETSEL, 0, -1);
}

std::string TCustomEdit::SelText() {
  std::string text = Text();
  int start = SelStart(), length = SelLength();
  if (start < 0 || size_t(start) > text.size()) return std::string();
  return text.substr(size_t(start), size_t(length));
}

bool TCustomEdit::Modified() {
  if (HandleAllocated()) return SendMessageA(Handle(), EM_GETMODIFY, 0, 0) != 0;
  return modified_;
}

void TCustomEdit::SetModified(bool value) {
  modified_ = value;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETMODIFY, value, 0);
}

void TCustomEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETREADONLY, value, 0);
}

void TCustomEdit::SetMaxLength(int value) {
  maxLength_ = value < 0 ? 0 : value;
  if (HandleAllocated()) SendMessageA(Handle(), EM_LIMITTEXT, WPARAM(maxLength_), 0);
}

void TCustomEdit::DestroyWnd() {
  modified_ = Modified();
  TWinControl::DestroyWnd();
}

HBRUSH TCustomEdit::ControlColor(HDC dc) {
  if (brush_ && brushColor_ != color_) {
    DeleteObject(brush_);
    brush_ = nullptr;
  }
  if (!brush_) brush_ = CreateSolidBrush(ColorToRGB(color_));
  brushColor_ = color_;
  SetBkColor(dc, ColorToRGB(color_));
  SetTextColor(dc, ColorToRGB(Font().Color()));
  return brush_;
}

void TCustomEdit::CommandNotify(WORD code) {
  if (code == EN_CHANGE) Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

}  // namespace vcl
