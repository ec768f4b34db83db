// Labels (windowless captions painted by their parent) and single-line edits on the
// system's EDIT window.
#pragma once
#include <string>

#include "Controls.h"

namespace vcl {

class TCustomLabel : public TGraphicControl {
  VCL_CLASS(TCustomLabel, TGraphicControl)
 public:
  // 65 x 17, left-aligned, transparent.
  explicit TCustomLabel(TComponent* owner = nullptr);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // The control that takes the focus for the label's accelerator; cleared when it is freed.
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* control);

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void Paint(HDC dc) override;

 private:
  TAlignment alignment_ = taLeftJustify;
  TWinControl* focusControl_ = nullptr;
};

class TLabel : public TCustomLabel {
  VCL_CLASS(TLabel, TCustomLabel)
 public:
  using TCustomLabel::TCustomLabel;
};

// A single-line edit: the system's EDIT window.
class TCustomEdit : public TWinControl {
  VCL_CLASS(TCustomEdit, TWinControl)
 public:
  // 121 x 21.
  explicit TCustomEdit(TComponent* owner = nullptr);
  ~TCustomEdit() override;

  virtual std::string Text();
  virtual void SetText(const std::string& text);
  void Clear() { SetText(std::string()); }
  // Selection: 0-based start and length.
  int SelStart();
  int SelLength();
  void SetSelStart(int value);
  void SetSelLength(int value);
  void SelectAll();
  std::string SelText();
  // Set when the user changed the text since it was last set from code.
  bool Modified();
  void SetModified(bool value);
  bool ReadOnly() const { return readOnly_; }
  virtual void SetReadOnly(bool value);
  // 0: no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  // The typeface of the text (8 points); empty: the system's default GUI font.
  const std::string& FontName() const { return fontName_; }
  void SetFontName(const std::string& name);

  TControlNotifyEvent OnChange;

 protected:
  const char* WindowClassName() const override { return "EDIT"; }
  DWORD WindowStyle() const override;
  DWORD WindowExStyle() const override { return WS_EX_CLIENTEDGE; }
  void CreateWnd() override;
  void DestroyWnd() override;
  void CommandNotify(WORD code) override;
  HBRUSH ControlColor(HDC dc) override;
  // The text changed (by the user or by code); the base step runs OnChange.
  virtual void Change();
  // Sets the window's text without marking it modified and keeps the selection given.
  void SetWindowTextKeepSel(const std::string& text, int selStart, int selLength);

 private:
  bool readOnly_ = false;
  bool modified_ = false;
  int maxLength_ = 0;
  HBRUSH brush_ = nullptr;
  TColor brushColor_ = clWindow;
  std::string fontName_;
};

class TEdit : public TCustomEdit {
  VCL_CLASS(TEdit, TCustomEdit)
 public:
  using TCustomEdit::TCustomEdit;
};

}  // namespace vcl
