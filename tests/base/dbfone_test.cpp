// The phone edit on an in-memory dataset with string fields of sizes 12, 13 and 11: the
// split into area, prefix and number, the padded write when the focus leaves, read-only
// phones refusing every key, fields of other sizes, a failing write, the layout and the
// panel's font that the edits follow.
// Keys are sent with SendInput; Shift+Insert reads the Clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../vcl/uiInput.h"
#include "DB.h"
#include "DBFields.h"
#include "DBFone.h"
#include "Dialogs.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "StdCtrls.h"

using namespace vcl;
using base::TDBFone;

namespace {

struct BoxRecorder {
  std::vector<std::string> texts;
  ResponderScope scope{TResponder{[this](const TMessageRequest& r) {
                                    texts.push_back(r.text);
                                    return int(mrOk);
                                  },
                                  nullptr, nullptr}};
};

// A shown form with a phone for each field and a plain edit to move the focus to.
struct Scene {
  TForm* form = Create<TForm>();
  base::TJnMemoryData* data = Create<base::TJnMemoryData>(form);
  TDataSource* source = Create<TDataSource>(form);
  TDBFone* fone[3] = {};
  TEdit* away = Create<TEdit>(form);

  explicit Scene(const char* f12 = "001155551234", const char* f13 = "0011555551234",
                 const char* f11 = "00115555123") {
    data->FieldDefs().Add("F12", ftString, 12);
    data->FieldDefs().Add("F13", ftString, 13);
    data->FieldDefs().Add("F11", ftString, 11);
    data->Open();
    data->Append();
    data->FieldByName("F12")->SetAsString(f12);
    data->FieldByName("F13")->SetAsString(f13);
    data->FieldByName("F11")->SetAsString(f11);
    data->Post();
    source->SetDataSet(data);
    form->SetBounds(20, 20, 420, 220);
    const char* names[] = {"F12", "F13", "F11"};
    for (int i = 0; i < 3; ++i) {
      fone[i] = Create<TDBFone>(form);
      fone[i]->SetParent(form);
      fone[i]->SetBounds(10, 10 + 40 * i, 300, 25);
      fone[i]->SetDataSource(source);
      fone[i]->SetDataField(names[i]);
      fone[i]->Handle();
    }
    away->SetParent(form);
    away->SetBounds(10, 150, 100, 22);
    ui::ShowInFront(form);
  }
  ~Scene() { form->Free(); }
  std::string Field(const char* name) { return data->FieldByName(name)->AsString(); }
  void Leave() {
    away->SetFocus();
    EXPECT_TRUE(testsupport::WaitSettled(away->Handle()));
  }
};

std::vector<std::string> Texts(TDBFone* f) {
  return {f->AreaEdit()->EditText(), f->PrefixEdit()->EditText(), f->NumberEdit()->EditText()};
}

TEST(DBFone, SplitsTheFieldAndWritesItPaddedWhenTheFocusLeaves) {
  Scene s;
  EXPECT_EQ(Texts(s.fone[0]), (std::vector<std::string>{"(0011)", "5555", "1234"}));
  EXPECT_EQ(Texts(s.fone[1]), (std::vector<std::string>{"(0011)", "55555", "1234"}));
  EXPECT_EQ(s.fone[0]->AreaEdit()->Text(), "0011");
  EXPECT_EQ(s.fone[1]->PrefixEdit()->EditMask(), "!99999;0; ");
  EXPECT_EQ(s.fone[0]->PrefixEdit()->EditMask(), "!9999;0; ");
  EXPECT_EQ(s.data->State(), dsBrowse);
  TCustomMaskEdit* number = s.fone[0]->NumberEdit();
  number->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(number->Handle()));
  number->SelectAll();
  ui::Type("98");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return number->EditText() == "98  "; })) << number->EditText();
  EXPECT_EQ(s.data->State(), dsEdit);
  EXPECT_EQ(s.Field("F12"), "001155551234");  // nothing written before the focus leaves
  TCustomMaskEdit* area = s.fone[0]->AreaEdit();
  area->SetFocus();  // still inside the phone
  ASSERT_TRUE(testsupport::WaitSettled(area->Handle()));
  EXPECT_EQ(s.Field("F12"), "001155551234");
  area->SelectAll();
  ui::Type("21");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return area->EditText() == "(21  )"; })) << area->EditText();
  s.Leave();
  EXPECT_EQ(s.Field("F12"), "21  555598  ");
  // The 13 size: a five-digit prefix.
  TCustomMaskEdit* prefix = s.fone[1]->PrefixEdit();
  prefix->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(prefix->Handle()));
  prefix->SelectAll();
  ui::Type("3344");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return prefix->Text() == "3344 "; })) << prefix->Text();
  s.Leave();
  EXPECT_EQ(s.Field("F13"), "00113344 1234");
  s.data->Post();
  EXPECT_EQ(s.Field("F12"), "21  555598  ");
}

TEST(DBFone, ATwelveCharacterTextInTheThirteenFieldSplitsFourFourFour) {
  Scene s("", "001155551234", "");
  EXPECT_EQ(s.fone[1]->AreaEdit()->Text(), "0011");
  EXPECT_EQ(s.fone[1]->PrefixEdit()->Text(), " 5555");  // four digits in five places, from the right
  EXPECT_EQ(s.fone[1]->NumberEdit()->Text(), "1234");
  // Empty fields clear all three edits.
  EXPECT_EQ(Texts(s.fone[0]), (std::vector<std::string>{"(    )", "    ", "    "}));
}

TEST(DBFone, ReadOnlyOrNotEditablePhonesRefuseEveryKey) {
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode == 0 ? "ReadOnly" : "data source without AutoEdit");
    Scene s;
    if (mode == 0) {
      s.fone[0]->SetReadOnly(true);
      EXPECT_TRUE(s.fone[0]->ReadOnly());
      EXPECT_TRUE(s.fone[0]->NumberEdit()->ReadOnly());
    } else {
      s.source->SetAutoEdit(false);
    }
    ASSERT_TRUE(ui::SetClipboardText(s.form->Handle(), "7777"));
    for (TCustomMaskEdit* e : {s.fone[0]->AreaEdit(), s.fone[0]->NumberEdit()}) {
      e->SetFocus();
      ASSERT_TRUE(testsupport::WaitSettled(e->Handle()));
      e->SetSelStart(2);
      e->SetSelLength(1);
      ui::Type("5{DEL}{BS}{SHIFTINS}");
      e->SetSelStart(2);
      e->SetSelLength(0);
      ui::Type("{DEL}{BS}6");
    }
    // Keys that change nothing: Type returns once they have been handled.
    EXPECT_EQ(Texts(s.fone[0]), (std::vector<std::string>{"(0011)", "5555", "1234"}));
    EXPECT_EQ(s.data->State(), dsBrowse);
    s.Leave();
    EXPECT_EQ(s.Field("F12"), "001155551234");
  }
}

TEST(DBFone, OtherSizesFillOnlyTheAreaAndAreNeverWritten) {
  Scene s;
  EXPECT_EQ(Texts(s.fone[2]), (std::vector<std::string>{"(0011)", "", "    "}));
  TCustomMaskEdit* area = s.fone[2]->AreaEdit();
  area->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(area->Handle()));
  area->SelectAll();
  ui::Type("99");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return area->EditText() == "(99  )"; })) << area->EditText();
  s.Leave();
  EXPECT_EQ(s.Field("F11"), "00115555123");
}

TEST(DBFone, AFailingWriteShowsTheMessageAndKeepsGoing) {
  for (bool library : {true, false}) {
    SCOPED_TRACE(library ? "library exception" : "run-time exception");
    BoxRecorder boxes;
    Scene s;
    s.data->FieldByName("F12")->OnValidate = [library](TField*) {
      if (library) throw EDatabaseError("recusado");
      throw std::runtime_error("recusado");
    };
    TCustomMaskEdit* number = s.fone[0]->NumberEdit();
    number->SetFocus();
    ASSERT_TRUE(testsupport::WaitSettled(number->Handle()));
    number->SelectAll();
    ui::Type("1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return number->EditText() == "1   "; })) << number->EditText();
    s.Leave();
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Ocorreu um erro tentando salvar Fone no campo especificado!"}));
    EXPECT_EQ(s.Field("F12"), "001155551234");
    EXPECT_TRUE(s.away->Focused());
  }
}

TEST(DBFone, BadFieldTextsNeverFault) {
  Scene s("00AB5555CD12", "\x01\x02\x03", "x");
  EXPECT_EQ(Texts(s.fone[0]), (std::vector<std::string>{"(00  )", "5555", "  12"}));
  EXPECT_EQ(Texts(s.fone[1]), (std::vector<std::string>{"(    )", "     ", "    "}));
  s.data->Edit();
  s.data->FieldByName("F12")->SetAsString(std::string(200, '9'));
  EXPECT_EQ(Texts(s.fone[0]), (std::vector<std::string>{"(9999)", "9999", "9999"}));
  s.data->Cancel();
}

// The typeface of the window's font, and its height in pixels.
std::pair<std::string, int> WindowFont(HWND window) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  if (!font || !GetObjectA(font, sizeof lf, &lf)) return {"(none)", 0};
  return {lf.lfFaceName, lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight};
}

// The panel's font is Arial and the edits follow it: a size given to the panel reaches them
// and their windows; an edit given a font of its own stops following.
TEST(DBFone, TheEditsFollowThePanelsArialFont) {
  Scene s;
  TDBFone* fone = s.fone[0];
  EXPECT_EQ(fone->Font().Name(), "Arial");
  TCustomMaskEdit* edits[] = {fone->AreaEdit(), fone->PrefixEdit(), fone->NumberEdit()};
  for (TCustomMaskEdit* e : edits) {
    EXPECT_TRUE(e->ParentFont());
    EXPECT_EQ(e->Font().Name(), "Arial");
    EXPECT_EQ(WindowFont(e->Handle()).first, "Arial");
  }
  fone->Font().SetSize(14);
  const int pixels = -fone->Font().Height();
  EXPECT_GT(pixels, 14);
  for (TCustomMaskEdit* e : edits) {
    EXPECT_EQ(e->Font().Size(), 14);
    EXPECT_TRUE(e->ParentFont());
    EXPECT_EQ(WindowFont(e->Handle()), std::make_pair(std::string("Arial"), pixels));
  }
  fone->PrefixEdit()->Font().SetName("Courier New");
  EXPECT_FALSE(fone->PrefixEdit()->ParentFont());
  fone->Font().SetSize(10);
  EXPECT_EQ(fone->PrefixEdit()->Font().Size(), 14);
  EXPECT_EQ(fone->AreaEdit()->Font().Size(), 10);
  // A phone made and laid on a form by code starts with the same font.
  TDBFone* loose = Create<TDBFone>(s.form);
  EXPECT_EQ(loose->Font().Name(), "Arial");
  EXPECT_EQ(loose->NumberEdit()->Font().Name(), "Arial");
}

TEST(DBFone, ThreeEditsEachAThirdOfTheWidth) {
  Scene s;
  EXPECT_EQ(s.fone[0]->Height(), 25);
  EXPECT_EQ(s.fone[0]->BevelOuter(), bvNone);
  s.fone[0]->SetColor(RGB(255, 255, 255));
  EXPECT_EQ(s.fone[0]->Color(), RGB(255, 255, 255));
  TCustomMaskEdit* edits[] = {s.fone[0]->AreaEdit(), s.fone[0]->PrefixEdit(), s.fone[0]->NumberEdit()};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(edits[i]->Left(), 100 * i);
    EXPECT_EQ(edits[i]->Width(), 100);
    EXPECT_EQ(edits[i]->Height(), 25);
    EXPECT_EQ(edits[i]->Font().Name(), "Arial");
  }
  // On the screen: the middle row of the phone shows three white boxes, each 100 pixels
  // wide less its sunken edge.
  ui::Repaint(s.form->Handle());
  ui::Shot shot = ui::Capture(s.fone[0]->Handle());
  ASSERT_EQ(shot.width, 300);
  int y = 20;  // below the text
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < shot.width; ++x) {
    if (!ui::Shot::White(shot.At(x, y))) continue;
    int start = x;
    while (x < shot.width && ui::Shot::White(shot.At(x, y))) ++x;
    if (x - start >= 8) runs.push_back({start, x - start});  // not the edge's light line
  }
  if (runs.size() != 3u) {
    std::string row;
    for (auto& r : runs) row += std::to_string(r.first) + "+" + std::to_string(r.second) + " ";
    ADD_FAILURE() << row;
  }
  ASSERT_EQ(runs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(runs[size_t(i)].first, 100 * i + 2, 2);
    EXPECT_NEAR(runs[size_t(i)].second, 96, 2);
  }
  // Resizing lays them out again.
  s.fone[0]->SetBounds(10, 10, 150, 30);
  EXPECT_EQ(edits[2]->Left(), 100);
  EXPECT_EQ(edits[2]->Width(), 50);
  EXPECT_EQ(edits[2]->Height(), 30);
}

}  // namespace
