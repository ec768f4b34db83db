/*
 * Runs the system's find and replace dialogs, which stay open beside the program, and its modal
 * font dialog; a responder can stand in for either. ExecuteAs opens the dialog with a hidden
 * helper window as owner. The dialog reports to that window, and the report travels through
 * HelperProc and FromSystem to Notify, which stores the choice and runs OnFind or OnReplace, or to
 * NotifyClosed, which runs OnClose. Open dialogs are also kept in a shared list, so that message
 * loops can offer them keyboard messages through IsFindDialogMessage. The font dialog copies its
 * settings into the system's record and reads them back only after acceptance.
 */
#include "FindDialogs.h"

#include <commctrl.h>
#include <dlgs.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "Printers.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// The library's find options and the system's flags, one for one.
const struct {
  TFindOptions option;
  DWORD flag;
} kFindFlags[] = {
    {frDown, FR_DOWN},
    {frFindNext, FR_FINDNEXT},
    {frHideMatchCase, FR_HIDEMATCHCASE},
    {frHideWholeWord, FR_HIDEWHOLEWORD},
    {frHideUpDown, FR_HIDEUPDOWN},
    {frMatchCase, FR_MATCHCASE},
    {frDisableMatchCase, FR_NOMATCHCASE},
    {frDisableUpDown, FR_NOUPDOWN},
    {frDisableWholeWord, FR_NOWHOLEWORD},
    {frReplace, FR_REPLACE},
    {frReplaceAll, FR_REPLACEALL},
    {frWholeWord, FR_WHOLEWORD},
    {frShowHelp, FR_SHOWHELP},
};

// An option without a row in the table gives no flag.
DWORD FindFlagsOf(TFindOptions options) {
  DWORD flags = 0;
  for (const auto& f : kFindFlags)
    if (options & f.option) flags |= f.flag;
  return flags;
}

// Flags without a row, such as FR_DIALOGTERM, are dropped.
TFindOptions FindOptionsOf(DWORD flags) {
  TFindOptions options = 0;
  for (const auto& f : kFindFlags)
    if (flags & f.flag) options |= f.option;
  return options;
}

// The message the system's find and replace dialogs send to their owner.
UINT FindMessage() {
  // Registered once; the same string gives the same number to the system's dialogs, which is how
  // the two sides agree on it.
  static UINT message = RegisterWindowMessageA(FINDMSGSTRINGA);
  return message;
}

// The windows of the open find and replace dialogs, for the message loops.
zel::ZLock gOpenLock{zel::ZLockLife::Process};
std::vector<HWND>* gOpen = new std::vector<HWND>;  // lives until the process ends

// Repeated calls do no harm: a window is listed once at most, and removing one that is not listed
// does nothing.
void SetOpen(HWND dialog, bool open) {
  zel::ZLockGuard g(gOpenLock);
  auto it = std::find(gOpen->begin(), gOpen->end(), dialog);
  if (open && it == gOpen->end()) gOpen->push_back(dialog);
  if (!open && it != gOpen->end()) gOpen->erase(it);
}

// Cuts the text to fit and ends it with a zero: a 32-byte face name keeps 31 characters. The size
// must be at least 1, since size - 1 would wrap around at 0.
void CopyText(char* buffer, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The window a dialog opened by this component belongs to: the form of a windowed owner,
// else the active window.
HWND OwnerWindowOf(TComponent* owner) {
  // A null owner or one without a window fails the cast and falls through to the active window. A
  // control whose handle does not exist yet does the same, so no handle is created just for this.
  if (auto* control = dynamic_cast<TWinControl*>(owner))
    if (control->HandleAllocated()) return GetAncestor(control->Handle(), GA_ROOT);
  return GetActiveWindow();
}

}  // namespace

// True means that a dialog has used the message, and the loop must not translate or dispatch it
// again.
bool IsFindDialogMessage(MSG* msg) {
  std::vector<HWND> open;
  {
    zel::ZLockGuard g(gOpenLock);
    if (gOpen->empty()) return false;
    // The loop below works on a copy because IsDialogMessageA can run handlers that open or close
    // dialogs, and these take the same lock and change the list.
    open = *gOpen;
  }
  for (HWND dialog : open)
    if (IsWindow(dialog) && IsDialogMessageA(dialog, msg)) return true;
  return false;
}

TFindDialog::TFindDialog(TComponent* owner) : TComponent(owner) {}

TFindDialog::~TFindDialog() { DestroyWindows(); }

// The dialog goes before the helper, because destroying an owner window also destroys the windows
// it owns.
void TFindDialog::DestroyWindows() {
  if (dialog_) {
    SetOpen(dialog_, false);
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
  if (helper_) {
    // Once the subclass is gone, the messages sent during destruction no longer reach this object.
    RemoveWindowSubclass(helper_, HelperProc, 1);
    DestroyWindow(helper_);
    helper_ = nullptr;
  }
  open_ = false;
}

// findText_ keeps the full text, while the buffer and the open dialog get what fits.
void TFindDialog::SetFindText(const std::string& text) {
  findText_ = text;
  CopyText(findBuffer_, sizeof findBuffer_, text);
  if (dialog_) SetDlgItemTextA(dialog_, edt1, findBuffer_);
}

void TFindDialog::SetReplaceTextValue(const std::string& text) {
  replaceText_ = text;
  CopyText(replaceBuffer_, sizeof replaceBuffer_, text);
  if (dialog_) SetDlgItemTextA(dialog_, edt2, replaceBuffer_);
}

bool TFindDialog::Execute() { return ExecuteAs(false); }

bool TFindDialog::ExecuteAs(bool replace) {
  // A second call brings the open dialog forward and keeps its mode, whatever replace says. A
  // scripted dialog has no window, so there is nothing to show.
  if (open_) {
    if (dialog_) {
      ShowWindow(dialog_, SW_SHOW);
      SetForegroundWindow(dialog_);
      SetFocus(GetDlgItem(dialog_, edt1));
    }
    return true;
  }
  replace_ = replace;
  TResponder responder = Responder();
  if (responder.FindReplace) {
    open_ = responder.FindReplace(this);
    return open_;
  }
  // The dialog reports to a hidden window of ours, owned by the form: the dialog stays over
  // the form, and the form's own window procedure is left alone.
  helper_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, OwnerWindowOf(Owner()), nullptr, nullptr,
                            nullptr);
  if (!helper_) return false;
  SetWindowSubclass(helper_, HelperProc, 1, reinterpret_cast<DWORD_PTR>(this));
  CopyText(findBuffer_, sizeof findBuffer_, findText_);
  CopyText(replaceBuffer_, sizeof replaceBuffer_, replaceText_);
  // The record and both buffers are members because the dialog outlives this call and keeps
  // writing to them.
  request_ = FINDREPLACEA{};
  request_.lStructSize = sizeof request_;
  request_.hwndOwner = helper_;
  // The last press leaves its action in options_; a new dialog starts without it.
  request_.Flags = FindFlagsOf(options_ & ~frActions);
  request_.lpstrFindWhat = findBuffer_;
  request_.wFindWhatLen = sizeof findBuffer_;
  request_.lpstrReplaceWith = replaceBuffer_;
  request_.wReplaceWithLen = sizeof replaceBuffer_;
  FindMessage();
  dialog_ = replace ? ::ReplaceTextA(&request_) : ::FindTextA(&request_);
  if (!dialog_) {
    // Removes the helper, so a later Execute starts afresh.
    DestroyWindows();
    return false;
  }
  SetOpen(dialog_, true);
  open_ = true;
  return true;
}

void TFindDialog::CloseDialog() {
  if (!open_) return;
  // The system's dialog reports its end (which runs NotifyClosed) when it closes.
  if (dialog_) SendMessageA(dialog_, WM_CLOSE, 0, 0);
  // Still open here if the dialog was scripted and has no window, or if it did not report its end.
  // After a normal report open_ is already false, and OnClose does not run twice.
  if (open_) NotifyClosed();
}

// The choice is stored before the event runs, so a handler that reads the dialog sees the new
// values. frFindNext takes precedence over the replace actions; with no action set, the values are
// just stored.
void TFindDialog::Notify(TFindOptions options, const std::string& findText, const std::string& replaceText) {
  options_ = options;
  findText_ = findText;
  replaceText_ = replaceText;
  if (options & frFindNext) {
    if (OnFind) OnFind(this);
  } else if (options & (frReplace | frReplaceAll)) {
    if (OnReplace) OnReplace(this);
  }
}

// Replaces the previous action and keeps the other options: Press(frFindNext) after a replace
// clears frReplace. Bits outside frActions are ignored.
void TFindDialog::Press(TFindOptions action) {
  Notify((options_ & ~frActions) | (action & frActions), findText_, replaceText_);
}

void TFindDialog::NotifyClosed() {
  if (!open_) return;
  // Cleared before OnClose runs, so a CloseDialog from the handler returns at once.
  open_ = false;
  if (dialog_) {
    // Called from inside the dialog's own report: the dialog destroys itself after it, and
    // the hidden window goes once the report is over.
    SetOpen(dialog_, false);
    dialog_ = nullptr;
    if (helper_) PostMessageA(helper_, WM_CLOSE, 0, 0);
    // HelperProc compares this field with its window, so later reports to the old helper are
    // ignored.
    helper_ = nullptr;
  }
  if (OnClose) OnClose(this);
}

void TFindDialog::FromSystem() {
  if (request_.Flags & FR_DIALOGTERM) {
    NotifyClosed();
    return;
  }
  // Direction, match case and whole word are cleared first so that the dialog's flags can also
  // switch them off. If frMatchCase was set and the user unticks it, the missing FR_MATCHCASE
  // leaves it off; otherwise the old bit would survive.
  TFindOptions kept = options_ & ~(frActions | frDown | frMatchCase | frWholeWord);
  // A plain find dialog has no replacement field, so the stored text is kept.
  Notify(kept | FindOptionsOf(request_.Flags), findBuffer_, replace_ ? replaceBuffer_ : replaceText_);
}

LRESULT CALLBACK TFindDialog::HelperProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) {
  // The last message a window receives, and so the last chance to take the subclass off.
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(w, HelperProc, id);
    return DefSubclassProc(w, msg, wp, lp);
  }
  auto* self = reinterpret_cast<TFindDialog*>(data);
  // The address in lp shows that the report concerns this object's own request.
  if (msg == FindMessage() && self->helper_ == w && lp == reinterpret_cast<LPARAM>(&self->request_)) {
    try {
      self->FromSystem();
    } catch (...) {
      // The caller is the system's dialog code, which an exception must not cross.
      Application()->HandleException(self);
    }
    return 0;
  }
  return DefSubclassProc(w, msg, wp, lp);
}

void TFontDialog::DeclareProperties(TClassInfo& info) {
  using C = TFontDialog;
  RegisterEnumNames("TFontDialogDevice", {"fdScreen", "fdPrinter", "fdBoth"});
  // In the order of the option bits.
  RegisterEnumNames("TFontDialogOptions",
                    {"fdAnsiOnly", "fdTrueTypeOnly", "fdEffects", "fdFixedPitchOnly", "fdForceFontExist", "fdNoFaceSel",
                     "fdNoOEMFonts", "fdNoSimulations", "fdNoSizeSel", "fdNoStyleSel", "fdNoVectorFonts", "fdShowHelp",
                     "fdWysiwyg", "fdLimitSize", "fdScalableOnly"});
  // Has no setter: a reader gets the dialog's own font object and changes that in place.
  PublishObjectProperty<C>(
      info, "Font", "TFont", [](const C& c) -> TObject* { return &const_cast<C&>(c).Font(); }, nullptr,
      std::function<bool(const C&)>([](const C&) { return false; }));
  PublishRead<C>(info, "Device", TTypeKind::tkEnumeration, "TFontDialogDevice",
                 [](const C& c) { return static_cast<int>(c.Device()); }, [](C& c, const Variant& v) {
                   // A value that is neither fdPrinter nor fdBoth becomes fdScreen.
                   const int d = v.AsInteger();
                   c.SetDevice(d == fdPrinter ? fdPrinter : d == fdBoth ? fdBoth : fdScreen);
                 });
  PublishRead<C>(info, "MinFontSize", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.MinFontSize(); },
                 [](C& c, const Variant& v) { c.SetMinFontSize(v.AsInteger()); });
  PublishRead<C>(info, "MaxFontSize", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.MaxFontSize(); },
                 [](C& c, const Variant& v) { c.SetMaxFontSize(v.AsInteger()); });
  // The mask keeps 15 bits, one for each of the 15 option names above.
  PublishRead<C>(info, "Options", TTypeKind::tkSet, "TFontDialogOptions",
                 [](const C& c) { return static_cast<int>(c.Options()); },
                 [](C& c, const Variant& v) { c.SetOptions(static_cast<TFontDialogOptions>(v.AsInteger()) & 0x7FFFu); });
}

namespace {

// Returning 0 lets the dialog handle the message itself.
UINT_PTR CALLBACK FontDialogHook(HWND window, UINT message, WPARAM, LPARAM) {
  TCommonDialog::DialogHookMessage(window, message);
  return 0;
}

}  // namespace

bool TFontDialog::Execute() {
  TResponder responder = Responder();
  if (responder.Font) return ScriptedDialog([&] { return responder.Font(this); });
  const int ppi = Screen()->PixelsPerInch();
  LOGFONTA lf{};
  lf.lfHeight = font_.Height();
  lf.lfWeight = (font_.Style() & fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (font_.Style() & fsItalic) ? 1 : 0;
  lf.lfUnderline = (font_.Style() & fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (font_.Style() & fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  CopyText(lf.lfFaceName, sizeof lf.lfFaceName, font_.Name());

  CHOOSEFONTA cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = GetActiveWindow();
  cf.lpLogFont = &lf;
  cf.rgbColors = ColorToRGB(font_.Color());
  cf.Flags = CF_INITTOLOGFONTSTRUCT | CF_ENABLEHOOK;
  cf.lpfnHook = FontDialogHook;
  // Printer fonts only with a printer: without one the dialog offers the screen's.
  const bool printer = device_ != fdScreen && Printer()->Available();
  if (printer) {
    cf.hDC = Printer()->Handle();
    cf.Flags |= device_ == fdPrinter ? CF_PRINTERFONTS : CF_BOTH;
    // CF_WYSIWYG needs fonts common to screen and printer, so it is added for fdBoth alone,
    // together with CF_SCALABLEONLY as the system requires.
    if ((options_ & fdWysiwyg) && device_ == fdBoth) cf.Flags |= CF_WYSIWYG | CF_SCALABLEONLY;
  } else {
    cf.Flags |= CF_SCREENFONTS;
  }
  // fdWysiwyg and fdLimitSize have no row because they depend on more than their own bit and are
  // handled apart.
  const struct {
    TFontDialogOptions option;
    DWORD flag;
  } flags[] = {
      {fdAnsiOnly, CF_ANSIONLY},         {fdTrueTypeOnly, CF_TTONLY},       {fdEffects, CF_EFFECTS},
      {fdFixedPitchOnly, CF_FIXEDPITCHONLY}, {fdForceFontExist, CF_FORCEFONTEXIST}, {fdNoFaceSel, CF_NOFACESEL},
      {fdNoOEMFonts, CF_NOOEMFONTS},     {fdNoSimulations, CF_NOSIMULATIONS}, {fdNoSizeSel, CF_NOSIZESEL},
      {fdNoStyleSel, CF_NOSTYLESEL},     {fdNoVectorFonts, CF_NOVECTORFONTS}, {fdShowHelp, CF_SHOWHELP},
      {fdScalableOnly, CF_SCALABLEONLY},
  };
  for (const auto& f : flags)
    if (options_ & f.option) cf.Flags |= f.flag;
  // A size limit other than zero counts even without fdLimitSize.
  if ((options_ & fdLimitSize) || minFontSize_ != 0 || maxFontSize_ != 0) {
    cf.Flags |= CF_LIMITSIZE;
    cf.nSizeMin = minFontSize_;
    cf.nSizeMax = maxFontSize_;
  }
  // Cancelling returns before font_ is touched.
  if (!TaskModalDialog([&cf] { return ChooseFontA(&cf) != FALSE; })) return false;

  font_.SetName(lf.lfFaceName);
  // iPointSize is in tenths of a point, hence 720 for 72 points to the inch: 12 points at 96
  // pixels per inch give 120 * 96 / 720 = 16, stored as -16. A negative height means character
  // height without the internal leading.
  font_.SetHeight(cf.iPointSize > 0 ? -MulDiv(cf.iPointSize, ppi, 720) : lf.lfHeight);
  font_.SetStyle(FontStylesOf(lf));
  // The dialog offers a colour only with its effects, so otherwise the font keeps the one it had.
  if (options_ & fdEffects) font_.SetColor(TColor(cf.rgbColors));
  return true;
}

}  // namespace vcl
