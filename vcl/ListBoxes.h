// List boxes on the system's LISTBOX window: items kept by the control (also while it has
// no window), the selected index, sorting, owner drawing with fixed or variable rows, and
// rows sized to whole items. A list box may be lifted out of its parent's window to float
// as a top-most list (a drop-down): it then answers clicks without taking the activation.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Controls.h"

namespace vcl {

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// The state of an owner-drawn item.
enum TOwnerDrawStateFlag : unsigned {
  odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16, odDefault = 32
};
using TOwnerDrawState = unsigned;

using TDrawItemEvent = std::function<void(TWinControl* control, int index, const RECT& rect, TOwnerDrawState state)>;
// The state of an owner-drawn item from the window's ODS_ flags.
TOwnerDrawState OwnerDrawState(UINT itemState);
// An owner-drawn list's item as the control draws it without OnDrawItem: the item's text on its
// background, in the highlight while selected.
void DrawPlainListItem(HDC dc, const RECT& rect, const std::string& text, TColor background, TOwnerDrawState state);
using TMeasureItemEvent = std::function<void(TWinControl* control, int index, int& height)>;

// Published for form streams (read, not written): ExtendedSelect, IntegralHeight, ItemHeight,
// Items ("Items.Strings"), MultiSelect, ParentColor, ParentFont, Sorted, Style, TabStop,
// OnDblClick, OnMouseDown, OnMouseMove, OnMouseUp.
class TCustomListBox : public TWinControl {
  VCL_CLASS_PROPS(TCustomListBox, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 121 x 97, standard style, rows of whole items.
  explicit TCustomListBox(TComponent* owner = nullptr);
  ~TCustomListBox() override;

  // The lines shown; a change reaches the window at once.
  TStrings& Items() { return *items_; }
  // Copies the lines (the list's own order rules stay).
  void SetItems(const TStrings& items);
  // -1: none. An index outside the items selects none.
  int ItemIndex();
  void SetItemIndex(int value);
  // The items are kept in order (without case); a sorted list takes new lines in order.
  bool Sorted() const;
  void SetSorted(bool value);
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle value);
  // The height of a row: what the window uses (the font's for the standard style); the
  // value set is used by the owner-drawn styles (0: the font's).
  int ItemHeight();
  void SetItemHeight(int value);
  // More than one item may be selected: with ExtendedSelect (the default) by Shift and Ctrl
  // with clicks and keys, else each click turns an item on or off. A change makes the
  // window again.
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  bool ExtendedSelect() const { return extendedSelect_; }
  void SetExtendedSelect(bool value);
  // Whether item index is selected (kept while there is no window); an index outside the
  // items raises EListError. Without MultiSelect, the selected item is ItemIndex. A change
  // of the items clears the selection of a multi-select list; its ItemIndex is the item
  // with the focus rectangle.
  bool Selected(int index);
  void SetSelected(int index, bool value);
  // How many items are selected (0 or 1 without MultiSelect).
  int SelCount();
  // The window's height is cut down to whole rows.
  bool IntegralHeight() const { return integralHeight_; }
  void SetIntegralHeight(bool value);
  // Selects the first item, after start (-1: from the top, wrapping), that begins with the
  // text (without case); its index, or -1 when none or the text is empty (the selection
  // stays then).
  int SelectString(int start, const std::string& text);
  // The item at a point of the client area, or -1.
  int ItemAtPos(POINT p, bool existing = true);
  RECT ItemRect(int index);
  // The canvas of an owner-drawn item while DrawItem runs (null device context otherwise).
  TCanvas& Canvas() { return canvas_; }

  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;
  // A click changed the selection (the window's LBN_SELCHANGE).
  TControlNotifyEvent OnSelChange;

 protected:
  const char* WindowClassName() const override { return "LISTBOX"; }
  DWORD WindowStyle() const override;
  DWORD WindowExStyle() const override { return WS_EX_CLIENTEDGE; }
  void CreateWnd() override;
  void DestroyWnd() override;
  void WndProc(TMessage& message) override;
  void CommandNotify(WORD code) override;
  // The list's colour and its font's colour paint the window.
  HBRUSH ControlColor(HDC dc) override;
  // Draws an owner-drawn item: OnDrawItem when assigned, else the item's text over the
  // selection's or the list's colour.
  virtual void DrawItem(int index, const RECT& rect, TOwnerDrawState state);
  // The height of an item of the variable style: the row height, then OnMeasureItem.
  virtual void MeasureItem(int index, int& height);
  // The window has no parent window (it floats): clicks leave the activation where it is.
  bool Floating() const;

 private:
  void FillWindow();
  void ItemsChanged(TObject* sender);
  TStringList* items_;
  TListBoxStyle style_ = lbStandard;
  int itemHeight_ = 0;
  int itemIndex_ = -1;
  bool integralHeight_ = true;
  bool multiSelect_ = false;
  bool extendedSelect_ = true;
  // The selection of a multi-select list while it has no window.
  std::vector<bool> selected_;
  TCanvas canvas_;
};

class TListBox : public TCustomListBox {
  VCL_CLASS(TListBox, TCustomListBox)
 public:
  using TCustomListBox::TCustomListBox;
};

}  // namespace vcl
