#include "Controls.h"

#include <commctrl.h>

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

// The window class of the library's controls. Its procedure is the system's own, so the
// class outlives an unload harmlessly; the controls' code runs in a subclass of each
// window, which goes with the window.
const char kWindowClass[] = "TZelVclControl";
// The window property that leads from a window to its control.
const char kControlProp[] = "TZelVclControlObject";
// The control's own subclass of its window; subscribers use their own addresses as ids.
constexpr UINT_PTR kOwnSubclassId = 0x5A454C;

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

// The window procedures: the control's own subclass and the subscribers'. Nothing thrown
// leaves them: exceptions go to the application's exception handling.
struct ControlWindowProc {
  static void Route(TObject* sender) {
    try {
      HandleApplicationException(sender);
    } catch (...) {
    }
  }
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    auto* control = reinterpret_cast<TWinControl*>(ref);
    if (msg == WM_NCDESTROY) {
      // The window ends without the control asking (a foreign parent went first).
      RemoveWindowSubclass(h, Proc, kOwnSubclassId);
      RemovePropA(h, kControlProp);
      if (control->handle_ == h) control->handle_ = nullptr;
      return DefSubclassProc(h, msg, wp, lp);
    }
    TMessage m{msg, wp, lp, 0};
    try {
      control->WndProc(m);
    } catch (...) {
      Route(control);
    }
    return m.Result;
  }
  static LRESULT CALLBACK SubscriberProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref) {
    LRESULT r = DefSubclassProc(h, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
      RemoveWindowSubclass(h, SubscriberProc, id);
      return r;
    }
    auto* control = reinterpret_cast<TWinControl*>(ref);
    try {
      reinterpret_cast<TWindowSubscriber*>(id)->ControlMessage(control, TMessage{msg, wp, lp, r});
    } catch (...) {
      Route(control);
    }
    return r;
  }
};

TShiftState KeyboardShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) s |= ssShift;
  if (GetKeyState(VK_MENU) & 0x8000) s |= ssAlt;
  if (GetKeyState(VK_CONTROL) & 0x8000) s |= ssCtrl;
  return s;
}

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

void TControl::Invalidate() {
  if (!IsGraphic() || !parent_ || !parent_->HandleAllocated()) return;
  RECT r = BoundsRect();
  InvalidateRect(parent_->handle_, &r, TRUE);
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Free notifications go out while the control is whole, also when it is deleted directly.
  Destroying();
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
  const char* className = WindowClassName();
  if (std::string(className) == kWindowClass && !ClassReady(instance)) RaiseWindowError();
  DWORD style = WindowStyle() | (visible_ ? WS_VISIBLE : 0) | (enabled_ ? 0 : WS_DISABLED);
  handle_ = CreateWindowExA(WindowExStyle(), className, caption_.c_str(), style, left_, top_, width_, height_,
                            parentWindow, nullptr, instance, nullptr);
  if (!handle_) RaiseWindowError();
  // Messages reach WndProc through a subclass of the window; second parties follow them
  // with subclasses of their own.
  SetPropA(handle_, kControlProp, this);
  SetWindowSubclass(handle_, ControlWindowProc::Proc, kOwnSubclassId, reinterpret_cast<DWORD_PTR>(this));
  for (TWindowSubscriber* s : subscribers_) InstallSubscriber(s);
  CreateWnd();
  return handle_;
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  for (TControl* c : controls_)
    if (TWinControl* w = ObjectAs<TWinControl>(c)) w->DestroyHandle();
  HWND h = handle_;
  handle_ = nullptr;
  // No message of the window's end reaches a control that is being taken apart.
  for (TWindowSubscriber* s : subscribers_)
    RemoveWindowSubclass(h, ControlWindowProc::SubscriberProc, reinterpret_cast<UINT_PTR>(s));
  RemoveWindowSubclass(h, ControlWindowProc::Proc, kOwnSubclassId);
  RemovePropA(h, kControlProp);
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
  bool changed = left != left_ || top != top_ || width != width_ || height != height_;
  TControl::SetBounds(left, top, width, height);
  if (handle_) MoveWindow(handle_, left, top, width, height, TRUE);
  if (changed) Resize();
}

void TWinControl::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

const char* TWinControl::WindowClassName() const { return kWindowClass; }

TWinControl* TWinControl::FindControl(HWND window) {
  if (!window) return nullptr;
  return static_cast<TWinControl*>(GetPropA(window, kControlProp));
}

LRESULT TWinControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(Handle(), msg, wParam, lParam);
}

void TWinControl::InstallSubscriber(TWindowSubscriber* subscriber) {
  SetWindowSubclass(handle_, ControlWindowProc::SubscriberProc, reinterpret_cast<UINT_PTR>(subscriber),
                    reinterpret_cast<DWORD_PTR>(this));
}

void TWinControl::AddWindowSubscriber(TWindowSubscriber* subscriber) {
  if (!subscriber || std::find(subscribers_.begin(), subscribers_.end(), subscriber) != subscribers_.end()) return;
  subscribers_.push_back(subscriber);
  if (handle_) InstallSubscriber(subscriber);
}

void TWinControl::RemoveWindowSubscriber(TWindowSubscriber* subscriber) {
  auto it = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
  if (it == subscribers_.end()) return;
  subscribers_.erase(it);
  if (handle_)
    RemoveWindowSubclass(handle_, ControlWindowProc::SubscriberProc, reinterpret_cast<UINT_PTR>(subscriber));
}

void TWinControl::DefaultHandler(TMessage& message) {
  message.Result = DefSubclassProc(handle_, message.Msg, message.WParam, message.LParam);
}

bool TWinControl::PaintsItself() const {
  for (const TControl* c : controls_)
    if (c->IsGraphic()) return true;
  return false;
}

void TWinControl::PaintHandler(TMessage& message) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(handle_, &ps);
  struct End {
    HWND h;
    PAINTSTRUCT* ps;
    ~End() { EndPaint(h, ps); }
  } end{handle_, &ps};
  PaintWindow(dc);
  for (TControl* c : controls_) {
    if (!c->IsGraphic() || !c->Visible()) continue;
    RECT r = c->BoundsRect(), x;
    if (!IntersectRect(&x, &r, &ps.rcPaint)) continue;
    int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    SetViewportOrgEx(dc, r.left, r.top, nullptr);
    try {
      c->PaintTo(dc);
    } catch (...) {
      RestoreDC(dc, saved);
      throw;
    }
    RestoreDC(dc, saved);
  }
  message.Result = 0;
}

void TWinControl::SyncBoundsFromWindow() {
  if (!handle_) return;
  RECT r;
  if (!GetWindowRect(handle_, &r)) return;
  if (HWND p = GetParent(handle_); p && !IsTopLevel()) MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
  if (r.left == left_ && r.top == top_ && r.right - r.left == width_ && r.bottom - r.top == height_) return;
  TControl::SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  Resize();
}

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_WINDOWPOSCHANGED:
      DefaultHandler(m);
      SyncBoundsFromWindow();
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      WORD key = static_cast<WORD>(m.WParam);
      if (m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN) KeyDown(key, KeyboardShiftState());
      else KeyUp(key, KeyboardShiftState());
      if (key == 0) return;
      m.WParam = key;
      break;
    }
    case WM_CHAR: {
      char key = static_cast<char>(m.WParam);
      KeyPress(key);
      if (key == 0) return;
      m.WParam = static_cast<unsigned char>(key);
      break;
    }
    case WM_SETFOCUS: {
      DefaultHandler(m);
      // Enter runs for every control that the focus came into, outermost first.
      TWinControl* from = FindControl(reinterpret_cast<HWND>(m.WParam));
      std::vector<TWinControl*> entered;
      for (TWinControl* c = this; c; c = c->Parent()) {
        if (from && c->ContainsControl(from)) break;
        entered.push_back(c);
      }
      for (auto it = entered.rbegin(); it != entered.rend(); ++it) (*it)->DoEnter();
      return;
    }
    case WM_KILLFOCUS: {
      DefaultHandler(m);
      // Exit runs for every control that the focus left, innermost first.
      TWinControl* to = FindControl(reinterpret_cast<HWND>(m.WParam));
      std::vector<TWinControl*> left;
      for (TWinControl* c = this; c; c = c->Parent()) {
        if (to && c->ContainsControl(to)) break;
        left.push_back(c);
      }
      for (TWinControl* c : left) c->DoExit();
      return;
    }
    case WM_PAINT:
      if (PaintsItself()) {
        PaintHandler(m);
        return;
      }
      break;
    case WM_COMMAND:
      if (TWinControl* child = FindControl(reinterpret_cast<HWND>(m.LParam)); child && child != this)
        child->CommandNotify(HIWORD(m.WParam));
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      if (TWinControl* child = FindControl(reinterpret_cast<HWND>(m.LParam)); child && child != this) {
        if (HBRUSH b = child->ControlColor(reinterpret_cast<HDC>(m.WParam))) {
          m.Result = reinterpret_cast<LRESULT>(b);
          return;
        }
      }
      break;
    default:
      break;
  }
  DefaultHandler(m);
}

// ---- TGraphicControl

TGraphicControl::~TGraphicControl() { Invalidate(); }

void TGraphicControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  Invalidate();
  TControl::SetParent(parent);
  Invalidate();
}

void TGraphicControl::SetVisible(bool value) {
  if (value == visible_) return;
  Invalidate();
  TControl::SetVisible(value);
  Invalidate();
}

void TGraphicControl::SetCaption(const std::string& text) {
  if (text == caption_) return;
  TControl::SetCaption(text);
  Invalidate();
}

void TGraphicControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  Invalidate();
  TControl::SetBounds(left, top, width, height);
  Invalidate();
  Resize();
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
