#include "Controls.h"

#include <algorithm>

#include "Classes.h"
#include "SysUtils.h"

namespace vcl {

namespace msg {
const char* const kParentRequired = "O controle '%s' n\xE3o tem janela pai";
const char* const kCannotFocus = "N\xE3o \xE9 poss\xEDvel dar o foco a uma janela desabilitada ou invis\xEDvel";
}  // namespace msg

namespace {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

// The window class of every control. Its procedure is the system's own, so no code of
// this module runs inside window messages and the class outlives an unload harmlessly.
const char kWindowClass[] = "TZelVclControl";

bool ClassReady(HMODULE instance) {
  WNDCLASSA wc{};
  if (GetClassInfoA(instance, kWindowClass, &wc)) return true;
  wc = WNDCLASSA{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

[[noreturn]] void RaiseWindowError() {
  DWORD code = GetLastError();
  throw EOSError(Fmt("Erro do sistema. C\xF3" "digo: %lu.", static_cast<unsigned long>(code)));
}

bool StateAllowsFocus(const TControl* c) {
  if (!c->Visible() || !c->Enabled() || c->HasState(csDestroying)) return false;
  const TWinControl* w = ObjectAs<TWinControl>(const_cast<TControl*>(c));
  return !w || w->Showing();
}

}  // namespace

// ---- TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent == this) throw EInvalidOperation("Um controle n\xE3o pode ser o seu pr\xF3prio pai");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetVisible(bool value) {
  visible_ = value;
}

void TControl::SetEnabled(bool value) {
  enabled_ = value;
}

void TControl::SetCaption(const std::string& text) {
  caption_ = text;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

TWinControl* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->Parent()) c = c->Parent();
  return c->Is<TCustomForm>() ? static_cast<TWinControl*>(const_cast<TControl*>(c)) : nullptr;
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    controls_.pop_back();
    c->parent_ = nullptr;
    c->Free();
  }
  DestroyHandle();
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) ListIndexError(index);
  return controls_[size_t(index)];
}

bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  if (TWinControl* w = ObjectAs<TWinControl>(control)) {
    // A window made under another parent moves with the control.
    if (w->handle_) {
      if (handle_) ::SetParent(w->handle_, handle_);
      else w->DestroyHandle();
    }
  }
}

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  control->parent_ = nullptr;
  if (TWinControl* w = ObjectAs<TWinControl>(control)) w->DestroyHandle();
}

DWORD TWinControl::WindowStyle() const {
  return WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
}

HWND TWinControl::Handle() {
  if (handle_) return handle_;
  HWND parentWindow = nullptr;
  if (!IsTopLevel()) {
    if (!parent_) throw EInvalidOperation(Fmt(msg::kParentRequired, Name().c_str()));
    parentWindow = parent_->Handle();
  }
  HMODULE instance = ThisModule();
  if (!ClassReady(instance)) RaiseWindowError();
  DWORD style = WindowStyle() | (visible_ ? WS_VISIBLE : 0) | (enabled_ ? 0 : WS_DISABLED);
  handle_ = CreateWindowExA(0, kWindowClass, caption_.c_str(), style, left_, top_, width_, height_, parentWindow,
                            nullptr, instance, nullptr);
  if (!handle_) RaiseWindowError();
  return handle_;
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  for (TControl* c : controls_)
    if (TWinControl* w = ObjectAs<TWinControl>(c)) w->DestroyHandle();
  HWND h = handle_;
  handle_ = nullptr;
  DestroyWindow(h);
}

bool TWinControl::Showing() const {
  return Visible() && parent_ && parent_->Showing();
}

bool TWinControl::CanFocus() const {
  if (HasState(csDestroying)) return false;
  for (const TControl* c = this; c; c = c->Parent())
    if (!StateAllowsFocus(c)) return false;
  return ParentForm() != nullptr;
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation(msg::kCannotFocus);
  ::SetFocus(Handle());
}

bool TWinControl::Focused() const {
  return handle_ && GetFocus() == handle_;
}

void TWinControl::SetVisible(bool value) {
  TControl::SetVisible(value);
  if (handle_) ShowWindow(handle_, value ? SW_SHOW : SW_HIDE);
}

void TWinControl::SetEnabled(bool value) {
  TControl::SetEnabled(value);
  if (handle_) EnableWindow(handle_, value);
}

void TWinControl::SetCaption(const std::string& text) {
  TControl::SetCaption(text);
  if (handle_) SetWindowTextA(handle_, text.c_str());
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  if (handle_) MoveWindow(handle_, left, top, width, height, TRUE);
}

// ---- TCustomForm

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  visible_ = false;
  SetBounds(0, 0, 320, 240);
}

DWORD TCustomForm::WindowStyle() const {
  return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
}

void TCustomForm::Show() {
  SetVisible(true);
  HWND h = Handle();
  ShowWindow(h, SW_SHOWNORMAL);
  SetForegroundWindow(h);
}

}  // namespace vcl
