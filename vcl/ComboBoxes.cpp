/*
 * Wraps the system's combo box so that items, choice and text outlive its window. The string list
 * is the master copy: FillWindow loads the window from it, and DestroyWnd saves the choice and
 * text before the window goes. While a window exists, ItemIndex and Text ask it rather than the
 * fields. Keys typed in the inner edit come through a subclass procedure to EditKey, and the
 * window's own notifications arrive in CommandNotify, which fires the events. Two flags,
 * settingText_ and droppingDown_, mark changes made by the control itself so that they are not
 * taken for the user's.
 */
#include "ComboBoxes.h"

#include <windowsx.h>

#include <algorithm>
#include <atomic>

#include "FormReader.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// Each combo box window gets its own identifier, by which its parent hands it the
// measuring of its items.
std::atomic<int> gNextComboId{0x5C00};

const UINT_PTR kComboEditSubclassId = 0x5A43;

}  // namespace

// The edit inside a combo box window: its keys and focus changes are the combo box's.
struct ComboEditHook {
  // The reference data is the combo box itself, so the hook must not outlive it; DestroyWnd
  // removes it before the window goes, and WM_NCDESTROY does so when the edit is destroyed first.
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref) {
    auto* box = reinterpret_cast<TCustomComboBox*>(ref);
    if (msg == WM_NCDESTROY) {
      RemoveWindowSubclass(h, Proc, id);
      if (box->edit_ == h) box->edit_ = nullptr;
      return DefSubclassProc(h, msg, wp, lp);
    }
    try {
      switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR:
          // EditKey takes wp by reference, so a key changed by a handler is what the edit receives
          // at the end. True swallows the message.
          if (box->EditKey(msg, wp, lp)) return 0;
          break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
          // The edit handles the focus change first, so the control's focus code runs with the
          // edit already in its new state. A move to or from the combo box's own window is not
          // reported.
          LRESULT r = DefSubclassProc(h, msg, wp, lp);
          HWND other = reinterpret_cast<HWND>(wp);
          if (!box->HandleAllocated() || other != box->Handle()) box->FocusChanged(msg, other);
          return r;
        }
        default:
          break;
      }
    } catch (...) {
      // An exception must not pass through the system's window procedure. It goes to the
      // application's handler, a second one thrown there is dropped, and the edit does not get the
      // message.
      try {
        HandleApplicationException(box);
      } catch (...) {
      }
      return 0;
    }
    return DefSubclassProc(h, msg, wp, lp);
  }
};

void TCustomComboBox::DeclareProperties(TClassInfo& info) {
  using C = TCustomComboBox;
  RegisterEnumNames("TComboBoxStyle",
                    {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"});
  RegisterEnumNames("TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"});
  PublishRead<C>(info, "Style", TTypeKind::tkEnumeration, "TComboBoxStyle",
                 [](const C& c) { return static_cast<int>(c.Style()); }, [](C& c, const Variant& v) {
                   int s = v.AsInteger();
                   // An ordinal outside the enumeration, such as 9, falls back to csDropDown.
                   c.SetStyle(s >= csDropDown && s <= csOwnerDrawVariable ? static_cast<TComboBoxStyle>(s)
                                                                          : csDropDown);
                 });
  PublishRead<C>(info, "CharCase", TTypeKind::tkEnumeration, "TEditCharCase",
                 [](const C& c) { return static_cast<int>(c.CharCase()); }, [](C& c, const Variant& v) {
                   int k = v.AsInteger();
                   c.SetCharCase(k == ecUpperCase ? ecUpperCase : k == ecLowerCase ? ecLowerCase : ecNormal);
                 });
  PublishRead<C>(info, "DropDownCount", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.DropDownCount(); },
                 [](C& c, const Variant& v) { c.SetDropDownCount(v.AsInteger()); });
  PublishRead<C>(info, "ItemHeight", TTypeKind::tkInteger, "Integer",
                 [](const C& c) { return const_cast<C&>(c).ItemHeight(); },
                 [](C& c, const Variant& v) { c.SetItemHeight(v.AsInteger()); });
  PublishRead<C>(info, "ItemIndex", TTypeKind::tkInteger, "Integer",
                 [](const C& c) { return const_cast<C&>(c).ItemIndex(); },
                 [](C& c, const Variant& v) { c.SetItemIndex(v.AsInteger()); });
  PublishRead<C>(info, "MaxLength", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.MaxLength(); },
                 [](C& c, const Variant& v) { c.SetMaxLength(v.AsInteger()); });
  PublishRead<C>(info, "Sorted", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Sorted(); },
                 [](C& c, const Variant& v) { c.SetSorted(v.AsBoolean()); });
  PublishRead<C>(info, "Text", TTypeKind::tkString, "TCaption", [](const C& c) { return const_cast<C&>(c).Text(); },
                 [](C& c, const Variant& v) { c.SetText(v.AsString()); });
  PublishObjectProperty<C>(
      info, "Items", "TStrings", [](const C& c) -> TObject* { return &const_cast<C&>(c).Items(); }, nullptr,
      NotWritten<C>());
  PublishEvent<C>(info, "OnChange", "TNotifyEvent", &C::OnChange);
  PublishEvent<C>(info, "OnSelect", "TNotifyEvent", &C::OnSelect);
  PublishEvent<C>(info, "OnDropDown", "TNotifyEvent", &C::OnDropDown);
  PublishEvent<C>(info, "OnCloseUp", "TNotifyEvent", &C::OnCloseUp);
  PublishEvent<C>(info, "OnDrawItem", "TDrawItemEvent", &C::OnDrawItem);
  PublishEvent<C>(info, "OnMeasureItem", "TMeasureItemEvent", &C::OnMeasureItem);
  PublishControlProperties(info, {"Ctl3D", "Hint", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
                                  "PopupMenu", "ShowHint", "TabStop", "OnDblClick"});
}

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner), items_(Create<TStringList>()) {
  width_ = 145;
  height_ = 21;
  color_ = clWindow;
  // The window reports its picks itself.
  controlStyle_ &= ~TControlStyle(csClickEvents);
  // Any change to the list, sorting included if the list reports it, reloads the window as a
  // whole.
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
}

TCustomComboBox::~TCustomComboBox() {
  // The window goes before the items it shows.
  ReleaseWindow();
  items_->Free();
}

DWORD TCustomComboBox::WindowStyle() const {
  // CBS_SORT is left out on purpose: the window must keep the order of items_, since an index from
  // one is used directly in the other. Sorting is done by the list.
  DWORD s = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL;
  switch (style_) {
    case csDropDown: s |= CBS_DROPDOWN; break;
    case csSimple: s |= CBS_SIMPLE; break;
    case csDropDownList: s |= CBS_DROPDOWNLIST; break;
    // Owner-drawn styles are drop-down lists without an edit. CBS_HASSTRINGS makes the window keep
    // its own copy of the strings, which text queries and keyboard search rely on.
    case csOwnerDrawFixed: s |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS; break;
    case csOwnerDrawVariable: s |= CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS; break;
  }
  if (charCase_ == ecUpperCase) s |= CBS_UPPERCASE;
  if (charCase_ == ecLowerCase) s |= CBS_LOWERCASE;
  return s;
}

void TCustomComboBox::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  // The text is the control's own, set once the items are in.
  params.Caption.clear();
}

void TCustomComboBox::CreateWnd() {
  TWinControl::CreateWnd();
  HWND h = Handle();
  // The mask keeps the identifier within 0 to 0x7FFF, so it fits the 16-bit word that WM_COMMAND
  // carries; after 0x7FFF the numbers go on from 0.
  SetWindowLongPtrA(h, GWLP_ID, gNextComboId.fetch_add(1) & 0x7FFF);
  HGDIOBJ font = WindowFont() ? static_cast<HGDIOBJ>(WindowFont()) : GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  // Stays null for styles without an edit, or when the query fails; the hook and the focus test in
  // WndProc are then skipped.
  edit_ = HasEdit() && GetComboBoxInfo(h, &info) ? info.hwndItem : nullptr;
  if (edit_) SetWindowSubclass(edit_, ComboEditHook::Proc, kComboEditSubclassId, reinterpret_cast<DWORD_PTR>(this));
  // Comes last: it puts back the items, choice and text kept in the fields, using the font and
  // identifier set above.
  FillWindow();
}

void TCustomComboBox::DestroyWnd() {
  // Both calls ask the live window, so they must run before it is destroyed. CreateWnd later
  // restores from these fields, which is how a style change keeps the choice and text.
  itemIndex_ = ItemIndex();
  text_ = Text();
  if (edit_) {
    RemoveWindowSubclass(edit_, ComboEditHook::Proc, kComboEditSubclassId);
    edit_ = nullptr;
  }
  TWinControl::DestroyWnd();
}

// Reloads the window from items_, itemIndex_ and text_. CB_RESETCONTENT wipes the window's choice
// and edit text, so a caller that wants to keep them must read them into the fields first, as
// ItemsChanged does.
void TCustomComboBox::FillWindow() {
  HWND h = Handle();
  SendMessageA(h, WM_SETREDRAW, FALSE, 0);
  SendMessageA(h, CB_RESETCONTENT, 0, 0);
  if (OwnerDrawn()) {
    // The closed face and the rows: the window measured them before it had its identifier.
    SendMessageA(h, CB_SETITEMHEIGHT, WPARAM(-1), ItemHeight());
    // One height serves all rows of a fixed list. Rows of a variable list are measured one by one
    // through CN_MEASUREITEM as the strings are added.
    if (style_ == csOwnerDrawFixed) SendMessageA(h, CB_SETITEMHEIGHT, 0, ItemHeight());
  }
  for (int i = 0; i < items_->Count(); ++i)
    SendMessageA(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items_->At(i).c_str()));
  SendMessageA(h, CB_LIMITTEXT, WPARAM(maxLength_), 0);
  // The list may have shrunk: index 4 with three items left becomes -1, no choice.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  SendMessageA(h, CB_SETCURSEL, WPARAM(itemIndex_), 0);
  // With an item chosen, CB_SETCURSEL has already put its text in the edit, so only free text
  // needs restoring.
  if (HasEdit() && itemIndex_ < 0) SetWindowTextQuietly(text_);
  SendMessageA(h, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(h, nullptr, TRUE);
}

void TCustomComboBox::ItemsChanged() {
  if (!HandleAllocated()) return;
  // The window still holds the old items here, so this saves the choice made before the change. It
  // is kept by position, not by text.
  itemIndex_ = ItemIndex();
  text_ = Text();
  FillWindow();
}

void TCustomComboBox::Loaded() {
  TWinControl::Loaded();
  // Text and ItemIndex come before the items in a form stream.
  if (itemIndex_ < -1 || itemIndex_ >= items_->Count()) itemIndex_ = -1;
  // Without an edit the text can only be one of the items, so a streamed Text of "B" with items A,
  // B, C gives index 1; unknown text gives -1.
  if (itemIndex_ < 0 && !HasEdit()) itemIndex_ = items_->IndexOf(text_);
  if (itemIndex_ >= 0) text_ = items_->At(itemIndex_);
  if (HandleAllocated()) FillWindow();
}

int TCustomComboBox::ItemIndex() {
  if (!HandleAllocated()) return itemIndex_;
  LRESULT i = SendMessageA(Handle(), CB_GETCURSEL, 0, 0);
  return i == CB_ERR ? -1 : int(i);
}

void TCustomComboBox::SetItemIndex(int value) {
  // While loading, the raw value is kept, since the items may not be there to check it against;
  // Loaded does the range check.
  if (HasState(csLoading)) {
    itemIndex_ = value;
    return;
  }
  // Outside loading, an index out of range clears the choice and the text: 7 with three items
  // gives -1 and an empty text.
  itemIndex_ = value >= 0 && value < items_->Count() ? value : -1;
  text_ = itemIndex_ >= 0 ? items_->At(itemIndex_) : std::string();
  if (HandleAllocated()) {
    settingText_ = true;
    zel::ZScopeExit done([this] { settingText_ = false; });
    SendMessageA(Handle(), CB_SETCURSEL, WPARAM(itemIndex_), 0);
  }
}

std::string TCustomComboBox::Text() {
  if (!HandleAllocated()) return text_;
  int n = GetWindowTextLengthA(Handle());
  // One extra character leaves room for the terminator GetWindowTextA writes; the resize then cuts
  // to the length really copied.
  std::string s(size_t(n) + 1, '\0');
  s.resize(size_t(GetWindowTextA(Handle(), &s[0], n + 1)));
  return s;
}

void TCustomComboBox::SetText(const std::string& value) {
  text_ = value;
  if (HasState(csLoading)) return;
  if (!HasEdit()) {
    // Without an edit, text that matches no item ends as index -1, and SetItemIndex empties text_
    // again.
    SetItemIndex(items_->IndexOf(value));
    return;
  }
  if (HandleAllocated()) SetWindowTextQuietly(value);
}

void TCustomComboBox::SetWindowTextQuietly(const std::string& text) {
  // CommandNotify ignores CBN_EDITCHANGE while the flag is set, so text set by code does not fire
  // OnChange. The scope guard clears it even if something throws.
  settingText_ = true;
  zel::ZScopeExit done([this] { settingText_ = false; });
  SetWindowTextA(Handle(), text.c_str());
}

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
  if (value == style_) return;
  style_ = value;
  // The kind of combo box is fixed when its window is created, so a new style needs a new window.
  if (HandleAllocated()) RecreateWnd();
}

bool TCustomComboBox::Sorted() const { return items_->Sorted(); }

void TCustomComboBox::SetSorted(bool value) { items_->SetSorted(value); }

void TCustomComboBox::SetMaxLength(int value) {
  // Zero or less is stored as 0, which CB_LIMITTEXT takes as the system's largest limit.
  maxLength_ = value > 0 ? value : 0;
  if (HandleAllocated()) SendMessageA(Handle(), CB_LIMITTEXT, WPARAM(maxLength_), 0);
}

void TCustomComboBox::SetCharCase(TEditCharCase value) {
  if (value == charCase_) return;
  charCase_ = value;
  if (HandleAllocated()) RecreateWnd();
}

int TCustomComboBox::ItemHeight() {
  // An owner-drawn box must not ask the window, because the window gets its row height from here,
  // through FillWindow and CN_MEASUREITEM.
  if (OwnerDrawn()) return itemHeight_ > 0 ? itemHeight_ : FontRowHeight();
  if (HandleAllocated()) return int(SendMessageA(Handle(), CB_GETITEMHEIGHT, 0, 0));
  return FontRowHeight();
}

void TCustomComboBox::SetItemHeight(int value) {
  // Zero is allowed and goes back to the font's row height. Other styles keep the value but do not
  // use it until the box becomes owner-drawn.
  if (value < 0 || value == itemHeight_) return;
  itemHeight_ = value;
  if (HandleAllocated() && OwnerDrawn()) RecreateWnd();
}

bool TCustomComboBox::DroppedDown() {
  return HandleAllocated() && SendMessageA(Handle(), CB_GETDROPPEDSTATE, 0, 0) != 0;
}

void TCustomComboBox::SetDroppedDown(bool value) { SendMessageA(Handle(), CB_SHOWDROPDOWN, value, 0); }

// Runs a key of the inner edit through the control: first the CN_ message, then KeyDown, KeyUp or
// KeyPress. True means the key is used up; false sends it on to the edit, with wParam holding any
// change a handler made.
bool TCustomComboBox::EditKey(UINT msg, WPARAM& wParam, LPARAM lParam) {
  if (Perform(CN_BASE + msg, wParam, lParam) != 0) return true;
  if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYUP) {
    WORD key = static_cast<WORD>(wParam);
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) KeyDown(key, KeyboardShiftState());
    else KeyUp(key, KeyboardShiftState());
    // A handler cancels the key by setting it to 0.
    if (key == 0) return true;
    wParam = key;
    return false;
  }
  if (msg == WM_SYSCHAR) return false;
  char key = static_cast<char>(wParam);
  KeyPress(key);
  if (key == 0) return true;
  // Going through unsigned char avoids sign extension: 0xE7 held in a signed char is -25 and would
  // otherwise fill the high bits of wParam.
  wParam = static_cast<unsigned char>(key);
  return false;
}

void TCustomComboBox::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CN_KEYDOWN:
      // An open list takes Enter and Escape itself (to keep or drop the item under it).
      if ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && DroppedDown()) {
        // Result 0 leaves the key unclaimed, so EditKey carries on and it can still reach the
        // edit.
        m.Result = 0;
        return;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus going between the window and its own edit stays inside the control.
      if (edit_ && reinterpret_cast<HWND>(m.WParam) == edit_) {
        DefaultHandler(m);
        return;
      }
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      // The edit and the list inside take the control's colours.
      if (HWND child = reinterpret_cast<HWND>(m.LParam); child && IsChild(Handle(), child)) {
        m.Result = reinterpret_cast<LRESULT>(ColorBrush(reinterpret_cast<HDC>(m.WParam)));
        return;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      // The window is being sized for its open list, not for the control, so the message goes past
      // the base class's handling.
      if (droppingDown_) {
        DefaultHandler(m);
        return;
      }
      break;
    case CN_DRAWITEM: {
      auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam);
      m.Result = 1;
      if (!d) return;
      // The device context is only lent for this message. On leaving, the canvas lets go of it
      // first, and then its saved state, with the original font and colours, is restored.
      int saved = SaveDC(d->hDC);
      canvas_.SetHandle(d->hDC);
      zel::ZScopeExit reset([&] {
        canvas_.SetHandle(nullptr);
        RestoreDC(d->hDC, saved);
      });
      TOwnerDrawState state = OwnerDrawState(d->itemState);
      // The closed face shows the chosen item.
      int index = int(d->itemID);
      // An empty closed face comes with itemID 0xFFFFFFFF, which is -1 as an int; only the
      // background is painted then.
      if (index < 0 || index >= items_->Count()) {
        FillRect(d->hDC, &d->rcItem, zel::ZBrush(CreateSolidBrush(ColorToRGB(Color()))).get());
        return;
      }
      DrawItem(index, d->rcItem, state);
      // An OnDrawItem handler draws the whole item, its focus mark included.
      if ((state & odFocused) && !OnDrawItem) DrawFocusRect(d->hDC, &d->rcItem);
      return;
    }
    case CN_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam);
      int h = ItemHeight();
      // The handler starts from the default height and may change it. Item -1 is the closed face,
      // which has no item to ask about.
      if (style_ == csOwnerDrawVariable && int(mi->itemID) >= 0) MeasureItem(int(mi->itemID), h);
      // At least one pixel, since a negative height would turn into a huge unsigned one.
      mi->itemHeight = UINT(h > 0 ? h : 1);
      m.Result = 1;
      return;
    }
    default:
      break;
  }
  TWinControl::WndProc(m);
}

void TCustomComboBox::CommandNotify(WORD code) {
  switch (code) {
    case CBN_SELCHANGE: {
      // The field is refreshed before Click, Select and Change run in that order, so handlers see
      // the new choice.
      itemIndex_ = ItemIndex();
      // The edit shows the item picked before the events run.
      if (HasEdit() && itemIndex_ >= 0) {
        text_ = items_->At(itemIndex_);
        SetWindowTextQuietly(text_);
      }
      Click();
      Select();
      Change();
      break;
    }
    case CBN_EDITCHANGE:
      // Only typing in the edit counts here; a picked item reports Change once, through
      // CBN_SELCHANGE.
      if (!settingText_) Change();
      break;
    case CBN_DROPDOWN:
      DropDown();
      break;
    case CBN_CLOSEUP:
      CloseUp();
      break;
    default:
      break;
  }
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
  if (OnSelect) OnSelect(this);
}

void TCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
  // The window's height, while it is closed, is the height of the open list: DropDownCount
  // rows (fewer when there are fewer items) below the closed box.
  if (style_ == csSimple || !HandleAllocated()) return;
  // An empty list still opens one row high.
  int rows = std::max(1, std::min(items_->Count(), dropDownCount_));
  int listHeight = 0;
  if (style_ == csOwnerDrawVariable) {
    for (int i = 0; i < rows; ++i) {
      LRESULT rh = SendMessageA(Handle(), CB_GETITEMHEIGHT, WPARAM(i), 0);
      // Variable rows are added up one by one, with the default height for a row the window cannot
      // give.
      listHeight += rh == CB_ERR ? ItemHeight() : int(rh);
    }
  } else {
    listHeight = ItemHeight() * rows;
  }
  droppingDown_ = true;
  zel::ZScopeExit done([this] { droppingDown_ = false; });
  // With a closed height of 21, DropDownCount 8 and three items of 13 pixels, the window becomes
  // 21 + 39 + 2 = 62 high. height_ itself keeps the closed size.
  SetWindowPos(Handle(), nullptr, 0, 0, width_, height_ + listHeight + 2,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void TCustomComboBox::CloseUp() {
  if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::DrawItem(int index, const RECT& rect, TOwnerDrawState state) {
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  DrawPlainListItem(canvas_.Handle(), rect, items_->At(index), Color(), state);
}

void TCustomComboBox::MeasureItem(int index, int& height) {
  if (OnMeasureItem) OnMeasureItem(this, index, height);
}

}  // namespace vcl
