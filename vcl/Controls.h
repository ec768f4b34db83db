// Controls on raw Win32 (minimal): the parent chain of visual controls, visibility,
// enabled state, window handles made on first use, focus; forms and frames.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Components.h"

namespace vcl {

class TWinControl;

// A visual control: a parent, bounds, Visible and Enabled.
class TControl : public TComponent {
  VCL_CLASS(TControl, TComponent)
 public:
  explicit TControl(TComponent* owner = nullptr);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  // Moves the control into the parent's list of controls (out of the old parent's).
  virtual void SetParent(TWinControl* parent);
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);
  std::string Caption() const { return caption_; }
  virtual void SetCaption(const std::string& text);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  virtual void SetBounds(int left, int top, int width, int height);

  // The form that holds the control (the control itself when it is a form); null when the
  // parent chain ends elsewhere.
  TWinControl* ParentForm() const;

 protected:
  friend class TWinControl;
  TWinControl* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  std::string caption_;
  int left_ = 0, top_ = 0, width_ = 100, height_ = 24;
};

// A control with a window: child controls, a handle made on first use, focus.
class TWinControl : public TControl {
  VCL_CLASS(TWinControl, TControl)
 public:
  explicit TWinControl(TComponent* owner = nullptr);
  // Frees the child controls first, then the window.
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;
  bool ContainsControl(const TControl* control) const;

  // The window, made with its parent's when first asked for. A control that is not a form
  // and has no parent raises EInvalidOperation "O controle '<nome>' não tem janela pai".
  HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }

  // Visible here and in every parent up to a visible form.
  virtual bool Showing() const;
  // Showing and enabled along the whole parent chain, and not being destroyed.
  bool CanFocus() const;
  // Gives the window the keyboard focus; a control that cannot take it raises
  // EInvalidOperation "Não é possível dar o foco a uma janela desabilitada ou invisível".
  virtual void SetFocus();
  bool Focused() const;

  void SetVisible(bool value) override;
  void SetEnabled(bool value) override;
  void SetCaption(const std::string& text) override;
  void SetBounds(int left, int top, int width, int height) override;

 protected:
  virtual bool IsTopLevel() const { return false; }
  virtual DWORD WindowStyle() const;
  virtual void InsertControl(TControl* control);
  virtual void RemoveControl(TControl* control);

 private:
  friend class TControl;
  void DestroyHandle();

  std::vector<TControl*> controls_;
  HWND handle_ = nullptr;
};

// A top-level window.
class TCustomForm : public TWinControl {
  VCL_CLASS(TCustomForm, TWinControl)
 public:
  explicit TCustomForm(TComponent* owner = nullptr);
  bool Showing() const override { return Visible(); }
  // Makes the form visible and brings it to the front.
  void Show();

 protected:
  bool IsTopLevel() const override { return true; }
  DWORD WindowStyle() const override;
};

class TForm : public TCustomForm {
  VCL_CLASS(TForm, TCustomForm)
 public:
  using TCustomForm::TCustomForm;
};

// A group of controls placed on a form as one.
class TCustomFrame : public TWinControl {
  VCL_CLASS(TCustomFrame, TWinControl)
 public:
  using TWinControl::TWinControl;
};

class TFrame : public TCustomFrame {
  VCL_CLASS(TFrame, TCustomFrame)
 public:
  using TCustomFrame::TCustomFrame;
};

// A plain windowed control (a box for other controls or something to focus).
class TPanel : public TWinControl {
  VCL_CLASS(TPanel, TWinControl)
 public:
  using TWinControl::TWinControl;
};

namespace msg {
extern const char* const kParentRequired;  // "O controle '%s' não tem janela pai"
extern const char* const kCannotFocus;     // "Não é possível dar o foco a uma janela desabilitada ou invisível"
}  // namespace msg

}  // namespace vcl
