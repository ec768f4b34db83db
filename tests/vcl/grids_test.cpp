// Grids and their helpers: which hook of TCustomGrid fires when (cells painted with their
// states, column sizing, column moves, scrolling, the editor's life), the geometry of cells,
// the in-place editor on the masked edit, and the drawing helpers the grids use: bitmaps
// from resources and blob bytes, copy modes, BrushCopy, StretchDraw, image lists, timers
// and hint windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "Grids.h"
#include "HintCtrls.h"
#include "ImgList.h"
#include "Streams.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

struct FormScope {
  TForm* form = Create<TForm>();
  FormScope() { form->SetBounds(40, 40, 420, 300); }
  ~FormScope() { form->Free(); }
};

// A grid that logs its hooks and the cells it paints.
class TLogGrid : public TCustomGrid {
  VCL_CLASS(TLogGrid, TCustomGrid)
 public:
  using TCustomGrid::TCustomGrid;
  struct Cell {
    int col, row;
    RECT rect;
    TGridDrawState state;
  };
  std::vector<Cell> cells;
  std::vector<std::string> log;
  std::string cellText = "abc";
  bool acceptDigitsOnly = false;
  bool modifiable = true;

  bool CanEditAcceptKey(char key) override { return !acceptDigitsOnly || (key >= '0' && key <= '9'); }
  bool CanEditModify() override {
    log.push_back("CanEditModify");
    return modifiable;
  }
  std::string GetEditText(int col, int row) override {
    log.push_back("GetEditText " + std::to_string(col) + "," + std::to_string(row));
    return cellText;
  }
  void SetEditText(int, int, const std::string& value) override { log.push_back("SetEditText " + value); }
  using TCustomGrid::MoveColRow;

 protected:
  void DrawCell(int col, int row, const RECT& rect, TGridDrawState state) override {
    cells.push_back({col, row, rect, state});
  }
  void ColWidthsChanged() override {
    log.push_back("ColWidthsChanged");
    TCustomGrid::ColWidthsChanged();
  }
  void ColumnMoved(int from, int to) override {
    log.push_back("ColumnMoved " + std::to_string(from) + "," + std::to_string(to));
  }
  void TopLeftChanged() override {
    log.push_back("TopLeftChanged " + std::to_string(LeftCol()) + "," + std::to_string(TopRow()));
    TCustomGrid::TopLeftChanged();
  }
  TInplaceEdit* CreateEditor() override {
    log.push_back("CreateEditor");
    return TCustomGrid::CreateEditor();
  }

 public:
  std::vector<unsigned> scrolls;

 protected:
  void TimedScroll(unsigned direction) override {
    scrolls.push_back(direction);
    TCustomGrid::TimedScroll(direction);
  }
};

// Keys sent to the window that has the focus, as the message loop would hand them over
// (independent of which window is in the foreground while other programs run).
void KeyToFocus(WORD vk) {
  HWND h = GetFocus();
  SendMessageA(h, WM_KEYDOWN, vk, 1);
  SendMessageA(h, WM_KEYUP, vk, 0xC0000001);
}
void CharToFocus(char c) {
  HWND h = GetFocus();
  SendMessageA(h, WM_CHAR, static_cast<unsigned char>(c), 1);
}

bool Has(const std::vector<std::string>& log, const std::string& entry) {
  for (const auto& e : log)
    if (e == entry) return true;
  return false;
}

TEST(Grids, GeometryOfCellsAndTheVisibleCounts) {
  FormScope fs;
  auto* g = Create<TLogGrid>(fs.form);
  g->SetParent(fs.form);
  g->SetScrollBars(ssNone);
  g->SetBounds(0, 0, 300, 200);
  g->SetColCount(6);
  g->SetRowCount(20);
  g->SetDefaultRowHeight(20);
  g->SetColWidths(0, 30);
  RECT client;
  GetClientRect(g->Handle(), &client);
  // Fixed column 0 (30 + line), then 64 + line per column.
  RECT r = g->CellRect(2, 3);
  EXPECT_EQ(r.left, 31 + 65);
  EXPECT_EQ(r.top, 3 * 21);
  EXPECT_EQ(r.right - r.left, 64);
  EXPECT_EQ(r.bottom - r.top, 20);
  TGridCoord c = g->MouseCoord(r.left + 5, r.top + 5);
  EXPECT_EQ(c.X, 2);
  EXPECT_EQ(c.Y, 3);
  EXPECT_EQ(g->MouseCoord(-1, 5).X, -1);
  EXPECT_EQ(g->VisibleRowCount(), (client.bottom - 21 + 1) / 21);
  EXPECT_EQ(g->VisibleColCount(), (client.right - 31 + 1) / 65);
  // Scrolling moves the cells and hides those left of the left column.
  g->SetLeftCol(2);
  EXPECT_TRUE(Has(g->log, "TopLeftChanged 2,1"));
  EXPECT_EQ(g->CellRect(1, 3).right, 0);
  EXPECT_EQ(g->CellRect(2, 3).left, 31);
  // The current cell is scrolled into view.
  g->log.clear();
  g->SetRow(19);
  EXPECT_EQ(g->TopRow(), 19 - g->VisibleRowCount() + 1);
  EXPECT_EQ(g->log.size(), 1u);
  EXPECT_THROW(g->SetColWidths(6, 10), EInvalidGridOperation);
}

TEST(Grids, PaintVisitsEveryShownCellWithItsState) {
  FormScope fs;
  auto* g = Create<TLogGrid>(fs.form);
  g->SetParent(fs.form);
  g->SetBounds(0, 0, 300, 200);
  g->SetColCount(3);
  g->SetRowCount(3);
  g->SetOptions(g->Options() | goEditing);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    if (GetFocus() != g->Handle()) g->SetFocus();
    ui::Pump(10);
    return GetFocus() == g->Handle();
  }));
  g->MoveColRow(2, 1, true, true);
  g->cells.clear();
  RedrawWindow(g->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_EQ(g->cells.size(), 9u);
  for (const auto& cell : g->cells) {
    bool fixed = cell.col == 0 || cell.row == 0;
    EXPECT_EQ((cell.state & gdFixed) != 0, fixed) << cell.col << "," << cell.row;
    bool current = cell.col == 2 && cell.row == 1;
    EXPECT_EQ((cell.state & gdSelected) != 0, current) << cell.col << "," << cell.row;
    EXPECT_EQ((cell.state & gdFocused) != 0, current) << cell.col << "," << cell.row;
    RECT expect = g->CellRect(cell.col, cell.row);
    EXPECT_TRUE(EqualRect(&expect, &cell.rect));
  }
  // With goRowSelect the whole row is selected.
  g->SetOptions(g->Options() | goRowSelect);
  g->cells.clear();
  RedrawWindow(g->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  int selected = 0;
  for (const auto& cell : g->cells)
    if (cell.state & gdSelected) ++selected;
  EXPECT_EQ(selected, 2);
}

// A grid whose cells change the context's state as they draw: each notes the state it found.
class TStateGrid : public TCustomGrid {
  VCL_CLASS(TStateGrid, TCustomGrid)
 public:
  using TCustomGrid::TCustomGrid;
  struct State {
    COLORREF text, back;
    int bkMode, rop2;
    UINT align;
    POINT pos, viewport;
    HGDIOBJ font, pen;
    RECT clipBox;
    RECT cell;
  };
  std::vector<State> seen;
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  ~TStateGrid() override { DeleteObject(font); }

 protected:
  void DrawCell(int, int, const RECT& rect, TGridDrawState) override {
    HDC dc = Canvas().Handle();
    State s{};
    s.text = GetTextColor(dc);
    s.back = GetBkColor(dc);
    s.bkMode = GetBkMode(dc);
    s.rop2 = GetROP2(dc);
    s.align = GetTextAlign(dc);
    GetCurrentPositionEx(dc, &s.pos);
    GetViewportOrgEx(dc, &s.viewport);
    s.font = GetCurrentObject(dc, OBJ_FONT);
    s.pen = GetCurrentObject(dc, OBJ_PEN);
    GetClipBox(dc, &s.clipBox);
    s.cell = rect;
    seen.push_back(s);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    SetBkMode(dc, TRANSPARENT);
    SetROP2(dc, R2_XORPEN);
    SetTextAlign(dc, TA_RIGHT);
    MoveToEx(dc, 7, 8, nullptr);
    SetViewportOrgEx(dc, 3, 3, nullptr);
    SelectObject(dc, font);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    IntersectClipRect(dc, 0, 0, 1, 1);
  }
};

TEST(Grids, EachCellDrawsFromTheContextStateOfThePaint) {
  FormScope fs;
  auto* g = Create<TStateGrid>(fs.form);
  g->SetParent(fs.form);
  g->SetBounds(0, 0, 300, 200);
  g->SetColCount(3);
  g->SetRowCount(3);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  g->seen.clear();
  RedrawWindow(g->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_EQ(g->seen.size(), 9u);
  const TStateGrid::State& first = g->seen[0];
  EXPECT_NE(first.font, static_cast<HGDIOBJ>(g->font));
  for (const auto& s : g->seen) {
    SCOPED_TRACE(std::to_string(s.cell.left) + "," + std::to_string(s.cell.top));
    EXPECT_EQ(s.text, first.text);
    EXPECT_EQ(s.back, first.back);
    EXPECT_EQ(s.bkMode, first.bkMode);
    EXPECT_EQ(s.rop2, first.rop2);
    EXPECT_EQ(s.align, first.align);
    EXPECT_EQ(s.pos.x, first.pos.x);
    EXPECT_EQ(s.pos.y, first.pos.y);
    EXPECT_EQ(s.viewport.x, first.viewport.x);
    EXPECT_EQ(s.viewport.y, first.viewport.y);
    EXPECT_EQ(s.font, first.font);
    EXPECT_EQ(s.pen, first.pen);
    // Each cell is clipped to itself, whatever the cell before it clipped to.
    RECT clipped;
    EXPECT_TRUE(IntersectRect(&clipped, &s.clipBox, &s.cell));
    EXPECT_EQ(s.clipBox.right - s.clipBox.left, std::min<LONG>(s.cell.right, 300) - s.cell.left);
  }
}

TEST(Grids, ColumnSizingByTheMouseAndMovesReachTheirHooks) {
  FormScope fs;
  auto* g = Create<TLogGrid>(fs.form);
  g->SetParent(fs.form);
  g->SetBounds(0, 0, 400, 200);
  g->SetColCount(4);
  g->SetOptions(g->Options() | goColSizing);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  // The border right of column 1 (64 + 1 + 64) in the title row.
  int border = 64 + 1 + 64;
  EXPECT_TRUE(g->Sizing(border, 5));
  EXPECT_FALSE(g->Sizing(border, 40));
  EXPECT_FALSE(g->Sizing(border - 20, 5));
  HWND h = g->Handle();
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(border, 5));
  SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(border + 30, 5));
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(border + 30, 5));
  EXPECT_EQ(g->ColWidths(1), 94);
  EXPECT_TRUE(Has(g->log, "ColWidthsChanged"));

  g->SetColWidths(3, 50);
  g->SetTabStops(3, false);
  g->log.clear();
  g->MoveColumn(3, 1);
  EXPECT_EQ(g->log, (std::vector<std::string>{"ColumnMoved 3,1"}));
  EXPECT_EQ(g->ColWidths(1), 50);
  EXPECT_FALSE(g->TabStops(1));
  EXPECT_EQ(g->ColWidths(2), 94);
  EXPECT_THROW(g->MoveColumn(4, 1), EInvalidGridOperation);
}

TEST(Grids, HoldingTheMouseBeyondAnEdgeScrollsByTimerUntilReleasedOrBack) {
  FormScope fs;
  auto* g = Create<TLogGrid>(fs.form);
  g->SetParent(fs.form);
  g->SetBounds(0, 0, 400, 200);
  g->SetColCount(20);
  g->SetRowCount(40);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  HWND h = g->Handle();
  RECT client;
  GetClientRect(h, &client);
  // The real pointer stays away from the grid, so that only the posted moves count.
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2);
  ui::Pump(30);
  const POINT inside{100, 60};  // column 1, row 2
  struct Case {
    const char* what;
    POINT beyond;
    unsigned direction;
  };
  const std::vector<Case> cases = {
      {"below the bottom", {100, client.bottom + 20}, sdDown},
      {"right of the right edge", {client.right + 20, 60}, sdRight},
      {"above the top", {100, -20}, sdUp},
      {"over the fixed row", {100, 10}, sdUp},
      {"left of the left edge", {-20, 60}, sdLeft},
      {"over the fixed column", {10, 60}, sdLeft},
      {"beyond the bottom right corner", {client.right + 5, client.bottom + 5}, sdDown | sdRight},
  };
  for (const auto& c : cases) {
    g->SetLeftCol(5);
    g->SetTopRow(10);
    g->scrolls.clear();
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
    PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.beyond.x, c.beyond.y));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return g->scrolls.size() >= 3; }, 3000)) << c.what;
    EXPECT_EQ(GetCapture(), h) << c.what;
    for (unsigned d : g->scrolls) EXPECT_EQ(d, c.direction) << c.what;
    if (c.direction == sdDown) {
      EXPECT_GT(g->TopRow(), 10) << c.what;
    }
    if (c.direction == sdLeft) {
      EXPECT_LT(g->LeftCol(), 5) << c.what;
    }
    // Released: the timer stops with the capture.
    PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(c.beyond.x, c.beyond.y));
    ASSERT_TRUE(testsupport::WaitSettled(h));
    size_t count = g->scrolls.size();
    ui::Pump(300);  // no scroll may come within this time
    EXPECT_EQ(g->scrolls.size(), count) << c.what;
    EXPECT_NE(GetCapture(), h) << c.what;
  }

  // Back over the cells the scrolling stops while the button is still held, and the current
  // cell follows the pointer; beyond the edge again it goes on.
  g->SetLeftCol(1);
  g->SetTopRow(1);
  g->scrolls.clear();
  PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, client.bottom + 20));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return g->scrolls.size() >= 2; }, 3000));
  int targetRow = g->TopRow() + 1;
  RECT target = g->CellRect(3, targetRow);
  ASSERT_LT(target.left, target.right);
  POINT back{target.left + 5, target.top + 5};
  PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(back.x, back.y));
  ASSERT_TRUE(testsupport::WaitSettled(h));
  size_t count = g->scrolls.size();
  ui::Pump(300);  // no scroll may come within this time
  EXPECT_EQ(g->scrolls.size(), count);
  EXPECT_EQ(GetCapture(), h);
  EXPECT_EQ(g->Col(), 3);
  EXPECT_EQ(g->Row(), targetRow);
  PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right + 20, back.y));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return g->scrolls.size() >= count + 2; }, 3000));
  EXPECT_EQ(g->scrolls.back(), unsigned(sdRight));
  // Losing the capture to another window stops it as a release does.
  ReleaseCapture();
  ASSERT_TRUE(testsupport::WaitSettled(h));
  count = g->scrolls.size();
  ui::Pump(300);  // no scroll may come within this time
  EXPECT_EQ(g->scrolls.size(), count);

  // A click on a fixed cell or on the current cell of an editing grid selects nothing.
  g->SetOptions(g->Options() | goEditing);
  g->scrolls.clear();
  RECT current = g->CellRect(g->Col(), g->Row());
  PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(current.left + 5, current.top + 5));
  PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, client.bottom + 20));
  ASSERT_TRUE(testsupport::WaitSettled(h));
  ui::Pump(300);  // no scroll may come within this time
  EXPECT_TRUE(g->scrolls.empty());
  PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(100, client.bottom + 20));
  EXPECT_TRUE(testsupport::WaitSettled(h));
}

// The cursor the grid sets for a hit test at the client point, as the window manager asks
// for it: WM_NCHITTEST with the screen point, then WM_SETCURSOR.
HCURSOR CursorAt(HWND h, int x, int y, WORD hit = HTCLIENT) {
  SetCursor(LoadCursor(nullptr, IDC_CROSS));
  POINT p{x, y};
  ClientToScreen(h, &p);
  SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(hit, WM_MOUSEMOVE));
  return GetCursor();
}

TEST(Grids, TheSizingCursorOverColumnBordersThatMayBeDragged) {
  FormScope fs;
  auto* g = Create<TLogGrid>(fs.form);
  g->SetParent(fs.form);
  g->SetBounds(0, 0, 400, 200);
  g->SetColCount(4);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  HWND h = g->Handle();
  HCURSOR sizing = LoadCursor(nullptr, IDC_SIZEWE);
  int border = 64 + 1 + 64;
  struct Case {
    const char* what;
    bool colSizing;
    int x, y;
    WORD hit;
    bool sizingCursor;
  };
  const std::vector<Case> cases = {
      {"on a title border", true, border, 5, HTCLIENT, true},
      {"on the fixed column's border", true, 64, 5, HTCLIENT, true},
      {"one pixel left of a border", true, border - 2, 5, HTCLIENT, true},
      {"inside a title cell", true, border - 20, 5, HTCLIENT, false},
      {"on the border below the titles", true, border, 40, HTCLIENT, false},
      {"over the scroll bar", true, border, 5, HTHSCROLL, false},
      {"without column sizing", false, border, 5, HTCLIENT, false},
  };
  for (const auto& c : cases) {
    g->SetOptions(c.colSizing ? g->Options() | goColSizing : g->Options() & ~goColSizing);
    EXPECT_EQ(CursorAt(h, c.x, c.y, c.hit) == sizing, c.sizingCursor) << c.what;
  }
}

TEST(Grids, EditorLifeAndTheEditingQuestions) {
  FormScope fs;
  auto* g = Create<TLogGrid>(fs.form);
  g->SetParent(fs.form);
  g->SetBounds(0, 0, 400, 200);
  g->SetOptions(g->Options() | goEditing);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    if (GetFocus() != g->Handle()) g->SetFocus();
    ui::Pump(10);
    return GetFocus() == g->Handle();
  }));
  // A typed character shows the editor, which asks for the text and then takes the key.
  g->acceptDigitsOnly = true;
  ASSERT_EQ(GetFocus(), g->Handle());
  CharToFocus('7');
  ASSERT_NE(g->InplaceEditor(), nullptr);
  EXPECT_TRUE(g->InplaceEditor()->Visible());
  EXPECT_TRUE(g->EditorMode());
  EXPECT_EQ(g->log.at(0), "CreateEditor");
  EXPECT_TRUE(Has(g->log, "GetEditText 1,1"));
  EXPECT_TRUE(Has(g->log, "CanEditModify"));
  EXPECT_EQ(g->InplaceEditor()->Text(), "7");
  EXPECT_TRUE(Has(g->log, "SetEditText 7"));
  RECT cell = g->CellRect(1, 1);
  EXPECT_EQ(g->InplaceEditor()->Left(), cell.left);
  EXPECT_EQ(g->InplaceEditor()->Width(), cell.right - cell.left);
  // A key that CanEditAcceptKey refuses beeps and changes nothing.
  std::vector<unsigned> beeps;
  ResponderScope responder{TResponder{nullptr, nullptr, [&](unsigned t) { beeps.push_back(t); }}};
  CharToFocus('a');
  EXPECT_EQ(g->InplaceEditor()->Text(), "7");
  EXPECT_EQ(beeps.size(), 1u);
  // A key refused by CanEditModify changes nothing either; nor do Delete, Shift+Delete,
  // Shift+Insert, pastes, cuts and clears, which ask it first.
  g->modifiable = false;
  CharToFocus('8');
  EXPECT_EQ(g->InplaceEditor()->Text(), "7");
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  HWND editor = g->InplaceEditor()->Handle();
  auto shifted = [](WORD vk) {
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE saved = keys[VK_SHIFT];
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    KeyToFocus(vk);
    keys[VK_SHIFT] = saved;
    SetKeyboardState(keys);
  };
  const Change refused[] = {
      {"Delete", [] { KeyToFocus(VK_DELETE); }},
      {"Shift+Delete", [&] { shifted(VK_DELETE); }},
      {"Shift+Insert", [&] { shifted(VK_INSERT); }},
      {"WM_PASTE", [&] { SendMessageA(editor, WM_PASTE, 0, 0); }},
      {"WM_CUT", [&] { SendMessageA(editor, WM_CUT, 0, 0); }},
      {"WM_CLEAR", [&] { SendMessageA(editor, WM_CLEAR, 0, 0); }},
  };
  for (const Change& c : refused) {
    g->InplaceEditor()->SelectAll();
    g->log.clear();
    c.make();
    EXPECT_EQ(g->InplaceEditor()->Text(), "7") << c.what;
    EXPECT_TRUE(Has(g->log, "CanEditModify")) << c.what;
  }
  g->modifiable = true;
  // Down goes from the editor to the grid: the editor follows the current cell.
  g->log.clear();
  KeyToFocus(VK_DOWN);
  EXPECT_EQ(g->Row(), 2);
  EXPECT_TRUE(Has(g->log, "GetEditText 1,2"));
  // Enter hides the editor and hands its text over.
  g->log.clear();
  KeyToFocus(VK_RETURN);
  CharToFocus('\r');
  EXPECT_FALSE(g->InplaceEditor()->Visible());
  EXPECT_FALSE(g->EditorMode());
  EXPECT_TRUE(Has(g->log, "SetEditText abc"));
  EXPECT_EQ(GetFocus(), g->Handle());
}

// A 2 x 2 24-bit bitmap file: red, green / blue, white (top row first).
std::string SmallBmp() {
  std::string pixels;
  // Bottom row first, each row padded to 4 bytes: blue, white | red, green.
  const unsigned char rows[2][8] = {{0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0}};
  for (const auto& row : rows) pixels.append(reinterpret_cast<const char*>(row), 8);
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = 2;
  ih.biHeight = 2;
  ih.biPlanes = 1;
  ih.biBitCount = 24;
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = static_cast<DWORD>(fh.bfOffBits + pixels.size());
  std::string out(reinterpret_cast<const char*>(&fh), sizeof fh);
  out.append(reinterpret_cast<const char*>(&ih), sizeof ih);
  return out + pixels;
}

// How many of the file's shorter prefixes the bitmap refuses, each with the library's text.
size_t RefusedPrefixes(const std::string& file) {
  size_t refused = 0;
  for (size_t n = 0; n < file.size(); ++n) {
    try {
      TBitmap x;
      x.LoadFromBytes(file.substr(0, n));
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Imagem Bitmap inv\xE1lida");
      ++refused;
    }
  }
  return refused;
}

TEST(Graphics, BitmapsFromBytesStreamsAndResources) {
  TBitmap b;
  EXPECT_TRUE(b.Empty());
  b.LoadFromBytes(SmallBmp());
  ASSERT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(b.Pixel(1, 0), 0x00FF00u);
  EXPECT_EQ(b.Pixel(0, 1), 0x0000FFu);
  EXPECT_EQ(b.Pixel(1, 1), 0xFFFFFFu);
  TMemoryStream s;
  s.WriteString("xx" + SmallBmp());
  s.SetPosition(2);
  TBitmap c;
  c.LoadFromStream(s);
  EXPECT_EQ(c.Pixel(1, 0), 0x00FF00u);
  // A module without the resource leaves the bitmap empty.
  TBitmap r;
  EXPECT_FALSE(r.LoadFromResourceName(GetModuleHandleA(nullptr), "NOSUCHPICTURE"));
  EXPECT_TRUE(r.Empty());
  // Damaged data raises the library's error, never faults: every prefix and bytes flipped.
  std::string good = SmallBmp();
  EXPECT_EQ(RefusedPrefixes(good), good.size());
  uint32_t seed = testsupport::TestSeed();
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      bad[(seed >> 8) % bad.size()] = static_cast<char>(seed >> 16);
    }
    try {
      TBitmap x;
      x.LoadFromBytes(bad);
    } catch (const EInvalidGraphic&) {
    }
  }
}

// A 2 x 1 bit-field bitmap file whose info header is headerSize bytes long, its three
// masks 40 bytes into the header (behind a 40-byte header, inside a larger one); the
// pixels follow the header and the masks.
std::string BitFieldBmp(DWORD headerSize, WORD bits, const DWORD (&masks)[3], const DWORD (&pixels)[2]) {
  BITMAPINFOHEADER ih{};
  ih.biSize = headerSize;
  ih.biWidth = 2;
  ih.biHeight = 1;
  ih.biPlanes = 1;
  ih.biBitCount = bits;
  ih.biCompression = BI_BITFIELDS;
  std::string info(reinterpret_cast<const char*>(&ih), sizeof ih);
  info.append(reinterpret_cast<const char*>(masks), sizeof masks);
  // The rest of a larger header (alpha mask, colour space) is filled with bytes that are
  // no masks.
  if (info.size() < headerSize) info.append(headerSize - info.size(), '\x5A');
  std::string row;
  for (DWORD p : pixels) row.append(reinterpret_cast<const char*>(&p), bits / 8);
  row.resize((row.size() + 3) / 4 * 4, '\0');  // rows are padded to 4 bytes
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = static_cast<DWORD>(sizeof fh + info.size());
  fh.bfSize = static_cast<DWORD>(fh.bfOffBits + row.size());
  return std::string(reinterpret_cast<const char*>(&fh), sizeof fh) + info + row;
}

TEST(Graphics, BitFieldMasksAreReadWhereTheHeaderKeepsThem) {
  // Masks unlike the defaults of their width (5-5-5; red in the high byte), so that a
  // bitmap read with other masks than its own shows other colours.
  const DWORD masks565[3] = {0xF800, 0x07E0, 0x001F};
  const DWORD red565[2] = {0xF800, 0x07E0};
  const DWORD masksBgr[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  const DWORD redBgr[2] = {0x000000FF, 0x00FF0000};
  struct Width {
    WORD bits;
    const DWORD (&masks)[3];
    const DWORD (&pixels)[2];
    uint32_t left, right;
  };
  const Width widths[] = {{16, masks565, red565, 0xFF0000u, 0x00FF00u}, {32, masksBgr, redBgr, 0xFF0000u, 0x0000FFu}};
  // Header sizes: plain, between plain and the smallest that holds the masks (refused:
  // the masks would straddle its end), and the larger headers up to the fifth version.
  const struct {
    DWORD size;
    bool read;
  } headers[] = {{40, true}, {41, false}, {44, false}, {51, false}, {52, true}, {56, true}, {108, true}, {124, true}};
  for (const Width& w : widths) {
    for (const auto& h : headers) {
      SCOPED_TRACE("header " + std::to_string(h.size) + ", " + std::to_string(w.bits) + " bits");
      const std::string file = BitFieldBmp(h.size, w.bits, w.masks, w.pixels);
      TBitmap b;
      try {
        b.LoadFromBytes(file);
        EXPECT_TRUE(h.read) << "read";
        EXPECT_EQ(b.Pixel(0, 0), w.left);
        EXPECT_EQ(b.Pixel(1, 0), w.right);
      } catch (const EInvalidGraphic& e) {
        EXPECT_FALSE(h.read) << "refused";
        EXPECT_EQ(e.Message(), "Imagem Bitmap inv\xE1lida");
      }
      // Every shorter file lacks bytes of the header, the masks or the pixels.
      EXPECT_EQ(RefusedPrefixes(file), file.size());
    }
  }
}

TEST(Graphics, CopyModesBrushCopyStretchDrawAndImageLists) {
  TBitmap src;
  src.LoadFromBytes(SmallBmp());
  TBitmap dst(8, 8);
  dst.Canvas().Brush().SetColor(0x808080);
  dst.Canvas().FillRect(RECT{0, 0, 8, 8});
  // SRCAND keeps white's background: the white source pixel leaves grey.
  dst.Canvas().SetCopyMode(SRCAND);
  dst.Canvas().Draw(0, 0, src);
  EXPECT_EQ(dst.Pixel(1, 1), 0x808080u);
  EXPECT_EQ(dst.Pixel(0, 0), 0x800000u);
  dst.Canvas().SetCopyMode(SRCCOPY);
  // StretchDraw fills the rectangle: each source pixel becomes 3 x 3.
  dst.Canvas().StretchDraw(RECT{2, 2, 8, 8}, src);
  EXPECT_EQ(dst.Pixel(2, 2), 0xFF0000u);
  EXPECT_EQ(dst.Pixel(4, 4), 0xFF0000u);
  EXPECT_EQ(dst.Pixel(7, 7), 0xFFFFFFu);
  EXPECT_EQ(dst.Pixel(5, 2), 0x00FF00u);
  // BrushCopy replaces one colour by the brush's.
  dst.Canvas().Brush().SetColor(clYellow);
  dst.Canvas().BrushCopy(RECT{0, 0, 2, 2}, src, RECT{0, 0, 2, 2}, clWhite);
  EXPECT_EQ(dst.Pixel(1, 1), 0xFFFF00u);
  EXPECT_EQ(dst.Pixel(0, 1), 0x0000FFu);
  // Text sizes without a device context use the screen's.
  TCanvas loose;
  EXPECT_GT(loose.TextWidth("0000"), loose.TextWidth("0"));
  EXPECT_GT(loose.TextHeight("W"), 5);

  TImageList list;
  list.SetSize(2, 2);
  EXPECT_EQ(list.Add(src), 0);
  TBitmap target(6, 6);
  list.Draw(target.Canvas(), 3, 3, 0);
  EXPECT_EQ(target.Pixel(3, 3), 0xFF0000u);
  EXPECT_EQ(target.Pixel(4, 4), 0xFFFFFFu);
  list.Draw(target.Canvas(), 0, 0, 5);  // no such picture: nothing
  EXPECT_EQ(target.Pixel(0, 0), 0xFFFFFFu);
}

TEST(Graphics, CanvasObjectsFollowTheirAttributes) {
  TBitmap b(40, 20);
  TCanvas& c = b.Canvas();
  HDC dc = c.Handle();
  // Brush and pen colours change between calls: each call draws with the colour it has.
  const struct {
    TColor colour;
    uint32_t rgb;
  } colours[] = {{clRed, 0xFF0000u}, {clBlue, 0x0000FFu}, {clRed, 0xFF0000u}, {0x00FF00, 0x00FF00u}};
  for (const auto& k : colours) {
    c.Brush().SetColor(k.colour);
    c.FillRect(RECT{0, 0, 4, 4});
    EXPECT_EQ(b.Pixel(1, 1), k.rgb);
    c.Pen().SetColor(k.colour);
    c.MoveTo(10, 0);
    c.LineTo(10, 10);
    EXPECT_EQ(b.Pixel(10, 5), k.rgb);
    c.Brush().SetColor(k.colour);
    c.Rectangle(RECT{20, 0, 26, 6});
    EXPECT_EQ(b.Pixel(22, 2), k.rgb);
  }
  // One font object while the font's attributes stay; a bitmap's canvas leaves it selected.
  c.Font().SetHeight(-12);
  c.TextOut(0, 0, "a");
  const HFONT small = c.FontHandle();
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), static_cast<HGDIOBJ>(small));
  c.Font().SetColor(clRed);  // the colour is no attribute of the font object
  c.TextOut(0, 0, "b");
  EXPECT_EQ(c.FontHandle(), small);
  c.Font().SetHeight(-18);
  c.TextOut(0, 0, "c");
  LOGFONTA lf{};
  ASSERT_TRUE(GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf));
  EXPECT_EQ(lf.lfHeight, -18);
  // A canvas on a context it does not own takes its objects out again after each call.
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ memFont = GetCurrentObject(mem, OBJ_FONT), memPen = GetCurrentObject(mem, OBJ_PEN);
  {
    TCanvas loose(mem);
    loose.Font().SetHeight(-15);
    loose.TextOut(0, 0, "x");
    loose.LineTo(3, 3);
    EXPECT_EQ(GetCurrentObject(mem, OBJ_FONT), memFont);
    EXPECT_EQ(GetCurrentObject(mem, OBJ_PEN), memPen);
  }
  DeleteDC(mem);
  // Made anew, the bitmap draws with the canvas's font again.
  b.SetSize(50, 20);
  b.Canvas().TextOut(0, 0, "d");
  ASSERT_TRUE(GetObjectA(GetCurrentObject(b.Canvas().Handle(), OBJ_FONT), sizeof lf, &lf));
  EXPECT_EQ(lf.lfHeight, -18);
}

TEST(Timers, TimerFiresFromTheMessageLoopUntilDisabled) {
  TTimer t;
  int fired = 0;
  t.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &t);
    ++fired;
  };
  t.SetInterval(20);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fired >= 2; }, 2000));
  t.SetEnabled(false);
  int seen = fired;
  ui::Pump(120);  // no tick may come within this time
  EXPECT_EQ(fired, seen);
}

TEST(HintWindows, ShownAtTheRectangleWithoutTakingTheFocus) {
  FormScope fs;
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  THintWindow hint;
  hint.ActivateHint(RECT{100, 120, 220, 140}, "a hint");
  ASSERT_TRUE(testsupport::WaitSettled(hint.Handle()));
  RECT r;
  GetWindowRect(hint.Handle(), &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right, 220);
  EXPECT_TRUE(IsWindowVisible(hint.Handle()));
  EXPECT_NE(GetForegroundWindow(), hint.Handle());
  EXPECT_NE(GetFocus(), hint.Handle());
  hint.ReleaseHandle();
  EXPECT_FALSE(IsWindowVisible(hint.Handle()));
}

}  // namespace
