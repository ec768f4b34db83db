// Pictures (TPicture: a bitmap as a form stream keeps it) and TImage, the windowless control
// that paints one.
#pragma once
#include <windows.h>

#include <functional>

#include "Classes.h"
#include "Controls.h"
#include "Graphics.h"

namespace vcl {

// A picture: here always a bitmap (empty: no picture). A form stream keeps it as "Data": the
// graphic's class name as a short string ("TBitmap"), then the bitmap's own data (its
// file's 32-bit length and the file). Another graphic class raises EReadError
// "Classe <nome> não encontrada" and leaves the picture as it was.
class TPicture : public TPersistent {
  VCL_CLASS(TPicture, TPersistent)
 public:
  TPicture();
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
  TBitmap& Bitmap() { return *bitmap_; }
  const TBitmap& Bitmap() const { return *bitmap_; }
  int Width() const { return bitmap_->Width(); }
  int Height() const { return bitmap_->Height(); }
  bool Empty() const { return bitmap_->Empty(); }
  // A picture or a bitmap's copy (null empties the picture).
  void Assign(const TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;
  // Runs after every change of the picture.
  std::function<void()> OnChange;

 private:
  TBitmap* bitmap_;
};

// Paints its Picture: at its top left corner, or in the middle with Center; stretched over
// the control with Stretch, keeping its proportions with Proportional (which also shrinks a
// picture larger than the control); with Transparent the pixels of the colour of the
// picture's bottom-left pixel are left out. AutoSize makes the control the picture's size
// (on every change of the picture). A click on it runs OnClick.
//
// Published for form streams (read, not written): AutoSize, Center, Picture ("Picture.Data"),
// Proportional, Stretch, Transparent, Hint, ParentShowHint, PopupMenu, ShowHint, OnDblClick,
// OnMouseDown, OnMouseMove, OnMouseUp.
class TImage : public TGraphicControl {
  VCL_CLASS_PROPS(TImage, TGraphicControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 105 x 105.
  explicit TImage(TComponent* owner = nullptr);
  ~TImage() override;
  TPicture& Picture() { return *picture_; }
  void SetPicture(const TPersistent* value) { picture_->Assign(value); }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // Where the picture goes in the control's client area.
  RECT DestRect() const;

 protected:
  bool TakesMouse() const override { return true; }
  void Paint(HDC dc) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void Loaded() override;

 private:
  void PictureChanged();
  TPicture* picture_;
  bool autoSize_ = false;
  bool center_ = false;
  bool stretch_ = false;
  bool proportional_ = false;
  bool transparent_ = false;
  bool pressed_ = false;
};

}  // namespace vcl
