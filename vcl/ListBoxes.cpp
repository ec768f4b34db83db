/*
 * Wraps the system list box so that items, selection and settings live in the control and outlast
 * the window showing them. Without a window the calls work on the members; with one they ask or
 * tell it by message, and DestroyWnd saves the selection that FillWindow puts back into the next
 * window. Settings that a list box takes only at creation are applied by recreating the window,
 * and a change of the items refills it. Requests to measure and draw owner-drawn rows arrive in
 * WndProc and pass through MeasureItem and DrawItem, which hand them to the events when set.
 */
#include "ListBoxes.h"

#include <atomic>

#include "FormReader.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

void TCustomListBox::DeclareProperties(TClassInfo& info) {
  using C = TCustomListBox;
  // Style is published as a number, so the order of these names matters.
  RegisterEnumNames("TListBoxStyle", {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable"});
  // The published functions are called long after this method ends, so they capture the member
  // pointers by value; info is needed only during the call.
  auto boolOf = [&info](const char* name, bool (C::*get)() const, void (C::*set)(bool)) {
    PublishRead<C>(info, name, TTypeKind::tkEnumeration, "Boolean", [get](const C& c) { return (c.*get)(); },
                   [set](C& c, const Variant& v) { (c.*set)(v.AsBoolean()); });
  };
  boolOf("ExtendedSelect", &C::ExtendedSelect, &C::SetExtendedSelect);
  boolOf("IntegralHeight", &C::IntegralHeight, &C::SetIntegralHeight);
  boolOf("MultiSelect", &C::MultiSelect, &C::SetMultiSelect);
  boolOf("Sorted", &C::Sorted, &C::SetSorted);
  PublishRead<C>(info, "ItemHeight", TTypeKind::tkInteger, "Integer",
                 [](const C& c) { return const_cast<C&>(c).ItemHeight(); },
                 [](C& c, const Variant& v) { c.SetItemHeight(v.AsInteger()); });
  PublishRead<C>(info, "Style", TTypeKind::tkEnumeration, "TListBoxStyle",
                 [](const C& c) { return static_cast<int>(c.Style()); }, [](C& c, const Variant& v) {
                   // A number that is neither owner-drawn style falls back to lbStandard.
                   int k = v.AsInteger();
                   c.SetStyle(k == lbOwnerDrawFixed      ? lbOwnerDrawFixed
                              : k == lbOwnerDrawVariable ? lbOwnerDrawVariable
                                                         : lbStandard);
                 });
  PublishObjectProperty<C>(
      info, "Items", "TStrings", [](const C& c) -> TObject* { return &const_cast<C&>(c).Items(); }, nullptr,
      NotWritten<C>());
  PublishControlProperties(info, {"ParentColor", "ParentFont", "TabStop", "OnDblClick", "OnMouseDown", "OnMouseMove",
                                  "OnMouseUp"});
}

namespace {

// Each list box window gets its own identifier, by which its parent hands it the
// measuring of its items.
std::atomic<int> gNextId{0x6C00};

}  // namespace

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner), items_(Create<TStringList>()) {
  width_ = 121;
  height_ = 97;
  color_ = clWindow;
  // Code may edit the string list directly; the change comes back through this handler and the
  // window follows.
  items_->OnChange = [this](TObject* sender) { ItemsChanged(sender); };
}

TCustomListBox::~TCustomListBox() {
  // The window goes before the items it shows.
  ReleaseWindow();
  items_->Free();
}

void TCustomListBox::SetItems(const TStrings& items) { items_->Assign(&items); }

int TCustomListBox::ItemIndex() {
  // itemIndex_ answers only while there is no window; otherwise the window is asked, since the
  // user may have moved the selection.
  if (!HandleAllocated()) return itemIndex_;
  // A multi-select list's current item is the one with the focus rectangle.
  LRESULT i = SendMessageA(Handle(), multiSelect_ ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0);
  return i == LB_ERR ? -1 : int(i);
}

void TCustomListBox::SetItemIndex(int value) {
  // Anything outside the items becomes -1, which LB_SETCURSEL takes as "select nothing".
  itemIndex_ = value >= 0 && value < items_->Count() ? value : -1;
  if (HandleAllocated()) SendMessageA(Handle(), multiSelect_ ? LB_SETCARETINDEX : LB_SETCURSEL, WPARAM(itemIndex_), 0);
}

void TCustomListBox::SetMultiSelect(bool value) {
  if (value == multiSelect_) return;
  multiSelect_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomListBox::SetExtendedSelect(bool value) {
  if (value == extendedSelect_) return;
  extendedSelect_ = value;
  // Without multiple selection the window's style does not depend on this setting, so it is only
  // stored.
  if (HandleAllocated() && multiSelect_) RecreateWnd();
}

bool TCustomListBox::Selected(int index) {
  if (index < 0 || index >= items_->Count()) throw EListError(Fmt(msg::kListIndexError, index));
  if (!multiSelect_) return ItemIndex() == index;
  // LB_GETSEL gives a positive number for a selected item; 0 and LB_ERR, which is -1, both count
  // as not selected.
  if (HandleAllocated()) return SendMessageA(Handle(), LB_GETSEL, WPARAM(index), 0) > 0;
  // selected_ may be shorter than the list of items; what it does not reach is not selected.
  return size_t(index) < selected_.size() && selected_[size_t(index)];
}

void TCustomListBox::SetSelected(int index, bool value) {
  if (index < 0 || index >= items_->Count()) throw EListError(Fmt(msg::kListIndexError, index));
  if (!multiSelect_) {
    if (value) SetItemIndex(index);
    else if (ItemIndex() == index) SetItemIndex(-1);
    return;
  }
  if (HandleAllocated()) {
    SendMessageA(Handle(), LB_SETSEL, value, LPARAM(index));
    return;
  }
  // A change of the items empties the vector, so it is grown here when first needed.
  if (selected_.size() < size_t(items_->Count())) selected_.resize(size_t(items_->Count()));
  selected_[size_t(index)] = value;
}

int TCustomListBox::SelCount() {
  if (!multiSelect_) return ItemIndex() >= 0 ? 1 : 0;
  if (HandleAllocated()) {
    LRESULT n = SendMessageA(Handle(), LB_GETSELCOUNT, 0, 0);
    return n == LB_ERR ? 0 : int(n);
  }
  int n = 0;
  // Bounded by both lengths, because selected_ is not always as long as the items.
  for (size_t i = 0; i < selected_.size() && i < size_t(items_->Count()); ++i) n += selected_[i] ? 1 : 0;
  return n;
}

bool TCustomListBox::Sorted() const { return items_->Sorted(); }

void TCustomListBox::SetSorted(bool value) { items_->SetSorted(value); }

void TCustomListBox::SetStyle(TListBoxStyle value) {
  if (value == style_) return;
  style_ = value;
  if (HandleAllocated()) RecreateWnd();
}

// With the standard style the window decides the row height, so it is asked when there is one. For
// the owner-drawn styles itemHeight_ applies, and 0 means the height of a row in the control's
// font.
int TCustomListBox::ItemHeight() {
  if (style_ == lbStandard) {
    if (HandleAllocated()) return int(SendMessageA(Handle(), LB_GETITEMHEIGHT, 0, 0));
    return FontRowHeight();
  }
  return itemHeight_ > 0 ? itemHeight_ : FontRowHeight();
}

void TCustomListBox::SetItemHeight(int value) {
  if (value < 0 || value == itemHeight_) return;
  itemHeight_ = value;
  // 0 is accepted and goes back to the font's height. A standard list only stores the value, to be
  // used if its style changes.
  if (HandleAllocated() && style_ != lbStandard) RecreateWnd();
}

void TCustomListBox::SetIntegralHeight(bool value) {
  if (value == integralHeight_) return;
  integralHeight_ = value;
  if (HandleAllocated()) RecreateWnd();
}

int TCustomListBox::SelectString(int start, const std::string& text) {
  if (!HandleAllocated()) {
    // The window's rule on the control's own items: a prefix without case, searched from
    // the item after start (from the top when start is not an item), wrapping.
    int n = items_->Count();
    if (text.empty()) return -1;
    if (start < 0 || start >= n) start = -1;
    for (int k = 1; k <= n; ++k) {
      // With 5 items and start 3 the order is 4, 0, 1, 2, 3, so the start item itself comes last;
      // with start -1 it is 0 to 4.
      int i = (start + k) % n;
      const std::string& s = items_->At(i);
      if (s.size() >= text.size() && AnsiCompareText(s.substr(0, text.size()), text) == 0) {
        itemIndex_ = i;
        return i;
      }
    }
    return -1;
  }
  LRESULT i = SendMessageA(Handle(), LB_SELECTSTRING, WPARAM(start), reinterpret_cast<LPARAM>(text.c_str()));
  return i == LB_ERR ? -1 : int(i);
}

int TCustomListBox::ItemAtPos(POINT p, bool existing) {
  if (!HandleAllocated()) return -1;
  LRESULT r = SendMessageA(Handle(), LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
  // The low word is the nearest item, the high word is nonzero when the point lies outside the
  // client area. A miss gives -1, or the position after the last item when existing is false.
  int index = LOWORD(r);
  if (HIWORD(r) || index >= items_->Count()) return existing ? -1 : items_->Count();
  return index;
}

RECT TCustomListBox::ItemRect(int index) {
  // Stays an empty rectangle when there is no window.
  RECT r{0, 0, 0, 0};
  if (HandleAllocated()) SendMessageA(Handle(), LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
  return r;
}

DWORD TCustomListBox::WindowStyle() const {
  // LBS_NOTIFY is needed for the LBN_SELCHANGE that CommandNotify handles. LBS_SORT is left out:
  // items_ does the sorting, and the window's rows must keep the same indexes as items_.
  DWORD s = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY;
  // An owner-drawn list box keeps no text unless LBS_HASSTRINGS is set, and LB_SELECTSTRING could
  // then not search by prefix.
  if (style_ == lbOwnerDrawFixed) s |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
  if (style_ == lbOwnerDrawVariable) s |= LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS;
  if (!integralHeight_) s |= LBS_NOINTEGRALHEIGHT;
  if (multiSelect_) s |= extendedSelect_ ? LBS_EXTENDEDSEL : LBS_MULTIPLESEL;
  return s;
}

void TCustomListBox::CreateWnd() {
  TWinControl::CreateWnd();
  // Set before the fill, because adding items to a list of variable heights makes the window ask
  // for each height under this identifier. The mask keeps it within 15 bits: 0x6C00 stays as it
  // is, 0x8000 becomes 0.
  SetWindowLongPtrA(Handle(), GWLP_ID, gNextId.fetch_add(1) & 0x7FFF);
  FillWindow();
}

void TCustomListBox::DestroyWnd() {
  // The window must be asked before the base class destroys it.
  itemIndex_ = ItemIndex();
  // The selection stays for the next window.
  selected_.assign(size_t(items_->Count()), false);
  if (multiSelect_)
    for (int i = 0; i < items_->Count(); ++i) selected_[size_t(i)] = SendMessageA(Handle(), LB_GETSEL, WPARAM(i), 0) > 0;
  TWinControl::DestroyWnd();
}

void TCustomListBox::FillWindow() {
  HWND h = Handle();
  // Painting is held back during the fill, so the rows do not flicker in one by one.
  SendMessageA(h, WM_SETREDRAW, FALSE, 0);
  SendMessageA(h, LB_RESETCONTENT, 0, 0);
  // A list of fixed owner-drawn rows asks for their height while it is being created, before
  // CreateWnd has given it its identifier, so the height is set here.
  if (style_ == lbOwnerDrawFixed) SendMessageA(h, LB_SETITEMHEIGHT, 0, ItemHeight());
  for (int i = 0; i < items_->Count(); ++i)
    SendMessageA(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items_->At(i).c_str()));
  // The items may have become fewer since the index was stored.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  if (multiSelect_) {
    // Emptying the window lost its selection; it is put back from the members.
    for (size_t i = 0; i < selected_.size() && i < size_t(items_->Count()); ++i)
      if (selected_[i]) SendMessageA(h, LB_SETSEL, TRUE, LPARAM(i));
    if (itemIndex_ >= 0) SendMessageA(h, LB_SETCARETINDEX, WPARAM(itemIndex_), 0);
  } else {
    SendMessageA(h, LB_SETCURSEL, WPARAM(itemIndex_), 0);
  }
  SendMessageA(h, WM_SETREDRAW, TRUE, 0);
  // Rows of a new height: the window is cut to whole rows again (it does so itself only
  // when it is sized).
  if (integralHeight_ && style_ == lbOwnerDrawFixed) {
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    // The frame is what the window has beyond its client area. With height_ 97, a frame of 4 and
    // rows of 18, (97 - 4) / 18 gives 5 rows and a height of 5 * 18 + 4 = 94. At least one row is
    // kept.
    int frame = (wr.bottom - wr.top) - cr.bottom, row = ItemHeight();
    int rows = (height_ - frame) / row;
    SetWindowPos(h, nullptr, 0, 0, width_, (rows > 0 ? rows : 1) * row + frame,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // What changed while painting was held back has not been drawn, so the whole window is marked
  // for it.
  InvalidateRect(h, nullptr, TRUE);
}

void TCustomListBox::ItemsChanged(TObject*) {
  // A multi-select list's selection goes with a change of its items.
  selected_.clear();
  if (!HandleAllocated()) return;
  // Read before FillWindow empties the window. The current item is kept by position, not by text:
  // after an insertion above it, the same index means another item.
  itemIndex_ = ItemIndex();
  FillWindow();
}

bool TCustomListBox::Floating() const {
  if (!HandleAllocated()) return false;
  HWND h = const_cast<TCustomListBox*>(this)->Handle();
  // For a top-level window GA_PARENT gives the desktop, so a list with no parent window of its own
  // counts as floating.
  HWND p = GetAncestor(h, GA_PARENT);
  return !p || p == GetDesktopWindow();
}

void TCustomListBox::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CN_DRAWITEM: {
      auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam);
      m.Result = 1;
      // An empty list that gets the focus sends item -1, for which there is nothing to draw.
      if (!d || int(d->itemID) < 0 || int(d->itemID) >= items_->Count()) return;
      TOwnerDrawState state = OwnerDrawState(d->itemState);
      int saved = SaveDC(d->hDC);
      canvas_.SetHandle(d->hDC);
      // Runs also when a handler throws: the canvas lets go of the device context, then the fonts
      // and colours chosen while drawing are undone.
      zel::ZScopeExit reset([&] {
        canvas_.SetHandle(nullptr);
        RestoreDC(d->hDC, saved);
      });
      DrawItem(int(d->itemID), d->rcItem, state);
      // DrawFocusRect inverts, so a second one over the same rectangle would erase the first; with
      // a handler set, the focus mark is left to it.
      if ((state & odFocused) && !OnDrawItem) DrawFocusRect(d->hDC, &d->rcItem);
      return;
    }
    case CN_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam);
      int h = ItemHeight();
      // h starts as the common height, so an item the handler does not change keeps that.
      if (style_ == lbOwnerDrawVariable) MeasureItem(int(mi->itemID), h);
      // A height below 1 is raised to 1; a negative one would turn into a huge unsigned number.
      mi->itemHeight = UINT(h > 0 ? h : 1);
      m.Result = 1;
      return;
    }
    case WM_MOUSEACTIVATE:
      // A floating list takes clicks but leaves the active window as it is.
      if (Floating()) {
        m.Result = MA_NOACTIVATE;
        return;
      }
      break;
    default:
      break;
  }
  TWinControl::WndProc(m);
}

void TCustomListBox::CommandNotify(WORD code) {
  // The system sends this for the user's choices, not for LB_SETCURSEL or LB_SETSEL, so setting
  // the selection from code does not call OnSelChange.
  if (code == LBN_SELCHANGE) {
    itemIndex_ = ItemIndex();
    if (OnSelChange) OnSelChange(this);
  }
}

HBRUSH TCustomListBox::ControlColor(HDC dc) { return ColorBrush(dc); }

// Tests each flag by itself, as several may be set at once, such as selected and focused. System
// flags not listed here are dropped.
TOwnerDrawState OwnerDrawState(UINT itemState) {
  TOwnerDrawState s = 0;
  if (itemState & ODS_SELECTED) s |= odSelected;
  if (itemState & ODS_GRAYED) s |= odGrayed;
  if (itemState & ODS_DISABLED) s |= odDisabled;
  if (itemState & ODS_CHECKED) s |= odChecked;
  if (itemState & ODS_FOCUS) s |= odFocused;
  if (itemState & ODS_DEFAULT) s |= odDefault;
  return s;
}

void DrawPlainListItem(HDC dc, const RECT& rect, const std::string& text, TColor background, TOwnerDrawState state) {
  const bool selected = state & odSelected;
  // The temporary brush lives until the end of the statement, so it is deleted only after FillRect
  // has used it.
  FillRect(dc, &rect, zel::ZBrush(CreateSolidBrush(ColorToRGB(selected ? clHighlight : background))).get());
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ColorToRGB(selected ? clHighlightText : clWindowText));
  RECT r = rect;
  r.left += 2;
  // DT_VCENTER works only together with DT_SINGLELINE; DT_NOPREFIX shows an "&" in an item as it
  // is.
  DrawTextA(dc, text.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// canvas_ holds the row's device context only while CN_DRAWITEM is handled, so this is meant to be
// called from there.
void TCustomListBox::DrawItem(int index, const RECT& rect, TOwnerDrawState state) {
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  DrawPlainListItem(canvas_.Handle(), rect, items_->At(index), Color(), state);
}

void TCustomListBox::MeasureItem(int index, int& height) {
  // Without a handler the height passed in stands.
  if (OnMeasureItem) OnMeasureItem(this, index, height);
}

}  // namespace vcl
