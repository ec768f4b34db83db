// Find, replace and font dialogs: played by a scripting responder, and once each as the
// system's real dialog, pressed by messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <dlgs.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FindDialogs.h"
#include "Forms.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// Drives the find, replace and font dialogs in two ways. A ResponderScope puts a script in place
// of the system's dialog, and Press then plays a button; other tests open the real window and send
// it the messages a click would. Find and replace dialogs stay open after Execute returns, so
// Watch hangs recorders on their events and the tests compare what was collected here. A find or
// replace adds an event and an option set, a close adds an event alone. The font dialog blocks
// inside Execute, so a second thread has to press its button.
struct Seen {
  std::vector<std::string> events;  // "find:<text>", "replace:<text>><with>", "close"
  std::vector<TFindOptions> options;
};

// The handlers keep a reference to seen, so it must live as long as the dialog can raise events.
// Without a replace dialog in r, the replacement part of the event stays empty.
void Watch(TFindDialog* d, Seen& seen, TReplaceDialog* r = nullptr) {
  d->OnFind = [d, &seen](TObject*) {
    seen.events.push_back("find:" + d->FindText());
    seen.options.push_back(d->Options());
  };
  d->OnReplace = [d, r, &seen](TObject*) {
    seen.events.push_back("replace:" + d->FindText() + ">" + (r ? r->ReplaceText() : std::string()));
    seen.options.push_back(d->Options());
  };
  d->OnClose = [&seen](TObject*) { seen.events.push_back("close"); };
}

TEST(FindDialogs, ScriptedButtonsRunTheirEventsAndRefreshTheOptions) {
  struct Case {
    const char* name;
    TFindOptions pressed;
    const char* event;
  } cases[] = {
      {"find next", frFindNext, "find:abc"},
      {"replace", frReplace, "replace:abc>xyz"},
      {"replace all", frReplaceAll, "replace:abc>xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReplaceDialog* dialog = Create<TReplaceDialog>();
    // Made as a find-and-replace-all dialog: the options say what the last button was.
    dialog->SetOptions(frHideUpDown | frReplace | frReplaceAll);
    dialog->SetFindText("abc");
    dialog->SetReplaceText("xyz");
    Seen seen;
    Watch(dialog, seen, dialog);
    int executes = 0;
    // The script for find dialogs is the fourth member. Returning true counts as having opened the
    // dialog; the second Execute must not ask it again.
    ResponderScope scope(TResponder{nullptr, nullptr, nullptr, [&](TFindDialog* d) {
                                      ++executes;
                                      EXPECT_EQ(d, dialog);
                                      return true;
                                    }});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_TRUE(dialog->Execute());  // an open dialog is only brought forward
    EXPECT_EQ(executes, 1);
    dialog->Press(c.pressed);
    ASSERT_EQ(seen.events, std::vector<std::string>{c.event});
    // The bits of the earlier action are cleared and the rest is kept: pressing find next turns
    // hide, replace and replace all into hide and find next.
    EXPECT_EQ(seen.options[0], frHideUpDown | c.pressed);
    dialog->CloseDialog();
    // Closing a closed dialog does nothing, so the list holds the button's event and a single
    // close.
    dialog->CloseDialog();
    EXPECT_EQ(seen.events.back(), "close");
    EXPECT_EQ(seen.events.size(), 2u);
    EXPECT_FALSE(dialog->IsOpen());
    dialog->Free();
  }
}

TEST(FindDialogs, AScriptThatDeclinesLeavesTheDialogClosed) {
  TFindDialog* dialog = Create<TFindDialog>();
  Seen seen;
  Watch(dialog, seen);
  ResponderScope scope(TResponder{nullptr, nullptr, nullptr, [](TFindDialog*) { return false; }});
  EXPECT_FALSE(dialog->Execute());
  EXPECT_FALSE(dialog->IsOpen());
  // The dialog never opened, so closing it must not report a close either.
  dialog->CloseDialog();
  EXPECT_TRUE(seen.events.empty());
  dialog->Free();
}

// Presses a button of a real dialog as the user's click would.
void Click(HWND dialog, int id) {
  // The message carries the button's window handle, as the notification from a real click does.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

// The zeroed buffer makes a missing item read as an empty string; text beyond 255 characters is
// cut.
std::string ItemText(HWND dialog, int id) {
  char buf[256] = {};
  GetDlgItemTextA(dialog, id, buf, sizeof buf);
  return buf;
}

TEST(FindDialogs, RealFindDialogReportsItsButtonsAndTakesItsKeysInTheLibrarysLoop) {
  TForm* form = Create<TForm>();
  form->SetBounds(40, 40, 300, 120);
  ASSERT_TRUE(ui::ShowInFront(form));
  TFindDialog* dialog = Create<TFindDialog>(form);
  dialog->SetOptions(frDown | frMatchCase);
  dialog->SetFindText("abc");
  Seen seen;
  Watch(dialog, seen);
  ASSERT_TRUE(dialog->Execute());
  HWND h = dialog->Handle();
  ASSERT_TRUE(h);
  ASSERT_TRUE(testsupport::WaitUntil([h] { return IsWindowVisible(h) != FALSE; }));
  EXPECT_EQ(ItemText(h, edt1), "abc");
  // Over the form: the form's window owns it, through the window that takes its reports.
  EXPECT_EQ(GetWindow(GetWindow(h, GW_OWNER), GW_OWNER), form->Handle());

  // The text is changed in the window alone, so "find:xyz" shows that the dialog object takes over
  // the box's content when the button is pressed.
  SetDlgItemTextA(h, edt1, "xyz");
  Click(h, IDOK);  // Find Next
  ASSERT_EQ(seen.events, std::vector<std::string>{"find:xyz"});
  // The mask limits the comparison to the three bits of interest; other flags the system may
  // report are ignored.
  EXPECT_EQ(seen.options[0] & (frFindNext | frDown | frMatchCase), frFindNext | frDown | frMatchCase);

  // Enter typed into the box is the dialog's when the library's loop runs.
  PostMessageA(GetDlgItem(h, edt1), WM_KEYDOWN, VK_RETURN, 1);
  // Enter was posted, not sent, because dialog keys are handled as messages are taken from the
  // queue. The wait is told to leave messages alone, so that ProcessMessages is the loop that
  // takes this one.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] {
        Application()->ProcessMessages();
        return seen.events.size() == 2;
      },
      5000, testsupport::Messages::Leave));
  EXPECT_EQ(seen.events.back(), "find:xyz");

  // Text set from code shows in the open dialog.
  dialog->SetFindText("from code");
  EXPECT_EQ(ItemText(h, edt1), "from code");

  // What a handler throws stops at the report and goes to the application's handling.
  {
    // The exception has to be stopped before it would cross the system's own window code. The
    // catcher collects it while this block lasts, and the dialog stays open.
    ui::ExceptionCatcher caught;
    dialog->OnFind = [](TObject*) { Raise(Exception("handler failed")); };
    Click(h, IDOK);
    EXPECT_EQ(caught.messages, std::vector<std::string>{"handler failed"});
    EXPECT_TRUE(dialog->IsOpen());
  }

  Click(h, IDCANCEL);
  EXPECT_EQ(seen.events.back(), "close");
  EXPECT_FALSE(dialog->IsOpen());
  // The handle is cleared as soon as the close is reported, while the window may go a little
  // later; the copy in h is kept for that wait.
  EXPECT_EQ(dialog->Handle(), nullptr);
  EXPECT_TRUE(testsupport::WaitUntil([h] { return !IsWindow(h); }));
  dialog->Free();
  form->Free();
}

TEST(FindDialogs, RealReplaceDialogReportsReplaceAllAndClosesFromCode) {
  TReplaceDialog* dialog = Create<TReplaceDialog>();
  dialog->SetFindText("one");
  dialog->SetReplaceText("two");
  Seen seen;
  Watch(dialog, seen, dialog);
  ASSERT_TRUE(dialog->Execute());
  HWND h = dialog->Handle();
  ASSERT_TRUE(h);
  EXPECT_EQ(ItemText(h, edt2), "two");
  SetDlgItemTextA(h, edt2, "three");
  struct Case {
    int button;
    TFindOptions action;
  } cases[] = {{psh1, frReplace}, {psh2, frReplaceAll}, {IDOK, frFindNext}};
  // The first two are the Replace and Replace All buttons, IDOK is Find Next. The replacement is
  // "three", typed into the window, not the "two" set from code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Assigned in place, because the handlers hold a reference to this very object.
    seen = Seen{};
    Click(h, c.button);
    ASSERT_EQ(seen.options.size(), 1u);
    // Masking with frActions leaves just the bit of the pressed button.
    EXPECT_EQ(seen.options[0] & frActions, c.action);
    EXPECT_EQ(seen.events[0], c.action == frFindNext ? "find:one" : "replace:one>three");
  }
  dialog->CloseDialog();
  EXPECT_EQ(seen.events.back(), "close");
  EXPECT_EQ(std::count(seen.events.begin(), seen.events.end(), "close"), 1);
  EXPECT_TRUE(testsupport::WaitUntil([h] { return !IsWindow(h); }));
  dialog->Free();
}

TEST(FindDialogs, FreeingAnOpenDialogTakesItsWindowAway) {
  TFindDialog* dialog = Create<TFindDialog>();
  ASSERT_TRUE(dialog->Execute());
  HWND h = dialog->Handle();
  ASSERT_TRUE(IsWindow(h));
  dialog->Free();
  // Unlike after Cancel, the window must be gone by the time Free returns, so there is no wait
  // here.
  EXPECT_FALSE(IsWindow(h));
  testsupport::PumpFor(20);  // nothing of the freed dialog is reached afterwards
}

// Presses a button of the font dialog that the thread opens, from another thread.
struct FontDialogPresser {
  // Initialised on the thread that constructs the object, which is the one that will open the
  // dialog; the worker searches that thread's windows.
  DWORD uiThread = GetCurrentThreadId();
  int button;
  std::string sizeText;
  HANDLE thread = nullptr;
  bool found = false;

  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<FontDialogPresser*>(p);
    // "#32770" is the window class Windows gives to dialogs. The search waits because the worker
    // may start before the dialog exists.
    HWND h = testsupport::FindThreadWindow(self->uiThread, "#32770", 10000);
    self->found = h != nullptr;
    if (!h) return 0;
    if (!self->sizeText.empty()) {
      // Picked from the list of sizes, as a click on it does.
      HWND size = GetDlgItem(h, cmb3);
      LRESULT item = SendMessageA(size, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(self->sizeText.c_str()));
      SendMessageA(size, CB_SETCURSEL, WPARAM(item), 0);
      // Setting the selection from code sends no notification, so the dialog is told of it
      // explicitly.
      SendMessageA(h, WM_COMMAND, MAKEWPARAM(cmb3, CBN_SELCHANGE), LPARAM(size));
    }
    // Posted, so the worker does not have to wait while the dialog closes.
    PostMessageA(h, WM_COMMAND, MAKEWPARAM(self->button, BN_CLICKED), LPARAM(GetDlgItem(h, self->button)));
    return 0;
  }
  explicit FontDialogPresser(int b, std::string size = std::string()) : button(b), sizeText(std::move(size)) {
    // The thread starts in the constructor's body, when the members it reads are already
    // initialised.
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~FontDialogPresser() {
    // The worker uses this object, so the destructor waits for it. The limit of 15 seconds is
    // longer than the 10 the window search may take.
    WaitForSingleObject(thread, 15000);
    CloseHandle(thread);
  }
};

int CALLBACK AddFace(const LOGFONTA* f, const TEXTMETRICA*, DWORD type, LPARAM p) {
  // Names starting with "@" are the vertical variants of a face and are left out. Returning 1
  // keeps the enumeration going.
  if ((type & TRUETYPE_FONTTYPE) && f->lfFaceName[0] != '@')
    reinterpret_cast<std::vector<std::string>*>(p)->push_back(f->lfFaceName);
  return 1;
}

// A scalable face the screen has (the machines' font sets differ).
std::string ScreenFace() {
  std::vector<std::string> faces;
  HDC dc = GetDC(nullptr);
  LOGFONTA lf{};
  lf.lfCharSet = ANSI_CHARSET;
  EnumFontFamiliesExA(dc, &lf, AddFace, LPARAM(&faces), 0);
  ReleaseDC(nullptr, dc);
  // Falls back to the first face found, and to an empty string when there is none, which the test
  // asserts against.
  for (const char* preferred : {"Tahoma", "Arial", "DejaVu Sans", "Liberation Sans"})
    if (std::find(faces.begin(), faces.end(), preferred) != faces.end()) return preferred;
  return faces.empty() ? std::string() : faces.front();
}

TEST(FontDialog, RealDialogGivesTheChosenFontOrLeavesIt) {
  const std::string face = ScreenFace();
  ASSERT_FALSE(face.empty());
  struct Case {
    const char* name;
    TFontDialogDevice device;
    int button;
    const char* size;
    bool accepted;
    int points;
  } cases[] = {
      {"screen, OK", fdScreen, IDOK, "", true, 12},
      {"both without a printer, OK", fdBoth, IDOK, "", true, 12},
      {"screen, size typed", fdScreen, IDOK, "20", true, 20},
      {"cancel", fdScreen, IDCANCEL, "20", false, 12},
  };
  const int ppi = Screen()->PixelsPerInch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFontDialog* dialog = Create<TFontDialog>();
    dialog->SetDevice(c.device);
    dialog->Font().SetName(face);
    // A negative height means character height in pixels. At 96 pixels per inch, 12 points give
    // -16 and 20 points give -27, as MulDiv rounds.
    dialog->Font().SetHeight(-MulDiv(12, ppi, 72));
    dialog->Font().SetStyle(fsBold);
    dialog->Font().SetColor(clBlack);
    bool accepted;
    {
      // The presser must exist before Execute blocks. The end of this block joins its thread
      // before the results are checked. In the cancel case 20 is picked, yet the font must stay at
      // 12 points.
      FontDialogPresser presser(c.button, c.size);
      accepted = dialog->Execute();
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(dialog->Font().Name(), face);
    EXPECT_EQ(dialog->Font().Height(), -MulDiv(c.points, ppi, 72));
    EXPECT_EQ(dialog->Font().Style(), unsigned(fsBold));
    dialog->Free();
  }
}

TEST(FontDialog, AScriptChoosesTheFont) {
  TFontDialog* dialog = Create<TFontDialog>();
  dialog->SetMinFontSize(8);
  dialog->SetMaxFontSize(72);
  struct Case {
    bool accept;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    TResponder r;
    r.Font = [&](TFontDialog* d) {
      EXPECT_EQ(d, dialog);
      if (c.accept) d->Font().SetName("Courier New");
      return c.accept;
    };
    ResponderScope scope(r);
    EXPECT_EQ(dialog->Execute(), c.accept);
  }
  // The same dialog ran twice: the accepted run set the name, and the declined one must leave it.
  EXPECT_EQ(dialog->Font().Name(), "Courier New");
  dialog->Free();
}

}  // namespace
