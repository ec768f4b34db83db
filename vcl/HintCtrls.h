// Small controls of the library: TTimer (a thread timer that runs OnTimer), THintWindow (a
// borderless top-level window that shows a hint text), TSpeedButton (a windowless button).
#pragma once
#include <string>

#include "Controls.h"

namespace vcl {

class TTimer : public TComponent {
  VCL_CLASS(TTimer, TComponent)
 public:
  // Enabled, 1000 ms.
  explicit TTimer(TComponent* owner = nullptr);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned value);
  // Runs on the thread that made the timer, from its message loop.
  TNotifyEvent OnTimer;
  // Runs OnTimer now (what the timer does when it fires).
  virtual void Timer();

 private:
  void Update();
  bool enabled_ = true;
  unsigned interval_ = 1000;
  UINT_PTR id_ = 0;
};

class THintWindow : public TCustomControl {
  VCL_CLASS(THintWindow, TCustomControl)
 public:
  explicit THintWindow(TComponent* owner = nullptr);
  // Shows the text in the screen rectangle without taking the focus.
  virtual void ActivateHint(const RECT& rect, const std::string& text);
  void ReleaseHandle();

 protected:
  bool IsTopLevel() const override { return true; }
  DWORD WindowStyle() const override { return WS_POPUP | WS_BORDER; }
  DWORD WindowExStyle() const override { return WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE; }
  void Paint() override;
  // Fills the window with its colour and sets the hint text's colour; the rectangle the
  // text goes in.
  RECT PaintBackground();
};

// A windowless push button painted by its parent, with a caption.
class TSpeedButton : public TGraphicControl {
  VCL_CLASS(TSpeedButton, TGraphicControl)
 public:
  // 23 x 22.
  explicit TSpeedButton(TComponent* owner = nullptr);
  bool Down() const { return down_; }
  void SetDown(bool value);
  // Repaints the button now (through its parent's window).
  void Repaint();

 protected:
  void Paint(HDC dc) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  bool down_ = false;
  bool pressed_ = false;
};

}  // namespace vcl
