// Menus (minimal): items with a caption, a check mark, an enabled state and a column break,
// held by a popup menu that shows them at a screen point with the system's menu tracking.
#pragma once
#include <windows.h>

#include <vector>

#include "Classes.h"
#include "Components.h"

namespace vcl {

// Where an item starts a new column: mbBreak a plain one, mbBarBreak one with a bar.
enum TMenuBreak { mbNone, mbBreak, mbBarBreak };
// Which side of the menu the point given to Popup marks.
enum TPopupAlignment { paLeft, paRight, paCenter };
// Whether the menu gives its items access letters of its own (this library never does:
// captions are shown as they are, "&" marking the letter).
enum TMenuItemAutoFlag { maAutomatic, maManual, maParent };

class TMenuItem : public TComponent {
  VCL_CLASS(TMenuItem, TComponent)
 public:
  explicit TMenuItem(TComponent* owner = nullptr);
  // Frees the child items.
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  // Hidden items are left out of the menu.
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  // The default item shows in bold.
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  TMenuBreak Break() const { return break_; }
  void SetBreak(TMenuBreak v) { break_ = v; }
  // An item captioned "-" is a separator line.
  bool IsLine() const { return caption_ == "-"; }

  // Child items (the items of a menu are the children of its root item).
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EMenuError ("Índice de menu fora dos limites") for an index out of range.
  TMenuItem* Items(int index) const;
  TMenuItem* Parent() const { return parent_; }
  // The item's place among its parent's items; -1 without a parent.
  int MenuIndex() const;
  // Takes item in last (out of its old parent first).
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item at index out without freeing it.
  void Delete(int index);
  void Remove(TMenuItem* item);
  // Frees every child item.
  void Clear();
  // The first child item whose caption, without its access-letter marks, equals the
  // caption without them (compared without case); null when none does.
  TMenuItem* Find(const std::string& caption) const;

  // Runs OnClick.
  virtual void Click();
  TNotifyEvent OnClick;

 private:
  std::string caption_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  bool default_ = false;
  TMenuBreak break_ = mbNone;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
  VCL_CLASS(TPopupMenu, TComponent)
 public:
  explicit TPopupMenu(TComponent* owner = nullptr);
  ~TPopupMenu() override;

  // The root item; the menu's items are its children.
  TMenuItem* Items() const { return items_; }
  TPopupAlignment Alignment() const { return alignment_; }
  void SetAlignment(TPopupAlignment v) { alignment_ = v; }
  TMenuItemAutoFlag AutoHotkeys() const { return autoHotkeys_; }
  void SetAutoHotkeys(TMenuItemAutoFlag v) { autoHotkeys_ = v; }

  // Shows the items at the screen point and returns when the menu closed; a chosen item is
  // clicked before the return. A menu opened while another of the thread is up shows
  // nothing.
  virtual void Popup(int X, int Y);
  // The control the menu was last popped up for (a menu shared by several controls tells
  // them apart by it); null when that control went.
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* v);
  // The system's menu while Popup runs, else null.
  HMENU MenuHandle() const { return menu_; }
  TNotifyEvent OnPopup;

 private:
  TMenuItem* items_;
  TPopupAlignment alignment_ = paLeft;
  TMenuItemAutoFlag autoHotkeys_ = maAutomatic;
  HMENU menu_ = nullptr;
  TComponent* popupComponent_ = nullptr;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
};

// The caption without its access-letter marks ("&&" stands for one "&").
std::string StripHotkey(const std::string& caption);

// The system's window that shows the thread's open menu (class "#32768"), or null.
HWND OpenMenuWindow(DWORD threadId = GetCurrentThreadId());

VCL_EXCEPTION(EMenuError, Exception)

namespace msg {
extern const char* const kMenuIndexError;  // "Índice de menu fora dos limites"
}  // namespace msg

}  // namespace vcl
