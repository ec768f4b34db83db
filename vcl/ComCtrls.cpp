/*
 * Puts a set of sheets behind the tabs of a Windows tab control, and registers the common-control
 * window classes that this and the month calendar need. The page list of the page control is the
 * source of truth: the tabs in the window are rebuilt from it, in order, skipping sheets whose tab
 * is hidden, so a tab number and a page number can differ. Sheets join and leave through
 * InsertPage and RemovePage, whether by property, by parenting or by destruction. A choice by the
 * user asks CanChange, switches the page and then reports Change, while a switch from code goes
 * straight to SetActivePage and asks nobody. Window work is skipped while there is no handle, and
 * CreateWnd catches up by sending pictures, sizes and tabs.
 */
#include "ComCtrls.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

#include "Classes.h"
#include "FormReader.h"
#include "ImgList.h"
#include "TypInfo.h"

namespace vcl {

// ---- TTabSheet

void TTabSheet::DeclareProperties(TClassInfo& info) {
  using C = TTabSheet;
  PublishObjectProperty<C>(
      info, "PageControl", "TPageControl", [](const C& c) -> TObject* { return c.PageControl(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetPageControl(ObjectAs<TPageControl>(v)); }),
      NotWritten<C>());
  PublishRead<C>(info, "PageIndex", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.PageIndex(); },
                 [](C& c, const Variant& v) { c.SetPageIndex(v.AsInteger()); });
  PublishRead<C>(info, "ImageIndex", TTypeKind::tkInteger, "TImageIndex", [](const C& c) { return c.ImageIndex(); },
                 [](C& c, const Variant& v) { c.SetImageIndex(v.AsInteger()); });
  PublishRead<C>(info, "TabVisible", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.TabVisible(); },
                 [](C& c, const Variant& v) { c.SetTabVisible(v.AsBoolean()); });
  PublishEvent<C>(info, "OnShow", "TNotifyEvent", &C::OnShow);
  PublishEvent<C>(info, "OnHide", "TNotifyEvent", &C::OnHide);
  PublishControlProperties(info, {"ParentFont", "ParentShowHint", "ShowHint", "PopupMenu"});
}

// A sheet starts hidden, and the page control shows it once it becomes the active page; until then
// it must not cover its siblings.
TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  visible_ = false;
  SetTabStop(false);
}

// Leaves the page list before the inherited destructor runs, so the page control keeps no pointer
// to a dead sheet and can activate a neighbour.
TTabSheet::~TTabSheet() {
  if (pageControl_) pageControl_->RemovePage(this);
}

// Leaving the old control first clears pageControl_, which lets InsertControl of the new parent
// accept the sheet as a page. The InsertPage call afterwards does nothing if parenting has already
// added it. Passing null only takes the sheet out of the page list; the parent is not changed
// here.
void TTabSheet::SetPageControl(TPageControl* pageControl) {
  if (pageControl == pageControl_) return;
  if (pageControl_) pageControl_->RemovePage(this);
  if (pageControl) {
    SetParent(pageControl);
    pageControl->InsertPage(this);
  }
}

// Position among all pages, hidden tabs included; -1 without a page control.
int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  const auto& pages = pageControl_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(int value) {
  if (!pageControl_) return;
  auto& pages = pageControl_->pages_;
  const int from = PageIndex();
  // Values out of range are clamped to the first or last place. With pages A B C D, moving A to 2
  // erases it and inserts it at 2 of the shortened list, giving B C A D, so the sheet ends exactly
  // at the requested index.
  const int to = std::max(0, std::min(value, static_cast<int>(pages.size()) - 1));
  if (from == to) return;
  pages.erase(pages.begin() + from);
  pages.insert(pages.begin() + to, this);
  pageControl_->UpdateTabs();
}

// Counts the visible tabs before this one, which is the number the tab window uses. With three
// sheets and the middle tab hidden, the third has PageIndex 2 but TabIndex 1. TabPage is the
// inverse.
int TTabSheet::TabIndex() const {
  if (!pageControl_ || !tabVisible_) return -1;
  int index = 0;
  for (TTabSheet* page : pageControl_->pages_) {
    if (page == this) return index;
    if (page->tabVisible_) ++index;
  }
  return -1;
}

void TTabSheet::SetImageIndex(int value) {
  if (value == imageIndex_) return;
  imageIndex_ = value;
  if (pageControl_) pageControl_->UpdateTabs();
}

// Only the tab comes or goes. An active sheet whose tab is hidden stays the active page, and the
// window then shows no tab as selected.
void TTabSheet::SetTabVisible(bool value) {
  if (value == tabVisible_) return;
  tabVisible_ = value;
  if (pageControl_) pageControl_->UpdateTabs();
}

// The tab window holds its own copy of the text, so a new caption shows only after the tabs are
// rebuilt.
void TTabSheet::SetCaption(const std::string& text) {
  TWinControl::SetCaption(text);
  if (pageControl_) pageControl_->UpdateTabs();
}

// ---- TPageControl

void TPageControl::DeclareProperties(TClassInfo& info) {
  using C = TPageControl;
  RegisterEnumNames("TTabPosition", {"tpTop", "tpBottom", "tpLeft", "tpRight"});
  RegisterEnumNames("TTabStyle", {"tsTabs", "tsButtons", "tsFlatButtons"});
  PublishObjectProperty<C>(
      info, "ActivePage", "TTabSheet", [](const C& c) -> TObject* { return c.ActivePage(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetActivePage(ObjectAs<TTabSheet>(v)); }),
      NotWritten<C>());
  PublishObjectProperty<C>(
      info, "Images", "TCustomImageList", [](const C& c) -> TObject* { return c.Images(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetImages(ObjectAs<TImageList>(v)); }),
      NotWritten<C>());
  PublishRead<C>(info, "HotTrack", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.HotTrack(); },
                 [](C& c, const Variant& v) { c.SetHotTrack(v.AsBoolean()); });
  PublishRead<C>(info, "MultiLine", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.MultiLine(); },
                 [](C& c, const Variant& v) { c.SetMultiLine(v.AsBoolean()); });
  PublishRead<C>(info, "Style", TTypeKind::tkEnumeration, "TTabStyle",
                 [](const C& c) { return static_cast<int>(c.Style()); }, [](C& c, const Variant& v) {
                   const int st = v.AsInteger();
                   // A number outside the enumeration falls back to tsTabs, so the cast cannot
                   // produce a style that the comparisons in WindowStyle do not expect. The check
                   // relies on tsTabs being the first value and tsFlatButtons the last.
                   c.SetStyle(st >= tsTabs && st <= tsFlatButtons ? static_cast<TTabStyle>(st) : tsTabs);
                 });
  PublishRead<C>(info, "TabHeight", TTypeKind::tkInteger, "Smallint", [](const C& c) { return c.TabHeight(); },
                 [](C& c, const Variant& v) { c.SetTabHeight(v.AsInteger()); });
  PublishRead<C>(info, "TabPosition", TTypeKind::tkEnumeration, "TTabPosition",
                 [](const C& c) { return static_cast<int>(c.TabPosition()); }, [](C& c, const Variant& v) {
                   const int tp = v.AsInteger();
                   c.SetTabPosition(tp >= tpTop && tp <= tpRight ? static_cast<TTabPosition>(tp) : tpTop);
                 });
  PublishRead<C>(info, "TabWidth", TTypeKind::tkInteger, "Smallint", [](const C& c) { return c.TabWidth(); },
                 [](C& c, const Variant& v) { c.SetTabWidth(v.AsInteger()); });
  PublishEvent<C>(info, "OnChange", "TNotifyEvent", &C::OnChange);
  PublishEvent<C>(info, "OnChanging", "TTabChangingEvent", &C::OnChanging);
  PublishControlProperties(info, {"Align", "ParentFont", "ParentShowHint", "ShowHint", "PopupMenu", "TabStop"});
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  width_ = 289;
  height_ = 193;
}

// Sheets are detached first because their own destructors would otherwise call RemovePage on a
// control that is already partly destroyed. With the list empty, the tab and layout updates set
// off by the following steps touch no sheet.
TPageControl::~TPageControl() {
  // The sheets are child controls: the inherited destructor frees them.
  for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
  pages_.clear();
  activePage_ = nullptr;
  SetImages(nullptr);
  ReleaseWindow();
  if (imageHandle_) ImageList_Destroy(imageHandle_);
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) ListIndexError(index);
  return pages_[size_t(index)];
}

// Adding a page twice has no effect. The owner is set before SetActivePage, which refuses a sheet
// of another control, and the tab is made before it can be selected. The first page becomes
// active; later ones are hidden.
void TPageControl::InsertPage(TTabSheet* page) {
  if (std::find(pages_.begin(), pages_.end(), page) != pages_.end()) return;
  pages_.push_back(page);
  page->pageControl_ = this;
  UpdateTabs();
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
    // Cleared before choosing a successor, so SetActivePage sees no old page and fires no OnHide
    // for the one leaving. Removing active B from A B C leaves index 1, now C; removing active C
    // gives min(2, 1) = 1, which is B.
    activePage_ = nullptr;
    // The next page takes its place, else the one before.
    if (!pages_.empty()) SetActivePage(pages_[std::min(at, pages_.size() - 1)]);
  }
  UpdateTabs();
}

void TPageControl::InsertControl(TControl* control) {
  TWinControl::InsertControl(control);
  // A sheet placed in a page control (as a form stream places it) is one of its pages.
  if (TTabSheet* page = ObjectAs<TTabSheet>(control); page && !page->pageControl_) InsertPage(page);
}

void TPageControl::RemoveControl(TControl* control) {
  // The sheet leaves the page list while it is still a child, so the list does not go on holding a
  // sheet that has another parent or none.
  if (TTabSheet* page = ObjectAs<TTabSheet>(control))
    if (page->pageControl_ == this) RemovePage(page);
  TWinControl::RemoveControl(control);
}

// Null is allowed and hides every page; a sheet of another control is ignored. The new page is
// sized and shown before the others are hidden, so the area is not left bare in between. OnHide of
// the old page comes before OnShow of the new one, and both stay silent while the form is loading.
void TPageControl::SetActivePage(TTabSheet* page) {
  if (page && page->pageControl_ != this) return;
  if (page == activePage_) return;
  TTabSheet* old = activePage_;
  activePage_ = page;
  LayoutPages();
  if (page) page->SetVisible(true);
  for (TTabSheet* other : pages_)
    if (other != page) other->SetVisible(false);
  SelectActiveTab();
  if (old && old->OnHide && !HasState(csLoading)) old->OnHide(old);
  if (page && page->OnShow && !HasState(csLoading)) page->OnShow(page);
}

void TPageControl::ChangeActivePage(TTabSheet* page) {
  // The focus is examined before the switch, because hiding the old page can change where it is.
  HWND focus = GetFocus();
  const bool focusInOld = activePage_ && activePage_->HandleAllocated() && focus &&
                          (focus == activePage_->Handle() || IsChild(activePage_->Handle(), focus));
  SetActivePage(page);
  if (!focusInOld) return;
  // The focus would stay in a hidden window: the new page's first control takes it, or the
  // tabs.
  if (page && page->SelectNext(nullptr, true)) return;
  if (CanFocus()) SetFocus();
}

bool TPageControl::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TPageControl::Change() {
  if (OnChange) OnChange(this);
}

// Turns a tab number of the window into a sheet by counting down over visible tabs only; null when
// the number is negative or past the last tab.
TTabSheet* TPageControl::TabPage(int tabIndex) const {
  if (tabIndex < 0) return nullptr;
  for (TTabSheet* page : pages_)
    if (page->tabVisible_ && tabIndex-- == 0) return page;
  return nullptr;
}

bool TPageControl::SelectNextPage(bool forward) {
  const int n = PageCount();
  if (n == 0) return false;
  // Without an active page the start is chosen so that the first step lands on page 0 going
  // forward, or on the last page going back.
  const int start = activePage_ ? activePage_->PageIndex() : (forward ? n - 1 : 0);
  for (int step = 1; step <= n; ++step) {
    // Adding n before subtracting keeps the remainder from going negative: with 3 pages, going
    // back from 0 gives (0 + 3 - 1) % 3 = 2. Step n comes back to the start, so a lone usable page
    // ends the search with false.
    TTabSheet* page = pages_[size_t(forward ? (start + step) % n : (start + n - step) % n)];
    if (!page->tabVisible_ || !page->Enabled()) continue;
    if (page == activePage_) return false;
    if (!CanChange()) return false;
    ChangeActivePage(page);
    Change();
    return true;
  }
  return false;
}

void TPageControl::SetTabPosition(TTabPosition value) {
  if (value == tabPosition_) return;
  tabPosition_ = value;
  // The tab position is part of the window style given at creation, so an existing window is made
  // again; without one, CreateWnd picks the value up later. The other style and size setters work
  // the same way.
  if (HandleAllocated()) RecreateWnd();
}

void TPageControl::SetMultiLine(bool value) {
  if (value == multiLine_) return;
  multiLine_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TPageControl::SetStyle(TTabStyle value) {
  if (value == style_) return;
  style_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TPageControl::SetHotTrack(bool value) {
  if (value == hotTrack_) return;
  hotTrack_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TPageControl::SetTabHeight(int value) {
  value = std::max(value, 0);
  if (value == tabHeight_) return;
  tabHeight_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TPageControl::SetTabWidth(int value) {
  value = std::max(value, 0);
  if (value == tabWidth_) return;
  tabWidth_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TPageControl::SetImages(TImageList* value) {
  if (value == images_) return;
  // The free notification follows the pointer: dropped for the old list, requested for the new
  // one, so that Notification can clear images_ when the list is destroyed first.
  if (images_) images_->RemoveFreeNotification(this);
  images_ = value;
  if (images_) images_->FreeNotification(this);
  UpdateImages();
  UpdateTabs();
}

void TPageControl::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == images_) {
    // Forgotten before the updates, which would otherwise read the list that is going away.
    images_ = nullptr;
    UpdateImages();
    UpdateTabs();
  }
}

const char* TPageControl::WindowClassName() const { return WC_TABCONTROLA; }

DWORD TPageControl::WindowStyle() const {
  DWORD style = TWinControl::WindowStyle() | WS_CLIPCHILDREN;
  switch (tabPosition_) {
    case tpBottom:
      style |= TCS_BOTTOM;
      break;
    case tpLeft:
      // Windows requires TCS_MULTILINE together with TCS_VERTICAL, so side tabs are multiline
      // whatever multiLine_ says.
      style |= TCS_VERTICAL | TCS_MULTILINE;
      break;
    case tpRight:
      style |= TCS_VERTICAL | TCS_RIGHT | TCS_MULTILINE;
      break;
    default:
      break;
  }
  if (multiLine_) style |= TCS_MULTILINE;
  if (style_ != tsTabs) style |= TCS_BUTTONS;
  // TCS_FLATBUTTONS only has effect on a control that also has TCS_BUTTONS, which the line above
  // sets for both button styles.
  if (style_ == tsFlatButtons) style |= TCS_FLATBUTTONS;
  if (hotTrack_) style |= TCS_HOTTRACK;
  if (tabWidth_ > 0 || tabHeight_ > 0) style |= TCS_FIXEDWIDTH;
  return style;
}

void TPageControl::CreateWnd() {
  // The tab class must be registered before the inherited call creates a window of it.
  if (!InitControlClasses(ICC_TAB_CLASSES)) throw EComponentError("N\xE3o foi poss\xEDvel registrar as guias");
  TWinControl::CreateWnd();
  // Pictures go in before the tabs, since UpdateTabs gives a tab its picture number only when
  // imageHandle_ is set.
  UpdateImages();
  if (tabWidth_ > 0 || tabHeight_ > 0) SendMessageA(Handle(), TCM_SETITEMSIZE, 0, MAKELPARAM(tabWidth_, tabHeight_));
  UpdateTabs();
}

void TPageControl::DestroyWnd() {
  TWinControl::DestroyWnd();
}

void TPageControl::UpdateImages() {
  HIMAGELIST made = nullptr;
  if (images_ && images_->Count() > 0) {
    // The tab window draws from a system picture list: each picture drawn on the face colour.
    made = ImageList_Create(images_->Width(), images_->Height(), ILC_COLOR32 | ILC_MASK, images_->Count(), 0);
    for (int i = 0; made && i < images_->Count(); ++i) {
      TBitmap picture;
      picture.SetSize(images_->Width(), images_->Height());
      // Magenta marks the transparent part: whatever Draw leaves uncovered keeps this colour, and
      // ImageList_AddMasked below turns it into the mask. Both places must use the same colour.
      picture.Canvas().Brush().SetColor(static_cast<TColor>(0xFF00FF));
      RECT all{0, 0, images_->Width(), images_->Height()};
      picture.Canvas().FillRect(all);
      images_->Draw(picture.Canvas(), 0, 0, i);
      // The pixels go over in a bitmap of their own (the picture's stays in its canvas).
      const int w = images_->Width(), ht = images_->Height();
      std::vector<uint32_t> pixels(size_t(w) * size_t(ht));
      for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = picture.Pixel(x, y);
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof bi.bmiHeader;
      bi.bmiHeader.biWidth = w;
      // A negative height makes the rows run from the top down, matching the way pixels was
      // filled; a positive one would turn the picture upside down.
      bi.bmiHeader.biHeight = -ht;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      HDC screen = GetDC(nullptr);
      HBITMAP copy = CreateDIBitmap(screen, &bi.bmiHeader, CBM_INIT, pixels.data(), &bi, DIB_RGB_COLORS);
      ReleaseDC(nullptr, screen);
      if (copy) {
        ImageList_AddMasked(made, copy, RGB(255, 0, 255));
        DeleteObject(copy);
      }
    }
  }
  // The window gets the new list, or null, before the old one is destroyed, so it never refers to
  // a freed list. The tab control does not free a list given to it, which is why this class does.
  if (HandleAllocated()) SendMessageA(Handle(), TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(made));
  if (imageHandle_) ImageList_Destroy(imageHandle_);
  imageHandle_ = made;
}

// Rebuilds all the tabs instead of patching them. The flag stops a nested call from starting a
// second rebuild halfway through. Deleting the items loses the selection, and new tabs may change
// the number of rows, so the selection and the page area are set again at the end.
void TPageControl::UpdateTabs() {
  if (!HandleAllocated() || updatingTabs_) return;
  updatingTabs_ = true;
  HWND h = Handle();
  SendMessageA(h, TCM_DELETEALLITEMS, 0, 0);
  int index = 0;
  for (TTabSheet* page : pages_) {
    if (!page->tabVisible_) continue;
    std::string text = page->Caption();
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text.data();
    item.iImage = imageHandle_ ? page->imageIndex_ : -1;
    SendMessageA(h, TCM_INSERTITEMA, WPARAM(index++), reinterpret_cast<LPARAM>(&item));
  }
  updatingTabs_ = false;
  SelectActiveTab();
  LayoutPages();
}

void TPageControl::SelectActiveTab() {
  if (!HandleAllocated()) return;
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so selecting from code does not come back through
  // WndProc as a user's choice. The index is -1 when there is no active page or its tab is hidden.
  SendMessageA(Handle(), TCM_SETCURSEL, WPARAM(activePage_ ? activePage_->TabIndex() : -1), 0);
}

RECT TPageControl::DisplayRect() {
  RECT r = ClientRect();
  // With FALSE the message shrinks the window's rectangle to the area left beside the tabs.
  // Without a window the whole client area is returned.
  if (HandleAllocated()) SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

// Every page gets the same bounds, hidden ones too, so a page is already in place when it is
// shown. Sizes are held at zero when the control is smaller than its tabs.
void TPageControl::LayoutPages() {
  if (!HandleAllocated()) return;
  const RECT r = DisplayRect();
  for (TTabSheet* page : pages_)
    page->SetBounds(r.left, r.top, std::max(0L, r.right - r.left), std::max(0L, r.bottom - r.top));
}

void TPageControl::Resize() {
  LayoutPages();
  TWinControl::Resize();
}

void TPageControl::Loaded() {
  TWinControl::Loaded();
  UpdateTabs();
}

void TPageControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CN_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(m.LParam);
      if (header->code == TCN_SELCHANGING) {
        // TRUE keeps the tab that is selected.
        m.Result = CanChange() ? FALSE : TRUE;
        return;
      }
      if (header->code == TCN_SELCHANGE) {
        // The window has already moved its selection at this point, and permission was asked in
        // TCN_SELCHANGING, so CanChange is not called again.
        const int tab = int(SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
        if (TTabSheet* page = TabPage(tab); page && page != activePage_) {
          ChangeActivePage(page);
          Change();
        }
        m.Result = 0;
        return;
      }
      break;
    }
    case CM_DIALOGKEY:
      // Ctrl+Tab and Ctrl+Shift+Tab while the focus is inside: a page control inside the
      // active page takes it first.
      if (m.WParam == VK_TAB && (KeyboardShiftState() & ssCtrl) && HandleAllocated()) {
        // The inherited handling runs first to offer the key to the controls inside; a nonzero
        // result means one of them used it. It must not run a second time, hence the return below.
        TWinControl::WndProc(m);
        if (m.Result != 0) return;
        HWND focus = GetFocus();
        if (focus && (focus == Handle() || IsChild(Handle(), focus))) {
          SelectNextPage(!(KeyboardShiftState() & ssShift));
          // The key counts as used even when no other page could be selected, as long as the focus
          // is inside this control.
          m.Result = 1;
        }
        return;
      }
      break;
    case WM_SIZE:
      // The inherited handling comes first so that the pages are laid out from the new size.
      TWinControl::WndProc(m);
      LayoutPages();
      return;
    default:
      break;
  }
  TWinControl::WndProc(m);
}

}  // namespace vcl

namespace vcl {

namespace msg {
const char* const kDateClassesMissing = "This control requires version 4.70 or greater of COMCTL32.DLL";
}  // namespace msg

bool InitControlClasses(DWORD classes) {
  // Each set once per process; a refusal is asked again next time.
  static volatile LONG done = 0;
  // Every requested bit must be recorded already. If done holds 0x8 and 0x108 is asked for, the
  // masked value 0x8 differs from 0x108 and Windows is asked again.
  if ((DWORD(done) & classes) == classes) return true;
  INITCOMMONCONTROLSEX icc{sizeof icc, classes};
  if (!InitCommonControlsEx(&icc)) return false;
  // The atomic OR keeps the bits that another thread may be adding at the same moment; a plain
  // read and write could lose them.
  InterlockedOr(&done, LONG(classes));
  return true;
}

bool InitDateClasses() { return InitControlClasses(ICC_DATE_CLASSES); }

// Reads the version from the file's resource. On failure it returns false and leaves major and
// minor untouched.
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
  // The high word is the major number and the low word the minor: 0x0006000A gives 6 and 10. info
  // points into block, so it is read before block goes out of scope.
  major = HIWORD(info->dwFileVersionMS);
  minor = LOWORD(info->dwFileVersionMS);
  return true;
}

const char* TCommonCalendar::WindowClassName() const { return MONTHCAL_CLASSA; }

// A fixed set of styles that does not build on the inherited ones, unlike the page control's.
DWORD TCommonCalendar::WindowStyle() const { return WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP; }

void TCommonCalendar::CreateWnd() {
  // Without the date classes the window could not be created, so this raises a message that
  // explains the cause.
  if (!InitDateClasses()) throw EComponentError(msg::kDateClassesMissing);
  TWinControl::CreateWnd();
}

}  // namespace vcl
