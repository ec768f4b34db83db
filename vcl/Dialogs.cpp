/*
 * Shows message boxes, input boxes and beeps, letting a replaceable responder answer in place of
 * the user. MessageDlg, ShowMessageBox, InputQuery and BeepTone take a copy of the responder
 * through Current and call its matching member; when that member is empty they fall back to the
 * real Windows box or sound. The other entry points are thin wrappers that end in one of these
 * four. The real input box has no resource behind it: RealInput builds a dialog template in memory
 * and InputDlgProc runs it.
 */
#include "Dialogs.h"

#include <windows.h>

#include <vector>

#include "zelScoped.h"

namespace vcl {

namespace {

// Held just long enough to copy or swap the responder or the default caption. It is free again
// before a box or a responder runs, so a box that stays open does not block SetResponder.
zel::ZLock gLock{zel::ZLockLife::Process};
TResponder* gResponder = new TResponder;  // lives until the process ends
// Empty means no caption was set; MsgDlgCaption then falls back to the program's file name.
std::string* gDefaultCaption = new std::string;

// ----- the real boxes -----

int ModalResultFromId(int id) {
  switch (id) {
    case IDOK: return mrOk;
    case IDCANCEL: return mrCancel;
    case IDABORT: return mrAbort;
    case IDRETRY: return mrRetry;
    case IDIGNORE: return mrIgnore;
    case IDYES: return mrYes;
    case IDNO: return mrNo;
    default: return mrNone;
  }
}

int RealMessage(const TMessageRequest& r) {
  // This is null when the calling thread has no active window; MB_TASKMODAL then still disables
  // the thread's top-level windows while the box is up.
  HWND owner = GetActiveWindow();
  if (r.kind == TMessageRequest::kMessageBox)
    return MessageBoxA(owner, r.text.c_str(), r.caption.c_str(), r.flags | MB_TASKMODAL);
  UINT flags = MB_TASKMODAL;
  TMsgDlgButtons b = r.buttons;
  // The three-button set must be tested first: mbYesNoCancel also contains mbYes and mbNo, so the
  // next test would match it and lose the Cancel button. A set that matches no pair gets a single
  // OK.
  if ((b & mbYes) && (b & mbNo) && (b & mbCancel)) flags |= MB_YESNOCANCEL;
  else if ((b & mbYes) && (b & mbNo)) flags |= MB_YESNO;
  else if ((b & mbAbort) && (b & mbRetry)) flags |= MB_ABORTRETRYIGNORE;
  else if ((b & mbRetry) && (b & mbCancel)) flags |= MB_RETRYCANCEL;
  else if ((b & mbOK) && (b & mbCancel)) flags |= MB_OKCANCEL;
  else flags |= MB_OK;
  switch (r.type) {
    case mtWarning: flags |= MB_ICONWARNING; break;
    case mtError: flags |= MB_ICONERROR; break;
    case mtInformation: flags |= MB_ICONINFORMATION; break;
    case mtConfirmation: flags |= MB_ICONQUESTION; break;
    default: break;
  }
  return ModalResultFromId(MessageBoxA(owner, r.text.c_str(), r.caption.c_str(), flags));
}

// The input box: a dialog template built in memory (prompt, edit, OK, Cancel).
struct InputState {
  std::string prompt;
  // Points to a local of RealInput, which stays alive because the modal call does not return
  // before the dialog ends.
  std::string* value;
};

constexpr int kIdEdit = 100;
constexpr int kIdPrompt = 101;

// Exceptions stop here, because they must not unwind through the system's dialog code; the dialog
// then ends as if cancelled.
INT_PTR CALLBACK InputDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    switch (msg) {
      case WM_INITDIALOG: {
        auto* st = reinterpret_cast<InputState*>(lp);
        // The pointer arrives with WM_INITDIALOG alone, so it is stored in the window for the
        // later WM_COMMAND.
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        SetDlgItemTextA(dlg, kIdPrompt, st->prompt.c_str());
        SetDlgItemTextA(dlg, kIdEdit, st->value->c_str());
        SendDlgItemMessageA(dlg, kIdEdit, EM_SETSEL, 0, -1);
        return TRUE;
      }
      case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
          auto* st = reinterpret_cast<InputState*>(GetWindowLongPtrA(dlg, DWLP_USER));
          int n = GetWindowTextLengthA(GetDlgItem(dlg, kIdEdit));
          // One extra character holds the terminating zero that GetDlgItemTextA writes: for "abc"
          // n is 3, the buffer 4, and the resize drops the zero again.
          std::string text(static_cast<size_t>(n) + 1, '\0');
          GetDlgItemTextA(dlg, kIdEdit, &text[0], n + 1);
          text.resize(static_cast<size_t>(n));
          *st->value = text;
          EndDialog(dlg, IDOK);
          return TRUE;
        }
        // Esc and the close box arrive here too, since the dialog manager turns both into
        // IDCANCEL.
        if (LOWORD(wp) == IDCANCEL) {
          EndDialog(dlg, IDCANCEL);
          return TRUE;
        }
        break;
      default:
        break;
    }
  } catch (...) {
    EndDialog(dlg, IDCANCEL);
  }
  return FALSE;
}

// Dialog items must start on a four-byte boundary: 5 words are 10 bytes, so one zero word brings
// them to 12.
void Align4(std::vector<WORD>& t) {
  while ((t.size() * sizeof(WORD)) % 4) t.push_back(0);
}

void AddWide(std::vector<WORD>& t, const char* s) {
  // The length -1 makes n count the terminating zero, which the template needs after its strings;
  // "OK" adds three words.
  int n = MultiByteToWideChar(1252, 0, s, -1, nullptr, 0);
  std::vector<wchar_t> w(static_cast<size_t>(n));
  MultiByteToWideChar(1252, 0, s, -1, w.data(), n);
  for (wchar_t c : w) t.push_back(static_cast<WORD>(c));
}

void AddItem(std::vector<WORD>& t, DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls,
             const char* text) {
  Align4(t);
  DLGITEMTEMPLATE it{};
  it.style = style | WS_CHILD | WS_VISIBLE;
  it.x = x;
  it.y = y;
  it.cx = cx;
  it.cy = cy;
  it.id = id;
  const WORD* p = reinterpret_cast<const WORD*>(&it);
  t.insert(t.end(), p, p + sizeof(it) / sizeof(WORD));
  // 0xFFFF says that the next word is a predefined class atom and not the start of a class name.
  t.push_back(0xFFFF);
  t.push_back(cls);
  AddWide(t, text);
  t.push_back(0);  // no creation data
}

bool RealInput(const std::string& caption, const std::string& prompt, std::string& value) {
  std::vector<WORD> t;
  DLGTEMPLATE d{};
  d.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // Must equal the number of AddItem calls below.
  d.cdit = 4;
  d.cx = 220;
  d.cy = 70;
  const WORD* p = reinterpret_cast<const WORD*>(&d);
  t.insert(t.end(), p, p + sizeof(d) / sizeof(WORD));
  // The order from here is fixed by the template format: menu, class, title, then font size and
  // face, which are read because of DS_SETFONT.
  t.push_back(0);  // menu
  t.push_back(0);  // class
  AddWide(t, caption.c_str());
  t.push_back(8);  // font size
  AddWide(t, "MS Shell Dlg");
  AddItem(t, SS_LEFT, 7, 7, 206, 10, kIdPrompt, 0x0082, "");
  AddItem(t, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 20, 206, 13, kIdEdit, 0x0081, "");
  AddItem(t, BS_DEFPUSHBUTTON | WS_TABSTOP, 110, 45, 50, 14, IDOK, 0x0080, "OK");
  AddItem(t, BS_PUSHBUTTON | WS_TABSTOP, 163, 45, 50, 14, IDCANCEL, 0x0080, "Cancelar");
  Align4(t);
  // The dialog works on a copy, so a cancelled or failed dialog leaves the caller's value
  // untouched.
  std::string answer = value;
  InputState st{prompt, &answer};
  INT_PTR r = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                      GetActiveWindow(), InputDlgProc, reinterpret_cast<LPARAM>(&st));
  if (r != IDOK) return false;
  value = answer;
  return true;
}

// Returning a copy keeps the functions alive during the call even if another responder is put in
// place meanwhile.
TResponder Current() {
  zel::ZLockGuard g(gLock);
  return *gResponder;
}

}  // namespace

TResponder SetResponder(TResponder responder) {
  zel::ZLockGuard g(gLock);
  TResponder old = *gResponder;
  *gResponder = std::move(responder);
  return old;
}

const TResponder& Responder() { return *gResponder; }

std::string MsgDlgCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Aviso";
    case mtError: return "Erro";
    case mtInformation: return "Informa\xE7\xE3o";
    case mtConfirmation: return "Confirma\xE7\xE3o";
    default: {
      {
        zel::ZLockGuard g(gLock);
        if (!gDefaultCaption->empty()) return *gDefaultCaption;
      }
      char buf[MAX_PATH * 2];
      DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
      // GetModuleFileNameA returns the buffer size when it cuts the path, and 0 when it fails;
      // both give an empty name here.
      return ChangeFileExt(ExtractFileName(std::string(buf, n < sizeof buf ? n : 0)), "");
    }
  }
}

void SetDefaultMessageCaption(const std::string& caption) {
  zel::ZLockGuard g(gLock);
  *gDefaultCaption = caption;
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
  TMessageRequest r;
  r.kind = TMessageRequest::kDialog;
  r.text = text;
  r.caption = MsgDlgCaption(type);
  r.type = type;
  r.buttons = buttons;
  r.helpContext = helpContext;
  TResponder resp = Current();
  return resp.Message ? resp.Message(r) : RealMessage(r);
}

// mtCustom selects the default caption and no icon.
void ShowMessage(const std::string& text) { MessageDlg(text, mtCustom, mbOK); }

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  TMessageRequest r;
  r.kind = TMessageRequest::kMessageBox;
  r.text = text;
  r.caption = caption;
  r.flags = flags;
  TResponder resp = Current();
  return resp.Message ? resp.Message(r) : RealMessage(r);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  TResponder resp = Current();
  return resp.Input ? resp.Input(caption, prompt, value) : RealInput(caption, prompt, value);
}

std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
  std::string v = defaultValue;
  // A refusal returns defaultValue, even if a responder changed v before refusing.
  return InputQuery(caption, prompt, v) ? v : defaultValue;
}

void BeepTone(unsigned type) {
  TResponder resp = Current();
  if (resp.Beep) resp.Beep(type);
  else MessageBeep(type);
}

void Beep() { BeepTone(0); }

}  // namespace vcl
