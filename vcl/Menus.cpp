/*
 * Keeps menus as trees of TMenuItem and mirrors them in Windows menus. Each main or popup menu
 * owns an unseen root item that points back to it; a change climbs to that root, which marks a
 * popup's handle stale or updates a main menu already built. A choice in the main menu comes back
 * as the item's command, a shortcut is looked up in the tree, and owner-draw messages carry the
 * item's address, checked against the set of live items. Popup works apart from this: it builds a
 * passing menu with its own numbering and clicks the chosen item itself. Shortcut texts and hints
 * are converted here too.
 */
#include "Menus.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "Forms.h"
#include "ImgList.h"
#include "FormReader.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace msg {
const char* const kMenuIndexError = "\xCDndice de menu fora dos limites";
}  // namespace msg

// ---- TMenuItem

namespace {

// The live items, so that an address from a system menu's item data is only compared.
zel::ZLock& LiveItemsLock() {
  // Never deleted, so that an item destroyed while the program ends still finds its lock; the set
  // below is kept the same way.
  static zel::ZLock* m = new zel::ZLock(zel::ZLockLife::Process);
  return *m;
}
std::unordered_set<const TMenuItem*>& LiveItems() {
  static auto* set = new std::unordered_set<const TMenuItem*>;
  return *set;
}

UINT NextCommand() {
  // Commands run from 1 to 0xEFFF (higher ones are the system's), wrapping.
  static std::atomic<unsigned> next{0};
  // Never 0, which DispatchCommand takes as no command. The count 0xEFFE gives 0xEFFF and the next
  // gives 1, so numbers repeat after 61439 items.
  return (next.fetch_add(1) % 0xEFFF) + 1;
}

}  // namespace

// What a form stream sets on an item (its child items follow it in the stream as objects).
void TMenuItem::DeclareProperties(TClassInfo& info) {
  using C = TMenuItem;
  RegisterEnumNames("TMenuBreak", {"mbNone", "mbBreak", "mbBarBreak"});
  PublishProperty<C>(
      info, "Break", TTypeKind::tkEnumeration, "TMenuBreak", [](const C& c) { return static_cast<int>(c.Break()); },
      [](C& c, const Variant& v) { c.SetBreak(static_cast<TMenuBreak>(v.AsInteger())); });
  PublishProperty<C>(
      info, "Caption", TTypeKind::tkString, "string", [](const C& c) { return c.Caption(); },
      [](C& c, const Variant& v) { c.SetCaption(v.AsString()); });
  PublishProperty<C>(
      info, "Checked", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Checked(); },
      [](C& c, const Variant& v) { c.SetChecked(v.AsBoolean()); });
  PublishProperty<C>(
      info, "Default", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Default(); },
      [](C& c, const Variant& v) { c.SetDefault(v.AsBoolean()); });
  PublishProperty<C>(
      info, "Enabled", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Enabled(); },
      [](C& c, const Variant& v) { c.SetEnabled(v.AsBoolean()); });
  PublishProperty<C>(
      info, "Hint", TTypeKind::tkString, "string", [](const C& c) { return c.Hint(); },
      [](C& c, const Variant& v) { c.SetHint(v.AsString()); });
  PublishProperty<C>(
      info, "ImageIndex", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.ImageIndex(); },
      [](C& c, const Variant& v) { c.SetImageIndex(v.AsInteger()); });
  PublishProperty<C>(
      info, "ShortCut", TTypeKind::tkInteger, "TShortCut", [](const C& c) { return static_cast<int>(c.ShortCut()); },
      [](C& c, const Variant& v) { c.SetShortCut(static_cast<TShortCut>(v.AsInteger())); });
  PublishProperty<C>(
      info, "Visible", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Visible(); },
      [](C& c, const Variant& v) { c.SetVisible(v.AsBoolean()); });
  PublishEvent<C>(info, "OnClick", "TNotifyEvent", &C::OnClick);
}

// The command is fixed for the item's life; a rebuilt system menu uses the same number again.
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(NextCommand()) {
  zel::ZLockGuard lock(LiveItemsLock());
  LiveItems().insert(this);
}

// The item leaves the live set first, so FromAddress no longer finds it while it is taken apart.
// The lock is let go before Clear, because each child's destructor takes it again.
TMenuItem::~TMenuItem() {
  {
    zel::ZLockGuard lock(LiveItemsLock());
    LiveItems().erase(this);
  }
  Clear();
  if (parent_) parent_->Remove(this);
}

// The address may belong to an item long gone, so it is looked up and not followed. The lock
// covers only the lookup: the caller must be sure the item is not deleted while it uses the
// result.
TMenuItem* TMenuItem::FromAddress(ULONG_PTR address) {
  auto* item = reinterpret_cast<const TMenuItem*>(address);
  zel::ZLockGuard lock(LiveItemsLock());
  return LiveItems().count(item) ? const_cast<TMenuItem*>(item) : nullptr;
}

// Null for an item that is in no menu, and for one under a popup menu, whose root has no main
// menu.
TMainMenu* TMenuItem::MainMenu() const {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  return root->mainMenu_;
}

// An item directly under a root names the menu as its parent, since the root itself is internal.
TComponent* TMenuItem::GetParentComponent() const {
  if (!parent_) return nullptr;
  if (parent_->popupMenu_) return parent_->popupMenu_;
  if (parent_->mainMenu_) return parent_->mainMenu_;
  return parent_;
}

// The reverse of GetParentComponent: a menu stands for its root item. A parent that is neither an
// item nor a menu, or is the item itself, raises EMenuError.
void TMenuItem::SetParentComponent(TComponent* parent) {
  TMenuItem* under = dynamic_cast<TMenuItem*>(parent);
  if (auto* popup = dynamic_cast<TPopupMenu*>(parent)) under = popup->Items();
  if (auto* menu = dynamic_cast<TMainMenu*>(parent)) under = menu->Items();
  if (!under || under == this)
    throw EMenuError("item de menu " + Name() + " fora de um menu" +
                     (parent ? " (em " + parent->Name() + ")" : std::string()));
  under->Add(this);
}

TImageList* TMenuItem::Images() const {
  TMainMenu* menu = MainMenu();
  return menu ? menu->Images() : nullptr;
}

// A popup menu is only marked and built again at its next Handle call. A main menu that has its
// handle is changed at once: rebuilt when items come or go, else only this item is updated. Before
// the handle exists there is nothing to do, as Handle builds from the current tree.
void TMenuItem::Changed(bool structural) {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  if (root->popupMenu_) root->popupMenu_->stale_ = true;
  TMainMenu* menu = root->mainMenu_;
  if (!menu || !menu->HandleAllocated()) return;
  if (structural) menu->Rebuild();
  else menu->UpdateItem(this);
}

// Searches depth first and starts with the item itself, so a search from a root can return the
// root.
TMenuItem* TMenuItem::FindByCommand(UINT command) {
  if (command_ == command) return this;
  for (TMenuItem* item : items_)
    if (TMenuItem* found = item->FindByCommand(command)) return found;
  return nullptr;
}

void TMenuItem::MeasureItem(TCanvas& canvas, int& width, int& height) {
  if (OnMeasureItem) {
    OnMeasureItem(this, canvas, width, height);
    return;
  }
  TImageList* images = Images();
  SIZE text = canvas.TextExtent(StripHotkey(caption_) + (shortCut_ ? "    " + ShortCutToText(shortCut_) : ""));
  // Room for a picture is kept even without an image list. A text of 60 by 13 then gives a width
  // of 60 + 16 + 8 = 84 and a height of 17; with images 32 high the height is 36.
  int imageWidth = images ? images->Width() : 16;
  width = text.cx + imageWidth + 8;
  height = std::max<int>(text.cy + 4, images ? images->Height() + 4 : 0);
}

void TMenuItem::DrawItem(TCanvas& canvas, const RECT& rect, bool selected) {
  if (OnDrawItem) {
    OnDrawItem(this, canvas, rect, selected);
    return;
  }
  canvas.Brush().SetColor(selected ? clHighlight : clMenu);
  canvas.FillRect(rect);
  canvas.Font().SetColor(selected ? clHighlightText : (enabled_ ? clMenuText : clGrayText));
  TImageList* images = Images();
  int imageWidth = images ? images->Width() : 16;
  // The picture is centred in the row: 16 high in a row of 20, it starts 2 below the top.
  if (images && imageIndex_ >= 0)
    images->Draw(canvas, rect.left + 2, rect.top + (rect.bottom - rect.top - images->Height()) / 2, imageIndex_,
                 enabled_);
  RECT text = rect;
  // The same indent with or without a picture, so the captions line up.
  text.left += imageWidth + 6;
  SetBkMode(canvas.Handle(), TRANSPARENT);
  canvas.DrawText(caption_, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EMenuError(msg::kMenuIndexError);
  return items_[size_t(index)];
}

// The place among all the parent's items. The system menus leave hidden items out, so positions
// there can differ. Without a parent it is -1.
int TMenuItem::MenuIndex() const {
  if (!parent_) return -1;
  auto it = std::find(parent_->items_.begin(), parent_->items_.end(), this);
  return static_cast<int>(it - parent_->items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  // An item has one parent, so it is taken out of the old one first. Within the same parent the
  // index therefore counts the list without the item: in A, B, C, Insert(2, A) gives B, C, A.
  if (item->parent_) item->parent_->Remove(item);
  if (index < 0 || index > Count()) throw EMenuError(msg::kMenuIndexError);
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  Changed(true);
}

// The item is taken out but not freed, and may be inserted again. Items checks the index before
// anything changes.
void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
  Changed(true);
}

// Like Delete the item is not freed; one that is not in this list is ignored.
void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  Changed(true);
}

// Unlike Delete and Remove, this frees the items.
void TMenuItem::Clear() {
  if (items_.empty()) return;
  while (!items_.empty()) {
    TMenuItem* item = items_.back();
    items_.pop_back();
    // Cut loose first, so that the child's destructor does not call Remove on this list and
    // rebuild the menu for each child.
    item->parent_ = nullptr;
    delete item;
  }
  Changed(true);
}

// "&File" gives "File" and "A&&B" gives "A&B"; a single "&" at the end is dropped.
std::string StripHotkey(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

// Looks at the direct children only, comparing without hotkey marks and without case.
TMenuItem* TMenuItem::Find(const std::string& caption) const {
  const std::string wanted = StripHotkey(caption);
  for (TMenuItem* item : items_)
    if (AnsiSameText(StripHotkey(item->Caption()), wanted)) return item;
  return nullptr;
}

// Only runs the event; whether the item is enabled is for the caller to check, as IsShortCut does.
void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

// ---- TPopupMenu

namespace {

// Appends the items (and their sub-menus) to menu; an item's command is its place in
// commands, plus one.
void BuildMenu(HMENU menu, const TMenuItem* parent, std::vector<TMenuItem*>& commands) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    // A hidden item is left out together with its sub-menu.
    if (!item->Visible()) continue;
    UINT flags = MF_STRING;
    if (item->IsLine()) flags = MF_SEPARATOR;
    if (item->Checked()) flags |= MF_CHECKED;
    if (!item->Enabled()) flags |= MF_GRAYED;
    if (item->Break() == mbBarBreak) flags |= MF_MENUBARBREAK;
    else if (item->Break() == mbBreak) flags |= MF_MENUBREAK;
    if (item->Count() > 0) {
      HMENU sub = CreatePopupMenu();
      // The sub-menu shares the commands list, so a number is unique in the whole tree.
      BuildMenu(sub, item, commands);
      AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item->Caption().c_str());
    } else {
      // Pushed before the append, so that the size is the item's number counted from 1; 0 stays
      // free for "nothing chosen". A separator takes a number too: Open, a line and Close get 1, 2
      // and 3.
      commands.push_back(item);
      AppendMenuA(menu, flags, commands.size(), item->IsLine() ? nullptr : item->Caption().c_str());
    }
    if (item->Default()) {
      MENUITEMINFOA info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_STATE;
      // AppendMenu has no flag for the default item, so the state of the item just appended is
      // read and written back with the bit added, which keeps its check and grey marks.
      GetMenuItemInfoA(menu, GetMenuItemCount(menu) - 1, TRUE, &info);
      info.fState |= MFS_DEFAULT;
      SetMenuItemInfoA(menu, GetMenuItemCount(menu) - 1, TRUE, &info);
    }
  }
}

// "#32768" is the system's window class for menus. A longer class name is cut to fit the buffer
// and cannot match. Returning FALSE ends the enumeration at the first hit.
BOOL CALLBACK FindMenuWindow(HWND w, LPARAM lp) {
  char name[16] = {};
  GetClassNameA(w, name, sizeof name);
  if (lstrcmpA(name, "#32768") == 0 && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void TPopupMenu::DeclareProperties(TClassInfo& info) {
  using C = TPopupMenu;
  RegisterEnumNames("TPopupAlignment", {"paLeft", "paRight", "paCenter"});
  RegisterEnumNames("TMenuItemAutoFlag", {"maAutomatic", "maManual", "maParent"});
  PublishProperty<C>(
      info, "Alignment", TTypeKind::tkEnumeration, "TPopupAlignment",
      [](const C& c) { return static_cast<int>(c.Alignment()); },
      [](C& c, const Variant& v) { c.SetAlignment(static_cast<TPopupAlignment>(v.AsInteger())); });
  PublishProperty<C>(
      info, "AutoHotkeys", TTypeKind::tkEnumeration, "TMenuItemAutoFlag",
      [](const C& c) { return static_cast<int>(c.AutoHotkeys()); },
      [](C& c, const Variant& v) { c.SetAutoHotkeys(static_cast<TMenuItemAutoFlag>(v.AsInteger())); });
  PublishEvent<C>(info, "OnPopup", "TNotifyEvent", &C::OnPopup);
}

// The root has no owner component, so the destructor here deletes it.
TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
  items_->popupMenu_ = this;
}

TPopupMenu::~TPopupMenu() {
  SetPopupComponent(nullptr);
  // Done before the root is deleted, while the items the handle's data points to still exist.
  FreeHandle();
  delete items_;
}

namespace {
void BuildSystemMenu(HMENU menu, TMenuItem* parent, bool barLevel, bool ownerDraw, TImageList* images,
                     std::vector<HBITMAP>& bitmaps);
}  // namespace

HMENU TPopupMenu::Handle() {
  // A stale handle is replaced here, so callers should ask again after a change and not keep the
  // old one.
  if (handle_ && stale_) FreeHandle();
  if (!handle_) {
    handle_ = CreatePopupMenu();
    std::vector<HBITMAP> none;
    // Without an image list no bitmaps are made, so the empty vector needs no freeing. The items
    // carry their own commands here, not the numbers Popup gives.
    BuildSystemMenu(handle_, items_, false, false, nullptr, none);
    stale_ = false;
  }
  return handle_;
}

// DestroyMenu takes the sub-menus with it.
void TPopupMenu::FreeHandle() {
  if (handle_) DestroyMenu(handle_);
  handle_ = nullptr;
  stale_ = false;
}

// The notification is moved along with the pointer, so that Notification can clear it when the
// component is destroyed first.
void TPopupMenu::SetPopupComponent(TComponent* v) {
  if (v == popupComponent_) return;
  if (popupComponent_) popupComponent_->RemoveFreeNotification(this);
  popupComponent_ = v;
  if (v) v->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == popupComponent_) popupComponent_ = nullptr;
}

void TPopupMenu::Popup(int X, int Y) {
  // Runs before the menu is built, so the handler can still add, hide or disable items.
  if (OnPopup) OnPopup(this);
  std::vector<TMenuItem*> commands;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  BuildMenu(menu, items_, commands);
  // The menu's messages go to a window of this thread: the active one, else a hidden
  // window made for the time the menu is up.
  HWND owner = GetActiveWindow();
  HWND own = nullptr;
  if (!owner || GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) {
    own = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    owner = own;
  }
  // TPM_RETURNCMD makes the choice come back as the result instead of a WM_COMMAND, so these
  // numbers do not reach a window that would read them as item commands.
  UINT flags = TPM_RETURNCMD | TPM_LEFTBUTTON | TPM_NONOTIFY;
  if (alignment_ == paRight) flags |= TPM_RIGHTALIGN;
  else if (alignment_ == paCenter) flags |= TPM_CENTERALIGN;
  // Set only while TrackPopupMenu runs its message loop.
  menu_ = menu;
  UINT command = owner ? UINT(TrackPopupMenu(menu, flags, X, Y, 0, owner, nullptr)) : 0;
  menu_ = nullptr;
  DestroyMenu(menu);
  if (own) DestroyWindow(own);
  // The click comes after the menu and the helper window are gone, so the handler is free to open
  // windows or another menu. 0 means the menu was closed without a choice or could not be shown.
  if (command >= 1 && command <= commands.size()) commands[command - 1]->Click();
}

// ---- shortcuts and hints

namespace {

struct KeyName {
  WORD key;
  const char* name;
};

// Names of the keys that are not a letter, a digit or a function key.
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"}, {VK_TAB, "Tab"},     {VK_ESCAPE, "Esc"},   {VK_RETURN, "Enter"}, {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},  {VK_END, "End"},      {VK_HOME, "Home"},    {VK_LEFT, "Left"},
    {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},   {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},
};

struct ShiftName {
  TShortCut bit;
  const char* name;
};
// The order here is the order in the text: Shift, then Ctrl, then Alt.
constexpr ShiftName kShiftNames[] = {{scShift, "Shift+"}, {scCtrl, "Ctrl+"}, {scAlt, "Alt+"}};

std::string KeyText(WORD key) {
  // The key codes of digits and letters are their character codes.
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  if (key >= VK_F1 && key <= VK_F24) return "F" + std::to_string(key - VK_F1 + 1);
  for (const KeyName& k : kKeyNames)
    if (k.key == key) return k.name;
  // Empty marks a key without a name; both conversions below rely on it.
  return std::string();
}

}  // namespace

TShortCut ShortCut(WORD key, TShiftState shift) {
  // The key has only the low byte, the shift bits lie above it; a larger key gives 0, no shortcut.
  if (key & 0xFF00) return 0;
  TShortCut result = key;
  if (shift & ssShift) result |= scShift;
  if (shift & ssCtrl) result |= scCtrl;
  if (shift & ssAlt) result |= scAlt;
  return result;
}

std::string ShortCutToText(TShortCut shortCut) {
  std::string key = KeyText(shortCut & 0xFF);
  // Without a name for the key the shift names are left out too.
  if (key.empty()) return std::string();
  std::string text;
  for (const ShiftName& s : kShiftNames)
    if (shortCut & s.bit) text += s.name;
  return text + key;
}

// Takes the shift names in any order and without regard to case; 0 when what remains names no key.
TShortCut TextToShortCut(const std::string& text) {
  TShortCut shift = 0;
  std::string rest = text;
  // Passes are repeated until one finds no prefix. In "Ctrl+Shift+A" the first pass tries Shift
  // before Ctrl and removes only "Ctrl+"; the second removes "Shift+".
  for (bool more = true; more;) {
    more = false;
    for (const ShiftName& s : kShiftNames) {
      size_t n = strlen(s.name);
      // The text must be longer than the prefix, so that something is left to name the key.
      if (rest.size() > n && AnsiSameText(rest.substr(0, n), s.name)) {
        shift |= s.bit;
        rest.erase(0, n);
        more = true;
      }
    }
  }
  // Tries the codes against KeyText, so the names read here are the ones ShortCutToText writes.
  for (WORD key = 1; key < 0x100; ++key) {
    std::string name = KeyText(key);
    if (!name.empty() && AnsiSameText(name, rest)) return TShortCut(key | shift);
  }
  return 0;
}

// "Save|Saves the file" gives "Save" here and "Saves the file" from GetLongHint; without a bar
// both give the whole hint.
std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// ---- TMainMenu

void TMainMenu::DeclareProperties(TClassInfo& info) {
  using C = TMainMenu;
  // An object that is not a TImageList becomes null and clears the property.
  PublishObjectProperty<C>(info, "Images", "TCustomImageList", [](const C& c) -> TObject* { return c.Images(); },
                           std::function<void(C&, TObject*)>(
                               [](C& c, TObject* v) { c.SetImages(dynamic_cast<TImageList*>(v)); }));
  PublishProperty<C>(
      info, "OwnerDraw", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.OwnerDraw(); },
      [](C& c, const Variant& v) { c.SetOwnerDraw(v.AsBoolean()); });
}

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
  items_->mainMenu_ = this;
}

TMainMenu::~TMainMenu() {
  SetImages(nullptr);
  // Taken off the window before it is destroyed, and only while the window still shows this menu.
  if (window_ && IsWindow(window_) && GetMenu(window_) == menu_) SetMenu(window_, nullptr);
  // Must come before the root is deleted: clearing the items reports a change, which would rebuild
  // the menu if the handle still existed.
  FreeHandle();
  delete items_;
}

void TMainMenu::SetImages(TImageList* v) {
  if (v == images_) return;
  if (images_) images_->RemoveFreeNotification(this);
  images_ = v;
  if (v) v->FreeNotification(this);
  // The system menu holds copies of the pictures, so another list shows only after a rebuild.
  if (menu_) Rebuild();
}

void TMainMenu::SetOwnerDraw(bool v) {
  if (v == ownerDraw_) return;
  ownerDraw_ = v;
  if (menu_) Rebuild();
}

void TMainMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == images_) {
    // Cleared before the rebuild, so that nothing is drawn from a list that is being destroyed.
    images_ = nullptr;
    if (menu_) Rebuild();
  }
}

// Only noted, so that Rebuild and UpdateItem know the window; the menu is not attached here.
void TMainMenu::SetWindowHandle(HWND v) { window_ = v; }

HMENU TMainMenu::Handle() {
  if (!menu_) {
    menu_ = CreateMenu();
    Build(menu_, items_);
  }
  return menu_;
}

void TMainMenu::FreeHandle() {
  if (menu_) DestroyMenu(menu_);
  menu_ = nullptr;
  // The menu does not free its items' bitmaps, so they are deleted here, after the menu that used
  // them.
  for (HBITMAP b : bitmaps_) DeleteObject(b);
  bitmaps_.clear();
}

// The new menu is built and put on the window before the old one and its bitmaps are destroyed, so
// the window does not refer to a dead handle. A window that shows another menu is left alone.
void TMainMenu::Rebuild() {
  HMENU old = menu_;
  std::vector<HBITMAP> oldBitmaps;
  oldBitmaps.swap(bitmaps_);
  // Handle builds only when there is no menu.
  menu_ = nullptr;
  Handle();
  if (window_ && IsWindow(window_) && GetMenu(window_) == old) {
    SetMenu(window_, menu_);
    DrawMenuBar(window_);
  }
  if (old) DestroyMenu(old);
  for (HBITMAP b : oldBitmaps) DeleteObject(b);
}

namespace {

// The item's text in a system menu: the caption, a tab and the shortcut's text.
std::string MenuText(const TMenuItem* item) {
  std::string text = item->Caption();
  // An item directly under the root, such as File on the bar, gets no shortcut text; Open under
  // File does, as its parent has a parent.
  if (item->ShortCut() && item->Parent() && item->Parent()->Parent()) text += "\t" + ShortCutToText(item->ShortCut());
  return text;
}

// fType must be filled in before the call, since separators and owner-drawn items get no string.
// dwTypeData points into text, so the caller must keep text alive until the system has taken the
// item.
void SetItemLook(MENUITEMINFOA& info, const TMenuItem* item, std::string& text) {
  info.fMask |= MIIM_STATE;
  info.fState = (item->Checked() ? MFS_CHECKED : 0) | (item->Enabled() ? 0 : MFS_GRAYED) |
                (item->Default() ? MFS_DEFAULT : 0);
  if (!(info.fType & (MFT_OWNERDRAW | MFT_SEPARATOR))) {
    info.fMask |= MIIM_STRING;
    text = MenuText(item);
    info.dwTypeData = const_cast<char*>(text.c_str());
  }
}

}  // namespace

namespace {

// Appends the visible items under parent to a system menu: each with its command, the item
// as its data, owner-drawn when asked, and a picture of the image list beside the caption
// (on the menu's colour; not on a menu bar's own items), kept in bitmaps.
void BuildSystemMenu(HMENU menu, TMenuItem* parent, bool barLevel, bool ownerDraw, TImageList* images,
                     std::vector<HBITMAP>& bitmaps) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
    info.wID = item->Command();
    // FromAddress later turns this back into the item for drawing and for SelectedItem.
    info.dwItemData = reinterpret_cast<ULONG_PTR>(item);
    if (item->IsLine()) info.fType |= MFT_SEPARATOR;
    else if (ownerDraw) info.fType |= MFT_OWNERDRAW;
    if (item->Break() == mbBarBreak) info.fType |= MFT_MENUBARBREAK;
    else if (item->Break() == mbBreak) info.fType |= MFT_MENUBREAK;
    std::string text;
    SetItemLook(info, item, text);
    if (item->Count() > 0) {
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = CreatePopupMenu();
      // Built before it is attached; from then on it is destroyed along with the menu that holds
      // it.
      BuildSystemMenu(info.hSubMenu, item, false, ownerDraw, images, bitmaps);
    }
    // Owner-drawn items paint their picture in DrawItem. An index outside the list gives no
    // picture.
    if (images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count() && !ownerDraw && !barLevel) {
      TBitmap picture(images->Width(), images->Height());
      picture.Canvas().Brush().SetColor(clMenu);
      RECT all{0, 0, images->Width(), images->Height()};
      picture.Canvas().FillRect(all);
      images->Draw(picture.Canvas(), 0, 0, item->ImageIndex(), item->Enabled());
      // picture ends with this block, so the menu gets a copy of its own. If the copy fails the
      // item goes in without a picture.
      HBITMAP copy = static_cast<HBITMAP>(CopyImage(picture.Handle(), IMAGE_BITMAP, 0, 0, 0));
      if (copy) {
        bitmaps.push_back(copy);
        info.fMask |= MIIM_BITMAP;
        info.hbmpItem = copy;
      }
    }
    InsertMenuItemA(menu, UINT(GetMenuItemCount(menu)), TRUE, &info);
  }
}

}  // namespace

void TMainMenu::Build(HMENU menu, TMenuItem* parent) {
  BuildSystemMenu(menu, parent, parent == items_, ownerDraw_, images_, bitmaps_);
}

// Changes one item in place and keeps the handle. It cannot show, hide or move items; those need
// Rebuild.
void TMainMenu::UpdateItem(TMenuItem* item) {
  if (!menu_) return;
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE;
  // Found by command, in sub-menus too. A hidden item is not in the system menu, so the call fails
  // and nothing is done. The type is read because SetItemLook depends on it.
  if (!GetMenuItemInfoA(menu_, item->Command(), FALSE, &info)) return;
  // Reset so that only what SetItemLook adds, the state and perhaps the text, is written.
  info.fMask = 0;
  std::string text;
  SetItemLook(info, item, text);
  SetMenuItemInfoA(menu_, item->Command(), FALSE, &info);
  // An open sub-menu needs no such call, but the bar does not redraw by itself.
  if (window_ && item->Parent() == items_) DrawMenuBar(window_);
}

bool TMainMenu::IsShortCut(WORD key, TShiftState shift) {
  TShortCut wanted = vcl::ShortCut(key, shift);
  // Items without a shortcut hold 0, so a key that gives 0 must not be searched for.
  if (!wanted) return false;
  std::function<TMenuItem*(TMenuItem*)> find = [&](TMenuItem* parent) -> TMenuItem* {
    for (int i = 0; i < parent->Count(); ++i) {
      TMenuItem* item = parent->Items(i);
      // Depth first, and the first match decides: if it cannot be clicked, later items with the
      // same shortcut are not tried.
      if (item->ShortCut() == wanted) return item;
      if (TMenuItem* found = find(item)) return found;
    }
    return nullptr;
  };
  TMenuItem* item = find(items_);
  if (!item) return false;
  // A hidden or disabled menu above the item blocks the shortcut as well.
  for (TMenuItem* i = item; i && i != items_; i = i->Parent())
    if (!i->Visible() || !i->Enabled()) return false;
  item->Click();
  return true;
}

bool TMainMenu::DispatchCommand(UINT command) {
  TMenuItem* item = command ? items_->FindByCommand(command) : nullptr;
  // The root has a command too but is not something a user can choose. True means the item was
  // found, even if it has no handler.
  if (!item || item == items_) return false;
  item->Click();
  return true;
}

TMenuItem* TMainMenu::SelectedItem(WPARAM wParam, LPARAM lParam) {
  UINT flags = HIWORD(wParam);
  HMENU menu = reinterpret_cast<HMENU>(lParam);
  // Windows sends 0xFFFF with a null menu when the menu closes.
  if (!menu || flags == 0xFFFF) return nullptr;
  // The item is known by its data (another menu of the window, such as a popup menu's,
  // may use the same commands); a sub-menu's item is named by its place.
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  if (!GetMenuItemInfoA(menu, LOWORD(wParam), (flags & MF_POPUP) != 0, &info)) return nullptr;
  TMenuItem* item = TMenuItem::FromAddress(info.dwItemData);
  // An item of a popup menu has no main menu, so it gives null here.
  return item && item->MainMenu() == this ? item : nullptr;
}

// True when a live item handled the message. For other controls and for unknown item data it
// returns false, and the caller goes on with its own handling.
bool DispatchMenuOwnerDraw(UINT msg, LPARAM lParam) {
  if (msg == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!m || m->CtlType != ODT_MENU) return false;
    TMenuItem* item = TMenuItem::FromAddress(m->itemData);
    if (!item) return false;
    // WM_MEASUREITEM brings no device context, so the text is measured on the screen's.
    const zel::ZWindowDC dc(nullptr);
    TCanvas canvas;
    canvas.SetHandle(dc.get());
    int width = int(m->itemWidth), height = int(m->itemHeight);
    item->MeasureItem(canvas, width, height);
    // The canvas lets go of the context before dc releases it.
    canvas.SetHandle(nullptr);
    // A handler may give a negative size, which would turn huge as unsigned.
    m->itemWidth = UINT(std::max(width, 0));
    m->itemHeight = UINT(std::max(height, 0));
    return true;
  }
  if (msg == WM_DRAWITEM) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (!d || d->CtlType != ODT_MENU) return false;
    TMenuItem* item = TMenuItem::FromAddress(d->itemData);
    if (!item) return false;
    TCanvas canvas;
    canvas.SetHandle(d->hDC);
    // The context is the system's and must go back as it came, whatever DrawItem or its handler
    // selects into it.
    int saved = SaveDC(d->hDC);
    item->DrawItem(canvas, d->rcItem, (d->itemState & ODS_SELECTED) != 0);
    RestoreDC(d->hDC, saved);
    canvas.SetHandle(nullptr);
    return true;
  }
  return false;
}

// Null when the thread has no visible menu window.
HWND OpenMenuWindow(DWORD threadId) {
  HWND found = nullptr;
  EnumThreadWindows(threadId, FindMenuWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace vcl
