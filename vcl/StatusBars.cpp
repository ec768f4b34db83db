/*
 * Drives the system status bar window from a list of panels. A change to a panel, to the list or
 * to the simple text stores the new value and then calls TStatusBar::UpdatePanels, which sends the
 * whole state again. Without a window that call does nothing, so CreateWnd calls it once more when
 * the window exists. In the other direction, WndProc takes the application's hint into a text and
 * passes draw requests for owner-drawn panels to OnDrawPanel. The collection owns its panels, and
 * each panel points back to the bar it has to refresh.
 */
#include "StatusBars.h"

#include <commctrl.h>

#include <algorithm>

#include "ComCtrls.h"
#include "FormReader.h"
#include "Forms.h"
#include "SysUtils.h"
#include "TypInfo.h"

namespace vcl {

// ---- TStatusPanel

void TStatusPanel::DeclareProperties(TClassInfo& info) {
  using C = TStatusPanel;
  // A name's position in the list is its numeric value, so the order has to match the enumeration.
  RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  RegisterEnumNames("TStatusPanelBevel", {"pbNone", "pbLowered", "pbRaised"});
  RegisterEnumNames("TStatusPanelStyle", {"psText", "psOwnerDraw"});
  PublishRead<C>(info, "Alignment", TTypeKind::tkEnumeration, "TAlignment",
                 [](const C& c) { return static_cast<int>(c.Alignment()); }, [](C& c, const Variant& v) {
                   const int a = v.AsInteger();
                   // A number outside the enumeration falls back to the default, so 7 becomes
                   // taLeftJustify and the setter gets a valid value.
                   c.SetAlignment(a >= taLeftJustify && a <= taCenter ? static_cast<TAlignment>(a) : taLeftJustify);
                 });
  PublishRead<C>(info, "Bevel", TTypeKind::tkEnumeration, "TStatusPanelBevel",
                 [](const C& c) { return static_cast<int>(c.Bevel()); }, [](C& c, const Variant& v) {
                   const int b = v.AsInteger();
                   c.SetBevel(b >= pbNone && b <= pbRaised ? static_cast<TStatusPanelBevel>(b) : pbLowered);
                 });
  PublishRead<C>(info, "Style", TTypeKind::tkEnumeration, "TStatusPanelStyle",
                 [](const C& c) { return static_cast<int>(c.Style()); },
                 [](C& c, const Variant& v) { c.SetStyle(v.AsInteger() == psOwnerDraw ? psOwnerDraw : psText); });
  PublishRead<C>(info, "Text", TTypeKind::tkString, "string", [](const C& c) { return c.Text(); },
                 [](C& c, const Variant& v) { c.SetText(v.AsString()); });
  PublishRead<C>(info, "Width", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Width(); },
                 [](C& c, const Variant& v) { c.SetWidth(v.AsInteger()); });
}

void TStatusPanel::SetStyle(TStatusPanelStyle v) {
  if (v == style_) return;
  style_ = v;
  bar_->UpdatePanels();
}

void TStatusPanel::SetText(const std::string& v) {
  if (v == text_) return;
  text_ = v;
  bar_->UpdatePanels();
}

void TStatusPanel::SetWidth(int v) {
  if (v == width_) return;
  // A negative width is stored as 0. The part then ends where the one before it ends and has no
  // room, unless it is the last, which takes the rest of the bar.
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

// Searches the collection by address on each call, so the result follows insertions and deletions.
// It is -1 when the bar's list does not hold the panel.
int TStatusPanel::Index() const {
  TStatusPanels& panels = bar_->Panels();
  for (int i = 0; i < panels.Count(); ++i)
    if (panels.Items(i) == this) return i;
  return -1;
}

// ---- TStatusPanels

TStatusPanels::~TStatusPanels() {
  // Does not call UpdatePanels, unlike Clear, because the list goes away together with the bar
  // that holds it.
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
  // Items raises EListError for a bad index before anything has changed.
  TStatusPanel* p = Items(index);
  // The pointer leaves the list before the panel is deleted, so UpdatePanels does not walk over a
  // freed panel.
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

void TStatusBar::DeclareProperties(TClassInfo& info) {
  using C = TStatusBar;
  // There is no setter for the collection as a whole, only access to the bar's own panels_ object.
  PublishObjectProperty<C>(
      info, "Panels", "TStatusPanels", [](const C& c) -> TObject* { return const_cast<TStatusPanels*>(&c.panels_); },
      nullptr, NotWritten<C>());
  PublishRead<C>(info, "AutoHint", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.AutoHint(); },
                 [](C& c, const Variant& v) { c.SetAutoHint(v.AsBoolean()); });
  PublishRead<C>(info, "SimplePanel", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.SimplePanel(); },
                 [](C& c, const Variant& v) { c.SetSimplePanel(v.AsBoolean()); });
  PublishRead<C>(info, "SimpleText", TTypeKind::tkString, "string", [](const C& c) { return c.SimpleText(); },
                 [](C& c, const Variant& v) { c.SetSimpleText(v.AsString()); });
  PublishRead<C>(info, "SizeGrip", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.SizeGrip(); },
                 [](C& c, const Variant& v) { c.SetSizeGrip(v.AsBoolean()); });
  PublishEvent<C>(info, "OnDrawPanel", "TDrawPanelEvent", &C::OnDrawPanel);
  PublishControlProperties(info, {"Align", "ParentFont", "ParentColor", "ParentShowHint", "ShowHint", "PopupMenu",
                                  "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner), panels_(this) {
  height_ = 19;
  width_ = 200;
  align_ = alBottom;
}

void TStatusBar::WndProc(TMessage& m) {
  if (m.Msg == CM_APPLICATIONHINT) {
    // The result tells the sender whether the bar took the hint: 1 with AutoHint, 0 without.
    m.Result = autoHint_ ? 1 : 0;
    if (!autoHint_) return;
    const std::string hint = Application()->Hint();
    if (simplePanel_ || panels_.Count() == 0) SetSimpleText(hint);
    else panels_.Items(0)->SetText(hint);
    return;
  }
  if (m.Msg == CN_DRAWITEM) {
    // A psOwnerDraw panel: the item is the panel's part.
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam);
    const int index = int(item->itemID);
    // The item number is the part index that UpdatePanels sent, and it is checked against the
    // current list because Items raises an error outside it.
    if (index >= 0 && index < panels_.Count() && !simplePanel_) {
      // The device context is only lent for this message. The canvas is detached from it on both
      // ways out, also when the handler throws, so that it does not keep a handle that is no
      // longer valid.
      canvas_.SetHandle(item->hDC);
      canvas_.Font().Assign(&Font());
      canvas_.Brush().SetColor(Color());
      try {
        DrawPanel(panels_.Items(index), item->rcItem);
      } catch (...) {
        canvas_.SetHandle(nullptr);
        throw;
      }
      canvas_.SetHandle(nullptr);
    }
    m.Result = 1;
    return;
  }
  TWinControl::WndProc(m);
}

void TStatusBar::DrawPanel(TStatusPanel* panel, const RECT& rect) {
  if (OnDrawPanel) OnDrawPanel(this, panel, rect);
}

// The window is released in the body because panels_ and canvas_ are destroyed after it, and a
// message that reaches WndProc may still use them.
TStatusBar::~TStatusBar() { ReleaseWindow(); }

DWORD TStatusBar::WindowStyle() const {
  // The bar keeps the bounds it is given.
  return TWinControl::WindowStyle() | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER |
         (sizeGrip_ ? SBARS_SIZEGRIP : 0);
}

void TStatusBar::CreateWnd() {
  // The common controls library has to register the window class before the base class can create
  // a window of it.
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
  // The grip is a style that WindowStyle supplies at creation, so a changed value needs a new
  // window.
  if (HandleAllocated()) RecreateWnd();
}

void TStatusBar::UpdatePanels() {
  if (!HandleAllocated()) return;
  HWND h = Handle();
  // The mode is set first. In simple mode only the simple text is sent, and leaving it comes back
  // here and sends the parts and their texts again.
  SendMessageA(h, SB_SIMPLE, simplePanel_, 0);
  if (simplePanel_) {
    SendMessageA(h, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(simpleText_.c_str()));
    return;
  }
  // Right edges of the parts; the last one reaches the end of the bar.
  int count = std::max(panels_.Count(), 1);
  // Each entry starts as -1, which means the right end of the bar. The loop replaces all but the
  // last with running sums: widths 50, 80 and 100 give the edges 50, 130 and -1, so the last width
  // is not used.
  std::vector<int> edges(size_t(count), -1);
  int right = 0;
  for (int i = 0; i + 1 < panels_.Count(); ++i) {
    right += panels_.Items(i)->Width();
    edges[size_t(i)] = right;
  }
  SendMessageA(h, SB_SETPARTS, WPARAM(count), reinterpret_cast<LPARAM>(edges.data()));
  // A bar without panels shows its simple text in its one part.
  if (panels_.Count() == 0) SendMessageA(h, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(simpleText_.c_str()));
  for (int i = 0; i < panels_.Count(); ++i) {
    TStatusPanel* p = panels_.Items(i);
    // The border type shares wParam with the part index. A lowered border is the window's default
    // and has the value 0.
    WPARAM kind = p->Bevel() == pbNone ? SBT_NOBORDERS : p->Bevel() == pbRaised ? SBT_POPOUT : 0;
    // An owner-drawn part gets no text. Its lParam is the panel's index, a plain value for the
    // draw request and not a string pointer.
    if (p->Style() == psOwnerDraw) {
      // The window asks its parent to draw the part (WM_DRAWITEM, reflected to the bar).
      SendMessageA(h, SB_SETTEXTA, WPARAM(i) | kind | SBT_OWNERDRAW, LPARAM(i));
      continue;
    }
    // The window aligns a text after one tab to the centre, after two to the right.
    std::string text = p->Alignment() == taCenter ? "\t" + p->Text()
                       : p->Alignment() == taRightJustify ? "\t\t" + p->Text()
                                                            : p->Text();
    SendMessageA(h, SB_SETTEXTA, WPARAM(i) | kind, reinterpret_cast<LPARAM>(text.c_str()));
  }
  if (panels_.Count() == 0) SendMessageA(h, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(""));
}

}  // namespace vcl
