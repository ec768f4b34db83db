// Labels (windowless captions painted by their parent) and single-line edits on the
// system's EDIT window.
#pragma once
#include <memory>
#include <string>

#include "Classes.h"
#include "Controls.h"

namespace vcl {

// Where a label's text goes between its top and bottom edges.
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TCustomLabel : public TGraphicControl {
  VCL_CLASS_PROPS(TCustomLabel, TGraphicControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 65 x 17, left-aligned, transparent, sized to its caption.
  explicit TCustomLabel(TComponent* owner = nullptr);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // The label takes the size of its caption in its font (with WordWrap only the height; a
  // right-aligned label keeps its right edge), whenever the caption, the font or these
  // settings change, and once its form stream is read. On at first.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  // The caption breaks into lines at the label's width.
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  // The text at the top, in the middle or at the bottom of the label.
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  // A single "&" underlines the next character (the accelerator); off, it shows as it is.
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);
  // The control that takes the focus for the label's accelerator; cleared when it is freed.
  // Published (form streams name the control).
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* control);
  // Transparent (the default): the parent's background shows around the text; otherwise the
  // label fills its bounds with its Color first.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // The accelerator (the character after a single "&" of the caption, without case; see
  // CM_DIALOGCHAR) gives the focus to FocusControl.
  void WndProc(TMessage& message) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void Loaded() override;
  // The caption in the label's font and colour (grey while disabled): the font's own face,
  // or the system's GUI font while the font is the default one, as a window shows it.
  void Paint(HDC dc) override;
  // Sizes the label to its caption when AutoSize is on (not while its form is read).
  void AdjustBounds();

 private:
  // The flags DrawText lays the caption out with.
  UINT TextFlags() const;
  TAlignment alignment_ = taLeftJustify;
  TWinControl* focusControl_ = nullptr;
  bool transparent_ = true;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
  TTextLayout layout_ = tlTop;
};

class TLabel : public TCustomLabel {
  VCL_CLASS(TLabel, TCustomLabel)
 public:
  using TCustomLabel::TCustomLabel;
};

// The scroll bars a control shows.
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
// Letters typed or set are kept as they come, or turned upper or lower case.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// A single-line edit: the system's EDIT window.
//
// ReadOnly is the control's property; the window's own read-only state (EM_SETREADONLY)
// follows it, but a descendant may hold the window read-only, or let it be typed into,
// apart from the property (SetWindowReadOnly). Modified is the window's EM_GETMODIFY flag
// while the window exists, and is carried over when the window is made again.
// RecreateWnd keeps the text, the selection, the modified flag and the window's read-only
// state.
// A box that groups controls: an etched frame with the caption in its top line, painted on
// the parent's colour; the controls inside are its children.
class TCustomGroupBox : public TCustomControl {
  VCL_CLASS(TCustomGroupBox, TCustomControl)
 public:
  // 185 x 105.
  explicit TCustomGroupBox(TComponent* owner = nullptr);
  // Takes part in the tab order only through its children.
  bool TabStop() const override { return false; }
  // The caption's accelerator (CM_DIALOGCHAR) focuses the first control inside.
  void WndProc(TMessage& message) override;

 protected:
  void Paint() override;
};

class TGroupBox : public TCustomGroupBox {
  VCL_CLASS(TGroupBox, TCustomGroupBox)
 public:
  using TCustomGroupBox::TCustomGroupBox;
};

class TCustomEdit : public TWinControl {
  VCL_CLASS_PROPS(TCustomEdit, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 121 x 21, bsSingle, AutoSelect on, AutoSize off.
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
  // Sets the property and the window's read-only state with it.
  virtual void SetReadOnly(bool value);
  // The window's own read-only state.
  bool WindowReadOnly() const { return windowReadOnly_; }
  void SetWindowReadOnly(bool value);
  // 0: no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  // Shown in place of every character of a single-line window; 0: the text itself.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);
  // The whole text is selected when the focus comes in by the keyboard (single-line
  // windows only).
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool value) { autoSelect_ = value; }
  // A bordered window takes the height of its font's line (when made and when the font
  // changes).
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value);
  // The typeface of the text (8 points); empty: the system's default GUI font.
  const std::string& FontName() const { return fontName_; }
  void SetFontName(const std::string& name);

  // Clipboard and undo, through the window's messages (WM_CUT, WM_COPY, WM_PASTE,
  // WM_CLEAR, WM_UNDO), so that descendants see them on the same routes as the keys.
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  void ClearSelection();
  void Undo();
  bool CanUndo();
  void ClearUndo();

  TControlNotifyEvent OnChange;

  void WndProc(TMessage& message) override;

 protected:
  const char* WindowClassName() const override { return "EDIT"; }
  DWORD WindowStyle() const override;
  DWORD WindowExStyle() const override { return borderStyle_ == bsSingle ? WS_EX_CLIENTEDGE : 0; }
  // WindowStyle with the read-only, password and letter-case styles.
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void CommandNotify(WORD code) override;
  HBRUSH ControlColor(HDC dc) override;
  // The text changed (by the user or by code); the base step runs OnChange.
  virtual void Change();
  // Sets the window's text without marking it modified and keeps the selection given.
  void SetWindowTextKeepSel(const std::string& text, int selStart, int selLength);
  // Gives a bordered AutoSize window the height of its font's line.
  void AdjustHeight();

  // Message routes: WndProc hands these messages here; each base step is the inherited
  // handling (the window's own for the window messages).
  virtual void WMPaint(TMessage& message) { InheritedWndProc(message); }
  virtual void WMSetFocus(TMessage& message) { InheritedWndProc(message); }
  virtual void WMKillFocus(TMessage& message) { InheritedWndProc(message); }
  virtual void WMSize(TMessage& message) { InheritedWndProc(message); }
  virtual void WMCut(TMessage& message) { InheritedWndProc(message); }
  virtual void WMPaste(TMessage& message) { InheritedWndProc(message); }
  virtual void WMUndo(TMessage& message) { InheritedWndProc(message); }
  // CM_ENTER: selects the whole text first when AutoSelect asks for it, then DoEnter.
  virtual void CMEnter(TMessage& message);
  virtual void CMExit(TMessage& message) { InheritedWndProc(message); }
  // CM_FONTCHANGED: the window's new font, then AdjustHeight.
  virtual void CMFontChanged(TMessage& message);
  virtual void CMTextChanged(TMessage& message) { InheritedWndProc(message); }
  void InheritedWndProc(TMessage& message) { TWinControl::WndProc(message); }

 private:
  bool readOnly_ = false;
  bool windowReadOnly_ = false;
  bool modified_ = false;
  int maxLength_ = 0;
  char passwordChar_ = 0;
  bool autoSelect_ = true;
  bool autoSize_ = false;
  TBorderStyle borderStyle_ = bsSingle;
  TEditCharCase charCase_ = ecNormal;
  // The selection of a window taken down, given to the next one.
  bool keptSelection_ = false;
  int keptSelStart_ = 0;
  int keptSelLength_ = 0;
  std::string fontName_;
};

// Published for form streams (read, not written): Text.
class TEdit : public TCustomEdit {
  VCL_CLASS_PROPS(TEdit, TCustomEdit)
 public:
  static void DeclareProperties(TClassInfo& info);
  using TCustomEdit::TCustomEdit;
};

// A multi-line edit: the system's EDIT window with ES_MULTILINE. Lines are the text's lines
// (split at line breaks, not where the window wraps them); a change of a line writes every
// line followed by a line break, while setting Lines' Text sets the window's text as given. ScrollBars and WordWrap remake the window when it exists.
class TCustomMemo : public TCustomEdit {
  VCL_CLASS_PROPS(TCustomMemo, TCustomEdit)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 185 x 89, ssNone, WordWrap and WantReturns on, WantTabs off.
  explicit TCustomMemo(TComponent* owner = nullptr);
  ~TCustomMemo() override;
  TStrings* Lines() { return lines_.get(); }
  void SetLines(const TStrings* value) { lines_->Assign(value); }
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool value) { wantTabs_ = value; }
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool value) { wantReturns_ = value; }

  // Without WantTabs, Tab moves the focus along the form's tab order; without WantReturns,
  // Enter and Escape go to the form (its default and cancel buttons) and Enter adds no line
  // (Ctrl+Enter does).
  void WndProc(TMessage& message) override;

 protected:
  DWORD WindowStyle() const override;
  void KeyPress(char& key) override;

 private:
  std::unique_ptr<TStrings> lines_;
  TScrollStyle scrollBars_ = ssNone;
  bool wordWrap_ = true;
  bool wantTabs_ = false;
  bool wantReturns_ = true;
};

class TMemo : public TCustomMemo {
  VCL_CLASS(TMemo, TCustomMemo)
 public:
  using TCustomMemo::TCustomMemo;
};

}  // namespace vcl
