#include "ComCtrls.h"

#include <algorithm>

#include "Classes.h"

namespace vcl {

// ---- TTabSheet

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  visible_ = false;
}

TTabSheet::~TTabSheet() {
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* pageControl) {
  if (pageControl == pageControl_) return;
  if (pageControl_) pageControl_->RemovePage(this);
  if (pageControl) {
    SetParent(pageControl);
    pageControl->InsertPage(this);
  }
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  const auto& pages = pageControl_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

// ---- TPageControl

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {}

TPageControl::~TPageControl() {
  // The sheets are child controls: the inherited destructor frees them.
  for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
  pages_.clear();
  activePage_ = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) ListIndexError(index);
  return pages_[size_t(index)];
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  page->pageControl_ = this;
  if (!activePage_) SetActivePage(page);
  else page->SetVisible(false);
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  size_t at = size_t(it - pages_.begin());
  pages_.erase(it);
  page->pageControl_ = nullptr;
  if (activePage_ == page) {
    activePage_ = nullptr;
    // The next page takes its place, else the one before.
    if (!pages_.empty()) SetActivePage(pages_[std::min(at, pages_.size() - 1)]);
  }
}

void TPageControl::RemoveControl(TControl* control) {
  if (TTabSheet* page = ObjectAs<TTabSheet>(control))
    if (page->pageControl_ == this) RemovePage(page);
  TWinControl::RemoveControl(control);
}

void TPageControl::SetActivePage(TTabSheet* page) {
  if (page && page->pageControl_ != this) return;
  if (page == activePage_) return;
  activePage_ = page;
  if (page) page->SetVisible(true);
  for (TTabSheet* other : pages_)
    if (other != page) other->SetVisible(false);
}

}  // namespace vcl
