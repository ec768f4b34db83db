// The masked edit on a real EDIT window: the mask's three fields, keys checked per
// position with the caret skipping literals, Text and EditText, ValidateEdit and Reset.
// Keys are sent with SendInput; Shift+Insert pastes from the Clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Forms.h"
#include "Mask.h"
#include "SysUtils.h"
#include "uiInput.h"

using namespace vcl;

namespace {

TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(60, 60, 360, 160);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

TCustomMaskEdit* NewEdit(const std::string& mask) {
  TMaskEdit* e = Create<TMaskEdit>(SharedForm());
  e->SetParent(SharedForm());
  e->SetBounds(10, 10, 200, 22);
  e->SetEditMask(mask);
  return e;
}

struct MaskCase {
  const char* mask;
  const char* keys;
  const char* text;
  const char* editText;
  bool exitRefused = false;  // required positions left blank: leaving the edit raises
};

const MaskCase kCases[] = {
    // Literals left out of Text under ";0"; blanks shown as the blank character.
    {"!\\(9999\\);0; ", "1234", "1234", "(1234)"},
    {"!\\(9999\\);0; ", "12", "12  ", "(12  )"},
    {"!\\(9999\\);0; ", "12a3", "123 ", "(123 )"},  // a letter is refused
    {"!\\(9999\\);0; ", "123456", "1234", "(1234)"},  // nothing past the last position
    {"!9999;1; ", "5555", "5555", "5555"},
    {"000\\-00;1;_", "12345", "123-45", "123-45"},
    {"000\\-00;0;_", "12345", "12345", "123-45"},
    {"000\\-00;1;_", "12", "12 -  ", "12_-__", true},
    {"000-00;0;*", "123", "123  ", "123-**", true},  // a plain literal
    // Backspace steps back over the literal; Delete blanks the position at the caret.
    {"000\\-00;0;_", "1234{BS}{BS}9", "129  ", "129-__", true},
    {"000\\-00;0;_", "12345{HOME}{DEL}", " 2345", "_23-45", true},
    // Arrows skip literals.
    {"000\\-00;0;_", "1234{LEFT}{LEFT}7", "1274 ", "127-4_", true},
    {"000\\-00;0;_", "1{RIGHT}{RIGHT}5", "1  5 ", "1__-5_", true},
    // Escape puts back the text of when the edit was entered.
    {"000\\-00;0;_", "12{ESC}", "     ", "___-__"},
    // No mask: a plain edit.
    {"", "abc", "abc", "abc"},
};

const char kInvalidInput[] = "Valor de entrada inv\xE1lido.  Use a tecla Esc para abandonar as altera\xE7\xF5" "es";

TEST(MaskEdit, KeysGiveTextAndEditText) {
  // A text left wanting raises on the way out; taken here, the application shows no message
  // box (which nobody would close).
  ui::ExceptionCatcher caught;
  TEdit* away = Create<TEdit>(SharedForm());
  away->SetParent(SharedForm());
  away->SetBounds(10, 60, 100, 22);
  for (const MaskCase& c : kCases) {
    SCOPED_TRACE(std::string(c.mask) + " <- " + c.keys);
    TCustomMaskEdit* e = NewEdit(c.mask);
    EXPECT_EQ(e->IsMasked(), c.mask[0] != '\0');
    e->SetFocus();
    ASSERT_TRUE(testsupport::WaitSettled(e->Handle()));
    ui::Type(c.keys);
    testsupport::WaitUntil([&] { return e->EditText() == c.editText; }, 1000);
    EXPECT_EQ(e->EditText(), c.editText);
    EXPECT_EQ(e->Text(), c.text);
    away->SetFocus();
    ASSERT_TRUE(testsupport::WaitSettled(away->Handle()));
    if (c.exitRefused) {
      EXPECT_EQ(caught.messages, std::vector<std::string>{kInvalidInput});
    } else {
      EXPECT_TRUE(caught.messages.empty()) << caught.messages.front();
    }
    caught.messages.clear();
    e->Free();
  }
  away->Free();
}

TEST(MaskEdit, TextFromCodeFillsTheInputPositions) {
  struct {
    const char* mask;
    const char* set;
    const char* editText;
    const char* text;
  } cases[] = {
      {"!\\(9999\\);0; ", "0011", "(0011)", "0011"},
      {"!\\(9999\\);0; ", "11", "(  11)", "  11"},  // "!" fills a short text from the right
      {"0000;0;_", "11", "11__", "11  "},
      {"!\\(9999\\);0; ", "1a2b", "(1 2 )", "1 2 "},  // letters never enter digit positions
      {"000\\-00;1;_", "123-45", "123-45", "123-45"},
      {"000\\-00;1;_", "12x-4", "12_-4_", "12 -4 "},
      {"!9999;1; ", "", "    ", "    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " = " + c.set);
    TCustomMaskEdit* e = NewEdit(c.mask);
    e->SetText(c.set);
    EXPECT_EQ(e->EditText(), c.editText);
    EXPECT_EQ(e->Text(), c.text);
    EXPECT_FALSE(e->Modified());
    e->Free();
  }
  // Without a window the same holds.
  TMaskEdit* bare = Create<TMaskEdit>();
  bare->SetEditMask("000\\-00;0;_");
  bare->SetText("12345");
  EXPECT_EQ(bare->EditText(), "123-45");
  EXPECT_EQ(bare->Text(), "12345");
  bare->SetEditMask("");
  EXPECT_FALSE(bare->IsMasked());
  EXPECT_EQ(bare->Text(), "12345");
  bare->Free();
}

TEST(MaskEdit, ValidateEditWantsEveryRequiredPosition) {
  TCustomMaskEdit* e = NewEdit("000\\-99;0;_");
  e->Handle();
  e->SetText("12");
  try {
    e->ValidateEdit();
    ADD_FAILURE() << "nothing raised";
  } catch (const EDBEditError& err) {
    EXPECT_EQ(err.Message(), kInvalidInput);
    EXPECT_EQ(e->SelStart(), 2);
  }
  e->SetText("123");
  EXPECT_NO_THROW(e->ValidateEdit());  // the optional positions may stay blank
  e->SetEditMask("");
  e->SetText("");
  EXPECT_NO_THROW(e->ValidateEdit());
  e->Free();
}

TEST(MaskEdit, ResetAndPasteFromTheClipboard) {
  TCustomMaskEdit* e = NewEdit("000\\-00;0;_");
  e->SetText("11122");
  e->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(e->Handle()));
  e->SelectAll();
  ui::Type("9");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "9__-__"; })) << e->EditText();
  EXPECT_TRUE(e->Modified());
  e->Reset();
  EXPECT_EQ(e->EditText(), "111-22");
  EXPECT_FALSE(e->Modified());
  ASSERT_TRUE(ui::SetClipboardText(e->Handle(), "9a8-765"));
  e->SelectAll();
  ui::Type("{SHIFTINS}");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "987-65"; })) << e->EditText();
  EXPECT_EQ(e->Text(), "98765");
  // Ctrl+V and Shift+Delete (cut) go through the mask as well.
  ASSERT_TRUE(ui::SetClipboardText(e->Handle(), "44"));
  e->SetSelStart(4);
  e->SetSelLength(0);
  ui::CtrlKey('V');
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "987-44"; })) << e->EditText();
  e->SetSelStart(1);
  e->SetSelLength(3);
  ui::Press(VK_DELETE, true);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "9__-44"; })) << e->EditText();
  e->SetReadOnly(true);
  e->SelectAll();
  ui::Type("{SHIFTINS}1{DEL}{BS}");
  ui::CtrlKey('V');  // keys that change nothing (the helpers return once they have been handled)
  EXPECT_EQ(e->EditText(), "9__-44");
  e->Free();
}

}  // namespace
