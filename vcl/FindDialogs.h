// The system's find, replace and font dialogs. Find and replace are modeless: Execute shows
// the dialog and returns, and the user's buttons come back as events while the dialog stays
// open (the system's find message is taken by a hidden window of the dialog's own, owned by
// the form it was opened over). All three go through the replaceable responder, so tests
// play the user without a real dialog.
#pragma once
#include <windows.h>  // FindText and ReplaceText are macro names of the system's headers

#include <commdlg.h>

#include <string>

#include "Classes.h"
#include "Components.h"
#include "Dialogs.h"
#include "Graphics.h"
#include "PrintDialogs.h"

namespace vcl {

enum TFindOption : unsigned {
  frDown = 1u << 0, frFindNext = 1u << 1, frHideMatchCase = 1u << 2, frHideWholeWord = 1u << 3,
  frHideUpDown = 1u << 4, frMatchCase = 1u << 5, frDisableMatchCase = 1u << 6, frDisableUpDown = 1u << 7,
  frDisableWholeWord = 1u << 8, frReplace = 1u << 9, frReplaceAll = 1u << 10, frWholeWord = 1u << 11,
  frShowHelp = 1u << 12
};
using TFindOptions = unsigned;

// The options a notification sets for the button the user pressed.
constexpr TFindOptions frActions = frFindNext | frReplace | frReplaceAll;

class TFindDialog : public TComponent {
  VCL_CLASS(TFindDialog, TComponent)
 public:
  explicit TFindDialog(TComponent* owner = nullptr);
  ~TFindDialog() override;

  const std::string& FindText() const { return findText_; }
  void SetFindText(const std::string& text);
  TFindOptions Options() const { return options_; }
  void SetOptions(TFindOptions options) { options_ = options; }
  // The dialog's window while it is open (null for a scripted or closed one).
  HWND Handle() const { return dialog_; }
  // True from Execute until the dialog closes.
  bool IsOpen() const { return open_; }

  // Shows the dialog (brings an open one to the front); true when it is open. The dialog
  // stays open after the call; a scripting responder answers instead of the system.
  virtual bool Execute();
  // Closes the dialog; OnClose runs once.
  void CloseDialog();

  // What the dialog reports: the options of the moment (action bits included) and the texts
  // in its boxes. Runs OnFind, OnReplace or OnClose by the action; a real dialog comes here
  // through its notification, a script calls it directly.
  void Notify(TFindOptions options, const std::string& findText, const std::string& replaceText);
  // Notify with the dialog's texts, for a script that only presses a button.
  void Press(TFindOptions action);
  // The end of the dialog, as its notification says it.
  void NotifyClosed();

  TNotifyEvent OnFind;
  TNotifyEvent OnReplace;
  TNotifyEvent OnClose;

 protected:
  void SetReplaceTextValue(const std::string& text);
  const std::string& ReplaceTextValue() const { return replaceText_; }
  bool ExecuteAs(bool replace);

 private:
  static LRESULT CALLBACK HelperProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data);
  void FromSystem();
  void DestroyWindows();

  std::string findText_;
  std::string replaceText_;
  TFindOptions options_ = frDown;
  bool open_ = false;
  bool replace_ = false;
  HWND dialog_ = nullptr;
  HWND helper_ = nullptr;
  FINDREPLACEA request_{};
  char findBuffer_[256] = {};
  char replaceBuffer_[256] = {};
};

class TReplaceDialog : public TFindDialog {
  VCL_CLASS(TReplaceDialog, TFindDialog)
 public:
  explicit TReplaceDialog(TComponent* owner = nullptr) : TFindDialog(owner) {}
  const std::string& ReplaceText() const { return ReplaceTextValue(); }
  void SetReplaceText(const std::string& text) { SetReplaceTextValue(text); }
  bool Execute() override { return ExecuteAs(true); }
};

// Lets an open find or replace dialog take its own keys (Tab, Enter, Escape); the library's
// message loops call it for each message. True when the message was the dialog's.
bool IsFindDialogMessage(MSG* msg);

enum TFontDialogDevice { fdScreen, fdPrinter, fdBoth };
enum TFontDialogOption : unsigned {
  fdAnsiOnly = 1u << 0, fdTrueTypeOnly = 1u << 1, fdEffects = 1u << 2, fdFixedPitchOnly = 1u << 3,
  fdForceFontExist = 1u << 4, fdNoFaceSel = 1u << 5, fdNoOEMFonts = 1u << 6, fdNoSimulations = 1u << 7,
  fdNoSizeSel = 1u << 8, fdNoStyleSel = 1u << 9, fdNoVectorFonts = 1u << 10, fdShowHelp = 1u << 11,
  fdWysiwyg = 1u << 12, fdLimitSize = 1u << 13, fdScalableOnly = 1u << 14
};
using TFontDialogOptions = unsigned;

// Published: Font, Device, MinFontSize, MaxFontSize, Options, besides the common dialog's.
class TFontDialog : public TCommonDialog {
  VCL_CLASS_PROPS(TFontDialog, TCommonDialog)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TFontDialog(TComponent* owner = nullptr) : TCommonDialog(owner) {}
  TFont& Font() { return font_; }
  TFontDialogDevice Device() const { return device_; }
  void SetDevice(TFontDialogDevice device) { device_ = device; }
  TFontDialogOptions Options() const { return options_; }
  void SetOptions(TFontDialogOptions options) { options_ = options; }
  // Point sizes the dialog offers; both 0 means no limit.
  int MinFontSize() const { return minFontSize_; }
  void SetMinFontSize(int size) { minFontSize_ = size; }
  int MaxFontSize() const { return maxFontSize_; }
  void SetMaxFontSize(int size) { maxFontSize_ = size; }

  // Shows the dialog modally over the active window; true when accepted (Font then holds
  // the choice). Printer fonts are offered only when there is a printer.
  bool Execute() override;

 private:
  TFont font_;
  TFontDialogDevice device_ = fdScreen;
  TFontDialogOptions options_ = fdEffects;
  int minFontSize_ = 0;
  int maxFontSize_ = 0;
};

}  // namespace vcl
