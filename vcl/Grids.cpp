/*
 * Implements a scrollable grid of cells with fixed leading rows and columns, and the edit box that
 * opens over its current cell. Keys and mouse input end in MoveColRow, which asks SelectCell,
 * moves the current cell, scrolls it into view and moves or hides the editor. Cell geometry is
 * worked out from the widths, heights, line width and the first scrolled column and row; painting
 * and hit testing walk the same sums, so they have to agree. The editor reads its mask, limit and
 * text from the grid, asks it before a change and writes each change back to it. A drag captures
 * the mouse, and beyond the cells a timer goes on scrolling until the capture ends.
 */
#include "Grids.h"

#include <windowsx.h>

#include <algorithm>

#include "Dialogs.h"
#include "zelScoped.h"

namespace vcl {

namespace msg {
const char* const kGridTooManyColumns = "Grid \xE9 requerido para apresentar mais de 256 colunas";
// The accented letters are byte escapes, so they do not depend on the source file's encoding. A
// hex escape takes in every hex digit that follows it: here the n ends it, but a letter from a to
// f would be swallowed.
const char* const kGridIndexOutOfRange = "\xCDndice do grid fora do intervalo";
}  // namespace msg

namespace {
// The timer that scrolls while the mouse is held beyond an edge, and its period.
constexpr UINT_PTR kScrollTimer = 0x4753;
// In milliseconds; each tick scrolls one column or row along an axis, so at most about 16 a
// second.
constexpr UINT kScrollInterval = 60;
}  // namespace

// ---- TInplaceEdit

TInplaceEdit::TInplaceEdit(TComponent* owner) : TCustomMaskEdit(owner) {
  // Null when the owner is not a grid; the editor then works as a plain masked edit, which is why
  // the methods below test grid_.
  grid_ = dynamic_cast<TCustomGrid*>(owner);
  // Starts hidden: UpdateEdit shows it, and takes a hidden editor as one whose contents must still
  // be loaded.
  visible_ = false;
}

DWORD TInplaceEdit::WindowStyle() const {
  // The border is dropped because the edit has exactly the cell's rectangle; ES_AUTOHSCROLL lets a
  // text wider than the cell be typed.
  return (TCustomMaskEdit::WindowStyle() & ~DWORD(WS_BORDER)) | ES_AUTOHSCROLL;
}

// Collapses the selection to its start, leaving the caret there and the text as it is.
void TInplaceEdit::Deselect() {
  if (!HandleAllocated()) return;
  int start = SelStart();
  SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(start));
}

void TInplaceEdit::UpdateContents() {
  if (!grid_) return;
  // While this is set, Change does not write to the grid, so loading a cell's text does not count
  // as an edit of that cell. The scope exit clears it even when one of the grid's getters raises.
  filling_ = true;
  zel::ZScopeExit done([&] { filling_ = false; });
  SetEditMask(grid_->GetEditMask(grid_->Col(), grid_->Row()));
  SetMaxLength(grid_->GetEditLimit());
  SetText(grid_->GetEditText(grid_->Col(), grid_->Row()));
  if (HandleAllocated()) SelectAll();
}

void TInplaceEdit::WndProc(TMessage& m) {
  // VK_TAB and the tab character are both 9, so one comparison serves the key message and the
  // character message.
  if (grid_ && (m.Msg == CN_KEYDOWN || m.Msg == CN_CHAR) && m.WParam == VK_TAB + (m.Msg == CN_CHAR ? 0 : 0) &&
      (grid_->Options() & goTabs)) {
    // The grid walks its columns with Tab.
    if (!(KeyboardShiftState() & (ssCtrl | ssAlt))) {
      m.Result = 0;
      return;
    }
  }
  // Pastes, cuts and clears (the host's Edit menu, the window's own menu, the keys) ask the
  // grid before they change the text, as typed keys do: a change the grid refuses does not
  // happen, and one it allows finds the record already in edit state.
  if (grid_ && (m.Msg == WM_PASTE || m.Msg == WM_CUT || m.Msg == WM_CLEAR) && !grid_->CanEditModify()) {
    m.Result = 0;
    return;
  }
  TCustomMaskEdit::WndProc(m);
}

// Offers each key to the grid or keeps it for the edit. toGrid runs the grid's KeyDown and then
// zeroes the key, so the same press cannot also move the caret; the base class sees only keys that
// are still non-zero at the end.
void TInplaceEdit::KeyDown(WORD& key, TShiftState shift) {
  auto toGrid = [&] {
    if (grid_) grid_->KeyDown(key, shift);
    key = 0;
  };
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_ESCAPE:
      toGrid();
      break;
    case VK_TAB:
      if (!(shift & ssAlt)) toGrid();
      break;
    case VK_INSERT:
      // Plain Insert goes to the grid; with Shift alone it pastes, so the grid has to allow the
      // change first.
      if (shift == 0) toGrid();
      else if ((shift & (ssShift | ssAlt | ssCtrl)) == ssShift && grid_ && !grid_->CanEditModify()) key = 0;  // paste
      break;
    case VK_DELETE:
      // Delete, and Shift+Delete (cut), change the text: the grid is asked first.
      if (shift & ssCtrl) toGrid();
      else if (grid_ && !grid_->CanEditModify()) key = 0;
      break;
    case VK_HOME:
    case VK_END:
      if (shift & ssCtrl) toGrid();
      break;
    case VK_LEFT:
      // Left leaves the cell only from the very start of the text with nothing selected, or with
      // Ctrl. With goAlwaysShowEditor the plain arrow stays in the text even at its edge.
      if ((shift & ssCtrl) || (SelStart() == 0 && SelLength() == 0 && grid_ &&
                               !(grid_->Options() & goAlwaysShowEditor)))
        toGrid();
      break;
    case VK_RIGHT:
      // The mirror case: with "abc" in the cell, caret at 3 and no selection, Right moves to the
      // next column; at 2 it only moves the caret.
      if ((shift & ssCtrl) ||
          (SelLength() == 0 && SelStart() >= static_cast<int>(Text().size()) && grid_ &&
           !(grid_->Options() & goAlwaysShowEditor)))
        toGrid();
      break;
    default:
      break;
  }
  if (key != 0) TCustomMaskEdit::KeyDown(key, shift);
}

// The grid sees the character first and may consume it by zeroing it. What is left must pass
// CanEditAcceptKey and, if it would change the text, CanEditModify before the base class gets it.
void TInplaceEdit::KeyPress(char& key) {
  if (grid_) grid_->KeyPress(key);
  // Unsigned, so that accented letters count as printable: 0xE9 is 233 here, but negative as a
  // signed char, and would fail the test for 32 and above.
  unsigned char c = static_cast<unsigned char>(key);
  if (c >= 32 && grid_ && !grid_->CanEditAcceptKey(key)) {
    key = 0;
    BeepTone(0);
  }
  switch (key) {
    // Tab, Escape and Enter are commands in a grid and are kept out of the edit control.
    case '\t':
    case 27:
      key = 0;
      break;
    case '\r':
      key = 0;
      break;
    case 0:
      break;
    default:
      // 8 is Backspace, 22 Ctrl+V and 24 Ctrl+X, all of which change the text. Other control
      // characters, such as Ctrl+C (3), pass without asking the grid.
      if ((c == 8 || c == 22 || c == 24 || c >= 32) && grid_ && !grid_->CanEditModify()) key = 0;
      break;
  }
  if (key != 0) TCustomMaskEdit::KeyPress(key);
}

bool TInplaceEdit::EditCanModify() { return !grid_ || grid_->CanEditModify(); }

// Every change made while not filling goes to the grid at once, under the current column and row,
// so the grid does not wait for the editor to close.
void TInplaceEdit::Change() {
  TCustomMaskEdit::Change();
  if (!filling_ && grid_) grid_->SetEditText(grid_->Col(), grid_->Row(), Text());
}

// ---- TCustomGrid

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
  width_ = 320;
  height_ = 120;
  color_ = clWindow;
  // colWidths_ and tabStops_ are indexed with the same column number after a single check against
  // ColCount, so they must always be resized and reordered together.
  colWidths_.assign(5, defaultColWidth_);
  rowHeights_.assign(5, defaultRowHeight_);
  tabStops_.assign(5, true);
}

TCustomGrid::~TCustomGrid() = default;

// Border and scroll bars are window styles, taken when the window is made. That is why
// SetBorderStyle and SetScrollBars recreate an existing window.
DWORD TCustomGrid::WindowStyle() const {
  DWORD style = TCustomControl::WindowStyle() | WS_TABSTOP | (borderStyle_ == bsSingle ? WS_BORDER : 0);
  if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) style |= WS_HSCROLL;
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) style |= WS_VSCROLL;
  return style;
}

void TCustomGrid::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomGrid::CreateWnd() {
  TCustomControl::CreateWnd();
  // UpdateHorzScrollBar does nothing without a window, so columns and scroll positions set earlier
  // reach the bar only here.
  UpdateHorzScrollBar();
}

// Keeps at least one column, and at least one that is not fixed. The order matters: fixedCols_ is
// lowered first, then col_ is brought inside the new count and up to fixedCols_. Going from 5
// columns to 3 with one fixed and col_ at 4 leaves col_ at 2; going to 1 leaves no fixed column
// and col_ at 0.
void TCustomGrid::SetColCount(int value) {
  if (value < 1) value = 1;
  if (value == ColCount()) return;
  colWidths_.resize(static_cast<size_t>(value), defaultColWidth_);
  tabStops_.resize(static_cast<size_t>(value), true);
  if (fixedCols_ >= value) fixedCols_ = value - 1;
  if (col_ >= value) col_ = value - 1;
  if (col_ < fixedCols_) col_ = fixedCols_;
  ClampTopLeft();
  UpdateHorzScrollBar();
  Invalidate();
}

void TCustomGrid::SetRowCount(int value) {
  if (value < 1) value = 1;
  if (value == RowCount()) return;
  rowHeights_.resize(static_cast<size_t>(value), defaultRowHeight_);
  if (fixedRows_ >= value) fixedRows_ = value - 1;
  if (row_ >= value) row_ = value - 1;
  if (row_ < fixedRows_) row_ = fixedRows_;
  ClampTopLeft();
  Invalidate();
}

void TCustomGrid::SetFixedCols(int value) {
  // A value equal to the column count is refused too: the current cell needs a column that is not
  // fixed.
  if (value < 0 || value >= ColCount()) Raise(EInvalidGridOperation(msg::kGridIndexOutOfRange));
  fixedCols_ = value;
  if (col_ < value) col_ = value;
  ClampTopLeft();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int value) {
  if (value < 0 || value >= RowCount()) Raise(EInvalidGridOperation(msg::kGridIndexOutOfRange));
  fixedRows_ = value;
  if (row_ < value) row_ = value;
  ClampTopLeft();
  Invalidate();
}

// Also overwrites widths that were set for single columns.
void TCustomGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = value;
  std::fill(colWidths_.begin(), colWidths_.end(), value);
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = value;
  std::fill(rowHeights_.begin(), rowHeights_.end(), value);
  UpdateEdit();
  Invalidate();
}

// An index outside the grid yields the default width here, whereas SetColWidths raises for it.
int TCustomGrid::ColWidths(int index) const {
  if (index < 0 || index >= ColCount()) return defaultColWidth_;
  return colWidths_[static_cast<size_t>(index)];
}

void TCustomGrid::SetColWidths(int index, int value) {
  if (index < 0 || index >= ColCount()) Raise(EInvalidGridOperation(msg::kGridIndexOutOfRange));
  // Width 0 is allowed: such a column takes no room beyond its grid line, and CellRect of it
  // counts as empty for the callers that test right <= left.
  if (value < 0) value = 0;
  if (colWidths_[static_cast<size_t>(index)] == value) return;
  colWidths_[static_cast<size_t>(index)] = value;
  Invalidate();
  ColWidthsChanged();
}

int TCustomGrid::RowHeights(int index) const {
  if (index < 0 || index >= RowCount()) return defaultRowHeight_;
  return rowHeights_[static_cast<size_t>(index)];
}

void TCustomGrid::SetRowHeights(int index, int value) {
  if (index < 0 || index >= RowCount()) Raise(EInvalidGridOperation(msg::kGridIndexOutOfRange));
  if (value < 0) value = 0;
  if (rowHeights_[static_cast<size_t>(index)] == value) return;
  rowHeights_[static_cast<size_t>(index)] = value;
  Invalidate();
  RowHeightsChanged();
}

bool TCustomGrid::TabStops(int index) const {
  if (index < 0 || index >= ColCount()) return true;
  return tabStops_[static_cast<size_t>(index)];
}

void TCustomGrid::SetTabStops(int index, bool value) {
  if (index < 0 || index >= ColCount()) Raise(EInvalidGridOperation(msg::kGridIndexOutOfRange));
  tabStops_[static_cast<size_t>(index)] = value;
}

void TCustomGrid::SetGridLineWidth(int value) {
  gridLineWidth_ = value < 0 ? 0 : value;
  Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions value) {
  if (value == options_) return;
  // Selecting whole rows excludes a permanent editor: goRowSelect wins when both are asked for.
  if (value & goRowSelect) value &= ~TGridOptions(goAlwaysShowEditor);
  options_ = value;
  // Runs after options_ is stored, because HideEditor reads the new options to decide whether
  // editor mode may end.
  if (!(options_ & goEditing) && editorMode_) HideEditor();
  if (options_ & goAlwaysShowEditor) editorMode_ = true;
  Invalidate();
}

void TCustomGrid::SetScrollBars(TScrollStyle value) {
  if (value == scrollBars_) return;
  scrollBars_ = value;
  if (HandleAllocated()) RecreateWnd();
}

// ---- geometry

void TCustomGrid::AdjustClientRect(RECT& rect) {
  // The rectangle passed in is ignored. The result is the window's client area or, before there is
  // a window, the control's set size, so the geometry below works in both cases.
  rect = RECT{0, 0, 0, 0};
  if (HandleAllocated()) GetClientRect(Handle(), &rect);
  else rect = RECT{0, 0, width_, height_};
}

namespace {
// A grid line takes up room only when its option is on; otherwise the cells lie edge to edge.
int LineW(TGridOptions o, TGridOptions bit, int width) { return (o & bit) ? width : 0; }
}  // namespace

// The cell's rectangle without its grid lines, not cut at the client's edge. It is empty for an
// index outside the grid, a cell scrolled away behind the fixed ones and a cell that would start
// beyond the client area. With columns 64 wide, lines of 1, one fixed column and leftCol_ 3,
// column 4 starts at 65 + 65 = 130.
RECT TCustomGrid::CellRect(int col, int row) {
  RECT empty{0, 0, 0, 0};
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return empty;
  if ((col >= fixedCols_ && col < leftCol_) || (row >= fixedRows_ && row < topRow_)) return empty;
  RECT client;
  AdjustClientRect(client);
  int vl = LineW(options_, goVertLine, gridLineWidth_), hl = LineW(options_, goHorzLine, gridLineWidth_);
  int x = 0;
  for (int c = 0; c < fixedCols_ && c < col; ++c) x += ColWidths(c) + vl;
  if (col >= fixedCols_)
    for (int c = leftCol_; c < col; ++c) x += ColWidths(c) + vl;
  int y = 0;
  for (int r = 0; r < fixedRows_ && r < row; ++r) y += RowHeights(r) + hl;
  if (row >= fixedRows_)
    for (int r = topRow_; r < row; ++r) y += RowHeights(r) + hl;
  if (x >= client.right || y >= client.bottom) return empty;
  return RECT{x, y, x + ColWidths(col), y + RowHeights(row)};
}

// Column and row are found separately, so a point right of the last column gives X = -1 with a
// valid Y. The line right of or below a cell belongs to that cell.
TGridCoord TCustomGrid::MouseCoord(int x, int y) {
  TGridCoord result{-1, -1};
  RECT client;
  AdjustClientRect(client);
  if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) return result;
  int vl = LineW(options_, goVertLine, gridLineWidth_), hl = LineW(options_, goHorzLine, gridLineWidth_);
  int pos = 0;
  auto findCol = [&](int c) {
    int w = ColWidths(c) + vl;
    if (x >= pos && x < pos + w) {
      result.X = c;
      return true;
    }
    pos += w;
    return false;
  };
  bool found = false;
  for (int c = 0; c < fixedCols_ && !found; ++c) found = findCol(c);
  for (int c = leftCol_; c < ColCount() && !found; ++c) found = findCol(c);
  // findCol and findRow share pos and found, so both start again for the rows.
  pos = 0;
  found = false;
  auto findRow = [&](int r) {
    int h = RowHeights(r) + hl;
    if (y >= pos && y < pos + h) {
      result.Y = r;
      return true;
    }
    pos += h;
    return false;
  };
  for (int r = 0; r < fixedRows_ && !found; ++r) found = findRow(r);
  for (int r = topRow_; r < RowCount() && !found; ++r) found = findRow(r);
  return result;
}

int TCustomGrid::VisibleColCount() {
  RECT client;
  AdjustClientRect(client);
  int vl = LineW(options_, goVertLine, gridLineWidth_);
  int x = 0;
  for (int c = 0; c < fixedCols_; ++c) x += ColWidths(c) + vl;
  int n = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    x += ColWidths(c);
    if (x > client.right) break;
    x += vl;
    ++n;
  }
  // Never 0: paging by this count always moves, and ScrollIntoView can stop at a column wider than
  // the client area.
  return n > 0 ? n : 1;
}

int TCustomGrid::VisibleRowCount() {
  RECT client;
  AdjustClientRect(client);
  int hl = LineW(options_, goHorzLine, gridLineWidth_);
  int y = 0;
  for (int r = 0; r < fixedRows_; ++r) y += RowHeights(r) + hl;
  int n = 0;
  for (int r = topRow_; r < RowCount(); ++r) {
    y += RowHeights(r);
    if (y > client.bottom) break;
    y += hl;
    ++n;
  }
  return n > 0 ? n : 1;
}

// True over a column's right border, within the fixed rows only; a grid without fixed rows has no
// place to drag. MouseDown and the cursor both rely on this test.
bool TCustomGrid::Sizing(int x, int y) {
  if (!(options_ & goColSizing)) return false;
  int hl = LineW(options_, goHorzLine, gridLineWidth_);
  int fixedHeight = 0;
  for (int r = 0; r < fixedRows_; ++r) fixedHeight += RowHeights(r) + hl;
  if (y < 0 || y >= fixedHeight) return false;
  RECT client;
  AdjustClientRect(client);
  int vl = LineW(options_, goVertLine, gridLineWidth_);
  int pos = 0;
  auto border = [&](int c) {
    pos += ColWidths(c);
    // The reach is 2 pixels before the edge to 1 past the line: a first column of 64 with a line
    // of 1 is hit from 62 to 66.
    bool hit = x >= pos - 2 && x <= pos + vl + 1;
    pos += vl;
    return hit;
  };
  for (int c = 0; c < fixedCols_; ++c)
    if (border(c)) return true;
  for (int c = leftCol_; c < ColCount() && pos < client.right; ++c)
    if (border(c)) return true;
  return false;
}

// ---- the current cell and scrolling

void TCustomGrid::ClampTopLeft() {
  // The first scrolled column never falls below the fixed ones nor passes the last column. Both
  // limits can hold together because fixedCols_ stays less than ColCount().
  int lc = std::max(fixedCols_, std::min(leftCol_, ColCount() - 1));
  int tr = std::max(fixedRows_, std::min(topRow_, RowCount() - 1));
  leftCol_ = lc;
  topRow_ = tr;
}

void TCustomGrid::SetCol(int value) { MoveColRow(value, row_, true, true); }
void TCustomGrid::SetRow(int value) { MoveColRow(col_, value, true, true); }

// The one place where the current cell is moved by the user or by SetCol and SetRow. An index
// outside the grid raises, so callers that compute a target clamp it first. The same cell is only
// scrolled into view, and a false from SelectCell leaves cell and view as they were.
void TCustomGrid::MoveColRow(int col, int row, bool /*moveAnchor*/, bool show) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
    Raise(EInvalidGridOperation(msg::kGridIndexOutOfRange));
  if (col == col_ && row == row_) {
    if (show) ScrollIntoView(col, row);
    return;
  }
  if (!SelectCell(col, row)) return;
  int oldCol = col_, oldRow = row_;
  col_ = col;
  row_ = row;
  // With row selection the highlight spans the row, so both whole rows are redrawn instead of two
  // cells.
  if (options_ & goRowSelect) {
    InvalidateRow(oldRow);
    InvalidateRow(row_);
  } else {
    InvalidateCell(oldCol, oldRow);
    InvalidateCell(col_, row_);
  }
  if (show) ScrollIntoView(col, row);
  if (inplaceEdit_ && inplaceEdit_->Visible()) {
    if (CanEditShow()) UpdateEdit();
    else HideEditor();
  }
}

// Scrolls as little as needed, a step at a time, because widths differ and the number that fits
// changes with each first column. With room for 2 columns and leftCol_ 1, going to column 4 tries
// 2, then stops at 3, where 3 and 4 are shown. Fixed columns and rows never cause scrolling.
void TCustomGrid::ScrollIntoView(int col, int row) {
  int lc = leftCol_, tr = topRow_;
  if (col >= fixedCols_) {
    if (col < leftCol_) leftCol_ = col;
    while (col >= leftCol_ + VisibleColCount() && leftCol_ < col) ++leftCol_;
  }
  if (row >= fixedRows_) {
    if (row < topRow_) topRow_ = row;
    while (row >= topRow_ + VisibleRowCount() && topRow_ < row) ++topRow_;
  }
  if (lc != leftCol_ || tr != topRow_) {
    Invalidate();
    TopLeftChanged();
  }
}

void TCustomGrid::SetLeftCol(int value) {
  // Clamped here, so line, page and timer scrolling may pass values beyond either end; at the end
  // nothing changes and nothing is redrawn.
  value = std::max(fixedCols_, std::min(value, ColCount() - 1));
  if (value == leftCol_) return;
  leftCol_ = value;
  Invalidate();
  TopLeftChanged();
}

void TCustomGrid::SetTopRow(int value) {
  value = std::max(fixedRows_, std::min(value, RowCount() - 1));
  if (value == topRow_) return;
  topRow_ = value;
  Invalidate();
  TopLeftChanged();
}

// The editor is a window of its own and does not move with the painted cells, so it has to be
// placed again after a scroll.
void TCustomGrid::TopLeftChanged() {
  UpdateHorzScrollBar();
  if (inplaceEdit_ && inplaceEdit_->Visible()) UpdateEdit();
}

// The direction is a set of bits: past a corner both axes move in the same tick. Only the view
// moves here, not the current cell.
void TCustomGrid::TimedScroll(unsigned direction) {
  if (direction & sdLeft) SetLeftCol(leftCol_ - 1);
  if (direction & sdRight) SetLeftCol(leftCol_ + 1);
  if (direction & sdUp) SetTopRow(topRow_ - 1);
  if (direction & sdDown) SetTopRow(topRow_ + 1);
}

void TCustomGrid::ColWidthsChanged() {
  UpdateHorzScrollBar();
  if (inplaceEdit_ && inplaceEdit_->Visible()) UpdateEdit();
}

// Moves a column's width and tab stop, and keeps the current cell on the column it was on. Moving
// 0 to 2 turns A B C D into B C A D: a current column 0 becomes 2, 1 becomes 0, and 3 stays.
void TCustomGrid::MoveColumn(int from, int to) {
  if (from < 0 || to < 0 || from >= ColCount() || to >= ColCount())
    Raise(EInvalidGridOperation(msg::kGridIndexOutOfRange));
  if (from == to) return;
  int w = colWidths_[static_cast<size_t>(from)];
  bool t = tabStops_[static_cast<size_t>(from)];
  colWidths_.erase(colWidths_.begin() + from);
  colWidths_.insert(colWidths_.begin() + to, w);
  tabStops_.erase(tabStops_.begin() + from);
  tabStops_.insert(tabStops_.begin() + to, t);
  if (col_ == from) col_ = to;
  else if (from < col_ && col_ <= to) --col_;
  else if (to <= col_ && col_ < from) ++col_;
  ColumnMoved(from, to);
  Invalidate();
}

void TCustomGrid::UpdateHorzScrollBar() {
  if (!HandleAllocated() || !(scrollBars_ == ssHorizontal || scrollBars_ == ssBoth)) return;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The bar counts only scrolling columns, from 0, and nMax is inclusive: 10 columns with 1 fixed
  // give 0 to 8. HandleHScroll adds fixedCols_ back to a thumb position.
  si.nMax = std::max(0, ColCount() - fixedCols_ - 1);
  si.nPage = static_cast<UINT>(VisibleColCount());
  si.nPos = leftCol_ - fixedCols_;
  if (leftCol_ == fixedCols_ && leftCol_ + VisibleColCount() >= ColCount()) {
    // Every column is shown: no bar.
    si.nMax = 0;
    si.nPage = 0;
    si.nPos = 0;
  }
  SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
}

void TCustomGrid::HandleHScroll(int code) {
  switch (code) {
    case SB_LINELEFT: SetLeftCol(leftCol_ - 1); break;
    case SB_LINERIGHT: SetLeftCol(leftCol_ + 1); break;
    case SB_PAGELEFT: SetLeftCol(leftCol_ - VisibleColCount()); break;
    case SB_PAGERIGHT: SetLeftCol(leftCol_ + VisibleColCount()); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      // Asks the bar for the position of the thumb while it is dragged; the caller passes only the
      // scroll code on.
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(Handle(), SB_HORZ, &si);
      SetLeftCol(fixedCols_ + si.nTrackPos);
      break;
    }
    case SB_LEFT: SetLeftCol(fixedCols_); break;
    case SB_RIGHT: SetLeftCol(ColCount() - 1); break;
    default: break;
  }
}

void TCustomGrid::InvalidateCell(int col, int row) {
  if (!HandleAllocated()) return;
  RECT r = CellRect(col, row);
  if (r.right <= r.left) return;
  // The lines beside the cell are redrawn with it. Nothing is erased beforehand (FALSE), as Paint
  // covers the whole area itself.
  r.right += gridLineWidth_;
  r.bottom += gridLineWidth_;
  InvalidateRect(Handle(), &r, FALSE);
}

void TCustomGrid::InvalidateRow(int row) {
  if (!HandleAllocated()) return;
  RECT r = CellRect(0, row);
  if (r.bottom <= r.top) return;
  RECT client;
  AdjustClientRect(client);
  r.left = 0;
  r.right = client.right;
  r.bottom += gridLineWidth_;
  InvalidateRect(Handle(), &r, FALSE);
}

void TCustomGrid::InvalidateCol(int col) {
  if (!HandleAllocated()) return;
  RECT r = CellRect(col, 0);
  if (r.right <= r.left) return;
  RECT client;
  AdjustClientRect(client);
  r.top = 0;
  r.bottom = client.bottom;
  r.right += gridLineWidth_;
  InvalidateRect(Handle(), &r, FALSE);
}

// ---- the editor

bool TCustomGrid::CanEditShow() {
  // Comparing both bits with goEditing alone demands editing on and row selection off. The current
  // cell must also lie outside the fixed ones.
  return (options_ & (goRowSelect | goEditing)) == goEditing && editorMode_ &&
         !(ComponentState() & csDesigning) && HandleAllocated() && col_ >= fixedCols_ && row_ >= fixedRows_;
}

// The owner passed must be this grid: the editor finds its grid by casting its owner.
TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

void TCustomGrid::SetEditorMode(bool value) {
  if (value) ShowEditor();
  else HideEditor();
}

// Only records that the editor is wanted; UpdateEdit decides whether it may appear. So editorMode_
// can be true with no editor on the screen.
void TCustomGrid::ShowEditor() {
  editorMode_ = true;
  UpdateEdit();
}

void TCustomGrid::HideEditor() {
  // With goAlwaysShowEditor the mode stays on, and the next UpdateEdit brings the editor back.
  if (!(options_ & goAlwaysShowEditor)) editorMode_ = false;
  if (inplaceEdit_ && inplaceEdit_->Visible()) {
    // Noted before hiding, since a hidden window no longer holds the focus; the grid then takes it
    // over, so keys still arrive here.
    bool hadFocus = inplaceEdit_->HandleAllocated() && GetFocus() == inplaceEdit_->Handle();
    SetEditText(col_, row_, inplaceEdit_->Text());
    inplaceEdit_->SetVisible(false);
    if (hadFocus && CanFocus()) SetFocus();
  }
}

// Makes the editor on first need and lays it over the current cell, loading the contents only for
// another cell or after it was hidden. Does nothing when CanEditShow refuses, so callers that need
// it gone use HideEditor.
void TCustomGrid::UpdateEdit() {
  if (!CanEditShow()) return;
  if (!inplaceEdit_) {
    inplaceEdit_ = CreateEditor();
    inplaceEdit_->SetParent(this);
  }
  RECT r = CellRect(col_, row_);
  if (r.right <= r.left) {
    // The cell is scrolled out of view: only the window is hidden, and editorMode_ stays as it is.
    inplaceEdit_->SetVisible(false);
    return;
  }
  // Moved or sized over the cell it already edits, the editor keeps what is typed in it.
  const bool sameCell = inplaceEdit_->Visible() && inplaceCol_ == col_ && inplaceRow_ == row_;
  if (!sameCell) {
    inplaceEdit_->UpdateContents();
    inplaceCol_ = col_;
    inplaceRow_ = row_;
  }
  inplaceEdit_->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  inplaceEdit_->SetVisible(true);
  // The focus passes to the editor only from the grid itself, so an update while another control
  // has the focus does not take it away.
  if (HandleAllocated() && GetFocus() == Handle() && inplaceEdit_->CanFocus()) inplaceEdit_->SetFocus();
  if (!sameCell) inplaceEdit_->SelectAll();
}

// Loads the contents again even for the same cell, which UpdateEdit would leave alone.
void TCustomGrid::InvalidateEditor() {
  if (inplaceEdit_ && inplaceEdit_->Visible()) inplaceEdit_->UpdateContents();
}

// Opens the editor with the typed character in place of the old text. The character is sent as
// WM_CHAR so that it passes the editor's own key checks; the unsigned cast keeps codes above 127
// from being sign-extended.
void TCustomGrid::ShowEditorChar(char ch) {
  ShowEditor();
  if (inplaceEdit_ && inplaceEdit_->Visible() && inplaceEdit_->HandleAllocated()) {
    inplaceEdit_->SetText(std::string());
    SendMessageA(inplaceEdit_->Handle(), WM_CHAR, static_cast<unsigned char>(ch), 0);
  }
}

// ---- keys and mouse

void TCustomGrid::KeyDown(WORD& key, TShiftState shift) {
  // The base class goes first; a key it sets to 0 is finished and moves nothing.
  TCustomControl::KeyDown(key, shift);
  if (key == 0) return;
  int c = col_, r = row_;
  switch (key) {
    case VK_UP: --r; break;
    case VK_DOWN: ++r; break;
    case VK_LEFT: --c; break;
    case VK_RIGHT: ++c; break;
    // The target may run past either end, as it is clamped below: from row 95 of 100 with 10
    // visible, Page Down gives 105 and then 99. For the same reason Tab stops at the last column
    // instead of wrapping.
    case VK_PRIOR: r -= VisibleRowCount(); break;
    case VK_NEXT: r += VisibleRowCount(); break;
    case VK_HOME: c = fixedCols_; if (shift & ssCtrl) r = fixedRows_; break;
    case VK_END: c = ColCount() - 1; if (shift & ssCtrl) r = RowCount() - 1; break;
    case VK_TAB:
      if (shift & ssShift) --c;
      else ++c;
      break;
    case VK_F2: ShowEditor(); return;
    default: return;
  }
  c = std::max(fixedCols_, std::min(c, ColCount() - 1));
  r = std::max(fixedRows_, std::min(r, RowCount() - 1));
  MoveColRow(c, r, true, true);
}

void TCustomGrid::KeyPress(char& key) {
  TCustomControl::KeyPress(key);
  if (key == 0) return;
  // Enter opens and closes the editor. The editor passes its characters here first, so Enter typed
  // in it closes it too.
  if (!(options_ & goAlwaysShowEditor) && key == '\r') {
    if (editorMode_) HideEditor();
    else ShowEditor();
    key = 0;
    return;
  }
  unsigned char c = static_cast<unsigned char>(key);
  // Backspace or a printable character starts editing. The tests for editor mode and visibility
  // also stop a loop: the character that ShowEditorChar sends comes back through here from the
  // editor and must pass on untouched.
  if ((options_ & goEditing) && !editorMode_ && (c == 8 || c >= 32) && (!inplaceEdit_ || !inplaceEdit_->Visible())) {
    char typed = key;
    key = 0;
    // Set beforehand because CanEditShow tests it, and taken back when the editor may not be
    // shown. The key is consumed either way.
    editorMode_ = true;
    if (CanEditShow()) ShowEditorChar(typed);
    else editorMode_ = false;
  }
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (CanFocus() && HandleAllocated() && GetFocus() != Handle() &&
      !(inplaceEdit_ && inplaceEdit_->HandleAllocated() && GetFocus() == inplaceEdit_->Handle()))
    SetFocus();
  if (button == mbLeft && Sizing(x, y)) {
    // The border left of x belongs to the column whose right edge is nearest.
    int vl = LineW(options_, goVertLine, gridLineWidth_);
    int pos = 0, best = -1, origin = 0;
    auto check = [&](int c) {
      int left = pos;
      pos += ColWidths(c);
      // The last border within reach wins, so a column of width 0 can be dragged open: with widths
      // 64 and 0 and a line of 1, x = 64 touches the edges at 64 and 65 and picks the second.
      if (x >= pos - 2 && x <= pos + vl + 1) {
        best = c;
        origin = left;
      }
      pos += vl;
    };
    for (int c = 0; c < fixedCols_; ++c) check(c);
    for (int c = leftCol_; c < ColCount(); ++c) check(c);
    if (best >= 0) {
      sizingCol_ = true;
      sizingIndex_ = best;
      // The column's left edge; MouseUp takes the new width as the distance from it.
      sizingOrigin_ = origin;
      sizingPos_ = x;
      SetCapture(Handle());
    }
  } else if (button == mbLeft) {
    TGridCoord cell = MouseCoord(x, y);
    // A miss in MouseCoord is -1 and fails this test as well, so clicks on fixed cells or empty
    // space move nothing.
    if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) {
      // A click on the current cell opens the editor; one on another cell moves there and starts a
      // drag.
      if (cell.X == col_ && cell.Y == row_ && (options_ & goEditing)) {
        ShowEditor();
      } else {
        MoveColRow(cell.X, cell.Y, true, true);
        if (HandleAllocated()) {
          selecting_ = true;
          selectPos_ = POINT{x, y};
          SetCapture(Handle());
        }
      }
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

// Where a point lies relative to the scrolling cells; 0 means within their area. The fixed cells
// count as left or up, so dragging onto the header scrolls up. With a fixed width of 65, x = 40
// gives sdLeft just as x = -5 does.
unsigned TCustomGrid::ScrollDirection(int x, int y) {
  RECT client;
  AdjustClientRect(client);
  int vl = LineW(options_, goVertLine, gridLineWidth_), hl = LineW(options_, goHorzLine, gridLineWidth_);
  int fixedWidth = 0, fixedHeight = 0;
  for (int c = 0; c < fixedCols_; ++c) fixedWidth += ColWidths(c) + vl;
  for (int r = 0; r < fixedRows_; ++r) fixedHeight += RowHeights(r) + hl;
  unsigned direction = 0;
  if (x < fixedWidth) direction |= sdLeft;
  else if (x >= client.right) direction |= sdRight;
  if (y < fixedHeight) direction |= sdUp;
  else if (y >= client.bottom) direction |= sdDown;
  return direction;
}

void TCustomGrid::StopSelecting() {
  bool wasSelecting = selecting_;
  // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once, and
  // its handler would call this again while the flag was set.
  selecting_ = false;
  if (scrollTimer_) {
    scrollTimer_ = false;
    if (HandleAllocated()) KillTimer(Handle(), kScrollTimer);
  }
  if (wasSelecting && HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  if (sizingCol_) sizingPos_ = x;
  if (selecting_ && HandleAllocated()) {
    // Kept for the timer, which scrolls by the last known position while the mouse rests outside
    // and sends no more moves.
    selectPos_ = POINT{x, y};
    if (ScrollDirection(x, y) != 0) {
      // When no timer can be had the flag stays false, and the next move tries again.
      if (!scrollTimer_) scrollTimer_ = SetTimer(Handle(), kScrollTimer, kScrollInterval, nullptr) != 0;
    } else {
      if (scrollTimer_) {
        scrollTimer_ = false;
        KillTimer(Handle(), kScrollTimer);
      }
      // Back over the cells: the current cell follows the pointer.
      TGridCoord cell = MouseCoord(x, y);
      if (cell.X >= fixedCols_ && cell.Y >= fixedRows_ && (cell.X != col_ || cell.Y != row_))
        MoveColRow(cell.X, cell.Y, true, true);
    }
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (selecting_) StopSelecting();
  if (sizingCol_) {
    sizingCol_ = false;
    if (HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
    // At least 1, so a drag cannot make a column vanish. With the left edge at 65, releasing at
    // 165 gives 100 and at 30 gives 1.
    int width = std::max(1, x - sizingOrigin_);
    // Checked again because the column count may have changed during the drag, and SetColWidths
    // raises outside it.
    if (sizingIndex_ >= 0 && sizingIndex_ < ColCount()) SetColWidths(sizingIndex_, width);
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

// ---- painting

namespace {

// The state of a device context that a cell's drawing may change, put back after each cell:
// its clipping, colours, modes, pen position, origins and selected objects. (RestoreDC would
// do the same, but selects every object anew, which costs the display driver a font lookup
// each time.)
class DcState {
 public:
  explicit DcState(HDC dc) : dc_(dc) {
    clip_.reset(CreateRectRgn(0, 0, 0, 0));
    // GetClipRgn gives 1 only when the context has a clip region. Otherwise clip_ becomes null,
    // and selecting null in Restore takes clipping off.
    if (GetClipRgn(dc, clip_.get()) != 1) clip_.reset();
    text_ = GetTextColor(dc);
    back_ = GetBkColor(dc);
    bkMode_ = GetBkMode(dc);
    rop2_ = GetROP2(dc);
    align_ = GetTextAlign(dc);
    stretch_ = GetStretchBltMode(dc);
    fill_ = GetPolyFillMode(dc);
    map_ = GetMapMode(dc);
    GetCurrentPositionEx(dc, &pos_);
    GetViewportOrgEx(dc, &viewport_);
    GetWindowOrgEx(dc, &window_);
    GetBrushOrgEx(dc, &brushOrg_);
    font_ = GetCurrentObject(dc, OBJ_FONT);
    brush_ = GetCurrentObject(dc, OBJ_BRUSH);
    pen_ = GetCurrentObject(dc, OBJ_PEN);
  }
  DcState(const DcState&) = delete;
  DcState& operator=(const DcState&) = delete;
  void Restore() {
    // SelectClipRgn copies the region, so clip_ stays ours and serves every later Restore.
    SelectClipRgn(dc_, clip_.get());
    SetTextColor(dc_, text_);
    SetBkColor(dc_, back_);
    SetBkMode(dc_, bkMode_);
    SetROP2(dc_, rop2_);
    SetTextAlign(dc_, align_);
    SetStretchBltMode(dc_, stretch_);
    SetPolyFillMode(dc_, fill_);
    if (GetMapMode(dc_) != map_) SetMapMode(dc_, map_);
    MoveToEx(dc_, pos_.x, pos_.y, nullptr);
    SetViewportOrgEx(dc_, viewport_.x, viewport_.y, nullptr);
    SetWindowOrgEx(dc_, window_.x, window_.y, nullptr);
    SetBrushOrgEx(dc_, brushOrg_.x, brushOrg_.y, nullptr);
    if (GetCurrentObject(dc_, OBJ_FONT) != font_) SelectObject(dc_, font_);
    if (GetCurrentObject(dc_, OBJ_BRUSH) != brush_) SelectObject(dc_, brush_);
    if (GetCurrentObject(dc_, OBJ_PEN) != pen_) SelectObject(dc_, pen_);
  }

 private:
  HDC dc_;
  zel::ZRegion clip_;
  COLORREF text_, back_;
  int bkMode_, rop2_, stretch_, fill_, map_;
  UINT align_;
  POINT pos_{}, viewport_{}, window_{}, brushOrg_{};
  // Borrowed handles, neither owned nor deleted here; they must stay alive until the last Restore.
  HGDIOBJ font_, brush_, pen_;
};

}  // namespace

// Paints fixed and scrolled cells in one pass, row by row, until the client's edge is passed, then
// fills what the cells leave uncovered. Each pixel has to be covered here, since WM_ERASEBKGND
// erases nothing.
void TCustomGrid::Paint() {
  TCanvas& canvas = Canvas();
  RECT client;
  AdjustClientRect(client);
  int vl = LineW(options_, goVertLine, gridLineWidth_), hl = LineW(options_, goHorzLine, gridLineWidth_);
  std::vector<int> cols, rows;
  for (int c = 0; c < fixedCols_; ++c) cols.push_back(c);
  for (int c = leftCol_; c < ColCount(); ++c) cols.push_back(c);
  for (int r = 0; r < fixedRows_; ++r) rows.push_back(r);
  for (int r = topRow_; r < RowCount(); ++r) rows.push_back(r);
  // Focus in the editor counts as the grid's own, so the current cell does not look unfocused
  // while it is edited.
  bool focused = HandleAllocated() && (GetFocus() == Handle() ||
                                       (inplaceEdit_ && inplaceEdit_->HandleAllocated() &&
                                        GetFocus() == inplaceEdit_->Handle()));
  int y = 0, right = 0, bottom = 0;
  // Each cell draws from the context's state as the paint found it (what is drawn between the
  // cells changes none of it).
  DcState saved(canvas.Handle());
  for (int r : rows) {
    if (y >= client.bottom) break;
    int h = RowHeights(r);
    int x = 0;
    for (int c : cols) {
      if (x >= client.right) break;
      int w = ColWidths(c);
      RECT cell{x, y, x + w, y + h};
      // With row selection each unfixed cell of the current row gets gdSelected, but gdFocused
      // goes to the current cell alone.
      TGridDrawState state = 0;
      bool fixed = c < fixedCols_ || r < fixedRows_;
      if (fixed) state |= gdFixed;
      else if ((options_ & goRowSelect) ? r == row_ : (c == col_ && r == row_)) {
        state |= gdSelected;
        if (focused && c == col_ && r == row_) state |= gdFocused;
      }
      // Confines DrawCell to its cell and the client area, so a text that is too long cannot run
      // into its neighbours.
      RECT clip = cell;
      IntersectRect(&clip, &clip, &client);
      const zel::ZRegion region(CreateRectRgnIndirect(&clip));
      SelectClipRgn(canvas.Handle(), region.get());
      // Fixed cells, and all cells without default drawing, get no background here and leave it to
      // DrawCell.
      if (defaultDrawing_ && !fixed) {
        canvas.Brush().SetColor(Color());
        canvas.FillRect(cell);
      }
      DrawCell(c, r, cell, state);
      // Must come before the lines, which lie outside the cell's clip region and would otherwise
      // be cut off.
      saved.Restore();
      // Lines right of and below the cell.
      TColor lineColour = fixed ? clBlack : TColor(0xC0C0C0);
      if (vl > 0 && ((fixed && (options_ & goFixedVertLine)) || (!fixed && (options_ & goVertLine)))) {
        canvas.Brush().SetColor(lineColour);
        // Both line rectangles reach over the corner below and right of the cell, so no gap is
        // left where they meet.
        canvas.FillRect(RECT{cell.right, cell.top, cell.right + vl, cell.bottom + hl});
      }
      if (hl > 0 && ((fixed && (options_ & goFixedHorzLine)) || (!fixed && (options_ & goHorzLine)))) {
        canvas.Brush().SetColor(lineColour);
        canvas.FillRect(RECT{cell.left, cell.bottom, cell.right + vl, cell.bottom + hl});
      }
      x += w + vl;
    }
    right = std::max(right, x);
    y += h + hl;
  }
  bottom = y;
  // With a client of 300 x 200 and cells ending at 195 and 84, the right strip runs from 195 to
  // 300 at full height and the lower one from 0 to 195 below 84, so they do not overlap.
  canvas.Brush().SetColor(Color());
  if (right < client.right) canvas.FillRect(RECT{right, 0, client.right, client.bottom});
  if (bottom < client.bottom) canvas.FillRect(RECT{0, bottom, std::min(right, static_cast<int>(client.right)), client.bottom});
}

void TCustomGrid::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CN_KEYDOWN:
    case CN_CHAR:
      if (m.WParam == VK_TAB && (options_ & goTabs) && !(KeyboardShiftState() & (ssCtrl | ssAlt))) {
        m.Result = 0;
        return;
      }
      break;
    case WM_GETDLGCODE:
      // Tab is claimed only with goTabs; without it, a dialog's Tab goes on to the next control.
      m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | ((options_ & goTabs) ? DLGC_WANTTAB : 0);
      return;
    case WM_ERASEBKGND:
      // Reports the background as erased, which avoids a flash of empty background before Paint
      // fills the area.
      m.Result = 1;
      return;
    case WM_HSCROLL:
      HandleHScroll(LOWORD(m.WParam));
      m.Result = 0;
      return;
    case WM_SIZE:
      TCustomControl::WndProc(m);
      UpdateHorzScrollBar();
      Invalidate();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TCustomControl::WndProc(m);
      // The focus changes the look of the current cell only, even with row selection.
      InvalidateCell(col_, row_);
      return;
    case WM_TIMER:
      if (m.WParam == kScrollTimer) {
        m.Result = 0;
        // A tick can still arrive after the capture went elsewhere; it then ends the drag instead
        // of scrolling.
        if (!selecting_ || GetCapture() != Handle()) {
          StopSelecting();
          return;
        }
        if (unsigned direction = ScrollDirection(selectPos_.x, selectPos_.y)) TimedScroll(direction);
        return;
      }
      break;
    case WM_CAPTURECHANGED:
      // LParam is the window that gains the capture; when it is this one, the drag goes on.
      if (selecting_ && reinterpret_cast<HWND>(m.LParam) != Handle()) StopSelecting();
      break;
    case WM_CANCELMODE:
      if (selecting_) StopSelecting();
      break;
    case WM_DESTROY:
      // The timer goes with the window, so clearing the flags is enough, and a window made again
      // starts without a drag.
      selecting_ = false;
      scrollTimer_ = false;
      break;
    case WM_NCHITTEST: {
      TCustomControl::WndProc(m);
      // Screen coordinates, read as signed because a monitor left of or above the main one has
      // negative ones. They are kept since WM_SETCURSOR, which follows, carries no position.
      POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      if (HandleAllocated() && ScreenToClient(Handle(), &p)) hitTest_ = p;
      return;
    }
    case WM_SETCURSOR:
      // Over a column border that may be dragged the pointer is the sizing one.
      if (LOWORD(m.LParam) == HTCLIENT && !selecting_ && !sizingCol_ && Sizing(hitTest_.x, hitTest_.y)) {
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
        m.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TCustomControl::WndProc(m);
}

}  // namespace vcl
