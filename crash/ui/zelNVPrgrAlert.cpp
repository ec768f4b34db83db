/*
 * Shows a small progress window and moves its bar through weighted areas of work. Areas are added
 * first, Show sizes the window from their texts, and SetArea and SetPosition then turn the current
 * area and its per mille into one value for the bar. System messages find their object through a
 * window property that Show sets and that is removed when the window goes. Only the thread that
 * created the window pumps its messages or destroys it; other threads post the bar's value and ask
 * for the close by message.
 */
#include "zelNVPrgrAlert.h"

#include <commctrl.h>

#include <cstring>

#include "zelExceptObj.h"
#include "zelNVBitmap.h"
#include "zelScoped.h"
#include "zelTools.h"

namespace zel {

namespace {

const char kClassName[] = "prgrAlertWndClass";
const char kObjectProp[] = "zelPrgrAlertObject";
constexpr int kPictureSize = 32;
// 32 * 32 * 4 + 40 = 4136 bytes. DrawPicture copies a header and 4096 bytes of pixels without
// checks of its own and relies on this size.
constexpr DWORD kPictureBytes = kPictureSize * kPictureSize * 4 + 40;

// Messages sent while CreateWindowExA still runs find no property yet and get the default
// handling, as do those after Close has removed it. An exception must not pass into the system's
// calling code, so it ends here and the message is handled by default.
LRESULT CALLBACK AlertWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    auto* self = static_cast<TIProgressAlert*>(GetPropA(wnd, kObjectProp));
    if (self) return self->WindowProc(wnd, msg, wp, lp);
  } catch (...) {
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

// The class belongs to the module that holds this code: it goes away with it.
bool RegisterAlertClass() {
  WNDCLASSA wc{};
  if (GetClassInfoA(CodeInstance(), kClassName, &wc)) return true;
  wc.style = CS_CLASSDC | CS_PARENTDC;
  wc.lpfnWndProc = AlertWndProc;
  wc.hInstance = CodeInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  // Two threads can both find the class missing and register it; the later one gets
  // ERROR_CLASS_ALREADY_EXISTS and can use the class just as well.
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The picture resource: exactly a 40-byte header and 32 x 32 pixels of 4 bytes.
const uint8_t* PictureResource(HMODULE module, const std::string& name) {
  if (name.empty()) return nullptr;
  HRSRC res = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  if (!res || SizeofResource(module, res) != kPictureBytes) return nullptr;
  HGLOBAL g = LoadResource(module, res);
  const auto* p = g ? static_cast<const uint8_t*>(LockResource(g)) : nullptr;
  if (!p) return nullptr;
  uint32_t headerSize;
  std::memcpy(&headerSize, p, 4);
  return headerSize == 40 ? p : nullptr;
}

}  // namespace

// The weight a is alpha + 1, so 1 to 256, and the division by 256 becomes a shift. Alpha 255 gives
// the pixel's colour exactly. Alpha 127 gives a = 128: a face channel of 240 under a pixel channel
// of 0 becomes 128 * 240 / 256 = 120.
void BlendPicture(const uint32_t* pixels, COLORREF face, uint32_t* out) {
  // COLORREF is 0x00BBGGRR; pixels are 0xAARRGGBB.
  const uint32_t f = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
  for (int i = 0; i < kPictureSize * kPictureSize; ++i) {
    const uint32_t p = pixels[i];
    const uint32_t a = (p >> 24) + 1;
    // Red and blue share one multiplication. A channel's weighted sum is at most 255 * 256 =
    // 65280, which stays below 65536, so blue cannot carry into red and red still fits in 32 bits.
    const uint32_t rb = (((256 - a) * (f & 0xFF00FF) + a * (p & 0xFF00FF)) >> 8) & 0xFF00FF;
    const uint32_t g = (((256 - a) * (f & 0xFF00) + a * (p & 0xFF00)) >> 8) & 0xFF00;
    out[i] = rb | g;
  }
}

TIProgressAlert::TIProgressAlert(const std::string& title, HMODULE pictureModule,
                                 const std::string& pictureName)
    : title_(title), pictureModule_(pictureModule), pictureName_(pictureName) {
  // Show measures the texts on this context before any text window exists.
  measureDC_ = CreateCompatibleDC(nullptr);
}

TIProgressAlert::~TIProgressAlert() {
  try {
    Close();
  } catch (...) {
  }
  if (measureDC_) {
    // A font still selected in a context cannot be deleted, so the order is: old font back,
    // context away, then the font.
    if (oldFont_) SelectObject(measureDC_, oldFont_);
    DeleteDC(measureDC_);
  }
  if (font_) DeleteObject(font_);
}

void TIProgressAlert::SetTitle(const std::string& text) {
  if (text == title_) return;
  title_ = text;
  if (handle_) SetWindowTextA(handle_, title_.c_str());
}

// Areas of weight 100 and 300 start at 0 and 100. Half way through the second one the value is 300
// * 500 / 1000 + 100 = 250 of 400, so 625. The result is clamped because SetPosition takes its
// number unchecked, and a total weight of 0 gives 0 instead of a division by it.
int TIProgressAlert::BarValue() const {
  if (currentArea_ < 0 || currentArea_ >= int(areas_.size()) || totalWeight_ <= 0) return 0;
  const Area& a = areas_[size_t(currentArea_)];
  const int64_t v = ((a.weight * position_ / 1000 + a.start) * 1000) / totalWeight_;
  return v < 0 ? 0 : v > 1000 ? 1000 : int(v);
}

// The position is kept even without a window; Show applies it later.
void TIProgressAlert::SetPosition(int perMille) {
  position_ = perMille;
  if (!bar_) return;
  const int value = BarValue();
  if (GetWindowThreadProcessId(bar_, nullptr) == GetCurrentThreadId()) {
    SendMessageA(bar_, PBM_SETPOS, WPARAM(value), 0);
    // Lets the window repaint while its thread is busy with the work. Handlers of other windows of
    // this thread can therefore run inside this call.
    ProcessMessages();
  } else {
    // Posted, so that a working thread does not wait for the window's thread.
    PostMessageA(bar_, PBM_SETPOS, WPARAM(value), 0);
  }
}

int TIProgressAlert::AddArea(const std::string& text, int64_t weight) {
  Area a;
  // Areas lie end to end: the new one starts where the weights so far end.
  a.start = totalWeight_;
  a.weight = weight;
  a.text = text.empty() && !areas_.empty() ? areas_.back().text : text;
  areas_.push_back(a);
  totalWeight_ += weight;
  return int(areas_.size()) - 1;
}

// Leaves position_ and the window as they are. Without areas BarValue gives 0.
void TIProgressAlert::ClearAreas() {
  areas_.clear();
  totalWeight_ = 0;
  currentArea_ = 0;
}

void TIProgressAlert::SetArea(int index) {
  const int count = int(areas_.size());
  // The current index changes nothing, so setting it again does not put the position back to 0. An
  // index equal to the count is let through as the end of the work.
  if (index == currentArea_ || index < 0 || index > count) return;
  if (index < count) {
    currentArea_ = index;
    SetPosition(0);
  } else {
    // With three areas, index 3 stays on area 2 at position 1000, which puts the bar at its end.
    // AreaDone on the last area comes here too, and repeating it gives the same result.
    currentArea_ = count - 1;
    SetPosition(1000);
  }
  if (currentArea_ >= 0 && currentArea_ < count && text_)
    SetWindowTextA(text_, areas_[size_t(currentArea_)].text.c_str());
}

void TIProgressAlert::ProcessMessages() {
  // PeekMessageA sees only the calling thread's messages, so another thread could do nothing for
  // this window.
  if (!handle_ || GetWindowThreadProcessId(handle_, nullptr) != GetCurrentThreadId()) return;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (PassOnQuit(msg)) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The window belongs to the calling thread, which must go on serving messages for it to repaint
// and to answer a Close from elsewhere.
bool TIProgressAlert::Show(HWND owner, bool activate) {
  if (handle_) return false;
  owner_ = owner;
  // Makes the alert modal to its owner; Close enables the owner again.
  if (owner_) EnableWindow(owner_, FALSE);
  if (areas_.empty()) AddArea("Please wait...", 1000);
  if (currentArea_ < 0 || currentArea_ >= int(areas_.size())) currentArea_ = 0;
  if (!RegisterAlertClass()) return false;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  // Created hidden and with a provisional size, since the real one follows from the texts measured
  // below.
  handle_ = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName,
                            title_.c_str(), WS_CAPTION, 0, 0, 100, 100, owner_, nullptr, CodeInstance(), nullptr);
  if (!handle_) {
    if (owner_) EnableWindow(owner_, TRUE);
    return false;
  }
  SetPropA(handle_, kObjectProp, this);
  // FALSE gives this window's own copy of the menu, so other windows keep their entries.
  if (HMENU menu = GetSystemMenu(handle_, FALSE)) {
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
  }
  // The font is kept for later calls of Show. Creating it once also keeps oldFont_ the context's
  // original font, which the destructor needs.
  if (!font_) {
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    if (!font_) font_ = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    if (font_ && measureDC_) oldFont_ = SelectObject(measureDC_, font_);
  }
  // Text box: as large as the largest text still to come, wrapped at 420 pixels.
  SIZE box{0, 0};
  // The size stays fixed while the window is shown, so texts of later areas must fit as well;
  // areas already passed do not count.
  for (int i = currentArea_; i < int(areas_.size()); ++i) {
    RECT r{0, 0, 420, 0};
    DrawTextA(measureDC_, areas_[size_t(i)].text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK);
    if (r.right - r.left > box.cx) box.cx = r.right - r.left;
    if (r.bottom - r.top > box.cy) box.cy = r.bottom - r.top;
  }
  const bool picture = PictureResource(pictureModule_, pictureName_) != nullptr;
  if (picture) {
    // Room for the picture column, which moves the text from x = 11 to 51. The bar below runs
    // across both.
    box.cx += 40;
    // An owner-drawn button makes the system send WM_DRAWITEM to the parent, where DrawPicture
    // answers it. Disabled, it takes no clicks or focus.
    picture_ = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 9, 9,
                               kPictureSize, kPictureSize, handle_, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (picture_) SetWindowLongPtrA(picture_, GWLP_USERDATA, LONG_PTR(this));
  }
  if (box.cx < 220) box.cx = 220;
  int textX = 11, textY = 12;
  if (picture) {
    textX = 51;
    // Centres a short text beside the picture. A text 14 pixels high gets textY = 12 + 6 = 18, and
    // the height of 26 puts the bar at y = 50, below the picture's lower edge at 41.
    if (box.cy < 26) {
      textY = 12 + (26 - box.cy) / 2;
      box.cy = 26;
    }
  }
  text_ = CreateWindowExA(0, "Static", areas_[size_t(currentArea_)].text.c_str(), WS_CHILD | WS_VISIBLE, textX,
                          textY, box.cx, box.cy, handle_, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (text_ && font_) SendMessageA(text_, WM_SETFONT, WPARAM(font_), 0);
  bar_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 11, box.cy + 24, box.cx,
                         GetSystemMetrics(SM_CYVSCROLL), handle_, nullptr, GetModuleHandleA(nullptr), nullptr);
  // The same 0 to 1000 that BarValue returns.
  if (bar_) SendMessageA(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
  const int width = box.cx + 22 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
  const int height = box.cy + 24 + GetSystemMetrics(SM_CYSMCAPTION) + GetSystemMetrics(SM_CYVSCROLL) + 12 +
                     2 * GetSystemMetrics(SM_CYDLGFRAME);
  if (IsIconic(handle_)) ShowWindow(handle_, SW_RESTORE);
  if (activate) {
    SetWindowPos(handle_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER);
    ShowWindow(handle_, SW_SHOWNORMAL);
    BringWindowToTop(handle_);
    SetForegroundWindow(handle_);
  } else {
    RECT work;
    // The work area leaves out the taskbar. The fallback adds the caption height because
    // SM_CYFULLSCREEN does not include it.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
      work.left = work.top = 0;
      work.right = GetSystemMetrics(SM_CXFULLSCREEN);
      work.bottom = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    }
    SetWindowPos(handle_, nullptr, work.right - width - 2, work.bottom - height - 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(handle_, SW_SHOWNOACTIVATE);
  }
  // Shows a position set before the window existed, and pumps messages so that the window can
  // paint before Show returns.
  SetPosition(position_);
  return true;
}

void TIProgressAlert::Close() {
  if (!handle_) return;
  // Kept in a local because WM_NCDESTROY sets handle_ to null, possibly on the other thread while
  // this one still waits.
  HWND wnd = handle_;
  if (picture_) SetWindowLongPtrA(picture_, GWLP_USERDATA, 0);
  // The owner takes the keys back from us: enabled before the window goes, it is the window
  // that the system activates then. Still disabled, the activation would pass to another
  // top-level window, perhaps another thread's, and the owner could not take it back.
  const bool inFront = GetForegroundWindow() == wnd;
  if (owner_) EnableWindow(owner_, TRUE);
  if (GetWindowThreadProcessId(wnd, nullptr) != GetCurrentThreadId()) {
    // DestroyWindow works only on the window's own thread. The mark must be set before the message
    // goes out: WindowProc swallows close requests while it is 0.
    SetWindowLongPtrA(wnd, GWLP_USERDATA, 1);
    DWORD_PTR result = 0;
    // The owning thread destroys it; a thread that no longer serves its windows must not
    // hold us here for good.
    SendMessageTimeoutA(wnd, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 5000, &result);
  } else {
    // With the property gone first, no message of the destruction reaches this object.
    RemovePropA(wnd, kObjectProp);
    DestroyWindow(wnd);
    // Fails harmlessly while another alert is shown.
    UnregisterClassA(kClassName, CodeInstance());
  }
  handle_ = nullptr;
  // SetPosition and SetArea test these and without them only store their values.
  picture_ = text_ = bar_ = nullptr;
  if (owner_ && IsWindow(owner_)) {
    // Only if the alert was in front, so a user who has moved to another program is not pulled
    // back.
    if (inFront && GetForegroundWindow() != owner_) SetForegroundWindow(owner_);
    SetActiveWindow(owner_);
  }
}

LRESULT TIProgressAlert::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (GetWindowLongPtrA(wnd, GWLP_USERDATA) == 0) return 0;
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wp itself, so they are masked off before the
      // comparison.
      if ((wp & 0xFFF0) == SC_CLOSE && GetWindowLongPtrA(wnd, GWLP_USERDATA) == 0) return 0;
      break;
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (di && picture_ && di->hwndItem == picture_) {
        DrawPicture(di->hDC);
        return 1;
      }
      break;
    }
    case WM_NCDESTROY:
      RemovePropA(wnd, kObjectProp);
      // A later Show may already have stored a new window here, which the end of an old one must
      // not clear.
      if (wnd == handle_) handle_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

void TIProgressAlert::DrawPicture(HDC dc) {
  const uint8_t* res = PictureResource(pictureModule_, pictureName_);
  if (!res) return;
  BITMAPINFOHEADER h;
  std::memcpy(&h, res, sizeof(h));
  uint32_t pixels[kPictureSize * kPictureSize];
  std::memcpy(pixels, res + 40, sizeof(pixels));
  void* bits = nullptr;
  const ZBitmap dib(CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib || !bits) return;
  // Blended at each drawing, so the picture follows a change of the system colours.
  BlendPicture(pixels, GetSysColor(COLOR_BTNFACE), static_cast<uint32_t*>(bits));
  if (const ZMemoryDC mem{CreateCompatibleDC(dc)}) {
    // Locals end in reverse order: the selection before the context and the bitmap. A bitmap still
    // selected could not be deleted.
    const ZSelectObject selected(mem.get(), dib.get());
    BitBlt(dc, 0, 0, kPictureSize, kPictureSize, mem.get(), 0, 0, SRCCOPY);
  }
}

void NewProgressAlert(const std::string& title, HMODULE pictureModule, const std::string& pictureName,
                      ZRef<TIProgressAlert>* alert) {
  if (!alert) return;
  *alert = ZRef<TIProgressAlert>(new TIProgressAlert(title, pictureModule, pictureName));
}

ZRef<IProgressAlert> MakeProgressAlert(const std::string& title, const char* bitmapName, HMODULE module) {
  ZRef<TIProgressAlert> a;
  // A null name becomes an empty one, for which PictureResource returns null and Show leaves out
  // the picture.
  NewProgressAlert(title, module, bitmapName ? bitmapName : "", &a);
  return ZRef<IProgressAlert>(a.get());
}

}  // namespace zel

namespace zel {

void InstallDisplayRoutines() {
  // Starts from the current table, so the routines not set here keep their values.
  ReportRoutines rr = GetReportRoutines();
  rr.takeScreenShot = TakeScreenShot;
  rr.newProgressAlert = MakeProgressAlert;
  SetReportRoutines(rr);
}

}  // namespace zel
