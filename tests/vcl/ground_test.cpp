// The control ground under real input: library messages on focus moves and property
// changes, notifications reflected to the child they concern, windows made again with their
// state, fonts that follow the parent, mouse and wheel events, self-painting controls and
// push buttons. Windows are shown under Xvfb and driven with SendInput.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Buttons.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "uiInput.h"

using namespace vcl;

namespace {

using Log = std::vector<std::string>;

// The pointer's entering and leaving (CM_MOUSEENTER, CM_MOUSELEAVE) are not recorded: they
// depend on where the pointer was left on the screen.
const char* MessageName(UINT msg) {
  switch (msg) {
    case CM_ENTER: return "enter";
    case CM_EXIT: return "exit";
    case CM_FONTCHANGED: return "font";
    case CM_PARENTFONTCHANGED: return "parentfont";
    case CM_COLORCHANGED: return "color";
    case CM_TEXTCHANGED: return "text";
    case CM_ENABLEDCHANGED: return "enabled";
    case CM_SHOWINGCHANGED: return "showing";
    case CM_CANCELMODE: return "cancelmode";
    case CN_KEYDOWN: return "cn_keydown";
    case CN_NOTIFY: return "cn_notify";
    default: return nullptr;
  }
}

// A control that writes the library messages it gets into a log, as "name:message".
template <class Base>
class Recorder : public Base {
 public:
  using Base::Base;
  Log* log = nullptr;
  LRESULT notifyResult = 0;
  void WndProc(TMessage& m) override {
    if (const char* n = MessageName(m.Msg); n && log) log->push_back(this->Name() + ":" + n);
    if (m.Msg == CN_COMMAND && log) {
      WORD code = HIWORD(m.WParam);
      const char* n = code == EN_SETFOCUS ? "setfocus" : code == EN_KILLFOCUS ? "killfocus"
                    : code == EN_CHANGE   ? "change"   : code == EN_UPDATE    ? "update" : "other";
      log->push_back(this->Name() + ":cn_command " + n);
    }
    if (m.Msg == CN_NOTIFY) {
      m.Result = notifyResult;
      return;
    }
    Base::WndProc(m);
  }
};

using RecEdit = Recorder<TEdit>;
using RecPanel = Recorder<TPanel>;

template <class T>
void SetLog(Recorder<T>* c, Log* log) {
  c->log = log;
}
inline void SetLog(TControl*, Log*) {}

struct FormScope {
  TForm* form = Create<TForm>();
  FormScope() { form->SetBounds(40, 40, 360, 240); }
  ~FormScope() { form->Free(); }
  template <class T>
  T* Add(const char* name, TWinControl* parent, int left, int top, Log* log = nullptr) {
    T* c = Create<T>(form);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(left, top, c->Width(), c->Height());
    SetLog(c, log);
    return c;
  }
};

std::string FaceName(HWND window) {
  HFONT f = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  if (!f || !GetObjectA(f, sizeof lf, &lf)) return std::string();
  return lf.lfFaceName;
}

TEST(ControlGround, EnterAndExitFollowTheTabOrder) {
  FormScope fs;
  Log log;
  auto* e1 = fs.Add<RecEdit>("e1", fs.form, 10, 10, &log);
  auto* e2 = fs.Add<RecEdit>("e2", fs.form, 10, 40, &log);
  auto* p = fs.Add<RecPanel>("p", fs.form, 10, 70, &log);
  p->SetBounds(10, 70, 200, 60);
  auto* e3 = fs.Add<RecEdit>("e3", p, 5, 5, &log);
  int exits = 0;
  e3->OnExit = [&](TObject*) { ++exits; };
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  e1->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(fs.form->Handle()));

  const struct {
    const char* name;
    bool shift;
    TWinControl* focused;
    Log expected;
  } steps[] = {
      {"tab into the next edit", false, e2,
       {"e1:cn_keydown", "e1:cn_command killfocus", "e1:exit", "e2:cn_command setfocus", "e2:enter"}},
      {"tab into the panel's edit", false, e3,
       {"e2:cn_keydown", "e2:cn_command killfocus", "e2:exit", "e3:cn_command setfocus", "p:enter", "e3:enter"}},
      {"tab wraps to the first", false, e1,
       {"e3:cn_keydown", "e3:cn_command killfocus", "e3:exit", "p:exit", "e1:cn_command setfocus", "e1:enter"}},
      {"shift-tab wraps back", true, e3,
       {"e1:cn_keydown", "e1:cn_command killfocus", "e1:exit", "e3:cn_command setfocus", "p:enter", "e3:enter"}},
      {"shift-tab leaves the panel", true, e2,
       {"e3:cn_keydown", "e3:cn_command killfocus", "e3:exit", "p:exit", "e2:cn_command setfocus", "e2:enter"}},
  };
  log.clear();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    ui::Press(VK_TAB, s.shift);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return s.focused->Focused(); }, 2000));
    // Shift+Tab brings two key notifications (Shift, then Tab); one is kept.
    Log got;
    for (const std::string& l : log)
      if (l.find("cn_keydown") == std::string::npos || got.empty()) got.push_back(l);
    EXPECT_EQ(got, s.expected);
    log.clear();
  }
  EXPECT_EQ(exits, 2);
  // The Tab characters were taken by the focus move, not typed.
  EXPECT_EQ(e1->Text(), "");
  EXPECT_EQ(e2->Text(), "");
}

TEST(ControlGround, NotificationsReachTheChild) {
  FormScope fs;
  Log log;
  auto* edit = fs.Add<RecEdit>("ed", fs.form, 10, 10, &log);
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  std::vector<WORD> keys;
  edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { keys.push_back(key); };
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  edit->SetFocus();
  log.clear();

  // A typed key: first the control's own key notification, then its key method; the
  // edit's EN_CHANGE comes back to it as a CN_COMMAND.
  ui::Type("a");
  EXPECT_EQ(edit->Text(), "a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(keys, (std::vector<WORD>{'A'}));
  EXPECT_EQ(log, (Log{"ed:cn_keydown", "ed:cn_command update", "ed:cn_command change"}));

  // WM_NOTIFY of a child window: the child answers.
  log.clear();
  edit->notifyResult = 77;
  NMHDR hdr{edit->Handle(), 1, UINT(-2)};  // a click notification
  EXPECT_EQ(SendMessageA(fs.form->Handle(), WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&hdr)), 77);
  EXPECT_EQ(log, (Log{"ed:cn_notify"}));
  // A WM_NOTIFY from a window that is no control of ours stays with the parent.
  hdr.hwndFrom = fs.form->Handle();
  log.clear();
  EXPECT_EQ(SendMessageA(fs.form->Handle(), WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&hdr)), 0);
  EXPECT_TRUE(log.empty());
}

TEST(ControlGround, PropertyChangesSendLibraryMessages) {
  FormScope fs;
  Log log;
  auto* p = fs.Add<RecPanel>("p", fs.form, 10, 10, &log);
  auto* inner = fs.Add<RecPanel>("q", p, 5, 5, &log);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  p->Handle();
  inner->Handle();
  const struct {
    const char* name;
    std::function<void()> change;
    Log expected;
  } cases[] = {
      {"colour", [&] { p->SetColor(clRed); }, {"p:color"}},
      {"same colour", [&] { p->SetColor(clRed); }, {}},
      {"caption", [&] { p->SetCaption("x"); }, {"p:text"}},
      // Disabling a window cancels its mouse modes.
      {"disabled", [&] { p->SetEnabled(false); }, {"p:enabled", "p:cancelmode"}},
      {"enabled", [&] { p->SetEnabled(true); }, {"p:enabled"}},
      {"hidden", [&] { p->SetVisible(false); }, {"p:showing", "q:showing"}},
      {"shown", [&] { p->SetVisible(true); }, {"p:showing", "q:showing"}},
      {"font", [&] { p->Font().SetName("Arial"); }, {"p:font", "q:parentfont", "q:font"}},
      {"cancel mode", [&] { SendMessageA(p->Handle(), WM_CANCELMODE, 0, 0); }, {"p:cancelmode"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    c.change();
    EXPECT_EQ(log, c.expected);
  }
  EXPECT_TRUE(IsWindowEnabled(p->Handle()));
  // No control of the library answers the data-link question by itself.
  EXPECT_EQ(p->Perform(CM_GETDATALINK, 0, 0), 0);
}

TEST(ControlGround, RecreatedWindowKeepsItsState) {
  FormScope fs;
  auto* box = fs.Add<TPanel>("box", fs.form, 10, 10);
  box->SetBounds(10, 10, 220, 90);
  auto* edit = fs.Add<TEdit>("ed", box, 8, 8);
  edit->Font().SetName("Arial");
  auto* hidden = fs.Add<TEdit>("hid", box, 8, 40);
  hidden->SetVisible(false);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  edit->SetFocus();
  ui::Type("abc");
  // Moved and resized by the window itself, not through the control.
  MoveWindow(edit->Handle(), 12, 14, 150, 23, TRUE);
  HWND oldBox = box->Handle(), oldEdit = edit->Handle();

  box->RecreateWnd();
  EXPECT_FALSE(IsWindow(oldBox));
  EXPECT_FALSE(IsWindow(oldEdit));
  ASSERT_TRUE(edit->HandleAllocated());
  HWND h = edit->Handle();
  EXPECT_EQ(GetParent(h), box->Handle());
  EXPECT_EQ(edit->Text(), "abc");
  EXPECT_TRUE(edit->Modified());
  RECT r{};
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, box->Handle(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 14);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, 23);
  EXPECT_EQ(edit->Left(), 12);
  EXPECT_EQ(FaceName(h), "Arial");
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_FALSE(IsWindowVisible(hidden->Handle()));
  // The control that held the focus has it again in its new window.
  EXPECT_TRUE(edit->Focused());
  edit->RecreateWnd();
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->Text(), "abc");
  // A control without a window has nothing to remake.
  TEdit* loose = Create<TEdit>(fs.form);
  loose->RecreateWnd();
  EXPECT_FALSE(loose->HandleAllocated());
}

TEST(ControlGround, ParentFontFollows) {
  FormScope fs;
  auto* box = fs.Add<TPanel>("box", fs.form, 10, 10);
  auto* edit = fs.Add<TEdit>("ed", box, 8, 8);
  auto* own = fs.Add<TEdit>("own", box, 8, 40);
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  EXPECT_TRUE(edit->ParentFont());

  fs.form->Font().SetName("Courier New");
  fs.form->Font().SetHeight(-13);
  EXPECT_EQ(box->Font().Name(), "Courier New");
  EXPECT_EQ(edit->Font().Name(), "Courier New");
  EXPECT_EQ(edit->Font().Height(), -13);
  EXPECT_EQ(FaceName(edit->Handle()), "Courier New");
  EXPECT_TRUE(edit->ParentFont());

  // A font set on the control itself stops the following.
  own->Font().SetName("Arial");
  EXPECT_FALSE(own->ParentFont());
  fs.form->Font().SetName("Times New Roman");
  EXPECT_EQ(edit->Font().Name(), "Times New Roman");
  EXPECT_EQ(FaceName(edit->Handle()), "Times New Roman");
  EXPECT_EQ(own->Font().Name(), "Arial");
  EXPECT_EQ(FaceName(own->Handle()), "Arial");
  // ...until ParentFont is set again.
  own->SetParentFont(true);
  EXPECT_EQ(own->Font().Name(), "Times New Roman");
  EXPECT_EQ(FaceName(own->Handle()), "Times New Roman");

  // A control placed under a parent takes its font; a font made default again gives the
  // window the system's GUI font back.
  TEdit* late = Create<TEdit>(fs.form);
  late->SetParent(fs.form);
  EXPECT_EQ(late->Font().Name(), "Times New Roman");
  TFont fresh;
  fs.form->Font().Assign(&fresh);
  EXPECT_EQ(late->Font().Name(), "MS Sans Serif");
  LOGFONTA gui{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
  EXPECT_EQ(FaceName(late->Handle()), gui.lfFaceName);
}

// A self-painting control: its colour, and a dark bar from the canvas; it logs its mouse.
class Swatch : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  Log log;

 protected:
  void Paint() override {
    RECT r{0, 0, Width(), Height()};
    Canvas().FillRect(r);
    Canvas().Brush().SetColor(clBlack);
    RECT bar{10, 10, 30, 20};
    Canvas().FillRect(bar);
  }
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override {
    log.push_back("down " + std::to_string(int(button)) + " " + std::to_string(shift & (ssShift | ssLeft | ssCtrl)) +
                  " " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseDown(button, shift, x, y);
  }
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override {
    log.push_back("up " + std::to_string(int(button)) + " " + std::to_string(shift & (ssShift | ssLeft | ssCtrl)) +
                  " " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseUp(button, shift, x, y);
  }
};

TEST(ControlGround, CustomControlPaintsAndHearsTheMouse) {
  FormScope fs;
  auto* sw = Create<Swatch>(fs.form);
  sw->SetParent(fs.form);
  sw->SetBounds(20, 20, 100, 60);
  sw->SetColor(clRed);
  int entered = 0, left = 0, wheel = 0;
  sw->OnMouseEnter = [&](TObject*) { ++entered; };
  sw->OnMouseLeave = [&](TObject*) { ++left; };
  sw->OnMouseWheel = [&](TObject*, TShiftState, int delta, POINT, bool& handled) {
    wheel += delta;
    handled = true;
  };
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  HWND h = sw->Handle();
  ui::Repaint(h);
  ui::Shot shot = ui::Capture(h);
  ASSERT_EQ(shot.width, 100);
  EXPECT_EQ(shot.At(60, 40) & 0xFFFFFF, 0xFF0000u);  // red, as 0x00RRGGBB
  EXPECT_EQ(shot.At(15, 15) & 0xFFFFFF, 0u);

  ui::ClickAt(h, 40, 30, true);
  ui::ClickAt(h, 41, 31);
  EXPECT_EQ(sw->log, (Log{"down 0 9 40,30", "up 0 1 40,30", "down 0 8 41,31", "up 0 0 41,31"}));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return entered == 1; }, 2000));
  ui::MoveTo(fs.form->Handle(), 300, 200);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return left == 1; }, 2000));
  sw->SetFocus();
  ui::MoveTo(h, 40, 30);
  ui::Wheel(WHEEL_DELTA);
  ui::Wheel(-2 * WHEEL_DELTA);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return wheel == -WHEEL_DELTA; }, 2000)) << wheel;
}

// A self-painting control that logs the wheel's notches it takes.
class Notched : public Swatch {
 public:
  using Swatch::Swatch;

 protected:
  bool DoMouseWheelDown(TShiftState shift, POINT mousePos) override {
    log.push_back("down");
    return Swatch::DoMouseWheelDown(shift, mousePos);
  }
  bool DoMouseWheelUp(TShiftState shift, POINT mousePos) override {
    log.push_back("up");
    return Swatch::DoMouseWheelUp(shift, mousePos);
  }
};

// The wheel's turns add up per control; each whole notch (WHEEL_DELTA) of the sum is one
// step down or up, the rest waits for the next turn. A turn that a handler of OnMouseWheel
// takes is no step and leaves the sum as it was.
TEST(ControlGround, TheWheelStepsByWholeNotchesPerControl) {
  FormScope fs;
  auto* a = Create<Notched>(fs.form);
  auto* b = Create<Notched>(fs.form);
  a->SetParent(fs.form);
  b->SetParent(fs.form);
  a->SetBounds(10, 10, 100, 60);
  b->SetBounds(10, 80, 100, 60);
  int downs = 0, ups = 0;
  a->OnMouseWheelDown = [&](TObject* sender, TShiftState, POINT, bool& handled) {
    EXPECT_EQ(sender, a);
    handled = ++downs % 2 == 0;
  };
  a->OnMouseWheelUp = [&](TObject*, TShiftState, POINT, bool& handled) {
    ++ups;
    handled = true;
  };
  bool taken = false;
  a->OnMouseWheel = [&](TObject*, TShiftState, int, POINT, bool& handled) { handled = taken; };
  ASSERT_TRUE(ui::ShowInFront(fs.form));
  auto turn = [](Notched* c, int delta) {
    SendMessageA(c->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(50, 50));
  };
  struct Step {
    Notched* control;
    int delta;
    bool takenByHandler;
    Log log;
  };
  const Step steps[] = {
      {a, -2 * WHEEL_DELTA, false, {"down", "down"}},
      {a, 0, false, {}},
      {a, -30, false, {}},
      {b, -90, false, {}},  // b has a sum of its own
      {a, -30, false, {}},
      {a, -30, false, {}},
      {a, -30, false, {"down"}},
      {a, WHEEL_DELTA + 40, false, {"up"}},
      {a, -WHEEL_DELTA, true, {}},  // taken by OnMouseWheel: a keeps its 40
      {a, 80, false, {"up"}},
      {b, -30, false, {"down"}},
      {b, 3 * WHEEL_DELTA, false, {"up", "up", "up"}},
  };
  for (size_t i = 0; i < sizeof steps / sizeof *steps; ++i) {
    const Step& s = steps[i];
    a->log.clear();
    b->log.clear();
    taken = s.takenByHandler;
    turn(s.control, s.delta);
    EXPECT_EQ(s.control->log, s.log) << "step " << i;
    EXPECT_TRUE((s.control == a ? b : a)->log.empty()) << "step " << i;
  }
  EXPECT_EQ(downs, 3);
  EXPECT_EQ(ups, 2);
  // Real input reaches the control that has the focus.
  taken = false;
  a->log.clear();
  a->SetFocus();
  ui::MoveTo(a->Handle(), 40, 30);
  ui::Wheel(-2 * WHEEL_DELTA);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return a->log.size() == 2; }, 2000));
  EXPECT_EQ(a->log, (Log{"down", "down"}));
  EXPECT_EQ(downs, 5);
}

TEST(ControlGround, ButtonsAreRealWindows) {
  FormScope fs;
  TButton* ok = Create<TButton>(fs.form);
  ok->SetParent(fs.form);
  ok->SetBounds(10, 10, 90, 28);
  ok->SetCaption("Confirmar");
  ok->SetModalResult(mrOk);
  TBitBtn* no = Create<TBitBtn>(fs.form);
  no->SetParent(fs.form);
  no->SetBounds(110, 10, 90, 28);
  no->SetKind(bkNo);
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  ASSERT_TRUE(ui::ShowInFront(fs.form));

  char cls[16] = {}, text[32] = {};
  GetClassNameA(ok->Handle(), cls, sizeof cls);
  EXPECT_STREQ(cls, "Button");
  GetWindowTextA(no->Handle(), text, sizeof text);
  EXPECT_STREQ(text, "&N\xe3o");
  EXPECT_EQ(GetWindowLongA(ok->Handle(), GWL_STYLE) & 0x0F, BS_PUSHBUTTON);
  ok->SetDefault(true);
  EXPECT_EQ(GetWindowLongA(ok->Handle(), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);

  ui::ClickAt(ok->Handle(), 45, 14);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(fs.form->ModalResult(), mrOk);
  ui::ClickAt(no->Handle(), 45, 14);
  EXPECT_EQ(fs.form->ModalResult(), mrNo);
  // The button's own font reaches its window.
  no->Font().SetName("Arial");
  EXPECT_EQ(FaceName(no->Handle()), "Arial");
}

}  // namespace
