/*
 * Holds the process-wide application and screen objects, which Application() and Screen() make on
 * first use. An exception being handled goes through HandleException to OnException or, without a
 * handler, to ShowException and a message box. ProcessMessages pumps the thread's queue and notes
 * a quit in terminated_. The screen caches the font list and the resolution, and tracks the cursor
 * and the active form.
 */
#include "Forms.h"

#include <mutex>

#include "Controls.h"
#include "FindDialogs.h"
#include "zelScoped.h"

namespace vcl {

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  SetApplicationExceptionHandler([this](TObject* sender) { HandleException(sender); });
}

// The handler set in the constructor holds this object's pointer, so it must go with the object.
TApplication::~TApplication() { SetApplicationExceptionHandler(nullptr); }

std::string TApplication::ExeName() const {
  char buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  // A path that does not fit makes the call answer the full buffer size; the result is then empty,
  // not a cut path.
  return std::string(buf, n < sizeof buf ? n : 0);
}

std::string TApplication::Title() const {
  if (!title_.empty()) return title_;
  return ChangeFileExt(ExtractFileName(ExeName()), "");
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  // Passes Title() and not the argument, so an empty title falls back to the executable's name
  // here too.
  SetDefaultMessageCaption(Title());
}

// Not inlined or specialised anywhere: the crash reporter may redirect its entry.
__attribute__((noipa)) void TApplication::HandleException(TObject* sender) {
  // Only inside a catch block: find what is being handled.
  try {
    // Raises the current exception again to sort it by type. With no exception being handled this
    // would end the process.
    throw;
  } catch (const EAbort&) {
    return;
  } catch (const Exception& e) {
    if (OnException) OnException(sender, e);
    else ShowException(e);
  } catch (const std::exception& e) {
    // OnException and ShowException take the library's Exception, so foreign ones are wrapped with
    // their text.
    Exception wrapped(e.what());
    if (OnException) OnException(sender, wrapped);
    else ShowException(wrapped);
  } catch (...) {
    Exception unknown("Exce\xE7\xE3o desconhecida");
    if (OnException) OnException(sender, unknown);
    else ShowException(unknown);
  }
}

__attribute__((noipa)) void TApplication::ShowException(const Exception& e) {
  std::string text = e.Message();
  // A letter or digit at the end gets a full stop; '.', '!' and ')' do not sort above '.' and stay
  // as they are.
  if (!text.empty() && text.back() > '.') text += '.';
  MessageBox(text, Title(), MB_OK | MB_ICONSTOP);
}

__attribute__((noipa)) void ShowException(TObject* exceptObject, void* exceptAddr) {
  (void)exceptAddr;
  std::string text;
  // An object that is no Exception is shown by its class name.
  if (auto* e = dynamic_cast<Exception*>(exceptObject)) text = e->Message();
  else if (exceptObject) text = exceptObject->ClassName();
  if (!text.empty() && text.back() > '.') text += '.';
  Application()->MessageBox(text, Application()->Title(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return ShowMessageBox(text, caption.empty() ? Title() : caption, flags);
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit message has been taken off the queue, so this flag is what remains of it.
      // Messages behind it stay queued.
      terminated_ = true;
      break;
    }
    if (IsFindDialogMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

namespace {

// Offers the message to the control and, until one answers, to the controls it holds.
bool OfferToControls(TWinControl* control, UINT msg) {
  if (control->Perform(msg, 0, 0) != 0) return true;
  for (int i = 0; i < control->ControlCount(); ++i)
    if (auto* child = ObjectAs<TWinControl>(control->Controls(i)); child && OfferToControls(child, msg)) return true;
  return false;
}

}  // namespace

void TApplication::SetHint(const std::string& value) {
  if (value == hint_) return;
  // Stored before anyone is told, so a handler that calls Hint() gets the new text.
  hint_ = value;
  if (OnHint) {
    OnHint(this);
    return;
  }
  // Without a handler the hint goes to a status bar of the active form that shows hints.
  if (TCustomForm* form = Screen()->ActiveForm()) OfferToControls(form, CM_APPLICATIONHINT);
}

TScreen::~TScreen() { delete fonts_; }

namespace {

int CALLBACK CollectFontFace(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM lp) {
  // Fonts for vertical writing ("@...") are left out.
  if (font->lfFaceName[0] && font->lfFaceName[0] != '@')
    reinterpret_cast<TStringList*>(lp)->Add(font->lfFaceName);
  // Nonzero goes on with the enumeration; 0 would stop it at this face.
  return 1;
}

}  // namespace

TStrings& TScreen::Fonts() {
  if (!fonts_) {
    auto* list = new TStringList;
    // The enumeration reports a face once for each character set it has, so the repeats are
    // dropped here.
    list->SetDuplicates(TDuplicates::dupIgnore);
    list->SetSorted(true);
    LOGFONTA wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExA(zel::ZWindowDC(nullptr).get(), &wanted, CollectFontFace, reinterpret_cast<LPARAM>(list), 0);
    fonts_ = list;
  }
  return *fonts_;
}

int TScreen::PixelsPerInch() const {
  // Zero or less means not read yet, so SetPixelsPerInch(0) makes the next call ask the screen
  // again.
  if (pixelsPerInch_ <= 0) {
    const zel::ZWindowDC dc(nullptr);
    pixelsPerInch_ = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 96;
    if (pixelsPerInch_ <= 0) pixelsPerInch_ = 96;
  }
  return pixelsPerInch_;
}

void TScreen::SetCursor(TCursor cursor) {
  // Setting the same cursor again neither logs nor loads anything.
  if (cursor == cursor_) return;
  cursor_ = cursor;
  if (cursorLog_.size() < 100000) cursorLog_.push_back(cursor);
  // Values without a case below show the arrow.
  LPCSTR id = IDC_ARROW;
  switch (cursor) {
    case crHourGlass: case crSQLWait: id = IDC_WAIT; break;
    case crAppStart: id = IDC_APPSTARTING; break;
    case crIBeam: id = IDC_IBEAM; break;
    case crCross: id = IDC_CROSS; break;
    case crHandPoint: id = IDC_HAND; break;
    case crNo: case crNoDrop: id = IDC_NO; break;
    case crSizeAll: id = IDC_SIZEALL; break;
    default: break;
  }
  ::SetCursor(LoadCursorA(nullptr, id));
}

TWinControl* TScreen::ActiveControl() const {
  // The focus may be in a window that is not the library's, inside one that is, so the search goes
  // up the parents until the desktop.
  for (HWND w = GetFocus(); w; w = GetAncestor(w, GA_PARENT)) {
    if (TWinControl* c = TWinControl::FindControl(w)) return c;
    if (w == GetDesktopWindow()) break;
  }
  return nullptr;
}

namespace {
std::once_flag gAppOnce, gScreenOnce;
TApplication* gApp = nullptr;
TScreen* gScreen = nullptr;
}  // namespace

void TScreen::FormFreed(const TCustomForm* form) {
  // Looks at gScreen directly, as Screen() would make the object just to forget a form.
  if (!gScreen) return;
  if (gScreen->activeForm_ == form) gScreen->activeForm_ = nullptr;
  // Entries are nulled and not removed, so the stack keeps one entry for each modal form still to
  // close.
  for (TCustomForm*& saved : gScreen->modalSaved_)
    if (saved == form) saved = nullptr;
}

TApplication* Application() {
  std::call_once(gAppOnce, [] { gApp = Create<TApplication>(); });
  return gApp;
}

TScreen* Screen() {
  std::call_once(gScreenOnce, [] { gScreen = Create<TScreen>(); });
  return gScreen;
}

}  // namespace vcl
