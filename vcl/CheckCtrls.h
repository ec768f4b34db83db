// Check boxes, radio buttons and radio groups on the system's BUTTON window.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "Controls.h"
#include "StdCtrls.h"

namespace vcl {

// A check box's three states (the window's BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE).
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// What check boxes and radio buttons share: a BUTTON window of a type of theirs with the
// caption beside the mark (taRightJustify: the mark left of the caption; taLeftJustify: the
// mark right of it, BS_LEFTTEXT), the caption broken into lines with WordWrap, painted in
// the control's colour and its font's colour. The window reports its clicks (BN_CLICKED).
class TButtonControl : public TWinControl {
  VCL_CLASS(TButtonControl, TWinControl)
 public:
  explicit TButtonControl(TComponent* owner = nullptr);
  TAlignment Alignment() const { return alignment_; }
  // taLeftJustify or taRightJustify (taCenter counts as taRightJustify); remakes the window.
  void SetAlignment(TAlignment value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);

 protected:
  const char* WindowClassName() const override { return "BUTTON"; }
  DWORD WindowStyle() const override;
  // The BUTTON window's type (BS_AUTOCHECKBOX, ...).
  virtual DWORD ButtonType() const = 0;
  void CreateWnd() override;
  HBRUSH ControlColor(HDC dc) override { return ColorBrush(dc); }
  // Publishes Alignment and WordWrap with the shared control properties a check box shows.
  static void PublishButtonControl(TClassInfo& info);

 private:
  TAlignment alignment_ = taRightJustify;
  bool wordWrap_ = false;
};

// A check box: BS_AUTOCHECKBOX, or BS_AUTO3STATE with AllowGrayed. A click or the space bar
// turns it (through the grayed state with AllowGrayed: unchecked, checked, grayed) and runs
// OnClick; so does a change of State or Checked made by code, but not one read from a form
// stream. The caption's accelerator focuses the box and turns it.
//
// Published for form streams (read, not written): Alignment, AllowGrayed, Checked, State,
// WordWrap, Ctl3D, Hint, ParentColor, ParentCtl3D, ParentFont, ParentShowHint, PopupMenu,
// ShowHint, TabStop, OnMouseDown, OnMouseMove, OnMouseUp.
class TCustomCheckBox : public TButtonControl {
  VCL_CLASS_PROPS(TCustomCheckBox, TButtonControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 97 x 17, unchecked, without the grayed state.
  explicit TCustomCheckBox(TComponent* owner = nullptr);
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState value);
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  // The user may turn the box to cbGrayed; remakes the window (BS_AUTO3STATE).
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool value);
  // The next state, as a click would make it.
  void Toggle();
  void WndProc(TMessage& message) override;

 protected:
  DWORD ButtonType() const override { return allowGrayed_ ? BS_AUTO3STATE : BS_AUTOCHECKBOX; }
  void CreateWnd() override;
  void CommandNotify(WORD code) override;

 private:
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
};

class TCheckBox : public TCustomCheckBox {
  VCL_CLASS(TCheckBox, TCustomCheckBox)
 public:
  using TCustomCheckBox::TCustomCheckBox;
};

// A radio button (BS_RADIOBUTTON: the control checks it itself). Checking one unchecks the
// other radio buttons of its parent and runs OnClick (not while its form stream is read);
// only the checked one is a tab stop. A click checks it; the arrow keys move the focus and
// the check to the next (Down, Right) or previous (Up, Left) radio button of the parent, as
// in a dialog; the caption's accelerator focuses and checks it.
//
// Published for form streams (read, not written): Alignment, Checked, WordWrap and the
// shared properties a check box publishes.
class TRadioButton : public TButtonControl {
  VCL_CLASS_PROPS(TRadioButton, TButtonControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 113 x 17, unchecked.
  explicit TRadioButton(TComponent* owner = nullptr);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  void WndProc(TMessage& message) override;

 protected:
  DWORD ButtonType() const override { return BS_RADIOBUTTON; }
  void CreateWnd() override;
  void CommandNotify(WORD code) override;

 private:
  // The radio button of the same parent after (or before) this one in tab order, wrapping;
  // only those that can take the focus. Null when there is none other.
  TRadioButton* NextInGroup(bool forward) const;
  bool checked_ = false;
};

// A group box holding a radio button for each line of Items, laid out down Columns columns;
// ItemIndex is the checked one (-1: none). OnClick runs when the index changes, by the user
// or by code, never while the form stream is read. An ItemIndex read before the items it
// names is kept and checked once the stream is read.
//
// Published for form streams (read, not written): Columns, ItemIndex, Items ("Items.Strings"),
// Ctl3D, Hint, ParentColor, ParentCtl3D, ParentFont, ParentShowHint, ShowHint, TabStop.
class TCustomRadioGroup : public TCustomGroupBox {
  VCL_CLASS_PROPS(TCustomRadioGroup, TCustomGroupBox)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TCustomRadioGroup(TComponent* owner = nullptr);
  ~TCustomRadioGroup() override;
  TStrings& Items() { return *items_; }
  void SetItems(const TStrings& items) { items_->Assign(&items); }
  int ItemIndex() const { return itemIndex_; }
  // An index outside the items checks none (-1).
  void SetItemIndex(int value);
  // 1 to 16 (others are brought into that range).
  int Columns() const { return columns_; }
  void SetColumns(int value);
  // The radio button of an item (null outside the items).
  TRadioButton* Buttons(int index) const;

 protected:
  void Loaded() override;
  void Resize() override;

 private:
  void ItemsChanged();
  void ArrangeButtons();
  void CheckButtons();
  void ButtonClicked(int index);
  TStringList* items_;
  std::vector<TRadioButton*> buttons_;
  int itemIndex_ = -1;
  int columns_ = 1;
  // The group sets its buttons: their clicks are not the user's.
  bool updating_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
  VCL_CLASS(TRadioGroup, TCustomRadioGroup)
 public:
  using TCustomRadioGroup::TCustomRadioGroup;
};

}  // namespace vcl
