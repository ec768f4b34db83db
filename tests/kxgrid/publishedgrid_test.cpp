// The published grid read from a form as the designer writes it: it holds what its form set
// (tab stop, alignment, border, 3D look, drawing, parent colour and font, hints, every part
// of the title font, the indicator's button), lies along the bottom of its form and follows
// its colour.
#include <gtest/gtest.h>

#include <windows.h>

#include "FormReader.h"
#include "Forms.h"
#include "Kxdbgrid.h"
#include "TypInfo.h"
#include "testSupport.h"

using namespace vcl;

namespace {

class TPublishedGridForm : public TForm {
  VCL_CLASS(TPublishedGridForm, TForm)
 public:
  using TForm::TForm;
};

TEST(PublishedGridForm, GridHoldsWhatItsFormSet) {
  RegisterComponentClass<TPublishedGridForm>();
  RegisterComponentClass<kxgrid::TkxDBGrid>();
  RegisterComponentClass<kxgrid::TkxIButton>();
  auto* form = Create<TPublishedGridForm>(nullptr);
  struct Free {
    TForm* f;
    ~Free() { f->Free(); }
  } freeForm{form};
  try {
    ASSERT_TRUE(ReadComponentResource(GetModuleHandleA(nullptr), "PUBGRIDFORM", form));
  } catch (const Exception& e) {
    FAIL() << e.Message();
  }
  auto* grid = dynamic_cast<kxgrid::TkxDBGrid*>(form->FindComponent("Grid1"));
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->TabStop());
  EXPECT_EQ(grid->Align(), alBottom);
  EXPECT_EQ(grid->BorderStyle(), bsNone);
  EXPECT_FALSE(grid->Ctl3D());
  EXPECT_FALSE(grid->ParentCtl3D());
  EXPECT_FALSE(grid->ParentFont());
  // Hints of its own, whatever the form's, until it follows the form again.
  EXPECT_TRUE(grid->ShowHint());
  EXPECT_FALSE(grid->ParentShowHint());
  EXPECT_TRUE(GetPropValue(grid, "ShowHint").AsBoolean());
  EXPECT_FALSE(GetPropValue(grid, "ParentShowHint").AsBoolean());
  EXPECT_FALSE(form->ShowHint());
  form->SetShowHint(true);
  form->SetShowHint(false);
  EXPECT_TRUE(grid->ShowHint());
  grid->SetParentShowHint(true);
  EXPECT_FALSE(grid->ShowHint());
  form->SetShowHint(true);
  EXPECT_TRUE(grid->ShowHint());
  EXPECT_FALSE(grid->DefaultDrawing());
  EXPECT_EQ(grid->IndicatorButton(), form->FindComponent("IButton1"));
  EXPECT_NE(grid->IndicatorButton(), nullptr);
  const TFont& title = grid->TitleFont();
  EXPECT_EQ(title.Charset(), ANSI_CHARSET);
  EXPECT_EQ(title.Color(), TColor(0x000080));
  EXPECT_EQ(title.Height(), -15);
  EXPECT_EQ(title.Name(), "Arial");
  EXPECT_EQ(title.Pitch(), fpVariable);
  EXPECT_EQ(title.Style(), TFontStyles(fsBold | fsItalic));
  // The parent's colour, followed until the grid is given its own.
  EXPECT_TRUE(grid->ParentColor());
  EXPECT_EQ(grid->Color(), TColor(0x808000));
  form->SetColor(TColor(0x008080));
  EXPECT_EQ(grid->Color(), TColor(0x008080));
  grid->SetColor(clWhite);
  EXPECT_FALSE(grid->ParentColor());
  form->SetColor(TColor(0x800000));
  EXPECT_EQ(grid->Color(), clWhite);

  // Along the bottom of the form's client area, the whole width, at its own height; it
  // stays there when the form is sized.
  form->Show();
  ASSERT_TRUE(testsupport::WaitInFront(form->Handle()));
  auto expectAtBottom = [&](const char* when) {
    RECT client;
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(grid->Left(), 0) << when;
    EXPECT_EQ(grid->Width(), client.right) << when;
    EXPECT_EQ(grid->Top() + grid->Height(), client.bottom) << when;
    EXPECT_EQ(grid->Height(), 120) << when;
  };
  expectAtBottom("shown");
  form->SetBounds(form->Left(), form->Top(), 560, 400);
  expectAtBottom("sized");
  EXPECT_EQ(GetWindowLongA(grid->Handle(), GWL_STYLE) & WS_BORDER, 0);
  EXPECT_EQ(GetWindowLongA(grid->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
}

}  // namespace
