// Modal forms: the loop runs until ModalResult is set and CloseQuery agrees, the close box
// answers mrCancel, the thread's other windows are disabled meanwhile, and a WM_QUIT ends
// the loop and is posted again for the outer one. The screen's active form: it follows the
// form the user activates (clicks, the window brought to the front), stays while a window
// that is no form is active, forgets a freed form, and is the modal form while that is shown.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// Posts a message to the form once the modal loop runs.
void PostWhenShown(TCustomForm* form, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  PostMessageA(form->Handle(), msg, wp, lp);
}

}  // namespace

TEST(ModalForm, ResultCloseBoxAndDisabledOwners) {
  TForm owner;
  owner.SetBounds(20, 20, 200, 150);
  owner.Show();
  TForm dialog;
  dialog.SetBounds(60, 60, 200, 150);

  struct Case {
    const char* name;
    int scripted;       // set from the script; 0: none
    bool closeBox;      // the close box pressed (WM_CLOSE posted)
    bool refuseOnce;    // CloseQuery says no the first time
    int expected;
  } cases[] = {
      {"scripted OK", mrOk, false, false, mrOk},
      {"close box", 0, true, false, mrCancel},
      {"close box refused once", 0, true, true, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int queries = 0;
    dialog.OnCloseQuery = [&](TObject*, bool& canClose) {
      ++queries;
      canClose = !(c.refuseOnce && queries == 1);
      // A refused close keeps the loop going: close again.
      if (!canClose) PostMessageA(dialog.Handle(), WM_CLOSE, 0, 0);
    };
    bool ownerEnabledInside = true;
    TResponder r{};
    r.ModalForm = [&](TCustomForm* form) {
      ownerEnabledInside = IsWindowEnabled(owner.Handle()) != FALSE;
      EXPECT_TRUE(IsWindowVisible(form->Handle()));
      EXPECT_TRUE(form->Modal());
      if (c.scripted) form->SetModalResult(c.scripted);
      if (c.closeBox) PostWhenShown(form, WM_CLOSE);
    };
    ResponderScope scope(r);
    EXPECT_EQ(c.expected, dialog.ShowModal());
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
    EXPECT_FALSE(dialog.Modal());
    EXPECT_TRUE(IsWindow(dialog.Handle()));
    // Every result, a button's as the close box's, is asked about.
    EXPECT_EQ(c.refuseOnce ? 2 : 1, queries);
  }
}

TEST(ModalForm, QuitEndsTheLoopAndIsPostedAgain) {
  TForm dialog;
  TResponder r{};
  r.ModalForm = [&](TCustomForm*) { PostQuitMessage(7); };
  ResponderScope scope(r);
  EXPECT_EQ(mrCancel, dialog.ShowModal());
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);
}

namespace {

// Waits until the screen's active form is the one expected.
bool ActiveFormBecomes(const TCustomForm* expected) {
  return testsupport::WaitUntil([expected] { return Screen()->ActiveForm() == expected; });
}

}  // namespace

// Two forms side by side and a plain window that is no form: each form shown, and each
// activation by the user, moves the screen's active form; the plain window in front leaves it where it was. A form
// freed while another is active changes nothing; the active form freed leaves none.
TEST(ScreenActiveForm, FollowsTheActivatedFormAndForgetsAFreedOne) {
  TForm* a = Create<TForm>();
  a->SetCaption("A");
  a->SetBounds(20, 20, 240, 180);
  auto* edit = Create<TEdit>(a);
  edit->SetParent(a);
  edit->SetBounds(10, 10, 100, 24);
  TForm* b = Create<TForm>();
  b->SetCaption("B");
  b->SetBounds(300, 20, 240, 180);
  HWND plain = CreateWindowExA(0, "STATIC", "plain", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 260, 240, 120, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(plain);
  // Shown: its window is activated as it is made.
  a->Show();
  EXPECT_TRUE(ActiveFormBecomes(a));
  b->Show();
  EXPECT_TRUE(ActiveFormBecomes(b));
  ASSERT_TRUE(testsupport::WaitInFront(b->Handle()));

  struct Case {
    const char* name;
    std::function<void()> act;
    TCustomForm* expected;
  } cases[] = {
      {"click on A", [&] { ui::ClickAt(a->Handle(), 160, 120); }, a},
      {"B brought to the front", [&] { testsupport::WaitInFront(b->Handle()); }, b},
      {"click into A's edit", [&] { ui::ClickAt(edit->Handle(), 5, 5); }, a},
      {"the plain window in front", [&] { testsupport::WaitInFront(plain); }, a},
      {"click on B", [&] { ui::ClickAt(b->Handle(), 160, 120); }, b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_TRUE(ActiveFormBecomes(c.expected)) << "active: "
                                               << (Screen()->ActiveForm() ? Screen()->ActiveForm()->Caption() : "none");
  }
  EXPECT_EQ(GetForegroundWindow(), b->Handle());
  a->Free();
  EXPECT_EQ(Screen()->ActiveForm(), b);
  b->Free();
  EXPECT_EQ(Screen()->ActiveForm(), nullptr);
  DestroyWindow(plain);
}

// A modal form is the active form while it is shown; afterwards the form active before it is
// again, or none when that form was freed meanwhile.
TEST(ScreenActiveForm, AModalFormIsActiveWhileShown) {
  struct Case {
    const char* name;
    bool freeBefore;
  } cases[] = {{"the form before kept", false}, {"the form before freed meanwhile", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm* before = Create<TForm>();
    before->SetBounds(20, 20, 240, 180);
    before->Show();
    ASSERT_TRUE(testsupport::WaitInFront(before->Handle()));
    ASSERT_TRUE(ActiveFormBecomes(before));
    TForm* dialog = Create<TForm>();
    dialog->SetBounds(80, 80, 200, 150);
    TCustomForm* inside = nullptr;
    TResponder r{};
    r.ModalForm = [&](TCustomForm* form) {
      EXPECT_TRUE(testsupport::WaitInFront(form->Handle()));
      inside = Screen()->ActiveForm();
      if (c.freeBefore) FreeAndNil(before);
      form->SetModalResult(mrOk);
    };
    {
      ResponderScope scope(r);
      EXPECT_EQ(mrOk, dialog->ShowModal());
    }
    EXPECT_EQ(inside, dialog);
    if (before) {
      EXPECT_TRUE(ActiveFormBecomes(before));
      EXPECT_EQ(GetActiveWindow(), before->Handle());
    } else {
      EXPECT_EQ(Screen()->ActiveForm(), nullptr);
    }
    dialog->Free();
    if (before) before->Free();
    EXPECT_EQ(Screen()->ActiveForm(), nullptr);
  }
}
