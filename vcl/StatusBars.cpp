#include "StatusBars.h"

#include <commctrl.h>

#include <algorithm>

#include "ComCtrls.h"
#include "SysUtils.h"

namespace vcl {

// ---- TStatusPanel

void TStatusPanel::SetText(const std::string& v) {
  if (v == text_) return;
  text_ = v;
  bar_->UpdatePanels();
}

void TStatusPanel::SetWidth(int v) {
  if (v == width_) return;
  width_ = std::max(v, 0);
  bar_->UpdatePanels();
}

void TStatusPanel::SetBevel(TStatusPanelBevel v) {
  if (v == bevel_) return;
  bevel_ = v;
  bar_->UpdatePanels();
}

void TStatusPanel::SetAlignment(TAlignment v) {
  if (v == alignment_) return;
  alignment_ = v;
  bar_->UpdatePanels();
}

int TStatusPanel::Index() const {
  TStatusPanels& panels = bar_->Panels();
  for (int i = 0; i < panels.Count(); ++i)
    if (panels.Items(i) == this) return i;
  return -1;
}

// ---- TStatusPanels

TStatusPanels::~TStatusPanels() {
  for (TStatusPanel* p : panels_) delete p;
}

TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Fmt(msg::kListIndexError, index));
  return panels_[size_t(index)];
}

TStatusPanel* TStatusPanels::Add() {
  panels_.push_back(new TStatusPanel(bar_));
  bar_->UpdatePanels();
  return panels_.back();
}

void TStatusPanels::Delete(int index) {
  TStatusPanel* p = Items(index);
  panels_.erase(panels_.begin() + index);
  delete p;
  bar_->UpdatePanels();
}

void TStatusPanels::Clear() {
  for (TStatusPanel* p : panels_) delete p;
  panels_.clear();
  bar_->UpdatePanels();
}

// ---- TStatusBar

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner), panels_(this) {
  height_ = 19;
  width_ = 200;
}

TStatusBar::~TStatusBar() { ReleaseWindow(); }

DWORD TStatusBar::WindowStyle() const {
  // The bar keeps the bounds it is given.
  return TWinControl::WindowStyle() | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER |
         (sizeGrip_ ? SBARS_SIZEGRIP : 0);
}

void TStatusBar::CreateWnd() {
  if (!InitControlClasses(ICC_BAR_CLASSES)) throw EComponentError("N\xE3o foi poss\xEDvel registrar a barra de status");
  TWinControl::CreateWnd();
  UpdatePanels();
}

void TStatusBar::SetSimplePanel(bool v) {
  if (v == simplePanel_) return;
  simplePanel_ = v;
  UpdatePanels();
}

void TStatusBar::SetSimpleText(const std::string& v) {
  if (v == simpleText_) return;
  simpleText_ = v;
  UpdatePanels();
}

void TStatusBar::SetSizeGrip(bool v) {
  if (v == sizeGrip_) return;
  sizeGrip_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TStatusBar::UpdatePanels() {
  if (!HandleAllocated()) return;
  HWND h = Handle();
  SendMessageA(h, SB_SIMPLE, simplePanel_, 0);
  if (simplePanel_) {
    SendMessageA(h, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(simpleText_.c_str()));
    return;
  }
  // Right edges of the parts; the last one reaches the end of the bar.
  int count = std::max(panels_.Count(), 1);
  std::vector<int> edges(size_t(count), -1);
  int right = 0;
  for (int i = 0; i + 1 < panels_.Count(); ++i) {
    right += panels_.Items(i)->Width();
    edges[size_t(i)] = right;
  }
  SendMessageA(h, SB_SETPARTS, WPARAM(count), reinterpret_cast<LPARAM>(edges.data()));
  for (int i = 0; i < panels_.Count(); ++i) {
    TStatusPanel* p = panels_.Items(i);
    WPARAM kind = p->Bevel() == pbNone ? SBT_NOBORDERS : p->Bevel() == pbRaised ? SBT_POPOUT : 0;
    // The window aligns a text after one tab to the centre, after two to the right.
    std::string text = p->Alignment() == taCenter ? "\t" + p->Text()
                       : p->Alignment() == taRightJustify ? "\t\t" + p->Text()
                                                            : p->Text();
    SendMessageA(h, SB_SETTEXTA, WPARAM(i) | kind, reinterpret_cast<LPARAM>(text.c_str()));
  }
  if (panels_.Count() == 0) SendMessageA(h, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(""));
}

}  // namespace vcl
