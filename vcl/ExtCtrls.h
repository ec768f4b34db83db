// Panels: a windowed box with a colour, an optional outer bevel and a centred caption.
#pragma once
#include "Controls.h"

namespace vcl {

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TCustomPanel : public TWinControl {
  VCL_CLASS(TCustomPanel, TWinControl)
 public:
  // 185 x 41, raised outer bevel, button-face colour, centred caption.
  explicit TCustomPanel(TComponent* owner = nullptr);
  ~TCustomPanel() override;

  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // Mouse presses on the panel itself.
  std::function<void(TObject* sender, int x, int y)> OnMouseDown;

  void WndProc(TMessage& message) override;

 protected:
  bool PaintsItself() const override { return true; }
  void PaintWindow(HDC dc) override;
  // A left-button press on the panel's own window; the base step runs OnMouseDown.
  virtual void MouseDown(int x, int y);

 private:
  TBevelCut bevelOuter_ = bvRaised;
  TAlignment alignment_ = taCenter;
};

}  // namespace vcl
