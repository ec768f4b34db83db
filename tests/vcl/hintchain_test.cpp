// The hint chain and the screen's fonts: Application.OnHint runs with the long hint of the
// control the mouse enters (a windowed one, a windowless one, or the nearest parent with a
// hint); ShowHint follows the parent's while ParentShowHint is on, down the tree;
// Screen.Fonts lists the face names of the system's fonts, sorted, each once.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

TEST(HintChain, ApplicationOnHintFollowsTheMouse) {
  TForm* form = Create<TForm>();
  form->SetBounds(100, 100, 400, 200);
  auto put = [form](auto* control, TWinControl* parent, RECT r, const char* hint) {
    control->SetParent(parent);
    control->SetBoundsRect(r);
    control->SetHint(hint);
    return control;
  };
  TEdit* edit = put(Create<TEdit>(form), form, RECT{10, 10, 160, 34}, "Name|The customer's name");
  TPanel* bar = put(Create<TPanel>(form), form, RECT{10, 60, 310, 100}, "Tools");
  put(Create<TSpeedButton>(form), bar, RECT{5, 5, 28, 27}, "Bold|Makes the selection bold");
  put(Create<TSpeedButton>(form), bar, RECT{40, 5, 63, 27}, "");  // the panel's hint
  TEdit* silent = put(Create<TEdit>(form), form, RECT{200, 10, 350, 34}, "");  // none anywhere up
  ASSERT_TRUE(ui::ShowInFront(form));
  ui::MoveTo(form->Handle(), 380, 150);

  std::vector<std::string> seen;
  Application()->SetHint("");
  Application()->OnHint = [&](TObject* sender) {
    EXPECT_EQ(sender, Application());
    seen.push_back(Application()->Hint());
  };
  struct Step {
    HWND window;
    int x, y;
    const char* hint;
  } steps[] = {
      {edit->Handle(), 20, 10, "The customer's name"},
      {bar->Handle(), 10, 10, "Makes the selection bold"},
      {bar->Handle(), 50, 10, "Tools"},
      {bar->Handle(), 200, 20, "Tools"},
      {silent->Handle(), 20, 10, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.hint);
    ui::MoveTo(s.window, s.x, s.y);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Application()->Hint() == s.hint; })) << Application()->Hint();
  }
  Application()->OnHint = nullptr;
  // OnHint ran once for each change.
  EXPECT_EQ(seen, (std::vector<std::string>{"The customer's name", "Makes the selection bold", "Tools", ""}));
  form->Free();
}

// A form holding a panel that holds an edit and a label (windowed and windowless children),
// as a form stream makes them: the panel is placed on the form before the children on it.
struct HintTree {
  TForm* form = Create<TForm>();
  TPanel* panel = Create<TPanel>(form);
  TEdit* edit = Create<TEdit>(form);
  TLabel* label = Create<TLabel>(form);
  explicit HintTree(bool windows) {
    form->SetBounds(100, 100, 300, 160);
    panel->SetParent(form);
    panel->SetBounds(5, 5, 250, 100);
    edit->SetParent(panel);
    edit->SetBounds(5, 5, 120, 22);
    label->SetParent(panel);
    label->SetBounds(5, 40, 120, 16);
    // With windows the notices go through them; without, straight to the controls.
    if (windows) {
      form->Handle();
      MakeChildWindows(form);
    }
  }
  ~HintTree() { form->Free(); }
};

// ShowHint and ParentShowHint of the panel, the edit and the label after each case's steps.
TEST(ParentShowHint, FollowsTheParentUntilSetOnTheControl) {
  struct Shown {
    bool panel, edit, label;
  };
  struct Case {
    const char* name;
    std::function<void(HintTree&)> steps;
    Shown show;
    Shown parent;
  };
  const Case cases[] = {
      {"new controls follow a form without hints", [](HintTree&) {}, {false, false, false}, {true, true, true}},
      {"the form's change reaches the whole tree", [](HintTree& t) { t.form->SetShowHint(true); },
       {true, true, true}, {true, true, true}},
      {"and its change back", [](HintTree& t) { t.form->SetShowHint(true), t.form->SetShowHint(false); },
       {false, false, false}, {true, true, true}},
      {"a value set on the control stops following",
       [](HintTree& t) { t.edit->SetShowHint(false), t.form->SetShowHint(true); }, {true, false, true},
       {true, false, true}},
      {"a value set on a middle control is what its children follow",
       [](HintTree& t) { t.form->SetShowHint(true), t.panel->SetShowHint(false); }, {false, false, false},
       {false, true, true}},
      {"turning ParentShowHint off keeps the value",
       [](HintTree& t) { t.form->SetShowHint(true), t.label->SetParentShowHint(false), t.form->SetShowHint(false); },
       {false, false, true}, {true, true, false}},
      {"turning it on again takes the parent's value",
       [](HintTree& t) {
         t.edit->SetShowHint(true), t.label->SetShowHint(true), t.edit->SetParentShowHint(true),
             t.label->SetParentShowHint(true);
       },
       {false, false, false}, {true, true, true}},
      {"a control placed under a parent with hints takes them",
       [](HintTree& t) {
         t.edit->SetParent(nullptr);
         t.panel->SetShowHint(true);
         EXPECT_FALSE(t.edit->ShowHint()) << "no parent to follow";
         t.edit->SetParent(t.panel);
       },
       {true, true, true}, {false, true, true}},
      {"a control placed with ParentShowHint off keeps its own",
       [](HintTree& t) {
         t.label->SetParent(nullptr);
         t.label->SetParentShowHint(false);
         t.form->SetShowHint(true);
         t.label->SetParent(t.panel);
       },
       {true, true, false}, {true, true, false}},
  };
  for (bool windows : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (windows ? ", with windows" : ", without windows"));
      HintTree t(windows);
      c.steps(t);
      EXPECT_EQ(t.panel->ShowHint(), c.show.panel);
      EXPECT_EQ(t.edit->ShowHint(), c.show.edit);
      EXPECT_EQ(t.label->ShowHint(), c.show.label);
      EXPECT_EQ(t.panel->ParentShowHint(), c.parent.panel);
      EXPECT_EQ(t.edit->ParentShowHint(), c.parent.edit);
      EXPECT_EQ(t.label->ParentShowHint(), c.parent.label);
      EXPECT_EQ(t.panel->HandleAllocated(), windows);
    }
  }
}

// ShowHint set to the value it already has still makes the control keep its own.
TEST(ParentShowHint, ASetValueEqualToTheParentsStillStopsFollowing) {
  HintTree t(false);
  t.edit->SetShowHint(false);
  EXPECT_FALSE(t.edit->ParentShowHint());
  t.form->SetShowHint(true);
  EXPECT_FALSE(t.edit->ShowHint());
}

TEST(ScreenFonts, SortedFaceNamesOfTheSystem) {
  TStrings& fonts = Screen()->Fonts();
  ASSERT_GT(fonts.Count(), 0);
  for (int i = 1; i < fonts.Count(); ++i)
    EXPECT_LT(AnsiCompareText(fonts.Strings(i - 1), fonts.Strings(i)), 0) << fonts.Strings(i - 1) << " / " << fonts.Strings(i);
  for (int i = 0; i < fonts.Count(); ++i) EXPECT_NE(fonts.Strings(i)[0], '@') << "no fonts for vertical writing";
  // A face the system has under its own name is listed.
  for (const char* face : {"Liberation Sans", "Tahoma", "Arial"}) {
    LOGFONTA want{};
    want.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(want.lfFaceName, face, LF_FACESIZE);
    HFONT f = CreateFontIndirectA(&want);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f);
    char got[LF_FACESIZE] = {};
    GetTextFaceA(dc, LF_FACESIZE, got);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(f);
    if (lstrcmpiA(got, face) == 0) {
      EXPECT_GE(fonts.IndexOf(face), 0) << face;
    }
  }
  EXPECT_EQ(&Screen()->Fonts(), &fonts) << "read once";
}

}  // namespace
