// Groups of speed buttons: a button going down lets the others of its group (same parent,
// same index) go up, the last one stays down unless the group allows all up, clicks by the
// mouse follow the same rules, and the group's settings travel by name.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "TypInfo.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// Three buttons of group 1 and one of group 2 on a panel, and one of group 1 on another
// panel; the downs read as a text ("1 0 0 | 0 | 0").
struct Group {
  TForm* form = Create<TForm>();
  TPanel* panel = Create<TPanel>(form);
  TPanel* other = Create<TPanel>(form);
  TSpeedButton* b[3] = {};
  TSpeedButton* single = nullptr;
  TSpeedButton* elsewhere = nullptr;

  explicit Group(bool allowAllUp) {
    form->SetBounds(100, 100, 300, 160);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 200, 40);
    other->SetParent(form);
    other->SetBounds(0, 60, 200, 40);
    for (int i = 0; i < 3; ++i) b[i] = Make(panel, 10 + 30 * i, 1);
    single = Make(panel, 110, 2);
    elsewhere = Make(other, 10, 1);
    b[0]->SetAllowAllUp(allowAllUp);
  }
  ~Group() { form->Free(); }
  TSpeedButton* Make(TPanel* parent, int left, int group) {
    TSpeedButton* s = Create<TSpeedButton>(form);
    s->SetParent(parent);
    s->SetBounds(left, 5, 23, 22);
    s->SetGroupIndex(group);
    return s;
  }
  std::string Downs() const {
    auto d = [](const TSpeedButton* s) { return s->Down() ? "1" : "0"; };
    return std::string(d(b[0])) + " " + d(b[1]) + " " + d(b[2]) + " | " + d(single) + " | " + d(elsewhere);
  }
};

TEST(SpeedButtonGroup, DownReleasesTheOthersOfTheGroup) {
  struct Step {
    int button;  // 0..2 of the group, 3 the single one, 4 the one elsewhere
    bool down;
    const char* after;
  };
  struct Case {
    bool allowAllUp;
    std::vector<Step> steps;
  } cases[] = {
      {false,
       {{0, true, "1 0 0 | 0 | 0"},
        {1, true, "0 1 0 | 0 | 0"},
        {1, false, "0 1 0 | 0 | 0"},  // the last one down stays down
        {3, true, "0 1 0 | 1 | 0"},   // another group
        {4, true, "0 1 0 | 1 | 1"}}},  // another parent
      {true, {{0, true, "1 0 0 | 0 | 0"}, {2, true, "0 0 1 | 0 | 0"}, {2, false, "0 0 0 | 0 | 0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowAllUp ? "all up allowed" : "one stays down");
    Group g(c.allowAllUp);
    EXPECT_EQ(g.b[2]->AllowAllUp(), c.allowAllUp) << "the group shares the setting";
    for (const Step& s : c.steps) {
      TSpeedButton* target = s.button < 3 ? g.b[s.button] : s.button == 3 ? g.single : g.elsewhere;
      target->SetDown(s.down);
      EXPECT_EQ(g.Downs(), s.after) << "button " << s.button << (s.down ? " down" : " up");
    }
  }
}

TEST(SpeedButtonGroup, ClicksPutButtonsDownAndUp) {
  struct Case {
    bool allowAllUp;
    std::vector<int> clicks;  // buttons 0..2 by their left edge
    const char* after;
  } cases[] = {
      {false, {0}, "1 0 0 | 0 | 0"},
      {false, {0, 1}, "0 1 0 | 0 | 0"},
      {false, {1, 1}, "0 1 0 | 0 | 0"},
      {true, {1, 1}, "0 0 0 | 0 | 0"},
      {true, {2, 0}, "1 0 0 | 0 | 0"},
  };
  for (const Case& c : cases) {
    Group g(c.allowAllUp);
    int clicked = 0;
    for (auto* s : g.b) s->OnClick = [&](TObject*) { ++clicked; };
    ASSERT_TRUE(ui::ShowInFront(g.form));
    for (int i : c.clicks) ui::ClickAt(g.panel->Handle(), 10 + 30 * i + 10, 15);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return clicked == int(c.clicks.size()); }));
    EXPECT_EQ(g.Downs(), c.after);
  }
}

TEST(SpeedButtonGroup, JoiningAGroupDownReleasesItsButton) {
  Group g(false);
  g.b[0]->SetDown(true);
  TSpeedButton* late = g.Make(g.panel, 150, 0);
  late->SetDown(true);
  late->SetGroupIndex(1);
  EXPECT_EQ(g.Downs(), "0 0 0 | 0 | 0");
  EXPECT_TRUE(late->Down());
}

TEST(SpeedButtonGroup, PublishedByName) {
  Group g(false);
  SetPropValue(g.b[0], "AllowAllUp", Variant(true));
  SetPropValue(g.b[0], "GroupIndex", Variant(7));
  EXPECT_TRUE(g.b[0]->AllowAllUp());
  EXPECT_EQ(g.b[0]->GroupIndex(), 7);
  EXPECT_EQ(GetPropValue(g.b[0], "GroupIndex").AsInteger(), 7);
}

}  // namespace
