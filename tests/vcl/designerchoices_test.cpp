// A customer form exactly as the form designer writes it (tests/vcl/designer_choices.zelres,
// read from its resource): check boxes, radio buttons, a radio group, combo boxes of four
// styles and two images. Each value is in its control and in its window; the controls take
// real clicks and keys, and their events run for the user's gestures and for changes made
// by code, never while the form is read.
#include <gtest/gtest.h>

#include <windows.h>

#include <dlgs.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Buttons.h"
#include "CheckCtrls.h"
#include "ComboBoxes.h"
#include "StdCtrls.h"
#include "FormReader.h"
#include "Forms.h"
#include "Images.h"
#include "PrintDialogs.h"
#include "ListBoxes.h"
#include "Streams.h"
#include "testSupport.h"
#include "designerForms.h"
#include "uiInput.h"
#include "vclUnits.h"

using namespace vcl;
using testsupport::WaitUntil;

namespace {

using designertest::Part;

// Handlers noted here, in the order they ran.
std::vector<std::string> gChoicesHeard;

int Heard(const std::string& name) {
  return static_cast<int>(std::count(gChoicesHeard.begin(), gChoicesHeard.end(), name));
}

// The colour an owner-drawn combo box item is painted in: red, green, blue.
COLORREF ItemColour(int index) {
  static const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  return colours[index % 3];
}

class TChoicesForm : public TForm {
  VCL_CLASS(TChoicesForm, TForm)
 public:
  using TForm::TForm;
  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    auto note = [method] { gChoicesHeard.push_back(method); };
    if (type == "TNotifyEvent") {
      *static_cast<TNotifyEvent*>(event) = [note](TObject*) { note(); };
    } else if (type == "TKeyEvent") {
      *static_cast<TKeyEvent*>(event) = [note](TObject*, WORD&, TShiftState) { note(); };
    } else if (type == "TDrawItemEvent") {
      // Each item filled with its own colour.
      *static_cast<TDrawItemEvent*>(event) = [note](TWinControl* control, int index, const RECT& rect,
                                                    TOwnerDrawState) {
        note();
        TCanvas& canvas = static_cast<TCustomComboBox*>(control)->Canvas();
        HBRUSH brush = CreateSolidBrush(ItemColour(index));
        FillRect(canvas.Handle(), &rect, brush);
        DeleteObject(brush);
      };
    } else if (type == "TMeasureItemEvent") {
      // Each row 4 pixels higher than the one before.
      *static_cast<TMeasureItemEvent*>(event) = [note](TWinControl*, int index, int& height) {
        note();
        height = 16 + 4 * index;
      };
    } else {
      return false;
    }
    return true;
  }
};

TChoicesForm* LoadChoicesForm() {
  gChoicesHeard.clear();
  return designertest::ReadDesignerForm<TChoicesForm>("DESIGNERCHOICES");
}

// Frees the form at the end of a test.
struct FormGuard {
  TChoicesForm* form;
  explicit FormGuard(TChoicesForm* f) : form(f) {}
  ~FormGuard() {
    if (form) form->Free();
  }
};

std::string WindowText(HWND window) {
  char buf[512] = {};
  GetWindowTextA(window, buf, sizeof buf);
  return buf;
}

LONG Style(HWND window) { return GetWindowLongA(window, GWL_STYLE); }
LRESULT Check(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0); }

LOGFONTA WindowFont(HWND window) {
  LOGFONTA lf{};
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  if (font) GetObjectA(font, sizeof lf, &lf);
  return lf;
}

DWORD Rgb(COLORREF c) { return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c); }

void ClickIn(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  ui::ClickAt(window, r.right / 2, r.bottom / 2);
}

void AltKey(WORD vk) {
  INPUT in[] = {ui::Key(VK_MENU, false), ui::Key(vk, false), ui::Key(vk, true), ui::Key(VK_MENU, true)};
  ui::Send(in, 4);
}

std::string ComboItem(HWND combo, int index) {
  char buf[256] = {};
  SendMessageA(combo, CB_GETLBTEXT, WPARAM(index), LPARAM(buf));
  return buf;
}

COMBOBOXINFO ComboInfo(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  GetComboBoxInfo(combo, &info);
  return info;
}

}  // namespace

// Every value the designer wrote is in its control and in its window, and no click event
// ran while the form was read.
TEST(DesignerChoicesForm, EachValueIsInItsControlAndWindow) {
  TChoicesForm* form = LoadChoicesForm();
  ASSERT_NE(nullptr, form);
  FormGuard guard(form);
  EXPECT_EQ(1, Heard("FormCreate"));
  auto* ativo = Part<TCheckBox>(form, "CheckAtivo");
  auto* situacao = Part<TCheckBox>(form, "CheckSituacao");
  auto* bloqueado = Part<TCheckBox>(form, "CheckBloqueado");
  auto* fisica = Part<TRadioButton>(form, "RadioFisica");
  auto* juridica = Part<TRadioButton>(form, "RadioJuridica");
  auto* group = Part<TRadioGroup>(form, "RadioGroup1");
  auto* uf = Part<TComboBox>(form, "ComboUF");
  auto* cidade = Part<TComboBox>(form, "ComboCidade");
  auto* cor = Part<TComboBox>(form, "ComboCor");
  auto* tamanho = Part<TComboBox>(form, "ComboTamanho");
  auto* image1 = Part<TImage>(form, "Image1");
  auto* image2 = Part<TImage>(form, "Image2");
  ASSERT_TRUE(ativo && situacao && bloqueado && fisica && juridica && group && uf && cidade && cor && tamanho &&
              image1 && image2);
  for (const char* click : {"CheckAtivoClick", "CheckSituacaoClick", "RadioFisicaClick", "RadioGroup1Click",
                            "ComboUFClick", "ComboUFChange", "ComboCidadeChange"})
    EXPECT_EQ(0, Heard(click)) << click;
  ASSERT_TRUE(ui::ShowInFront(form));

  // Check boxes: state, type, side of the caption, font, hint, tab settings.
  EXPECT_TRUE(ativo->Checked());
  EXPECT_EQ(cbChecked, ativo->State());
  EXPECT_EQ(BST_CHECKED, Check(ativo->Handle()));
  EXPECT_EQ(LONG(BS_AUTOCHECKBOX), Style(ativo->Handle()) & 0x0F);
  EXPECT_FALSE(Style(ativo->Handle()) & BS_LEFTTEXT);
  EXPECT_EQ("Cliente &ativo", WindowText(ativo->Handle()));
  EXPECT_EQ("Cliente ativo|Desmarque para inativar o cliente", ativo->Hint());
  EXPECT_TRUE(ativo->ShowHint());
  EXPECT_FALSE(ativo->ParentShowHint());
  EXPECT_EQ(0, ativo->TabOrder());
  EXPECT_TRUE(ativo->OnEnter && ativo->OnExit && ativo->OnKeyDown && ativo->OnClick);

  EXPECT_TRUE(situacao->AllowGrayed());
  EXPECT_EQ(cbGrayed, situacao->State());
  EXPECT_EQ(BST_INDETERMINATE, Check(situacao->Handle()));
  EXPECT_EQ(LONG(BS_AUTO3STATE), Style(situacao->Handle()) & 0x0F);
  EXPECT_TRUE(Style(situacao->Handle()) & BS_LEFTTEXT);
  EXPECT_EQ(taLeftJustify, situacao->Alignment());
  EXPECT_EQ("&Situa\xE7\xE3o", WindowText(situacao->Handle()));
  const LOGFONTA font = WindowFont(situacao->Handle());
  EXPECT_STREQ("Arial", font.lfFaceName);
  EXPECT_EQ(-13, font.lfHeight);
  EXPECT_GE(font.lfWeight, FW_BOLD);
  EXPECT_FALSE(situacao->ParentFont());
  EXPECT_EQ(static_cast<TColor>(0x800000), situacao->Font().Color());  // clNavy

  EXPECT_FALSE(bloqueado->Enabled());
  EXPECT_FALSE(IsWindowEnabled(bloqueado->Handle()));
  EXPECT_FALSE(bloqueado->TabStop());
  EXPECT_EQ(BST_UNCHECKED, Check(bloqueado->Handle()));

  // Radio buttons: one checked, the other with its caption on the left.
  EXPECT_TRUE(fisica->Checked());
  EXPECT_EQ(BST_CHECKED, Check(fisica->Handle()));
  EXPECT_EQ(LONG(BS_RADIOBUTTON), Style(fisica->Handle()) & 0x0F);
  EXPECT_FALSE(juridica->Checked());
  EXPECT_EQ(BST_UNCHECKED, Check(juridica->Handle()));
  EXPECT_TRUE(Style(juridica->Handle()) & BS_LEFTTEXT);
  EXPECT_EQ("Pessoa &jur\xED" "dica", WindowText(juridica->Handle()));

  // The radio group: its items as buttons in two columns, the third one checked (its index
  // was read before the items).
  EXPECT_EQ(" &Pagamento ", group->Caption());
  EXPECT_EQ(2, group->Columns());
  EXPECT_EQ(2, group->ItemIndex());
  ASSERT_EQ(4, group->Items().Count());
  const char* payments[] = {"Dinheiro", "Cheque", "Cart\xE3o", "Boleto"};
  for (int i = 0; i < 4; ++i) {
    TRadioButton* b = group->Buttons(i);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(payments[i], WindowText(b->Handle()));
    EXPECT_EQ(group->Handle(), GetParent(b->Handle()));
    EXPECT_EQ(i == 2 ? BST_CHECKED : BST_UNCHECKED, Check(b->Handle())) << i;
    EXPECT_TRUE(IsWindowVisible(b->Handle()));
  }
  RECT b0, b1, b2;
  GetWindowRect(group->Buttons(0)->Handle(), &b0);
  GetWindowRect(group->Buttons(1)->Handle(), &b1);
  GetWindowRect(group->Buttons(2)->Handle(), &b2);
  EXPECT_EQ(b0.left, b1.left);
  EXPECT_GT(b1.top, b0.top);
  EXPECT_GT(b2.left, b0.left + 100);
  EXPECT_EQ(b0.top, b2.top);

  // The drop-down list: sorted items, the second one chosen, four rows when open.
  EXPECT_EQ(LONG(CBS_DROPDOWNLIST), Style(uf->Handle()) & 0x03);
  EXPECT_EQ(csDropDownList, uf->Style());
  EXPECT_TRUE(uf->Sorted());
  EXPECT_EQ(4, uf->DropDownCount());
  ASSERT_EQ(6, SendMessageA(uf->Handle(), CB_GETCOUNT, 0, 0));
  const char* states[] = {"MG", "PR", "RJ", "RS", "SC", "SP"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(states[i], ComboItem(uf->Handle(), i));
  EXPECT_EQ(1, SendMessageA(uf->Handle(), CB_GETCURSEL, 0, 0));
  EXPECT_EQ("PR", WindowText(uf->Handle()));
  EXPECT_EQ(1, uf->ItemIndex());
  EXPECT_EQ("PR", uf->Text());

  // The drop-down with an edit: the text upper case, the length limited.
  EXPECT_EQ(LONG(CBS_DROPDOWN), Style(cidade->Handle()) & 0x03);
  EXPECT_TRUE(Style(cidade->Handle()) & CBS_UPPERCASE);
  EXPECT_EQ(ecUpperCase, cidade->CharCase());
  EXPECT_EQ("CURITIBA", cidade->Text());
  HWND cityEdit = ComboInfo(cidade->Handle()).hwndItem;
  ASSERT_NE(nullptr, cityEdit);
  EXPECT_EQ(12, SendMessageA(cityEdit, EM_GETLIMITTEXT, 0, 0));
  EXPECT_EQ(3, SendMessageA(cidade->Handle(), CB_GETCOUNT, 0, 0));

  // Owner-drawn ones: their rows' heights, fixed or measured, and the chosen item painted by
  // OnDrawItem on the closed box.
  EXPECT_TRUE(Style(cor->Handle()) & CBS_OWNERDRAWFIXED);
  EXPECT_EQ(20, SendMessageA(cor->Handle(), CB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(0, SendMessageA(cor->Handle(), CB_GETCURSEL, 0, 0));
  EXPECT_TRUE(Style(tamanho->Handle()) & CBS_OWNERDRAWVARIABLE);
  EXPECT_GE(Heard("ComboTamanhoMeasureItem"), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(16 + 4 * i, SendMessageA(tamanho->Handle(), CB_GETITEMHEIGHT, WPARAM(i), 0));
  ui::Repaint(form->Handle());
  EXPECT_GE(Heard("ComboCorDrawItem"), 1);
  {
    const ui::Shot shot = ui::Capture(cor->Handle());
    EXPECT_EQ(Rgb(ItemColour(0)), shot.At(10, shot.height / 2) & 0xFFFFFF);
  }

  // The images: the stretched one keeps its proportions (8 x 4 into 64 x 64: 64 x 32, in the
  // middle), its green pixels left out; the sized one is the picture's size.
  EXPECT_TRUE(image1->Stretch() && image1->Center() && image1->Proportional() && image1->Transparent());
  EXPECT_EQ(8, image1->Picture().Width());
  EXPECT_EQ(4, image1->Picture().Height());
  EXPECT_TRUE(image1->OnClick);
  EXPECT_EQ(64, image1->Width());
  EXPECT_TRUE(image2->AutoSize());
  EXPECT_EQ(8, image2->Width());
  EXPECT_EQ(4, image2->Height());
  const DWORD face = Rgb(ColorToRGB(clBtnFace));
  const ui::Shot shot = ui::Capture(form->Handle());
  auto at = [&](TControl* c, int x, int y) { return shot.At(c->Left() + x, c->Top() + y) & 0xFFFFFF; };
  EXPECT_EQ(0xFF0000u, at(image1, 40, 30));  // red, stretched
  EXPECT_EQ(0xFF0000u, at(image1, 60, 20));
  EXPECT_EQ(face, at(image1, 8, 30));        // the green, left out
  EXPECT_EQ(face, at(image1, 40, 8));        // above the picture
  EXPECT_EQ(face, at(image1, 40, 56));       // below it
  EXPECT_EQ(0x00FF00u, at(image2, 0, 0));    // drawn as it is
  EXPECT_EQ(0xFF0000u, at(image2, 5, 2));
  EXPECT_EQ(face, at(image2, 10, 2));        // the control ends with the picture
}

// Real clicks, the space bar and the caption's accelerator turn the check boxes (through the
// grayed state when it is allowed) and run OnClick; so does Checked set by code.
TEST(DesignerChoicesForm, CheckBoxesTakeClicksSpaceAndAccelerators) {
  TChoicesForm* form = LoadChoicesForm();
  ASSERT_NE(nullptr, form);
  FormGuard guard(form);
  auto* ativo = Part<TCheckBox>(form, "CheckAtivo");
  auto* situacao = Part<TCheckBox>(form, "CheckSituacao");
  ASSERT_TRUE(ativo && situacao);
  ASSERT_TRUE(ui::ShowInFront(form));

  ClickIn(ativo->Handle());
  EXPECT_TRUE(WaitUntil([&] { return Heard("CheckAtivoClick") == 1; }));
  EXPECT_EQ(cbUnchecked, ativo->State());
  EXPECT_EQ(BST_UNCHECKED, Check(ativo->Handle()));
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == ativo->Handle(); }));
  EXPECT_EQ(1, Heard("CheckAtivoEnter"));

  ui::Press(VK_SPACE);
  EXPECT_TRUE(WaitUntil([&] { return Heard("CheckAtivoClick") == 2; }));
  EXPECT_TRUE(ativo->Checked());
  EXPECT_EQ(BST_CHECKED, Check(ativo->Handle()));
  EXPECT_GE(Heard("CheckAtivoKeyDown"), 1);

  // The three states, in the window's order.
  const TCheckBoxState order[] = {cbUnchecked, cbChecked, cbGrayed};
  const LRESULT windowOrder[] = {BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE};
  for (int i = 0; i < 3; ++i) {
    ui::WaitPastDoubleClickTime();
    ClickIn(situacao->Handle());
    EXPECT_TRUE(WaitUntil([&] { return Heard("CheckSituacaoClick") == i + 1; })) << i;
    EXPECT_EQ(order[i], situacao->State()) << i;
    EXPECT_EQ(windowOrder[i], Check(situacao->Handle())) << i;
  }
  EXPECT_EQ(1, Heard("CheckAtivoExit"));

  // Alt with the caption's letter: the focus and the next state.
  ui::WaitPastDoubleClickTime();
  ClickIn(ativo->Handle());
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == ativo->Handle(); }));
  const int before = Heard("CheckSituacaoClick");
  AltKey('S');
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == situacao->Handle(); }));
  EXPECT_EQ(before + 1, Heard("CheckSituacaoClick"));
  EXPECT_EQ(cbUnchecked, situacao->State());
  EXPECT_EQ(BST_UNCHECKED, Check(situacao->Handle()));

  // Code: the window follows and OnClick runs; setting the same value runs nothing.
  const int clicks = Heard("CheckAtivoClick");
  ativo->SetChecked(!ativo->Checked());
  EXPECT_EQ(clicks + 1, Heard("CheckAtivoClick"));
  EXPECT_EQ(ativo->Checked() ? BST_CHECKED : BST_UNCHECKED, Check(ativo->Handle()));
  ativo->SetChecked(ativo->Checked());
  EXPECT_EQ(clicks + 1, Heard("CheckAtivoClick"));
}

// A click checks a radio button and unchecks its siblings; the arrow keys move the focus and
// the check; the accelerator checks; a radio group follows clicks, arrows and code.
TEST(DesignerChoicesForm, RadioButtonsAndGroupTakeClicksArrowsAndAccelerators) {
  TChoicesForm* form = LoadChoicesForm();
  ASSERT_NE(nullptr, form);
  FormGuard guard(form);
  auto* fisica = Part<TRadioButton>(form, "RadioFisica");
  auto* juridica = Part<TRadioButton>(form, "RadioJuridica");
  auto* group = Part<TRadioGroup>(form, "RadioGroup1");
  ASSERT_TRUE(fisica && juridica && group);
  ASSERT_TRUE(ui::ShowInFront(form));

  ClickIn(juridica->Handle());
  EXPECT_TRUE(WaitUntil([&] { return Heard("RadioJuridicaClick") == 1; }));
  EXPECT_TRUE(juridica->Checked());
  EXPECT_FALSE(fisica->Checked());
  EXPECT_EQ(BST_CHECKED, Check(juridica->Handle()));
  EXPECT_EQ(BST_UNCHECKED, Check(fisica->Handle()));
  EXPECT_EQ(0, Heard("RadioFisicaClick"));

  ui::Press(VK_UP);
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == fisica->Handle(); }));
  EXPECT_EQ(1, Heard("RadioFisicaClick"));
  EXPECT_TRUE(fisica->Checked());
  EXPECT_EQ(BST_UNCHECKED, Check(juridica->Handle()));

  AltKey('J');
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == juridica->Handle(); }));
  EXPECT_TRUE(juridica->Checked());
  EXPECT_EQ(BST_UNCHECKED, Check(fisica->Handle()));
  EXPECT_EQ(2, Heard("RadioJuridicaClick"));

  // The group: a click on its first button, then Down to the second, then code.
  ui::WaitPastDoubleClickTime();
  ClickIn(group->Buttons(0)->Handle());
  EXPECT_TRUE(WaitUntil([&] { return Heard("RadioGroup1Click") == 1; }));
  EXPECT_EQ(0, group->ItemIndex());
  EXPECT_EQ(BST_CHECKED, Check(group->Buttons(0)->Handle()));
  EXPECT_EQ(BST_UNCHECKED, Check(group->Buttons(2)->Handle()));
  // The buttons outside the group keep their check.
  EXPECT_TRUE(juridica->Checked());
  ui::Press(VK_DOWN);
  EXPECT_TRUE(WaitUntil([&] { return Heard("RadioGroup1Click") == 2; }));
  EXPECT_EQ(1, group->ItemIndex());
  EXPECT_EQ(group->Buttons(1)->Handle(), GetFocus());
  EXPECT_EQ(BST_CHECKED, Check(group->Buttons(1)->Handle()));
  group->SetItemIndex(3);
  EXPECT_EQ(3, Heard("RadioGroup1Click"));
  EXPECT_EQ(BST_CHECKED, Check(group->Buttons(3)->Handle()));
  EXPECT_EQ(BST_UNCHECKED, Check(group->Buttons(1)->Handle()));
  group->SetItemIndex(-1);
  EXPECT_EQ(4, Heard("RadioGroup1Click"));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(BST_UNCHECKED, Check(group->Buttons(i)->Handle())) << i;
  // A click on the group's frame changes nothing.
  ui::WaitPastDoubleClickTime();
  ui::ClickAt(group->Handle(), group->Width() - 6, group->Height() - 4);
  EXPECT_EQ(4, Heard("RadioGroup1Click"));
  EXPECT_EQ(-1, group->ItemIndex());
}

// A pick with the mouse in the open list, with Alt+Down, Down and Enter, and with a first
// letter runs the combo box's events and sets ItemIndex and Text; typing in the edit runs
// OnChange; an owner-drawn box paints the item chosen by a key.
TEST(DesignerChoicesForm, ComboBoxesPickWithMouseAndKeys) {
  TChoicesForm* form = LoadChoicesForm();
  ASSERT_NE(nullptr, form);
  FormGuard guard(form);
  auto* uf = Part<TComboBox>(form, "ComboUF");
  auto* cidade = Part<TComboBox>(form, "ComboCidade");
  auto* cor = Part<TComboBox>(form, "ComboCor");
  ASSERT_TRUE(uf && cidade && cor);
  ASSERT_TRUE(ui::ShowInFront(form));

  // A click opens the list (DropDownCount rows high); a click on an item picks it.
  ClickIn(uf->Handle());
  ASSERT_TRUE(WaitUntil([&] { return uf->DroppedDown(); }));
  EXPECT_EQ(1, Heard("ComboUFDropDown"));
  HWND list = ComboInfo(uf->Handle()).hwndList;
  ASSERT_NE(nullptr, list);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(list) != FALSE; }));
  RECT client;
  GetClientRect(list, &client);
  const int row = int(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(row, 0);
  EXPECT_EQ(4, client.bottom / row);
  RECT item;
  SendMessageA(list, LB_GETITEMRECT, 3, LPARAM(&item));
  ui::ClickAt(list, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
  EXPECT_TRUE(WaitUntil([&] { return !uf->DroppedDown() && Heard("ComboUFCloseUp") == 1; }));
  EXPECT_EQ(3, uf->ItemIndex());
  EXPECT_EQ("RS", uf->Text());
  EXPECT_EQ("RS", WindowText(uf->Handle()));
  EXPECT_EQ(1, Heard("ComboUFClick"));
  EXPECT_EQ(1, Heard("ComboUFSelect"));
  EXPECT_EQ(1, Heard("ComboUFChange"));
  EXPECT_EQ(GetFocus(), uf->Handle());

  // Alt+Down opens, Down moves to the next item, Enter closes the list and keeps it (the
  // form's default button does not take that Enter). The mouse goes out of the list's way
  // first: an open list follows the mouse over it.
  ui::MoveTo(form->Handle(), 8, 360);
  ui::Send(std::vector<INPUT>{ui::Key(VK_MENU, false), ui::Key(VK_DOWN, false), ui::Key(VK_DOWN, true),
                              ui::Key(VK_MENU, true)}
               .data(),
           4);
  EXPECT_TRUE(WaitUntil([&] { return uf->DroppedDown(); }));
  EXPECT_EQ(2, Heard("ComboUFDropDown"));
  ui::Press(VK_DOWN);
  ui::Press(VK_RETURN);
  EXPECT_TRUE(WaitUntil([&] { return !uf->DroppedDown() && Heard("ComboUFCloseUp") == 2; }));
  EXPECT_EQ(4, uf->ItemIndex());
  EXPECT_EQ("SC", WindowText(uf->Handle()));
  EXPECT_EQ(2, Heard("ComboUFClick"));
  EXPECT_EQ(2, Heard("ComboUFChange"));
  EXPECT_EQ(0, Heard("BtnOkClick"));

  // A first letter picks the item that starts with it.
  ui::Type("m");
  EXPECT_TRUE(WaitUntil([&] { return uf->ItemIndex() == 0; }));
  EXPECT_EQ("MG", uf->Text());
  EXPECT_EQ(3, Heard("ComboUFChange"));

  // Code runs no event.
  uf->SetItemIndex(5);
  EXPECT_EQ("SP", WindowText(uf->Handle()));
  uf->SetText("RJ");
  EXPECT_EQ(2, uf->ItemIndex());
  EXPECT_EQ(3, Heard("ComboUFChange"));
  EXPECT_EQ(3, Heard("ComboUFClick"));

  // Typing in the edit: upper case, OnChange and OnKeyDown for each key; Tab goes on to the
  // next control.
  HWND cityEdit = ComboInfo(cidade->Handle()).hwndItem;
  ASSERT_NE(nullptr, cityEdit);
  ui::WaitPastDoubleClickTime();
  ClickIn(cityEdit);
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == cityEdit; }));
  // The focus inside the box (its window, then its edit) is one entry.
  EXPECT_EQ(1, Heard("ComboCidadeEnter"));
  EXPECT_EQ(0, Heard("ComboCidadeExit"));
  EXPECT_EQ(cidade, form->ActiveControl());
  ui::Type("{END}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}lon");
  EXPECT_TRUE(WaitUntil([&] { return cidade->Text() == "LON"; })) << cidade->Text();
  EXPECT_EQ(11, Heard("ComboCidadeChange"));
  EXPECT_GE(Heard("ComboCidadeKeyDown"), 12);
  EXPECT_EQ(0, Heard("BtnOkClick"));
  ui::Press(VK_TAB);
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == cor->Handle(); })) << GetFocus();
  EXPECT_EQ(1, Heard("ComboCidadeExit"));
  EXPECT_EQ(1, Heard("ComboCidadeEnter"));
  EXPECT_EQ(cor, form->ActiveControl());

  // The owner-drawn box: Down picks the next item, painted by OnDrawItem.
  ui::Press(VK_DOWN);
  EXPECT_TRUE(WaitUntil([&] { return cor->ItemIndex() == 1; }));
  ui::Repaint(cor->Handle());
  const ui::Shot shot = ui::Capture(cor->Handle());
  EXPECT_EQ(Rgb(ItemColour(1)), shot.At(10, shot.height / 2) & 0xFFFFFF);
}

// A click on the image runs its OnClick.
TEST(DesignerChoicesForm, ImageTakesAClick) {
  TChoicesForm* form = LoadChoicesForm();
  ASSERT_NE(nullptr, form);
  FormGuard guard(form);
  auto* image = Part<TImage>(form, "Image1");
  ASSERT_NE(nullptr, image);
  ASSERT_TRUE(ui::ShowInFront(form));
  ui::ClickAt(form->Handle(), image->Left() + 40, image->Top() + 30);
  EXPECT_TRUE(WaitUntil([] { return Heard("Image1Click") == 1; }));
}

// A picture of another graphic class than a bitmap stops the reading with a clear error.
TEST(DesignerChoicesForm, PictureOfAnotherClassIsAReadError) {
  std::string data("\x05TIcon\x00\x00\x00\x00", 10);
  TMemoryStream stream;
  stream.WriteString(data);
  stream.SetPosition(0);
  auto* picture = Create<TPicture>();
  TFiler filer;
  picture->DefineProperties(filer);
  const TFiler::TDefinedProperty* defined = filer.Find("Data");
  ASSERT_NE(nullptr, defined);
  try {
    defined->ReadData(stream);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ("Classe TIcon n\xE3o encontrada", e.Message());
  }
  EXPECT_TRUE(picture->Empty());
  picture->Free();
}

namespace {

// Names files in the system's open dialog from another thread and presses Open.
struct OpenDialogPlayer {
  DWORD uiThread = GetCurrentThreadId();
  std::string names;
  HANDLE thread = nullptr;
  HWND dialog = nullptr;
  std::string title;

  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<OpenDialogPlayer*>(p);
    HWND h = testsupport::FindThreadWindow(self->uiThread, "#32770", 10000);
    if (!h) return 0;
    for (int i = 0; i < 500 && !IsWindowVisible(h); ++i) Sleep(10);
    self->dialog = h;
    self->title = WindowText(h);
    HWND name = GetDlgItem(h, cmb13);
    if (!name) name = GetDlgItem(h, edt1);
    SetWindowTextA(name, self->names.c_str());
    PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(h, IDOK)));
    return 0;
  }
  explicit OpenDialogPlayer(std::string files) : names(std::move(files)) {
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~OpenDialogPlayer() {
    WaitForSingleObject(thread, 15000);
    CloseHandle(thread);
  }
};

}  // namespace

// Every option name of the file dialogs loads; with ofAllowMultiSelect the system's real open
// dialog takes several names and Files holds each file.
TEST(DesignerChoicesForm, OpenDialogTakesEveryOptionAndSeveralFiles) {
  testsupport::TempFolder folder;
  TChoicesForm* form = LoadChoicesForm();
  ASSERT_NE(nullptr, form);
  FormGuard guard(form);
  auto* all = Part<TOpenDialog>(form, "OpenDialog1");
  auto* open = Part<TOpenDialog>(form, "OpenDialog2");
  ASSERT_TRUE(all && open);
  const TOpenOptions every = ofReadOnly | ofOverwritePrompt | ofHideReadOnly | ofNoChangeDir | ofShowHelp |
                             ofNoValidate | ofAllowMultiSelect | ofExtensionDifferent | ofPathMustExist |
                             ofFileMustExist | ofCreatePrompt | ofShareAware | ofNoReadOnlyReturn |
                             ofNoTestFileCreate | ofNoNetworkButton | ofNoLongNames | ofOldStyleDialog |
                             ofNoDereferenceLinks | ofEnableIncludeNotify | ofEnableSizing | ofDontAddToRecent |
                             ofForceShowHidden;
  EXPECT_EQ(every, all->Options());
  EXPECT_EQ(ofHideReadOnly | ofAllowMultiSelect | ofPathMustExist | ofFileMustExist | ofEnableSizing |
                ofDontAddToRecent,
            open->Options());

  std::string dir = folder.path();
  dir.pop_back();  // the trailing backslash
  for (const char* name : {"um.txt", "dois.txt"}) {
    HANDLE f = CreateFileA((dir + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    CloseHandle(f);
  }
  ASSERT_TRUE(ui::ShowInFront(form));
  open->SetInitialDir(dir);
  OpenDialogPlayer player("\"um.txt\" \"dois.txt\"");
  const bool accepted = open->Execute();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(player.thread, 15000));
  ASSERT_NE(nullptr, player.dialog);
  EXPECT_EQ("Anexar documentos", player.title);
  ASSERT_TRUE(accepted);
  ASSERT_EQ(2, open->Files().Count());
  std::vector<std::string> files{open->Files()[0], open->Files()[1]};
  std::sort(files.begin(), files.end());
  EXPECT_TRUE(SameText(dir + "\\dois.txt", files[0])) << files[0];
  EXPECT_TRUE(SameText(dir + "\\um.txt", files[1])) << files[1];
  EXPECT_TRUE(SameText(open->Files()[0], open->FileName())) << open->FileName();
}

// The focus going from a combo box's edit to a control beside it, inside the same group box,
// stays inside the group: the group is entered once and left once.
TEST(DesignerChoicesForm, FocusFromAComboEditStaysInsideItsGroup) {
  StartupUnits();
  auto* form = Create<TForm>(nullptr);
  form->SetBounds(200, 150, 320, 200);
  auto* group = Create<TGroupBox>(form);
  group->SetParent(form);
  group->SetBounds(8, 8, 280, 120);
  auto* combo = Create<TComboBox>(form);
  combo->SetParent(group);
  combo->SetBounds(8, 20, 145, 21);
  auto* edit = Create<TEdit>(form);
  edit->SetParent(group);
  edit->SetBounds(8, 60, 121, 21);
  int groupEnter = 0, groupExit = 0, comboEnter = 0, comboExit = 0;
  group->OnEnter = [&](TObject*) { ++groupEnter; };
  group->OnExit = [&](TObject*) { ++groupExit; };
  combo->OnEnter = [&](TObject*) { ++comboEnter; };
  combo->OnExit = [&](TObject*) { ++comboExit; };
  ASSERT_TRUE(ui::ShowInFront(form));
  HWND comboEdit = ComboInfo(combo->Handle()).hwndItem;
  ASSERT_NE(nullptr, comboEdit);
  ClickIn(comboEdit);
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == comboEdit; }));
  EXPECT_EQ(1, groupEnter);
  EXPECT_EQ(1, comboEnter);
  ui::Press(VK_TAB);
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == edit->Handle(); }));
  EXPECT_EQ(1, comboExit);
  EXPECT_EQ(1, groupEnter);
  EXPECT_EQ(0, groupExit);
  ui::Press(VK_TAB, true);
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == comboEdit; }));
  EXPECT_EQ(2, comboEnter);
  EXPECT_EQ(1, groupEnter);
  EXPECT_EQ(0, groupExit);
  form->Free();
}
