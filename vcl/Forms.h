// The application and screen objects (minimal): title, exception handling, message
// boxes through the responder, and the screen cursor.
#pragma once
#include <vector>
#include <windows.h>

#include <functional>
#include <string>

#include "Classes.h"
#include "Components.h"
#include "Dialogs.h"

namespace vcl {

class TWinControl;
class TCustomForm;

using TExceptionEvent = std::function<void(TObject* sender, const Exception& e)>;

class TApplication : public TComponent {
  VCL_CLASS(TApplication, TComponent)
 public:
  explicit TApplication(TComponent* owner = nullptr);
  ~TApplication() override;

  // The executable's name without path and extension, unless set.
  std::string Title() const;
  void SetTitle(const std::string& title);
  std::string ExeName() const;
  HWND Handle() const { return handle_; }
  void SetHandle(HWND h) { handle_ = h; }
  TComponent* MainForm() const { return mainForm_; }
  void SetMainForm(TComponent* form) { mainForm_ = form; }
  bool Terminated() const { return terminated_; }
  void Terminate() { terminated_ = true; }

  // Call inside a catch block: OnException when assigned, otherwise the message is shown
  // (EAbort stays silent). Non-library exceptions are shown by their what() text.
  void HandleException(TObject* sender);
  void ShowException(const Exception& e);
  // A raw message box with the title as default caption; answers an ID* value.
  int MessageBox(const std::string& text, const std::string& caption = std::string(), unsigned flags = MB_OK);
  // Dispatches the thread's pending messages (an open find or replace dialog takes its keys).
  void ProcessMessages();

  TExceptionEvent OnException;
  // The long hint of what the mouse is over (a control, or a menu item selected in a form's
  // menu); OnHint runs when it changes.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);
  std::function<void(TObject* sender)> OnHint;

 private:
  std::string hint_;
  std::string title_;
  HWND handle_ = nullptr;
  TComponent* mainForm_ = nullptr;
  bool terminated_ = false;
};

// Screen cursors.
enum TCursor : int {
  crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
  crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19,
  crHelp = -20, crHandPoint = -21, crSizeAll = -22
};

class TScreen : public TComponent {
  VCL_CLASS(TScreen, TComponent)
 public:
  explicit TScreen(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TScreen() override;
  TCursor Cursor() const { return cursor_; }
  // Shows the cursor at once (hour glass for crHourGlass and crSQLWait).
  void SetCursor(TCursor cursor);
  // Every change of the cursor since the log was last cleared, in order (for tests).
  const std::vector<TCursor>& CursorLog() const { return cursorLog_; }
  void ClearCursorLog() { cursorLog_.clear(); }
  int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
  int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
  // The form of the thread's user last activated: its window was activated, or the focus
  // moved into it. It stays while the application has no active window or another window
  // of ours that is no form is active (a message box); a freed form leaves it null. A modal
  // form is it while shown, and gives the one before back when it closes.
  TCustomForm* ActiveForm() const { return activeForm_; }
  void SetActiveForm(TCustomForm* form) { activeForm_ = form; }
  // The library's control that holds the calling thread's keyboard focus (the nearest one
  // up the window chain from the focus window); null when the focus is outside them.
  TWinControl* ActiveControl() const;
  // The face names of the screen's fonts, sorted (without case), each once; read on first
  // use.
  TStrings& Fonts();
  // The screen's logical pixels per inch (read once from the screen; tests set it).
  int PixelsPerInch() const;
  void SetPixelsPerInch(int value) { pixelsPerInch_ = value; }

 private:
  mutable int pixelsPerInch_ = 0;
  TStringList* fonts_ = nullptr;
  TCursor cursor_ = crDefault;
  std::vector<TCursor> cursorLog_;
  TCustomForm* activeForm_ = nullptr;
  // The active forms that the modal forms shown since give back when they close, innermost
  // last (null for one freed meanwhile).
  std::vector<TCustomForm*> modalSaved_;

  friend class TCustomForm;
  // A form being freed is forgotten (the screen is not made for it).
  static void FormFreed(const TCustomForm* form);
};

// The process's application and screen objects, made on first use (never during the
// module's entry point).
TApplication* Application();
TScreen* Screen();

// Sets the screen cursor for a scope and puts the previous one back.
class CursorScope {
 public:
  explicit CursorScope(TCursor cursor) : saved_(Screen()->Cursor()) { Screen()->SetCursor(cursor); }
  ~CursorScope() { Screen()->SetCursor(saved_); }
  CursorScope(const CursorScope&) = delete;
  CursorScope& operator=(const CursorScope&) = delete;

 private:
  TCursor saved_;
};

}  // namespace vcl
