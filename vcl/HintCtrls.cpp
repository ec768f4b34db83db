#include "HintCtrls.h"

#include <map>

#include "Forms.h"

namespace vcl {

namespace {

// Thread timers by their id; only the user-interface thread makes timers.
std::map<UINT_PTR, TTimer*>& Timers() {
  static std::map<UINT_PTR, TTimer*>* timers = new std::map<UINT_PTR, TTimer*>();
  return *timers;
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  try {
    auto it = Timers().find(id);
    if (it != Timers().end()) it->second->Timer();
  } catch (...) {
    Application()->HandleException(nullptr);
  }
}

}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }

TTimer::~TTimer() {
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

void TTimer::Update() {
  if (id_) {
    KillTimer(nullptr, id_);
    Timers().erase(id_);
    id_ = 0;
  }
  if (enabled_ && interval_ > 0) {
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
  SetWindowPos(h, HWND_TOPMOST, rect.left, rect.top, width_, height_, SWP_NOACTIVATE);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  visible_ = true;
  InvalidateRect(h, nullptr, TRUE);
}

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
  r.left += 2;
  r.top += 2;
  c.Font().SetColor(clInfoText);
  return r;
}

void THintWindow::Paint() {
  TCanvas& c = Canvas();
  RECT r = PaintBackground();
  SetBkMode(c.Handle(), TRANSPARENT);
  c.DrawText(Caption(), r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  width_ = 23;
  height_ = 22;
}

void TSpeedButton::SetDown(bool value) {
  if (value == down_) return;
  down_ = value;
  Invalidate();
}

void TSpeedButton::Repaint() {
  if (!Parent() || !Parent()->HandleAllocated()) return;
  Invalidate();
  UpdateWindow(Parent()->Handle());
}

void TSpeedButton::Paint(HDC dc) {
  RECT r{0, 0, width_, height_};
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | ((down_ || pressed_) ? DFCS_PUSHED : 0));
  if (!caption_.empty()) {
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, caption_.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    pressed_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  bool click = pressed_ && button == mbLeft && x >= 0 && y >= 0 && x < width_ && y < height_;
  pressed_ = false;
  Invalidate();
  TGraphicControl::MouseUp(button, shift, x, y);
  if (click) Click();
}

}  // namespace vcl
