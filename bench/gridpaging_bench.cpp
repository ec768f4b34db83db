// Paging 100,000 rows on the screen: the published grid (TkxDBGrid) on a TkxQuery against an
// owner-data list view (SysListView32 with LVS_REPORT | LVS_OWNERDATA, its texts handed out
// from LVN_GETDISPINFO) of the same rows, side by side on the same display, in the same run:
// the first screen (the rows read from the database and the window made, shown and painted),
// 200 SB_PAGEDOWN messages, a thumb drag to the bottom with the mouse, 200 PageDown keys;
// each step painted before the next one. Warm-up, then alternating rounds; the median ratio
// and its range.
// Run under a display: $WINE64 build/win64/bin/gridpaging_bench.exe [rows] [rounds] [steps: fpdk]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "DBTables.h"
#include "Forms.h"
#include "Kxdbgrid.h"
#include "benchClock.h"
#include "benchSqlite.h"
#include "kxQuery.h"

namespace {

using bench::Check;

const char* const kSelect = "SELECT ID, NAME, CITY, QTY FROM P ORDER BY ID";
const char* const kColumns[] = {"ID", "NAME", "CITY", "QTY"};
const int kColumnWidths[] = {70, 180, 120, 70};
const int kWidth = 500, kHeight = 420;

void Fill(const std::string& file, int rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  Check(sqlite3_exec(db,
                     "DROP TABLE IF EXISTS P; CREATE TABLE P (ID INTEGER PRIMARY KEY, NAME VARCHAR(30),"
                     " CITY VARCHAR(15), QTY INTEGER); BEGIN",
                     nullptr, nullptr, nullptr),
        db, "schema");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO P VALUES (?, ?, ?, ?)", -1, &ins, nullptr), db, "prepare");
  const char* cities[] = {"Recife", "Natal", "Belem", "Manaus", "Curitiba"};
  unsigned x = 777;
  for (int k = 1; k <= rows; ++k) {
    x = x * 1103515245u + 12345u;
    const std::string name = "Person " + std::to_string(k) + " " + std::string(1 + (x >> 16) % 12, 'a' + char(k % 26));
    sqlite3_bind_int(ins, 1, k);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, cities[(x >> 8) % 5], -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 4, static_cast<int>((x >> 4) % 1000));
    Check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Paints what is pending in the window and its children now.
void PaintNow(HWND w) {
  RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
}

// Pumps until the condition holds, at most limitMs; false when it did not.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 20000) {
  const DWORD start = GetTickCount();
  for (;;) {
    Pump();
    if (done()) return true;
    if (GetTickCount() - start > limitMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
}

void Front(HWND top, HWND focus) {
  PumpUntil([&] {
    if (GetForegroundWindow() != top) SetForegroundWindow(top);
    if (GetFocus() != focus) SetFocus(focus);
    return GetForegroundWindow() == top && GetFocus() == focus;
  }, 5000);
}

// Presses the mouse on the window's vertical thumb, drags it to the bar's end in steps
// and lets it go; the caller waits for the result.
void DragThumbToBottom(HWND w) {
  SCROLLBARINFO sb{};
  sb.cbSize = sizeof sb;
  GetScrollBarInfo(w, OBJID_VSCROLL, &sb);
  const int x = (sb.rcScrollBar.left + sb.rcScrollBar.right) / 2;
  const int y = sb.rcScrollBar.top + (sb.xyThumbTop + sb.xyThumbBottom) / 2;
  const int bottom = sb.rcScrollBar.bottom - 2;  // on the lower arrow: the end of the track
  auto at = [](int px, int py, DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = LONG(px * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = LONG(py * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return in;
  };
  std::vector<INPUT> in;
  in.push_back(at(x, y, 0));
  in.push_back(at(x, y, MOUSEEVENTF_LEFTDOWN));
  for (int i = 1; i <= 10; ++i) in.push_back(at(x, y + (bottom - y) * i / 10, 0));
  in.push_back(at(x, bottom, MOUSEEVENTF_LEFTUP));
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

// No input waits in the queue and nothing holds the mouse.
bool InputDone() { return GetCapture() == nullptr && (GetQueueStatus(QS_INPUT) & 0xFFFF0000u) == 0 && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000); }

void SendKey(HWND w, WORD vk) {
  SendMessageA(w, WM_KEYDOWN, vk, 1);
  SendMessageA(w, WM_KEYUP, vk, 0xC0000001);
}

// ---- B: the owner-data list view over rows read with SQLite

struct ListSide {
  sqlite3* db = nullptr;
  std::vector<std::string> cells;  // row-major, four texts a row
  HWND host = nullptr, list = nullptr;
  int rows = 0;

  static LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NOTIFY) {
      auto* side = reinterpret_cast<ListSide*>(GetWindowLongPtrA(w, GWLP_USERDATA));
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (side && hdr->code == LVN_GETDISPINFOA) {
        auto* di = reinterpret_cast<NMLVDISPINFOA*>(lp);
        if ((di->item.mask & LVIF_TEXT) && di->item.iItem >= 0 && di->item.iItem < side->rows &&
            di->item.iSubItem >= 0 && di->item.iSubItem < 4) {
          const std::string& s = side->cells[size_t(di->item.iItem) * 4 + size_t(di->item.iSubItem)];
          lstrcpynA(di->item.pszText, s.c_str(), di->item.cchTextMax);
        }
        return 0;
      }
    }
    return DefWindowProcA(w, msg, wp, lp);
  }

  void Read() {
    sqlite3_stmt* sel = nullptr;
    Check(sqlite3_prepare_v2(db, kSelect, -1, &sel, nullptr), db, "prepare");
    cells.clear();
    while (sqlite3_step(sel) == SQLITE_ROW)
      for (int k = 0; k < 4; ++k) {
        const unsigned char* t = sqlite3_column_text(sel, k);
        cells.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    sqlite3_finalize(sel);
    rows = int(cells.size() / 4);
  }

  void Make() {
    host = CreateWindowExA(0, "GridPagingHost", "list view", WS_OVERLAPPEDWINDOW, kWidth + 30, 10, kWidth + 16,
                           kHeight + 40, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL |
                               LVS_SHOWSELALWAYS,
                           0, 0, kWidth, kHeight, host, nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    for (int k = 0; k < 4; ++k) {
      LVCOLUMNA c{};
      c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      c.pszText = const_cast<char*>(kColumns[k]);
      c.cx = kColumnWidths[k];
      c.iSubItem = k;
      SendMessageA(list, LVM_INSERTCOLUMNA, k, reinterpret_cast<LPARAM>(&c));
    }
    SendMessageA(list, LVM_SETITEMCOUNT, rows, LVSICF_NOINVALIDATEALL);
    LVITEMA item{};
    item.stateMask = item.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    ShowWindow(host, SW_SHOW);
    PaintNow(host);
  }

  void Free() {
    if (host) DestroyWindow(host);
    host = list = nullptr;
    Pump();
  }

  void Top() {
    SendMessageA(list, WM_KEYDOWN, VK_HOME, 1);
    SendMessageA(list, LVM_ENSUREVISIBLE, 0, FALSE);
    PaintNow(host);
  }
  int TopIndex() const { return int(SendMessageA(list, LVM_GETTOPINDEX, 0, 0)); }
  int PerPage() const { return int(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0)); }
};

// ---- A: the published grid on a query

struct GridSide {
  kx::TkxQuery* query = nullptr;
  vcl::TForm* form = nullptr;
  vcl::TDataSource* source = nullptr;
  kxgrid::TkxDBGrid* grid = nullptr;

  void Open() {
    query = vcl::Create<kx::TkxQuery>(nullptr);
    query->SetDatabaseName("GPBENCHDB");
    query->SQL().SetText(kSelect);
    query->Open();
  }

  void Make() {
    form = vcl::Create<vcl::TForm>(nullptr);
    form->SetCaption("grid");
    form->SetBounds(10, 10, kWidth + 16, kHeight + 40);
    source = vcl::Create<vcl::TDataSource>(form);
    grid = vcl::Create<kxgrid::TkxDBGrid>(form);
    grid->SetParent(form);
    grid->SetBounds(0, 0, kWidth, kHeight);
    source->SetDataSet(query);
    grid->SetDataSource(source);
    form->Show();
    PaintNow(form->Handle());
  }

  void Free() {
    if (form) form->Free();
    if (query) query->Free();
    form = nullptr;
    grid = nullptr;
    query = nullptr;
    Pump();
  }

  void Top() {
    query->First();
    PaintNow(form->Handle());
  }
};

// Runs rounds of a step on both sides, A B A B ..., after one warm-up each; prepare (not
// timed) runs before each timed step.
bench::Comparison Rounds(int rounds, const std::function<void()>& prepareA, const std::function<void()>& a,
                         const std::function<void()>& prepareB, const std::function<void()>& b) {
  rounds = std::max(rounds, 7);
  prepareA();
  a();
  prepareB();
  b();
  bench::Comparison c;
  for (int i = 0; i < rounds; ++i) {
    prepareA();
    c.a.push_back(bench::Time(a));
    prepareB();
    c.b.push_back(bench::Time(b));
    c.ratio.push_back(c.b.back() > 0 ? c.a.back() / c.b.back() : 0);
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  // Which steps run: f first screen, p scroll-bar pages, d thumb drag, k PageDown keys.
  const std::string steps = argc > 3 ? argv[3] : "fpdk";
  auto step = [&](char c) { return steps.find(c) != std::string::npos; };
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string file = std::string(tmp) + "gridpaging_bench.db";
  Fill(file, rows);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSA wc{};
  wc.lpfnWndProc = ListSide::HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "GridPagingHost";
  RegisterClassA(&wc);

  vcl::TStringList params;
  params.Add("DATABASE FILE=" + file);
  vcl::Session()->AddAlias("GPBENCH", "MSSQL", params);
  {
    vcl::TDatabase db(nullptr);
    db.SetDatabaseName("GPBENCHDB");
    db.SetAliasName("GPBENCH");
    db.Open();
    GridSide A;
    ListSide B;
    B.db = db.Handle()->Handle();

    std::printf("%d rows of four columns (ID, NAME, CITY, QTY); each side in its own %dx%d window on the same display\n",
                rows, kWidth, kHeight);
    std::printf("A = the published grid on a TkxQuery (its cursor holds the rows read; the grid draws the title row,\n"
                "the indicator column and each cell's text through its off-screen bitmap); B = an owner-data list view\n"
                "(LVS_REPORT | LVS_OWNERDATA, grid lines, full-row select) whose texts come from the rows read with\n"
                "sqlite3_step over the same statement on the same connection, kept as texts. Every step is painted\n"
                "(RedrawWindow with RDW_UPDATENOW) before the next one.\n");

    // The first screen: the rows read, the window made, shown and painted.
    std::vector<double> readA, readB;
    auto firstA = [&] {
      readA.push_back(bench::Time([&] { A.Open(); }));
      A.Make();
    };
    auto firstB = [&] {
      readB.push_back(bench::Time([&] { B.Read(); }));
      B.Make();
    };
    if (step('f')) {
      bench::Comparison first = Rounds(rounds, [&] { A.Free(); }, firstA, [&] { B.Free(); }, firstB);
      bench::Print("first screen", "grid", "listview", first);
      const double openA = bench::Comparison::Median(readA), openB = bench::Comparison::Median(readB);
      std::printf("  of which the rows read: grid's query %.3f ms, list view's rows %.3f ms; the window: %.3f ms, %.3f ms\n",
                  openA * 1e3, openB * 1e3, (first.MedianA() - openA) * 1e3, (first.MedianB() - openB) * 1e3);
    } else {
      firstA();
      firstB();
    }

    // 200 page-downs by the scroll bar's message, from the top.
    auto pagesA = [&] {
      for (int i = 0; i < 200; ++i) {
        SendMessageA(A.grid->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
        PaintNow(A.form->Handle());
      }
    };
    auto pagesB = [&] {
      for (int i = 0; i < 200; ++i) {
        SendMessageA(B.list, WM_VSCROLL, SB_PAGEDOWN, 0);
        PaintNow(B.host);
      }
    };
    int recA = 0, topB = -1;
    if (step('p')) {
      bench::Comparison pages = Rounds(
          rounds, [&] { Front(A.form->Handle(), A.grid->Handle()); A.Top(); }, pagesA,
          [&] { Front(B.host, B.list); B.Top(); }, pagesB);
      bench::Print("200 SB_PAGEDOWN", "grid", "listview", pages);
      recA = A.query->RecNo();
      topB = B.TopIndex();
    }

    // The thumb dragged to the bottom with the mouse, until the last rows are painted.
    bool dragged = true;
    auto dragA = [&] {
      DragThumbToBottom(A.grid->Handle());
      dragged = PumpUntil([&] { return InputDone() && A.query->RecNo() == rows; }) && dragged;
      PaintNow(A.form->Handle());
    };
    auto dragB = [&] {
      DragThumbToBottom(B.list);
      dragged = PumpUntil([&] { return InputDone() && B.TopIndex() + B.PerPage() >= rows; }) && dragged;
      PaintNow(B.host);
    };
    if (step('d')) {
      bench::Comparison drag = Rounds(
          rounds, [&] { Front(A.form->Handle(), A.grid->Handle()); A.Top(); }, dragA,
          [&] { Front(B.host, B.list); B.Top(); }, dragB);
      bench::Print("thumb drag to the bottom", "grid", "listview", drag);
    }

    // 200 PageDown keys to the focused control, from the top.
    auto keysA = [&] {
      for (int i = 0; i < 200; ++i) {
        SendKey(A.grid->Handle(), VK_NEXT);
        PaintNow(A.form->Handle());
      }
    };
    auto keysB = [&] {
      for (int i = 0; i < 200; ++i) {
        SendKey(B.list, VK_NEXT);
        PaintNow(B.host);
      }
    };
    if (step('k')) {
      bench::Comparison keys = Rounds(
          rounds, [&] { Front(A.form->Handle(), A.grid->Handle()); A.Top(); }, keysA,
          [&] { Front(B.host, B.list); B.Top(); }, keysB);
      bench::Print("200 PageDown keys", "grid", "listview", keys);
    }
    if (step('p'))
      std::printf("after 200 SB_PAGEDOWN: the grid at record %d, the list view's top row %d\n", recA, topB + 1);
    if (step('d'))
      std::printf("the thumb drag %s\n", dragged ? "reached the last rows on both sides" : "DID NOT REACH the last rows");
    A.Free();
    B.Free();
  }
  vcl::Session()->DeleteAlias("GPBENCH");
  DeleteFileA(file.c_str());
  return 0;
}
