// Menus: items with a caption, a check mark, an enabled state, a column break, a shortcut,
// a picture of the menu's image list, a hint and owner drawing; held by a popup menu that
// shows them at a screen point with the system's menu tracking, or by a form's main menu.
#pragma once
#include <windows.h>

#include <vector>

#include "Classes.h"
#include "Components.h"
#include "Controls.h"
#include "Graphics.h"

namespace vcl {

// Where an item starts a new column: mbBreak a plain one, mbBarBreak one with a bar.
enum TMenuBreak { mbNone, mbBreak, mbBarBreak };
// Which side of the menu the point given to Popup marks.
enum TPopupAlignment { paLeft, paRight, paCenter };
// Whether the menu gives its items access letters of its own (this library never does:
// captions are shown as they are, "&" marking the letter).
enum TMenuItemAutoFlag { maAutomatic, maManual, maParent };

class TImageList;
class TMainMenu;
class TPopupMenu;

// A key with its shift keys in one word: the virtual key in the low byte, scShift, scCtrl
// and scAlt above it; 0 is none.
using TShortCut = WORD;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
TShortCut ShortCut(WORD key, TShiftState shift);
// "Ctrl+S", "Shift+Ctrl+F3", "Del", ... (case ignored); 0 for a text that names no key.
TShortCut TextToShortCut(const std::string& text);
// The text the menu shows beside an item ("Ctrl+S"); empty for 0.
std::string ShortCutToText(TShortCut shortCut);

// The hint before and after "|" ("Undo|Reverses the last action"); a hint without "|" is
// both.
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

using TMenuMeasureItemEvent = std::function<void(TObject* sender, TCanvas& canvas, int& width, int& height)>;
using TMenuDrawItemEvent = std::function<void(TObject* sender, TCanvas& canvas, const RECT& rect, bool selected)>;

class TMenuItem : public TComponent {
  VCL_CLASS_PROPS(TMenuItem, TComponent)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TMenuItem(TComponent* owner = nullptr);
  // Frees the child items.
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; Changed(false); }
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; Changed(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; Changed(false); }
  // Hidden items are left out of the menu.
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; Changed(true); }
  // The default item shows in bold.
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; Changed(false); }
  TMenuBreak Break() const { return break_; }
  void SetBreak(TMenuBreak v) { break_ = v; Changed(true); }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut v) { shortCut_ = v; Changed(false); }
  // The picture of the menu's Images shown beside the caption; -1: none.
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v) { imageIndex_ = v; Changed(true); }
  // The long part goes to Application.Hint while the item is selected in a form's menu.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& v) { hint_ = v; }
  // The item's command in a system menu (unique in the process while the item lives).
  UINT Command() const { return command_; }
  // This item or the first one under it whose command is given; null when none.
  TMenuItem* FindByCommand(UINT command);
  // The main menu the item is in, or null.
  TMainMenu* MainMenu() const;
  // An item captioned "-" is a separator line.
  bool IsLine() const { return caption_ == "-"; }
  // In a form stream an item goes inside what holds it: the item above it, or the popup or
  // main menu whose items it is one of (null for a root item or an item of no menu).
  TComponent* GetParentComponent() const override;
  // Puts the item last under an item or a menu; any other parent raises EMenuError.
  void SetParentComponent(TComponent* parent) override;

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
  // An owner-drawn item is sized by OnMeasureItem and painted by OnDrawItem (without them:
  // its picture and caption on the menu's colours).
  TMenuMeasureItemEvent OnMeasureItem;
  TMenuDrawItemEvent OnDrawItem;
  virtual void MeasureItem(TCanvas& canvas, int& width, int& height);
  virtual void DrawItem(TCanvas& canvas, const RECT& rect, bool selected);
  // The live item at the address, or null (the address may come from a system menu's item
  // data: it is only compared, never read).
  static TMenuItem* FromAddress(ULONG_PTR address);

 private:
  friend class TMainMenu;
  // A property the system menu shows changed; structural when the menu is to be built again.
  void Changed(bool structural);
  TImageList* Images() const;
  std::string caption_;
  std::string hint_;
  TShortCut shortCut_ = 0;
  int imageIndex_ = -1;
  UINT command_ = 0;
  TMainMenu* mainMenu_ = nullptr;    // set on a main menu's root item
  TPopupMenu* popupMenu_ = nullptr;  // set on a popup menu's root item
  friend class TPopupMenu;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  bool default_ = false;
  TMenuBreak break_ = mbNone;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
  VCL_CLASS_PROPS(TPopupMenu, TComponent)
 public:
  static void DeclareProperties(TClassInfo& info);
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
  // A system menu of the items kept for the caller's own tracking (TrackPopupMenu): the
  // items' commands as their identifiers (Items()->FindByCommand finds an item again) and
  // the items as their data. Built on first use, and again on the next call after a change
  // of an item; freed with the menu.
  HMENU Handle();
  TNotifyEvent OnPopup;

 private:
  TMenuItem* items_;
  TPopupAlignment alignment_ = paLeft;
  TMenuItemAutoFlag autoHotkeys_ = maAutomatic;
  HMENU menu_ = nullptr;
  TComponent* popupComponent_ = nullptr;
  HMENU handle_ = nullptr;
  bool stale_ = false;
  friend class TMenuItem;
  void FreeHandle();

 protected:
  void Notification(TComponent* component, TOperation operation) override;
};

// A form's menu bar. The items of the root are the bar's; the form puts the menu on its
// window (TCustomForm::SetMenu), runs the items' commands and shortcuts, gives owner-drawn
// items to their handlers and puts a selected item's hint into Application.Hint.
class TMainMenu : public TComponent {
  VCL_CLASS_PROPS(TMainMenu, TComponent)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TMainMenu(TComponent* owner = nullptr);
  ~TMainMenu() override;
  TMenuItem* Items() const { return items_; }
  // Pictures for the items' ImageIndex; forgotten when freed.
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* v);
  // Every item is drawn by its OnDrawItem (MFT_OWNERDRAW).
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool v);
  // The system menu, built on first use and again after a change of the items.
  HMENU Handle();
  bool HandleAllocated() const { return menu_ != nullptr; }
  // The window the menu is on (set by the form).
  HWND WindowHandle() const { return window_; }
  void SetWindowHandle(HWND v);
  // Clicks the first item (in menu order, an item before those under it) whose shortcut the
  // key makes, when it and every item above it are visible and enabled; true then.
  bool IsShortCut(WORD key, TShiftState shift);
  // Clicks the item of a WM_COMMAND; true when the command is one of the menu's.
  bool DispatchCommand(UINT command);
  // The item a WM_MENUSELECT names, or null.
  TMenuItem* SelectedItem(WPARAM wParam, LPARAM lParam);
  // Builds the system menu again (the bar is redrawn).
  void Rebuild();
  // Brings one item's look up to date in the built menu.
  void UpdateItem(TMenuItem* item);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Build(HMENU menu, TMenuItem* parent);
  void FreeHandle();
  TMenuItem* items_;
  TImageList* images_ = nullptr;
  bool ownerDraw_ = false;
  HMENU menu_ = nullptr;
  HWND window_ = nullptr;
  std::vector<HBITMAP> bitmaps_;
};

// WM_MEASUREITEM and WM_DRAWITEM of a menu item whose item data is a live TMenuItem reach
// the item's MeasureItem and DrawItem; true when the message was such one.
bool DispatchMenuOwnerDraw(UINT msg, LPARAM lParam);

// The caption without its access-letter marks ("&&" stands for one "&").
std::string StripHotkey(const std::string& caption);

// The system's window that shows the thread's open menu (class "#32768"), or null.
HWND OpenMenuWindow(DWORD threadId = GetCurrentThreadId());

VCL_EXCEPTION(EMenuError, Exception)

namespace msg {
extern const char* const kMenuIndexError;  // "Índice de menu fora dos limites"
}  // namespace msg

}  // namespace vcl
