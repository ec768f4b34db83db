// A form with a data-aware grid over the in-memory dataset: people with a name, a city, an
// amount, a date of birth and a note; helpers to read the grid's pixels and save them as PNG
// artifacts under the build's test output folder.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "DBFields.h"
#include "Forms.h"
#include "TypInfo.h"
#include "JnMemDS.h"
#include "Kxdbgrid.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"
#include "zelNVBitmap.h"

namespace gridfix {

using namespace vcl;
using kxgrid::TkxCustomDBGrid;

// The published grid, with its protected key, character and scroll handling reachable.
class TTestGrid : public kxgrid::TkxDBGrid {
  VCL_CLASS(TTestGrid, kxgrid::TkxDBGrid)
 public:
  using kxgrid::TkxDBGrid::TkxDBGrid;
  using kxgrid::TkxDBGrid::KeyDown;
  using kxgrid::TkxDBGrid::KeyPress;
  using kxgrid::TkxDBGrid::TimedScroll;
};

// The grid's own columns, without TField objects: "FIELD\twidth" a column.
inline void SetColumns(kxgrid::TkxDBGrid* grid, std::initializer_list<const char*> columns) {
  grid->SetUseTFields(false);
  TStringList list;
  for (const char* c : columns) list.Add(c);
  grid->SetSelected(list);
}

// The grid's ControlType list, line by line.
inline void SetControlTypes(kxgrid::TkxDBGrid* grid, std::initializer_list<const char*> lines) {
  TStringList list;
  for (const char* l : lines) list.Add(l);
  grid->SetControlType(list);
}

inline std::unique_ptr<base::TJnMemoryData> People(int count) {
  auto ds = std::make_unique<base::TJnMemoryData>(nullptr);
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("NAME", ftString, 20);
  ds->FieldDefs().Add("CITY", ftString, 15);
  ds->FieldDefs().Add("AMOUNT", ftFloat);
  ds->FieldDefs().Add("BORN", ftDateTime);
  ds->FieldDefs().Add("NOTE", ftMemo);
  ds->Open();
  const char* cities[] = {"Recife", "Natal", "Belem", "Manaus"};
  for (int i = 1; i <= count; ++i) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(i);
    ds->FieldByName("NAME")->SetAsString("Person " + std::to_string(i));
    ds->FieldByName("CITY")->SetAsString(cities[i % 4]);
    ds->FieldByName("AMOUNT")->SetAsFloat(i * 1.5);
    ds->FieldByName("NOTE")->SetAsString(i % 2 ? "short" : "a long note that does not fit into its narrow cell at all");
    ds->Post();
  }
  ds->First();
  return ds;
}

struct GridForm {
  TForm* form = Create<TForm>();
  TDataSource* source = Create<TDataSource>(form);
  TTestGrid* grid = Create<TTestGrid>(form);
  explicit GridForm(TDataSet* ds, int width = 520, int height = 260) {
    form->SetBounds(30, 30, width + 40, height + 60);
    grid->SetParent(form);
    grid->SetBounds(8, 8, width, height);
    source->SetDataSet(ds);
    grid->SetDataSource(source);
  }
  ~GridForm() { form->Free(); }
  // Shows the form in front; the grid's window is made with it.
  bool Show() {
    bool shown = ui::ShowInFront(form);
    const bool settled = testsupport::WaitSettled(grid->Handle());
    return shown && settled && IsWindowVisible(grid->Handle());
  }
  // Gives the grid the focus (again while the window manager is still activating the form).
  bool Focus() {
    return testsupport::WaitUntil([this] {
      if (GetFocus() != grid->Handle()) grid->SetFocus();
      ui::Pump(10);
      return GetFocus() == grid->Handle();
    });
  }
  void Repaint() { RedrawWindow(grid->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }
  // The grid's client area as it is on the screen now.
  zel::ZRef<zel::TINVBitmap> Snapshot() {
    RECT r;
    GetClientRect(grid->Handle(), &r);
    zel::ZRef<zel::TINVBitmap> b(zel::TINVBitmap::Create(r.right, r.bottom));
    HDC dc = GetDC(grid->Handle());
    BitBlt(b->DC(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(grid->Handle(), dc);
    GdiFlush();
    return b;
  }
};

// A key sent to the window that has the focus, as the message loop would hand it over, with
// Shift held in the thread's key state when asked (independent of which window is in the
// foreground while other programs run).
inline void KeyToFocus(WORD vk, bool shift = false) {
  BYTE keys[256];
  GetKeyboardState(keys);
  BYTE saved = keys[VK_SHIFT];
  if (shift) {
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
  }
  HWND h = GetFocus();
  SendMessageA(h, WM_KEYDOWN, vk, 1);
  if (vk == VK_TAB && GetFocus() == h) SendMessageA(h, WM_CHAR, '\t', 1);
  SendMessageA(GetFocus(), WM_KEYUP, vk, 0xC0000001);
  keys[VK_SHIFT] = saved;
  SetKeyboardState(keys);
}

// 0xRRGGBB of a snapshot pixel (rows bottom-up in memory).
inline uint32_t PixelOf(zel::TINVBitmap* b, int x, int y) {
  if (x < 0 || y < 0 || x >= b->GetWidth() || y >= b->GetHeight()) return 0xFFFFFFFF;
  const uint8_t* p = b->Bits() + (static_cast<size_t>(b->GetHeight() - 1 - y) * b->GetWidth() + x) * 4;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

inline uint32_t Rgb(TColor c) {
  COLORREF v = ColorToRGB(c);
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// Saves the snapshot as artifacts\<name>.png beside the test programs.
inline void SaveArtifact(zel::TINVBitmap* b, const std::string& name) {
  CreateDirectoryA("artifacts", nullptr);
  b->SavePng("artifacts\\" + name + ".png", 0);
}

}  // namespace gridfix
