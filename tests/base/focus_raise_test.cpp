// Bringing a control's tab page to the front, focusing it and raising the message.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ComCtrls.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "VtxUtils.h"
#include "vuvuDadozavav.h"
#include "zelScoped.h"

using namespace vcl;

namespace {

// A control whose destruction can be marked as begun, and taken back.
class TProbe : public TPanel {
  VCL_CLASS(TProbe, TPanel)
 public:
  using TPanel::TPanel;
  void MarkDestroying(bool on) {
    SetComponentState(on ? ComponentState() | csDestroying : ComponentState() & ~TComponentState(csDestroying));
  }
};

// form > pages > (sheet0 > edit0), (sheet1 > panel > edit1), (sheet2 > frame > inner pages
// > (inner0, inner1 > edit2)); another control right on the form. Shown only where focus is
// tested: each top-level window shown costs a wait under a desktop without window manager,
// so one layout serves all cases of a test and is reset between them.
struct Layout {
  TForm* form = Create<TForm>();
  TPageControl* pages = nullptr;
  TTabSheet* sheet[3] = {};
  TPanel* panel = nullptr;
  TFrame* frame = nullptr;
  TPageControl* innerPages = nullptr;
  TTabSheet* inner[2] = {};
  TProbe* edit[3] = {};
  TPanel* onForm = nullptr;

  template <class T>
  T* Make(TWinControl* parent) {
    T* c = Create<T>(form);
    c->SetParent(parent);
    return c;
  }
  Layout() {
    pages = Make<TPageControl>(form);
    for (TTabSheet*& s : sheet) {
      s = Create<TTabSheet>(form);
      s->SetPageControl(pages);
    }
    edit[0] = Make<TProbe>(sheet[0]);
    panel = Make<TPanel>(sheet[1]);
    edit[1] = Make<TProbe>(panel);
    frame = Make<TFrame>(sheet[2]);
    innerPages = Make<TPageControl>(frame);
    for (TTabSheet*& s : inner) {
      s = Create<TTabSheet>(form);
      s->SetPageControl(innerPages);
    }
    edit[2] = Make<TProbe>(inner[1]);
    onForm = Make<TPanel>(form);
  }
  // The first sheets active, every control visible and enabled.
  void Reset() {
    pages->SetActivePage(sheet[0]);
    innerPages->SetActivePage(inner[0]);
    for (int i = 0; i < form->ComponentCount(); ++i) {
      if (TProbe* p = ObjectAs<TProbe>(form->Components(i))) p->MarkDestroying(false);
      if (TControl* c = ObjectAs<TControl>(form->Components(i))) {
        c->SetEnabled(true);
        if (!c->Is<TTabSheet>()) c->SetVisible(true);
      }
    }
  }
  ~Layout() { form->Free(); }
};

TEST(ShowControlPage, ActivatesTheFirstHiddenSheetUpToAFormOrFrame) {
  const struct {
    const char* name;
    int control;  // index into edit[], or -1 for the control on the form
    int pagesActive;  // expected active sheet of the outer pages afterwards
    int innerActive;  // expected active sheet of the inner pages afterwards
  } cases[] = {
      // A sheet that is already active is passed on the way up.
      {"control on the active sheet", 0, 0, 0},
      {"control under a panel on a hidden sheet", 1, 1, 0},
      // The inner sheet is activated; the frame stops the walk before the outer sheet.
      {"control on a hidden sheet inside a frame", 2, 0, 1},
      {"control right on the form", -1, 0, 0},
  };
  Layout s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.Reset();
    TControl* control = c.control < 0 ? static_cast<TControl*>(s.onForm) : s.edit[c.control];
    base::ShowControlPage(control);
    EXPECT_EQ(s.pages->ActivePage(), s.sheet[c.pagesActive]);
    EXPECT_EQ(s.innerPages->ActivePage(), s.inner[c.innerActive]);
  }
}

TEST(ShowControlPage, NestedSheetsWithoutAFrame) {
  // Only the nearest hidden sheet is activated, then the walk stops.
  Layout s;
  TPageControl* nested = s.Make<TPageControl>(s.sheet[1]);
  TTabSheet* a = Create<TTabSheet>(s.form);
  TTabSheet* b = Create<TTabSheet>(s.form);
  a->SetPageControl(nested);
  b->SetPageControl(nested);
  TPanel* deep = s.Make<TPanel>(b);
  base::ShowControlPage(deep);
  EXPECT_EQ(nested->ActivePage(), b);
  EXPECT_EQ(s.pages->ActivePage(), s.sheet[0]);
  base::ShowControlPage(deep);
  EXPECT_EQ(s.pages->ActivePage(), s.sheet[1]);
  s.form->SetVisible(true);  // no window is made: Showing follows the flags
  EXPECT_TRUE(deep->Showing());
  EXPECT_FALSE(s.form->HandleAllocated());

  // A control without a parent, and none at all.
  TPanel* loose = Create<TPanel>(s.form);
  base::ShowControlPage(loose);
  base::ShowControlPage(nullptr);
}

TEST(FocusAndRaise, FocusesWhenTheChainAllowsAndRaisesTheMessage) {
  const struct {
    const char* name;
    void (*prepare)(Layout&);
    bool focused;
  } cases[] = {
      {"hidden sheet is brought to the front", [](Layout&) {}, true},
      {"control disabled", [](Layout& s) { s.edit[1]->SetEnabled(false); }, false},
      {"control hidden", [](Layout& s) { s.edit[1]->SetVisible(false); }, false},
      {"parent disabled", [](Layout& s) { s.panel->SetEnabled(false); }, false},
      {"parent hidden", [](Layout& s) { s.panel->SetVisible(false); }, false},
      {"grandparent disabled", [](Layout& s) { s.sheet[1]->SetEnabled(false); }, false},
      {"being destroyed", [](Layout& s) { s.edit[1]->MarkDestroying(true); }, false},
      {"form hidden", [](Layout& s) { s.form->SetVisible(false); }, false},  // last: the form stays hidden
  };
  Layout s;
  s.form->Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.Reset();
    s.onForm->SetFocus();
    ASSERT_TRUE(s.onForm->Focused());
    c.prepare(s);
    try {
      base::FocusAndRaise(s.edit[1], "Informe o c\xF3" "digo.");
      FAIL() << "no exception";
    } catch (const base::VtxException& e) {
      EXPECT_EQ(e.Message(), "Informe o c\xF3" "digo.");
      EXPECT_EQ(e.ClassName(), "VtxException");
    }
    // The page is shown in every case; the focus moves only when the chain allows.
    EXPECT_EQ(s.pages->ActivePage(), s.sheet[1]);
    EXPECT_EQ(s.edit[1]->Focused(), c.focused);
    if (c.focused) {
      EXPECT_EQ(GetFocus(), s.edit[1]->Handle());
    }
  }
}

// A control disabled further up than its grandparent cannot take the focus: the message is
// raised all the same, and the focus stays where it was.
TEST(FocusAndRaise, AnAncestorDisabledHigherUpStillRaisesTheMessage) {
  TForm* form = Create<TForm>();
  zel::ZScopeExit freeForm([&] { form->Free(); });
  form->SetBounds(40, 40, 300, 200);
  auto make = [&](auto* control, TWinControl* parent) {
    control->SetParent(parent);
    control->SetBounds(4, 4, 200, 120);
    return control;
  };
  TPanel* outer = make(Create<TPanel>(form), form);
  TGroupBox* box = make(Create<TGroupBox>(form), outer);
  TPanel* inner = make(Create<TPanel>(form), box);
  TEdit* edit = make(Create<TEdit>(form), inner);
  edit->SetBounds(4, 4, 100, 22);
  TEdit* other = Create<TEdit>(form);
  other->SetParent(form);
  other->SetBounds(4, 150, 100, 22);
  form->Show();
  other->SetFocus();
  ASSERT_TRUE(other->Focused());
  outer->SetEnabled(false);
  try {
    base::FocusAndRaise(edit, "X");
    FAIL() << "no exception";
  } catch (const base::VtxException& e) {
    EXPECT_EQ(e.Message(), "X");
  }
  EXPECT_FALSE(edit->Focused());
  EXPECT_TRUE(other->Focused());
  // Enabled again, the same call gives the edit the focus before the message.
  outer->SetEnabled(true);
  EXPECT_THROW(base::FocusAndRaise(edit, "X"), base::VtxException);
  EXPECT_TRUE(edit->Focused());
}

TEST(FocusAndRaise, EmptyMessageOnlyFocuses) {
  Layout s;
  s.form->Show();
  base::FocusAndRaise(s.edit[2], "");
  EXPECT_EQ(s.innerPages->ActivePage(), s.inner[1]);
  // The frame stopped the walk: the outer sheet stays hidden, so no focus.
  EXPECT_FALSE(s.edit[2]->Focused());
  s.pages->SetActivePage(s.sheet[2]);
  base::FocusAndRaise(s.edit[2], "");
  EXPECT_TRUE(s.edit[2]->Focused());
  EXPECT_THROW(base::FocusAndRaise(nullptr, "x"), base::VtxException);
  base::FocusAndRaise(nullptr, "");
}

}  // namespace
