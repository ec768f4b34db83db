// The edit's window: styles made from BorderStyle, PasswordChar, CharCase and the two
// read-only states (read back with GetWindowLong), properties written by name, Modified in
// step with the window's EM_GETMODIFY, RecreateWnd keeping text, selection and the modified
// flag, AutoSelect and AutoSize, and cut, paste and undo through the Clipboard on the
// message routes a descendant overrides. Keys are sent with SendInput.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "Forms.h"
#include "Mask.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// Drives real edit windows on one visible form and compares what the control reports with what
// Windows says about the same handle. A test places an edit on the form, focuses it, waits for the
// form to be in front, sends keys and then polls for the expected text, because typed input is
// handled only as messages are processed. Routed counts the messages reaching each overridable
// handler before passing them on, and GuardedMaskEdit adds a veto that can be switched. The form
// is made once and kept, while each test frees its own controls at its end.
TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(70, 70, 420, 220);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// The shared form is owner and parent and lasts for the whole run, so the caller has to Free the
// control or it stays around for later tests.
template <class T>
T* NewEdit(const std::string& text = std::string()) {
  T* e = Create<T>(SharedForm());
  e->SetParent(SharedForm());
  e->SetBounds(10, 10, 200, 22);
  e->SetText(text);
  return e;
}

DWORD Style(TWinControl* c) { return DWORD(GetWindowLongA(c->Handle(), GWL_STYLE)); }
DWORD ExStyle(TWinControl* c) { return DWORD(GetWindowLongA(c->Handle(), GWL_EXSTYLE)); }
bool WindowModified(TWinControl* c) { return SendMessageA(c->Handle(), EM_GETMODIFY, 0, 0) != 0; }

// Gives an empty string when the clipboard holds no text and a marker when it cannot be opened, so
// the two failures look different in a comparison. The data handle belongs to the clipboard: it is
// unlocked here but must not be freed.
std::string ClipboardText(HWND owner) {
  std::string text;
  if (!OpenClipboard(owner)) return "<clipboard busy>";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Counts the messages that reach each route.
template <class Base>
class Routed : public Base {
 public:
  using Base::Base;
  // A key is created at zero on first use, so a route never taken reads as 0. Except for
  // createparams, the count rises before the base handler runs, whatever that handler then does.
  std::map<std::string, int> seen;

 protected:
  void WMPaint(TMessage& m) override {
    ++seen["paint"];
    Base::WMPaint(m);
  }
  void WMSetFocus(TMessage& m) override {
    ++seen["setfocus"];
    Base::WMSetFocus(m);
  }
  void WMKillFocus(TMessage& m) override {
    ++seen["killfocus"];
    Base::WMKillFocus(m);
  }
  void WMCut(TMessage& m) override {
    ++seen["cut"];
    Base::WMCut(m);
  }
  void WMPaste(TMessage& m) override {
    ++seen["paste"];
    Base::WMPaste(m);
  }
  void WMUndo(TMessage& m) override {
    ++seen["undo"];
    Base::WMUndo(m);
  }
  void CMEnter(TMessage& m) override {
    ++seen["enter"];
    Base::CMEnter(m);
  }
  void CMExit(TMessage& m) override {
    ++seen["exit"];
    Base::CMExit(m);
  }
  // Runs when a window is being made, so this count shows how often the control's window was
  // created.
  void CreateParams(TCreateParams& p) override {
    Base::CreateParams(p);
    ++seen["createparams"];
  }
};
using RoutedEdit = Routed<TEdit>;

// A masked edit that a descendant allows to change, or not.
class GuardedMaskEdit : public Routed<TMaskEdit> {
 public:
  using Routed<TMaskEdit>::Routed;
  // Read at every request, so a test can switch it on a live control.
  bool allow = true;
  int asked = 0;

 protected:
  bool EditCanModify() override {
    ++asked;
    return allow;
  }
};

TEST(EditWindow, StylesFollowTheProperties) {
  struct Case {
    const char* what;
    std::function<void(TCustomEdit*)> set;
    // Bits in style and exStyle must all be present, those in noStyle and noExStyle all absent; 0
    // checks nothing.
    DWORD style, noStyle, exStyle, noExStyle;
  };
  const Case cases[] = {
      {"default", [](TCustomEdit*) {}, ES_AUTOHSCROLL, ES_READONLY | ES_PASSWORD | ES_UPPERCASE | ES_LOWERCASE,
       WS_EX_CLIENTEDGE, 0},
      {"BorderStyle bsNone by name", [](TCustomEdit* e) { SetPropValue(e, "BorderStyle", Variant(int(bsNone))); },
       0, 0, 0, WS_EX_CLIENTEDGE},
      {"PasswordChar", [](TCustomEdit* e) { e->SetPasswordChar('#'); }, ES_PASSWORD, 0, WS_EX_CLIENTEDGE, 0},
      {"CharCase upper by name", [](TCustomEdit* e) { SetPropValue(e, "CharCase", Variant(int(ecUpperCase))); },
       ES_UPPERCASE, ES_LOWERCASE, 0, 0},
      {"CharCase lower", [](TCustomEdit* e) { e->SetCharCase(ecLowerCase); }, ES_LOWERCASE, ES_UPPERCASE, 0, 0},
      {"ReadOnly", [](TCustomEdit* e) { e->SetReadOnly(true); }, ES_READONLY, 0, 0, 0},
      {"window read-only alone", [](TCustomEdit* e) { e->SetWindowReadOnly(true); }, ES_READONLY, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the window exists and on a live window (made again where the style needs it).
    for (bool live : {false, true}) {
      TEdit* e = Create<TEdit>(SharedForm());
      e->SetParent(SharedForm());
      e->SetText("Texto Misto");
      // Asking for the handle creates the window, so the setter meets a live one. Otherwise the
      // window first comes into being when Style asks for it, after the property was set.
      if (live) e->Handle();
      c.set(e);
      EXPECT_EQ(Style(e) & c.style, c.style) << live;
      EXPECT_EQ(Style(e) & c.noStyle, 0u) << live;
      EXPECT_EQ(ExStyle(e) & c.exStyle, c.exStyle) << live;
      EXPECT_EQ(ExStyle(e) & c.noExStyle, 0u) << live;
      e->Free();
    }
  }
}

TEST(EditWindow, PropertiesReadAndWrittenByName) {
  TEdit* e = NewEdit<TEdit>("abc");
  EXPECT_EQ(GetOrdProp(e, "BorderStyle"), int(bsSingle));
  SetPropValue(e, "BorderStyle", Variant(int(bsNone)));
  EXPECT_EQ(e->BorderStyle(), bsNone);
  EXPECT_EQ(GetOrdProp(e, "BorderStyle"), int(bsNone));
  SetPropValue(e, "PasswordChar", Variant(std::string("*")));
  EXPECT_EQ(e->PasswordChar(), '*');
  EXPECT_EQ(GetStrProp(e, "PasswordChar"), "*");
  EXPECT_EQ(SendMessageA(e->Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
  // By name the character travels as a string, and an empty one means '\0', which also removes the
  // password style.
  SetPropValue(e, "PasswordChar", Variant(std::string()));
  EXPECT_EQ(e->PasswordChar(), '\0');
  EXPECT_EQ(Style(e) & ES_PASSWORD, 0u);
  for (const char* name : {"AutoSelect", "AutoSize", "ReadOnly"}) {
    SetPropValue(e, name, Variant(true));
    EXPECT_TRUE(GetPropValue(e, name).AsBoolean()) << name;
  }
  EXPECT_TRUE(e->ReadOnly());
  // Setting ReadOnly carries the window's state along. The reverse does not hold: a window can be
  // read-only while ReadOnly stays false.
  EXPECT_TRUE(e->WindowReadOnly());
  SetPropValue(e, "MaxLength", Variant(7));
  EXPECT_EQ(SendMessageA(e->Handle(), EM_GETLIMITTEXT, 0, 0), 7);
  // The limit of 7 is above the three characters present, and remaking the window for earlier
  // properties has not lost them either.
  EXPECT_EQ(e->Text(), "abc");
  e->Free();
}

TEST(EditWindow, CharCaseTurnsTheTextAndWhatIsTyped) {
  TEdit* e = NewEdit<TEdit>("Misto");
  e->Handle();
  e->SetCharCase(ecUpperCase);
  EXPECT_EQ(e->Text(), "MISTO");
  e->SetFocus();
  ASSERT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
  // Puts the caret behind the five letters, so the typed "ab" is appended and turned to upper
  // case: MISTO becomes MISTOAB.
  e->SetSelStart(5);
  ui::Type("ab");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->Text() == "MISTOAB"; })) << e->Text();
  e->SetCharCase(ecLowerCase);
  EXPECT_EQ(e->Text(), "mistoab");
  e->Free();
}

TEST(EditWindow, ModifiedIsTheWindowsFlag) {
  TEdit* e = NewEdit<TEdit>("abc");
  e->SetModified(true);
  EXPECT_TRUE(WindowModified(e));
  // The flag is changed by message, bypassing the setter, so Modified gives the right answer only
  // if it follows the window.
  SendMessageA(e->Handle(), EM_SETMODIFY, FALSE, 0);
  EXPECT_FALSE(e->Modified());
  SendMessageA(e->Handle(), EM_SETMODIFY, TRUE, 0);
  EXPECT_TRUE(e->Modified());
  // The flag is still set from the step above, so this shows that assigning text clears it.
  e->SetText("novo");
  EXPECT_FALSE(e->Modified());
  EXPECT_FALSE(WindowModified(e));
  e->SetFocus();
  ASSERT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
  e->SetSelStart(4);
  ui::Type("x");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->Text() == "novox"; })) << e->Text();
  EXPECT_TRUE(e->Modified());
  EXPECT_TRUE(WindowModified(e));
  e->Free();
}

TEST(EditWindow, RecreateWndKeepsTextSelectionAndModified) {
  struct Case {
    const char* what;
    bool typed;
    int selStart, selLength;
    bool windowReadOnly;
  };
  const Case cases[] = {
      {"typed, caret inside", true, 2, 0, false},
      {"typed, range selected", true, 1, 3, false},
      {"set from code, range selected, window read-only", false, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // AutoSelect (on) does not take the kept selection away when the focus comes back.
    RoutedEdit* e = NewEdit<RoutedEdit>("abcdef");
    e->SetFocus();
    ASSERT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
    if (c.typed) {
      // Typing behind the sixth character does two jobs: it makes the text "abcdefg" and it sets
      // the modified flag that the new window must inherit.
      e->SetSelStart(6);
      ui::Type("g");
      ASSERT_TRUE(testsupport::WaitUntil([&] { return e->Text() == "abcdefg"; })) << e->Text();
    }
    std::string text = e->Text();
    e->SetWindowReadOnly(c.windowReadOnly);
    // Start goes before length, since the length counts from the start: 1 and 3 select "bcd".
    e->SetSelStart(c.selStart);
    e->SetSelLength(c.selLength);
    HWND before = e->Handle();
    // Read after the read-only change and the selection, so that only the border change is counted
    // below.
    int made = e->seen["createparams"];
    // A style change remakes the window.
    e->SetBorderStyle(bsNone);
    EXPECT_EQ(e->seen["createparams"], made + 1);
    EXPECT_NE(e->Handle(), before);
    EXPECT_EQ(e->Text(), text);
    EXPECT_EQ(e->SelStart(), c.selStart);
    EXPECT_EQ(e->SelLength(), c.selLength);
    // Only typing marks the edit as modified; in the case set from code the flag must stay off in
    // the new window too.
    EXPECT_EQ(e->Modified(), c.typed);
    EXPECT_EQ(WindowModified(e), c.typed);
    EXPECT_EQ((Style(e) & ES_READONLY) != 0, c.windowReadOnly);
    EXPECT_FALSE(e->ReadOnly());
    // And the focus came back to it.
    EXPECT_TRUE(e->Focused());
    e->Free();
  }
}

TEST(EditWindow, AutoSelectSelectsAllWhenTabbedInto) {
  for (bool autoSelect : {true, false}) {
    SCOPED_TRACE(autoSelect);
    RoutedEdit* first = NewEdit<RoutedEdit>("um");
    TEdit* second = NewEdit<TEdit>("dois tres");
    second->SetTop(40);
    second->SetAutoSelect(autoSelect);
    // Gives the edit a caret of its own before the focus arrives, so a full selection afterwards
    // can only come from AutoSelect.
    second->SetSelStart(2);
    first->SetFocus();
    ASSERT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
    ui::Type("{TAB}");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return second->Focused(); }));
    // "dois tres" has 9 characters; without AutoSelect nothing is selected.
    EXPECT_EQ(second->SelLength(), autoSelect ? 9 : 0);
    EXPECT_GE(first->seen["killfocus"], 1);
    EXPECT_GE(first->seen["exit"], 1);
    first->Free();
    second->Free();
  }
}

TEST(EditWindow, AutoSizeTakesTheHeightOfTheFontsLine) {
  TEdit* e = NewEdit<TEdit>("Ag");
  e->SetHeight(40);
  e->Handle();
  e->SetAutoSize(true);
  auto lineHeight = [&] {
    HDC dc = GetDC(e->Handle());
    // A fresh device context carries the system font, so the edit's own font has to be selected
    // before measuring. The old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(e->Handle(), WM_GETFONT, 0, 0)));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(e->Handle(), dc);
    return int(tm.tmHeight);
  };
  // The expected height is the font's line plus eight border widths: with a border of 1 pixel, a
  // line of 16 gives 24.
  EXPECT_EQ(e->Height(), lineHeight() + 8 * GetSystemMetrics(SM_CYBORDER));
  int small = e->Height();
  // A negative height asks for the character height in pixels. The edit must refit itself on the
  // font change alone, with no further call.
  e->Font().SetHeight(-27);
  EXPECT_GT(e->Height(), small);
  EXPECT_EQ(e->Height(), lineHeight() + 8 * GetSystemMetrics(SM_CYBORDER));
  RECT r;
  // Checks that the window itself grew, not just the stored property.
  GetWindowRect(e->Handle(), &r);
  EXPECT_EQ(r.bottom - r.top, e->Height());
  // Without a border the height stays as set.
  e->SetBorderStyle(bsNone);
  e->SetHeight(50);
  // Goes back to the default font's height; with AutoSize still on, this would refit an edit that
  // has a border.
  e->Font().SetHeight(TFont().Height());
  EXPECT_EQ(e->Height(), 50);
  e->Free();
}

TEST(EditWindow, CutPasteAndUndoThroughTheClipboardAndTheirRoutes) {
  RoutedEdit* e = NewEdit<RoutedEdit>("abcdef");
  e->SetFocus();
  ASSERT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
  EXPECT_GE(e->seen["setfocus"], 1);
  EXPECT_GE(e->seen["enter"], 1);
  // Keys: Ctrl+X, Ctrl+V, Ctrl+Z reach the window's own messages.
  e->SetSelStart(2);
  // Selects "cd", leaving "abef" after the cut.
  e->SetSelLength(2);
  ui::CtrlKey('X');
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->Text() == "abef"; })) << e->Text();
  EXPECT_EQ(ClipboardText(e->Handle()), "cd");
  EXPECT_EQ(e->seen["cut"], 1);
  EXPECT_TRUE(e->Modified());
  // Cleared so that the paste below has to set the flag by itself.
  e->SetModified(false);
  e->SetSelStart(4);
  ui::CtrlKey('V');
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->Text() == "abefcd"; })) << e->Text();
  EXPECT_EQ(e->seen["paste"], 1);
  EXPECT_TRUE(e->Modified());
  EXPECT_TRUE(e->CanUndo());
  // Takes back the paste only, not the earlier cut.
  ui::CtrlKey('Z');
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->Text() == "abef"; })) << e->Text();
  EXPECT_EQ(e->seen["undo"], 1);
  // The methods take the same routes.
  ASSERT_TRUE(ui::SetClipboardText(e->Handle(), "XY"));
  e->SelectAll();
  e->PasteFromClipboard();
  EXPECT_EQ(e->Text(), "XY");
  // One paste came from the key and one from the method, so both went through the same handler.
  EXPECT_EQ(e->seen["paste"], 2);
  e->SetSelStart(0);
  e->SetSelLength(1);
  e->CutToClipboard();
  EXPECT_EQ(e->Text(), "Y");
  EXPECT_EQ(ClipboardText(e->Handle()), "X");
  EXPECT_EQ(e->seen["cut"], 2);
  e->Undo();
  EXPECT_EQ(e->Text(), "XY");
  EXPECT_EQ(e->seen["undo"], 2);
  e->ClearUndo();
  EXPECT_FALSE(e->CanUndo());
  // A read-only window takes none of it.
  e->SetReadOnly(true);
  e->SelectAll();
  e->PasteFromClipboard();
  e->CutToClipboard();
  // The cut and paste methods may be called on a read-only edit; they simply leave the text as it
  // was.
  EXPECT_EQ(e->Text(), "XY");
  ui::Repaint(e->Handle());
  EXPECT_GE(e->seen["paint"], 1);
  e->Free();
}

TEST(EditWindow, MaskedPastesAndCutsTakeTheRoutesAndHeedReadOnlyAndEditCanModify) {
  GuardedMaskEdit* e = NewEdit<GuardedMaskEdit>();
  // The doubled backslash is C++ escaping for one, which makes the hyphen a literal of the mask.
  // Empty positions show as underscores, so pasting 12345 fills the digits around the hyphen:
  // 123-45.
  e->SetEditMask("000\\-00;0;_");
  e->SetFocus();
  ASSERT_TRUE(testsupport::WaitInFront(SharedForm()->Handle()));
  ASSERT_TRUE(ui::SetClipboardText(e->Handle(), "12345"));
  e->SelectAll();
  ui::CtrlKey('V');
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "123-45"; })) << e->EditText();
  EXPECT_EQ(e->seen["paste"], 1);
  e->SetSelStart(0);
  e->SetSelLength(2);
  ui::CtrlKey('X');
  // Cutting under a mask blanks the two positions instead of closing the gap, so the later digits
  // keep their places.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "__3-45"; })) << e->EditText();
  EXPECT_EQ(e->seen["cut"], 1);
  EXPECT_EQ(ClipboardText(e->Handle()), "12");
  // The clipboard now holds the "12" just cut, and pasting it at the start fills the two blanks
  // again.
  ui::Type("{SHIFTINS}");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "123-45"; })) << e->EditText();
  EXPECT_EQ(e->seen["paste"], 2);
  // The window held read-only apart from the property refuses keys and pastes.
  e->SetWindowReadOnly(true);
  EXPECT_FALSE(e->ReadOnly());
  e->SetSelStart(0);
  ui::Type("9");
  e->PasteFromClipboard();
  // No change of text is expected, so there is nothing to poll for; the keys must have been
  // processed before the text is compared, or the check would pass too early.
  ASSERT_TRUE(testsupport::WaitInputTaken(e->Handle()));
  EXPECT_EQ(e->EditText(), "123-45");
  e->SetWindowReadOnly(false);
  e->SetSelStart(0);
  ui::Type("9");
  // The typed 9 replaces the 1 at the caret instead of pushing the digits along.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return e->EditText() == "923-45"; })) << e->EditText();
  // A descendant that refuses the change keeps the text from keys, pastes and cuts alike.
  e->allow = false;
  // Restarted so that only the refused attempts below are counted.
  e->asked = 0;
  e->SetSelStart(0);
  ui::Type("8{DEL}{BS}");
  ui::CtrlKey('V');
  e->SelectAll();
  e->CutToClipboard();
  ASSERT_TRUE(testsupport::WaitInputTaken(e->Handle()));
  EXPECT_EQ(e->EditText(), "923-45");
  // Five attempts were made: the digit, Delete, Backspace, the paste and the cut. At least is used
  // because one attempt may ask more than once.
  EXPECT_GE(e->asked, 5);
  e->Free();
}

}  // namespace
