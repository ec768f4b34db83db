// Combo boxes on the system's COMBOBOX window: items kept by the control, the five styles,
// owner drawing, and the events of typing and picking.
#pragma once
#include <windows.h>

#include <string>

#include "Classes.h"
#include "Controls.h"
#include "ListBoxes.h"
#include "StdCtrls.h"

namespace vcl {

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A combo box: an edit with a list below it (csSimple), or a drop-down list, with an edit
// (csDropDown) or without (csDropDownList and the owner-drawn styles, which draw their
// items and their closed face through OnDrawItem, with rows of ItemHeight or, for
// csOwnerDrawVariable, of OnMeasureItem's height).
//
// Picking an item (a click in the open list, the arrow keys, the first letter of an item in
// a list without an edit) runs OnClick, OnSelect and OnChange; typing in the edit runs
// OnChange; the list opening and closing run OnDropDown and OnCloseUp. Enter and Escape
// close an open list (Enter keeps the item under it); with the list closed they go to the
// form's default and cancel buttons. ItemIndex and Text set by code run none of the events.
// DropDownCount rows show when the list opens. An ItemIndex read from a form stream before
// the items is kept and applied once the stream is read.
//
// Published for form streams (read, not written): CharCase, DropDownCount, ItemHeight,
// ItemIndex, Items ("Items.Strings"), MaxLength, Sorted, Style, Text, OnChange, OnCloseUp,
// OnDrawItem, OnDropDown, OnMeasureItem, OnSelect, and the shared Ctl3D, Hint, ParentColor,
// ParentCtl3D, ParentFont, ParentShowHint, PopupMenu, ShowHint, TabStop, OnDblClick.
class TCustomComboBox : public TWinControl {
  VCL_CLASS_PROPS(TCustomComboBox, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 145 x 21, csDropDown, 8 rows dropped down.
  explicit TCustomComboBox(TComponent* owner = nullptr);
  ~TCustomComboBox() override;

  TStrings& Items() { return *items_; }
  void SetItems(const TStrings& items) { items_->Assign(&items); }
  // -1: none. An index outside the items selects none (and empties the text).
  int ItemIndex();
  void SetItemIndex(int value);
  // The edit's text, or the chosen item's in a list without an edit; setting it in such a
  // list chooses the item of that text (none when no item has it).
  std::string Text();
  void SetText(const std::string& value);
  TComboBoxStyle Style() const { return style_; }
  // Remakes the window.
  void SetStyle(TComboBoxStyle value);
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int value) { dropDownCount_ = value > 0 ? value : 1; }
  bool Sorted() const;
  void SetSorted(bool value);
  // The most characters the edit takes (0: no limit).
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value);
  // The height of a row of the list: the window's (the font's) for the styles the system
  // draws; the value set for the owner-drawn ones (0: the font's).
  int ItemHeight();
  void SetItemHeight(int value);
  bool DroppedDown();
  void SetDroppedDown(bool value);
  // The canvas of an owner-drawn item while OnDrawItem runs.
  TCanvas& Canvas() { return canvas_; }

  TControlNotifyEvent OnChange;
  TControlNotifyEvent OnSelect;
  TControlNotifyEvent OnDropDown;
  TControlNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

  void WndProc(TMessage& message) override;

 protected:
  const char* WindowClassName() const override { return "COMBOBOX"; }
  DWORD WindowStyle() const override;
  DWORD WindowExStyle() const override { return 0; }
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void Loaded() override;
  void CommandNotify(WORD code) override;
  HBRUSH ControlColor(HDC dc) override { return ColorBrush(dc); }
  virtual void Change();
  virtual void Select();
  virtual void DropDown();
  virtual void CloseUp();
  virtual void DrawItem(int index, const RECT& rect, TOwnerDrawState state);
  virtual void MeasureItem(int index, int& height);

 private:
  friend struct ComboEditHook;
  bool OwnerDrawn() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
  bool HasEdit() const { return style_ == csDropDown || style_ == csSimple; }
  void FillWindow();
  void ItemsChanged();
  // A key message of the edit inside the window, seen by the control as its own; true when
  // the control took it.
  bool EditKey(UINT msg, WPARAM& wParam, LPARAM lParam);
  TStringList* items_;
  TComboBoxStyle style_ = csDropDown;
  int dropDownCount_ = 8;
  int maxLength_ = 0;
  int itemHeight_ = 0;
  int itemIndex_ = -1;
  TEditCharCase charCase_ = ecNormal;
  std::string text_;
  HWND edit_ = nullptr;
  // The window is sized to its open height: its size is no new bounds.
  bool droppingDown_ = false;
  // The control sets the edit's text: no change of the user's.
  bool settingText_ = false;
  // Sets the window's text without running OnChange.
  void SetWindowTextQuietly(const std::string& text);
  TCanvas canvas_;
};

class TComboBox : public TCustomComboBox {
  VCL_CLASS(TComboBox, TCustomComboBox)
 public:
  using TCustomComboBox::TCustomComboBox;
};

}  // namespace vcl
