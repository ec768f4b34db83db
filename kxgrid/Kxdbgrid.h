// The grid that forms place: TkxDBGrid publishes the core grid's properties and adds controls
// embedded in data cells (edits and combos of the form, a date-time picker for date cells, a
// hidden rich edit that renders rich-text cells), check-box toggling, memo cells and their
// dialog, fixed data columns, the saved column layout, the multi-selection of records and the
// find-field item of its popup menu.
#pragma once
#include <string>
#include <vector>

#include "Kxdbigrd.h"
#include "KxgridLayout.h"
#include "Kxmemo.h"
#include "Menus.h"
#include "StdCtrls.h"

namespace kx {
class TkxDBCustomDateTimePicker;
class TkxDBDateTimePicker;
class TkxDBRichEdit;
}  // namespace kx

namespace kxgrid {

class TkxDBGrid;
class TkxFindFieldItem;
enum TkxEditControlOption : unsigned {
  ecoCheckboxSingleClick = 1u << 0,
  ecoSearchOwnerForm = 1u << 1,
  ecoDisableCustomControls = 1u << 2,
  ecoDisableDateTimePicker = 1u << 3,
};
using TkxEditControlOptions = unsigned;

using TkxMemoOpenEvent = std::function<void(TkxDBGrid* Grid, TkxMemoDialog* MemoDialog)>;
using TkxMemoCloseEvent = std::function<void(TkxDBGrid* Grid, bool Cancel)>;
using TkxSelectRecordEvent = std::function<void(TkxDBGrid* Grid, bool Selecting, bool& Accept)>;
using TkxCreateDTPEvent =
    std::function<void(vcl::TObject* Sender, kx::TkxDBCustomDateTimePicker* ADateTimePicker)>;

// The caption of the find-field item the grid puts into its popup menu.
extern const char* const kxFindFieldCaption;

class TkxDBGrid : public TkxCustomDBGrid {
  VCL_CLASS_PROPS(TkxDBGrid, TkxCustomDBGrid)
 public:
  explicit TkxDBGrid(vcl::TComponent* AOwner = nullptr);
  ~TkxDBGrid() override;
  static void DeclareProperties(vcl::TClassInfo& info);

  // ---- properties ----
  TkxMemoAttributes MemoAttributes() const { return memoAttributes_; }
  void SetMemoAttributes(TkxMemoAttributes Value);
  TkxIniAttributes* IniAttributes() const { return iniAttributes_; }
  void SetIniAttributes(TkxIniAttributes* Value);
  // Data columns kept fixed at the left (the indicator column is not counted).
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int Value);
  TkxEditControlOptions EditControlOptions() const { return editControlOptions_; }
  void SetEditControlOptions(TkxEditControlOptions Value) { editControlOptions_ = Value; }

  // ---- events ----
  TkxMemoOpenEvent OnMemoOpen;
  TkxMemoCloseEvent OnMemoClose;
  TkxSelectRecordEvent OnMultiSelectRecord;
  TkxCreateDTPEvent OnCreateDateTimePicker;

  // ---- state ----
  // The bookmarks of the selected records, owned (each leaves through FreeBookmark).
  std::vector<vcl::TBookmark>& SelectedList() { return selectedList_; }
  // One line per visible data row: "T" for a selected record, "F" otherwise.
  vcl::TStringList* RowMarks() const { return rowMarks_; }
  // Made on the first date cell; owned by the grid as component owner.
  kx::TkxDBDateTimePicker* DateTimePicker() const { return dateTimePicker_; }
  // The control last embedded in the current cell (never owned by the grid).
  vcl::TWinControl* CurrentControl() const { return currentControl_; }
  bool Prepared() const { return prepared_; }
  bool IsLoadedFlag() const { return loaded_; }
  bool IsPublishedGrid() const override { return true; }
  // The current cell's control shows and its WantReturns is on.
  bool EmbeddedControlWantsReturns() override;
  bool EmbeddedControlShowing() override;

  // ---- queries ----
  bool EditingAllowed() const { return (Options() & dgEditing) && !ReadOnly(); }
  // A memo or rich-text cell.
  bool IsMemoCell(int ACol, int ARow) { return kxIsRichTextColumn(ACol, ARow); }
  // The control a ControlType entry names (a TCustomEdit), or null.
  vcl::TCustomEdit* FindCustomControl(const std::string& Name);
  bool GetCustomControl(int ACol, int ARow, vcl::TWinControl*& Control);
  bool GetRichEditControl(int ACol, int ARow, vcl::TWinControl*& Control);
  bool CellHasControl(int ACol, int ARow) override;
  void GetControlInfo(const std::string& FieldName, std::string& ControlTypeWord, std::string& Params) override;
  vcl::TColor ColumnColor(int ACol) override;

  // ---- operations ----
  void ApplyDatasetLayout();
  void ApplySelected();
  void RefreshSelectedFromFields();
  void ToggleCheckBox(int ACol, int ARow);
  void OpenMemoDialog();
  void SelectColumnByFieldName(const std::string& Name);
  void HideCustomControl() override;
  void CommitCellEdit() override;
  void PrepareCustomControls();
  void ResetCustomControls();
  virtual kx::TkxDBDateTimePicker* CreateDateTimePicker();
  virtual void DoCreateDateTimePicker();
  virtual void UpdateDateTimePicker();

  // ---- multi-selection of records ----
  void RefreshSelectedMarks() override;
  void UnselectAll() override;
  void SelectRecord() override;
  void UnselectRecord() override;
  virtual void SelectRecordRange(vcl::TBookmark Bookmark1, vcl::TBookmark Bookmark2);
  virtual void UnselectRecordRange(const vcl::TBookmark& Bookmark1, const vcl::TBookmark& Bookmark2);
  bool IsRowSelected(int DataRow) override;
  bool IsSelectedRecord() override;
  bool RecordInSelectedList();
  // The list's bookmark of the current record (empty when none).
  vcl::TBookmark FindSelectedBookmark();
  void InvalidateCurrentRow();
  void MoveToDataRow(int DataRow);
  // Releases every bookmark of SelectedList and empties it (no event); run when the dataset
  // closes, the data source changes and the grid goes.
  void ReleaseSelectedList();

  // ---- the find-field item of the popup menu ----
  // Puts the item into the popup menu the grid shares with its parents (or its own).
  void InstallFindFieldItem();
  void kxGridFindFieldMenuPopup(vcl::TObject* Sender);
  void kxGridFindField(vcl::TObject* Sender);
  // Run when the grid goes: the menu gets its previous OnPopup back and the item no longer
  // calls into this grid.
  void UninstallFindFieldItem();
  // The popup menu's OnPopup handler before the grid installed its own.
  vcl::TNotifyEvent& PreviousOnPopup() { return previousOnPopup_; }

  void Loaded() override;
  void WndProc(vcl::TMessage& Message) override;
  bool CanEditShow() override;
  void UpdateRowHeights() override;
  bool CanCancelOnExit() override { return true; }
  void ColEnter() override;
  void ColExit() override;
  void GetFieldText(int DataCol, std::string& Text) override;

  // The keyboard state with Key (and Extra) held while WM_KEYDOWN is sent to Wnd.
  static void kxSendKeyWithState(HWND Wnd, WORD Key, WORD Extra);

  using TkxCustomDBGrid::DrawCell;
  using TkxCustomDBGrid::KeyDown;
  using TkxCustomDBGrid::MouseDown;

 protected:
  void CreateWnd() override;
  void Paint() override;
  void DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) override;
  void Scroll(int Distance) override;
  void SetColumnAttributes() override;
  void LinkActive(bool Value) override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void DoExit() override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void ColWidthsChanged() override;
  void TopLeftChanged() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void WMChar(vcl::TMessage& Message);
  void WMLButtonDblClk(vcl::TMessage& Message);
  void CMDesignHitTest(vcl::TMessage& Message);
  // The cell under the mouse, with the right-to-left rule for fixed columns.
  vcl::TGridCoord CellAtMouse(int X, int Y);
  // The class library's question whether the grid itself handles the key.
  bool CanGridAcceptKey(WORD Key, vcl::TShiftState Shift);
  // Binds a control to the current cell (parent, data source, field, flat border).
  void BindControl(vcl::TWinControl* Control);
  // The rectangle a control takes over a cell (mirrored on a right-to-left canvas).
  RECT ControlRect(const RECT& ARect);
  vcl::TCustomForm* TopForm() const;
  // The control that holds the focus on the grid's form (null when the focus is elsewhere).
  vcl::TWinControl* FormActiveControl() const;
  // The ControlType list in use: the dataset's when ControlInfoInDataset and it has lines,
  // else the grid's.
  vcl::TStrings* ControlTypeList();
  // The current cell's field; null without an active link.
  vcl::TField* CurrentField() const { return kxGridColumnField(SelectedIndex()); }
  // The hidden rich edit that renders rich-text cells, made on first use.
  kx::TkxDBRichEdit* RichEditRenderer();
  // Makes the grid the control's parent, remembering where it came from.
  void AdoptControl(vcl::TWinControl* Control);
  // Hands every embedded control back to the parent it had before the grid took it.
  void ReleaseCustomControls();
  void SaveLayoutOnce();

  TkxMemoAttributes memoAttributes_ = kxDefaultMemoAttributes;
  TkxIniAttributes* iniAttributes_ = nullptr;
  bool applying_ = false;
  bool applied_ = false;
  bool prepared_ = false;
  bool drawing_ = false;
  int fixedCols_ = 0;
  bool firstWindow_ = true;
  bool linkSwitching_ = false;
  bool topRowMoving_ = false;
  bool loaded_ = false;
  TkxEditControlOptions editControlOptions_ = ecoSearchOwnerForm;
  // The find-field item keeps these (the item hands its menu over between grids).
  friend class TkxFindFieldItem;
  vcl::TNotifyEvent previousOnPopup_;
  vcl::TPopupMenu* findFieldMenu_ = nullptr;
  vcl::TMenuItem* findFieldItem_ = nullptr;
  std::vector<vcl::TBookmark> selectedList_;
  vcl::TStringList* rowMarks_ = nullptr;
  kx::TkxDBDateTimePicker* dateTimePicker_ = nullptr;
  vcl::TWinControl* currentControl_ = nullptr;
  // The embedded controls and the parents they had before the grid took them.
  struct TEmbedded {
    vcl::TWinControl* Control;
    vcl::TWinControl* Parent;
    RECT Bounds;
    bool Visible;
  };
  std::vector<TEmbedded> embedded_;
  bool layoutSaved_ = false;
  // The data source and dataset the selection belongs to.
  vcl::TDataSource* selectionSource_ = nullptr;
  vcl::TDataSet* selectionDataSet_ = nullptr;
};

}  // namespace kxgrid
