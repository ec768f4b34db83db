/*
 * Runs the Windows print, page setup, open and save dialogs and copies what the user chose back
 * into the caller's component or record. A dialog object's Execute first asks the replaceable
 * responder for a script; without one it fills the system's request record and runs it through
 * TaskModalDialog. Meanwhile the hook procedures pass window messages to DialogHookMessage, which
 * finds the component through one global pointer and fires the show and close events. Page setup
 * is a plain function that leaves hook and events to its caller. An accepted print choice also
 * goes to the shared printer object.
 */
#include "PrintDialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Printers.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// The common dialog whose system dialog runs now (the innermost one).
TCommonDialog* gRunningDialog = nullptr;

// A copy of a global block (a device mode handed to a dialog that may replace it).
HGLOBAL CopyOfBlock(HGLOBAL block) {
  // The caller owns the copy and must free it. Null comes back for a null or empty block and also
  // when memory or a lock fails, so a null answer does not tell these apart.
  if (!block) return nullptr;
  const size_t size = GlobalSize(block);
  // GHND gives a movable, zeroed block, the kind the print dialog expects, as it may free or
  // reallocate the device mode.
  HGLOBAL copy = size ? GlobalAlloc(GHND, size) : nullptr;
  void* to = copy ? GlobalLock(copy) : nullptr;
  const void* from = to ? GlobalLock(block) : nullptr;
  if (from) std::memcpy(to, from, size);
  if (from) GlobalUnlock(block);
  if (to) GlobalUnlock(copy);
  // Reached with a copy that could not be filled. GlobalFree answers null on success, so one
  // assignment both releases the block and clears the result.
  if (copy && !from) copy = GlobalFree(copy);
  return copy;
}

}  // namespace

// ---- TCommonDialog

void TCommonDialog::DeclareProperties(TClassInfo& info) {
  using C = TCommonDialog;
  PublishProperty<C>(
      info, "Ctl3D", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Ctl3D(); },
      [](C& c, const Variant& v) { c.SetCtl3D(v.AsBoolean()); },
      std::function<bool(const C&)>([](const C& c) { return !c.Ctl3D(); }));
  PublishProperty<C>(
      info, "HelpContext", TTypeKind::tkInteger, "THelpContext", [](const C& c) { return c.HelpContext(); },
      [](C& c, const Variant& v) { c.SetHelpContext(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& c) { return c.HelpContext() != 0; }));
  PublishEvent<C>(info, "OnClose", "TNotifyEvent", &C::OnClose);
  PublishEvent<C>(info, "OnShow", "TNotifyEvent", &C::OnShow);
}

// The pointer, not the window, tells which component a message belongs to, because the hook
// procedures pass no component. With nested dialogs that is the innermost one, and with none
// running the message is dropped.
void TCommonDialog::DialogHookMessage(HWND window, UINT message) {
  TCommonDialog* dialog = gRunningDialog;
  if (!dialog) return;
  // Called from a hook procedure: nothing unwinds into the system's dialog.
  try {
    // showing_ is set before DoShow, so a second WM_INITDIALOG is ignored, and a throwing OnShow
    // still leaves the dialog marked as showing, to be closed later.
    if (message == WM_INITDIALOG && !dialog->showing_) {
      dialog->showing_ = true;
      dialog->handle_ = window;
      dialog->DoShow();
    } else if (message == WM_DESTROY && dialog->showing_ && dialog->handle_ == window) {
      // The window must be the one that showed, so another window's WM_DESTROY does not end the
      // dialog. For a script both handles are null and match.
      dialog->Closed();
    }
  } catch (...) {
    HandleApplicationException(dialog);
  }
}

// The state is cleared before DoClose runs, so OnClose sees a null Handle, and TaskModalDialog
// does not fire OnClose again if the handler throws.
void TCommonDialog::Closed() {
  showing_ = false;
  handle_ = nullptr;
  DoClose();
}

// Makes this dialog the running one for the length of run and puts the former one back afterwards,
// so dialogs can nest: when B is run from A's OnShow, messages go to B until it ends, then to A
// again.
bool TCommonDialog::TaskModalDialog(const std::function<bool()>& run) {
  TCommonDialog* outer = gRunningDialog;
  gRunningDialog = this;
  showing_ = false;
  handle_ = nullptr;
  bool accepted = false;
  {
    // The guard acts when the block ends, also when run throws; otherwise the pointer would keep
    // naming a dialog whose run is over.
    zel::ZScopeExit restore([outer] { gRunningDialog = outer; });
    accepted = run();
  }
  // A window that went without its last message reaching the hook.
  if (showing_) Closed();
  return accepted;
}

bool TCommonDialog::ScriptedDialog(const std::function<bool()>& script) {
  return TaskModalDialog([&script] {
    DialogHookMessage(nullptr, WM_INITDIALOG);
    const bool accepted = script();
    DialogHookMessage(nullptr, WM_DESTROY);
    return accepted;
  });
}

void TPrintDialog::DeclareProperties(TClassInfo& info) {
  using C = TPrintDialog;
  RegisterEnumNames("TPrintRange", {"prAllPages", "prSelection", "prPageNums"});
  // A name's place in the list is its bit number: poHelp is 1u << 4 and stands fifth. A new option
  // needs its name at the matching place and a wider mask in the Options setter below.
  RegisterEnumNames("TPrintDialogOptions",
                    {"poPrintToFile", "poPageNums", "poSelection", "poWarning", "poHelp", "poDisablePrintToFile"});
  auto number = [&info](const char* name, int (C::*get)() const, void (C::*set)(int)) {
    PublishRead<C>(info, name, TTypeKind::tkInteger, "Integer", [get](const C& c) { return (c.*get)(); },
                   [set](C& c, const Variant& v) { (c.*set)(v.AsInteger()); });
  };
  PublishRead<C>(info, "Collate", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Collate(); },
                 [](C& c, const Variant& v) { c.SetCollate(v.AsBoolean()); });
  number("Copies", &C::Copies, &C::SetCopies);
  number("FromPage", &C::FromPage, &C::SetFromPage);
  number("MinPage", &C::MinPage, &C::SetMinPage);
  number("MaxPage", &C::MaxPage, &C::SetMaxPage);
  PublishRead<C>(info, "Options", TTypeKind::tkSet, "TPrintDialogOptions",
                 [](const C& c) { return static_cast<int>(c.Options()); },
                 [](C& c, const Variant& v) { c.SetOptions(static_cast<TPrintDialogOptions>(v.AsInteger()) & 63u); });
  PublishRead<C>(info, "PrintRange", TTypeKind::tkEnumeration, "TPrintRange",
                 [](const C& c) { return static_cast<int>(c.PrintRange()); }, [](C& c, const Variant& v) {
                   const int r = v.AsInteger();
                   c.SetPrintRange(r == prSelection ? prSelection : r == prPageNums ? prPageNums : prAllPages);
                 });
  PublishRead<C>(info, "PrintToFile", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.PrintToFile(); },
                 [](C& c, const Variant& v) { c.SetPrintToFile(v.AsBoolean()); });
  number("ToPage", &C::ToPage, &C::SetToPage);
}

void TOpenDialog::DeclareProperties(TClassInfo& info) {
  using C = TOpenDialog;
  // In the order of the option bits.
  RegisterEnumNames("TOpenOptions", {"ofReadOnly", "ofOverwritePrompt", "ofHideReadOnly", "ofNoChangeDir",
                                     "ofShowHelp", "ofNoValidate", "ofPathMustExist", "ofFileMustExist",
                                     "ofCreatePrompt", "ofNoReadOnlyReturn", "ofNoTestFileCreate", "ofEnableSizing",
                                     "ofAllowMultiSelect", "ofExtensionDifferent", "ofShareAware",
                                     "ofNoNetworkButton", "ofNoLongNames", "ofOldStyleDialog", "ofNoDereferenceLinks",
                                     "ofEnableIncludeNotify", "ofDontAddToRecent", "ofForceShowHidden"});
  auto text = [&info](const char* name, const std::string& (C::*get)() const, void (C::*set)(const std::string&)) {
    PublishRead<C>(info, name, TTypeKind::tkString, "string", [get](const C& c) { return (c.*get)(); },
                   [set](C& c, const Variant& v) { (c.*set)(v.AsString()); });
  };
  text("DefaultExt", &C::DefaultExt, &C::SetDefaultExt);
  text("FileName", &C::FileName, &C::SetFileName);
  text("Filter", &C::Filter, &C::SetFilter);
  PublishRead<C>(info, "FilterIndex", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.FilterIndex(); },
                 [](C& c, const Variant& v) { c.SetFilterIndex(v.AsInteger()); });
  text("InitialDir", &C::InitialDir, &C::SetInitialDir);
  // 0x3FFFFF keeps the 22 bits from ofReadOnly (bit 0) to ofForceShowHidden (bit 21); the mask
  // must grow with the name list above.
  PublishRead<C>(info, "Options", TTypeKind::tkSet, "TOpenOptions",
                 [](const C& c) { return static_cast<int>(c.Options()); },
                 [](C& c, const Variant& v) { c.SetOptions(static_cast<TOpenOptions>(v.AsInteger()) & 0x3FFFFFu); });
  text("Title", &C::Title, &C::SetTitle);
}

// ---- the system's dialogs

namespace {

// Answering 0 leaves the message to the dialog's own procedure, so the hook only watches.
UINT_PTR CALLBACK PrintDialogHook(HWND window, UINT message, WPARAM, LPARAM) {
  TCommonDialog::DialogHookMessage(window, message);
  return 0;
}

UINT_PTR CALLBACK FileDialogHook(HWND child, UINT message, WPARAM, LPARAM) {
  // An explorer-style dialog hands its hook a child window, so the parent is the dialog the user
  // sees and the one Handle gives.
  if (message == WM_INITDIALOG || message == WM_DESTROY) TCommonDialog::DialogHookMessage(GetParent(child), message);
  return 0;
}

// The record's hook, when it enables one, sees a script's dialog show and close.
bool ScriptedPageSetup(const TResponder& responder, PAGESETUPDLGA& request) {
  LPPAGESETUPHOOK hook = (request.Flags & PSD_ENABLEPAGESETUPHOOK) ? request.lpfnPageSetupHook : nullptr;
  if (hook) hook(nullptr, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&request));
  const bool accepted = responder.PageSetup(request);
  if (hook) hook(nullptr, WM_DESTROY, 0, 0);
  return accepted;
}

}  // namespace

bool RunPageSetupDialog(PAGESETUPDLGA& request) {
  if (!Printer()->Available()) return false;
  TResponder responder = Responder();
  if (responder.PageSetup) return ScriptedPageSetup(responder, request);
  if (Printer()->UsesTestDevices()) return false;
  if (!request.lStructSize) request.lStructSize = sizeof request;
  if (!request.hwndOwner) request.hwndOwner = GetActiveWindow();
  return PageSetupDlgA(&request) != FALSE;
}

HGLOBAL NewDeviceNames(const std::string& driver, const std::string& device, const std::string& port) {
  // The 3 is one ending zero for each name. With names of 8, 10 and 5 characters the text takes 26
  // bytes behind the header.
  const size_t size = sizeof(DEVNAMES) + driver.size() + device.size() + port.size() + 3;
  HGLOBAL block = GlobalAlloc(GHND, size);
  auto* names = block ? static_cast<DEVNAMES*>(GlobalLock(block)) : nullptr;
  if (!names) return block ? GlobalFree(block) : nullptr;
  char* text = reinterpret_cast<char*>(names);
  size_t at = sizeof(DEVNAMES);
  WORD* offsets[] = {&names->wDriverOffset, &names->wDeviceOffset, &names->wOutputOffset};
  const std::string* parts[] = {&driver, &device, &port};
  for (int i = 0; i < 3; ++i) {
    *offsets[i] = WORD(at);
    std::memcpy(text + at, parts[i]->data(), parts[i]->size());
    // The zeroed block already holds the ending zero, so stepping one past the text is enough.
    // After an 8-character driver name the device name starts at sizeof(DEVNAMES) + 9.
    at += parts[i]->size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

bool ReadDeviceNames(HGLOBAL block, std::string& driver, std::string& device, std::string& port) {
  driver.clear();
  device.clear();
  port.clear();
  const size_t size = block ? GlobalSize(block) : 0;
  if (size < sizeof(DEVNAMES)) return false;
  const auto* names = static_cast<const DEVNAMES*>(GlobalLock(block));
  if (!names) return false;
  const char* text = reinterpret_cast<const char*>(names);
  const WORD offsets[] = {names->wDriverOffset, names->wDeviceOffset, names->wOutputOffset};
  std::string* parts[] = {&driver, &device, &port};
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i) {
    // memchr looks for the ending zero inside the block, so a name that runs to the block's end
    // without one is refused rather than read past it. An offset beyond the block is not searched
    // at all.
    const void* end = offsets[i] < size ? std::memchr(text + offsets[i], 0, size - offsets[i]) : nullptr;
    ok = offsets[i] >= sizeof(DEVNAMES) && end;
    if (ok) parts[i]->assign(text + offsets[i], static_cast<const char*>(end));
  }
  GlobalUnlock(block);
  if (!ok) driver.clear(), device.clear(), port.clear();
  return ok;
}

bool TPrintDialog::Execute() {
  if (!Printer()->Available()) return false;
  TResponder responder = Responder();
  if (responder.Print) return ScriptedDialog([&] { return responder.Print(this); });
  if (Printer()->UsesTestDevices()) return false;
  // The choice would switch the printer, which a document in progress forbids.
  if (Printer()->Printing()) Raise(EPrinter(msg::kPrinting));

  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  Printer()->GetPrinter(device, driver, port, mode);
  PRINTDLGA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = GetActiveWindow();
  // mode still belongs to the printer object, while the dialog may free or replace the handle it
  // is given, so it gets a copy.
  request.hDevMode = CopyOfBlock(mode);
  request.hDevNames = NewDeviceNames(driver, device, port);
  request.Flags = PD_USEDEVMODECOPIESANDCOLLATE | PD_ENABLEPRINTHOOK;
  request.lpfnPrintHook = PrintDialogHook;
  if (printRange_ == prSelection) request.Flags |= PD_SELECTION;
  if (printRange_ == prPageNums) request.Flags |= PD_PAGENUMS;
  if (collate_) request.Flags |= PD_COLLATE;
  // These flags switch a choice off, so they are set when the option is missing: empty options
  // disable the page and selection ranges, hide the file box and silence the warning.
  if (!(options_ & poPageNums)) request.Flags |= PD_NOPAGENUMS;
  if (!(options_ & poSelection)) request.Flags |= PD_NOSELECTION;
  if (!(options_ & poPrintToFile)) request.Flags |= PD_HIDEPRINTTOFILE;
  if (options_ & poDisablePrintToFile) request.Flags |= PD_DISABLEPRINTTOFILE;
  if (printToFile_) request.Flags |= PD_PRINTTOFILE;
  if (options_ & poHelp) request.Flags |= PD_SHOWHELP;
  if (!(options_ & poWarning)) request.Flags |= PD_NOWARNING;
  request.nCopies = WORD(copies_);
  request.nFromPage = WORD(fromPage_);
  request.nToPage = WORD(toPage_);
  request.nMinPage = WORD(minPage_);
  request.nMaxPage = WORD(maxPage_);
  const bool accepted = TaskModalDialog([&request] { return PrintDlgA(&request) != FALSE; });
  if (accepted) {
    collate_ = (request.Flags & PD_COLLATE) != 0;
    printToFile_ = (request.Flags & PD_PRINTTOFILE) != 0;
    printRange_ = (request.Flags & PD_SELECTION) ? prSelection : (request.Flags & PD_PAGENUMS) ? prPageNums : prAllPages;
    copies_ = request.nCopies;
    fromPage_ = request.nFromPage;
    toPage_ = request.nToPage;
    // When the names cannot be read the printer stays as it was and the block is freed below;
    // otherwise clearing the handle keeps that GlobalFree away from a block now in the printer's
    // hands.
    if (ReadDeviceNames(request.hDevNames, driver, device, port)) {
      Printer()->SetPrinter(device, driver, port, request.hDevMode);  // the printer owns it now
      request.hDevMode = nullptr;
    }
  }
  if (request.hDevMode) GlobalFree(request.hDevMode);
  if (request.hDevNames) GlobalFree(request.hDevNames);
  return accepted;
}

std::string SystemFileFilter(const std::string& filter) {
  if (filter.empty()) return std::string();
  std::string text = filter;
  for (char& c : text)
    if (c == '|') c = '\0';
  // Names and patterns become zero-ended strings, with an empty one closing the list: "All|*.*"
  // turns into All, zero, *.*, zero, zero.
  text.append(2, '\0');
  return text;
}

bool TOpenDialog::Execute() {
  TResponder responder = Responder();
  if (responder.OpenFile) return ScriptedDialog([&] { return responder.OpenFile(this); });
  return TaskModalDialog([this] { return Run(false); });
}

bool TSaveDialog::Execute() {
  TResponder responder = Responder();
  if (responder.SaveFile) return ScriptedDialog([&] { return responder.SaveFile(this); });
  return TaskModalDialog([this] { return Run(true); });
}

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner), files_(Create<TStringList>()) {}

TOpenDialog::~TOpenDialog() { files_->Free(); }

bool TOpenDialog::Run(bool save) {
  const struct {
    TOpenOptions option;
    DWORD flag;
  } kFlags[] = {
      {ofReadOnly, OFN_READONLY},           {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
      {ofHideReadOnly, OFN_HIDEREADONLY},   {ofNoChangeDir, OFN_NOCHANGEDIR},
      {ofShowHelp, OFN_SHOWHELP},           {ofNoValidate, OFN_NOVALIDATE},
      {ofPathMustExist, OFN_PATHMUSTEXIST}, {ofFileMustExist, OFN_FILEMUSTEXIST},
      {ofCreatePrompt, OFN_CREATEPROMPT},   {ofNoReadOnlyReturn, OFN_NOREADONLYRETURN},
      {ofNoTestFileCreate, OFN_NOTESTFILECREATE}, {ofEnableSizing, OFN_ENABLESIZING},
      {ofAllowMultiSelect, OFN_ALLOWMULTISELECT}, {ofShareAware, OFN_SHAREAWARE},
      {ofNoNetworkButton, OFN_NONETWORKBUTTON}, {ofNoLongNames, OFN_NOLONGNAMES},
      {ofNoDereferenceLinks, OFN_NODEREFERENCELINKS}, {ofEnableIncludeNotify, OFN_ENABLEINCLUDENOTIFY},
      {ofDontAddToRecent, OFN_DONTADDTORECENT}, {ofForceShowHidden, OFN_FORCESHOWHIDDEN},
  };
  // The system writes its answer into this buffer, so it has at least 4096 bytes even for an empty
  // name; a 5000-character name gets 5001. The zero fill ends the copied name.
  std::vector<char> file(std::max<size_t>(fileName_.size() + 1, 4096), '\0');
  std::memcpy(file.data(), fileName_.data(), fileName_.size());
  const std::string filter = SystemFileFilter(filter_);
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = GetActiveWindow();
  request.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  request.nFilterIndex = DWORD(filterIndex_);
  request.lpstrFile = file.data();
  request.nMaxFile = DWORD(file.size());
  request.lpstrInitialDir = initialDir_.empty() ? nullptr : initialDir_.c_str();
  request.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
  request.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();
  // The hook's window is the empty child dialog that the system puts inside its own.
  request.Flags = OFN_EXPLORER | OFN_ENABLEHOOK;
  request.lpfnHook = FileDialogHook;
  for (const auto& f : kFlags)
    if (options_ & f.option) request.Flags |= f.flag;
  const bool accepted = (save ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request)) != FALSE;
  if (!accepted) return false;
  // Several files: the folder, then each name, each ended by a zero, and a zero more.
  files_->Clear();
  // With several files the offset points behind a zero: for "C:\dir", zero, "a.txt" it is 7 and
  // file[6] is zero. With one file, "C:\dir\a.txt", file[6] is the backslash, so the path is taken
  // whole.
  const size_t at = request.nFileOffset;
  if ((options_ & ofAllowMultiSelect) && at > 0 && at < file.size() && file[at - 1] == '\0') {
    std::string folder = file.data();
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    // Each step jumps over a name and its zero; the empty string after the last name ends the
    // loop.
    for (size_t i = at; i < file.size() && file[i]; i += std::strlen(&file[i]) + 1) files_->Add(folder + &file[i]);
  } else {
    files_->Add(file.data());
  }
  fileName_ = files_->Count() ? files_->At(0) : std::string(file.data());
  filterIndex_ = int(request.nFilterIndex);
  options_ = (request.Flags & OFN_READONLY) ? options_ | ofReadOnly : options_ & ~ofReadOnly;
  options_ = (request.Flags & OFN_EXTENSIONDIFFERENT) ? options_ | ofExtensionDifferent
                                                      : options_ & ~ofExtensionDifferent;
  return true;
}

}  // namespace vcl
