// Page control and its tab sheets (minimal): pages in order, the active page shown and
// the others hidden. The system's month calendar as a control's window, and what the date
// controls share.
#pragma once
#include <vector>

#include "Controls.h"

namespace vcl {

class TPageControl;

class TTabSheet : public TWinControl {
  VCL_CLASS(TTabSheet, TWinControl)
 public:
  explicit TTabSheet(TComponent* owner = nullptr);
  ~TTabSheet() override;

  TPageControl* PageControl() const { return pageControl_; }
  // Takes the sheet out of its page control and into the given one (also its parent).
  void SetPageControl(TPageControl* pageControl);
  // Position among the page control's pages; -1 without one.
  int PageIndex() const;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
};

class TPageControl : public TWinControl {
  VCL_CLASS(TPageControl, TWinControl)
 public:
  explicit TPageControl(TComponent* owner = nullptr);
  ~TPageControl() override;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const { return activePage_; }
  // Shows the page and hides the others; a page of another page control is ignored.
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return activePage_ ? activePage_->PageIndex() : -1; }

 protected:
  void RemoveControl(TControl* control) override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);

  std::vector<TTabSheet*> pages_;
  TTabSheet* activePage_ = nullptr;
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
