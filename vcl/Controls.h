// Controls on raw Win32 (minimal): the parent chain of visual controls, visibility,
// enabled state, window handles made on first use, focus; forms and frames.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Components.h"
#include "DBCommon.h"  // TAlignment
#include "Graphics.h"

namespace vcl {

class TWinControl;

// A window message as the controls see it.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Shift keys and mouse buttons held with a key or mouse message.
enum TShiftStateFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;
// The shift keys held now (from the keyboard state of the calling thread).
TShiftState KeyboardShiftState();

using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;
using TControlNotifyEvent = std::function<void(TObject* sender)>;


// Colours (TColor, the cl constants, ColorToRGB) come from Graphics.h.

// A second party that follows a windowed control's messages (an attached label, for one).
// Each subscriber subclasses the control's window with its own SetWindowSubclass id, so
// subscribers come and go in any order; the subclass is installed again when the control
// makes a new window. It sees each message after the control has handled it.
class TWindowSubscriber {
 public:
  virtual ~TWindowSubscriber() = default;
  virtual void ControlMessage(TWinControl* control, const TMessage& message) = 0;
};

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

  RECT BoundsRect() const { return RECT{left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const RECT& r) { SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // Asks for a repaint of the control's area.
  virtual void Invalidate();
  // Windowless controls are painted by their parent window (the device context's origin is
  // the control's top left corner).
  virtual bool IsGraphic() const { return false; }
  virtual void PaintTo(HDC /*dc*/) {}

  TControlNotifyEvent OnResize;

 protected:
  friend class TWinControl;
  // The control's bounds changed (by SetBounds or by its window moving).
  virtual void Resize() { if (OnResize) OnResize(this); }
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
  void Invalidate() override;

  // The control of a window made by this library; null for any other window.
  static TWinControl* FindControl(HWND window);
  // Sends a message to the control's window (made first when needed).
  LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);

  void AddWindowSubscriber(TWindowSubscriber* subscriber);
  void RemoveWindowSubscriber(TWindowSubscriber* subscriber);

  // Key, focus and size events of the window.
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TControlNotifyEvent OnEnter;
  TControlNotifyEvent OnExit;

  // Every message of the control's window passes here; exceptions are caught where the
  // window procedure is entered and go to the application's exception handling.
  virtual void WndProc(TMessage& message);

 protected:
  virtual bool IsTopLevel() const { return false; }
  virtual DWORD WindowStyle() const;
  virtual DWORD WindowExStyle() const { return 0; }
  // The window class: the library's own unless a control wraps a system class.
  virtual const char* WindowClassName() const;
  // The window was made (its handle is set; subclassing is in place).
  virtual void CreateWnd() {}
  virtual void InsertControl(TControl* control);
  virtual void RemoveControl(TControl* control);
  // The window's default handling of the message.
  void DefaultHandler(TMessage& message);
  // A window that paints its windowless child controls, and draws itself first.
  virtual bool PaintsItself() const;
  virtual void PaintWindow(HDC /*dc*/) {}
  // Key handling: a key set to 0 is not passed on to the window.
  virtual void KeyDown(WORD& key, TShiftState shift);
  virtual void KeyUp(WORD& key, TShiftState shift);
  virtual void KeyPress(char& key);
  // Focus came in from outside this control (or left to a window outside it).
  virtual void DoEnter();
  virtual void DoExit();
  // A WM_COMMAND or WM_CTLCOLOR* message of a child window, handed to that child.
  virtual void CommandNotify(WORD /*code*/) {}
  virtual HBRUSH ControlColor(HDC /*dc*/) { return nullptr; }

 private:
  friend class TControl;
  friend struct ControlWindowProc;
  void DestroyHandle();
  void SyncBoundsFromWindow();
  void PaintHandler(TMessage& message);
  void InstallSubscriber(TWindowSubscriber* subscriber);

  std::vector<TControl*> controls_;
  HWND handle_ = nullptr;
  std::vector<TWindowSubscriber*> subscribers_;
};

// A control without a window, painted by its parent.
class TGraphicControl : public TControl {
  VCL_CLASS(TGraphicControl, TControl)
 public:
  explicit TGraphicControl(TComponent* owner = nullptr) : TControl(owner) {}
  ~TGraphicControl() override;
  bool IsGraphic() const override { return true; }
  void SetParent(TWinControl* parent) override;
  void SetVisible(bool value) override;
  void SetCaption(const std::string& text) override;
  void SetBounds(int left, int top, int width, int height) override;
  void PaintTo(HDC dc) override { Paint(dc); }

 protected:
  virtual void Paint(HDC /*dc*/) {}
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
