// The system's page setup, print, open and save dialogs. All go through the replaceable
// responder, so tests play the user without a real dialog. Page setup and print need a
// printer: without one they refuse (false, as a Cancel) and nobody is asked; on test devices
// only a script answers them (no script: refused), as the system knows no such printer.
#pragma once
#include <windows.h>

#include <commdlg.h>

#include <functional>
#include <string>

#include "Classes.h"
#include "Components.h"
#include "Dialogs.h"

namespace vcl {

// A system dialog run for a component. OnShow runs when the dialog's window shows (its
// WM_INITDIALOG), OnClose when it goes (its WM_DESTROY; at the end of the run at the latest,
// once it showed). Published: Ctl3D (True), HelpContext (0), OnShow, OnClose.
class TCommonDialog : public TComponent {
  VCL_CLASS_PROPS(TCommonDialog, TComponent)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TCommonDialog(TComponent* owner = nullptr) : TComponent(owner) {}
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value) { ctl3D_ = value; }
  // The topic of the application's help for the dialog (0: none).
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int value) { helpContext_ = value; }
  // The dialog's window while it shows (null otherwise, and while a script plays it).
  HWND Handle() const { return handle_; }
  // Runs the dialog; true when the user accepted it. The base step has no dialog: false.
  virtual bool Execute() { return false; }
  // For the hook procedure of the dialog that TaskModalDialog runs: its WM_INITDIALOG shows
  // the dialog and its WM_DESTROY closes it; other messages change nothing. An exception of
  // OnShow or OnClose goes to the application's handling here.
  static void DialogHookMessage(HWND window, UINT message);

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 protected:
  virtual void DoShow() {
    if (OnShow) OnShow(this);
  }
  virtual void DoClose() {
    if (OnClose) OnClose(this);
  }
  // Runs a system dialog: run shows it modally and answers whether it was accepted, its hook
  // handing its messages to DialogHookMessage meanwhile.
  bool TaskModalDialog(const std::function<bool()>& run);
  // Runs a script of the responder in the dialog's place: the dialog shows (OnShow) before
  // the script plays it and closes (OnClose) after, with no window.
  bool ScriptedDialog(const std::function<bool()>& script);

 private:
  void Closed();
  bool ctl3D_ = true;
  int helpContext_ = 0;
  HWND handle_ = nullptr;
  bool showing_ = false;
};

// Runs the page setup dialog on a record the caller built, its device mode and device names
// handles included (the dialog may answer other handles in their place). True when accepted.
// A script of the responder stands for the dialog's window: a hook the record enables sees
// that window's WM_INITDIALOG before the script and its WM_DESTROY after, with no window.
bool RunPageSetupDialog(PAGESETUPDLGA& request);

// A device names block (movable, zeroed): the four offsets, then driver, device and port,
// each ended by a zero. Null when memory runs out.
HGLOBAL NewDeviceNames(const std::string& driver, const std::string& device, const std::string& port);
// The names of a device names block; false (names empty) for a block that is not one.
bool ReadDeviceNames(HGLOBAL names, std::string& driver, std::string& device, std::string& port);

enum TPrintRange { prAllPages, prSelection, prPageNums };
enum TPrintDialogOption : unsigned {
  poPrintToFile = 1u << 0, poPageNums = 1u << 1, poSelection = 1u << 2, poWarning = 1u << 3, poHelp = 1u << 4,
  poDisablePrintToFile = 1u << 5
};
using TPrintDialogOptions = unsigned;

// Published: Collate, Copies, FromPage, MinPage, MaxPage, Options, PrintRange, PrintToFile,
// ToPage, besides the common dialog's.
class TPrintDialog : public TCommonDialog {
  VCL_CLASS_PROPS(TPrintDialog, TCommonDialog)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TPrintDialog(TComponent* owner = nullptr) : TCommonDialog(owner) {}
  bool Collate() const { return collate_; }
  void SetCollate(bool collate) { collate_ = collate; }
  int Copies() const { return copies_; }
  void SetCopies(int copies) { copies_ = copies; }
  int FromPage() const { return fromPage_; }
  void SetFromPage(int page) { fromPage_ = page; }
  int ToPage() const { return toPage_; }
  void SetToPage(int page) { toPage_ = page; }
  int MinPage() const { return minPage_; }
  void SetMinPage(int page) { minPage_ = page; }
  int MaxPage() const { return maxPage_; }
  void SetMaxPage(int page) { maxPage_ = page; }
  TPrintRange PrintRange() const { return printRange_; }
  void SetPrintRange(TPrintRange range) { printRange_ = range; }
  bool PrintToFile() const { return printToFile_; }
  void SetPrintToFile(bool toFile) { printToFile_ = toFile; }
  TPrintDialogOptions Options() const { return options_; }
  void SetOptions(TPrintDialogOptions options) { options_ = options; }

  // Shows the dialog on the selected printer, modally over the active window; true when
  // accepted: the properties hold the choice and the printer is the one chosen, with the
  // dialog's device mode.
  bool Execute() override;

 private:
  bool collate_ = false;
  int copies_ = 1;
  int fromPage_ = 0;
  int toPage_ = 0;
  int minPage_ = 0;
  int maxPage_ = 0;
  TPrintRange printRange_ = prAllPages;
  bool printToFile_ = false;
  TPrintDialogOptions options_ = 0;
};

enum TOpenOption : unsigned {
  ofReadOnly = 1u << 0, ofOverwritePrompt = 1u << 1, ofHideReadOnly = 1u << 2, ofNoChangeDir = 1u << 3,
  ofShowHelp = 1u << 4, ofNoValidate = 1u << 5, ofPathMustExist = 1u << 6, ofFileMustExist = 1u << 7,
  ofCreatePrompt = 1u << 8, ofNoReadOnlyReturn = 1u << 9, ofNoTestFileCreate = 1u << 10, ofEnableSizing = 1u << 11,
  ofAllowMultiSelect = 1u << 12, ofExtensionDifferent = 1u << 13, ofShareAware = 1u << 14,
  ofNoNetworkButton = 1u << 15, ofNoLongNames = 1u << 16, ofOldStyleDialog = 1u << 17,
  ofNoDereferenceLinks = 1u << 18, ofEnableIncludeNotify = 1u << 19, ofDontAddToRecent = 1u << 20,
  ofForceShowHidden = 1u << 21
};
using TOpenOptions = unsigned;

// The system's filter text of a filter given as "Name|Patterns|Name|Patterns".
std::string SystemFileFilter(const std::string& filter);

// Published: DefaultExt, FileName, Filter, FilterIndex, InitialDir, Options, Title, besides
// the common dialog's.
class TOpenDialog : public TCommonDialog {
  VCL_CLASS_PROPS(TOpenDialog, TCommonDialog)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TOpenDialog(TComponent* owner = nullptr);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }
  // "Text Files (*.TXT)|*.TXT|All|*.*"; FilterIndex counts from 1.
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter) { filter_ = filter; }
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int index) { filterIndex_ = index; }
  // The extension (without the dot) a name typed without one gets.
  const std::string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& ext) { defaultExt_ = ext; }
  const std::string& InitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& dir) { initialDir_ = dir; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions options) { options_ = options; }

  // Shows the dialog modally over the active window; true when accepted (FileName,
  // Files, FilterIndex, ofReadOnly and ofExtensionDifferent then hold the choice). The
  // options reach the system's dialog as its flags; ofOldStyleDialog is kept but the dialog
  // stays the explorer's (its hook is one of an explorer dialog), ofExtensionDifferent is
  // the system's answer.
  bool Execute() override;
  // The files chosen: with ofAllowMultiSelect each one the user picked, else FileName alone.
  TStrings& Files() { return *files_; }
  ~TOpenDialog() override;

 protected:
  bool Run(bool save);

 private:
  std::string fileName_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string defaultExt_;
  std::string initialDir_;
  std::string title_;
  TOpenOptions options_ = ofHideReadOnly | ofEnableSizing;
  TStringList* files_;
};

class TSaveDialog : public TOpenDialog {
  VCL_CLASS(TSaveDialog, TOpenDialog)
 public:
  explicit TSaveDialog(TComponent* owner = nullptr) : TOpenDialog(owner) {}
  bool Execute() override;
};

}  // namespace vcl
