// A form exactly as the form designer writes it (tests/vcl/designer_form.zelres, read from its
// resource) loads into a form class that binds the handler names, and each value does what it
// does: the active control focused when the form shows, the menu on the window, OnCreate once,
// OnClose's action honoured, the edit's text, the list's lines, the panel at the bottom, the
// timer's values and the designer's place of the components that are no controls.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ExtCtrls.h"
#include "FormReader.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "ListBoxes.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "TypInfo.h"
#include "testSupport.h"
#include "vclUnits.h"

using namespace vcl;
using testsupport::WaitUntil;

namespace {

// Handlers noted here outlive a form that frees itself.
std::vector<std::string> gFired;

int FiredCount(const std::string& name) {
  return static_cast<int>(std::count(gFired.begin(), gFired.end(), name));
}

// The form class of the designer's form: every handler name the form names binds to a
// handler that notes it; FormClose answers closeAction.
class TDesignerForm : public TForm {
  VCL_CLASS(TDesignerForm, TForm)
 public:
  using TForm::TForm;
  TCloseAction closeAction = caHide;
  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    auto note = [method] { gFired.push_back(method); };
    if (type == "TNotifyEvent") {
      *static_cast<TNotifyEvent*>(event) = [note](TObject*) { note(); };
    } else if (type == "TKeyEvent") {
      *static_cast<TKeyEvent*>(event) = [note](TObject*, WORD&, TShiftState) { note(); };
    } else if (type == "TKeyPressEvent") {
      *static_cast<TKeyPressEvent*>(event) = [note](TObject*, char&) { note(); };
    } else if (type == "TCloseQueryEvent") {
      *static_cast<std::function<void(TObject*, bool&)>*>(event) = [note](TObject*, bool&) { note(); };
    } else if (type == "TCloseEvent") {
      *static_cast<TCloseEvent*>(event) = [note, this](TObject*, TCloseAction& action) {
        note();
        EXPECT_EQ(caHide, action);
        action = closeAction;
      };
    } else {
      return false;
    }
    return true;
  }
};

TDesignerForm* LoadDesignerForm() {
  StartupUnits();
  RegisterComponentClass<TDesignerForm>();
  gFired.clear();
  auto* form = Create<TDesignerForm>(nullptr);
  try {
    if (!ReadComponentResource(GetModuleHandleA(nullptr), "DESIGNERFORM", form)) {
      ADD_FAILURE() << "resource DESIGNERFORM missing";
      form->Free();
      return nullptr;
    }
  } catch (const Exception& e) {
    ADD_FAILURE() << e.Message();
    form->Free();
    return nullptr;
  }
  return form;
}

template <class T>
T* Part(TComponent* form, const char* name) {
  auto* c = dynamic_cast<T*>(form->FindComponent(name));
  EXPECT_NE(nullptr, c) << name;
  return c;
}

}  // namespace

// Every value of the designer's form lands in its control, before the form is shown.
TEST(DesignerForm, EachValueIsInItsControl) {
  TDesignerForm* form = LoadDesignerForm();
  ASSERT_NE(nullptr, form);
  EXPECT_EQ(1, FiredCount("FormCreate"));
  EXPECT_EQ(0, FiredCount("FormDestroy"));

  auto* edit = Part<TEdit>(form, "Edit1");
  auto* label = Part<TLabel>(form, "Label1");
  auto* list = Part<TListBox>(form, "ListBox1");
  auto* panel = Part<TCustomPanel>(form, "Panel1");
  auto* menu = Part<TMainMenu>(form, "MainMenu1");
  auto* quit = Part<TMenuItem>(form, "Sair1");
  auto* timer = Part<TTimer>(form, "Timer1");
  ASSERT_TRUE(edit && label && list && panel && menu && quit && timer);

  EXPECT_EQ(edit, form->ActiveControl());
  EXPECT_EQ(menu, form->Menu());
  EXPECT_EQ(BorderIconBit(biSystemMenu) | BorderIconBit(biMinimize), form->BorderIcons());
  EXPECT_EQ(wsNormal, form->WindowState());
  EXPECT_FALSE(form->OldCreateOrder());
  EXPECT_EQ(13, form->TextHeight());

  EXPECT_TRUE(SameText("Edit1", edit->Text())) << edit->Text();
  EXPECT_FALSE(label->ParentFont());
  EXPECT_TRUE(label->Transparent());
  EXPECT_EQ(static_cast<TColor>(0x800000), label->Font().Color());  // clNavy
  ASSERT_EQ(2, list->Items().Count());
  EXPECT_EQ("Um", list->Items()[0]);
  EXPECT_EQ("Dois", list->Items()[1]);
  EXPECT_EQ(alBottom, panel->Align());
  EXPECT_EQ(bvNone, panel->BevelOuter());
  EXPECT_EQ(panel, Part<TButton>(form, "Button1")->Parent());

  EXPECT_EQ(16467, quit->ShortCut());
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(500u, timer->Interval());
  // The designer's place of the components that are no controls: Left low, Top high.
  EXPECT_EQ(MAKELONG(536, 8), menu->DesignInfo());
  EXPECT_EQ(MAKELONG(504, 8), timer->DesignInfo());

  // The handlers are bound where the form named them.
  quit->Click();
  EXPECT_EQ(1, FiredCount("Sair1Click"));
  timer->Timer();
  EXPECT_EQ(1, FiredCount("Timer1Timer"));
  edit->SetText("Outro");
  EXPECT_GE(FiredCount("Edit1Change"), 1);

  form->Free();
  EXPECT_EQ(1, FiredCount("FormDestroy"));
  EXPECT_EQ(1, FiredCount("FormCreate"));
}

// Shown, the form focuses its ActiveControl, carries its menu and its caption's buttons, runs
// OnActivate, and lays the panel along its bottom.
TEST(DesignerForm, ShownFormHasFocusMenuAndLayout) {
  TDesignerForm* form = LoadDesignerForm();
  ASSERT_NE(nullptr, form);
  auto* edit = Part<TEdit>(form, "Edit1");
  auto* panel = Part<TCustomPanel>(form, "Panel1");
  auto* menu = Part<TMainMenu>(form, "MainMenu1");
  ASSERT_TRUE(edit && panel && menu);
  form->Show();
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == edit->Handle(); })) << "focus on " << GetFocus();
  EXPECT_EQ(edit, form->ActiveControl());
  EXPECT_GE(FiredCount("FormActivate"), 1);
  EXPECT_EQ(menu->Handle(), GetMenu(form->Handle()));
  const LONG style = GetWindowLongA(form->Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  RECT client;
  GetClientRect(form->Handle(), &client);
  EXPECT_EQ(client.bottom - 41, panel->Top());
  EXPECT_EQ(client.right, panel->Width());
  form->Free();
}

// WindowState is applied when the form is shown.
TEST(DesignerForm, WindowStateAppliedWhenShown) {
  TDesignerForm* form = LoadDesignerForm();
  ASSERT_NE(nullptr, form);
  SetPropValue(form, "WindowState", Variant(static_cast<int>(wsMaximized)));
  EXPECT_FALSE(form->HandleAllocated() && IsZoomed(form->Handle()));
  form->Show();
  EXPECT_TRUE(WaitUntil([&] { return IsZoomed(form->Handle()) != FALSE; }));
  EXPECT_EQ(wsMaximized, form->WindowState());
  form->Free();
}

// The close box runs OnClose, whose action the form then takes.
TEST(DesignerForm, CloseBoxHonoursOnCloseAction) {
  struct Case {
    TCloseAction action;
    bool visible;    // the window still shows
    bool minimized;  // and is minimised
    bool freed;      // the form freed itself
  } cases[] = {
      {caHide, false, false, false},
      {caNone, true, false, false},
      {caMinimize, true, true, false},
      {caFree, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    TDesignerForm* form = LoadDesignerForm();
    ASSERT_NE(nullptr, form);
    form->closeAction = c.action;
    form->Show();
    const HWND window = form->Handle();
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitUntil([] { return FiredCount("FormClose") == 1; }));
    EXPECT_EQ(1, FiredCount("FormCloseQuery"));
    if (c.freed) {
      EXPECT_TRUE(WaitUntil([] { return FiredCount("FormDestroy") == 1; }));
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
      continue;
    }
    if (c.minimized) {
      EXPECT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; }));
    }
    EXPECT_EQ(c.visible, IsWindowVisible(window) != FALSE);
    EXPECT_EQ(c.visible, form->Visible());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, FiredCount("FormDestroy"));
    form->Free();
    EXPECT_EQ(1, FiredCount("FormDestroy"));
  }
}
