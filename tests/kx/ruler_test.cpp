// The rich editor's ruler: the scale's ticks on screen, markers dragged with the mouse that
// set the paragraph's indents in whole steps of the scale, the least gap to the right marker,
// and the markers' drag loop (bounds, a click that is no drag, a quit during the drag), and
// what a marker publishes.
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "../vcl/uiInput.h"
#include "Forms.h"
#include "TypInfo.h"
#include "kxTrackIcon.h"
#include "kxriched.h"
#include "kxruler.h"
#include "testSupport.h"

using namespace vcl;
using namespace kx;

namespace {

// The moves and the release of a paced drag, sent by a timer once the drag loop runs.
std::vector<INPUT> g_pacedRest;
void CALLBACK SendPacedRest(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  SendInput(UINT(g_pacedRest.size()), g_pacedRest.data(), sizeof(INPUT));
}

// The ruler as the editor form has it: above the form's rich edit, as wide as the rich edit,
// markers made and placed at the paragraph's indents.
struct RulerForm {
  TForm* form = Create<TForm>();
  TkxCustomRichEdit* edit = Create<TkxCustomRichEdit>(form);
  TkxRulerPanel* ruler = Create<TkxRulerPanel>(form);
  ui::ExceptionCatcher exceptions;
  int endDrags = 0;

  explicit RulerForm(TkxMeasurementUnits units = muInches) {
    form->SetBounds(40, 40, 540, 320);
    edit->SetMeasurementUnits(units);
    static_cast<TControl*>(edit)->SetParent(form);
    edit->SetBounds(0, 40, 492, 200);
    ruler->SetParent(form);
    ruler->SetBounds(0, 0, 492, 26);
    ruler->SetRichEdit(edit);
    ruler->CreateMarkers(form);
    for (TkxTrackIcon* m : {ruler->LeftMarker(), ruler->RightMarker(), ruler->FirstMarker()})
      m->OnEndDrag = [this](TObject* sender) {
        ++endDrags;
        ruler->MarkerEndDrag(sender);
      };
    form->Show();
    edit->SetText("A paragraph to indent.");
    ruler->PlaceMarkers();
  }
  ~RulerForm() { form->Free(); }
  RulerForm(const RulerForm&) = delete;
  RulerForm& operator=(const RulerForm&) = delete;

  bool Front() {
    ui::SendMouseTo(form->Handle(), 520, 280);
    return testsupport::WaitInFront(form->Handle());
  }
  PARAFORMAT Para() {
    PARAFORMAT pf{};
    pf.cbSize = sizeof pf;
    SendMessageA(edit->Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    return pf;
  }
  // Presses the left button on the marker's tip column, moves the mouse dx pixels sideways
  // (none: a click) and lets the button go, in one batch of input; waits until it was taken.
  bool Drag(TkxTrackIcon* marker, int dx) {
    POINT p{marker->Left() + marker->Width() / 2, marker->Top() + marker->Height() / 2};
    ClientToScreen(ruler->Handle(), &p);
    std::vector<INPUT> in;
    auto add = [&](DWORD flags, int x, int y) { in.push_back(ui::MouseAtScreen(flags, x, y)); };
    add(0, p.x, p.y);
    add(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    if (dx) {
      add(0, p.x + dx / 2, p.y);
      add(0, p.x + dx, p.y);
    }
    add(MOUSEEVENTF_LEFTUP, p.x + dx, p.y);
    SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
    return testsupport::WaitInputTaken(form->Handle());
  }
  // The same drag at a hand's pace: the press first; the moves and the release come while
  // the marker's drag loop runs (from a timer that the loop dispatches).
  bool PacedDrag(TkxTrackIcon* marker, int dx) {
    POINT p{marker->Left() + marker->Width() / 2, marker->Top() + marker->Height() / 2};
    ClientToScreen(ruler->Handle(), &p);
    auto mouse = ui::MouseAtScreen;
    g_pacedRest = {mouse(0, p.x + dx / 2, p.y), mouse(0, p.x + dx, p.y), mouse(MOUSEEVENTF_LEFTUP, p.x + dx, p.y)};
    INPUT press[] = {mouse(0, p.x, p.y), mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y)};
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, SendPacedRest);
    SendInput(2, press, sizeof(INPUT));
    const bool taken = testsupport::WaitInputTaken(form->Handle()) && testsupport::WaitInputTaken(form->Handle());
    KillTimer(nullptr, timer);
    return taken;
  }
};

bool IsBlack(uint32_t pixel) { return pixel == 0; }

}  // namespace

// The marker's published names, read and written by name: the bitmap's name loads the
// module's bitmap and sizes the marker to it, the bounds written are bounds (and go with the
// form only once set), and a handler bound to OnEndDrag is the marker's.
TEST(TrackIcon, PublishesItsBitmapBoundsAndEndDrag) {
  TkxTrackIcon* icon = Create<TkxTrackIcon>();
  struct Prop {
    const char* name;
    TTypeKind kind;
    const char* type;
  };
  const Prop props[] = {{"BitmapName", TTypeKind::tkString, "string"},
                        {"MinValue", TTypeKind::tkInteger, "Integer"},
                        {"MaxValue", TTypeKind::tkInteger, "Integer"},
                        {"OnEndDrag", TTypeKind::tkMethod, "TNotifyEvent"}};
  for (const Prop& p : props) {
    SCOPED_TRACE(p.name);
    const TPropInfo* info = GetPropInfo(icon, p.name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Kind, p.kind);
    EXPECT_EQ(info->TypeName, p.type);
  }
  EXPECT_EQ(GetStrProp(icon, "BitmapName"), "");
  EXPECT_FALSE(IsStoredProp(icon, "MinValue"));
  EXPECT_FALSE(IsStoredProp(icon, "MaxValue"));

  SetPropValue(icon, "BitmapName", Variant(std::string("kxRulerUp")));
  EXPECT_EQ(icon->BitmapName(), "kxRulerUp");
  ASSERT_FALSE(icon->Bitmap().Empty());
  EXPECT_EQ(icon->Width(), icon->Bitmap().Width());
  EXPECT_EQ(icon->Height(), icon->Bitmap().Height());

  const struct {
    int min, max, value, left;
  } cases[] = {{0, 40, -7, 0}, {5, 40, 60, 40}, {-10, 0, -3, -3}, {-10, 0, 9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " " << c.value);
    SetPropValue(icon, "MinValue", Variant(c.min));
    SetPropValue(icon, "MaxValue", Variant(c.max));
    EXPECT_EQ(GetOrdProp(icon, "MinValue"), c.min);
    EXPECT_EQ(GetOrdProp(icon, "MaxValue"), c.max);
    EXPECT_TRUE(IsStoredProp(icon, "MinValue"));
    EXPECT_TRUE(IsStoredProp(icon, "MaxValue"));
    icon->kxTrackIconClamp(c.value);
    EXPECT_EQ(icon->Left(), c.left);
  }

  auto* handler = GetEventProp<TNotifyEvent>(icon, "OnEndDrag", "TNotifyEvent");
  ASSERT_NE(handler, nullptr);
  TObject* sender = nullptr;
  *handler = [&](TObject* s) { sender = s; };
  ASSERT_TRUE(icon->OnEndDrag);
  icon->OnEndDrag(icon);
  EXPECT_EQ(sender, icon);
  icon->Free();
}

// A bound of 0 is a bound like any other; a marker without one is free on that side.
TEST(TrackIcon, ClampKeepsEveryBoundItWasGiven) {
  struct Case {
    bool hasMin;
    int min;
    bool hasMax;
    int max;
    int value, expected;
  };
  const Case cases[] = {
      {true, 0, false, 0, -5, 0},    // a left bound of 0 holds the marker at 0
      {false, 0, false, 0, -5, -5},  // none: free
      {false, 0, true, 0, 5, 0},     // a right bound of 0
      {false, 0, false, 0, 5, 5},
      {true, 3, true, 10, 1, 3},
      {true, 3, true, 10, 12, 10},
      {true, 3, true, 10, 7, 7},
      {true, -4, true, 0, -9, -4},
  };
  TkxTrackIcon* icon = Create<TkxTrackIcon>();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "min " << c.hasMin << "/" << c.min << " max " << c.hasMax << "/" << c.max
                                    << " value " << c.value);
    icon->ClearMinValue();
    icon->ClearMaxValue();
    if (c.hasMin) icon->SetMinValue(c.min);
    if (c.hasMax) icon->SetMaxValue(c.max);
    icon->kxTrackIconClamp(c.value);
    EXPECT_EQ(icon->Left(), c.expected);
  }
  icon->Free();
}

// The scale on screen: in the first unit 8 ticks to the inch or 4 to the centimetre less
// one, the middle one longer than the others; the markers' magenta corners are left out.
TEST(Ruler, ScaleHasItsTicksPerUnit) {
  struct Case {
    TkxMeasurementUnits units;
    int ticks;
    const char* tag;
  };
  for (const Case& c : {Case{muInches, 8, "inches"}, Case{muCentimeters, 4, "centimetres"}}) {
    SCOPED_TRACE(c.tag);
    RulerForm f(c.units);
    ASSERT_TRUE(f.Front());
    RedrawWindow(f.ruler->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ASSERT_TRUE(testsupport::WaitSettled(f.form->Handle()));
    const testsupport::Picture pic = testsupport::KeepWindowPicture(f.ruler->Handle(), c.tag, true);
    ASSERT_FALSE(pic.empty());
    const RECT r = f.ruler->RulerRect();
    const double ppu = f.ruler->PixelsPerUnit();
    // Up to just past the last tick of the first unit, short of the number "1".
    const int from = r.left + 1, to = r.left + int(ppu * (c.ticks - 1) / c.ticks) + 1;
    std::vector<int> shortRow, longRow;
    for (int x = from; x <= to; ++x) {
      if (IsBlack(pic.At(x, r.top + 8))) shortRow.push_back(x);
      if (IsBlack(pic.At(x, r.bottom - 6))) longRow.push_back(x);
    }
    EXPECT_EQ(int(shortRow.size()), c.ticks - 1);
    ASSERT_EQ(longRow.size(), 1u);
    EXPECT_EQ(longRow[0], r.left + int(ppu / 2));
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) ASSERT_NE(pic.At(x, y), 0xFF00FFu) << x << "," << y;
  }
}

// Dragging a left marker sets the start indent and the offset in whole eighths of an inch
// (180 twips); the other marker stays where it was.
TEST(Ruler, DraggedMarkerSetsIndentsInSteps) {
  struct Case {
    bool firstLine;
    int dx;
    LONG start, offset;
  };
  const Case cases[] = {{false, 30, 0, 540}, {true, 30, 540, -540}, {false, 77, 0, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first-line " << c.firstLine << " dx " << c.dx);
    RulerForm f;
    ASSERT_TRUE(f.Front());
    TkxTrackIcon* m = c.firstLine ? f.ruler->FirstMarker() : f.ruler->LeftMarker();
    ASSERT_TRUE(f.Drag(m, c.dx));
    EXPECT_EQ(f.endDrags, 1);
    const PARAFORMAT pf = f.Para();
    EXPECT_EQ(pf.dxStartIndent, c.start);
    EXPECT_EQ(pf.dxOffset, c.offset);
    EXPECT_EQ(pf.dxStartIndent % 180, 0);
    EXPECT_EQ(pf.dxOffset % 180, 0);
    EXPECT_TRUE(f.exceptions.messages.empty());
  }
}

// Dragged into the right marker, the left marker stops 48 pixels before it.
TEST(Ruler, LeftMarkerStopsBeforeTheRightOne) {
  RulerForm f;
  ASSERT_TRUE(f.Front());
  ASSERT_TRUE(f.Drag(f.ruler->LeftMarker(), 460));
  EXPECT_EQ(f.endDrags, 1);
  EXPECT_EQ(f.ruler->RightMarker()->Left() - f.ruler->LeftMarker()->Left(), 48);
  const PARAFORMAT pf = f.Para();
  EXPECT_EQ(pf.dxOffset, f.edit->ScreenPixelsToTwips(f.ruler->LeftMarker()->Left() - f.ruler->LeftMarker()->MinValue()));
  EXPECT_EQ(pf.dxOffset % 180, 0);
}

// A press and release without a move is no drag: nothing fires, the indents stay.
TEST(Ruler, ClickWithoutMoveEndsNoDrag) {
  RulerForm f;
  ASSERT_TRUE(f.Front());
  const int left = f.ruler->LeftMarker()->Left();
  ASSERT_TRUE(f.Drag(f.ruler->LeftMarker(), 0));
  EXPECT_EQ(f.endDrags, 0);
  EXPECT_EQ(f.ruler->LeftMarker()->Left(), left);
  EXPECT_EQ(f.Para().dxOffset, 0);
  EXPECT_NE(GetCapture(), f.form->Handle());
}

// A quit that comes during the drag ends it and is posted again for the application's loop.
TEST(Ruler, QuitDuringDragIsPostedAgain) {
  RulerForm f;
  ASSERT_TRUE(testsupport::WaitSettled(f.form->Handle()));
  TkxTrackIcon* m = f.ruler->LeftMarker();
  m->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int, int) { PostQuitMessage(7); };
  const int x = m->Left() + m->Width() / 2, y = m->Top() + m->Height() / 2;
  SendMessageA(f.ruler->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_NE(GetCapture(), f.form->Handle());
  EXPECT_EQ(f.endDrags, 0);
}

// The right marker dropped an inch in from the end of the scale: the right indent is what
// lies between it and the rich edit's right side, and the left markers stay where they were.
TEST(Ruler, DraggedRightMarkerSetsRightIndent) {
  RulerForm f;
  ASSERT_TRUE(f.Front());
  TkxTrackIcon* right = f.ruler->RightMarker();
  const int step = f.edit->ScreenPixelsPerInch();
  ASSERT_TRUE(f.Drag(right, -step));
  EXPECT_EQ(f.endDrags, 1);
  EXPECT_EQ(right->Left(), right->MaxValue() - step);
  const PARAFORMAT pf = f.Para();
  EXPECT_EQ(pf.dxRightIndent,
            f.edit->ScreenPixelsToTwips(f.edit->Width() - f.edit->LeftGap() - 4 - right->Left() + right->Width() / 2));
  EXPECT_EQ(pf.dxStartIndent, 0);
  EXPECT_EQ(pf.dxOffset, 0);
}

// Drags in a row, every marker in turn: each one moves its marker and sets the indents, and
// the release of one leaves nothing behind that would take the next press. The input comes
// in one batch, or at a hand's pace (the moves and the release during the drag loop).
TEST(Ruler, EveryDragInARowIsTaken) {
  for (bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "paced" : "in one batch");
    RulerForm f;
    ASSERT_TRUE(f.Front());
    TkxTrackIcon* markers[] = {f.ruler->LeftMarker(), f.ruler->FirstMarker(), f.ruler->RightMarker()};
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(testing::Message() << "drag " << i + 1);
      TkxTrackIcon* m = markers[i % 3];
      // The left markers go right a quarter inch, the right one comes left as far.
      const int dx = m == f.ruler->RightMarker() ? -24 : 24;
      const int before = m->Left();
      ASSERT_TRUE(paced ? f.PacedDrag(m, dx) : f.Drag(m, dx));
      EXPECT_EQ(f.endDrags, i + 1);
      EXPECT_NE(m->Left(), before);
      const PARAFORMAT pf = f.Para();
      EXPECT_EQ(pf.dxStartIndent,
                f.edit->ScreenPixelsToTwips(f.ruler->FirstMarker()->Left() - f.ruler->FirstMarker()->MinValue()));
      EXPECT_EQ(pf.dxStartIndent + pf.dxOffset,
                f.edit->ScreenPixelsToTwips(f.ruler->LeftMarker()->Left() - f.ruler->LeftMarker()->MinValue()));
    }
    EXPECT_NE(GetCapture(), f.form->Handle());
    EXPECT_TRUE(f.exceptions.messages.empty());
  }
}
