// Forms as the designer writes them, read from their streams: each of the set's controls
// holds what its form set, and the values behave (the parent's colour and hints followed, a glyph
// drawn in the designer shown on the button, Tab passing over a control without a tab stop,
// a real double click reaching the form's handler).
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "FormReader.h"
#include "Forms.h"
#include "Graphics.h"
#include "Kxdbcomb.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "TypInfo.h"
#include "kxdbdatetimepicker.h"
#include "kxdbedit.h"
#include "kxmonthcalendar.h"
#include "kxriched.h"
#include "kxrichPageSetup.h"
#include "testSupport.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using testsupport::WaitUntil;

namespace {

// The root of the test forms: every handler name binds to a handler that notes the name.
class TPublishedForm : public TForm {
  VCL_CLASS(TPublishedForm, TForm)
 public:
  using TForm::TForm;
  std::vector<std::string> fired;
  bool Fired(const std::string& name) const {
    for (const std::string& f : fired)
      if (f == name) return true;
    return false;
  }
  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    auto note = [this, method] { fired.push_back(method); };
    if (type == "TNotifyEvent") {
      *static_cast<TNotifyEvent*>(event) = [note](TObject*) { note(); };
    } else if (type == "TKeyEvent") {
      *static_cast<TKeyEvent*>(event) = [note](TObject*, WORD&, TShiftState) { note(); };
    } else if (type == "TKeyPressEvent") {
      *static_cast<TKeyPressEvent*>(event) = [note](TObject*, char&) { note(); };
    } else if (type == "TMouseEvent") {
      *static_cast<TMouseEvent*>(event) = [note](TObject*, TMouseButton, TShiftState, int, int) { note(); };
    } else if (type == "TMouseMoveEvent") {
      *static_cast<TMouseMoveEvent*>(event) = [note](TObject*, TShiftState, int, int) { note(); };
    } else if (type == "TRichEditSaveClipboard") {
      *static_cast<TRichEditSaveClipboard*>(event) = [note](TObject*, int, int, bool&) { note(); };
    } else if (type == "TRichEditResizeEvent") {
      *static_cast<TRichEditResizeEvent*>(event) = [note](TObject*, RECT) { note(); };
    } else {
      return false;
    }
    return true;
  }
};

// The form of the resource, read into a new root (null, with the failure, when it fails).
TPublishedForm* Load(const char* resource) {
  RegisterComponentClass<TPublishedForm>();
  RegisterComponentClass<TEdit>();
  RegisterComponentClass<TPopupMenu>();
  RegisterComponentClass<kx::TkxDBEdit>();
  RegisterComponentClass<kx::TkxDBComboBox>();
  RegisterComponentClass<kx::TkxDBDateTimePicker>();
  RegisterComponentClass<kx::TkxDBRichEdit>();
  RegisterComponentClass<kx::TkxMonthCalendar>();
  RegisterComponentClass<kx::TkxPageSetupDialog>();
  auto* form = Create<TPublishedForm>(nullptr);
  try {
    if (!ReadComponentResource(GetModuleHandleA(nullptr), resource, form)) {
      ADD_FAILURE() << "no resource " << resource;
      form->Free();
      return nullptr;
    }
  } catch (const Exception& e) {
    ADD_FAILURE() << resource << ": " << e.Message();
    form->Free();
    return nullptr;
  }
  return form;
}

struct Loaded {
  TPublishedForm* form;
  explicit Loaded(const char* resource) : form(Load(resource)) {}
  ~Loaded() {
    if (form) form->Free();
  }
  template <class T>
  T* Find(const char* name) const {
    return dynamic_cast<T*>(form->FindComponent(name));
  }
  bool Show() {
    form->Show();
    return testsupport::WaitInFront(form->Handle());
  }
};

// Each event the form named is bound on the control (handlers of the root's BindMethod).
void ExpectBound(TObject* control, std::initializer_list<std::pair<const char*, const char*>> events) {
  for (const auto& [name, type] : events) {
    const TPropInfo* p = GetPropInfo(control, name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->TypeName, type) << name;
    EXPECT_TRUE(p->Address != nullptr) << name;
  }
}

// Follows the parent's colour while ParentColor is on; a colour of its own turns it off.
void ExpectFollowsParentColour(TForm* form, TControl* control) {
  EXPECT_TRUE(control->ParentColor());
  EXPECT_EQ(control->Color(), TColor(0x808000)) << "clTeal of the form";
  form->SetColor(TColor(0x008080));
  EXPECT_EQ(control->Color(), TColor(0x008080));
  control->SetColor(clRed);
  EXPECT_FALSE(control->ParentColor());
  form->SetColor(TColor(0x800000));
  EXPECT_EQ(control->Color(), clRed);
  control->SetParentColor(true);
  EXPECT_EQ(control->Color(), TColor(0x800000));
}

// ShowHint and ParentShowHint as the form set them, also by name; while ParentShowHint is on
// each change of the form's ShowHint reaches the control, a value of the control's own turns
// it off, and turning it on again takes the form's.
void ExpectHintsAsSet(TForm* form, TControl* control, bool showHint, bool parentShowHint) {
  EXPECT_EQ(control->ShowHint(), showHint);
  EXPECT_EQ(control->ParentShowHint(), parentShowHint);
  EXPECT_EQ(GetPropValue(control, "ShowHint").AsBoolean(), showHint);
  EXPECT_EQ(GetPropValue(control, "ParentShowHint").AsBoolean(), parentShowHint);
  form->SetShowHint(!form->ShowHint());
  EXPECT_EQ(control->ShowHint(), parentShowHint ? form->ShowHint() : showHint);
  const bool own = !control->ShowHint();
  control->SetShowHint(own);
  EXPECT_FALSE(control->ParentShowHint());
  form->SetShowHint(!own);
  EXPECT_EQ(control->ShowHint(), own);
  control->SetParentShowHint(true);
  EXPECT_EQ(control->ShowHint(), !own);
}

// Pixels of the window's picture that are pure red (the test glyph's colour).
int RedPixels(HWND window) {
  testsupport::Picture p = testsupport::CaptureWindow(window, true);
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if ((p.At(x, y) & 0xFFFFFF) == 0xFF0000) ++n;
  return n;
}

// A system colour as the pictures hold it (0x00RRGGBB).
uint32_t PictureColour(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A double click of the left button at the screen point, by SendInput.
bool DoubleClick(HWND form, POINT screen) {
  SetCursorPos(screen.x, screen.y);
  INPUT in[4] = {};
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  in[0].mi.dwFlags = in[2].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = in[3].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(4, in, sizeof(INPUT));
  return testsupport::WaitInputTaken(form);
}

POINT TextPoint(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  return POINT{r.left + 12, (r.top + r.bottom) / 2};
}

TEST(PublishedForms, EditHoldsWhatItsFormSet) {
  Loaded f("PUBEDITFORM");
  ASSERT_NE(f.form, nullptr);
  auto* edit = f.Find<kx::TkxDBEdit>("Edit1");
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->AutoSelect());
  EXPECT_FALSE(edit->AutoSize());
  EXPECT_EQ(edit->CharCase(), ecUpperCase);
  EXPECT_FALSE(edit->Ctl3D());
  EXPECT_FALSE(edit->ParentCtl3D());
  EXPECT_EQ(edit->MaxLength(), 30);
  EXPECT_FALSE(edit->ParentFont());
  EXPECT_FALSE(f.form->ShowHint());
  ExpectHintsAsSet(f.form, edit, true, false);
  EXPECT_EQ(edit->PopupMenu(), f.form->FindComponent("PopupMenu1"));
  EXPECT_NE(edit->PopupMenu(), nullptr);
  EXPECT_FALSE(edit->TabStop());
  EXPECT_FALSE(edit->AutoFillDate());
  EXPECT_EQ(edit->UnboundAlignment(), taRightJustify);
  EXPECT_FALSE(edit->UsePictureMask());
  EXPECT_TRUE(edit->WantReturns());
  EXPECT_FALSE(edit->WordWrap());
  EXPECT_TRUE(edit->OnDblClick && edit->OnMouseDown && edit->OnMouseMove && edit->OnMouseUp && edit->OnClick &&
              edit->OnEnter && edit->OnExit && edit->OnKeyDown && edit->OnKeyPress && edit->OnKeyUp);
  ExpectBound(edit, {{"OnDblClick", "TNotifyEvent"},
                     {"OnMouseDown", "TMouseEvent"},
                     {"OnMouseMove", "TMouseMoveEvent"},
                     {"OnMouseUp", "TMouseEvent"}});
  ExpectFollowsParentColour(f.form, edit);
  // The parent's 3D look reaches a control that follows it again.
  edit->SetParentCtl3D(true);
  EXPECT_TRUE(edit->Ctl3D());
  f.form->SetCtl3D(false);
  EXPECT_FALSE(edit->Ctl3D());

  // Tab passes over the edit; a real double click on it reaches the form's handler.
  ASSERT_TRUE(f.Show());
  auto* other = f.Find<TEdit>("Other1");
  other->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return other->Focused(); }));
  testsupport::PressKeys({VK_TAB});
  testsupport::PumpFor(50);
  EXPECT_FALSE(edit->Focused());
  f.form->fired.clear();
  ASSERT_TRUE(DoubleClick(f.form->Handle(), TextPoint(edit->Handle())));
  EXPECT_TRUE(WaitUntil([&] { return f.form->Fired("DoubleClicked"); }));
}

TEST(PublishedForms, ComboBoxHoldsWhatItsFormSetAndItsButtonTheGlyph) {
  Loaded f("PUBCOMBOFORM");
  ASSERT_NE(f.form, nullptr);
  auto* combo = f.Find<kx::TkxDBComboBox>("Combo1");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->ButtonStyle(), kx::cbsCustom);
  ASSERT_EQ(combo->ButtonGlyph()->Width(), 8);
  EXPECT_EQ(combo->ButtonGlyph()->Height(), 8);
  EXPECT_EQ(combo->ButtonGlyph()->Pixel(3, 3), 0xFF0000u);
  EXPECT_EQ(combo->ButtonGlyph()->Pixel(0, 7), 0xFFFFFFu) << "the file's first row is the bottom one";
  EXPECT_FALSE(combo->Ctl3D());
  EXPECT_FALSE(combo->ParentCtl3D());
  EXPECT_FALSE(combo->ParentFont());
  EXPECT_TRUE(f.form->ShowHint());
  ExpectHintsAsSet(f.form, combo, false, false);
  EXPECT_EQ(combo->PopupMenu(), f.form->FindComponent("PopupMenu1"));
  EXPECT_FALSE(combo->TabStop());
  ExpectBound(combo, {{"OnDblClick", "TNotifyEvent"}});
  EXPECT_TRUE(combo->OnDblClick);
  ExpectFollowsParentColour(f.form, combo);
  // The glyph read from the form is the button's.
  const TBitmap& onButton = combo->Button()->Glyph();
  ASSERT_EQ(onButton.Width(), 8);
  EXPECT_EQ(onButton.Pixel(3, 3), 0xFF0000u);

  // On screen, with another control focused, the button shows the glyph (its 63 red pixels:
  // the bottom-left one is the key colour), and its raised edge unless it is flat.
  ASSERT_TRUE(f.Show());
  auto* other = f.Find<TEdit>("Other1");
  ASSERT_NE(other, nullptr);
  other->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return other->Focused(); }));
  ASSERT_FALSE(combo->Focused());
  HWND host = combo->ButtonHost()->Handle();
  const uint32_t darkShadow = PictureColour(GetSysColor(COLOR_3DDKSHADOW));
  const uint32_t shadow = PictureColour(GetSysColor(COLOR_BTNSHADOW));
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "not flat");
    combo->ButtonEffects()->SetFlat(flat);
    combo->Invalidate();
    EXPECT_TRUE(WaitUntil([&] { return RedPixels(host) == 63; })) << RedPixels(host);
    // The button's bottom row and the one above it, left of the middle (clear of the glyph).
    TControl* button = combo->Button();
    int x = button->Left() + 3, bottom = button->Top() + button->Height() - 1;
    auto edge = [&] {
      testsupport::Picture p = testsupport::CaptureWindow(host, true);
      return std::pair<uint32_t, uint32_t>{p.At(x, bottom) & 0xFFFFFF, p.At(x, bottom - 1) & 0xFFFFFF};
    };
    const std::pair<uint32_t, uint32_t> raised{darkShadow, shadow};
    if (flat)
      EXPECT_TRUE(WaitUntil([&] { return edge().first != darkShadow && edge().second != shadow; }))
          << std::hex << edge().first << " " << edge().second;
    else
      EXPECT_TRUE(WaitUntil([&] { return edge() == raised; })) << std::hex << edge().first << " " << edge().second;
  }
  testsupport::KeepWindowPicture(f.form->Handle(), "combo", true);
}

TEST(PublishedForms, PickerHoldsWhatItsFormSetShowsItsGlyphAndTakesADoubleClick) {
  Loaded f("PUBPICKERFORM");
  ASSERT_NE(f.form, nullptr);
  auto* picker = f.Find<kx::TkxDBDateTimePicker>("Picker1");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->ButtonStyle(), kx::cbsCustom);
  ASSERT_EQ(picker->ButtonGlyph()->Width(), 8);
  EXPECT_TRUE(picker->AutoSize());
  EXPECT_FALSE(picker->ParentFont());
  EXPECT_TRUE(f.form->ShowHint());
  ExpectHintsAsSet(f.form, picker, true, true);
  EXPECT_EQ(picker->PopupMenu(), f.form->FindComponent("PopupMenu1"));
  ExpectBound(picker, {{"OnDblClick", "TNotifyEvent"}});
  ExpectFollowsParentColour(f.form, picker);
  ASSERT_TRUE(f.Show());
  picker->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return picker->Focused(); }));
  // The glyph read from the form is on the button; the form's 30 pixels became the
  // height of one line of the font.
  HWND host = picker->ButtonHost()->Handle();
  EXPECT_TRUE(WaitUntil([&] { return RedPixels(host) >= 30; })) << RedPixels(host);
  EXPECT_LT(picker->Height(), 30);
  // A glyph changed in place shows too.
  TBitmap blue(8, 8);
  blue.Canvas().Brush().SetColor(TColor(0xFF0000));  // BGR: blue
  blue.Canvas().FillRect(RECT{0, 0, 8, 8});
  blue.Canvas().Brush().SetColor(clWhite);
  blue.Canvas().FillRect(RECT{0, 7, 1, 8});
  picker->ButtonGlyph()->Assign(&blue);
  EXPECT_TRUE(WaitUntil([&] { return RedPixels(host) == 0; })) << RedPixels(host);
  // A real double click on the text fires the form's handler.
  f.form->fired.clear();
  ASSERT_TRUE(DoubleClick(f.form->Handle(), TextPoint(picker->Handle())));
  EXPECT_TRUE(WaitUntil([&] { return f.form->Fired("DoubleClicked"); }));
}

TEST(PublishedForms, RichEditHoldsWhatItsFormSet) {
  Loaded f("PUBRICHFORM");
  ASSERT_NE(f.form, nullptr);
  auto* rich = f.Find<kx::TkxDBRichEdit>("Rich1");
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ(rich->Alignment(), taCenter);
  EXPECT_FALSE(rich->Ctl3D());
  EXPECT_FALSE(rich->ParentCtl3D());
  EXPECT_FALSE(rich->ParentFont());
  ExpectHintsAsSet(f.form, rich, true, false);
  EXPECT_EQ(rich->PopupMenu(), f.form->FindComponent("PopupMenu1"));
  EXPECT_FALSE(rich->TabStop());
  EXPECT_TRUE(rich->OnSaveClipboard && rich->OnResizeRequest && rich->OnDblClick && rich->OnMouseMove);
  ExpectBound(rich, {{"OnSaveClipboard", "TRichEditSaveClipboard"},
                     {"OnResizeRequest", "TRichEditResizeEvent"},
                     {"OnDblClick", "TNotifyEvent"},
                     {"OnMouseMove", "TMouseMoveEvent"}});
  ExpectFollowsParentColour(f.form, rich);
  // The window centres its paragraphs, and its size request reaches the form's handler.
  ASSERT_TRUE(f.Show());
  EXPECT_NE(GetWindowLongA(rich->Handle(), GWL_STYLE) & ES_CENTER, 0);
  f.form->fired.clear();
  SendMessageA(rich->Handle(), EM_REQUESTRESIZE, 0, 0);
  EXPECT_TRUE(f.form->Fired("ResizeAsked"));
}

TEST(PublishedForms, MonthCalendarTakesItsParentsColour) {
  Loaded f("PUBCALENDARFORM");
  ASSERT_NE(f.form, nullptr);
  auto* cal = f.Find<kx::TkxMonthCalendar>("Calendar1");
  ASSERT_NE(cal, nullptr);
  EXPECT_FALSE(cal->TabStop());
  ExpectFollowsParentColour(f.form, cal);
}

}  // namespace

// The page setup dialog takes what a common dialog publishes: Ctl3D, HelpContext and the
// handlers of OnShow and OnClose.
TEST(PublishedForms, PageSetupDialogHoldsWhatItsFormSet) {
  Loaded f("PUBPAGESETUPFORM");
  ASSERT_NE(f.form, nullptr);
  auto* dialog = f.Find<kx::TkxPageSetupDialog>("PageSetupDialog1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->Ctl3D());
  EXPECT_EQ(dialog->HelpContext(), 4131);
  ExpectBound(dialog, {{"OnShow", "TNotifyEvent"}, {"OnClose", "TNotifyEvent"}});
  ASSERT_TRUE(dialog->OnShow && dialog->OnClose);
  dialog->OnShow(dialog);
  EXPECT_TRUE(f.form->Fired("PageSetupShown"));
  dialog->OnClose(dialog);
  EXPECT_TRUE(f.form->Fired("PageSetupClosed"));
}
