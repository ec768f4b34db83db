// The data-aware combo box: the combo edit with a popup list shown top-most under the
// control. An item is a display part alone, or a display part, a TAB and a value part; with
// MapList the box shows the display part and keeps the value part in the field. It searches
// the items by first letter and by prefix, can open by itself, can complete typed text from
// the items, can be owner-drawn, and closes its list when the user clicks elsewhere (a thread
// mouse hook, held only while a list is down).
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Classes.h"
#include "Kxdotdot.h"
#include "ListBoxes.h"

namespace kx {

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TkxDBCustomComboBox;
class TkxDBComboBox;

using TkxComboCloseUpEvent = std::function<void(TkxDBComboBox* Sender, bool Select)>;

// The box's list: a list box lifted out of the box's window to float top-most; it draws as
// focused without taking the focus, and searches its items by the prefix typed.
class TkxPopupListbox : public vcl::TCustomListBox {
  VCL_CLASS(TkxPopupListbox, vcl::TCustomListBox)
 public:
  explicit TkxPopupListbox(TkxDBCustomComboBox* ComboBox);
  TkxDBCustomComboBox* ComboBox() const { return comboBox_; }
  const std::string& SearchText() const { return searchText_; }

 protected:
  void CreateParams(vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  void DrawItem(int Index, const RECT& Rect, vcl::TOwnerDrawState State) override;
  void KeyPress(char& Key) override;
  // The prefix typed into the list selects the first item that begins with it.
  void kxListboxTypeSearch(char& Key);

 private:
  TkxDBCustomComboBox* comboBox_;
  std::string searchText_;
  uint32_t lastKeyTime_ = 0;
};

class TkxDBCustomComboBox : public TkxDBCustomCombo {
  VCL_CLASS(TkxDBCustomComboBox, TkxDBCustomCombo)
 public:
  explicit TkxDBCustomComboBox(vcl::TComponent* AOwner = nullptr);
  ~TkxDBCustomComboBox() override;

  bool MapList() const { return mapList_; }
  void SetMapList(bool Value) { mapList_ = Value; }
  vcl::TStringList* Items() const { return items_; }
  // Copies the lines, then shows the field's value again through them.
  void SetItems(const vcl::TStrings* Value);
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int Value) { dropDownCount_ = Value; }
  // 0: the text height of "A" in the list's font + 2.
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int Value) { itemHeight_ = Value; }
  // The list, made by the first DropDown (null before).
  TkxPopupListbox* PopupList() const { return list_; }
  bool AllowClearKey() const { return allowClearKey_; }
  void SetAllowClearKey(bool Value) { allowClearKey_ = Value; }
  // The list's selection while a list exists, else the stored index.
  int ItemIndex() const;
  void SetItemIndex(int Value);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle Value);
  // 0: the control's width.
  int DropDownWidth() const { return dropDownWidth_; }
  void SetDropDownWidth(int Value) { dropDownWidth_ = Value; }
  bool AutoDropDown() const { return autoDropDown_; }
  void SetAutoDropDown(bool Value) { autoDropDown_ = Value; }
  bool ShowMatchText() const { return showMatchText_; }
  void SetShowMatchText(bool Value) { showMatchText_ = Value; }
  bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool Value) { items_->SetSorted(Value); }
  // The canvas OnDrawItem draws on while the edit part is owner-drawn (null otherwise).
  vcl::TCanvas* DrawingCanvas() const { return drawingCanvas_; }

  vcl::TNotifyEvent OnDropDown;
  TkxComboCloseUpEvent OnCloseUp;
  vcl::TDrawItemEvent OnDrawItem;
  // Published and kept; the box itself never asks it.
  vcl::TMeasureItemEvent OnMeasureItem;

  // The display part of the first item whose value part is Value (Value itself without
  // MapList; empty when none).
  std::string kxComboValueToDisplay(const std::string& Value) const;
  // The value part of the first item whose display part is Display (Display itself without
  // MapList; empty when none).
  std::string kxComboDisplayToValue(const std::string& Display) const;
  // Shows a stored value: the text and the item index for it.
  void kxComboSetValue(const std::string& Value);

  // TkxDBCustomEdit and TkxDBCustomCombo
  bool IsOwnerDrawn() override;
  bool EditorEnabled() override;
  void GetValueText(std::string& S) override;
  void PaintText(vcl::TCanvas& Canvas, const RECT& R, int X, int Y, const std::string& S) override;
  bool MapText(const std::string& Value, std::string& Display) override;
  bool TextClickEdits() override;
  bool GetDroppedDown() override;
  void CloseUp(bool Accept) override;
  void DropDown() override;
  void WndProc(vcl::TMessage& Message) override;

 protected:
  friend class TkxPopupListbox;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;
  void KeyUp(WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void WMCut(vcl::TMessage& Message) override;
  void WMKillFocus(vcl::TMessage& Message) override;
  void CNKeyDown(vcl::TMessage& Message) override;
  void WMClear(vcl::TMessage& Message);
  void CMCancelMode(vcl::TMessage& Message);

  // The data link's data change: the field's value shown through the items.
  void kxComboDataChange(vcl::TObject* Sender);
  // The stored value of the text (empty for an empty csDropDown text).
  std::string kxComboGetValue();
  // Makes the list on first use and fills it with the display parts.
  void kxComboFillList();
  // Selects an item as the user's choice: the dataset in edit, the index, marked modified.
  void kxComboSelectItem(int Index, bool SelectAll = true);
  // Clears the value as the user's choice.
  void kxComboClearValue();
  // Selects the whole text when the text can be edited.
  void kxComboSelectAllIfEditable();
  // A left release in the list accepts when it is inside the list.
  void kxComboListMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  // The display part of item Index.
  std::string ItemDisplay(int Index) const;
  // The first item whose value part (or display part) is Part, -1 when none; Other gets the
  // item's other part.
  int IndexOfPart(const std::string& Part, bool ValuePart, std::string* Other) const;

 private:
  void SetStoredIndex(int Value);
  bool mapList_ = false;
  vcl::TStringList* items_ = nullptr;
  int dropDownCount_ = 8;
  int itemHeight_ = 0;
  TkxPopupListbox* list_ = nullptr;
  bool listVisible_ = false;
  bool firstKey_ = false;
  bool allowClearKey_ = false;
  int storedIndex_ = -1;
  TComboBoxStyle style_ = csDropDown;
  vcl::TCanvas* drawingCanvas_ = nullptr;
  int dropDownWidth_ = 0;
  bool autoDropDown_ = false;
  bool showMatchText_ = false;
  bool autoOpening_ = false;
  // Set while CloseUp runs (the capture it cancels comes back as a cancel).
  bool closing_ = false;
  // ShowHint and ParentShowHint as they were when the list opened (hints are off while it is
  // open).
  THintSettings savedHints_;
};

// The published combo box.
class TkxDBComboBox : public TkxDBCustomComboBox {
  VCL_CLASS_PROPS(TkxDBComboBox, TkxDBCustomComboBox)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  using TkxDBCustomComboBox::TkxDBCustomComboBox;
};

// The thread's mouse hook of the unit is installed (while a list is down).
bool kxComboMouseHookInstalled();

}  // namespace kx
