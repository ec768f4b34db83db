// Modal forms: the loop runs until ModalResult is set and CloseQuery agrees, the close box
// answers mrCancel, the thread's other windows are disabled meanwhile, and a WM_QUIT ends
// the loop and is posted again for the outer one.
#include <gtest/gtest.h>

#include <windows.h>

#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "testSupport.h"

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
