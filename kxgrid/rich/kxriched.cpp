// The rich edit's window: class, creation, formatting rectangle, form-file values, messages,
// links, mouse and keys.
#include "kxriched.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "DateTime.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "Grids.h"
#include "Printers.h"
#include "kxUtils.h"
#include "kxricholecallback.h"
#include "zelOwnThreads.h"
#include "zelScoped.h"

namespace kx {

namespace {

// The id of the control's own subclass that outlives the class library's (WindowEndProc).
constexpr UINT_PTR kWindowEndSubclassId = 0x6B785245;  // "kxRE"

// Sets the flag for the scope and gives back the value it had.
class FlagScope {
 public:
  // Both members are set from the flag before the body raises it, so scopes on one flag can nest:
  // an inner scope puts back true, the outermost one the value found at the start.
  explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag = true; }
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// Shows the hour glass for the scope.
class HourGlass {
 public:
  // The end sets crDefault, not the cursor that was there before, so an inner scope would also end
  // the hour glass of an outer one.
  HourGlass() { vcl::Screen()->SetCursor(vcl::crHourGlass); }
  ~HourGlass() { vcl::Screen()->SetCursor(vcl::crDefault); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;
};

// The shell acts on whatever the string names, a program file included. That is why LinkNotify
// checks the scheme with kxIsWebOrMailLink before an address gets this far.
void OpenWithShell(HWND Owner, const std::string& URL) {
  ShellExecuteA(Owner, "OPEN", URL.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The launcher is built on the first call, so no start-up order matters. It is returned by
// reference because kxSetURLLauncher replaces it in place.
TkxURLLauncher& URLLauncher() {
  static TkxURLLauncher launcher = OpenWithShell;
  return launcher;
}

// Null stands for "not inside a grid"; the key handlers use the result as that test before they
// share Tab and Return with the parent.
vcl::TCustomGrid* ParentGridOf(const vcl::TControl* Control) {
  return vcl::ObjectAs<vcl::TCustomGrid>(Control->Parent());
}

// RECT has no comparison of its own; UpdateFormatRect needs one to see that a rectangle was
// already sent.
bool operator==(const RECT& A, const RECT& B) {
  return A.left == B.left && A.top == B.top && A.right == B.right && A.bottom == B.bottom;
}

}  // namespace

// ---- TkxPrintMargins, TkxFormPosition

void TkxPrintMargins::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxPrintMargins;
  // The getter and setter pointers are captured by value, because the published property keeps the
  // two inner lambdas after this function has returned.
  auto side = [&info](const char* name, double (C::*get)() const, void (C::*set)(double)) {
    vcl::PublishProperty<C>(
        info, name, vcl::TTypeKind::tkFloat, "Double", [get](const C& c) { return (c.*get)(); },
        [set](C& c, const vcl::Variant& v) { (c.*set)(v.AsDouble()); });
  };
  side("Top", &C::Top, &C::SetTop);
  side("Bottom", &C::Bottom, &C::SetBottom);
  side("Left", &C::Left, &C::SetLeft);
  side("Right", &C::Right, &C::SetRight);
}

void TkxPrintMargins::Assign(const vcl::TPersistent* Source) {
  if (auto* m = dynamic_cast<const TkxPrintMargins*>(Source)) {
    top_ = m->top_;
    bottom_ = m->bottom_;
    left_ = m->left_;
    right_ = m->right_;
  }
}

void TkxFormPosition::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxFormPosition;
  auto value = [&info](const char* name, int C::*field) {
    vcl::PublishProperty<C>(
        info, name, vcl::TTypeKind::tkInteger, "Integer", [field](const C& c) { return c.*field; },
        [field](C& c, const vcl::Variant& v) { c.*field = v.AsInteger(); });
  };
  value("Left", &C::Left);
  value("Top", &C::Top);
  value("Width", &C::Width);
  value("Height", &C::Height);
}

void TkxFormPosition::Assign(const vcl::TPersistent* Source) {
  if (auto* p = dynamic_cast<const TkxFormPosition*>(Source)) {
    Left = p->Left;
    Top = p->Top;
    Width = p->Width;
    Height = p->Height;
  }
}

// ---- TkxCustomRichEdit: life

TkxCustomRichEdit::TkxCustomRichEdit(vcl::TComponent* AOwner) : vcl::TCustomRichEdit(AOwner) {
  editWidth_ = rewWindowSize;
  printMargins_ = new TkxPrintMargins(this);
  paperSize_ = 1;
  popupOptions_ = kxDefaultPopupOptions;
  editorOptions_ = kxDefaultEditorOptions;
  editorCaption_ = "Edit Rich Text";
  SetWordWrap(true);
  measurementUnits_ = muInches;
  if (!HasState(vcl::csDesigning)) CreateFindReplaceDialogs();
  // When no screen DC can be had, the member keeps its initial 96.
  if (const zel::ZWindowDC dc{nullptr}) screenPixelsPerInch_ = GetDeviceCaps(dc.get(), LOGPIXELSY);
  // Ours is the creator's reference; the window takes its own while it uses the callback.
  oleCallback_ = new TRichEditOleCallback(this);
  richEditVersion_ = 2;
  editorPosition_ = new TkxFormPosition();
  printJobName_ = vcl::Application()->Title();
  strings_ = new TkxRichEditStrings(this);
  highlightColor_ = vcl::clYellow;
  frame_ = new TkxEditFrame(this);
}

TkxCustomRichEdit::~TkxCustomRichEdit() {
  // The window goes first, while every part it reaches is still here.
  ReleaseWindow();
  // WindowEndProc has normally done this when the window went. Calling it again does nothing,
  // since each part is set to null once released.
  ReleaseWindowParts();
  SetSelectedOleObject(nullptr);
  delete frameCanvas_;
  delete frame_;
  // The loop runs over copies of the four pointers, so it does not matter if Notification clears
  // the members while the components are being freed.
  for (vcl::TComponent* c : {static_cast<vcl::TComponent*>(findDialog_), static_cast<vcl::TComponent*>(replaceDialog_),
                             static_cast<vcl::TComponent*>(fontDialog_), static_cast<vcl::TComponent*>(ownPopup_)})
    if (c) c->Free();
  findDialog_ = nullptr;
  replaceDialog_ = nullptr;
  fontDialog_ = nullptr;
  ownPopup_ = nullptr;
  delete printMargins_;
  delete savedContent_;
  delete editorPosition_;
  delete strings_;
  delete verbList_;  // made by the verb lookup for any rich edit
  verbList_ = nullptr;
  // Detach has to come before Release: ours may be the last reference, and the pointer must not be
  // used after it.
  oleCallback_->Detach();
  oleCallback_->Release();
}

// ---- properties

void TkxCustomRichEdit::SetOleOptions(TkxRichEditOleOptions v) {
  // Whether a window is connected to OLE is decided in CreateWnd, so a live window cannot follow
  // the change. DestroyWnd and CreateWnd carry the content, selection and modified flag over to
  // the new one.
  if (v == oleOptions_) return;
  oleOptions_ = v;
  RecreateWnd();
}

void TkxCustomRichEdit::SetEditWidth(TkxRichEditWidth v) {
  if (v == editWidth_) return;
  editWidth_ = v;
  RecreateWnd();
}

void TkxCustomRichEdit::SetPaperSize(int Value) {
  paperSize_ = Value;
  if (editWidth_ != rewPrinterSize || !ParentForm()) return;
  // The printer's device mode must have the new paper first, because UpdateFormatRect works out
  // the line width from the printer's page. Setting the same size again is not skipped, so it is
  // applied once more.
  ApplyPaperSize();
  if (HandleAllocated()) UpdateFormatRect();
}

void TkxCustomRichEdit::SetAutoURLDetect(bool v) {
  if (v == autoURLDetect_) return;
  autoURLDetect_ = v;
  if (!HandleAllocated()) return;
  HWND h = Handle();
  SendMessageA(h, EM_AUTOURLDETECT, v ? 1 : 0, 0);
  // EM_SETEVENTMASK replaces the whole mask, so it is read first and just the ENM_LINK bit
  // changed. Without that bit the window sends no EN_LINK and LinkNotify is not reached.
  LRESULT mask = SendMessageA(h, EM_GETEVENTMASK, 0, 0);
  mask = v ? (mask | ENM_LINK) : (mask & ~LRESULT(ENM_LINK));
  SendMessageA(h, EM_SETEVENTMASK, 0, mask);
}

// A button given to the control is shown by the editor form only.
void TkxCustomRichEdit::TakeSpeedButton(vcl::TSpeedButton*& Slot, vcl::TSpeedButton* Button) {
  // Null simply empties the slot. FreeNotification makes the button's end arrive in Notification,
  // which clears the slot; a button that is replaced stays hidden.
  if (Button == Slot) return;
  Slot = Button;
  if (!Button) return;
  Button->FreeNotification(this);
  Button->SetVisible(false);
}

void TkxCustomRichEdit::SetUserSpeedButton1(vcl::TSpeedButton* v) { TakeSpeedButton(userSpeedButton1_, v); }
void TkxCustomRichEdit::SetUserSpeedButton2(vcl::TSpeedButton* v) { TakeSpeedButton(userSpeedButton2_, v); }

void TkxCustomRichEdit::SetScrollBars(vcl::TScrollStyle v) {
  if (v == scrollBars_) return;
  scrollBars_ = v;
  RecreateWnd();
}

void TkxCustomRichEdit::SetLines(const vcl::TStrings& Source) { InheritedLines().Assign(&Source); }

bool TkxCustomRichEdit::ExtraOption(int Index) const {
  // An empty element counts as false, so a control whose constructor did not fill the options has
  // them off. Index is not checked and must lie within 0 to 6.
  const vcl::Variant& v = extraOptions_[size_t(Index)];
  return !v.IsEmpty() && v.AsBoolean();
}

void TkxCustomRichEdit::SetSelectedOleObject(IOleObject* Object) {
  // AddRef comes before Release so that passing the object already held cannot destroy it in
  // between.
  if (Object) Object->AddRef();
  if (selectedOleObject_) selectedOleObject_->Release();
  selectedOleObject_ = Object;
}

bool TkxCustomRichEdit::GetReadOnly() { return ReadOnly(); }

void TkxCustomRichEdit::DoURLOpen(const std::string& URL, bool& UseDefault) {
  if (OnURLOpen) OnURLOpen(this, URL, UseDefault);
}

bool TkxCustomRichEdit::IsTransparent() { return frame_->Transparent() && kxFrameIsActive(*frame_); }

void TkxCustomRichEdit::DoInitDialog(vcl::TCustomForm* Form) {
  if (OnInitDialog) OnInitDialog(Form);
}
void TkxCustomRichEdit::DoCloseDialog(vcl::TCustomForm* Form) {
  if (OnCloseDialog) OnCloseDialog(Form);
}
void TkxCustomRichEdit::DoCreateDialog(vcl::TCustomForm* Form) {
  if (OnCreateDialog) OnCreateDialog(Form);
}

void TkxCustomRichEdit::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TCustomRichEdit::Notification(AComponent, Operation);
  // The component is already on its way out, so the pointers are dropped and nothing is freed. The
  // destructor then finds null and does not free a dialog a second time.
  if (Operation != vcl::TOperation::opRemove) return;
  if (AComponent == userSpeedButton1_) userSpeedButton1_ = nullptr;
  if (AComponent == userSpeedButton2_) userSpeedButton2_ = nullptr;
  if (AComponent == findDialog_) findDialog_ = nullptr;
  if (AComponent == replaceDialog_) replaceDialog_ = nullptr;
  if (AComponent == fontDialog_) fontDialog_ = nullptr;
  if (AComponent == ownPopup_) ownPopup_ = nullptr;
}

// ---- the window

void TkxCustomRichEdit::CreateParams(vcl::TCreateParams& Params) {
  // Version 1 is what ReadState assumes until the file says otherwise. It gets the older window
  // class and, of the styles below, just the scroll bars.
  if (richEditVersion_ < 2) {
    vcl::TCustomRichEdit::CreateParams(Params);
    vcl::RichEdit1Library();
    Params.WinClassName = "RICHEDIT";
  } else {
    // This window's own reference on the library, given back when the window ends; the
    // class library keeps another for the process.
    if (richEditModule_) FreeLibrary(richEditModule_);
    richEditModule_ = nullptr;
    // The error mode belongs to the whole process, so it is changed for this one load and the
    // former mode put back at once.
    UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE lib = LoadLibraryA("RICHED20.DLL");
    SetErrorMode(mode);
    // A failed load gives null, which the limit of 32 also catches. richEditModule_ then stays
    // null and the older class is chosen below.
    if (reinterpret_cast<uintptr_t>(lib) >= 32) richEditModule_ = lib;
    vcl::TCustomRichEdit::CreateParams(Params);
    // Option 1 forces the older class even when the library was loaded. The styles that follow
    // apply in both cases.
    if (richEditModule_ && !ExtraOption(1)) {
      Params.WinClassName = "RICHEDIT20A";
    } else {
      // The class name is known to Windows once its library is loaded, so this call must come
      // before the window is created.
      vcl::RichEdit1Library();
      Params.WinClassName = "RICHEDIT";
    }
    // ES_DISABLENOSCROLL greys out a scroll bar that has nothing to scroll instead of hiding it;
    // ES_NOHIDESEL keeps the selection visible without the focus.
    if (!HideScrollBars()) Params.Style |= ES_DISABLENOSCROLL;
    if (!HideSelection()) Params.Style |= ES_NOHIDESEL;
    if (IsTransparent()) Params.ExStyle |= WS_EX_TRANSPARENT;
  }
  if (scrollBars_ == vcl::ssVertical || scrollBars_ == vcl::ssBoth) Params.Style |= WS_VSCROLL;
  if (scrollBars_ == vcl::ssHorizontal || scrollBars_ == vcl::ssBoth) Params.Style |= WS_HSCROLL;
}

void TkxCustomRichEdit::CreateWnd() {
  // The remembered rectangle belonged to the previous window. If it stayed, UpdateFormatRect could
  // find it equal and the new window would not be sent one.
  formatRect_ = RECT{};
  {
    FlagScope loading(loadingContent_);
    vcl::TCustomRichEdit::CreateWnd();
  }
  HWND h = Handle();
  // The subclass carries this object as its data, so that WindowEndProc can release the parts
  // without asking the class library who owns the window.
  SetWindowSubclass(h, WindowEndProc, kWindowEndSubclassId, reinterpret_cast<DWORD_PTR>(this));
  if (!(oleOptions_ & kxBit(reoDisableOLE))) {
    // Embedded objects need OLE on this thread (started once, on first use).
    kxRichEnsureOle();
    // An interface left from an earlier window is released here, or its reference would be lost
    // when the new one is stored.
    if (oleInterface_) {
      oleInterface_->Release();
      oleInterface_ = nullptr;
    }
    IRichEditOle* ole = nullptr;
    if (!kxRichGetOleInterface(h, ole) || !ole) throw vcl::Exception("Unable to get interface");
    oleInterface_ = ole;
    if (!kxRichSetOleCallback(h, oleCallback_)) throw vcl::Exception("Unable to set callback");
  }
  if (contentSaved_ && savedContent_) {
    FlagScope loading(loadingContent_);
    // Cleared before loading, so the saved content is put back once, even when the load raises an
    // exception.
    contentSaved_ = false;
    const int limit = MaxLength();
    // The limit is one higher while the content streams in, so MaxLength 100 loads under 101 and
    // is then set back to 100. A MaxLength of 0 leaves the window's own limit alone.
    if (limit > 0) SendMessageA(h, EM_EXLIMITTEXT, 0, limit + 1);
    savedContent_->SetPosition(0);
    InheritedLines().LoadFromStream(*savedContent_);
    savedContent_->SetPosition(0);
    // Selection and modified flag come after the text, because loading changes both.
    SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&savedSelection_));
    SendMessageA(h, EM_SETMODIFY, savedModified_, 0);
    if (limit > 0) SendMessageA(h, EM_EXLIMITTEXT, 0, limit);
  }
  // SetAutoURLDetect reaches a live window only; for a window made later the stored flag is
  // applied here.
  if (autoURLDetect_) {
    SendMessageA(h, EM_AUTOURLDETECT, 1, 0);
    SendMessageA(h, EM_SETEVENTMASK, 0, SendMessageA(h, EM_GETEVENTMASK, 0, 0) | ENM_LINK);
  }
  // A parent that clips its children does not paint beneath them, which would leave nothing for a
  // transparent edit to show.
  if (IsTransparent() && Parent()) kxRemoveClipChildren(Parent());
  UpdateFormatRect();
}

void TkxCustomRichEdit::DestroyWnd() {
  // The content is kept for a following window. When the control is being destroyed none follows,
  // and during reparenting_ nothing is saved here.
  if (HandleAllocated() && !reparenting_ && !HasState(vcl::csDestroying)) {
    if (!savedContent_) savedContent_ = new TkxRichMemoryStream();
    // The stream is reused from one window to the next; without emptying it, a shorter text would
    // leave the tail of the longer one behind.
    savedContent_->SetSize(0);
    InheritedLines().SaveToStream(*savedContent_);
    savedContent_->SetPosition(0);
    contentSaved_ = true;
    SendMessageA(Handle(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&savedSelection_));
    savedModified_ = SendMessageA(Handle(), EM_GETMODIFY, 0, 0) != 0;
  }
  // The clearing has to follow the save above. loadingContent_ is raised so that the emptied text
  // can be told from a user's edit.
  if (HandleAllocated()) {
    FlagScope loading(loadingContent_);
    InheritedLines().Clear();
  }
  vcl::TCustomRichEdit::DestroyWnd();
}

void TkxCustomRichEdit::ReleaseWindowParts() {
  // The interface's code lives in the rich-edit library, so it is released before FreeLibrary.
  // Null after release lets the destructor and WindowEndProc both call this.
  if (oleInterface_) {
    oleInterface_->Release();
    oleInterface_ = nullptr;
  }
  // Under the loader lock the reference stays (the class library keeps the library for the
  // process anyway).
  if (richEditModule_ && !zel::LoaderLockOwnedHere()) {
    FreeLibrary(richEditModule_);
    richEditModule_ = nullptr;
  }
}

LRESULT CALLBACK TkxCustomRichEdit::WindowEndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR Id,
                                                  DWORD_PTR Data) {
  if (Msg == WM_NCDESTROY) {
    RemoveWindowSubclass(Wnd, WindowEndProc, Id);
    // The rest of the chain, down to the window's own procedure, must finish first: that procedure
    // is in the library which ReleaseWindowParts may unload.
    LRESULT r = DefSubclassProc(Wnd, Msg, WParam, LParam);
    // The control's own handler has run when the class library still follows the window;
    // this is the end when it does not.
    try {
      // An exception must not travel through Windows back to the sender of the message, so it ends
      // here.
      reinterpret_cast<TkxCustomRichEdit*>(Data)->ReleaseWindowParts();
    } catch (...) {
    }
    return r;
  }
  return DefSubclassProc(Wnd, Msg, WParam, LParam);
}

void TkxCustomRichEdit::WMNCDestroy(vcl::TMessage& Message) {
  // The interface is given back while the window still exists. The library reference waits for
  // WindowEndProc, which runs on after this handler returns.
  if (oleInterface_) {
    oleInterface_->Release();
    oleInterface_ = nullptr;
  }
  vcl::TCustomRichEdit::WndProc(Message);
}

bool TkxCustomRichEdit::VertScrollBarShown() {
  if (scrollBars_ != vcl::ssVertical && scrollBars_ != vcl::ssBoth) return false;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(Handle(), SB_VERT, &si);
  // A scroll bar without a range has nMax 0. The zeroed structure gives the same answer when
  // GetScrollInfo fails.
  return si.nMax != 0;
}

void TkxCustomRichEdit::SetLeftGap(int Value) {
  if (Value == leftGap_) return;
  leftGap_ = Value;
  // Forgetting the last rectangle keeps the equality test in UpdateFormatRect from skipping the
  // new gap.
  formatRect_ = RECT{};
  UpdateFormatRect();
}

void TkxCustomRichEdit::UpdateFormatRect() {
  if (!HandleAllocated() || updatingFormatRect_) return;
  FlagScope updating(updatingFormatRect_);
  FlagScope loading(loadingContent_);
  HWND h = Handle();
  vcl::TPrinter* printer = vcl::Printer();
  // Without a printer the text is laid out as in the window.
  if (editWidth_ == rewPrinterSize && printer->Available()) {
    // PHYSICALWIDTH is the whole sheet with its unprintable edges, which suits margins measured
    // from the paper's edge. The printable width stands in when the driver reports none.
    int pageWidth = GetDeviceCaps(printer->Handle(), PHYSICALWIDTH);
    if (pageWidth <= 0) pageWidth = printer->PageWidth();
    const int screenPpi = vcl::Screen()->PixelsPerInch();
    // Going through text lets MeasurementToTwips apply the control's measurement unit. Margins of
    // 1.0 and 1.0 inch become "2", then 2880 twips, then 2.0 inches.
    const double margins =
        MeasurementToTwips(vcl::FloatToStr(printMargins_->Left() + printMargins_->Right())) / 1440.0;
    RECT r{};
    r.left = leftGap_;
    r.top = 0;
    // With a sheet of 5100 dots at 600 per inch, 2 inches of margins and a 96 dpi screen: 8.5 - 2
    // = 6.5 inches, 624 pixels, and 628 with no gap.
    r.right = int(std::trunc((double(pageWidth) / printer->PixelsPerInchX() - margins) * screenPpi)) + leftGap_ + 4;
    if (VertScrollBarShown()) r.right -= GetSystemMetrics(SM_CXVSCROLL) + 5;
    r.bottom = MulDiv(printer->PageHeight(), screenPpi, printer->PixelsPerInchY());
    SendMessageA(h, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
    return;
  }
  RECT r{};
  // The choice covers the whole condition: 1 for a borderless edit in a data inspector, the left
  // gap for every other one.
  r.left = BorderStyle() == vcl::bsNone && kxIsInDataInspector(this) ? 1 : leftGap_;
  r.top = BorderStyle() == vcl::bsNone ? 0 : 2;
  // For a width of 200 and a scroll bar 17 pixels wide, the right side is 200 - 4 - 17 = 179.
  r.right = Width() - 4;
  if (VertScrollBarShown()) r.right -= GetSystemMetrics(SM_CXVSCROLL);
  r.bottom = Height();
  if (r == formatRect_) return;
  if (kxFrameIsActive(*frame_)) {
    kxFrameEditRect(*frame_, r);
    r.left = leftGap_ + r.left - 1;
    r.bottom -= 2;
    // The style is read from the window itself, since the frame's setting may have changed after
    // the window was created.
    if (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT) r.top -= 1;
  }
  SendMessageA(h, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  formatRect_ = r;
}

void TkxCustomRichEdit::SyncSelAttributes() {
  if (!HandleAllocated()) return;
  vcl::TTextAttributes& a = SelAttributes();
  const vcl::TFont& f = Font();
  if (a.Name() != f.Name()) a.SetName(f.Name());
  // Height is in pixels and may be negative, hence abs. At 96 pixels per inch a height of -13
  // gives 13 * 72 / 96 = 9.75, rounded to 10 points.
  const int size = MulDiv(std::abs(f.Height()), 72, vcl::Screen()->PixelsPerInch());
  if (a.Size() != size) a.SetSize(size);
  if (a.Style() != f.Style()) a.SetStyle(f.Style());
  if (a.Color() != f.Color()) a.SetColor(f.Color());
  // The class library's fonts carry no character set or pitch: the window's defaults stay.
}

// ---- form files

void TkxCustomRichEdit::DefineProperties(vcl::TFiler& Filer) {
  // Defined ahead of the inherited values and "Data", so the saved form names the version first
  // and the window class is settled before the content is read.
  Filer.DefineProperty(
      "RichEditVersion",
      [this](vcl::TReader& Reader) {
        const int version = Reader.ReadInteger();
        if (version == richEditVersion_) return;
        richEditVersion_ = version;
        RecreateWnd();
      },
      [this](vcl::TWriter& Writer) {
        // Saving always writes 2, so a form that was read as version 1 comes back as version 2 the
        // next time.
        richEditVersion_ = 2;
        Writer.WriteInteger(2);
      },
      true);
  vcl::TCustomRichEdit::DefineProperties(Filer);
  // With a field the content belongs to the database, so "Data" is written only when GetField
  // returns null.
  Filer.DefineBinaryProperty(
      "Data", [this](vcl::TStream& Stream) { ReadDataProperty(Stream); },
      [this](vcl::TStream& Stream) { WriteDataProperty(Stream); }, GetField() == nullptr);
}

void TkxCustomRichEdit::ReadState(vcl::TReader& Reader) {
  richEditVersion_ = 1;
  if (dataFieldAssigned_) {
    vcl::TCustomRichEdit::ReadState(Reader);
    return;
  }
  // Reset before reading, because the test after it uses this flag to tell whether the file had a
  // "Data" value.
  dataStreamed_ = false;
  {
    HourGlass busy;
    // While PlainText is on, RTF kept in Lines comes in as its literal source, which the end of
    // this method relies on.
    SetPlainText(true);
    vcl::TCustomRichEdit::ReadState(Reader);
  }
  if (dataStreamed_) return;
  // Without a window nor a parent to make one, nothing came into Lines: the control reads
  // and writes RTF from here on.
  if (!(HandleAllocated() || Parent())) {
    SetPlainText(false);
    return;
  }
  // Lines came as text: an older file keeps its RTF there. They leave as text also when an
  // empty "Data" value turned the control to RTF on the way.
  vcl::TMemoryStream text;
  // Saved as plain text, the window gives back the characters of the RTF source; loaded again with
  // PlainText off, the same characters are parsed as formatting. The stream must be rewound in
  // between, or nothing would be read.
  SetPlainText(true);
  InheritedLines().SaveToStream(text);
  SetPlainText(false);
  text.SetPosition(0);
  FlagScope loading(loadingContent_);
  InheritedLines().LoadFromStream(text);
}

void TkxCustomRichEdit::Loaded() {
  vcl::TCustomRichEdit::Loaded();
  if (HasState(vcl::csDesigning)) return;
  if (!Visible() && HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
  UpdatePopupCaptions();
}

// ---- messages

void TkxCustomRichEdit::WndProc(vcl::TMessage& Message) {
  // Cases that return are complete, and their handlers call the class library themselves where it
  // is wanted. Cases that break go on to the inherited call at the end.
  switch (Message.Msg) {
    case WM_RBUTTONUP:
      if (vcl::Win32MajorVersion < 5) olePopupPending_ = false;
      WMRButtonUp(Message);
      return;
    case EM_FINDTEXT:
      // A version-2 window searches upwards unless told otherwise.
      if (!ExtraOption(0)) Message.WParam |= FR_DOWN;
      break;
    case vcl::CN_NOTIFY:
      if (Message.LParam && reinterpret_cast<const NMHDR*>(Message.LParam)->code == EN_LINK) {
        CNNotify(Message);
        return;
      }
      break;
    case vcl::CN_KEYDOWN:
      CNKeyDown(Message);
      return;
    case WM_CHAR:
      WMChar(Message);
      return;
    case WM_VSCROLL:
      WMVScroll(Message);
      return;
    case WM_ERASEBKGND:
      WMEraseBkgnd(Message);
      return;
    case WM_NCDESTROY:
      WMNCDestroy(Message);
      return;
    case EM_FORMATRANGE:
      // Sent straight to the window's default handling, past the class library's message code.
      DefaultHandler(Message);
      return;
    case vcl::CM_SHOWINGCHANGED:
      CMShowingChanged(Message);
      return;
    case vcl::CM_ENTER:
      vcl::TCustomRichEdit::WndProc(Message);
      UpdateFormatRect();
      return;
    default:
      break;
  }
  vcl::TCustomRichEdit::WndProc(Message);
}

void TkxCustomRichEdit::CNNotify(vcl::TMessage& Message) {
  LinkNotify(*reinterpret_cast<const ENLINK*>(Message.LParam));
  Message.Result = 0;
}

void TkxCustomRichEdit::LinkNotify(const ENLINK& Link) {
  // A link opens on a press and a release that both fall on it: the press records the hit in
  // linkPressed_ and the release uses it up.
  if (Link.msg != WM_LBUTTONDOWN && Link.msg != WM_LBUTTONUP) return;
  HWND h = Handle();
  const LONG first = Link.chrg.cpMin, last = Link.chrg.cpMax;
  if (Link.msg == WM_LBUTTONDOWN) {
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(h, &cursor);
    POINTL at{cursor.x, cursor.y};
    const LONG ch = LONG(SendMessageA(h, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&at)));
    // cpMax is the position after the link's last character. For a link from 10 to 15, character
    // 14 is a hit and 15 is not.
    linkPressed_ = ch >= first && ch < last;
    return;
  }
  if (!linkPressed_) return;
  linkPressed_ = false;
  // EM_GETTEXTRANGE adds a terminating NUL, so a link of 5 characters needs 6 bytes; the resize
  // below drops the NUL again. A range that is empty or reversed counts as length 0.
  std::string link(size_t(last > first ? last - first : 0) + 1, '\0');
  TEXTRANGEA range{};
  range.chrg = Link.chrg;
  range.lpstrText = &link[0];
  const LRESULT n = SendMessageA(h, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
  link.resize(size_t(n > 0 ? n : 0));
  bool useDefault = true;
  DoURLOpen(link, useDefault);
  // Stored content may name any target: without a handler that takes it, only web and
  // mail addresses are opened.
  if (useDefault && kxIsWebOrMailLink(link)) LaunchURL(link);
}

void TkxCustomRichEdit::LaunchURL(const std::string& URL) {
  HourGlass busy;
  if (URLLauncher()) URLLauncher()(HandleAllocated() ? Handle() : nullptr, URL);
}

void TkxCustomRichEdit::WMRButtonUp(vcl::TMessage& Message) {
  // Win32MajorVersion is shared by the whole program, so the value 5 lasts just for the inherited
  // call. The scope exit puts the real one back, also when that call raises.
  savedMajorVersion_ = vcl::Win32MajorVersion;
  if (oleOptions_ & kxBit(reoDisableOLE)) vcl::Win32MajorVersion = 5;
  zel::ZScopeExit restore([this] { vcl::Win32MajorVersion = savedMajorVersion_; });
  vcl::TCustomRichEdit::WndProc(Message);
}

void TkxCustomRichEdit::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomRichEdit::MouseDown(Button, Shift, X, Y);
  olePopupPending_ = true;
}

void TkxCustomRichEdit::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  // The left click simulated below can lead back into this method. The inner call then sees
  // mouseUpBusy_ and neither simulates another click nor resets the flags.
  const bool outer = !mouseUpBusy_;
  if (outer && Button == vcl::mbRight && HandleAllocated()) {
    mouseUpBusy_ = true;
    // A right click selects an embedded object under the mouse and otherwise keeps the
    // selection.
    HWND h = Handle();
    CHARRANGE kept{};
    SendMessageA(h, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
    SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(X, Y));
    // An embedded object is selected as one character. If the click left nothing selected, there
    // was no object and the former selection returns.
    if (SelText().empty()) SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
  }
  vcl::TCustomRichEdit::MouseUp(Button, Shift, X, Y);
  if (!outer) return;
  // A press on a link that was released elsewhere is forgotten here, so a later release cannot
  // open the link.
  linkPressed_ = false;
  mouseUpBusy_ = false;
}

void TkxCustomRichEdit::CNKeyDown(vcl::TMessage& Message) {
  if (!HasState(vcl::csDesigning)) {
    const WORD key = WORD(Message.WParam);
    const vcl::TShiftState shift = vcl::KeyboardShiftState();
    // With WantReturns, Return stays in the text, while Ctrl+Return goes to the parent grid.
    const bool lineBreak = WantReturns() && key == VK_RETURN && !(shift & vcl::ssCtrl);
    vcl::TCustomGrid* grid = ParentGridOf(this);
    // Return goes to the grid unless it is a line break; Tab goes there only if the grid has
    // goTabs. Everything else takes the edit's normal path.
    if (!lineBreak && (key == VK_TAB || key == VK_RETURN) && grid &&
        !(key == VK_TAB && !(grid->Options() & vcl::goTabs))) {
      grid->SetFocus();
      // The grid may fail to get the focus. The key is then not passed on, yet still counts as
      // handled.
      if (grid->Focused()) {
        WORD gridKey = key;
        grid->ChildKeyDown(gridKey, shift);
      }
      Message.Result = 1;
      return;
    }
  }
  vcl::TCustomRichEdit::WndProc(Message);
}

void TkxCustomRichEdit::WMChar(vcl::TMessage& Message) {
  // The key press also produces a character message; inside a grid it is dropped so that no tab
  // lands in the text.
  if (Message.WParam == '\t' && ParentGridOf(this)) {
    Message.Result = 0;
    return;
  }
  vcl::TCustomRichEdit::WndProc(Message);
}

void TkxCustomRichEdit::WMVScroll(vcl::TMessage& Message) {
  if (IsTransparent() && CanFocus() && !Focused()) SetFocus();
  vcl::TCustomRichEdit::WndProc(Message);
}

void TkxCustomRichEdit::WMEraseBkgnd(vcl::TMessage& Message) {
  if (kxIsInspectorPaintCopy(this) || inPaint_) {
    // A non-zero result tells Windows that the background is done, so nothing is erased here.
    Message.Result = 1;
    return;
  }
  vcl::TCustomRichEdit::WndProc(Message);
}

void TkxCustomRichEdit::WMSize(vcl::TMessage& Message) {
  vcl::TCustomRichEdit::WMSize(Message);
  // A layout for the printer does not depend on the window's size. Without a printer that layout
  // falls back to the window's, so it must follow the size too.
  if (editWidth_ == rewWindowSize || !vcl::Printer()->Available()) UpdateFormatRect();
}

void TkxCustomRichEdit::CMFontChanged(vcl::TMessage& Message) {
  vcl::TCustomRichEdit::CMFontChanged(Message);
  SyncSelAttributes();
}

void TkxCustomRichEdit::CMShowingChanged(vcl::TMessage& Message) {
  vcl::TCustomRichEdit::WndProc(Message);
  // A parent without width or height placed its aligned controls in nothing: it places
  // this one again now that it shows.
  vcl::TWinControl* parent = Parent();
  if (!parent || !Showing() || ExtraOption(2)) return;
  if (parent->Width() == 0 || parent->Height() == 0) parent->AlignControls();
}

void TkxCustomRichEdit::SelectionChange() {
  vcl::TCustomRichEdit::SelectionChange();
  if (!HandleAllocated() || !kxFrameIsActive(*frame_) || !Focused()) return;
  HWND h = Handle();
  // The point lies one pixel inside the text area, so the window answers with the first visible
  // character. If neither that nor the line count has changed, the strip left of the text is still
  // right and is not repainted.
  POINTL at{formatRect_.left + 1, formatRect_.top + 1};
  const int firstVisible = int(SendMessageA(h, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&at)));
  const int lines = int(SendMessageA(h, EM_GETLINECOUNT, 0, 0));
  if (firstVisible == lastFirstVisible_ && lines == lastLineCount_) return;
  lastFirstVisible_ = firstVisible;
  lastLineCount_ = lines;
  RECT strip{2, 0, formatRect_.left, ClientHeight()};
  InvalidateRect(h, &strip, TRUE);
}

// ---- links

TkxURLLauncher kxSetURLLauncher(TkxURLLauncher Launcher) {
  TkxURLLauncher old = std::move(URLLauncher());
  // An empty launcher brings back OpenWithShell, so the stored one can still be called afterwards.
  URLLauncher() = Launcher ? std::move(Launcher) : TkxURLLauncher(OpenWithShell);
  return old;
}

bool kxIsWebOrMailLink(const std::string& URL) {
  size_t start = 0;
  while (start < URL.size() && std::isspace(static_cast<unsigned char>(URL[start]))) ++start;
  // Everything before the first colon, less leading blanks, is the scheme. " Mailto:abc" gives
  // "mailto" and passes; "file:abc" fails, and so does a text without a colon.
  const size_t colon = URL.find(':', start);
  if (colon == std::string::npos) return false;
  std::string scheme = URL.substr(start, colon - start);
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // have.
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace kx
