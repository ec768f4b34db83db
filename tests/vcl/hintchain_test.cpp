// The hint chain and the screen's fonts: Application.OnHint runs with the long hint of the
// control the mouse enters (a windowed one, a windowless one, or the nearest parent with a
// hint); Screen.Fonts lists the face names of the system's fonts, sorted, each once.
#include <gtest/gtest.h>

#include <windows.h>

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
