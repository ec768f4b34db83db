// The attached label: its place beside the control for each position and spacing, following
// the control's window as it moves, the reference cleared when the control goes, refused
// controls of another parent, labels freed in any order, and the offer at design time.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../vcl/uiInput.h"
#include "Dialogs.h"
#include "Forms.h"
#include "RIVUravu.h"
#include "StdCtrls.h"

using namespace vcl;
using base::VOVUVezoz;

namespace {

// Made and shown on first use, then shared by the tests. Its name matters: the refusal message
// quotes it as the label's parent.
TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetName("FormaRotulos");
    f->SetBounds(30, 30, 500, 360);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// Answers message boxes in place of the user and keeps their texts. The responder captures this
// object's address, so a recorder must not be copied or moved. The scope is declared last and thus
// ends first, while the texts still exist.
struct BoxRecorder {
  std::vector<std::string> texts;
  int answer = mrOk;
  ResponderScope scope{TResponder{[this](const TMessageRequest& r) {
                                    texts.push_back(r.text);
                                    return answer;
                                  },
                                  nullptr, nullptr}};
};

// An edit at 200,150 of 120 by 22 and the labels around it. A test that frees the edit itself has
// to null the pointer, and one that frees labels has to empty the list, or the destructor frees
// them twice.
struct Scene {
  TEdit* edit = Create<TEdit>(SharedForm());
  std::vector<TComponent*> extra;
  Scene() {
    edit->SetName("Edit1");
    edit->SetParent(SharedForm());
    edit->SetBounds(200, 150, 120, 22);
    // Asking for the handle creates the window, which the tests then move directly.
    edit->Handle();
  }
  VOVUVezoz* Label() {
    VOVUVezoz* l = Create<VOVUVezoz>(SharedForm());
    l->SetParent(SharedForm());
    // Placed at the size it is made with (a label sizes itself to its caption otherwise).
    l->SetAutoSize(false);
    l->SetCaption("Nome:");
    extra.push_back(l);
    return l;
  }
  ~Scene() {
    for (TComponent* c : extra) c->Free();
    if (edit) edit->Free();
  }
};

::testing::AssertionResult At(const TControl* c, int left, int top) {
  // The size is checked along with the place, so a label that gets stretched while it is
  // repositioned fails too.
  if (c->Left() == left && c->Top() == top && c->Width() == 65 && c->Height() == 17)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << c->Left() << "," << c->Top() << " size " << c->Width() << "x"
                                       << c->Height() << ", expected " << left << "," << top << " size 65x17";
}

TEST(AttachedLabel, PlaceForEachPositionAndSpacing) {
  Scene s;
  VOVUVezoz* label = s.Label();
  EXPECT_EQ(label->Position(), VOVUVezoz::kLeft);
  EXPECT_EQ(label->Spacing(), 6);
  label->AttachTo(s.edit);
  EXPECT_EQ(label->AttachedTo(), s.edit);
  // Beside the edit the label's top is 3 pixels below the edit's, 150 + 3. Above and below it
  // shares the left edge, with tops 127 and 178.
  struct {
    uint8_t position;
    int left, top;
    TAlignment alignment;
  } cases[] = {
      {VOVUVezoz::kLeft, 200 - 65 - 6, 153, taRightJustify},
      {VOVUVezoz::kAbove, 200, 150 - 17 - 6, taLeftJustify},
      {VOVUVezoz::kBelow, 200, 150 + 22 + 6, taLeftJustify},
      {VOVUVezoz::kRight, 200 + 120 + 6, 153, taLeftJustify},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.position));
    // Changing the position of an attached label moves it at once, without another AttachTo.
    label->SetPosition(c.position);
    EXPECT_TRUE(At(label, c.left, c.top));
    EXPECT_EQ(label->Alignment(), c.alignment);
  }
  label->SetPosition(VOVUVezoz::kLeft);
  label->SetSpacing(10);
  EXPECT_TRUE(At(label, 200 - 65 - 10, 153));  // 4 pixels further away
  label->SetSpacing(6);
  EXPECT_TRUE(At(label, 200 - 65 - 6, 153));
}

TEST(AttachedLabel, FollowsTheControlsWindowAndLetsGoWhenItIsFreed) {
  Scene s;
  VOVUVezoz* label = s.Label();
  label->SetPosition(VOVUVezoz::kRight);
  label->AttachTo(s.edit);
  // Moves the window behind the control's back, so the label passes only if it follows the window
  // and not just SetBounds. The size stays, giving 50 + 120 + 6 = 176.
  SetWindowPos(s.edit->Handle(), nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(At(label, 50 + 120 + 6, 63));
  // Now only the size changes. The label shifts right to 256, while its top stays at 63 although
  // the edit is 8 pixels taller.
  SetWindowPos(s.edit->Handle(), nullptr, 0, 0, 200, 30, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(At(label, 50 + 200 + 6, 63));
  s.edit->SetBounds(10, 20, 100, 22);
  EXPECT_TRUE(At(label, 10 + 100 + 6, 23));
  // Attaching to the same control again repositions only.
  label->SetBounds(0, 0, 65, 17);
  label->AttachTo(s.edit);
  EXPECT_TRUE(At(label, 116, 23));
  // The label itself has no window: nothing changes.
  label->AttachTo(label);
  EXPECT_EQ(label->AttachedTo(), s.edit);
  s.edit->Free();
  s.edit = nullptr;
  EXPECT_EQ(label->AttachedTo(), nullptr);
  label->SetSpacing(20);  // nothing to follow
  EXPECT_TRUE(At(label, 116, 23));
  // Detaching a label that is attached to nothing has to be harmless.
  label->AttachTo(nullptr);
}

TEST(AttachedLabel, AControlOfAnotherParentIsRefusedWithTheMessage) {
  BoxRecorder boxes;
  Scene s;
  TPanel* panel = Create<TPanel>(SharedForm());
  panel->SetName("Painel");
  panel->SetParent(SharedForm());
  panel->SetBounds(10, 250, 300, 80);
  // The form owns this edit too, but its parent is the panel, and the parent is what the label
  // compares.
  TEdit* inner = Create<TEdit>(SharedForm());
  inner->SetParent(panel);
  s.extra.push_back(panel);
  VOVUVezoz* label = s.Label();
  label->AttachTo(s.edit);
  label->AttachTo(inner);
  // An assertion rather than an expectation, since the next line reads the first text.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0],
            "Must have the same parents \r\nAttachTo Parent is Painel\r\nVOVUVezoz Parent is FormaRotulos");
  // A refusal keeps the earlier attachment, and the move below shows that it still works.
  EXPECT_EQ(label->AttachedTo(), s.edit);
  s.edit->SetBounds(100, 100, 120, 22);
  EXPECT_TRUE(At(label, 100 - 65 - 6, 103));
  // Detached, a control of another parent is taken (there is nothing to keep).
  label->AttachTo(nullptr);
  label->AttachTo(inner);
  EXPECT_EQ(label->AttachedTo(), inner);
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST(AttachedLabel, TwoLabelsOnOneControlFreedInEitherOrder) {
  // Order 0 frees the first attached label first, order 1 the second, and order 2 the edit before
  // both.
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    Scene s;
    VOVUVezoz* a = s.Label();
    VOVUVezoz* b = s.Label();
    b->SetPosition(VOVUVezoz::kBelow);
    a->AttachTo(s.edit);
    b->AttachTo(s.edit);
    // This test frees the labels itself, so the scene must not do it again.
    s.extra.clear();
    if (order == 0) {
      a->Free();
      // Moved after one label is gone, to show that the remaining one still follows.
      s.edit->SetBounds(40, 40, 120, 22);
      EXPECT_TRUE(At(b, 40, 40 + 22 + 6));
      b->Free();
    } else if (order == 1) {
      b->Free();
      s.edit->SetBounds(40, 40, 120, 22);
      // The left edge comes to -31: a place outside the form is not corrected.
      EXPECT_TRUE(At(a, 40 - 65 - 6, 43));
      a->Free();
    } else {
      s.edit->Free();
      s.edit = nullptr;
      EXPECT_EQ(a->AttachedTo(), nullptr);
      EXPECT_EQ(b->AttachedTo(), nullptr);
      a->Free();
      b->Free();
      // The edit is gone in this order, so the window check after the branches is skipped.
      continue;
    }
    // Both gone: the control's window still works.
    SetWindowPos(s.edit->Handle(), nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Waits until the window has settled before its position is read back from the control.
    ASSERT_TRUE(testsupport::WaitSettled(s.edit->Handle()));
    EXPECT_EQ(s.edit->Left(), 5);
  }
}

TEST(AttachedLabel, AtDesignTimeOffersTheControlItIsDroppedOn) {
  for (int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer);
    // Declared before the scene, so boxes are still answered while the scene is torn down.
    BoxRecorder boxes;
    boxes.answer = answer;
    Scene s;
    VOVUVezoz* label = Create<VOVUVezoz>(SharedForm());
    s.extra.push_back(label);
    // Design mode and bounds are set before the parent, so that setting the parent is what brings
    // the single question.
    label->SetDesigning(true);
    // The point 210,155 lies inside the edit, which spans 200 to 320 across and 150 to 172 down.
    label->SetBounds(210, 155, 65, 17);  // over the edit
    label->SetParent(SharedForm());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Attach label to Edit1");
    // Yes attaches the label and also makes the edit its focus control; No leaves both empty.
    EXPECT_EQ(label->AttachedTo(), answer == mrYes ? s.edit : nullptr);
    EXPECT_EQ(label->FocusControl(), answer == mrYes ? s.edit : nullptr);
    if (answer == mrYes) {
      EXPECT_TRUE(At(label, 200 - 65 - 6, 153));
      EXPECT_EQ(boxes.texts.size(), 1u);  // its own repositioning asks nothing
    } else {
      // Moved over the control again at design time, it asks again.
      label->SetBounds(220, 155, 65, 17);
      EXPECT_EQ(boxes.texts.size(), 2u);
    }
  }
  // At run time nothing is offered.
  BoxRecorder boxes;
  // The same steps without design mode, so that the mode alone explains the missing question.
  Scene s;
  VOVUVezoz* label = Create<VOVUVezoz>(SharedForm());
  s.extra.push_back(label);
  label->SetBounds(210, 155, 65, 17);
  label->SetParent(SharedForm());
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(label->AttachedTo(), nullptr);
}

}  // namespace
