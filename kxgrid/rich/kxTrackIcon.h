// A small marker picture that the user drags sideways along its parent (the ruler's indent
// markers), kept between two optional bounds.
//
// Published: BitmapName, MinValue and MaxValue (stored once set as a bound), OnEndDrag.
#pragma once
#include <windows.h>

#include <string>

#include "Controls.h"
#include "Graphics.h"

namespace kx {

class TkxTrackIcon : public vcl::TGraphicControl {
  VCL_CLASS_PROPS(TkxTrackIcon, vcl::TGraphicControl)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  explicit TkxTrackIcon(vcl::TComponent* AOwner = nullptr);
  ~TkxTrackIcon() override;
  TkxTrackIcon(const TkxTrackIcon&) = delete;
  TkxTrackIcon& operator=(const TkxTrackIcon&) = delete;

  // The module's bitmap resource shown; a new, non-empty name loads it and sizes the control
  // to it.
  const std::string& BitmapName() const { return bitmapName_; }
  void SetBitmapName(const std::string& Value);
  vcl::TBitmap& Bitmap() { return bitmap_; }

  // The lowest and highest Left a drag may reach. Every value, 0 included, is a bound once
  // set; a marker without one (the state of a new marker, or after Clear...) is free on
  // that side.
  int MinValue() const { return minValue_; }
  void SetMinValue(int Value) { minValue_ = Value, hasMin_ = true; }
  bool HasMinValue() const { return hasMin_; }
  void ClearMinValue() { minValue_ = 0, hasMin_ = false; }
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int Value) { maxValue_ = Value, hasMax_ = true; }
  bool HasMaxValue() const { return hasMax_; }
  void ClearMaxValue() { maxValue_ = 0, hasMax_ = false; }

  // Left := Value, held within the bounds.
  void kxTrackIconClamp(int Value);

  // Fires when a drag that moved the marker ends with the button's release.
  vcl::TNotifyEvent OnEndDrag;

 protected:
  bool TakesMouse() const override { return true; }
  void Paint(HDC dc) override;
  // A left press drags the marker until the button goes up (or the mouse is taken away).
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

 private:
  void DragLoop(int X0, int Y0);
  std::string bitmapName_;
  vcl::TBitmap bitmap_;
  int minValue_ = 0, maxValue_ = 0;
  bool hasMin_ = false, hasMax_ = false;
};

}  // namespace kx
