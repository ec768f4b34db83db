// Grids: TCustomGrid, a window of cells in columns and rows with fixed columns and rows at
// the top left, scrolled by its left column and top row, painted cell by cell through
// DrawCell; and TInplaceEdit, the masked edit that the grid shows over the current cell.
#pragma once
#include <string>
#include <vector>

#include "Controls.h"
#include "Mask.h"

namespace vcl {

// Options of a grid, a set of these bits.
enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goDrawFocusSelected = 1u << 5,
  goRowSizing = 1u << 6,
  goColSizing = 1u << 7,
  goRowMoving = 1u << 8,
  goColMoving = 1u << 9,
  goEditing = 1u << 10,
  goTabs = 1u << 11,
  goRowSelect = 1u << 12,
  goAlwaysShowEditor = 1u << 13,
  goThumbTracking = 1u << 14,
};
using TGridOptions = unsigned;

// What a cell is while DrawCell paints it, a set of these bits.
enum TGridDrawStateFlag : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = unsigned;


// Directions of TimedScroll, a set of these bits.
enum TGridScrollDirection : unsigned { sdLeft = 1, sdRight = 2, sdUp = 4, sdDown = 8 };

struct TGridCoord {
  int X = 0;
  int Y = 0;
};

VCL_EXCEPTION(EInvalidGridOperation, Exception)

class TCustomGrid;

// The edit over the current cell; the grid makes it (CreateEditor), shows it over the cell,
// fills it from GetEditText and hands it back its navigation keys.
class TInplaceEdit : public TCustomMaskEdit {
  VCL_CLASS(TInplaceEdit, TCustomMaskEdit)
 public:
  explicit TInplaceEdit(TComponent* owner = nullptr);
  TCustomGrid* Grid() const { return grid_; }
  // Clears the selection (the caret stays where it is).
  void Deselect();
  // Reads the cell's text from the grid again and selects it.
  void UpdateContents();
  void WndProc(TMessage& message) override;

 protected:
  friend class TCustomGrid;
  DWORD WindowExStyle() const override { return 0; }
  DWORD WindowStyle() const override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  // The mask's changes for the user ask the grid (CanEditModify).
  bool EditCanModify() override;
  void Change() override;
  // The text changed while the grid filled it; the grid is not told then.
  bool filling_ = false;

 private:
  TCustomGrid* grid_ = nullptr;
};

class TCustomGrid : public TCustomControl {
  VCL_CLASS(TCustomGrid, TCustomControl)
 public:
  // 5 x 5 cells of 64 x 24 pixels, one fixed column and row, lines everywhere, both scroll
  // bars; 320 x 120 pixels.
  explicit TCustomGrid(TComponent* owner = nullptr);
  ~TCustomGrid() override;

  // An edit control that sits on the grid hands it the keys it does not keep (navigation,
  // Tab, Enter): the grid's own key handling.
  void ChildKeyDown(WORD& key, TShiftState shift) { KeyDown(key, shift); }
  void ChildKeyPress(char& key) { KeyPress(key); }

  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int value);
  int RowCount() const { return static_cast<int>(rowHeights_.size()); }
  void SetRowCount(int value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  // Every row takes the new height.
  void SetDefaultRowHeight(int value);
  int ColWidths(int index) const;
  void SetColWidths(int index, int value);
  int RowHeights(int index) const;
  void SetRowHeights(int index, int value);
  bool TabStops(int index) const;
  void SetTabStops(int index, bool value);
  // Width of the grid lines (0 when there are none).
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int value);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  // bsSingle (the default) borders the window; bsNone leaves it bare (a change makes the
  // window again).
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool value) { defaultDrawing_ = value; }

  // The current cell.
  int Col() const { return col_; }
  void SetCol(int value);
  int Row() const { return row_; }
  void SetRow(int value);
  // The first scrolled column and row shown.
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int value);
  int TopRow() const { return topRow_; }
  void SetTopRow(int value);
  // Scrolled columns and rows that fit wholly into the client area (at least 1 each).
  int VisibleColCount();
  int VisibleRowCount();
  // The cell's rectangle in client coordinates; empty when the cell is not shown.
  RECT CellRect(int col, int row);
  // The cell under the client point; -1 for a coordinate outside the cells.
  TGridCoord MouseCoord(int x, int y);
  // True when the point lies on a column border that may be dragged (goColSizing).
  bool Sizing(int x, int y);

  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool value);
  TInplaceEdit* InplaceEditor() const { return inplaceEdit_; }
  void ShowEditor();
  void HideEditor();
  // Moves column from to position to (widths and tab stops travel with it), then ColumnMoved.
  void MoveColumn(int from, int to);
  void InvalidateCell(int col, int row);
  void InvalidateRow(int row);
  void InvalidateCol(int col);
  // The editor shows the cell's text again (when it is shown).
  void InvalidateEditor();

  // ---- the editing questions the editor asks ----
  virtual bool CanEditAcceptKey(char /*key*/) { return true; }
  virtual bool CanEditModify() { return true; }
  virtual bool CanEditShow();
  virtual std::string GetEditText(int /*col*/, int /*row*/) { return std::string(); }
  virtual void SetEditText(int /*col*/, int /*row*/, const std::string& /*value*/) {}
  virtual std::string GetEditMask(int /*col*/, int /*row*/) { return std::string(); }
  virtual int GetEditLimit() { return 0; }

  void WndProc(TMessage& message) override;

 protected:
  friend class TInplaceEdit;
  DWORD WindowStyle() const override;
  void CreateWnd() override;
  void Paint() override;
  // Paints one cell (the fixed cells, the current cell and the others alike).
  virtual void DrawCell(int col, int row, const RECT& rect, TGridDrawState state) = 0;
  // Hooks: a column's width was changed by the user; a column moved; the left column or the
  // top row changed; the mouse stays beyond an edge while selecting.
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged() {}
  virtual void ColumnMoved(int /*from*/, int /*to*/) {}
  virtual void TopLeftChanged();
  virtual void TimedScroll(unsigned direction);
  // May the cell become the current one?
  virtual bool SelectCell(int /*col*/, int /*row*/) { return true; }
  virtual TInplaceEdit* CreateEditor();
  // Moves the current cell; moveAnchor is kept for callers; show scrolls it into view.
  void MoveColRow(int col, int row, bool moveAnchor, bool show);
  void KeyDown(WORD& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // The canvas cells are drawn on (the window's while painting).
  TCanvas& GridCanvas() { return Canvas(); }
  // The client rectangle that the cells use (a descendant may keep a band for itself).
  virtual void AdjustClientRect(RECT& rect);
  void UpdateHorzScrollBar();
  // The editor is placed over the current cell, and filled when it comes to that cell.
  void UpdateEdit();
  // The editor shows, and takes the character as typed.
  void ShowEditorChar(char ch);

  bool sizingCol_ = false;
  // The left button went down on a scrolled cell and the mouse is captured; the timer
  // scrolls while the pointer stays beyond an edge.
  bool selecting_ = false;
  bool scrollTimer_ = false;
  POINT selectPos_{0, 0};
  // The client point of the last hit test (the cursor is chosen for it).
  POINT hitTest_{-1, -1};
  int sizingIndex_ = -1;
  int sizingPos_ = 0;
  int sizingOrigin_ = 0;

 private:
  void ClampTopLeft();
  void ScrollIntoView(int col, int row);
  void HandleHScroll(int code);
  // The edges the client point lies beyond (the fixed cells count as beyond the top and left).
  unsigned ScrollDirection(int x, int y);
  void StopSelecting();

  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;
  std::vector<bool> tabStops_;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  int gridLineWidth_ = 1;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  TScrollStyle scrollBars_ = ssBoth;
  bool defaultDrawing_ = true;
  TBorderStyle borderStyle_ = bsSingle;
  int col_ = 1, row_ = 1;
  int leftCol_ = 1, topRow_ = 1;
  bool editorMode_ = false;
  TInplaceEdit* inplaceEdit_ = nullptr;
  int inplaceCol_ = -1, inplaceRow_ = -1;  // the cell whose text the editor was filled with
};

namespace msg {
extern const char* const kGridTooManyColumns;  // "Grid é requerido para apresentar mais de 256 colunas"
extern const char* const kGridIndexOutOfRange;  // "Índice do grid fora do intervalo"
}  // namespace msg

}  // namespace vcl
