// Enter and Escape typed into a control that does not take them reach the form's default
// and cancel buttons.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Buttons.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "uiInput.h"

using namespace vcl;

namespace {

TEST(DialogKeys, EnterAndEscapeClickTheFormsButtons) {
  struct Case {
    WORD key;
    bool defaultEnabled;
    int defaultClicks;
    int cancelClicks;
  } cases[] = {
      {VK_RETURN, true, 1, 0},
      {VK_ESCAPE, true, 0, 1},
      {VK_RETURN, false, 0, 0},  // a disabled default button stays still
  };
  TForm* form = Create<TForm>();
  form->SetBounds(50, 50, 320, 140);
  TEdit* edit = Create<TEdit>(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 150, 22);
  TButton* ok = Create<TButton>(form);
  ok->SetParent(form);
  ok->SetBounds(200, 10, 80, 26);
  ok->SetDefault(true);
  TButton* cancel = Create<TButton>(form);
  cancel->SetParent(form);
  cancel->SetBounds(200, 50, 80, 26);
  cancel->SetCancel(true);
  int defaultClicks = 0, cancelClicks = 0;
  ok->OnClick = [&](TObject*) { ++defaultClicks; };
  cancel->OnClick = [&](TObject*) { ++cancelClicks; };
  ASSERT_TRUE(ui::ShowInFront(form));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + (c.defaultEnabled ? "" : " default disabled"));
    defaultClicks = cancelClicks = 0;
    ok->SetEnabled(c.defaultEnabled);
    ASSERT_TRUE(testsupport::WaitUntil([edit] {
      if (GetFocus() != edit->Handle()) edit->SetFocus();
      ui::Pump(10);
      return GetFocus() == edit->Handle();
    }));
    ui::Press(c.key);
    testsupport::WaitUntil([&] { return defaultClicks == c.defaultClicks && cancelClicks == c.cancelClicks; }, 1000);
    EXPECT_EQ(defaultClicks, c.defaultClicks);
    EXPECT_EQ(cancelClicks, c.cancelClicks);
  }
  form->Free();
}

}  // namespace
