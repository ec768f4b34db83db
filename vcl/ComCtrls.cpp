#include "ComCtrls.h"

#include <commctrl.h>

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

namespace vcl {

namespace msg {
const char* const kDateClassesMissing = "This control requires version 4.70 or greater of COMCTL32.DLL";
}  // namespace msg

bool InitControlClasses(DWORD classes) {
  // Each set once per process; a refusal is asked again next time.
  static volatile LONG done = 0;
  if ((DWORD(done) & classes) == classes) return true;
  INITCOMMONCONTROLSEX icc{sizeof icc, classes};
  if (!InitCommonControlsEx(&icc)) return false;
  InterlockedOr(&done, LONG(classes));
  return true;
}

bool InitDateClasses() { return InitControlClasses(ICC_DATE_CLASSES); }

bool CommonControlsFileVersion(int& major, int& minor) {
  char path[MAX_PATH] = "comctl32.dll";
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return false;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path, 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return false;
  major = HIWORD(info->dwFileVersionMS);
  minor = LOWORD(info->dwFileVersionMS);
  return true;
}

const char* TCommonCalendar::WindowClassName() const { return MONTHCAL_CLASSA; }

DWORD TCommonCalendar::WindowStyle() const { return WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP; }

void TCommonCalendar::CreateWnd() {
  if (!InitDateClasses()) throw EComponentError(msg::kDateClassesMissing);
  TWinControl::CreateWnd();
}

}  // namespace vcl
