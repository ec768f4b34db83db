// The core of the data-aware grid: TkxCustomDBGrid shows the records of a dataset as rows
// and a chosen set of its fields as columns, with a title row, an indicator column and a
// footer row; its data link keeps one screen of records buffered, its in-place editor writes
// typed text back into the fields, and the user moves, edits, sizes and drags columns with
// the keyboard and the mouse.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "Grids.h"
#include "HintCtrls.h"
#include "ImgList.h"
#include "kxDBPicture.h"
#include "kxDraw.h"

namespace kxgrid {

using vcl::TGridDrawState;

// Each name is one bit, so a set is built with `|` and tested with `&`: dgTitles is 4, dgIndicator
// is 8, and both together are 12. Give a new option the next free bit (1u << 22) and leave the
// existing ones where they are, because sets stored as plain numbers would otherwise change
// meaning.
enum TkxDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11,
  dgWordWrap = 1u << 12,
  dgPerfectRowFit = 1u << 13,
  dgMultiSelect = 1u << 14,
  dgShowFooter = 1u << 15,
  dgFooter3DCells = 1u << 16,
  dgNoLimitColSize = 1u << 17,
  dgTrailingEllipsis = 1u << 18,
  dgShowCellHint = 1u << 19,
  dgTabExitsOnLastCol = 1u << 20,
  dgColFixed = 1u << 21,
};
using TkxDBGridOptions = unsigned;
// The bits add up to 0x101CFD: 0xFD for the display, resize and tab options, 0x1C00 for the
// delete, cancel and wrap options, and 0x100000 for dgTabExitsOnLastCol. Row selection, multiple
// selection, the footer and the cell hints are not in the set, so a grid has to be asked for them.
constexpr TkxDBGridOptions kxDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                                  dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit |
                                                  dgWordWrap | dgTabExitsOnLastCol;

// Bits again, kept in a separate word from the display options. A new grid starts with
// dgAllowDelete | dgAllowInsert, which is 6, so Enter does not act as Tab until dgEnterToTab is
// added.
enum TkxDBGridKeyOption : unsigned { dgEnterToTab = 1, dgAllowDelete = 2, dgAllowInsert = 4 };
using TkxDBGridKeyOptions = unsigned;

enum TkxMultiSelectOption : unsigned { msoAutoUnselect = 1, msoShiftSelect = 2 };
using TkxMultiSelectOptions = unsigned;

enum TIndicatorColorType { icBlack, icYellow };

// Image of a title cell: index (-1 none), alignment (0 left of the text, 1 right, 2 centred
// without text), margin in pixels.
struct TkxTitleImageAttributes {
  // The struct goes to the title image event by reference, so members a handler leaves alone keep
  // the values they came with. In a freshly made struct, setting nothing but ImageIndex gives an
  // image right of the text with a margin of 3 pixels, and setting nothing at all gives no image.
  int ImageIndex = -1;
  uint8_t Alignment = 1;
  int Margin = 3;
};

// The event types below use pointers to these classes before their definitions, and a pointer
// needs no more than the declared name.
class TkxCustomDBGrid;
class TkxGridHintWindow;

using TkxNotify = std::function<void(vcl::TObject* Sender)>;
using TkxLeftColChangedEvent = std::function<void(vcl::TObject* Sender, int NewLeftCol)>;
using TkxDrawDataCellEvent =
    std::function<void(vcl::TObject* Sender, const RECT& Rect, vcl::TField* Field, TGridDrawState State)>;
using TkxCalcCellColorsEvent = std::function<void(vcl::TObject* Sender, vcl::TField* Field, TGridDrawState State,
                                                  bool Highlight, vcl::TFont* AFont, vcl::TBrush* ABrush)>;
using TkxCalcTitleAttributesEvent = std::function<void(vcl::TObject* Sender, const std::string& AFieldName,
                                                       vcl::TFont* AFont, vcl::TBrush* ABrush,
                                                       vcl::TAlignment& ATitleAlignment)>;
using TkxDrawTitleCellEvent = std::function<void(vcl::TObject* Sender, vcl::TCanvas* Canvas, vcl::TField* Field,
                                                 const RECT& Rect, bool& DefaultDrawing)>;
using TkxCalcTitleImageEvent =
    std::function<void(vcl::TObject* Sender, vcl::TField* Field, TkxTitleImageAttributes& Attributes)>;
using TkxTitleButtonClickEvent = std::function<void(vcl::TObject* Sender, const std::string& AFieldName)>;
using TkxCheckValueEvent = std::function<void(vcl::TObject* Sender, bool PassesPictureTest)>;
using TkxColumnMovedEvent = std::function<void(vcl::TObject* Sender, int FromIndex, int ToIndex)>;
using TkxColWidthChangedEvent = std::function<void(vcl::TObject* Sender, int Column)>;
using TkxDrawFooterCellEvent =
    std::function<void(vcl::TObject* Sender, vcl::TCanvas* Canvas, const RECT& FooterCellRect, vcl::TField* Field,
                       const std::string& FooterText, bool& DefaultDrawing)>;
using TkxFieldChangedEvent = std::function<void(vcl::TObject* Sender, vcl::TField* Field)>;
using TkxCreateHintWindowEvent =
    std::function<void(vcl::TObject* Sender, TkxGridHintWindow* HintWindow, vcl::TField* AField, const RECT& R,
                       bool& WordWrap, int& MaxWidth, int& MaxHeight, bool& DoDefault)>;

// A shown column: the field's name and its footer text.
class TkxColumn : public vcl::TObject {
  VCL_CLASS(TkxColumn, vcl::TObject)
 public:
  // Stores the back pointer and copies the name; it does not enter the column in the grid's list,
  // which is left to whoever creates it. Grid is not owned, so the column must not be used after
  // the grid is gone.
  TkxColumn(TkxCustomDBGrid* AGrid, const std::string& AFieldName) : Grid(AGrid), FieldName(AFieldName) {}
  TkxCustomDBGrid* Grid;
  // The column refers to its field by name, not by a TField pointer, so it stays valid when the
  // dataset destroys and recreates its field objects. The name must then be looked up again to
  // reach the field.
  std::string FieldName;
  std::string FooterValue;
};

// The grid's link to its data source; its field map says which dataset field each data
// column shows.
class TkxGridDataLink : public vcl::TDataLink {
  VCL_CLASS(TkxGridDataLink, vcl::TDataLink)
 public:
  explicit TkxGridDataLink(TkxCustomDBGrid* AGrid);
  ~TkxGridDataLink() override;
  TkxCustomDBGrid* Grid() const { return grid_; }
  // Appends the field to the map; false (nothing changed) when the dataset lacks it.
  bool AddMapping(const std::string& FieldName);
  void ClearMapping();
  int MapCount() const { return count_; }
  // Slots in the array, as opposed to slots in use. MapEntry checks against the count alone, so
  // the count must never exceed this number.
  int MapCapacity() const { return capacity_; }
  // Answers -1 for an index outside the map. With three entries, 0 to 2 give dataset field indexes
  // while -1 and 3 both give -1. A link with no map yet has a count of 0, so the null array is not
  // read. Callers must test for -1 before using the result as a field index.
  int MapEntry(int i) const { return i >= 0 && i < count_ ? map_[i] : -1; }
  bool IsModified() const { return modified_; }
  // Raises the flag and does nothing else: no text is written until UpdateData runs. Code that
  // changes the pending text without calling this would have its change passed over.
  void Modified() { modified_ = true; }
  bool InUpdateData() const { return inUpdateData_; }
  // The Escape action: reload the cell, or (asked) cancel the record.
  void Reset();
  // Writes the pending cell text (when Modified) through the grid.
  void UpdateData() override;

 protected:
  // TDataLink calls this group as the dataset opens, moves or changes. The grid declares
  // counterparts such as LinkActive, Scroll, EditingChanged and RecordChanged, which are the
  // places to look for the visible effect of a notification.
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int Distance) override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(vcl::TField* Field) override;

 private:
  TkxCustomDBGrid* grid_;
  // A raw array in which the first count_ entries are valid. A member-by-member copy of the link
  // would leave two objects pointing at the same array, so links must be passed by pointer.
  int* map_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  bool modified_ = false;
  bool inUpdateData_ = false;
};

// The in-place editor with picture-mask checks per keystroke.
class TkxInplaceEdit : public vcl::TInplaceEdit {
  VCL_CLASS(TkxInplaceEdit, vcl::TInplaceEdit)
 public:
  explicit TkxInplaceEdit(vcl::TComponent* Owner);
  ~TkxInplaceEdit() override;
  kx::TkxDBPicture* Picture() const { return picture_; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);
  bool UsePicture() const { return usePicture_; }
  // Stores the switch without touching the text in the editor. It is separate from the picture
  // object itself, which can be present while its use is turned off; the switch starts off.
  void SetUsePicture(bool Value) { usePicture_ = Value; }
  bool HasPicture() const;
  bool ValidatePicture(const std::string& Text);
  TkxCustomDBGrid* KxGrid() const { return kxGrid_; }
  void WndProc(vcl::TMessage& Message) override;

 protected:
  // Runs whenever the window handle is created. An edit control takes its wrapping from styles
  // read at that moment, so a change of wrapping needs a new handle to show.
  void CreateParams(vcl::TCreateParams& Params) override;
  // The key comes by reference in the three key methods. By VCL convention a handler that has
  // dealt with a key sets it to 0, and later handlers then do nothing with it. Code that passes a
  // key on to the grid should look at it again afterwards, since the grid may have used it up.
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyUp(WORD& Key, vcl::TShiftState Shift) override;

 private:
  void ForwardKeyToGrid(WORD& Key, vcl::TShiftState Shift);
  kx::TkxDBPicture* picture_;
  bool wordWrap_ = false;
  bool usePicture_ = false;
  TkxCustomDBGrid* kxGrid_;
};

// The hint that shows a clipped cell text.
class TkxGridHintWindow : public vcl::THintWindow {
  VCL_CLASS(TkxGridHintWindow, vcl::THintWindow)
 public:
  using vcl::THintWindow::THintWindow;
  // Paint takes no arguments, so what it needs to know about the cell travels in these three
  // members. They have to be set before the window shows; the defaults mean no field and wrapped,
  // left-aligned text.
  vcl::TField* Field = nullptr;
  bool WordWrap = true;
  vcl::TAlignment Alignment = vcl::taLeftJustify;

 protected:
  void Paint() override;
};

// The button over the indicator's title cell.
class TkxIButton : public vcl::TSpeedButton {
  VCL_CLASS(TkxIButton, vcl::TSpeedButton)
 public:
  using vcl::TSpeedButton::TSpeedButton;
  void Loaded() override;
  // In the VCL, changes to Left, Top, Width and Height all arrive here, so one override covers
  // every way of moving or sizing the button.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
};

// The field that holds a calculated or lookup Bitmap cell's picture: a calculated field's
// lookup table is positioned on the link's values and its result field given; a lookup
// field's lookup dataset is searched for its key and its result field given. Null when the
// search fails (only the cell's background is painted).
vcl::TField* kxGridLookupSource(vcl::TDataSet* DataSet, vcl::TField* Field);

// Two numberings run through the class. Grid columns and rows (ACol, ARow, Col()) count the
// indicator and the title row; data columns and rows (DataCol, DataRow) leave them out. With both
// shown, grid cell (1, 1) is data cell (0, 0). Check which one a method takes before passing an
// index on, because both are plain int and the compiler cannot tell them apart.
class TkxCustomDBGrid : public vcl::TCustomGrid {
  VCL_CLASS(TkxCustomDBGrid, vcl::TCustomGrid)
 public:
  explicit TkxCustomDBGrid(vcl::TComponent* AOwner = nullptr);
  ~TkxCustomDBGrid() override;
  // The VCL calls this before any destructor starts, while virtual calls still reach the derived
  // grid. In the destructor itself they would stop at this class.
  void BeforeDestruction() override;

  // ---- properties ----
  vcl::TDataSource* DataSource() const;
  // Forwards to kxGridSetDataSource, so the property and the direct call share one path and
  // changes to the switching of sources belong there.
  void SetDataSource(vcl::TDataSource* Value) { kxGridSetDataSource(Value); }
  TkxDBGridOptions Options() const { return options_; }
  void SetOptions(TkxDBGridOptions Value);
  TkxDBGridKeyOptions KeyOptions() const { return keyOptions_; }
  void SetKeyOptions(TkxDBGridKeyOptions Value) { keyOptions_ = Value; }
  TkxMultiSelectOptions MultiSelectOptions() const { return multiSelectOptions_; }
  void SetMultiSelectOptions(TkxMultiSelectOptions Value) { multiSelectOptions_ = Value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value) { readOnly_ = Value; }
  bool UseTFields() const { return useTFields_; }
  void SetUseTFields(bool Value) { useTFields_ = Value; }
  // Gives the live list, not a copy: lines edited through the reference change the grid's own list
  // without passing through SetSelected.
  vcl::TStrings& Selected() { return *selected_; }
  // Assign copies the lines into the existing list object. The caller keeps its own list, and
  // references obtained earlier from Selected() stay valid.
  void SetSelected(const vcl::TStrings& Value) { selected_->Assign(&Value); }
  vcl::TStrings& ControlType() { return *controlType_; }
  void SetControlType(const vcl::TStrings& Value) { controlType_->Assign(&Value); }
  bool ControlInfoInDataset() const { return controlInfoInDataset_; }
  void SetControlInfoInDataset(bool Value) { controlInfoInDataset_ = Value; }
  vcl::TStrings& PictureMasks() { return *pictureMasks_; }
  void SetPictureMasks(const vcl::TStrings& Value) { pictureMasks_->Assign(&Value); }
  bool PictureMaskFromDataSet() const { return pictureMaskFromDataSet_; }
  void SetPictureMaskFromDataSet(bool Value) { pictureMaskFromDataSet_ = Value; }
  bool EditCalculated() const { return editCalculated_; }
  void SetEditCalculated(bool Value) { editCalculated_ = Value; }
  vcl::TFont& TitleFont() { return *titleFont_; }
  void SetTitleFont(const vcl::TFont& Value);
  vcl::TAlignment TitleAlignment() const { return titleAlignment_; }
  void SetTitleAlignment(vcl::TAlignment Value);
  int TitleLines() const { return titleLines_; }
  void SetTitleLines(int Value);
  bool TitleButtons() const { return titleButtons_; }
  void SetTitleButtons(bool Value);
  int RowHeightPercent() const { return rowHeightPercent_; }
  void SetRowHeightPercent(int Value);
  TIndicatorColorType IndicatorColor() const { return indicatorColor_; }
  void SetIndicatorColor(TIndicatorColorType Value);
  bool ShowVertScrollBar() const { return showVertScrollBar_; }
  void SetShowVertScrollBar(bool Value);
  // There is no stored flag for this in the class, unlike the vertical bar with its
  // showVertScrollBar_, so the answer is worked out in the method.
  bool ShowHorzScrollBar() const;
  void SetShowHorzScrollBar(bool Value);
  TkxIButton* IndicatorButton() const { return indicatorButton_; }
  void SetIndicatorButton(TkxIButton* Value);
  vcl::TImageList* ImageList() const { return imageList_; }
  void SetImageList(vcl::TImageList* Value);
  vcl::TImageList* TitleImageList() const { return titleImageList_; }
  void SetTitleImageList(vcl::TImageList* Value);
  vcl::TColor FooterColor() const { return footerColor_; }
  void SetFooterColor(vcl::TColor Value);
  vcl::TColor FooterCellColor() const { return footerCellColor_; }
  void SetFooterCellColor(vcl::TColor Value);
  int FooterHeight() const { return footerHeight_; }
  void SetFooterHeight(int Value);
  int DragVertOffset() const { return dragVertOffset_; }
  void SetDragVertOffset(int Value) { dragVertOffset_ = Value; }
  // The title colour is kept in fixedColor_; look for that name when tracing where it is used.
  vcl::TColor TitleColor() const { return fixedColor_; }
  void SetTitleColor(vcl::TColor Value);
  int IndicatorWidth() const { return indicatorWidth_; }
  // Stores the number alone. Neither layout nor painting is started from here.
  void SetIndicatorWidth(int Value) { indicatorWidth_ = Value; }
  vcl::TWinControl* RichEditCell() const { return richEditCell_; }
  void SetRichEditCell(vcl::TWinControl* Value) { richEditCell_ = Value; }

  // ---- events ----
  TkxNotify OnColEnter, OnColExit, OnRowChanged, OnCellChanged, OnTopRowChanged, OnUpdateFooter, OnDblClick;
  // The events are std::function objects, and calling an empty one throws std::bad_function_call.
  // Test an event before raising it, since a grid with no handler assigned is the normal case.
  TkxLeftColChangedEvent OnLeftColChanged;
  TkxDrawDataCellEvent OnDrawDataCell;
  // The handler gets pointers to the font and brush and alters them in place; there is no result
  // to return. DoCalcCellColors takes the same values and is virtual, so a derived grid can step
  // in without occupying the event.
  TkxCalcCellColorsEvent OnCalcCellColors;
  TkxCalcTitleAttributesEvent OnCalcTitleAttributes;
  // DefaultDrawing comes by reference. A handler that has painted the title itself sets it to
  // false to keep the standard drawing from covering its work.
  TkxDrawTitleCellEvent OnDrawTitleCell;
  TkxCalcTitleImageEvent OnCalcTitleImage;
  TkxTitleButtonClickEvent OnTitleButtonClick;
  TkxCheckValueEvent OnCheckValue;
  TkxColumnMovedEvent OnColumnMoved;
  TkxColWidthChangedEvent OnColWidthChanged;
  TkxDrawFooterCellEvent OnDrawFooterCell;
  TkxFieldChangedEvent OnFieldChanged;
  TkxCreateHintWindowEvent OnCreateHintWindow;

  // ---- queries ----
  TkxGridDataLink* DataLink() const { return link_; }
  vcl::TDataSource* kxGridDataSource() const { return DataSource(); }
  // Counts the link's field map, while ColumnCount counts the column objects. These are separate
  // containers, so code that adds or removes a column must keep both in step or an index valid in
  // one will miss in the other.
  int kxGridFieldCount() const { return link_->MapCount(); }
  vcl::TField* kxGridFields(int i) const { return kxGridMapField(i); }
  vcl::TField* kxGridMapField(int i) const;
  vcl::TField* kxGridColumnField(int i) const;
  // Turns the current grid column into a data column. With the indicator shown the offset is 1, so
  // grid column 3 gives 2; without it, 3 stays 3. Grid column 0 beside an offset of 1 gives -1,
  // and SelectedField passes that on unchecked.
  int SelectedIndex() const { return Col() - indicatorOffset_; }
  // The value goes on as it is; the indicator offset is not added here.
  void SetSelectedIndex(int Value) { MoveCol(Value); }
  vcl::TField* SelectedField() const { return kxGridColumnField(SelectedIndex()); }
  // Tests the option bit where SelectedIndex uses indicatorOffset_, so the two agree only while
  // the offset matches the option. With the indicator shown, column 4 gives 3 and column 0 gives
  // -1, which marks the indicator itself.
  int kxDataColumnIndex(int ACol) const { return (options_ & dgIndicator) ? ACol - 1 : ACol; }
  // The same shift for rows: with titles shown, row 0 gives -1 for the title row and row 1 gives
  // 0, the first record on the screen.
  int kxDataRowIndex(int ARow) const { return (options_ & dgTitles) ? ARow - 1 : ARow; }
  bool kxGridHasData(int ACol, int ARow) const;
  TkxColumn* kxColumnByName(const std::string& FieldName) const;
  TkxColumn* kxColumnByIndex(int i) const;
  bool kxColumnReadOnly(const TkxColumn* Column) const;
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // at() checks the index and throws std::out_of_range beyond the end. A negative index turns into
  // a huge size_t and throws as well, so test against ColumnCount() first when the index may be
  // off.
  TkxColumn* Columns(int i) const { return columns_.at(static_cast<size_t>(i)); }
  vcl::TCanvas& kxGridCanvas();
  uint8_t TitleOffset() const { return titleOffset_; }
  uint8_t IndicatorOffset() const { return indicatorOffset_; }
  // Token 0..3 of the field's Selected line (see the list format).
  std::string kxGetSelectedToken(const std::string& FieldName, int Token) const;
  int kxColumnPixelWidth(vcl::TField* Field, const std::string& FieldName);
  int kxTitleTextWidth(const std::string& Title);
  std::string kxColumnTitle(vcl::TField* Field, const std::string& FieldName) const;
  void kxGridSetDataSource(vcl::TDataSource* Value);
  bool kxIsRichTextColumn(int ACol, int ARow);
  // The redraw lock.
  void kxGridBeginUpdate();
  // Closes one kxGridBeginUpdate. The lock is an int, not a bool, so pairs can nest; a path that
  // leaves early without this call would leave the grid locked.
  void kxGridEndUpdate(bool Repaint);
  bool kxHorzScrollBarShown();
  bool kxNeedsPerfectRowFit();
  bool PerfectRowFit();
  // The writer of every cell text (see the options bits of kxDrawTextInRect and 8: copy the
  // cell's current pixels first).
  void kxWriteCellText(vcl::TCanvas& Canvas, const RECT& Rect, int DX, unsigned Options, vcl::TAlignment Alignment,
                       const std::string& Text, int DY);
  int IndicatorRow() const { return indicatorRow_; }
  bool FocusDrawn() const { return focusDrawn_; }
  // Describes the cell being painted and is meaningful during drawing. It lets a handler or a
  // derived grid find out which record row it is called for, which the drawing events do not pass
  // along.
  int DrawDataRow() const { return drawDataRow_; }
  int DrawDataCol() const { return drawDataCol_; }
  TkxGridHintWindow* HintWindow() const { return hintWindow_; }
  // Typed text waits here until UpdateData writes it to the field, so between the two this string
  // and the field can differ. Read this one to get what the user sees in the editor.
  const std::string& PendingEditText() const { return editText_; }
  bool kxConfirmDelete();
  bool kxCanEditByF2();

  // ---- actions ----
  void NextRow();
  void PriorRow();
  void MoveCol(int Value);
  void TabToColumn(bool GoForward);
  bool AcquireFocus();

  // ---- the editing questions ----
  bool CanEditAcceptKey(char Key) override;
  // The in-place editor asks this before it changes its text, and an answer of false leaves the
  // cell as it was.
  bool CanEditModify() override;
  std::string GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const std::string& Value) override;
  std::string GetEditMask(int ACol, int ARow) override;
  // The number goes to the editor as its maximum length, where 0 means no limit, not an empty
  // cell.
  int GetEditLimit() override;

  // ---- virtual operations ----
  virtual void DoCreateHintWindow(TkxGridHintWindow* HintWindow, vcl::TField* Field, const RECT& R, bool& WordWrap,
                                  int& MaxWidth, int& MaxHeight, bool& DoDefault);
  virtual void LayoutChanged();
  virtual void Scroll(int Distance);
  virtual bool HighlightCell(int DataCol, int DataRow, const std::string& Value, TGridDrawState AState);
  virtual void kxGridLayoutColumns();
  virtual void SetColumnAttributes();
  virtual void LinkActive(bool Value);
  virtual bool CellHasControl(int ACol, int ARow);
  virtual void DoCalcCellColors(vcl::TField* Field, TGridDrawState State, bool Highlight, vcl::TFont* AFont,
                                vcl::TBrush* ABrush);
  virtual void DoTitleButtonClick(const std::string& FieldName);
  virtual void DoCalcTitleAttributes(const std::string& FieldName, vcl::TFont* AFont, vcl::TBrush* ABrush,
                                     vcl::TAlignment& ATitleAlignment);
  virtual void DoDrawTitleCell(vcl::TCanvas* Canvas, vcl::TField* Field, const RECT& Rect, bool& DefaultDrawing);
  virtual void DoCalcTitleImage(vcl::TField* Field, TkxTitleImageAttributes& Attributes);
  virtual vcl::TColor ColumnColor(int ACol);
  virtual void DrawCheckBox(const RECT& Rect, int ACol, bool IsOn, int ARow);
  // The selection operations have empty bodies here, and IsRowSelected and IsSelectedRecord answer
  // false. A derived grid that keeps a selection must override them as a group: if it selected
  // records but left the questions alone, its marked rows would still be reported as unselected.
  virtual void RefreshSelectedMarks() {}
  virtual void HideCustomControl() {}
  virtual void UnselectAll() {}
  virtual void DataChanged();
  virtual void DoTopRowChanged();
  virtual void DoRowChanged();
  virtual void DoCellChanged();
  virtual void CheckRowChanged();
  virtual void GetControlInfo(const std::string& FieldName, std::string& ControlTypeWord, std::string& Params);
  virtual void DoFieldChanged(vcl::TField* Field);
  virtual void DoUpdateFooter();
  virtual void GetFooterRect(RECT& Rect);
  virtual void CheckUpdateFooter();
  virtual void HideCellHint();
  virtual TkxGridHintWindow* CreateHintWindow(vcl::TField* Field);
  virtual void InvalidValue(vcl::TField* Field);
  virtual void CommitCellEdit();
  virtual void SelectRecord() {}
  virtual void UnselectRecord() {}
  // Dynamic operations.
  virtual void UpdateRowHeights();
  // Does not object to cancelling when the focus leaves; a derived grid overrides it to hold the
  // cancel back.
  virtual bool CanCancelOnExit() { return true; }
  virtual void ColEnter();
  virtual void ColExit();
  virtual void GetFieldText(int DataCol, std::string& Text);
  virtual void DrawDataCell(const RECT& Rect, vcl::TField* Field, TGridDrawState State);
  virtual bool IsRowSelected(int /*DataRow*/) { return false; }
  virtual bool IsSelectedRecord() { return false; }
  // Hooks of the published grid.
  virtual bool IsPublishedGrid() const { return false; }
  // An embedded control shows and takes returns itself (its WantReturns).
  virtual bool EmbeddedControlWantsReturns() { return false; }
  // An embedded control shows over the current cell.
  virtual bool EmbeddedControlShowing() { return false; }
  bool FieldChangeReported() const { return fieldChangeReported_; }
  void SetFieldChangeReported(bool Value) { fieldChangeReported_ = Value; }

  // Data link notifications.
  void RecordChanged(vcl::TField* Field);
  void EditingChanged();
  void FieldChanged(vcl::TField* Field);
  void UpdateData();
  void UpdateRowCount();
  void UpdateActive();
  void UpdateScrollBar();

  // The VCL calls this once the properties have been read from the form, and IsLoading() is true
  // until then. A grid created in code is not streamed and does not get the call, so setup needed
  // in both cases cannot rest on it alone.
  void Loaded() override;
  void WndProc(vcl::TMessage& Message) override;

 protected:
  // The link, the editor and the button reach the protected members directly. Friendship is not
  // inherited, so a class derived from one of these three has no such access.
  friend class TkxGridDataLink;
  friend class TkxInplaceEdit;
  friend class TkxIButton;
  // The VCL reports here that another component is being freed. The button and the image lists are
  // held as raw pointers and would dangle if kept past that moment.
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
  DWORD WindowStyle() const override;
  void CreateWnd() override;
  void AdjustClientRect(RECT& Rect) override;
  // The return type is the base editor, so code that needs the picture or wrapping members has to
  // cast the result.
  vcl::TInplaceEdit* CreateEditor() override;
  // Paints the whole client area off the screen, then copies what the window needs at once.
  void PaintWindow(HDC dc) override;
  void Paint() override;
  // TCustomGrid's Paint calls this for the visible cells with grid indexes, title row and
  // indicator included. They must go through kxDataColumnIndex and kxDataRowIndex before they are
  // used to find a field or a record.
  void DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) override;
  // Called for widths set by code as well as by the mouse, so a layout that assigns widths comes
  // back here; reactions meant for the user's sizing have to tell the two apart.
  void ColWidthsChanged() override;
  // The indexes are grid columns. With the indicator shown, a move from 2 to 4 is a move of data
  // column 1 to 3.
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void TopLeftChanged() override;
  void TimedScroll(unsigned Direction) override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  // True tells the VCL that the wheel step was handled and stops it from being passed on.
  bool DoMouseWheelDown(vcl::TShiftState Shift, POINT MousePos) override;
  bool DoMouseWheelUp(vcl::TShiftState Shift, POINT MousePos) override;
  void TitleFontChanged();
  bool kxGridPaintControlCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState);
  void kxGridPaintBitmapCell(vcl::TField* Field, const std::string& Params, const RECT& Rect, int ACol, int ARow,
                             TGridDrawState AState);
  void kxGridPaintImageIndexCell(vcl::TField* Field, const std::string& Params, const RECT& Rect, int ACol, int ARow,
                                 TGridDrawState AState);
  void kxFillControlCell(const RECT& Rect, int ACol, int ARow, TGridDrawState AState, vcl::TField* Field);
  // The grid is its form's active control: it has the focus, or had it last while the focus
  // is in another form (the current cell then keeps its focus rectangle).
  bool kxIsFormActiveControl();
  void kxDrawIndicator(const RECT& Rect);
  void kxDrawCellLines(const RECT& Rect, int ACol, TGridDrawState AState, int ARow);
  void kxDrawCellText(const RECT& Rect, const std::string& Text, vcl::TAlignment Alignment, bool Title,
                      int Pressed);
  void kxPaintFooterCell(vcl::TCanvas& Canvas, const RECT& Footer, int ACol);
  void kxGridDragColumn(int X, int Y);
  void kxShowCellHint(vcl::TShiftState Shift, int X, int Y);
  void kxCellHintTimer();
  bool kxIsSelectedCheckColumn(int ACol);
  void kxGetCheckBoxValues(const std::string& FieldName, bool& Found);
  bool IsDesigning() const { return (ComponentState() & vcl::csDesigning) != 0; }
  bool IsLoading() const { return (ComponentState() & vcl::csLoading) != 0; }
  void HandleVScroll(int Code, int Position);
  void HandleSize();
  void HandleExit();

  TkxGridDataLink* link_ = nullptr;
  // The vector holds pointers, so a column's address survives growth of the list, but erasing an
  // entry does not free the column.
  std::vector<TkxColumn*> columns_;
  TkxColumn* defaultColumn_ = nullptr;
  // The accessors dereference this list, the two after it and the title font without a test, so
  // all four must exist from construction until the grid is destroyed.
  vcl::TStrings* selected_ = nullptr;
  vcl::TStrings* controlType_ = nullptr;
  vcl::TStrings* pictureMasks_ = nullptr;
  vcl::TFont* titleFont_ = nullptr;
  uint8_t titleOffset_ = 1;
  // Must be 1 while dgIndicator is set and 0 otherwise, just as titleOffset_ follows dgTitles. If
  // it lagged behind the option, SelectedIndex() and kxDataColumnIndex(Col()) would name different
  // columns for the same cell.
  uint8_t indicatorOffset_ = 1;
  int indicatorWidth_ = 11;
  std::string editText_;
  int layoutLock_ = 0;
  bool inLayout_ = false;
  bool inRowCountUpdate_ = false;
  int lastCol_ = -1;
  bool colEntryPending_ = false;
  // A bookmark names a record, while a row number names a place on the screen. After scrolling the
  // same row can hold another record, so a comparison of rows would miss the change.
  vcl::TBookmark rowChangeBookmark_;
  vcl::TBookmark masterBookmark_;
  bool footerUpdatePending_ = false;
  bool rowChangeReported_ = false;
  int pressedCol_ = -1;
  int pressedRow_ = -1;
  bool columnDragged_ = false;
  int hintCol_ = -1, hintRow_ = -1;
  TkxGridHintWindow* hintWindow_ = nullptr;
  vcl::TTimer* hintTimer_ = nullptr;
  int hintTicks_ = 0;
  bool eraseSuppressed_ = false;
  std::string checkOnText_, checkOffText_;
  vcl::TBookmark anchorBookmark_;
  // Says whether anchorBookmark_ counts; test it before using the bookmark.
  bool anchorSet_ = false;
  int titleTextTop_ = 2;
  // Owned by the grid and null until made. Unlike the shared bitmap of kxGridBitmap, this image
  // and the paint buffer belong to one grid and are freed with it.
  std::unique_ptr<vcl::TBitmap> dragImage_;
  std::unique_ptr<vcl::TBitmap> paintBuffer_;
  bool drawingDragImage_ = false;
  bool suppressUpdate_ = false;
  int redrawLock_ = 0;
  bool leftAlignRequest_ = false;
  vcl::TWinControl* richEditCell_ = nullptr;
  bool inColExit_ = false;
  bool selfTitleFontChange_ = false;
  bool fieldChangeReported_ = false;
  int sizingColumn_ = -1;
  bool wasSizing_ = false;

  // The starting set includes titles and the indicator, which agrees with the two offsets starting
  // at 1. A different default would need those initial values changed too.
  TkxDBGridOptions options_ = kxDefaultGridOptions;
  TkxDBGridKeyOptions keyOptions_ = dgAllowDelete | dgAllowInsert;
  TkxMultiSelectOptions multiSelectOptions_ = 0;
  bool readOnly_ = false;
  bool useTFields_ = true;
  bool controlInfoInDataset_ = true;
  bool pictureMaskFromDataSet_ = true;
  bool editCalculated_ = false;
  vcl::TAlignment titleAlignment_ = vcl::taLeftJustify;
  int titleLines_ = 1;
  bool titleButtons_ = false;
  int rowHeightPercent_ = 100;
  TIndicatorColorType indicatorColor_ = icBlack;
  bool showVertScrollBar_ = true;
  TkxIButton* indicatorButton_ = nullptr;
  vcl::TImageList* imageList_ = nullptr;
  vcl::TImageList* titleImageList_ = nullptr;
  vcl::TColor footerColor_ = vcl::clBtnFace;
  vcl::TColor footerCellColor_ = vcl::clBtnFace;
  int footerHeight_ = 0;
  int dragVertOffset_ = 15;
  vcl::TColor fixedColor_ = vcl::clBtnFace;

  // Per-draw state.
  int drawDataRow_ = -1, drawDataCol_ = -1;
  // The drawing methods pass this and the flags after it to one another through the object. They
  // have to be set afresh for the cell being painted, or the previous cell's answer would be taken
  // for this one's.
  bool brushIsWhite_ = false;
  bool focusDrawn_ = false;
  bool linesDrawn_ = false;
  int indicatorRow_ = -1;
};

// The process-wide drawing resources: the off-screen bitmap every grid draws through and
// the three indicator glyphs.
void kxAcquireGridBitmap();
// Pairs with one kxAcquireGridBitmap. With two grids alive the count is 2, and the first release
// must leave the bitmap for the other grid; one release too many would take it away from a grid
// still drawing.
void kxReleaseGridBitmap();
// All grids share this bitmap, so its pixels last no longer than the next drawing through it. Copy
// the result out before calling anything that may paint another cell, and do not keep the pointer
// beyond the last release.
vcl::TBitmap* kxGridBitmap();
int kxGridBitmapRefCount();
// "KXDBGARROW", "KXDBEDIT", "KXDBINSERT" (null before the first grid, or when the module
// carries no such resource).
vcl::TBitmap* kxIndicatorGlyph(int Index);
// A blob's picture, after the eight-byte graphic header when it has one.
void kxLoadBlobBitmap(const std::string& Blob, vcl::TBitmap& Bitmap);
DWORD kxCopyModeFromName(const std::string& Name);

}  // namespace kxgrid
