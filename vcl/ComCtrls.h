// Page control and its tab sheets (minimal): pages in order, the active page shown and
// the others hidden.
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

}  // namespace vcl
