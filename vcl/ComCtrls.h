// Page control and its tab sheets on the system's tab window ("SysTabControl32"): a tab for
// each sheet whose tab shows, in page order, with the sheet's caption; the active page shown
// over the tab window's display area and the others hidden. The system's month calendar as
// a control's window, and what the date controls share.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "Classes.h"
#include "Controls.h"

namespace vcl {

class TPageControl;
class TImageList;

// Published for form streams (read, not written): PageControl, PageIndex, ImageIndex,
// TabVisible, ParentFont, ParentShowHint, ShowHint, PopupMenu, OnShow, OnHide.
class TTabSheet : public TWinControl {
  VCL_CLASS_PROPS(TTabSheet, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // Hidden until its page control shows it; no tab stop of its own.
  explicit TTabSheet(TComponent* owner = nullptr);
  ~TTabSheet() override;

  TPageControl* PageControl() const { return pageControl_; }
  // Takes the sheet out of its page control and into the given one (also its parent).
  void SetPageControl(TPageControl* pageControl);
  // Position among the page control's pages; -1 without one. Setting it moves the page
  // (and its tab) there.
  int PageIndex() const;
  void SetPageIndex(int value);
  // The tab's place among the tabs that show; -1 while the tab is hidden.
  int TabIndex() const;
  // The picture of the page control's Images shown on the tab (-1: none).
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  // Whether the page has a tab (a page without one is only reached by code).
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool value);
  void SetCaption(const std::string& text) override;
  // When the page becomes the active one, and when it stops being it.
  TControlNotifyEvent OnShow;
  TControlNotifyEvent OnHide;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  int imageIndex_ = 0;
  bool tabVisible_ = true;
};

enum TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
enum TTabStyle { tsTabs, tsButtons, tsFlatButtons };
// Asked before the active page changes by the user; AllowChange false keeps the page.
using TTabChangingEvent = std::function<void(TObject* sender, bool& allowChange)>;

// Published for form streams (read, not written): ActivePage, HotTrack, Images, MultiLine,
// Style, TabHeight, TabPosition, TabWidth, Align, ParentFont, ParentShowHint, ShowHint,
// PopupMenu, TabStop, OnChange, OnChanging.
//
// A click on a tab, the tab window's arrow keys, and Ctrl+Tab / Ctrl+Shift+Tab while the
// focus is inside the page control go to the next or previous page that has a tab: first
// OnChanging, which may refuse, then the page, then OnChange. A page set by code fires
// neither. When the focus was inside the page that goes, it moves to the first control of
// the new page (or to the tabs).
class TPageControl : public TWinControl {
  VCL_CLASS_PROPS(TPageControl, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TPageControl(TComponent* owner = nullptr);
  ~TPageControl() override;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const { return activePage_; }
  // Shows the page and hides the others; a page of another page control is ignored.
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return activePage_ ? activePage_->PageIndex() : -1; }
  // The next (or previous) page with a tab after the active one, round the end; the user's
  // change (OnChanging, OnChange). False when none, or when OnChanging refused.
  bool SelectNextPage(bool forward);
  // The page of a tab (a place among the tabs that show); null outside them.
  TTabSheet* TabPage(int tabIndex) const;

  TTabPosition TabPosition() const { return tabPosition_; }
  void SetTabPosition(TTabPosition value);
  // Rows of tabs instead of one scrolled row (tabs on the left or right always have rows).
  bool MultiLine() const { return multiLine_; }
  void SetMultiLine(bool value);
  TTabStyle Style() const { return style_; }
  void SetStyle(TTabStyle value);
  // The tab under the mouse lights up.
  bool HotTrack() const { return hotTrack_; }
  void SetHotTrack(bool value);
  // A fixed size of the tabs (0: the size their texts take).
  int TabHeight() const { return tabHeight_; }
  void SetTabHeight(int value);
  int TabWidth() const { return tabWidth_; }
  void SetTabWidth(int value);
  // The pictures the tabs show by their pages' ImageIndex; forgotten when freed.
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* value);
  // The area the pages cover: the tab window's display area (the client area while the
  // control has no window).
  RECT DisplayRect();

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

  void WndProc(TMessage& message) override;

 protected:
  const char* WindowClassName() const override;
  DWORD WindowStyle() const override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void InsertControl(TControl* control) override;
  void RemoveControl(TControl* control) override;
  void Resize() override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // OnChanging's answer (true without one).
  virtual bool CanChange();
  // After the user changed the page (OnChange).
  virtual void Change();

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  // The page becomes the active one; the focus leaves the old page for the new.
  void ChangeActivePage(TTabSheet* page);
  // The tab window's tabs again from the pages, its selection and the pages' bounds.
  void UpdateTabs();
  // The pages over the display area.
  void LayoutPages();
  void SelectActiveTab();
  // The tab window's picture list from Images.
  void UpdateImages();

  std::vector<TTabSheet*> pages_;
  TTabSheet* activePage_ = nullptr;
  TImageList* images_ = nullptr;
  HIMAGELIST imageHandle_ = nullptr;
  TTabPosition tabPosition_ = tpTop;
  TTabStyle style_ = tsTabs;
  bool multiLine_ = false;
  bool hotTrack_ = false;
  int tabHeight_ = 0;
  int tabWidth_ = 0;
  bool updatingTabs_ = false;
};

// Raised by the date controls for values outside their limits.
VCL_EXCEPTION(EDateTimeError, Exception)

// Registers the system's date classes (month calendar, date picker) with
// InitCommonControlsEx on the first call; false when the system refuses. Never called from
// the module's entry point.
bool InitDateClasses();
// The same for any of the system's classes (ICC_* flags).
bool InitControlClasses(DWORD classes);
// The file version of comctl32.dll from its version resource (the root block); false when
// the file has none or cannot be read.
bool CommonControlsFileVersion(int& major, int& minor);

// A windowed control on the system's month calendar class ("SysMonthCal32"). Its parent
// reflects the calendar's notifications to it as CN_NOTIFY (WndProc). The date classes are
// registered when the first window is made; a system that refuses raises EComponentError
// with kDateClassesMissing.
class TCommonCalendar : public TWinControl {
  VCL_CLASS(TCommonCalendar, TWinControl)
 public:
  explicit TCommonCalendar(TComponent* owner = nullptr) : TWinControl(owner) {}

 protected:
  const char* WindowClassName() const override;
  DWORD WindowStyle() const override;
  void CreateWnd() override;
};

namespace msg {
extern const char* const kDateClassesMissing;  // "This control requires version 4.70 or greater of COMCTL32.DLL"
}  // namespace msg

}  // namespace vcl
