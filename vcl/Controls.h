// Controls on raw Win32 (minimal): the parent chain of visual controls, visibility,
// enabled state, window handles made on first use, focus; forms and frames.
#pragma once
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Components.h"
#include "Graphics.h"

namespace vcl {

class TWinControl;
class TPopupMenu;
class TMainMenu;

// A window message as the controls see it.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Shift keys and mouse buttons held with a key or mouse message.
enum TShiftStateFlag : unsigned {
  ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64
};
using TShiftState = unsigned;
// The shift keys held now (from the keyboard state of the calling thread).
TShiftState KeyboardShiftState();
// The shift state of a mouse message's key flags (MK_*), with Alt from the keyboard.
TShiftState MouseShiftState(WPARAM keys);

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The caption's accelerator is the key: the character after its first single "&" ("&&" is
// a plain "&"), compared without case.
bool IsAccel(WPARAM key, const std::string& caption);

// How a window is bordered: controls know none or the sunken client edge (bsSingle); forms
// know all (TFormBorderStyle).
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TFormBorderStyle = TBorderStyle;
// Where a form goes when it is shown first.
enum TPosition {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter,
  poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
// The buttons of a form's caption (a set: bit 1 << value).
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = unsigned;
constexpr TBorderIcons BorderIconBit(TBorderIcon icon) { return 1u << icon; }
// How a form's window shows: as placed, minimised or maximised.
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
// What a closing form does (OnClose may change it): nothing, hide, free itself, minimise.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
// Where a control keeps itself inside its parent's client area: along an edge (at its own
// height or width) or filling what the edges left.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// What a control is doing now.
// What a control is able to do, by class (ControlStyle).
enum TControlStyleFlag : unsigned {
  csCaptureMouse = 1, csClickEvents = 2, csSetCaption = 4, csOpaque = 8, csDoubleClicks = 16,
  csReplicatable = 32, csFramed = 64
};
using TControlStyle = unsigned;

// The system draws three-dimensional controls (always, since Windows 95).
constexpr bool NewStyleControls = true;

enum TControlStateFlag : unsigned {
  csLButtonDown = 1, csClicked = 2, csFocusing = 32, csCreating = 64, csPaintCopy = 128, csCustomPaint = 256,
  csDestroyingHandle = 512,
  // RecreateWnd is making the window again (the focus it gives back is no user's entry).
  csRecreating = 1024
};
using TControlState = unsigned;

// The library's own control messages, sent between controls (Perform) and never posted.
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_CANCELMODE = CM_BASE + 4;
constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
// A character (wParam) typed with Alt, or typed into a control that takes no characters,
// offered to every control of the form until one takes it: a label focuses its
// FocusControl, a button clicks, a group box focuses its first control.
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11;
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
constexpr UINT CM_COLORCHANGED = CM_BASE + 13;
constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
// Ctl3D changed (a framed control lays itself out again).
constexpr UINT CM_CTL3DCHANGED = CM_BASE + 15;
// The parent's Ctl3D changed (a control that follows it takes it).
constexpr UINT CM_PARENTCTL3DCHANGED = CM_BASE + 16;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
// The mouse came over the control; its hint goes to Application.Hint unless lParam is 1
// (a windowless child under the mouse gives its own).
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
// ShowHint changed (a windowed control hands it to the child controls that follow it).
constexpr UINT CM_SHOWHINTCHANGED = CM_BASE + 21;
// The parent's ShowHint changed (a control that follows it takes it).
constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 22;
constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 25;
constexpr UINT CM_ENTER = CM_BASE + 26;
constexpr UINT CM_EXIT = CM_BASE + 27;
// A form designer asks whether the point (LParam, client coordinates) is the control's own:
// 1 yes, 0 no (the designer takes it), -1 a border being sized.
constexpr UINT CM_DESIGNHITTEST = CM_BASE + 28;
// Answered by data-aware controls with their data link (the result is the link's address).
constexpr UINT CM_GETDATALINK = CM_BASE + 49;
// Asks a windowed control to make its window again (RecreateWnd).
constexpr UINT CM_RECREATEWND = CM_BASE + 51;
// Application.Hint changed with no OnHint: offered to the active form's controls, the first
// that shows it (a status bar with AutoHint) answers 1.
constexpr UINT CM_APPLICATIONHINT = CM_BASE + 53;
// Posted by a form to itself to free itself once the message it handles has ended (Release).
constexpr UINT CM_RELEASE = CM_BASE + 33;
// Notifications and keys reflected to the control they concern: CN_BASE + the window message.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
constexpr UINT CN_KEYUP = CN_BASE + WM_KEYUP;
constexpr UINT CN_CHAR = CN_BASE + WM_CHAR;
constexpr UINT CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
constexpr UINT CN_SYSKEYUP = CN_BASE + WM_SYSKEYUP;
constexpr UINT CN_SYSCHAR = CN_BASE + WM_SYSCHAR;
constexpr UINT CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;
constexpr UINT CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX;
// An owner-drawn child's item: WM_DRAWITEM by the item's window, WM_MEASUREITEM by the
// child window's identifier.
constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
constexpr UINT CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM;

// What a window is made with; CreateParams fills it and descendants change it.
struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  std::string WinClassName;
};

using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;
using TControlNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TMouseWheelEvent =
    std::function<void(TObject* sender, TShiftState shift, int wheelDelta, POINT mousePos, bool& handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* sender, TShiftState shift, POINT mousePos, bool& handled)>;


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
//
// Published for form streams: Left, Top, Width, Height, Caption, Visible, Enabled, Color,
// Font, OnClick, OnResize; they are read from a stream but not written into one.
class TControl : public TComponent {
  VCL_CLASS_PROPS(TControl, TComponent)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TControl(TComponent* owner = nullptr);
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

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

  TControlState ControlState() const { return controlState_; }
  void SetControlState(TControlState value) { controlState_ = value; }
  TControlStyle ControlStyle() const { return controlStyle_; }
  void SetControlStyle(TControlStyle value) { controlStyle_ = value; }
  // The client area: the window's client rectangle while a window exists, else the bounds'
  // size.
  virtual RECT ClientRect();
  int ClientWidth() { return ClientRect().right; }
  int ClientHeight() { return ClientRect().bottom; }
  // The control's font; a change of it turns ParentFont off and reaches the window and the
  // child controls that follow their parent's font.
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  // The control's colour; a colour set on the control turns ParentColor off, and a windowed
  // control hands a change to the child controls that follow their parent's colour.
  virtual TColor Color() const { return color_; }
  virtual void SetColor(TColor value);
  // The control takes its parent's colour (now, when placed under a parent, and whenever
  // the parent's colour changes). Off unless set.
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  // The place the control keeps in its parent (alNone: where its bounds put it).
  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  // The menu a right click (WM_CONTEXTMENU) pops up over the control; it may be shared by
  // several controls and is forgotten when it is freed.
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* value);
  // The hint: its long part ("short|long", see GetLongHint) goes to Application.Hint when
  // the mouse enters the control (an empty one: the nearest parent's that has one);
  // ShowHint asks for the short part in a hint window (kept and handed on; the library
  // shows no hint window for it). Setting ShowHint turns ParentShowHint off, and a windowed
  // control hands a change to the child controls that follow their parent's.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value) { hint_ = value; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value);
  // The control takes its parent's ShowHint (now, when placed under a parent, and whenever
  // the parent's changes). On at first.
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value);
  // Both hint settings at once: what a control keeps while it switches its hints off for a
  // while, and gives back (following its parent again when it did before).
  struct THintSettings {
    bool showHint = false;
    bool parentShowHint = true;
  };
  THintSettings HintSettings() const { return {showHint_, parentShowHint_}; }
  void SetHintSettings(const THintSettings& value) {
    SetShowHint(value.showHint);
    SetParentShowHint(value.parentShowHint);
  }
  // The topic of the application's help for this control (0: none).
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int value) { helpContext_ = value; }

  // Hands the message to WndProc: through the window when the control has one, else
  // directly (library messages before the window exists, windowless controls).
  LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
  // Every message of the control passes here; the base step handles the library's
  // messages and leaves the rest to DefaultHandler.
  virtual void WndProc(TMessage& message);
  virtual void DefaultHandler(TMessage& message) { message.Result = 0; }

  TControlNotifyEvent OnResize;
  TControlNotifyEvent OnClick;
  // A double click of the left button on the control (WM_LBUTTONDBLCLK, with click events).
  TControlNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;
  // One notch of the wheel towards the user (down) or away from the user (up).
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TControlNotifyEvent OnMouseEnter;
  TControlNotifyEvent OnMouseLeave;

 protected:
  friend class TWinControl;
  // The control's bounds changed (by SetBounds or by its window moving).
  virtual void Resize() { if (OnResize) OnResize(this); }
  virtual void Click() { if (OnClick) OnClick(this); }
  virtual void DblClick() { if (OnDblClick) OnDblClick(this); }
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  // The wheel turned over the control: OnMouseWheel first; when no handler took the turn,
  // its delta adds to what the turns before left over, and each whole notch (WHEEL_DELTA) of
  // that runs DoMouseWheelDown (a negative delta) or DoMouseWheelUp, the rest waiting for
  // the next turn. True when a handler or a notch step took it.
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos);
  // One notch down or up (OnMouseWheelDown, OnMouseWheelUp); true when taken.
  virtual bool DoMouseWheelDown(TShiftState shift, POINT mousePos);
  virtual bool DoMouseWheelUp(TShiftState shift, POINT mousePos);
  // A windowless control that answers true gets the mouse over it from its parent's window:
  // the button events (a left press keeps the mouse until its release) and moves in its
  // own coordinates, CM_MOUSEENTER and CM_MOUSELEAVE as the mouse comes and goes.
  virtual bool TakesMouse() const { return false; }
  // The menu to pop up for WM_CONTEXTMENU: PopupMenu here.
  virtual TPopupMenu* GetPopupMenu() { return popupMenu_; }
  // Pops GetPopupMenu() up at the screen point (a point of -1, -1: the control's centre)
  // with the control as its PopupComponent; false when there is no menu.
  bool DoContextPopup(POINT screen);
  void Notification(TComponent* component, TOperation operation) override;
  TWinControl* parent_ = nullptr;
  TPopupMenu* popupMenu_ = nullptr;
  TControlState controlState_ = 0;
  TControlStyle controlStyle_ = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TFont font_;
  bool parentFont_ = true;
  bool fontFromParent_ = false;
  bool parentColor_ = false;
  bool colorFromParent_ = false;
  TAlign align_ = alNone;
  TColor color_ = clBtnFace;
  bool visible_ = true;
  bool enabled_ = true;
  std::string caption_;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  bool showHintFromParent_ = false;
  int helpContext_ = 0;
  // The wheel's delta not yet taken as whole notches.
  int wheelAccumulator_ = 0;
  int left_ = 0, top_ = 0, width_ = 100, height_ = 24;

 private:
  // Application.Hint from the hint of the control, or of the nearest parent that has one.
  void ShowHintOf(const TControl* control);
};

// A control with a window: child controls, a handle made on first use, focus.
//
// Published for form streams (read, not written): TabOrder, OnKeyDown, OnKeyUp, OnKeyPress,
// OnEnter, OnExit.
class TWinControl : public TControl {
  VCL_CLASS_PROPS(TWinControl, TControl)
 public:
  static void DeclareProperties(TClassInfo& info);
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
  // Makes the windows of the visible controls it holds, and theirs, when they have none yet
  // (what a shown form or a control shown on it shows).
  void MakeShowingWindows();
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
  // Makes the window again (after a change of its style): bounds, text, visibility and the
  // windows of the child controls that had one come back.
  void RecreateWnd();
  // Moves the focus to the next (or previous) control of the tab order after current,
  // among this control's descendants; false when none can take it.
  bool SelectNext(TWinControl* current, bool forward);
  // Takes part in the tab order (Tab and Shift+Tab pass over a control without it).
  virtual bool TabStop() const { return tabStop_; }
  virtual void SetTabStop(bool value) { tabStop_ = value; }
  // The place among the parent's windowed controls, which is the tab order (-1 without a
  // parent); setting it moves the control there.
  int TabOrder() const;
  void SetTabOrder(int value);
  // Sunken three-dimensional borders (the class library's default). A change reaches the
  // control (CM_CTL3DCHANGED) and the child controls that follow their parent's
  // (CM_PARENTCTL3DCHANGED); setting it turns ParentCtl3D off.
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  // The control takes its parent's Ctl3D (now, when placed under a parent, and on every
  // change of the parent's). On at first.
  bool ParentCtl3D() const { return parentCtl3D_; }
  void SetParentCtl3D(bool value);
  // Lays the aligned child controls out in the client area: the top ones down from the top
  // in child order, then the bottom ones up from the bottom, the left ones, the right ones,
  // and the client ones over what is left. Runs when the client area changes size and when
  // an aligned child comes, goes, shows, hides or changes its alignment.
  void AlignControls();
  RECT ClientRect() override;
  // Sends the message to every child control.
  void NotifyControls(UINT msg);
  // The visible child control whose bounds hold pos (client coordinates), the last one in
  // child order first; disabled ones only with allowDisabled, windowed ones only with
  // allowWinControls. Null when none does.
  TControl* ControlAtPos(POINT pos, bool allowDisabled, bool allowWinControls = false) const;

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
  void WndProc(TMessage& message) override;
  // The window's own handling of the message: the procedure of its class (the system's,
  // for a control that wraps a system class). Library messages end here with 0.
  void DefaultHandler(TMessage& message) override;

 protected:
  virtual bool IsTopLevel() const { return false; }
  virtual DWORD WindowStyle() const;
  virtual DWORD WindowExStyle() const { return 0; }
  // The window class: the library's own unless a control wraps a system class.
  virtual const char* WindowClassName() const;
  // What the window is made with (from WindowStyle, WindowExStyle, WindowClassName, the
  // caption, the bounds and the parent's window).
  virtual void CreateParams(TCreateParams& params);
  // Makes the window (the base step: CreateParams, the window, its subclass and font);
  // overrides run it first, then set the window up.
  virtual void CreateWnd();
  // Takes the window down; the base step keeps its text as the caption first.
  virtual void DestroyWnd();
  virtual void InsertControl(TControl* control);
  virtual void RemoveControl(TControl* control);
  // The font the window is given: null while the control's font is the default one (the
  // window keeps the system's default GUI font then).
  HFONT WindowFont();
  // The height of a line of text in the window's font (0 when it cannot be measured).
  int FontRowHeight();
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
  // For ControlColor: the background in Color and the text in the font's colour, on a brush
  // of Color that the control keeps (made again when Color changes, freed with the control).
  HBRUSH ColorBrush(HDC dc);
  // Takes the window and its child windows down now; no message of their end reaches the
  // controls (for a destructor that must drop the window before the control's own parts).
  void ReleaseWindow() { DestroyHandle(); }
  // The focus came (WM_SETFOCUS) into the control's window or left it (WM_KILLFOCUS) for
  // other: CM_ENTER or CM_EXIT for each control it came into or left. A window of the
  // control's own that is no control (a combo box's edit) passes its focus changes here.
  void FocusChanged(UINT msg, HWND other);

 private:
  HBRUSH colorBrush_ = nullptr;
  TColor colorBrushColor_ = clNone;
  friend class TControl;
  friend struct ControlWindowProc;
  void DestroyHandle();
  void CollectHandles(std::vector<TWinControl*>& list);
  void CollectTabOrder(std::vector<TWinControl*>& list);
  bool WantsKey(UINT code);
  // The form holding the control when it previews its controls' keys (not the form itself).
  TWinControl* PreviewForm() const;
  void ApplyWindowFont();
  // The form forgets its active control when it is this control or one inside it.
  void LeaveActiveControl();
  void SyncBoundsFromWindow();
  void PaintHandler(TMessage& message);
  void InstallSubscriber(TWindowSubscriber* subscriber);
  // The windowless child that takes the mouse at the point (the topmost one), or null.
  TControl* MouseChildAt(int x, int y) const;
  // The mouse is over the child now (null: over none); the one it left and the one it
  // entered are told.
  void SetMouseChild(TControl* child);
  // Mouse messages of the window that belong to a windowless child; true when handled.
  bool RouteMouseToChild(TMessage& message);
  // A windowless child's press that holds the mouse ends (it is told by CM_CANCELMODE).
  void EndChildPress();

  std::vector<TControl*> controls_;
  bool ctl3D_ = true;
  bool parentCtl3D_ = true;
  bool ctl3DFromParent_ = false;
  bool tabStop_ = true;
  bool aligning_ = false;
  SIZE alignedClient_{-1, -1};  // the client size the aligned children were last placed in
  HWND handle_ = nullptr;
  std::vector<TWindowSubscriber*> subscribers_;
  HFONT fontHandle_ = nullptr;
  bool mouseInside_ = false;
  TControl* mouseChild_ = nullptr;
  TControl* captureChild_ = nullptr;
};

// The visible windowed controls inside a control that has its window get theirs, down the
// tree (a form shown before its controls asked for theirs).
void MakeChildWindows(TWinControl* parent);

// Publishes, on a control class's record, properties that every control has and that a
// class shows to form streams only when it says so (read from a stream, never written):
// "Align", "Ctl3D", "Hint", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
// "PopupMenu", "ShowHint", "TabStop", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp". Another name raises
// EPropertyError.
void PublishControlProperties(TClassInfo& info, std::initializer_list<const char*> names);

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

// A windowed control that paints itself on its Canvas.
class TCustomControl : public TWinControl {
  VCL_CLASS(TCustomControl, TWinControl)
 public:
  explicit TCustomControl(TComponent* owner = nullptr) : TWinControl(owner) {}
  // The canvas on the window's device context while Paint runs (with the control's font).
  TCanvas& Canvas() { return canvas_; }

 protected:
  bool PaintsItself() const override { return true; }
  void PaintWindow(HDC dc) override;
  virtual void Paint() {}

 private:
  TCanvas canvas_;
};

// A top-level window.
//
// Published for form streams (read, not written): ActiveControl, BorderIcons, BorderStyle,
// FormStyle, KeyPreview, Menu, Position, WindowState, HorzScrollBar, VertScrollBar, ShowHint,
// OnActivate, OnClose, OnCloseQuery, OnCreate, OnDeactivate, OnDestroy, OnShow; read and
// kept without effect: OldCreateOrder, Scaled, TextHeight.
class TControlScrollBar : public TPersistent {
  VCL_CLASS_PROPS(TControlScrollBar, TPersistent)
 public:
  static void DeclareProperties(TClassInfo& info);
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }

 private:
  bool visible_ = true;
};

class TCustomForm : public TWinControl {
  VCL_CLASS_PROPS(TCustomForm, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TCustomForm(TComponent* owner = nullptr);
  ~TCustomForm() override;
  // The form sees the keys and characters of its controls first (OnKeyDown, OnKeyPress,
  // KeyPress); a key it sets to 0 goes no further.
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool v) { keyPreview_ = v; }
  // The screen resolution the form's layout was drawn at (96 unless its form text says).
  int PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int v) { pixelsPerInch_ = v > 0 ? v : 96; }
  // Applied when the form is shown (after OnShow): poScreenCenter centres it on the screen's
  // work area, poOwnerFormCenter on the form that owns it (else like poScreenCenter),
  // poDefault lets the system place it when its window is made.
  TPosition Position() const { return position_; }
  void SetPosition(TPosition v) { position_ = v; }
  // fsStayOnTop keeps the window above the others.
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle v);
  // bsSizeable (the default) has a sizing frame; bsDialog a dialog frame without minimise
  // and maximise boxes; bsSingle a fixed frame; bsNone none.
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle v);
  // The form's control that has the focus, or that had it last while the focus is outside
  // the form's controls (null when none had it, or when that control left the form).
  TWinControl* ActiveControl() const { return activeControl_; }
  // The control the form focuses when it is activated (given the focus now when the form is
  // active and the control can take it); null forgets it.
  void SetActiveControl(TWinControl* control);
  // The caption's buttons (default: system menu, minimise and maximise boxes); the boxes
  // only come with the system menu, a dialog frame has none, and the help button only shows
  // without them.
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons value);
  // The window's state: applied when the form is shown (at once while it shows); read back
  // from the window while it shows.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState value);
  // Read from the designer's forms and kept; nothing here depends on them.
  bool OldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool v) { oldCreateOrder_ = v; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool v) { scaled_ = v; }
  int TextHeight() const { return textHeight_; }
  void SetTextHeight(int v) { textHeight_ = v; }
  // Hides the form, or ends its modal loop (mrCancel): a form that is not modal asks
  // CloseQuery, then OnClose with caHide, and does what the action says (caNone: stays,
  // caHide: hidden, caMinimize: minimised, caFree: freed once the current message ends).
  // The close box runs it.
  void Close();
  // Frees the form once the messages already posted to it have run.
  void Release();
  // Run once, by the form-stream reader, when the form's values are read (OnCreate).
  void DoCreate();
  // Every time the form's window is activated / leaves the active state.
  TControlNotifyEvent OnActivate;
  TControlNotifyEvent OnDeactivate;
  // As the form closes, with the action it will take (see Close).
  TCloseEvent OnClose;
  // Once the form's values are read from its form stream.
  TControlNotifyEvent OnCreate;
  // As the form is freed, while it is whole.
  TControlNotifyEvent OnDestroy;
  void BeforeDestruction() override;
  TControlScrollBar* HorzScrollBar() { return &horzScrollBar_; }
  TControlScrollBar* VertScrollBar() { return &vertScrollBar_; }
  bool Showing() const override { return Visible(); }
  // Makes the form visible and brings it to the front.
  void Show();
  // Set by a button with a modal result when it is clicked.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int value) { modalResult_ = value; }
  // Shows the form and runs the thread's messages, with the thread's other windows
  // disabled, until ModalResult is set (the close box sets mrCancel once CloseQuery
  // agrees); hides the form, activates the window that was active before and focuses the
  // control that had the focus in it, and answers ModalResult. The form is the screen's
  // active form meanwhile; the one before is again afterwards (unless another form was
  // activated instead). A WM_QUIT ends the loop with
  // mrCancel and is posted again for the outer loop. The responder's ModalForm, when set,
  // plays the user.
  virtual int ShowModal();
  bool Modal() const { return modal_; }
  // Asked before the close box closes the form: OnCloseQuery's answer (true without one).
  virtual bool CloseQuery();
  std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;
  TControlNotifyEvent OnShow;
  // The menu bar; forgotten when it is freed.
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* value);
  // Clicks the menu item whose shortcut the key makes (see TMainMenu::IsShortCut).
  virtual bool IsShortCut(WORD key, TShiftState shift);

  void WndProc(TMessage& message) override;

 private:
  // Places the form as Position says (when it is shown).
  void ApplyPosition();
  // The form's window was activated or the focus moved into it: it is the screen's active
  // form (not while it is being freed).
  void Activated();
  // Gives the focus to the control of the form that had it last, or to the first one in the
  // tab order that can take it when none had it yet; false when there is none.
  bool FocusActiveControl();
  int modalResult_ = 0;
  bool modal_ = false;
  bool keyPreview_ = false;
  int pixelsPerInch_ = 96;
  TPosition position_ = poDesigned;
  TFormStyle formStyle_ = fsNormal;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TControlScrollBar horzScrollBar_;
  TControlScrollBar vertScrollBar_;
  TMainMenu* menu_ = nullptr;
  TWinControl* activeControl_ = nullptr;
  TWinControl* focusedControl_ = nullptr;  // the control that entered last and has not exited
  TBorderIcons borderIcons_ = BorderIconBit(biSystemMenu) | BorderIconBit(biMinimize) | BorderIconBit(biMaximize);
  TWindowState windowState_ = wsNormal;
  bool oldCreateOrder_ = false;
  bool scaled_ = true;
  int textHeight_ = 0;
  bool created_ = false;
  bool destroyFired_ = false;
  // The action of a close (Close, or a modal loop's end): caHide unless OnClose says another.
  TCloseAction CloseAction();
  // Shows the window in windowState_.
  void ApplyWindowState();

 protected:
  friend class TWinControl;
  bool IsTopLevel() const override { return true; }
  DWORD WindowStyle() const override;
  DWORD WindowExStyle() const override;
  void CreateParams(TCreateParams& params) override;
  // The window's first size reaches OnResize, as the size message of its creation would;
  // the menu goes on the window.
  void CreateWnd() override;
  void Notification(TComponent* component, TOperation operation) override;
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

// A plain windowed control (a box for other controls or something to focus); as a box it
// is no tab stop until it is made one.
class TPanel : public TWinControl {
  VCL_CLASS(TPanel, TWinControl)
 public:
  explicit TPanel(TComponent* owner = nullptr) : TWinControl(owner) { SetTabStop(false); }
};

namespace msg {
extern const char* const kParentRequired;  // "O controle '%s' não tem janela pai"
extern const char* const kCannotFocus;     // "Não é possível dar o foco a uma janela desabilitada ou invisível"
}  // namespace msg

}  // namespace vcl
