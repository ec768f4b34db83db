// A parent's child control at a point, and a window made again on request.
#include <gtest/gtest.h>

#include <windows.h>

#include "Controls.h"
#include "StdCtrls.h"

using namespace vcl;

namespace {

// Puts labels, a panel and edits on a form to check which child ControlAtPos answers for a point,
// and that CM_RECREATEWND replaces a control's window while its text and its child's place under
// it survive. FormScope frees the form when a test ends, and with it the controls it owns.
struct FormScope {
  TForm* form = Create<TForm>();
  ~FormScope() { form->Free(); }
};

TEST(ControlAtPos, LastChildFirstAndOnlyWhatIsAsked) {
  FormScope fs;
  auto* under = Create<TLabel>(fs.form);
  under->SetParent(fs.form);
  under->SetBounds(10, 10, 100, 20);
  auto* over = Create<TLabel>(fs.form);
  over->SetParent(fs.form);
  over->SetBounds(50, 10, 100, 20);
  auto* panel = Create<TPanel>(fs.form);
  panel->SetParent(fs.form);
  panel->SetBounds(0, 100, 80, 40);
  struct Row { POINT pos; bool allowDisabled, allowWin; bool overEnabled, overVisible; TControl* expected; };
  // under spans x 10 to 109 and over x 50 to 149, so x 60 hits both and the later child wins.
  // Disabled, over is passed by unless allowDisabled is set; hidden, it is passed by even then.
  const Row rows[] = {
      {{20, 15}, false, false, true, true, under},  {{60, 15}, false, false, true, true, over},
      {{60, 15}, false, false, false, true, under}, {{60, 15}, true, false, false, true, over},
      {{60, 15}, true, false, true, false, under},  {{120, 29}, false, false, true, true, over},
      {{150, 15}, false, false, true, true, nullptr},  // the right edge is outside
      {{10, 110}, false, false, true, true, nullptr}, {{10, 110}, false, true, true, true, panel},
  };
  for (const Row& r : rows) {
    over->SetEnabled(r.overEnabled);
    over->SetVisible(r.overVisible);
    EXPECT_EQ(fs.form->ControlAtPos(r.pos, r.allowDisabled, r.allowWin), r.expected)
        << r.pos.x << "," << r.pos.y << " " << r.allowDisabled << r.allowWin << r.overEnabled << r.overVisible;
  }
}

TEST(ControlAtPos, RecreateWindowMessageMakesTheWindowAgain) {
  FormScope fs;
  auto* edit = Create<TEdit>(fs.form);
  edit->SetParent(fs.form);
  edit->SetText("kept");
  auto* panel = Create<TPanel>(fs.form);
  panel->SetParent(fs.form);
  auto* inner = Create<TEdit>(fs.form);
  inner->SetParent(panel);
  HWND innerBefore = inner->Handle();
  HWND before = edit->Handle();
  edit->Perform(CM_RECREATEWND, 0, 0);
  EXPECT_TRUE(edit->HandleAllocated());
  EXPECT_NE(edit->Handle(), before);
  EXPECT_FALSE(IsWindow(before));
  EXPECT_EQ(edit->Text(), "kept");
  // Destroying a window destroys its child windows too, so inner must get a new handle under the
  // panel's new window.
  panel->Perform(CM_RECREATEWND, 0, 0);
  EXPECT_TRUE(inner->HandleAllocated());
  EXPECT_NE(inner->Handle(), innerBefore);
  EXPECT_EQ(GetParent(inner->Handle()), panel->Handle());
}

}  // namespace
