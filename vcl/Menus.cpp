#include "Menus.h"

#include <algorithm>

#include "SysUtils.h"

namespace vcl {

namespace msg {
const char* const kMenuIndexError = "\xCDndice de menu fora dos limites";
}  // namespace msg

// ---- TMenuItem

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  Clear();
  if (parent_) parent_->Remove(this);
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EMenuError(msg::kMenuIndexError);
  return items_[size_t(index)];
}

int TMenuItem::MenuIndex() const {
  if (!parent_) return -1;
  auto it = std::find(parent_->items_.begin(), parent_->items_.end(), this);
  return static_cast<int>(it - parent_->items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->parent_) item->parent_->Remove(item);
  if (index < 0 || index > Count()) throw EMenuError(msg::kMenuIndexError);
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* item = items_.back();
    items_.pop_back();
    item->parent_ = nullptr;
    delete item;
  }
}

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

TMenuItem* TMenuItem::Find(const std::string& caption) const {
  const std::string wanted = StripHotkey(caption);
  for (TMenuItem* item : items_)
    if (AnsiSameText(StripHotkey(item->Caption()), wanted)) return item;
  return nullptr;
}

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
    if (!item->Visible()) continue;
    UINT flags = MF_STRING;
    if (item->IsLine()) flags = MF_SEPARATOR;
    if (item->Checked()) flags |= MF_CHECKED;
    if (!item->Enabled()) flags |= MF_GRAYED;
    if (item->Break() == mbBarBreak) flags |= MF_MENUBARBREAK;
    else if (item->Break() == mbBreak) flags |= MF_MENUBREAK;
    if (item->Count() > 0) {
      HMENU sub = CreatePopupMenu();
      BuildMenu(sub, item, commands);
      AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item->Caption().c_str());
    } else {
      commands.push_back(item);
      AppendMenuA(menu, flags, commands.size(), item->IsLine() ? nullptr : item->Caption().c_str());
    }
    if (item->Default()) {
      MENUITEMINFOA info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_STATE;
      GetMenuItemInfoA(menu, GetMenuItemCount(menu) - 1, TRUE, &info);
      info.fState |= MFS_DEFAULT;
      SetMenuItemInfoA(menu, GetMenuItemCount(menu) - 1, TRUE, &info);
    }
  }
}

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

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {}

TPopupMenu::~TPopupMenu() {
  SetPopupComponent(nullptr);
  delete items_;
}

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
  UINT flags = TPM_RETURNCMD | TPM_LEFTBUTTON | TPM_NONOTIFY;
  if (alignment_ == paRight) flags |= TPM_RIGHTALIGN;
  else if (alignment_ == paCenter) flags |= TPM_CENTERALIGN;
  menu_ = menu;
  UINT command = owner ? UINT(TrackPopupMenu(menu, flags, X, Y, 0, owner, nullptr)) : 0;
  menu_ = nullptr;
  DestroyMenu(menu);
  if (own) DestroyWindow(own);
  if (command >= 1 && command <= commands.size()) commands[command - 1]->Click();
}

HWND OpenMenuWindow(DWORD threadId) {
  HWND found = nullptr;
  EnumThreadWindows(threadId, FindMenuWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace vcl
