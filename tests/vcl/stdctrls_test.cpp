// Windowless controls painted by their parent, panels, control messages reaching the
// controls (keys, focus leaving, moves and sizes) with exceptions caught at the window
// procedure, second parties subclassing a control's window, and the edit control. Keys
// are sent with SendInput.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Components.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// One shown form for the whole program: showing a window costs a wait without a window
// manager. Each test frees the controls it put on it.
TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetName("FormaTeste");
    f->SetBounds(40, 40, 480, 320);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

template <class T>
T* Put(int left, int top, int width, int height, TWinControl* parent = nullptr) {
  T* c = Create<T>(SharedForm());
  c->SetParent(parent ? parent : SharedForm());
  c->SetBounds(left, top, width, height);
  return c;
}

using ui::ExceptionCatcher;

// Dark pixels inside the rectangle of the shot.
int DarkIn(const ui::Shot& s, const RECT& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom && y < s.height; ++y)
    for (int x = r.left; x < r.right && x < s.width; ++x) n += ui::Shot::Dark(s.At(x, y));
  return n;
}

TEST(GraphicControls, LabelsArePaintedByTheirParentWhereTheyStand) {
  TForm* form = SharedForm();
  TCustomPanel* panel = Put<TCustomPanel>(20, 20, 300, 120);
  panel->SetBevelOuter(bvNone);
  panel->SetColor(RGB(255, 255, 255));
  TLabel* label = Create<TLabel>(form);
  label->SetParent(panel);
  label->SetCaption("WWWWWW");
  label->SetBounds(30, 40, 80, 17);
  EXPECT_TRUE(label->IsGraphic());
  EXPECT_FALSE(panel->IsGraphic());
  ui::Repaint(panel->Handle());
  ui::Shot s = ui::Capture(panel->Handle());
  EXPECT_GT(DarkIn(s, RECT{30, 40, 110, 57}), 20);
  EXPECT_EQ(DarkIn(s, RECT{120, 0, 300, 120}), 0);
  EXPECT_EQ(DarkIn(s, RECT{0, 60, 300, 120}), 0);
  // Moved and hidden: the old place is painted over.
  label->SetBounds(150, 80, 80, 17);
  ui::Repaint(panel->Handle());
  s = ui::Capture(panel->Handle());
  EXPECT_EQ(DarkIn(s, RECT{30, 40, 110, 57}), 0);
  EXPECT_GT(DarkIn(s, RECT{150, 80, 230, 97}), 20);
  label->Hide();
  ui::Repaint(panel->Handle());
  s = ui::Capture(panel->Handle());
  EXPECT_EQ(DarkIn(s, RECT{0, 0, 300, 120}), 0);
  panel->Free();  // frees the label with it
}

TEST(GraphicControls, PanelsDrawTheirColourBevelAndCaption) {
  TCustomPanel* panel = Put<TCustomPanel>(20, 20, 200, 60);
  EXPECT_EQ(panel->BevelOuter(), bvRaised);
  EXPECT_EQ(panel->Color(), clBtnFace);
  panel->SetColor(RGB(0, 0, 255));
  panel->SetCaption("III");
  ui::Repaint(panel->Handle());
  ui::Shot s = ui::Capture(panel->Handle());
  EXPECT_EQ(s.At(100, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_NE(s.At(0, 30) & 0xFFFFFF, 0x0000FFu);  // the bevel's edge
  EXPECT_GT(DarkIn(s, RECT{80, 20, 120, 40}), 3);  // the centred caption
  panel->SetBevelOuter(bvNone);
  ui::Repaint(panel->Handle());
  s = ui::Capture(panel->Handle());
  EXPECT_EQ(s.At(0, 30) & 0xFFFFFF, 0x0000FFu);
  panel->Free();
}

TEST(ControlMessages, KeysFocusMovesAndSizesReachTheControl) {
  TEdit* edit = Put<TEdit>(10, 10, 120, 22);
  TEdit* other = Put<TEdit>(10, 50, 120, 22);
  std::vector<std::string> seen;
  edit->OnEnter = [&](TObject*) { seen.push_back("enter"); };
  edit->OnExit = [&](TObject*) { seen.push_back("exit"); };
  edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { seen.push_back("down " + std::to_string(key)); };
  edit->OnKeyPress = [&](TObject*, char& key) {
    seen.push_back(std::string("press ") + key);
    if (key == 'b') key = 0;  // swallowed
  };
  edit->OnKeyUp = [&](TObject*, WORD& key, TShiftState) { seen.push_back("up " + std::to_string(key)); };
  int resized = 0;
  edit->OnResize = [&](TObject*) { ++resized; };
  edit->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(edit->Handle()));
  ui::Type("ab");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return seen.size() >= 7; }));
  EXPECT_EQ(edit->Text(), "a");
  other->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(other->Handle()));
  std::vector<std::string> expected = {"enter",   "down 65", "press a", "up 65", "down 66",
                                       "press b", "up 66",   "exit"};
  EXPECT_EQ(seen, expected);
  // A move or a size change of the window is the control's.
  SetWindowPos(edit->Handle(), nullptr, 33, 44, 150, 30, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(edit->Left(), 33);
  EXPECT_EQ(edit->Top(), 44);
  EXPECT_EQ(edit->Width(), 150);
  EXPECT_EQ(edit->Height(), 30);
  EXPECT_EQ(resized, 1);
  edit->SetBounds(1, 2, 150, 30);
  EXPECT_EQ(resized, 2);
  edit->Free();
  other->Free();
}

// Enter and exit follow the form's focused control: the focus going to another window (a
// box, another form) and coming back is neither an exit nor an enter, so a check in OnExit
// that shows its message does not run again for the message's own window. Coming back into
// another control of the form is the first control's exit and the other's enter.
TEST(ControlMessages, EnterAndExitFollowTheFormsFocusedControlNotOtherWindows) {
  TForm* form = Create<TForm>();
  form->SetBounds(60, 60, 300, 200);
  std::vector<std::string> seen;
  auto edit = [&](const char* name, int top) {
    TEdit* e = Create<TEdit>(form);
    e->SetParent(form);
    e->SetBounds(10, top, 150, 22);
    e->OnEnter = [&seen, name](TObject*) { seen.push_back(std::string("enter ") + name); };
    e->OnExit = [&seen, name](TObject*) { seen.push_back(std::string("exit ") + name); };
    return e;
  };
  TEdit* a = edit("A", 10);
  TEdit* b = edit("B", 50);
  ASSERT_TRUE(ui::ShowInFront(form));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == a->Handle(); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"enter A"}));
  seen.clear();
  // Another form takes the focus and gives it back.
  TForm* other = Create<TForm>();
  other->SetBounds(120, 120, 200, 120);
  TEdit* there = Create<TEdit>(other);
  there->SetParent(other);
  there->SetBounds(10, 10, 100, 22);
  ASSERT_TRUE(ui::ShowInFront(other));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == there->Handle(); }));
  ASSERT_TRUE(ui::ShowInFront(form));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == a->Handle(); }));
  ui::Pump(100);
  EXPECT_EQ(seen, std::vector<std::string>()) << "away and back is no exit and no enter";
  // A window that is no form of the library (a message box's kind) takes the focus: no exit.
  HWND box = CreateWindowExA(0, "EDIT", "", WS_POPUP | WS_VISIBLE | WS_BORDER, 400, 300, 120, 24, form->Handle(),
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(box, nullptr);
  SetForegroundWindow(box);
  SetFocus(box);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == box; }));
  EXPECT_EQ(seen, std::vector<std::string>()) << "the focus in another window is no exit";
  // Back into the other control of the form, by a click: A exits and B enters.
  ui::ClickAt(b->Handle(), 20, 10);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == b->Handle(); }));
  ui::Pump(100);
  EXPECT_EQ(seen, (std::vector<std::string>{"exit A", "enter B"}));
  seen.clear();
  // Within the form each move is an exit and an enter.
  ui::Press(VK_TAB, true);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == a->Handle(); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"exit B", "enter A"}));
  DestroyWindow(box);
  other->Free();
  form->Free();
}

TEST(ControlMessages, ExceptionsStopAtTheWindowProcedure) {
  ExceptionCatcher caught;
  TEdit* edit = Put<TEdit>(10, 10, 120, 22);
  edit->OnKeyPress = [](TObject*, char&) { throw EConvertError("falha na tecla"); };
  edit->OnResize = [](TObject*) { throw std::runtime_error("falha no tamanho"); };
  edit->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(edit->Handle()));
  ui::Type("7");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !caught.messages.empty(); }));
  SetWindowPos(edit->Handle(), nullptr, 0, 0, 90, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(caught.messages, (std::vector<std::string>{"falha na tecla", "falha no tamanho"}));
  edit->Free();
}

struct Recorder : TWindowSubscriber {
  std::vector<UINT> messages;
  std::vector<std::string>* order = nullptr;
  std::string name;
  void ControlMessage(TWinControl*, const TMessage& m) override {
    if (m.Msg != WM_WINDOWPOSCHANGED) return;
    messages.push_back(m.Msg);
    if (order) order->push_back(name);
  }
};

TEST(ControlMessages, SubscribersSubclassWithTheirOwnIdsInAnyOrder) {
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "first removed first" : "second removed first");
    TCustomPanel* panel = Put<TCustomPanel>(10, 10, 50, 50);
    panel->Handle();
    std::vector<std::string> order;
    Recorder a, b;
    a.order = b.order = &order;
    a.name = "a";
    b.name = "b";
    panel->AddWindowSubscriber(&a);
    panel->AddWindowSubscriber(&b);
    panel->AddWindowSubscriber(&a);  // once only
    panel->SetBounds(12, 10, 50, 50);
    // The newest subclass runs first and passes the message on before it looks: each
    // subscriber sees the message after those installed before it.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    panel->RemoveWindowSubscriber(firstGoesFirst ? &a : &b);
    panel->SetBounds(14, 10, 50, 50);
    EXPECT_EQ(a.messages.size(), firstGoesFirst ? 1u : 2u);
    EXPECT_EQ(b.messages.size(), firstGoesFirst ? 2u : 1u);
    panel->RemoveWindowSubscriber(firstGoesFirst ? &b : &a);
    panel->SetBounds(16, 10, 50, 50);
    EXPECT_EQ(a.messages.size() + b.messages.size(), 3u);
    // A new window gets the subscribers that are still there.
    Recorder c;
    panel->AddWindowSubscriber(&c);
    panel->SetParent(nullptr);
    panel->SetParent(SharedForm());
    panel->Handle();
    panel->SetBounds(18, 10, 50, 50);
    EXPECT_EQ(c.messages.size(), 1u);
    panel->Free();
  }
}

TEST(ControlMessages, DesigningIsSettableInTests) {
  TPanel* panel = Create<TPanel>();
  TLabel* label = Create<TLabel>(panel);
  EXPECT_FALSE(label->HasState(csDesigning));
  panel->SetDesigning(true);
  EXPECT_TRUE(panel->HasState(csDesigning));
  EXPECT_TRUE(label->HasState(csDesigning));
  label->SetDesigning(false);
  EXPECT_FALSE(label->HasState(csDesigning));
  panel->Free();
}

TEST(Edits, TextSelectionModifiedReadOnlyMaxLengthAndChange) {
  TEdit* edit = Create<TEdit>(SharedForm());
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->SetText("antes");  // before the window exists
  EXPECT_EQ(edit->Text(), "antes");
  EXPECT_EQ(changes, 1);
  edit->SetParent(SharedForm());
  edit->SetBounds(10, 100, 150, 22);
  EXPECT_EQ(edit->Text(), "antes");
  edit->SetText("abcdef");
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(edit->Modified());
  edit->SetSelStart(2);
  edit->SetSelLength(3);
  EXPECT_EQ(edit->SelStart(), 2);
  EXPECT_EQ(edit->SelLength(), 3);
  EXPECT_EQ(edit->SelText(), "cde");
  edit->SetFocus();
  ASSERT_TRUE(testsupport::WaitSettled(edit->Handle()));
  edit->SetSelStart(2);
  edit->SetSelLength(3);
  ui::Type("x");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return edit->Text() == "abxf"; })) << edit->Text();
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(changes, 3);
  edit->SetModified(false);
  EXPECT_FALSE(edit->Modified());
  edit->SetReadOnly(true);
  ui::Type("yy{BS}");  // keys that change nothing (Type returns once they have been handled)
  EXPECT_EQ(edit->Text(), "abxf");
  EXPECT_FALSE(edit->Modified());
  edit->SetReadOnly(false);
  edit->SetMaxLength(5);
  edit->SelectAll();
  ui::Type("1234567");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return edit->Text() == "12345"; })) << edit->Text();
  edit->SetColor(RGB(0, 255, 0));
  ui::Repaint(edit->Handle());
  ui::Shot s = ui::Capture(edit->Handle());
  EXPECT_EQ(s.At(s.width - 4, s.height / 2) & 0xFFFFFF, 0x00FF00u);
  edit->Free();
}

TEST(Edits, TheSameTextAgainLeavesSelectionAndModifiedAlone) {
  TEdit* edit = Create<TEdit>(SharedForm());
  edit->SetParent(SharedForm());
  edit->SetBounds(10, 130, 150, 22);
  int changes = 0;
  edit->SetText("abcdef");
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->SetSelStart(2);
  edit->SetSelLength(3);
  edit->SetModified(true);
  edit->SetText("abcdef");
  EXPECT_EQ(edit->SelStart(), 2);
  EXPECT_EQ(edit->SelLength(), 3);
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(changes, 0);
  edit->SetText("abc");  // a new text is the window's as ever
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(edit->Modified());
  edit->Free();
}

}  // namespace
