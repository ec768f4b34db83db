// Cell drawing of the data-aware grid: titles, the indicator, data texts, check boxes,
// bitmaps and images of control-type cells, the cells' edges and the footer row.
#include <algorithm>

#include "DBFields.h"
#include "Forms.h"
#include "Kxdbigrd.h"
#include "Streams.h"
#include "kxExtras.h"
#include "kxIntl.h"
#include "kxStrUtils.h"
#include "zelScoped.h"

namespace kxgrid {

using namespace vcl;

namespace {
// ColorToRGB resolves system colours first and the mask drops the high byte, so a system colour
// that currently resolves to white counts as white too.
bool IsRgbWhite(TColor c) { return (ColorToRGB(c) & 0xFFFFFF) == 0xFFFFFF; }
// These are DrawText flags. Every value expands tabs and switches off the & prefix, and 2 or 1 in
// the low digit aligns right or centres. None sets DT_SINGLELINE, so line breaks in a text still
// start new lines.
UINT AlignFlags(TAlignment a) { return a == taRightJustify ? 0x842 : a == taCenter ? 0x841 : 0x840; }

// Whether the rectangle holds no more than one line of the canvas's font. The line's height
// depends only on the font and the flags: the last one measured is kept.
bool RectHoldsOneLine(TCanvas& c, const RECT& r, UINT flags) {
  // The key of the one kept measurement together with its result. Of the rectangle only the height
  // takes part in the comparison.
  struct Measured {
    std::string name;
    int height = 0, charset = 0;
    TFontStyles style = 0;
    UINT flags = 0;
    bool one = false;
    RECT rect{};
  };
  // One entry serves every grid in the process. It pays off because neighbouring cells mostly
  // share font, flags and row height.
  static Measured last;
  const TFont& f = c.Font();
  // An empty name marks that nothing has been measured yet, so the zeroed fields of a fresh entry
  // cannot pass for a match.
  const bool same = !last.name.empty() && last.name == f.Name() && last.height == f.Height() &&
                    last.charset == f.Charset() && last.style == f.Style() && last.flags == flags &&
                    last.rect.bottom - last.rect.top == r.bottom - r.top;
  if (same) return last.one;
  HDC dc = c.Handle();
  HFONT font = c.FontHandle();
  // The canvas's font may not be selected into the DC yet, and measuring would then use another
  // font. A null old means nothing was swapped and nothing has to be put back.
  HGDIOBJ old = GetCurrentObject(dc, OBJ_FONT) == font ? nullptr : SelectObject(dc, font);
  bool one = kx::kxRectHoldsOneLine(dc, r, flags);
  if (old) SelectObject(dc, old);
  last = Measured{f.Name(), f.Height(), f.Charset(), f.Style(), flags, one, r};
  return one;
}

// LineTo leaves out the end pixel, so callers pass an end one step past the last pixel they want:
// from y 9 to y 4 paints rows 9 down to 5. The pen keeps the colour afterwards, and a caller that
// must preserve it saves it first.
void Line(TCanvas& c, TColor colour, int x1, int y1, int x2, int y2) {
  c.Pen().SetColor(colour);
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}
}  // namespace

// With dgMultiSelect a data cell follows only its row's selection, whatever cell has the focus.
// Otherwise the cell must be gdSelected, and unless dgAlwaysShowSelection is set the focus must be
// on the grid or its in-place editor. HandleAllocated is asked first because reading Handle would
// create the window.
bool TkxCustomDBGrid::HighlightCell(int, int DataRow, const std::string&, TGridDrawState AState) {
  if ((options_ & dgMultiSelect) && !(AState & gdFixed)) return IsRowSelected(DataRow);
  if (!(AState & gdSelected)) return false;
  if (options_ & dgAlwaysShowSelection) return true;
  return HandleAllocated() && (GetFocus() == Handle() ||
                               (InplaceEditor() && InplaceEditor()->HandleAllocated() &&
                                GetFocus() == InplaceEditor()->Handle()));
}

// Settles the colours in order: a field that cannot be modified gets the button face unless
// highlighted, then the event handler has the last word. Only then is brushIsWhite_ taken, which
// kxDrawCellLines reads, so this must run before a cell's lines are drawn.
void TkxCustomDBGrid::DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                                       TBrush* ABrush) {
  if (!Highlight && Field && !Field->CanModify()) ABrush->SetColor(clBtnFace);
  if (OnCalcCellColors) OnCalcCellColors(this, Field, State, Highlight, AFont, ABrush);
  brushIsWhite_ = IsRgbWhite(ABrush->Color());
}

// Composes the cell in the shared bitmap, if there is one, and copies it to the canvas in a single
// step, which avoids flicker. DX and DY count from the cell's corner. Options is a set of bits: 1
// lets & mark a prefix, 2 ends long text with an ellipsis, 4 wraps words, 8 merges in what the
// canvas already shows, 16 skips the fill.
void TkxCustomDBGrid::kxWriteCellText(TCanvas& Canvas_, const RECT& Rect, int DX, unsigned Options,
                                      TAlignment Alignment, const std::string& Text, int DY) {
  int w = Rect.right - Rect.left, h = Rect.bottom - Rect.top;
  if (w <= 0 || h <= 0) return;
  TBitmap* bmp = kxGridBitmap();
  TCanvas* surface = &Canvas_;
  RECT cell = Rect;
  if (bmp) {
    // The bitmap only grows, each side separately, so cells of different sizes do not make it
    // reallocate again and again.
    if (bmp->Width() < w || bmp->Height() < h)
      bmp->SetSize(std::max(bmp->Width(), w), std::max(bmp->Height(), h));
    surface = &bmp->Canvas();
    // In the bitmap the cell sits at the origin. Without one it stays at its place on the canvas,
    // and OffsetRect below moves the text rectangle to match.
    cell = RECT{0, 0, w, h};
  }
  surface->Font().Assign(&Canvas_.Font());
  surface->Brush().SetColor(Canvas_.Brush().Color());
  surface->Brush().SetStyle(bsSolid);
  if (!(Options & 16)) surface->FillRect(cell);
  if ((Options & 8) && bmp) {
    // What the cell already shows (an OnDrawTitleCell background), merged with the brush.
    DWORD mode = surface->CopyMode();
    // MERGECOPY combines the source with the brush by AND: white pixels of the background take the
    // brush's colour and black ones stay black. The mode is put back because later drawing shares
    // this canvas.
    surface->SetCopyMode(MERGECOPY);
    surface->CopyRect(cell, Canvas_, Rect);
    surface->SetCopyMode(mode);
  }
  RECT tr;
  switch (Alignment) {
    case taRightJustify: tr = RECT{DX, DY, w - 2, h - 1}; break;
    // Centred text moves by half of any change of the left edge. A pressed title passes DX 4
    // instead of 3, so the left edge goes from 0 to 2 and the text shifts by one pixel, like the
    // rest of the pressed title.
    case taCenter: tr = RECT{DX > 3 ? 2 : 0, DY, w, h - 1}; break;
    default: tr = RECT{DX, DY, w, h - 1}; break;
  }
  OffsetRect(&tr, cell.left, cell.top);
  SetBkMode(surface->Handle(), TRANSPARENT);
  UINT flags = AlignFlags(Alignment);
  if (Options & 1) flags &= ~UINT(DT_NOPREFIX);
  if (Options & 4) flags |= DT_WORDBREAK;
  if (Options & 4) {
    // Where there is room for one line only, wrapping would push the remaining words out of sight
    // below the cell. The text then runs on in one line and is cut at the right edge.
    if (RectHoldsOneLine(*surface, tr, flags)) flags &= ~UINT(DT_WORDBREAK);
  }
  // The ellipsis wins over wrapping when both bits are set, as kxDrawCellText does for wrapped
  // cells that are one line high.
  if (Options & 2) flags = (flags & ~UINT(DT_WORDBREAK)) | DT_END_ELLIPSIS;
  surface->DrawText(Text, tr, flags);
  if (bmp) BitBlt(Canvas_.Handle(), Rect.left, Rect.top, w, h, surface->Handle(), 0, 0, SRCCOPY);
}

// Turns the grid's options into the option bits of kxWriteCellText. A title breaks its lines at
// '~' and is centred in row 0; a data text starts at the top of its cell.
void TkxCustomDBGrid::kxDrawCellText(const RECT& Rect, const std::string& Text, TAlignment Alignment, bool Title,
                                     int Pressed) {
  TCanvas& c = kxGridCanvas();
  if (Title) {
    int lines = titleLines_ == 1 ? 1 : kx::kxCountChar(Text, '~') + 1;
    std::string t = kx::kxReplaceChar(Text, '~', '\r');
    // Centres the block of lines. With a row height of 40, a text height of 13 and the title
    // "Unit~Price", lines is 2 and dy is 20 - 13 = 7, or 8 while pressed.
    int dy = static_cast<int>(RowHeights(0) / 2.0 - c.TextHeight(t) * lines * 0.5) + Pressed;
    unsigned options = 2;
    // A handler may have painted a background before this call, and bit 8 keeps it visible under
    // the text.
    if (OnDrawTitleCell) options += 8;
    if (!useTFields_) options += 1;
    kxWriteCellText(c, Rect, 3 + Pressed, options, Alignment, t, dy);
    return;
  }
  unsigned options = 0;
  int dy = (options_ & dgRowLines) ? 2 : 1;
  if (!(options_ & dgWordWrap)) {
    if (options_ & dgTrailingEllipsis) options = 2;
  } else {
    options = 4;
    if (options_ & dgTrailingEllipsis) {
      // In a wrapping grid the ellipsis is used only for cells one line high, since bit 2 would
      // switch wrapping off in the taller ones.
      if (RectHoldsOneLine(c, Rect, 0x850)) options += 2;
    }
  }
  kxWriteCellText(c, Rect, 3, options, Alignment, Text, dy);
}

// Picks glyph 1 while the dataset edits, 2 while it inserts and 0 otherwise, also when there is no
// dataset. The cell's background must already be filled, because the glyph is combined with it or
// matched to the brush.
void TkxCustomDBGrid::kxDrawIndicator(const RECT& Rect) {
  TDataSet* ds = link_->DataSet();
  int which = 0;
  if (ds && ds->State() == dsEdit) which = 1;
  else if (ds && ds->State() == dsInsert) which = 2;
  TBitmap* glyph = kxIndicatorGlyph(which);
  if (!glyph) return;
  TCanvas& c = kxGridCanvas();
  // Recolouring works on a copy, so the glyph itself keeps its black and white for the next call.
  TBitmap copy(glyph->Width(), glyph->Height());
  BitBlt(copy.Canvas().Handle(), 0, 0, glyph->Width(), glyph->Height(), glyph->Canvas().Handle(), 0, 0, SRCCOPY);
  if (indicatorColor_ == icYellow) {
    TColor cell = c.Brush().Color();
    COLORREF rgb = ColorToRGB(cell);
    // ColorToRGB returns blue in the high byte while ReplaceColor is given red there, so the two
    // are swapped: 0x0080FF becomes 0xFF8000.
    uint32_t cellRgb = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    // Black first to a colour the glyph does not use, then white to the cell, then yellow.
    copy.ReplaceColor(0x000000, 0x010203);
    // If the cell is black, this step yields black pixels. The glyph's own black has already been
    // moved to another colour, so the last step does not turn the background yellow as well.
    copy.ReplaceColor(0xFFFFFF, cellRgb);
    copy.ReplaceColor(0x010203, 0xFFFF00);
    c.SetCopyMode(SRCCOPY);
  } else {
    // With SRCAND the glyph's white pixels leave the cell's colour as it is and the black ones
    // stay black, so no recolouring is needed.
    c.SetCopyMode(SRCAND);
  }
  // The middle is taken from Rect.right alone, which relies on the indicator column starting at x
  // = 0.
  int x = (Rect.right - copy.Width()) / 2 + 1;
  int y = (Rect.top + Rect.bottom - copy.Height()) / 2;
  c.Draw(x, y, copy);
  c.SetCopyMode(SRCCOPY);
}

// Draws the cell's edges at most once per DrawCell, which clears linesDrawn_. Painters that draw
// their own border set that flag to keep these lines away. It must follow the painting of the
// cell, since the choice of lines depends on brushIsWhite_, focusDrawn_ and the canvas's current
// brush.
void TkxCustomDBGrid::kxDrawCellLines(const RECT& Rect, int ACol, TGridDrawState AState, int ARow) {
  if (linesDrawn_) return;
  linesDrawn_ = true;
  TCanvas& c = kxGridCanvas();
  bool fixed = (AState & gdFixed) != 0;
  bool whiteGrid = IsRgbWhite(Color());
  if (!fixed) {
    if (whiteGrid) {
      // On a white grid the light edges would not show against a white cell, and a cell in the
      // highlight colour goes without them as well.
      if (brushIsWhite_) return;
      if (HighlightCell(kxDataColumnIndex(ACol), kxDataRowIndex(ARow), std::string(), AState) &&
          c.Brush().Color() == clHighlight)
        return;
    }
    // A flat grid draws no raised edges in its data cells.
    if (!Ctl3D()) return;
  }
  int L = Rect.left, T = Rect.top, R = Rect.right, B = Rect.bottom;
  TColor saved = c.Pen().Color();
  c.Pen().SetWidth(1);
  TColor edge = fixed ? clBlack : clBtnShadow;
  // Without row lines a column line is a light left edge, with a dark right one for data cells.
  // With row lines only the left edge is drawn, except that a focused cell that is not white gets
  // its right edge instead.
  if (options_ & dgColLines) {
    if (!(options_ & dgRowLines)) {
      Line(c, clBtnHighlight, L, B, L, T - 1);
      if (!fixed) Line(c, clBtnShadow, R, B - 1, R, T - 1);
    } else if (brushIsWhite_) {
      Line(c, clBtnHighlight, L, B, L, T);
    } else if (!focusDrawn_) {
      Line(c, clBtnHighlight, L, B, L, T);
    } else {
      Line(c, edge, R, B, R, T);
    }
  }
  if (ARow < titleOffset_ && whiteGrid && !(options_ & dgRowLines)) Line(c, clBlack, L, B - 1, R, B - 1);
  // The first data row in column 0 gets a light line on its top row and a dark one just above, at
  // T - 1, which separates it from the button over it. The pen must be restored here too because
  // of the early return.
  if (!(options_ & dgRowLines) && ACol == 0 && ARow == titleOffset_ && indicatorButton_) {
    Line(c, clBtnHighlight, L, T, R, T);
    Line(c, clBtnShadow, L, T - 1, R, T - 1);
    c.Pen().SetColor(saved);
    return;
  }
  if (!(options_ & dgRowLines)) {
    if (ARow < titleOffset_) Line(c, clBtnHighlight, L, T, R, T);
  } else if (brushIsWhite_) {
    Line(c, clBtnHighlight, L, T, R, T);
  } else if (!focusDrawn_) {
    Line(c, clBtnHighlight, L, T, R, T);
  } else {
    Line(c, edge, L, B, R, B);
  }
  c.Pen().SetColor(saved);
}

bool TkxCustomDBGrid::kxIsFormActiveControl() {
  auto* form = ObjectAs<TCustomForm>(ParentForm());
  return form && form->ActiveControl() == this;
}

// Common first step of the control cells: sets brush and font, lets DoCalcCellColors adjust them,
// and fills the cell. It also records drawDataRow_ and drawDataCol_ and sets focusDrawn_, but
// draws no focus rectangle; the flag tells the later steps to show the focus.
void TkxCustomDBGrid::kxFillControlCell(const RECT& Rect, int ACol, int ARow, TGridDrawState AState,
                                        TField* Field) {
  TCanvas& c = kxGridCanvas();
  c.Brush().SetColor((AState & gdFixed) ? fixedColor_ : Color());
  drawDataRow_ = kxDataRowIndex(ARow);
  drawDataCol_ = kxDataColumnIndex(ACol);
  bool hl = HighlightCell(drawDataCol_, drawDataRow_, std::string(), AState);
  if (hl) {
    c.Brush().SetColor(clHighlight);
    c.Font().SetColor(clHighlightText);
  }
  DoCalcCellColors(Field, AState, hl, &c.Font(), &c.Brush());
  c.FillRect(Rect);
  if (hl && !IsDesigning() && !(options_ & dgRowSelect) && kxIsFormActiveControl()) focusDrawn_ = true;
}

// Draws the box at the grid's own coordinates in the shared bitmap, then copies it back with a
// margin of one pixel, because the outer border lies just outside Rect.
void TkxCustomDBGrid::DrawCheckBox(const RECT& Rect, int ACol, bool IsOn, int ARow) {
  TCanvas& grid = kxGridCanvas();
  TBitmap* bmp = kxGridBitmap();
  RECT client;
  TCustomGrid::AdjustClientRect(client);
  // The bitmap has to cover the whole client area, not just the box, since the same coordinates
  // are used in both places.
  if (bmp && (bmp->Width() < client.right + 2 || bmp->Height() < client.bottom + 2))
    bmp->SetSize(std::max(bmp->Width(), int(client.right) + 2), std::max(bmp->Height(), int(client.bottom) + 2));
  TCanvas& c = bmp ? bmp->Canvas() : grid;
  RECT box = Rect;
  // Brings the present pixels of the cell into the bitmap, so that whatever the drawing leaves
  // untouched in the margin returns unchanged.
  if (bmp) BitBlt(c.Handle(), box.left - 1, box.top - 1, box.right - box.left + 2, box.bottom - box.top + 2,
                  grid.Handle(), box.left - 1, box.top - 1, SRCCOPY);
  kx::TkxCheckBoxInGridStyle style = kx::kxIntl()->CheckBoxInGridStyle();
  bool checkmark = style == kx::cbStyleCheckmark;
  if (style == kx::cbStyleAuto) checkmark = true;  // the platform draws new-style controls
  int L = box.left, T = box.top, R = box.right, B = box.bottom;
  bool ro = kxColumnReadOnly(kxColumnByIndex(kxDataColumnIndex(ACol)));
  (void)ARow;
  if (!checkmark) {
    c.Brush().SetColor(clWindow);
    c.FillRect(box);
    Line(c, clGray, L - 1, B, L - 1, T - 1);
    Line(c, clGray, L - 1, T - 1, R + 1, T - 1);
    Line(c, clBlack, L, B - 1, L, T);
    Line(c, clBlack, L, T, R, T);
    Line(c, clGrayText, L + 1, B - 1, R - 1, B - 1);
    Line(c, clGrayText, R - 1, B - 1, R - 1, T);
    Line(c, clWhite, L - 1, B, R, B);
    // Runs up to T - 1 and so repaints the end of the grey top line: the upper right corner ends
    // up white. The order of these lines matters.
    Line(c, clWhite, R, B, R, T - 2);
    if (IsOn) {
      // Each diagonal is drawn twice, one pixel apart, to make the cross two pixels thick.
      for (int k = 0; k < 2; ++k) {
        Line(c, clBlack, L + 2 + k, T + 2, R - 2 + k, B - 2);
        Line(c, clBlack, L + 2 + k, B - 3, R - 2 + k, T + 1);
      }
    }
  } else {
    c.Brush().SetColor(ro ? clInactiveBorder : clWindow);
    c.FillRect(box);
    Line(c, clGray, L - 1, B, L - 1, T - 1);
    Line(c, clGray, L - 1, T - 1, R + 1, T - 1);
    Line(c, clBlack, L, B - 1, L, T);
    Line(c, clBlack, L, T, R, T);
    Line(c, cl3DLight, L, B - 1, R - 1, B - 1);
    Line(c, cl3DLight, R - 1, B - 1, R - 1, T);
    Line(c, clWhite, L - 1, B, R, B);
    Line(c, clWhite, R, B, R, T - 2);
    if (IsOn) {
      TColor mark = ro ? clInactiveCaption : clBlack;
      // The mark consists of seven vertical strokes, given as offsets from T and B. In a box ten
      // pixels high each is three pixels long: the first covers rows 4 to 6, the third, the lowest
      // point, rows 6 to 8, and the last rows 2 to 4.
      const int spans[7][2] = {{4, -3}, {5, -2}, {6, -1}, {5, -2}, {4, -3}, {3, -4}, {2, -5}};
      for (int k = 0; k < 7; ++k) Line(c, mark, L + 2 + k, T + spans[k][0], L + 2 + k, B + spans[k][1]);
    }
  }
  if (bmp && &c != &grid)
    BitBlt(grid.Handle(), L - 1, T - 1, R - L + 2, B - T + 2, c.Handle(), L - 1, T - 1, SRCCOPY);
}

// Expects the link to be on the cell's record, as kxGridPaintControlCell arranges. The background
// is filled before anything can go wrong, so a cell without a source field or a readable picture
// still looks complete.
void TkxCustomDBGrid::kxGridPaintBitmapCell(TField* Field, const std::string& Params, const RECT& Rect, int ACol,
                                            int ARow, TGridDrawState AState) {
  TCanvas& c = kxGridCanvas();
  TDataSet* ds = link_->DataSet();
  TField* source = Field;
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    // The lookup table of the field gives the picture's field.
    source = kxGridLookupSource(ds, Field);
  }
  kxFillControlCell(Rect, ACol, ARow, AState, Field);
  if (!source) return;
  // The row being inserted skips loading the blob, so its picture stays empty and only background
  // and highlight frame appear.
  bool inserting = ds && ds->State() == dsInsert && kxDataRowIndex(ARow) == link_->ActiveRecord();
  TBitmap picture;
  if (!inserting) {
    try {
      kxLoadBlobBitmap(source->AsString(), picture);
    } catch (const EInvalidGraphic&) {
      // A blob that is no picture shows only the cell's background.
      return;
    }
  }
  // Params holds the stretch mode and, after a semicolon, an optional copy mode. If pos is not
  // positive after the first token there is no second one. A stretch mode not matched below draws
  // no picture.
  int pos = 1;
  std::string stretch = kx::kxNextToken(Params, ";", pos);
  std::string copyName = pos > 0 ? kx::kxNextToken(Params, ";", pos) : std::string();
  if (!picture.Empty()) {
    DWORD oldMode = c.CopyMode();
    c.SetCopyMode(kxCopyModeFromName(copyName));
    int cw = Rect.right - Rect.left, ch = Rect.bottom - Rect.top;
    int pw = picture.Width(), ph = picture.Height();
    if (stretch == "Original Size") {
      // Keeps the picture's size and crops it at the right and bottom. It starts one pixel inside
      // the cell, which leaves the left and top edges free.
      int w = std::min(pw, cw - 1), h = std::min(ph, ch - 1);
      if (w > 0 && h > 0)
        c.CopyRect(RECT{Rect.left + 1, Rect.top + 1, Rect.left + 1 + w, Rect.top + 1 + h}, picture.Canvas(),
                   RECT{0, 0, w, h});
    } else if (stretch == "Stretch To Fit") {
      c.StretchDraw(Rect, picture);
    } else if (stretch == "Fit Height" || stretch == "Fit Width") {
      bool byHeight = stretch == "Fit Height";
      // Here h is the side that must fit and w the side that follows from the proportions; for Fit
      // Width both are swapped, and dw, dh, sw and sh turn them back.
      int h = byHeight ? ch : cw;
      int w = byHeight ? pw * h / std::max(1, ph) : ph * h / std::max(1, pw);
      int room = byHeight ? cw : ch;
      int srcW = byHeight ? pw : ph, srcH = byHeight ? ph : pw;
      if (w > room) {
        // Crops instead of squeezing. A 200 x 100 picture in a cell 30 wide and 20 high gives w =
        // 40 for Fit Height; srcW becomes 200 * 30 / 40 = 150, so the left 150 columns fill the 30
        // pixels undistorted. The source must be cut before w changes.
        srcW = srcW * room / std::max(1, w);
        w = room;
      }
      int dw = byHeight ? w : h, dh = byHeight ? h : w;
      int sw = byHeight ? srcW : srcH, sh = byHeight ? srcH : srcW;
      if (dw >= 3 && dh >= 3 && sw > 0 && sh > 0)
        c.CopyRect(RECT{Rect.left, Rect.top, Rect.left + dw, Rect.top + dh}, picture.Canvas(), RECT{0, 0, sw, sh});
    }
    c.SetCopyMode(oldMode);
  }
  if (HighlightCell(kxDataColumnIndex(ACol), kxDataRowIndex(ARow), std::string(), AState)) {
    // The picture may cover the highlighted background, so the selection is shown as a frame on
    // top. Setting linesDrawn_ keeps kxDrawCellLines from drawing over it afterwards.
    FrameRect(c.Handle(), &Rect, zel::ZBrush(CreateSolidBrush(ColorToRGB(clHighlight))).get());
    linesDrawn_ = true;
  }
}

void TkxCustomDBGrid::kxGridPaintImageIndexCell(TField* Field, const std::string& Params, const RECT& Rect,
                                                int ACol, int ARow, TGridDrawState AState) {
  TCanvas& c = kxGridCanvas();
  kxFillControlCell(Rect, ACol, ARow, AState, Field);
  // AsFloat serves integer and float fields alike, and the cast cuts off the fraction, so 2.9
  // selects image 2. With a negative index the cell shows its background only.
  int index = static_cast<int>(Field->AsFloat());
  if (index < 0 || !imageList_) return;
  int cw = Rect.right - Rect.left, ch = Rect.bottom - Rect.top;
  if (cw <= 0 || ch <= 0) return;
  // Drawing goes through a bitmap of exactly the cell's size, which keeps a larger image from
  // spilling into the neighbouring cells.
  TBitmap cell(cw, ch);
  BitBlt(cell.Canvas().Handle(), 0, 0, cw, ch, c.Handle(), Rect.left, Rect.top, SRCCOPY);
  // A 16 pixel image in a 20 pixel cell starts at 2. One larger than the cell starts at 0 rather
  // than at a negative offset, so it loses its right and bottom parts.
  int x = std::max(0, (cw - imageList_->Width()) / 2), y = std::max(0, (ch - imageList_->Height()) / 2);
  imageList_->Draw(cell.Canvas(), x, y, index);
  if (Params == "Shrink To Fit" && (imageList_->Width() > cw || imageList_->Height() > ch)) {
    TBitmap image(imageList_->Width(), imageList_->Height());
    BitBlt(image.Canvas().Handle(), 0, 0, image.Width(), image.Height(), c.Handle(), Rect.left, Rect.top, SRCCOPY);
    imageList_->Draw(image.Canvas(), 0, 0, index);
    // Each side is scaled on its own to fill the cell, so the image's proportions may change.
    c.StretchDraw(Rect, image);
  } else {
    BitBlt(c.Handle(), Rect.left, Rect.top, cw, ch, cell.Canvas().Handle(), 0, 0, SRCCOPY);
  }
  if (focusDrawn_) kx::kxDrawSelectionFrame(c, Rect);
}

// Returns true when the cell has been painted completely, lines included. False means the cell has
// no usable control type, and DrawCell goes on to paint it as text.
bool TkxCustomDBGrid::kxGridPaintControlCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) {
  if (!kxGridHasData(ACol, ARow)) return false;
  TField* field = kxGridColumnField(kxDataColumnIndex(ACol));
  if (!field) return false;
  std::string type, params;
  GetControlInfo(field->FieldName(), type, params);
  if (type.empty()) return false;
  int dataRow = kxDataRowIndex(ARow);
  int saved = link_->ActiveRecord();
  auto restore = [&] { link_->SetActiveRecord(saved); };
  // Paints the cell with the link on the cell's record, then puts the link back.
  auto paintOnRecord = [&](void (TkxCustomDBGrid::*paint)(TField*, const std::string&, const RECT&, int, int,
                                                           TGridDrawState)) {
    // The field reads its value from the link's active record, so the link has to move before
    // painting. The inner block ends before kxDrawCellLines, so the link is back by then, also
    // when painting throws.
    link_->SetActiveRecord(dataRow);
    {
      zel::ZScopeExit finally([&] { restore(); });
      (this->*paint)(field, params, ARect, ACol, ARow, AState);
    }
    kxDrawCellLines(ARect, ACol, AState, ARow);
    return true;
  };
  if (type == "Bitmap") {
    if (dataRow >= link_->RecordCount()) return false;
    return paintOnRecord(&TkxCustomDBGrid::kxGridPaintBitmapCell);
  }
  if (type == "ImageIndex") {
    // An image index needs a numeric field, an image list and an existing record; otherwise the
    // cell falls back to text.
    if (!(field->InheritsFrom(TIntegerField::StaticClass()) || field->InheritsFrom(TFloatField::StaticClass())) ||
        !imageList_ || dataRow >= link_->RecordCount())
      return false;
    return paintOnRecord(&TkxCustomDBGrid::kxGridPaintImageIndexCell);
  }
  if (type == "CheckBox") {
    if (dataRow >= link_->RecordCount()) return false;
    int pos = 1;
    std::string on = kx::kxNextToken(params, ";", pos);
    std::string off = pos > 0 ? kx::kxNextToken(params, ";", pos) : std::string();
    link_->SetActiveRecord(dataRow);
    std::string value;
    {
      zel::ZScopeExit finally([&] { restore(); });
      std::string lower = field->FieldName();
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // A calculated field named "selected", in any case, shows whether the record is selected
      // instead of its own text.
      if (field->FieldKind() == fkCalculated && lower == "selected") value = IsSelectedRecord() ? on : off;
      else GetFieldText(kxDataColumnIndex(ACol), value);
      // Stays inside the block because the colour event it fires should see the cell's record as
      // the active one.
      kxFillControlCell(ARect, ACol, ARow, AState, field);
    }
    RECT box;
    // Centres a box of 10 x 10 pixels: in a cell from 100 to 160 it runs from 125 to 135.
    box.left = (ARect.left + ARect.right - 10) / 2;
    box.top = (ARect.top + ARect.bottom - 10) / 2;
    box.right = box.left + 10;
    box.bottom = box.top + 10;
    // Only the on value checks the box; the off value, an empty text and anything else leave it
    // clear.
    DrawCheckBox(box, ACol, kx::kxSameTextCI(value, on), ARow);
    kxDrawCellLines(ARect, ACol, AState, ARow);
    return true;
  }
  return false;
}

// Entry point for each cell. Control cells are tried first, then come titles, data cells, the
// indicator and finally plain background. The two flags are cleared here because the later steps
// use them to tell each other what has been drawn.
void TkxCustomDBGrid::DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) {
  focusDrawn_ = false;
  linesDrawn_ = false;
  RECT rect = ARect;
  // Limits the bitmap kxWriteCellText needs for a very wide column: in a grid 400 wide, a column
  // of 10000 is drawn as 800.
  if (rect.right > 2 * Width()) rect.right = 2 * Width();
  TCanvas& c = kxGridCanvas();
  c.Font().Assign((AState & gdFixed) ? titleFont_ : &Font());
  c.Brush().SetColor((AState & gdFixed) ? fixedColor_ : Color());
  c.Brush().SetStyle(bsSolid);
  if (kxGridPaintControlCell(ACol, ARow, rect, AState)) return;
  int dataRow = kxDataRowIndex(ARow), dataCol = kxDataColumnIndex(ACol);
  if (dataRow < 0) {
    TAlignment align = titleAlignment_;
    if (dataCol >= 0 && dataCol < link_->MapCount()) {
      TField* field = kxGridMapField(dataCol);
      if (dataCol == 0 && (options_ & dgIndicator) && indicatorButton_ && indicatorButton_->Visible())
        indicatorButton_->Invalidate();
      std::string title = field ? field->DisplayLabel() : std::string();
      if (!useTFields_ && field) {
        // The caption in the field's selected_ entry replaces the display label, provided the
        // entry exists and its caption is not empty.
        std::string t = kxGetSelectedToken(field->FieldName(), 2);
        int index = -1;
        if (kx::kxFindListEntry(selected_, field->FieldName(), index) && !t.empty()) title = t;
      }
      // Comes before the fill because it may change the brush, and it also settles the alignment.
      DoCalcTitleAttributes(field ? field->FieldName() : std::string(), &c.Font(), &c.Brush(), align);
      c.FillRect(rect);
      TkxTitleImageAttributes image;
      DoCalcTitleImage(field, image);
      int pressed = (titleButtons_ && !drawingDragImage_ && pressedCol_ == ACol) ? 1 : 0;
      RECT textRect = rect;
      if (image.ImageIndex >= 0 && titleImageList_) {
        int iw = titleImageList_->Width(), ih = titleImageList_->Height();
        int y = (rect.top + rect.bottom - ih) / 2 + pressed;
        int x;
        if (image.Alignment == 0) {
          x = rect.left + image.Margin + pressed;
          // The text begins after the image. The limit keeps the rectangle from turning inside
          // out: with a cell from 0 to 20, an image of 16 and a margin of 8, left becomes 20
          // instead of 24, and kxWriteCellText skips the empty rectangle.
          textRect.left = std::min(rect.left + iw + image.Margin, rect.right);
        } else if (image.Alignment == 1) {
          x = rect.right - iw - image.Margin + pressed;
          textRect.right = std::max(rect.right - iw - image.Margin, rect.left);
        } else {
          x = (rect.left + rect.right - iw) / 2 + pressed;
        }
        titleImageList_->Draw(c, x, y, image.ImageIndex, true);
      }
      bool defaultDrawing = true;
      DoDrawTitleCell(&c, field, rect, defaultDrawing);
      // The handler has drawn by now, so the title goes on top of its work. An image with
      // alignment 2 takes the place of the text.
      if (defaultDrawing && image.Alignment != 2) kxDrawCellText(textRect, title, align, true, pressed);
      if (titleButtons_ && !drawingDragImage_) {
        // The button border drawn here replaces the ordinary cell lines.
        linesDrawn_ = true;
        int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
        if (pressedCol_ == ACol) {
          Line(c, clBlack, L, T, L, B);
          Line(c, clBlack, L, T, R, T);
          Line(c, clGray, L + 1, T + 1, L + 1, B - 1);
          Line(c, clGray, L + 1, B - 1, R, B - 1);
        } else {
          Line(c, clGray, L, T, L, B - 1);
          Line(c, clGray, L, B - 1, R - 1, B - 1);
          Line(c, clGray, R - 1, B - 1, R - 1, T);
          Line(c, clBtnHighlight, L, T, L, B);
          Line(c, clBtnHighlight, L + 1, T, R - 1, T);
          Line(c, clBtnShadow, L, B - 1, R, B - 1);
        }
      }
    } else {
      c.FillRect(rect);
    }
    return;
  }
  if (link_->Active() && dataCol >= 0) {
    int saved = link_->ActiveRecord();
    // Puts the link back on every way out of this block, also when an event handler throws, so
    // painting does not move the active record.
    zel::ZScopeExit restore([link = link_, saved] { link->SetActiveRecord(saved); });
    bool hasRecord = dataRow < link_->RecordCount();
    // A row past the last record is still painted, with empty text, but the link stays where it
    // is.
    if (hasRecord) link_->SetActiveRecord(dataRow);
    drawDataRow_ = dataRow;
    drawDataCol_ = dataCol;
    // Must be cleared before the text and colour calls, since it is read after them to choose the
    // alignment and a value from an earlier cell would carry over.
    leftAlignRequest_ = false;
    std::string text;
    if (hasRecord) GetFieldText(dataCol, text);
    TField* field = kxGridMapField(dataCol);
    bool hl = HighlightCell(dataCol, dataRow, text, AState);
    if (hl) {
      c.Brush().SetColor(clHighlight);
      c.Font().SetColor(clHighlightText);
    }
    // Runs after the highlight colours are set, so a handler can override those as well.
    DoCalcCellColors(field, AState, hl, &c.Font(), &c.Brush());
    TAlignment align = (!field || leftAlignRequest_) ? taLeftJustify : field->Alignment();
    if (DefaultDrawing()) kxDrawCellText(rect, text, align, false, 0);
    DrawDataCell(rect, field, AState);
    if (DefaultDrawing() && hl && !IsDesigning() && !(options_ & dgRowSelect) && kxIsFormActiveControl()) {
      // Drawn after DrawDataCell so that custom drawing does not cover it.
      c.DrawFocusRect(rect);
      focusDrawn_ = true;
    }
    return;
  }
  if (link_->Active() && dataCol == -1) {
    c.FillRect(rect);
    // The lower limit of 1 lets row 0 show the indicator even when there are no records.
    if (link_->ActiveRecord() == dataRow && dataRow < std::max(1, link_->RecordCount())) {
      kxDrawIndicator(rect);
      indicatorRow_ = ARow;
    }
    return;
  }
  c.FillRect(rect);
}

// The footer starts where this class's client area ends and spans the width of the base class's
// area. With a footerHeight_ of 24 the bottom is top + 23; with 0 and a default row height of 20
// it is also top + 23. 3D cells add two pixels for their edges.
void TkxCustomDBGrid::GetFooterRect(RECT& Rect) {
  RECT client;
  AdjustClientRect(client);
  RECT full;
  TCustomGrid::AdjustClientRect(full);
  Rect.left = 0;
  Rect.right = full.right;
  Rect.top = client.bottom;
  Rect.bottom = footerHeight_ ? Rect.top + footerHeight_ - 1 : Rect.top + DefaultRowHeight() + 3;
  if (options_ & dgFooter3DCells) Rect.bottom += 2;
}

// Takes its horizontal position from the column's title cell and its vertical one from the footer
// rectangle F. A column that is not visible has an empty title cell and is skipped.
void TkxCustomDBGrid::kxPaintFooterCell(TCanvas& c, const RECT& F, int ACol) {
  RECT cell = CellRect(ACol, RowCount() - 1);
  RECT top = CellRect(ACol, 0);
  if (top.right <= top.left) return;
  TkxColumn* column = kxColumnByIndex(kxDataColumnIndex(ACol));
  std::string text = column->FooterValue;
  (void)cell;
  c.Brush().SetColor(footerCellColor_);
  c.Font().Assign(&Font());
  RECT r{top.left, F.top + 2, top.right, F.bottom - 2};
  bool defaultDrawing = true;
  TField* field = kxGridMapField(kxDataColumnIndex(ACol));
  if (OnDrawFooterCell) OnDrawFooterCell(this, &c, r, field, text, defaultDrawing);
  // Without text the cell is not filled or framed, and the footer strip shows through.
  if (!defaultDrawing || text.empty()) return;
  c.FillRect(r);
  if (options_ & dgFooter3DCells) {
    Line(c, clBtnShadow, r.left, r.bottom - 1, r.left, r.top);
    Line(c, clBtnShadow, r.left, r.top, r.right, r.top);
    Line(c, clBlack, r.left + 1, r.bottom - 2, r.left + 1, r.top + 1);
    Line(c, clBlack, r.left + 1, r.top + 1, r.right - 1, r.top + 1);
    Line(c, clBtnHighlight, r.left, r.bottom - 1, r.right, r.bottom - 1);
    Line(c, clBtnHighlight, r.right - 1, r.bottom - 1, r.right - 1, r.top - 1);
    Line(c, clBtnFace, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 2);
  } else {
    Line(c, clBtnHighlight, r.left, r.bottom - 1, r.left, r.top);
    Line(c, clBtnHighlight, r.left, r.top, r.right, r.top);
  }
  int th = c.TextHeight("A");
  // Centres one line vertically, using the height of "A": a cell 20 high with 13 pixel text leaves
  // 3 pixels above. The left and right insets keep the text off the edges.
  RECT tr{r.left + 5, r.top + (r.bottom - r.top - th) / 2, r.left + ColWidths(ACol) - 9, r.bottom};
  TAlignment align = field ? field->Alignment() : taLeftJustify;
  UINT flags = (align == taRightJustify ? 0x852 : align == taCenter ? 0x851 : 0x850);
  SetBkMode(c.Handle(), TRANSPARENT);
  c.DrawText(text, tr, flags);
}

// Paints the grid into a buffer kept between calls and copies only the clip box to the screen,
// which prevents flicker. Without a window, a client area, a clip box or a buffer DC it paints
// directly.
void TkxCustomDBGrid::PaintWindow(HDC dc) {
  RECT client{}, box{};
  if (!HandleAllocated() || !GetClientRect(Handle(), &client) || client.right <= 0 || client.bottom <= 0 ||
      GetClipBox(dc, &box) == ERROR) {
    TCustomGrid::PaintWindow(dc);
    return;
  }
  if (!paintBuffer_) paintBuffer_ = std::make_unique<TBitmap>();
  if (paintBuffer_->Width() < client.right || paintBuffer_->Height() < client.bottom)
    paintBuffer_->SetSize(std::max(paintBuffer_->Width(), int(client.right)),
                          std::max(paintBuffer_->Height(), int(client.bottom)));
  HDC buffer = paintBuffer_->Canvas().Handle();
  if (!buffer) {
    TCustomGrid::PaintWindow(dc);
    return;
  }
  // Paint fills every pixel of the client area, so the buffer needs no clearing first.
  const int saved = SaveDC(buffer);
  TCustomGrid::PaintWindow(buffer);
  // The buffer's DC outlives this call, so clipping and selected objects left by one paint must
  // not reach the next.
  RestoreDC(buffer, saved);
  // The buffer can be larger than the client area, and what lies outside holds no current pixels.
  // If the two do not meet, the box becomes empty and nothing is copied.
  IntersectRect(&box, &box, &client);
  BitBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, buffer, box.left, box.top, SRCCOPY);
}

// The base class paints the cells first, then the footer is composed in the shared bitmap and
// copied over in one step.
void TkxCustomDBGrid::Paint() {
  TCustomGrid::Paint();
  if (!(options_ & dgShowFooter)) return;
  TCanvas& grid = Canvas();
  RECT F;
  GetFooterRect(F);
  TBitmap* bmp = kxGridBitmap();
  RECT full;
  TCustomGrid::AdjustClientRect(full);
  if (bmp && (bmp->Width() < full.right + 2 || bmp->Height() < full.bottom + 2))
    bmp->SetSize(std::max(bmp->Width(), int(full.right) + 2), std::max(bmp->Height(), int(full.bottom) + 2));
  TCanvas& c = bmp ? bmp->Canvas() : grid;
  int used = 0;
  for (int col = LeftCol(); col < ColCount(); ++col) {
    RECT r = CellRect(col, 0);
    // Columns out of view have an empty rectangle, so used ends as the right edge of the last
    // visible one, where the closing line is drawn.
    if (r.right > r.left) used = r.right;
  }
  c.Brush().SetColor(Color());
  // Covers one row above and one below F's own rows, the same area the final BitBlt copies: for F
  // from 100 to 123 these are rows 99 to 123. Stale pixels in the bitmap would otherwise reach the
  // screen.
  c.FillRect(RECT{F.left, F.top - 1, F.right, F.bottom + 1});
  c.Brush().SetColor(footerColor_);
  c.FillRect(F);
  Line(c, clBlack, F.left, F.top - 1, F.right, F.top - 1);
  Line(c, clBlack, used, F.top, used, F.bottom);
  Line(c, clWhite, F.left, F.top, F.right, F.top);
  Line(c, clWhite, F.left, F.top, F.left, F.bottom);
  Line(c, clBlack, F.left, F.bottom, F.right, F.bottom);
  if (link_->Active()) {
    // Fixed columns do not scroll and are painted on their own; the rest start at LeftCol. Both
    // loops begin no earlier than indicatorOffset_, which keeps the indicator column without a
    // footer cell.
    for (int col = indicatorOffset_; col < FixedCols(); ++col) kxPaintFooterCell(c, F, col);
    for (int col = std::max(LeftCol(), int(indicatorOffset_)); col < ColCount(); ++col) kxPaintFooterCell(c, F, col);
  }
  if (bmp)
    BitBlt(grid.Handle(), F.left, F.top - 1, F.right - F.left, F.bottom - F.top + 2, c.Handle(), F.left, F.top - 1,
           SRCCOPY);
}

}  // namespace kxgrid
