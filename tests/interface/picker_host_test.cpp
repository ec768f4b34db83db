// A host's form with the set's date-time picker, used through the module as a host does
// (the host folder's headers and import library only) and run by the host's own message
// loop: the application object's ProcessMessages between waits for new messages. A click
// on the picker's drop-down button, sent as real input while another control has the
// focus, opens the calendar within a limit, and the loop gets its turn back.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "DateTime.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "kxdbdatetimepicker.h"

namespace {

// The host's loop: the application object's messages, then a wait of 10 ms for new ones,
// until the condition holds or the limit passes. A paint that never ends keeps
// ProcessMessages from returning: a watcher thread then posts WM_QUIT, which ends it, and
// the loop reports the overrun.
bool HostLoopUntil(const std::function<bool()>& condition, DWORD limitMs, bool* overran = nullptr) {
  const DWORD thread = GetCurrentThreadId();
  std::atomic<bool> done{false}, fired{false};
  std::thread watcher([&] {
    const DWORD start = GetTickCount();
    while (!done.load()) {
      if (GetTickCount() - start > limitMs + 2000) {
        fired = true;
        PostThreadMessageA(thread, WM_QUIT, 0, 0);
        return;
      }
      Sleep(20);
    }
  });
  const DWORD start = GetTickCount();
  bool met = false;
  while (!fired.load()) {
    vcl::Application()->ProcessMessages();
    if (fired.load()) break;
    if (condition()) {
      met = true;
      break;
    }
    if (GetTickCount() - start > limitMs) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  done = true;
  watcher.join();
  if (overran) *overran = fired.load();
  return met;
}

// The point at the middle of a window, on the screen.
POINT Centre(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void LeftClickAt(POINT p) {
  SetCursorPos(p.x, p.y);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof(INPUT));
}

struct HostForm {
  vcl::TForm* form = vcl::Create<vcl::TForm>();
  vcl::TEdit* edit = vcl::Create<vcl::TEdit>(form);
  kx::TkxDBDateTimePicker* picker = vcl::Create<kx::TkxDBDateTimePicker>(form);
  HostForm() {
    form->SetBounds(40, 40, 760, 520);
    edit->SetParent(form);
    edit->SetBounds(10, 430, 121, 21);
    picker->SetParent(form);
    picker->SetBounds(10, 10, 260, 24);
    picker->SetDisplayFormat("dd/mm/yyyy hh:nn:ss");
    picker->SetDate(vcl::EncodeDate(2024, 3, 15));
    picker->SetTime(vcl::EncodeTime(8, 30, 0, 0));
  }
  ~HostForm() { form->Free(); }
  // Shown in front, with the given control focused.
  bool ShowWithFocus(vcl::TWinControl* focused) {
    form->Show();
    SetForegroundWindow(form->Handle());
    return HostLoopUntil(
        [&] {
          if (!focused->Focused()) focused->SetFocus();
          return GetForegroundWindow() == form->Handle() && focused->Focused() &&
                 !GetUpdateRect(form->Handle(), nullptr, FALSE);
        },
        5000);
  }
};

// The click from the plain edit and from the picker itself: the calendar opens within the
// limit, the picker has the focus, and the loop is not held by painting that never ends.
TEST(PickerHost, ButtonClickOpensTheCalendarUnderTheHostsLoop) {
  struct Case {
    const char* what;
    bool fromEdit;
  } cases[] = {{"another control focused", true}, {"the picker focused", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostForm host;
    ASSERT_EQ(std::string("08:30:00"), host.picker->Text().substr(11));
    ASSERT_TRUE(host.ShowWithFocus(c.fromEdit ? static_cast<vcl::TWinControl*>(host.edit) : host.picker));
    // With the edit focused, the button host's window is the first of the picker's windows
    // that anything asks for: the picker's own is made while it is.
    LeftClickAt(Centre(host.picker->ButtonHost()->Handle()));
    bool overran = false;
    EXPECT_TRUE(HostLoopUntil([&] { return host.picker->IsDroppedDown(); }, 10000, &overran))
        << "the calendar did not open";
    EXPECT_FALSE(overran) << "the host's ProcessMessages did not return";
    EXPECT_TRUE(host.picker->Focused());
    // Once open, the windows come to rest and the loop keeps its turns.
    HWND picker = host.picker->Handle(), button = host.picker->ButtonHost()->Handle();
    int turns = 0;
    EXPECT_TRUE(HostLoopUntil(
        [&] {
          ++turns;
          return !GetUpdateRect(picker, nullptr, FALSE) && !GetUpdateRect(button, nullptr, FALSE) && turns > 5;
        },
        10000, &overran));
    EXPECT_FALSE(overran);
    host.picker->CloseUp(true);
    EXPECT_EQ(vcl::EncodeDate(2024, 3, 15) + vcl::EncodeTime(8, 30, 0, 0), host.picker->Date());
  }
}

}  // namespace
