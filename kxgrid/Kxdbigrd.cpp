/*
 * Keeps a grid window in step with a dataset. TkxGridDataLink holds a map from data columns to
 * field indexes and passes the dataset's notifications to TkxCustomDBGrid, which answers them with
 * a relayout, a scroll, a repaint or an event. Columns come either from the dataset's visible
 * fields or from the tab-separated lines of selected_ (field name, width, title, read-only flag),
 * and LayoutChanged rebuilds map, columns, sizes and row count from them in a fixed order.
 * titleOffset_ and indicatorOffset_ convert between grid cells and data positions. Counters and
 * flags such as layoutLock_ and inRowCountUpdate_ stop these steps from re-entering themselves.
 */
#include "Kxdbigrd.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DBFields.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Streams.h"
#include "kxDateUtils.h"
#include "kxLookup.h"
#include "kxExtras.h"
#include "kxIntl.h"
#include "kxPict.h"
#include "kxStrUtils.h"
#include "kxUtils.h"
#include "kxValidate.h"
#include "kxdbutil.h"
#include "zelScoped.h"

namespace kxgrid {

using namespace vcl;

namespace {

// Upper limit of the link's column map: AddMapping raises an error once this many entries are in
// use, and never lets the array grow past it.
constexpr int kMaxMappedFields = 16380;
// The order matters: the position here is the slot in gGlyphs and so the Index that
// kxIndicatorGlyph takes.
const char* const kGlyphNames[3] = {"KXDBGARROW", "KXDBEDIT", "KXDBINSERT"};

// The process-wide drawing resources (user-interface thread only).
TBitmap* gGridBitmap = nullptr;
// One reference per living grid, taken in its constructor and given back in its destructor. The
// count also decides the life of the glyphs, which kxReleaseGridBitmap frees together with the
// bitmap.
int gGridBitmapRefs = 0;
TBitmap* gGlyphs[3] = {nullptr, nullptr, nullptr};



// Run by the grid's constructor. A slot that is already filled is kept, so the grids share one
// copy. A resource that fails to load leaves its slot null, which kxIndicatorGlyph then returns,
// and the next grid created tries it again.
void LoadGlyphs() {
  for (int i = 0; i < 3; ++i) {
    TBitmap temp;
    if (!temp.LoadFromResourceName(vcl::HInstance(), kGlyphNames[i])) continue;
    if (gGlyphs[i]) continue;
    gGlyphs[i] = new TBitmap(temp.Width(), temp.Height());
    BitBlt(gGlyphs[i]->Canvas().Handle(), 0, 0, temp.Width(), temp.Height(), temp.Canvas().Handle(), 0, 0, SRCCOPY);
  }
}

// Tokens count from 0 while the scan position starts at 1: in "NAME\t12\tTitle\tF" index 1 gives
// "12". A negative position is taken as the end of the line, so an index past the last token gives
// an empty string.
std::string LineToken(const std::string& line, int index) {
  int pos = 1;
  std::string t;
  for (int i = 0; i <= index; ++i) {
    if (pos < 0) return std::string();
    t = kx::kxNextToken(line, "\t", pos);
  }
  return t;
}

// The position starts at 1, so the loop runs at least once and even an empty line counts as one
// token. Callers use the count to tell a line without the fourth token from one that has it.
int CountTokens(const std::string& line) {
  int pos = 1, n = 0;
  while (pos > 0) {
    kx::kxNextToken(line, "\t", pos);
    ++n;
  }
  return n;
}

// A decimal width token; false for anything else.
bool WidthToken(const std::string& text, int& value) {
  // Nine characters at most keep the sum below within an int (999999999 still fits). On false the
  // caller's value is left untouched. A sign is accepted, so "-12" gives -12, but a sign alone is
  // refused.
  if (text.empty() || text.size() > 9) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return false;
  int v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}


}  // namespace

// Resolves a field to the one that supplies its value. A calculated field goes through
// kxFindLookupField. For a lookup field the key field's text is searched in the lookup dataset,
// and the result field returned belongs to that dataset, not to DataSet. Null means a closed or
// absent lookup dataset, a missing key field or no matching record. A field of another kind is its
// own source.
TField* kxGridLookupSource(TDataSet* DataSet, TField* Field) {
  if (!DataSet || !Field) return nullptr;
  if (Field->FieldKind() == fkCalculated) {
    std::string key;
    TField* result = nullptr;
    return kx::kxFindLookupField(Field, key, result) ? result : nullptr;
  }
  if (Field->FieldKind() == fkLookup) {
    TDataSet* lookup = Field->LookupDataSet();
    if (!lookup || !lookup->Active()) return nullptr;
    TField* keyField = DataSet->FindField(Field->KeyFields());
    if (!keyField || !kx::kxFindRecordByValue(lookup, keyField->Text(), Field->LookupKeyFields(), false, 0))
      return nullptr;
    return lookup->FindField(Field->LookupResultField());
  }
  return Field;
}

void kxAcquireGridBitmap() {
  if (gGridBitmapRefs == 0) gGridBitmap = new TBitmap(1, 1);
  ++gGridBitmapRefs;
}

// Must pair with kxAcquireGridBitmap; a call without a reference does nothing. The last release
// also empties the glyph slots, so that LoadGlyphs fills them again for the next first grid.
void kxReleaseGridBitmap() {
  if (gGridBitmapRefs <= 0) return;
  if (--gGridBitmapRefs == 0) {
    delete gGridBitmap;
    gGridBitmap = nullptr;
    for (TBitmap*& g : gGlyphs) {
      delete g;
      g = nullptr;
    }
  }
}

TBitmap* kxGridBitmap() { return gGridBitmap; }
int kxGridBitmapRefCount() { return gGridBitmapRefs; }
TBitmap* kxIndicatorGlyph(int Index) { return Index >= 0 && Index < 3 ? gGlyphs[Index] : nullptr; }

// Loads a bitmap from a blob that may start with an 8-byte header: the words 1 and 0x0100, then
// the length of what follows. A 1008-byte blob is taken to have one only if the length reads 1000.
// If one of the three tests fails, the blob is loaded from its first byte.
void kxLoadBlobBitmap(const std::string& Blob, TBitmap& Bitmap) {
  size_t start = 0;
  if (Blob.size() >= 8) {
    uint16_t w0, w1;
    uint32_t len;
    std::memcpy(&w0, Blob.data(), 2);
    std::memcpy(&w1, Blob.data() + 2, 2);
    std::memcpy(&len, Blob.data() + 4, 4);
    if (w0 == 1 && w1 == 0x0100 && len == Blob.size() - 8) start = 8;
  }
  Bitmap.LoadFromBytes(Blob.substr(start));
}

// The name must match exactly, including case; a name not in the table gives SRCCOPY.
DWORD kxCopyModeFromName(const std::string& Name) {
  static const struct {
    const char* name;
    DWORD mode;
  } modes[] = {{"Source Copy", SRCCOPY},        {"Source Paint", SRCPAINT},       {"Source And", SRCAND},
               {"Source Invert", SRCINVERT},    {"Source Erase", SRCERASE},       {"Not Source Copy", NOTSRCCOPY},
               {"Not Source Erase", NOTSRCERASE}, {"Merge Paint", MERGEPAINT}};
  for (const auto& m : modes)
    if (Name == m.name) return m.mode;
  return SRCCOPY;
}

// ---- TkxGridDataLink

TkxGridDataLink::TkxGridDataLink(TkxCustomDBGrid* AGrid) : grid_(AGrid) {}

TkxGridDataLink::~TkxGridDataLink() { ClearMapping(); }

// Appends the field's index, so that the map position is the data column number. It returns false,
// adding nothing, without a dataset or for an unknown field name. An index is stored rather than a
// pointer, so the map has to be rebuilt when the order of the fields changes.
bool TkxGridDataLink::AddMapping(const std::string& FieldName) {
  if (count_ >= kMaxMappedFields) Raise(EInvalidGridOperation(msg::kGridTooManyColumns));
  TDataSet* ds = DataSet();
  TField* f = ds ? ds->FindField(FieldName) : nullptr;
  if (!f) return false;
  if (capacity_ == 0 || count_ >= capacity_) {
    // The array grows 8, 16, 32 and so on; after 8192 the next doubling would give 16384, so the
    // limit of 16380 is used instead. The second test also catches a doubling that didn't yield a
    // larger number.
    int cap = capacity_ == 0 ? 8 : capacity_ * 2;
    if (cap > kMaxMappedFields || cap <= capacity_) cap = kMaxMappedFields;
    int* grown = new int[static_cast<size_t>(cap)];
    if (map_) {
      std::memcpy(grown, map_, sizeof(int) * static_cast<size_t>(count_));
      delete[] map_;
    }
    map_ = grown;
    capacity_ = cap;
  }
  map_[count_++] = f->Index();
  return true;
}

// Leaves the link without an array, so the next AddMapping starts again with room for 8.
// LayoutChanged calls this before the map is rebuilt; without it the new columns would be appended
// to the old ones.
void TkxGridDataLink::ClearMapping() {
  delete[] map_;
  map_ = nullptr;
  count_ = capacity_ = 0;
}

// Undoes in two stages. Text typed in the cell but not yet written is dropped first, by refreshing
// from the record, and the record's other changes stay. With no such text the whole record is
// cancelled, after a question if the dataset has been modified in edit or insert state; an answer
// other than yes leaves everything as it is.
void TkxGridDataLink::Reset() {
  if (modified_) {
    RecordChanged(nullptr);
    return;
  }
  TDataSet* ds = DataSet();
  if (!ds) return;
  if ((ds->State() == dsEdit || ds->State() == dsInsert) && ds->Modified()) {
    if (MessageDlg(kx::kxIntl()->UserMessages()->Text("kxDBGridDiscardChanges"), mtConfirmation, mbYes | mbNo) !=
        mrYes)
      return;
  }
  ds->Cancel();
}

void TkxGridDataLink::ActiveChanged() { grid_->LinkActive(Active()); }

void TkxGridDataLink::DataSetChanged() {
  grid_->DataChanged();
  modified_ = false;
}

void TkxGridDataLink::DataSetScrolled(int Distance) { grid_->Scroll(Distance); }

// A footer update is only noted here, because CheckUpdateFooter does nothing until the data source
// is back in browse state.
void TkxGridDataLink::EditingChanged() {
  grid_->EditingChanged();
  if (DataSource() && (DataSource()->State() == dsEdit || DataSource()->State() == dsInsert))
    grid_->footerUpdatePending_ = true;
}

void TkxGridDataLink::LayoutChanged() { grid_->LayoutChanged(); }

// While UpdateData writes the cell's text, the change of that field comes back here. It is then
// kept from the grid's RecordChanged, which would refresh the editor in the middle of the write. A
// null Field stands for the whole record and goes through in either case. The field-changed event
// is still raised during the write, provided the dataset is in edit or insert state.
void TkxGridDataLink::RecordChanged(TField* Field) {
  if (!Field || !inUpdateData_) {
    grid_->RecordChanged(Field);
    modified_ = false;
  }
  TDataSet* ds = DataSet();
  if (Field && ds && (ds->State() == dsEdit || ds->State() == dsInsert)) {
    grid_->FieldChanged(Field);
    if (grid_->IsPublishedGrid()) grid_->SetFieldChangeReported(true);
  }
}

// If the grid's UpdateData throws, the scope guard still clears inUpdateData_, but modified_ stays
// set, so the typed text still counts as not written.
void TkxGridDataLink::UpdateData() {
  inUpdateData_ = true;
  zel::ZScopeExit done([&] { inUpdateData_ = false; });
  if (modified_) grid_->UpdateData();
  modified_ = false;
}

// ---- TkxCustomDBGrid: life

TkxCustomDBGrid::TkxCustomDBGrid(TComponent* AOwner) : TCustomGrid(AOwner) {
  LoadGlyphs();
  kxAcquireGridBitmap();
  // The base method is named in full because this class's own SetOptions takes the dg flags and
  // translates them, while these are the base grid's go flags.
  vcl::TCustomGrid::SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing |
                               goColMoving | goEditing | goTabs);
  vcl::TCustomGrid::SetScrollBars(ssHorizontal);
  vcl::TCustomGrid::SetRowCount(2);
  vcl::TCustomGrid::SetColCount(2);
  link_ = new TkxGridDataLink(this);
  color_ = clWindow;
  titleFont_ = new TFont();
  titleFont_->OnChange = [this] { TitleFontChanged(); };
  selected_ = new TStringList();
  controlType_ = new TStringList();
  pictureMasks_ = new TStringList();
  // The column with an empty name that kxColumnByName returns when nothing matches, so its callers
  // need no null test. It is not in columns_ and is deleted separately.
  defaultColumn_ = new TkxColumn(this, std::string());
  width_ = 320;
  height_ = 120;
}

void TkxCustomDBGrid::BeforeDestruction() {
  HideCellHint();
  TCustomGrid::BeforeDestruction();
}

TkxCustomDBGrid::~TkxCustomDBGrid() {
  // The window and its handlers go before the link, the lists and the columns.
  ReleaseWindow();
  HideCellHint();
  delete hintTimer_;
  hintTimer_ = nullptr;
  delete hintWindow_;
  hintWindow_ = nullptr;
  // The link is detached while the lists, the title font and the columns still exist, so that a
  // notification sent back to LinkActive would find them.
  if (link_) link_->SetDataSource(nullptr);
  delete indicatorButton_;
  indicatorButton_ = nullptr;
  delete selected_;
  delete link_;
  link_ = nullptr;
  delete titleFont_;
  for (TkxColumn* c : columns_) delete c;
  columns_.clear();
  dragImage_.reset();
  delete controlType_;
  delete pictureMasks_;
  rowChangeBookmark_.clear();
  masterBookmark_.clear();
  delete defaultColumn_;
  kxReleaseGridBitmap();
}

void TkxCustomDBGrid::Loaded() {
  TCustomGrid::Loaded();
  LayoutChanged();
}

// Forgets components that are being freed. Losing the data source goes through the normal setter,
// so the grid is laid out again as inactive. The test of link_ matters in the destructor, which
// deletes the link before the last members.
void TkxCustomDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomGrid::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  if (link_ && AComponent == link_->DataSource()) kxGridSetDataSource(nullptr);
  if (AComponent == indicatorButton_) indicatorButton_ = nullptr;
  if (AComponent == imageList_) imageList_ = nullptr;
  if (AComponent == titleImageList_) titleImageList_ = nullptr;
}

// The grid's destructor deletes the button it holds. Hearing of its removal is therefore needed
// not just for drawing: Notification clears the pointer, and without that a button freed earlier
// would be deleted twice.
void TkxCustomDBGrid::SetIndicatorButton(TkxIButton* Value) {
  indicatorButton_ = Value;
  // A button of the form named by the form's stream: the grid hears when it goes.
  if (Value) Value->FreeNotification(this);
}

DWORD TkxCustomDBGrid::WindowStyle() const {
  DWORD style = TCustomGrid::WindowStyle();
  if (showVertScrollBar_) style |= WS_VSCROLL;
  return style;
}

// LayoutChanged does nothing without a window handle, so changes to options, fonts or data made
// before this point take effect here. CheckRowChanged comes last and also raises the column entry
// that LinkActive had to put off.
void TkxCustomDBGrid::CreateWnd() {
  TCustomGrid::CreateWnd();
  LayoutChanged();
  UpdateScrollBar();
  CheckRowChanged();
}

// Takes the footer strip off the bottom of the client area. Without a set height it is a default
// row plus 4 pixels, and 3D cells add 2: a row height of 17 gives 21 or 23. The bottom is never
// moved above the top, so a very low grid gets an empty area and not an inverted one.
void TkxCustomDBGrid::AdjustClientRect(RECT& Rect) {
  TCustomGrid::AdjustClientRect(Rect);
  if (options_ & dgShowFooter) {
    int h = footerHeight_ ? footerHeight_ : DefaultRowHeight() + 4;
    if (options_ & dgFooter3DCells) h += 2;
    Rect.bottom = std::max(Rect.top, Rect.bottom - h);
  }
}

TInplaceEdit* TkxCustomDBGrid::CreateEditor() { return new TkxInplaceEdit(this); }

// Drawing code that asks here for its canvas paints into the drag image's bitmap while that image
// is being made, and into the window otherwise.
TCanvas& TkxCustomDBGrid::kxGridCanvas() {
  if (drawingDragImage_ && dragImage_) return dragImage_->Canvas();
  return Canvas();
}

// ---- properties

TDataSource* TkxCustomDBGrid::DataSource() const { return link_ ? link_->DataSource() : nullptr; }

// The old source stops reporting to this grid before the link moves to the new one. LinkActive is
// then called directly, so the layout and the row and column state are reset even if both sources
// are active.
void TkxCustomDBGrid::kxGridSetDataSource(TDataSource* Value) {
  if (link_->DataSource()) link_->DataSource()->RemoveFreeNotification(this);
  link_->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
  LinkActive(link_->Active());
}

// Translates the dg flags into the base grid's. Two don't map one to one: row selection switches
// cell editing off even with dgEditing set, and dgColFixed is inverted, since the base flag allows
// moving columns.
void TkxCustomDBGrid::SetOptions(TkxDBGridOptions Value) {
  TGridOptions go = 0;
  if (Value & dgColLines) go |= goFixedVertLine | goVertLine;
  if (Value & dgRowLines) go |= goFixedHorzLine | goHorzLine;
  if (Value & dgColumnResize) go |= goColSizing;
  if (Value & dgTabs) go |= goTabs;
  if (Value & dgRowSelect) go |= goRowSelect;
  if ((Value & dgEditing) && !(Value & dgRowSelect)) go |= goEditing;
  if (Value & dgAlwaysShowEditor) go |= goAlwaysShowEditor;
  if (!(Value & dgColFixed)) go |= goColMoving;
  TCustomGrid::SetOptions(go);
  TkxDBGridOptions changed = Value ^ options_;
  if (changed & dgWordWrap) {
    if (auto* e = dynamic_cast<TkxInplaceEdit*>(InplaceEditor())) e->SetWordWrap((Value & dgWordWrap) != 0);
    Invalidate();
  }
  // The difference has to be taken before this line, and LayoutChanged called after it, because
  // the layout reads options_.
  options_ = Value;
  const TkxDBGridOptions relayout = dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColLines |
                                    dgRowLines | dgRowSelect | dgAlwaysShowSelection | dgPerfectRowFit |
                                    dgShowFooter | dgTabExitsOnLastCol;
  if (changed & relayout) LayoutChanged();
}

void TkxCustomDBGrid::SetTitleFont(const TFont& Value) {
  titleFont_->Assign(&Value);
  LayoutChanged();
}

// Handler of the title font's OnChange. A change that isn't marked as the grid's own ends the use
// of the parent's font, except while the form is loading.
void TkxCustomDBGrid::TitleFontChanged() {
  if (!selfTitleFontChange_ && !IsLoading()) SetParentFont(false);
  if (options_ & dgTitles) LayoutChanged();
}

void TkxCustomDBGrid::SetTitleAlignment(TAlignment Value) {
  if (Value == titleAlignment_) return;
  titleAlignment_ = Value;
  LayoutChanged();
}

void TkxCustomDBGrid::SetTitleLines(int Value) {
  if (Value <= 0 || Value == titleLines_) return;
  titleLines_ = Value;
  LayoutChanged();
}

void TkxCustomDBGrid::SetTitleButtons(bool Value) {
  if (Value == titleButtons_) return;
  titleButtons_ = Value;
  Invalidate();
}

void TkxCustomDBGrid::SetRowHeightPercent(int Value) {
  if (Value <= 0) Value = 100;
  if (Value == rowHeightPercent_) return;
  rowHeightPercent_ = Value;
  LayoutChanged();
}

void TkxCustomDBGrid::SetIndicatorColor(TIndicatorColorType Value) {
  indicatorColor_ = Value;
  InvalidateRow(Row());
}

void TkxCustomDBGrid::SetShowVertScrollBar(bool Value) {
  if (Value == showVertScrollBar_) return;
  showVertScrollBar_ = Value;
  // An existing window is switched here; one created later gets its bar from WindowStyle.
  if (HandleAllocated()) ShowScrollBar(Handle(), SB_VERT, Value);
  UpdateScrollBar();
  Invalidate();
}

bool TkxCustomDBGrid::ShowHorzScrollBar() const {
  return ScrollBars() == ssHorizontal || ScrollBars() == ssBoth;
}

void TkxCustomDBGrid::SetShowHorzScrollBar(bool Value) { SetScrollBars(Value ? ssHorizontal : ssNone); }

void TkxCustomDBGrid::SetImageList(TImageList* Value) {
  imageList_ = Value;
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TkxCustomDBGrid::SetTitleImageList(TImageList* Value) {
  titleImageList_ = Value;
  if (Value) Value->FreeNotification(this);
  Invalidate();
}

void TkxCustomDBGrid::SetFooterColor(TColor Value) {
  if (Value == footerColor_) return;
  footerColor_ = Value;
  LayoutChanged();
}

void TkxCustomDBGrid::SetFooterCellColor(TColor Value) {
  if (Value == footerCellColor_) return;
  footerCellColor_ = Value;
  LayoutChanged();
}

// Zero, which negative values become, means automatic: AdjustClientRect then works the height out
// from the default row height.
void TkxCustomDBGrid::SetFooterHeight(int Value) {
  if (Value < 0) Value = 0;
  if (Value == footerHeight_) return;
  footerHeight_ = Value;
  LayoutChanged();
}

void TkxCustomDBGrid::SetTitleColor(TColor Value) {
  fixedColor_ = Value;
  Invalidate();
}

// ---- queries

TField* TkxCustomDBGrid::kxGridMapField(int i) const {
  // Here i is a data column, counted from 0 without the indicator column. The stored index is
  // checked against the present field list, since the dataset may have fewer fields than when the
  // map was built.
  if (!link_ || i < 0 || i >= link_->MapCount()) return nullptr;
  TDataSet* ds = link_->DataSet();
  if (!ds) return nullptr;
  int index = link_->MapEntry(i);
  if (index < 0 || index >= ds->Fields().Count()) return nullptr;
  return ds->Fields()[index];
}

TField* TkxCustomDBGrid::kxGridColumnField(int i) const {
  if (i < 0 || !link_->Active() || i >= link_->MapCount()) return nullptr;
  return kxGridMapField(i);
}

bool TkxCustomDBGrid::kxGridHasData(int ACol, int ARow) const {
  TDataSource* src = DataSource();
  if (!src || !src->DataSet()) return false;
  int dc = kxDataColumnIndex(ACol), dr = kxDataRowIndex(ARow);
  return dc >= 0 && dc < link_->MapCount() && dr >= 0 && kx::kxIsCompatibleDataSet(src->DataSet());
}

// The search ignores case, and an unknown name gives defaultColumn_, never null. The pointer is
// good only until the next layout, which deletes and recreates the columns.
TkxColumn* TkxCustomDBGrid::kxColumnByName(const std::string& FieldName) const {
  for (TkxColumn* c : columns_)
    if (SameText(c->FieldName, FieldName)) return c;
  return defaultColumn_;
}

TkxColumn* TkxCustomDBGrid::kxColumnByIndex(int i) const {
  TField* f = kxGridMapField(i);
  return f ? kxColumnByName(f->FieldName()) : defaultColumn_;
}

bool TkxCustomDBGrid::kxColumnReadOnly(const TkxColumn* Column) const {
  if (!Column || Column == defaultColumn_) return false;
  return kxGetSelectedToken(Column->FieldName, 3) == "T";
}

// Reads one token of the field's line in selected_; a field without a line gives an empty string.
// A line of three tokens, such as "NAME\t12\tTitle", gives "F" for token 3, so a column without
// the flag is not read-only.
std::string TkxCustomDBGrid::kxGetSelectedToken(const std::string& FieldName, int Token_) const {
  int index = -1;
  if (!kx::kxFindListEntry(selected_, FieldName, index)) return std::string();
  if (Token_ == 0) return FieldName;
  std::string line = selected_->Get(index);
  if (Token_ == 3 && CountTokens(line) < 4) return "F";
  return LineToken(line, Token_);
}

// Width in characters times the width of "0", plus 4 pixels: 10 characters of 7 pixels make 74. It
// measures with the font now on the canvas, so the caller must assign the grid's font first.
// ColWidthsChanged does the reverse sum and has to keep the same 4.
int TkxCustomDBGrid::kxColumnPixelWidth(TField* Field, const std::string& FieldName) {
  TCanvas& c = Canvas();
  int chars = 0;
  if (useTFields_) {
    chars = Field ? Field->DisplayWidth() : 0;
  } else if (!WidthToken(kxGetSelectedToken(FieldName, 1), chars)) {
    // A missing or non-numeric width falls back on the field's display width, so that a bad
    // line never makes the grid unusable.
    chars = Field ? Field->DisplayWidth() : 10;
  }
  return chars * c.TextWidth("0") + 4;
}

// A "~" breaks the title into lines, and the widest one counts: "Unit~Price" needs the width of
// the wider word plus 4. The title font must already be on the canvas.
int TkxCustomDBGrid::kxTitleTextWidth(const std::string& Title) {
  TCanvas& c = Canvas();
  int widest = 0;
  size_t start = 0;
  while (true) {
    size_t end = Title.find('~', start);
    std::string line = Title.substr(start, end == std::string::npos ? std::string::npos : end - start);
    widest = std::max(widest, c.TextWidth(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return widest + 4;
}

std::string TkxCustomDBGrid::kxColumnTitle(TField* Field, const std::string& FieldName) const {
  if (useTFields_) return Field ? Field->DisplayLabel() : FieldName;
  std::string t = kxGetSelectedToken(FieldName, 2);
  if (!t.empty()) return t;
  return Field ? Field->DisplayLabel() : FieldName;
}

bool TkxCustomDBGrid::kxIsRichTextColumn(int ACol, int ARow) {
  if (kxDataRowIndex(ARow) < 0) return false;
  TField* f = kxGridColumnField(kxDataColumnIndex(ACol));
  auto* blob = dynamic_cast<TBlobField*>(f);
  if (!blob) return false;
  return blob->DataType() == ftMemo || kx::kxIsRichTextField(f, true);
}

void TkxCustomDBGrid::GetControlInfo(const std::string& FieldName, std::string& ControlTypeWord,
                                     std::string& Params) {
  TDataSet* ds = link_->DataSet();
  TComponent* source = this;
  // The dataset's control types replace the grid's own only when the option is on and the
  // dataset's list has entries; an empty list falls back on the grid.
  if (controlInfoInDataset_ && ds && kx::kxGetControlType(ds) && kx::kxGetControlType(ds)->Count() > 0) source = ds;
  kx::kxGetFieldControlType(source, FieldName, ControlTypeWord, Params);
}

// ---- layout

void TkxCustomDBGrid::kxGridLayoutColumns() {
  TDataSet* ds = link_->DataSet();
  if (!ds) return;
  if (useTFields_) {
    for (int i = 0; i < ds->Fields().Count(); ++i)
      if (ds->Fields()[i]->Visible()) link_->AddMapping(ds->Fields()[i]->FieldName());
  } else {
    int i = 0;
    while (i < selected_->Count()) {
      std::string name = LineToken(selected_->Get(i), 0);
      if (link_->Active() && !ds->FindField(name)) {
        // A line whose field the open dataset doesn't have is removed from selected_ for good, not
        // just left out of this layout. The index stays, because the next line has moved into this
        // place.
        selected_->Delete(i);
        continue;
      }
      link_->AddMapping(name);
      ++i;
    }
  }
  // The new columns are built while the old ones still exist, because kxColumnByName finds each
  // footer value among the old ones. Deleting first would lose the footer texts at each layout.
  std::vector<TkxColumn*> fresh;
  for (int i = 0; i < link_->MapCount(); ++i) {
    TField* f = kxGridMapField(i);
    auto* c = new TkxColumn(this, f ? f->FieldName() : std::string());
    c->FooterValue = kxColumnByName(c->FieldName)->FooterValue;
    fresh.push_back(c);
  }
  for (TkxColumn* c : columns_) delete c;
  columns_ = std::move(fresh);
}

// With a text height of 13 a data row is 13 + 2 = 15, or 16 with row lines, and at 150 percent 24.
// Title lines have their own font and are not scaled by the percentage.
void TkxCustomDBGrid::UpdateRowHeights() {
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  int h = c.TextHeight("W") + 2;
  if (options_ & dgRowLines) ++h;
  SetDefaultRowHeight(h * rowHeightPercent_ / 100);
  titleTextTop_ = 2;
  if (options_ & dgTitles) {
    c.Font().Assign(titleFont_);
    int t = c.TextHeight("W") * titleLines_ + 4;
    if (!(options_ & dgRowLines)) ++t;
    if ((options_ & dgIndicator) && indicatorButton_) {
      // The title row grows to the height of the indicator button, and the text is centred in it.
      // With titles needing 30 and a button of 40, the text starts at (40 - 30) / 2 + 2 = 7 and
      // the row is set to 39 with row lines, 41 without.
      int bh = std::max(t, indicatorButton_->Height());
      titleTextTop_ = (bh - t) / 2 + 2;
      t = (options_ & dgRowLines) ? bh - 1 : bh + 1;
    }
    SetRowHeights(0, t);
  }
}

// Sets width and tab stop per column. The names must follow the order of the link's map, so lines
// without a field are skipped here just as AddMapping skips them; otherwise widths would land on
// the wrong columns.
void TkxCustomDBGrid::SetColumnAttributes() {
  TDataSet* ds = link_->DataSet();
  if (!ds) return;
  TCanvas& c = Canvas();
  std::vector<std::string> names;
  if (useTFields_) {
    for (int i = 0; i < link_->MapCount(); ++i)
      if (TField* f = kxGridMapField(i)) names.push_back(f->FieldName());
  } else {
    for (int i = 0; i < selected_->Count(); ++i) {
      std::string name = LineToken(selected_->Get(i), 0);
      if (ds->FindField(name)) names.push_back(name);
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    int col = indicatorOffset_ + static_cast<int>(i);
    if (col >= ColCount()) break;
    TField* f = ds->FindField(names[i]);
    c.Font().Assign(&Font());
    int w = kxColumnPixelWidth(f, names[i]);
    // Unless dgNoLimitColSize is set, a column is never narrower than its title. The title is
    // measured in its own font, so the grid's font is assigned again for the next column.
    if ((options_ & dgTitles) && !(options_ & dgNoLimitColSize)) {
      c.Font().Assign(titleFont_);
      w = std::max(w, kxTitleTextWidth(kxColumnTitle(f, names[i])));
    }
    SetColWidths(col, w);
    // Tabbing skips read-only fields, columns flagged "T" in selected_ and, unless editCalculated_
    // is set, calculated fields.
    bool stop = f && !f->ReadOnly();
    if (kxColumnReadOnly(kxColumnByName(names[i]))) stop = false;
    if (stop && !editCalculated_ && f && f->FieldKind() == fkCalculated) stop = false;
    SetTabStops(col, stop);
  }
}

// Rebuilds the whole layout. A call during loading, without a window or while the lock is held is
// dropped, not queued; the setters used below can therefore report changes without starting it
// again. The order counts: the offsets and the map come first because the column count, row count
// and widths are derived from them.
void TkxCustomDBGrid::LayoutChanged() {
  if (IsLoading() || !HandleAllocated() || layoutLock_ != 0) return;
  ++layoutLock_;
  zel::ZScopeExit unlock([&] {
    --layoutLock_;
    inLayout_ = false;
  });
  inLayout_ = true;
  titleOffset_ = (options_ & dgTitles) ? 1 : 0;
  UpdateRowHeights();
  indicatorOffset_ = (options_ & dgIndicator) ? 1 : 0;
  link_->ClearMapping();
  if (link_->Active()) kxGridLayoutColumns();
  int n = link_->MapCount();
  // With no mapped fields, as when the dataset is closed, the lines of selected_ still give the
  // number of columns. At least one data column remains.
  if (!useTFields_ && n == 0) n = selected_->Count();
  if (n == 0) n = 1;
  SetColCount(indicatorOffset_ + n);
  if (ColCount() > 1) {
    if (FixedCols() != indicatorOffset_) SetFixedCols(indicatorOffset_);
  }
  if (options_ & dgIndicator) {
    SetColWidths(0, indicatorWidth_);
    if (Col() == 0) SetCol(1);
  }
  HideCustomControl();
  UpdateRowCount();
  int visible = VisibleRowCount();
  SetColumnAttributes();
  // The new widths can change how many rows fit, for instance when the horizontal scroll bar comes
  // or goes, and the link's buffer must match that number.
  if (visible != VisibleRowCount()) UpdateRowCount();
  CheckUpdateFooter();
  inLayout_ = false;
  UpdateActive();
  if (kxNeedsPerfectRowFit()) PerfectRowFit();
  Invalidate();
}

// Turns new pixel widths back into characters and stores them in the fields or in selected_. The
// lock is held meanwhile, so that SetDisplayWidth can't start a layout halfway through. The inner
// block must end before the last call, which would otherwise find the lock and do nothing.
void TkxCustomDBGrid::ColWidthsChanged() {
  TCustomGrid::ColWidthsChanged();
  if (inLayout_ || !link_->Active() || !HandleAllocated() || layoutLock_ != 0) return;
  ++layoutLock_;
  {
    zel::ZScopeExit finally([&] { --layoutLock_; });
    TCanvas& c = Canvas();
    c.Font().Assign(&Font());
    int zero = std::max(1, c.TextWidth("0"));
    for (int i = 0; i < link_->MapCount(); ++i) {
      int col = indicatorOffset_ + i;
      if (col >= ColCount()) break;
      TField* f = kxGridMapField(i);
      if (!f) continue;
      // Undoes the sum in kxColumnPixelWidth with some rounding up. With a "0" of 10 pixels, a
      // column dragged to 112 gives (112 - 4 + 2) / 10 = 11 characters, and the layout then sets
      // it to 114 if its title needs no more.
      int chars = (ColWidths(col) - 4 + std::max(0, zero / 2 - 3)) / zero;
      if (useTFields_) {
        f->SetDisplayWidth(chars);
      } else {
        int index = -1;
        if (!kx::kxFindListEntry(selected_, f->FieldName(), index)) continue;
        std::string line = selected_->Get(index);
        std::string rebuilt = LineToken(line, 0) + "\t" + std::to_string(chars) + "\t" + LineToken(line, 2);
        // The fourth token is written back only when the line had one, so a resize doesn't add a
        // read-only flag.
        if (CountTokens(line) > 3) rebuilt += "\t" + LineToken(line, 3);
        if (rebuilt != line) selected_->Put(index, rebuilt);
      }
    }
  }
  LayoutChanged();
}

// Both indexes become data columns, and the event gets them in that form. With TFields the field
// itself is moved within the dataset. Otherwise the line is taken out and put in again: moving 1
// to 3 in A B C D leaves A C D, then gives A C D B. The position is limited to the shortened
// list's end.
void TkxCustomDBGrid::ColumnMoved(int FromIndex, int ToIndex) {
  int from = FromIndex - indicatorOffset_, to = ToIndex - indicatorOffset_;
  if (useTFields_) {
    TField* moved = kxGridMapField(from);
    TField* target = kxGridMapField(to);
    if (moved && target) moved->SetIndex(target->Index());
  } else if (from >= 0 && from < selected_->Count() && to >= 0) {
    std::string line = selected_->Get(from);
    selected_->Delete(from);
    selected_->Insert(std::min(to, selected_->Count()), line);
    LayoutChanged();
  }
  Invalidate();
  if (OnColumnMoved) OnColumnMoved(this, from, to);
}

bool TkxCustomDBGrid::kxNeedsPerfectRowFit() {
  return (options_ & dgPerfectRowFit) && IsDesigning() && !IsLoading();
}

bool TkxCustomDBGrid::kxHorzScrollBarShown() {
  int sum = 0;
  int line = (options_ & dgColLines) ? GridLineWidth() : 0;
  for (int i = 0; i < ColCount(); ++i) sum += ColWidths(i) + line;
  sum += showVertScrollBar_ ? GetSystemMetrics(SM_CXHTHUMB) + 1 : 1;
  return sum > Width() && ShowHorzScrollBar();
}

// Sets the height so that no part of a row shows below the last one. It acts only if less than a
// full row is left over: without a scroll bar, with the last row ending at 100 and rows of 17, a
// height under 121 becomes 104, while 121 or more stays. The result tells whether the height
// changed.
bool TkxCustomDBGrid::PerfectRowFit() {
  RECT last = CellRect(0, RowCount() - 1);
  int bottom = last.top + DefaultRowHeight() + 1;
  bool bar = kxHorzScrollBarShown();
  int margin = bar ? 5 : 4;
  int old = Height();
  if (bar) {
    int sb = GetSystemMetrics(SM_CYHSCROLL);
    if (sb + bottom + DefaultRowHeight() + margin - 1 > Height()) SetHeight(sb + bottom + margin - 1);
  } else if (bottom + DefaultRowHeight() + margin > Height()) {
    SetHeight(bottom + margin);
  }
  return Height() != old;
}

// ---- rows (the data link's window of records)

void TkxCustomDBGrid::kxGridBeginUpdate() {
  if (redrawLock_++ == 0 && HandleAllocated() && Showing()) SendMessageA(Handle(), WM_SETREDRAW, FALSE, 0);
}

// Only the call matching the outermost kxGridBeginUpdate turns drawing on again. WM_SETREDRAW
// doesn't repaint what was missed, so the caller either passes Repaint or, like UpdateRowCount,
// invalidates the grid itself.
void TkxCustomDBGrid::kxGridEndUpdate(bool Repaint) {
  if (redrawLock_ <= 0) return;
  if (--redrawLock_ == 0 && HandleAllocated()) {
    SendMessageA(Handle(), WM_SETREDRAW, TRUE, 0);
    if (Repaint) Invalidate();
  }
}

// Fits the link's record buffer to the window, then the grid's rows to the records. Several steps
// here lead back to this method, through UpdateActive for one, and the flag makes those inner
// calls return at once.
void TkxCustomDBGrid::UpdateRowCount() {
  if (inRowCountUpdate_) return;
  inRowCountUpdate_ = true;
  zel::ZScopeExit done([&] { inRowCountUpdate_ = false; });
  int leftCol = LeftCol();
  bool rowSelect = (options_ & dgRowSelect) != 0;
  if (rowSelect) kxGridBeginUpdate();
  if (RowCount() <= titleOffset_) SetRowCount(titleOffset_ + 1);
  if (FixedRows() != titleOffset_) {
    if (RowCount() <= titleOffset_) SetRowCount(titleOffset_ + 1);
    SetFixedRows(titleOffset_);
  }
  if (link_->Active() && link_->RecordCount() != 0) {
    // The row count is raised for a moment so that VisibleRowCount tells how many rows the window
    // can hold, not how many records there are. If 12 fit and the dataset has 5 records, the
    // buffer becomes 12 and the grid gets 5 rows plus the title row. RecordCount is read after
    // SetBufferCount because it depends on the buffer.
    SetRowCount(1000);
    int visible = VisibleRowCount();
    if (visible < link_->BufferCount() && visible + titleOffset_ <= Row()) {
      Invalidate();
      DoTopRowChanged();
    }
    link_->SetBufferCount(visible);
    SetRowCount(link_->RecordCount() + titleOffset_);
    UpdateActive();
  } else {
    SetRowCount(titleOffset_ + 1);
  }
  if (rowSelect) {
    if (leftCol < ColCount()) SetLeftCol(leftCol);
    kxGridEndUpdate(false);
    Invalidate();
  }
}

// Moves the grid's current row to the link's active record; under a title row, active record 3 is
// row 4. The row is kept inside the grid's rows and never set on the title.
void TkxCustomDBGrid::UpdateActive() {
  if (!link_->Active()) return;
  int target = link_->ActiveRecord() + titleOffset_;
  if (Row() != target) {
    if (!(options_ & dgAlwaysShowEditor)) HideEditor();
    if (VisibleRowCount() < target) {
      // The record lies below what the window shows, so the buffer is fitted again and the row
      // limited to the last visible one. When UpdateRowCount itself is the caller, this call
      // returns at once.
      UpdateRowCount();
      target = VisibleRowCount() + titleOffset_ - 1;
    }
    if (target >= RowCount()) target = RowCount() - 1;
    if (target >= titleOffset_) MoveColRow(Col(), target, false, false);
  }
  if (Parent() && kx::kxInheritsFromClassName(&Parent()->ClassType(), "TkxDBCustomLookupcombo")) return;
  TField* f = SelectedField();
  // Text typed in the cell and not written yet stays in the editor (a layout change or a
  // resize); a changed record or field value refreshes it through DataChanged or RecordChanged.
  if (link_->MapCount() > 0 && f && f->Text() != editText_ && !link_->IsModified()) InvalidateEditor();
}

void TkxCustomDBGrid::UpdateScrollBar() {
  if (!showVertScrollBar_ || !link_->Active() || !HandleAllocated()) return;
  TDataSet* ds = link_->DataSet();
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  if (ds->IsSequenced()) {
    si.nMin = 1;
    si.nPage = static_cast<UINT>(VisibleRowCount());
    // Windows stops the thumb at nMax - nPage + 1, so the page size is added to the range. With
    // 100 records and 10 visible rows nMax is 109, and the last position reached is 100, the
    // number of the last record.
    si.nMax = ds->RecordCount() + static_cast<int>(si.nPage) - 1;
    SCROLLINFO cur{};
    cur.cbSize = sizeof cur;
    cur.fMask = SIF_POS;
    GetScrollInfo(Handle(), SB_VERT, &cur);
    // From dsInsert on in the order of states the record number is not asked for; the bar keeps
    // its present position.
    si.nPos = ds->State() < dsInsert ? ds->RecNo() : cur.nPos;
  } else {
    // A dataset without record numbers gets three positions: 0 at the start, 4 at the end and 2
    // anywhere between.
    si.nMin = 0;
    si.nMax = 4;
    si.nPage = 0;
    si.nPos = ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
  }
  SCROLLINFO old{};
  old.cbSize = sizeof old;
  old.fMask = SIF_ALL;
  GetScrollInfo(Handle(), SB_VERT, &old);
  // Too small a range, as with one record and one visible row, is replaced by one whose page of
  // 1000 covers all but one of its 1001 positions, so the thumb nearly fills the bar.
  if (si.nMax - si.nMin < 2) {
    si.nMin = 1;
    si.nMax = 1001;
    si.nPage = 1000;
  }
  // SetScrollInfo redraws the bar, so it is skipped when nothing changed.
  if (old.nMin == si.nMin && old.nMax == si.nMax && old.nPage == si.nPage && old.nPos == si.nPos) return;
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
}

void TkxCustomDBGrid::Scroll(int Distance) {
  if (!HandleAllocated()) return;
  // The old row is measured before UpdateActive changes Row(); both that row and the new one need
  // painting because the current row moves.
  RECT oldRow = CellRect(0, Row());
  RECT lastCell = CellRect(ColCount() - 1, Row());
  if (lastCell.right > oldRow.right) oldRow.right = lastCell.right;
  RECT client;
  AdjustClientRect(client);
  oldRow.right = client.right;
  UpdateScrollBar();
  UpdateActive();
  ValidateRect(Handle(), &oldRow);
  InvalidateRect(Handle(), &oldRow, FALSE);
  InvalidateRow(Row());
  HideEditor();
  auto showEditor = [&] {
    if ((options_ & dgAlwaysShowEditor) && !CellHasControl(Col(), Row()) && !kxIsRichTextColumn(Col(), Row()))
      ShowEditor();
  };
  if (Distance != 0) {
    HideCustomControl();
    // A move of a whole screen or more shows none of the rows drawn: they are drawn anew
    // rather than moved out of sight first.
    if (std::abs(Distance) >= VisibleRowCount()) {
      Invalidate();
      showEditor();
      if (!suppressUpdate_ && Showing()) UpdateWindow(Handle());
      DoTopRowChanged();
      CheckRowChanged();
      return;
    }
    RECT area = CellRect(indicatorOffset_, titleOffset_);
    area.left = area.left > 0 ? area.left : 0;
    area.right = client.right;
    area.bottom = client.bottom;
    // The drawn rows are shifted by whole rows, line included: 3 records down with rows of 17 and
    // row lines move the picture by -3 * 18 = -54 pixels. The titles and the indicator column are
    // outside the area, so the indicator cells are invalidated separately below.
    int step = DefaultRowHeight() + ((options_ & dgRowLines) ? 1 : 0);
    ScrollWindowEx(Handle(), 0, -Distance * step, &area, &area, nullptr, nullptr, SW_INVALIDATE);
    if (options_ & dgIndicator) {
      if (indicatorRow_ >= 0) InvalidateCell(0, indicatorRow_);
      InvalidateCell(0, Row());
    }
    showEditor();
  }
  if (!suppressUpdate_ && Showing()) UpdateWindow(Handle());
  if (Distance != 0) DoTopRowChanged();
  CheckRowChanged();
}

void TkxCustomDBGrid::DataChanged() {
  if (!HandleAllocated()) return;
  // The footer comes before CheckRowChanged at the end: it looks for a deleted record by testing
  // the bookmark of the last reported row, which CheckRowChanged replaces with a new one.
  CheckUpdateFooter();
  TDataSource* src = DataSource();
  TDataSet* ds = link_->DataSet();
  if (src && ((src->State() == dsInsert && ds && !(ds->Bof() && ds->Eof())) || src->State() == dsBrowse))
    HideCustomControl();
  UpdateRowCount();
  UpdateScrollBar();
  UpdateActive();
  InvalidateEditor();
  ValidateRect(Handle(), nullptr);
  Invalidate();
  CheckRowChanged();
}

void TkxCustomDBGrid::RecordChanged(TField* Field) {
  if (!HandleAllocated()) return;
  if (Field) {
    // A field that isn't shown leaves dc one past the last data column, so no displayed field's
    // cell is repainted for it.
    int dc = link_->MapCount();
    for (int i = 0; i < link_->MapCount(); ++i)
      if (kxGridMapField(i) == Field) {
        dc = i;
        break;
      }
    InvalidateCell(indicatorOffset_ + dc, Row());
  } else {
    InvalidateRow(Row());
  }
  // A change in a field other than the selected one must not touch the editor. A null Field,
  // meaning the whole record, goes on to the comparison.
  if (Field && Field != SelectedField()) return;
  TField* f = SelectedField();
  if (f && f->Text() != editText_) {
    InvalidateEditor();
    if (InplaceEditor()) InplaceEditor()->Deselect();
  }
}

void TkxCustomDBGrid::EditingChanged() {
  if (options_ & dgIndicator) InvalidateCell(0, link_->ActiveRecord() + titleOffset_);
}

void TkxCustomDBGrid::FieldChanged(TField* Field) { DoFieldChanged(Field); }

// Starts the row and column state afresh when the dataset opens or closes. The bookmarks belong to
// the former set of records and are dropped; an empty row bookmark makes the next CheckRowChanged
// report a change. Without a window the column entry is put off until CheckRowChanged, which
// CreateWnd calls. Closing sets lastCol_ to -1, so that reopening enters the column again.
void TkxCustomDBGrid::LinkActive(bool Value) {
  if (!Value) HideEditor();
  LayoutChanged();
  UpdateScrollBar();
  if (Value) {
    anchorBookmark_.clear();
    anchorSet_ = false;
  }
  rowChangeBookmark_.clear();
  masterBookmark_.clear();
  if (Value) {
    if (HandleAllocated()) {
      if (Col() != lastCol_) {
        ColEnter();
        lastCol_ = Col();
      }
    } else {
      colEntryPending_ = true;
    }
    footerUpdatePending_ = true;
  } else {
    lastCol_ = -1;
  }
}

// Compares the current record with the one last reported and raises the row event if they differ;
// results 0 and 2 both mean the same record. DoRowChanged already raises the cell event, so
// rowChangeReported_ then silences the one that a postponed ColEnter would add. The flag gets its
// earlier value back on leaving.
void TkxCustomDBGrid::CheckRowChanged() {
  bool saved = rowChangeReported_;
  zel::ZScopeExit restore([&, saved] {
    rowChangeReported_ = saved;
    // This runs while the scope is being left, possibly because of another exception, so nothing
    // may escape from it.
    try {
      HideCellHint();
    } catch (...) {
    }
  });
  TDataSet* ds = link_->DataSet();
  // OnUpdateFooter counts too, although no row event may be wanted: CheckUpdateFooter relies on
  // the bookmark kept here.
  if (ds && ds->Active() && (OnRowChanged || OnCellChanged || OnUpdateFooter)) {
    TBookmark fresh = ds->GetBookmark();
    if (rowChangeBookmark_.empty()) {
      DoRowChanged();
      rowChangeReported_ = true;
    } else if (!fresh.empty()) {
      int r = kx::kxCompareBookmarks(ds, rowChangeBookmark_, fresh);
      if (r != 0 && r != 2) {
        DoRowChanged();
        rowChangeReported_ = true;
      }
    } else if (ds->State() == dsInsert) {
      DoRowChanged();
      rowChangeReported_ = true;
    }
    ds->FreeBookmark(rowChangeBookmark_);
    rowChangeBookmark_ = fresh;
  }
  if (colEntryPending_) {
    colEntryPending_ = false;
    ColEnter();
    DoUpdateFooter();
  }
}

// Raises the footer event only in browse state; in other states a pending request is kept for
// later. Besides such requests, two things call for an update: the master dataset has moved to
// another record, or the last reported row's bookmark is no longer valid.
void TkxCustomDBGrid::CheckUpdateFooter() {
  if (!OnUpdateFooter || !HandleAllocated()) return;
  TDataSource* src = DataSource();
  if (!src || src->State() != dsBrowse) return;
  TDataSet* ds = src->DataSet();
  if (!footerUpdatePending_) {
    TDataSource* master = kx::kxGetDataSource(ds);
    if (!master) master = kx::kxGetMasterSource(ds);
    if (master && master->DataSet()) {
      TBookmark fresh = master->DataSet()->GetBookmark();
      int r = kx::kxCompareBookmarks(master->DataSet(), masterBookmark_, fresh);
      if (r != 2 && r != 0) footerUpdatePending_ = true;
      master->DataSet()->FreeBookmark(masterBookmark_);
      masterBookmark_ = fresh;
    }
  }
  if (!footerUpdatePending_ && !rowChangeBookmark_.empty() && !ds->BookmarkValid(rowChangeBookmark_))
    footerUpdatePending_ = true;
  if (footerUpdatePending_) DoUpdateFooter();
  footerUpdatePending_ = false;
}

// ---- events

void TkxCustomDBGrid::DoCreateHintWindow(TkxGridHintWindow* HintWindow, TField* Field, const RECT& R,
                                         bool& WordWrap, int& MaxWidth, int& MaxHeight, bool& DoDefault) {
  if (OnCreateHintWindow) OnCreateHintWindow(this, HintWindow, Field, R, WordWrap, MaxWidth, MaxHeight, DoDefault);
}
void TkxCustomDBGrid::DoTitleButtonClick(const std::string& FieldName) {
  if (OnTitleButtonClick) OnTitleButtonClick(this, FieldName);
}
void TkxCustomDBGrid::DoCalcTitleAttributes(const std::string& FieldName, TFont* AFont, TBrush* ABrush,
                                            TAlignment& ATitleAlignment) {
  if (OnCalcTitleAttributes) OnCalcTitleAttributes(this, FieldName, AFont, ABrush, ATitleAlignment);
}
void TkxCustomDBGrid::DoDrawTitleCell(TCanvas* Canvas_, TField* Field, const RECT& Rect, bool& DefaultDrawing_) {
  if (OnDrawTitleCell) OnDrawTitleCell(this, Canvas_, Field, Rect, DefaultDrawing_);
}
void TkxCustomDBGrid::DoCalcTitleImage(TField* Field, TkxTitleImageAttributes& Attributes) {
  if (OnCalcTitleImage) OnCalcTitleImage(this, Field, Attributes);
}
TColor TkxCustomDBGrid::ColumnColor(int) { return Color(); }
void TkxCustomDBGrid::DoTopRowChanged() {
  if (OnTopRowChanged) OnTopRowChanged(this);
}
void TkxCustomDBGrid::DoRowChanged() {
  if (OnRowChanged) OnRowChanged(this);
  DoCellChanged();
}
// Silent once CheckRowChanged has set the flag, so one change of row doesn't raise the cell event
// twice.
void TkxCustomDBGrid::DoCellChanged() {
  if (OnCellChanged && !rowChangeReported_) OnCellChanged(this);
}
void TkxCustomDBGrid::DoFieldChanged(TField* Field) {
  if (OnFieldChanged) OnFieldChanged(this, Field);
}
void TkxCustomDBGrid::DoUpdateFooter() {
  if (OnUpdateFooter) OnUpdateFooter(this);
}
void TkxCustomDBGrid::ColEnter() {
  if (OnColEnter) OnColEnter(this);
  DoCellChanged();
}
void TkxCustomDBGrid::ColExit() {
  if (OnColExit) OnColExit(this);
}
// A column without a field gives an empty text, so Text is set in either case.
void TkxCustomDBGrid::GetFieldText(int DataCol, std::string& Text) {
  TField* f = kxGridMapField(DataCol);
  Text = f ? f->DisplayText() : std::string();
}
void TkxCustomDBGrid::DrawDataCell(const RECT& Rect, TField* Field, TGridDrawState State) {
  if (OnDrawDataCell) OnDrawDataCell(this, Rect, Field, State);
}
bool TkxCustomDBGrid::CellHasControl(int, int) { return false; }
void TkxCustomDBGrid::InvalidValue(TField* Field) { kx::kxIntl()->kxRaisePictureError(this, Field); }
// Goes through the link, not straight to the grid's UpdateData, so that inUpdateData_ is set
// during the write and nothing is written when no text is pending.
void TkxCustomDBGrid::CommitCellEdit() { link_->UpdateData(); }

}  // namespace kxgrid
