// Message boxes, input boxes and beeps, all through a replaceable responder so that tests
// (and hosts without a user) never block. The default responder shows real Windows boxes.
#pragma once
#include <functional>
#include <string>

#include "SysUtils.h"

namespace vcl {

class TCustomForm;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
  mbYes = 1 << 0, mbNo = 1 << 1, mbOK = 1 << 2, mbCancel = 1 << 3, mbAbort = 1 << 4, mbRetry = 1 << 5,
  mbIgnore = 1 << 6, mbAll = 1 << 7, mbNoToAll = 1 << 8, mbYesToAll = 1 << 9, mbHelp = 1 << 10
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// Modal results.
enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
  mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

// What a box asks: a library dialog (MessageDlg, ShowMessage) or a raw Windows message box
// (MessageBox with MB_ flags, answered with ID* values).
struct TMessageRequest {
  enum Kind { kDialog, kMessageBox } kind = kDialog;
  std::string text;
  std::string caption;
  TMsgDlgType type = mtInformation;
  TMsgDlgButtons buttons = mbOK;
  unsigned flags = 0;  // kMessageBox only
  int helpContext = 0;
};

class TFindDialog;
class TFontDialog;
class TPrintDialog;
class TOpenDialog;
class TSaveDialog;
}  // namespace vcl
struct tagPSDA;  // the system's PAGESETUPDLGA
namespace vcl {

struct TResponder {
  // Returns the modal result (kDialog) or the ID* answer (kMessageBox).
  std::function<int(const TMessageRequest& request)> Message;
  // Returns true when accepted; value holds the default on entry and the answer on exit.
  std::function<bool(const std::string& caption, const std::string& prompt, std::string& value)> Input;
  // MessageBeep types (0, MB_ICONHAND, ...).
  std::function<void(unsigned type)> Beep;
  // (The members below have initializers, so brace lists may leave them out.)
  // Execute of a find or replace dialog (modeless): answers what Execute returns. The
  // script plays the user through the dialog's Notify, now or later.
  std::function<bool(TFindDialog* dialog)> FindReplace = nullptr;
  // Execute of a font dialog: true when accepted; the script sets the dialog's Font.
  std::function<bool(TFontDialog* dialog)> Font = nullptr;
  // A form's ShowModal, once the form shows: the script plays the user on the live form
  // (keys, clicks, texts) and ends it by setting ModalResult, now or from messages it
  // posts; the modal loop runs until then. Empty: the user does.
  std::function<void(TCustomForm* form)> ModalForm = nullptr;
  // The page setup dialog on the caller's record: true when accepted; the script fills the
  // record as the system's dialog would (margins, device mode and device names handles).
  std::function<bool(tagPSDA& request)> PageSetup = nullptr;
  // Execute of a print, open or save dialog: true when accepted; the script sets the
  // dialog's properties to the user's choice.
  std::function<bool(TPrintDialog* dialog)> Print = nullptr;
  std::function<bool(TOpenDialog* dialog)> OpenFile = nullptr;
  std::function<bool(TSaveDialog* dialog)> SaveFile = nullptr;
};

// The responder in force; SetResponder returns the previous one. Empty members fall back
// to the default (real) behaviour.
TResponder SetResponder(TResponder responder);
const TResponder& Responder();

// Puts a responder in place for a scope.
class ResponderScope {
 public:
  explicit ResponderScope(TResponder responder) : saved_(SetResponder(std::move(responder))) {}
  ~ResponderScope() { SetResponder(saved_); }
  ResponderScope(const ResponderScope&) = delete;
  ResponderScope& operator=(const ResponderScope&) = delete;

 private:
  TResponder saved_;
};

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
void ShowMessage(const std::string& text);
// A raw box; the answer is an ID* value (IDOK, IDYES, ...).
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
void Beep();
void BeepTone(unsigned type);

// Captions of the library's dialogs ("Aviso", "Erro", "Informação", "Confirmação").
std::string MsgDlgCaption(TMsgDlgType type);
// The caption of ShowMessage boxes (the application's title; set by the application object).
void SetDefaultMessageCaption(const std::string& caption);

}  // namespace vcl
