// Enter and Escape typed into a control that does not take them reach the form's default
// and cancel buttons; accelerators of labels, buttons and group boxes typed with Alt (or
// alone where the focused control takes no characters); clicks of the mouse on windowed
// controls.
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

// A key pressed with Alt held, waited for until handled.
void AltKey(WORD vk) {
  INPUT in[] = {ui::Key(VK_MENU, false), ui::Key(vk, false), ui::Key(vk, true), ui::Key(VK_MENU, true)};
  ui::Send(in, 4);
}

bool FocusOn(TWinControl* c) {
  return testsupport::WaitUntil([c] {
    if (GetFocus() != c->Handle()) c->SetFocus();
    ui::Pump(10);
    return GetFocus() == c->Handle();
  });
}

// A form with a label for an edit, a group box holding an edit, and two buttons.
struct AccelForm {
  TForm* form = Create<TForm>();
  TLabel* label = Create<TLabel>(form);
  TEdit* named = Create<TEdit>(form);
  TGroupBox* box = Create<TGroupBox>(form);
  TEdit* inBox = Create<TEdit>(form);
  TButton* go = Create<TButton>(form);
  TButton* other = Create<TButton>(form);
  int goClicks = 0;
  int otherClicks = 0;

  AccelForm() {
    form->SetBounds(50, 50, 360, 220);
    label->SetParent(form);
    label->SetBounds(10, 12, 60, 16);
    label->SetCaption("&Name");
    label->SetFocusControl(named);
    named->SetParent(form);
    named->SetBounds(80, 10, 120, 22);
    box->SetParent(form);
    box->SetBounds(10, 50, 200, 80);
    box->SetCaption("&Box");
    inBox->SetParent(box);
    inBox->SetBounds(10, 30, 150, 22);
    go->SetParent(form);
    go->SetBounds(240, 10, 80, 26);
    go->SetCaption("&Go");
    other->SetParent(form);
    other->SetBounds(240, 50, 80, 26);
    other->SetCaption("Other");
    go->OnClick = [this](TObject*) { ++goClicks; };
    other->OnClick = [this](TObject*) { ++otherClicks; };
  }
  ~AccelForm() { form->Free(); }
  AccelForm(const AccelForm&) = delete;
  AccelForm& operator=(const AccelForm&) = delete;
};

// Alt with the accelerator: the label's control takes the focus, the group box's first
// control does, the button is clicked. A plain letter is an accelerator only while the
// focused control takes no characters (a button); an edit types it.
TEST(DialogChars, AcceleratorsFocusAndClick) {
  using Part = TWinControl* (*)(AccelForm&);
  const Part named = [](AccelForm& f) -> TWinControl* { return f.named; };
  const Part inBox = [](AccelForm& f) -> TWinControl* { return f.inBox; };
  const Part other = [](AccelForm& f) -> TWinControl* { return f.other; };
  struct Case {
    const char* name;
    Part start;
    bool alt;
    WORD key;
    Part focused;  // null: the focus stays where it was
    int goClicks;
    std::string typed;  // what the starting edit holds afterwards
  } cases[] = {
      {"Alt+N: the label's edit", inBox, true, 'N', named, 0, ""},
      {"Alt+B: the group box's first control", named, true, 'B', inBox, 0, ""},
      {"Alt+G: the button", named, true, 'G', nullptr, 1, ""},
      {"G on a button that takes no characters", other, false, 'G', nullptr, 1, ""},
      {"G in an edit: typed", named, false, 'G', nullptr, 0, "g"},
      {"Alt+X: nobody's", named, true, 'X', nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccelForm f;
    ASSERT_TRUE(ui::ShowInFront(f.form));
    TWinControl* start = c.start(f);
    ASSERT_TRUE(FocusOn(start));
    if (c.alt) {
      AltKey(c.key);
    } else {
      ui::Press(c.key);
    }
    TWinControl* expected = c.focused ? c.focused(f) : start;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == expected->Handle(); }, 2000));
    EXPECT_EQ(f.goClicks, c.goClicks);
    EXPECT_EQ(f.otherClicks, 0);
    if (auto* edit = ObjectAs<TEdit>(start)) {
      EXPECT_EQ(edit->Text(), c.typed);
    }
  }
}

// A press and release of the left button on a windowed control that has click events is
// one click; a button clicks once (its window reports it), and a press released outside
// the control is no click.
TEST(ControlClicks, TheMouseClicksWindowedControls) {
  struct Case {
    const char* name;
    bool button;
    bool releaseOutside;
    int clicks;
  } cases[] = {
      {"edit", false, false, 1},
      {"button", true, false, 1},
      {"edit, released outside", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm* form = Create<TForm>();
    form->SetBounds(50, 50, 320, 140);
    TWinControl* control = c.button ? static_cast<TWinControl*>(Create<TButton>(form))
                                    : static_cast<TWinControl*>(Create<TEdit>(form));
    control->SetParent(form);
    control->SetBounds(10, 10, 150, 24);
    int clicks = 0;
    control->OnClick = [&](TObject* sender) {
      EXPECT_EQ(sender, control);
      ++clicks;
    };
    ASSERT_TRUE(ui::ShowInFront(form));
    HWND h = control->Handle();
    if (c.releaseOutside) {
      ui::MoveTo(h, 20, 12);
      INPUT down{};
      down.type = INPUT_MOUSE;
      down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
      ui::Send(&down, 1);
      ui::MoveTo(form->Handle(), 250, 100);
      INPUT up{};
      up.type = INPUT_MOUSE;
      up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
      ui::Send(&up, 1);
    } else {
      ui::ClickAt(h, 20, 12);
    }
    EXPECT_EQ(clicks, c.clicks);
    form->Free();
  }
}

}  // namespace
