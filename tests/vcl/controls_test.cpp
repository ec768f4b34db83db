// Controls on real windows: parents and child lists, handles made on first use, visibility
// and showing, focus, page controls and their sheets.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ComCtrls.h"
#include "Controls.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "testSupport.h"

using namespace vcl;

namespace {

// A form with its children freed with it.
struct FormScope {
  TForm* form = Create<TForm>();
  ~FormScope() { form->Free(); }
};

template <class F>
void ExpectIndexError(F f, int index) {
  try {
    f();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "\xCDndice da lista fora dos limites (" + std::to_string(index) + ")");
  }
}

TEST(Controls, ParentsAndChildLists) {
  FormScope fs;
  TPanel* a = Create<TPanel>(fs.form);
  TPanel* b = Create<TPanel>(fs.form);
  a->SetParent(fs.form);
  b->SetParent(a);
  EXPECT_EQ(fs.form->ControlCount(), 1);
  EXPECT_EQ(fs.form->Controls(0), a);
  EXPECT_EQ(a->Controls(0), b);
  EXPECT_TRUE(fs.form->ContainsControl(b));
  EXPECT_FALSE(b->ContainsControl(a));
  EXPECT_EQ(b->ParentForm(), fs.form);
  EXPECT_EQ(fs.form->ParentForm(), fs.form);

  // Moving to another parent leaves the old list.
  b->SetParent(fs.form);
  EXPECT_EQ(a->ControlCount(), 0);
  EXPECT_EQ(fs.form->ControlCount(), 2);
  EXPECT_THROW(a->SetParent(a), EInvalidOperation);
  ExpectIndexError([&] { fs.form->Controls(2); }, 2);

  // A child freed alone leaves its parent's list and its owner's.
  b->Free();
  EXPECT_EQ(fs.form->ControlCount(), 1);
  EXPECT_EQ(fs.form->ComponentCount(), 1);

  // A parent that does not own its children frees them with itself.
  TPanel* box = Create<TPanel>();
  TPanel* inner = Create<TPanel>(fs.form);
  inner->SetParent(box);
  box->Free();
  EXPECT_EQ(fs.form->ComponentCount(), 1);
}

TEST(Controls, HandlesFollowTheParentChain) {
  FormScope fs;
  TPanel* panel = Create<TPanel>(fs.form);
  panel->SetName("pnlDados");
  try {
    panel->Handle();
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "O controle 'pnlDados' n\xE3o tem janela pai");
  }
  EXPECT_FALSE(fs.form->HandleAllocated());

  panel->SetParent(fs.form);
  panel->SetBounds(5, 6, 70, 30);
  panel->SetCaption("Dados");
  HWND h = panel->Handle();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_TRUE(fs.form->HandleAllocated());
  EXPECT_EQ(GetParent(h), fs.form->Handle());
  RECT r{};
  GetClientRect(h, &r);
  EXPECT_EQ(r.right - r.left, 70);
  char text[32] = {};
  GetWindowTextA(h, text, sizeof text);
  EXPECT_STREQ(text, "Dados");

  panel->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(h));
  panel->SetEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(h));

  // Taken away from its parent, the control lets its window go.
  panel->SetParent(nullptr);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(panel->HandleAllocated());
  panel->SetParent(fs.form);
  HWND again = panel->Handle();
  fs.form->Free();
  fs.form = Create<TForm>();
  EXPECT_FALSE(IsWindow(again));
}

// A box that makes its children's windows as soon as its own stands.
class TChildMakingBox : public TPanel {
  VCL_CLASS(TChildMakingBox, TPanel)
 public:
  using TPanel::TPanel;

 protected:
  void CreateWnd() override {
    TPanel::CreateWnd();
    for (int i = 0; i < ControlCount(); ++i)
      if (auto* w = ObjectAs<TWinControl>(Controls(i))) w->Handle();
  }
};

// A child whose window is asked for before its parent's gets one window, made while the
// parent's was; every window of the box paints and rests.
TEST(Controls, AChildAskedForFirstGetsOneWindow) {
  FormScope fs;
  fs.form->SetBounds(30, 30, 200, 120);
  auto* box = Create<TChildMakingBox>(fs.form);
  box->SetParent(fs.form);
  box->SetBounds(5, 5, 150, 60);
  auto* child = Create<TPanel>(fs.form);
  child->SetParent(box);
  child->SetBounds(100, 10, 30, 30);
  HWND h = child->Handle();
  ASSERT_TRUE(box->HandleAllocated());
  EXPECT_EQ(GetParent(h), box->Handle());
  int windows = 0;
  for (HWND w = GetWindow(box->Handle(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) ++windows;
  EXPECT_EQ(1, windows);
  EXPECT_EQ(child, TWinControl::FindControl(h));
  fs.form->Show();
  MSG msg;
  for (int i = 0; i < 200 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&msg);
  for (HWND w = GetWindow(box->Handle(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << "a child window keeps asking to be painted";
}

TEST(Controls, ShowingAndCanFocus) {
  FormScope fs;
  TPanel* outer = Create<TPanel>(fs.form);
  TPanel* inner = Create<TPanel>(fs.form);
  outer->SetParent(fs.form);
  inner->SetParent(outer);
  TPanel* loose = Create<TPanel>(fs.form);

  const struct {
    const char* name;
    bool formVisible, outerVisible, outerEnabled, innerVisible;
    bool showing, canFocus;
  } cases[] = {
      {"all visible", true, true, true, true, true, true},
      {"form hidden", false, true, true, true, false, false},
      {"parent hidden", true, false, true, true, false, false},
      {"parent disabled", true, true, false, true, true, false},
      {"control hidden", true, true, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs.form->SetVisible(c.formVisible);
    outer->SetVisible(c.outerVisible);
    outer->SetEnabled(c.outerEnabled);
    inner->SetVisible(c.innerVisible);
    EXPECT_EQ(inner->Showing(), c.showing);
    EXPECT_EQ(inner->CanFocus(), c.canFocus);
  }
  EXPECT_FALSE(loose->Showing());
  EXPECT_FALSE(loose->CanFocus());
}

TEST(Controls, FocusGoesToTheWindow) {
  FormScope fs;
  TPanel* first = Create<TPanel>(fs.form);
  TPanel* second = Create<TPanel>(fs.form);
  first->SetParent(fs.form);
  second->SetParent(fs.form);
  fs.form->Show();
  EXPECT_TRUE(IsWindowVisible(fs.form->Handle()));

  second->SetFocus();
  EXPECT_TRUE(second->Focused());
  EXPECT_EQ(GetFocus(), second->Handle());
  first->SetFocus();
  EXPECT_TRUE(first->Focused());
  EXPECT_FALSE(second->Focused());

  second->SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(second->Handle()));
  try {
    second->SetFocus();
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "N\xE3o \xE9 poss\xEDvel dar o foco a uma janela desabilitada ou invis\xEDvel");
  }
  EXPECT_TRUE(first->Focused());
}

// An activated form gives the focus to its control as a dialog does: to the first one in
// the tab order when it is shown, back to the one that had it when the user comes back from
// another window. A form without a control that takes the focus keeps it itself.
TEST(Controls, AnActivatedFormGivesTheFocusToItsControl) {
  FormScope a, b, bare;
  TPanel* panel = Create<TPanel>(a.form);  // no tab stop
  panel->SetParent(a.form);
  TEdit* first = Create<TEdit>(a.form);
  first->SetParent(a.form);
  first->SetBounds(10, 40, 100, 22);
  TEdit* second = Create<TEdit>(a.form);
  second->SetParent(a.form);
  second->SetBounds(10, 70, 100, 22);
  TEdit* other = Create<TEdit>(b.form);
  other->SetParent(b.form);
  TPanel* lone = Create<TPanel>(bare.form);
  lone->SetParent(bare.form);

  a.form->Show();
  ASSERT_TRUE(testsupport::WaitInFront(a.form->Handle()));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return first->Focused(); }));
  EXPECT_EQ(a.form->ActiveControl(), first);
  second->SetFocus();

  b.form->Show();
  ASSERT_TRUE(testsupport::WaitInFront(b.form->Handle()));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return other->Focused(); }));

  SetForegroundWindow(a.form->Handle());
  ASSERT_TRUE(testsupport::WaitInFront(a.form->Handle()));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return second->Focused(); }));
  EXPECT_EQ(a.form->ActiveControl(), second);

  bare.form->Show();
  ASSERT_TRUE(testsupport::WaitInFront(bare.form->Handle()));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == bare.form->Handle(); }));
  EXPECT_EQ(bare.form->ActiveControl(), nullptr);
}

// A shown form shows every visible control on it, nested ones included, without their
// windows asked for by hand; a hidden box's controls get theirs when the box is shown.
TEST(Controls, AShownFormMakesTheWindowsOfItsVisibleControls) {
  FormScope fs;
  TEdit* edit = Create<TEdit>(fs.form);
  edit->SetParent(fs.form);
  edit->SetBounds(10, 10, 100, 22);
  TPanel* box = Create<TPanel>(fs.form);
  box->SetParent(fs.form);
  box->SetBounds(10, 40, 200, 60);
  TEdit* inner = Create<TEdit>(fs.form);
  inner->SetParent(box);
  inner->SetBounds(5, 5, 100, 22);
  TPanel* hidden = Create<TPanel>(fs.form);
  hidden->SetParent(fs.form);
  hidden->SetBounds(10, 110, 200, 60);
  hidden->SetVisible(false);
  TEdit* later = Create<TEdit>(fs.form);
  later->SetParent(hidden);
  later->SetBounds(5, 5, 100, 22);
  fs.form->Show();
  ASSERT_TRUE(testsupport::WaitInFront(fs.form->Handle()));
  for (TWinControl* c : {static_cast<TWinControl*>(edit), static_cast<TWinControl*>(box), static_cast<TWinControl*>(inner)}) {
    ASSERT_TRUE(c->HandleAllocated()) << c->ClassName();
    EXPECT_TRUE(IsWindowVisible(c->Handle())) << c->ClassName();
  }
  EXPECT_FALSE(hidden->HandleAllocated());
  EXPECT_FALSE(later->HandleAllocated());
  hidden->SetVisible(true);
  ASSERT_TRUE(later->HandleAllocated());
  EXPECT_TRUE(IsWindowVisible(later->Handle()));
}

// A form paints its background in its own colour, also after the colour changes.
TEST(Controls, AFormPaintsItsOwnColour) {
  FormScope fs;
  fs.form->SetBounds(40, 40, 200, 120);
  fs.form->SetColor(0x800000);
  fs.form->Show();
  ASSERT_TRUE(testsupport::WaitSettled(fs.form->Handle()));
  const struct {
    const char* name;
    TColor color;
  } cases[] = {{"navy", 0x800000}, {"white", clWhite}, {"btnface", clBtnFace}};
  for (const auto& c : cases) {
    fs.form->SetColor(c.color);
    fs.form->Invalidate();
    UpdateWindow(fs.form->Handle());
    const COLORREF want = ColorToRGB(c.color);
    const uint32_t rgb = (GetRValue(want) << 16) | (GetGValue(want) << 8) | GetBValue(want);
    testsupport::Picture p = testsupport::KeepWindowPicture(fs.form->Handle(), c.name, true);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.At(p.width / 2, p.height / 2), rgb) << c.name;
    EXPECT_EQ(p.At(2, p.height - 3), rgb) << c.name;
  }
}

// The form's active control is the one of its controls that had the focus last, also
// while the focus is in another form; freed, or taken away from the form, it is forgotten.
TEST(Controls, TheFormKeepsItsActiveControl) {
  FormScope fs, other;
  TPanel* box = Create<TPanel>(fs.form);
  box->SetParent(fs.form);
  TPanel* inner = Create<TPanel>(fs.form);
  inner->SetParent(box);
  TPanel* plain = Create<TPanel>(fs.form);
  plain->SetParent(fs.form);
  TPanel* elsewhere = Create<TPanel>(other.form);
  elsewhere->SetParent(other.form);
  fs.form->Show();
  EXPECT_EQ(nullptr, fs.form->ActiveControl());
  inner->SetFocus();
  EXPECT_EQ(inner, fs.form->ActiveControl());
  other.form->Show();
  elsewhere->SetFocus();
  EXPECT_TRUE(elsewhere->Focused());
  EXPECT_EQ(inner, fs.form->ActiveControl());
  EXPECT_EQ(elsewhere, other.form->ActiveControl());
  box->SetParent(nullptr);
  EXPECT_EQ(nullptr, fs.form->ActiveControl());
  box->SetParent(fs.form);
  plain->SetFocus();
  EXPECT_EQ(plain, fs.form->ActiveControl());
  plain->Free();
  EXPECT_EQ(nullptr, fs.form->ActiveControl());
}

TEST(PageControl, ActivePageAndSheets) {
  FormScope fs;
  TPageControl* pc = Create<TPageControl>(fs.form);
  pc->SetParent(fs.form);
  EXPECT_EQ(pc->ActivePage(), nullptr);
  EXPECT_EQ(pc->ActivePageIndex(), -1);
  TTabSheet* s[3];
  for (TTabSheet*& sheet : s) {
    sheet = Create<TTabSheet>(fs.form);
    sheet->SetPageControl(pc);
  }
  // The first sheet inserted becomes the active page.
  EXPECT_EQ(pc->PageCount(), 3);
  EXPECT_EQ(pc->ActivePage(), s[0]);
  EXPECT_EQ(s[2]->PageIndex(), 2);
  EXPECT_EQ(s[2]->Parent(), pc);
  ExpectIndexError([&] { pc->Pages(3); }, 3);

  fs.form->Show();
  pc->SetActivePage(s[1]);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i]->Visible(), i == 1);
    EXPECT_EQ(s[i]->Showing(), i == 1);
    EXPECT_EQ(IsWindowVisible(s[i]->Handle()) != 0, i == 1);
  }

  // A sheet of another page control is not taken.
  TPageControl* other = Create<TPageControl>(fs.form);
  other->SetParent(fs.form);
  TTabSheet* foreign = Create<TTabSheet>(fs.form);
  foreign->SetPageControl(other);
  pc->SetActivePage(foreign);
  EXPECT_EQ(pc->ActivePage(), s[1]);

  // The active sheet freed: the next one takes its place; the last one: the one before.
  s[1]->Free();
  EXPECT_EQ(pc->PageCount(), 2);
  EXPECT_EQ(pc->ActivePage(), s[2]);
  EXPECT_TRUE(s[2]->Visible());
  s[2]->SetPageControl(other);
  EXPECT_EQ(pc->ActivePage(), s[0]);
  EXPECT_EQ(s[2]->Parent(), other);
  EXPECT_EQ(other->PageCount(), 2);
  EXPECT_FALSE(s[2]->Visible());
  s[0]->SetParent(fs.form);
  EXPECT_EQ(pc->PageCount(), 0);
  EXPECT_EQ(pc->ActivePage(), nullptr);

  // The page control freed with its sheets.
  int before = fs.form->ComponentCount();
  other->Free();
  EXPECT_EQ(fs.form->ComponentCount(), before - 3);
}

TEST(Controls, ClassMetadata) {
  FormScope fs;
  TTabSheet* sheet = Create<TTabSheet>(fs.form);
  EXPECT_EQ(sheet->ClassType().ParentChain(),
            (std::vector<std::string>{"TTabSheet", "TWinControl", "TControl", "TComponent", "TPersistent", "TObject"}));
  EXPECT_TRUE(fs.form->InheritsFrom("TCustomForm"));
  TFrame* frame = Create<TFrame>(fs.form);
  EXPECT_TRUE(frame->InheritsFrom("TCustomFrame"));
}

}  // namespace
